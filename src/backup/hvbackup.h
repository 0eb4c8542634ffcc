// The backup and restore runs of the data folder. BackupRestore holds what one
// run needs: the archive's names and folders, the list of files, the byte
// counts per system that drive the progress window, and the error report. The
// backup and restore dialogs derive from it and supply the file list
// (addFileNames), the work after the archive (cleanUp), the description and the
// progress window (BackupProgressView).
//
// A backup is written into "backup\FAILED" and becomes "backup\MIGRAT16" by one
// folder rename once it has been listed against the files and tested entry by
// entry; the folder it replaces moves aside to "MIGRAT16_<n>". A restore checks
// everything it can before it changes anything; from its first change on it
// keeps a marker in the backup folder, so that a restore that stopped half-way
// is known at the next start and can be run to its end.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/arqmeta.h"
#include "backup/bklists.h"
#include "backup/bkprogress.h"

struct ArqEntryRecord;

// Program ids of the systems, as the backup's system slots number them.
enum : int { BK_SC = 0, BK_WB = 1, BK_KQ = 2, BK_NONE = 3, BK_GL = 4, BK_TR = 5, BK_AP = 6 };

inline constexpr const char* BK_TMP_FOLDER = "FAILED";
inline constexpr const char* BK_FINAL_FOLDER = "MIGRAT16";
inline constexpr const char* BK_META_NAME = "ARQ.TMP";
// The marker of a restore under way, in the backup folder.
inline constexpr const char* BK_RESTORE_MARKER = "RESTORE.RUN";

// The system slot of an entry or file name ("hv", "w9", "kq", "k9", "f9", "q9"
// with a data or index extension), or -1.
int bkSystemOfName(const std::string& name);

// A folder named with exactly ten digits that holds a "*BACK.ARQ" file.
bool isBackupFolder(const std::string& parent, const std::string& name);

class BackupRestore {
public:
    struct WorkLine {
        std::string name;  // as listed: relative to the data folder, or a client folder's path
        bool inArchive = false;
        // What the listing learnt, so that the run looks each file up once: where
        // it lay and the name of its entry.
        bool listed = false;
        std::string native;
        std::string entry;
    };

    explicit BackupRestore(bool restoreDialog);
    virtual ~BackupRestore();
    BackupRestore(const BackupRestore&) = delete;
    BackupRestore& operator=(const BackupRestore&) = delete;

    // Fills the names, the list of backups found and the new backup's metadata.
    void init();

    // The names (the conversion's dialogs give "MIGRAT16"/"migrat16" and "backup").
    virtual void setBackupFileName(std::string& name) { name = "HVBACK"; }
    virtual void setBackupPath(std::string& path) { path = "backup"; }
    virtual void setTmpBackupPath(std::string& path) { path = BK_TMP_FOLDER; }
    // Builds the run's file list (list mode) or queues it; 0 or a negative code.
    virtual int addFileNames(bool listMode);
    // The dialog's work after the archive; negative on failure.
    virtual int cleanUp() = 0;
    // The new backup's description as the user gave it.
    virtual std::string description() { return {}; }
    virtual ARQMetaData fillBackupInfo(ARQMetaData info);
    // What a restore does besides extracting the archive, planned before its
    // first change and done again by a rerun: files to delete, files to move
    // back to their places (from, to) and folders to remove once empty (deepest
    // first). `archived` holds the archive's entry names in upper case.
    struct RestoreExtras {
        std::vector<std::string> deletes;
        std::vector<std::pair<std::string, std::string>> movesBack;
        std::vector<std::string> folders;
    };
    virtual RestoreExtras restoreExtras(const std::set<std::string>& archived) {
        (void)archived;
        return {};
    }

    // The runs. keepTemporary: a backup made before a restore stays in the
    // temporary folder until the restore has ended.
    void backup(bool keepTemporary);
    void restore();
    // A restore that stopped half-way: its marker is there.
    bool restoreInterrupted() const;
    // Runs the interrupted restore again from its marker; false when there is
    // none or it failed.
    bool finishInterruptedRestore();

    // File lists.
    int appendFiles(bool listMode, BkNames& names, int64_t* systemTotal);
    int addFileName(bool listMode, const std::string& name);
    int64_t removeKQArcFilesFromList(BkNames& names);
    void checkDiskSpace(const std::string& path);
    void sumSizeOfFiles(bool archiveMode);
    bool createARQMetaDataFile();
    void initBackupMetaDeta();
    std::unique_ptr<ARQMetaData> getBackupInfo(const std::string& archive, std::string& error);

    // Names and folders.
    std::string getBackupFilepath() const;
    std::string getTmpBackupFilepath() const;
    std::string getSelectedBackupFolderPath() const;
    ARQMetaData* getSelectedMetaData() const;
    static void getBackupFolderList(const std::string& folder, std::vector<std::string>* list);
    static void removeBackupPath(const std::string& parent, const std::string& name);
    // Moves the finished backup from the temporary folder into place; false,
    // everything left as it was, when the folder it replaces cannot move aside.
    bool moveTmpBackupFiles();

    // Progress accounting (the engine's events come through backupProgress).
    void stepProgress(int64_t pos, const std::string& name, int64_t aux);
    void setRestoreTotals(const std::string* name, int64_t position);
    // Copies the attachment stores of kqArcFiles, each checked against its
    // source; false after reporting a failure.
    bool copyKQArcFiles(const std::string& source, const std::string& target);
    void updateScreen();
    void setProgCheck(int system);
    void maxProgress();

    // Errors.
    void crushErr(int code, int step, const std::string& extra);
    static std::string getErrMsg(int code);

    // Shared with the dialogs.
    std::vector<WorkLine> workList;
    std::vector<std::string> kqArcFiles;
    int64_t kqArcBytesDone = 0;
    int64_t kqArcBytesTotal = 0;
    std::array<int64_t, 7> systemBytes{};
    int32_t listedCount = 0;
    int64_t restoreCheckMark = 0;
    bool restoring = false;
    bool backingUp = false;
    BackupProgressView* progressDlg = nullptr;
    std::vector<std::unique_ptr<ARQMetaData>> backupInfos;
    std::vector<std::string> backupFolders;
    int32_t selectedBackup = -1;
    std::unique_ptr<ARQMetaData> newBackupInfo;
    int16_t lastError = 0;
    int64_t spaceNeeded = 0;
    int32_t keepCount = 3;
    // The backup in place is of the same data as the new one (made by a run
    // that stopped before it changed anything): the new one replaces it
    // rather than keeping it aside.
    bool replacesPrevious = false;
    bool isRestoreDialog = false;
    bool aborted = false;
    bool keepPaths = true;
    bool haveBackups = false;
    int64_t startTime = 0;
    std::string backupFileName, backupPath = "Backup", tmpBackupPath = BK_TMP_FOLDER;
    std::array<int32_t, 999> glClients{};
    bool glClientScope = false;
    // A restore preceded by a backup: that backup waits in the temporary folder
    // and moves into place when the restore has ended.
    bool backupBeforeRestore = false;
    // Set for the whole of a restore, checks included; restoring is set only
    // from its first change on.
    bool restoreRun = false;
    // The data-folder paths the last restore put back.
    std::vector<std::string> restoredFiles;

    // The entry name under which a listed file is archived: its path relative to
    // the data folder in the case it has on disk, or, outside the data folder,
    // its absolute path; "" when the file does not exist.
    std::string entryNameOf(const std::string& listed) const;
    // Where the restore writes an archive entry ("" for nowhere): a name inside
    // the data folder, or a ledger client's own file directly in a client
    // folder on the list that holds the client's data (glClientHasData).
    std::string targetOfEntry(const std::string& entry) const;

private:
    // The same for the native path of an existing file ("" for none).
    std::string entryNameOfNative(const std::string& abs) const;
    struct RestorePlan;
    bool checkRestore(RestorePlan& plan);
    bool runRestore(RestorePlan& plan);
    bool writeRestoreMarker(const RestorePlan& plan) const;
    // False when there is none or it cannot be used; *refused then says why
    // when it names a place that may not be acted on or is no plain file.
    bool readRestoreMarker(RestorePlan& plan, std::string* refused) const;
    void listArchiveEntries(std::vector<std::pair<std::string, uint64_t>>& entries);
    // Engine files of the list whose journal a stopped program left are opened
    // alone by the engine, which rolls the journal back, so that the archive
    // reads them as last committed.
    void settleJournals();
    // Each existing target whose name differs from its entry's only in case
    // takes the entry's name again.
    void restoreNameCase(const RestorePlan& plan);

    uint64_t lastPumpMs_ = 0;
    bool pumpStarted_ = false;
    std::string archivePath_;  // the archive a restore reads
    std::array<bool, 7> checked_{};
    std::set<std::string> listedEntries_;  // upper-cased entry names of workList
    // A line's entry name: as the listing found it, else looked up now.
    std::string entryOfLine(const WorkLine& line) const;
    bool checkedRestore_ = false;
};

// The free bytes on a path's disk, for tests; empty uses the disk's own answer.
using BkFreeSpaceProbe = std::function<double(const std::string& path)>;
BkFreeSpaceProbe setBkFreeSpaceProbe(BkFreeSpaceProbe probe);

// The archive engine's event callback; the dialog that receives the events.
int backupProgress(ArqEntryRecord& entry, int event, int64_t value);
BackupRestore* activeBackupDialog();
void setActiveBackupDialog(BackupRestore* dialog);
// The counters of the progress accounting (reset by the runs).
struct BkProgressCounters {
    int64_t current = 0, main = 0, aux = 0;
};
BkProgressCounters& bkProgressCounters();
