// The billing files behind statement production: statement templates
// ("w9stcode"), pre-bill tracking per client statement run ("w9strack"), the
// verification list of an e-mail run ("w9stracv", definition only), billing
// frequency codes ("w9bfreq", which makes its own first code) and statement
// note texts ("w9stnote", definition only).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class StmtCodeFileDefObj : public FileDefObj {
public:
    StmtCodeFileDefObj();
    void addFieldsIndexes() override;
};

class StmtTrackFileDefObj : public FileDefObj {
public:
    StmtTrackFileDefObj();
    void addFieldsIndexes() override;
};

class StmtTrackVerFileDefObj : public FileDefObj {
public:
    StmtTrackVerFileDefObj();
    void addFieldsIndexes() override;
};

class BillFreqFileDefObj : public FileDefObj {
public:
    BillFreqFileDefObj();
    void addFieldsIndexes() override;
};

class GlobalNoteFileDefObj : public FileDefObj {
public:
    GlobalNoteFileDefObj();
    void addFieldsIndexes() override;
};

inline constexpr const char* STMT_CODE_FILE = "w9stcode";
inline constexpr const char* STMT_TRACK_FILE = "w9strack";
inline constexpr const char* STMT_TRACK_VER_FILE = "w9stracv";
inline constexpr const char* BILL_FREQ_FILE = "w9bfreq";
inline constexpr const char* GLOBAL_NOTE_FILE = "w9stnote";

StmtCodeFileDefObj& stmtCodeFileDef();
StmtTrackFileDefObj& stmtTrackFileDef();
StmtTrackVerFileDefObj& stmtTrackVerFileDef();
BillFreqFileDefObj& billFreqFileDef();
GlobalNoteFileDefObj& globalNoteFileDef();

class StmtCodeRecObj : public CtRecObj {
public:
    StmtCodeRecObj();
    // Cleared, then the template defaults.
    void initializeRecord() override;
    void setShort(const char* field, int value);
    void setBool(const char* field, bool on);
};

class StmtTrackRecObj : public CtRecObj {
public:
    StmtTrackRecObj();
    // Cleared, with the zero client id of the current format, not the empty one.
    void initializeRecord() override;
    void setClientId(const std::string& id);
};

class BillFreqRecObj : public CtRecObj {
public:
    BillFreqRecObj();
    // Cleared, with a blank report character.
    void initializeRecord() override;
    // A frequency id is required and holds no blank, control character or
    // byte from 128 up.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj&) override { return true; }
    bool preUpdateRecord(int, int, int) override { return true; }
    void setFrequencyId(const char* id);
    void setReportChar(char c);
    void setDescription(const char* text);
};

class StmtCodeFileObj : public CtFileObj {
public:
    explicit StmtCodeFileObj(uint32_t flags = 0);
    ~StmtCodeFileObj() override;
    StmtCodeRecObj* codeRec() const { return record_.get(); }

private:
    std::unique_ptr<StmtCodeRecObj> record_;
};

// A new or empty file gets the code "Monthly" when it is opened, unless raw.
class BillFreqFileObj : public CtFileObj {
public:
    explicit BillFreqFileObj(uint32_t flags = 0);
    ~BillFreqFileObj() override;
    BillFreqRecObj* freqRec() const { return record_.get(); }

private:
    void seed();
    std::unique_ptr<BillFreqRecObj> record_;
};

// Tracking records are locked through their client's record in the primary
// (billing client) file.
class StmtTrackFileObj : public CtFileObj {
public:
    StmtTrackFileObj(CtFileObj* primary, uint32_t flags = 0);
    ~StmtTrackFileObj() override;
    StmtTrackRecObj* trackRec() const { return record_.get(); }
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;

private:
    CtFileObj* primary_;
    std::unique_ptr<StmtTrackRecObj> record_;
};
