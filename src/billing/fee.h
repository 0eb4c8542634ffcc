// The billing fee file "w9fee": one record per fee charged (or credited) to a
// client, numbered per client from the client's fee counter. Billed fees
// (HOLD 'U' or 's') are never made unbilled or deleted through it; every add,
// change and delete is copied into the fee verification file, and fees other
// than description-only and progress fees are kept in step with the
// practice-management fee file "KQFEE".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/tranfile.h"
#include "billing/tranmirror.h"
#include "billing/wbfiledef.h"

class ClntRateFileObj;

inline constexpr const char* FEE_FILE = "w9fee";

FeeFileDefObj& feeFileDef();

class FeeRecObj : public TranRecObj {
public:
    explicit FeeRecObj(TranFileObj* file, FileDefObj* def = nullptr);

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj& errors) override;

    int16_t timekeeper() { return int16_t(whole("TIMEKEEPER")); }
    int16_t rateCode() { return int16_t(whole("RATE_CODE")); }
    int16_t billCode() { return int16_t(whole("BILL_CODE")); }
    int16_t salesTax() { return int16_t(whole("SALES_TAX")); }
    double rate() { return number("RATE"); }
    double hours() { return number("HOURS"); }
    double workedHours() { return number("WORKED_HOURS"); }
    int32_t mirrorSeqNo() { return whole("MIRROR_SEQ_NO"); }
    void setMirrorSeqNo(int32_t n) { putWhole("MIRROR_SEQ_NO", n); }
    void setRate(double v) { putNumber("RATE", v); }
};

class FeeFileObj : public MirroredTranFileObj {
public:
    FeeFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~FeeFileObj() override;

    FeeRecObj* feeRec() const { return record_.get(); }

    bool isValidRecord() override;

    // Works out RATE, and AMOUNT when it is zero, for the record object; the
    // client file holds the fee's client.
    void setFeeRateAmt();
    // The client rate file the rates are looked up in (opened on first use).
    ClntRateFileObj* clntRateFile();

    bool syncFilter() override;
    std::string mainKeyDesc() override;
    int setInvalidFields(CtRecObj* mirrorRec) override;

protected:
    const char* fileLabel() const override { return "Fee File"; }
    TranRecObj& entry() const override { return *record_; }
    const char* counterField() const override { return "Fee_Reference_Num"; }
    bool verificationWanted() const override;
    void writeVerification(char mode, TranRecObj& rec) override;

private:
    // The rate a timekeeper record gives for a rate code (1 to 6).
    bool emplRate(int code, double* rate);

    std::unique_ptr<FeeRecObj> record_;
    std::unique_ptr<ClntRateFileObj> clntRateFile_;
};
