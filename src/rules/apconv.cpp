/*
 * Lists the payables and trust files with their new definitions and sends two of the payables
 * files through record readers of their own. While a manager is only listing, its rows are just
 * collected; convert drops them and runs the base class with a flag set, under which added rows
 * pass to the base class instead. For each row createOldFile then chooses the reader, and the
 * reader's createNewFile opens the file that takes the records. The invoice reader also opens the
 * vendor files there, because its record object looks up each payee in them.
 */
#include "rules/apconv.h"

#include "conversion/convlog.h"
#include "files/hvfileutil.h"
#include "ledgers/apbank.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apvendor.h"
#include "ledgers/apverif.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "ledgers/trtrans.h"
#include "records/basefld.h"
#include "rules/repdef.h"
#include "rules/scconvfile.h"
#include "runtime/trace.h"

namespace {

// Changes only A to Z, whatever the locale. Listed rows get their names in this form, and
// createOldFile compares names with lower-case literals.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

template <class Def>
std::unique_ptr<FileDefObj> titled(const char* title) {
    auto def = std::make_unique<Def>();
    def->fileDesc = title;
    return def;
}

// A field the definition does not have reads as empty text, as does one whose text is null, so
// callers need not test for either.
std::string fieldText(CtRecObj& rec, const char* name) {
    if (!rec.getFileDef()->searchFldName(name)) return "";
    const char* text = rec.fldPtr(name)->cvtToStr();
    return text ? text : "";
}

// Does nothing when the definition has no such field.
void setFieldText(CtRecObj& rec, const char* name, const std::string& value) {
    if (!rec.getFileDef()->searchFldName(name)) return;
    rec.fldPtr(name)->cvtFromStr(value.c_str());
}

// Moves the row's data aside for a copy record by record; false (logged) when it cannot.
bool moveAside(ConvManager& manager, ConvTableRec& row) {
    // An empty name is the sign of failure. On success the name goes into the row before a reader
    // is built from that row.
    std::string temp = manager.moveToTempFile(row.name);
    if (temp.empty()) {
        if (manager.pLog) manager.pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
        return false;
    }
    row.pTempName = std::move(temp);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- listing

void ListingConvManager::addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo,
                                     int fileNo) {
    // Counting rows also needs the base class's own handling, so only a plain listing goes on
    // below.
    if (converting_ || countingRows) {
        ConvManager::addTableRec(name, std::move(newDef), aopNo, fileNo);
        return;
    }
    // A file with no .dat in place is left out of the list.
    if (!newDef || !hvFileExists(name + ".dat")) return;
    ConvTableRec row;
    row.aopNo = aopNo;
    row.fileNo = fileNo;
    row.name = lowerCase(name);
    // The definition is initialized while newDef still owns it; after the move below the pointer
    // is empty.
    newDef->staticFileInit();
    row.newDef = std::move(newDef);
    fileTable.push_back(std::move(row));
}

void ListingConvManager::convert() {
    // The listed rows go first, or they would stand beside the rows added during the run.
    fileTable.clear();
    converting_ = true;
    ConvManager::convert();
    converting_ = false;
}

// ---------------------------------------------------------------- payables

APConvManager::APConvManager(std::vector<std::string>* filesLeft, ConvLog* log)
    : ListingConvManager(filesLeft, log) {}

// The order counts: vendors and miscellaneous vendors stand before the invoices, whose reader
// takes payee names from both files once they are converted.
void APConvManager::buildFileTable() {
    HV_TRACE("APConvManager::buildFileTable");
    addTableRec("q9vendor", titled<VendorFileDefObj>("Vendor"));
    addTableRec("q9bank", titled<APBankFileDefObj>("Bank"));
    addTableRec("q9chkvod", titled<APVoidChkFileDefObj>("Voided Check"));
    addTableRec("q9invgl", titled<APInvGLFileDefObj>("Invoice KDR Info"));
    addTableRec("q9mscvnd", titled<MiscVendorFileDefObj>("Misc. Vendor"));
    addTableRec("q9invoic", titled<InvoiceFileDefObj>("Invoice"));
    addTableRec("q9recgl", titled<APRecurGLFileDefObj>("Recurring Entry KDR"));
    addTableRec("q9recur", titled<APRecurFileDefObj>("Recurring Entry"));
    addTableRec("q9verif", titled<APVerifFileDefObj>("Verification"));
}

std::unique_ptr<ConvFileObj> APConvManager::createOldFile(ConvTableRec& row) {
    HV_TRACE("APConvManager::createOldFile");
    // The banks of version 15 always go through their reader; a bank file
    // already converted is left to the engine, so a second run changes nothing.
    if (row.name == "q9bank" && row.pOldDef && storedBelow16(*row.pOldDef)) {
        // Marked as changed whatever result the row had, since each of these banks gets a new
        // field value even if the layout would need no copying.
        row.result = DATA_CHANGED;
        if (!moveAside(*this, row)) return nullptr;
        return std::make_unique<APBankFileObj15>(&row, 0);
    }
    // Invoices take their own reader only when the row already counts as changed; otherwise the
    // base class decides what to do with them.
    if (row.name == "q9invoic" && row.result == DATA_CHANGED) {
        if (!moveAside(*this, row)) return nullptr;
        return std::make_unique<InvoiceFileObj15>(&row, 0);
    }
    return ConvManager::createOldFile(row);
}

void APConvManager::convert() {
    HV_TRACE("APConvManager::convert");
    // The report definitions follow after the data files; no row's result is tested in between.
    ListingConvManager::convert();
    convertAPReportDefinitions(pLog);
}

bool APBankRecObj15::convert(CtRecObj* dest) {
    // The base class fills dest first, so nothing it copies can replace the value set afterwards.
    if (!ConvRecObj::convert(dest)) return false;
    setFieldText(*dest, "USE_L1572", "N");
    return true;
}

APBankFileObj15::APBankFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    // The record object is built from the file's definition, so it is made only when the file did
    // open.
    if (isOpen()) setConvRec(std::make_unique<APBankRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> APBankFileObj15::createNewFile(ConvTableRec*) {
    HV_TRACE("APBankFileObj15::createNewFile");
    return std::make_unique<APBankFileObj>(CONV_OPEN_NEW);
}

InvoiceRecObj15::InvoiceRecObj15(FileDefObj& def) : ConvRecObj(def) {}

InvoiceRecObj15::~InvoiceRecObj15() = default;

bool InvoiceRecObj15::readMiscAddress(InvoiceRecObj& dest) {
    MiscAddress& block = dest.miscAddress;
    // The test for less than 1 must come before the cast: -1 as an unsigned number would be
    // 4294967295. The tests after it run from left to right, so the file is read only when it
    // exists and is open.
    const int32_t seqNo = dest.getLong("MISC_SEQNO");
    // A sequence number that names no address empties the block, so no
    // invoice takes the address read for the one before it.
    if (seqNo < 1 || !miscVendors || !miscVendors->isOpen() || !miscVendors->readSeqNo(uint32_t(seqNo))) {
        block.clear();
        return false;
    }
    CtRecObj& misc = *miscVendors->rec();
    block.name = fieldText(misc, "NAME");
    block.addr1 = fieldText(misc, "ADDR1");
    block.addr2 = fieldText(misc, "ADDR2");
    block.addr3 = fieldText(misc, "ADDR3");
    block.city = fieldText(misc, "CITY");
    block.state = fieldText(misc, "STATE");
    block.zip = fieldText(misc, "ZIP");
    block.country = fieldText(misc, "COUNTRY");
    return true;
}

// Sets the payee in one of two ways: an ordinary vendor gives its own name, a miscellaneous one
// the name from the address block that readMiscAddress fills. In all other cases the payee stays
// as the base class left it. A vendor that cannot be found is no failure, so the result is still
// true and the invoice is kept.
bool InvoiceRecObj15::convert(CtRecObj* dest) {
    if (!ConvRecObj::convert(dest)) return false;
    auto* invoice = dynamic_cast<InvoiceRecObj*>(dest);
    if (!invoice || !vendors || !vendors->isOpen()) return true;
    // The vendor code is taken from the new record, not the old one, because the vendor file
    // searched here is already converted.
    if (!vendors->searchMain(fieldText(*dest, "VENDOR").c_str())) return true;
    APRecObj& vendor = *vendors->vendorRec();
    if (!vendor.getBool("MISC_VENDOR"))
        invoice->setText("PAYEE", vendor.text("NAME"));
    else if (readMiscAddress(*invoice))
        invoice->setText("PAYEE", invoice->miscAddress.name);
    return true;
}

InvoiceFileObj15::InvoiceFileObj15(ConvTableRec* row, uint32_t flags) : ConvFileObj(row, false, flags) {
    if (isOpen()) setConvRec(std::make_unique<InvoiceRecObj15>(*fileDef()));
}

std::unique_ptr<CtFileObj> InvoiceFileObj15::createNewFile(ConvTableRec*) {
    HV_TRACE("InvoiceFileObj15::createNewFile");
    // This finds the record object set in the constructor. If the old file did not open there is
    // none, and no vendor file is opened.
    if (auto* rec = dynamic_cast<InvoiceRecObj15*>(convRec())) {
        // Converted before the invoices; missing ones give no payee.
        if (hvFileExists("q9vendor.dat"))
            rec->vendors = std::make_unique<VendorFileObj>(CT_OPEN_TOLERANT_FLAG);
        if (hvFileExists("q9mscvnd.dat"))
            rec->miscVendors = std::make_unique<MiscVendorFileObj>(CT_OPEN_TOLERANT_FLAG);
    }
    // The invoices go in with the data-only add: numbers, users and dates as
    // copied, no vendor rewritten and no payee address written back.
    return std::make_unique<InvoiceFileObj>(nullptr, CONV_OPEN_NEW);
}

// ---------------------------------------------------------------- trust

TRConvManager::TRConvManager(std::vector<std::string>* filesLeft, ConvLog* log)
    : ListingConvManager(filesLeft, log) {}

// There is no createOldFile for trust, so each of these rows gets the base class's reader.
void TRConvManager::buildFileTable() {
    HV_TRACE("TRConvManager::buildFileTable");
    addTableRec("f9bank", titled<BankFileDefObj>("Bank"));
    addTableRec("f9chkvod", titled<VoidChkFileDefObj>("Voided Check"));
    addTableRec("f9mstr", titled<MasterFileDefObj>("Trust Master"));
    addTableRec("f9payee", titled<PayeeFileDefObj>("Payee"));
    addTableRec("f9trans", titled<ChkDepFileDefObj>("Transaction"));
    addTableRec("f9verif", titled<ChkDepVerFileDefObj>("Transaction Verification"));
}
