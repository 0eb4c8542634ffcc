// Files of the class library kind: the byte-stream interface the archive reads
// and writes, a file in memory, the suite's memory file with typed values, and a
// file of the data folder seen through the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/hvobject.h"

namespace platform {
class File;
}

// A failed file operation: the cause, the Windows error code (0 when none) and
// the file's name when it has one.
class HvFileException : public HvException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };
    HvFileException(Cause cause, uint32_t osError, const std::string& fileName);

    Cause cause() const { return cause_; }
    uint32_t osError() const { return osError_; }
    const std::string& fileName() const { return fileName_; }

    static const char* causeText(Cause cause);
    // The cause that best explains a Windows error code.
    static Cause causeFromOsError(uint32_t osError);

private:
    Cause cause_;
    uint32_t osError_;
    std::string fileName_;
};

// An open stream of bytes with a position. Read gives fewer bytes than asked
// only at the end of the data; every other failure throws HvFileException.
class HvFile : public HvObject {
    HV_DECLARE_DYNAMIC(HvFile)
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual void Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns it; before the start is badSeek.
    virtual uint64_t Seek(int64_t offset, SeekPosition from) = 0;
    virtual uint64_t GetPosition() const = 0;
    virtual uint64_t GetLength() const = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual void Flush() {}
    virtual void Close() {}
    virtual std::string GetFilePath() const { return {}; }

    void SeekToBegin() { Seek(0, begin); }
    uint64_t SeekToEnd() { return Seek(0, end); }
    // Bytes from the position to the end (0 when the position is past it).
    uint64_t remaining() const;
};

struct HvFreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
// A block of memory handed over by a memory file.
using HvMemBlock = std::unique_ptr<uint8_t[], HvFreeDeleter>;

// A file in memory. Either it owns its memory and grows in steps of growBytes,
// or it lies over a caller's buffer that it neither grows nor frees (writing
// past that buffer's end is a diskFull error), or over read-only bytes (any
// write is accessDenied). The position may be set past the end; a write there
// fills the gap with zero bytes.
class HvMemFile : public HvFile {
    HV_DECLARE_DYNAMIC(HvMemFile)
public:
    explicit HvMemFile(size_t growBytes = 1024);
    HvMemFile(void* buffer, size_t size);
    HvMemFile(const void* data, size_t size);
    ~HvMemFile() override;
    HvMemFile(const HvMemFile&) = delete;
    HvMemFile& operator=(const HvMemFile&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override { return position_; }
    uint64_t GetLength() const override { return length_; }
    void SetLength(uint64_t length) override;

    // Bytes of memory held (a multiple of the growth step for an owned file).
    size_t GetBufferSize() const { return capacity_; }
    const uint8_t* data() const { return buffer_; }
    // Gives up the memory: the caller owns the block, the file is empty after.
    // The data's length goes to *length when asked. A file over a caller's
    // buffer hands over a copy, since the buffer is not its own.
    HvMemBlock Detach(size_t* length);

private:
    void grow(uint64_t needed);

    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t length_ = 0;
    uint64_t position_ = 0;
    size_t growBytes_ = 0;
    bool owned_ = true;
    bool readOnly_ = false;
};

// The suite's memory file with typed values, little-endian, unpadded:
// a 32-bit value as 4 bytes, a byte as 1, and a text as a 32-bit n = length + 1
// followed by the text and its zero byte. A read past the end of the data
// throws HvFileException (endOfFile); so does a text length that is not
// positive or runs past the data, which is refused before any memory is taken.
class MemIoObj : public HvMemFile {
    HV_DECLARE_DYNAMIC(MemIoObj)
public:
    MemIoObj();  // empty, owns its memory, grows in steps of 1,024 bytes
    MemIoObj(void* buffer, size_t size);
    MemIoObj(const void* data, size_t size);

    HvMemBlock detachBuffer(size_t* length) { return Detach(length); }

    void write(int32_t value);
    void write(uint32_t value);
    void write(std::string_view text);
    void write(const char* text) { write(std::string_view(text ? text : "")); }

    void read(int32_t& value);
    void read(uint32_t& value);
    void read(uint8_t& value);
    // The text up to its first zero byte.
    void read(std::string& text);

private:
    void readExact(void* buffer, size_t count);
};

// An open file of the data folder (not owned) seen as an HvFile. Failures
// throw HvFileException with the platform's Windows error code.
class HvPlatformFile : public HvFile {
    HV_DECLARE_DYNAMIC(HvPlatformFile)
public:
    explicit HvPlatformFile(platform::File& file);

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, SeekPosition from) override;
    uint64_t GetPosition() const override;
    uint64_t GetLength() const override;
    void SetLength(uint64_t length) override;
    void Flush() override;
    void Close() override;
    std::string GetFilePath() const override;

private:
    [[noreturn]] void fail() const;

    platform::File& file_;
};
