// What the billing fee, cost and payment files share. Every transaction
// belongs to one client of the billing client file, its primary file: a
// transaction is locked by locking its client's record, stepped client by
// client, and numbered from the client's counter while that lock is held.
// Each add, change and delete is one unit of change (CtTransProc::Unit): the
// client's counter, the entry, its practice-management copy and its
// verification entry are written whole or not at all.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/syncfile.h"

class ErrListObj;
class ClientFileObj;
class TranFileObj;

// Money and hours count as zero below this magnitude.
inline constexpr double TRAN_ZERO = 0.00001;
// A quotient over a divisor of smaller magnitude is 0.
inline constexpr double TRAN_MIN_DIVISOR = 0.000000001;

inline bool isZeroAmt(double v) { return v < TRAN_ZERO && v > -TRAN_ZERO; }
inline bool isPositiveAmt(double v) { return v > TRAN_ZERO; }
inline bool isNegativeAmt(double v) { return v < -TRAN_ZERO; }
// a / b, or 0 when b is (nearly) zero.
double tranQuotient(double a, double b);
// Whether a yes/no field of a record (by name) holds yes; false for a name the
// record does not have.
bool fldIsYes(CtRecObj& rec, const char* name);

// The text and field helpers of the fee, cost and payment files' rules.
namespace tran {
// Field names compare without regard to case.
bool is(const char* name, const char* field);
// The integer a text begins with (0 when none), as the field rules read it.
long leadingWhole(const std::string& text);
std::string trimmed(const std::string& text);
std::string trimRight(std::string text);
char first(const std::string& text);
// A field of a record by name: a name the record lacks reads as 0 or empty
// and takes no value.
double num(CtRecObj& rec, const char* name);
std::string txt(CtRecObj& rec, const char* name);
void putText(CtRecObj& rec, const char* name, const std::string& value);
// Whether a HOLD letter marks a billed entry.
inline bool billedLetter(char hold) { return hold == 'U' || hold == 's'; }
}  // namespace tran

// The code files a transaction file reads codes from, by data-file name.
inline constexpr const char* TCODE_FILE = "w9tcode";
inline constexpr const char* EMPL_FILE = "w9empl";
inline constexpr const char* TASKCODE_FILE = "w9tbcode";
inline constexpr const char* CAT_FILE = "w9cat";
inline constexpr const char* CLIENT_FILE = "w9client";

class TranRecObj : public CtLookupRecObj {
public:
    // tranType: 1 fee, 2 cost, 3 payment.
    TranRecObj(FileDefObj& def, TranFileObj* file, int tranType);
    ~TranRecObj() override;

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj& errors) override;
    bool preUpdateRecord(int, int, int) override { return true; }

    void setDescription(const std::string& text);
    std::string getDescription();

    int tranType() const { return tranType_; }
    TranFileObj* tranFile() const { return file_; }

    // Field accessors by name (the names hold for all three files).
    std::string clientId();
    char hold();
    bool isBilled();
    void setHold(char c);
    char src();
    void setSrc(char c);
    std::string userId();
    void setUserId(const std::string& id);
    int32_t refNum();
    void setRefNum(int32_t n);
    int16_t tcode();
    void setTcode(int16_t code);
    int16_t tcodeType();
    void setTcodeType(int16_t type);
    double amount();
    // Rounded to cents by the money field.
    void setAmount(double value);

    std::string text(const char* name);
    double number(const char* name);
    int32_t whole(const char* name);
    void put(const char* name, const std::string& value);
    void putNumber(const char* name, double value);
    void putWhole(const char* name, int64_t value);
    bool has(const char* name);

protected:
    // How a fee or a cost reads the codes of a task-based client.
    struct TaskCodeRules {
        char activityLetter;          // the letter the activity code begins with
        const char* activityWord;     // "Activity", "Expense"
        int categoryNo;               // the category whose code set the phase must belong to
        const char* noCategoryField;  // the finding when that category cannot be read
        const char* noCategoryMessage;
    };
    struct TaskCheck {
        bool taskBased = false;
        // The tcode the entry must carry: the activity's translation when
        // task-based, else its own.
        int16_t tcode = 0;
    };
    // For an entry of a client that bills by task (not of a description or
    // progress type): the phase/task and activity codes checked, each finding
    // added to the list.
    TaskCheck checkTaskCodes(ErrListObj& errors, CtRecObj* client, const TaskCodeRules& rules);
    // Before an add: the entry's client made current (a finding and false when
    // it does not exist), and a task-based client's activity translated into
    // the entry's missing tcode.
    bool prepareAddForClient(ErrListObj& errors);

    // The client file's current client, or null when it holds none.
    CtRecObj* currentClient();
    // The client label of the billing settings ("CLIENT" by default).
    static std::string clientLabel();

    TranFileObj* file_;
    int tranType_;
};

class TranFileObj : public SyncFileObj {
public:
    // The client file stays the caller's; null: one is opened when first needed.
    explicit TranFileObj(CtFileObj* clientFile);
    ~TranFileObj() override;

    CtFileObj* clientFile() const { return clientFile_; }
    TranRecObj* tranRec() const { return static_cast<TranRecObj*>(rec_); }
    bool ownsClientFile() const { return ownedClient_ != nullptr; }

    // Opens a billing client file of its own when none was given.
    void openPrimaryFileForSync() override;

    // Steps the transactions of the client file's current client in the
    // order of the first index (mode 0 first, 1 last, 2 next, 3 previous).
    bool stepByClient(int mode);

    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;
    int setAlwaysValid(int on) override;
    bool alwaysValid() const { return alwaysValid_; }

    // While on (the default) adds, changes and deletes write verification
    // entries when the billing settings ask for them.
    int verifySw = 1;

    // The client of an id made current in the client file; false (and no
    // current client) when it does not exist.
    bool searchClient(const std::string& id);

    // A code file by data-file name, opened through the billing registry on
    // first use and kept; null when it cannot be opened. A caller may hand
    // in one of its own (the file then owns it).
    CtFileObj* codeFile(const std::string& name);
    void setCodeFile(const std::string& name, std::unique_ptr<CtFileObj> file);
    // The record of a code made current in its code file, or null.
    CtRecObj* findCode(const std::string& fileName, const std::string& key);
    CtRecObj* findTcode(int16_t code) { return findCode(TCODE_FILE, std::to_string(code)); }

    // Whether the steps show a fee or cost record: 2 a description-only entry
    // with an amount (invalid data), 0 hidden by the thread's timekeeper
    // restriction, else 1. Privileged users and always-valid files see
    // everything but the invalid data.
    int entryVisibility(CtRecObj& rec);

    // A new entry of the client file's current client, numbered from its
    // counter (addNumbered); addRecord makes a refusal the fatal error 1340
    // "Unable to lock Client Record".
    bool addRecordPF() override { return addNumbered(); }
    bool addRecord() override;
    // A change is refused when it would unbill a billed entry or its stored
    // form cannot be read; a billed entry whose money changed marks its
    // client's statement changed. Both forms are verified.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // A billed entry is deleted only by an always-valid file.
    bool deleteRecord() override;

    // The client-id rule of the bad-record clean-up, with the log line's label.
    int delBadData(int stage, int) override;
    int delBadData(int stage, std::ostream& out);

protected:
    // The base add step: user and creation stamps, the add with its mirror;
    // a refused add is the fatal error 1340 "Duplicate Key".
    bool baseAdd();
    virtual const char* fileLabel() const = 0;
    // The client counter field of this kind of transaction.
    virtual const char* counterField() const = 0;
    // The verification switch of the billing settings for this file.
    virtual bool verificationWanted() const = 0;
    // Writes one verification entry of the mode for the record.
    virtual void writeVerification(char mode, TranRecObj& rec) = 0;

    // Whether a billed entry's money differs between its new and stored
    // forms: bill code, sales tax or amount (fees and costs).
    virtual bool billedMoneyChanged(TranRecObj& now, TranRecObj& was);
    // Run inside the change's unit just before the entry is rewritten.
    virtual void beforeRewrite() {}
    // Run inside the delete's unit before the entry and its mirror go.
    virtual void beforeDelete() {}

    // Adds the record object as a new entry of the client file's current
    // client: the counter read again under the client lock, raised, the
    // client rewritten, the entry, its mirror and its 'A' verification entry
    // written as one unit. False (nothing written) without a client file or
    // when the client record cannot be locked.
    bool addNumbered();

    bool verifying() const { return verifySw && verificationWanted(); }

    CtFileObj* clientFile_;
    std::unique_ptr<CtFileObj> ownedClient_;
    std::map<std::string, std::unique_ptr<CtFileObj>> codeFiles_;
    bool alwaysValid_ = false;
    // The stored form of the entry being changed, read again by each update;
    // made by the file's kind along with its record object.
    std::unique_ptr<TranRecObj> origRec_;
};
