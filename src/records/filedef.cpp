/*
 * Builds, lays out and looks up the definition of one data file. Fields and indexes are gathered
 * by the addNew methods or read from the file's image; setOffsetsIFIL then turns them into
 * offsets, the record length and the engine's descriptors, on which the key methods rely. fldList
 * owns the fields, two name lists hold their physical and default order, and pointer tables mirror
 * both, so a change to fields or orders has to end with rebuildNumberTables. Field and index
 * numbers count from 1; descriptor 0 is the entry order.
 */
#include "records/filedef.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/ctassert.h"
#include "records/fldtypes.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Changes a to z only, whatever the locale, so other bytes have to match exactly.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Names of the four date and time fields of the extended record header.
struct HeaderFldRow {
    const char* name;
    int32_t type;
    int32_t offset;
};
// The offsets follow from the record header: 10 bytes that every header has, a 9-byte user, then
// the creation date at 19 and the time at 23. The second user starts at 27, which puts the update
// date at 36 and the time at 40. createDODA lists the same sequence.
constexpr HeaderFldRow kHeaderFlds[4] = {
    {"_CREATION_DATE", 17, 19},
    {"_CREATION_TIME", 13, 23},
    {"_UPDATE_DATE", 17, 36},
    {"_UPDATE_TIME", 13, 40},
};

}  // namespace

std::string upperName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = upperAscii(c);
    return out;
}

// Folds letters just as NameEq does. Names that compare equal must give the same hash, or a lookup
// in another spelling would miss.
size_t FileDefObj::NameHash::operator()(std::string_view s) const {
    size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ uint8_t(upperAscii(c))) * 1099511628211ull;
    return h;
}

bool FileDefObj::NameEq::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

uint64_t FileDefObj::StampedNoMap::nextStamp() {
    // Definitions are built on whichever thread needs them.
    static std::atomic<uint64_t> last{0};
    // The count starts from 0, so the first stamp is 1. Relaxed order is enough, since the
    // addition itself keeps two threads from getting the same number and no other data depends on
    // it.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

FileDefObj::FileDefObj() { initializeIFIL(); }

// clear(false) also deletes the separate index files still named in idxDesc.
FileDefObj::~FileDefObj() { FileDefObj::clear(false); }

void FileDefObj::removeAllFields() {
    fldList.clear();
    fldNoMap.clear();
    phyFldOrder.clear();
    defFldOrder.clear();
    clientFldNos.clear();
    // The tables hold plain pointers to the fields just destroyed, so they must be emptied in the
    // same call.
    rebuildNumberTables();
}

// Refills the tables behind getFldPhy, getFldDefByDefault and searchFldNo. The first two go by
// place in the order lists, and a name without a field leaves a null there. The third goes by
// phyNo, which can differ from the place when fields were added with keepNumbers.
void FileDefObj::rebuildNumberTables() {
    const auto place = [this](const std::vector<std::string>& order, std::vector<FldDefObj*>& table) {
        table.assign(order.size(), nullptr);
        for (size_t i = 0; i < order.size(); ++i) {
            auto it = fldList.find(order[i]);
            if (it != fldList.end()) table[i] = it->second.get();
        }
    };
    place(phyFldOrder, byPhyPlace);
    place(defFldOrder, byDefPlace);
    byPhyNo.clear();
    // The first field in physical order answers for its number.
    for (FldDefObj* fld : byPhyPlace) {
        if (!fld || fld->phyNo < 1) continue;
        // Number n is kept at n - 1. Numbers may have gaps, and those entries stay null.
        if (size_t(fld->phyNo) > byPhyNo.size()) byPhyNo.resize(size_t(fld->phyNo), nullptr);
        if (!byPhyNo[size_t(fld->phyNo - 1)]) byPhyNo[size_t(fld->phyNo - 1)] = fld;
    }
}

// Makes deep copies whose owner is this object. The descriptors in idxDesc and segDesc are not
// copied: idxDesc points into its own object's segDesc, and setOffsetsIFIL is what fills them.
FileDefObj& FileDefObj::operator=(const FileDefObj& source) {
    HV_TRACE("FileDefObj::operator=");
    if (this == &source) return *this;
    removeAllFields();
    recLen = source.recLen;
    varFldCount = source.varFldCount;
    defVersion = source.defVersion;
    fileDesc = source.fileDesc;
    ifil.pfilnam = source.ifil.pfilnam;
    ifil.dataFileMode = source.ifil.dataFileMode;
    ifil.idxFileMode = source.ifil.idxFileMode;
    extHdrSw = source.extHdrSw;
    tpFileSw = source.tpFileSw;
    hugeFileSw = source.hugeFileSw;
    customSw = source.customSw;
    bufferedVirtualSw = source.bufferedVirtualSw;
    lookupSw = false;
    for (const auto& [key, fld] : source.fldList) {
        auto copy = std::make_unique<FldDefObj>(*fld);
        copy->owner = this;
        fldList.emplace(key, std::move(copy));
    }
    fldNoMap = source.fldNoMap;
    if (extHdrSw) {
        for (int i = 0; i < 4; ++i) {
            if (!source.hdrFlds[i]) continue;
            hdrFlds[i] = std::make_unique<FldDefObj>(*source.hdrFlds[i]);
            hdrFlds[i]->owner = this;
        }
    }
    phyFldOrder = source.phyFldOrder;
    defFldOrder = source.defFldOrder;
    indexList = source.indexList;
    xcreblks[0] = source.xcreblks[0];
    xcreblks[1] = source.xcreblks[1];
    // Until here the tables are empty; they must point to the copies and not to the source's
    // fields.
    rebuildNumberTables();
    return *this;
}

// ---------------------------------------------------------------- building

void FileDefObj::addNewField(FldDefObj& source, int position, bool keepNumbers) {
    HV_TRACE("FileDefObj::addNewField");
    auto fld = std::make_unique<FldDefObj>(source);
    // The caller's object is emptied even when the field is refused below.
    source.clear();
    std::string key = upperName(fld->name);
    // A second field of the same name would leave two physical places for one
    // definition: refuse it before anything is changed.
    if (!CT_CHECK(fldList.find(key) == fldList.end(), "!fldList.Lookup(tmpName, (void *&)pDummy)")) return;

    int32_t number = 0;
    if (!isMemoType(fld->type) || (fld->isVirtual() && !fld->isBufferedVirtual())) {
        // Fixed fields go before the variable-length ones, which always stay last.
        const size_t vars = std::min(size_t(std::max(varFldCount, 0)), phyFldOrder.size());
        // With 5 fields of which 2 are variable, p is 3: the new field gets number 4 and the two
        // behind it become 5 and 6.
        const size_t p = phyFldOrder.size() - vars;
        phyFldOrder.insert(phyFldOrder.begin() + ptrdiff_t(p), fld->name);
        for (size_t i = p + 1; i < phyFldOrder.size(); ++i) {
            const std::string& behind = phyFldOrder[i];
            fldNoMap[upperName(behind)] = int32_t(i + 1);
            // keepNumbers leaves phyNo alone, in the fields behind and in the new one. fldNoMap
            // still follows the actual place, so the two may then differ.
            if (!keepNumbers) {
                auto it = fldList.find(behind);
                if (it != fldList.end()) it->second->phyNo = int32_t(i + 1);
            }
        }
        number = int32_t(p + 1);
    } else {
        phyFldOrder.push_back(fld->name);
        number = int32_t(phyFldOrder.size());
        ++varFldCount;
    }
    if (!keepNumbers) fld->phyNo = number;
    fldNoMap[key] = number;

    if (position < 0 || size_t(position) > defFldOrder.size())
        defFldOrder.push_back(fld->name);
    else
        defFldOrder.insert(defFldOrder.begin() + position, fld->name);

    fld->owner = this;
    // Key and field are moved away here, so anything that needs them has to come before.
    fldList.emplace(std::move(key), std::move(fld));
    rebuildNumberTables();
}

// The index starts without segments; addNewIndexSegment then adds them to the last index in the
// list.
void FileDefObj::addNewIndex(bool duplicates, const char* name) {
    HV_TRACE("FileDefObj::addNewIndex");
    if (!CT_CHECK(indexList.size() < size_t(DB_MAX_KEY), "indexList.GetSize() < DB_MAX_KEY")) return;
    IndexDefObj index;
    index.setDuplicateSw(duplicates);
    if (name) index.name = name;
    indexList.push_back(std::move(index));
}

// Temporary indexes are exempt from the DB_MAX_KEY limit but not from that of hvMAX_DAT_KEY. The
// caller's object is emptied only after it was copied, so a refusal leaves it whole.
void FileDefObj::addNewIndex(IndexDefObj* index) {
    HV_TRACE("FileDefObj::addNewIndex");
    if (!CT_CHECK(index != nullptr, "pIndDef")) return;
    if (!index->temporarySw() &&
        !CT_CHECK(indexList.size() < size_t(DB_MAX_KEY), "indexList.GetSize() < DB_MAX_KEY"))
        return;
    if (!CT_CHECK(indexList.size() <= size_t(hvMAX_DAT_KEY), "indexList.GetSize() <= hvMAX_DAT_KEY")) return;
    indexList.push_back(*index);
    index->clear();
}

// The field name is not looked up before setOffsetsIFIL. There a length below 1 means the whole
// field, or 32 bytes for a memo.
void FileDefObj::addNewIndexSegment(const std::string& fldName, int32_t length, bool descending) {
    HV_TRACE("FileDefObj::addNewIndexSegment");
    if (!CT_CHECK(!indexList.empty(), "indexList.GetSize() > 0")) return;
    IndexDefObj& index = indexList.back();
    // The engine descriptor of an index has room for a fixed number of segments.
    if (!CT_CHECK(index.segs.size() < size_t(CT_BUILD_MAX_SEGS), "pIndDef->segs.GetSize() < hvMAX_SEGS"))
        return;
    IndexDefObj::SegInfo seg;
    seg.length = length;
    seg.descending = descending ? 1 : 0;
    seg.fldName = fldName;
    index.segs.push_back(std::move(seg));
}

// ---------------------------------------------------------------- initialising

void FileDefObj::staticFileInit() {
    HV_TRACE("FileDefObj::staticFileInit");
    if (phyFldOrder.empty()) addFieldsIndexes();
    // numIndexes is 0 until a definition with indexes has been laid out, so this does not repeat
    // work already done.
    if (ifil.numIndexes == 0) setOffsetsIFIL();
    makeExtHdrObjs();
    defVersion.clear();
}

// A definition without a layout is taken from the file. One with a layout is written into the file
// unless resInitSw says that it was already stored or read. The version is set first because the
// image contains it.
void FileDefObj::fileInit(DefResourceFile& file) {
    HV_TRACE("FileDefObj::fileInit");
    if (!hasLayout()) {
        resFileInit(file);
    } else if (!resInitSw) {
        defVersion = CURRENT_DEF_VERSION;
        writeDefToFile(file);
    }
}

void FileDefObj::makeExtHdrObjs() {
    // The four objects are made together, so the first one tells whether they exist.
    if (!extHdrSw || hdrFlds[0]) return;
    for (int i = 0; i < 4; ++i) {
        auto fld = std::make_unique<FldDefObj>();
        fld->name = kHeaderFlds[i].name;
        fld->type = kHeaderFlds[i].type;
        fld->offset = kHeaderFlds[i].offset;
        fld->length = 4;
        fld->owner = this;
        hdrFlds[i] = std::move(fld);
    }
}

// Links the engine's structures: ifil points to idxDesc, and each of those to its own row in
// segDesc. The loop includes hvMAX_DAT_KEY because slot 0 is taken by the entry order. The file
// name in ifil is wiped as well.
void FileDefObj::initializeIFIL() {
    ifil = CtIfil{};
    ifil.indexes = idxDesc;
    for (int k = 0; k <= hvMAX_DAT_KEY; ++k) {
        idxDesc[k] = CtIndexDesc{};
        idxDesc[k].segs = segDesc[k];
        for (int s = 0; s < CT_MAX_SEGS; ++s) segDesc[k][s] = CtSegDesc{};
    }
}

// An unknown type is reported, but 0 is still returned and the caller has to cope with it.
int16_t FileDefObj::translateType(int32_t type) {
    const int16_t engineType = translateTypeOrZero(type);
    CT_CHECK(engineType != 0, "0");
    return engineType;
}

void FileDefObj::setOffsetsIFIL() {
    HV_TRACE("FileDefObj::setOffsetsIFIL");
    // Example with the extended header and fields of 12 and 4 bytes, a memo and one of 8 bytes:
    // the fixed ones get the offsets 48, 60 and 64, and recLen becomes 72. Without indexes the
    // count starts at 0, as no record header is reckoned.
    int64_t offset = indexList.empty() ? 0 : (extHdrSw ? 48 : 10);
    varFldCount = 0;
    clientFldNos.clear();
    bufferedVirtualSw = false;
    for (size_t i = 0; i < phyFldOrder.size(); ++i) {
        auto it = fldList.find(phyFldOrder[i]);
        if (it == fldList.end()) continue;
        FldDefObj& fld = *it->second;
        // Must come before the length is used below, since the type may dictate it.
        fld.setConstFldAttribs();
        if (fld.isStored()) {
            if (!isMemoType(fld.type)) {
                fld.offset = int32_t(offset);
                offset += fld.length;
            } else {
                // A memo has no fixed byte position; its offset is its running number among the
                // memos, from 1.
                fld.offset = ++varFldCount;
            }
        } else {
            fld.offset = 0;
        }
        if (fld.type == 0 || fld.type == 1) clientFldNos.push_back(int32_t(i + 1));
        if (fld.type == 1) hasType1Sw = true;
        if (fld.attribs & FLD_AUDITED) hasAuditFldSw = true;
        if (fld.type == 20) hasType20Sw = true;
        if (fld.type == 38) hasType38Sw = true;
        if (fld.attribs & FLD_STORED_VIRTUAL) bufferedVirtualSw = true;
    }
    CT_CHECK(offset <= CT_MAX_FIXED_LEN, "recLen <= 32767");
    recLen = int32_t(offset);
    setApiInfo();
    // Without indexes only the record layout is needed, and numIndexes is left as it was.
    if (indexList.empty()) return;

    CtIndexDesc& entry = idxDesc[0];
    entry.keyLen = 4;
    entry.keyType = 0;
    entry.dupSw = 0;
    entry.segCount = 1;
    // The 4-byte sequence number, which stands at byte 2 behind the delete flag.
    segDesc[0][0] = CtSegDesc{2, 4, SEG_SERIAL};

    CT_CHECK(indexList.size() <= size_t(hvMAX_DAT_KEY), "indexList.GetSize() <= hvMAX_DAT_KEY");
    const size_t count = std::min(indexList.size(), size_t(hvMAX_DAT_KEY));
    int32_t maxKeyLen = 0;
    for (size_t k = 1; k <= count; ++k) {
        const IndexDefObj& index = indexList[k - 1];
        CtIndexDesc& desc = idxDesc[k];
        int32_t keyLen = 0;
        desc.segCount = 0;
        desc.keyType = 0;
        desc.dupSw = 0;
        if (index.duplicateSw()) {
            desc.dupSw = 1;
            // Duplicates lengthen the key: segments of 12 and 4 bytes give 16 + 4 = 20, or 24 in a
            // huge file.
            keyLen += hugeFileSw ? 8 : 4;
        }
        if (index.compressSw()) desc.keyType = 8;
        CT_CHECK(index.segs.size() <= size_t(CT_MAX_SEGS), "pIndDef->segs.GetSize() <= hvMAX_SEGS");
        const size_t segs = std::min(index.segs.size(), size_t(CT_MAX_SEGS));
        for (size_t s = 0; s < segs; ++s) {
            const IndexDefObj::SegInfo& seg = index.segs[s];
            CtSegDesc out;
            if (seg.fldName == ENTRY_ORDER_SEG) {
                out = CtSegDesc{2, 4, SEG_SERIAL};
            } else {
                const FldDefObj* fld = getFldDef(seg.fldName);
                if (!fld) continue;
                if (!isMemoType(fld->type)) {
                    out.offset = int16_t(fld->offset);
                    // For a field of 12 bytes, length 0 gives 12, length 5 gives 5 and length 20
                    // is cut to 12.
                    out.length = int16_t(seg.length < 1 ? fld->length : std::min(seg.length, fld->length));
                    const int16_t mode = segModeOfEngineType(translateType(fld->type));
                    CT_CHECK(mode >= 0, "0");
                    out.mode = int16_t(std::max<int16_t>(mode, 0) + (seg.descending ? SEG_DESCENDING : 0));
                } else {
                    // The engine's segment counts memos from 0, while the field's offset counts
                    // them from 1.
                    out.offset = int16_t(fld->offset - 1);
                    out.length = int16_t(seg.length < 1 ? 32 : seg.length);
                    out.mode = SEG_VARTEXT;
                }
            }
            // Indexed by segCount and not by s, because a segment whose field is missing was
            // skipped and must leave no hole.
            segDesc[k][desc.segCount] = out;
            keyLen += out.length;
            ++desc.segCount;
        }
        desc.keyLen = int16_t(keyLen);
        maxKeyLen = std::max(maxKeyLen, keyLen);
    }
    CT_CHECK(maxKeyLen <= DB_MAX_KEY_LEN, "maxKeyLen <= DB_MAX_KEY_LEN");

    // One more than the indexes, for the entry order in slot 0.
    ifil.numIndexes = int16_t(count + 1);
    ifil.dataRecLen = uint16_t(recLen);
    // Computed in 16 bits, as the engine's descriptor holds it.
    ifil.dataExtSize = uint16_t((uint32_t(recLen) + 10u) * 50u);
    // 100 bytes give 110 * 50 = 5,500, which is raised to 16,384, while 400 bytes give 20,500,
    // which stays. At 1,500 bytes the product 75,500 wraps to 9,964 in 16 bits and is raised too.
    if (ifil.dataExtSize <= 16384) ifil.dataExtSize = 16384;
    ifil.idxExtSize = 8192;
    if (hugeFileSw) {
        for (int b = 0; b < 2; ++b) {
            xcreblks[b] = CtXCreBlk{};
            xcreblks[b].words[0] = 0x40000040u | (tpFileSw ? 0x200u : 0u);
            // Takes over the extent sizes set just above, so this block has to follow them.
            xcreblks[b].words[5] = b == 0 ? ifil.dataExtSize : ifil.idxExtSize;
        }
    }
}

std::vector<CtDodaEntry> FileDefObj::createDODA() const {
    HV_TRACE("FileDefObj::createDODA");
    std::vector<CtDodaEntry> doda;
    // The entries stand in record order. The first three take 2 + 4 + 4 = 10 bytes and the
    // extended header 38 more, which are the starting offsets 10 and 48 in setOffsetsIFIL. Fields
    // that are not stored have no entry.
    doda.push_back({"_DELETE_FLAG", nullptr, CT_DELFLAG, 2});
    doda.push_back({"_SEQUENCE_NO", nullptr, CT_HEADER32, 4});
    doda.push_back({"_HVI_INTERNAL", nullptr, CT_HEADER32, 4});
    if (extHdrSw) {
        doda.push_back({"_CREATION_USER", nullptr, CT_FSTRING, 9});
        doda.push_back({"_CREATION_DATE", nullptr, CT_DATE, 4});
        doda.push_back({"_CREATION_TIME", nullptr, CT_TIME, 4});
        doda.push_back({"_UPDATE_USER", nullptr, CT_FSTRING, 9});
        doda.push_back({"_UPDATE_DATE", nullptr, CT_DATE, 4});
        doda.push_back({"_UPDATE_TIME", nullptr, CT_TIME, 4});
        doda.push_back({"_HVI_FLAGS", nullptr, CT_HEADER32, 4});
    }
    for (const std::string& name : phyFldOrder) {
        auto it = fldList.find(name);
        if (it == fldList.end() || !it->second->isStored()) continue;
        const FldDefObj& fld = *it->second;
        doda.push_back({fld.name.c_str(), nullptr, translateType(fld.type), uint16_t(fld.length)});
    }
    return doda;
}

// ---------------------------------------------------------------- lookups

int32_t FileDefObj::getFldPhyNo(std::string_view name) const {
    // The answer is the place in phyFldOrder, not the field's phyNo. An unknown name is reported
    // and gives 0, which is no valid place.
    auto it = fldNoMap.find(name);
    if (it != fldNoMap.end()) return it->second;
    // The frame carries the name into the error report.
    char frameName[260];
    // A string_view need not end in a zero byte, so the length is passed along; snprintf cuts
    // whatever exceeds the buffer.
    std::snprintf(frameName, sizeof frameName, "FileDefObj::getFldPhyNo: fldName = \"%.*s\"",
                  int(std::min(name.size(), size_t(255))), name.data());
    TraceFrame frame(frameName);
    CT_CHECK(false, "0");
    return 0;
}

FldDefObj* FileDefObj::getFldPhy(int32_t fldNo) const {
    if (!CT_CHECK(fldNo >= 1 && size_t(fldNo) <= phyFldOrder.size(), "fldNo <= phyFldOrder.GetSize()"))
        return nullptr;
    FldDefObj* ret = byPhyPlace[size_t(fldNo - 1)];
    CT_CHECK(ret != nullptr, "ret");
    return ret;
}

FldDefObj* FileDefObj::getFldDefByDefault(int32_t fldNo) const {
    if (!CT_CHECK(fldNo >= 1 && size_t(fldNo) <= defFldOrder.size(), "fldNo <= defFldOrder.GetSize()"))
        return nullptr;
    FldDefObj* ret = byDefPlace[size_t(fldNo - 1)];
    CT_CHECK(ret != nullptr, "ret");
    return ret;
}

FldDefObj* FileDefObj::searchFldName(std::string_view name) const {
    auto it = fldList.find(name);
    return it == fldList.end() ? nullptr : it->second.get();
}

// For names that must exist: unlike searchFldName it reports a miss, though it still returns null
// afterwards.
FldDefObj* FileDefObj::getFldDef(std::string_view name) const {
    FldDefObj* fld = searchFldName(name);
    CT_CHECK(fld != nullptr, "pFldObj != 0");
    return fld;
}

// Looks for the field carrying this number, not for the one at this place, and reports nothing
// when there is none.
FldDefObj* FileDefObj::searchFldNo(int32_t phyNo) const {
    if (phyNo < 1 || size_t(phyNo) > byPhyNo.size()) return nullptr;
    return byPhyNo[size_t(phyNo - 1)];
}

int32_t FileDefObj::getFldLen(std::string_view name) const {
    const FldDefObj* fld = getFldDef(name);
    return fld ? fld->length : 0;
}

IndexDefObj* FileDefObj::getIndDef(int32_t indNo) {
    return const_cast<IndexDefObj*>(std::as_const(*this).getIndDef(indNo));
}

const IndexDefObj* FileDefObj::getIndDef(int32_t indNo) const {
    if (!CT_CHECK(indNo > 0 && size_t(indNo) <= indexList.size(),
                  "indNo > 0 && indNo <= indexList.GetSize()"))
        return nullptr;
    return &indexList[size_t(indNo - 1)];
}

// Ignores case and returns the first match counted from 1, or 0 for none.
int32_t FileDefObj::searchIndName(std::string_view name) const {
    for (size_t i = 0; i < indexList.size(); ++i)
        if (NameEq{}(indexList[i].name, name)) return int32_t(i + 1);
    return 0;
}

int32_t FileDefObj::getCtKeyNo(int32_t index) const {
    // numIndexes includes the entry order, hence the - 1. With tfilno 10, index 0 gives 11 and
    // index 2 gives 13. Indexes beyond that range must be temporary and carry their own number.
    if (index <= ifil.numIndexes - 1) return ifil.tfilno + 1 + index;
    const bool temporary =
        index >= 1 && size_t(index) <= indexList.size() && indexList[size_t(index - 1)].temporarySw();
    if (!CT_CHECK(temporary, "indexList[index-1].temporarySw()")) return 0;
    return indexList[size_t(index - 1)].ctKeyNo;
}

const CtSegDesc* FileDefObj::segmentDesc(int32_t index, int32_t segNo) const {
    if (index < 0 || index > hvMAX_DAT_KEY || segNo < 1 || segNo > CT_MAX_SEGS) return nullptr;
    return &segDesc[index][segNo - 1];
}

int32_t FileDefObj::segmentLen(int32_t index, int32_t segNo) const {
    const CtSegDesc* seg = segmentDesc(index, segNo);
    return seg ? seg->length : 0;
}

// The bounds match those of segmentDesc, so padKey and compareKeys may use its result for 1 up to
// this count without a null check.
int32_t FileDefObj::segmentCount(int32_t index) const {
    if (index < 0 || index > hvMAX_DAT_KEY) return 0;
    return std::clamp<int32_t>(idxDesc[index].segCount, 0, CT_MAX_SEGS);
}

int32_t FileDefObj::keyLength(int32_t index) const {
    if (index < 0 || index > hvMAX_DAT_KEY) return 0;
    return idxDesc[index].keyLen;
}

// ---------------------------------------------------------------- keys

void FileDefObj::padStr(uint8_t* buffer, int32_t length) {
    if (length <= 0) return;
    // With length 6, the bytes A, B, 0, x, y, z become A, B and four zeros. A text that fills the
    // whole length is left as it is.
    const size_t used = strnlen(reinterpret_cast<const char*>(buffer), size_t(length));
    std::memset(buffer + used, 0, size_t(length) - used);
}

// Both buffers hold the segments back to back, not at their record offsets. The padding matters
// because compareKeys compares text over its full length, so leftovers behind the zero byte would
// make equal texts differ.
void FileDefObj::padKey(int32_t index, uint8_t* dest, const uint8_t* source) const {
    const int32_t segs = segmentCount(index);
    for (int32_t s = 1; s <= segs; ++s) {
        const CtSegDesc& seg = *segmentDesc(index, s);
        if (seg.length <= 0) continue;
        // memmove also allows a key to be padded in place, with dest equal to source.
        std::memmove(dest, source, size_t(seg.length));
        // Text segments (ascending or descending) end at their zero byte; what
        // follows it in a record buffer is no part of the key.
        if ((seg.mode & ~SEG_DESCENDING) == SEG_STRING) padStr(dest, seg.length);
        dest += seg.length;
        source += seg.length;
    }
}

namespace {

int64_t signedLE(const uint8_t* p, int32_t length) {
    if (length == 2) {
        int16_t v;
        // Copied instead of cast, since a segment can begin at any byte of the key.
        std::memcpy(&v, p, 2);
        return v;
    }
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

template <class T>
int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// The first segment that differs decides; later ones count only when all before them are equal. An
// index out of range has no segments and yields 0.
int FileDefObj::compareKeys(int32_t index, const uint8_t* a, const uint8_t* b) const {
    const int32_t segs = segmentCount(index);
    for (int32_t s = 1; s <= segs; ++s) {
        const CtSegDesc& seg = *segmentDesc(index, s);
        const int32_t len = std::max<int32_t>(seg.length, 0);
        int result = 0;
        switch (seg.mode) {
            case SEG_BYTES:
            case SEG_STRING: {
                const int c = std::memcmp(a, b, size_t(len));
                result = c < 0 ? -1 : (c > 0 ? 1 : 0);
                break;
            }
            case SEG_SERIAL:
            case SEG_SIGNED:
                if (len < 2) break;
                result = threeWay(signedLE(a, len == 2 ? 2 : 4), signedLE(b, len == 2 ? 2 : 4));
                break;
            case SEG_FLOAT: {
                if (len < 8) break;
                double x, y;
                std::memcpy(&x, a, 8);
                std::memcpy(&y, b, 8);
                result = threeWay(x, y);
                break;
            }
            default:
                CT_CHECK(false, "0");
                return 0;
        }
        if (result != 0) return result;
        // A segment too short for its type counts as equal, but its bytes are still stepped over
        // to keep the next one aligned.
        a += len;
        b += len;
    }
    return 0;
}

// ---------------------------------------------------------------- other

void FileDefObj::invalidateLookupCache() { lookupStamp = platform::clock().perfCounter(); }

void FileDefObj::utilUpdPfilnam(const char* path) {
    ifil.pfilnam = path ? platform::resolve(path, true).path : std::string();
}

// First deletes the separate index files, then clears in one of two depths. A definition that is
// not custom keeps its fields and permanent indexes unless full is set; a custom one is emptied
// either way.
void FileDefObj::clear(bool full) {
    HV_TRACE("FileDefObj::clear");
    ifil.pfilnam.clear();
    for (int k = 0; k <= hvMAX_DAT_KEY; ++k) {
        std::string& name = idxDesc[k].sepIdxName;
        if (name.empty()) continue;
        // A file that is already gone is no error; only a failed deletion is reported, with the
        // bare file name.
        if (platform::fileExists(name) && !platform::deleteFile(name)) {
            const size_t slash = name.find_last_of("\\/");
            gv->gvErrFileName = slash == std::string::npos ? name : name.substr(slash + 1);
            setErrorSourceFile("hvctfile");
            errorHandlerBase(hverr::FILE_REMOVE, 0, "", true);
        }
        // Forgetting the name keeps a later clear, such as that of the destructor, from trying the
        // file again.
        name.clear();
    }
    resInitSw = false;
    if (!customSw && !full) {
        std::erase_if(indexList, [](const IndexDefObj& i) { return i.temporarySw(); });
        // Makes staticFileInit and resFileInit lay the definition out again, now without the
        // temporary indexes.
        ifil.numIndexes = 0;
        return;
    }
    hasType1Sw = false;
    hasAuditFldSw = false;
    hasType20Sw = false;
    varFldCount = 0;
    removeAllFields();
    indexList.clear();
    initializeIFIL();
}
