// Flat files of fixed-length records: the record buffer (MainRecObj) and the
// open file (MainFileObj) with its record addressing, its stored record count,
// stepping, raw reads and writes that wait while another program holds the
// region, and the process-wide file lock on bytes 0 to 3.
//
// Layout: an optional header of headerLength() bytes, then records of exactly
// the record length, numbered from 1 (record n at (n - 1) x length + header).
// A record whose first byte is "*" is deleted. The record count is kept as
// right-aligned decimal text of countWidth() characters at offset 0.
//
// Every program of the suite reads and writes these files with this layout; a
// read takes a shared lock on the bytes it reads, so it waits while another
// program (or another open of the file) holds them locked for writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files/hvfileutil.h"
#include "runtime/rval.h"

class MainRecObj {
public:
    explicit MainRecObj(int32_t recordLength);
    virtual ~MainRecObj() = default;
    MainRecObj(const MainRecObj&) = delete;
    MainRecObj& operator=(const MainRecObj&) = delete;

    // Unpacks the buffer after a read / packs it before a write.
    virtual void bufferToStruct() {}
    virtual void structToBuffer() {}
    // The records before and after the current one in a key order; none here.
    virtual int32_t prevInKeyOrder(int32_t order, int32_t) {
        (void)order;
        return 0;
    }
    virtual int32_t nextInKeyOrder(int32_t order, int32_t) {
        (void)order;
        return 0;
    }
    virtual bool isDeleted() const;
    virtual void initializeRecord() {}
    // Reads the 8-byte MBF number at `source` (the buffer when null), keeps it as
    // the client number and returns it.
    virtual double getClientNum(const unsigned char* source = nullptr);

    char* buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    const char* buffer() const { return buffer_.empty() ? nullptr : buffer_.data(); }
    int32_t recordLength() const { return recordLength_; }
    double clientNum() const { return clientNum_; }

protected:
    double clientNum_ = 0;
    std::vector<char> buffer_;
    std::vector<char> extra_;  // used by the record classes built on this one
    int32_t recordLength_;
};

// Open flags of MainFileObj. 0 means 0x46 and exactly 0x1000 means 0x42.
enum MainFileFlags : int32_t {
    MFO_SHARED = 0x0002,
    MFO_WRITE_THROUGH = 0x0004,
    MFO_TEMPORARY = 0x0008,
    MFO_DELETE_IF_EMPTY = 0x0010,
    MFO_CREATE = 0x0020,
    MFO_SKIP_DELETED = 0x0040,
    MFO_READ_ONLY = 0x0080,
    MFO_THROW = 0x0100,
    MFO_QUIET_OPEN = 0x4000,
};

// Seek origins (the Windows move methods).
enum : int { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };
// stepRecord types.
enum : int { STEP_FIRST = 0, STEP_LAST = 1, STEP_NEXT = 2, STEP_PREV = 3 };

// A thread's hold on the lock of one file name.
struct LockState {
    int32_t count = 0;     // nested locks of the thread
    bool locking = false;  // the thread is waiting to take the lock
};

class MainFileObj {
public:
    MainFileObj(const std::string& fileName, int32_t openFlags);
    virtual ~MainFileObj();
    MainFileObj(const MainFileObj&) = delete;
    MainFileObj& operator=(const MainFileObj&) = delete;

    virtual int32_t stepFirst() { return 0; }
    virtual int32_t stepLast() { return 0; }
    virtual int32_t stepNext();
    virtual int32_t stepPrev();
    virtual int32_t countWidth() const { return 8; }
    virtual int64_t offset(int32_t recordNumber) const;
    virtual void recordCount(int32_t count);
    virtual int32_t recordCount();
    // Record number read (it becomes current), 0 when there is none.
    virtual int32_t stepRecord(int type);
    // Appends the own record object as record (count + 1) and stores the count.
    virtual int32_t addRecord();

    // Stepping order 0 to 3 (2 = record-number order); returns the previous one.
    int32_t setIndex(int32_t order);
    void readRecord(int32_t recordNumber = 0, MainRecObj* record = nullptr);
    void writeRecord(int32_t recordNumber = 0, MainRecObj* record = nullptr);
    void readBuffer(int32_t recordNumber, char* buffer = nullptr);
    void writeBuffer(int32_t recordNumber, const char* buffer = nullptr);
    int32_t getCount(int64_t offset, int32_t width);
    void setCount(int64_t offset, int32_t width, int32_t count);
    // File size divided by the record length (the header is not subtracted).
    int32_t lofRecordCount();
    int64_t fileSize();
    // The last-write time as a Windows file time.
    uint64_t getLastUpdTime();

    // Raw operations at the file pointer; each reports its own failure.
    size_t hvRead(void* buffer, size_t count);
    void hvWrite(const void* buffer, size_t count);
    void hvSeek(int32_t offset, int origin);
    void hvSeekEx(int64_t offset, int origin);
    void hvSetEOF();
    // Puts what was written on the disk; false when it could not (the last
    // error says why).
    bool hvFlush();
    void hvClose();

    // The process's lock on the file (bytes 0 to 3), per file name and thread:
    // nested locks of one thread count up; another thread or program waits.
    void hvLockFile();
    void hvUnlockFile();

    // The owner record of a lock-owner file: who holds, or last held, its lock.
    RVal getLockInfo(std::string& userId, std::string* traceback = nullptr, int32_t* loginNumber = nullptr,
                     int64_t* lockTime = nullptr);

    MainRecObj* recordObject() const { return record_.get(); }
    const std::string& fileName() const { return fileName_; }
    int32_t currentRecord() const { return currentRecord_; }
    int32_t stepOrder() const { return order_; }
    int32_t openFlags() const { return openFlags_; }
    int32_t headerLength() const { return headerLength_; }
    int32_t openError() const { return openError_; }
    int64_t lastSeekPosition() const { return lastSeek_; }
    bool isOpen() const { return file_ != nullptr; }
    bool isLockOwnerFile() const { return lockOwnerFile_; }

protected:
    void setRecordObject(std::unique_ptr<MainRecObj> record) { record_ = std::move(record); }
    void setHeaderLength(int32_t length) { headerLength_ = length; }
    void setCurrentRecord(int32_t n) { currentRecord_ = n; }
    // Copies the file name for the report, then throws (throw mode) or calls the
    // fatal-error handler; returns when the handler does.
    void raiseError(int code, int16_t location, const std::string& text);

private:
    friend class FileLockTable;

    int32_t recordLength() const { return record_ ? record_->recordLength() : 0; }
    bool readShared(uint64_t at, void* buffer, size_t count, size_t* got);
    bool lockForWrite(uint64_t at, size_t count, uint64_t* lockedAt, uint64_t* lockedLen);
    bool lockIoRange(uint64_t at, uint64_t count, bool exclusive, uint64_t* lockedAt, uint64_t* lockedLen);
    void unlockIoRange(uint64_t at, uint64_t count);
    bool lockHead();
    bool unlockHead();
    void writeAt(uint64_t at, const void* buffer, size_t count);
    void writeOwnerRecord(const std::string& tracebackPath);
    std::string lockWaitMessage();

    std::unique_ptr<MainRecObj> record_;
    HvFileHandle file_;
    std::string fileName_;
    int32_t currentRecord_ = 0;
    int32_t order_ = 2;
    int32_t headerLength_ = 0;
    int32_t openError_ = 0;
    int32_t openFlags_ = 0;
    int64_t lastSeek_ = 0;
    uint64_t pos_ = 0;  // the file pointer
    bool lockOwnerFile_ = false;
    bool holdsHead_ = false;  // this open file holds bytes 0 to 3
    std::mutex lockMutex_;    // guards the open file's locks (threads may share a lock file)
};

// The lock-owner files of the data folder.
bool isLockOwnerFileName(const std::string& fileName);

// Releases every file lock the calling thread holds (before a fatal exit).
void releaseThreadFileLocks();
// The calling thread's hold on a file name's lock.
LockState fileLockState(const std::string& fileName);
// Every file lock held by the process (all threads).
int32_t heldFileLockCount();

// The process's hold on one of the five counted lock-owner files ("wblock.dat",
// "hvilock.dat", "gllock.dat", "trlock.dat", "aplock.dat"): its use count and,
// while the count is above 0, the open lock file that holds bytes 0 to 3. Uses
// are taken and given back by the data-file objects of a system; the lock file
// belongs to the holder, so it stays right whichever object goes first.
//
// Uses belong to a round: the round ends when the count comes back to 0 or when
// releaseThreadFileLocks runs on the thread that locked the file (before a fatal
// exit), which gives every use of the round back at once. Uses of an ended round
// are gone; giving them back again changes nothing.
class SystemLockHolder {
public:
    // The holder of a counted name (case counts); null for any other name.
    static SystemLockHolder* forName(const std::string& lockFileName);

    // Takes one use; the round's first opens the lock file in the data folder
    // (flags 0x1000) and locks it, waiting while another program holds it.
    // Answers the round the use belongs to.
    uint64_t take();
    // Gives `uses` uses of `round` back; the last one unlocks and closes the file.
    void giveBack(uint64_t round, int32_t uses);
    // Whether uses of `round` are still held.
    bool current(uint64_t round) const;

    const std::string& name() const { return name_; }
    int32_t useCount() const { return count_.load(); }
    // The open lock file while a use is held; null otherwise.
    MainFileObj* lockFile() const;

    // Ends the round when the calling thread locked the file: every use goes.
    void releaseForThread(uint32_t threadId);

private:
    explicit SystemLockHolder(std::string name) : name_(std::move(name)) {}
    void endRound(std::unique_lock<std::mutex>& guard);

    const std::string name_;
    mutable std::mutex mutex_;
    std::atomic<int32_t> count_{0};
    uint64_t round_ = 1;
    uint32_t lockingThread_ = 0;
    std::unique_ptr<MainFileObj> file_;
};

// The use count of a counted lock-owner file (0 for any other name).
int32_t systemLockUses(const std::string& lockFileName);
// While any use is held, hvWrite locks the bytes it writes.
bool anySystemLockHeld();
