// A client's rates and rules, three dependents of the billing client file:
// the timekeeper rule file "w9emplra" (a client's fee-allocation rules, or the
// firm's), the client rate file "w9clrate" (a rate per timekeeper) and the cost
// rate file "w9costrt" (a rate per transaction code or per activity). A client
// may use another client's rates or rules: its records then name that client
// in SHARED_CLIENT_ID, and the rate searches follow the pointer one step.
// Their records are locked through the client record of the same client id.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "billing/baddata.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class RATkRuleFileDefObj : public FileDefObj {
public:
    // Also names the definition after the billing timekeeper prompt.
    void addFieldsIndexes() override;
};

class ClntRateFileDefObj : public FileDefObj {
public:
    // Also names the definition after the billing client prompt.
    void addFieldsIndexes() override;
};

class CostRateFileDefObj : public FileDefObj {
public:
    CostRateFileDefObj();
    void addFieldsIndexes() override;
};

// The program's one definition of each file, laid out on first use.
RATkRuleFileDefObj& raTkRuleFileDef();
ClntRateFileDefObj& clntRateFileDef();
CostRateFileDefObj& costRateFileDef();

class RATkRuleRecObj : public CtRecObj {
public:
    RATkRuleRecObj();
    // Cleared, with the designator 'P'.
    void initializeRecord() override;
    // The designator must hold one of 'P', 'S', 'O' (code 7).
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // A rule that points at another client's rules must carry nothing of its
    // own; a rule of its own needs a percentage, an ordered date and amount
    // range and its allocation.
    bool validateRec(ErrListObj& errors) override;

    std::string clientId();
    int16_t timekeeper();
    void setTkDesignator(char c);
    int16_t allocationPerc();
    double begAllocationAmt();
    double endAllocationAmt();
    std::string allocationTk();
};

class ClntRateRecObj : public CtRecObj {
public:
    ClntRateRecObj();
    explicit ClntRateRecObj(FileDefObj& def) : CtRecObj(def) {}
    // Cleared: no client, not shared, rate 0.
    void initializeRecord() override;

    std::string clientId();
    void setClientId(const std::string& id);
    bool sharedSwitch();
    void setSharedSwitch(bool on);
    std::string sharedClientId();
    void setSharedClientId(const std::string& id);
    // Rounded to cents.
    void setRate(double rate);
};

class CostRateRecObj : public ClntRateRecObj {
public:
    CostRateRecObj();
    int16_t tcode();
    std::string activity();
};

// What the rate and rule files share: the primary client file, through whose
// record their records are locked, and the bad-record test.
class ClientDependentFileObj : public ClientBadDataFileObj {
public:
    // The primary client file is not owned; it may be null for a file opened
    // only to be searched (then no lock can be taken).
    explicit ClientDependentFileObj(CtFileObj* primary) : primary_(primary) {}

    CtFileObj* primary() const { return primary_; }

    // Steps through the records of the client current in the primary file.
    bool stepByClient(int direction);

    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;

protected:
    // The shortcut of the lock test.
    virtual bool lockShortcut() const { return true; }
    // Keeps a failed tolerant open's error; otherwise attaches the record.
    void attach(uint32_t flags, CtRecObj* record);

private:
    CtFileObj* primary_;
};

class RATkRuleFileObj : public ClientDependentFileObj {
public:
    RATkRuleFileObj(CtFileObj* primary, uint32_t flags);
    ~RATkRuleFileObj() override;
    RATkRuleRecObj* rec() const { return static_cast<RATkRuleRecObj*>(rec_); }

protected:
    const char* badDataLabel() const override { return "RA Tk Rule File"; }
    bool lockShortcut() const override { return false; }
};

class ClntRateFileObj : public ClientDependentFileObj {
public:
    ClntRateFileObj(CtFileObj* primary, uint32_t flags);
    ~ClntRateFileObj() override;
    ClntRateRecObj* rec() const { return static_cast<ClntRateRecObj*>(rec_); }

    // The rate of a timekeeper for a client, from the shared client's records
    // when the client's first record says it shares: true with that record
    // current.
    bool searchRate(const std::string& clientId, int16_t timekeeper);

protected:
    const char* badDataLabel() const override { return "Client Rate File"; }
};

class CostRateFileObj : public ClientDependentFileObj {
public:
    CostRateFileObj(CtFileObj* primary, uint32_t flags);
    ~CostRateFileObj() override;
    CostRateRecObj* rec() const { return static_cast<CostRateRecObj*>(rec_); }

    // By transaction code (index 1) or by activity (index 2); the index
    // stays selected. Duplicates are allowed: the first in key order wins.
    bool searchRate(const std::string& clientId, int16_t tcode);
    bool searchRate(const std::string& clientId, const std::string& activity);

protected:
    const char* badDataLabel() const override { return "Cost Rate File"; }
};
