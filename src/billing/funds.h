// The money the firm holds for each billing client, "w9fund": deposits,
// withdrawals and payments to the firm, numbered per client from the client
// record's counter; and the journal of their changes per user, "w9fndver". A
// fund record is never locked by itself: every write locks the client record
// of the same client, so the counter, the balance check and the fund record
// change together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "billing/baddata.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class ErrListObj;
class FundFileObj;

// Whether adds, changes and deletes of fund records are journalled (the
// billing setting FUND_VERIFICATION); off until the billing settings say so.
void setFundVerification(bool on);
bool fundVerification();

class FundFileDefObj : public FileDefObj {
public:
    // The client label of the billing settings; empty gives "Client".
    explicit FundFileDefObj(const std::string& clientLabel = "");
    void addFieldsIndexes() override;
    // Marks the API fields on the in-memory field definitions only.
    void setApiInfo();
    // The label the funds messages name the client by.
    const std::string& clientLabel() const { return clientLabel_; }

private:
    std::string clientLabel_;
};

class FundVerFileDefObj : public FileDefObj {
public:
    explicit FundVerFileDefObj(const std::string& clientLabel = "");
    void addFieldsIndexes() override;
};

// The program's definitions, built on first use.
FundFileDefObj& fundFileDef();
FundVerFileDefObj& fundVerFileDef();

class FundRecObj : public CtRecObj {
public:
    FundRecObj(FileDefObj& def, FundFileObj* file) : CtRecObj(def), file_(file) {}
    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj& errors) override;
    bool preUpdateRecord(int, int, int) override { return true; }
    std::string getDescription();

    std::string clientId();
    char recordType();
    char status();
    double amount();
    int32_t refNumber();
    int32_t pymtSeqNo();

private:
    std::string clientLabel();
    FundFileObj* file_;
};

class FundVerRecObj : public CtRecObj {
public:
    explicit FundVerRecObj(FileDefObj& def) : CtRecObj(def) {}
    // Base initialisation, the fields of the same name, then the description.
    FundVerRecObj& operator=(FundRecObj& fund);
    std::string getDescription();
};

class FundFileObj : public ClientBadDataFileObj {
public:
    // The client file stays the caller's; null makes every add fail.
    FundFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~FundFileObj() override;

    FundRecObj* fundRec() const { return record_.get(); }
    CtFileObj* clientFile() const { return clientFile_; }
    // The transaction-code and payment files that validation looks codes and
    // linked payments up in; the caller's, until their own classes open them.
    void setCodeFiles(CtFileObj* tcodeFile, CtFileObj* pymtFile) {
        tcodeFile_ = tcodeFile;
        pymtFile_ = pymtFile;
    }
    CtFileObj* tcodeFile() const { return tcodeFile_; }
    CtFileObj* pymtFile() const { return pymtFile_; }

    void setVerification(bool on) { verifySw_ = on; }
    void setBilledChange(bool on) { billedChangeSw_ = on; }
    int32_t lastVerSeqNo() const { return lastVerSeqNo_; }

    int32_t newRefNumber();
    bool stepByClient(int direction);

    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;
    int setAlwaysValid(int on) override;

protected:
    const char* badDataLabel() const override { return "Client Funds File"; }

private:
    bool verifying() const { return verifySw_ && fundVerification(); }
    void addVerification(char mode, FundRecObj& rec);

    CtFileObj* clientFile_;
    CtFileObj* tcodeFile_ = nullptr;
    CtFileObj* pymtFile_ = nullptr;
    bool verifySw_ = true;
    bool billedChangeSw_ = false;
    bool alwaysValid_ = false;
    int32_t lastVerSeqNo_ = -1;
    std::unique_ptr<FundRecObj> record_;
    std::unique_ptr<FundRecObj> origRec_;
};

class FundVerFileObj : public CtFileObj {
public:
    FundVerFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~FundVerFileObj() override;
    FundVerRecObj* verRec() const { return record_.get(); }
    // Adds an entry of the mode for the fund record; a change ('C') or delete
    // ('D') also brings the user's added ('A') entry of that record up to date.
    // 'O' writes the previous values of a change as a 'C' entry without
    // description.
    bool addRecord(char mode, FundRecObj& fund, CtFileObj* clientFile);

private:
    void buildSrchKey();
    bool isAddRec();
    void modifyAddRec(char mode);

    CtFileObj* clientFile_;
    std::unique_ptr<FundVerRecObj> record_;
    std::unique_ptr<FundVerRecObj> kept_;
};
