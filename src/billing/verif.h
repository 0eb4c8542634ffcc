// The verification files of the fee, cost and payment files: "w9feever",
// "w9cstver" and "w9pytver". Every entry a user adds, changes or deletes is
// copied into that user's part of the file with a mode letter ('A' added, 'C'
// changed, 'D' deleted; the form before a change is written as 'C' too, with
// no description), the client's name and work description beside it. A change
// or delete also brings the user's own 'A' entry of the transaction up to
// date, so the 'A' entries hold the current values (a deleted one zeroed,
// with HOLD 'D').
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class TranRecObj;

class FeeVerFileDefObj : public FileDefObj {
public:
    FeeVerFileDefObj() { fileDesc = "Fee Verification"; }
    void addFieldsIndexes() override;
};

class CostVerFileDefObj : public FileDefObj {
public:
    CostVerFileDefObj() { fileDesc = "Cost Verification"; }
    void addFieldsIndexes() override;
};

class PymtVerFileDefObj : public FileDefObj {
public:
    PymtVerFileDefObj() { fileDesc = "Payment Verification"; }
    void addFieldsIndexes() override;
};

FeeVerFileDefObj& feeVerFileDef();
CostVerFileDefObj& costVerFileDef();
PymtVerFileDefObj& pymtVerFileDef();

inline constexpr const char* FEE_VERIF_FILE = "w9feever";
inline constexpr const char* COST_VERIF_FILE = "w9cstver";
inline constexpr const char* PYMT_VERIF_FILE = "w9pytver";

// A verification entry: the transaction's fields of the same names, then its
// description.
class TranVerRecObj : public CtRecObj {
public:
    explicit TranVerRecObj(FileDefObj& def) : CtRecObj(def) {}
    TranVerRecObj& operator=(TranRecObj& tran);
    TranVerRecObj& operator=(const TranVerRecObj& other);
    void setDescription(const std::string& text);
    std::string getDescription();
};

class VerFileObj : public CtFileObj {
public:
    ~VerFileObj() override;
    TranVerRecObj* verRec() const { return record_.get(); }
    // Writes one entry of the mode ('A', 'C', 'O' or 'D') for the transaction;
    // the client file's current record is the transaction's client.
    bool addRecord(char mode, TranRecObj& tran, CtFileObj* clientFile);

protected:
    // Opens the file of the name over the definition; `zeroed` are the
    // amounts a delete zeroes in the 'A' entry.
    VerFileObj(CtFileObj* clientFile, FileDefObj& def, const char* name, uint32_t flags,
               std::vector<const char*> zeroed);

private:
    bool addEntry(char mode);
    void buildSrchKey();
    bool isAddRec();
    void modifyAddRec(char mode);

    CtFileObj* clientFile_;
    std::vector<const char*> zeroed_;
    std::unique_ptr<TranVerRecObj> record_;
    std::unique_ptr<TranVerRecObj> kept_;
};

class FeeVerFileObj : public VerFileObj {
public:
    FeeVerFileObj(CtFileObj* clientFile, uint32_t flags);
};

class CostVerFileObj : public VerFileObj {
public:
    CostVerFileObj(CtFileObj* clientFile, uint32_t flags);
};

class PymtVerFileObj : public VerFileObj {
public:
    PymtVerFileObj(CtFileObj* clientFile, uint32_t flags);
};
