// The billing client file "w9client": one record per billing client (a
// matter) with its two contact references, its address, phone and e-mail
// values (computed from its contacts, or its own alternate ones), the
// timekeepers and category responsible for it, and every billing setting,
// rate, threshold, counter and statement work value kept per client. This is
// the version-16 layout the conversion compares stored definitions with and
// creates the file from.
#pragma once

#include "billing/wbfiledef.h"

// The Addr_No value that selects the client's own alternate address instead
// of an address of its client contact.
inline constexpr int MATTER_ADDR_NO = 4;

class ClientFileDefObj : public WBFileDefObj {
public:
    // CLIENT_ID is the file's own key; records carry the extended header.
    ClientFileDefObj();
    // Titled after the billing client prompt in force ("Client" when there is
    // none), then the 157 fields and 7 indexes.
    void addFieldsIndexes() override;
    // Marks the fields the suite's interface programs read and write.
    void setApiInfo() override;
};

// The program's one client definition, laid out on first use.
ClientFileDefObj& clientFileDef();
