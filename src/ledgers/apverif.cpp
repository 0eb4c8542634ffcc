/*
 * Records what a user did to invoices and keeps that user's add entry in step with later changes
 * and deletes. The three-argument addRecord fills the record object from the invoice, keeps a copy
 * in origRec_ for modes 'C' and 'D', and hands over to the one-argument form. That form writes the
 * entry, then looks for the matching add entry through index 3 and rewrites it under a lock. The
 * search replaces the contents of the record object, so the steps after it depend on origRec_ for
 * the new values.
 */
#include "ledgers/apverif.h"

#include <strings.h>

#include "ledgers/apinvoice.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Fields named as in the invoice record are filled by copyFieldsWithSameName, so renaming a row
// here silently stops that copy. The payee name and address rows are filled separately, from the
// invoice's miscAddress.
const FldRow kVerifFields[] = {
    {.name = "VENDOR", .desc = "Vendor", .type = VENDORID},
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
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 61},
    {.name = "MEMO", .desc = "Memo", .type = ALPHATEXT, .length = 36},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
    {.name = "MODE", .desc = "Mode", .type = CHARVAL},
    {.name = "NAME", .desc = "Misc. Vendor Name", .type = ALPHATEXT, .length = 41},
    {.name = "ADDR1", .desc = "Misc. Addr. Line 1", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR2", .desc = "Misc. Addr. Line 2", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR3", .desc = "Misc. Addr. Line 3", .type = ALPHATEXT, .length = 36},
    {.name = "CITY", .desc = "Misc. City", .type = ALPHATEXT, .length = 21},
    {.name = "STATE", .desc = "Misc. State", .type = ALPHATEXT, .length = 4},
    {.name = "ZIP", .desc = "Misc. Zip Code", .type = ALPHATEXT, .length = 11},
    {.name = "COUNTRY", .desc = "Misc. Country", .type = ALPHATEXT, .length = 21},
    {.name = "INV_SEQNO", .desc = "Invoice SeqNo", .type = LONGVAL},
    {.name = "CREATE_DATE", .desc = "Create Date", .type = DATEVAL},
    {.name = "EXCLUDE_FROM_1099", .desc = "Exclude From 1099", .type = BOOLVAL},
};

// Index 3 allows duplicates because one user may change the same invoice twice, which gives two
// 'C' entries with equal keys. MODE comes last, so 'A' sorts ahead of 'C' and 'D' for the same
// invoice.
const IdxRow kVerifIndexes[] = {
    {.name = nullptr, .segs = {{"USER_ID"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"USER_ID"}, {"MODE"}, {"Entry Order"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"USER_ID"}, {"VENDOR"}, {"REF_NUM"}, {"MODE"}}},
};

}  // namespace

const APFileLayout kVerifLayout{"q9verif", "Verification", kVerifFields, kVerifIndexes};

APVerifFileDefObj::APVerifFileDefObj() : APFileDefObj(kVerifLayout) {}

APVerifFileDefObj& apVerifFileDef() {
    static APVerifFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

APVerifRecObj& APVerifRecObj::operator=(InvoiceRecObj& invoice) {
    copyFieldsWithSameName(invoice);
    setText("VENDOR", invoice.text("VENDOR"));
    // A MISC_SEQNO of 0 means the invoice has no payee address record, and then the address fields
    // are not set from miscAddress.
    if (invoice.getLong("MISC_SEQNO") > 0) {
        const MiscAddress& a = invoice.miscAddress;
        setText("NAME", a.name);
        setText("ADDR1", a.addr1);
        setText("ADDR2", a.addr2);
        setText("ADDR3", a.addr3);
        setText("CITY", a.city);
        setText("STATE", a.state);
        setText("ZIP", a.zip);
        setText("COUNTRY", a.country);
    }
    return *this;
}

APVerifFileObj::APVerifFileObj(uint32_t flags) {
    HV_TRACE("APVerifFileObj::APVerifFileObj");
    open(apVerifFileDef(), flags, std::make_unique<APVerifRecObj>());
}

APVerifFileObj::~APVerifFileObj() = default;

void APVerifFileObj::addRecord(char mode, InvoiceRecObj& invoice, CtRecObj& vendor) {
    HV_TRACE("APVerifFileObj::addRecord");
    // A copy left from an earlier call would otherwise be folded into the wrong add entry.
    origRec_.reset();
    APVerifRecObj& entry = *verifRec();
    entry = invoice;
    entry.setText("USER_ID", gv->gvUserId);
    entry.setChar("MODE", mode);
    entry.setLong("INV_SEQNO", int32_t(invoice.sequenceNo()));
    // An invoice with a one-time payee already brought its own name; for others the vendor's name
    // is shown.
    if (entry.fld("NAME").isEmpty()) entry.setText("NAME", vendor.fldRef("NAME").cvtToStr());
    if (mode == 'C' || mode == 'D') {
        // Copied before the write and the search, which reuse the record object. The cast on the
        // next line picks the assignment taken from CtRecObj.
        origRec_ = std::make_unique<APVerifRecObj>();
        *origRec_ = static_cast<const CtRecObj&>(entry);
    } else if (mode == 'O') {
        // The stored mode becomes 'C', but the local mode stays 'O', so the call below adds the
        // entry without folding it.
        entry.setChar("MODE", 'C');
        entry.fld("DESC").setEmpty();
    }
    addRecord(mode);
    origRec_.reset();
}

void APVerifFileObj::addRecord(char mode) {
    HV_TRACE("APVerifFileObj::addRecord");
    if (!CtFileObj::addRecordPF()) {
        reportError(hverr::FILE_ADD, 0, "Duplicate Key");
        return;
    }
    // Folding needs the copy in origRec_, so a mode 'C' or 'D' without one ends after the plain
    // add.
    if ((mode != 'C' && mode != 'D') || !origRec_) return;
    const int old = setIndex(3);
    // The key is built while the record object still holds the entry just added; after the search
    // it holds the entry found.
    buildSrchKey();
    // The first entry at or after the add entry's key.
    if (searchRecord(1) && isAddRec() && lockRecord(0)) {
        modifyAddRec(mode);
        updateRecord();
        unlockRecord();
    }
    setIndex(old);
}

void APVerifFileObj::buildSrchKey() {
    bko.reset();
    APVerifRecObj& entry = *verifRec();
    entry.fld("USER_ID").appendBko(&bko);
    entry.fld("VENDOR").appendBko(&bko);
    entry.fld("REF_NUM").appendBko(&bko);
    // The operator appends the mode byte to bko itself, so its result is not needed. With
    // reference 12 the key is user, vendor, 12, 'A', even though the current entry is a 'C' or
    // 'D'.
    bko + 'A';
}

// The search may stop at a neighbouring key when the user has no add entry for this invoice, so
// each part is compared again. Vendor ids match without regard to case.
bool APVerifFileObj::isAddRec() {
    APVerifRecObj& found = *verifRec();
    return found.text("USER_ID") == origRec_->text("USER_ID") &&
           ::strcasecmp(found.text("VENDOR").c_str(), origRec_->text("VENDOR").c_str()) == 0 &&
           found.getLong("REF_NUM") == origRec_->getLong("REF_NUM") && found.getChar("MODE") == 'A';
}

void APVerifFileObj::modifyAddRec(char mode) {
    APVerifRecObj& found = *verifRec();
    if (mode == 'C') {
        const uint32_t seqNo = found.sequenceNo();
        // The header bytes and the sequence number belong to the stored add entry. They are saved
        // before the assignment overwrites them and put back after it, so the update still goes to
        // that record and not to the 'C' entry.
        std::string header(reinterpret_cast<const char*>(found.buffer()), size_t(found.headerLen()));
        found = static_cast<const CtRecObj&>(*origRec_);
        std::copy(header.begin(), header.end(), found.buffer());
        found.setSequenceNo(seqNo);
        // The copy carries mode 'C'; without this the add entry would turn into a second change
        // entry.
        found.setChar("MODE", 'A');
    } else {
        // A deleted invoice keeps its add entry, marked by hold 'D' and with these three amounts
        // at zero.
        found.setChar("HOLD", 'D');
        found.setMoney("INV_AMT", 0.0);
        found.setMoney("AMT_PAID", 0.0);
        found.setMoney("AMT_TO_PAY", 0.0);
    }
}
