// The engine form of a key: each segment of the program form turned into bytes
// whose memcmp order is the order of the segment's values, as the engine keeps
// them in its index files. Integers become big-endian with the sign bit flipped
// when signed (sequence numbers count as unsigned), doubles an order-preserving
// bit form, texts and bytes stay as they are, and descending segments are
// complemented.
#pragma once

#include <cstdint>
#include <vector>

class FileDefObj;

// One segment of `length` bytes of the given mode.
void segmentToEngineForm(int16_t mode, const uint8_t* source, int32_t length, uint8_t* dest);

// The whole key of index k in engine form: padded (FileDefObj::padKey), then
// each segment transformed; duplicate-offset bytes are not part of it.
std::vector<uint8_t> engineKeyForm(const FileDefObj& def, int32_t index, const uint8_t* programKey);
