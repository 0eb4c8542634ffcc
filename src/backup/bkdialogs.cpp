/*
 * Runs the steps behind the backup and restore dialogs and works out the texts and progress rows
 * their windows show. Each dialog derives from BackupRestore and talks to its window through a
 * BackupDialogView. A run asks its questions first, then locks the controls, lends the progress
 * window to the base class through progressDlg, and calls backup() or restore(). Failure comes
 * back in the shared aborted flag, which decides the closing text. The progress window is detached
 * before it is destroyed, and only then are the controls released and the dialog ended.
 */
#include "backup/bkdialogs.h"

#include <ctime>

#include "dialogs/hvmsgbox.h"
#include "platform/clock.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "ui/interaction.h"

namespace {

struct LocalStamp {
    int year, month, day, hour12, minute;
    const char* marker;
};

LocalStamp localStamp(int64_t unixTime) {
    const time_t t = time_t(unixTime);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    // Hour 0 becomes 12 AM, 12 becomes 12 PM and 14 becomes 2 PM: the remainder gives the hour,
    // with 0 shown as 12, and the marker comes from the full hour.
    const int h = tm.tm_hour % 12;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            h == 0 ? 12 : h,   tm.tm_min,     tm.tm_hour < 12 ? "AM" : "PM"};
}

std::string scopeText(bool clientScope, int32_t client) {
    if (!clientScope) return "All Systems";
    return fmt("KDR Only - Client %ld", long(client));
}

// These two arrays run in parallel and set the order of the rows. A system and its name must stand
// at the same index, which is also what bkProgressRowOf answers.
constexpr std::array<int, 6> kRowSystems{BK_SC, BK_WB, BK_KQ, BK_GL, BK_TR, BK_AP};
constexpr std::array<const char*, 6> kRowNames{
    "System Configuration", "Vanto", "Docketra", "General Ledger", "Trust Accounting", "Accounts Payable"};

// A backup object that only reads archives' metadata: it never starts the
// engine, so a run under way keeps it.
class MetadataReader : public BackupRestore {
public:
    MetadataReader() : BackupRestore(false) { backupPath = "backup"; }
    int cleanUp() override { return 0; }
};

}  // namespace

std::string bkDateText(int64_t unixTime) {
    const LocalStamp s = localStamp(unixTime);
    return fmt("%2.2d/%2.2d/%4d   %d:%2.2d %s", s.month, s.day, s.year, s.hour12, s.minute, s.marker);
}

// Without metadata the date field carries a notice, user and description stay empty, and the type
// falls back to currentClient.
BkInfoTexts bkInfoTexts(const ARQMetaData* info, bool clientScope, int32_t currentClient) {
    BkInfoTexts t;
    if (info) {
        t.date = bkDateText(info->creationTime);
        t.user = info->creator;
        t.description = info->description;
    } else {
        t.date = fmt("A Version %s Backup file has not been created yet.", "16");
    }
    t.type = scopeText(clientScope, info ? info->clients[0].number : currentClient);
    return t;
}

std::string bkBackupListItem(int number, const ARQMetaData& info) {
    const LocalStamp s = localStamp(info.creationTime);
    std::string item = fmt("Backup %d - %2.2d/%2.2d/%4d at %d:%2.2d %s", number, s.month, s.day, s.year,
                           s.hour12, s.minute, s.marker);
    if (number == 1) item += " (Most Recent)";
    return item;
}

bool bkCommandSwallowed(int command, bool cancelEnabled) { return command == 56999 && !cancelEnabled; }

int bkProgressRowOf(int system) {
    for (size_t i = 0; i < kRowSystems.size(); ++i)
        if (kRowSystems[i] == system) return int(i);
    return -1;
}

// Every cell starts as "N/A" and is emptied only for a system that takes part. An empty version
// text in the metadata means the backup does not hold that system.
BkProgressLayout bkProgressLayout(bool restore, const ARQMetaData* newInfo, const ARQMetaData* selected) {
    BkProgressLayout l;
    l.caption = restore ? "Restore Data Files Progress" : "Back Up Data Files Progress";
    l.firstHeading = restore ? "Backup" : "Complete";
    l.restoreColumn = restore;
    for (size_t i = 0; i < l.rows.size(); ++i) {
        l.rows[i].system = kRowSystems[i];
        l.rows[i].name = kRowNames[i];
        // A backup has no restore column, so no "N/A" may be left in it.
        if (!restore) l.rows[i].restoreCell.clear();
    }
    // Leaves before the selected backup is looked at, so in this case no row is hidden, even for a
    // restore.
    if (!newInfo) return l;
    int missing = 0;
    for (BkProgressRow& row : l.rows) {
        const bool inNew = !newInfo->progVers(row.system).empty();
        // The selected backup counts only in a restore. A system held by just one of the two
        // backups keeps its row, with "N/A" in the other cell.
        const bool inSelected = restore && selected && !selected->progVers(row.system).empty();
        if (inNew) row.firstCell.clear();
        if (inSelected) row.restoreCell.clear();
        if (!inNew && !inSelected) {
            row.shown = false;
            ++missing;
        }
    }
    // Five of the six rows missing leaves a single system, for which separate progress adds
    // nothing.
    l.systemsShown = missing != 5;
    return l;
}

// Walks the folder list from its end and returns the first archive whose metadata can be read. A
// folder that yields none is passed over and its error text dropped, so a damaged newest backup
// gives way to the one before it.
std::unique_ptr<ARQMetaData> bkNewestBackup() {
    MetadataReader reader;
    std::vector<std::string> folders;
    BackupRestore::getBackupFolderList("backup", &folders);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::string error;
        if (auto info = reader.getBackupInfo("backup\\" + *it + "\\hvback.arq", error)) return info;
    }
    return nullptr;
}

// ---- the backup dialog

BackupDialog::BackupDialog(BackupDialogView& view, bool start)
    : BackupRestore(false), autoStart(start), view_(view) {
    // Makes backup() open the archive with ARQ_KEEP_PATHS.
    keepPaths = true;
}

bool BackupDialog::onInit() {
    init();
    view_.showInfo(
        bkInfoTexts(haveBackups ? backupInfos.front().get() : nullptr, glClientScope, glClients[0]));
    // A description set before the dialog opens is kept; only an empty one gets the user's name.
    if (descriptionDefault.empty()) descriptionDefault = fmt("Backup created by: %s", gv->gvUserId.c_str());
    view_.setDescription(descriptionDefault);
    view_.setNewType(scopeText(glClientScope, glClients[0]));
    return autoStart;
}

void BackupDialog::onBackup() {
    // The progress window and the archive engine both let messages through during a run, so a
    // second press of OK can arrive here; running_ turns it away.
    if (running_ || !systemRestoreCheck()) return;
    running_ = true;
    aborted = false;
    startTime = platform::clock().unixTime();
    view_.enableRunControls(false);
    view_.enableCancel(false);
    cancelEnabled_ = false;
    std::unique_ptr<BackupProgressView> progress = view_.launchProgress();
    // backup() returns at once when progressDlg is null, so this must be set before the call. The
    // pointer is only borrowed: progress owns the window.
    progressDlg = progress.get();
    progress->attachRun(this);
    progress->setOverallLabel("Backing Up Data");
    progress->pump();
    // With false the finished archive is moved into its final place. Success or failure is told
    // only by aborted, which was cleared above.
    backup(false);
    // The box shows the backup just made.
    initBackupMetaDeta();
    view_.showInfo(
        bkInfoTexts(haveBackups ? backupInfos.front().get() : nullptr, glClientScope, glClients[0]));
    progress->hideCurrent();
    progress->setOverallLabel(aborted ? "Backup Aborted (data was not backed up)." : "Backup Successful.");
    // The window lets go of the run and the base class loses its pointer before the window is
    // destroyed, so neither is left pointing at the other.
    progress->attachRun(nullptr);
    progressDlg = nullptr;
    progress.reset();
    running_ = false;
    cancelEnabled_ = true;
    view_.enableCancel(true);
    view_.endDialog(aborted ? ui::IDCANCEL : ui::IDOK);
}

// ---- the restore dialog

RestoreDialog::RestoreDialog(BackupDialogView& view) : BackupRestore(true), view_(view) { keepPaths = true; }

// List positions match indexes into backupInfos, while the numbers shown are one higher: index 0
// reads "Backup 1". The first entry is selected to agree with the information box, which shows the
// same backup.
void RestoreDialog::onInit() {
    init();
    for (size_t i = 0; i < backupInfos.size(); ++i)
        view_.addBackupItem(bkBackupListItem(int(i) + 1, *backupInfos[i]));
    if (!backupInfos.empty()) {
        selectedBackup = 0;
        view_.selectBackup(0);
    }
    view_.showInfo(
        bkInfoTexts(haveBackups ? backupInfos.front().get() : nullptr, glClientScope, glClients[0]));
    view_.setBackUpFirst(true);
    if (!haveBackups) view_.enableRunControls(false);
}

// The index is stored even when it is out of range, as for no selection; the box then keeps its
// former text.
void RestoreDialog::onSelectBackupChanged(int index) {
    selectedBackup = index;
    if (index >= 0 && size_t(index) < backupInfos.size())
        view_.showInfo(bkInfoTexts(backupInfos[size_t(index)].get(), glClientScope, glClients[0]));
}

// Checks from the plainest obstacle to the last: metadata present, setup matching, then the
// aftercare's own check. The user is asked only about a mismatch, and any answer but Yes stops the
// restore.
bool RestoreDialog::systemRestoreCheck() {
    const ARQMetaData* selected = getSelectedMetaData();
    if (!selected) {
        MsgBox("Backup missing program setup information (data was not restored).");
        return false;
    }
    // Describes the present installation in the same form as a backup's metadata, so the two can
    // be compared whole.
    const ARQMetaData current = fillBackupInfo(ARQMetaData{});
    if (!(current == *selected) &&
        MsgBoxEx(
            "The current integration settings and/or installed programs do not match the integration "
            "settings and/or installed programs for the data in the backup file.  Do you want to continue "
            "restoring data?",
            hv::MB_YESNO | hv::MB_ICONEXCLAMATION, "Warning", 132874, 1) != ui::IDYES)
        return false;
    return care_.checkBeforeRestore();
}

void RestoreDialog::onRestore() {
    if (!haveBackups) {
        MsgBox("There isn't a backup file to restore.");
        return;
    }
    // All checks and questions come before running_ is set and the controls are locked, so each
    // early return leaves the dialog ready for another try.
    if (running_ || !systemRestoreCheck()) return;
    const bool backUpFirst = view_.backUpFirst();
    if (backUpFirst) {
        // Asks only when one more backup would pass the limit. With keepCount at 3 and three
        // backups found, the prompt names "Backup 3" and shows the last entry; with two found,
        // nothing is asked.
        if (int32_t(backupInfos.size()) >= keepCount) {
            BkPromptTexts prompt;
            prompt.message =
                "Warning: You have selected to make a backup of the current data prior to restoring. As a "
                "result, "
                "the oldest backup will be deleted at the end of the restore process.";
            prompt.boxTitle = "Backup to be Deleted";
            prompt.question = "Are you sure you want to continue?";
            prompt.backupName = fmt("Backup %d", keepCount);
            // Borrowed from backupInfos, which must stay unchanged while the prompt is open.
            prompt.shownBackup = backupInfos.back().get();
            prompt.iconId = 32515;
            prompt.hideAdvertisement = true;
            const int answer = view_.askPrompt(prompt);
            if (answer == ui::IDNO || answer == ui::IDCANCEL) return;
        }
    } else if (MsgBox(
                   "Warning: You have selected to restore without first making a backup of your current "
                   "data.  As a result, your current data will be overwritten.\n\nAre you sure you want to "
                   "continue?",
                   hv::MB_YESNO | hv::MB_ICONEXCLAMATION | hv::MB_DEFBUTTON2, "Warning") != ui::IDYES) {
        return;
    }
    running_ = true;
    aborted = false;
    startTime = platform::clock().unixTime();
    view_.enableRunControls(false);
    view_.enableCancel(false);
    cancelEnabled_ = false;
    std::unique_ptr<BackupProgressView> progress = view_.launchProgress();
    progressDlg = progress.get();
    progress->attachRun(this);
    progress->setCurrentLabel("");
    if (backUpFirst) {
        progress->setOverallLabel("Backing Up Data");
        progress->pump();
        backupBeforeRestore = true;
        // With true the new archive stays in the temporary folder and the existing backups are not
        // replaced yet, so the selected one is still there for restore() to read.
        backup(true);
        progress->setOverallLabel("Restoring Data");
    } else {
        progress->setOverallLabel("Restoring Data");
        // With no backup first, the restore starts overwriting data straight away, so Abort is
        // turned off before anything begins.
        progress->enableAbort(false);
        progress->pump();
    }
    // A failed backup of the current data stops here: the restore would
    // overwrite data that nothing then holds.
    if (!aborted) restore();
    // Runs after an aborted restore too, because addFileNames may already have released the files
    // before the failure.
    care_.reloadReleased();
    const std::string text = aborted ? "Restoration Aborted (data was not restored)." : "Restore Successful.";
    progress->hideCurrent();
    progress->setOverallLabel(text);
    MsgBox(text, aborted ? hv::MB_ICONEXCLAMATION : hv::MB_ICONINFORMATION, "Restore Data Files");
    progress->attachRun(nullptr);
    progressDlg = nullptr;
    progress.reset();
    running_ = false;
    cancelEnabled_ = true;
    view_.enableCancel(true);
    view_.endDialog(ui::IDCANCEL);
}

// Extends the base class's step: files are released only after the names were added without error,
// so a negative result leaves them held. A client-scope restore releases nothing. onRestore takes
// up the released files again with reloadReleased.
int RestoreDialog::addFileNames(bool listMode) {
    if (!getSelectedMetaData()) return 0;
    const int result = BackupRestore::addFileNames(listMode);
    // The extraction overwrites the settings file and the catalogue.
    if (restoring && result >= 0 && !glClientScope) care_.releaseFiles();
    return result;
}

// backup() calls this as well, so nothing is done unless restoring is set and a backup is
// selected. The bar is filled first in either scope; the aftercare follows only for a restore of
// all systems, with its messages shown in a box.
int RestoreDialog::cleanUp() {
    if (!getSelectedMetaData() || !restoring) return 0;
    maxProgress();
    if (glClientScope) return 0;
    care_.afterRestore(getSelectedMetaData(), [](const char* text) { MsgBox(text); });
    return 0;
}
