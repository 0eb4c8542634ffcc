/*
 * Opens data files whose definition is not built in code. GenericCtFileObj looks the name up in
 * the program-wide map, puts a new definition there when none fits, and opens the file with it.
 * resFileInit fills a definition from the file's definition resource or, when that is not found,
 * sets layoutSource_ for addFieldsIndexes, which rebuilds fields and indexes from the engine's own
 * description. The rest writes and reads the version signature of the user file.
 */
#include "records/genericfile.h"

#include <cstring>

#include "engine/errors.h"
#include "records/ctassert.h"
#include "records/ctengine.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

// Header fields that addFieldsIndexes passes over, since they are not data fields. _CREATION_USER
// is left out on purpose: its presence is what reveals the extended header.
const char* const kHeaderNames[] = {"_DELETE_FLAG",   "_SEQUENCE_NO",   "_HVI_INTERNAL",
                                    "_CREATION_DATE", "_CREATION_TIME", "_UPDATE_USER",
                                    "_UPDATE_DATE",   "_UPDATE_TIME",   "_HVI_FLAGS"};

// The codes are those of CtFieldType. The header types 0x29 and 0x3B have no case because
// addFieldsIndexes skips the header fields by name before it asks for a type.
int32_t typeOfEngineType(int32_t engineType) {
    switch (engineType) {
        case 0x08:
            return BOOLVAL;
        case 0x10:
            return CHARVAL;
        case 0x21:
            return SHORTVAL;
        case 0x33:
            return LONGVAL;
        case 0x4B:
            return DATEVAL;
        case 0x53:
            return TIMEVAL;
        case 0x67:
            return DOUBLEVAL;
        case 0x92:
            return MEMOTEXT;
        // Text, and any engine type this program does not know: kept as text of its length.
        default:
            return ALPHATEXT;
    }
}

// The location tells the failures apart: 2 means there was no layout to read, 8 a key segment that
// starts at no known field.
void genericFatal(int16_t location) {
    setErrorSourceFile("hvctfile");
    errorHandlerBase(hverr::CONSISTENCY_CHK, location, "", true);
}

bool endsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= n && upperName(text.substr(text.size() - n)) == upperName(tail);
}

// Cuts the directory first, so a dot in a directory name does no harm: "a.b\hvuser.dat" gives
// "hvuser". Only the last extension goes.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void GenericFileDefObj::clear(bool full) {
    // While keepSw is set, clearing does nothing and the loaded fields and indexes stay.
    if (!keepSw) FileDefObj::clear(full);
}

void GenericFileDefObj::resFileInit(DefResourceFile& file) {
    HV_TRACE("GenericFileDefObj::resFileInit");
    auto* engineFile = dynamic_cast<EngineResourceFile*>(&file);
    if (file.readResRec(DEF_RES_TYPE, DEF_RES_NUMBER)) {
        // An image without header counts as one with the extended record header.
        if (fieldCount() == 0) extHdrSw = true;
        FileDefObj::resFileInit(file);
        return;
    }
    // Only a resource that is not found leads to the engine's layout. After another read error the
    // base class handles the file, so a damaged resource is not silently replaced by a rebuilt
    // definition.
    if (engineFile && engineFile->lastError() == engine::kResourceNotFound) {
        // Borrowed for the duration of staticFileInit only. It is reset afterwards because the
        // definition is cached and can outlive the file object.
        layoutSource_ = &engineFile->dataFile();
        staticFileInit();
        layoutSource_ = nullptr;
        return;
    }
    FileDefObj::resFileInit(file);
}

void GenericFileDefObj::addFieldsIndexes() {
    HV_TRACE("GenericFileDefObj::addFieldsIndexes");
    // A definition that already has fields, such as one copied from newDef, is kept as it is.
    if (fieldCount() != 0) return;
    if (!layoutSource_) return genericFatal(2);
    const engine::FileDesc& spec = layoutSource_->desc();
    if (spec.fields.empty()) return genericFatal(2);
    FldDefObj scratch;
    for (const engine::FieldDesc& f : spec.fields) {
        if (f.name.empty()) break;
        bool header = false;
        for (const char* h : kHeaderNames) header = header || f.name == h;
        if (header) continue;
        if (f.name == "_CREATION_USER") {
            // This must be known before the offsets are matched below, because it decides whether
            // the header counts 48 bytes or 10.
            extHdrSw = true;
            hdrFlds[0].reset();
            makeExtHdrObjs();
            continue;
        }
        scratch = FldDefObj();
        scratch.name = f.name;
        scratch.desc = f.name;
        scratch.type = typeOfEngineType(f.type);
        scratch.length = f.length;
        addNewField(scratch);
    }
    // Without indexes yet, field offsets count from the end of the record header.
    setOffsetsIFIL();
    const int32_t hdrLen = extHdrSw ? 48 : 10;
    IndexDefObj idx;
    // Starts at 1, so the engine's index 0 is never turned into an index of the definition.
    for (size_t k = 1; k < spec.indexes.size() && k <= 31; ++k) {
        const engine::IndexDesc& stored = spec.indexes[k];
        // The same object serves each pass; without this the condition of one index would carry
        // over to the next.
        idx.clear();
        idx.attribs = (stored.duplicates ? uint32_t(IDX_DUPLICATES) : 0u) |
                      (stored.keyType == 8 ? uint32_t(IDX_COMPRESS) : 0u);
        const std::string cond = layoutSource_->condition(int(k));
        if (!cond.empty()) {
            idx.condExpr = cond;
            idx.attribs |= IDX_CONDITIONAL;
        }
        addNewIndex(&idx);
        for (size_t s = 0; s < stored.segments.size() && s < 6; ++s) {
            const engine::Segment& seg = stored.segments[s];
            // Offset 2 lies inside the record header, which is at least 10 bytes long, so no data
            // field could match it.
            if (seg.offset == 2) {
                addNewIndexSegment(ENTRY_ORDER_SEG, seg.length, false);
                continue;
            }
            const FldDefObj* match = nullptr;
            for (int i = 1; i <= fieldCount() && !match; ++i) {
                // A segment has to start exactly where a field starts. With the extended header, a
                // segment at 60 belongs to the field at offset 12, as 12 + 48 = 60.
                const FldDefObj* fd = getFldPhy(i);
                if (fd && fd->offset + hdrLen == seg.offset) match = fd;
            }
            if (!match) return genericFatal(8);
            addNewIndexSegment(match->name, seg.length, (seg.mode & engine::kSegDescending) != 0);
        }
    }
    // Run again now that the indexes exist; the first run served only to match the segments.
    setOffsetsIFIL();
}

GenericFileDefObj* GenericFileDefMap::find(const std::string& name) {
    auto it = defs_.find(name);
    return it == defs_.end() ? nullptr : it->second.get();
}

GenericFileDefObj* GenericFileDefMap::put(const std::string& name, std::unique_ptr<GenericFileDefObj> def) {
    GenericFileDefObj* raw = def.get();
    std::unique_ptr<GenericFileDefObj>& slot = defs_[name];
    // A replaced definition that file objects still use stays alive for them.
    if (slot && slot->openCount > 0) retired_.push_back(std::move(slot));
    slot = std::move(def);
    return raw;
}

GenericFileDefMap& genericFileDefMap() {
    static GenericFileDefMap map;
    return map;
}

GenericCtFileObj::GenericCtFileObj(const std::string& name, const FileDefObj* newDef, uint32_t flags) {
    GenericFileDefMap& map = genericFileDefMap();
    GenericFileDefObj* def = map.find(name);
    if (!def || (newDef && newDef->compareToNew(*def) != DEF_UNCHANGED)) {
        auto fresh = std::make_unique<GenericFileDefObj>();
        // Copies only the FileDefObj part; keepSw and layoutSource_ keep their defaults.
        if (newDef) static_cast<FileDefObj&>(*fresh) = *newDef;
        def = map.put(name, std::move(fresh));
    }
    def_ = def;
    openFile(name, flags);
}

GenericCtFileObj::~GenericCtFileObj() {
    // Cleared before the record is freed, so that the base destructor, which runs next, cannot
    // reach it through rec_.
    rec_ = nullptr;
    ownRec_.reset();
}

void GenericCtFileObj::setSignatureCheck() {
    if (!CT_CHECK(endsWithNoCase(baseName(def_->getIfil().pfilnam), "hvuser"),
                  "pFileDef->ifil.pfilnam ends in hvuser"))
        return;
    readResRec(USER_SIG_RES_TYPE, 1);
    size_t len = 0;
    // A missing or short resource is brought to the 16 bytes written below: the signature in bytes
    // 6 to 11 and the marker in 12 to 15. The buffer is fetched again afterwards, since resizing
    // may move it.
    if (!getResBuffer(&len) || len < 16) setResBufferSize(16);
    uint8_t* data = getResBuffer(&len);
    std::memcpy(data + 6, "HVIV16", 6);
    const int32_t marker = 1999;
    std::memcpy(data + 12, &marker, 4);
    updateResRec(USER_SIG_RES_TYPE, 1);
}

std::string userFileSignature(const uint8_t* data, size_t length) {
    if (!data || length < 16) return "";
    int32_t marker = 0;
    std::memcpy(&marker, data + 12, 4);
    if (marker != 1999) return "";
    return std::string(reinterpret_cast<const char*>(data + 6), 6);
}

std::string GenericCtFileObj::getUserFileVers() {
    // Here the whole base name has to match, in any case of letters, not just its end.
    if (upperName(baseName(def_->getIfil().pfilnam)) != "HVUSER") return "";
    if (!readResRec(USER_SIG_RES_TYPE, 1)) return "";
    size_t len = 0;
    const uint8_t* data = getResBuffer(&len);
    return userFileSignature(data, len);
}
