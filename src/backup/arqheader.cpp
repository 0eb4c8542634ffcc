// The bytes of an entry header: writing them for a record and reading them back.
#include <algorithm>
#include <cstring>

#include "backup/arqinternal.h"

namespace arqdetail {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Each byte is widened to unsigned before its shift; as a signed int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint8_t kMagic[4] = {0x67, 0x57, 0x04, 0x01};

}  // namespace

// A name that is too long returns false before out is touched. Separators are stored as '/', and
// readHeaderFrom turns them back into '\\', so a '/' in the record does not survive the round
// trip.
bool headerBytes(const ArqEntryRecord& r, std::vector<uint8_t>& out) {
    std::string name = r.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() > kArqMaxName) return false;
    out.assign(kArqHeaderFixed + name.size() + kArqTrailer, 0);
    uint8_t* p = out.data();
    std::memcpy(p, kMagic, 4);
    p[4] = kArqVersionMade;
    p[5] = r.versionNeeded == 0 ? kArqVersionMade : uint8_t(r.versionNeeded);
    put16(p + 6, uint32_t(name.size()));
    std::memcpy(p + 8, name.data(), name.size());
    // The fields after the name are placed from its end, at the same offsets readHeaderFrom uses
    // on its trailer array; a field moved here must move there too.
    uint8_t* t = p + 8 + name.size();
    put32(t + 0, r.modTime);
    put16(t + 4, r.mode);
    put16(t + 6, uint32_t(r.userId));
    put16(t + 8, uint32_t(r.groupId));
    put32(t + 10, r.packedSize);
    put32(t + 14, r.unpackedSize);
    put32(t + 18, r.crc);
    t[22] = uint8_t(r.method);
    t[23] = uint8_t(r.writerMark);
    t[24] = uint8_t(r.flags);
    t[25] = uint8_t(r.reserved1);
    std::memcpy(t + 26, r.checkBytes, 4);
    t[30] = r.reserved2;
    // The extra length is written as zero, so a header that was read with extra bytes comes out
    // shorter when written again.
    put16(t + 31, 0);
    return true;
}

// The record is filled step by step, so a failure can leave it partly changed; the name is set
// only after the whole header was read.
int readHeaderFrom(platform::File& f, ArqEntryRecord& r) {
    uint8_t fixed[kArqHeaderFixed];
    long got = readSome(f, fixed, sizeof fixed);
    if (got != long(sizeof fixed) || std::memcmp(fixed, kMagic, 4) != 0)
        return f.tell() == 0 ? ARQ_NOT_ARCHIVE : ARQ_BAD_HEADER;
    r.versionMade = fixed[4];
    r.versionNeeded = fixed[5];
    // The high nibble is the major version and the low one the minor: 0x31 passes as 3.1, while
    // 0x32 and 0x40 are refused.
    int major = fixed[5] >> 4, minor = fixed[5] & 0x0F;
    if (major > 3 || (major == 3 && minor > 1)) return ARQ_NEWER_VERSION;
    uint32_t n = get16(fixed + 6);
    if (n > kArqMaxName) {
        r.nameLength = 0;
        return ARQ_BAD_HEADER;
    }
    std::string name(n, '\0');
    if (n > 0 && readSome(f, name.data(), n) != long(n)) return ARQ_BAD_HEADER;
    uint8_t t[kArqTrailer];
    if (readSome(f, t, sizeof t) != long(sizeof t)) return ARQ_BAD_HEADER;
    r.nameLength = int(n);
    r.modTime = get32(t + 0);
    r.mode = uint16_t(get16(t + 4));
    r.userId = int(get16(t + 6));
    r.groupId = int(get16(t + 8));
    r.packedSize = get32(t + 10);
    r.unpackedSize = get32(t + 14);
    r.crc = get32(t + 18);
    r.method = t[22];
    r.writerMark = t[23];
    r.flags = t[24];
    r.reserved1 = t[25];
    std::memcpy(r.checkBytes, t + 26, 4);
    r.reserved2 = t[30];
    r.extraLength = int(get16(t + 31));
    // The extra bytes are read only to move past them, leaving the file at the first byte after
    // the header.
    if (r.extraLength > 0) {
        std::vector<uint8_t> extra(size_t(r.extraLength));
        if (readSome(f, extra.data(), extra.size()) != long(extra.size())) return ARQ_BAD_HEADER;
    }
    std::replace(name.begin(), name.end(), '/', '\\');
    r.name = std::move(name);
    // An empty name marks the end of the archive, reported only after its trailer was consumed.
    return n == 0 ? ARQ_END : ARQ_OK;
}

// Success means the buffer took the bytes; a disk error may show only at a later flush.
int writeHeaderTo(Writer& w, const ArqEntryRecord& r) {
    std::vector<uint8_t> bytes;
    if (!headerBytes(r, bytes)) return ARQ_BAD_ARGUMENT;
    if (!w.put(bytes.data(), bytes.size())) return w.error();
    return ARQ_OK;
}

}  // namespace arqdetail
