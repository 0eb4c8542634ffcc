// The registry: the keys and values that the suite's Windows programs kept in the
// Windows registry, with the calls those programs make on it and the Windows error
// codes they test.
//
// Each hive is one store file, read whole by every call and replaced whole by every
// change:
// - HKEY_CURRENT_USER: "HKCU.registry" in the suite's per-user folder (where
//   "HVI.INI" lives), readable by the user alone;
// - HKEY_LOCAL_MACHINE: "HKLM.registry" in the suite's machine folder (the first
//   folder of $XDG_CONFIG_DIRS). Everyone reads it; a user who may not write there
//   gets ERROR_ACCESS_DENIED for every change, as on Windows without the
//   administrator's rights;
// - HKEY_CLASSES_ROOT: HKEY_LOCAL_MACHINE "Software\Classes";
// - HKEY_USERS is not kept: it is an empty key whose reads find nothing
//   (ERROR_FILE_NOT_FOUND) and whose changes are refused (ERROR_ACCESS_DENIED).
// No store file is an empty hive.
//
// The store is text: a section "[path]" per key, a line "name=TYPE:data" per value
// holding the value's exact bytes (text types as text, the rest as hex bytes), see
// registry.cpp. Names of keys and values compare without regard to ASCII case and
// keep the case they were first given.
//
// A change reads, changes and replaces the store while it holds the store's write
// lock (storelock.h), so two programs changing one hive at once lose nothing; a
// reader takes no lock and sees the store before or after a change, never part of
// it. A store that another program keeps locked for longer than the lock wait gives
// ERROR_LOCK_VIOLATION. A store that does not read as a store is never replaced:
// every call on its hive gives ERROR_INVALID_DATA.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// An open key, as Windows hands it out. The predefined roots are fixed values;
// every other key comes from regOpenKeyEx or regCreateKeyEx and is closed with
// regCloseKey.
struct HKEY__;
using HKEY = HKEY__*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t(0x80000003u));

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights of an open key. A key opened without the query right refuses
// reads, one without the set right refuses changes (ERROR_ACCESS_DENIED).
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Closes a key: ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is not an
// open key. Closing a predefined root does nothing and succeeds.
uint32_t regCloseKey(HKEY key);

}  // namespace platform
