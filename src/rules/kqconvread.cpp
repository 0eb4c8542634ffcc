/*
 * Reads the old practice-management files record by record and turns each record into its new
 * layout. The manager's createOldFile moves a file aside when it must be copied and picks the
 * reader; the reader's createNewFile makes the target, and its record object's convert fills one
 * new record or returns false to leave it out. The readers share the KQConvContext: the client
 * pass fills its name maps before the clients are copied, and the open contact file there decides
 * whether cross-references can be written. The contact file therefore has to be converted before
 * the files that refer to it, and the import definitions before their field maps.
 */
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "files/hvfile.h"
#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "practice/kqcatalogview.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "practice/kqfilemgr.h"
#include "practice/kqstart.h"
#include "practice/kqsysfiles.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "rules/contactcopies.h"
#include "rules/featureuse.h"
#include "rules/kqconvfile.h"
#include "rules/scconvfile.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

namespace {

// The sequence number of a damaged record.
constexpr uint32_t kCorruptSeqNo = 0xFFFFFFFFu;

// A null field and a field without text both read as an empty string.
std::string textOf(BaseFld* fld) {
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

bool hasField(CtRecObj& rec, const char* name) { return rec.getFileDef()->searchFldName(name) != nullptr; }

// A field the layout lacks reads as empty, the same as a blank one. Callers that must tell the two
// apart test hasField first.
std::string fieldText(CtRecObj& rec, const char* name) {
    return hasField(rec, name) ? textOf(rec.fldPtr(name)) : std::string();
}

// A field the layout lacks is skipped without a message, so one caller can serve layouts that
// differ in their fields.
void setField(CtRecObj& rec, const char* name, const std::string& value) {
    if (hasField(rec, name)) rec.fldRef(name).cvtFromStr(value.c_str());
}

// Strips spaces and tabs only; line breaks stay.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Changes the letters a to z only; other bytes, accented letters among them, stay as they are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A field's length less its terminating character.
size_t room(CtRecObj& rec, const char* name) {
    // A length of 31 leaves room for 30 characters. A missing field gives 0, so a caller that cuts
    // to this size keeps nothing.
    const FldDefObj* fd = rec.getFileDef()->searchFldName(name);
    return fd && fd->length > 0 ? size_t(fd->length - 1) : 0;
}

// The context's log comes first, then the log of the running manager. With neither, the line is
// dropped.
void writeError(KQConvContext* ctx, const std::string& line) {
    ConvLog* log = ctx && ctx->log ? ctx->log : nullptr;
    if (log)
        log->writeConvLog(line, true);
    else if (gvConvManager && gvConvManager->pLog)
        gvConvManager->writeLogMessage(line, true);
}

struct StateName {
    const char* name;
    const char* code;
};
// The US Postal Service's codes of the states and territories.
const StateName kStates[] = {
    {"ALABAMA", "AL"},
    {"ALASKA", "AK"},
    {"AMERICAN SAMOA", "AS"},
    {"ARIZONA", "AZ"},
    {"ARKANSAS", "AR"},
    {"CALIFORNIA", "CA"},
    {"COLORADO", "CO"},
    {"CONNECTICUT", "CT"},
    {"DELAWARE", "DE"},
    {"DISTRICT OF COLUMBIA", "DC"},
    {"FEDERATED STATES OF MICRONESIA", "FM"},
    {"FLORIDA", "FL"},
    {"GEORGIA", "GA"},
    {"GUAM", "GU"},
    {"HAWAII", "HI"},
    {"IDAHO", "ID"},
    {"ILLINOIS", "IL"},
    {"INDIANA", "IN"},
    {"IOWA", "IA"},
    {"KANSAS", "KS"},
    {"KENTUCKY", "KY"},
    {"LOUISIANA", "LA"},
    {"MAINE", "ME"},
    {"MARSHALL ISLANDS", "MH"},
    {"MARYLAND", "MD"},
    {"MASSACHUSETTS", "MA"},
    {"MICHIGAN", "MI"},
    {"MINNESOTA", "MN"},
    {"MISSISSIPPI", "MS"},
    {"MISSOURI", "MO"},
    {"MONTANA", "MT"},
    {"NEBRASKA", "NE"},
    {"NEVADA", "NV"},
    {"NEW HAMPSHIRE", "NH"},
    {"NEW JERSEY", "NJ"},
    {"NEW MEXICO", "NM"},
    {"NEW YORK", "NY"},
    {"NORTH CAROLINA", "NC"},
    {"NORTH DAKOTA", "ND"},
    {"NORTHERN MARIANA ISLANDS", "MP"},
    {"OHIO", "OH"},
    {"OKLAHOMA", "OK"},
    {"OREGON", "OR"},
    {"PALAU", "PW"},
    {"PENNSYLVANIA", "PA"},
    {"PUERTO RICO", "PR"},
    {"RHODE ISLAND", "RI"},
    {"SOUTH CAROLINA", "SC"},
    {"SOUTH DAKOTA", "SD"},
    {"TENNESSEE", "TN"},
    {"TEXAS", "TX"},
    {"UTAH", "UT"},
    {"VERMONT", "VT"},
    {"VIRGIN ISLANDS", "VI"},
    {"VIRGINIA", "VA"},
    {"WASHINGTON", "WA"},
    {"WEST VIRGINIA", "WV"},
    {"WISCONSIN", "WI"},
    {"WYOMING", "WY"},
};

// "555-0100" with the extension "12" becomes "555-0100x12". An extension of blanks counts as none;
// any other is appended untrimmed.
std::string phoneWithExt(const std::string& phone, const std::string& ext) {
    if (trimmed(ext).empty()) return phone;
    return phone + "x" + ext;
}

}  // namespace

// With a source length of 21, "texas" gives "TX", "Calif" gives "Cal" and "TX" stays "TX". With a
// source length of 4 even "Ohio" is returned unchanged.
std::string longStateCode(const std::string& text, int32_t sourceLength) {
    // The limit is 4 characters because the shortest names in the table, such as "OHIO" and
    // "UTAH", have just that many.
    if (sourceLength <= 4 || text.size() < 4) return text;
    // The whole text has to match a name, in either case, so "VIRGINIA" is not taken for "WEST
    // VIRGINIA" whatever the order of the table.
    for (const StateName& s : kStates)
        if (sameNoCase(text, s.name)) return s.code;
    return text.substr(0, 3);
}

// A source without a field definition counts as length 0, and its text is then copied unchanged.
void fixLongState(BaseFld& source, BaseFld& dest) {
    const FldDefObj* fd = source.getFldDef();
    dest.cvtFromStr(longStateCode(textOf(&source), fd ? fd->length : 0).c_str());
}

// ---------------------------------------------------------------- record reader

KQConvRecObj::KQConvRecObj(FileDefObj& def, ConvTableRec* row, KQConvContext* ctx)
    : ConvRecObj(def), row_(row), ctx_(ctx) {}

// Copies a sound record by field name. A record with the corrupt marker is written to a dump file
// instead and false is returned, so that no part of it reaches dest.
bool KQConvRecObj::copyChecked(CtRecObj* dest) {
    HV_TRACE("KQConvRecObj::copyChecked");
    if (!dest) return false;
    if (sequenceNo() != kCorruptSeqNo) return ConvRecObj::convert(dest);
    const std::string file = row_ ? row_->name : std::string();
    trackFeature(4006, "Sequence Number is -1", file);
    // A dump never replaces one an earlier run left. On a resume, one the
    // interrupted run made for this record is taken again, and so is one it
    // made that a power cut left empty: the resume names its dumps as the run
    // did.
    static int unshared = 0;
    // A reference, so that the count carries on from one corrupt record to the next and across the
    // files that share the context. Readers without a context share the static counter.
    int& next = ctx_ ? ctx_->corruptCount : unshared;
    // The dump holds the raw fixed-length part of the record, not its fields as text, so it can be
    // compared byte for byte on a resume.
    const std::string bytes(reinterpret_cast<const char*>(buffer()), size_t(fixedLen()));
    std::string dump;
    // The number goes up with each try, including a refused one. If "corrupt000.txt" is there from
    // an earlier run, this record gets "corrupt001.txt" and the next one starts at 2.
    for (;;) {
        dump = fmt("corrupt%03d.txt", next++).c_str();
        if (!hvFileExists(dump)) break;
        if (!ctx_ || !ctx_->madeByRun || !ctx_->madeByRun(dump)) continue;
        std::string held;
        // Only an empty file or one with exactly these bytes is written again. Other contents
        // belong to another corrupt record, and the search goes on to the next number.
        if (platform::native::readWholeNoLinks(platform::resolve(dump).path, &held, bytes.size() + 1) == 0 &&
            (held.empty() || held == bytes))
            break;
    }
    // On the disk before the copy that leaves the record out is committed,
    // or a power cut would keep the copy and lose the record.
    {
        // The block closes the file before its folder is synced below.
        MainFileObj out(dump, MFO_SHARED | MFO_SKIP_DELETED | MFO_CREATE | MFO_WRITE_THROUGH);
        out.hvWrite(bytes.data(), bytes.size());
        out.hvSetEOF();
    }
    // Writing the file through covers its contents; the new name is an entry in the folder and has
    // to reach the disk as well.
    if (platform::native::syncFolderOf(platform::resolve(dump).path) != 0) {
        setErrorSourceFile(__FILE__);
        errorHandlerBase(hverr::FILE_WRITE, 1, ("path:" + dump).c_str(), true);
    }
    writeError(ctx_, "Corrupt record removed from " + file + ".  Contents were written to " + dump);
    return false;
}

// Cross-references are written from dest, after the copy, because they store the new record's
// sequence number and field values. updateXref may change contact fields in dest; its result is
// not needed here, since returning true hands dest on to be stored. While the contact file is
// closed, updateXref writes nothing.
bool KQConvRecObj::convert(CtRecObj* dest) {
    HV_TRACE("KQConvRecObj::convert");
    if (!copyChecked(dest)) return false;
    if (ctx_ && ctx_->manager && row_) ctx_->manager->updateXref(dest, row_->aopNo, row_->fileNo);
    return true;
}

// The reader record needs the file's definition, so a file that failed to open gets none. The
// client and contact readers put their own record in place of this one.
KQConvFileObj::KQConvFileObj(ConvTableRec* row, bool useNewDef, uint32_t flags, KQConvContext* ctx)
    : ConvFileObj(row, useNewDef, flags), ctx_(ctx) {
    if (isOpen() && fileDef()) setConvRec(std::make_unique<KQConvRecObj>(*fileDef(), row, ctx));
}

// A row with -1 for both numbers is in no catalogue and gets the base class's new file.
std::unique_ptr<CtFileObj> KQConvFileObj::createNewFile(ConvTableRec* row) {
    HV_TRACE("KQConvFileObj::createNewFile");
    if (row->aopNo == -1 && row->fileNo == -1) return ConvFileObj::createNewFile(row);
    return std::make_unique<KQConvFileObj>(row, true, CONV_OPEN_NEW, ctx_);
}

// Keeps the base class's number unless it has reached 0xFFFFFFFF; only then are the new file's
// records read through for the highest number in use.
int64_t KQConvFileObj::newFileSerial(CtFileObj& made, int64_t oldSerial, int64_t newSerial) {
    HV_TRACE("KQConvFileObj::newFileSerial");
    const int64_t serial = ConvFileObj::newFileSerial(made, oldSerial, newSerial);
    // A damaged file's counter may stand at the number that marks a corrupt
    // record (or beyond): carried over, it would leave the new file unable to
    // number another record. The new file counts on from its highest record.
    engine::DataFile* data = made.engineFile();
    if (serial < kCorruptSeqNo || !data || !made.fileDef()) return serial;
    CtRecObj rec(*made.fileDef());
    int64_t highest = 0;
    std::string bytes;
    // With no current record, the first Next step lands on the first record. Physical order reads
    // the records without relying on an index.
    data->clearCurrent();
    while (data->step(engine::kPhysicalOrder, engine::Step::Next, &bytes) == engine::kOk) {
        rec.loadBytes(bytes);
        // Skipping the marker keeps it from becoming the highest number again: records 5,
        // 0xFFFFFFFF and 9 give 9. A file without records gives 0.
        if (rec.sequenceNo() != kCorruptSeqNo) highest = std::max<int64_t>(highest, rec.sequenceNo());
    }
    data->clearCurrent();
    return highest;
}

// Returns false when the file could not be created. On success nothing holds it open, and the
// caller opens it again through the practice file class.
bool KQConvFileObj::makeNewFile(ConvTableRec* row) {
    bool made = false;
    {
        // The inner block closes the file before the cached definitions are dropped below.
        KQConvFileObj created(row, true, CONV_OPEN_NEW, ctx_);
        made = created.isOpen();
    }
    convForgetGenericDef(row->name);
    // The catalogue's definition of the file must read the new layout.
    KQCatalogView* cat = kqCatalog();
    FileDefObj* def = cat ? cat->aopFileDef(row->aopNo, row->fileNo) : nullptr;
    // A definition in use by an open file must keep its layout, so only one with no open file is
    // cleared. One without fields has nothing to clear.
    if (def && def->openCount == 0 && !def->physicalOrder().empty()) def->clear(true);
    return made;
}

// ---------------------------------------------------------------- client reader

namespace {

// Whether the row's file is copied from a version-15 layout: only then are
// the contacts built and the clients linked to them.
bool copiedFrom15(const ConvTableRec* row) {
    // A row without an old definition counts as not copied, and the client reader then works like
    // the general one.
    return row && row->result == DATA_CHANGED && row->pOldDef && storedBelow16(*row->pOldDef);
}

}  // namespace

// The base is told not to use the new definition, so the old records are read in their own layout.
// The record it set up is replaced by the one that links clients to contacts.
KQCaseFileObj15::KQCaseFileObj15(ConvTableRec* row, uint32_t flags, KQConvContext* ctx)
    : KQConvFileObj(row, false, flags, ctx) {
    if (isOpen() && fileDef()) setConvRec(std::make_unique<KQCaseRecObj15>(*fileDef(), row, ctx));
}

std::unique_ptr<CtFileObj> KQCaseFileObj15::createNewFile(ConvTableRec* row) {
    HV_TRACE("KQCaseFileObj15::createNewFile");
    if (!makeNewFile(row)) return nullptr;
    // Data only, without side files and without mirroring: the billing
    // files, still version 15, are not mirrored into (billing's own run links
    // its clients to these), and the cross-references are the manager's.
    return std::make_unique<KQCaseFileObj>(CONV_OPEN_NEW | KQ_OPEN_NO_SYNC);
}

// Runs in two passes over the old client file. The contact builder goes first, adding contacts and
// filling the two name maps by old sequence number; the normal copy then looks each client up in
// them.
void KQCaseFileObj15::convert() {
    HV_TRACE("KQCaseFileObj15::convert");
    if (!ctx_ || !copiedFrom15(pConvRec)) {
        KQConvFileObj::convert();
        return;
    }
    // Closed first on purpose: the assignment alone would open the second object before destroying
    // the first.
    ctx_->relPtyFile.reset();
    ctx_->relPtyFile = std::make_unique<KQRelPtyFileObj>(0);
    {
        ContactConvObj builder(ContactConvObj::PRACTICE_SYSTEM, ctx_->log);
        // The client's main, fax, home and cellular phones go into the
        // fields chosen for the phone labels 1, 3, 2 and 4.
        static const char* const kDefaults[4] = {"Work_Phone", "Home_Phone", "Work_Fax", "Cellular_Phone"};
        // Labels count from 0 here, so label 3 of the settings is index 2. An empty choice falls
        // back to the default of that index.
        const auto chosen = [&](int label) {
            return ctx_->phoneFields[size_t(label)].empty() ? std::string(kDefaults[label])
                                                            : ctx_->phoneFields[size_t(label)];
        };
        // With nothing chosen the order is Work_Phone, Work_Fax, Home_Phone, Cellular_Phone.
        builder.phoneFldNames = {chosen(0), chosen(2), chosen(1), chosen(3)};
        builder.processClientFile(this, &ctx_->clientNameMap, &ctx_->contactNameMap);
    }
    KQConvFileObj::convert();
    // The contact file is opened again without its side files, so that the files converted after
    // the clients can look up their contacts.
    ctx_->relPtyFile.reset();
    ctx_->relPtyFile = std::make_unique<KQRelPtyFileObj>(KQ_OPEN_NO_SIDE_FILES);
}

// Reads from two records: this one is the old client, dest the new one. The links to the contacts
// come from the maps the builder filled, and the old address and phones are taken from this
// record.
bool KQCaseRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("KQCaseRecObj15::convert");
    if (!copiedFrom15(row_)) return KQConvRecObj::convert(dest);
    if (!dest || !ConvRecObj::convert(dest)) return false;
    CtRecObj& rec = *dest;
    const uint32_t seqNo = sequenceNo();
    const std::string secure = fieldText(rec, "Secure_Client");
    // A secured client's name and contact stay as copied; they are not linked to a contact.
    if (!(secure == "Y" || secure == "1")) {
        // The key is the old record's sequence number, as the maps were filled from the same old
        // file. A client the builder has no result for keeps its copied name.
        if (auto it = ctx_->clientNameMap.find(seqNo); it != ctx_->clientNameMap.end()) {
            setField(rec, "Name", it->second.rpKey);
            const int addr = it->second.addrNo;
            // Numbers 1 to 3 are kept and all others become 4: 2 stays 2, while 0 and 7 both give
            // 4.
            setField(rec, "Addr_No", std::to_string(addr >= 1 && addr <= 3 ? addr : 4));
        }
        if (auto it = ctx_->contactNameMap.find(seqNo); it != ctx_->contactNameMap.end()) {
            const ContactSelector::RelPtyResult& r = it->second;
            setField(rec, "Contact", r.rpKey);
            setField(rec, "Phone1_Src", std::string(r.phoneFld[0]));
            setField(rec, "Phone2_Src", std::string(r.phoneFld[1]));
            setField(rec, "Phone3_Src", std::string(r.phoneFld[2]));
            setField(rec, "Phone4_Src", std::string(r.phoneFld[3]));
            // Here a number outside 1 to 3 becomes 1, not 4 as for the address.
            setField(rec, "Email_Addr_No", std::to_string(r.emailNo >= 1 && r.emailNo <= 3 ? r.emailNo : 1));
        }
    }

    // The old address and phones stay with the client in the Alt_ fields.
    static const char* const kCopied[][2] = {
        {"Addr1", "Alt_Addr1"}, {"Addr2", "Alt_Addr2"}, {"Addr3", "Alt_Addr3"}, {"City", "Alt_City"}};
    // The test is on the old record, so a field it lacks does not blank the Alt_ field in the new
    // one.
    for (const auto& move : kCopied)
        if (hasField(*this, move[0])) setField(rec, move[1], fieldText(*this, move[0]));
    // Both fields are tested because fldRef is used directly here, without the check setField
    // makes.
    if (hasField(*this, "State") && hasField(rec, "Alt_State"))
        fixLongState(fldRef("State"), rec.fldRef("Alt_State"));
    if (hasField(*this, "Zip")) setField(rec, "Alt_Zip", fieldText(*this, "Zip"));
    if (hasField(*this, "Country")) setField(rec, "Alt_Country", fieldText(*this, "Country"));
    if (hasField(*this, "Phone"))
        setField(rec, "Alt_Work_Phone",
                 phoneWithExt(fieldText(*this, "Phone"), fieldText(*this, "Phone_Ext")));
    if (hasField(*this, "Fax_Phone"))
        setField(rec, "Alt_Work_Fax",
                 phoneWithExt(fieldText(*this, "Fax_Phone"), fieldText(*this, "Fax_Phone_Ext")));
    if (hasField(*this, "Home_Phone")) setField(rec, "Alt_Home_Phone", fieldText(*this, "Home_Phone"));
    if (hasField(*this, "Cellular_Phone"))
        setField(rec, "Alt_Cellular_Phone", fieldText(*this, "Cellular_Phone"));
    if (hasField(*this, "Email_Address"))
        setField(rec, "Alt_Email_Address", fieldText(*this, "Email_Address"));
    if (hasField(*this, "Web_Page")) {
        const std::string page = trimmed(fieldText(*this, "Web_Page"));
        if (!page.empty()) {
            setField(rec, "Alt_Web_Page", page);
            // The page is passed along as read from the old record, so the map does not depend on
            // what Alt_Web_Page can hold.
            if (ctx_->clientWebPages) keepClientWebPage(rec, *ctx_->clientWebPages, page);
        }
    }
    // Comes last, as the cross-references are made from the Name and Contact set above.
    if (ctx_->manager) ctx_->manager->updateXref(dest, row_->aopNo, row_->fileNo);
    return true;
}

// A later client with the same id replaces the earlier page. A client without an id field or
// without a page adds no entry.
void keepClientWebPage(CtRecObj& client, std::map<std::string, std::string>& pages, std::string page) {
    if (!hasField(client, "Client_ID")) return;
    if (page.empty() && hasField(client, "Alt_Web_Page")) page = trimmed(fieldText(client, "Alt_Web_Page"));
    if (page.empty()) return;
    // A client id field supplies its own upper-case form; a field of another type is trimmed and
    // raised here. The reader of the map has to look up with the same form.
    auto* id = dynamic_cast<ClientIdFld*>(client.fldPtr("Client_ID"));
    pages[id ? id->getUpperStr() : upper(trimmed(fieldText(client, "Client_ID")))] = page;
}

// ---------------------------------------------------------------- contact reader

void warnFieldTruncated(const std::string& text, size_t maximum, const std::string& sourceField,
                        const std::string& targetField, const std::string& key) {
    // A text of exactly the maximum length fits and gives no line. This function only reports; the
    // caller does the cutting.
    if (text.size() <= maximum) return;
    const std::string line = "Field contents truncated when copying field \"" + sourceField + "\" to \"" +
                             targetField + "\" for record \"" + key + "\".";
    if (gvConvManager && gvConvManager->pLog) gvConvManager->writeLogMessage(line, true);
}

// "A", "B", "C" and "D" on four lines put the first three into line1 to line3, and the loss of "D"
// is logged. Each part is also cut to the room of its own target field.
void parseAltAddressBlock(CtRecObj& record, const char* block, const char* line1, const char* line2,
                          const char* line3) {
    if (!hasField(record, block)) return;
    std::string text = fieldText(record, block);
    const char* lines[3] = {line1, line2, line3};
    const std::string key = fieldText(record, "RP_Key");
    std::string unified;
    // Brings the three kinds of line end to one: "\r\n" counts as a single break, and so does a
    // lone "\r". Otherwise "\r\n" would yield an empty line between two parts.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            unified += text[i];
        }
    }
    // An empty block leaves the line fields as they were.
    if (unified.empty()) return;
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty parts are kept, so a blank line in the middle holds its place: "A\n\nB" gives "A", ""
    // and "B".
    for (;;) {
        const size_t end = unified.find('\n', start);
        parts.push_back(unified.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (size_t k = 0; k < parts.size() && k < 3; ++k) {
        const size_t maximum = room(record, lines[k]);
        warnFieldTruncated(parts[k], maximum, block, lines[k], key);
        setField(record, lines[k], parts[k].substr(0, maximum));
    }
    // A fourth and later line has no field to go to: its loss is named in
    // the log like any other cut text.
    for (size_t k = 3; k < parts.size(); ++k) {
        // Blank lines past the third lose nothing. The first one with text is reported and ends
        // the loop, so a block gives at most one such line however many were dropped.
        if (parts[k].empty()) continue;
        warnFieldTruncated(parts[k], 0, block, lines[2], key);
        break;
    }
}

// The general conversion runs first and drops corrupt records. It writes no cross-references for
// contacts, because the manager closes the contact file before converting it and steps through the
// new file afterwards. What follows moves old address, phone and e-mail values into their new
// fields.
bool KQRelPtyRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("KQRelPtyRecObj15::convert");
    if (!KQConvRecObj::convert(dest)) return false;
    CtRecObj& rec = *dest;
    bool changed = false;
    const std::string key = fieldText(rec, "RP_Key");
    const FileDefObj* oldDef = getFileDef();
    // atoi reads the leading digits, so "15" gives 15; a version without leading digits gives 0
    // and is treated as old.
    if (oldDef && std::atoi(oldDef->defVersion.c_str()) < 16) {
        // Read from the old record, whose field is long enough for a spelled-out state. A State
        // field of length 4 or less is left to the copy by name.
        if (const FldDefObj* state = oldDef->searchFldName("State");
            state && state->length > 4 && hasField(rec, "Addr1_State"))
            fixLongState(fldRef("State"), rec.fldRef("Addr1_State"));
        if (hasField(rec, "Work_Phone_Ext")) {
            const std::string ext = trimmed(fieldText(rec, "Work_Phone_Ext"));
            if (!ext.empty()) {
                // At most five characters of the extension are added: "1234567" becomes "x12345"
                // after the phone number.
                setField(rec, "Work_Phone", fieldText(rec, "Work_Phone") + "x" + ext.substr(0, 5));
                changed = true;
            }
        }
        // A contact whose key has no slash is marked as an organisation if its organisation is
        // empty or equals the key. The key "City Hospital" with no organisation gets the switch
        // "Y" and "City Hospital" as its organisation; a key such as "A/B" is left alone.
        if (key.find('/') == std::string::npos) {
            const std::string organization = fieldText(rec, "Organization");
            if (organization.empty() || sameNoCase(organization, key)) {
                setField(rec, "Org_Sw", "Y");
                if (organization.empty()) {
                    setField(rec, "Organization", key);
                    changed = true;
                }
            }
        }
        static const char* const kPairs[][2] = {{"Alt1_City", "Addr2_City"},   {"Alt1_State", "Addr2_State"},
                                                {"Alt1_Zip", "Addr2_Zip"},     {"Alt2_City", "Addr3_City"},
                                                {"Alt2_State", "Addr3_State"}, {"Alt2_Zip", "Addr3_Zip"}};
        // Source and target are both fields of the new record here. A State target has to exist
        // wherever its source does, since fldRef is used on it without a test.
        for (const auto& pair : kPairs) {
            if (!hasField(rec, pair[0])) continue;
            if (std::strstr(pair[0], "State")) {
                fixLongState(rec.fldRef(pair[0]), rec.fldRef(pair[1]));
                // Only a state that was shortened counts as a change; a plain move does not.
                if (fieldText(rec, pair[1]) != fieldText(rec, pair[0])) changed = true;
            } else {
                setField(rec, pair[1], fieldText(rec, pair[0]));
            }
        }
        parseAltAddressBlock(rec, "Alt1_Address", "Addr2_Line1", "Addr2_Line2", "Addr2_Line3");
        parseAltAddressBlock(rec, "Alt2_Address", "Addr3_Line1", "Addr3_Line2", "Addr3_Line3");
        // The conditional yields a string of its own in either case, which the reference keeps
        // alive to the end of the block.
        const std::string& emailField = ctx_ ? ctx_->emailFieldName : std::string();
        // Needed only when the merge gave the old e-mail field some other new name; under the name
        // Email_Address1 the value is already in place. An empty text does not overwrite what
        // Email_Address1 holds.
        if (!emailField.empty() && !sameNoCase(emailField, "Email_Address1") &&
            hasField(rec, emailField.c_str())) {
            const std::string text = fieldText(rec, emailField.c_str());
            const size_t maximum = room(rec, "Email_Address1");
            if (!text.empty()) {
                warnFieldTruncated(text, maximum, emailField, "Email_Address1", key);
                setField(rec, "Email_Address1", text.substr(0, maximum));
            }
        }
    }
    // A record whose contents were altered above gets the current date and time; the others keep
    // the update stamp they were copied with.
    if (changed) {
        static_cast<DateFld*>(rec.updDate())->setToCurrent();
        static_cast<TimeFld*>(rec.updTime())->setToCurrent();
    }
    return true;
}

KQRelPtyFileObj15::KQRelPtyFileObj15(ConvTableRec* row, uint32_t flags, KQConvContext* ctx)
    : KQConvFileObj(row, false, flags, ctx) {
    if (isOpen() && fileDef()) setConvRec(std::make_unique<KQRelPtyRecObj15>(*fileDef(), row, ctx));
}

std::unique_ptr<CtFileObj> KQRelPtyFileObj15::createNewFile(ConvTableRec* row) {
    HV_TRACE("KQRelPtyFileObj15::createNewFile");
    if (!makeNewFile(row)) return nullptr;
    // Not mirrored either: billing's run fills its contact file from these
    // once they are all converted.
    return std::make_unique<KQRelPtyFileObj>(CONV_OPEN_NEW | KQ_OPEN_NO_SYNC);
}

// ---------------------------------------------------------------- import readers

namespace {

// A missing field or one without digits gives 0, which the import readers leave out like any
// number up to 1000.
int32_t definitionNo(CtRecObj& rec) { return std::atoi(fieldText(rec, "IMPORT_DEFINITION_NO").c_str()); }

struct TargetRename {
    int fileNo;
    const char* from;
    const char* to;
};
// No new name may also stand as an old name for the same file, because the search goes on after a
// match and would rename it a second time. "Cellular_Phone" is a new name for file 6 and an old
// one only for file 0.
const TargetRename kTargetRenames[] = {
    {0, "Phone", "Phone1"},
    {0, "Fax_Phone", "Phone2"},
    {0, "Home_Phone", "Phone3"},
    {0, "Cellular_Phone", "Phone4"},
    {6, "Fax_Phone", "Work_Fax"},
    {6, "Cell_Phone", "Cellular_Phone"},
    {6, "Email_Address", "Email_Address1"},
    {6, "Addr1", "Addr1_Line1"},
    {6, "Addr2", "Addr1_Line2"},
    {6, "Addr3", "Addr1_Line3"},
    {6, "City", "Addr1_City"},
    {6, "State", "Addr1_State"},
    {6, "Zip", "Addr1_Zip"},
    {6, "Alt1_Address", "Addr2_Line1"},
    {6, "Alt1_City", "Addr2_City"},
    {6, "Alt1_State", "Addr2_State"},
    {6, "Alt1_Zip", "Addr2_Zip"},
    {6, "Alt2_Address", "Addr3_Line1"},
    {6, "Alt2_City", "Addr3_City"},
    {6, "Alt2_State", "Addr3_State"},
    {6, "Alt2_Zip", "Addr3_Zip"},
};

}  // namespace

// Case is ignored in the comparison: "phone" in file 0 gives "Phone1", while in file 6 it has no
// entry and comes back as it was given.
std::string kqImportTargetName(int fileNo, const std::string& target) {
    std::string name = target;
    for (const TargetRename& r : kTargetRenames)
        if (r.fileNo == fileNo && sameNoCase(name, r.from)) name = r.to;
    return name;
}

bool KQImportDefinitionRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("KQImportDefinitionRecObj15::convert");
    // Only the firm's own definitions (above 1000) live on in version 16.
    return ConvRecObj::convert(dest) && definitionNo(*dest) > 1000;
}

KQImportDefinitionFileObj15::KQImportDefinitionFileObj15(ConvTableRec* row, uint32_t flags)
    : ConvFileObj(row, false, flags) {
    if (isOpen() && fileDef()) setConvRec(std::make_unique<KQImportDefinitionRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> KQImportDefinitionFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<KQImportDefinitionFileObj>(CONV_OPEN_NEW);
}

KQImportFmRecObj15::KQImportFmRecObj15(FileDefObj& def, KQImportDefinitionFileObj* definitions)
    : ConvRecObj(def), definitions_(definitions) {
    // The lookup in convert seeks by definition number, for which this index has to be selected.
    if (definitions_ && definitions_->isOpen()) definitions_->setIndex(1);
}

// Drops the maps of definitions numbered 1000 or less. For the rest it looks up the definition to
// learn which file the map writes to, and renames the target only for the client and contact
// files. When the definition or its file cannot be found, the map is still carried, with its
// target unchanged.
bool KQImportFmRecObj15::convert(CtRecObj* dest) {
    HV_TRACE("KQImportFmRecObj15::convert");
    if (!ConvRecObj::convert(dest)) return false;
    const int32_t number = definitionNo(*dest);
    if (number < 1001) return false;
    if (!definitions_ || !definitions_->isOpen() || !definitions_->rec()) return true;
    CtRecObj& def = *definitions_->rec();
    // The definition found last stays current, so consecutive maps of one definition need a single
    // lookup.
    if (!definitions_->hasCurrent() || definitionNo(def) != number) {
        definitions_->clearRecord();
        def.initializeRecord();
        def.fldRef("IMPORT_DEFINITION_NO").cvtFromStr(std::to_string(number).c_str());
        // The search key is built afresh from the number alone; the number is compared again after
        // the step, so a neighbouring definition is not taken for the one wanted.
        definitions_->bko.reset();
        def.fldRef("IMPORT_DEFINITION_NO").appendBko(&definitions_->bko);
        if (!definitions_->stepSet(CT_FIRST) || definitionNo(def) != number) return true;
    }
    KQCatalogView* cat = kqCatalog();
    KQFileListObj* list = kqFileList();
    if (!cat || !list) return true;
    const std::string aopName = trimmed(fieldText(def, "KQ_AOP_NAME"));
    int area = -1;
    // Stops at the first area with the name. Only area 0 goes on, as the rename table covers files
    // of that area alone.
    for (int a = 0; a < list->aopCount() && area < 0; ++a)
        if (sameNoCase(list->aopName(a), aopName)) area = a;
    if (area != 0) return true;
    const int fileNo = cat->aopFileNo(area, trimmed(fieldText(def, "KQ_AOP_FILE_NAME")));
    if (fileNo != KQ_FILE_CLIENT && fileNo != KQ_FILE_RELATE) return true;
    setField(*dest, "KQ_FIELD_ID", kqImportTargetName(fileNo, fieldText(*dest, "KQ_FIELD_ID")));
    return true;
}

KQImportFmFileObj15::KQImportFmFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    // Made before the reader record, which gets a bare pointer to it. The manager lists the
    // definitions ahead of the field maps, so this opens the converted definitions.
    definitions_ = std::make_unique<KQImportDefinitionFileObj>(0x1000);
    if (isOpen() && fileDef())
        setConvRec(std::make_unique<KQImportFmRecObj15>(*fileDef(), definitions_.get()));
}

KQImportFmFileObj15::~KQImportFmFileObj15() {
    // The reader record points into definitions_, so it goes first. Left to the default order,
    // definitions_ would be destroyed while the base class still held the record.
    setConvRec(nullptr);
    definitions_.reset();
}

std::unique_ptr<CtFileObj> KQImportFmFileObj15::createNewFile(ConvTableRec*) {
    return std::make_unique<KQImportFmFileObj>(CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- reader selection

std::unique_ptr<ConvFileObj> KQConvManager::createOldFile(ConvTableRec& row) {
    // Prepares the row and opens its old file with the matching reader. Returns null when the
    // copies for the contact pass could not be kept or the file could not be moved aside; in both
    // cases no reader is made.
    HV_TRACE("KQConvManager::createOldFile");
    const bool outside = row.aopNo == -1 && row.fileNo == -1;
    const bool fieldMaps = outside && sameNoCase(row.name, "kqsystem\\kqimptfm");
    const bool definitions = outside && sameNoCase(row.name, "kqsystem\\kqimpdfn");
    if (outside && !fieldMaps && !definitions) return ConvManager::createOldFile(row);
    // The import files are always copied record by record.
    if (fieldMaps || definitions) row.result = DATA_CHANGED;
    // The files the client reader's contact pass writes are copied before it
    // changes any of them, with the contact file closed for it.
    if (row.aopNo == 0 && row.fileNo == KQ_FILE_CLIENT && copiedFrom15(&row)) {
        // The contact file is opened again only if it was open before, so the manager finds it in
        // the state it left it.
        const bool held = ctx_.relPtyFile != nullptr;
        ctx_.relPtyFile.reset();
        const bool kept = ContactPassCopies(pLog, ContactPass::Practice).keep();
        if (held) ctx_.relPtyFile = std::make_unique<KQRelPtyFileObj>(KQ_OPEN_NO_SIDE_FILES);
        // Returns before the client file is moved, so that file stays under its own name.
        if (!kept) return nullptr;
    }
    // Only a file that is copied is moved aside, freeing its name for the new one; the others are
    // read where they are. The temporary name goes into the row before the reader is built from
    // that row.
    if (row.result == DATA_CHANGED) {
        std::string temp = moveToTempFile(row.name);
        if (temp.empty()) {
            if (pLog) pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
            return nullptr;
        }
        row.pTempName = std::move(temp);
    }
    std::unique_ptr<ConvFileObj> file;
    // The import readers are returned at once, without the index and validity settings made for
    // the catalogued files below.
    if (fieldMaps)
        return std::make_unique<KQImportFmFileObj15>(&row, 0);
    else if (definitions)
        return std::make_unique<KQImportDefinitionFileObj15>(&row, 0);
    else if (row.aopNo == 0 && row.fileNo == KQ_FILE_CLIENT)
        file = std::make_unique<KQCaseFileObj15>(&row, CONV_OPEN_OLD, &ctx_);
    else if (row.aopNo == 0 && row.fileNo == KQ_FILE_RELATE)
        file = std::make_unique<KQRelPtyFileObj15>(&row, CONV_OPEN_OLD, &ctx_);
    else
        file = std::make_unique<KQConvFileObj>(&row, false, CONV_OPEN_OLD, &ctx_);
    // Index -1 reads in physical order, the order stepForXref uses as well, so the
    // cross-references are numbered alike whichever of the two writes them.
    file->setIndex(-1);
    file->setAlwaysValid(1);
    return file;
}
