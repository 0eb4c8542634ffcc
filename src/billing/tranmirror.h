// A fee or cost file kept in step with its practice-management copy ("KQFEE",
// "KQCOST"): each entry keeps the copy's record number in MIRROR_SEQ_NO, an
// entry the copy adds is made for the copy's client and repaired, and of a
// billed and an unbilled form the billed one wins.
#pragma once

#include <string>

#include "billing/tranfile.h"

class MirroredTranFileObj : public TranFileObj {
public:
    // The copy's name ("KQFEE") and the file's label ("Fee File"); the copy
    // is kept when billing and practice management are both installed.
    MirroredTranFileObj(CtFileObj* clientFile, const char* mirrorName, const char* label);

    // Repairs the record object, copied from a practice-management entry, and
    // writes what it repaired back into that record; 0 when the entry's client
    // does not exist.
    virtual int setInvalidFields(CtRecObj* mirrorRec) = 0;

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    int newRecord(CtRecObj& src) override;
    void afterAddUpdate(CtRecObj* mirrorRec) override;
    void syncStepSetup() override;
    void getSyncKey(std::string* key) override;
    std::string mirSrchKey() override;

protected:
    // The file's own record object, whichever record a read filled.
    virtual TranRecObj& entry() const = 0;

private:
    const char* mirrorName_;
};
