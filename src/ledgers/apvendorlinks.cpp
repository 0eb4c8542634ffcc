// A vendor's add and delete over what is filed under it: its invoices and recurring entries.
#include "ledgers/apvendor.h"

#include <memory>
#include <string>
#include <vector>

#include "files/hvfileutil.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "records/cttrans.h"
#include "runtime/trace.h"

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
