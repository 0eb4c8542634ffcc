/*
 * Reads objects for a sole owner, refusing a reference to one already read, which two owners would
 * both delete.
 */
#include "network/netarchive.h"

namespace netarchive {

bool nextIsEarlierObject(HvArchive& ar) {
    HvFile& file = ar.GetFile();
    const uint64_t at = file.GetPosition();
    uint16_t tag = 0;
    uint32_t objectTag = 0;
    try {
        ar >> tag;
        if (tag == 0x7FFF) {
            ar >> objectTag;
        } else {
            // A short tag keeps its class mark by moving bit 15 to bit 31: 0x8003 becomes
            // 0x80000003, while 5 stays 5.
            objectTag = uint32_t(tag & 0x8000) << 16 | (tag & 0x7FFF);
        }
    } catch (const HvArchiveException&) {
        // Too short for a reference: reading it reports the end of the data.
        file.Seek(int64_t(at), HvFile::begin);
        return false;
    }
    file.Seek(int64_t(at), HvFile::begin);
    // 0 is the null reference and the top bit marks a class, so only a plain index such as 5
    // counts.
    return objectTag != 0 && !(objectTag & 0x80000000u);
}

std::unique_ptr<HvObject> readOwned(HvArchive& ar, const HvRuntimeClass* expected) {
    if (nextIsEarlierObject(ar))
        throw HvArchiveException(HvArchiveException::badIndex, ar.GetFile().GetFilePath(),
                                 "an object referred to twice");
    return std::unique_ptr<HvObject>(ar.readObject(expected));
}

}  // namespace netarchive
