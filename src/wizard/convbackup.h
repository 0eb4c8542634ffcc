// The conversion's own backup: before it changes anything, the run saves the
// files of exactly the systems it converts into one archive, and the wizard
// can put that archive back. The backup runs do the archiving; what the
// conversion's file list needs of them is the interface below.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/hvbackup.h"
#include "backup/restorecare.h"
#include "wizard/lastpage.h"
#include "wizard/runcheck.h"
#include "wizard/sheet.h"

// The backup runs' file-list operations, as the conversion's list uses them.
class ConvBackupLists {
public:
    virtual ~ConvBackupLists() = default;
    // Expands and adds the names (sizing pass) or queues them; empties the
    // list; negative on an archive error.
    virtual int appendFiles(bool sizing, std::vector<std::string>& names) = 0;
    virtual int addFileName(bool sizing, const std::string& name) = 0;
    // Takes the practice-management attachment stores out of the list and
    // answers their total size; they are copied beside the archive instead.
    virtual int64_t removeKQArcFilesFromList(std::vector<std::string>& names) = 0;
    virtual void addToSizeTotals(int64_t bytes) = 0;
    // The files the sizing pass listed.
    virtual std::vector<std::string> fileList() = 0;
    // True while the dialog's scope is a single general-ledger client.
    virtual bool singleGLClient() = 0;

    // The name lists of each system's files.
    virtual void addSCBackupFileList(std::vector<std::string>& names) = 0;
    virtual void addWBBackupFileList(std::vector<std::string>& names) = 0;
    virtual void addKQBackupFileList(std::vector<std::string>& names, bool withReports) = 0;
    virtual void addGLBackupClientFiles(const std::string& clientFolder, std::vector<std::string>& names) = 0;
    virtual void addGLBackupCommonFiles(std::vector<std::string>& names, bool withClientList) = 0;
    virtual void addTRBackupFileList(std::vector<std::string>& names, bool withBillingShared) = 0;
    virtual void addAPBackupFileList(std::vector<std::string>& names) = 0;
};

// The seven list adders over the backup runs' name lists; a dialog that
// keeps per-system totals hears which system's names come next.
class SystemBackupLists : public ConvBackupLists {
public:
    void addSCBackupFileList(std::vector<std::string>& names) override;
    void addWBBackupFileList(std::vector<std::string>& names) override;
    void addKQBackupFileList(std::vector<std::string>& names, bool withReports) override;
    void addGLBackupClientFiles(const std::string& clientFolder, std::vector<std::string>& names) override;
    void addGLBackupCommonFiles(std::vector<std::string>& names, bool withClientList) override;
    void addTRBackupFileList(std::vector<std::string>& names, bool withBillingShared) override;
    void addAPBackupFileList(std::vector<std::string>& names) override;

protected:
    virtual void nextSystem(int /*slot*/) {}
};

inline constexpr const char* CONV_BACKUP_NAME = "MIGRAT16";
inline constexpr const char* CONV_BACKUP_FOLDER = "backup";

// The conversion backup's file names: with sizing, the archive's metadata
// member and the files of every system the run converts, in the suite's
// order (the ledger's client folders also when only payables converts them),
// then by name every file of the run's own list that none of those took;
// without, every listed file queued. 0, or the first negative result of the
// dialog. runFiles: the run's list (convRunFiles) when the caller has it;
// null, it is listed here.
int convBackupAddFileNames(ConvBackupLists& dialog, bool sizing,
                           const std::vector<std::string>* runFiles = nullptr);

// The names and patterns that backup takes, as its sizing pass lists them.
BackupNameSet convBackupNames(const std::vector<std::string>* runFiles = nullptr);

// The conversion's backup: "backup\MIGRAT16\MIGRAT16.arq" with the converting
// systems' files.
class ConvBackup : public BackupRestore, public SystemBackupLists {
public:
    ConvBackup() : BackupRestore(false) {}
    void setBackupFileName(std::string& name) override { name = CONV_BACKUP_NAME; }
    void setBackupPath(std::string& path) override { path = CONV_BACKUP_FOLDER; }
    int addFileNames(bool listMode) override { return convBackupAddFileNames(*this, listMode, runFiles); }
    int cleanUp() override { return 0; }
    std::string description() override;
    // The systems it holds are the converting ones.
    ARQMetaData fillBackupInfo(ARQMetaData info) override;

    int appendFiles(bool sizing, std::vector<std::string>& names) override;
    int addFileName(bool sizing, const std::string& name) override;
    int64_t removeKQArcFilesFromList(std::vector<std::string>& names) override;
    void addToSizeTotals(int64_t bytes) override;
    std::vector<std::string> fileList() override;
    bool singleGLClient() override { return glClientScope; }

    // The run's file list when the run has it (not owned); null, listed anew.
    const std::vector<std::string>* runFiles = nullptr;

protected:
    void nextSystem(int slot) override { slot_ = slot; }

private:
    int slot_ = 0;  // the system whose files the next append takes
};

// The conversion's restore of that backup ("backup\MIGRAT16\migrat16.arq").
class ConvRestore : public BackupRestore {
public:
    // The folder must come back as the backup has it: the after-care writes
    // nothing into it.
    ConvRestore() : BackupRestore(true) { care.writeNothing = true; }
    void setBackupFileName(std::string& name) override { name = "migrat16"; }
    void setBackupPath(std::string& path) override { path = CONV_BACKUP_FOLDER; }
    int cleanUp() override;
    // The billing contact file, new in version 16, goes; and what an
    // unfinished run made, by its marker's inventory.
    RestoreExtras restoreExtras(const std::set<std::string>& archived) override;

    // The interrupted run's files come back: what the program had loaded of
    // them is read again.
    RestoreAftercare care;
};

// The wizard's runs over them; each run shows its progress in the view that
// makeView gives (a headless one when it gives none).
using BackupViewMaker = std::function<std::unique_ptr<BackupProgressView>(bool restore)>;

class ConvBackupRun : public ConvBackupRunner {
public:
    explicit ConvBackupRun(BackupViewMaker makeView = {}) : makeView_(std::move(makeView)) {}
    Result run() override;
    void useRunFiles(const std::vector<std::string>& files) override { runFiles_ = files; }

private:
    BackupViewMaker makeView_;
    std::optional<std::vector<std::string>> runFiles_;
};

class ConvRestoreRun : public ConvRestoreRunner, public InterruptedRestore {
public:
    explicit ConvRestoreRun(BackupViewMaker makeView = {}) : makeView_(std::move(makeView)) {}
    ConvRestoreRunner::Result run() override;
    std::vector<std::string> restoredFiles() override { return restored_; }
    bool pending() override;
    bool finish() override;

private:
    BackupViewMaker makeView_;
    std::vector<std::string> restored_;
};
