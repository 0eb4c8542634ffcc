// Small archive helpers shared by the messages that travel to and from the
// server service.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/archive.h"

namespace netarchive {

// How a flag sent as an int reads back.
enum class FlagRead {
    nonZero,  // any value but 0 is true
    onlyOne,  // only 1 is true
};

// A flag as the int 0 or 1.
inline void flag(HvArchive& ar, bool& value, FlagRead read = FlagRead::nonZero) {
    if (ar.isStoring()) {
        ar << int32_t(value ? 1 : 0);
        return;
    }
    int32_t stored = 0;
    ar >> stored;
    value = read == FlagRead::onlyOne ? stored == 1 : stored != 0;
}

// One field in either direction.
template <class T>
void field(HvArchive& ar, T& value) {
    if (ar.isStoring())
        ar << value;
    else
        ar >> value;
}

// A moment in the time form (seconds since 1970 UTC).
inline void time(HvArchive& ar, int64_t& seconds) {
    if (ar.isStoring())
        ar.writeTime(seconds);
    else
        seconds = ar.readTime();
}

// A 16-bit number in the word form.
inline void word(HvArchive& ar, int16_t& value) {
    if (ar.isStoring()) {
        ar << uint16_t(value);
        return;
    }
    uint16_t stored = 0;
    ar >> stored;
    value = int16_t(stored);
}

// Whether the next object reference names an object read before (which
// somebody already holds). The position is left where it was.
bool nextIsEarlierObject(HvArchive& ar);

// An object that its reader will own: a reference to an object read before
// would give it a second owner (or make an object own itself), so it is
// refused as a broken archive. Null for the null reference.
std::unique_ptr<HvObject> readOwned(HvArchive& ar, const HvRuntimeClass* expected);

template <class T>
std::unique_ptr<T> readOwned(HvArchive& ar) {
    return std::unique_ptr<T>(static_cast<T*>(readOwned(ar, T::GetThisClass()).release()));
}

}  // namespace netarchive
