#include "ledgers/apvendor.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "files/hvfileutil.h"
#include "records/cttrans.h"
#include "records/idflds.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

namespace {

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
    std::memcpy(fld("DISC_PERC").getBufPtr(), &none, sizeof none);
    for (const char* name : {"MTD_PAID", "YTD_PAID", "TD_PAID", "MTD_DISC", "YTD_DISC", "TD_DISC"})
        setMoney(name, 0.0);
}

VendorFileObj::VendorFileObj(uint32_t flags) {
    HV_TRACE("VendorFileObj::VendorFileObj");
    open(vendorFileDef(), flags, std::make_unique<VendorRecObj>());
}

int VendorFileObj::searchVendor(VendorFld& vendor) {
    const int old = setIndex(1);
    bko.reset();
    vendor.appendBko(&bko);
    const bool found = searchRecord(0);
    setIndex(old);
    return found ? 1 : 0;
}

bool VendorFileObj::searchMain(const char* text) {
    VendorFld vendor(text);
    return searchVendor(vendor) == 1;
}

bool VendorFileObj::addRecordPF() {
    HV_TRACE("VendorFileObj::addRecordPF");
    if (dataOnly()) return CtFileObj::addRecordPF();
    CtTransProc transaction;
    if (!CtFileObj::addRecordPF()) return false;
    if (!lockRecord(0)) {
        // The vendor may not stay half made.
        CtFileObj::deleteRecord();
        return false;
    }
    {
        InvoiceFileObj invoices(this, 0);
        if (invoices.stepByVendor(CT_FIRST)) {
            // Index 1 orders a vendor's invoices by reference number, so the
            // last of the vendor's key set is its highest number.
            const bool wasSkipping = invoices.skipSavePurgeV;
            invoices.skipSavePurgeV = false;
            if (invoices.stepByVendor(CT_LAST))
                apRec()->setLong("LAST_REF_NUM", invoices.apRec()->getLong("REF_NUM"));
            invoices.skipSavePurgeV = wasSkipping;
            updateRecord();
        }
    }
    unlockRecord();
    return transaction.commit();
}

void VendorFileObj::addRecord() {
    if (!addRecordPF()) reportError(hverr::FILE_ADD, 0, "Duplicate Key");
}

bool VendorFileObj::deleteRecord() {
    HV_TRACE("VendorFileObj::deleteRecord");
    if (dataOnly()) return CtFileObj::deleteRecord();
    const uint32_t vendorSeqNo = getCurrSeqNo();
    const std::string vendorKey = [&] {
        std::string key;
        getKeyValue(1, &key);
        return key;
    }();

    // Every recurring entry of the vendor is locked first: one that another
    // user holds refuses the whole delete before anything is removed. A file
    // not there holds nothing, and is not made by looking.
    std::unique_ptr<APRecurFileObj> recurs;
    if (hvFileExists("q9recur.dat")) recurs = std::make_unique<APRecurFileObj>(0);
    std::vector<uint32_t> lockedRecurs;
    auto releaseRecurs = [&] {
        for (uint32_t seq : lockedRecurs) recurs->unlockRecord(seq);
        lockedRecurs.clear();
    };
    if (recurs) {
        recurs->setIndex(2);
        recurs->changeSet(0);
        recurs->clearRecord();
        while (recurs->stepSet(vendorKey.data(), int(vendorKey.size()), CT_NEXT)) {
            if (!recurs->lockRecord(CT_LOCK_NOWAIT)) {
                releaseRecurs();
                return false;
            }
            lockedRecurs.push_back(recurs->getCurrSeqNo());
        }
    }

    // Then the billing clients linked to each invoice.
    std::unique_ptr<InvoiceFileObj> invoices;
    if (hvFileExists("q9invoic.dat")) invoices = std::make_unique<InvoiceFileObj>(this, 0);
    std::vector<InvoiceFileObj::DeletePlan> plans;
    auto releasePlans = [&] {
        for (auto& plan : plans) invoices->releasePlan(plan);
    };
    if (invoices) {
        invoices->writeVerification = false;
        invoices->clearRecord();
        while (invoices->stepByVendor(CT_NEXT)) {
            plans.emplace_back();
            if (!invoices->planDelete(plans.back())) {
                plans.pop_back();
                releasePlans();
                releaseRecurs();
                readSeqNo(vendorSeqNo);
                return false;
            }
        }
    }
    readSeqNo(vendorSeqNo);

    CtTransProc transaction;
    for (auto& plan : plans) invoices->executeDelete(plan);
    for (uint32_t seq : lockedRecurs) {
        if (recurs->readSeqNo(seq)) recurs->deleteRecord();
    }
    releaseRecurs();
    readSeqNo(vendorSeqNo);
    const bool deleted = CtFileObj::deleteRecord();
    const bool committed = transaction.commit();
    return deleted && committed;
}

int VendorFileObj::delBadData(int request, int) {
    switch (request) {
        case 1:
            return 1;
        case 2: {
            VendorFld vendor;
            return vendor.isValidVendorStr(apRec()->fld("VENDOR").getTrimmedStr().c_str()) ? 0 : 1;
        }
        default:
            return 0;
    }
}

int VendorFileObj::delBadData(int request, std::ostream& log) {
    if (request != 3) return delBadData(request, 0);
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
