// The billing client file "w9client" in the program's layout, through the
// plain record layer while its own file class is not there: enough to be the
// primary file of the per-client billing files (their locks and key steps go
// through its Client_ID).
#pragma once

#include <memory>
#include <string>

#include "billing/client.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/idflds.h"

namespace billingtest {

class StandInClient : public CtFileObj {
public:
    explicit StandInClient(uint32_t flags = 0) {
        def_ = &clientFileDef();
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
