// The description of a data file that the engine stores and keeps: record length
// and kind, the indexes with their key segments and conditions, and the record
// layout (field names, types and lengths) that conditions and the record layer's
// generic definitions read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Segment modes: how a key segment is taken from the record and ordered.
// Integers and doubles are stored little-endian in records and ordered by value.
enum SegmentMode : int {
    kSegBytes = 0,          // bytes as they are
    kSegUnsigned = 1,       // unsigned integer of 1, 2, 4 or 8 bytes
    kSegString = 2,         // text padded with zero bytes after its terminating zero
    kSegSerial = 3,         // the record's sequence number (unsigned, 4 or 8 bytes); the
                            // engine assigns it when a record is added
    kSegMemo = 5,           // a variable-length text: offset is its 0-based rank among the
                            // texts after the fixed part, length how much of it counts
    kSegSigned = 8,         // signed integer of 1, 2, 4 or 8 bytes
    kSegDouble = 9,         // IEEE double (8 bytes) or float (4 bytes)
    kSegDescending = 0x10,  // added to any mode: reverse order
};

// Field types of the record layout (the values the record layer passes).
enum FieldType : int {
    kFieldBool = 0x08,  // 1 byte
    kFieldChar = 0x10,  // 1 byte
    kFieldInt16 = 0x21,
    kFieldUInt16 = 0x29,
    kFieldInt32 = 0x33,
    kFieldUInt32 = 0x3B,
    kFieldDate = 0x4B,  // signed 32-bit day number
    kFieldTime = 0x53,  // unsigned 32-bit milliseconds
    kFieldDouble = 0x67,
    kFieldString = 0x90,     // fixed-length, zero-terminated text
    kFieldVarString = 0x92,  // text in the variable part after the fixed fields
};

struct Segment {
    int32_t offset = 0;
    int32_t length = 0;
    int32_t mode = kSegBytes;

    friend bool operator==(const Segment&, const Segment&) = default;
};

struct IndexDesc {
    bool duplicates = false;  // keys may repeat; entries are told apart by record offset
    int32_t keyType = 0;      // kept for the caller (compression kinds); ordering ignores it
    std::vector<Segment> segments;
    // Condition (the language of condition.h): nullopt keeps what the file has (on a
    // rebuild) or means none (on a create); an empty text removes a condition.
    std::optional<std::string> condition;

    friend bool operator==(const IndexDesc&, const IndexDesc&) = default;
};

struct FieldDesc {
    std::string name;
    int32_t type = kFieldString;
    int32_t length = 0;

    friend bool operator==(const FieldDesc&, const FieldDesc&) = default;
};

// Mode-word bits the engine looks at; any other bits are kept for the caller.
constexpr uint32_t kModeVariable = 0x4;
constexpr uint32_t kModeTransactionBits = 0x10 | 0x20;

struct FileDesc {
    int32_t recordLength = 0;  // fixed length, or the least length of a variable record
    bool variableLength = false;
    bool huge = false;      // kept for the caller (8-byte offsets); offsets are 64-bit anyway
    uint32_t fileMode = 0;  // stored mode word (transaction bits checked at open)
    // Index 0 is, by the record layer's convention, the entry-order index over the
    // sequence number; the engine treats every index alike.
    std::vector<IndexDesc> indexes;
    std::vector<FieldDesc> fields;  // record layout; needed only by conditions

    friend bool operator==(const FileDesc&, const FileDesc&) = default;
};

// Limits of this engine.
constexpr int kMaxIndexes = 64;
constexpr int kMaxSegments = 32;
constexpr int kMaxKeyLength = 1024;  // engine form, without the duplicate suffix
constexpr int kDuplicateSuffix = 8;  // big-endian record offset after a duplicate key

// Checks a description: 0 or kBadDesc with the reason in *why.
int validateDesc(const FileDesc& desc, std::string* why);

// Length of an index's key in engine form without the duplicate suffix.
int keyLength(const IndexDesc& index);

// The canonical text of the indexes (segments, duplicates, conditions) that an
// index file was built for.
std::string indexSignature(const std::vector<IndexDesc>& indexes);

}  // namespace engine
