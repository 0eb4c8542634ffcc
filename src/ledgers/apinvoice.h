// The payables invoices "q9invoic" and their general-ledger distribution lines
// "q9invgl". Invoices are numbered per vendor, lock through their vendor's
// record, carry the payee address of a miscellaneous vendor's invoice in
// "q9mscvnd", write the verification file, and take their cost links,
// distribution lines and payee address with them when deleted.
#pragma once

#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "ledgers/apfiledef.h"

class VendorFileObj;

class InvoiceFileDefObj : public APFileDefObj {
public:
    InvoiceFileDefObj();
};

class APInvGLFileDefObj : public APFileDefObj {
public:
    APInvGLFileDefObj();
};

InvoiceFileDefObj& invoiceFileDef();
APInvGLFileDefObj& apInvGLFileDef();
extern const APFileLayout kInvoiceLayout;
extern const APFileLayout kInvGLLayout;

// The payee address of a miscellaneous vendor's invoice, sized like the
// "q9mscvnd" fields. Not stored in the invoice record.
struct MiscAddress {
    std::string name, addr1, addr2, addr3, city, state, zip, country;
    bool isBlank() const;
    void clear() { *this = MiscAddress{}; }
};

class InvoiceRecObj : public APRecObj {
public:
    InvoiceRecObj() : APRecObj(invoiceFileDef()) {}
    // Today's invoice date, hold 'P', save 'S', automatic payment, the first
    // payables bank (none looked up for a data-only file), amounts 0, the
    // other dates empty and no payee address.
    void initializeRecord() override;
    void setDataOnly(bool on) { dataOnly_ = on; }

    MiscAddress miscAddress;

private:
    bool dataOnly_ = false;
};

class InvoiceFileObj : public APFileObj {
public:
    // The vendor file is the caller's unless ownsVendorFile is set; null leaves
    // the invoice file unable to add.
    InvoiceFileObj(VendorFileObj* vendorFile, uint32_t flags);
    ~InvoiceFileObj() override;
    InvoiceRecObj* invoiceRec() const { return static_cast<InvoiceRecObj*>(rec_); }

    VendorFileObj* vendorFile = nullptr;
    CtFileObj* clientFile = nullptr;  // the billing client file used while deleting
    bool writeVerification = true;
    bool ownsVendorFile = false;
    bool skipSavePurgeV = true;

    // Positions the vendor file on the invoice's vendor; its last number + 1.
    int32_t newRefNumber();
    bool lockRecord(int flags, int* detail = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;
    // Steps through the invoices of the vendor current in the vendor file,
    // over those kept as 'V' while skipSavePurgeV is on.
    bool stepByVendor(int mode);

    // Numbers the invoice, marks the vendor's checks to post for hold 'P',
    // writes a miscellaneous vendor's payee address, stamps user, date and time
    // and the verification entry, as one unit. False without a vendor file or
    // when the vendor cannot be locked; a data-only file adds plainly.
    bool addRecordPF() override;
    // addRecordPF; a refusal is the fatal error "Unable to lock Vendor Record".
    void addRecord();
    // Marks the vendor's checks to post for a paid invoice on hold 'P', then
    // rewrites the invoice.
    bool updateRecordPF();
    // Deletes the current invoice with its cost links (and the unbilled costs
    // entered from payables), verification entry, payee address and lines, as
    // one unit. The caller holds the vendor's lock. False, with nothing
    // removed, when a linked billing client is held by another user.
    bool deleteRecord() override;
    // Writes the payee address into "q9mscvnd"; a blank one sets MISC_SEQNO 0.
    void writeMiscAddress();

    void postRead(CtRecObj* target) override;
    int delBadData(int request, int) override;
    int delBadData(int request, std::ostream& log);

    // What deleting an invoice will remove, with the client locks it holds.
    struct DeletePlan;
    // Takes the client locks of the current invoice's links; false (none kept)
    // when a linked client cannot be locked.
    bool planDelete(DeletePlan& plan);
    // Deletes the planned invoice and everything of it, then gives the locks back.
    void executeDelete(DeletePlan& plan);
    void releasePlan(DeletePlan& plan);

private:
    CtFileObj* openClientForDelete();
    std::unique_ptr<CtFileObj> ownClient_;
};

struct InvoiceFileObj::DeletePlan {
    uint32_t invoiceSeqNo = 0;
    struct Link {
        uint32_t linkSeqNo = 0;
        uint32_t clientSeqNo = 0;  // 0: the client is gone, the link goes alone
        char w9File = 0;
        int32_t w9SeqNo = 0;
    };
    std::vector<Link> links;
};

class APInvGLRecObj : public APRecObj {
public:
    APInvGLRecObj() : APRecObj(apInvGLFileDef()) {}
};

class APInvGLFileObj : public APFileObj {
public:
    APInvGLFileObj(InvoiceFileObj* invoiceFile, uint32_t flags);
    // Locked while its invoice is current and that invoice's vendor is locked.
    bool isRecordLocked(int mode) override;
    InvoiceFileObj* invoiceFile = nullptr;
};
