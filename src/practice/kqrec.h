// The record base of the practice-management files (KQRecObj): import mode with
// the import values kept beside the fields, a record copy that can start a new
// record from an existing one, and the short text that names a record in
// messages. Also the record classes whose only rules are that text, and the
// first timekeeper, transaction code and category the fee and cost records take
// as their defaults.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/lookupfile.h"

class KQRecObj : public CtLookupRecObj {
public:
    KQRecObj(FileDefObj& def, CtLookupFileObj* file);
    ~KQRecObj() override;
    // Fields, import mode and import values; the header too when either record
    // is a file's lock-time copy.
    KQRecObj& operator=(const KQRecObj& other);

    // Every field empty, then import mode off, the defaults applied and the
    // import values dropped.
    void initializeRecord() override;
    // Every field from the same field of the source; with flag 0x1 the record
    // is first initialised and fields with attribute 0x10000 keep their default.
    virtual void copyRecord(CtRecObj& source, int flags);
    virtual std::string recInfoMsg() { return {}; }
    // The import value kept under the name (ignoring case), else the field's text.
    virtual std::string getImportField(const std::string& fieldName);
    virtual void saveImportField(const std::string& fieldName, const std::string& text);

    // The field's text; longer than maxLen, its first maxLen - 3 characters and "...".
    static std::string truncateMemo(BaseFld& fld, size_t maxLen);
    // The header flags a client record gives its records: 0x2 inactive, 0x1 secured.
    static int32_t calcHdrFlags(CtRecObj& clientRec);

    // Marks the record as a file's lock-time copy (its header goes with it).
    void setLockCopy(bool on);
    bool isLockCopy() const { return lockCopySw_; }

    uint8_t importSw = 0;
    std::map<std::string, std::string> importFields;  // by upper-cased field name

private:
    bool lockCopySw_ = false;
};

// The text of a field (empty for a memo without text).
std::string kqFldText(CtRecObj& rec, const char* name);

// Record classes identified by their texts; each takes the catalogue's
// definition of its file of area 0 when none is given.
#define KQ_DECLARE_REC(Cls)                                             \
    class Cls : public KQRecObj {                                       \
    public:                                                             \
        explicit Cls(CtLookupFileObj* file, FileDefObj* def = nullptr); \
        std::string recInfoMsg() override;                              \
    };

class KQTimerRecObj : public KQRecObj {
public:
    explicit KQTimerRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    // Type "N", the current user, today and the current whole minute.
    void initializeRecord() override;
    // With the time-span list's own rule for "Date_Time".
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    std::string recInfoMsg() override;
    // The text naming the journal record's type.
    virtual std::string recordTypeText();
    // Timer, phone call or research; else false with the types named.
    bool isTimerType(std::string* message = nullptr);
    // The types a fee can be made from; else false with the types named.
    bool isTimer2FeeType(std::string* message = nullptr);
};

KQ_DECLARE_REC(KQDocHistRecObj)
// Fee and cost records share their rules; the file layer defines them.
#define KQ_DECLARE_TRAN_REC(Cls)                                                              \
    class Cls : public KQRecObj {                                                             \
    public:                                                                                   \
        explicit Cls(CtLookupFileObj* file, FileDefObj* def = nullptr);                       \
        void initializeRecord() override;                                                     \
        bool validateFld(const char* name, const char* text, std::string& message, int& code, \
                         BaseFld* fld) override;                                              \
        bool validateRec(ErrListObj& errors) override;                                        \
        std::string recInfoMsg() override;                                                    \
    };
KQ_DECLARE_TRAN_REC(KQFeeRecObj)
KQ_DECLARE_TRAN_REC(KQCostRecObj)
#undef KQ_DECLARE_TRAN_REC
// The contact record; its rules are the contact file's (kqcontact.cpp).
class KQRelPtyRecObj : public KQRecObj {
public:
    explicit KQRelPtyRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
    void saveImportField(const std::string& fieldName, const std::string& text) override;
};
// The lookup-code records; their rules are the code files' (kqlookup.cpp).
class KQCalRefRecObj : public KQRecObj {
public:
    explicit KQCalRefRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    void initializeRecord() override;
    std::string recInfoMsg() override;
};
class KQTkprRecObj : public KQRecObj {
public:
    explicit KQTkprRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
};
class KQCatRecObj : public KQRecObj {
public:
    explicit KQCatRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
};
class KQTcodeRecObj : public KQRecObj {
public:
    explicit KQTcodeRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
};
class KQTaskCodeRecObj : public KQRecObj {
public:
    explicit KQTaskCodeRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
};
KQ_DECLARE_REC(KQLocRecObj)
KQ_DECLARE_REC(KQTextMacroRecObj)
KQ_DECLARE_REC(KQSecCaseRecObj)
class KQIMRecObj : public KQRecObj {
public:
    explicit KQIMRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    std::string recInfoMsg() override;
    // Status from the flags: 0x1 read, 0x10 forwarded, 0x100 replied, 0x1000 deleted.
    void setStatusField();
};
KQ_DECLARE_REC(KQWorkMacroRecObj)
KQ_DECLARE_REC(KQBillToRecObj)
class KQOLLogRecObj : public KQRecObj {
public:
    explicit KQOLLogRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);
    std::string recInfoMsg() override;
    bool checkPrivateBrowseRights() override;
    void clearPrivateFields() override;
};
#undef KQ_DECLARE_REC

// Defaults of new fee and cost records, each answer kept for the process.
int16_t kqGet1stTimekeeper(bool refresh);
int16_t kqGet1stTcode(char kind, bool reset);
int16_t kqGet1stCategory(bool refresh);
bool kqTimekeeperAccess(int16_t timekeeper);
