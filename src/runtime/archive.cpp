/*
 * Turns numbers, strings, counts and object graphs into little-endian bytes on an HvFile, and
 * back. The typed operations funnel into write and read, which check the archive's state before
 * touching the file, and errors found here leave through fail, which adds the file's path. Storing
 * numbers classes and objects with mapCount_ and two maps; loading rebuilds the same numbers as
 * positions in loaded_. Both sides must therefore register entries in one order: a new class, then
 * the object, then whatever its Serialize handles. Changing that order on one side makes later
 * references point at the wrong entry.
 */
#include "runtime/archive.h"

#include <algorithm>
#include <cstring>

#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// The first word of an object record. Indexes below 0x7FFF fit beside the class bit, so 0x8003 is
// a new object of class 3 and 0x0003 is object 3 again. Index 0x7FFF already takes the 32-bit
// form; otherwise its class tag would be 0xFFFF, the new-class mark.
constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
// The highest index an archive may hand out.
constexpr uint32_t kMaxMapCount = 0x3FFFFFFEu;
// The largest piece read at once for a string, so a false length costs nothing.
constexpr uint64_t kReadStep = 64 * 1024;

}  // namespace

// ---------------------------------------------------------------- exception

HvArchiveException::HvArchiveException(Cause cause, const std::string& fileName, const std::string& detail)
    : HvException(std::string(causeText(cause)) + (detail.empty() ? "" : ": " + detail) +
                  (fileName.empty() ? "" : " (" + fileName + ")")),
      cause_(cause),
      fileName_(fileName) {}

// The return after the switch answers a value outside the enum, so the constructor has a text to
// build its message from.
const char* HvArchiveException::causeText(Cause cause) {
    switch (cause) {
        case none:
            return "No error";
        case genericException:
            return "Archive error";
        case readOnly:
            return "Attempt to write to an archive opened for loading";
        case endOfFile:
            return "Unexpected end of the archive";
        case writeOnly:
            return "Attempt to read from an archive opened for storing";
        case badIndex:
            return "Invalid object or class index in the archive";
        case badClass:
            return "Unexpected or unknown class in the archive";
        case badSchema:
            return "Unsupported schema of a class in the archive";
    }
    return "Archive error";
}

// ---------------------------------------------------------------- basics

HvArchive::HvArchive(HvFile& file, Mode mode, size_t) : file_(file), mode_(mode) {
    if (mode_ == load) loaded_.push_back(Loaded{});  // index 0: the null reference
}

void HvArchive::Close() { closed_ = true; }

void HvArchive::fail(HvArchiveException::Cause cause, const std::string& detail) const {
    throw HvArchiveException(cause, file_.GetFilePath(), detail);
}

// Runs before the mode test in checkStoring and checkLoading, so writing to a closed loading
// archive reports genericException, not readOnly.
void HvArchive::checkOpen() const {
    if (closed_) fail(HvArchiveException::genericException, "the archive is closed");
}

void HvArchive::checkStoring() const {
    checkOpen();
    if (!isStoring()) fail(HvArchiveException::readOnly);
}

void HvArchive::checkLoading() const {
    checkOpen();
    if (!isLoading()) fail(HvArchiveException::writeOnly);
}

void HvArchive::write(const void* data, size_t count) {
    checkStoring();
    file_.Write(data, count);
}

void HvArchive::read(void* data, size_t count) {
    checkLoading();
    // The state is checked even for an empty block, but the file is not asked for zero bytes.
    if (count == 0) return;
    if (file_.Read(data, count) != count) fail(HvArchiveException::endOfFile);
}

HvArchive& HvArchive::writeU8(uint8_t v) {
    write(&v, 1);
    return *this;
}

HvArchive& HvArchive::writeU16(uint16_t v) {
    // Shifting fixes the byte order whatever the host's own is: 0x1234 is stored as 34 12.
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    write(b, 2);
    return *this;
}

HvArchive& HvArchive::writeU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    write(b, 4);
    return *this;
}

HvArchive& HvArchive::writeU64(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    write(b, 8);
    return *this;
}

uint8_t HvArchive::readU8() {
    uint8_t b = 0;
    read(&b, 1);
    return b;
}

uint16_t HvArchive::readU16() {
    uint8_t b[2];
    read(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t HvArchive::readU32() {
    uint8_t b[4];
    read(b, 4);
    // The casts come before the shifts: a byte of 0x80 or more moved up by 24 as a plain int would
    // run into the sign bit.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t HvArchive::readU64() {
    uint8_t b[8];
    read(b, 8);
    uint64_t v = 0;
    // Starts at the last byte, the most significant one, because each round pushes the earlier
    // bytes up by eight bits.
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

HvArchive& HvArchive::operator<<(float v) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the value, so negative zero and NaN bits are
    // stored as they are.
    std::memcpy(&bits, &v, 4);
    return writeU32(bits);
}

HvArchive& HvArchive::operator<<(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return writeU64(bits);
}

HvArchive& HvArchive::operator>>(bool& v) {
    // Takes a nonzero byte as true, though the storing side writes only 0 or 1.
    v = readU8() != 0;
    return *this;
}

HvArchive& HvArchive::operator>>(float& v) {
    const uint32_t bits = readU32();
    std::memcpy(&v, &bits, 4);
    return *this;
}

HvArchive& HvArchive::operator>>(double& v) {
    const uint64_t bits = readU64();
    std::memcpy(&v, &bits, 8);
    return *this;
}

// ---------------------------------------------------------------- strings, counts, time

void HvArchive::readInto(std::string& out, uint64_t count) {
    out.clear();
    // Tested before the string grows. The loop then takes bounded pieces: 150,000 bytes arrive as
    // 65,536, 65,536 and 18,928.
    if (count > file_.remaining()) fail(HvArchiveException::endOfFile);
    while (count > 0) {
        const size_t step = size_t(std::min(count, kReadStep));
        const size_t at = out.size();
        out.resize(at + step);
        read(out.data() + at, step);
        count -= step;
    }
}

void HvArchive::writeString(std::string_view s) {
    HV_TRACE("HvArchive::writeString");
    const size_t n = s.size();
    // A length of 254 is one byte; 300 becomes FF 2C 01. The word form stops at 0xFFFD because
    // readString takes 0xFFFE as the mark of 16-bit text, so 65,534 characters already need the
    // 32-bit form.
    if (n < 0xFF) {
        writeU8(uint8_t(n));
    } else if (n < 0xFFFE) {
        writeU8(0xFF);
        writeU16(uint16_t(n));
    } else if (n < 0xFFFFFFFFu) {
        writeU8(0xFF);
        writeU16(0xFFFF);
        writeU32(uint32_t(n));
    } else {
        // Reached before a length byte is written, so a refused string leaves nothing of itself in
        // the file.
        fail(HvArchiveException::genericException, "string too long");
    }
    write(s.data(), n);
}

std::string HvArchive::readString() {
    HV_TRACE("HvArchive::readString");
    bool wide = false;
    // Traced for 16-bit text: FF, then FE FF, sets wide; a following 03 means three units, so six
    // bytes are read. In this second length 0xFFFE has no special meaning and is simply 65,534
    // units.
    uint64_t length = readU8();
    if (length == 0xFF) {
        length = readU16();
        if (length == 0xFFFE) {
            // 16-bit text: a second length in the same steps follows the marker.
            wide = true;
            length = readU8();
            if (length == 0xFF) {
                length = readU16();
                if (length == 0xFFFF) length = readU32();
            }
        } else if (length == 0xFFFF) {
            length = readU32();
        }
    }
    std::string bytes;
    // length is 64 bits wide, so doubling the largest 32-bit unit count cannot overflow.
    readInto(bytes, wide ? length * 2 : length);
    if (!wide) return bytes;
    std::u16string units(size_t(length), u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        // The uint8_t casts keep a byte above 0x7F from being sign-extended over the other half of
        // the unit.
        units[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    }
    return utf16ToAnsi(units);
}

void HvArchive::writeCount(uint32_t count) {
    // 0xFFFF itself takes the long form, since readCount sees that word as the sign that 32 bits
    // follow.
    if (count < 0xFFFF) {
        writeU16(uint16_t(count));
    } else {
        writeU16(0xFFFF);
        writeU32(count);
    }
}

uint32_t HvArchive::readIntCount(uint32_t minBytesEach) {
    const int32_t stored = int32_t(readU32());
    const uint32_t count = stored < 0 ? 0 : uint32_t(stored);
    // Multiplied in 64 bits: 0x20000000 elements of 8 bytes would wrap to 0 in 32 bits and pass.
    if (uint64_t(count) * minBytesEach > file_.remaining()) {
        fail(HvArchiveException::endOfFile, "count " + std::to_string(count) + " runs past the data");
    }
    return count;
}

uint32_t HvArchive::readCount(uint32_t minBytesEach) {
    uint32_t count = readU16();
    if (count == 0xFFFF) count = readU32();
    // With minBytesEach 0 the caller gets whatever the stream says, up to 4,294,967,295, and has
    // to bound it before taking memory for it.
    if (minBytesEach > 0 && uint64_t(count) * minBytesEach > file_.remaining()) {
        fail(HvArchiveException::endOfFile, "count " + std::to_string(count) + " runs past the data");
    }
    return count;
}

void HvArchive::writeTime(int64_t seconds) { writeU64(uint64_t(seconds)); }

int64_t HvArchive::readTime() { return int64_t(readU64()); }

// ---------------------------------------------------------------- objects

uint32_t HvArchive::nextIndex() {
    // The limit keeps indexes clear of the kBigClassTag bit. readObject applies the same limit to
    // loaded_.size(), its counterpart of mapCount_.
    if (mapCount_ > kMaxMapCount) fail(HvArchiveException::badIndex, "too many objects");
    return mapCount_++;
}

void HvArchive::writeObject(const HvObject* object) {
    HV_TRACE("HvArchive::writeObject");
    checkStoring();
    if (!object) {
        writeU16(kNullTag);
        return;
    }
    // Identity is the address, so stored objects must stay alive until the archive is finished. A
    // new object at a freed address would be written as a reference to the old one.
    if (auto it = storedObjects_.find(object); it != storedObjects_.end()) {
        const uint32_t index = it->second;
        if (index < kBigObjectTag) {
            writeU16(uint16_t(index));
        } else {
            writeU16(kBigObjectTag);
            writeU32(index);
        }
        return;
    }
    const HvRuntimeClass* cls = object->GetRuntimeClass();
    if (!cls->isSerializable()) {
        fail(HvArchiveException::badClass, std::string(cls->className) + " cannot be archived");
    }
    if (auto it = storedClasses_.find(cls); it != storedClasses_.end()) {
        const uint32_t index = it->second;
        // Class 5 gives the word 0x8005; class 40,000 gives 0x7FFF followed by 0x80009C40.
        if (index < kBigObjectTag) {
            writeU16(uint16_t(kClassTag | index));
        } else {
            writeU16(kBigObjectTag);
            writeU32(kBigClassTag | index);
        }
    } else {
        const size_t nameLength = std::strlen(cls->className);
        if (nameLength > 0xFFFF) fail(HvArchiveException::badClass, "class name too long");
        writeU16(kNewClassTag);
        writeU16(uint16_t(cls->schema));
        writeU16(uint16_t(nameLength));
        write(cls->className, nameLength);
        // The class takes its number before the object does: in a fresh archive the first class is
        // 1, its object 2, and a second object of that class, if nothing was stored in between, 3.
        storedClasses_.emplace(cls, nextIndex());
    }
    // Registered before Serialize, so a member pointing back to this object writes its index
    // instead of recursing without end.
    storedObjects_.emplace(object, nextIndex());
    // Serialize serves both directions and so is not const; while storing it must leave the object
    // unchanged.
    const_cast<HvObject*>(object)->Serialize(*this);
}

HvObject* HvArchive::readObject(const HvRuntimeClass* expected) {
    HV_TRACE("HvArchive::readObject");
    checkLoading();
    const uint16_t tag = readU16();
    uint32_t objectTag;
    if (tag == kBigObjectTag) {
        objectTag = readU32();
    } else {
        // Moves the class bit from 15 to 31, giving short and long tags one form: 0x8003 becomes
        // 0x80000003. The new-class tag 0xFFFF also ends up with the bit set and is told apart
        // below by the raw tag.
        objectTag = uint32_t(tag & kClassTag) << 16 | (tag & ~kClassTag);
    }

    if (!(objectTag & kBigClassTag)) {
        // A reference to an object read before, or the null reference.
        const uint32_t index = objectTag;
        if (index == 0) return nullptr;
        if (untrusted_)
            fail(HvArchiveException::badIndex, "repeated reference to object " + std::to_string(index));
        if (index >= loaded_.size() || loaded_[index].isClass) {
            fail(HvArchiveException::badIndex, "object index " + std::to_string(index));
        }
        const Loaded& entry = loaded_[index];
        // An object still reading its own fields is a valid target: the writer
        // refers back to it from its members whenever the structure has a cycle.
        if (!entry.object) fail(HvArchiveException::badIndex, "object index " + std::to_string(index));
        if (expected && !entry.object->IsKindOf(expected)) {
            fail(HvArchiveException::badClass, std::string(entry.object->GetRuntimeClass()->className) +
                                                   " is not a " + expected->className);
        }
        return entry.object;
    }

    const HvRuntimeClass* cls = nullptr;
    if (tag == kNewClassTag) {
        const uint16_t schema = readU16();
        const uint16_t nameLength = readU16();
        std::string name;
        readInto(name, nameLength);
        cls = HvRuntimeClass::FromName(name);
        if (!cls || !cls->isSerializable()) fail(HvArchiveException::badClass, "unknown class " + name);
        // The schema must match exactly; data of an older or newer schema is refused before an
        // object is created.
        if (cls->schema != schema) {
            fail(HvArchiveException::badSchema,
                 name + " schema " + std::to_string(schema) + ", expected " + std::to_string(cls->schema));
        }
        if (loaded_.size() > kMaxMapCount) fail(HvArchiveException::badIndex, "too many objects");
        Loaded entry;
        entry.cls = cls;
        entry.isClass = true;
        loaded_.push_back(entry);
    } else {
        const uint32_t index = objectTag & ~kBigClassTag;
        if (index == 0 || index >= loaded_.size() || !loaded_[index].isClass) {
            fail(HvArchiveException::badIndex, "class index " + std::to_string(index));
        }
        cls = loaded_[index].cls;
    }

    // Checked before CreateObject, so a stored class of the wrong kind never gets to read fields.
    if (expected && !cls->IsDerivedFrom(expected)) {
        fail(HvArchiveException::badClass, std::string(cls->className) + " is not a " + expected->className);
    }
    // depth_ counts the objects whose Serialize is running, so 64 may be nested and the 65th is
    // refused.
    if (untrusted_ && depth_ >= kMaxUntrustedDepth) {
        fail(HvArchiveException::badIndex,
             "objects nested deeper than " + std::to_string(kMaxUntrustedDepth));
    }
    HvObject* object = cls->CreateObject();
    if (!object) fail(HvArchiveException::badClass, std::string(cls->className) + " cannot be created");

    if (loaded_.size() > kMaxMapCount) {
        // The object is not yet inside the try block, so it has to be deleted here by hand.
        delete object;
        fail(HvArchiveException::badIndex, "too many objects");
    }
    // Registered before its fields are read, so that a member can refer back to it.
    const size_t slot = loaded_.size();
    Loaded entry;
    entry.object = object;
    loaded_.push_back(entry);
    ++depth_;
    try {
        object->Serialize(*this);
    } catch (...) {
        --depth_;
        // Uses the slot number, since nested reads grow loaded_ and may move its entries. Clearing
        // the pointer turns a later reference to this index into badIndex instead of a pointer to
        // a deleted object.
        loaded_[slot].object = nullptr;
        delete object;
        throw;
    }
    --depth_;
    return object;
}
