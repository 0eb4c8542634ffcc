// The general-ledger account map "w9glamap": each entry maps a map number and
// a pair of typed keys to a general-ledger journal and a debit and a credit
// account, with a description. No file class opens it; the conversion
// compares and creates it from its layout.
#pragma once

#include "records/filedef.h"

class GLAcctMapFileDefObj : public FileDefObj {
public:
    GLAcctMapFileDefObj() { fileDesc = "KDR Integration Setup"; }
    void addFieldsIndexes() override;
};

// The program's one account-map definition, its fields built on first use.
GLAcctMapFileDefObj& glAcctMapFileDef();
