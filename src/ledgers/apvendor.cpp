/*
 * Describes the stored vendor and one-time payee records and gives the vendor file its lookup, its
 * reporting add and its bad-data check. The field and index tables feed a layout, the layout feeds
 * a definition object, and an accessor builds that definition once, on first use. A file object
 * then opens itself on the definition together with a record object of the matching class. Lookups
 * go through the shared key buffer bko and leave the record found as the current one, which the
 * bad-data check reads in turn.
 */
#include "ledgers/apvendor.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

// The names are the keys that fld(), setMoney() and setLong() look up at run time, so a renamed
// row also needs its uses changed, such as LAST_REF_NUM in addRecordPF.
const FldRow kVendorFields[] = {
    {.name = "VENDOR", .desc = "Vendor", .type = VENDORID},
    {.name = "NAME", .desc = "Vendor Name", .type = ALPHATEXT, .length = 41},
    {.name = "ALPHA_SEARCH", .desc = "Alpha Search", .type = ALPHATEXT, .length = 17},
    {.name = "ADDR1", .desc = "Address Line 1", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR2", .desc = "Address Line 2", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR3", .desc = "Address Line 3", .type = ALPHATEXT, .length = 36},
    {.name = "CITY", .desc = "City", .type = ALPHATEXT, .length = 21},
    {.name = "STATE", .desc = "State", .type = ALPHATEXT, .length = 4},
    {.name = "COUNTRY", .desc = "Country", .type = ALPHATEXT, .length = 21},
    {.name = "ZIP", .desc = "Zip Code", .type = ALPHATEXT, .length = 11},
    {.name = "CONTACT", .desc = "Contact Name", .type = ALPHATEXT, .length = 26},
    {.name = "PHONE", .desc = "Phone 1", .type = PHONENO, .length = 32},
    {.name = "FAX_PHONE", .desc = "Phone 2", .type = PHONENO, .length = 32},
    {.name = "HOME_PHONE", .desc = "Phone 3", .type = PHONENO, .length = 32},
    {.name = "CELLULAR_PHONE", .desc = "Phone 4", .type = PHONENO, .length = 32},
    {.name = "VENDOR_ACCT", .desc = "Vendor Account", .type = ALPHATEXT, .length = 17},
    {.name = "FED_ID", .desc = "Federal ID", .type = ALPHATEXT, .length = 12},
    {.name = "DISC_PERC", .desc = "Discount Percent", .type = DOUBLEVAL, .decimals = 2},
    {.name = "MTD_PAID", .desc = "MTD Paid", .type = MONEYVAL, .decimals = 2},
    {.name = "YTD_PAID", .desc = "YTD Paid", .type = MONEYVAL, .decimals = 2},
    {.name = "TD_PAID", .desc = "TD Paid", .type = MONEYVAL, .decimals = 2},
    {.name = "MTD_DISC", .desc = "MTD Disc", .type = MONEYVAL, .decimals = 2},
    {.name = "YTD_DISC", .desc = "YTD Disc", .type = MONEYVAL, .decimals = 2},
    {.name = "TD_DISC", .desc = "TD Disc", .type = MONEYVAL, .decimals = 2},
    {.name = "1099_BOX", .desc = "1099 Box", .type = ALPHATEXT, .length = 4},
    {.name = "ONE_CHECK", .desc = "One Check Per Invoice", .type = BOOLVAL},
    {.name = "MISC_VENDOR", .desc = "Misc Vendor", .type = BOOLVAL},
    {.name = "DISC_DAYS", .desc = "Discount Days", .type = SHORTVAL},
    {.name = "GRACE_PERIOD", .desc = "Grace Period", .type = SHORTVAL},
    {.name = "DUE_DAYS", .desc = "Due Days", .type = SHORTVAL},
    {.name = "LAST_REF_NUM", .desc = "Last Reference Num", .type = LONGVAL},
    {.name = "EMAIL_ADDRESS", .desc = "Email Address", .type = EMAILADDR, .length = 101},
    {.name = "INACTIVE", .desc = "Inactive", .type = BOOLVAL},
    {.name = "CHECKS_TO_POST", .desc = "Checks To Post", .type = BOOLVAL},
};

// Index numbers count from 1 in this order: searchVendor relies on VENDOR being index 1. The
// second index ends in VENDOR, so vendors with the same search text still get distinct keys.
const IdxRow kVendorIndexes[] = {
    {.name = nullptr, .segs = {{"VENDOR"}}},
    {.name = nullptr, .segs = {{"ALPHA_SEARCH"}, {"VENDOR"}}},
};

const FldRow kMiscVendorFields[] = {
    {.name = "NAME", .desc = "Client Name", .type = ALPHATEXT, .length = 41},
    {.name = "ADDR1", .desc = "Address Line 1", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR2", .desc = "Address Line 2", .type = ALPHATEXT, .length = 36},
    {.name = "ADDR3", .desc = "Address Line 3", .type = ALPHATEXT, .length = 36},
    {.name = "CITY", .desc = "City", .type = ALPHATEXT, .length = 21},
    {.name = "STATE", .desc = "State", .type = ALPHATEXT, .length = 4},
    {.name = "ZIP", .desc = "Zip Code", .type = ALPHATEXT, .length = 11},
    {.name = "COUNTRY", .desc = "Country", .type = ALPHATEXT, .length = 21},
};

// These records have no id field of their own, so their one index is by entry order instead of a
// field from the table above.
const IdxRow kMiscVendorIndexes[] = {
    {.name = nullptr, .segs = {{"Entry Order"}}},
};

}  // namespace

const APFileLayout kVendorLayout{"q9vendor", "Vendor", kVendorFields, kVendorIndexes};
const APFileLayout kMiscVendorLayout{"q9mscvnd", "Misc. Vendor", kMiscVendorFields, kMiscVendorIndexes};

VendorFileDefObj::VendorFileDefObj() : APFileDefObj(kVendorLayout) {}
MiscVendorFileDefObj::MiscVendorFileDefObj() : APFileDefObj(kMiscVendorLayout) {}

VendorFileDefObj& vendorFileDef() {
    static VendorFileDefObj def;
    // The comma expression runs staticFileInit a single time, on the first call, and after def is
    // fully constructed. Later calls skip both statics and return the same object, so its address
    // can be kept.
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

MiscVendorFileDefObj& miscVendorFileDef() {
    static MiscVendorFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

void VendorRecObj::initializeRecord() {
    CtRecObj::initializeRecord();
    fld("VENDOR").setEmpty();
    const double none = 0.0;
    // The zero is copied in as raw bytes, which needs no alignment but does need the field's
    // buffer to hold a whole double. A change of DISC_PERC's type in the table must be matched
    // here.
    std::memcpy(fld("DISC_PERC").getBufPtr(), &none, sizeof none);
    for (const char* name : {"MTD_PAID", "YTD_PAID", "TD_PAID", "MTD_DISC", "YTD_DISC", "TD_DISC"})
        setMoney(name, 0.0);
}

VendorFileObj::VendorFileObj(uint32_t flags) {
    HV_TRACE("VendorFileObj::VendorFileObj");
    // vendorRec() casts rec_ to VendorRecObj without a check, so the record handed to open has to
    // be of that class.
    open(vendorFileDef(), flags, std::make_unique<VendorRecObj>());
}

int VendorFileObj::searchVendor(VendorFld& vendor) {
    const int old = setIndex(1);
    // bko is shared by the file's searches, so it is emptied before the vendor's key is appended;
    // left-over bytes would become part of the key.
    bko.reset();
    vendor.appendBko(&bko);
    const bool found = searchRecord(0);
    // The caller's index comes back whether or not the vendor was found, so a scan under another
    // index can go on in its own order.
    setIndex(old);
    return found ? 1 : 0;
}

bool VendorFileObj::searchMain(const char* text) {
    VendorFld vendor(text);
    return searchVendor(vendor) == 1;
}

void VendorFileObj::addRecord() {
    if (!addRecordPF()) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
}

// Answers by request number: 1 gives 1, 2 gives 1 if the current record's vendor id fails the
// format check and 0 if it passes, and other numbers give 0. Request 3 is handled by the overload
// with the log.
int VendorFileObj::delBadData(int request, int) {
    switch (request) {
        case 1:
            return 1;
        case 2: {
            // An empty VendorFld is enough, since it serves just to reach the format check; the id
            // tested comes from the current record.
            VendorFld vendor;
            return vendor.isValidVendorStr(apRec()->fld("VENDOR").getTrimmedStr().c_str()) ? 0 : 1;
        }
        default:
            return 0;
    }
}

int VendorFileObj::delBadData(int request, std::ostream& log) {
    if (request != 3) return delBadData(request, 0);
    // The text comes to 70 characters with an id of up to 13, which %13s pads on the left. A
    // longer id is not cut by the format, but snprintf stops at the buffer's size.
    char line[128];
    std::snprintf(line, sizeof line, "Vendor File: Invalid Record has been deleted.  Vendor = %13s\n",
                  apRec()->fld("VENDOR").getTrimmedStr().c_str());
    log << line;
    return 1;
}

MiscVendorFileObj::MiscVendorFileObj(uint32_t flags) {
    HV_TRACE("MiscVendorFileObj::MiscVendorFileObj");
    open(miscVendorFileDef(), flags, std::make_unique<MiscVendorRecObj>());
}
