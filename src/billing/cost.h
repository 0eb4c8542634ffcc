// The billing cost file "w9cost": the expense and advance entries of each
// client, numbered per client from the client's cost counter. Billed entries
// are never made unbilled or deleted through it; every add, change and delete
// is copied into the cost verification file; a cost that accounts payable
// posted takes its payables links with it when deleted; entries other than
// description-only ones are kept in step with the practice-management cost
// file "KQCOST".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/tranfile.h"
#include "billing/tranmirror.h"
#include "billing/wbfiledef.h"

class CostRateFileObj;

inline constexpr const char* COST_FILE = "w9cost";

CostFileDefObj& costFileDef();

class CostRecObj : public TranRecObj {
public:
    explicit CostRecObj(TranFileObj* file, FileDefObj* def = nullptr);

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj& errors) override;

    int16_t rateCode() { return int16_t(whole("RATE_CODE")); }
    int16_t billCode() { return int16_t(whole("BILL_CODE")); }
    int16_t salesTax() { return int16_t(whole("SALES_TAX")); }
    int16_t costType() { return int16_t(whole("COST_TYPE")); }
    char expenseAdvance();
    double units() { return number("UNITS"); }
    double rate() { return number("RATE"); }
    int32_t mirrorSeqNo() { return whole("MIRROR_SEQ_NO"); }
    void setMirrorSeqNo(int32_t n) { putWhole("MIRROR_SEQ_NO", n); }
};

class CostFileObj : public MirroredTranFileObj {
public:
    CostFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~CostFileObj() override;

    CostRecObj* costRec() const { return record_.get(); }

    bool isValidRecord() override;

    // Completes RATE, AMOUNT and UNITS of the record object from one another,
    // the client's cost rates and the transaction code.
    void setCostRateAmt();
    CostRateFileObj* costRateFile();
    // The hook that would break an entry's QuickBooks link: nothing here.
    void qbBreakLink() {}

    // A cost the copy adds is repaired once more after it is made.
    int newRecord(CtRecObj& src) override;
    bool syncFilter() override;
    std::string mainKeyDesc() override;
    int setInvalidFields(CtRecObj* mirrorRec) override;

protected:
    const char* fileLabel() const override { return "Cost File"; }
    TranRecObj& entry() const override { return *record_; }
    const char* counterField() const override { return "Cost_Reference_Num"; }
    bool verificationWanted() const override;
    void writeVerification(char mode, TranRecObj& rec) override;
    // A changed entry's QuickBooks link is broken when that link is on.
    void beforeRewrite() override;
    // A cost accounts payable posted takes its payables links with it.
    void beforeDelete() override;

private:
    std::unique_ptr<CostRecObj> record_;
    std::unique_ptr<CostRateFileObj> costRateFile_;
};
