// The practice-management bill-to file "KQBILLTO": per client, where bills go
// (a contact of the contact file or a free name with an alternate address).
// Billing keeps the entries and carries every change here; nothing goes back.
#pragma once

#include <cstdint>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class KQBillToFileDefObj : public KQFileDefObj {
public:
    KQBillToFileDefObj();
    void addFieldsIndexes() override;
};

class KQBillToFileObj : public KQFileObj {
public:
    explicit KQBillToFileObj(uint32_t openFlags);

    // The contact's lookup marker follows Contact_Lookup_Sw on every write.
    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    // On the mirror's index 1: the entry of the client id (or the key text as
    // one) with this entry's own number; 1 when found.
    int searchMirrorFile(int index, int mode) override;
    // The billing bill-to file "w9billto", over a billing client file of its
    // own, into the mirror slot.
    void openMirrorFile(int index) override;
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    void syncStepSetup() override;
    // Entry 0 (the client's own address) is never synchronised.
    bool syncFilter() override;
    // "client id|entry number".
    void getSyncKey(std::string* key) override;
    int syncKeyCompare(const uint8_t* a, const uint8_t* b) override;

    // The key text a mirror search uses instead of the current client id.
    std::string mirrorKeyText;
};
