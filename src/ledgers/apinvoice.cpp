/*
 * Lays out the invoice file and its distribution-line file, and adds, rewrites and deletes an
 * invoice together with the records that hang on it. An add locks the vendor, takes the next
 * number from the vendor record, writes a payee address if one is needed and only then stores the
 * invoice. A delete first gathers the cost links and locks their clients, then removes everything
 * inside one transaction. The vendor file is shared state: its current record supplies the number,
 * the lock and the key for stepping by vendor. The payee address lives only in memory and is
 * cleared by every read, so set it after reading.
 */
#include "ledgers/apinvoice.h"

#include <cctype>
#include <cstdio>
#include <strings.h>
#include <ostream>

#include "ledgers/apbank.h"
#include "ledgers/apcost.h"
#include "ledgers/apvendor.h"
#include "ledgers/apverif.h"
#include "files/hvfileutil.h"
#include "records/cttrans.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Code reaches these fields by name through fld and its typed helpers, so renaming a row means
// changing the calls that use the name.
const FldRow kInvoiceFields[] = {
    {.name = "VENDOR", .desc = "Vendor", .type = VENDORID},
    {.name = "PAYEE", .desc = "Payee", .type = ALPHATEXT, .length = 41},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "VOUCHER", .desc = "Voucher", .type = ALPHATEXT, .length = 11},
    {.name = "INVOICE", .desc = "Invoice", .type = ALPHATEXT, .length = 13},
    {.name = "INV_DATE", .desc = "Invoice Date", .type = DATEVAL},
    {.name = "DUE_DATE", .desc = "Due Date", .type = DATEVAL},
    {.name = "INV_AMT", .desc = "Invoice Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "DISC_AMT", .desc = "Discount Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "DISC_DATE", .desc = "Discount Date", .type = DATEVAL},
    {.name = "TAKE_DISC", .desc = "Task Discount", .type = BOOLVAL},
    {.name = "HOLD", .desc = "Hold", .type = CHARVAL},
    {.name = "SAVE_PURGE", .desc = "Save/Purge", .type = CHARVAL},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "CHECK_NUM", .desc = "Check Number", .type = LONGVAL},
    {.name = "AMT_PAID", .desc = "Amount Paid", .type = MONEYVAL, .decimals = 2},
    {.name = "DATE_PAID", .desc = "Date Paid", .type = DATEVAL},
    {.name = "AUTO_MANUAL", .desc = "Auto/Manual", .type = CHARVAL},
    {.name = "UNPAID_POSTED", .desc = "Unpaid Posted", .type = BOOLVAL},
    {.name = "UNPAID_POST_DATE", .desc = "Unpaid Post Date", .type = DATEVAL},
    {.name = "AMT_TO_PAY", .desc = "Amount to Pay", .type = MONEYVAL, .decimals = 2},
    {.name = "ORIG_AMT", .desc = "Original Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "MISC_SEQNO", .desc = "Misc Vendor SeqNo", .type = LONGVAL},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "CREATE_DATE", .desc = "Creation Date", .type = DATEVAL},
    {.name = "CREATE_TIME", .desc = "Creation Time", .type = TIMEVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 61},
    {.name = "MEMO", .desc = "Memo", .type = ALPHATEXT, .length = 36},
    {.name = "EXCLUDE_FROM_1099", .desc = "Exclude From 1099", .type = BOOLVAL},
};

// Indexes are numbered from 1 in table order. stepByVendor selects index 1 and relies on it
// beginning with VENDOR, so the rows must keep their places. Rows without IDX_DUPLICATES are
// unique: one vendor cannot hold REF_NUM 42 twice, and the DATE_PAID row is made unique by its
// Entry Order segment.
const IdxRow kInvoiceIndexes[] = {
    {.name = nullptr, .segs = {{"VENDOR"}, {"REF_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"BANK"}, {"CHECK_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"INVOICE"}, {"INV_DATE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"VOUCHER"}, {"INV_DATE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"VENDOR"}, {"INVOICE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"BANK"}, {"VENDOR"}, {"CHECK_NUM"}}},
    {.name = nullptr, .segs = {{"DATE_PAID"}, {"INV_DATE"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CREATE_DATE"}, {"CREATE_TIME"}}},
};

const FldRow kInvGLFields[] = {
    {.name = "INV_SEQNO", .desc = "Invoice SeqNo", .type = LONGVAL},
    {.name = "KDR_ACCT", .desc = "KDR Account", .type = GLACCOUNT},
    {.name = "KDR_JRNL", .desc = "KDR Journal", .type = SHORTVAL},
    {.name = "KDR_AMT", .desc = "KDR Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "ADJ_AMT", .desc = "Disc Adjust Amount", .type = MONEYVAL, .decimals = 2},
};

// INV_SEQNO leads the key, so the bytes seqNoKey makes from an invoice's sequence number select
// exactly that invoice's lines. executeDelete finds the lines this way.
const IdxRow kInvGLIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"INV_SEQNO"}, {"Entry Order"}}},
};

// Keep this in the same order as the parts in addrPart. writeMiscAddress pairs the two by
// position, so moving an entry in one list alone would write, for example, a city into STATE.
const char* const kAddrFields[] = {"NAME", "ADDR1", "ADDR2", "ADDR3", "CITY", "STATE", "ZIP", "COUNTRY"};

// Valid for i from 0 to 7. The pointer leads into the caller's address, so writing through it
// changes that address.
std::string* addrPart(MiscAddress& a, int i) {
    std::string* parts[] = {&a.name, &a.addr1, &a.addr2, &a.addr3, &a.city, &a.state, &a.zip, &a.country};
    return parts[i];
}

// An empty string counts as blank, because the search finds no other character in it either. Only
// spaces are ignored; a tab counts as text.
bool isBlankText(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The vendor key of the vendor file's current record, as index 1 of the
// invoice file begins with it.
std::string vendorKeyOf(CtFileObj& vendorFile) {
    std::string key;
    vendorFile.getKeyValue(1, &key);
    return key;
}

}  // namespace

// APFileDefObj keeps a reference to its layout, not a copy, so the layouts are globals that last
// as long as the definitions built on them.
const APFileLayout kInvoiceLayout{"q9invoic", "Invoice", kInvoiceFields, kInvoiceIndexes};
const APFileLayout kInvGLLayout{"q9invgl", "Invoice KDR Info", kInvGLFields, kInvGLIndexes};

InvoiceFileDefObj::InvoiceFileDefObj() : APFileDefObj(kInvoiceLayout) {}
APInvGLFileDefObj::APInvGLFileDefObj() : APFileDefObj(kInvGLLayout) {}

InvoiceFileDefObj& invoiceFileDef() {
    static InvoiceFileDefObj def;
    // The comma expression runs staticFileInit once, on the first call and after def is
    // constructed. Later calls just return the finished definition.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

APInvGLFileDefObj& apInvGLFileDef() {
    static APInvGLFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

bool MiscAddress::isBlank() const {
    // addrPart needs a modifiable address, so this const method looks at a copy.
    MiscAddress copy = *this;
    for (int i = 0; i < 8; ++i)
        if (!isBlankText(*addrPart(copy, i))) return false;
    return true;
}

void InvoiceRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fld("VENDOR").setEmpty();
    date("INV_DATE").setToCurrent();
    for (const char* name : {"INV_AMT", "DISC_AMT", "AMT_PAID", "AMT_TO_PAY", "ORIG_AMT"})
        setMoney(name, 0.0);
    for (const char* name : {"DUE_DATE", "DISC_DATE", "DATE_PAID", "UNPAID_POST_DATE"}) date(name).setEmpty();
    // Hold 'P' is the value addRecordPF tests, so an invoice added with its defaults marks its
    // vendor as having checks to post.
    setChar("HOLD", 'P');
    setChar("SAVE_PURGE", 'S');
    setShort("BANK", dataOnly_ ? 0 : get1stAPBank());
    setChar("AUTO_MANUAL", 'A');
    // Left empty so that addRecordPF stamps the time of the add, not the time the record was
    // started.
    fld("CREATE_TIME").setEmpty();
    miscAddress.clear();
}

// ---------------------------------------------------------------- invoice file

InvoiceFileObj::InvoiceFileObj(VendorFileObj* vendor, uint32_t flags) : vendorFile(vendor) {
    HV_TRACE("InvoiceFileObj::InvoiceFileObj");
    auto record = std::make_unique<InvoiceRecObj>();
    // Set before open, so that the flag is already right whenever the record is initialized and no
    // bank is looked up for a data-only file.
    record->setDataOnly((flags & CT_OPEN_DATA_ONLY) != 0);
    open(invoiceFileDef(), flags, std::move(record));
}

InvoiceFileObj::~InvoiceFileObj() {
    // clientFile is never deleted here because it belongs to the caller; a client file opened by
    // this object sits in ownClient_, which frees itself.
    if (ownsVendorFile) delete vendorFile;
    vendorFile = nullptr;
    clientFile = nullptr;
}

int32_t InvoiceFileObj::newRefNumber() {
    // Needs a vendor file and an invoice record with VENDOR filled in. Nothing is stored here:
    // with LAST_REF_NUM at 41 it returns 42, and the caller must write 42 back to the vendor while
    // holding the vendor's lock, or the next invoice gets the same number.
    VendorFld vendor(apRec()->text("VENDOR").c_str());
    vendorFile->searchVendor(vendor);
    return vendorFile->apRec()->getLong("LAST_REF_NUM") + 1;
}

bool InvoiceFileObj::lockRecord(int flags, int* detail, uint32_t seqNo) {
    // The vendor to lock is taken from the current invoice, so a given sequence number has to be
    // read first. Zero means the invoice already current.
    if (seqNo != 0) readSeqNo(seqNo);
    if (!vendorFile) {
        if (detail) *detail = CT_LOCK_GONE;
        return false;
    }
    return dependent_lockRecord(vendorFile, flags, detail);
}

void InvoiceFileObj::unlockRecord(uint32_t seqNo) { dependent_unlockRecord(vendorFile, seqNo); }

bool InvoiceFileObj::isRecordLocked(int mode) {
    if (!vendorFile) return false;
    return dependent_isRecordLocked(vendorFile, mode, false);
}

bool InvoiceFileObj::stepByVendor(int mode) {
    if (!vendorFile || !vendorFile->rec()) return false;
    // Index 1 starts with the vendor, so the vendor file's own key works as the prefix that bounds
    // the set.
    setIndex(1);
    changeSet(1);
    const std::string key = vendorKeyOf(*vendorFile);
    bool found = stepSet(key.data(), int(key.size()), mode);
    // After landing on a skipped invoice the search must move on in the same direction. Repeating
    // CT_FIRST would land on the same 'V' invoice for ever, so CT_FIRST continues as CT_NEXT. With
    // invoices S, V, S, a CT_NEXT from the first lands on the second, skips it and stops on the
    // third.
    const int onward = (mode == CT_FIRST || mode == CT_NEXT) ? CT_NEXT : CT_PREV;
    while (found && skipSavePurgeV && apRec()->getChar("SAVE_PURGE") == 'V')
        found = stepSet(key.data(), int(key.size()), onward);
    return found;
}

bool InvoiceFileObj::addRecordPF() {
    HV_TRACE("InvoiceFileObj::addRecordPF");
    if (dataOnly()) return CtFileObj::addRecordPF();
    if (!vendorFile) return false;
    // The invoice is not stored yet, so it is not read back; the vendor file
    // is moved to the invoice's vendor whatever vendor it was on.
    if (!lockRecord(CT_LOCK_DEP_NOREREAD | CT_LOCK_DEP_CLEAR)) return false;
    CtTransProc transaction;
    APRecObj& vendor = *vendorFile->apRec();
    // Taken under the lock and before any change, so that a refused add can put back the whole
    // vendor record, both the counter and CHECKS_TO_POST.
    const std::string vendorBefore(vendor.bytes());
    const int32_t addrBefore = apRec()->getLong("MISC_SEQNO");

    const int32_t ref = newRefNumber();
    apRec()->setLong("REF_NUM", ref);
    vendor.setLong("LAST_REF_NUM", ref);
    if (apRec()->getChar("HOLD") == 'P') vendor.setBool("CHECKS_TO_POST", true);
    vendorFile->updateRecord();
    // This comes before the invoice is stored because it sets MISC_SEQNO in the invoice record,
    // and the stored invoice must carry that number.
    if (vendor.getBool("MISC_VENDOR")) writeMiscAddress();

    // User, date and time are filled only where empty, so values the caller has already set are
    // kept.
    if (isBlankText(apRec()->text("USER_ID"))) apRec()->setText("USER_ID", gv->gvUserId);
    if (apRec()->date("CREATE_DATE").isEmpty()) apRec()->date("CREATE_DATE").setToCurrent();
    if (apRec()->fld("CREATE_TIME").isEmpty())
        static_cast<TimeFld&>(apRec()->fld("CREATE_TIME")).setToCurrent();

    // postRead clears the address on any read, so a copy is held over the add and put back
    // afterwards.
    const MiscAddress address = invoiceRec()->miscAddress;
    if (!CtFileObj::addRecordPF()) {
        // Nothing of the refused invoice stays: the vendor's counter goes back
        // and an address record made for it goes.
        const int32_t addrNow = apRec()->getLong("MISC_SEQNO");
        // Only an address record made by this add is removed. If MISC_SEQNO was 0 and is now 17,
        // record 17 goes; if it was 17 before and still is, that record existed already and stays.
        if (addrNow > 0 && addrNow != addrBefore) {
            MiscVendorFileObj addresses(0);
            if (addresses.readSeqNo(uint32_t(addrNow))) addresses.deleteRecord();
        }
        vendor.loadBytes(vendorBefore);
        vendorFile->updateRecord();
        unlockRecord();
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return false;
    }
    invoiceRec()->miscAddress = address;
    if (writeVerification) {
        APVerifFileObj verif(0);
        verif.addRecord('A', *invoiceRec(), vendor);
    }
    // The vendor stays locked until the commit is done, so nobody else can take a number from a
    // counter that is not yet final.
    const bool committed = transaction.commit();
    unlockRecord();
    return committed;
}

void InvoiceFileObj::addRecord() {
    if (!addRecordPF()) reportError(hverr::FILE_ADD, 0, "Unable to lock Vendor Record");
}

bool InvoiceFileObj::updateRecordPF() {
    HV_TRACE("InvoiceFileObj::updateRecordPF");
    CtTransProc transaction;
    // The vendor is rewritten only when CHECKS_TO_POST is still off, which spares a write for each
    // further paid invoice of the same vendor.
    if (vendorFile && !dataOnly() && apRec()->getChar("HOLD") == 'P' &&
        !apRec()->date("DATE_PAID").isEmpty()) {
        VendorFld vendor(apRec()->text("VENDOR").c_str());
        if (vendorFile->searchVendor(vendor) == 1 && !vendorFile->apRec()->getBool("CHECKS_TO_POST")) {
            vendorFile->apRec()->setBool("CHECKS_TO_POST", true);
            vendorFile->updateRecord();
        }
    }
    const bool done = CtFileObj::updateRecord();
    const bool committed = transaction.commit();
    return done && committed;
}

void InvoiceFileObj::writeMiscAddress() {
    HV_TRACE("InvoiceFileObj::writeMiscAddress");
    // Changes MISC_SEQNO in the current invoice record only in memory; the caller has to store the
    // invoice afterwards.
    MiscAddress& address = invoiceRec()->miscAddress;
    if (address.isBlank()) {
        apRec()->setLong("MISC_SEQNO", 0);
        return;
    }
    MiscVendorFileObj addresses(0);
    int32_t seqNo = apRec()->getLong("MISC_SEQNO");
    // An existing address record is reused if it can be read and locked. Otherwise seqNo drops to
    // 0 and a new record is added, whose number replaces the old one in the invoice.
    if (seqNo > 0 && !(addresses.readSeqNo(uint32_t(seqNo)) && addresses.lockRecord(0))) seqNo = 0;
    if (seqNo <= 0) addresses.rec()->initializeRecord();
    for (int i = 0; i < 8; ++i)
        static_cast<APRecObj*>(addresses.rec())
            ->fld(kAddrFields[i])
            .cvtFromStr(addrPart(address, i)->c_str());
    if (seqNo <= 0) {
        if (!addresses.CtFileObj::addRecordPF()) {
            addresses.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
            return;
        }
        apRec()->setLong("MISC_SEQNO", int32_t(addresses.getCurrSeqNo()));
    } else {
        addresses.updateRecord();
        addresses.unlockRecord();
    }
}

void InvoiceFileObj::postRead(CtRecObj* target) {
    CtFileObj::postRead(target);
    // A null target means the file's own record was read. Without the clearing, the address of the
    // previous invoice would remain on the one just read and could be written out as its own.
    CtRecObj* record = target ? target : rec_;
    if (auto* invoice = dynamic_cast<InvoiceRecObj*>(record)) invoice->miscAddress.clear();
}

int InvoiceFileObj::delBadData(int request, int) {
    switch (request) {
        case 1:
            // Request 1 answers 1 unconditionally, and request 2 answers 1 when the vendor ID is
            // not valid. Request 3, the log line, is handled by the overload that takes a stream.
            return 1;
        case 2:
            return static_cast<VendorFld&>(apRec()->fld("VENDOR")).isValidVendorStr() ? 0 : 1;
        default:
            return 0;
    }
}

int InvoiceFileObj::delBadData(int request, std::ostream& log) {
    if (request != 3) return delBadData(request, 0);
    char line[128];
    // The vendor is right-aligned in 13 places, so a four-letter ID gets nine spaces before it.
    std::snprintf(line, sizeof line, "VYB Invoice File: Invalid Record has been deleted.  Vendor = %13s\n",
                  apRec()->fld("VENDOR").getTrimmedStr().c_str());
    log << line;
    return 0;
}

// ---------------------------------------------------------------- delete

CtFileObj* InvoiceFileObj::openClientForDelete() {
    // The caller's client file comes first. Otherwise one is opened once and kept, so that
    // planning, deleting and unlocking all work through the same file object that took the locks.
    if (clientFile) return clientFile;
    if (!ownClient_) ownClient_ = apBillingFiles().openClientFile(0);
    return ownClient_.get();
}

bool InvoiceFileObj::planDelete(DeletePlan& plan) {
    HV_TRACE("InvoiceFileObj::planDelete");
    plan = DeletePlan{};
    // Works on the current invoice and deletes nothing; it only records links and takes client
    // locks. A true result may carry an empty plan, and executeDelete still has to run to remove
    // the invoice.
    plan.invoiceSeqNo = getCurrSeqNo();
    if (dataOnly() || !globalsAP().billingLinkSw) return true;
    // No link file, no links: nothing is opened, so nothing is made.
    if (!hvFileExists("w9q9cost.dat")) return true;
    CtFileObj* client = openClientForDelete();
    if (!client) return true;  // no billing client file: the links stay
    APCostFileObj links(client, 0);
    links.setIndex(2);
    links.changeSet(0);
    links.clearRecord();
    const std::string key = seqNoKey(plan.invoiceSeqNo);
    while (links.stepSet(key.data(), int(key.size()), CT_NEXT)) {
        DeletePlan::Link link;
        link.linkSeqNo = links.getCurrSeqNo();
        link.w9File = links.apRec()->getChar("W9_FILE");
        link.w9SeqNo = links.apRec()->getLong("W9_SEQNO");
        const std::string clientId = links.apRec()->fld("CLIENT_ID").getTrimmedStr();
        if (client->searchMain(clientId.c_str())) {
            // A client another user holds refuses the whole delete.
            if (!client->lockRecord(CT_LOCK_NOWAIT)) {
                // The refused link is not in the plan yet, so this gives back just the locks taken
                // for earlier links.
                releasePlan(plan);
                return false;
            }
            link.clientSeqNo = client->getCurrSeqNo();
        }
        plan.links.push_back(link);
    }
    return true;
}

void InvoiceFileObj::releasePlan(DeletePlan& plan) {
    // Opens nothing: the locks were taken through one of these two files, so this must run before
    // ownClient_ is reset. The list is emptied at the end, so a second call does nothing.
    CtFileObj* client = clientFile ? clientFile : ownClient_.get();
    for (const auto& link : plan.links)
        if (link.clientSeqNo != 0 && client) client->unlockRecord(link.clientSeqNo);
    plan.links.clear();
}

void InvoiceFileObj::executeDelete(DeletePlan& plan) {
    HV_TRACE("InvoiceFileObj::executeDelete");
    CtTransProc transaction;
    readSeqNo(plan.invoiceSeqNo);
    if (!plan.links.empty()) {
        CtFileObj* client = clientFile ? clientFile : ownClient_.get();
        APCostFileObj links(client, 0);
        std::unique_ptr<CtFileObj> costs = apBillingFiles().openCostFile(client, 0);
        for (const auto& link : plan.links) {
            // The link goes in any case. The cost behind it is looked at only for type 'C' with a
            // client that was found and locked.
            if (links.readSeqNo(link.linkSeqNo)) links.deleteRecord();
            if (link.w9File != 'C' || link.clientSeqNo == 0 || !costs) continue;
            if (!costs->readSeqNo(uint32_t(link.w9SeqNo))) continue;
            CtRecObj& cost = *costs->rec();
            const char hold = cost.fldRef("HOLD").cvtToStr()[0];
            if (hold == 'U' || hold == 's') continue;  // billed: the cost stays
            // The cast keeps a negative char out of toupper, which is undefined for one. Both 'a'
            // and 'A' pass as entered from payables.
            const char source = char(std::toupper(uint8_t(cost.fldRef("SOURCE").cvtToStr()[0])));
            if (source == 'A')
                costs->deleteRecord();
            else
                assertFailed(HV_CONSISTENCY_CHK, "toupper(costRec->src()) == 'A'", __FILE__, __LINE__);
        }
        // The steps below take their values from the current record, so the invoice is made
        // current again after the work on links and costs.
        readSeqNo(plan.invoiceSeqNo);
    }
    // Written while the invoice record still holds its values, and inside the transaction, so the
    // entry stands or falls with the delete.
    if (writeVerification && vendorFile && vendorFile->rec()) {
        APVerifFileObj verif(0);
        verif.addRecord('D', *invoiceRec(), *vendorFile->rec());
    }
    if (const int32_t addr = apRec()->getLong("MISC_SEQNO"); addr > 0) {
        MiscVendorFileObj addresses(0);
        if (addresses.readSeqNo(uint32_t(addr)) && addresses.lockRecord(0)) {
            addresses.deleteRecord();
            addresses.unlockRecord(uint32_t(addr));
        }
    }
    if (globalsAP().glLinkSw) {
        APInvGLFileObj lines(this, 0);
        lines.setIndex(1);
        lines.changeSet(1);
        lines.clearRecord();
        const std::string key = seqNoKey(plan.invoiceSeqNo);
        // The numbers are collected first and the lines deleted afterwards, so the set is not
        // changed while it is being stepped through.
        std::vector<uint32_t> found;
        while (lines.stepSet(key.data(), int(key.size()), CT_NEXT)) found.push_back(lines.getCurrSeqNo());
        for (uint32_t seq : found)
            if (lines.readSeqNo(seq)) lines.deleteRecord();
    }
    readSeqNo(plan.invoiceSeqNo);
    // The base method is named on purpose: the virtual deleteRecord would plan and execute this
    // delete again without end.
    CtFileObj::deleteRecord();
    if (!transaction.commit()) CtTransProc::reportFailedCommit();
    // Client locks are held until after the commit, so no other user can lock these clients while
    // the delete is unfinished.
    releasePlan(plan);
}

bool InvoiceFileObj::deleteRecord() {
    HV_TRACE("InvoiceFileObj::deleteRecord");
    if (dataOnly()) return CtFileObj::deleteRecord();
    DeletePlan plan;
    const bool planned = planDelete(plan);
    if (planned) executeDelete(plan);
    // A client file opened for this delete is closed with it.
    ownClient_.reset();
    return planned;
}

// ---------------------------------------------------------------- lines

APInvGLFileObj::APInvGLFileObj(InvoiceFileObj* invoices, uint32_t flags) : invoiceFile(invoices) {
    HV_TRACE("APInvGLFileObj::APInvGLFileObj");
    open(apInvGLFileDef(), flags, std::make_unique<APInvGLRecObj>());
}

bool APInvGLFileObj::isRecordLocked(int mode) {
    if (!invoiceFile || !invoiceFile->vendorFile) return false;
    // A line has no lock of its own. It counts as locked only if its invoice is current in
    // invoiceFile and the vendor file stands on that invoice's vendor; otherwise the vendor's lock
    // would say nothing about this line.
    if (invoiceFile->getCurrSeqNo() != uint32_t(apRec()->getLong("INV_SEQNO"))) return false;
    VendorFileObj& vendors = *invoiceFile->vendorFile;
    if (!vendors.rec()) return false;
    if (::strcasecmp(invoiceFile->apRec()->fld("VENDOR").getTrimmedStr().c_str(),
                     vendors.apRec()->fld("VENDOR").getTrimmedStr().c_str()) != 0)
        return false;
    // Mode 2 is asked of the vendor as mode 1; other modes pass through unchanged.
    return vendors.isRecordLocked(mode == 2 ? 1 : mode);
}
