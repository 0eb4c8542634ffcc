// The bill-to file "w9billto": for each billing client the entries its
// statements go to, record 0 (the client's default entry) and record 1 (a
// second entry, such as a contact). The printed name, address, e-mail address
// and attention line are computed from the record, the client and the
// contact; the file stores the choices and an alternate address. Record 1 is
// kept in step with the practice-management bill-to file "KQBILLTO".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/wbclientsync.h"
#include "billing/wbfiledef.h"
#include "records/lookupfile.h"

class BilltoFileDefObj : public WBFileDefObj {
public:
    BilltoFileDefObj();
    void addFieldsIndexes() override;
};

// The program's one bill-to definition, laid out on first use.
BilltoFileDefObj& billtoFileDef();

class BilltoRecObj : public CtLookupRecObj {
public:
    BilltoRecObj(FileDefObj& def, CtLookupFileObj* file) : CtLookupRecObj(def, file) {}
    // The record model's defaults, then contact lookup on, e-mail address 1
    // and the client's contact as the attention line.
    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
};

class BilltoFileObj : public WBClientSyncFileObj {
public:
    // The client file is borrowed; its current client is the one whose
    // entries are worked on.
    BilltoFileObj(ClientFileObj* clientFile, uint32_t flags);
    ~BilltoFileObj() override;

    BilltoRecObj* billtoRec() const { return record_.get(); }

    // Steps the current client's entries: 1 when one was read; 0 at the end
    // or without a client file.
    int stepByClient(int kind);

    // The contact field's lookup marker follows the contact-lookup switch
    // before every add and update.
    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The search of the practice copy by a client id text.
    int searchMirrorFile(int index, const std::string& clientId);
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    // Only the second entry (record 1) is carried to practice management.
    bool syncFilter() override;
    void syncStepSetup() override;
    void getSyncKey(std::string* key) override;
    int syncKeyCompare(const uint8_t* a, const uint8_t* b) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

private:
    std::unique_ptr<BilltoRecObj> record_;
};
