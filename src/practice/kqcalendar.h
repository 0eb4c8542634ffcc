// The calendar file "KQCAL": users' events and tasks, assigned to one or more
// users, with private entries guarded by the calendar rights, DizedIdu plan
// fields whose change marks the file keeps, a status kept from the fee link,
// and the GroupWise copy of each entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class KQCalFileDefObj : public KQFileDefObj {
public:
    KQCalFileDefObj();
    void addFieldsIndexes() override;
};

class KQCalRecObj : public KQRecObj {
public:
    explicit KQCalRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);

    void initializeRecord() override;
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    bool checkPrivateBrowseRights() override;
    bool checkPrivateEditRights() override;
    void clearPrivateFields() override;
    void copyRecord(CtRecObj& source, int flags) override;
    std::string recInfoMsg() override;

    // Root_SeqNo above 0 and Orig_Template_SeqNo -1 or -2.
    bool isPlanInternal();
    // Root_SeqNo above 0 and a CLMisc text.
    bool isDizedIdu();
};

class KQCalFileObj : public KQFileObj {
public:
    explicit KQCalFileObj(int unused, uint32_t openFlags);
    ~KQCalFileObj() override;

    bool addRecordPF() override;
    bool addRecord() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;
    bool isValidRecord() override;

    // The GroupWise copy of the current record.
    void addToGroupWise();
    void updateGroupWise();
    void deleteFromGroupWise();

    KQCalRecObj* calRec() const;
    // The record as it was when locked; made on first need.
    KQCalRecObj& oldRecord();

    // While not 0, plan-internal records are seen by reads and steps.
    int32_t includePlanRecs = 0;

private:
    // Stores the identifier of a new or updated GroupWise entry in the record.
    void storeIntegId(const std::string& id, bool setTaskStart);

    std::unique_ptr<KQCalRecObj> old_;
};
