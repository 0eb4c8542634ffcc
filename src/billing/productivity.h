// The billing statistics and per-client budget and custom files. The four
// productivity files only have definitions here: monthly totals per
// timekeeper ("w9emplpr") or category ("w9catpr"), and billed totals per
// timekeeper and category ("w9cprod") or transaction code ("w9tprod"). The
// task budget file "w9tbbudg" and the client custom file "w9clntct" are kept
// per client and open with the billing client file as their primary file.
// Display names are made from the billing prompts when the fields are built.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "billing/baddata.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// Monthly totals keyed by timekeeper, or by category with the switch on.
class ProdFileDefObj : public FileDefObj {
public:
    explicit ProdFileDefObj(bool category) : categorySw(category) {}
    void addFieldsIndexes() override;
    uint8_t categorySw;
};

// Billed totals of a timekeeper by category (switch on) or by transaction code.
class OptProdFileDefObj : public FileDefObj {
public:
    explicit OptProdFileDefObj(bool category) : categorySw(category) {}
    void addFieldsIndexes() override;
    uint8_t categorySw;
};

class TaskBudgetFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

class ClntCustFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

inline constexpr const char* CAT_PROD_FILE = "w9catpr";
inline constexpr const char* EMPL_PROD_FILE = "w9emplpr";
inline constexpr const char* CAT_OPT_PROD_FILE = "w9cprod";
inline constexpr const char* TCODE_OPT_PROD_FILE = "w9tprod";
inline constexpr const char* TASK_BUDGET_FILE = "w9tbbudg";
inline constexpr const char* CLNT_CUST_FILE = "w9clntct";

// The program's one definition of each file, laid out on first use.
ProdFileDefObj& catProdFileDef();
ProdFileDefObj& emplProdFileDef();
OptProdFileDefObj& catOptProdFileDef();
OptProdFileDefObj& tcodeOptProdFileDef();
TaskBudgetFileDefObj& taskBudgetFileDef();
ClntCustFileDefObj& clntCustFileDef();

// A billing file kept per client: its primary file is the open billing client
// file (not owned), whose current client its set steps go through and whose
// record lock its own lock test asks about.
class ClientKeyedFileObj : public ClientBadDataFileObj {
public:
    explicit ClientKeyedFileObj(CtFileObj* primary) : primary_(primary) {}
    CtFileObj* primary() const { return primary_; }

    // Steps through the records of the primary file's current client (key
    // set 0, the first index).
    virtual bool stepByClient(int direction);
    bool isRecordLocked(int mode) override;

protected:
    // Attaches the record object unless a tolerant open (0x4000) failed.
    void attach(uint32_t flags, std::unique_ptr<CtRecObj> record);
    bool lockShortcut_ = false;

private:
    CtFileObj* primary_;
    std::unique_ptr<CtRecObj> own_;

public:
    ~ClientKeyedFileObj() override;
};

class TaskBudgetRecObj : public CtRecObj {
public:
    TaskBudgetRecObj();
    void initializeRecord() override;
    void setClientId(const std::string& id);
    // Both rounded to cents.
    void setActivityBudget(double amount);
    void setExpenseBudget(double amount);
};

class ClntCustRecObj : public CtRecObj {
public:
    ClntCustRecObj();
    // Cleared; a new line is an alpha line (field type 15).
    void initializeRecord() override;
    void setClientId(const std::string& id);
    void setFldType(int32_t type);
};

class TaskBudgetFileObj : public ClientKeyedFileObj {
public:
    TaskBudgetFileObj(CtFileObj* primary, uint32_t flags);
    TaskBudgetRecObj* budgetRec() const { return static_cast<TaskBudgetRecObj*>(rec_); }
};

class ClntCustFileObj : public ClientKeyedFileObj {
public:
    ClntCustFileObj(CtFileObj* primary, uint32_t flags);
    ClntCustRecObj* custRec() const { return static_cast<ClntCustRecObj*>(rec_); }

protected:
    const char* badDataLabel() const override { return "Client Custom File"; }
};
