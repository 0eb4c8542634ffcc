/*
 * Answers questions about files in Windows terms on top of the platform layer: access checks by
 * mask, folder creation with owner rights, and a search for files along a list of folders.
 * Relative paths are made absolute with prependCWD before the platform sees them, and native paths
 * are turned into backslash form by toSuiteForm before they are combined or returned.
 */
#include "files/fileaccess.h"

#include <algorithm>
#include <vector>

#include "files/hvfileutil.h"
#include "platform/fsinfo.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

std::string toSuiteForm(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

}  // namespace

// Returns 0 when access is granted, -1 when it is refused or the path is empty or too long, and -2
// for other failures of the final check.
int hvAccess(const std::string& path, WinAccessMask mask) {
    HV_TRACE("hvAccess.2");
    using namespace winaccess;
    if (path.empty() || path.size() > 259) return -1;
    const std::string absolute = prependCWD(path);
    if (absolute.size() > 260) return -1;

    const bool write = (mask.bits & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL)) != 0;
    const bool read = (mask.bits & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
    const bool execute = (mask.bits & (FILE_EXECUTE | GENERIC_EXECUTE | GENERIC_ALL)) != 0;
    int mode = 0;
    if (write) mode += 2;
    if (read) mode += 4;
    // The int argument selects the other overload, where 2 means write and 4 read; a mask asking
    // for both gives 6.
    const int test = ::hvAccess(path, mode);
    if (mode > 0 && test != 0) {
        const uint32_t attributes = hvGetFileAttributes(path);
        // Only a folder may fail the simple test and go on to the full check; a file is refused
        // here.
        const bool folder = attributes != platform::INVALID_FILE_ATTRIBUTES &&
                            (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder) return -1;
    }
    // An empty mask asks for no right at all, so the simple test's answer is final.
    if (mode == 0 && mask.bits == 0) return test;

    std::string target = absolute;
    // A bare drive such as "C:" becomes "C:.", the current folder on that drive.
    if (target.size() == 2 && target[1] == ':') target += '.';
    if (platform::checkAccess(target, read, write, execute)) return 0;
    // The error must be read straight after the failed check, before another call can replace it.
    return platform::getLastError() == platform::ERROR_ACCESS_DENIED ? -1 : -2;
}

int hvCreateFolderWithPermissions(const std::string& folder, int32_t reserved, int group) {
    HV_TRACE("hvCreateFolderWithPermissions");
    // An existing folder is accepted and still gets its permissions set.
    if (!hvFileExists(folder) && hvMakeDir(folder) != 0) return -1;
    return addFilePermissions(folder, reserved, group);
}

int addFilePermissions(const std::string& path, int32_t /*reserved*/, int group) {
    HV_TRACE("addFilePermissions");
    if (!hvFileExists(path)) return -1;
    // The group is only validated; both accepted values lead to the same owner grant.
    if (group != PERM_GROUP_USERS && group != PERM_GROUP_EVERYONE) return -1;
    // The suite's folders of this kind hold one user's own settings: the user
    // gets full rights, nobody else is let in.
    if (!platform::grantOwnerFullAccess(prependCWD(path))) return static_cast<int>(platform::getLastError());
    return 0;
}

bool pathToUNC(std::string& /*path*/) { return false; }

std::string hvGetModuleFilePath() {
    HV_TRACE("hvGetModuleFilePath");
    const std::string exe = platform::executablePath();
    if (exe.empty()) return {};
    return dirname(toSuiteForm(exe));
}

std::string hvSearchPath(const std::string& name) {
    HV_TRACE("hvSearchPath");
    // The program's folder comes first, then hviPath(), then PATH; the first match wins.
    std::vector<std::string> folders = {hvGetModuleFilePath(), hviPath()};
    if (const auto pathVar = platform::getEnv("PATH")) {
        size_t pos = 0;
        const std::string& dirs = *pathVar;
        while (pos <= dirs.size()) {
            size_t end = dirs.find(':', pos);
            if (end == std::string::npos) end = dirs.size();
            folders.push_back(toSuiteForm(dirs.substr(pos, end - pos)));
            pos = end + 1;
        }
    }
    for (const std::string& folder : folders) {
        // Skips the empty entries that doubled or trailing colons in PATH produce.
        if (folder.empty() || folder.size() > 260) continue;
        const std::string candidate = fixPath(folder, true) + name;
        if (hvFileExists(candidate)) return candidate;
    }
    // With no match the bare name comes back, so a result does not prove that the file exists.
    return name;
}

bool isFileInOfflineMode(const std::string& /*path*/) { return false; }

bool IsFileInOfflineModeNoPump(const std::string& path) { return isFileInOfflineMode(path); }

void confirmFileNotInOfflineMode(const std::string& path) {
    HV_TRACE("confirmFileNotInOfflineMode");
    // The counter check keeps a file opened during error handling from starting the handler again.
    if (IsFileInOfflineModeNoPump(path) && gv->gvInErrorHandler.load() == 0) {
        gv->gvErrFileName = path;
        setErrorSourceFile(".\\hvfileutil");
        errorHandlerBase(hverr::OFFLINE_FILES, 0, "", true);
    }
}
