// A stand-in for the billing client file "w9client": the fields its
// dependents read (Client_ID first, as their locks and key steps rely on),
// one unique index on the client id, and the main-key search.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/deftable.h"

namespace billingtest {

class StandInClientDefQ : public FileDefObj {
public:
    StandInClientDefQ() { extHdrSw = true; }
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 41},
            {.name = "Prim_Tkpr", .desc = "Primary Timekeeper", .type = SHORTVAL},
            {.name = "Fund_Balance", .desc = "Fund Balance", .type = MONEYVAL},
        };
        static const IdxRow indexes[] = {{.name = nullptr, .segs = {{"Client_ID"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class StandInClientQ : public CtFileObj {
public:
    explicit StandInClientQ(FileDefObj& def, uint32_t flags = 0) {
        def_ = &def;
        openFile("w9client", flags);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~StandInClientQ() override { rec_ = nullptr; }
    bool add(const char* id, const char* name) {
        rec_->initializeRecord();
        rec_->fldRef("Client_ID").cvtFromStr(id);
        rec_->fldRef("Name").cvtFromStr(name);
        return addRecordPF();
    }
    bool searchMain(const char* id) override {
        std::string key(13, '\0');
        std::string(id ? id : "").copy(key.data(), 12);
        return searchRecord(key.data(), int(key.size()), 0);
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// A stand-in for the client ledger "w9ledger": the two fields its
// dependents key on.
class StandInLedgerDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
            {.name = "REFERENCE_NUMBER", .desc = "Reference Num", .type = LONGVAL},
        };
        static const IdxRow indexes[] = {{.name = nullptr, .segs = {{"CLIENT_ID"}, {"REFERENCE_NUMBER"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class StandInLedger : public CtFileObj {
public:
    explicit StandInLedger(FileDefObj& def) {
        def_ = &def;
        openFile("w9ledger", 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~StandInLedger() override { rec_ = nullptr; }
    // Makes the record current without writing it.
    void stand(const char* client, int32_t ref) {
        rec_->initializeRecord();
        rec_->fldRef("CLIENT_ID").cvtFromStr(client);
        std::memcpy(rec_->fldRef("REFERENCE_NUMBER").getBufPtr(), &ref, 4);
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

}  // namespace billingtest
