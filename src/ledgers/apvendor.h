// The payables vendors "q9vendor" and the one-time payee addresses of invoices
// "q9mscvnd". A vendor's invoices and their lines lock through the vendor's
// record; adding a vendor continues the reference numbers of invoices already
// filed under its id, and deleting one takes its invoices and recurring entries.
#pragma once

#include <iosfwd>
#include <string>

#include "ledgers/apfiledef.h"

class VendorFld;

class VendorFileDefObj : public APFileDefObj {
public:
    VendorFileDefObj();
};

class MiscVendorFileDefObj : public APFileDefObj {
public:
    MiscVendorFileDefObj();
};

VendorFileDefObj& vendorFileDef();
MiscVendorFileDefObj& miscVendorFileDef();
extern const APFileLayout kVendorLayout;
extern const APFileLayout kMiscVendorLayout;

class VendorRecObj : public APRecObj {
public:
    VendorRecObj() : APRecObj(vendorFileDef()) {}
    // Empty vendor id, discount percent and every paid and discount total 0.
    void initializeRecord() override;
};

class MiscVendorRecObj : public APRecObj {
public:
    MiscVendorRecObj() : APRecObj(miscVendorFileDef()) {}
};

class VendorFileObj : public APFileObj {
public:
    explicit VendorFileObj(uint32_t flags);
    VendorRecObj* vendorRec() const { return static_cast<VendorRecObj*>(rec_); }

    // 1 when the vendor is on file (it is then current); the index in use stays.
    int searchVendor(VendorFld& vendor);
    bool searchMain(const char* text) override;

    // Adds the vendor and takes up the highest reference number of invoices
    // already filed under its id; false when the add or the lock fails.
    bool addRecordPF() override;
    // addRecordPF; a refusal is the fatal error "Duplicate Key".
    void addRecord();
    // Deletes the current vendor with its invoices (those kept as 'V' stay) and
    // recurring entries, as one unit. The caller holds the vendor's lock. A
    // recurring entry another user holds refuses the whole delete: false, and
    // nothing is removed.
    bool deleteRecord() override;

    // The rebuild's bad-data hook: a record whose vendor id does not fit the
    // vendor format is bad.
    int delBadData(int request, int) override;
    int delBadData(int request, std::ostream& log);
};

class MiscVendorFileObj : public APFileObj {
public:
    explicit MiscVendorFileObj(uint32_t flags);
};
