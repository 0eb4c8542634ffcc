// The backup and restore object: set-up, its names and folders, its errors, and the module's own calls.
#include "backup/hvbackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "backup/archive.h"
#include "backup/bkshared.h"
#include "backup/restoremarker.h"
#include "dialogs/hvmsgbox.h"
#include "engine/locks.h"
#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "practice/catalogue.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "runtime/archive.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/memfile.h"
#include "runtime/trace.h"

using namespace bkdetail;

// Hands back the former probe, so a caller can put it back later.
BkFreeSpaceProbe setBkFreeSpaceProbe(BkFreeSpaceProbe probe) {
    BkFreeSpaceProbe old = std::move(gFreeSpace);
    gFreeSpace = std::move(probe);
    return old;
}

int bkSystemOfName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    const std::string file = upper(cut == std::string::npos ? name : name.substr(cut + 1));
    if (file.size() < 5) return -1;
    const std::string tail = file.substr(file.size() - 3);
    if (tail != "DAT" && tail != "IDX") return -1;
    const std::string head = file.substr(0, 2);
    if (head == "HV") return BK_SC;
    if (head == "W9") return BK_WB;
    if (head == "KQ") return BK_KQ;
    if (head == "K9") return BK_GL;
    if (head == "F9") return BK_TR;
    if (head == "Q9") return BK_AP;
    return -1;
}

// Ten digits alone are not enough: the folder must also hold an archive. removeBackupPath() relies
// on this before it deletes anything under such a name.
bool isBackupFolder(const std::string& parent, const std::string& name) {
    if (name.size() != 10) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    const std::string folder = join(parent, name);
    for (const platform::DirEntry& e : platform::listDirectory(folder))
        if (!e.isDirectory && wildMatch("*BACK.ARQ", e.name.c_str())) return true;
    return false;
}

BackupRestore* activeBackupDialog() { return gActive; }
void setActiveBackupDialog(BackupRestore* dialog) { gActive = dialog; }
BkProgressCounters& bkProgressCounters() { return gCounters; }

// ---- the object

BackupRestore::BackupRestore(bool restoreDialog) : isRestoreDialog(restoreDialog) {}

BackupRestore::~BackupRestore() {
    // Only the active object takes down the callback and the archive library; destroying another
    // one leaves a running backup alone.
    if (gActive == this) {
        gActive = nullptr;
        gEngineStarted = false;
        arqSetCallback(kArqEventCallback, nullptr);
        arqCleanup();
    }
}

void BackupRestore::init() {
    setBackupFileName(backupFileName);
    setBackupPath(backupPath);
    setTmpBackupPath(tmpBackupPath);
    // Every client whose folder holds version data is in the backup.
    int n = 0;
    // Slots past the last client found stay 0.
    glClients.fill(0);
    for (const BkGLClient& c : glClientList())
        if (!c.deleted && n < int(glClients.size()) && glClientHasData(c.folder))
            glClients[size_t(n++)] = c.number;
    initBackupMetaDeta();
    // Set before arqInit(), so the destructor also cleans up after a failed start. crushErr() then
    // marks the object as aborted.
    gActive = this;
    gEngineStarted = true;
    arqSetCallback(kArqEventCallback, backupProgress);
    if (int rc = arqInit(); rc < 0) crushErr(rc, 2, {});
}

// ---- names and folders

std::string BackupRestore::getBackupFilepath() const {
    const std::string folder = selectedBackup >= 0 ? getSelectedBackupFolderPath() : backupPath;
    return join(folder, backupFileName + ".arq");
}

std::string BackupRestore::getTmpBackupFilepath() const {
    return join(join(backupPath, tmpBackupPath), backupFileName + ".tmp");
}

std::string BackupRestore::getSelectedBackupFolderPath() const {
    if (selectedBackup < 0 || size_t(selectedBackup) >= backupFolders.size()) return {};
    return join(backupPath, backupFolders[size_t(selectedBackup)]);
}

// The result still belongs to backupInfos and is valid only while its entry stays there.
// selectedBackup indexes backupInfos and backupFolders alike, so both lists must keep the same
// order.
ARQMetaData* BackupRestore::getSelectedMetaData() const {
    if (selectedBackup < 0 || size_t(selectedBackup) >= backupInfos.size()) return nullptr;
    return backupInfos[size_t(selectedBackup)].get();
}

void BackupRestore::getBackupFolderList(const std::string& folder, std::vector<std::string>* list) {
    if (!list) return;
    list->clear();
    for (const std::string& name : platform::listSubfolders(folder.empty() ? std::string(".") : folder))
        if (isBackupFolder(folder, name)) list->push_back(name);
}

void BackupRestore::removeBackupPath(const std::string& parent, const std::string& nameIn) {
    std::string name = nameIn;
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
    // Guards the deletion below: a name that is neither a temporary or final folder nor a proven
    // backup folder is left untouched, without an error.
    if (name.find(BK_TMP_FOLDER) == std::string::npos && name.find(BK_FINAL_FOLDER) == std::string::npos &&
        !isBackupFolder(parent, name))
        return;
    const std::string folder = join(parent, name);
    // Only files directly in the folder are deleted; subfolders are not entered.
    for (const platform::DirEntry& e : platform::listDirectory(folder))
        if (!e.isDirectory) platform::deleteFile(join(folder, e.name));
    platform::removeDirectory(folder);
}

// Puts the finished temporary folder in the place of the current backup. Everything is prepared
// under temporary names first, so the final name changes hands in a single step. False means that
// the new backup did not take its place.
bool BackupRestore::moveTmpBackupFiles() {
    const std::string tmpFolder = join(backupPath, tmpBackupPath);
    const std::string target = join(backupPath, BK_FINAL_FOLDER);
    // The archive takes its final name inside the temporary folder first.
    const std::string tmpArchive = existingNative(getTmpBackupFilepath());
    // With no .tmp archive there is nothing to rename, so a repeated call can go on after an
    // earlier one got past this step.
    if (!tmpArchive.empty()) {
        const std::string named = platform::resolve(join(tmpFolder, backupFileName + ".arq"), true).path;
        if (platform::native::rename(tmpArchive, named) != 0) return false;
        platform::native::syncFolderOf(named);
    }
    const std::string tmpNative = existingNative(tmpFolder);
    if (tmpNative.empty()) return false;
    const std::string targetNative = existingNative(target);
    if (targetNative.empty()) {
        // First backup: the folder arrives by one rename.
        const std::string to = platform::resolve(target, true).path;
        if (platform::native::rename(tmpNative, to) != 0) return false;
        platform::native::syncFolderOf(to);
        return true;
    }
    // The free name is looked for before the exchange, so running out of names leaves both folders
    // as they were.
    const std::string aside = firstFreeAside(backupPath, BK_FINAL_FOLDER);
    if (aside.empty()) return false;
    const std::string asideNative = platform::resolve(aside, true).path;
    // The new folder and the old one change places at once; the old one then
    // moves aside. Should that fail they change back.
    if (platform::native::exchange(tmpNative, targetNative) != 0) return false;
    // Since the exchange, the temporary path holds the old backup, which is why that path is the
    // one moved aside.
    if (platform::native::rename(tmpNative, asideNative) != 0) {
        platform::native::exchange(tmpNative, targetNative);
        return false;
    }
    platform::native::syncFolderOf(targetNative);
    if (replacesPrevious) removeBackupPath(backupPath, aside.substr(aside.find_last_of("\\/") + 1));
    // The new backup counts as one of those to keep: with keepCount 3, indexes 0 and 1 stay and
    // the rest go, so the order of backupFolders decides what survives. The max stops a keepCount
    // of 0 from becoming a huge unsigned start index.
    for (size_t j = size_t(std::max(keepCount - 1, 0)); j < backupFolders.size(); ++j)
        removeBackupPath(backupPath, backupFolders[j]);
    return true;
}

std::string BackupRestore::entryNameOf(const std::string& listed) const {
    if (iequals(listed, BK_META_NAME)) return BK_META_NAME;
    return entryNameOfNative(existingNative(listed));
}

// A listed line already carries its entry name; for other lines it is worked out from the file on
// disk.
std::string BackupRestore::entryOfLine(const WorkLine& line) const {
    return line.listed ? line.entry : entryNameOf(line.name);
}

std::string BackupRestore::entryNameOfNative(const std::string& abs) const {
    if (abs.empty()) return {};
    // The closing slash matters: without it, a root of /data would also match /data2/x. Under that
    // root, /data/sub/a.dat becomes sub\a.dat. A path outside keeps its full form and so starts
    // with a backslash, which targetOfEntry() uses to tell the two kinds apart.
    const std::string root = dataRootNative() + "/";
    if (abs.compare(0, root.size(), root) == 0) return slashesToBack(abs.substr(root.size()));
    return slashesToBack(abs);
}

// Where an entry goes back: inside the data folder by its name; an entry of a
// ledger client folder outside it only as one of the ledger's own files, and
// only into a folder the client list names now that holds the client's data.
std::string BackupRestore::targetOfEntry(const std::string& entry) const {
    // An empty result means that the entry has no permitted place to go.
    if (iequals(entry, BK_META_NAME)) return join(backupPath, BK_META_NAME);
    if (entry.empty()) return {};
    if (entry.front() == '\\') {
        const size_t cut = entry.find_last_of('\\');
        const std::string name = entry.substr(cut + 1);
        if (!bkLedgerClientFileName(name)) return {};
        const std::vector<BkGLClient> clients = glClientList();
        const BkGLClient* client = bkLedgerClientAt(clients, platform::toNative(entry.substr(0, cut + 1)));
        // The path is built from the folder in the current client list, not from the text of the
        // entry.
        return client ? platform::toNative(client->folder) + "/" + name : std::string();
    }
    if (entry.find(':') != std::string::npos) return {};
    size_t at = 0;
    // Each part between backslashes is checked, so A\..\B is refused. The loop also runs with at
    // equal to the size, which catches the empty part after a closing backslash.
    while (at <= entry.size()) {
        size_t next = entry.find('\\', at);
        if (next == std::string::npos) next = entry.size();
        const std::string part = entry.substr(at, next - at);
        if (part.empty() || part == "." || part == "..") return {};
        at = next + 1;
    }
    return entry;
}

// ---- errors

std::string BackupRestore::getErrMsg(int code) {
    // Only codes from -1 to -37, without -2, go on to the texts below; 0 and positive values count
    // as unknown.
    if (code == -2 || code > -1 || code < -37) return "Unknown Error";
    if (code == ARQ_FILE_LOCKED) return "File Locked";
    if (code == ARQ_COPY_FAILED) return "KqArc* Copy failed";
    return arqErrorText(code);
}

void BackupRestore::crushErr(int code, int step, const std::string& extra) {
    // A running restore reports each error through the error handler, with advice added. Otherwise
    // a message box appears for the first error only, since aborted is set by then. Both ways
    // leave aborted set.
    if (restoring) {
        setErrorSourceFile(".\\hvbackup");
        const std::string text = fmt("Error %d,%d (%s) occurred while restoring. %s", code, step,
                                     getErrMsg(code).c_str(), extra.c_str()) +
                                 kRestoreAdvice;
        errorHandlerBase(1510, 0, text.c_str(), true);
        aborted = true;
        return;
    }
    const std::string text =
        fmt("The data compression utility returned error code %d,%d (%s).  %s aborted.", code, step,
            getErrMsg(code).c_str(), isRestoreDialog ? "Restoration" : "Backup") +
        extra;
    if (!aborted) MsgBox(text);
    aborted = true;
}
