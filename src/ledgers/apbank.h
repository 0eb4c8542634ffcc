// The payables bank accounts "q9bank" and the voided-check register
// "q9chkvod", which this program only defines. New invoices and recurring
// entries take the first bank account as their bank.
#pragma once

#include <cstdint>

#include "ledgers/apfiledef.h"

class APBankFileDefObj : public APFileDefObj {
public:
    APBankFileDefObj();
};

class APVoidChkFileDefObj : public APFileDefObj {
public:
    APVoidChkFileDefObj();
};

APBankFileDefObj& apBankFileDef();
APVoidChkFileDefObj& apVoidChkFileDef();
extern const APFileLayout kBankLayout;
extern const APFileLayout kVoidChkLayout;

class APBankRecObj : public APRecObj {
public:
    APBankRecObj() : APRecObj(apBankFileDef()) {}
    // A new bank prints on the L1572 form.
    void initializeRecord() override;
};

class APBankFileObj : public APFileObj {
public:
    explicit APBankFileObj(uint32_t flags);
};

// The lowest bank number on file; 1 when there is none.
int16_t get1stAPBank();
