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

// Every call answers ERROR_SUCCESS or a Windows error code. Besides the codes
// named below: ERROR_INVALID_HANDLE for a key that is neither a root nor open,
// ERROR_KEY_DELETED for an open key that another call has deleted, ERROR_INVALID_DATA
// for a hive whose store does not read, ERROR_LOCK_VIOLATION for a change that found
// the store locked for the whole wait, and the file system's errors.
//
// A sub-key is a path below the key, its names separated by "\"; an empty or null
// sub-key is the key itself. A leading "\" gives ERROR_BAD_PATHNAME. A null or
// empty value name is the key's default value.

// Opens a key that exists (ERROR_FILE_NOT_FOUND when it does not). Asking for a
// right to change it in a hive the user may not write gives ERROR_ACCESS_DENIED.
uint32_t regOpenKeyEx(HKEY key, const char* subKey, uint32_t access, HKEY* result);
// Opens a key, creating it and every missing key above it first; the disposition
// tells which. Options are accepted as given: every key is kept.
uint32_t regCreateKeyEx(HKEY key, const char* subKey, uint32_t options, uint32_t access, HKEY* result,
                        uint32_t* disposition = nullptr);
// Closes a key: ERROR_SUCCESS, or ERROR_INVALID_HANDLE for a handle that is not an
// open key. Closing a predefined root does nothing and succeeds.
uint32_t regCloseKey(HKEY key);

// Reads a value: its type, and its data when data is given. *size is the buffer's
// size in bytes and becomes the data's; a buffer too small gives ERROR_MORE_DATA
// with the size needed; no buffer gives the size alone. The data is the bytes
// stored, with no terminating zero added. ERROR_FILE_NOT_FOUND for a missing value.
uint32_t regQueryValueEx(HKEY key, const char* valueName, uint32_t* type, unsigned char* data,
                         uint32_t* size);
// Sets a value to the type and the bytes given, whatever their length.
uint32_t regSetValueEx(HKEY key, const char* valueName, uint32_t type, const unsigned char* data,
                       uint32_t size);
uint32_t regDeleteValue(HKEY key, const char* valueName);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED while it has some, and for a root).
uint32_t regDeleteKey(HKEY key, const char* subKey);

// The index-th sub-key (in order of their names without regard to case) and the
// index-th value (in the order they were made); ERROR_NO_MORE_ITEMS past the last.
// *nameSize is the name buffer's size in characters, the terminating zero counted,
// and becomes the name's length without it; a buffer too small gives ERROR_MORE_DATA.
// The data of a value is given as by regQueryValueEx.
uint32_t regEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize);
uint32_t regEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                      unsigned char* data, uint32_t* dataSize);

// The numbers of sub-keys and values of a key, and the lengths of the longest
// sub-key name, value name (characters, without the terminating zero) and value
// data (bytes); each output may be null.
uint32_t regQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLength, uint32_t* values,
                         uint32_t* maxValueNameLength, uint32_t* maxValueLength);

// The store file of the hive that a root key lives in; empty for HKEY_USERS or a
// base folder that cannot be named.
std::string registryStoreFile(HKEY root);
// Puts the stores of HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE at other paths (native
// and absolute), so that tests never touch the user's own; empty paths return to the
// suite's folders.
void setRegistryStores(const std::string& userFile, const std::string& machineFile);

}  // namespace platform
