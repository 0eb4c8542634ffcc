// A stand-in for the billing client file "w9client" while its own class is not
// there: the client fields the per-client billing files read and write, with
// Client_ID first (their locks and key steps go through it) and one unique
// index on it. Enough to be the primary file of those files.
#pragma once

#include <memory>
#include <string>

#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/deftable.h"
#include "records/filedef.h"
#include "records/idflds.h"

namespace billingtest {

class StandInClientDef : public FileDefObj {
public:
    StandInClientDef() {
        extHdrSw = true;
        fileDesc = "Client";
    }
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51},
            {.name = "Desc", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
            {.name = "Alpha_Search", .desc = "Alpha Search", .type = ALPHATEXT, .length = 51},
            {.name = "Progress_Billing", .desc = "Progress Billing", .type = BOOLVAL},
            {.name = "Prim_Tkpr", .desc = "Primary Timekeeper", .type = SHORTVAL},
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

// The one definition the tests share, laid out on first use.
inline StandInClientDef& standInClientDef() {
    static StandInClientDef def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

class StandInClient : public CtFileObj {
public:
    explicit StandInClient(uint32_t flags = 0) {
        def_ = &standInClientDef();
        openFile("w9client", flags);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(*def_);
            rec_ = own_.get();
        }
    }
    ~StandInClient() override {
        rec_ = nullptr;
        own_.reset();
    }
    bool add(const std::string& id, const std::string& name = "Client Name",
             const std::string& balance = "0") {
        rec_->initializeRecord();
        rec_->fldRef("Client_ID").cvtFromStr(id.c_str());
        rec_->fldRef("Name").cvtFromStr(name.c_str());
        rec_->fldRef("Desc").cvtFromStr("Work");
        rec_->fldRef("Fund_Balance").cvtFromStr(balance.c_str());
        return addRecordPF();
    }
    // The client of the id (as typed, or as stored) made current.
    bool searchMain(const char* id) override { return id && find(id); }
    bool find(const std::string& id) {
        const int old = setIndex(1);
        bko.reset();
        ClientIdFld key(id.c_str());
        key.appendBko(&bko);
        const bool found = searchRecord(0);
        setIndex(old);
        return found;
    }
    std::string text(const char* field) { return rec_->fldRef(field).cvtToStr(); }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Makes a ledger entry of the client current in a ledger file without
// writing it, as the ledger's dependants find it when they step by ledger.
inline void standLedger(CtFileObj& ledger, const char* client, int32_t ref) {
    ledger.rec()->initializeRecord();
    ledger.rec()->fldRef("CLIENT_ID").cvtFromStr(client);
    ledger.rec()->fldRef("REFERENCE_NUMBER").cvtFromStr(std::to_string(ref).c_str());
}

}  // namespace billingtest
