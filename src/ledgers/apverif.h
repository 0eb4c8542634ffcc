// The payables verification file "q9verif": per user, one entry for each
// invoice added ('A'), changed ('C') or deleted ('D'). A change or delete of an
// invoice the same user added is folded into that user's add entry as well.
#pragma once

#include <memory>

#include "ledgers/apfiledef.h"

class InvoiceRecObj;

class APVerifFileDefObj : public APFileDefObj {
public:
    APVerifFileDefObj();
};

APVerifFileDefObj& apVerifFileDef();
extern const APFileLayout kVerifLayout;

class APVerifRecObj : public APRecObj {
public:
    APVerifRecObj() : APRecObj(apVerifFileDef()) {}
    // The invoice's fields of the same names, its vendor id and, for an
    // invoice with a payee-address record, that address.
    APVerifRecObj& operator=(InvoiceRecObj& invoice);
    using CtRecObj::operator=;
};

class APVerifFileObj : public APFileObj {
public:
    explicit APVerifFileObj(uint32_t flags);
    ~APVerifFileObj() override;
    APVerifRecObj* verifRec() const { return static_cast<APVerifRecObj*>(rec_); }

    // Writes the entry of an invoice in the mode ('A', 'C', 'D'; 'O' is kept
    // as 'C' with no description and folds into nothing).
    void addRecord(char mode, InvoiceRecObj& invoice, CtRecObj& vendor);
    // Adds the entry held in the record object; 'C' and 'D' also bring the same
    // user's add entry of that invoice up to date.
    void addRecord(char mode);
    // The key of index 3 for the current entry's add entry.
    void buildSrchKey();
    bool isAddRec();
    void modifyAddRec(char mode);

private:
    std::unique_ptr<APVerifRecObj> origRec_;
};
