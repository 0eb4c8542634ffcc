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
    std::string recInfoMsg() override;
    // The text naming the journal record's type; the journal's rules refine it.
    virtual std::string recordTypeText();
};

KQ_DECLARE_REC(KQDocHistRecObj)
KQ_DECLARE_REC(KQFeeRecObj)
KQ_DECLARE_REC(KQCostRecObj)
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
KQ_DECLARE_REC(KQIMRecObj)
KQ_DECLARE_REC(KQWorkMacroRecObj)
KQ_DECLARE_REC(KQBillToRecObj)
KQ_DECLARE_REC(KQOLLogRecObj)
#undef KQ_DECLARE_REC

// Defaults of new fee and cost records, each answer kept for the process.
int16_t kqGet1stTimekeeper(bool refresh);
int16_t kqGet1stTcode(char kind, bool reset);
int16_t kqGet1stCategory(bool refresh);
bool kqTimekeeperAccess(int16_t timekeeper);
