// The transaction-code file "w9tcode": the codes every fee, cost and payment
// entry carries, each with its type (what kind of entry it serves), default
// rate and amount, tax and billing switches and QuickBooks accounts, and the
// rules that tie those fields to the type. Mirrored into the
// practice-management transaction-code file "KQTCODE".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/syncfile.h"

class TcodeFileDefObj : public FileDefObj {
public:
    TcodeFileDefObj() { fileDesc = "Transaction Code"; }
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

// The program's one transaction-code definition, laid out on first use.
TcodeFileDefObj& tcodeFileDef();

class TcodeRecObj : public CtRecObj {
public:
    explicit TcodeRecObj(FileDefObj& def) : CtRecObj(def) {}

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    // Refuses the finance-charge credit types (7 and 9), which may no longer
    // be added.
    bool preAddRecord(ErrListObj& errors) override;

    int16_t getTcode();
    int16_t tcodeType();
    char expAdvFeeType();
    std::string getAlphaCode();
    int16_t costType();
    void setRate(BaseFld& value);
    void setAmount(BaseFld& value);
    void setTaxable(int on);
    void setExpAdvFeeType(char type);
    void setQBDbAcct(const char* text);
    void setQBCrAcct(const char* text);
};

class TcodeFileObj : public SyncFileObj {
public:
    // Opens (creating when missing) "w9tcode" with variable-length records;
    // no record object after a tolerant open (0x4000) that failed.
    explicit TcodeFileObj(uint32_t flags = 0);
    ~TcodeFileObj() override;

    TcodeRecObj* tcodeRec() const { return record_.get(); }

    // Makes the code current: 1; else 0 with the record object unchanged.
    int searchTcode(int16_t number);
    bool searchMain(const char* text) override;
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    bool syncFilter() override { return true; }
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

private:
    std::unique_ptr<TcodeRecObj> record_;
};
