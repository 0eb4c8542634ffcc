/*
 * Moves the firm's single record between the flat file and a record object that is read field by
 * field. Construction lays out the definition, hands the flat-file base a FirmFlatRecord and makes
 * record 1 current. readRecord and writeRecord then go straight to the firm record's buffer, while
 * the base's own steps use the FirmFlatRecord conversions. Opening reads nothing, so stored values
 * appear only after readRecord.
 */
#include "settings/hvfirm.h"

#include <algorithm>
#include <cstring>

#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

// All fixed texts; a field of length L holds at most L - 1 characters.
const FldRow kFirmFields[] = {
    {.name = "FIRM_NAME", .desc = "", .type = ALPHATEXT, .length = 61},
    {.name = "STATE_FULLNAME", .desc = "", .type = ALPHATEXT, .length = 16},
    {.name = "ADDRESS1", .desc = "", .type = ALPHATEXT, .length = 34},
    {.name = "ADDRESS2", .desc = "", .type = ALPHATEXT, .length = 34},
    {.name = "ADDRESS3", .desc = "", .type = ALPHATEXT, .length = 34},
    {.name = "COUNTY", .desc = "", .type = ALPHATEXT, .length = 21},
    {.name = "FEDERAL_ID", .desc = "", .type = ALPHATEXT, .length = 12},
    {.name = "PHONE", .desc = "", .type = ALPHATEXT, .length = 26},
    {.name = "FAX_PHONE", .desc = "", .type = ALPHATEXT, .length = 26},
    {.name = "STATE_ID", .desc = "", .type = ALPHATEXT, .length = 15},
    {.name = "EMAIL", .desc = "", .type = ALPHATEXT, .length = 101},
    {.name = "WEBSITE", .desc = "", .type = ALPHATEXT, .length = 1001},
};

// The flat file's record object: the firm record's bytes, so that what the
// flat-file layer reads and writes on its own (steps, updates) passes through
// the firm record too.
class FirmFlatRecord : public MainRecObj {
public:
    explicit FirmFlatRecord(FileDefObj& def) : MainRecObj(def.recLen), rec(def) {}
    void bufferToStruct() override { rec.loadBytes({buffer(), size_t(recordLength())}); }
    void structToBuffer() override {
        // The smaller of the two lengths bounds the copy, so neither buffer is overrun.
        std::memcpy(buffer(), rec.buffer(), size_t(std::min(recordLength(), rec.fixedLen())));
    }
    void initializeRecord() override { rec.initializeRecord(); }

    FirmRecObj rec;
};

}  // namespace

void FirmFileDefObj::addFieldsIndexes() {
    HV_TRACE("FirmFileDefObj::addFieldsIndexes");
    // The lengths add up to the 1381 bytes of the record. The file carries no description of its
    // layout, so a changed length or order would misread existing files.
    addFieldTable(*this, kFirmFields);
}

FirmFileDefObj& firmFileDef() {
    static FirmFileDefObj def;
    return def;
}

void FirmRecObj::initializeRecord() {
    std::memset(buffer(), 0, size_t(allocLen()));
    setUsedLen(fixedLen());
}

FirmFileObj::FirmFileObj(int32_t openFlags) : DataFileObj("hvfirm.dat", openFlags) {
    HV_TRACE("FirmFileObj::FirmFileObj");
    FirmFileDefObj& def = firmFileDef();
    // FirmFlatRecord takes its size from recLen, so the layout must exist first; a nonzero recLen
    // shows that it is already there.
    if (def.recLen == 0) def.staticFileInit();
    auto flat = std::make_unique<FirmFlatRecord>(def);
    // Taken before the move; moving the unique_ptr leaves the record where it is, so the pointer
    // stays valid.
    firmRec_ = &flat->rec;
    setRecordObject(std::move(flat));
    firmRec_->initializeRecord();
    // The file's only record is the one every operation addresses.
    setCurrentRecord(1);
}

FirmFileObj::~FirmFileObj() {
    HV_TRACE("FirmFileObj::~FirmFileObj");
    // Dropped first, since the next call gives up the object it points into.
    firmRec_ = nullptr;
    setRecordObject(nullptr);
}

void FirmFileObj::readRecord() {
    HV_TRACE("FirmFileObj::readRecord");
    if (fileSize() > 9) readBuffer(1, reinterpret_cast<char*>(firmRec_->buffer()));
}

void FirmFileObj::writeRecord() {
    HV_TRACE("FirmFileObj::writeRecord");
    writeBuffer(1, reinterpret_cast<const char*>(firmRec_->buffer()));
}

bool FirmFileObj::updateRecord() {
    writeRecord();
    return true;
}
