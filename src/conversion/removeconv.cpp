#include "conversion/removeconv.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "conversion/convassert.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "platform/inside.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

namespace {

namespace inside = platform::inside;

// The links met on the way into a folder for moved files, each named once a process.
std::set<std::string>& namedLinks() {
    static auto* links = new std::set<std::string>();
    return *links;
}

bool refuseLink(const std::string& link) {
    if (!namedLinks().insert(link).second) return false;
    MsgBox(fmt("'%s' is a link to another place, so no file of the data folder was moved aside through it.  "
               "Remove the link and run MIGRAT16.EXE again.",
               link.c_str()),
           hv::MB_ICONSTOP);
    return false;
}

bool rooted(const std::string& path) { return !path.empty() && (path[0] == '\\' || path[0] == '/'); }

std::string withoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// True when the held folder may be read and written by this process.
bool usable(const platform::native::HeldFolder& folder) {
    return folder.get() >= 0 && ::faccessat(folder.get(), ".", R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}

// Moves the entry a suite path names below root ("" for the data folder, else
// a folder the caller trusts) into root's folder for moved files under the
// same path, every folder on both ways held open and none of them a link.
bool moveAside(const std::string& root, const std::string& path, long moveFlags, bool secondFolder) {
    const std::string aside = secondFolder ? CONV_OLD_FOLDER_16 : CONV_OLD_FOLDER;
    platform::native::HeldFolder from, folder, to;
    std::string name, toName, link;
    int e = inside::openParent(root, path, false, &from, &name, &link);
    if (e == ELOOP) return refuseLink(link);
    const bool missing =
        e == ENOENT || e == ENOTDIR || (e == 0 && inside::kindAt(from, name) == inside::Kind::Missing);

    // The folders for moved files are made whether or not there is a file to
    // move, so that a resumed run leaves the same folders as the first.
    if (e == 0 || missing) {
        int made = inside::openFolder(root, aside, true, &folder, &link);
        if (made == ELOOP) return refuseLink(link);
        CONV_CHECK(made == 0, "hvMakeDir(delPath) == 0");
        CONV_CHECK(usable(folder), "hvAccess(delPath, 6) == 0");
        made = inside::openParent(root, aside + "\\" + path, true, &to, &toName, &link);
        if (made == ELOOP) return refuseLink(link);
        if (path.find('\\') != std::string::npos) {
            CONV_CHECK(made == 0, "hvMakeDir(subdir) == 0");
            CONV_CHECK(usable(to), "hvAccess(subdir, 6) == 0");
        }
        if (missing) return true;
        e = made;
    }
    if (e == 0) {
        // A file (or a link itself, never what it points to) moved aside before is replaced.
        const inside::Kind there = inside::kindAt(to, toName);
        if (there != inside::Kind::Missing && there != inside::Kind::Folder) inside::removeFileAt(to, toName);
        e = inside::moveAt(from, name, to, toName);
    }
    if (e == 0) return true;
    if (moveFlags & CONV_MOVE_QUIET) return false;
    const std::string where = root.empty() ? path : root + "\\" + path;
    setErrorSourceFile(".\\hvfileutil");
    errorHandlerBase(hverr::FILE_MOVE, 2,
                     ("oldFile:\"" + where + "\", newFile:\"" + aside + "\\" + path + "\", errno:" + std::to_string(e))
                         .c_str(),
                     true);
    return false;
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
    return moveAside("", path, moveFlags, secondFolder);
}

bool hvRemoveConvInClient(const std::string& clientFolder, const std::string& name, long moveFlags) {
    HV_TRACE("hvRemoveConvInClient");
    if (!rooted(clientFolder)) return hvRemoveConv(clientFolder + name, moveFlags);
    if (name.empty() || !CONV_CHECK(inside::lexicallyInside(name), "!fileStrError")) return false;
    return moveAside(withoutTrailingSeparators(clientFolder), name, moveFlags, false);
}

std::vector<std::string> linkedAsideFolders(const std::string& root) {
    std::vector<std::string> links;
    const std::string folder = withoutTrailingSeparators(root);
    for (const char* aside : {CONV_OLD_FOLDER, CONV_OLD_FOLDER_16}) {
        platform::native::HeldFolder held;
        std::string link;
        if (inside::openFolder(folder, aside, false, &held, &link) != ELOOP) continue;
        namedLinks().insert(link);
        links.push_back(link);
    }
    return links;
}
