// The category file "w9cat": the clients' categories, each with a number, a
// description and the task-code set its clients' fees and costs draw their
// phase, task and activity codes from. Mirrored into the practice-management
// category file "KQCAT".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/syncfile.h"

class MiscDescFileObj;
class TaskCodeFileObj;

class CatFileDefObj : public FileDefObj {
public:
    CatFileDefObj() { fileDesc = "Category"; }
    void addFieldsIndexes() override;
};

// The program's one category definition, laid out on first use.
CatFileDefObj& catFileDef();

class CatRecObj : public CtRecObj {
public:
    explicit CatRecObj(FileDefObj& def);
    ~CatRecObj() override;

    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // Besides the fields: a code set must be described and have task codes.
    // The description and task-code files it opens stay open with the record.
    bool validateRec(ErrListObj& errors) override;

    int16_t getCategoryNumber();
    std::string getDescription();
    std::string codeSet();

private:
    std::unique_ptr<MiscDescFileObj> codeSetFile_;
    std::unique_ptr<TaskCodeFileObj> taskCodeFile_;
};

class CatFileObj : public SyncFileObj {
public:
    // Opens (creating when missing) "w9cat"; no record object after a
    // tolerant open (0x4000) that failed.
    explicit CatFileObj(uint32_t flags = 0);
    ~CatFileObj() override;

    CatRecObj* catRec() const { return record_.get(); }

    int searchCat(int16_t number);
    bool searchMain(const char* text) override;
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

private:
    std::unique_ptr<CatRecObj> record_;
};
