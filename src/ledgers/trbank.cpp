/*
 * Describes two trust files by field and index tables and opens one of them, the bank file. Each
 * table pair goes into a layout, each layout into a definition object, and an accessor builds that
 * object on its first call. The bank file and its record share one definition. A lookup by bank
 * number leaves the bank's balance, rounded to cents, in foundBalance.
 */
#include "ledgers/trbank.h"

#include "files/fixedfld.h"
#include "runtime/trace.h"

namespace {

// Members a row does not name, such as length or decimals, take their default values.
const FldRow kTrBankFields[] = {
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 31},
    {.name = "LAST_CHECK", .desc = "Last Check Used", .type = LONGVAL},
    {.name = "NEG_BAL", .desc = "Allow Negative Balance", .type = BOOLVAL},
    {.name = "CURR_BAL", .desc = "Current Balance", .type = MONEYVAL, .decimals = 2},
    {.name = "GL_DEBIT_ACCT", .desc = "KDR Debit Acct", .type = GLACCOUNT},
    {.name = "GL_Journal", .desc = "KDR Journal", .type = SHORTVAL},
    {.name = "GL_REG_ACCT", .desc = "KDR Regular Pymt Acct", .type = GLACCOUNT},
    {.name = "GL_FEE_ACCT", .desc = "KDR Fee Pymt Acct", .type = GLACCOUNT},
    {.name = "GL_EXP_ACCT", .desc = "KDR Expense Pymt Acct", .type = GLACCOUNT},
    {.name = "GL_ADV_ACCT", .desc = "KDR Advance Pymt Acct", .type = GLACCOUNT},
    {.name = "W9_REG_TCODE", .desc = "Vanto Regular Pymt Tcode", .type = SHORTVAL},
    {.name = "W9_FEE_TCODE", .desc = "Vanto Fee Pymt Tcode", .type = SHORTVAL},
    {.name = "W9_EXP_TCODE", .desc = "Vanto Expense Pymt Tcode", .type = SHORTVAL},
    {.name = "W9_ADV_TCODE", .desc = "Vanto Advance Pymt Tcode", .type = SHORTVAL},
    {.name = "ACCRUAL_POST_SW", .desc = "KDR Accrual Posting", .type = BOOLVAL},
    {.name = "ACCRUAL_DB_ACCT", .desc = "Accrual Debit Acct", .type = GLACCOUNT},
    {.name = "ACCRUAL_CR_ACCT", .desc = "Accrual Credit Acct", .type = GLACCOUNT},
    {.name = "ACCRUAL_JOURNAL", .desc = "Accrual Journal", .type = SHORTVAL},
    {.name = "ACCRUAL_DESC", .desc = "Accrual Desc.", .type = ALPHATEXT, .length = 41},
    {.name = "BalDesc", .desc = "Balance Desc.", .type = ALPHATEXT, .length = 121},
    {.name = "OpenBalDesc", .desc = "Opening Balance Desc.", .type = ALPHATEXT, .length = 61},
    {.name = "CloseBalDesc", .desc = "Closing Balance Desc.", .type = ALPHATEXT, .length = 61},
    {.name = "RemitDesc", .desc = "Remittance Desc.", .type = ALPHATEXT, .length = 121},
    {.name = "TargetDesc", .desc = "Target Remittance Desc.", .type = ALPHATEXT, .length = 121},
};

// The sole index, so it is number 1 for setIndex; searchBank depends on that. It does not carry
// IDX_DUPLICATES, as a bank number identifies one account.
const IdxRow kTrBankIndexes[] = {
    {.name = nullptr, .segs = {{"BANK"}}},
};

const FldRow kTrVoidChkFields[] = {
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL},
    {.name = "CHECK_NUM", .desc = "Check Num", .type = LONGVAL},
    {.name = "CASE_ID", .desc = "Client ID", .type = CLIENTID},
    {.name = "REF_NUM", .desc = "Reference Num", .type = LONGVAL},
    {.name = "DATE", .desc = "Date", .type = DATEVAL},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
    {.name = "USER_ID", .desc = "User ID", .type = USERID},
};

// Both indexes carry IDX_DUPLICATES, so a bank and check number, or a client and bank, may occur
// in several records.
const IdxRow kTrVoidChkIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"BANK"}, {"CHECK_NUM"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CASE_ID"}, {"BANK"}}},
};

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern first;
// the declarations in the header are what let other files link to these two.
const APFileLayout kTrBankLayout{"f9bank", "Bank", kTrBankFields, kTrBankIndexes};
const APFileLayout kTrVoidChkLayout{"f9chkvod", "Voided Check", kTrVoidChkFields, kTrVoidChkIndexes};

BankFileDefObj::BankFileDefObj() : APFileDefObj(kTrBankLayout) {}
VoidChkFileDefObj::VoidChkFileDefObj() : APFileDefObj(kTrVoidChkLayout) {}

BankFileDefObj& trBankFileDef() {
    static BankFileDefObj def;
    // The comma expression runs staticFileInit once, on the first call. The language guards the
    // setup of a local static, so a second thread waits here until the definition is complete and
    // cannot receive it half built.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

VoidChkFileDefObj& trVoidChkFileDef() {
    static VoidChkFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

BankFileObj::BankFileObj(uint32_t flags) {
    HV_TRACE("BankFileObj::BankFileObj");
    // The record handed over must be a BankRecObj, since bankRec() casts rec_ to that type without
    // a check.
    open(trBankFileDef(), flags, std::make_unique<BankRecObj>());
}

int BankFileObj::searchBank(int16_t bank) {
    HV_TRACE("BankFileObj::searchBank");
    // setIndex returns the index that was in use. It is put back before the result is looked at,
    // so a hit and a miss both leave the caller's index unchanged.
    const int old = setIndex(1);
    const bool found = searchRecord(&bank, int(sizeof bank), 0);
    setIndex(old);
    // Set on a hit only. After a miss foundBalance still holds the balance of an earlier search,
    // so test the result before using it.
    if (found) foundBalance = MoneyFld(roundToCents(apRec()->getMoney("CURR_BAL")));
    return found ? 1 : 0;
}
