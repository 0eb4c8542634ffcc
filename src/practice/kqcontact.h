// The practice-management contact file "KQRELATE": people and organisations
// with three address blocks, nineteen phone numbers, three e-mail addresses
// and their contact categories. Every contact keeps one link record per
// category in "KQSYSTEM\KQRELLNK"; a changed contact re-saves the client
// records that show its data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"
#include "runtime/catnames.h"

class UserFileObj;

// The category rules of the contact's category field.
class KQContactCatParser : public RPCatnameParser {
public:
    std::string itemName(bool plural) const override {
        return plural ? "Contact Categories" : "Contact Category";
    }
};

class KQRelPtyFileDefObj : public KQFileDefObj {
public:
    KQRelPtyFileDefObj();
    ~KQRelPtyFileDefObj() override;
    void addFieldsIndexes() override;
    void closeLUFiles() override;
    // The user file the group check reads, opened on the first call.
    UserFileObj* getUserFile();

private:
    std::unique_ptr<UserFileObj> userFile_;
};

// The default contact-category list of a profession ("" for an unknown one).
std::string kqDefaultContactCategories(int32_t profession);

class KQRelPtyFileObj : public KQFileObj {
public:
    explicit KQRelPtyFileObj(uint32_t openFlags);
    ~KQRelPtyFileObj() override;

    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;
    bool searchMain(const char* text) override;
    bool isMainKeyMatch(const char* text) override;
    std::string getEmailKeyList() override { return "RP_Key"; }
    // Re-saves the client records that show this contact's changed data.
    virtual void updateDependentVirtBufs();

    // Exact search of the key on index 1; the index is kept.
    bool searchRelPty(const char* key);
    // With a category filter, the contacts of that category in the link
    // file's order.
    bool stepRecord(int mode);
    // Completes an imported record: address number, organisation switch and
    // the name parts from the key.
    void setImportInfo(CtRecObj* record, bool adding);
    // From a billing contact: a person's key "last/first" also gives the
    // first and last names.
    int newRecord(CtRecObj& src) override;
    // The billing contact file "w9cntact" as mirror 0; found by the contact
    // key (the current record's, or the text given).
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorFile(int index, const std::string& keyText);
    void addRPLinkRecs();
    void deleteRPLinkRecs();

    std::string catFilter;
    // The stored record before the last update.
    CtRecObj* preUpdateRec() const { return preUpdate_.get(); }

private:
    std::unique_ptr<CtRecObj> preUpdate_;
    std::unique_ptr<CtFileObj> clientFile_;
};
