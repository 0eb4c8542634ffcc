/*
 * Gives file-style reading, writing and seeking over memory or over a platform file, with failures
 * thrown as HvFileException. A memory file keeps a position, a length and a capacity for one
 * buffer: a write first grows the capacity, then zeroes any gap a seek has left, then copies.
 * MemIoObj adds typed values on top, integers as four little-endian bytes and text with its length
 * in front; no type tags are stored, so values must be read back in the order and types they were
 * written. HvPlatformFile forwards to a platform::File and translates its error codes.
 */
#include "runtime/memfile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/file.h"
#include "platform/winerror.h"
#include "runtime/trace.h"

HV_IMPLEMENT_DYNAMIC(HvFile, HvObject)
HV_IMPLEMENT_DYNAMIC(HvMemFile, HvFile)
HV_IMPLEMENT_DYNAMIC(MemIoObj, HvMemFile)
HV_IMPLEMENT_DYNAMIC(HvPlatformFile, HvFile)

// ---------------------------------------------------------------- exceptions

namespace {

// Builds, for example, "File not found (a.txt), error 2"; an empty name or a zero error leaves its
// part out. It works from arguments because it runs for the base class, before the members are
// set.
std::string exceptionText(HvFileException::Cause cause, uint32_t osError, const std::string& fileName) {
    std::string text = HvFileException::causeText(cause);
    if (!fileName.empty()) text += " (" + fileName + ")";
    if (osError != 0) text += ", error " + std::to_string(osError);
    return text;
}

}  // namespace

HvFileException::HvFileException(Cause cause, uint32_t osError, const std::string& fileName)
    : HvException(exceptionText(cause, osError, fileName)),
      cause_(cause),
      osError_(osError),
      fileName_(fileName) {}

const char* HvFileException::causeText(Cause cause) {
    switch (cause) {
        case none:
            return "No error";
        case genericException:
            return "File error";
        case fileNotFound:
            return "File not found";
        case badPath:
            return "Bad path";
        case tooManyOpenFiles:
            return "Too many open files";
        case accessDenied:
            return "Access denied";
        case invalidFile:
            return "Invalid file";
        case removeCurrentDir:
            return "Cannot remove the current folder";
        case directoryFull:
            return "Folder full";
        case badSeek:
            return "Bad seek";
        case hardIO:
            return "Hardware input/output error";
        case sharingViolation:
            return "Sharing violation";
        case lockViolation:
            return "Lock violation";
        case diskFull:
            return "Disk full";
        case endOfFile:
            return "Attempt to read past the end of the file";
    }
    // Reached only by a value that is none of the enumerators.
    return "File error";
}

// Folds many system errors into few causes, with genericException for the rest. The exact number
// is not lost: fail() stores it in the exception too.
HvFileException::Cause HvFileException::causeFromOsError(uint32_t osError) {
    using namespace platform;
    switch (osError) {
        case ERROR_SUCCESS:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_SEEK:
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

// ---------------------------------------------------------------- HvFile

uint64_t HvFile::remaining() const {
    const uint64_t length = GetLength();
    const uint64_t position = GetPosition();
    // A memory file's position may lie past its end after a Seek, where the unsigned subtraction
    // would wrap to a huge count.
    return position < length ? length - position : 0;
}

// ---------------------------------------------------------------- HvMemFile

HvMemFile::HvMemFile(size_t growBytes) : growBytes_(growBytes ? growBytes : 1024) {}

// Works on the caller's memory, which must outlive this object or its Detach. The whole size
// counts as content from the start, and a growBytes_ of 0 fixes the capacity, so writing past it
// throws. A null buffer makes an empty file.
HvMemFile::HvMemFile(void* buffer, size_t size)
    : buffer_(static_cast<uint8_t*>(buffer)),
      capacity_(buffer ? size : 0),
      length_(buffer ? size : 0),
      growBytes_(0),
      owned_(false) {}

// The cast only lets both kinds of buffer share one member; readOnly_ makes Write and SetLength
// throw before they touch the data.
HvMemFile::HvMemFile(const void* data, size_t size)
    : buffer_(static_cast<uint8_t*>(const_cast<void*>(data))),
      capacity_(data ? size : 0),
      length_(data ? size : 0),
      growBytes_(0),
      owned_(false),
      readOnly_(true) {}

HvMemFile::~HvMemFile() {
    if (owned_) std::free(buffer_);
}

// Near the end it returns fewer bytes than asked, and 0 at or past the end, without throwing;
// readExact turns a short read into an error.
size_t HvMemFile::Read(void* buffer, size_t count) {
    if (count == 0 || position_ >= length_) return 0;
    const size_t n = std::min<uint64_t>(count, length_ - position_);
    std::memcpy(buffer, buffer_ + position_, n);
    position_ += n;
    return n;
}

void HvMemFile::grow(uint64_t needed) {
    if (needed <= capacity_) return;
    if (!owned_ || growBytes_ == 0) throw HvFileException(HvFileException::diskFull, 0, {});
    // Rounds up to a whole number of steps: 1025 needed with steps of 1024 gives 2048.
    const uint64_t rounded = (needed + growBytes_ - 1) / growBytes_ * growBytes_;
    if (rounded > SIZE_MAX / 2) throw std::bad_alloc();
    // The result goes to a separate pointer because a failed realloc leaves the old block valid
    // and still owned by buffer_.
    void* bigger = std::realloc(buffer_, size_t(rounded));
    if (!bigger) throw std::bad_alloc();
    buffer_ = static_cast<uint8_t*>(bigger);
    capacity_ = size_t(rounded);
}

void HvMemFile::Write(const void* buffer, size_t count) {
    if (readOnly_) throw HvFileException(HvFileException::accessDenied, 0, {});
    if (count == 0) return;
    const uint64_t end = position_ + count;
    // An end below the start means the 64-bit sum wrapped.
    if (end < position_) throw HvFileException(HvFileException::diskFull, 0, {});
    grow(end);
    // Fills the gap a Seek past the end left: with length 10 and position 15, bytes 10 to 14
    // become zero. They could otherwise hold uninitialised memory or content from before a shrink.
    if (position_ > length_) std::memset(buffer_ + length_, 0, size_t(position_ - length_));
    std::memcpy(buffer_ + position_, buffer, count);
    position_ = end;
    if (end > length_) length_ = size_t(end);
}

// Moves only the position. A place past the end is allowed and the length stays as it is until a
// Write. With length 10, an offset of -3 from the end gives 7.
uint64_t HvMemFile::Seek(int64_t offset, SeekPosition from) {
    int64_t base = 0;
    switch (from) {
        case begin:
            base = 0;
            break;
        case current:
            base = int64_t(position_);
            break;
        case end:
            base = int64_t(length_);
            break;
    }
    // Tests the range before adding, because a signed sum over INT64_MAX would be undefined. A
    // target before the start throws too, and the position stays put.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > INT64_MAX - base))
        throw HvFileException(HvFileException::badSeek, 0, {});
    position_ = uint64_t(base + offset);
    return position_;
}

// Growing fills with zeros; shrinking keeps the memory, so a fixed buffer can grow back up to its
// capacity. Unlike Seek, it never leaves the position past the end.
void HvMemFile::SetLength(uint64_t length) {
    if (readOnly_) throw HvFileException(HvFileException::accessDenied, 0, {});
    grow(length);
    if (length > length_) std::memset(buffer_ + length_, 0, size_t(length - length_));
    length_ = size_t(length);
    if (position_ > length_) position_ = length_;
}

// Hands the content to the caller: an owned buffer moves without copying, a borrowed one is copied
// so that the block can be freed. The result may be null when nothing was ever written. Only the
// first length bytes are content, though the block can be larger.
HvMemBlock HvMemFile::Detach(size_t* length) {
    if (length) *length = length_;
    HvMemBlock block;
    if (owned_) {
        block.reset(buffer_);
    } else if (length_ > 0) {
        block.reset(static_cast<uint8_t*>(std::malloc(length_)));
        if (!block) throw std::bad_alloc();
        std::memcpy(block.get(), buffer_, length_);
    }
    buffer_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    position_ = 0;
    // From here the object is an empty, writable file that manages its own memory, even if it
    // began on a borrowed or read-only buffer. The null buffer suits grow, since realloc on null
    // allocates.
    owned_ = true;
    readOnly_ = false;
    // A borrowed buffer had a step of 0, with which grow would refuse every write.
    if (growBytes_ == 0) growBytes_ = 1024;
    return block;
}

// ---------------------------------------------------------------- MemIoObj

MemIoObj::MemIoObj() : HvMemFile(size_t(1024)) {}
MemIoObj::MemIoObj(void* buffer, size_t size) : HvMemFile(buffer, size) {}
MemIoObj::MemIoObj(const void* data, size_t size) : HvMemFile(data, size) {}

namespace {

// Shifting out bytes fixes the order whatever the machine uses: 0x12345678 is stored as 78 56 34
// 12.
void putLE32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

uint32_t getLE32(const uint8_t* in) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would run
    // into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

// When it throws, the position has already moved over the bytes that were there.
void MemIoObj::readExact(void* buffer, size_t count) {
    if (Read(buffer, count) != count) throw HvFileException(HvFileException::endOfFile, 0, {});
}

void MemIoObj::write(int32_t value) { write(uint32_t(value)); }

void MemIoObj::write(uint32_t value) {
    HV_TRACE("MemIoObj::write");
    uint8_t bytes[4];
    putLE32(bytes, value);
    Write(bytes, 4);
}

// The stored length counts the closing zero: "abc" becomes 04 00 00 00, the three letters and 00,
// eight bytes in all.
void MemIoObj::write(std::string_view text) {
    HV_TRACE("MemIoObj::write");
    // Leaves room for the + 1 below, which must still fit 32 bits.
    if (text.size() >= UINT32_MAX) throw HvFileException(HvFileException::diskFull, 0, {});
    write(uint32_t(text.size() + 1));
    Write(text.data(), text.size());
    const uint8_t zero = 0;
    Write(&zero, 1);
}

void MemIoObj::read(int32_t& value) {
    uint32_t v = 0;
    read(v);
    value = int32_t(v);
}

// Reads into a local array first, so value keeps its old content if the data runs out.
void MemIoObj::read(uint32_t& value) {
    HV_TRACE("MemIoObj::read");
    uint8_t bytes[4];
    readExact(bytes, 4);
    value = getLE32(bytes);
}

void MemIoObj::read(uint8_t& value) {
    HV_TRACE("MemIoObj::read");
    readExact(&value, 1);
}

void MemIoObj::read(std::string& text) {
    HV_TRACE("MemIoObj::read");
    uint32_t n = 0;
    read(n);
    // The stored length counts the zero byte, so it is at least 1; a length
    // past the data is refused before anything is allocated.
    if (n == 0 || n > INT32_MAX || n > remaining()) {
        throw HvFileException(HvFileException::endOfFile, 0, {});
    }
    std::string bytes(n, '\0');
    readExact(bytes.data(), n);
    const size_t zero = bytes.find('\0');
    // Drops the closing zero, and also anything after an earlier one, so text written with a zero
    // inside comes back shortened to that point.
    if (zero != std::string::npos) bytes.resize(zero);
    // Assigned last, so the caller's text is unchanged if any step above throws.
    text = std::move(bytes);
}

// ---------------------------------------------------------------- HvPlatformFile

HvPlatformFile::HvPlatformFile(platform::File& file) : file_(file) {}

// Call it directly after the failed operation: the last error is fetched first, before another
// system call can replace it.
void HvPlatformFile::fail() const {
    const uint32_t err = platform::getLastError();
    throw HvFileException(HvFileException::causeFromOsError(err), err, file_.path());
}

size_t HvPlatformFile::Read(void* buffer, size_t count) {
    size_t total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Keeps asking until count is reached, as one read may deliver less. Zero bytes mean the end,
    // so a result below count is the end of the file, not an error.
    while (total < count) {
        size_t got = 0;
        if (!file_.read(out + total, count - total, &got)) fail();
        if (got == 0) break;
        total += got;
    }
    return total;
}

void HvPlatformFile::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (!file_.write(buffer, count)) fail();
}

uint64_t HvPlatformFile::Seek(int64_t offset, SeekPosition from) {
    uint64_t position = 0;
    // The enumerator's number is passed straight on, so SeekPosition must keep the values that
    // platform::File::seek expects.
    if (!file_.seek(offset, int(from), &position)) {
        const uint32_t err = platform::getLastError();
        // The cause is badSeek whatever the system reports, matching HvMemFile::Seek; the system's
        // number is still attached.
        throw HvFileException(HvFileException::badSeek, err, file_.path());
    }
    return position;
}

uint64_t HvPlatformFile::GetPosition() const {
    const int64_t position = file_.tell();
    // A negative value signals failure and has to be caught before the cast, which would make it a
    // huge position. GetLength does the same.
    if (position < 0) fail();
    return uint64_t(position);
}

uint64_t HvPlatformFile::GetLength() const {
    const int64_t size = file_.size();
    if (size < 0) fail();
    return uint64_t(size);
}

void HvPlatformFile::SetLength(uint64_t length) {
    if (!file_.truncate(length)) fail();
}

void HvPlatformFile::Flush() {
    if (!file_.flush()) fail();
}

// A failed close throws as well, so it should not be called where an exception cannot be handled,
// such as in a destructor.
void HvPlatformFile::Close() {
    if (!file_.close()) fail();
}

std::string HvPlatformFile::GetFilePath() const { return file_.path(); }
