// The trust bank accounts "f9bank", with their balances and their general-
// ledger and billing posting settings, and the voided trust-check register
// "f9chkvod", which this program only defines.
#pragma once

#include <cstdint>

#include "ledgers/apfiledef.h"
#include "records/numflds.h"

class BankFileDefObj : public APFileDefObj {
public:
    BankFileDefObj();
};

class VoidChkFileDefObj : public APFileDefObj {
public:
    VoidChkFileDefObj();
};

BankFileDefObj& trBankFileDef();
VoidChkFileDefObj& trVoidChkFileDef();
extern const APFileLayout kTrBankLayout;
extern const APFileLayout kTrVoidChkLayout;

class BankRecObj : public APRecObj {
public:
    BankRecObj() : APRecObj(trBankFileDef()) {}
};

class BankFileObj : public APFileObj {
public:
    explicit BankFileObj(uint32_t flags);
    BankRecObj* bankRec() const { return static_cast<BankRecObj*>(rec_); }
    // 1 when the bank is on file (it is then current, and foundBalance holds
    // its balance); the index in use stays.
    int searchBank(int16_t bank);

    MoneyFld foundBalance;
};
