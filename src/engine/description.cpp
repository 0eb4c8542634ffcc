/*
 * Decides whether a description of records, indexes and fields holds together, and turns a list of
 * indexes into text. Validation goes from the record length through the indexes to the fields and
 * stops at the first fault, which it describes to the caller. Each segment is judged alone against
 * the record before the lengths of an index are summed. The description is only read, and no state
 * is kept between calls.
 */
#include "engine/description.h"

#include "engine/errors.h"

namespace engine {

namespace {

constexpr int32_t kMaxRecordLength = 1 << 24;

bool segmentOk(const Segment& s, const FileDesc& desc, std::string* why) {
    // The descending flag is set aside, so a segment is judged by its kind alone in either
    // direction.
    int base = s.mode & ~kSegDescending;
    if ((s.mode & ~(kSegDescending | 0xF)) != 0) {
        *why = "unknown segment mode " + std::to_string(s.mode);
        return false;
    }
    if (s.length < 1 || s.offset < 0) {
        *why = "segment offset or length out of range";
        return false;
    }
    switch (base) {
        case kSegBytes:
        case kSegString:
            break;
        case kSegUnsigned:
        case kSegSigned:
            if (s.length != 1 && s.length != 2 && s.length != 4 && s.length != 8) {
                *why = "integer segment of " + std::to_string(s.length) + " bytes";
                return false;
            }
            break;
        case kSegSerial:
        case kSegDouble:
            if (s.length != 4 && s.length != 8) {
                *why = "segment of " + std::to_string(s.length) + " bytes for mode " + std::to_string(base);
                return false;
            }
            break;
        case kSegMemo:
            if (!desc.variableLength) {
                *why = "variable-length text segment in a file of fixed-length records";
                return false;
            }
            return true;  // offset is a rank, not a byte offset
        default:
            *why = "unknown segment mode " + std::to_string(s.mode);
            return false;
    }
    // The sum is taken in 64 bits so that a huge offset cannot wrap around. In a record of 100
    // bytes, offset 96 with length 4 ends at 100 and passes, while offset 97 is refused.
    if (int64_t(s.offset) + s.length > desc.recordLength) {
        *why = "segment at " + std::to_string(s.offset) + " runs past the record length";
        return false;
    }
    return true;
}

}  // namespace

int keyLength(const IndexDesc& index) {
    int n = 0;
    for (const Segment& s : index.segments) n += s.length;
    return n;
}

int validateDesc(const FileDesc& desc, std::string* why) {
    std::string local;
    if (why == nullptr) why = &local;
    if (desc.recordLength < 1 || desc.recordLength > kMaxRecordLength) {
        *why = "record length " + std::to_string(desc.recordLength) + " out of range";
        return kBadDesc;
    }
    if (desc.indexes.size() > size_t(kMaxIndexes)) {
        *why = "more than " + std::to_string(kMaxIndexes) + " indexes";
        return kBadDesc;
    }
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        const IndexDesc& ix = desc.indexes[i];
        if (ix.segments.empty() || ix.segments.size() > size_t(kMaxSegments)) {
            *why = "index " + std::to_string(i) + " has " + std::to_string(ix.segments.size()) + " segments";
            return kBadDesc;
        }
        for (const Segment& s : ix.segments) {
            if (!segmentOk(s, desc, why)) {
                *why = "index " + std::to_string(i) + ": " + *why;
                return kBadDesc;
            }
        }
        if (keyLength(ix) > kMaxKeyLength) {
            *why = "index " + std::to_string(i) + " key longer than " + std::to_string(kMaxKeyLength);
            return kBadDesc;
        }
    }
    int64_t offset = 0;
    for (const FieldDesc& f : desc.fields) {
        if (f.name.empty() || f.length < 0) {
            *why = "field without name or with a negative length";
            return kBadDesc;
        }
        // Variable strings are left out of the sum that is held against recordLength. The other
        // fields may cover less than the record, but not more.
        if (f.type != kFieldVarString) offset += f.length;
    }
    if (offset > desc.recordLength) {
        *why = "record layout longer than the record";
        return kBadDesc;
    }
    return kOk;
}

// Writes one entry per index: a unique one with a single segment at offset 0, length 4, mode 0 and
// no condition gives "U 0:4:0 ?0:" and a line end. The condition's size precedes its text, so a
// line end inside a condition cannot pass for the next index. A missing and an empty condition
// give the same text.
std::string indexSignature(const std::vector<IndexDesc>& indexes) {
    std::string out;
    for (const IndexDesc& ix : indexes) {
        out += ix.duplicates ? "D" : "U";
        for (const Segment& s : ix.segments) {
            out += ' ' + std::to_string(s.offset) + ':' + std::to_string(s.length) + ':' +
                   std::to_string(s.mode);
        }
        // Without a condition the reference binds to a temporary, which C++ keeps alive until the
        // reference goes out of scope.
        const std::string& cond = ix.condition ? *ix.condition : std::string();
        out += " ?" + std::to_string(cond.size()) + ':' + cond + '\n';
    }
    return out;
}

}  // namespace engine
