// The encoded-string form: any byte buffer as one text value that can be kept
// wherever the suite stores strings. The first character names the method: its
// low nibble the packing (1 Base64, 2 seven bytes in eight characters), its high
// nibble the compression (1 none, 2 archive coder, 3 zlib). The six valid method
// characters are 0x11, 0x12, 0x21, 0x22, 0x31 and 0x32; an empty buffer is the
// empty text.
//
// A compressed payload is a block: method byte (2 or 3), unpacked length and
// packed length (signed 32-bit little-endian), 2 reserved bytes, then the packed
// data. An archive-coder block with unpacked length 0 holds the bytes unpacked.
//
// The texts use characters 0x80-0xFF (7-in-8 packing) and must be kept byte for
// byte.
#pragma once

#include <cstdint>
#include <string>

#include "files/hvzlib.h"

namespace hvencode {

enum Packing : int { PackBase64 = 1, Pack7in8 = 2 };
enum Compression : int { CompressNone = 1, CompressArchive = 2, CompressZlib = 3 };

constexpr int kBlockHeaderSize = 11;
// The most bytes a block restores: the values kept in this form (key pairs,
// stored secrets, small settings blobs) are a few KiB; a block claiming more
// is refused before anything is unpacked.
constexpr int32_t kMostUnpackedBytes = 16 << 20;

// Splits the method character; true when the text is not empty and names a valid
// packing and compression.
bool getMethods(const std::string& text, int& packing, int& compression);

// Characters of the encoded text, method character included; -1 for an unknown
// packing (or a length beyond what a text can hold).
int getEncodedLength(int length, int packing);

// Writes the encoded string of the bytes into text. False on failure, with text
// left unchanged.
bool encode(const void* bytes, int length, std::string& text, int packing, int compression);

// Decodes into a new buffer: the byte count; 0 for a text of 0 or 1 characters
// (no buffer); -1 on failure (no buffer).
int decode(const std::string& text, MallocBuffer& buffer);

// The compressed block of the bytes: its size, header included; 0 for method 1
// (nothing to do, no block); -1 on failure.
int compress(const void* bytes, int length, MallocBuffer& block, int method);

// Restores the bytes of a block of blockLength bytes: their count; 0 for a block
// whose method byte is 1 (no buffer); -1 on failure. A block whose lengths point
// past its end, that claims more than kMostUnpackedBytes, or whose zlib stream
// restores more than its unpacked length is refused.
int decompress(const void* block, int blockLength, MallocBuffer& buffer);

}  // namespace hvencode
