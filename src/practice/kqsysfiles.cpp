/*
 * Lays out the small system files and opens each with the record object that suits it. A
 * definition fills itself from field and index tables when addFieldsIndexes runs; a file object
 * opens against a definition and then installs its record, unless the open failed or was raw. For
 * the cross-reference, link and history files the path comes from the catalogue's data root at the
 * moment of opening, so a catalogue installed later does not move a file that is already open.
 */
#include "practice/kqsysfiles.h"

#include "practice/kqcatalogview.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

namespace {

// Shared by the two id fields that head the client-related and lookup layouts, so both kinds of
// main key carry the same attributes.
constexpr uint32_t kIdAttribs = 0x1 | 0x2 | 0x80000;

const FldRow kCaseRelFields[] = {
    {.name = "Client_ID",
     .desc = "Client ID",
     .type = CLIENTID,
     .length = 13,
     .attribs = kIdAttribs,
     .lookupNo = 0},
};

const IdxRow kCaseRelIndexes[] = {
    {.name = "Client ID",
     .desc = "Client/Entry Order",
     .attribs = IDX_PROGRAM,
     .segs = {{"Client_ID"}, {ENTRY_ORDER_SEG}}},
};

const IdxRow kSysLUIndexes[] = {
    {.name = "Lookup Id", .desc = "Lookup Id", .attribs = IDX_PROGRAM, .segs = {{"Lookup_ID"}}},
};

const FldRow kXrefFields[] = {
    {.name = "RP_Seq_No", .desc = "", .type = LONGVAL, .length = 4},
    {.name = "Client_ID", .desc = "", .type = CLIENTID, .length = 13},
    {.name = "AOP_ID", .desc = "", .type = AOPID, .length = 9},
    {.name = "File_ID", .desc = "", .type = ALPHATEXT, .length = 9},
    {.name = "Field_No", .desc = "", .type = SHORTVAL, .length = 2},
    {.name = "File_Seq_No", .desc = "", .type = LONGVAL, .length = 4},
};

// The first two keys hold all six fields and differ in which of contact number and client leads,
// so references can be walked from either side. The two keys marked IDX_DUPLICATES leave Field_No
// out, because several fields of one record can refer to the same contact or client.
const IdxRow kXrefIndexes[] = {
    {.name = "XRef_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM,
     .segs = {{"RP_Seq_No"}, {"Client_ID"}, {"AOP_ID"}, {"File_ID"}, {"Field_No"}, {"File_Seq_No"}}},
    {.name = "XRef_ClientID_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM,
     .segs = {{"Client_ID"}, {"RP_Seq_No"}, {"AOP_ID"}, {"File_ID"}, {"Field_No"}, {"File_Seq_No"}}},
    {.name = "XRef_AOP_File_SeqNo_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM | IDX_DUPLICATES,
     .segs = {{"RP_Seq_No"}, {"AOP_ID"}, {"File_ID"}, {"File_Seq_No"}}},
    {.name = "ClientID_AOP_File_SeqNo_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM | IDX_DUPLICATES,
     .segs = {{"Client_ID"}, {"AOP_ID"}, {"File_ID"}, {"File_Seq_No"}}},
    {.name = "AOP_File_SeqNo_Field_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM,
     .segs = {{"AOP_ID"}, {"File_ID"}, {"File_Seq_No"}, {"Field_No"}}},
};

const FldRow kLinkFields[] = {
    {.name = "RP_Cat", .desc = "Contact Cat", .type = ALPHATEXT, .length = 31},
    {.name = "RP_Key", .desc = "Contact ID", .type = ALPHATEXT, .length = 51},
};

// The 51 given for RP_Key is the field's full length in kLinkFields; change the two together.
const IdxRow kLinkIndexes[] = {
    {.name = "Cat_Key",
     .desc = "For Internal Use",
     .attribs = IDX_PROGRAM | IDX_COMPRESS,
     .segs = {{"RP_Cat"}, {"RP_Key", 51}}},
    {.name = "Key_Only",
     .desc = "For Internal Use",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM | IDX_COMPRESS,
     .segs = {{"RP_Key", 51}}},
};

// An empty result means no catalogue or a catalogue without a root, and both lead to paths
// relative to the data folder. A root is joined to the file name without a separator, so it must
// end in one: "D:\data\" gives "D:\data\KQSYSTEM\KQXREF".
std::string dataRoot() {
    KQCatalogView* cat = kqCatalog();
    return cat ? cat->getDataRoot() : std::string();
}

}  // namespace

int kqDataRootDef() { return dataRoot().empty() ? 0 : 1; }

// One definition per location, built on first use and kept until the program ends, so file objects
// may hold pointers to it. Any value of which other than 0 selects the second.
KQRPXrefFileDefObj& kqRPXrefFileDef(int which) {
    static KQRPXrefFileDefObj defs[2];
    return defs[which == 0 ? 0 : 1];
}

KQRPLinkFileDefObj& kqRPLinkFileDef(int which) {
    static KQRPLinkFileDefObj defs[2];
    return defs[which == 0 ? 0 : 1];
}

// Unlike the two above, one definition serves the history file wherever the data root is.
AuditFileDefObj& kqAuditFileDef() {
    static AuditFileDefObj def;
    return def;
}

// ---------------------------------------------------------------- client-related files

KQCaseRelFileDefObj::KQCaseRelFileDefObj() : KQFileDefObj(false) { fileDesc = "Client Related"; }

void KQCaseRelFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQCaseRelFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kCaseRelFields);
    addIndexTable(*this, kCaseRelIndexes);
}

// A missing field or a null text leaves the value blank, so the message can be built for a
// half-made record.
std::string KQCaseRelRecObj::recInfoMsg() {
    BaseFld* fld = fldClientID();
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return std::string("\r\nClient ID: ") + (text ? text : "") + "\r\n";
}

// The field number is looked up through the member cache; a number of 0 or less means that the
// definition has no such field, and callers get null.
BaseFld* KQCaseRelRecObj::fldClientID() {
    const int32_t no = cachedFldPhyNo("Client_ID", clientIdNo_);
    return no > 0 ? fldPtr(no) : nullptr;
}

KQCaseRelFileObj::KQCaseRelFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags)
    : KQFileObj(aopNo, fileNo, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQCaseRelFileObj::KQCaseRelFileObj");
    // The tests use the caller's flags, not the ones widened for the base class. Past this line
    // the definition is known to exist, which the record's constructor needs as a reference.
    if (!isOpen() || (openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQCaseRelRecObj>(*fileDef(), this));
}

// ---------------------------------------------------------------- system lookup files

KQSysLUFileDefObj::KQSysLUFileDefObj(int32_t number) : KQFileDefObj(true), fileNo(number) {
    fileDesc = "System Lookup";
}

void KQSysLUFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQSysLUFileDefObj::addFieldsIndexes");
    // Built at each call rather than as a constant table, because lookupNo is this definition's
    // own file number: the definition of file 40 points its id field at lookup 40.
    const FldRow fields[] = {
        {.name = "Lookup_ID",
         .desc = "Lookup ID",
         .type = SYSLU,
         .length = 31,
         .attribs = kIdAttribs,
         .lookupNo = fileNo},
    };
    addFieldTable(*this, fields);
    addIndexTable(*this, kSysLUIndexes);
}

std::string KQSysLURecObj::recInfoMsg() {
    BaseFld* fld = fldLookupID();
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return std::string("\r\nLookup ID: ") + (text ? text : "") + "\r\n";
}

BaseFld* KQSysLURecObj::fldLookupID() {
    const int32_t no = cachedFldPhyNo("LOOKUP_ID", lookupIdNo_);
    return no > 0 ? fldPtr(no) : nullptr;
}

KQSysLUFileObj::KQSysLUFileObj(int32_t fileNo, uint32_t openFlags)
    : KQFileObj(0, fileNo, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQSysLUFileObj::KQSysLUFileObj");
    // A raw or failed open leaves the file without this record class, so callers have to test for
    // a record before using one.
    if (!isOpen() || (openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    setRecord(std::make_unique<KQSysLURecObj>(*fileDef(), this));
}

// Selects the first index, Lookup Id, for the search and puts the caller's index back whether or
// not the id was found. A null id or a closed file is simply not found, and the index is not
// touched.
bool KQSysLUFileObj::searchSysLU(const char* lookupId) {
    HV_TRACE("KQSysLUFileObj::searchSysLU");
    if (!lookupId || !isOpen()) return false;
    const int previous = setIndex(1);
    // The key buffer is emptied first; otherwise the id would be appended to what the last search
    // left there.
    bko.reset();
    bko + lookupId;
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

// ---------------------------------------------------------------- cross-reference, links

KQRPXrefFileDefObj::KQRPXrefFileDefObj() { fileDesc = "Contact Cross Ref."; }

void KQRPXrefFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQRPXrefFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kXrefFields);
    addIndexTable(*this, kXrefIndexes);
}

KQRPXrefFileObj::KQRPXrefFileObj(uint32_t openFlags) {
    HV_TRACE("KQRPXrefFileObj::KQRPXrefFileObj");
    // Read once, so that the definition chosen and the path opened belong to the same root.
    const std::string root = dataRoot();
    def_ = &kqRPXrefFileDef(root.empty() ? 0 : 1);
    openFile(root + "KQSYSTEM\\KQXREF", openFlags);
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    // Checked before the raw exit, so a raw opener is held to the version test as well; a file
    // that fails it gets no record.
    if (!checkFileVers(16, 0, 0, 427, 4)) return;
    if (openFlags & KQ_OPEN_RAW) return;
    record_ = std::make_unique<KQRPXrefRecObj>(*def_);
    rec_ = record_.get();
}

KQRPXrefFileObj::~KQRPXrefFileObj() {
    // rec_ points into record_ without owning it. It is cleared first so that the base destructor,
    // which runs later, does not meet a pointer to a destroyed record.
    rec_ = nullptr;
    record_.reset();
}

KQRPLinkFileDefObj::KQRPLinkFileDefObj() { fileDesc = "Contact Category"; }

void KQRPLinkFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQRPLinkFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLinkFields);
    addIndexTable(*this, kLinkIndexes);
}

KQRPLinkFileObj::KQRPLinkFileObj(uint32_t openFlags) {
    HV_TRACE("KQRPLinkFileObj::KQRPLinkFileObj");
    const std::string root = dataRoot();
    KQRPLinkFileDefObj& def = kqRPLinkFileDef(root.empty() ? 0 : 1);
    // A definition no open file uses is built afresh, so a changed stored
    // layout is read again.
    if (def.openCount == 0) def.clear(true);
    def_ = &def;
    openFile(root + "KQSYSTEM\\KQRELLNK", openFlags);
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if (openFlags & KQ_OPEN_RAW) return;
    record_ = std::make_unique<KQRPLinkRecObj>(*def_);
    rec_ = record_.get();
}

KQRPLinkFileObj::~KQRPLinkFileObj() {
    rec_ = nullptr;
    record_.reset();
}

// ---------------------------------------------------------------- record history

KQAuditFileObj::KQAuditFileObj(uint32_t openFlags)
    : AuditFileObj(fmt("%sKQSYSTEM\\KQAUDIT", dataRoot().c_str()).c_str(), &kqAuditFileDef(), openFlags) {
    // Set after the base constructor has run, so this value replaces whatever the base put there.
    skipAopIdSw = 0;
}
