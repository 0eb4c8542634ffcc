// The e-mail address cross-reference "hvemxref": the suite's address book. One
// record per e-mail address of a practice-management client or contact, found
// by the source record's area, area file, sequence number and field names
// (Reference_Index), with the display key (client id, contact key or a name),
// the secure-client flag and the address-book mark. The files that own the
// source records hand each added, changed or deleted record to this file,
// which adds, rewrites or deletes the matching address-book records ('Y');
// other programs of the suite keep temporary records ('N') here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class EmailXRefFileDefObj : public FileDefObj {
public:
    EmailXRefFileDefObj();
    void addFieldsIndexes() override;
};

// The program-wide definitions: of "hvemxref" in the data folder, and of a copy
// opened under a name prefix (its own open file, so its own definition).
EmailXRefFileDefObj& emailXRefFileDef();
EmailXRefFileDefObj& emailXRefPrefixedFileDef();

// Index numbers (1-based, as setIndex takes them).
enum EmailXRefIndex : int {
    EMXREF_KEY_INDEX = 1,
    EMXREF_EMAIL_ADDRESS_INDEX = 2,
    EMXREF_EMAIL_ADDRESS_BOOK_INDEX = 3,
    EMXREF_ADDRESS_BOOK_INDEX = 4,
    EMXREF_REFERENCE_INDEX = 5,
};

class EmailXRefRecObj : public CtRecObj {
public:
    explicit EmailXRefRecObj(FileDefObj& def) : CtRecObj(def) {}

    // Keeps letters, digits, "_", blank, "/", "@", ".", "-" and the character
    // with code 1, in order; drops every other character.
    static std::string filterText(std::string_view text);
    // What key(text) stores: the text cut to 50 characters, filtered, without
    // the trailing blanks a fixed text drops.
    static std::string keyText(std::string_view text);

    // Empty texts, Ref_Seq_No and Last_Used 0, AddressBook 'Y'.
    void initializeRecord() override;

    std::string key();
    void key(std::string_view text);
    std::string keyFieldName();
    void keyFieldName(std::string_view text);
    // The stored address, filtered.
    std::string emailAddress();
    // Stores the text cut to 100 characters, unfiltered.
    void emailAddress(std::string_view text);
    std::string emailAddressFieldName();
    void emailAddressFieldName(std::string_view text);
    std::string aopName();
    void aopName(std::string_view text);
    std::string aopFileName();
    void aopFileName(std::string_view text);
    int32_t refSeqNo();
    void refSeqNo(int32_t value);
    int32_t lastUsed();
    void lastUsed(int32_t value);
    char addressBook();
    void addressBook(char value);
    bool secureClient();
    void secureClient(bool value);
    std::string clientRpKey();
    void clientRpKey(std::string_view text);
};

// A source record as its owning file describes it for one call.
struct EmailXRefSource {
    CtFileObj* sourceFile = nullptr;  // open, positioned on the source record
    std::string areaName;             // "KQSYSTEM"
    std::string areaFileName;         // "KQCLIENT", "KQRELATE"
    std::string keyFieldList;         // "|"-separated fields giving the display key
    std::string emailFieldList;       // "|"-separated e-mail fields; filled when blank
    bool secureClient = false;
    std::string clientRpKey;  // the client id or contact key
};

class EmailXRefFileObj : public CtFileObj {
public:
    enum Mode : int { ADD = 0, UPDATE = 1, DELETE = 2 };

    // Opens "hvemxref" (created when missing), or prefix + "hvemxref" over the
    // second definition. A quiet open (0x4000) that failed leaves the error in
    // lastError() and no record object; a raw open (0x2000) has none either.
    explicit EmailXRefFileObj(uint32_t openFlags, const char* prefix = nullptr);
    ~EmailXRefFileObj() override;

    virtual EmailXRefRecObj* getEmailXRefRecObj() const { return record_.get(); }

    // Every record counts as valid and as locked by this object: the records
    // are rewritten without a record lock.
    bool isValidRecord() override { return true; }
    bool isRecordLocked(int) override { return true; }

    // The source's e-mail fields (type 20, not virtual), in physical order,
    // joined by "|".
    static std::string getEmailFieldList(CtFileObj& sourceFile);
    // The text of a source field ("Name" when the name is empty), false when
    // the source has no such field; see the rules in the implementation.
    static bool getFieldValue(CtFileObj& sourceFile, const std::string& fieldName, std::string& text);

    // With a counter, each record added gets it as its sequence number and it
    // counts on (a file rebuilt without its indexes numbers its records so).
    void addRecords(EmailXRefSource& source, int32_t* counter = nullptr);
    void updateRecords(EmailXRefSource& source);
    void deleteRecords(EmailXRefSource& source);
    // Deletes the temporary ('N') records of a client or contact source.
    void deleteTempRecords(EmailXRefSource& source);
    void updateEmailAddressFile(EmailXRefSource& source, int mode, int32_t* counter);

private:
    static void fillEmailFieldList(EmailXRefSource& source);
    // Positions on the address-book record of the reference; false when there
    // is none.
    bool findAddressBookRecord(const std::string& area, const std::string& areaFile, int32_t seq,
                               const std::string& keyField, const std::string& emailField);

    std::unique_ptr<EmailXRefRecObj> record_;
};
