// A typed settings value: the leaf of the settings tree, one named value held
// by a folder and kept where the folder's scope says: a record of "hvconfig"
// (scopes 0 to 6), a key of "HVI.INI" (7 and 8) or a registry value (9). The
// setting wrappers read and assign `value` directly.
//
// T is one of std::string (type code 1), bool (2), int32_t (3), uint32_t (4,
// the suite's DWORD), char (5) and int16_t (6).
#pragma once

#include <cstdint>
#include <string>

#include "settings/gupoexfolder.h"
#include "settings/gupoexnode.h"
#include "settings/hvconfig.h"

template <class T>
struct GupoValueTraits;

template <>
struct GupoValueTraits<std::string> {
    static constexpr int code = GUPO_STRING;
    static void store(GupoExRecObj& rec, const std::string& v) { rec.setStringVal(v); }
};
template <>
struct GupoValueTraits<bool> {
    static constexpr int code = GUPO_BOOL;
    static void store(GupoExRecObj& rec, bool v) { rec.setBoolVal(v); }
};
template <>
struct GupoValueTraits<int32_t> {
    static constexpr int code = GUPO_INT;
    static void store(GupoExRecObj& rec, int32_t v) { rec.setIntVal(v); }
};
template <>
struct GupoValueTraits<uint32_t> {
    static constexpr int code = GUPO_DWORD;
    static void store(GupoExRecObj& rec, uint32_t v) { rec.setDWordVal(v); }
};
template <>
struct GupoValueTraits<char> {
    static constexpr int code = GUPO_CHAR;
    static void store(GupoExRecObj& rec, char v) { rec.setCharVal(v); }
};
template <>
struct GupoValueTraits<int16_t> {
    static constexpr int code = GUPO_SHORT;
    static void store(GupoExRecObj& rec, int16_t v) { rec.setShortVal(v); }
};

template <class T>
class GupoExData : public GupoExNode {
public:
    // Built by a folder from its child list: empty or zero, the listed record
    // number, added to the folder when one is given.
    GupoExData(GupoExFolder* folder, const std::string& name, int32_t recNo);
    // Detached, for a setting wrapper that then adds it to its folder.
    GupoExData(const std::string& name, const T& defaultValue);
    // Builds its own folder chain from a whole path ("Search|First Time"); the
    // chain belongs to the value and goes with it.
    GupoExData(int scope, const std::string& path, const T& defaultValue);

    // The node's part, then the value by the typed getter or setter; a record
    // of another value type cannot be read into it.
    bool readRec(GupoExRecObj* rec) override;
    bool writeRec(GupoExRecObj* rec) override;
    // By the folder's scope; the file is used only for "hvconfig". False
    // without a valid folder, for scope -1, or for an INI or registry place
    // the folder's path does not address.
    bool read(GupoExFileObj* file = nullptr) override;
    bool write(GupoExFileObj* file = nullptr) override;

    T value{};

private:
    // The value kept in "HVI.INI" or the registry.
    bool readOutside(const GupoOutsidePlace& place);
    bool writeOutside(const GupoOutsidePlace& place);
};

extern template class GupoExData<std::string>;
extern template class GupoExData<bool>;
extern template class GupoExData<int32_t>;
extern template class GupoExData<uint32_t>;
extern template class GupoExData<char>;
extern template class GupoExData<int16_t>;
