// The archive: the byte forms in which the suite's objects store themselves in
// files ("ARQ.TMP" of the backup, definition images) and travel to the server
// service. All numbers are little-endian and nothing is padded:
//
//   int     4 bytes signed        word    2 bytes unsigned     byte  1 byte
//   double  8 bytes IEEE 754      time    8 bytes, signed seconds since 1970 UTC
//   string  length, then the 8-bit characters without terminator; the length is
//           one byte below 255; else FF and a word below 0xFFFE; else FF FFFF
//           and 32 bits. A reader also takes FF FEFF followed by a length in the
//           same form counting 16-bit units, and the units (turned into text).
//   count   a word below 0xFFFF; else FFFF and 32 bits.
//   object  0000 for none; FFFF, schema word, name-length word and the class
//           name for the first object of a class, then the object's fields;
//           8000|class index (or 7FFF and 80000000|index) for a further object
//           of a known class, then its fields; the object's index (or 7FFF and
//           32 bits) for an object already in the archive. Classes and objects
//           share one index sequence from 1 within the archive.
//
// The archive works unbuffered on an HvFile (a memory file, a file of the data
// folder), so the file's position always follows what was read or written.
//
// Reading never trusts the data: a stream that ends early, a length or count
// running past the data, an unknown class, a schema other than the registered
// one, a class that is not the one expected, or an index that names nothing
// throws HvArchiveException, and no memory is taken for bytes that are not there.
// File failures pass through as HvFileException.
//
// An archive that reads data from outside the program (a peer's message) is
// set untrusted: a repeated object reference, which would give one object two
// owners, and nesting deeper than kMaxUntrustedDepth objects, which would
// exhaust the stack, are then badIndex errors.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/hvobject.h"
#include "runtime/memfile.h"

class HvArchiveException : public HvException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };
    HvArchiveException(Cause cause, const std::string& fileName, const std::string& detail = {});

    Cause cause() const { return cause_; }
    const std::string& fileName() const { return fileName_; }
    static const char* causeText(Cause cause);

private:
    Cause cause_;
    std::string fileName_;
};

class HvArchive {
public:
    enum Mode { store = 0, load = 1 };

    // bufferSize is accepted for the callers' sake; the archive does not buffer.
    HvArchive(HvFile& file, Mode mode, size_t bufferSize = 4096);
    HvArchive(const HvArchive&) = delete;
    HvArchive& operator=(const HvArchive&) = delete;

    bool isStoring() const { return mode_ == store; }
    bool isLoading() const { return mode_ == load; }
    bool IsStoring() const { return isStoring(); }
    bool IsLoading() const { return isLoading(); }
    HvFile& GetFile() const { return file_; }

    // Ends the archive; the file stays open. Any later use throws genericException.
    void Close();
    void Flush() {}

    static constexpr int kMaxUntrustedDepth = 64;
    void setUntrusted(bool untrusted) { untrusted_ = untrusted; }
    bool isUntrusted() const { return untrusted_; }

    // Raw blocks.
    void write(const void* data, size_t count);
    void read(void* data, size_t count);  // exactly count bytes, or endOfFile

    // Numbers.
    HvArchive& operator<<(bool v) { return writeU8(v ? 1 : 0); }
    HvArchive& operator<<(char v) { return writeU8(uint8_t(v)); }
    HvArchive& operator<<(signed char v) { return writeU8(uint8_t(v)); }
    HvArchive& operator<<(unsigned char v) { return writeU8(v); }
    HvArchive& operator<<(int16_t v) { return writeU16(uint16_t(v)); }
    HvArchive& operator<<(uint16_t v) { return writeU16(v); }
    HvArchive& operator<<(int32_t v) { return writeU32(uint32_t(v)); }
    HvArchive& operator<<(uint32_t v) { return writeU32(v); }
    HvArchive& operator<<(long long v) { return writeU64(uint64_t(v)); }
    HvArchive& operator<<(unsigned long long v) { return writeU64(v); }
    HvArchive& operator<<(float v);
    HvArchive& operator<<(double v);
    // `long` is 4 bytes in the archive's forms but 8 here: say int32_t or long long.
    HvArchive& operator<<(long) = delete;
    HvArchive& operator<<(unsigned long) = delete;

    HvArchive& operator>>(bool& v);
    HvArchive& operator>>(char& v) {
        v = char(readU8());
        return *this;
    }
    HvArchive& operator>>(signed char& v) {
        v = static_cast<signed char>(readU8());
        return *this;
    }
    HvArchive& operator>>(unsigned char& v) {
        v = readU8();
        return *this;
    }
    HvArchive& operator>>(int16_t& v) {
        v = int16_t(readU16());
        return *this;
    }
    HvArchive& operator>>(uint16_t& v) {
        v = readU16();
        return *this;
    }
    HvArchive& operator>>(int32_t& v) {
        v = int32_t(readU32());
        return *this;
    }
    HvArchive& operator>>(uint32_t& v) {
        v = readU32();
        return *this;
    }
    HvArchive& operator>>(long long& v) {
        v = (long long)(readU64());
        return *this;
    }
    HvArchive& operator>>(unsigned long long& v) {
        v = readU64();
        return *this;
    }
    HvArchive& operator>>(float& v);
    HvArchive& operator>>(double& v);
    HvArchive& operator>>(long&) = delete;
    HvArchive& operator>>(unsigned long&) = delete;

    // Strings (HVString is a std::string).
    HvArchive& operator<<(std::string_view s) {
        writeString(s);
        return *this;
    }
    HvArchive& operator<<(const std::string& s) {
        writeString(s);
        return *this;
    }
    HvArchive& operator<<(const char* s) {
        writeString(s ? std::string_view(s) : std::string_view());
        return *this;
    }
    HvArchive& operator>>(std::string& s) {
        s = readString();
        return *this;
    }
    void writeString(std::string_view s);
    std::string readString();

    // The count form. A count read is refused when even minBytesEach bytes per
    // element would run past the data (0 skips that check).
    void writeCount(uint32_t count);
    uint32_t readCount(uint32_t minBytesEach = 1);
    // A count that a record sends in the int form: a negative one is no
    // elements; it is refused as the count form is when even minBytesEach
    // bytes per element would run past the data.
    uint32_t readIntCount(uint32_t minBytesEach);

    // The time form: seconds since 1970-01-01 00:00:00 UTC.
    void writeTime(int64_t seconds);
    int64_t readTime();

    // Object references.
    void writeObject(const HvObject* object);
    // The object (the caller owns a new one), null for the null reference, or
    // the same object again for a repeated reference, also one whose fields are
    // still being read (a member referring back to an object that holds it).
    // With an expected class, the stored class must be it or derived from it.
    HvObject* readObject(const HvRuntimeClass* expected);
    template <class T>
    requires std::derived_from<T, HvObject> T* readObjectAs() {
        return static_cast<T*>(readObject(T::GetThisClass()));
    }

    HvArchive& operator<<(const HvObject* object) {
        writeObject(object);
        return *this;
    }
    // Any other pointer would silently become a truth value.
    template <class T>
    requires(!std::derived_from<T, HvObject> && !std::same_as<std::remove_cv_t<T>, char>) HvArchive&
    operator<<(T*) = delete;
    template <class T>
    requires std::derived_from<T, HvObject> HvArchive& operator>>(T*& object) {
        object = readObjectAs<T>();
        return *this;
    }

private:
    HvArchive& writeU8(uint8_t v);
    HvArchive& writeU16(uint16_t v);
    HvArchive& writeU32(uint32_t v);
    HvArchive& writeU64(uint64_t v);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint64_t readU64();

    void checkOpen() const;
    void checkStoring() const;
    void checkLoading() const;
    [[noreturn]] void fail(HvArchiveException::Cause cause, const std::string& detail = {}) const;
    uint32_t nextIndex();
    // Reads exactly count bytes in bounded steps, so a false length costs no memory.
    void readInto(std::string& out, uint64_t count);

    struct Loaded {
        const HvRuntimeClass* cls = nullptr;  // set for a class entry
        HvObject* object = nullptr;           // set for an object entry
        bool isClass = false;
    };

    HvFile& file_;
    Mode mode_;
    bool closed_ = false;
    // Storing: the index of every class and object written so far.
    std::unordered_map<const HvRuntimeClass*, uint32_t> storedClasses_;
    std::unordered_map<const HvObject*, uint32_t> storedObjects_;
    uint32_t mapCount_ = 1;
    // Loading: entry i is index i; entry 0 is the null reference.
    std::vector<Loaded> loaded_;
    bool untrusted_ = false;
    int depth_ = 0;  // objects whose fields are being read
};
