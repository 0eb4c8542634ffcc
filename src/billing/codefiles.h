// Three small code files of the billing system, each the lookup file of one
// field type and each mirrored into the practice-management file of its kind:
// task codes "w9tbcode" (the phase and activity codes of fees and costs),
// locations "w9loc" and text macros "w9macro".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/syncfile.h"

class TcodeFileObj;

class TaskCodeFileDefObj : public FileDefObj {
public:
    TaskCodeFileDefObj() { fileDesc = "Task Code"; }
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

class LocationFileDefObj : public FileDefObj {
public:
    LocationFileDefObj() { fileDesc = "Location"; }
    void addFieldsIndexes() override;
};

class TextMacroFileDefObj : public FileDefObj {
public:
    TextMacroFileDefObj() { fileDesc = "Text Macro"; }
    void addFieldsIndexes() override;
};

// The program's definitions, laid out on first use.
TaskCodeFileDefObj& taskCodeFileDef();
LocationFileDefObj& locationFileDef();
TextMacroFileDefObj& textMacroFileDef();

class TaskCodeRecObj : public CtRecObj {
public:
    explicit TaskCodeRecObj(FileDefObj& def);
    ~TaskCodeRecObj() override;

    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // Checks the type against the code's prefix and the transaction code it
    // stands for (opening the transaction-code file on first need).
    bool validateRec(ErrListObj& errors) override;
    // Sets the type from the code's prefix: 'A' for A and E, 'P' otherwise.
    bool preAddRecord(ErrListObj& errors) override;

    std::string getPhaseActivityId();
    char getType();

private:
    std::unique_ptr<TcodeFileObj> tcodeFile_;
};

class LocationRecObj : public CtRecObj {
public:
    explicit LocationRecObj(FileDefObj& def) : CtRecObj(def) {}
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
};

class TextMacroRecObj : public CtRecObj {
public:
    explicit TextMacroRecObj(FileDefObj& def) : CtRecObj(def) {}
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
};

// The shape the three files share: one practice-management mirror, a search
// by the code on index 1, and their key descriptions.
class WBCodeFileObj : public SyncFileObj {
public:
    ~WBCodeFileObj() override;
    // Makes the record of the code current: 1; else 0.
    int searchCode(const std::string& code);
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

    struct Shape {
        const char* file;
        const char* codeField;
        const char* mirrorId;
        const char* title;
        uint32_t mirrorFlags;
        const char* keyLabel;
    };

protected:
    WBCodeFileObj(const Shape& shape, FileDefObj& def, uint32_t flags);
    std::string code();

    const Shape& shape_;
    std::unique_ptr<CtRecObj> record_;
};

class TaskCodeFileObj : public WBCodeFileObj {
public:
    explicit TaskCodeFileObj(uint32_t flags = 0);
    TaskCodeRecObj* taskCodeRec() const { return static_cast<TaskCodeRecObj*>(rec_); }
    int searchTaskCode(const std::string& code) { return searchCode(code); }
    bool searchMain(const char* text) override { return text && searchCode(text) == 1; }
};

class LocationFileObj : public WBCodeFileObj {
public:
    explicit LocationFileObj(uint32_t flags = 0);
    int searchLocation(const std::string& code) { return searchCode(code); }
    bool searchMain(const char* text) override { return text && searchCode(text) == 1; }
};

class TextMacroFileObj : public WBCodeFileObj {
public:
    explicit TextMacroFileObj(uint32_t flags = 0);
    int searchMacro(const std::string& code) { return searchCode(code); }
    // A macro is found only by its own search.
    bool searchMain(const char*) override { return false; }
};
