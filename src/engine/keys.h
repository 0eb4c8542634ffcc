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

// The smallest byte string greater than every string that starts with prefix,
// or nothing when there is none (the prefix is empty or all 0xFF bytes).
std::optional<std::string> prefixSuccessor(std::string_view prefix);

// Little-endian integer access to record bytes (missing bytes read as zero).
uint64_t readLittle(std::string_view bytes, size_t offset, int length);
void writeLittle(std::string* bytes, size_t offset, int length, uint64_t value);

}  // namespace engine
