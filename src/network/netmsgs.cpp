/*
 * Lays out the connection layer's messages as numbered members of a SerialObject and reads and
 * writes them by position. Each createMembers that sets first_ stores the member count it starts
 * from, and the accessors add fixed offsets to it, so the order of the add calls must match those
 * offsets and createMembers must run before an accessor is used. Objects travel in a ProtocolMsg
 * by being archived into a memory block and read back from it.
 */
#include "network/netmsgs.h"

#include <cstring>

#include "runtime/archive.h"
#include "runtime/trace.h"

namespace {

// A member without a value reads as 0. The copy avoids relying on the alignment of the member's
// bytes.
int32_t fixedInt(const SerialObject& o, int member) {
    int32_t v = 0;
    if (const void* p = o.getValue(member)) std::memcpy(&v, p, 4);
    return v;
}

// Archive data is read at this many bytes a step at most.
constexpr size_t kArchiveBuffer = 4096;

}  // namespace

// ---------------------------------------------------------------- RawNetMsg

int RawNetMsg::createMembers() {
    first_ = getMemberCount();
    addFixedMember(4, false);
    addVariableMember(4, false);
    return getMemberCount();
}

uint32_t RawNetMsg::getRawType() const { return uint32_t(fixedInt(*this, first_)); }

void RawNetMsg::setRawType(uint32_t type) { setFixed(first_, &type); }

void RawNetMsg::setRawBody(const uint8_t* data, uint32_t length) {
    rawData_ = data;
    rawLength_ = length;
}

const uint8_t* RawNetMsg::rawBody() const { return rawData_; }

uint32_t RawNetMsg::rawLength() const { return rawLength_; }

// The body pointer is only forgotten, not freed, because the bytes are borrowed.
void RawNetMsg::releaseBuffer() {
    SerialObject::releaseBuffer();
    rawData_ = nullptr;
    rawLength_ = 0;
}

// ---------------------------------------------------------------- ProtocolMsg

int ProtocolMsg::createMembers() {
    // From first_ on, offsets 0 to 2 are code, spare and sequence, 3 to 6 the numbers, 7 to 10 the
    // texts and 11 to 14 the blobs.
    first_ = getMemberCount();
    for (int i = 0; i < 3; ++i) addFixedMember(4, false);
    for (int i = 0; i < kSlots; ++i) addFixedMember(4, true);
    for (int i = 0; i < kSlots; ++i) addVariableMember(4, true);
    for (int i = 0; i < kSlots; ++i) addVariableMember(4, true);
    return getMemberCount();
}

void ProtocolMsg::setNullValues() {
    for (int i = 0; i < kSlots; ++i) {
        const int32_t zero = 0;
        setFixed(first_ + 3 + i, &zero);
        setString(first_ + 7 + i, "");
        setVariable(first_ + 11 + i, nullptr, 0);
    }
}

int32_t ProtocolMsg::getCode() const { return fixedInt(*this, first_); }

void ProtocolMsg::setCode(int32_t code) { setFixed(first_, &code); }

int32_t ProtocolMsg::getSeq() const { return fixedInt(*this, first_ + 2); }

void ProtocolMsg::setSeq(int32_t seq) { setFixed(first_ + 2, &seq); }

void ProtocolMsg::setNum(int i, int32_t value) {
    if (i >= 0 && i < kSlots) setFixed(first_ + 3 + i, &value);
}

// A bad index and a null member both give 0, so the caller cannot tell them from a stored 0.
int32_t ProtocolMsg::getNum(int i) const {
    if (i < 0 || i >= kSlots || isNull(first_ + 3 + i)) return 0;
    return fixedInt(*this, first_ + 3 + i);
}

void ProtocolMsg::setStr(int i, const char* text) {
    if (i >= 0 && i < kSlots) setString(first_ + 7 + i, text);
}

// Returns the member's own bytes, not a copy. The bytes 'a', 'b', 0 read as "ab", while 'a', 'b',
// 'c' with no zero read as the empty text.
const char* ProtocolMsg::getStr(int i) const {
    if (i < 0 || i >= kSlots) return "";
    const int member = first_ + 7 + i;
    const uint32_t n = getLength(member);
    const char* p = static_cast<const char*>(getValue(member));
    // A peer's text must end inside its member to be read as one.
    if (!p || n == 0 || std::memchr(p, 0, n) == nullptr) return "";
    return p;
}

void ProtocolMsg::setMem(int i, HvMemBlock data, uint32_t length) {
    if (i >= 0 && i < kSlots) setVariable(first_ + 11 + i, std::move(data), length);
}

void ProtocolMsg::setMem(int i, HvObject* object) {
    HV_TRACE("ProtocolMsg::setMem");
    // Ownership is taken before the index check, so the object is deleted for a bad index or a
    // failed write too.
    std::unique_ptr<HvObject> owned(object);
    if (i < 0 || i >= kSlots) return;
    MemIoObj file;
    {
        HvArchive ar(file, HvArchive::store, kArchiveBuffer);
        ar.writeObject(owned.get());
        // The archive is closed and out of scope before the buffer is detached, so bytes it still
        // holds reach the memory file first.
        ar.Close();
    }
    owned.reset();
    size_t length = 0;
    HvMemBlock block = file.detachBuffer(&length);
    setMem(i, std::move(block), uint32_t(length));
}

// A bad index gives 0, which getMem relies on to return before it touches the member.
uint32_t ProtocolMsg::getMemLength(int i) const {
    if (i < 0 || i >= kSlots) return 0;
    return getLength(first_ + 11 + i);
}

HvObject* ProtocolMsg::getMem(int i, const HvRuntimeClass* expected) const {
    HV_TRACE("ProtocolMsg::getMem");
    const uint32_t length = getMemLength(i);
    if (length == 0) return nullptr;
    MemIoObj file(getValue(first_ + 11 + i), length);
    HvArchive ar(file, HvArchive::load, kArchiveBuffer);
    ar.setUntrusted(true);
    return ar.readObject(expected);
}

void ProtocolMsg::clear() {
    // Nulls the 12 slot members at offsets 3 to 14. The extra members of a ProtocolReplyMsg are
    // not touched.
    for (int i = 0; i < 3 * kSlots; ++i) setNull(first_ + 3 + i);
    const int32_t zero = 0;
    for (int i = 0; i < 3; ++i) setFixed(first_ + i, &zero);
}

// ---------------------------------------------------------------- reply and text messages

int ProtocolReplyMsg::createMembers() {
    // The base members come first so that the inherited accessors keep their offsets; the four
    // extra ones follow at 15 to 18.
    ProtocolMsg::createMembers();
    addFixedMember(4, false);
    addFixedMember(4, false);
    addVariableMember(4, false);
    addFixedMember(4, false);
    return getMemberCount();
}

int SingleTextMsg::createMembers() {
    first_ = getMemberCount();
    addVariableMember(4, false);
    return getMemberCount();
}

// Unlike ProtocolMsg::getStr, this accepts a text with no closing zero: 'a', 'b', 'c' gives "abc",
// and 'a', 0, 'c' gives "a".
std::string SingleTextMsg::getText() const {
    const char* p = static_cast<const char*>(getValue(first_));
    const uint32_t n = getLength(first_);
    if (!p || n == 0) return {};
    const void* zero = std::memchr(p, 0, n);
    return std::string(p, zero ? static_cast<const char*>(zero) : p + n);
}
