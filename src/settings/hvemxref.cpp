/*
 * Mirrors the e-mail addresses of a source record into the cross-reference file, one record for
 * each pair of key field and e-mail field that yields a usable value. The three public calls for
 * adding, updating and deleting first complete the e-mail field list and then run
 * updateEmailAddressFile in their mode. That routine reads the source fields, looks up an existing
 * record through Reference_Index and adds, rewrites or deletes it. The work goes through the
 * file's one record object, so a search replaces what it held. The source file must stand on the
 * right record before a call, because its current sequence number is part of the reference.
 */
#include "settings/hvemxref.h"

#include <algorithm>
#include <vector>

#include "records/ctassert.h"
#include "records/deftable.h"
#include "records/numflds.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

const FldRow kXRefFields[] = {
    {.name = "Key", .desc = "Key", .type = ALPHATEXT, .length = 51, .attribs = FLD_LOCKED},
    {.name = "Key_FN", .desc = "Key Field Name", .type = ALPHATEXT, .length = 20, .attribs = FLD_LOCKED},
    {.name = "Email_Address",
     .desc = "E-mail Address",
     .type = ALPHATEXT,
     .length = 101,
     .attribs = FLD_LOCKED},
    {.name = "Email_Address_FN",
     .desc = "E-mail Address Field Name",
     .type = ALPHATEXT,
     .length = 20,
     .attribs = FLD_LOCKED},
    {.name = "AOP_Name", .desc = "AOP", .type = ALPHATEXT, .length = 9, .attribs = FLD_LOCKED},
    {.name = "AOP_File_Name", .desc = "AOP File", .type = ALPHATEXT, .length = 9, .attribs = FLD_LOCKED},
    {.name = "Ref_Seq_No", .desc = "Ref SeqNo", .type = LONGVAL, .attribs = FLD_LOCKED},
    {.name = "Last_Used", .desc = "Last Used", .type = LONGVAL, .attribs = FLD_LOCKED},
    {.name = "AddressBook", .desc = "In Address Book", .type = CHARVAL, .attribs = FLD_LOCKED},
    {.name = "Secure_Client", .desc = "Secure Client", .type = BOOLVAL, .attribs = FLD_LOCKED},
    {.name = "Client_RP_Key",
     .desc = "Client ID/Contact",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = FLD_LOCKED},
};

// Every index allows duplicate keys and is the program's own; a segment of 51
// covers the first 51 bytes of a longer field, 0 the whole field.
const IdxRow kXRefIndexes[] = {
    {.name = "Key_Index",
     .desc = "Key Order - stepEmailKey",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"Key", 51}}},
    {.name = "Email_Address_Index",
     .desc = "E-mail Address Order - stepEmailAddress",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"Email_Address", 51}}},
    {.name = "Email_Address_Book_Index",
     .desc = "E-mail Address Book Order",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"Email_Address", 51}, {"AddressBook"}}},
    {.name = "ADDRESS_BOOK_INDEX",
     .desc = "ADDRESS BOOL ORDER",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"AddressBook"}, {"Key", 51}, {"Email_Address", 51}}},
    {.name = "Reference_Index",
     .desc = "Reference_Order - addUpdateRecord",
     .attribs = IDX_DUPLICATES | IDX_PROGRAM,
     .segs = {{"AOP_Name"}, {"AOP_File_Name"}, {"Ref_Seq_No"}, {"Key_FN"}, {"Email_Address_FN"}}},
};

// Each limit is one less than the length of its field in kXRefFields: 50 for the 51 of Key and
// Client_RP_Key, 100 for the 101 of Email_Address. Change them together with the table.
constexpr size_t kKeyMax = 50;
constexpr size_t kAddressMax = 100;
constexpr size_t kClientKeyMax = 50;
// The marker of a missing value: two characters with code 1.
const char kMissingMarker[] = "\x01\x01";

bool sameNoCase(std::string_view a, std::string_view b) { return HVString(a).CompareNoCase(b) == 0; }

bool isBlankText(const std::string& text) { return is_blank(text.c_str()); }

// A text shorter than max passes whole; an empty one gives an empty string.
std::string cut(std::string_view text, size_t max) { return std::string(text.substr(0, max)); }

// A null from the conversion becomes an empty text, so callers can compare and cut without a
// check.
std::string textOf(BaseFld& fld) {
    const char* text = fld.cvtToStr();
    return text ? text : "";
}

// The result is dereferenced unchecked, so the name must be one of kXRefFields. The cache spares
// the lookup by name on later calls.
BaseFld& field(CtRecObj& rec, std::string_view name, FldNoCache& cache) {
    return *rec.fldPtr(rec.cachedFldPhyNo(name, cache));
}

// Field numbers, looked up once for every record of a definition.
struct FieldNos {
    // One set serves the records of both definitions, which take their fields from the same table.
    // Each cache must stay paired with one field name.
    FldNoCache key, keyFn, address, addressFn, aop, aopFile;
    FldNoCache refSeqNo, lastUsed, addressBook, secure, clientRpKey;
};
FieldNos& fieldNos() {
    static FieldNos nos;
    return nos;
}

}  // namespace

// ---------------------------------------------------------------- definition

EmailXRefFileDefObj::EmailXRefFileDefObj() { fileDesc = "Email Cross Ref."; }

void EmailXRefFileDefObj::addFieldsIndexes() {
    HV_TRACE("EmailXRefFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kXRefFields);
    // The order of the rows gives the index numbers: Reference_Index is the fifth row and is
    // selected as EMXREF_REFERENCE_INDEX, 5. Moving a row means changing EmailXRefIndex too.
    addIndexTable(*this, kXRefIndexes);
}

EmailXRefFileDefObj& emailXRefFileDef() {
    static EmailXRefFileDefObj def;
    return def;
}

// Holds an object of its own, so a prefixed file and the plain one can be open together without
// sharing a definition.
EmailXRefFileDefObj& emailXRefPrefixedFileDef() {
    static EmailXRefFileDefObj def;
    return def;
}

// ---------------------------------------------------------------- record

std::string EmailXRefRecObj::filterText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Plain ASCII ranges are tested, so accented letters are dropped whatever the locale.
        // "O'Neil, J." becomes "ONeil J.". Code 1 is kept so that the marker of a missing value
        // survives the filter.
        if (letterOrDigit || c == '_' || c == ' ' || c == '/' || c == '@' || c == '.' || c == '-' ||
            c == '\x01')
            out.push_back(c);
    }
    return out;
}

std::string EmailXRefRecObj::keyText(std::string_view text) {
    // Cutting comes before filtering, as in key(text). With a comma among the first 50 characters
    // of a 60-character text, 49 remain; the 51st does not move up. The order must match the
    // setter, or the comparison in updateEmailAddressFile would see changes where there are none.
    std::string out = filterText(cut(text, kKeyMax));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The address, the secure flag and the client key are not set here; they keep what the base call
// gives them.
void EmailXRefRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    key("");
    keyFieldName("");
    aopName("");
    aopFileName("");
    refSeqNo(0);
    lastUsed(0);
    addressBook('Y');
}

std::string EmailXRefRecObj::key() { return textOf(field(*this, "Key", fieldNos().key)); }
void EmailXRefRecObj::key(std::string_view text) {
    field(*this, "Key", fieldNos().key).cvtFromStr(filterText(cut(text, kKeyMax)).c_str());
}
std::string EmailXRefRecObj::keyFieldName() { return textOf(field(*this, "Key_FN", fieldNos().keyFn)); }
void EmailXRefRecObj::keyFieldName(std::string_view text) {
    field(*this, "Key_FN", fieldNos().keyFn).cvtFromStr(std::string(text).c_str());
}
// The address is filtered when read, whereas the key is filtered when stored. The field itself can
// therefore hold characters that this getter does not return.
std::string EmailXRefRecObj::emailAddress() {
    return filterText(textOf(field(*this, "Email_Address", fieldNos().address)));
}
void EmailXRefRecObj::emailAddress(std::string_view text) {
    field(*this, "Email_Address", fieldNos().address).cvtFromStr(cut(text, kAddressMax).c_str());
}
std::string EmailXRefRecObj::emailAddressFieldName() {
    return textOf(field(*this, "Email_Address_FN", fieldNos().addressFn));
}
void EmailXRefRecObj::emailAddressFieldName(std::string_view text) {
    field(*this, "Email_Address_FN", fieldNos().addressFn).cvtFromStr(std::string(text).c_str());
}
std::string EmailXRefRecObj::aopName() { return textOf(field(*this, "AOP_Name", fieldNos().aop)); }
void EmailXRefRecObj::aopName(std::string_view text) {
    field(*this, "AOP_Name", fieldNos().aop).cvtFromStr(std::string(text).c_str());
}
std::string EmailXRefRecObj::aopFileName() {
    return textOf(field(*this, "AOP_File_Name", fieldNos().aopFile));
}
void EmailXRefRecObj::aopFileName(std::string_view text) {
    field(*this, "AOP_File_Name", fieldNos().aopFile).cvtFromStr(std::string(text).c_str());
}
// The cast relies on the LONGVAL type of the row in kXRefFields. The same bond holds for
// Last_Used, for CharFld with AddressBook and for BoolFld with Secure_Client; a changed row type
// needs a changed accessor.
int32_t EmailXRefRecObj::refSeqNo() {
    return static_cast<LongFld&>(field(*this, "Ref_Seq_No", fieldNos().refSeqNo)).getValue();
}
void EmailXRefRecObj::refSeqNo(int32_t value) {
    static_cast<LongFld&>(field(*this, "Ref_Seq_No", fieldNos().refSeqNo)).setValue(value);
}
int32_t EmailXRefRecObj::lastUsed() {
    return static_cast<LongFld&>(field(*this, "Last_Used", fieldNos().lastUsed)).getValue();
}
void EmailXRefRecObj::lastUsed(int32_t value) {
    static_cast<LongFld&>(field(*this, "Last_Used", fieldNos().lastUsed)).setValue(value);
}
char EmailXRefRecObj::addressBook() {
    return static_cast<CharFld&>(field(*this, "AddressBook", fieldNos().addressBook)).getChar();
}
void EmailXRefRecObj::addressBook(char value) {
    static_cast<CharFld&>(field(*this, "AddressBook", fieldNos().addressBook)).setChar(value);
}
bool EmailXRefRecObj::secureClient() {
    return static_cast<BoolFld&>(field(*this, "Secure_Client", fieldNos().secure)).isTrue();
}
void EmailXRefRecObj::secureClient(bool value) {
    static_cast<BoolFld&>(field(*this, "Secure_Client", fieldNos().secure)).setBool(value);
}
std::string EmailXRefRecObj::clientRpKey() {
    return textOf(field(*this, "Client_RP_Key", fieldNos().clientRpKey));
}
void EmailXRefRecObj::clientRpKey(std::string_view text) {
    field(*this, "Client_RP_Key", fieldNos().clientRpKey).cvtFromStr(std::string(text).c_str());
}

// ---------------------------------------------------------------- file

EmailXRefFileObj::EmailXRefFileObj(uint32_t openFlags, const char* prefix) {
    HV_TRACE("EmailXRefFileObj::EmailXRefFileObj");
    EmailXRefFileDefObj& def = prefix ? emailXRefPrefixedFileDef() : emailXRefFileDef();
    // The program's own fields and indexes, never those stored in a file found.
    def.staticFileInit();
    def_ = &def;
    openFile(prefix ? fmt("%s%s", prefix, "hvemxref") : std::string("hvemxref"), openFlags);
    // After a failed tolerant open, record_ stays null; the update and temporary-delete routines
    // check for that before they touch a record.
    if ((openFlags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    if (openFlags & CT_OPEN_RAW) return;
    record_ = std::make_unique<EmailXRefRecObj>(def);
    // The base works through this plain pointer, while record_ keeps the ownership.
    rec_ = record_.get();
}

EmailXRefFileObj::~EmailXRefFileObj() {
    HV_TRACE("EmailXRefFileObj::~EmailXRefFileObj");
    // Cleared before the record is freed, because the base destructor still runs afterwards and
    // must not find a dangling pointer.
    rec_ = nullptr;
    record_.reset();
}

std::string EmailXRefFileObj::getEmailFieldList(CtFileObj& sourceFile) {
    HV_TRACE("EmailXRefFileObj::getEmailFieldList");
    std::string list;
    const FileDefObj* def = sourceFile.fileDef();
    if (!def) return list;
    // Physical field numbers start at 1, so the last one equals fieldCount().
    for (int32_t n = 1; n <= def->fieldCount(); ++n) {
        const FldDefObj* fd = def->getFldPhy(n);
        if (!fd || fd->type != EMAILADDR || fd->isVirtual()) continue;
        if (!list.empty()) list += '|';
        list += fd->name;
    }
    return list;
}

// Returns false only when the field can't be reached; an empty field gives true and an empty text.
// Leading stars go only from "Contact": "**Jane" gives "Jane", "***" gives an empty text, and a
// single "*" stays.
bool EmailXRefFileObj::getFieldValue(CtFileObj& sourceFile, const std::string& fieldName, std::string& text) {
    HV_TRACE("EmailXRefFileObj::getFieldValue");
    text.clear();
    const std::string name = fieldName.empty() ? std::string("Name") : fieldName;
    const FileDefObj* def = sourceFile.fileDef();
    const FldDefObj* fd = def ? def->searchFldName(name) : nullptr;
    BaseFld* fld = fd && sourceFile.rec() ? sourceFile.rec()->fldPtr(fd->phyNo) : nullptr;
    if (!fld) return false;
    text = textOf(*fld);
    // A contact marked with leading stars shows without them.
    if (sameNoCase(fieldName, "Contact") && text.size() > 1 && text[0] == '*')
        text.erase(0, text.find_first_not_of('*'));
    // A name stored as last/first shows as first last.
    if (fieldName.empty()) {
        // Only an empty fieldName leads here; passing "Name" returns the text as stored.
        // "Doe/Jane" gives "Jane Doe", while "Doe/" stays as it is because nothing follows the
        // slash.
        const size_t slash = text.find('/');
        if (slash != std::string::npos && slash + 1 < text.size())
            text = text.substr(slash + 1) + " " + text.substr(0, slash);
    }
    return true;
}

// The list is written back into the caller's source, so a source reused for another call keeps it.
// Clear it before switching to a file with other fields.
void EmailXRefFileObj::fillEmailFieldList(EmailXRefSource& source) {
    if (isBlankText(source.emailFieldList) && source.sourceFile)
        source.emailFieldList = getEmailFieldList(*source.sourceFile);
}

void EmailXRefFileObj::addRecords(EmailXRefSource& source, int32_t* counter) {
    HV_TRACE("EmailXRefFileObj::addRecords");
    fillEmailFieldList(source);
    updateEmailAddressFile(source, ADD, counter);
}

void EmailXRefFileObj::updateRecords(EmailXRefSource& source) {
    HV_TRACE("EmailXRefFileObj::updateRecords");
    fillEmailFieldList(source);
    updateEmailAddressFile(source, UPDATE, nullptr);
}

// The temporary records go first, in a search of their own. The second pass searches anew for each
// pair and does not depend on where the first one stopped.
void EmailXRefFileObj::deleteRecords(EmailXRefSource& source) {
    HV_TRACE("EmailXRefFileObj::deleteRecords");
    fillEmailFieldList(source);
    deleteTempRecords(source);
    updateEmailAddressFile(source, DELETE, nullptr);
}

// On true the matching record is current and loaded, ready for updateRecord or deleteRecord. On
// false the record object may hold some other record's values.
bool EmailXRefFileObj::findAddressBookRecord(const std::string& area, const std::string& areaFile,
                                             int32_t seq, const std::string& keyField,
                                             const std::string& emailField) {
    HV_TRACE("EmailXRefFileObj::findAddressBookRecord");
    EmailXRefRecObj& xr = *record_;
    setIndex(EMXREF_REFERENCE_INDEX);
    changeSet(0);
    clearRecord();
    bko.reset();
    // The parts must follow the segment order of Reference_Index: area, area file, sequence
    // number, key field, e-mail field. The reset comes first so that nothing of an earlier key
    // remains in front of them.
    bko + area + areaFile + seq + keyField + emailField;
    // Temporary records of the same reference may come first, any number of them.
    for (bool current = searchRecord(1); current; current = stepRecord(CT_NEXT)) {
        // Equal references lie next to each other in this index, so the first record that differs
        // in any part ends the search.
        if (!sameNoCase(xr.aopName(), area) || !sameNoCase(xr.aopFileName(), areaFile) ||
            xr.refSeqNo() != seq || !sameNoCase(xr.keyFieldName(), keyField) ||
            !sameNoCase(xr.emailAddressFieldName(), emailField))
            return false;
        if (xr.addressBook() == 'Y') return true;
    }
    return false;
}

// Works through every key field for each e-mail field: two of each give up to four records. For
// each pair it decides whether a record should exist (write) and, except in ADD, whether one does
// (found); the two together select adding, rewriting, deleting or nothing.
void EmailXRefFileObj::updateEmailAddressFile(EmailXRefSource& source, int mode, int32_t* counter) {
    HV_TRACE("EmailXRefFileObj::updateEmailAddressFile");
    if (!CT_CHECK(record_, "record_") || !CT_CHECK(source.sourceFile, "source.sourceFile")) return;
    CtFileObj& sourceFile = *source.sourceFile;
    const FileDefObj* sourceDef = sourceFile.fileDef();
    if (!CT_CHECK(sourceDef && sourceFile.rec(), "source.sourceFile->rec()")) return;
    EmailXRefRecObj& xr = *record_;

    const HVString keyList(source.keyFieldList);
    const HVString emailList(source.emailFieldList);
    const int keyCount = keyList.getTokenCount('|');
    const int emailCount = emailList.getTokenCount('|');
    // With either list empty there is no pair to work on, so even DELETE leaves the address-book
    // records alone.
    if (keyCount == 0 || emailCount == 0) return;

    const std::string& area = source.areaName;
    const std::string& areaFile = source.areaFileName;
    // A client that is not secure keeps its alternate address out of the book.
    const bool hideAlternate =
        sameNoCase(area, "KQSYSTEM") && sameNoCase(areaFile, "KQCLIENT") && !source.secureClient;
    // A copy, because it is cut further down and the caller's source should keep its full text.
    std::string clientKey = source.clientRpKey;

    for (int e = 0; e < emailCount; ++e) {
        HVString emailField = emailList.getToken('|', e);
        // Both field names are put in upper case before they are stored and before they are
        // searched for, so the search key is spelled like the stored one.
        emailField.MakeUpper();
        const FldDefObj* fd = sourceDef->getFldDef(emailField);
        if (!fd || fd->type != EMAILADDR || fd->isVirtual()) continue;
        std::string address;
        if (BaseFld* fld = sourceFile.rec()->fldPtr(fd->phyNo)) address = textOf(*fld);
        // The emptied address turns write off below. When a client stops being secure, an update
        // therefore deletes the record of the alternate address that was stored earlier.
        if (hideAlternate && sameNoCase(emailField, "Alt_Email_Address")) address.clear();
        // Starts empty for each e-mail field, so the same key value may appear again under another
        // address but not twice under one.
        std::vector<std::string> written;

        for (int k = 0; k < keyCount; ++k) {
            HVString keyField = keyList.getToken('|', k);
            keyField.MakeUpper();
            std::string keyValue;
            // A key field unknown to the source is passed over in every mode; a record stored
            // under it stays.
            if (!getFieldValue(sourceFile, keyField, keyValue)) continue;
            if (mode == ADD && keyValue.empty()) continue;

            bool write = true;
            if (mode == UPDATE && isBlankText(keyValue)) write = false;
            if (isBlankText(address)) write = false;
            // If two key fields both give "Jane Doe", only the first gets a record. In UPDATE, a
            // record that the second had from before is deleted at the end of the loop.
            if (std::any_of(written.begin(), written.end(),
                            [&](const std::string& w) { return sameNoCase(w, keyValue); }))
                write = false;
            if (address == kMissingMarker && keyValue == kMissingMarker &&
                sameNoCase(keyField, "EMAIL_ADDRESS"))
                write = false;

            const int32_t seq = int32_t(sourceFile.getCurrSeqNo());
            bool found = false;
            // ADD does not look for an existing record, and Reference_Index permits duplicates.
            // Use it only for a source that has no records here yet; UPDATE adds what it does not
            // find.
            if (mode != ADD) found = findAddressBookRecord(area, areaFile, seq, keyField, emailField);
            // The comparison has to come before the setters below, which overwrite the values
            // found.
            bool changed = false;
            if (found) {
                // Key holds the key value as its setter stores it: compared so, an
                // unchanged source rewrites nothing.
                changed = xr.emailAddress() != address || xr.key() != EmailXRefRecObj::keyText(keyValue) ||
                          xr.secureClient() != source.secureClient || xr.clientRpKey() != clientKey;
            }

            if (write) {
                address = cut(address, kAddressMax);
                clientKey = cut(clientKey, kClientKeyMax);
                // After a search without a match the record object can still hold another record's
                // contents, so every field is set for a new record. A field added to kXRefFields
                // needs its setter here as well.
                xr.emailAddress(address);
                xr.emailAddressFieldName(emailField);
                xr.key(keyValue);
                xr.keyFieldName(keyField);
                xr.aopName(area);
                xr.aopFileName(areaFile);
                xr.refSeqNo(seq);
                xr.addressBook('Y');
                xr.secureClient(source.secureClient);
                xr.clientRpKey(clientKey);
                // A record rewritten in place keeps its Last_Used; a new one starts at 0.
                if (!(found && mode == UPDATE)) xr.lastUsed(0);
                // The number is taken before the counter moves on: starting at 5, two records get
                // 5 and 6 and the caller finds 7.
                if (counter) xr.setSequenceNo(uint32_t((*counter)++));
            }

            if (write && (mode == ADD || (mode == UPDATE && !found))) {
                addRecordOrFail();
                written.push_back(keyValue);
            } else if (write && mode == UPDATE && found) {
                // An unchanged record is not rewritten, but its key value still counts as written,
                // so a later key field with the same value gets no record of its own.
                if (changed) updateRecord();
                written.push_back(keyValue);
            } else if (mode != ADD && found) {
                // DELETE comes here whether or not write is set. UPDATE comes here only when write
                // is off, that is for a blank key or address, a repeated key value or the
                // missing-value marker.
                deleteRecord();
            }
        }
    }
}

void EmailXRefFileObj::deleteTempRecords(EmailXRefSource& source) {
    HV_TRACE("EmailXRefFileObj::deleteTempRecords");
    if (!CT_CHECK(record_, "record_") || !CT_CHECK(source.sourceFile, "source.sourceFile")) return;
    const std::string& area = source.areaName;
    const std::string& areaFile = source.areaFileName;
    // For other areas nothing is searched or deleted, and deleteRecords goes on to the
    // address-book records.
    if (!sameNoCase(area, "KQSYSTEM") ||
        !(sameNoCase(areaFile, "KQCLIENT") || sameNoCase(areaFile, "KQRELATE")))
        return;
    EmailXRefRecObj& xr = *record_;
    const int32_t seq = int32_t(source.sourceFile->getCurrSeqNo());
    setIndex(EMXREF_REFERENCE_INDEX);
    changeSet(0);
    clearRecord();
    bko.reset();
    bko + area + areaFile + seq + "Name" + "EMAIL_ADDRESS";
    int deleted = 0;
    int examined = 0;
    // One call deletes at most 11 records and examines at most 30. 'Y' records of the same
    // reference are stepped over but count as examined, and so does a record whose deletion fails,
    // which keeps the loop finite.
    for (bool current = searchRecord(1);
         current && deleted < 11 && examined < 30 && sameNoCase(xr.aopName(), area);
         current = stepRecord(CT_NEXT)) {
        if (!sameNoCase(xr.aopFileName(), areaFile) || xr.refSeqNo() != seq ||
            !sameNoCase(xr.keyFieldName(), "Name") ||
            !sameNoCase(xr.emailAddressFieldName(), "EMAIL_ADDRESS"))
            break;
        if (xr.addressBook() == 'N' && deleteRecord()) ++deleted;
        ++examined;
    }
}
