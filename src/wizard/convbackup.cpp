/*
 * Builds the list of files to save before a conversion, makes the archive and puts it back.
 * convBackupAddFileNames drives a ConvBackupLists in two passes: sizing collects the names system
 * by system, and the second pass queues what sizing listed, so sizing must come first. ConvBackup
 * connects this to the BackupRestore engine, while BackupNameList only records the names for
 * convBackupNames. The two run classes create a fresh engine object per call and attach a progress
 * view to it for the duration of the work. ConvRestore adds the traces of an unfinished run, read
 * from its marker.
 */
#include "wizard/convbackup.h"

#include <algorithm>
#include <cctype>

#include "backup/bklists.h"
#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "runtime/fmt.h"
#include "rules/managers.h"
#include "runtime/globals.h"
#include "dialogs/hvmsgbox.h"
#include "wizard/glclients.h"
#include "wizard/runcheck.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"

namespace {
// Tests a single bit, so a status word that carries other bits as well still counts as converting.
bool converting(int system) { return (*convStatWord(system) & CONV_STAT_TO_CONVERT) != 0; }
}  // namespace

int convBackupAddFileNames(ConvBackupLists& dialog, bool sizing, const std::vector<std::string>* runFiles) {
    if (!sizing) {
        // fileList answers by value and the loop holds that copy, so queuing names cannot disturb
        // the iteration.
        for (const std::string& name : dialog.fileList()) {
            const int r = dialog.addFileName(false, name);
            if (r < 0) return r;
        }
        return 0;
    }
    // The first append takes this name along with the first system's files and empties the list,
    // so later systems don't add it again.
    std::vector<std::string> names{"ARQ.TMP"};
    auto append = [&]() { return dialog.appendFiles(true, names); };
    if (converting(0)) {
        dialog.addSCBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(1)) {
        dialog.addWBBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(2)) {
        dialog.addKQBackupFileList(names, true);
        // The run clears the search indexes (the conflict-check indexes and the
        // linked-document index's folder); they go in too, so that a restore
        // gives the folder back whole rather than with its indexes gone.
        names.insert(names.end(), {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
                                   "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\DOCIDX\\*"});
        // The stores leave the list before the append, or they would be archived as ordinary
        // files. Their size is added to the totals only once the appends have succeeded.
        const int64_t stores = dialog.removeKQArcFilesFromList(names);
        if (const int r = append(); r < 0) return r;
        if (const int r = dialog.addFileName(true, "KQSUPPRT.DAT"); r < 0) return r;
        dialog.addToSizeTotals(stores);
    }
    if (convSystemRuns(SYS_GL)) {
        // Payables alone converts every client folder on the list (or the
        // data folder's own ledger files when there is no list).
        const bool onlyForAP = gvConvStatGL != CONV_STAT_TO_CONVERT;
        const std::vector<GLClientEntry> clients = readGLClientList();
        for (const GLClientEntry& client : clients) {
            // A ledger conversion passes over deleted clients and folders without k9log.dat. With
            // payables alone neither test applies: a deleted client whose folder has no k9log.dat
            // is still backed up.
            if (client.deleted && !onlyForAP) continue;
            const std::string folder = fixPath(client.folder, true);
            if (!onlyForAP && !hvFileExists(folder + "k9log.dat")) continue;
            dialog.addGLBackupClientFiles(folder, names);
        }
        // The empty prefix stands for the data folder itself. When the ledger converts and the
        // client list is empty, only the common files are added.
        if (onlyForAP && clients.empty()) dialog.addGLBackupClientFiles("", names);
        dialog.addGLBackupCommonFiles(names, !dialog.singleGLClient());
        if (const int r = append(); r < 0) return r;
    }
    if (converting(5)) {
        dialog.addTRBackupFileList(names, true);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(6)) {
        dialog.addAPBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    // Whatever the run converts goes in, whether a system's list names it or not.
    const BackupNameSet taken(dialog.fileList());
    // The run's files are listed here only when the caller passed none; the loop below refers to
    // either list without copying it.
    const std::vector<std::string> listed = runFiles ? std::vector<std::string>{} : convRunFiles({});
    for (const std::string& base : runFiles ? *runFiles : listed)
        for (const char* ext : {".dat", ".idx"}) {
            const std::string file = base + ext;
            // Each half of a pair is judged alone: if the .dat is already covered and the .idx is
            // not, only the .idx is added, provided it exists.
            if (taken.covers(file) || !hvFileExists(file)) continue;
            if (const int r = dialog.addFileName(true, file); r < 0) return r;
        }
    return 0;
}

// ---- the conversion's backup and restore over the backup runs

namespace {

// Never answers null, even when the maker is empty or gives nothing, so callers use the view
// without a check.
std::unique_ptr<BackupProgressView> viewFor(const BackupViewMaker& make, bool restore) {
    std::unique_ptr<BackupProgressView> view = make ? make(restore) : nullptr;
    return view ? std::move(view) : std::make_unique<HeadlessBackupProgress>();
}

}  // namespace

std::string ConvBackup::description() { return fmt("Backup created by: %s", gv->gvUserId.c_str()); }

ARQMetaData ConvBackup::fillBackupInfo(ARQMetaData info) {
    ARQMetaData m = BackupRestore::fillBackupInfo(std::move(info));
    // The slot also serves as the system number for converting, so the two numberings must agree.
    // A system that isn't converting has its version blanked, and the ledger is tagged only if the
    // base class had already given it a version.
    for (int slot : {BK_SC, BK_WB, BK_KQ, BK_GL, BK_TR, BK_AP}) {
        const char* tag = slot == BK_WB || slot == BK_KQ || slot == BK_TR ? "HVIV16A" : "HVIV16";
        m.progVers(slot, converting(slot) && (slot != BK_GL || !m.progVers(BK_GL).empty()) ? tag : "");
    }
    return m;
}

int ConvBackup::appendFiles(bool sizing, std::vector<std::string>& names) {
    // The bytes are counted for the system announced last through nextSystem, so a system's list
    // adder must run before its append.
    return BackupRestore::appendFiles(sizing, names, &systemBytes[size_t(slot_)]);
}

int ConvBackup::addFileName(bool sizing, const std::string& name) {
    return BackupRestore::addFileName(sizing, name);
}

int64_t ConvBackup::removeKQArcFilesFromList(std::vector<std::string>& names) {
    return BackupRestore::removeKQArcFilesFromList(names);
}

void ConvBackup::addToSizeTotals(int64_t bytes) {
    // Progress on the stores restarts at zero while the totals accumulate: 2,000 bytes raise both
    // the stores' total and the practice-management total by 2,000.
    kqArcBytesDone = 0;
    kqArcBytesTotal += bytes;
    systemBytes[BK_KQ] += bytes;
}

std::vector<std::string> ConvBackup::fileList() {
    std::vector<std::string> names;
    for (const WorkLine& line : workList) names.push_back(line.name);
    return names;
}

void SystemBackupLists::addSCBackupFileList(std::vector<std::string>& names) {
    // The slot is set before the names are appended. The leading :: on the next call selects the
    // free function; without it this method would call itself.
    nextSystem(BK_SC);
    ::addSCBackupFileList(names);
}

void SystemBackupLists::addWBBackupFileList(std::vector<std::string>& names) {
    nextSystem(BK_WB);
    ::addWBBackupFileList(names);
}

void SystemBackupLists::addKQBackupFileList(std::vector<std::string>& names, bool withReports) {
    // Announced before the early return, so the index names the caller adds next are counted under
    // this system even when there is no catalogue.
    nextSystem(BK_KQ);
    // Only an existing catalogue is read: opening a missing one would make it.
    if (!hvFileExists("wkq3lst.dat")) return;
    // The free function's last flag has the opposite sense, hence the negation of withReports.
    KQFileListObj catalogue;
    ::addKQBackupFileList(names, &catalogue, !withReports);
}

void SystemBackupLists::addGLBackupClientFiles(const std::string& clientFolder, std::vector<std::string>& names) {
    nextSystem(BK_GL);
    ::addGLBackupClientFiles(clientFolder, names);
}

void SystemBackupLists::addGLBackupCommonFiles(std::vector<std::string>& names, bool withClientList) {
    nextSystem(BK_GL);
    ::addGLBackupCommonFiles(names, withClientList);
}

void SystemBackupLists::addTRBackupFileList(std::vector<std::string>& names, bool withBillingShared) {
    nextSystem(BK_TR);
    ::addTRBackupFileList(names, withBillingShared);
}

void SystemBackupLists::addAPBackupFileList(std::vector<std::string>& names) {
    nextSystem(BK_AP);
    ::addAPBackupFileList(names);
}

namespace {

// The sizing pass's names as they are, patterns unexpanded.
class BackupNameList : public SystemBackupLists {
public:
    int appendFiles(bool, std::vector<std::string>& names) override {
        listed.insert(listed.end(), names.begin(), names.end());
        // The caller reuses the list for the next system; left full, it would list the earlier
        // names again.
        names.clear();
        return 0;
    }
    int addFileName(bool, const std::string& name) override {
        listed.push_back(name);
        return 0;
    }
    // The attachment stores are saved too, beside the archive.
    int64_t removeKQArcFilesFromList(std::vector<std::string>&) override { return 0; }
    void addToSizeTotals(int64_t) override {}
    std::vector<std::string> fileList() override { return listed; }
    bool singleGLClient() override { return false; }

    std::vector<std::string> listed;
};

}  // namespace

BackupNameSet convBackupNames(const std::vector<std::string>* runFiles) {
    BackupNameList names;
    // Only the sizing pass runs, with a recorder in place of the archive, so no file is queued.
    convBackupAddFileNames(names, true, runFiles);
    return BackupNameSet(names.listed);
}

ConvBackupRunner::Result ConvBackupRun::run() {
    ConvBackup backup;
    // Points into this object's own copy of the list, which outlives the local backup.
    if (runFiles_) backup.runFiles = &*runFiles_;
    backup.init();
    backup.replacesPrevious = gvUndoneRunBackup != 0;
    std::unique_ptr<BackupProgressView> view = viewFor(makeView_, false);
    backup.progressDlg = view.get();
    view->attachRun(&backup);
    view->setOverallLabel("Backing Up Data");
    view->pump();
    backup.backup(false);
    view->hideCurrent();
    view->setOverallLabel(backup.aborted ? "Backup Aborted (data was not backed up)." : "Backup Successful.");
    // The view is declared after the backup and so destroyed before it; both links are cut first
    // so that neither side keeps a dangling pointer.
    view->attachRun(nullptr);
    backup.progressDlg = nullptr;
    return backup.aborted ? Result::Aborted : Result::Made;
}

int ConvRestore::cleanUp() {
    maxProgress();
    care.afterRestore(getSelectedMetaData(), [](const char* text) { MsgBox(text); });
    return 0;
}

BackupRestore::RestoreExtras ConvRestore::restoreExtras(const std::set<std::string>& archived) {
    RestoreExtras extras;
    RunMarker marker;
    if (readMarkerForRestore(&marker)) {
        // A marker that names places elsewhere is not used: the archive alone comes back.
        if (!marker.refused.empty()) MsgBox(marker.refused);
        RunTraces traces = runTraces(marker, archived);
        extras.deletes = std::move(traces.deletes);
        extras.movesBack = std::move(traces.movesBack);
        extras.folders = std::move(traces.folders);
    }
    for (const char* name : {"w9cntact.dat", "w9cntact.idx"}) {
        std::string key = name;
        // Upper case matches the spelling expected in archived: "w9cntact.dat" is looked up as
        // "W9CNTACT.DAT". The cast is needed because toupper is undefined for negative char
        // values.
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool listed = std::any_of(extras.deletes.begin(), extras.deletes.end(), [&](std::string d) {
            for (char& c : d) c = char(std::toupper(static_cast<unsigned char>(c)));
            return d == key;
        });
        // Marked for deletion only if the archive doesn't hold it, the marker's traces don't
        // already list it and it exists.
        if (!archived.count(key) && !listed && hvFileExists(name)) extras.deletes.push_back(name);
    }
    return extras;
}

ConvRestoreRunner::Result ConvRestoreRun::run() {
    // Cleared first, so a cancelled or failed restore doesn't report an earlier one's files.
    restored_.clear();
    ConvRestore restore;
    restore.init();
    for (size_t i = 0; i < restore.backupFolders.size(); ++i)
        if (restore.backupFolders[i] == BK_FINAL_FOLDER) restore.selectedBackup = int32_t(i);
    if (restore.selectedBackup < 0) {
        // An archive that is there but whose list of files cannot be read is damaged, not missing.
        const std::string archive =
            restore.backupPath + "\\" + BK_FINAL_FOLDER + "\\" + restore.backupFileName + ".arq";
        if (hvFileExists(archive))
            MsgBox(fmt("The backup file \"%s\" is damaged: its list of files cannot be read, so it cannot be "
                       "restored.  The file is left as it is.",
                       archive.c_str()),
                   0x30);
        else
            MsgBox("There isn't a backup file to restore.");
        return ConvRestoreRunner::Result::Cancelled;
    }
    std::unique_ptr<BackupProgressView> view = viewFor(makeView_, true);
    restore.progressDlg = view.get();
    view->attachRun(&restore);
    view->setOverallLabel("Restoring Data");
    view->pump();
    // Asked before any file is released, so a refusal can return without reloading anything.
    if (!restore.care.checkBeforeRestore()) {
        view->attachRun(nullptr);
        restore.progressDlg = nullptr;
        return ConvRestoreRunner::Result::Cancelled;
    }
    restore.care.releaseFiles();
    restore.restore();
    // Runs before the aborted test, so released files are loaded again after a failed restore too.
    restore.care.reloadReleased();
    view->hideCurrent();
    view->setOverallLabel(restore.aborted ? "Restoration Aborted (data was not restored)."
                                          : "Restore Successful.");
    view->attachRun(nullptr);
    restore.progressDlg = nullptr;
    if (restore.aborted) return ConvRestoreRunner::Result::Failed;
    restored_ = restore.restoredFiles;
    return ConvRestoreRunner::Result::Completed;
}

bool ConvRestoreRun::pending() {
    ConvRestore restore;
    std::string path;
    restore.setBackupPath(path);
    // init is not called here, so the folder has to be filled in by hand before the question is
    // asked.
    restore.backupPath = path;
    return restore.restoreInterrupted();
}

bool ConvRestoreRun::finish() {
    ConvRestore restore;
    restore.init();
    std::unique_ptr<BackupProgressView> view = viewFor(makeView_, true);
    restore.progressDlg = view.get();
    view->attachRun(&restore);
    view->setOverallLabel("Restoring Data");
    restore.care.releaseFiles();
    // No backup is selected and checkBeforeRestore is not asked, because this continues a restore
    // already under way.
    const bool done = restore.finishInterruptedRestore();
    restore.care.reloadReleased();
    view->attachRun(nullptr);
    restore.progressDlg = nullptr;
    if (done) restored_ = restore.restoredFiles;
    return done;
}
