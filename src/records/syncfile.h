// Mirrored files. The billing and practice-management systems keep copies of
// the same records; a file of one system whose records exist in the other is a
// SyncFileObj: every add, update and delete is done on its own file and
// replayed on the matching file of the other system (the mirror). A mirror
// that cannot be reached (task refused, record missing or busy) never stops
// the own change: the change is written instead into the sync audit file kept
// for that system, to be caught up later. A mirror that is reached but refuses
// the write makes the whole change undone: both files stay as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/auditfile.h"
#include "records/lookupfile.h"

class SeqAsciiFileObj;

// The base of each system's file manager: which systems its files mirror into
// and where the audit files lie.
class SysFileManager {
public:
    virtual ~SysFileManager();
    // The system's data files; the base has none.
    virtual int getFileList(std::vector<std::string>* names);
    // Opens one of the system's data files; the base opens none.
    virtual CtFileObj* openFile(int32_t fileNo, uint32_t flags);
    // The audit-file definition of a mirror system, by mirror index.
    virtual FileDefObj* getAuditFileDef(int index);

    std::string sysName;
    int32_t sysId = 0;
    int32_t syncSysId[2] = {0, 0};  // the systems its files are mirrored into
    std::string syncAudName[2];     // the audit file this system writes for each
    std::string otherAudName[2];    // the audit file each writes for this one
};

// Grants and ends synchronisation tasks of a system. The task tracker may
// install its own; without one every task is granted.
class SyncTaskHandler {
public:
    virtual ~SyncTaskHandler() = default;
    virtual int startSyncTask(int32_t sysId) = 0;
    virtual void endSyncTask(int32_t sysId) = 0;
};
void setSyncTaskHandler(SyncTaskHandler* handler);
int startSyncTask(int32_t sysId);
void endSyncTask(int32_t sysId);

// The trust-accounting system's answer to a billing client whose alpha-search
// text changed: every trust master record of the client takes the new text.
// Installed only where trust accounting is installed.
class TrustClientUpdater {
public:
    virtual ~TrustClientUpdater() = default;
    virtual void updateAlphaSearch(const std::string& clientId, const std::string& alphaSearch) = 0;
};
void setTrustClientUpdater(TrustClientUpdater* updater);
TrustClientUpdater* trustClientUpdater();

// The last-synchronisation mark: how the last replayed change went.
enum SyncMark : int32_t { SYNC_NONE = 0, SYNC_MIRRORED = 1, SYNC_AUDITED = 2 };
extern int32_t gvLastSync;

// The run's synchronisation log: one line per message.
class SyncData {
public:
    explicit SyncData(const std::string& logName);
    ~SyncData();
    void logMsg(const std::string& text);

private:
    std::unique_ptr<SeqAsciiFileObj> log_;
};

class SyncFileObj : public CtLookupFileObj {
public:
    SyncFileObj();
    ~SyncFileObj() override;

    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;
    // Sets the switch here and on every open mirror; the old value.
    int setAlwaysValid(int on) override;

    // ---- the hooks each system's file classes fill in
    virtual bool isSyncFile() { return true; }
    // Opens the mirror of a mirror system into mirFile (and its primary file
    // into mirPrimFile when its locks go through one) and switches mirroring
    // back into this system off on it.
    virtual void openMirrorFile(int index);
    // Unless a big update keeps it, destroys the mirror and its primary file.
    virtual void closeMirrorFile(int index);
    // Positions the mirror on the record matching this file's current record;
    // 1 when found.
    virtual int searchMirrorFile(int index, int mode);
    virtual int spcSrchMirrorFile();
    // Locks the mirror's current record; the lock result.
    virtual int lockMirrorRec(int index, int lockFlags);
    virtual void unlockMirrorRec(int index);
    virtual bool checkSyncOp();
    // Whether a mirror field counts for a mirror system.
    virtual bool isMirrorFldForSys(int index, const FldDefObj& fld);
    virtual void checkAuditFileSize();
    // Copies every mirror field of the source into the same-named field of the
    // destination.
    virtual void moveMirrorFlds(CtRecObj& dest, CtRecObj& src);
    // addRecordPF; a refused add is the fatal error 1340 "Duplicate Key".
    virtual bool addRecord();
    virtual void syncStepSetup();
    // The next record that takes part in mirroring; the last step's result.
    virtual bool stepSync();
    virtual bool syncFilter();
    virtual void getSyncKey(std::string* key);
    virtual int syncKeyCompare(const uint8_t* a, const uint8_t* b);
    virtual bool specialUpdateSync();
    virtual std::string mainKeyDesc();
    virtual std::string mirSrchKey();
    // On the mirror: a new record filled with the mirror fields of the source.
    virtual int newRecord(CtRecObj& src);
    virtual bool spcNewRecord();
    virtual void afterAddUpdate(CtRecObj* mirrorRec);
    virtual void doCUSyncHelper();
    virtual void openPrimaryFileForSync();

    // ---- mirroring state
    void setSyncSys(int32_t sysId, bool on);
    bool needToSync() const;
    bool disableSync();
    int startSyncTask(int index, bool sw);
    void endSyncTask(int index);
    void openSyncAudFile(int index);
    void closeSyncAudFile(int index);
    void startBigUpdate(bool sw);
    void endBigUpdate();
    // Whether a mirror field of the current record differs from its stored
    // state (index -1: for any mirror system).
    bool isMirrorFldChg(int index);
    SyncFileObj* getMirrorFile() const { return mirFile[0].get(); }

    // ---- audit entries
    // The audit entries of the mirror systems a change could not reach.
    void auditUnreached(const std::vector<int>& unreached, const std::function<void(AuditFileObj*)>& write);
    void auditAddRec(AuditFileObj* audit, bool checkSize);
    void auditDelRec(AuditFileObj* audit, bool checkSize);
    // One entry per changed field the selection takes: 0 every field, 1
    // audited fields, 2 mirror fields.
    void auditUpdRec(AuditFileObj* audit, bool checkSize, int selection);
    void auditSpcRec(AuditFileObj* audit, const std::string& type, const std::string& text);

    int32_t syncCount = 0;
    std::string aopIdStr;
    std::string fileIdStr;
    std::string auxIdStr;  // kept for the systems' classes
    std::unique_ptr<AuditFileObj> audFile[2];
    SysFileManager* fileMgr = nullptr;
    std::unique_ptr<SyncFileObj> mirFile[2];
    std::unique_ptr<CtFileObj> mirPrimFile[2];
    int32_t bigUpdateSw = 0;
    int32_t auxSw1 = 0;  // kept for the systems' classes
    int32_t syncTaskCnt[2] = {0, 0};
    int32_t auxSw2 = 0;  // kept for the systems' classes
    int32_t auxSw3 = 1;
    int32_t syncSw[2] = {0, 0};
    int32_t syncFailed = 0;

private:
    enum class Step { Done, Failed, Refused, Vetoed };
    struct UndoStep {
        enum Kind { OwnAdded, MirrorAdded, MirrorChanged, MirrorDeleted } kind;
        int index = -1;
        uint32_t seqNo = 0;
        std::shared_ptr<CtRecObj> before;
    };

    Step replayAdd(int index, std::vector<UndoStep>& undo);
    Step replayUpdate(int index, CtRecObj& source, std::vector<UndoStep>& undo);
    Step replayDelete(int index, std::vector<UndoStep>& undo);
    void undoSteps(std::vector<UndoStep>& undo);
    SyncFileObj* ensureMirrorOpen(int index);
    std::shared_ptr<CtRecObj> copyOf(SyncFileObj& file);
    CtRecObj* freshSnapshot();
    void writeAuditEntry(AuditFileObj* audit, bool checkSize, const std::string& type,
                         const std::string& fieldName, const std::string& oldValue, bool withAopId,
                         const std::string& fileId);
    void updateTrustClient(SyncFileObj& mirror, CtRecObj& source);

    int alwaysValidSw_ = 0;
};
