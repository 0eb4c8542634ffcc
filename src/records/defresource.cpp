// The definition image kept in every data file's resource 65540/1, and the
// comparison of a stored definition with the program's.
#include <algorithm>
#include <cstring>
#include <utility>

#include "records/ctassert.h"
#include "records/defimage.h"
#include "records/filedef.h"
#include "records/fldtypes.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

// The bits are unpacked again in readResHeader and in the error path of readDefImage; a new switch
// has to be added in all three places.
uint32_t FileDefObj::headerFlags() const {
    return (extHdrSw ? DEFHDR_EXT_HEADER : 0u) | (tpFileSw ? DEFHDR_TRANSACTION : 0u) |
           (hugeFileSw ? DEFHDR_HUGE : 0u) | (hasType1Sw ? DEFHDR_HAS_TYPE1 : 0u) |
           (hasAuditFldSw ? DEFHDR_HAS_AUDIT : 0u) | (hasType20Sw ? DEFHDR_HAS_TYPE20 : 0u) |
           (hasType38Sw ? DEFHDR_HAS_TYPE38 : 0u) | (customSw ? DEFHDR_CUSTOM : 0u);
}

// The 27 in the size is made up of the marker and the version (4 bytes each), three texts with a
// 4-byte length and a zero byte each (15), and the flags (4). A version of 1 character and a
// description of 5 give 27 + 1 + 5 = 33. readResHeader counts the same way, so both must change
// together.
void FileDefObj::writeResHeader(DefImageWriter& out) const {
    static const std::string kThirdText;  // always written empty
    out.writeInt(-1);
    out.writeInt(1);
    // The header's bytes without this size field.
    out.writeInt(int32_t(27 + defVersion.size() + fileDesc.size() + kThirdText.size()));
    out.writeText(defVersion);
    out.writeText(fileDesc);
    out.writeText(kThirdText);
    out.writeInt(int32_t(headerFlags()));
}

namespace {

// The part of a header of version 1 or later after its version and size: the
// definition's version, the file's description, an unused text and the flags.
struct HeaderBody {
    std::string defVersion;
    std::string fileDesc;
    uint32_t flags = 0;
    int64_t bytes = 0;  // as the header's size field counts them
};

HeaderBody readHeaderBody(DefImageReader& in) {
    HeaderBody body;
    body.defVersion = in.readText();
    body.fileDesc = in.readText();
    const std::string third = in.readText();
    body.flags = uint32_t(in.readInt());
    // Each 5 is a text's length number and its zero byte; the 4 is the flags word. With the
    // lengths 1, 5 and 0 this makes 25, and the 8 bytes counted in readResHeader bring it to 33.
    body.bytes = 5 + int64_t(body.defVersion.size()) + 5 + int64_t(body.fileDesc.size()) + 5 +
                 int64_t(third.size()) + 4;
    return body;
}

}  // namespace

// Returns the field count, which is the first number of an image without a header and the number
// after the header otherwise. The reader is left at the first field in both cases. The members are
// replaced only after the whole body has been read, so a header that breaks off inside the body
// changes none of them.
int32_t FileDefObj::readResHeader(DefImageReader& in) {
    const int32_t first = in.readInt();
    if (first != -1) {
        // An image of an older program: no header, the field count comes first.
        defVersion.clear();
        return first;
    }
    const int32_t version = in.readInt();
    const int32_t size = in.readInt();
    // The marker and the version, which the size field counts although it stands behind them.
    int64_t consumed = 8;
    if (version > 0) {
        HeaderBody body = readHeaderBody(in);
        consumed += body.bytes;
        defVersion = std::move(body.defVersion);
        fileDesc = std::move(body.fileDesc);
        const uint32_t flags = body.flags;
        extHdrSw = flags & DEFHDR_EXT_HEADER;
        tpFileSw = flags & DEFHDR_TRANSACTION;
        hugeFileSw = flags & DEFHDR_HUGE;
        hasType1Sw = flags & DEFHDR_HAS_TYPE1;
        hasAuditFldSw = flags & DEFHDR_HAS_AUDIT;
        hasType20Sw = flags & DEFHDR_HAS_TYPE20;
        hasType38Sw = flags & DEFHDR_HAS_TYPE38;
        customSw = flags & DEFHDR_CUSTOM;
    }
    // A later header version carries more than this program knows; skip it.
    if (version != 1) {
        // With a size of 40 and 33 bytes consumed, 7 are skipped. A size that is too large ends in
        // the exception of readByte at the end of the data.
        for (; consumed < size; ++consumed) in.readByte();
    }
    return in.readInt();
}

// Looks at the header alone and touches no member, so it can be asked before a definition is read.
// An image too damaged to tell counts as not huge.
bool FileDefObj::imageIsHuge(const uint8_t* data, size_t length) {
    try {
        DefImageReader in(data, length);
        if (in.readInt() != -1) return false;  // an older program's image has no header
        const int32_t version = in.readInt();
        in.readInt();
        return version > 0 && (readHeaderBody(in).flags & DEFHDR_HUGE);
    } catch (const DefImageError&) {
        return false;
    }
}

// The order is header, fields, indexes, default order, each list after its count. readDefImage
// relies on exactly this order, as nothing in the image marks where a part begins.
std::string FileDefObj::buildDefImage() const {
    HV_TRACE("FileDefObj::buildDefImage");
    DefImageWriter out;
    writeResHeader(out);
    const int32_t n = fieldCount();
    out.writeInt(n);
    for (int32_t i = 1; i <= n; ++i) {
        const FldDefObj* fld = getFldPhy(i);
        if (fld) fld->writeMem(out);
    }
    out.writeInt(indexCount());
    for (const IndexDefObj& index : indexList) index.writeMem(out);
    out.writeInt(int32_t(defFldOrder.size()));
    for (const std::string& name : defFldOrder) out.writeText(name);
    return out.detach();
}

namespace {

// The length a field has once its type has fixed it.
int32_t laidOutLength(const FldDefObj& fld) {
    // setConstFldAttribs may change the field, so it is given a copy and the caller's field stays
    // as it is.
    FldDefObj copy(fld);
    copy.setConstFldAttribs();
    return copy.length;
}

}  // namespace

// Expects a definition without fields: those of the image are appended to the order lists, and on
// an error all fields and indexes are removed, not just the new ones. Exceptions are passed on
// after the header values have been put back.
void FileDefObj::readDefImage(const uint8_t* data, size_t length, DefResourceFile* file) {
    HV_TRACE("FileDefObj::readDefImage");
    // What the header may change, so that a damaged image leaves the
    // definition as it was.
    const std::string savedVersion = defVersion;
    const std::string savedDesc = fileDesc;
    const uint32_t savedFlags = headerFlags();
    try {
        DefImageReader in(data, length);
        const int32_t n = readResHeader(in);
        if (file && !file->checkFileVers()) return;
        // The bytes in front of the first field, the same start as in setOffsetsIFIL. The sum is
        // kept in 64 bits and tested after each field, so it cannot overflow before the limit is
        // noticed.
        int64_t fixedBytes = extHdrSw ? 48 : 10;
        for (int32_t i = 1; i <= n; ++i) {
            auto fld = std::make_unique<FldDefObj>();
            fld->readMem(in);
            fld->phyNo = i;
            fld->owner = this;
            std::string key = upperName(fld->name);
            if (fldList.count(key))
                throw DefImageError("definition image names the field \"" + fld->name + "\" twice");
            if (fld->isStored() && !isMemoType(fld->type)) {
                const int32_t len = laidOutLength(*fld);
                if (len < 0) throw DefImageError("definition image has a negative field length");
                fixedBytes += len;
                if (fixedBytes > CT_MAX_FIXED_LEN)
                    throw DefImageError("definition image describes records that are too long");
            }
            phyFldOrder.push_back(fld->name);
            fldNoMap[key] = i;
            fldList.emplace(std::move(key), std::move(fld));
        }
        const int32_t k = in.readInt();
        if (k > hvMAX_DAT_KEY) throw DefImageError("definition image has too many indexes");
        indexList.clear();
        for (int32_t i = 0; i < k; ++i) {
            IndexDefObj index;
            index.readMem(in);
            if (index.segs.size() > size_t(CT_MAX_SEGS))
                throw DefImageError("definition image has an index with too many segments");
            indexList.push_back(std::move(index));
        }
        const int32_t d = in.readInt();
        if (d < 1) {
            defFldOrder = phyFldOrder;
        } else {
            // A count larger than the data holds stops at the first missing name, where readText
            // throws.
            for (int32_t i = 0; i < d; ++i) defFldOrder.push_back(in.readText());
        }
        rebuildNumberTables();
    } catch (...) {
        removeAllFields();
        indexList.clear();
        defVersion = savedVersion;
        fileDesc = savedDesc;
        extHdrSw = savedFlags & DEFHDR_EXT_HEADER;
        tpFileSw = savedFlags & DEFHDR_TRANSACTION;
        hugeFileSw = savedFlags & DEFHDR_HUGE;
        hasType1Sw = savedFlags & DEFHDR_HAS_TYPE1;
        hasAuditFldSw = savedFlags & DEFHDR_HAS_AUDIT;
        hasType20Sw = savedFlags & DEFHDR_HAS_TYPE20;
        hasType38Sw = savedFlags & DEFHDR_HAS_TYPE38;
        customSw = savedFlags & DEFHDR_CUSTOM;
        throw;
    }
    // Needs the complete fields, indexes and header switches, so it comes after the reading has
    // succeeded.
    setOffsetsIFIL();
    resInitSw = true;
    makeExtHdrObjs();
}

void FileDefObj::writeDefToFile(DefResourceFile& file) {
    HV_TRACE("FileDefObj::writeDefToFile");
    const std::string image = buildDefImage();
    // An image of 2,048 bytes gets a buffer of 4,096, one of 5,000 bytes gets 6,144.
    const size_t length = image.size();
    // Always at least one byte more than the image, in whole 2,048-byte blocks.
    file.setResBufferSize((length / DEF_RES_BLOCK + 1) * DEF_RES_BLOCK);
    size_t room = 0;
    uint8_t* data = file.getResBuffer(&room);
    if (!CT_CHECK(data != nullptr && room >= length, "pResBuf")) return;
    std::memcpy(data, image.data(), length);
    file.beginDefTransaction();
    const bool written = file.updateResRec(DEF_RES_TYPE, DEF_RES_NUMBER);
    file.commitDefTransaction();
    // Stays unset when the record was not written, so that the next fileInit tries again.
    if (written) resInitSw = true;
}

// Fields already present win over the file's stored definition, which is then not read at all.
// Without them the resource record must supply the definition. A missing record is reported with
// location 0 and an unreadable image with location 1, unless the file was opened with
// CT_OPEN_TOLERANT: then only the file's last error is set.
void FileDefObj::resFileInit(DefResourceFile& file) {
    HV_TRACE("FileDefObj::resFileInit");
    if (!phyFldOrder.empty()) {
        // The program's own definition: only its layout is completed.
        if (ifil.numIndexes == 0) setOffsetsIFIL();
        makeExtHdrObjs();
        return;
    }
    const auto noDefinition = [&](int16_t location, const std::string& why) {
        if (file.getOpenFlags() & CT_OPEN_TOLERANT) {
            file.setLastError(53);
            return;
        }
        std::string message = "FileName: " + file.getFileName();
        if (!why.empty()) message += "\n" + why;
        setErrorSourceFile("hvctfile");
        errorHandlerBase(HV_CONSISTENCY_CHK, location, message.c_str(), true);
    };
    file.resetResOffset();
    if (!file.readResRec(DEF_RES_TYPE, DEF_RES_NUMBER)) {
        noDefinition(0, "");
        return;
    }
    size_t length = 0;
    const uint8_t* data = file.getResBuffer(&length);
    try {
        // A null buffer is passed on with length 0, so the first read throws and it ends like a
        // damaged image.
        readDefImage(data, data ? length : 0, &file);
    } catch (const DefImageError& e) {
        noDefinition(1, e.what());
    }
}

// Gives each field one number that tells its kind of place: the byte position from 0 for a fixed
// field, -1 for one that is not stored, and -2, -3 and so on for memos in their order. Fixed
// fields of 12, 4 and 8 bytes get 0, 12 and 16. The record header is left out, which is fine for
// compareToNew because it has compared extHdrSw before.
std::unordered_map<const FldDefObj*, int64_t> FileDefObj::storedPlaces() const {
    std::unordered_map<const FldDefObj*, int64_t> places;
    int64_t position = 0;
    int64_t rank = 0;
    for (const std::string& name : phyFldOrder) {
        auto it = fldList.find(name);
        if (it == fldList.end()) continue;
        const FldDefObj& fld = *it->second;
        if (!fld.isStored()) {
            places[&fld] = -1;
        } else if (isMemoType(fld.type)) {
            places[&fld] = -2 - rank++;
        } else {
            places[&fld] = position;
            position += laidOutLength(fld);
        }
    }
    return places;
}

// DATA_CHANGED ends the comparison at once; weaker findings are kept in result while the search
// goes on. INDEX_CHANGED, once found, is not lowered to DEF_CHANGED.
DefCompareResult FileDefObj::compareToNew(const FileDefObj& newDef) const {
    HV_TRACE("FileDefObj::compareToNew");
    if (extHdrSw != newDef.extHdrSw) return DATA_CHANGED;
    if (!hugeFileSw && newDef.hugeFileSw) return DATA_CHANGED;
    if (fieldCount() != newDef.fieldCount()) return DATA_CHANGED;

    int result = DEF_UNCHANGED;
    const auto storedPlace = storedPlaces();
    const auto newPlace = newDef.storedPlaces();
    for (int32_t i = 1; i <= fieldCount(); ++i) {
        const FldDefObj* stored = getFldDefByDefault(i);
        const FldDefObj* fresh = newDef.getFldDefByDefault(i);
        if (!stored || !fresh) return DATA_CHANGED;
        if (stored->name != fresh->name) {
            result = DEF_CHANGED;
            // Another name at the same default place may be a renamed or a rearranged field, so
            // the partner is now sought by physical number.
            fresh = newDef.searchFldNo(stored->phyNo);
            if (!fresh) return DATA_CHANGED;
        }
        const int c = fresh->compare(*stored);
        if (c == 1) return DATA_CHANGED;
        if (c == 2) result = DEF_CHANGED;
        // A field that keeps its name but moved to another place in the record
        // would have every record read with the wrong layout: the records must
        // be copied. Both the field paired here and the new field of the same
        // name must sit where the stored one does.
        const auto place = [](const auto& places, const FldDefObj* f) {
            const auto it = places.find(f);
            return it == places.end() ? int64_t(-1) : it->second;
        };
        const int64_t storedAt = place(storedPlace, stored);
        if (storedAt != place(newPlace, fresh)) return DATA_CHANGED;
        // Catches two fields of equal length that changed places. Stored are A (number 1, place 0)
        // and B (number 2, place 12), new are B first and A second. A is paired with the new B by
        // number, and both sit at 0; only the new A at 12 shows the move.
        const FldDefObj* sameName = newDef.searchFldName(stored->name);
        if (sameName && sameName != fresh && storedAt != place(newPlace, sameName)) return DATA_CHANGED;
    }

    const int32_t oldCount = indexCount();
    const int32_t newCount = newDef.indexCount();
    if (oldCount != newCount) {
        result = INDEX_CHANGED;
        for (int32_t k = oldCount; k < newCount; ++k)
            if (newDef.indexList[size_t(k)].conditionalSw()) return DATA_CHANGED;
    }
    for (int32_t k = 0; k < std::min(oldCount, newCount); ++k) {
        // The codes differ from those of the field comparison: here 3 stands for changed data and
        // 1 for a changed index, while there 1 stands for changed data.
        const int c = indexList[size_t(k)].compare(newDef.indexList[size_t(k)]);
        if (c == 3) return DATA_CHANGED;
        if (c == 1) result = INDEX_CHANGED;
        if (c == 2 && result != INDEX_CHANGED) result = DEF_CHANGED;
    }
    if (tpFileSw != newDef.tpFileSw) return INDEX_CHANGED;
    if (result != INDEX_CHANGED) {
        if (fileDesc != newDef.fileDesc) return DEF_CHANGED;
        if (customSw != newDef.customSw) return DEF_CHANGED;
    }
    return DefCompareResult(result);
}
