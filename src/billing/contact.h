// The billing contact file "w9cntact": the people and organisations that
// billing clients and bill-to entries refer to by contact key, with their
// three addresses, their phones of every kind, e-mail addresses, web page and
// comments. Its changes are carried to the practice-management relationship
// file. This is the version-16 layout the conversion compares stored
// definitions with and builds the file from.
#pragma once

#include "billing/wbfiledef.h"

class ContactFileDefObj : public WBFileDefObj {
public:
    // RP_Key is the file's own key.
    ContactFileDefObj();
    // The 67 fields (the phones after the program's phone-kind table, less
    // its alternate kinds) and the two indexes.
    void addFieldsIndexes() override;
    // Marks the field the suite's interface programs read and write.
    void setApiInfo() override;
};

// The program's one contact definition, laid out on first use.
ContactFileDefObj& contactFileDef();
