// The backup module's dialogs without their windows: the "last backup"
// information box, the restore dialog's list of backups, the progress
// window's rows and headings, the backup prompt's texts, and the backup and
// restore dialogs' steps. The windows (Qt) show what these answer and call
// these steps from their buttons.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/arqmeta.h"
#include "backup/bkprogress.h"
#include "backup/hvbackup.h"
#include "backup/restorecare.h"

// The texts of the information box: date, creator, type and description.
struct BkInfoTexts {
    std::string date, user, type, description;
    bool operator==(const BkInfoTexts&) const = default;
};

// The box for a backup's metadata, or for none. With a client scope the type
// names the metadata's first general-ledger client (without metadata,
// currentClient).
BkInfoTexts bkInfoTexts(const ARQMetaData* info, bool clientScope, int32_t currentClient = 0);

// "MM/DD/YYYY   h:mm AM" of a time stamp, in local time.
std::string bkDateText(int64_t unixTime);

// The restore dialog's entry for the number-th backup found (from 1, newest
// first); the newest is marked " (Most Recent)".
std::string bkBackupListItem(int number, const ARQMetaData& info);

// Command 56999 is swallowed while a run has disabled Cancel; true when the
// dialog answers it itself.
bool bkCommandSwallowed(int command, bool cancelEnabled);

// ---- the progress window

struct BkProgressRow {
    int system = 0;  // program id 0, 1, 2, 4, 5 or 6
    std::string name;
    bool shown = true;
    std::string firstCell = "N/A", restoreCell = "N/A";
};

struct BkProgressLayout {
    std::string caption;
    std::string firstHeading;
    bool restoreColumn = false;  // the "Restore" heading, rule and cells
    std::array<BkProgressRow, 6> rows;
    // The "Progress" box, the current-system label and bar: hidden when a
    // single system is left.
    bool systemsShown = true;
};

// The rows of a backup (restore false) or restore run: a system that neither
// the new backup nor, for a restore, the selected one holds is hidden; the
// cells of the systems that take part are emptied for their check marks.
// Without the new backup's metadata every row shows "N/A".
BkProgressLayout bkProgressLayout(bool restore, const ARQMetaData* newInfo, const ARQMetaData* selected);

// The index of a program id in the layout's rows, or -1 (id 3 and ids
// outside 0 to 6 have no row).
int bkProgressRowOf(int system);

// ---- the backup prompt

struct BkPromptTexts {
    std::string message = "If this program is interrupted for any reason, you may lose data.";
    std::string boxTitle = "Last Backup";
    std::string question = "Would you like to back up your data before continuing?";
    std::string backupName;  // empty hides the "Name:" row
    const ARQMetaData* shownBackup = nullptr;
    int iconId = 32514;  // the question icon; 32515 the warning icon
    bool hideAdvertisement = false;
    // The icon stands beside the information box for the question icon,
    // beside the message for any other.
    bool iconBesideMessage() const { return iconId != 32514; }
};

// The backup the prompt shows without one named: the newest "hvback.arq"
// found in the backup folders of "backup"; null when none.
std::unique_ptr<ARQMetaData> bkNewestBackup();

// Shows the prompt and answers 6 (Yes), 7 (No) or 2 (closed).
using BkPromptAsker = std::function<int(const BkPromptTexts&)>;

// ---- the backup and restore dialogs

// What the two dialogs' windows do for their steps.
class BackupDialogView {
public:
    virtual ~BackupDialogView() = default;
    virtual void showInfo(const BkInfoTexts& texts) = 0;
    // The backup dialog: the new backup's type and description.
    virtual void setNewType(const std::string&) {}
    virtual void setDescription(const std::string&) {}
    virtual std::string descriptionText() { return {}; }
    // The restore dialog: its list of backups and its check box.
    virtual void addBackupItem(const std::string&) {}
    virtual void selectBackup(int) {}
    virtual bool backUpFirst() { return false; }
    virtual void setBackUpFirst(bool) {}
    // OK (and for the restore dialog the list and the check box).
    virtual void enableRunControls(bool enabled) = 0;
    virtual void enableCancel(bool enabled) = 0;
    // The progress window over the dialog (the dialog attaches its run).
    virtual std::unique_ptr<BackupProgressView> launchProgress() = 0;
    virtual int askPrompt(const BkPromptTexts& texts) = 0;
    // Ends the dialog with IDOK (1) or IDCANCEL (2).
    virtual void endDialog(int result) = 0;
};

// "Back Up Data Files": asks for a description and backs up every installed
// system; started by itself when autoStart is set.
class BackupDialog : public BackupRestore {
public:
    BackupDialog(BackupDialogView& view, bool autoStart);
    // Fills the boxes; answers whether OK is to be pressed by itself.
    bool onInit();
    void onBackup();
    bool onCommand(int command) const { return bkCommandSwallowed(command, cancelEnabled_); }
    int cleanUp() override { return 0; }
    std::string description() override { return view_.descriptionText(); }
    bool running() const { return running_; }

    bool autoStart;
    std::string descriptionDefault;

protected:
    virtual bool systemRestoreCheck() { return true; }
    BackupDialogView& view_;
    bool running_ = false, cancelEnabled_ = true;
};

// "Restore Data Files": picks a backup, backs the current data up first when
// asked, restores, and always ends with Cancel after a run.
class RestoreDialog : public BackupRestore {
public:
    explicit RestoreDialog(BackupDialogView& view);
    void onInit();
    void onSelectBackupChanged(int index);
    void onRestore();
    bool onCommand(int command) const { return bkCommandSwallowed(command, cancelEnabled_); }
    int addFileNames(bool listMode) override;
    int cleanUp() override;
    bool running() const { return running_; }

protected:
    // False, after saying why, when the selected backup cannot or may not be
    // restored over this installation.
    virtual bool systemRestoreCheck();
    BackupDialogView& view_;
    bool running_ = false, cancelEnabled_ = true;
    RestoreAftercare care_;
};
