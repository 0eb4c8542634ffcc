// A stand-in for the billing client file "w9client": the client id, name and
// work description on one unique client-id index, enough to be the primary
// file of the per-client billing files.
#pragma once

#include <memory>
#include <string>

#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/deftable.h"
#include "records/filedef.h"

namespace billingtest {

class StandInClientDefR : public FileDefObj {
public:
    void addFieldsIndexes() override {
        // Local rows, built again on each call; the accessor below runs the set-up once.
        const FldRow rows[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
            {.name = "Name", .desc = "Client Name", .type = ALPHATEXT, .length = 51},
            {.name = "Desc", .desc = "Work Description", .type = ALPHATEXT, .length = 51},
        };
        const IdxRow idx[] = {{.name = "Client ID", .segs = {{"Client_ID"}}}};
        addFieldTable(*this, rows);
        addIndexTable(*this, idx);
    }
};

inline StandInClientDefR& standInClientDefR() {
    static StandInClientDefR def;
    // The initializer of a function static runs once, so the comma expression names the file and
    // then builds the definition on the first call alone. Later calls return the same built
    // object, which all the clients share.
    static const bool built = (def.fileDesc = "Client", def.staticFileInit(), true);
    (void)built;
    return def;
}

class StandInClientR : public CtFileObj {
public:
    explicit StandInClientR(uint32_t flags = 0) {
        def_ = &standInClientDefR();
        openFile("w9client", flags);
        // With a failed open there is no record, and add and find must not be called.
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(*def_);
            rec_ = own_.get();
        }
    }
    ~StandInClientR() override {
        rec_ = nullptr;
        own_.reset();
    }
    bool add(const std::string& id, const std::string& name = "") {
        rec_->initializeRecord();
        rec_->fldRef("Client_ID").cvtFromStr(id.c_str());
        rec_->fldRef("Name").cvtFromStr(name.c_str());
        return addRecordPF();
    }
    // A null id answers false before it could reach the std::string conversion, which must not be
    // given null.
    bool searchMain(const char* id) override { return id && find(id); }
    // Makes the client current.
    bool find(const std::string& id) {
        // The record buffer doubles as the key buffer: the id is converted in place and its 13
        // stored bytes are searched for. The previous client's fields are gone even when nothing
        // is found.
        rec_->initializeRecord();
        rec_->fldRef("Client_ID").cvtFromStr(id.c_str());
        // Index 1 stays selected afterwards; a caller stepping on another index has to select it
        // again.
        setIndex(1);
        return searchRecord(rec_->fldRef("Client_ID").getBufPtr(), 13, 0);
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

}  // namespace billingtest
