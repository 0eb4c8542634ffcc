/*
 * Lays out the payables bank file and the voided-check register as tables of fields and indexes,
 * and builds one shared definition object from each layout on first use. The bank record and file
 * objects work through that definition, and get1stAPBank uses them to find a default bank.
 */
#include "ledgers/apbank.h"

#include "runtime/trace.h"

namespace {

const FldRow kBankFields[] = {
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 31},
    {.name = "LAST_CHECK", .desc = "Last Check Used", .type = LONGVAL},
    {.name = "GL_CASH_ACCT", .desc = "KDR Cash Acct", .type = GLACCOUNT},
    {.name = "GL_AP_ACCT", .desc = "KDR Accounts Payable Acct", .type = GLACCOUNT},
    {.name = "USE_L1572", .desc = "Use L1572 Check Form", .type = BOOLVAL},
    {.name = "AUTO_SWITCH_L1572", .desc = "Automatically Switch To L1572", .type = BOOLVAL},
    {.name = "FINAL_L1445_CHECK", .desc = "Final L1445 Check", .type = LONGVAL},
    {.name = "FIRST_L1572_CHECK", .desc = "First L1572 Check", .type = LONGVAL},
};

// Without the duplicates attribute that the register's indexes carry, a bank number stands for one
// record.
const IdxRow kBankIndexes[] = {
    {.name = nullptr, .segs = {{"BANK"}}},
};

const FldRow kVoidChkFields[] = {
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "CHECK_NUM", .desc = "Check Number", .type = LONGVAL},
    {.name = "VENDOR", .desc = "Vendor", .type = VENDORID},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "AMT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "INVOICE", .desc = "Invoice", .type = ALPHATEXT, .length = 13},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
};

const IdxRow kVoidChkIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"BANK"}, {"CHECK_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"VENDOR"}, {"BANK"}}},
};

}  // namespace

const APFileLayout kBankLayout{"q9bank", "Bank", kBankFields, kBankIndexes};
const APFileLayout kVoidChkLayout{"q9chkvod", "Voided Check", kVoidChkFields, kVoidChkIndexes};

APBankFileDefObj::APBankFileDefObj() : APFileDefObj(kBankLayout) {}
APVoidChkFileDefObj::APVoidChkFileDefObj() : APFileDefObj(kVoidChkLayout) {}

// The second static runs staticFileInit once, after def is constructed; later calls skip both
// steps and return the same object.
APBankFileDefObj& apBankFileDef() {
    static APBankFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

APVoidChkFileDefObj& apVoidChkFileDef() {
    static APVoidChkFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// The base call comes first, so the switch is set on a record that is already initialized.
void APBankRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    setBool("USE_L1572", true);
}

APBankFileObj::APBankFileObj(uint32_t flags) {
    HV_TRACE("APBankFileObj::APBankFileObj");
    open(apBankFileDef(), flags, std::make_unique<APBankRecObj>());
}

// Index 1 orders the file by BANK, so the first step forward after opening lands on the lowest
// number. Without a record object or a first record the answer is 1.
int16_t get1stAPBank() {
    HV_TRACE("get1stAPBank");
    APBankFileObj banks(0);
    banks.setIndex(1);
    if (banks.rec() && banks.stepRecord(CT_NEXT)) return banks.apRec()->getShort("BANK");
    return 1;
}
