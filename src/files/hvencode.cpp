/*
 * Turns a byte buffer into a text that carries its own method character, and turns such a text
 * back into the bytes. encode first compresses when asked and then packs the payload into
 * characters; decode goes the other way, unpacking the characters and then passing the result to
 * decompress. compress and decompress also work without the text stage, and the header that one
 * writes tells the other how to read the block. No state is kept between calls. Results are built
 * in local buffers and moved to the caller on success, so a failed call hands over no partial
 * data.
 */
#include "files/hvencode.h"

#include <climits>
#include <cstring>

#include "coder/coder.h"
#include "runtime/trace.h"

namespace hvencode {

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One past the 6-bit values 0 to 63, so padding cannot be mistaken for data; kInvalid is negative
// for the same reason.
constexpr int kPad = 64;
constexpr int kInvalid = -1;

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return kPad;
    return kInvalid;
}

// Works on the unsigned value byte by byte, so the layout does not depend on the machine's byte
// order: 300 is stored as 2C 01 00 00.
void putInt32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t getInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

void writeHeader(uint8_t* block, int method, int32_t unpacked, int32_t packed) {
    block[0] = static_cast<uint8_t>(method);
    putInt32(block + 1, unpacked);
    putInt32(block + 5, packed);
    // The block comes from malloc with arbitrary contents and may end up in an encoded text, so
    // the reserved bytes are set explicitly.
    block[9] = 0;
    block[10] = 0;
}

// malloc(0) may return null; asking for at least one byte lets callers take a null buffer as a
// failed allocation and nothing else.
MallocBuffer allocate(size_t n) { return MallocBuffer(static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n))); }

void packBase64(const uint8_t* p, size_t n, std::string& out) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (n - i == 1) {
        // One byte is left: its 8 bits fill one character and the top of a second, and padding
        // completes the quad. The byte 0x4D gives the values 19 and 16, written as TQ==.
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (n - i == 2) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
}

// Each block of up to 7 bytes is one bit string, cut into 7-bit groups, each
// stored as 0x80 | group; the unused low bits of a last group are zero.
void pack7in8(const uint8_t* p, size_t n, std::string& out) {
    for (size_t at = 0; at < n; at += 7) {
        size_t k = n - at < 7 ? n - at : 7;
        uint64_t bits = 0;
        for (size_t j = 0; j < k; j++) bits = bits << 8 | p[at + j];
        size_t totalBits = 8 * k;
        // For 1 to 7 bytes, k + 1 groups are just enough to hold 8k bits. A single 0xFF is shifted
        // left by 14 - 8 = 6 to 0x3FC0 and goes out as the characters 0xFF and 0xC0.
        size_t groups = k + 1;
        bits <<= 7 * groups - totalBits;  // zero bits to fill the last group
        for (size_t g = 0; g < groups; g++)
            out += static_cast<char>(0x80 | ((bits >> (7 * (groups - 1 - g))) & 0x7F));
    }
}

// Base64 after the method character; -1 when a quad holds a character outside
// the alphabet. The first padding character ends the decoding.
int unpackBase64(const std::string& text, uint8_t* out) {
    int produced = 0;
    for (size_t at = 1; at + 4 <= text.size(); at += 4) {
        int v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = base64Value(static_cast<unsigned char>(text[at + static_cast<size_t>(k)]));
            // The whole quad is checked, including characters that stand behind a padding
            // character.
            if (v[k] == kInvalid) return -1;
        }
        int have = 0;
        while (have < 4 && v[have] != kPad) have++;
        uint32_t bits = 0;
        for (int k = 0; k < 4; k++) bits = bits << 6 | static_cast<uint32_t>(k < have ? v[k] : 0);
        // The data characters before the padding give one byte fewer than their number: TQ== has
        // two, 19 and 16, and bits >> 16 yields the single byte 0x4D. With fewer than two, nothing
        // is produced.
        for (int k = 0; k < have - 1; k++) out[produced++] = static_cast<uint8_t>(bits >> (16 - 8 * k));
        if (have < 4) break;
    }
    return produced;
}

int unpack7in8(const std::string& text, uint8_t* out) {
    int produced = 0;
    const size_t end = text.size();
    for (size_t at = 1; at < end; at += 8) {
        // Each byte straddles two neighbouring groups, so the next character must exist. A last
        // character without a partner adds nothing and is not an error.
        for (size_t j = 0; j < 7 && at + j + 1 < end; j++) {
            unsigned c = static_cast<unsigned char>(text[at + j]);
            unsigned d = static_cast<unsigned char>(text[at + j + 1]) & 0x7F;
            // Shifting by j + 1 pushes out the marker bit and the bits used by the byte before,
            // and the next group supplies the low j + 1 bits. For 0xFF 0xC0 at j = 0, 0xFE | 1
            // restores 0xFF.
            out[produced++] = static_cast<uint8_t>(((c << (j + 1)) & 0xFF) | (d >> (6 - j)));
        }
    }
    return produced;
}

}  // namespace

bool getMethods(const std::string& text, int& packing, int& compression) {
    HV_TRACE("getMethods");
    if (text.empty()) return false;
    unsigned m = static_cast<unsigned char>(text[0]);
    // Both outputs are set before the check, so they hold the raw nibbles even when the answer is
    // false; an empty text leaves them alone. 0x32 splits into packing 2 and compression 3.
    packing = static_cast<int>(m & 0x0F);
    compression = static_cast<int>(m >> 4);
    return compression >= CompressNone && compression <= CompressZlib &&
           (packing == PackBase64 || packing == Pack7in8);
}

int getEncodedLength(int length, int packing) {
    HV_TRACE("getEncodedLength");
    if (length < 0) return -1;
    // Computed in 64 bits, because n * 8 would overflow an int for large lengths. Four bytes take
    // 4 * 2 + 1 = 9 characters in Base64 and 38 / 7 + 1 = 6 in the 7-bit packing.
    int64_t n = length;
    int64_t chars;
    if (packing == PackBase64)
        chars = 4 * ((n + 2) / 3) + 1;
    else if (packing == Pack7in8)
        chars = (n * 8 + 6) / 7 + 1;
    else
        return -1;
    return chars > INT_MAX ? -1 : static_cast<int>(chars);
}

bool encode(const void* bytes, int length, std::string& text, int packing, int compression) {
    HV_TRACE("encode");
    // Tested before the pointer, so a null pointer with length 0 is valid input; packing and
    // compression are not looked at in this case.
    if (length == 0) {
        text.clear();
        return true;
    }
    if (bytes == nullptr || length < 0) return false;

    const uint8_t* payload = static_cast<const uint8_t*>(bytes);
    int payloadLength = length;
    MallocBuffer block;
    if (compression != CompressNone) {
        int n = compress(bytes, length, block, compression);
        if (n < 0) return false;
        if (n > 0) {
            payload = block.get();
            payloadLength = n;
        }
    }
    // Counted from the payload, which is the whole block, header included, once compression has
    // run. An unknown packing ends here, so the else below can only mean the 7-bit form.
    int chars = getEncodedLength(payloadLength, packing);
    if (chars <= 0) return false;

    std::string out;
    out.reserve(static_cast<size_t>(chars));
    out += static_cast<char>(packing | compression << 4);
    if (packing == PackBase64)
        packBase64(payload, static_cast<size_t>(payloadLength), out);
    else
        pack7in8(payload, static_cast<size_t>(payloadLength), out);
    text = std::move(out);
    return true;
}

int decode(const std::string& text, MallocBuffer& buffer) {
    HV_TRACE("decode");
    buffer.reset();
    // Comes before the method check, so a single character gives 0 even when it names no valid
    // method.
    if (text.size() <= 1) return 0;
    int packing = 0;
    int compression = 0;
    if (!getMethods(text, packing, compression)) return -1;
    if (text.size() > static_cast<size_t>(INT_MAX)) return -1;

    const size_t length = text.size();
    MallocBuffer decoded;
    int count;
    if (packing == PackBase64) {
        // A valid text is the method character plus whole quads, so its length leaves 1 when
        // divided by 4.
        if (length % 4 != 1) return -1;
        // An upper bound: 5 characters allow 15 / 4 = 3 bytes, and the unpacker returns the exact
        // count. The 7-bit branch sizes its buffer in the same way.
        decoded = allocate(3 * length / 4);
        if (!decoded) return -1;
        count = unpackBase64(text, decoded.get());
    } else {
        decoded = allocate((7 * length + 7) / 8);
        if (!decoded) return -1;
        count = unpack7in8(text, decoded.get());
    }
    if (count < 0) return -1;

    if (compression != CompressNone) {
        MallocBuffer restored;
        int n = decompress(decoded.get(), count, restored);
        if (n < 0) return -1;
        // When decompress answers 0 for a block marked as uncompressed, there is no restored
        // buffer, and the decoded bytes are passed on as they are.
        if (n > 0) {
            buffer = std::move(restored);
            return n;
        }
    }
    buffer = std::move(decoded);
    return count;
}

int compress(const void* bytes, int length, MallocBuffer& block, int method) {
    HV_TRACE("compress");
    block.reset();
    if (bytes == nullptr || length <= 0) return -1;
    switch (method) {
        case CompressNone:
            return 0;
        case CompressArchive: {
            // The returned size is an int that includes the header, so a length too close to
            // INT_MAX is refused before the sum can overflow.
            if (length > INT_MAX - kBlockHeaderSize) return -1;
            MallocBuffer out = allocate(static_cast<size_t>(length) + kBlockHeaderSize);
            if (!out) return -1;
            int r = coder::compressBuffer(static_cast<const uint8_t*>(bytes), out.get() + kBlockHeaderSize,
                                          length);
            // The header is filled in after the coder has run, since the packed length is known
            // only then. If 100 bytes pack to 60, the header says 100 and 60 and the result is 71;
            // if they cannot be packed, it says 0 and 100 and the result is 111.
            int32_t unpacked = length;
            int32_t packed = r;
            if (r == coder::Unpackable) {
                // The coder left the bytes as they are behind the header.
                unpacked = 0;
                packed = length;
            } else if (r <= 0) {
                return -1;
            }
            writeHeader(out.get(), CompressArchive, unpacked, packed);
            block = std::move(out);
            return packed + kBlockHeaderSize;
        }
        case CompressZlib: {
            HVZlib zlib(bytes, length);
            MallocBuffer stream;
            int packed = zlib.compress(stream, Z_DEFAULT_COMPRESSION);
            // A zlib failure is recognised by the error text; the size limit again protects the
            // sum with the header.
            if (!zlib.errorText().empty() || packed > INT_MAX - kBlockHeaderSize) return -1;
            MallocBuffer out = allocate(static_cast<size_t>(packed) + kBlockHeaderSize);
            if (!out) return -1;
            writeHeader(out.get(), CompressZlib, length, packed);
            std::memcpy(out.get() + kBlockHeaderSize, stream.get(), static_cast<size_t>(packed));
            block = std::move(out);
            return packed + kBlockHeaderSize;
        }
        default:
            return -1;
    }
}

int decompress(const void* block, int blockLength, MallocBuffer& buffer) {
    HV_TRACE("decompress");
    buffer.reset();
    if (block == nullptr || blockLength < 1) return -1;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    int method = b[0];
    if (method == CompressNone) return 0;
    if (method != CompressArchive && method != CompressZlib) return -1;
    // The lengths at offsets 1 and 5 may be read only once a full header is present. This also
    // keeps blockLength - kBlockHeaderSize from going negative in the range check.
    if (blockLength < kBlockHeaderSize) return -1;
    int32_t unpacked = getInt32(b + 1);
    int32_t packed = getInt32(b + 5);
    // The packed data must lie inside the block.
    if (packed < 0 || packed > blockLength - kBlockHeaderSize) return -1;
    const uint8_t* data = b + kBlockHeaderSize;

    // The bytes a block restores are bounded by its own unpacked length, which
    // is never more than the form keeps: a small block is never let grow into
    // gigabytes.
    if (unpacked < 0 || unpacked > kMostUnpackedBytes) return -1;

    if (method == CompressArchive) {
        if (packed <= 0) return -1;
        if (unpacked == 0) {
            MallocBuffer out = allocate(static_cast<size_t>(packed));
            if (!out) return -1;
            std::memcpy(out.get(), data, static_cast<size_t>(packed));
            buffer = std::move(out);
            return packed;
        }
        // The extra byte takes a terminating zero that is not counted in the result. Stored blocks
        // and uncompressed texts come back without one, so the returned count is what bounds the
        // data.
        MallocBuffer out = allocate(static_cast<size_t>(unpacked) + 1);
        if (!out) return -1;
        if (coder::decompressBuffer(data, out.get(), unpacked, packed) != coder::Ok) return -1;
        out[static_cast<size_t>(unpacked)] = 0;
        buffer = std::move(out);
        return unpacked;
    }

    HVZlib zlib(data, packed);
    MallocBuffer out;
    // The header's unpacked length is passed as the limit, while the count returned is what the
    // stream really gave.
    int n = zlib.decompress(out, size_t(unpacked));
    if (!zlib.errorText().empty()) return -1;
    out[static_cast<size_t>(n)] = 0;  // the buffer keeps a byte to spare
    buffer = std::move(out);
    return n;
}

}  // namespace hvencode
