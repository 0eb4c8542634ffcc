/*
 * Lays down the fields and indexes of the record history file and opens it. AuditFileDefObj adds
 * the two tables to the definition; AuditFileObj opens the file over that definition and then
 * makes the record object, which it owns while rec_ only points to it.
 */
#include "records/auditfile.h"

#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

// AuditRecObj finds its fields by these names, so a name changed here has to change there too.
const FldRow kAuditFields[] = {
    {.name = "AOP_ID", .desc = "Area of Practice", .type = ALPHATEXT, .length = 9},
    {.name = "File_ID", .desc = "File", .type = ALPHATEXT, .length = 9},
    {.name = "File_Seq_No", .desc = "Record", .type = LONGVAL},
    {.name = "User_ID", .desc = "User", .type = ALPHATEXT, .length = 9},
    {.name = "Date", .desc = "Date", .type = DATEVAL},
    {.name = "Time", .desc = "Time", .type = TIMEVAL},
    {.name = "Audit_Type", .desc = "Type", .type = ALPHATEXT, .length = 2},
    {.name = "Field_Name", .desc = "Field", .type = ALPHATEXT, .length = 21},
    {.name = "Old_Value", .desc = "Old Value", .type = MEMOTEXT, .length = 45001},
};

const IdxRow kAuditIndexes[] = {
    {.name = "User_Key", .desc = "User", .segs = {{"User_ID"}, {ENTRY_ORDER_SEG}}},
    {.name = "Rec Seq No",
     .desc = "Record",
     .segs = {{"AOP_ID"}, {"File_ID"}, {"File_Seq_No"}, {"Audit_Type"}, {"Field_Name"}, {ENTRY_ORDER_SEG}}},
};

}  // namespace

AuditFileDefObj::AuditFileDefObj() {
    fileDesc = "Record History";
    setHugeFileSw(true);
}

void AuditFileDefObj::addFieldsIndexes() {
    HV_TRACE("AuditFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kAuditFields);
    addIndexTable(*this, kAuditIndexes);
}

AuditFileObj::AuditFileObj(const std::string& path, FileDefObj* def, uint32_t flags) {
    HV_TRACE("AuditFileObj::AuditFileObj");
    def_ = def;
    openFile(path, flags);
    // On either early return auditRec() stays null, so callers using these flags have to test it.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    if (flags & CT_OPEN_RAW) return;
    record_ = std::make_unique<AuditRecObj>(*def);
    rec_ = record_.get();
}

AuditFileObj::~AuditFileObj() {
    // Cleared before the record is destroyed, so the base destructor, which runs afterwards, finds
    // no dangling pointer.
    rec_ = nullptr;
    record_.reset();
}
