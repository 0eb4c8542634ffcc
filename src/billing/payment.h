// The billing payment file "w9pymt": payments received from (or credited to)
// each client, numbered per client from the client's payment counter, with
// what is left of each to apply. Payments have no practice-management copy.
// Billed payments are never made unbilled or deleted through it; deleting a
// payment also deletes its work-in-progress allocations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/tranfile.h"
#include "billing/wbfiledef.h"

inline constexpr const char* PYMT_FILE = "w9pymt";

PymtFileDefObj& pymtFileDef();

class PymtRecObj : public TranRecObj {
public:
    explicit PymtRecObj(TranFileObj* file, FileDefObj* def = nullptr);

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj& errors) override;

    double paymentLeft() { return number("PAYMENT_LEFT"); }
    int16_t glReceiptType() { return int16_t(whole("GL_RECEIPT_TYPE")); }
    int32_t glCheckNum() { return whole("GL_CHECK_NUM"); }
};

class PymtFileObj : public TranFileObj {
public:
    PymtFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~PymtFileObj() override;

    PymtRecObj* pymtRec() const { return record_.get(); }

    // While on (the default) a deleted payment takes its work-in-progress
    // allocations with it.
    int delAssocRecsSw = 1;

    // Deletes the current payment's work-in-progress allocations in one
    // allocation file (first index: client, WIP switch, main reference).
    void deleteAssocRecs(CtFileObj& allocations);

protected:
    const char* fileLabel() const override { return "Payment File"; }
    const char* counterField() const override { return "Pymt_Reference_Num"; }
    bool verificationWanted() const override;
    void writeVerification(char mode, TranRecObj& rec) override;
    // A payment's billed money is its amount.
    bool billedMoneyChanged(TranRecObj& now, TranRecObj& was) override;
    // The payment's work-in-progress allocations go with it (delAssocRecsSw).
    void beforeDelete() override;

private:
    std::unique_ptr<PymtRecObj> record_;
};
