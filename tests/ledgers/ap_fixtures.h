// Shared fixtures of the payables tests: a data folder with the engine started,
// a 9.2 vendor-id and account format, a known user and clean payables globals;
// stand-ins for the billing client and cost files (the payables code reaches
// them through APBillingFiles); and small helpers that file vendors, invoices
// and links through the classes under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/client.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/apvendor.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace aptest {

// The billing cost file as far as the payables delete reads it: the client,
// the hold code and the source.
class StandInCostDef : public FileDefObj {
public:
    StandInCostDef() { fileDesc = "Cost"; }
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID},
            {.name = "HOLD", .desc = "Hold", .type = CHARVAL},
            {.name = "SOURCE", .desc = "Source", .type = CHARVAL},
            {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
        };
        static const IdxRow indexes[] = {{.name = nullptr, .segs = {{"Entry Order"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

inline StandInCostDef& standInCostDef() {
    static StandInCostDef def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}

// A plain file over a definition with its own record object.
class PlainFile : public CtFileObj {
public:
    PlainFile(FileDefObj& def, const char* name, uint32_t flags) {
        def_ = &def;
        openFile(name, flags);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    ~PlainFile() override { rec_ = nullptr; }
    std::string text(const char* field) { return rec_->fldRef(field).cvtToStr(); }

private:
    std::unique_ptr<CtRecObj> own_;
};

// The billing client file "w9client" in the billing layout, found by id:
// clients filed and held without the billing client class's own work.
class StandInClient : public PlainFile {
public:
    explicit StandInClient(uint32_t flags = 0) : PlainFile(clientFileDef(), "w9client", flags) {}
    bool add(const std::string& id) {
        rec_->initializeRecord();
        rec_->fldRef("Client_ID").cvtFromStr(id.c_str());
        rec_->fldRef("Name").cvtFromStr("Client Name");
        return addRecordPF();
    }
    bool searchMain(const char* id) override {
        const int old = setIndex(1);
        bko.reset();
        ClientIdFld key(id);
        key.appendBko(&bko);
        const bool found = searchRecord(0);
        setIndex(old);
        return found;
    }
};

// The billing client file is the billing library's own; the cost file a
// stand-in.
class StandInBillingFiles : public APBillingFiles {
public:
    std::unique_ptr<CtFileObj> openCostFile(CtFileObj*, uint32_t flags) override {
        return std::make_unique<PlainFile>(standInCostDef(), "w9cost", flags);
    }
};

class PayablesFolderTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        savedVendorMask_ = VendorFld::staticMask().mask;
        savedAcctMask_ = GLAccountFld::staticMask().mask;
        savedOldMask_ = VendorFld_Old::staticMask().mask;
        VendorFld::setStaticVars(9.2);
        GLAccountFld::setStaticVars(9.2);
        gv->gvUserId = "ALICE";
        globalsAP() = GlobalVarsAP{};
        savedWB_ = globalsWB();
        savedGL_ = globalsGL();
        savedOld_[0] = oldVendorIntDigits;
        savedOld_[1] = oldVendorDecimals;
        before_ = setAPBillingFiles(&billing_);
    }
    void TearDown() override {
        setAPBillingFiles(before_);
        globalsAP() = GlobalVarsAP{};
        globalsWB() = savedWB_;
        globalsGL() = savedGL_;
        oldVendorIntDigits = savedOld_[0];
        oldVendorDecimals = savedOld_[1];
        VendorFld::setStaticVars(savedVendorMask_);
        VendorFld_Old::setStaticVars(savedOldMask_);
        GLAccountFld::setStaticVars(savedAcctMask_);
        EngineFolderTest::TearDown();
    }

    std::string fileBytes(const std::string& name) const { return testsupport::readNative(native(name)); }
    void putFile(const std::string& name, const std::string& bytes) const {
        testsupport::writeNative(native(name), bytes);
    }
    bool exists(const std::string& name) const { return testsupport::existsNative(native(name)); }

    // Files a vendor through the vendor class.
    void addVendor(VendorFileObj& vendors, const char* id, const char* name, bool misc = false) {
        vendors.rec()->initializeRecord();
        vendors.apRec()->setText("VENDOR", id);
        vendors.apRec()->setText("NAME", name);
        vendors.apRec()->setBool("MISC_VENDOR", misc);
        ASSERT_TRUE(vendors.addRecordPF()) << id;
    }
    // Files an invoice of the vendor through the invoice class; its sequence number.
    uint32_t addInvoice(InvoiceFileObj& invoices, const char* vendor, const char* number, double amount,
                        char hold = 'P') {
        invoices.rec()->initializeRecord();
        invoices.apRec()->setText("VENDOR", vendor);
        invoices.apRec()->setText("INVOICE", number);
        invoices.apRec()->setMoney("INV_AMT", amount);
        invoices.apRec()->setChar("HOLD", hold);
        EXPECT_TRUE(invoices.addRecordPF()) << number;
        return invoices.getCurrSeqNo();
    }
    // The values of a field over every record of a file, in the order of an index.
    static std::vector<std::string> column(CtFileObj& file, int index, const char* field) {
        std::vector<std::string> out;
        file.setIndex(index);
        file.clearRecord();
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            out.push_back(file.rec()->fldRef(field).getTrimmedStr());
        return out;
    }
    static int64_t countOf(CtFileObj& file) { return file.recordCount(); }

    StandInBillingFiles billing_;

private:
    APBillingFiles* before_ = nullptr;
    double savedVendorMask_ = 0.0;
    double savedAcctMask_ = 0.0;
    double savedOldMask_ = 0.0;
    GlobalVarsWB savedWB_;
    GlobalVarsGL savedGL_;
    int32_t savedOld_[2] = {};
};

}  // namespace aptest
