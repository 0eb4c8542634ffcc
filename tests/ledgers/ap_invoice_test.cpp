// Invoices on real files: numbering per vendor, the vendor's checks-to-post
// mark, the payee address of a miscellaneous vendor's invoice, the
// verification entries, and the delete cascade over cost links, billing
// costs, distribution lines and the payee address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap_fixtures.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/apverif.h"
#include "ledgers/apvendor.h"
#include "records/dateflds.h"

namespace {

using aptest::PayablesFolderTest;
using V = std::vector<std::string>;

// Checks the payables invoice class on real files: the tests file vendors and invoices through the
// classes, then read the files back to see what was stored. An add takes its number from the
// vendor's record, may set the vendor's checks-to-post mark and leaves a verification entry. A
// delete works through cost links, billing costs, distribution lines and the payee address, as far
// as the switches in globalsAP() allow. The fixture's handler collects error reports, which the
// tests compare along with the files.
std::string today() { return DateFld(0).getDateStr4(); }

// The vendor's LAST_REF_NUM holds the last number given out, and an add takes the next one. Vendor
// 100.00 runs through 1, 2 and 3, while 200.00 gets a 1 of its own although B-1 is filed between
// A-1 and A-2.
TEST_F(PayablesFolderTest, InvoicesAreNumberedPerVendorAndMarkTheVendorsChecksToPost) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    addVendor(vendors, "200.00", "Courier");
    InvoiceFileObj invoices(&vendors, 0);

    // Hold 'H' lets the first add number the invoice without setting the mark; the later adds use
    // the helper's default 'P', which sets it.
    const uint32_t first = addInvoice(invoices, "100.00", "A-1", 10.0, 'H');
    EXPECT_EQ(invoices.apRec()->getLong("REF_NUM"), 1);
    EXPECT_EQ(invoices.apRec()->text("USER_ID"), "ALICE");
    EXPECT_EQ(invoices.apRec()->date("CREATE_DATE").getDateStr4(), today());
    ASSERT_TRUE(vendors.searchMain("100.00"));
    EXPECT_EQ(vendors.apRec()->getLong("LAST_REF_NUM"), 1);
    // A hold other than 'P' leaves the mark as it was.
    EXPECT_FALSE(vendors.apRec()->getBool("CHECKS_TO_POST"));

    addInvoice(invoices, "200.00", "B-1", 20.0);
    addInvoice(invoices, "100.00", "A-2", 30.0);
    EXPECT_EQ(invoices.apRec()->getLong("REF_NUM"), 2);
    ASSERT_TRUE(vendors.searchMain("100.00"));
    EXPECT_EQ(vendors.apRec()->getLong("LAST_REF_NUM"), 2);
    EXPECT_TRUE(vendors.apRec()->getBool("CHECKS_TO_POST"));
    ASSERT_TRUE(vendors.searchMain("200.00"));
    EXPECT_EQ(vendors.apRec()->getLong("LAST_REF_NUM"), 1);

    // The stored counter numbers the next one, also from a new file object.
    {
        // Both objects are new, so the 3 has to come from the LAST_REF_NUM of 2 in the file.
        VendorFileObj again(0);
        InvoiceFileObj more(&again, 0);
        addInvoice(more, "100.00", "A-3", 40.0);
        EXPECT_EQ(more.apRec()->getLong("REF_NUM"), 3);
    }
    EXPECT_EQ(column(invoices, 1, "INVOICE"), (V{"A-1", "A-2", "A-3", "B-1"}));
    EXPECT_EQ(column(invoices, 1, "REF_NUM"), (V{"1", "2", "3", "1"}));

    // One add entry per invoice, for the current user, naming the vendor.
    APVerifFileObj verif(0);
    // Entries come back in the order they were written, so B-1 is second here, while the invoice
    // index above puts it last, after all of vendor 100.00.
    EXPECT_EQ(column(verif, 1, "INVOICE"), (V{"A-1", "B-1", "A-2", "A-3"}));
    EXPECT_EQ(column(verif, 1, "MODE"), (V{"A", "A", "A", "A"}));
    EXPECT_EQ(column(verif, 1, "NAME"), (V{"Office Supply", "Courier", "Office Supply", "Office Supply"}));
    verif.setIndex(1);
    ASSERT_TRUE(verif.stepRecord(CT_FIRST));
    EXPECT_EQ(uint32_t(verif.apRec()->getLong("INV_SEQNO")), first);
    EXPECT_EQ(verif.apRec()->text("USER_ID"), "ALICE");
    EXPECT_TRUE(handler_.reports.empty());
}

// The number comes from the vendor's record, so without one the add must refuse. addRecordPF
// returns false both when the object has no vendor file and when the vendor isn't in it.
TEST_F(PayablesFolderTest, AnInvoiceWithoutAVendorFileOrOfAnUnknownVendorIsNotAdded) {
    InvoiceFileObj alone(nullptr, 0);
    alone.rec()->initializeRecord();
    alone.apRec()->setText("VENDOR", "100.00");
    EXPECT_FALSE(alone.addRecordPF());
    EXPECT_EQ(alone.recordCount(), 0);
    VendorFileObj vendors(0);
    addVendor(vendors, "200.00", "Courier");
    InvoiceFileObj unknown(&vendors, 0);
    unknown.rec()->initializeRecord();
    unknown.apRec()->setText("VENDOR", "100.00");
    EXPECT_FALSE(unknown.addRecordPF());
    EXPECT_EQ(unknown.recordCount(), 0);
    ASSERT_TRUE(vendors.searchMain("200.00"));
    EXPECT_EQ(vendors.apRec()->getLong("LAST_REF_NUM"), 0);

    // addRecord reports the refusal as the fatal add error.
    handler_.endOn({1340});
    handler_.fatalExpected = true;
    // The record still holds vendor 100.00 from the refused add. The handler throws HandlerEnded
    // for this code, so the test can go on and read the report.
    EXPECT_THROW(alone.addRecord(), testsupport::HandlerEnded);
    // One report in all, because the two addRecordPF refusals above were silent.
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    EXPECT_EQ(handler_.reports[0].message, "Unable to lock Vendor Record");
}

// An update marks the vendor when the invoice has both hold 'P' and a paid date. The first two
// cases lack one of these each; the third has both.
TEST_F(PayablesFolderTest, PaidInvoicesOnHoldPMarkTheVendorWhenUpdated) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    InvoiceFileObj invoices(&vendors, 0);
    addInvoice(invoices, "100.00", "A-1", 10.0, 'H');
    const struct {
        char hold;
        bool paid;
        bool marked;
    } cases[] = {{'H', true, false}, {'P', false, false}, {'P', true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.hold) + (c.paid ? " paid" : " unpaid"));
        ASSERT_TRUE(vendors.searchMain("100.00"));
        // Cleared and stored before each case, so that a mark found afterwards comes from this
        // case's update and not from an earlier one.
        vendors.apRec()->setBool("CHECKS_TO_POST", false);
        vendors.updateRecord();
        ASSERT_TRUE(invoices.stepByVendor(CT_FIRST));
        invoices.apRec()->setChar("HOLD", c.hold);
        if (c.paid)
            invoices.apRec()->date("DATE_PAID").setToCurrent();
        else
            invoices.apRec()->date("DATE_PAID").setEmpty();
        ASSERT_TRUE(invoices.updateRecordPF());
        VendorFileObj fresh(0);
        ASSERT_TRUE(fresh.searchMain("100.00"));
        EXPECT_EQ(fresh.apRec()->getBool("CHECKS_TO_POST"), c.marked);
        ASSERT_TRUE(invoices.stepByVendor(CT_FIRST));
        EXPECT_EQ(invoices.apRec()->getChar("HOLD"), c.hold);
    }
}

// The address is a record of its own, and the invoice's MISC_SEQNO holds its number, or 0 for
// none. The add writes it from miscAddress if the vendor has MISC_VENDOR set, and writeMiscAddress
// rewrites the same record when a number is already there.
TEST_F(PayablesFolderTest, AMiscVendorsPayeeAddressIsWrittenRewrittenAndBlanked) {
    VendorFileObj vendors(0);
    addVendor(vendors, "300.00", "One-time payees", true);
    addVendor(vendors, "400.00", "Regular");
    InvoiceFileObj invoices(&vendors, 0);
    MiscVendorFileObj addresses(0);

    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", "300.00");
    invoices.invoiceRec()->miscAddress = {"Jane Payee",  "1 Main St", "",      "",
                                          "Springfield", "IL",        "62701", "USA"};
    ASSERT_TRUE(invoices.addRecordPF());
    const int32_t addr = invoices.apRec()->getLong("MISC_SEQNO");
    ASSERT_GT(addr, 0);
    ASSERT_TRUE(addresses.readSeqNo(uint32_t(addr)));
    EXPECT_EQ(addresses.apRec()->text("NAME"), "Jane Payee");
    EXPECT_EQ(addresses.apRec()->text("ZIP"), "62701");
    // The verification entry carries the payee, not the vendor's name.
    {
        APVerifFileObj verif(0);
        EXPECT_EQ(column(verif, 1, "NAME"), (V{"Jane Payee"}));
        EXPECT_EQ(column(verif, 1, "CITY"), (V{"Springfield"}));
    }

    // Read back, the invoice holds no address; a new one rewrites the record.
    ASSERT_TRUE(invoices.stepByVendor(CT_FIRST));
    // Reading an invoice doesn't load its address; code that needs it must read the record
    // MISC_SEQNO names.
    EXPECT_TRUE(invoices.invoiceRec()->miscAddress.isBlank());
    invoices.invoiceRec()->miscAddress = {"Jane Payee",  "2 Elm St", "",      "",
                                          "Springfield", "IL",       "62702", "USA"};
    invoices.writeMiscAddress();
    EXPECT_EQ(invoices.apRec()->getLong("MISC_SEQNO"), addr);
    EXPECT_EQ(addresses.recordCount(), 1);
    ASSERT_TRUE(addresses.readSeqNo(uint32_t(addr)));
    EXPECT_EQ(addresses.apRec()->text("ADDR1"), "2 Elm St");

    // A blank address makes none and points at none.
    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", "300.00");
    // A leftover number is put in on purpose. If the add kept it, two invoices would point at one
    // address, and deleting one would take it from the other.
    invoices.apRec()->setLong("MISC_SEQNO", addr);
    ASSERT_TRUE(invoices.addRecordPF());
    EXPECT_EQ(invoices.apRec()->getLong("MISC_SEQNO"), 0);
    EXPECT_EQ(addresses.recordCount(), 1);

    // A regular vendor's invoice writes no address, whatever it holds.
    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", "400.00");
    invoices.invoiceRec()->miscAddress.name = "Ignored";
    ASSERT_TRUE(invoices.addRecordPF());
    EXPECT_EQ(invoices.apRec()->getLong("MISC_SEQNO"), 0);
    EXPECT_EQ(addresses.recordCount(), 1);
    EXPECT_TRUE(handler_.reports.empty());
}

// While skipSavePurgeV is true, stepByVendor steps past invoices whose SAVE_PURGE is 'V', forwards
// or backwards. The marks on A-1, A-2 and A-4 place skipped records at both ends, two of them in a
// row.
TEST_F(PayablesFolderTest, StepByVendorPassesOverInvoicesKeptAsV) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    InvoiceFileObj invoices(&vendors, 0);
    for (const char* n : {"A-1", "A-2", "A-3", "A-4"}) addInvoice(invoices, "100.00", n, 1.0);
    // The first two and the last are kept as 'V'.
    for (bool more = invoices.stepByVendor(CT_FIRST); more; more = invoices.stepByVendor(CT_NEXT)) {
        // Updating the current invoice doesn't lose the place; the next step goes on from it.
        if (invoices.apRec()->text("INVOICE") != "A-3") {
            invoices.apRec()->setChar("SAVE_PURGE", 'V');
            invoices.updateRecord();
        }
    }
    V seen;
    for (bool more = invoices.stepByVendor(CT_FIRST); more; more = invoices.stepByVendor(CT_NEXT))
        seen.push_back(invoices.apRec()->text("INVOICE"));
    EXPECT_EQ(seen, (V{"A-3"}));
    // From the end, the step meets A-4 first and must move back to A-3.
    ASSERT_TRUE(invoices.stepByVendor(CT_LAST));
    EXPECT_EQ(invoices.apRec()->text("INVOICE"), "A-3");
    invoices.skipSavePurgeV = false;
    ASSERT_TRUE(invoices.stepByVendor(CT_LAST));
    EXPECT_EQ(invoices.apRec()->text("INVOICE"), "A-4");
    // All kept: the set ends at once.
    invoices.skipSavePurgeV = true;
    ASSERT_TRUE(invoices.stepByVendor(CT_FIRST));
    invoices.apRec()->setChar("SAVE_PURGE", 'V');
    invoices.updateRecord();
    EXPECT_FALSE(invoices.stepByVendor(CT_FIRST));
}

// A cost link of an invoice, with its billing record.
struct LinkSpec {
    const char* client;
    char w9File;
    char costHold;    // the billing cost's hold code; 0: no cost record
    char costSource;  // 'A': entered from payables
};

// Adds the billing side: two clients on file, and helpers that file links, costs and lines and
// list what is left.
class InvoiceDeleteTest : public PayablesFolderTest {
protected:
    void SetUp() override {
        PayablesFolderTest::SetUp();
        aptest::StandInClient clients(0);
        ASSERT_TRUE(clients.add("10.01"));
        ASSERT_TRUE(clients.add("20.01"));
    }
    // Files a billing cost and the link of it to an invoice.
    void link(uint32_t invoiceSeqNo, const LinkSpec& s) {
        // The W9_SEQNO of a link without a cost. The tests file only a handful of costs, so it
        // matches none of them.
        int32_t costSeq = 999;
        if (s.costHold) {
            aptest::PlainFile costs(aptest::standInCostDef(), "w9cost", 0);
            costs.rec()->initializeRecord();
            costs.rec()->fldRef("CLIENT_ID").cvtFromStr(s.client);
            static_cast<CharFld&>(costs.rec()->fldRef("HOLD")).setChar(s.costHold);
            static_cast<CharFld&>(costs.rec()->fldRef("SOURCE")).setChar(s.costSource);
            ASSERT_TRUE(costs.addRecordPF());
            // Read straight after the add, while the new cost is still the current record.
            costSeq = int32_t(costs.getCurrSeqNo());
        }
        APCostFileObj links(nullptr, 0);
        links.rec()->initializeRecord();
        links.apRec()->setText("CLIENT_ID", s.client);
        links.apRec()->setLong("INV_SEQNO", int32_t(invoiceSeqNo));
        links.apRec()->setChar("W9_FILE", s.w9File);
        links.apRec()->setLong("W9_SEQNO", costSeq);
        ASSERT_TRUE(links.addRecordPF());
    }
    void line(InvoiceFileObj& invoices, uint32_t invoiceSeqNo, double amount) {
        APInvGLFileObj lines(&invoices, 0);
        lines.rec()->initializeRecord();
        lines.apRec()->setLong("INV_SEQNO", int32_t(invoiceSeqNo));
        lines.apRec()->setMoney("KDR_AMT", amount);
        ASSERT_TRUE(lines.addRecordPF());
    }
    // The file is opened anew on each call, and the costs come in entry order, so a test can tell
    // by position which one is gone.
    V costHolds() {
        aptest::PlainFile costs(aptest::standInCostDef(), "w9cost", 0);
        return column(costs, 1, "HOLD");
    }
    V linkClients() {
        APCostFileObj links(nullptr, 0);
        return column(links, 2, "CLIENT_ID");
    }
};

// With both switches on, the link goes in all six cases, but a billing cost goes only if its
// client is on file, it is unbilled ('N', against 'U' and 's') and it came from payables. Of the
// six links, just the first meets all three conditions.
TEST_F(InvoiceDeleteTest, DeletingAnInvoiceTakesItsLinksUnbilledPayablesCostsLinesAndAddress) {
    globalsAP().billingLinkSw = true;
    globalsAP().glLinkSw = true;
    VendorFileObj vendors(0);
    addVendor(vendors, "300.00", "Payees", true);
    InvoiceFileObj invoices(&vendors, 0);
    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", "300.00");
    invoices.apRec()->setText("INVOICE", "GONE");
    invoices.invoiceRec()->miscAddress.name = "Jane Payee";
    ASSERT_TRUE(invoices.addRecordPF());
    const uint32_t gone = invoices.getCurrSeqNo();
    // The same vendor's, to show that the cascade goes by invoice and not by vendor.
    const uint32_t kept = addInvoice(invoices, "300.00", "KEPT", 5.0);

    link(gone, {"10.01", 'C', 'N', 'A'});  // unbilled, from payables: goes
    link(gone, {"10.01", 'C', 'U', 'A'});  // billed: stays
    link(gone, {"20.01", 'C', 's', 'a'});  // billed: stays
    link(gone, {"20.01", 'C', 'N', 'B'});  // not from payables: reported, stays
    link(gone, {"30.01", 'C', 'N', 'A'});  // client gone: the link goes alone
    link(gone, {"10.01", 'A', 0, 0});      // archive record: the link goes
    link(kept, {"20.01", 'C', 'N', 'A'});  // another invoice's
    line(invoices, gone, 1.0);
    line(invoices, kept, 2.0);
    line(invoices, gone, 3.0);
    // Six costs for seven links, as the archive link has none.
    ASSERT_EQ(costHolds(), (V{"N", "U", "s", "N", "N", "N"}));

    ASSERT_TRUE(vendors.searchMain("300.00"));
    ASSERT_TRUE(vendors.lockRecord(0));
    ASSERT_TRUE(invoices.readSeqNo(gone));
    ASSERT_TRUE(invoices.deleteRecord());
    vendors.unlockRecord();

    EXPECT_EQ(column(invoices, 1, "INVOICE"), (V{"KEPT"}));
    EXPECT_EQ(linkClients(), (V{"20.01"}));
    // Just the first 'N' is gone. Those left are the cost with source 'B', the one whose client is
    // missing and the kept invoice's.
    EXPECT_EQ(costHolds(), (V{"U", "s", "N", "N", "N"}));
    {
        APInvGLFileObj lines(&invoices, 0);
        EXPECT_EQ(column(lines, 1, "KDR_AMT"), (V{"2.00"}));
    }
    {
        MiscVendorFileObj addresses(0);
        EXPECT_EQ(addresses.recordCount(), 0);
    }
    // Only the link with source 'B' trips this check. The comparison is made in upper case, so the
    // third link's 'a' counts as payables.
    ASSERT_EQ(handler_.expressions(), (V{"toupper(costRec->src()) == 'A'"}));
    // The delete entry, and the add entry brought up to date.
    APVerifFileObj verif(0);
    EXPECT_EQ(column(verif, 1, "MODE"), (V{"A", "A", "D"}));
    // The entries are GONE's add, KEPT's add and GONE's delete. The delete sets the hold of the
    // add entry to 'D', while its own entry shows 'P'.
    EXPECT_EQ(column(verif, 1, "HOLD"), (V{"D", "P", "P"}));
}

// The fixture resets globalsAP() and this test sets neither switch, so the link, its cost and the
// line outlive the invoice they belong to.
TEST_F(InvoiceDeleteTest, WithTheLinksOffAnInvoiceGoesAloneAndWithoutVerificationNoEntryIsWritten) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    InvoiceFileObj invoices(&vendors, 0);
    const uint32_t gone = addInvoice(invoices, "100.00", "A-1", 10.0);
    link(gone, {"10.01", 'C', 'N', 'A'});
    line(invoices, gone, 1.0);
    // Switched off after the add, so an add entry exists. The delete must neither write an entry
    // nor change that one's hold.
    invoices.writeVerification = false;
    ASSERT_TRUE(invoices.readSeqNo(gone));
    ASSERT_TRUE(invoices.deleteRecord());
    EXPECT_EQ(invoices.recordCount(), 0);
    EXPECT_EQ(linkClients(), (V{"10.01"}));
    EXPECT_EQ(costHolds(), (V{"N"}));
    APInvGLFileObj lines(&invoices, 0);
    EXPECT_EQ(lines.recordCount(), 1);
    APVerifFileObj verif(0);
    EXPECT_EQ(column(verif, 1, "MODE"), (V{"A"}));
    EXPECT_EQ(column(verif, 1, "HOLD"), (V{"P"}));
}

// The verification file folds a user's change or delete into that user's add
// entry of the same invoice.
TEST_F(PayablesFolderTest, VerificationEntriesFoldIntoTheSameUsersAddEntry) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    const struct {
        const char* what;
        const char* user;  // who writes the second entry
        char mode;
        V modes;  // every entry, in the order written
        V amounts;
        V descs;
    } cases[] = {
        // Amounts: invoice, paid and to pay; a delete folded into the add
        // entry zeroes all three.
        {"delete by the same user",
         "ALICE",
         'D',
         {"A", "D"},
         {"0.00/0.00/0.00", "75.00/20.00/30.00"},
         {"Desk", "Desk"}},
        {"change by the same user",
         "ALICE",
         'C',
         {"A", "C"},
         {"75.00/20.00/30.00", "75.00/20.00/30.00"},
         {"Chair", "Chair"}},
        {"change by another user",
         "BOB",
         'C',
         {"A", "C"},
         {"50.00/20.00/30.00", "75.00/20.00/30.00"},
         {"Desk", "Chair"}},
        {"delete by another user",
         "BOB",
         'D',
         {"A", "D"},
         {"50.00/20.00/30.00", "75.00/20.00/30.00"},
         {"Desk", "Desk"}},
        {"'O' by the same user",
         "ALICE",
         'O',
         {"A", "C"},
         {"50.00/20.00/30.00", "75.00/20.00/30.00"},
         {"Desk", ""}},
    };
    // Each case writes an add entry as ALICE, changes the invoice and writes a second entry as
    // c.user. Folding alters the add entry but doesn't replace the second, so two are expected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty verification file. The previous case's file object is already
        // destroyed here, and the one below makes the files again.
        std::remove(native("q9verif.dat").c_str());
        std::remove(native("q9verif.idx").c_str());
        InvoiceRecObj invoice;
        invoice.initializeRecord();
        invoice.setText("VENDOR", "100.00");
        invoice.setLong("REF_NUM", 4);
        invoice.setMoney("INV_AMT", 50.0);
        invoice.setMoney("AMT_PAID", 20.0);
        invoice.setMoney("AMT_TO_PAY", 30.0);
        invoice.setText("DESC", "Desk");
        invoice.setSequenceNo(77);
        APVerifFileObj verif(0);
        gv->gvUserId = "ALICE";
        verif.addRecord('A', invoice, *vendors.rec());
        gv->gvUserId = c.user;
        // 50.00 becomes 75.00 in every case, so the amounts show which state an entry holds: after
        // ALICE's change the add entry reads 75.00, after BOB's still 50.00.
        invoice.setMoney("INV_AMT", 75.0);
        if (c.mode != 'D') invoice.setText("DESC", "Chair");
        verif.addRecord(c.mode, invoice, *vendors.rec());

        EXPECT_EQ(column(verif, 1, "MODE").size(), 2u);
        V modes, amounts, descs;
        verif.setIndex(1);
        for (bool more = verif.stepRecord(CT_FIRST); more; more = verif.stepRecord(CT_NEXT)) {
            modes.push_back(verif.apRec()->text("MODE"));
            amounts.push_back(verif.apRec()->text("INV_AMT") + "/" + verif.apRec()->text("AMT_PAID") + "/" +
                              verif.apRec()->text("AMT_TO_PAY"));
            descs.push_back(verif.apRec()->text("DESC"));
            EXPECT_EQ(verif.apRec()->getLong("INV_SEQNO"), 77);
        }
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(amounts, c.amounts);
        EXPECT_EQ(descs, c.descs);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace

namespace {

// A counter behind the invoices on file makes the add a duplicate: nothing of
// it stays, neither the vendor's new counter nor the payee address.
TEST_F(PayablesFolderTest, ARefusedInvoiceAddLeavesNothingOfIt) {
    {
        // Takes number 1 of vendor 300.00 without any vendor counter knowing of it.
        InvoiceFileObj copied(nullptr, 0);
        copied.rec()->initializeRecord();
        copied.apRec()->setText("VENDOR", "300.00");
        copied.apRec()->setLong("REF_NUM", 1);
        // Filed as the conversion files it: the record layer's plain add.
        ASSERT_TRUE(copied.CtFileObj::addRecordPF());
    }
    VendorFileObj vendors(0);
    vendors.rec()->initializeRecord();
    vendors.apRec()->setText("VENDOR", "300.00");
    vendors.apRec()->setBool("MISC_VENDOR", true);
    // Through the plain add, so the counter stays 0.
    ASSERT_TRUE(vendors.CtFileObj::addRecordPF());
    InvoiceFileObj invoices(&vendors, 0);
    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", "300.00");
    invoices.invoiceRec()->miscAddress.name = "Jane Payee";
    // The counter is 0, so the add picks number 1, which the copied invoice already has.
    EXPECT_FALSE(invoices.addRecordPF());
    // A missing vendor is refused silently by addRecordPF, but a duplicate key is reported under
    // 1340 before it returns false.
    ASSERT_EQ(handler_.codes(), (std::vector<int>{1340}));
    EXPECT_EQ(handler_.reports[0].message.find("Duplicate Key") != std::string::npos, true);

    EXPECT_EQ(invoices.recordCount(), 1);
    VendorFileObj fresh(0);
    ASSERT_TRUE(fresh.searchMain("300.00"));
    EXPECT_EQ(fresh.apRec()->getLong("LAST_REF_NUM"), 0);
    EXPECT_FALSE(fresh.apRec()->getBool("CHECKS_TO_POST"));
    MiscVendorFileObj addresses(0);
    EXPECT_EQ(addresses.recordCount(), 0);
    APVerifFileObj verif(0);
    // The copied invoice went in by the plain add, which writes no entry either.
    EXPECT_EQ(verif.recordCount(), 0);
}

}  // namespace

namespace {

// With the billing link on but no link file, the delete opens no billing file
// and makes none.
TEST_F(PayablesFolderTest, AnInvoiceDeleteWithoutALinkFileMakesNoBillingFile) {
    // The switch makes the delete look for links, but none was ever filed in this folder, so the
    // link file doesn't exist.
    globalsAP().billingLinkSw = true;
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    InvoiceFileObj invoices(&vendors, 0);
    const uint32_t seq = addInvoice(invoices, "100.00", "A-1", 1.0);
    ASSERT_TRUE(invoices.readSeqNo(seq));
    ASSERT_TRUE(invoices.deleteRecord());
    EXPECT_EQ(invoices.recordCount(), 0);
    EXPECT_FALSE(exists("w9q9cost.dat"));
    // This fixture files no clients, so a client file here could only come from the delete.
    EXPECT_FALSE(exists("w9client.dat"));
}

}  // namespace
