/*
 * Clears a data folder of what earlier versions left behind, by moving it aside rather than
 * erasing it. For each system marked for conversion, cleanupOldFiles fills that system's list of
 * names and patterns, collect turns them into paths that exist, and deleteFoundFiles moves those
 * aside. Obsolete folders follow in a second pass, and last of all the names on the keep list are
 * moved back from CONV_OLD_FOLDER. The lists are shared state that lasts until
 * resetFileDeleteLists, and names are relative to the current folder, which must be the data
 * folder.
 */
#include "wizard/cleanup.h"

#include <algorithm>
#include <cctype>

#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/removeconv.h"
#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/ticktimer.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"
#include "ui/interaction.h"
#include "wizard/glclients.h"
#include "wizard/status.h"

namespace {

// One list per system with a flag that says it was filled. The flag is needed because an empty or
// non-empty list proves nothing: callers can change the lists through the accessors below.
struct Lists {
    std::vector<std::string> sc, wb, kq, gl, tr, ap;
    bool scDone = false, wbDone = false, kqDone = false, glDone = false, trDone = false, apDone = false;
};

// Built at the first call, so it does not depend on the order in which static objects are set up.
Lists& lists() {
    static Lists l;
    return l;
}

// Works byte by byte, so the length never changes; collect relies on that when it cuts a prefix by
// its size. The unsigned char parameter keeps bytes above 127 from reaching tolower as negative
// values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool sameNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Leftovers any earlier version of any system may have left.
const std::vector<std::string> kGenericLeftovers = {"*.tmp", "*.old", "*.sav", "*.gid", "*.fts"};
// Earlier backup programs left their archives and work files in BACKUP; the
// ones still wanted are on the keep list. This program's own archive lies in
// a folder below and is not touched.
const std::vector<std::string> kOldBackups = {"BACKUP\\*.arq", "BACKUP\\*.bak", "BACKUP\\*.snd",
                                              "BACKUP\\*.tmp"};

// Program, data and help files of earlier versions of each system. None of
// these names is used by the version-16 suite.
const std::vector<std::string> kScObsolete = {
    "scmain15.exe", "scmain14.exe", "scuser15.exe", "hvsetup15.log",  "hvsetup14.log", "hvinst15.exe",
    "hvi15.dll",    "hvi14.dll",    "ctree15.dll",  "ctree14.dll",    "ctdbsdk15.dll", "hvbkup15.exe",
    "hvrest15.exe", "hvbkup15.log", "hviuser.bak",  "hvuser.bak",     "hvuser.sav",    "hvaccess.bak",
    "hvsc15.hlp",   "hvsc15.cnt",   "hvsc15.chm",   "hvreadme15.txt",
};
// Apart from kScObsolete because the name alone does not decide here: fillSCFileDeleteList also
// looks at the version of the file it finds.
const std::vector<std::string> kScOldBillingUtilities = {"wbfix14.exe", "wbpurge14.exe", "wbutil14.exe"};
const std::vector<std::string> kWbObsolete = {
    "vant15.exe",  "vant14.exe",  "wbmain15.exe", "wbrpt15.exe",   "wbstmt15.exe", "vant15.hlp",
    "vant15.cnt",  "vant15.chm",  "w9custom.bak", "w9cvt15.log",   "wbcustom.dta", "wbpost15.log",
    "wbimp15.exe", "wbexp15.exe", "vant15.ico",   "wbqbook15.exe",
};
// Entries may hold wildcards and a subfolder, since collect takes them as search specifications.
const std::vector<std::string> kKqObsolete = {
    "kqmain15.exe",
    "kqmain14.exe",
    "kqrpt15.exe",
    "kqtimer15.exe",
    "kq15.hlp",
    "kq15.cnt",
    "kq15.chm",
    "kqconfig.dat",
    "kq3.lst",
    "kqcvt15.log",
    "wkq3lst.bak",
    "kqsystem\\*.bak",
    "kqsystem\\kqtmp*.dat",
    "kqsystem\\kqtmp*.idx",
};
const std::vector<std::string> kGlObsolete = {
    "kdr15.exe", "kdr14.exe",    "glmain15.exe", "glrpt15.exe",  "kdr15.hlp",   "kdr15.cnt",
    "kdr15.chm", "k9config.dta", "glconfig.dta", "k8config.dta", "glcvt15.log", "k9client.bak",
};
// Data files of earlier general-ledger versions in each client folder.
const std::vector<std::string> kGlClientObsolete = {
    "k8mstr.dat", "k8mstr.idx", "k8trans.dat", "k8trans.idx", "k8verif.dat",  "k8verif.idx",
    "k8log.dat",  "k9log.bak",  "k9mstr.bak",  "k9trans.bak", "glbudg14.dat", "glbudg14.idx",
};
const std::vector<std::string> kTrObsolete = {
    "fdx15.exe", "fdx14.exe",    "trmain15.exe", "trrpt15.exe", "fdx15.hlp",    "fdx15.cnt",
    "fdx15.chm", "f9config.dta", "trconfig.dat", "trcvt15.log", "f9config.bak",
};
const std::vector<std::string> kApObsolete = {
    "vyb15.exe", "vyb14.exe",    "apmain15.exe", "aprpt15.exe",  "vyb15.hlp",   "vyb15.cnt",
    "vyb15.chm", "q9config.dta", "apconfig.dta", "q8config.dta", "apcvt15.log", "q9config.bak",
};

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A client folder the clean-up may look into: relative and inside the data folder.
bool relativeInside(const std::string& prefix) {
    // An empty prefix is the data folder itself. A leading slash, a colon or two dots in a row
    // anywhere is refused: GL\SMITH passes, while C:\SMITH, \SMITH and GL\..\SMITH do not.
    if (prefix.empty()) return true;
    if (prefix[0] == '\\' || prefix[0] == '/' || prefix.find(':') != std::string::npos) return false;
    return prefix.find("..") == std::string::npos;
}

// Lets waiting events run during long loops, but only when the timer has expired, so that most
// rounds cost just the check.
void pumpWhenDue(TickTimer& timer) {
    if (timer.expired()) ui::interaction().doEvents();
}

// Files (or, with folders, folders) that match the specifications, each once.
std::vector<std::string> collect(const std::vector<std::string>& specs, bool folders) {
    // Accepts folders alone: 0x10 is the directory attribute. The entries for the folder itself
    // and its parent are refused, as a wildcard could otherwise hand them on to be moved.
    class AllFolders : public HVFileIterFilter {
    public:
        bool isMatch(const std::string&, const std::string& name, const FindData& data) override {
            return (data.attributes & 0x10) != 0 && name != "." && name != "..";
        }
    };
    TickTimer timer(300, true);
    HVFileIterEx iter;
    AllFolders folderFilter;
    FileIterFilter_AllFiles fileFilter;
    FolderNames present;  // most names on the lists are long gone
    for (const std::string& spec : specs) {
        pumpWhenDue(timer);
        // A plain name that cannot be there is dropped without a search. A name with * or ? has to
        // be searched for, because it is a pattern and not a name to look up.
        if (spec.find_first_of("*?") == std::string::npos && !present.mayHold(spec)) continue;
        if (folders)
            iter.addFiles(spec, false, folderFilter);
        else
            iter.addFiles(spec, false, fileFilter);
    }
    // The comparison below lowers the found path but not cwd, so cwd has to be in lower case here,
    // and it has to end in a separator for the rest to be a relative path.
    std::string cwd = hvGetCWD();
    fixLocalPath(cwd);
    std::vector<std::string> found;
    iter.rewind();
    while (iter.getNext()) {
        // Matched without regard to case, moved under the name as stored.
        const std::string path = iter.getPathName();
        if (lower(path).compare(0, cwd.size(), cwd) != 0) continue;
        found.push_back(path.substr(cwd.size()));
    }
    return found;
}

// Cuts the last extension but keeps the folder: kqsystem\kqtmp1.dat gives kqsystem\kqtmp1. A dot
// before the last backslash belongs to a folder name, so OLD.15\README comes back whole.
std::string baseName(const std::string& relPath) {
    const size_t dot = relPath.rfind('.');
    const size_t slash = relPath.find_last_of('\\');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return relPath;
    return relPath.substr(0, dot);
}

}  // namespace

// The accessors hand out the shared lists themselves, so a name added by a caller takes part in
// the next clean-up that uses the list.
std::vector<std::string>& scFileDeleteList() { return lists().sc; }
std::vector<std::string>& wbFileDeleteList() { return lists().wb; }
std::vector<std::string>& kqFileDeleteList() { return lists().kq; }
std::vector<std::string>& glFileDeleteList() { return lists().gl; }
std::vector<std::string>& trFileDeleteList() { return lists().tr; }
std::vector<std::string>& apFileDeleteList() { return lists().ap; }

// Empties the lists and clears the flags together, so the next fill starts afresh. The object is
// assigned in place, and references from the accessors stay valid.
void resetFileDeleteLists() { lists() = Lists(); }

// The first call after a reset decides: a later one with another kqConverting returns at the flag
// and changes nothing.
void fillSCFileDeleteList(bool kqConverting) {
    Lists& l = lists();
    if (l.scDone) return;
    l.scDone = true;
    // Practice management keeps the e-mail cross-reference when it converts.
    if (!kqConverting) append(l.sc, {"hvemxref.dat", "hvemxref.idx"});
    append(l.sc, kScObsolete);
    append(l.sc, kGenericLeftovers);
    append(l.sc, kOldBackups);
    // Listed only when the file exists and its version is below 15; a newer program under the same
    // name stays.
    for (const std::string& util : kScOldBillingUtilities)
        if (hvFileExists(util) && getExeVers(util, nullptr, nullptr, nullptr, nullptr) < 15)
            l.sc.push_back(util);
}

void fillWBFileDeleteList() {
    if (lists().wbDone) return;
    lists().wbDone = true;
    append(lists().wb, kWbObsolete);
}

void fillKQFileDeleteList() {
    if (lists().kqDone) return;
    lists().kqDone = true;
    append(lists().kq, kKqObsolete);
}

// The prefix is joined to each name as it stands, so it must be empty or end in a separator. No
// flag is checked: every call adds the names again.
void glSubfolderFileDeleteList(const std::string& prefix) {
    for (const std::string& name : kGlClientObsolete) lists().gl.push_back(fmt("%s", prefix.c_str()) + name);
}

void fillGLFileDeleteList() {
    if (lists().glDone) return;
    lists().glDone = true;
    append(lists().gl, kGlObsolete);
    for (const GLClientEntry& client : readGLClientList()) {
        // Clients marked deleted are passed over, and so is a folder that could lead out of the
        // data folder.
        if (client.deleted || !relativeInside(client.folder)) continue;
        std::string prefix = client.folder;
        if (!prefix.empty()) prefix = fixPath(prefix, true);
        glSubfolderFileDeleteList(prefix);
    }
    // The data folder itself is searched too, even when the client list is empty.
    glSubfolderFileDeleteList("");
}

void fillTRFileDeleteList() {
    if (lists().trDone) return;
    lists().trDone = true;
    append(lists().tr, kTrObsolete);
}

void fillAPFileDeleteList() {
    if (lists().apDone) return;
    lists().apDone = true;
    append(lists().ap, kApObsolete);
}

// The result goes to collect with folders set, so the closing * matches each folder whose name
// begins with MIGRAT15.
std::vector<std::string> obsoleteFolderList(bool kqOrWbConverting) {
    std::vector<std::string> folders = {"HVI15SETUP", "CTREE14", "HELP15"};
    if (kqOrWbConverting) folders.push_back("VIDEO\\AUDIO");
    folders.push_back("BACKUP\\MIGRAT15*");
    return folders;
}

std::vector<std::string> keepFileList() {
    std::vector<std::string> keep = {
        "w9tkpr.dat",   "w9tkpr.idx",           "MIGRAT15.LOG",         "MIGRAT16.LOG",
        "rptcvt15.hlp", "rptcvt15.cnt",         "ctree15.dll",          "ctdbsdk15.dll",
        "ctree15.lic",  "BACKUP\\HVSCBACK.ARQ", "BACKUP\\HVSCBACK.BAK", "BACKUP\\HVSCBACK.SND",
    };
    // %3.3d pads to three digits, so 7 gives BACKUP\G007BACK.ARQ. With the 12 names above, the
    // list comes to 12 + 3 * 999 = 3009.
    for (int n = 1; n <= 999; ++n) {
        keep.push_back(fmt("BACKUP\\G%3.3dBACK.ARQ", n));
        keep.push_back(fmt("BACKUP\\G%3.3dBACK.BAK", n));
        keep.push_back(fmt("BACKUP\\G%3.3dBACK.SND", n));
    }
    return keep;
}

void deleteFoundFiles(const std::vector<std::string>& relPaths, const CleanupContext& ctx) {
    HV_TRACE("LastPage::deleteFoundFiles");
    TickTimer timer(300, true);
    for (const std::string& rel : relPaths) {
        pumpWhenDue(timer);
        // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
        // is taken as the name.
        const std::string name = rel.substr(rel.find_last_of('\\') + 1);
        if (sameNoCase(name, "MIGRAT16.CHM")) continue;
        // protectedNames must hold lower-case paths without extension, folder included. One entry
        // therefore protects every extension of that name.
        if (ctx.protectedNames.count(lower(baseName(rel)))) continue;
        // The move is tried first, whatever the other conditions say; they decide only whether a
        // failure is logged. A failure does not stop the loop, and a null log means it goes
        // unrecorded.
        if (!hvRemoveConv(rel, CONV_MOVE_QUIET) && !sameNoCase(rel, "MIGRAT16.LOG") && ctx.log)
            ctx.log->writeConvLog(fmt("Unable to delete file: %s", rel.c_str()), true);
    }
}

void cleanupOldFiles(const CleanupContext& ctx) {
    HV_TRACE("LastPage::cleanupOldFiles");
    if (gvLastPage) gvLastPage->setStepText("Deleting Old Files...");
    // Only this one status counts: a system in any other state adds no files to the work.
    const auto converting = [](int32_t word) { return word == CONV_STAT_TO_CONVERT; };
    std::vector<std::string> work;
    if (converting(gvConvStatSC)) {
        fillSCFileDeleteList(converting(gvConvStatKQ));
        append(work, scFileDeleteList());
    }
    if (converting(gvConvStatWB)) {
        fillWBFileDeleteList();
        append(work, wbFileDeleteList());
    }
    if (converting(gvConvStatKQ)) {
        fillKQFileDeleteList();
        append(work, kqFileDeleteList());
    }
    if (converting(gvConvStatGL)) {
        fillGLFileDeleteList();
        append(work, glFileDeleteList());
    }
    if (converting(gvConvStatTR)) {
        fillTRFileDeleteList();
        append(work, trFileDeleteList());
    }
    if (converting(gvConvStatAP)) {
        fillAPFileDeleteList();
        append(work, apFileDeleteList());
    }
    // Files are moved before the folders are even searched for. The folder pass runs whether or
    // not any system converts; the two statuses only decide about VIDEO\AUDIO.
    deleteFoundFiles(collect(work, false), ctx);
    deleteFoundFiles(collect(obsoleteFolderList(converting(gvConvStatKQ) || converting(gvConvStatWB)), true),
                     ctx);

    // Files that must stay go back; one that cannot is logged and the run goes on.
    FolderNames asideNow;  // the keep list holds three thousand names
    // The patterns and lists above can take wanted files as well: ctree15.dll is on the list for
    // SC, and BACKUP\*.arq matches G007BACK.ARQ. This loop must therefore come after both moves.
    for (const std::string& name : keepFileList()) {
        const std::string aside = std::string(CONV_OLD_FOLDER) + "\\" + name;
        if (!asideNow.mayHold(aside) || !hvFileExists(aside)) continue;
        // The log is the running conversion's own: one found aside comes back
        // only when this clean-up moved the running one there. An earlier
        // run's, moved aside by a restore, stays where it is.
        if (sameNoCase(name, CONV_LOG_NAME) && hvFileExists(CONV_LOG_NAME)) continue;
        // Back under the name it had, in the case it was stored in.
        const std::string stored = platform::resolve(aside).path;
        // The folder comes from the keep list and the file name from the disk: for
        // BACKUP\G007BACK.ARQ stored as g007back.arq, back is BACKUP\g007back.arq. The resolved
        // path is split at a forward slash, the listed name at a backslash.
        const size_t slash = name.find_last_of('\\');
        const std::string back = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) +
                                 stored.substr(stored.find_last_of('/') + 1);
        if (hvMoveFile(aside, back, MOVEFILE_REPLACE | MOVEFILE_RETURN_ERRORS) != 0 && ctx.log)
            ctx.log->writeConvLog(fmt("Unable to restore file: %s", name.c_str()), true);
    }
}
