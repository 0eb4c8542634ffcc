// The conversion's own backup: before it changes anything, the run saves the
// files of exactly the systems it converts into one archive, and the wizard
// can put that archive back. The suite's backup and restore dialogs do the
// archiving; what the conversion needs of them is the interface below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The suite's backup and restore dialogs' shared part, as the conversion uses it.
class BackupRestore {
public:
    virtual ~BackupRestore() = default;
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

inline constexpr const char* CONV_BACKUP_NAME = "MIGRAT16";
inline constexpr const char* CONV_BACKUP_FOLDER = "backup";

// The conversion backup's file names: with sizing, the archive's metadata
// member and the files of every system whose status says convert, in the
// suite's order; without, every listed file queued. 0, or the first negative
// result of the dialog.
int convBackupAddFileNames(BackupRestore& dialog, bool sizing);
