// Access rights, folder permissions, network names and the offline-files check.
//
// On Linux these questions have their own answers: access is judged by the
// kernel for the effective user and groups; a folder the suite creates for its
// own use keeps the user's own permissions (nothing is opened to other users);
// a path is its own network name; and no file is ever served from an offline
// cache, so every file is online.
#pragma once

#include <cstdint>
#include <string>

namespace winaccess {
constexpr uint32_t FILE_READ_DATA = 0x0001;
constexpr uint32_t FILE_WRITE_DATA = 0x0002;
constexpr uint32_t FILE_EXECUTE = 0x0020;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_READ = 0x80000000;
}  // namespace winaccess

// A Windows access mask, to tell this check from the runtime library's modes.
struct WinAccessMask {
    uint32_t bits;
};

// 0 when the current user has the rights asked for, -1 when not (or for an
// invalid path), -2 when the check itself failed. Asking for writing on a
// read-only file is refused without further check; an empty mask only tests
// that the path exists.
int hvAccess(const std::string& path, WinAccessMask mask);

enum PermissionGroup { PERM_GROUP_USERS = 0, PERM_GROUP_EVERYONE = 1 };
// Creates the folder when missing, then addFilePermissions. 0 on success, -1 or
// a Windows error code otherwise.
int hvCreateFolderWithPermissions(const std::string& folder, int32_t reserved, int group);
// Makes sure the user has full rights on an existing path, for the suite's own
// per-user folders; other users gain nothing. -1 for a missing path or a group
// other than 0 and 1; a Windows error code when the rights cannot be set.
int addFilePermissions(const std::string& path, int32_t reserved, int group);

// A path is its own network name: false, and the path stays as it is.
bool pathToUNC(std::string& path);
// The first of the program's folder, the data folder and the folders of $PATH
// that holds the file; the bare name when none does.
std::string hvSearchPath(const std::string& name);
// The running program's folder, ending in a backslash; "" when unknown.
std::string hvGetModuleFilePath();

// Error 2019 for a file served offline (never on Linux).
void confirmFileNotInOfflineMode(const std::string& path);
bool IsFileInOfflineModeNoPump(const std::string& path);
bool isFileInOfflineMode(const std::string& path);
