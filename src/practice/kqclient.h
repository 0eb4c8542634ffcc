// The practice-management client file "KQCLIENT": one record per client
// (case). Its layout depends on the firm's profession; most address, phone and
// e-mail fields are computed from the linked contact, with stored alternates
// for secured clients. Billing keeps a copy of every client ("w9client"); the
// delete of a client also removes the client's records in the other
// practice-management files (the client-related pass).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class ClientIdFld;
class KQCaseFileObj;

class KQCaseFileDefObj : public KQFileDefObj {
public:
    KQCaseFileDefObj();
    // The common fields with the legal fields after the first 64 or the
    // accounting fields at the end, by the firm's profession (any other
    // profession: the common fields only, and an assertion report), then the
    // five indexes.
    void addFieldsIndexes() override;
};

class KQCaseRecObj : public KQRecObj {
public:
    explicit KQCaseRecObj(CtLookupFileObj* file, FileDefObj* def = nullptr);

    // All defaults, then today as the opening date when it is empty, QuickBooks
    // integration on, address and e-mail number 1 and the four phone sources.
    void initializeRecord() override;
    // In import mode a computed field is checked as its stored alternate, and
    // a name or contact not yet in the contact file passes.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    bool validateRec(ErrListObj& errors) override;
    std::string recInfoMsg() override;
    // The alternates and Addr_No go into the import values; any other field
    // takes the text.
    void saveImportField(const std::string& fieldName, const std::string& text) override;

    // The thirteen computed fields with a stored alternate (ignoring case).
    static bool hasAltField(const std::string& fieldName);
    static std::string altFieldName(const std::string& fieldName);
};

// What the client file asks of the client-related pass (header flags and
// deletes carried to the client's records in the other files); the silent
// pass of kqcaserel.h unless another is installed.
class KQCaseRelatedPass {
public:
    virtual ~KQCaseRelatedPass() = default;
    virtual void headerFlagsChanged(KQCaseFileObj& clients, int32_t hdrFlags) = 0;
    virtual void clientDeleted(KQCaseFileObj& clients) = 0;
};
// Installs a pass (null: the silent pass) and returns the one installed before.
KQCaseRelatedPass* setKQCaseRelatedPass(KQCaseRelatedPass* pass);

// The process's hidden client ids (compared ignoring case) and its
// show-all-clients switch.
std::vector<std::string>& kqHiddenClientIds();
bool& kqShowAllClients();

class KQCaseFileObj : public KQFileObj {
public:
    explicit KQCaseFileObj(uint32_t openFlags);
    ~KQCaseFileObj() override;

    // Exact search on index 1; the index is kept.
    bool searchCase(const ClientIdFld& clientId);
    bool searchMain(const char* text) override;
    bool isMainKeyMatch(const char* text) override;
    std::string getEmailKeyList() override { return "Client_ID"; }

    // A hidden client id is never added.
    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    // Refused (false, nothing deleted) when a mirror task cannot start or
    // mirroring into an installed billing or trust accounting is off. In the
    // practice-management program with billing or trust accounting installed
    // the billing client of the id is deleted first through billing's own
    // delete; its refusal (it shows its own message) refuses this delete too.
    // Then the client-related pass and the delete, without mirroring.
    bool deleteRecord() override;
    bool isValidRecord() override;
    void onImportAddFail() override;

    // ---- the billing client file as mirror
    // The billing client file, made once, its own mirroring back switched off.
    void openMirrorFile(int index) override;
    // The billing client of the current record's client id; 1 when found.
    int searchMirrorFile(int index, int mode) override;
    // The same for a client id given as text (empty: the current record's).
    int searchMirrorFile(int index, const std::string& keyText);
    // The mirror fields by name; into a billing client the state is upper-cased,
    // task-based billing stays off for a progress-billed client, and a client
    // in a fee split stays active (here too, with its header flags again). A
    // secured destination's name and contact are not looked up in the contact
    // file.
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    // Catching up one audited change of field `Field_Name` of the audit
    // record, with this file's current record and the billing client of
    // mirror `index` loaded: the rules of moveMirrorFlds applied to the stored
    // client, and a changed alpha search carried to the trust accounts.
    using KQFileObj::doCUSyncHelper;
    void doCUSyncHelper(CtRecObj& audit, int index);
    // From a billing client: its name "last/first" also fills plain name fields.
    int newRecord(CtRecObj& src) override;
    // A hook before a client is written; it does nothing.
    virtual void setImportInfo(CtRecObj*) {}

    KQCaseRecObj* caseRec() const { return current_; }
    // The record as stored before an update under the QuickBooks rules.
    KQCaseRecObj* storedCopy() const { return storedCopy_; }
    // Contacts an import made for the client's name and contact.
    uint32_t importedContactSeqNo[2] = {0, 0};

private:
    // The billing client of the current record through billing's interactive
    // delete: true when deleted or when billing has no such client.
    bool deleteBillingClient();

    KQCaseRecObj* current_ = nullptr;
    KQCaseRecObj* storedCopy_ = nullptr;
    std::unique_ptr<KQCaseRecObj> storedCopyOwned_;
    std::unique_ptr<CtFileObj> contactFile_;
};
