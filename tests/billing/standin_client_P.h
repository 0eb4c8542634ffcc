// A stand-in for the billing client file "w9client": the client fields the
// funds and ledger files read and write, the client id as main key on index 1.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/idflds.h"

namespace billingtest {

class StandinClientDefP : public FileDefObj {
public:
    StandinClientDefP() { extHdrSw = true; }
    void addFieldsIndexes() override {
        // Static, so the rows are built on the first call and outlive it; later calls reuse them.
        static const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "Desc", .desc = "Description", .type = ALPHATEXT, .length = 51},
            {.name = "Fund_Balance", .desc = "Fund Balance", .type = MONEYVAL, .decimals = 2},
            {.name = "Fund_Reference_Num", .desc = "Fund Reference Num", .type = LONGVAL},
            {.name = "Ledg_Reference_Num", .desc = "Ledger Reference Num", .type = LONGVAL},
            {.name = "_FIN_STMT_CHANGED", .desc = "Statement Changed", .type = BOOLVAL},
        };
        static const IdxRow indexes[] = {{.name = "Client_ID", .segs = {{"Client_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class StandinClientP : public CtFileObj {
public:
    // The definition is kept by pointer, so the caller must keep def alive for as long as this
    // object.
    explicit StandinClientP(FileDefObj& def, uint32_t flags = 0) {
        def_ = &def;
        openFile("w9client", flags);
        // The record is made only after a successful open. Callers check isOpen() before add or
        // text, which use rec_ without a test.
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    ~StandinClientP() override {
        // rec_ borrows from own_, so it is cleared before the record is freed and before the base
        // destructor runs.
        rec_ = nullptr;
        own_.reset();
    }
    // The record is initialized first, so a field not set here, such as Ledg_Reference_Num, does
    // not carry over from the client added before.
    bool add(const char* id, const char* balance = "0", const char* name = "Client Name") {
        rec_->initializeRecord();
        rec_->fldPtr("Client_ID")->cvtFromStr(id);
        rec_->fldPtr("Name")->cvtFromStr(name);
        rec_->fldPtr("Desc")->cvtFromStr("Work");
        rec_->fldPtr("Fund_Balance")->cvtFromStr(balance);
        return addRecordPF();
    }
    // Searches on index 1 with a key built from the text, then puts back the index the caller had,
    // found or not. The shared bko is emptied first, so a key the caller had built there is lost.
    bool searchMain(const char* text) override {
        const int old = setIndex(1);
        bko.reset();
        ClientIdFld id(text);
        id.appendBko(&bko);
        const bool found = searchRecord(0);
        setIndex(old);
        return found;
    }
    std::string text(const char* field) { return rec_->fldPtr(field)->cvtToStr(); }

private:
    std::unique_ptr<CtRecObj> own_;
};

}  // namespace billingtest
