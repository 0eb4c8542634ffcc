// The body of every message on a connection to the server service: a record
// of up to 32 members, each fixed-width or variable-length and each either
// always present or nullable, packed into a little-endian body.
//
// Body layout, in order:
//   1. values of the plain fixed members (declaration order);
//   2. data lengths of the plain variable members (declaration order);
//   3. with nullable members only: the null bitmap, nullable count / 8 + 1 bytes
//      (so 8 nullable members take 2 bytes), bit 0 of byte 0 for the first
//      nullable fixed member, then the other nullable fixed members, then the
//      nullable variable members; a set bit means null;
//   4. for every nullable member that is not null: its value, or its length;
//   5. the data of every variable member whose length is above 0, in the
//      order in which the lengths were written.
//
// A nullable member that is null reads as the default captured by init().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runtime/hvobject.h"
#include "runtime/memfile.h"

// The 16-bit message type id.
using SobType = uint16_t;

class SerialObject {
public:
    static constexpr int kMaxMembers = 32;
    static constexpr int kMaxNullable = 31;

    SerialObject();
    virtual ~SerialObject();
    SerialObject(const SerialObject&) = delete;
    SerialObject& operator=(const SerialObject&) = delete;

    virtual SobType getTypeId() const { return 0; }
    // Declares the members; returns the member count.
    virtual int createMembers() { return getMemberCount(); }
    // Gives the nullable members the values that become their defaults.
    virtual void setNullValues() {}

    // Called once, before any other use.
    void init();
    bool isInitialised() const { return initialised_; }

    int getMemberCount() const { return int(members_.size()); }
    size_t packedSize() const;
    // Writes packedSize() bytes.
    void pack(uint8_t* buffer) const;
    // Reads a body in place: variable data points into the buffer, which must
    // outlive the use of the values. A body whose fields, bitmap or lengths run
    // past its end, or whose lengths do not fit a signed 32-bit number, is
    // refused (false) and the object is left as it was.
    bool unpack(const uint8_t* buffer, size_t length);

    void setFixed(int member, const void* bytes);
    // The member takes the block (allocated with malloc) and its length.
    void setVariable(int member, HvMemBlock data, uint32_t length);
    void setString(int member, const char* text);
    void setNull(int member);
    // The received buffer unpack() read is about to be freed: every variable
    // member still pointing into it goes back to its default, so no later set or
    // get reads the freed bytes. Values of fixed members stay.
    virtual void releaseBuffer();

    // The member's value (fixed) or data (variable; may be null for length 0).
    const void* getValue(int member) const;
    uint32_t getLength(int member) const;
    bool isNull(int member) const;

protected:
    int addFixedMember(uint32_t size, bool nullable);
    int addVariableMember(uint32_t size, bool nullable);

private:
    struct Member {
        bool variable = false;
        uint32_t size = 0;
        bool nullable = false;
        bool isNull = false;
        std::vector<uint8_t> defaultBytes;  // a fixed member's default, or a variable one's data
        uint32_t defaultLength = 0;         // a variable member's default length
        std::vector<uint8_t> value;         // a fixed member's current value
        const uint8_t* data = nullptr;      // a variable member's current data
        uint32_t length = 0;
        HvMemBlock owned;  // set when data is the member's own block
    };

    int addMember(bool variable, uint32_t size, bool nullable);
    bool validMember(int member) const;
    // Cuts the tie to a received buffer: copies all variable data it points at.
    void detachFromBuffer();
    void makeDefault(Member& m);

    std::vector<Member> members_;
    std::vector<int> sendOrder_;
    int nullableCount_ = 0;
    size_t bitmapSize_ = 0;
    bool initialised_ = false;
    bool inBuffer_ = false;  // variable data may point into a received buffer
};

// One reusable object per message type; the table owns its objects.
class SerialObjectTable : public HvObject {
    HV_DECLARE_DYNAMIC(SerialObjectTable)
public:
    SerialObjectTable() = default;
    ~SerialObjectTable() override;
    SerialObjectTable(const SerialObjectTable&) = delete;
    SerialObjectTable& operator=(const SerialObjectTable&) = delete;

    // Initialises the object and stores it under its type id, deleting any
    // object held under that id before. Returns the object.
    SerialObject* add(SerialObject* object);
    SerialObject* get(SobType type) const;
    // Every object lets go of the received buffer it read (see releaseBuffer).
    void releaseBuffers();

private:
    std::map<SobType, std::unique_ptr<SerialObject>> objects_;
};
