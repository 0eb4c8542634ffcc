/*
 * Opens a help file in the viewer of the user interface and tells the user when that fails.
 * DisplayHelpTopic translates the command, resolves the file name against the running program's
 * folder, gives a notice if the file lies on a network, and then asks for the window. The network
 * test relies on an installed probe if there is one, otherwise on the path's form and its file
 * system.
 */
#include "dialogs/htmlhelp.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <mutex>

#include "dialogs/hvmsgbox.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

const char* const kHelpNotLocalCaption = "Install Help Locally";
const char* const kHelpFailedText = "Failed to launch help.";

namespace {

std::mutex probeMutex;
std::function<bool(const std::string&)>& networkProbe() {
    static std::function<bool(const std::string&)> probe;
    return probe;
}

std::string programFile() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length; a failure
    // gives an empty name.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// File systems whose files come over the network.
bool remoteFileSystem(long type) {
    // The cast lets values with the top bit set, such as 0xFF534D42, match even where long has 32
    // bits and holds them as negative.
    switch (static_cast<unsigned long>(type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42ul:  // CIFS
        case 0xFE534D42ul:  // SMB2
        case AFS_SUPER_MAGIC:
        case CODA_SUPER_MAGIC:
        case NCP_SUPER_MAGIC:
        case 0x00C36400ul:  // Ceph
        case V9FS_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string programFolder() {
    const std::string file = programFile();
    const size_t slash = file.rfind('/');
    // The slash is kept so that a file name can be appended directly.
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string programBaseName() {
    std::string name = programFile();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, and a leading dot is no extension: "a.b.exe" becomes "a.b",
    // ".tool" stays whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::string helpFilePath(const char* helpFile, bool fullPath) {
    if (helpFile && fullPath) return helpFile;
    if (helpFile) return programFolder() + helpFile + ".CHM";
    // Reached for a null helpFile, whatever fullPath says; the path is worked out once and kept
    // for the process.
    static const std::string own = programFolder() + programBaseName() + ".CHM";
    return own;
}

void setNetworkPathProbe(std::function<bool(const std::string&)> probe) {
    std::lock_guard lock(probeMutex);
    networkProbe() = std::move(probe);
}

bool isNetworkPath(const std::string& path) {
    {
        std::lock_guard lock(probeMutex);
        // An installed probe decides alone. It runs with the mutex held, so it must not call
        // setNetworkPathProbe or isNetworkPath.
        if (networkProbe()) return networkProbe()(path);
    }
    if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) return true;  // a share's name
    // The file need not exist: its folder tells where it would be read from.
    std::string where = path;
    struct statfs info;
    // Climbs to the nearest existing folder: for a missing "/srv/help/A.CHM" it asks about
    // "/srv/help", then "/srv". The root itself is not asked about, and a path that runs out
    // counts as local.
    while (!where.empty()) {
        if (::statfs(where.c_str(), &info) == 0) return remoteFileSystem(info.f_type);
        const size_t slash = where.find_last_of('/');
        if (slash == std::string::npos || slash == 0) break;
        where.erase(slash);
    }
    return false;
}

std::string helpNotLocalText() {
    const std::string name = getProgramName();
    return "The " + name +
           " Help file you're trying to open is not installed locally.\n\nWhile at the "
           "workstation, please run Setup.exe from the Vanto data folder on the server to "
           "install " +
           name +
           " and its Help file locally. For further troubleshooting steps, see the Technical "
           "Support article on installing Help on a workstation.";
}

int64_t DisplayHelpTopic(const void* window, int helpId, int command, const char* helpFile, bool fullPath) {
    HV_TRACE("DisplayHelpTopic");
    if (window == nullptr) return 0;
    ui::HelpRequest request;
    switch (command) {
        case HELP_CONTEXT:
            request.command = ui::HelpRequest::Context;
            request.id = helpId;
            break;
        case HELP_INDEX:
            request.command = ui::HelpRequest::DisplayIndex;
            request.id = helpId;
            break;
        case HELP_FINDER:
            request.command = ui::HelpRequest::DisplayTopic;
            break;
        default:
            return 0;  // quit, and commands the viewer does not have
    }
    request.file = helpFilePath(helpFile, fullPath);

    // The notice does not stop the call: the help is still opened from the network afterwards.
    if (gv->gvInitDone && isNetworkPath(request.file)) {
        MsgBoxParms notice("DisplayHelp", "HelpNotLocal", false, helpNotLocalText(), hv::MB_ICONINFORMATION,
                           kHelpNotLocalCaption);
        MsgBox(notice);
    }

    ui::Interaction& ui = ui::interaction();
    ui::HelpResult result = ui.openHelp(request);
    if (result.window != 0) return result.window;
    // The first failure is kept because the second attempt overwrites result, and the message
    // should tell why the requested topic did not open.
    const ui::HelpResult failure = result;
    // A context id that cannot be shown falls back to opening the same file without an id; the
    // other commands get one attempt.
    if (command == HELP_CONTEXT) {
        ui::HelpRequest topic{ui::HelpRequest::DisplayTopic, 0, request.file};
        result = ui.openHelp(topic);
        if (result.window != 0) return result.window;
    }
    if (failure.error != 0 && !failure.errorText.empty())
        MsgBox(failure.errorText, hv::MB_ICONEXCLAMATION);
    else
        MsgBox(kHelpFailedText, hv::MB_ICONEXCLAMATION);
    return 0;
}
