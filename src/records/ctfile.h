// One open ISAM data file as one user of it sees it: a current record, a
// current index, key sets, record locks and the file's resource records. Each
// file object is its own opener of the engine file (its own cursor); several may
// be open on one definition. Data-file classes derive from it, set the
// definition, open the file and create their record object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/datafile.h"
#include "records/buildkey.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// Open flags.
enum CtOpenFlags : uint32_t {
    CT_OPEN_WRITE_THROUGH = 0x4,
    CT_OPEN_THROW = 0x100,
    CT_OPEN_VARLEN = 0x400,
    CT_OPEN_EXCLUSIVE = 0x800,
    CT_OPEN_RAW = 0x2000,
    CT_OPEN_TOLERANT_FLAG = 0x4000,
    CT_OPEN_DATA_ONLY = 0x8000,
    CT_OPEN_OWN_SEQNO = 0x10000,
    // Reads the file under the program's definition without storing that
    // definition in it: a file not yet converted stays exactly as it is.
    CT_OPEN_KEEP_STORED_DEF = 0x400000,
};

// Results of lockRecord and lockEx.
enum CtLockResult : int {
    CT_LOCKED = 1,
    CT_LOCK_CANCELLED = 2,
    CT_LOCK_GONE = 4,
    CT_LOCK_BUSY = 8,
    CT_LOCK_DUPLICATE = 16,
};

// Lock flags.
enum CtLockFlags : int {
    CT_LOCK_ABORTABLE = 0x20,
    CT_LOCK_NOWAIT = 0x40,
    CT_LOCK_REREAD = 0x100,
    CT_LOCK_DEP_CLEAR = 0x200,     // dependent lock: a primary on another record is cleared
    CT_LOCK_DEP_NOREREAD = 0x400,  // dependent lock: the dependent record is not re-read
};

// Step directions.
enum CtStep : int { CT_FIRST = 0, CT_LAST = 1, CT_NEXT = 2, CT_PREV = 3 };

class CtFileObj {
public:
    CtFileObj();
    virtual ~CtFileObj();
    CtFileObj(const CtFileObj&) = delete;
    CtFileObj& operator=(const CtFileObj&) = delete;

    // ---- opening
    virtual void openFile(const std::string& name, uint32_t flags);
    bool isOpen() const { return file_ != nullptr; }
    bool fileExisted() const { return fileExisted_ != 0; }
    int32_t lastError() const { return lastError_; }
    void setLastError(int32_t error) { lastError_ = error; }
    const std::string& fileName() const { return fileName_; }
    uint32_t openFlags() const { return openFlags_; }
    FileDefObj* fileDef() const { return def_; }
    CtRecObj* rec() const { return rec_; }
    virtual bool checkFileVers() { return true; }
    bool checkFileVers(int, int, int, int, int) { return checkFileVers(); }
    // False when transactions are wanted and the file was made without the
    // process's transaction mode bits.
    bool checkTPFileMode();
    // Copies of a file object belong to the per-system classes that need them.
    virtual CtFileObj* clone(uint32_t flags);
    virtual std::string getFilterHeader();
    void clearFilter() { filter_.clear(); }
    int64_t fileSize(bool dataOnly);
    int rebuild(int mode);
    // When the data file of that name is there but its index file is missing
    // or out of date (older than the data, or made for other indexes), builds
    // the index file again from the data file and the description stored in
    // it. True when it did; *answer then holds the rebuild's answer (0, 650 or
    // 652 when done). The file must not be open. With held, the file is looked
    // at through a shared open that, when the file opens as it is, is handed to
    // the caller instead of closed: the shared opens of the file that follow
    // use its connection until the caller closes it.
    static bool rebuildStaleIndex(const std::string& name, int* answer,
                                  std::unique_ptr<engine::DataFile>* held = nullptr);
    // One header value of the data file (1: the serial-number counter).
    int putHeaderValue(int64_t value, int mode);
    // Writes a definition's record layout (null: the file's own) into the file.
    void putDODA(const FileDefObj* def = nullptr);
    // Gives each index of the definition its condition in the file, and takes
    // the condition off an index that is no longer conditional.
    void updateConditionalIndexes();
    void reportError(int code, int16_t location, const std::string& message);
    // An open's failure in words: the file and the engine's answer.
    std::string openFailure(int answer) const;
    engine::DataFile* engineFile() const { return file_.get(); }

    // ---- positioning
    int setIndex(int index);
    int currentIndex() const { return curIndex_; }
    virtual void clearRecord();
    bool hasCurrent() const { return noCurrent_ == 0; }
    bool searchRecord(const void* key, int keyLen, int mode, CtRecObj* target = nullptr);
    // With the key assembled in bko.
    bool searchRecord(int mode);
    // Within the records whose key starts with the key assembled in bko.
    bool stepSet(int direction);
    bool stepRecord(int direction);
    bool stepSet(const void* prefix, int prefixLen, int direction);
    void changeSet(int setNo);
    bool readRecord(CtRecObj* target = nullptr);
    bool readSeqNo(uint32_t seqNo, CtRecObj* target = nullptr);
    uint32_t getCurrSeqNo() const { return rec_ ? rec_->sequenceNo() : 0; }
    int64_t getCurrOffset() const { return curOffset_; }
    int64_t recordCount();
    // The keys of the current index between two program-form keys (null: open),
    // each padded to the index's key length first.
    int64_t recordCount(const void* lowKey, const void* highKey);
    // The key of an index built from the current record, in program form.
    void getKeyValue(int index, std::string* key);
    virtual bool isValidRecord() { return true; }
    // The file's main-key search; the per-system classes supply it.
    virtual bool searchMain(const char* text);
    // Whether the current record's first field matches the text.
    virtual bool isMainKeyMatch(const char* text);
    // The performance-counter time of the last read, or 0 when a record of the
    // definition was written since.
    virtual int64_t getLastReadTime();
    virtual int delBadData(int, int) { return 0; }
    virtual bool hasRecordHistory() { return false; }
    virtual bool checkFileOp(int, int, int, int) { return true; }
    virtual int setAlwaysValid(int on);
    virtual int setUpdHeaderSw(int on);
    virtual int setVarReadSw(int on);
    bool invalidSkipped() const { return invalidSkipped_ != 0; }
    virtual void postRead(CtRecObj* target);

    // ---- writing
    virtual bool addRecordPF();
    bool addRecordOrFail();
    // Adds the record back exactly as it was read, header and sequence number
    // kept: the undo of a delete.
    bool restoreRecord();
    virtual bool updateRecord(CtRecObj* record = nullptr);
    virtual bool deleteRecord();
    // Commits what the file holds in its batch; false, reported, when the commit failed.
    bool flush();

    // ---- locks
    virtual bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0);
    virtual void unlockRecord(uint32_t seqNo = 0);
    virtual int lockEx(int flags, uint32_t seqNo = 0);
    virtual void unlockEx(int ignored = 0);
    virtual bool isRecordLocked(int mode);
    int lockCount(uint32_t seqNo) const;
    void setSharesLocks(bool on) { sharesLocks_ = on; }
    static bool recordLocksInUse();
    // A dependent file's record is locked through the matching record (same
    // first field) of its primary file.
    bool dependent_isRecordLocked(CtFileObj* primary, int mode, bool shortcut);
    bool dependent_lockRecord(CtFileObj* primary, int flags, int* result);
    void dependent_unlockRecord(CtFileObj* primary, uint32_t arg = 0);
    // Consistency checks before record operations; nothing to check here.
    void assertCTPAndLocking(int) {}
    void assertThreadSafe() {}

    // ---- resource records
    virtual bool readResRec(int32_t type, int32_t number);
    bool updateResRec(int32_t type, int32_t number);
    virtual uint8_t* getResBuffer(size_t* length);
    void setResBufferSize(size_t n);
    uint32_t getResNo() const;
    // Reads the last read resource record again, holding it against other
    // users until it is written back.
    bool lockRereadResRec();

    // The engine session behind every file object.
    static int openFileCount();

    // The key builder, bound at open to the definition and the current index.
    BuildKeyObject bko;

protected:
    void createFile(const std::string& base);
    engine::OpenOptions openOptions() const;
    uint32_t createMode() const;
    bool repairModeBit(const engine::Paths& paths);
    bool finishPositioning(const std::string& bytes, CtRecObj* target, bool own);
    int engineIndex(int index) const;
    // False, with the error "not open", when the open failed: its failure was
    // reported then, and a later call finds nothing and writes nothing.
    bool engineOpen();
    bool isKeyGone(int answer) const;
    std::string paddedKey(std::string_view key) const;

    FileDefObj* def_ = nullptr;
    CtRecObj* rec_ = nullptr;  // owned by the derived class that made it
    std::unique_ptr<CtRecObj> lockSnapshot_;

private:
    // Commits each change of a write-through file; false when that commit failed.
    bool flushWriteThrough();
    class Resources;
    bool stepLoop(int direction, const std::string* prefix);
    // Steps into the record object `to`; positioned: from the record the engine
    // cursor is on (its sequence number is in `to`).
    bool stepFrom(int direction, const std::string* prefix, CtRecObj* to, bool positioned);
    // The always-valid switch, else isValidRecord judging that record object.
    bool acceptsRecord(CtRecObj* record);
    // Reads take the variable part into the memo fields.
    bool readsVariablePart() const;
    std::string base_;
    uint32_t openFlags_ = 0;
    int curIndex_ = -1;
    std::string fileName_;
    int32_t noCurrent_ = 1;
    int32_t fileExisted_ = 1;
    int32_t ownSeq_ = 0;
    int64_t lastReadTime_ = 0;
    int32_t varReadSw_ = 1;
    int keySets_[10] = {};
    int curSet_ = 0;
    int64_t curOffset_ = 0;
    int32_t invalidSkipped_ = 0;
    int32_t alwaysValid_ = 0;
    int32_t updHeaderSw_ = 1;
    std::vector<uint8_t> resBuf_;
    size_t resDataLen_ = 0;
    int64_t resOffset_ = 0;
    std::string filter_;
    std::map<uint32_t, int> lockCounts_;
    bool sharesLocks_ = false;
    int32_t lastError_ = 0;
    bool counted_ = false;
    std::unique_ptr<engine::DataFile> file_;
};

// Installs the record layer's answers for the fatal-error handler (open
// transaction, its abort, closing the database, the engine's error values)
// and for the named locks.
void installRecordLayerFatalHooks();
