// What the parts of MainFileObj's implementation share: the range of the file
// lock, whether a fatal error is being reported, and the process-wide lock
// table (which thread holds which file name's lock, how often, and through
// which open file).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "files/hvfile.h"
#include "platform/process.h"
#include "runtime/globals.h"

namespace hvfile {

inline constexpr uint64_t kHeadLength = 4;  // the lock range at the start of a locked file

inline bool inErrorHandler() { return gv->gvInErrorHandler.load() != 0; }

}  // namespace hvfile

class FileLockTable {
public:
    using Key = std::pair<std::string, uint32_t>;  // file name, thread id

    struct Entry {
        int32_t count = 0;             // nested holds of the thread
        int32_t waiting = 0;           // calls of the thread waiting to take it
        MainFileObj* owner = nullptr;  // the open file that holds bytes 0 to 3
        HvFileHandle kept;             // that file, when its object was destroyed while held
    };

    // Never destroyed: file objects that live until the process ends (the named
    // locks) still reach the table while static objects are torn down.
    static std::mutex& mutex();
    static std::map<Key, Entry>& entries();
    static Key keyOf(const std::string& name) { return {name, platform::currentThreadId()}; }

    // Gives one hold back; at the last one releases the range. False when the
    // release failed; *found tells whether the thread held anything.
    static bool release(const Key& key, bool* found);

    // An object that goes away while it holds a lock leaves the lock held, as a
    // closed handle would not: its open file stays with the table until the
    // thread's last unlock. Entries never point at a destroyed object.
    static void forget(MainFileObj* object);
};
