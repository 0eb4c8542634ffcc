/*
 * Copies index keys out of record bytes and reshapes them so that plain byte comparison gives the
 * index's order. A key passes from fillProgramKey through transformSegment to storedKey, which
 * trims it; storedKeyOfRecord takes these steps in one reused buffer, while programKey and
 * toEngineForm stop between them. storedBound trims a search bound the same way and adjusts its
 * comparison to match. No state is kept between calls. Buffers are sized by keyLength and filled
 * segment by segment without a check, so the segment lengths must not add up to more.
 */
#include "engine/keys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace engine {

namespace {

// The rank-th zero-terminated text of the variable part.
std::string_view memoText(std::string_view record, int32_t recordLength, int rank) {
    if (record.size() <= size_t(recordLength)) return {};
    std::string_view rest = record.substr(size_t(recordLength));
    for (int i = 0; i < rank; ++i) {
        size_t end = rest.find('\0');
        if (end == std::string_view::npos) return {};
        rest.remove_prefix(end + 1);
    }
    // A last text without a terminating zero runs to the record's end.
    size_t end = rest.find('\0');
    return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// Clears what follows the first zero, so that texts equal up to their terminator give equal key
// bytes. A text filling all n bytes has no zero and stays as it is.
void padString(char* p, size_t n) {
    void* z = std::memchr(p, 0, n);
    if (z != nullptr) {
        char* zp = static_cast<char*>(z);
        std::memset(zp, 0, n - size_t(zp - p));
    }
}

// One whole segment of a key from program to engine form, in place.
void transformSegment(const Segment& s, char* p) {
    int base = s.mode & ~kSegDescending;
    size_t n = size_t(s.length);
    switch (base) {
        case kSegUnsigned:
        case kSegSerial:
        case kSegSigned: {
            std::reverse(p, p + n);
            // With the sign bit flipped negatives sort first: in 4 bytes, -1 becomes 7F FF FF FF
            // and 1 becomes 80 00 00 01.
            if (base == kSegSigned) p[0] = char(uint8_t(p[0]) ^ 0x80);
            break;
        }
        case kSegDouble: {
            uint64_t bits = 0;
            for (size_t i = 0; i < n; ++i) bits |= uint64_t(uint8_t(p[i])) << (8 * i);
            uint64_t sign = uint64_t(1) << (8 * n - 1);
            // Shifting a 64-bit value by 64 is undefined, so the 8-byte mask is written out.
            uint64_t mask = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
            // Negatives are complemented, so the larger magnitude sorts lower; the others only
            // gain the sign bit. In 8 bytes, -1.0 (BFF0...) becomes 400F... and 1.0 (3FF0...)
            // becomes BFF0....
            bits = (bits & sign) ? (~bits & mask) : (bits | sign);
            for (size_t i = 0; i < n; ++i) p[i] = char(uint8_t(bits >> (8 * (n - 1 - i))));
            break;
        }
        case kSegString:
        case kSegMemo:
            padString(p, n);
            break;
        default:
            break;
    }
    // Complementing comes last, since it reverses whatever ascending order the bytes already have.
    if (s.mode & kSegDescending) {
        for (size_t i = 0; i < n; ++i) p[i] = char(~uint8_t(p[i]));
    }
}

// The program form of the record's key into key, keyLength(index) bytes
// already zero.
void fillProgramKey(const IndexDesc& index, int32_t recordLength, std::string_view record, char* key) {
    size_t at = 0;
    for (const Segment& s : index.segments) {
        int base = s.mode & ~kSegDescending;
        // For a memo segment, offset is the text's rank in the variable part, not a byte position.
        if (base == kSegMemo) {
            // A record may lack its text: the segment stays zero.
            std::string_view text = memoText(record, recordLength, s.offset);
            if (!text.empty()) std::memcpy(key + at, text.data(), std::min(text.size(), size_t(s.length)));
        } else if (size_t(s.offset) < record.size()) {
            size_t n = std::min(size_t(s.length), record.size() - size_t(s.offset));
            std::memcpy(key + at, record.data() + s.offset, n);
            if (base == kSegString) padString(key + at, size_t(s.length));
        }
        // Advances even when nothing was copied, so later segments keep their fixed places.
        at += size_t(s.length);
    }
}

}  // namespace

// The bytes 34 12 read as 0x1234. Nothing is sign-extended, and length may be at most 8.
uint64_t readLittle(std::string_view bytes, size_t offset, int length) {
    uint64_t v = 0;
    for (int i = 0; i < length; ++i) {
        size_t at = offset + size_t(i);
        if (at < bytes.size()) v |= uint64_t(uint8_t(bytes[at])) << (8 * i);
    }
    return v;
}

void writeLittle(std::string* bytes, size_t offset, int length, uint64_t value) {
    if (bytes->size() < offset + size_t(length)) bytes->resize(offset + size_t(length), '\0');
    for (int i = 0; i < length; ++i) (*bytes)[offset + size_t(i)] = char(uint8_t(value >> (8 * i)));
}

std::string programKey(const IndexDesc& index, int32_t recordLength, std::string_view record) {
    std::string key(size_t(keyLength(index)), '\0');
    fillProgramKey(index, recordLength, record, key.data());
    return key;
}

std::string toEngineForm(const IndexDesc& index, std::string_view programKey) {
    std::string out(programKey);  // beyond the segments: a duplicate suffix, kept
    size_t at = 0;
    for (const Segment& s : index.segments) {
        if (at >= out.size()) break;
        size_t n = size_t(s.length);
        // Only a whole segment can be reversed or have its sign flipped; a cut one has no known
        // last byte.
        if (at + n <= out.size()) {
            transformSegment(s, &out[at]);
        } else if (s.mode & kSegDescending) {
            for (size_t i = at; i < out.size(); ++i) out[i] = char(~uint8_t(out[i]));
        }
        at += n;
    }
    return out;
}

void appendOffset(std::string* key, int64_t offset) {
    for (int i = 7; i >= 0; --i) key->push_back(char(uint8_t(uint64_t(offset) >> (8 * i))));
}

// The last 8 bytes are taken whatever they are, so the key must really carry a suffix; a key under
// 8 bytes gives 0.
int64_t offsetFromSuffix(std::string_view key) {
    if (key.size() < size_t(kDuplicateSuffix)) return 0;
    uint64_t v = 0;
    for (size_t i = key.size() - kDuplicateSuffix; i < key.size(); ++i) v = (v << 8) | uint8_t(key[i]);
    return int64_t(v);
}

std::string_view storedKey(const IndexDesc& index, std::string_view engineKey) {
    // The offset suffix is cut off first, or its bytes would hide the key's own trailing zeros
    // from the trim. The result is a view into engineKey.
    std::string_view key = engineKey.substr(0, std::min(engineKey.size(), size_t(keyLength(index))));
    size_t n = key.size();
    while (n > 0 && key[n - 1] == '\0') --n;
    return key.substr(0, n);
}

void storedKeyOfRecord(const IndexDesc& index, int32_t recordLength, std::string_view record,
                       std::string* key) {
    key->assign(size_t(keyLength(index)), '\0');
    fillProgramKey(index, recordLength, record, key->data());
    size_t at = 0;
    for (const Segment& s : index.segments) {
        transformSegment(s, key->data() + at);
        at += size_t(s.length);
    }
    // storedKey returns a front part of this same buffer, so cutting to its size is enough.
    key->resize(storedKey(index, *key).size());
}

void engineFromStored(const IndexDesc& index, std::string_view stored, int64_t rid, std::string* out) {
    out->assign(stored);
    out->resize(std::max(stored.size(), size_t(keyLength(index))), '\0');
    if (index.duplicates) appendOffset(out, rid);
}

StoredBound storedBound(const IndexDesc& index, std::string_view engineBound, Bound op) {
    const size_t length = size_t(keyLength(index));
    const size_t whole = length + (index.duplicates ? kDuplicateSuffix : 0);
    // Trimming can make a short bound equal a longer key: bound 41 and key 41 00 are both stored
    // as 41. The key is the greater, so Greater must let equality in and AtMost must shut it out.
    if (engineBound.size() < whole) {
        if (op == Bound::Greater) op = Bound::AtLeast;
        if (op == Bound::AtMost) op = Bound::Less;
    }
    StoredBound b;
    b.key.assign(storedKey(index, engineBound));
    b.op = op;
    if (index.duplicates && engineBound.size() > length) {
        // The offset part, zero-filled to its 8 bytes, compares as the offset does.
        uint64_t rid = 0;
        for (size_t i = 0; i < size_t(kDuplicateSuffix); ++i) {
            size_t at = length + i;
            rid = (rid << 8) | (at < engineBound.size() ? uint8_t(engineBound[at]) : 0u);
        }
        if (rid > uint64_t(INT64_MAX)) {
            // Beyond every offset: at-least it is greater than the largest, less it
            // is at most the largest.
            rid = uint64_t(INT64_MAX);
            // Greater and AtMost stay as they are: past the largest offset, they already select
            // none and all of that key's entries.
            if (b.op == Bound::AtLeast) b.op = Bound::Greater;
            if (b.op == Bound::Less) b.op = Bound::AtMost;
        }
        b.rid = int64_t(rid);
    }
    return b;
}

std::optional<std::string> prefixSuccessor(std::string_view prefix) {
    std::string s(prefix);
    while (!s.empty() && uint8_t(s.back()) == 0xFF) s.pop_back();
    if (s.empty()) return std::nullopt;
    // The last byte is below FF here, so it cannot wrap: 41 FF gives 42.
    s.back() = char(uint8_t(s.back()) + 1);
    return s;
}

}  // namespace engine
