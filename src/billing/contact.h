// The billing contact file "w9cntact": the people and organisations that
// billing clients and bill-to entries refer to by contact key, with their
// three addresses, their phones of every kind, e-mail addresses, web page and
// comments. Its changes are carried to the practice-management relationship
// file. This is the version-16 layout the conversion compares stored
// definitions with and builds the file from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "billing/wbfiledef.h"
#include "records/lookupfile.h"
#include "records/syncfile.h"

class ContactFileDefObj : public WBFileDefObj {
public:
    // RP_Key is the file's own key.
    ContactFileDefObj();
    // The 67 fields (the phones after the program's phone-kind table, less
    // its alternate kinds) and the two indexes.
    void addFieldsIndexes() override;
    // Marks the field the suite's interface programs read and write.
    void setApiInfo() override;
};

// The program's one contact definition, laid out on first use.
ContactFileDefObj& contactFileDef();

class ClientFileObj;
class WaitDlg;
class ErrListObj;

// A contact: address 1 and the usual four phones are its defaults.
class ContactRecObj : public CtLookupRecObj {
public:
    explicit ContactRecObj(CtLookupFileObj* file = nullptr);

    void initializeRecord() override;
    // After the record model's check: the key is required, the address
    // number is 1 to 3, a phone source names a field of the contact.
    bool validateFld(const char* name, const char* text, std::string& message, int& code,
                     BaseFld* fld) override;
    // After the record model's checks: an organisation's name must be its key,
    // and no phone source may repeat.
    bool validateRec(ErrListObj& errors) override;
    bool preAddRecord(ErrListObj&) override { return true; }
    bool preUpdateRecord(int, int, int) override { return true; }

    BaseFld& fldRpKey();
    BaseFld& fldName();
    BaseFld& fldOrgSw();
    BaseFld& fldOrganization();
    BaseFld& fldAddrNo();
};

// The open contact file, kept in step with the practice-management
// relationship file "KQRELATE". A change of a contact rewrites the billing
// clients that show its name, address, phones or e-mail addresses.
class ContactFileObj : public SyncFileObj {
public:
    explicit ContactFileObj(uint32_t flags);
    ~ContactFileObj() override;
    CtFileObj* clone(uint32_t flags) override;

    ContactRecObj* contactRec() const { return static_cast<ContactRecObj*>(rec_); }

    // The contact of the key made current: true when there is one. The index
    // in use is selected again afterwards.
    bool searchContact(const char* key);
    bool searchMain(const char* text) override { return searchContact(text); }
    bool isRecordLocked(int mode) override { return CtFileObj::isRecordLocked(mode); }

    // Rewrites the contact and its practice copy, then the clients that
    // depend on what changed.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // Rewrites the clients whose stored names, addresses, phones or e-mail
    // addresses come from this contact and changed since the previous form
    // (none: as if everything changed). Secured clients keep their own.
    virtual void updateDependentVirtBufs(CtRecObj* previous);

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;

    std::unique_ptr<ContactRecObj> record;
    // The client file of the dependent rewrites, made on first need.
    std::unique_ptr<ClientFileObj> clientFile;

private:
    // Rewrites the unsecured clients of the index whose key begins with this
    // contact, skipping those already done; the positions rewritten join them.
    void rewriteClients(int index, std::vector<uint32_t>& done, WaitDlg& wait);
};
