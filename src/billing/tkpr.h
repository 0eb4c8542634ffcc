// The timekeeper file "w9empl": one record per timekeeper (number, name,
// initials, six rates with their replacement rates from an effective date,
// a level and twelve monthly costs and calculated amounts), mirrored into the
// practice-management timekeeper file "KQEMPL".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/syncfile.h"

class DateFld;

class EmplFileDefObj : public FileDefObj {
public:
    // Takes the timekeeper prompt of the billing settings as its display name
    // ("Timekeeper" when the prompt is empty), then lays out the fields.
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

// The program's one timekeeper definition, laid out on first use.
EmplFileDefObj& emplFileDef();

class EmplRecObj : public CtRecObj {
public:
    explicit EmplRecObj(FileDefObj& def) : CtRecObj(def) {}

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;

    int16_t getEmpl();
    int16_t getLevel();
    std::string getName();
    std::string getInitials();
    DateFld& feeDate();
    void setName(const char* text);
    void setInitials(const char* text);
    // Rate n+1 (n 0 to 5) from the numeric value of a field.
    void setRate(int n, BaseFld& value);
    void setLevel(int16_t level);
    // Monthly cost and calculated amount n+1 (n 0 to 11).
    void setMonthlyCost(int n, BaseFld& value);
    void setCalculatedRA(int n, BaseFld& value);
};

class EmplFileObj : public SyncFileObj {
public:
    // Opens (creating when missing) "w9empl"; no record object after a
    // tolerant open (0x4000) that failed.
    explicit EmplFileObj(uint32_t flags = 0);
    ~EmplFileObj() override;

    EmplRecObj* emplRec() const { return record_.get(); }

    // Makes the timekeeper current: 1. Not on file: 0, and the record object
    // shows "*** Deleted Timekeeper ***" and "***" for callers that show it.
    int searchEmpl(int16_t number);
    bool searchMain(const char* text) override;
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }
    bool isValidRecord() override { return true; }

    void openMirrorFile(int index) override;
    // The mirror is searched for the current record's number (mode 0).
    int searchMirrorFile(int index, int mode) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

private:
    std::unique_ptr<EmplRecObj> record_;
};
