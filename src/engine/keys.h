// Keys: taking an index's key from a record, and turning a key from the program
// form (segment values as the record holds them, text zero-padded) into the
// engine form that orders by memcmp: integers big-endian with signed ones'
// sign bit flipped, doubles in an order-preserving bit form, descending
// segments complemented, and for duplicate indexes the record offset appended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/description.h"

namespace engine {

enum class KeyForm { Program, Engine };

// The program form of an index's key taken from a record: each segment's bytes
// (text segments zero-filled after their terminating zero, memo segments taken
// from the variable part after recordLength). Bytes a short record lacks are zero.
std::string programKey(const IndexDesc& index, int32_t recordLength, std::string_view record);

// Program form to engine form. A key may stop early (a prefix for searches):
// whole segments are transformed, a trailing part of a segment is complemented
// when the segment is descending and otherwise kept as given. Text segments are
// zero-filled after their terminating zero, as records are.
std::string toEngineForm(const IndexDesc& index, std::string_view programKey);

// The 8-byte big-endian record offset appended to keys of duplicate indexes.
void appendOffset(std::string* key, int64_t offset);
int64_t offsetFromSuffix(std::string_view key);

// The stored form of an index's keys: the engine form without its trailing
// zero bytes (which keeps the memcmp order of keys of one length, and keeps
// keys apart), and for duplicate indexes without the record offset, which the
// key table's rid column holds; entries of a duplicate index are ordered by
// (key, rid), as their engine forms are.
std::string_view storedKey(const IndexDesc& index, std::string_view engineKey);
// A record's key in stored form into *key, whose memory is used again
// (whether the record belongs in the index, by its condition, is the
// caller's question).
void storedKeyOfRecord(const IndexDesc& index, int32_t recordLength, std::string_view record,
                       std::string* key);
// Back to the engine form: zero bytes up to the key length, and for duplicate
// indexes the record offset appended.
void engineFromStored(const IndexDesc& index, std::string_view stored, int64_t rid, std::string* out);

// A comparison of an index's entries with a bound in engine form (possibly a
// prefix, possibly reaching into a duplicate suffix), restated on the stored
// form: entries e with e op bound are those with (key, rid) op (key, rid) of the
// result, the rid taking part only for duplicate indexes. A bound shorter than
// a whole key equals no key: greater becomes at-least, at-most becomes less.
enum class Bound { AtLeast, Greater, Less, AtMost };
struct StoredBound {
    std::string key;
    int64_t rid = 0;
    Bound op = Bound::AtLeast;
};
StoredBound storedBound(const IndexDesc& index, std::string_view engineBound, Bound op);

// The smallest byte string greater than every string that starts with prefix,
// or nothing when there is none (the prefix is empty or all 0xFF bytes).
std::optional<std::string> prefixSuccessor(std::string_view prefix);

// Little-endian integer access to record bytes (missing bytes read as zero).
uint64_t readLittle(std::string_view bytes, size_t offset, int length);
void writeLittle(std::string* bytes, size_t offset, int length, uint64_t value);

}  // namespace engine
