/*
 * Packs a record of declared members into one flat little-endian body and reads such a body back.
 * init() must run first: it has the subclass declare the members, fixes the order in which they
 * travel and captures the defaults. pack() and unpack() then walk that same order, so both ends
 * need matching declarations. After unpack() variable data still lies in the caller's buffer,
 * until a setter copies it out or releaseBuffer() drops it.
 */
#include "network/serialobj.h"

#include <cstdlib>
#include <cstring>

#include "runtime/trace.h"

namespace {

uint32_t readLe(const uint8_t* p, uint32_t size) {
    uint32_t v = 0;
    for (uint32_t i = size; i > 0; --i) v = v << 8 | p[i - 1];
    return v;
}

// Bytes past the fourth are written as zero, because shifting a 32-bit value by 32 or more is
// undefined.
void writeLe(uint8_t* p, uint32_t size, uint32_t v) {
    for (uint32_t i = 0; i < size; ++i) p[i] = uint8_t(i < 4 ? v >> (8 * i) : 0);
}

// A request for zero bytes still allocates one, since malloc(0) may return null and would then
// pass for exhausted memory.
HvMemBlock copyBlock(const uint8_t* data, uint32_t length) {
    HvMemBlock block(static_cast<uint8_t*>(std::malloc(length ? length : 1)));
    if (!block) throw std::bad_alloc();
    if (length) std::memcpy(block.get(), data, length);
    return block;
}

}  // namespace

SerialObject::SerialObject() = default;
SerialObject::~SerialObject() = default;

int SerialObject::addMember(bool variable, uint32_t size, bool nullable) {
    if (members_.size() >= size_t(kMaxMembers)) return -1;
    // The bitmap is held in 32 bits and takes count / 8 + 1 bytes: 31 nullable members fill 4
    // bytes, while a 32nd would need a fifth and a shift by 32.
    if (nullable && nullableCount_ >= kMaxNullable) return -1;
    Member m;
    m.variable = variable;
    m.size = size;
    m.nullable = nullable;
    if (!variable) m.value.assign(size, 0);
    if (nullable) ++nullableCount_;
    members_.push_back(std::move(m));
    return int(members_.size()) - 1;
}

int SerialObject::addFixedMember(uint32_t size, bool nullable) { return addMember(false, size, nullable); }

int SerialObject::addVariableMember(uint32_t size, bool nullable) { return addMember(true, size, nullable); }

bool SerialObject::validMember(int member) const { return member >= 0 && member < int(members_.size()); }

void SerialObject::init() {
    HV_TRACE("SerialObject::init");
    if (initialised_) return;
    createMembers();
    // Plain fixed, plain variable, nullable fixed, nullable variable.
    sendOrder_.clear();
    // The position in sendOrder_ decides the place in the body and, for nullable members, the bit
    // number. Members declared as nullable fixed, plain variable, plain fixed give 2, 1, 0.
    for (int pass = 0; pass < 4; ++pass) {
        const bool wantVariable = pass == 1 || pass == 3;
        const bool wantNullable = pass >= 2;
        for (size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].variable == wantVariable && members_[i].nullable == wantNullable) {
                sendOrder_.push_back(int(i));
            }
        }
    }
    bitmapSize_ = nullableCount_ > 0 ? size_t(nullableCount_ / 8 + 1) : 0;
    initialised_ = true;
    // Needs the members to exist already. The loop below turns the values set here into defaults
    // and starts each nullable member as null.
    setNullValues();
    for (Member& m : members_) {
        if (!m.nullable) continue;
        if (m.variable) {
            // Copied before the owned block is released, because data points into that block.
            m.defaultBytes.assign(m.data, m.data + m.length);
            m.defaultLength = m.length;
            m.owned.reset();
        } else {
            m.defaultBytes = m.value;
        }
        makeDefault(m);
        m.isNull = true;
    }
}

// Variable data is pointed at defaultBytes, not copied, so defaultBytes must not change after
// init(). A plain variable member becomes empty; a plain fixed one keeps its value.
void SerialObject::makeDefault(Member& m) {
    if (m.variable) {
        m.owned.reset();
        m.data = m.defaultLength ? m.defaultBytes.data() : nullptr;
        m.length = m.defaultLength;
    } else if (m.nullable) {
        m.value = m.defaultBytes;
    }
}

// Must match what pack() writes. A null member costs only its bit; a 4-byte fixed member and a
// variable one with a 2-byte length field and 3 data bytes take 4 + 2 + 3 = 9.
size_t SerialObject::packedSize() const {
    size_t size = bitmapSize_;
    for (const Member& m : members_) {
        if (m.isNull) continue;
        size += m.size + (m.variable ? m.length : 0);
    }
    return size;
}

void SerialObject::pack(uint8_t* buffer) const {
    HV_TRACE("SerialObject::pack");
    uint8_t* p = buffer;
    std::vector<int> withData;
    uint32_t bitmap = 0;
    int bit = 0;
    bool bitmapWritten = false;
    for (int index : sendOrder_) {
        const Member& m = members_[index];
        if (m.nullable && !bitmapWritten) {
            // The bitmap goes ahead of the first nullable member; its bits are known now.
            int b = 0;
            // Bits are counted over the nullable members in send order, the same count that bit
            // keeps in the outer loop and in unpack().
            for (int j : sendOrder_) {
                if (!members_[j].nullable) continue;
                if (members_[j].isNull) bitmap |= 1u << b;
                ++b;
            }
            for (size_t i = 0; i < bitmapSize_; ++i) *p++ = uint8_t(bitmap >> (8 * i));
            bitmapWritten = true;
        }
        if (m.nullable) {
            const bool null = bitmap >> bit & 1u;
            ++bit;
            if (null) continue;
        }
        if (m.variable) {
            writeLe(p, m.size, m.length);
            p += m.size;
            if (m.length > 0) withData.push_back(index);
        } else {
            std::memcpy(p, m.value.data(), m.size);
            p += m.size;
        }
    }
    for (int index : withData) {
        const Member& m = members_[index];
        std::memcpy(p, m.data, m.length);
        p += m.length;
    }
}

// Works in two passes: the fields are first located and checked in parsed, and the members change
// only after the last check has passed.
bool SerialObject::unpack(const uint8_t* buffer, size_t length) {
    HV_TRACE("SerialObject::unpack");
    struct Parsed {
        bool isNull = false;
        const uint8_t* at = nullptr;  // fixed value or variable length field
        uint32_t length = 0;
    };
    std::vector<Parsed> parsed(members_.size());
    size_t pos = 0;
    auto take = [&](size_t n) -> const uint8_t* {
        // pos never exceeds length, so the subtraction cannot wrap, whereas pos + n could.
        if (n > length - pos) return nullptr;
        const uint8_t* at = buffer + pos;
        pos += n;
        return at;
    };
    std::vector<int> withData;
    uint32_t bitmap = 0;
    int bit = 0;
    bool bitmapRead = false;
    for (int index : sendOrder_) {
        const Member& m = members_[index];
        Parsed& out = parsed[index];
        if (m.nullable && !bitmapRead) {
            const uint8_t* bits = take(bitmapSize_);
            if (!bits) return false;
            for (size_t i = 0; i < bitmapSize_; ++i) bitmap |= uint32_t(bits[i]) << (8 * i);
            bitmapRead = true;
        }
        if (m.nullable) {
            const bool null = bitmap >> bit & 1u;
            ++bit;
            if (null) {
                out.isNull = true;
                continue;
            }
        }
        const uint8_t* at = take(m.size);
        if (!at) return false;
        out.at = at;
        if (m.variable) {
            const uint32_t n = readLe(at, m.size);
            if (n > 0x7FFFFFFFu) return false;  // a negative length
            out.length = n;
            if (n > 0) withData.push_back(index);
        }
    }
    for (int index : withData) {
        Parsed& out = parsed[index];
        const uint8_t* at = take(out.length);
        if (!at) return false;
        // Until here at pointed to the length field. For an empty member it still does, which is
        // why the length is tested before at is used below.
        out.at = at;
    }
    // The whole body is sound: take it.
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& m = members_[i];
        const Parsed& in = parsed[i];
        m.isNull = in.isNull;
        if (in.isNull) {
            makeDefault(m);
        } else if (m.variable) {
            m.owned.reset();
            m.length = in.length;
            m.data = in.length ? in.at : nullptr;
        } else {
            m.value.assign(in.at, in.at + m.size);
        }
    }
    inBuffer_ = true;
    return true;
}

// The setters call this before they change a member, so the changed object no longer depends on
// the received buffer. Null members are skipped because their data is the default.
void SerialObject::detachFromBuffer() {
    if (!inBuffer_) return;
    for (Member& m : members_) {
        if (m.variable && !m.isNull && m.length > 0 && !m.owned) {
            m.owned = copyBlock(m.data, m.length);
            m.data = m.owned.get();
        }
    }
    inBuffer_ = false;
}

// While inBuffer_ is set, variable data without an own block is either in the buffer or already a
// default. A nullable member received as an empty value also turns null here.
void SerialObject::releaseBuffer() {
    if (!inBuffer_) return;
    for (Member& m : members_) {
        if (m.variable && !m.owned) {
            makeDefault(m);
            m.isNull = m.nullable;
        }
    }
    inBuffer_ = false;
}

void SerialObject::setFixed(int member, const void* bytes) {
    if (!validMember(member) || members_[member].variable) return;
    detachFromBuffer();
    Member& m = members_[member];
    std::memcpy(m.value.data(), bytes, m.size);
    m.isNull = false;
}

void SerialObject::setVariable(int member, HvMemBlock data, uint32_t length) {
    if (!validMember(member) || !members_[member].variable) return;
    detachFromBuffer();
    Member& m = members_[member];
    m.owned = std::move(data);
    m.data = m.owned.get();
    // A null block counts as empty, whatever length came with it.
    m.length = m.data ? length : 0;
    m.isNull = false;
}

// The terminating zero is counted and sent: "abc" has length 4. A null text becomes an empty
// string of length 1, not a null member.
void SerialObject::setString(int member, const char* text) {
    const char* t = text ? text : "";
    const uint32_t n = uint32_t(std::strlen(t) + 1);
    setVariable(member, copyBlock(reinterpret_cast<const uint8_t*>(t), n), n);
}

void SerialObject::setNull(int member) {
    if (!validMember(member)) return;
    detachFromBuffer();
    Member& m = members_[member];
    makeDefault(m);
    // A plain member has no way to travel as null: it keeps the emptied value.
    m.isNull = m.nullable;
}

const void* SerialObject::getValue(int member) const {
    if (!validMember(member)) return nullptr;
    const Member& m = members_[member];
    return m.variable ? static_cast<const void*>(m.data) : static_cast<const void*>(m.value.data());
}

uint32_t SerialObject::getLength(int member) const {
    if (!validMember(member)) return 0;
    return members_[member].variable ? members_[member].length : 0;
}

bool SerialObject::isNull(int member) const { return validMember(member) && members_[member].isNull; }

// ---------------------------------------------------------------- table

HV_IMPLEMENT_DYNAMIC(SerialObjectTable, HvObject)

SerialObjectTable::~SerialObjectTable() = default;

// init() runs before the object is stored, so what get() finds has its members and defaults in
// place.
SerialObject* SerialObjectTable::add(SerialObject* object) {
    if (!object) return nullptr;
    object->init();
    objects_[object->getTypeId()].reset(object);
    return object;
}

SerialObject* SerialObjectTable::get(SobType type) const {
    auto it = objects_.find(type);
    return it == objects_.end() ? nullptr : it->second.get();
}

void SerialObjectTable::releaseBuffers() {
    for (auto& [type, object] : objects_) object->releaseBuffer();
}
