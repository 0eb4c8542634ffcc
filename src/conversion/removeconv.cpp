#include "conversion/removeconv.h"

#include <algorithm>

#include "conversion/convassert.h"
#include "files/hvfileutil.h"
#include "runtime/trace.h"

namespace {

// Creates the folder when missing; it must be readable and writable then.
void ensureFolder(const std::string& folder, const char* makeText, const char* accessText) {
    if (hvAccess(folder, 0) != 0) CONV_CHECK(hvMakeDir(folder) == 0, makeText);
    CONV_CHECK(hvAccess(folder, 6) == 0, accessText);
}

}  // namespace

bool hvRemoveConv(const std::string& relPath, long moveFlags, bool secondFolder) {
    HV_TRACE("hvRemoveConv");
    if (relPath.empty()) return false;
    // Both slashes separate folders here, so "/x" is as rooted as "\x".
    std::string path = relPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    const bool fileStrError =
        path[0] == '\\' || path.find(':') != std::string::npos || path.find("..") != std::string::npos;
    if (!CONV_CHECK(!fileStrError, "!fileStrError")) return false;

    const std::string target = secondFolder ? CONV_OLD_FOLDER_16 : CONV_OLD_FOLDER;
    ensureFolder(target, "hvMakeDir(delPath) == 0", "hvAccess(delPath, 6) == 0");
    const size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos && slash > 0)
        ensureFolder(target + "\\" + path.substr(0, slash), "hvMakeDir(subdir) == 0",
                     "hvAccess(subdir, 6) == 0");

    long flags = moveFlags | MOVEFILE_REPLACE;
    if (moveFlags & CONV_MOVE_QUIET)
        flags = (moveFlags & ~CONV_MOVE_QUIET) | MOVEFILE_REPLACE | MOVEFILE_RETURN_ERRORS;
    return hvMoveFile(path, target + "\\" + path, flags) == 0;
}
