// Flat record files: the record buffer, opening and closing, record addressing, stepping, counts.
#include "files/hvfile.h"

#include <cstdio>
#include <cstdlib>

#include "files/fileaccess.h"
#include "files/fileerror.h"
#include "files/fixedfld.h"
#include "files/hvfile_internal.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using platform::File;

using hvfile::inErrorHandler;

namespace {

// The source name that raiseError registers before it calls the fatal-error handler.
const char kSourceFile[] = ".\\hvfile";

}  // namespace

// ---------------------------------------------------------------------------

MainRecObj::MainRecObj(int32_t recordLength) : recordLength_(recordLength) {
    // A length of 0 or less leaves the buffer empty, so buffer() answers null and record reads and
    // writes that rely on this record do nothing.
    if (recordLength > 0) buffer_.assign(static_cast<size_t>(recordLength), '\0');
}

bool MainRecObj::isDeleted() const { return !buffer_.empty() && buffer_[0] == '*'; }

double MainRecObj::getClientNum(const unsigned char* source) {
    HV_TRACE("MainRecObj::getClientNum");
    if (source == nullptr) {
        // Without a source the number is read from the start of the own buffer; one shorter than 8
        // bytes sets the client number to 0 instead of being read past its end. A source passed by
        // the caller must have 8 readable bytes.
        if (buffer_.size() < 8) return clientNum_ = 0;
        source = reinterpret_cast<const unsigned char*>(buffer_.data());
    }
    clientNum_ = mbfToDouble(source);
    return clientNum_;
}

// ---------------------------------------------------------------------------

MainFileObj::MainFileObj(const std::string& fileName, int32_t openFlags) : fileName_(fileName) {
    HV_TRACE("MainFileObj::MainFileObj");
    // Only the exact values 0 and 0x1000 are replaced. Any other combination is used as given, so
    // MFO_READ_ONLY alone opens the file unshared and keeps deleted records in the stepping.
    if (openFlags == 0)
        openFlags = MFO_SHARED | MFO_WRITE_THROUGH | MFO_SKIP_DELETED;
    else if (openFlags == 0x1000)
        openFlags = MFO_SHARED | MFO_SKIP_DELETED;
    openFlags_ = openFlags;

    const bool numbered =
        fileName.find("%d") != std::string::npos || fileName.find("%D") != std::string::npos;
    if (numbered) {
        std::string created;
        file_ = hvMakeUnique(fileName, created, false);
        if (file_) {
            // The created name replaces the pattern, so later error reports and the removal in the
            // destructor refer to the real file.
            fileName_ = created;
            openFlags_ |= MFO_TEMPORARY;
        }
    } else {
        const bool readOnly = (openFlags_ & MFO_READ_ONLY) != 0;
        const unsigned access = readOnly ? File::Read : (File::Read | File::Write);
        // Sharing follows the access: a shared read-only open admits other readers, a shared
        // writable one admits writers too.
        unsigned share = File::ShareNone;
        if (openFlags_ & MFO_SHARED)
            share = readOnly ? File::ShareRead : (File::ShareRead | File::ShareWrite);
        const auto disposition =
            (openFlags_ & MFO_CREATE) ? File::Disposition::CreateAlways : File::Disposition::OpenAlways;
        file_ = hvCreateFile(fileName_, access, share, disposition);
        if (!file_) {
            if (openFlags_ & MFO_QUIET_OPEN) {
                // In a quiet open the failure is only recorded here and the object is still
                // constructed, so the caller must check isOpen() or openError() before using it.
                openError_ = static_cast<int32_t>(platform::getLastError());
            } else {
                char flags[32];
                std::snprintf(flags, sizeof flags, ", flags:%d", openFlags_);
                raiseError(hverr::FILE_OPEN, 1, "path:" + fileName_ + flags);
            }
        }
    }
    if ((openFlags_ & MFO_QUIET_OPEN) == 0) confirmFileNotInOfflineMode(fileName_);
    lockOwnerFile_ = isLockOwnerFileName(fileName_);
}

MainFileObj::~MainFileObj() {
    HV_TRACE("MainFileObj::~MainFileObj");
    FileLockTable::forget(this);
    record_.reset();
    try {
        bool empty = false;
        if (file_) {
            // The size can be asked only while the file is open, so it is taken before hvClose;
            // the removal waits until the file is closed.
            if (openFlags_ & MFO_DELETE_IF_EMPTY) empty = fileSize() == 0;
            hvClose();
        }
        if ((openFlags_ & MFO_TEMPORARY) || empty) hvRemove(fileName_, 0);
    } catch (const HvFatalErrException&) {
        // Throw mode: a destructor cannot pass the error on; the file is closed.
    }
}

// Outside throw mode the handler may return, so code after a call still has to supply a result, as
// fileSize does with 0.
void MainFileObj::raiseError(int code, int16_t location, const std::string& text) {
    gv->gvErrFileName = fileName_;
    if (openFlags_ & MFO_THROW)
        throwErrException(code, location, 0, platform::getLastError(), text, currentTraceback(0, false));
    setErrorSourceFile(kSourceFile);
    errorHandlerBase(code, location, text.c_str(), true);
}

// Key orders are the record object's knowledge. The base record answers 0, so this finds nothing
// unless a derived record class implements the order.
int32_t MainFileObj::stepNext() { return record_ ? record_->nextInKeyOrder(order_, 0) : 0; }

int32_t MainFileObj::stepPrev() { return record_ ? record_->prevInKeyOrder(order_, 0) : 0; }

int64_t MainFileObj::offset(int32_t recordNumber) const {
    // Widened before the multiplication, so offsets beyond 2 GiB stay correct: with 1000-byte
    // records and no header, record 3000000 lies at 2999999000. Without a record object the length
    // is 0 and every number maps to the header's end.
    return (static_cast<int64_t>(recordNumber) - 1) * recordLength() + headerLength_;
}

void MainFileObj::recordCount(int32_t count) { setCount(0, countWidth(), count); }

int32_t MainFileObj::recordCount() { return getCount(0, countWidth()); }

int32_t MainFileObj::setIndex(int32_t order) {
    HV_TRACE("MainFileObj::setIndex");
    const int32_t previous = order_;
    order_ = order;  // kept even when it is reported
    // If the handler returns, the rejected order stays in force, and stepRecord treats every value
    // other than 2 as a key order.
    if (order < 0 || order > 3) raiseError(hverr::FILE_IDXVAL, 0, "idx=" + std::to_string(order));
    return previous;
}

int32_t MainFileObj::stepRecord(int type) {
    HV_TRACE("MainFileObj::stepRecord");
    const int32_t count = recordCount();
    if (count == 0) return 0;
    // With no current record there is nothing to step from, so next starts at the first record and
    // previous at the last.
    if (currentRecord_ == 0) {
        if (type == STEP_NEXT) type = STEP_FIRST;
        if (type == STEP_PREV) type = STEP_LAST;
    }
    int32_t result = 0;
    if (order_ == 2) {
        int32_t from = 0;
        int32_t to = 0;
        int32_t step = 1;
        switch (type) {
            case STEP_FIRST:
                from = 1;
                to = count;
                break;
            case STEP_LAST:
                from = count;
                to = 1;
                step = -1;
                break;
            case STEP_NEXT:
                from = currentRecord_ + 1;
                to = count;
                break;
            case STEP_PREV:
                from = currentRecord_ - 1;
                to = 1;
                step = -1;
                break;
            default:
                return 0;
        }
        const bool skipDeleted = (openFlags_ & MFO_SKIP_DELETED) != 0;
        // Each candidate is read into the own buffer, because the deletion mark is its first byte.
        // With 5 records, record 2 current and 3 deleted, STEP_NEXT reads 3, passes over it and
        // stops at 4. If none qualifies, the current number stays while the buffer holds the last
        // record tried.
        for (int32_t n = from; step > 0 ? n <= to : n >= to; n += step) {
            readBuffer(n);
            if (!skipDeleted || !record_ || !record_->isDeleted()) {
                result = n;
                break;
            }
        }
    } else {
        switch (type) {
            case STEP_FIRST:
                result = stepFirst();
                break;
            case STEP_LAST:
                result = stepLast();
                break;
            case STEP_NEXT:
                result = stepNext();
                break;
            case STEP_PREV:
                result = stepPrev();
                break;
            default:
                return 0;
        }
    }
    // The search only filled the buffer or found a number; this makes the record current and
    // unpacks its fields.
    if (result > 0) readRecord(result);
    // Inside the error handler a read at the file's end sets the current record to 0 instead of
    // raising an error, and that is reported here as no record.
    if (inErrorHandler() && currentRecord_ == 0) return 0;
    return result;
}

int32_t MainFileObj::addRecord() {
    HV_TRACE("MainFileObj::addRecord");
    const int32_t n = recordCount() + 1;
    writeRecord(n);
    // Stored after the record itself, so the count does not announce a record that has yet to be
    // written.
    recordCount(n);
    return n;
}

void MainFileObj::readRecord(int32_t recordNumber, MainRecObj* record) {
    HV_TRACE("MainFileObj::readRecord");
    if (recordNumber == 0) recordNumber = currentRecord_;
    if (record == nullptr || record == record_.get()) {
        record = record_.get();
        // Set before the read, because readBuffer may reset it to 0 at the file's end; setting it
        // afterwards would hide that.
        currentRecord_ = recordNumber;
    }
    HV_ASSERT(record != nullptr);
    if (record == nullptr) return;
    // The number of bytes read is the own record's length, so another record object passed in
    // needs a buffer at least that long.
    readBuffer(recordNumber, record->buffer());
    record->bufferToStruct();
}

void MainFileObj::writeRecord(int32_t recordNumber, MainRecObj* record) {
    HV_TRACE("MainFileObj::writeRecord");
    if (recordNumber == 0) recordNumber = currentRecord_;
    const bool own = record == nullptr || record == record_.get();
    if (own) record = record_.get();
    HV_ASSERT(record != nullptr);
    if (record == nullptr) return;
    record->structToBuffer();
    writeBuffer(recordNumber, record->buffer());
    // Becomes current only after the write, so an exception in throw mode leaves the previous
    // record current. Writing another record object does not move the position.
    if (own) currentRecord_ = recordNumber;
}

void MainFileObj::readBuffer(int32_t recordNumber, char* buffer) {
    HV_TRACE("MainFileObj::readBuffer");
    if (buffer == nullptr && record_) buffer = record_->buffer();
    const int32_t length = recordLength();
    if (buffer == nullptr || length <= 0) return;
    const int64_t at = offset(recordNumber);
    hvSeekEx(at, FILE_BEGIN);
    // Only a read of zero bytes counts as the end of the file; a record cut short by the end is
    // accepted as read.
    if (hvRead(buffer, static_cast<size_t>(length)) == 0) {
        // Raising an error here would enter the error handler a second time, so the failure is
        // signalled through the current record number.
        if (inErrorHandler()) {
            currentRecord_ = 0;
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "offset=%lld, recordLen=%ld", static_cast<long long>(at),
                          static_cast<long>(length));
            raiseError(hverr::FILE_EOF, 0, text);
        }
    }
}

void MainFileObj::writeBuffer(int32_t recordNumber, const char* buffer) {
    HV_TRACE("MainFileObj::writeBuffer");
    if (buffer == nullptr && record_) buffer = record_->buffer();
    const int32_t length = recordLength();
    if (buffer == nullptr || length <= 0) return;
    hvSeekEx(offset(recordNumber), FILE_BEGIN);
    hvWrite(buffer, static_cast<size_t>(length));
}

int32_t MainFileObj::getCount(int64_t at, int32_t width) {
    HV_TRACE("MainFileObj::getCount");
    if (width <= 0) return 0;
    std::string text(static_cast<size_t>(width), '\0');
    hvSeekEx(at, FILE_BEGIN);
    const size_t got = hvRead(text.data(), text.size());
    if (got < text.size()) return 0;  // the file ends before the count does
    // strtol skips the leading blanks and stops at the string's terminating zero, so "      42"
    // gives 42 and text without a number gives 0.
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void MainFileObj::setCount(int64_t at, int32_t width, int32_t count) {
    HV_TRACE("MainFileObj::setCount");
    if (width <= 0) return;
    // Right-aligned in `width` characters; a longer number keeps its first ones.
    std::string field = std::to_string(count);
    // In width 8, 42 becomes six blanks and "42". Counts must fit the width: 12345 in width 3
    // would be stored, and read back, as 123.
    if (field.size() < static_cast<size_t>(width))
        field.insert(0, static_cast<size_t>(width) - field.size(), ' ');
    field.resize(static_cast<size_t>(width));
    hvSeekEx(at, FILE_BEGIN);
    hvWrite(field.data(), field.size());
}

int32_t MainFileObj::lofRecordCount() {
    const int32_t length = recordLength();
    if (length <= 0) return 0;
    // Whole records only, taken from the size and not from the stored count: 1000 bytes at length
    // 128 give 7.
    return static_cast<int32_t>(fileSize() / length);
}

int64_t MainFileObj::fileSize() {
    HV_TRACE("MainFileObj::fileSize");
    const int64_t size = file_ ? file_->size() : -1;
    if (size < 0) {
        // With no open file no system call has failed, so the error code is set here; otherwise
        // the report would carry an unrelated earlier one.
        if (!file_) platform::setLastError(platform::ERROR_INVALID_HANDLE);
        raiseError(hverr::FILE_SIZE, 0, "");
        return 0;
    }
    return size;
}

uint64_t MainFileObj::getLastUpdTime() {
    HV_TRACE("MainFileObj::getLastUpdTime");
    FindData entry;
    // The directory entry is asked first; the open file's own times are the fallback.
    if (hvFindFirstFile(prependCWD(fileName_), &entry)) return entry.lastWriteTime;
    int64_t mtimeNs = 0;
    if (file_ && file_->getTimes(&mtimeNs)) {
        // Converts nanoseconds since 1970 to 100-nanosecond units since 1601, which lies
        // 11644473600 seconds earlier. One second after the start of 1970 gives
        // 116444736010000000.
        return static_cast<uint64_t>(mtimeNs / 100 + 11644473600LL * 10000000LL);
    }
    raiseError(hverr::FILE_GET_TIME, 0, "");
    return 0;
}
