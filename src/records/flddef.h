// The definition of one field (FldDefObj) and of one index (IndexDefObj) of a
// data file. A file definition owns them; they are built in code, written into
// and read back from the definition image of every data file, and compared
// field by field and index by index when a file is converted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DefImageWriter;
class DefImageReader;
class FileDefObj;

// Field attribute bits.
enum FldAttrib : uint32_t {
    FLD_REQUIRED = 0x1,
    FLD_LOCKED = 0x2,
    FLD_AUDITED = 0x4,
    FLD_OPTIONS_CLOSED_A = 0x400,  // with FLD_OPTIONS_CLOSED_B: a closed option list
    FLD_OPTIONS_CLOSED_B = 0x800,
    FLD_HAS_OPTIONS = 0x1000,
    FLD_MIRROR = 0x4000,
    FLD_LOOKUP_VIRTUAL = 0x8000,
    FLD_ENCRYPTED = 0x40000,
    FLD_REQUIRED_FOLLOWS = 0x80000,  // conversion: the required bit follows the program
    FLD_EXPR_VIRTUAL = 0x800000,
    FLD_STORED_VIRTUAL = 0x1000000,
    FLD_VIRTUAL_MASK = 0x1808000,
    // What a virtual field keeps of its attributes.
    FLD_KEEP_BUFFERED_VIRTUAL = 0x1B08012,
    FLD_KEEP_VIRTUAL = 0x1A08002,
};

class FldDefObj {
public:
    FldDefObj() = default;
    FldDefObj(const FldDefObj& other) { *this = other; }
    FldDefObj& operator=(const FldDefObj& other) = default;

    // Empties what describes the field; type, offset, phyNo and the second and
    // third working integers stay.
    void clear();

    // Fixes the length (and the range or decimals) that the type dictates, then
    // strips a virtual field of the attributes it cannot have.
    void setConstFldAttribs();

    void writeMem(DefImageWriter& out) const;
    void readMem(DefImageReader& in);

    // this = the program's field, other = the stored one: 0 equal, 1 the layout
    // differs, 2 only attributes or texts differ.
    int compare(const FldDefObj& other) const;

    bool isVirtual() const { return (attribs & FLD_VIRTUAL_MASK) != 0; }
    bool isBufferedVirtual() const { return (attribs & FLD_STORED_VIRTUAL) != 0; }
    // Kept in the record buffer: not virtual, or virtual with its value also stored.
    bool isStored() const { return !isVirtual() || isBufferedVirtual(); }
    bool isExprVirtual() const { return (attribs & FLD_EXPR_VIRTUAL) != 0; }
    bool isLookupVirtual() const { return (attribs & FLD_LOOKUP_VIRTUAL) != 0; }

    bool requiredSw() const { return (attribs & FLD_REQUIRED) != 0; }
    bool lockedSw() const { return (attribs & FLD_LOCKED) != 0; }
    bool mirrorSw() const { return (attribs & FLD_MIRROR) != 0; }
    bool encryptedSw() const { return (attribs & FLD_ENCRYPTED) != 0; }

    FldDefObj& setRequiredSw(bool on) { return setBit(0x1, on); }
    FldDefObj& setLockedSw(bool on) { return setBit(0x2, on); }
    FldDefObj& setFlagBit2(bool on) { return setBit(0x4, on); }
    FldDefObj& setFlagBit3(bool on) { return setBit(0x8, on); }
    FldDefObj& setFlagBit4(bool on) { return setBit(0x10, on); }
    FldDefObj& setFlagBit5(bool on) { return setBit(0x20, on); }
    FldDefObj& setFlagBit8(bool on) { return setBit(0x100, on); }
    FldDefObj& setFlagBit9(bool on) { return setBit(0x200, on); }
    FldDefObj& setFlagBit10(bool on) { return setBit(0x400, on); }
    FldDefObj& setFlagBit11(bool on) { return setBit(0x800, on); }
    FldDefObj& setFlagBit12(bool on) { return setBit(0x1000, on); }
    FldDefObj& setFlagBit13(bool on) { return setBit(0x2000, on); }
    FldDefObj& setMirrorSw(bool on) { return setBit(0x4000, on); }
    FldDefObj& setVirtualSw(bool on) { return setBit(0x8000, on); }
    FldDefObj& setFlagBit16(bool on) { return setBit(0x10000, on); }
    FldDefObj& setFlagBit17(bool on) { return setBit(0x20000, on); }
    FldDefObj& setEncryptedSw(bool on) { return setBit(0x40000, on); }
    FldDefObj& setFlagBit19(bool on) { return setBit(0x80000, on); }
    FldDefObj& setFlagBit20(bool on) { return setBit(0x100000, on); }
    FldDefObj& setVirtualExprSw(bool on) { return setBit(0x800000, on); }
    FldDefObj& setStoredVirtualSw(bool on) { return setBit(0x1000000, on); }

    uint32_t attribs = 0;
    int32_t work1 = 0;       // working integers: copied, never stored nor compared
    int32_t apiInfoSw = 0;   // set to 1 by a file definition's setApiInfo
    int32_t apiInfo2Sw = 0;  // the second such mark
    int32_t work3 = 0;
    int32_t type = 0;  // field type code 0-41
    std::string workText;
    std::string name;  // the field ID
    std::string desc;
    std::string auxText1;
    int32_t length = 0;  // bytes in the record; for memo types the longest text
    int32_t offset = 0;  // byte offset; for a stored memo field its 1-based rank
    int32_t phyNo = 0;   // 1-based physical field number
    int32_t decimals = 0;
    int32_t auxInt = 0;
    int32_t lookupNo = 0;
    std::string defaultText;
    std::string minText;
    std::string maxText;
    std::string linkFld;  // lookup-virtual: the field of this record that links
    std::string srcFld;   // lookup-virtual: the field read in the looked-up record
    std::string auxText2;
    std::vector<std::string> options;
    std::string expr;  // expression-computed field
    FileDefObj* owner = nullptr;

private:
    FldDefObj& setBit(uint32_t bit, bool on) {
        attribs = on ? (attribs | bit) : (attribs & ~bit);
        return *this;
    }
};

// Index attribute bits.
enum IndexAttrib : uint32_t {
    IDX_DUPLICATES = 0x1,
    IDX_PROGRAM = 0x2,  // defined by the program in a user-customisable definition
    IDX_COMPRESS = 0x4,
    IDX_CONDITIONAL = 0x8,
    IDX_TEMPORARY = 0x10,
};

// The field name of a segment over the record's sequence number.
inline constexpr const char* ENTRY_ORDER_SEG = "Entry Order";

class IndexDefObj {
public:
    struct SegInfo {
        int32_t length = 0;      // 0 = the whole field, else at most this many bytes
        int32_t descending = 0;  // 1 = descending
        std::string fldName;     // a field of the definition, or "Entry Order"
        bool operator==(const SegInfo& other) const = default;
    };

    IndexDefObj() = default;
    IndexDefObj(const IndexDefObj&) = default;
    IndexDefObj& operator=(const IndexDefObj&) = default;

    void clear();

    void writeMem(DefImageWriter& out) const;
    void readMem(DefImageReader& in);

    // this = the stored index, other = the program's: 0 equal, 1 the key differs,
    // 2 only the naming differs, 3 incompatible (the condition differs).
    int compare(const IndexDefObj& other) const;

    bool duplicateSw() const { return (attribs & IDX_DUPLICATES) != 0; }
    bool programSw() const { return (attribs & IDX_PROGRAM) != 0; }
    bool compressSw() const { return (attribs & IDX_COMPRESS) != 0; }
    bool conditionalSw() const { return (attribs & IDX_CONDITIONAL) != 0; }
    bool temporarySw() const { return (attribs & IDX_TEMPORARY) != 0; }

    IndexDefObj& setDuplicateSw(bool on) { return setBit(IDX_DUPLICATES, on); }
    IndexDefObj& setFlagBit1(bool on) { return setBit(IDX_PROGRAM, on); }
    IndexDefObj& setCompressSw(bool on) { return setBit(IDX_COMPRESS, on); }
    IndexDefObj& setConditionalSw(bool on) { return setBit(IDX_CONDITIONAL, on); }
    IndexDefObj& setTemporarySw(bool on) { return setBit(IDX_TEMPORARY, on); }

    uint32_t attribs = 0;
    std::string name;
    std::string desc;
    std::string condExpr;
    int32_t ctKeyNo = 0;  // engine key number of a temporary index; not stored
    std::vector<SegInfo> segs;

private:
    IndexDefObj& setBit(uint32_t bit, bool on) {
        attribs = on ? (attribs | bit) : (attribs & ~bit);
        return *this;
    }
};
