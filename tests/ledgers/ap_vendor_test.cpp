// Vendor add and delete, the bank default, recurring entries, the cost-link
// file, the bad-data hooks and the trust bank search.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ap_fixtures.h"
#include "billing/wblinks.h"
#include "ledgers/apbank.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apverif.h"
#include "ledgers/apvendor.h"
#include "ledgers/trbank.h"
#include "records/dateflds.h"

namespace {

using aptest::PayablesFolderTest;
using V = std::vector<std::string>;

// Files an invoice as another program left it: no vendor record involved.
void fileInvoice(const char* vendor, int32_t ref, char savePurge = 'S') {
    InvoiceFileObj invoices(nullptr, 0);
    invoices.rec()->initializeRecord();
    invoices.apRec()->setText("VENDOR", vendor);
    invoices.apRec()->setLong("REF_NUM", ref);
    invoices.apRec()->setChar("SAVE_PURGE", savePurge);
    // The qualified name runs the CtFileObj version directly, passing by any override in
    // InvoiceFileObj, so the record goes in with the reference number set above.
    ASSERT_TRUE(invoices.CtFileObj::addRecordPF());
}

// Returns the sequence number of the entry just added, which callers use to attach lines. The add
// is checked with EXPECT because ASSERT needs a function that returns void.
uint32_t addRecur(const char* vendor, const char* desc) {
    APRecurFileObj recurs(0);
    recurs.rec()->initializeRecord();
    recurs.apRec()->setText("VENDOR", vendor);
    recurs.apRec()->setText("DESC", desc);
    EXPECT_TRUE(recurs.addRecordPF());
    return recurs.getCurrSeqNo();
}

// The number is not checked against an existing entry, since no entry file is given. Tests use
// this to file lines that belong to no entry, such as those under 99.
void addRecurLine(uint32_t recurSeqNo, double amount) {
    APRecurGLFileObj lines(nullptr, 0);
    lines.rec()->initializeRecord();
    lines.apRec()->setLong("RECUR_SEQNO", int32_t(recurSeqNo));
    lines.apRec()->setMoney("KDR_AMT", amount);
    ASSERT_TRUE(lines.addRecordPF());
}

// Vendor 100.00 has invoices 3, 9 and 5, so a given 0 becomes 9; the 20 belongs to another vendor
// and must not count. Vendor 300.00 has no invoices, so its given 4 stands.
TEST_F(PayablesFolderTest, AVendorAddedAfterItsInvoicesTakesTheirHighestReference) {
    fileInvoice("100.00", 3);
    fileInvoice("100.00", 9, 'V');  // kept invoices count as well
    fileInvoice("100.00", 5);
    fileInvoice("200.00", 20);
    VendorFileObj vendors(0);
    const struct {
        const char* vendor;
        int32_t given;
        int32_t want;
    } cases[] = {{"100.00", 0, 9}, {"300.00", 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor);
        vendors.rec()->initializeRecord();
        vendors.apRec()->setText("VENDOR", c.vendor);
        vendors.apRec()->setLong("LAST_REF_NUM", c.given);
        ASSERT_TRUE(vendors.addRecordPF());
        // A second file object reads the record back, so the check sees what was stored and not
        // what is left in the first object's buffer.
        VendorFileObj fresh(0);
        ASSERT_TRUE(fresh.searchMain(c.vendor));
        EXPECT_EQ(fresh.apRec()->getLong("LAST_REF_NUM"), c.want);
    }
    // The next invoice continues from there.
    InvoiceFileObj invoices(&vendors, 0);
    addInvoice(invoices, "100.00", "NEW", 1.0);
    // The vendor's last reference was 9, so the new invoice takes 9 + 1 = 10.
    EXPECT_EQ(invoices.apRec()->getLong("REF_NUM"), 10);

    // A second vendor of the same id is refused; addRecord makes that fatal.
    vendors.rec()->initializeRecord();
    vendors.apRec()->setText("VENDOR", "100.00");
    // The PF form answers a duplicate id with false and reports nothing, which leaves the decision
    // to the caller.
    EXPECT_FALSE(vendors.addRecordPF());
    EXPECT_TRUE(handler_.reports.empty());
    // Set before the call so that report 1340 comes back to the test as a HandlerEnded exception,
    // which is what EXPECT_THROW waits for.
    handler_.endOn({1340});
    handler_.fatalExpected = true;
    EXPECT_THROW(vendors.addRecord(), testsupport::HandlerEnded);
    ASSERT_EQ(handler_.codes(), (std::vector<int>{1340}));
    EXPECT_NE(handler_.reports[0].message.find("Duplicate Key"), std::string::npos);
    EXPECT_EQ(column(vendors, 1, "VENDOR"), (V{"100.00", "300.00"}));
}

// Vendor 100.00 goes with invoice A-1, the entries "Rent" and "Water" and the lines of both. Its
// invoice A-2 stays because it is marked 'V', and the records of vendor 200.00 are left alone.
TEST_F(PayablesFolderTest, DeletingAVendorTakesItsInvoicesAndRecurringEntriesWithoutVerification) {
    globalsAP().glLinkSw = true;
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    addVendor(vendors, "200.00", "Courier");
    {
        InvoiceFileObj invoices(&vendors, 0);
        addInvoice(invoices, "100.00", "A-1", 1.0);
        addInvoice(invoices, "100.00", "A-2", 2.0);
        addInvoice(invoices, "200.00", "B-1", 3.0);
        // A-2 is kept as 'V'.
        invoices.setIndex(1);
        ASSERT_TRUE(invoices.stepRecord(CT_FIRST));
        // Relies on index 1 giving A-1 and then A-2, so the second step lands on the invoice to be
        // marked.
        ASSERT_TRUE(invoices.stepRecord(CT_NEXT));
        invoices.apRec()->setChar("SAVE_PURGE", 'V');
        invoices.updateRecord();
    }
    const uint32_t r1 = addRecur("100.00", "Rent");
    addRecur("200.00", "Courier monthly");
    const uint32_t r3 = addRecur("100.00", "Water");
    addRecurLine(r1, 1.0);
    addRecurLine(r3, 3.0);
    // No entry has the number 99, so this line must outlast the deletion of the others.
    addRecurLine(99, 9.0);

    ASSERT_TRUE(vendors.searchMain("100.00"));
    ASSERT_TRUE(vendors.lockRecord(0));
    ASSERT_TRUE(vendors.deleteRecord());
    vendors.unlockRecord();

    EXPECT_EQ(column(vendors, 1, "VENDOR"), (V{"200.00"}));
    InvoiceFileObj invoices(&vendors, 0);
    // A-2 survives although its vendor is gone; the mark in SAVE_PURGE decides, not the vendor.
    EXPECT_EQ(column(invoices, 1, "INVOICE"), (V{"A-2", "B-1"}));
    APRecurFileObj recurs(0);
    EXPECT_EQ(column(recurs, 1, "DESC"), (V{"Courier monthly"}));
    APRecurGLFileObj lines(&recurs, 0);
    EXPECT_EQ(column(lines, 1, "KDR_AMT"), (V{"9.00"}));
    // Only the adds: the deletions wrote nothing.
    APVerifFileObj verif(0);
    // One 'A' for each of the three addInvoice calls. The update of A-2 and the recurring entries
    // add nothing to this file.
    EXPECT_EQ(column(verif, 1, "MODE"), (V{"A", "A", "A"}));
    EXPECT_EQ(column(verif, 1, "HOLD"), (V{"P", "P", "P"}));
    EXPECT_TRUE(handler_.reports.empty());
}

// The same entry is deleted with the link off and then on. Off, all three lines stay; on, the two
// lines of the entry go and the one under another number stays.
TEST_F(PayablesFolderTest, RecurringEntriesTakeTheirLinesOnlyWithTheLedgerLinkOn) {
    for (bool linkOn : {false, true}) {
        SCOPED_TRACE(linkOn);
        // The pass with the link off leaves its lines behind, and they would show up in the second
        // pass. The files can be removed here because the file objects of the previous pass are
        // already gone.
        std::remove(native("q9recgl.dat").c_str());
        std::remove(native("q9recgl.idx").c_str());
        globalsAP().glLinkSw = linkOn;
        const uint32_t seq = addRecur("100.00", "Rent");
        addRecurLine(seq, 1.0);
        addRecurLine(seq, 2.0);
        // An offset of 1000 gives a number that no entry here has, so this line must remain in
        // both passes.
        addRecurLine(seq + 1000, 3.0);
        APRecurFileObj recurs(0);
        ASSERT_TRUE(recurs.readSeqNo(seq));
        ASSERT_TRUE(recurs.lockRecord(0));
        ASSERT_TRUE(recurs.deleteRecord());
        recurs.unlockRecord(seq);
        APRecurGLFileObj lines(&recurs, 0);
        EXPECT_EQ(column(lines, 1, "KDR_AMT"), (linkOn ? V{"3.00"} : V{"1.00", "2.00", "3.00"}));
    }
}

TEST_F(PayablesFolderTest, NewInvoicesAndRecurringEntriesTakeTheLowestBank) {
    // Before any bank is added the answer is 1, and the new recurring entry below takes the same
    // number.
    EXPECT_EQ(get1stAPBank(), 1);
    {
        APRecurFileObj recurs(0);
        recurs.rec()->initializeRecord();
        EXPECT_EQ(recurs.apRec()->getShort("BANK"), 1);
        EXPECT_EQ(recurs.apRec()->getChar("HOLD"), 'N');
        EXPECT_EQ(recurs.apRec()->getMoney("AMT"), 0.0);
    }
    {
        APBankFileObj banks(0);
        // Bank 7 is added ahead of 3, so the later answer of 3 shows that the lowest number is
        // taken and not the first one filed.
        for (int16_t bank : {7, 3}) {
            banks.rec()->initializeRecord();
            EXPECT_TRUE(banks.apRec()->getBool("USE_L1572"));
            banks.apRec()->setShort("BANK", bank);
            ASSERT_TRUE(banks.addRecordPF());
        }
    }
    EXPECT_EQ(get1stAPBank(), 3);
    InvoiceFileObj invoices(nullptr, 0);
    invoices.rec()->initializeRecord();
    EXPECT_EQ(invoices.apRec()->getShort("BANK"), 3);
    // The two kinds of record start with different holds: 'P' on an invoice, but 'N' on the
    // recurring entry above.
    EXPECT_EQ(invoices.apRec()->getChar("HOLD"), 'P');
    EXPECT_EQ(invoices.apRec()->getChar("SAVE_PURGE"), 'S');
    EXPECT_EQ(invoices.apRec()->getChar("AUTO_MANUAL"), 'A');
    EXPECT_EQ(invoices.apRec()->date("INV_DATE").getDateStr4(), DateFld(0).getDateStr4());
    EXPECT_TRUE(invoices.apRec()->date("DUE_DATE").isEmpty());
}

TEST_F(PayablesFolderTest, ABillingRecordIsLinkedOnceAndTheBillingFilesDeleteItsLink) {
    // Connects the billing side's delete call to the payables file. This is state outside the
    // test, which is why it is cleared again at the end.
    installLedgerLinks();
    APCostFileObj links(nullptr, 0);
    // The client is the same in every call, so the file letter and number alone decide whether a
    // link counts as a duplicate.
    auto add = [&](char file, int32_t seq) {
        links.rec()->initializeRecord();
        links.apRec()->setText("CLIENT_ID", "10.01");
        links.apRec()->setChar("W9_FILE", file);
        links.apRec()->setLong("W9_SEQNO", seq);
        return links.addRecordPF();
    };
    links.rec()->initializeRecord();
    EXPECT_EQ(links.apRec()->date("DATE").getDateStr4(), DateFld(0).getDateStr4());
    EXPECT_EQ(links.apRec()->getMoney("AMOUNT"), 0.0);
    EXPECT_TRUE(links.apRec()->fld("CLIENT_ID").isEmpty());
    ASSERT_TRUE(add('C', 5));
    // Number 5 is accepted again under another letter, and 'C' again with number 6. Just the
    // repeated pair 'C', 5 is refused, so the count stays at 3.
    ASSERT_TRUE(add('A', 5));
    ASSERT_TRUE(add('C', 6));
    EXPECT_FALSE(add('C', 5));
    EXPECT_EQ(links.recordCount(), 3);

    // The billing files' delete of cost 5 reaches the payables side.
    deletePayablesCostLinks('C', 5);
    // 'A' 5 and 'C' 6 are left, so the delete matched letter and number together; matching on
    // either alone would have taken one of these as well.
    EXPECT_EQ(column(links, 3, "W9_SEQNO"), (V{"5", "6"}));
    EXPECT_EQ(column(links, 3, "W9_FILE"), (V{"A", "C"}));
    // A pair that has no link is accepted quietly and removes nothing.
    deletePayablesCostLinks('C', 77);
    EXPECT_EQ(links.recordCount(), 2);
    setLedgerLinks(nullptr);
}

// One table drives the three file classes through the same calls. Modes 1 and 4 give fixed
// answers, mode 2 judges the id in the current record, and mode 3 writes the log line and returns
// an answer that differs by file.
TEST_F(PayablesFolderTest, TheBadDataHooksJudgeTheVendorId) {
    VendorFileObj vendors(0);
    InvoiceFileObj invoices(nullptr, 0);
    APRecurFileObj recurs(0);
    const struct {
        const char* vendor;
        bool bad;
    } ids[] = {{"100.00", false}, {"1234567.00", true}, {"12.345", true}};
    const struct {
        APFileObj* file;
        const char* line;
        int answer3;
    } files[] = {
        {&vendors, "Vendor File: Invalid Record has been deleted.  Vendor = ", 1},
        {&invoices, "VYB Invoice File: Invalid Record has been deleted.  Vendor = ", 0},
        {&recurs, "VYB Recurring Entry File: Invalid Record has been deleted.  Vendor = ", 0},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.line);
        EXPECT_EQ(f.file->delBadData(1, 0), 1);
        EXPECT_EQ(f.file->delBadData(4, 0), 0);
        for (const auto& id : ids) {
            SCOPED_TRACE(id.vendor);
            f.file->rec()->initializeRecord();
            // The bytes are written straight into the field's buffer, so that ids the hook should
            // reject get there without going through setText.
            std::memcpy(f.file->apRec()->fld("VENDOR").getBufPtr(), "         ", 9);
            const std::string text(id.vendor);
            // Places the id at the right of nine bytes. "100.00" has six characters and starts at
            // offset 9 - 6 = 3; "1234567.00" has ten, so it starts at 0 and loses its last
            // character.
            std::memcpy(f.file->apRec()->fld("VENDOR").getBufPtr() + 9 - std::min<size_t>(9, text.size()),
                        text.data(), std::min<size_t>(9, text.size()));
            EXPECT_EQ(f.file->delBadData(2, 0), id.bad ? 1 : 0);
        }
        f.file->rec()->initializeRecord();
        f.file->apRec()->setText("VENDOR", "100.00");
        std::ostringstream log;
        int answer = -1;
        // The form that takes a stream is called on the concrete class. The answer starts at -1,
        // which no row expects, so a file matching none of the three casts would fail the check.
        if (auto* v = dynamic_cast<VendorFileObj*>(f.file)) answer = v->delBadData(3, log);
        if (auto* i = dynamic_cast<InvoiceFileObj*>(f.file)) answer = i->delBadData(3, log);
        if (auto* r = dynamic_cast<APRecurFileObj*>(f.file)) answer = r->delBadData(3, log);
        EXPECT_EQ(answer, f.answer3);
        EXPECT_EQ(log.str(), std::string(f.line) + "       100.00\n");
    }
}

TEST_F(PayablesFolderTest, TheTrustBankSearchFindsByNumberAndKeepsTheCallersIndex) {
    {
        BankFileObj banks(0);
        for (int16_t b : {2, 5}) {
            banks.rec()->initializeRecord();
            banks.apRec()->setShort("BANK", b);
            // Gives 2 * 100.25 = 200.50 for bank 2 and 5 * 100.25 = 501.25 for bank 5, so each
            // balance tells which record was found.
            banks.apRec()->setMoney("CURR_BAL", b * 100.25);
            banks.apRec()->setText("GL_Journal", "3");
            ASSERT_TRUE(banks.addRecordPF());
        }
    }
    BankFileObj banks(0);
    EXPECT_EQ(banks.foundBalance.cvtToDouble(), 0.0);
    // An index is chosen beforehand so that the check after the search can tell whether searchBank
    // put it back.
    banks.setIndex(0);
    EXPECT_EQ(banks.searchBank(5), 1);
    EXPECT_EQ(banks.apRec()->getShort("BANK"), 5);
    EXPECT_DOUBLE_EQ(banks.foundBalance.cvtToDouble(), 501.25);
    EXPECT_EQ(banks.currentIndex(), 0);
    EXPECT_EQ(banks.searchBank(3), 0);
    // A search that finds nothing returns 0 and leaves the balance of the last hit, here bank 5's.
    // Callers must look at the result before they use foundBalance.
    EXPECT_DOUBLE_EQ(banks.foundBalance.cvtToDouble(), 501.25);
    EXPECT_EQ(banks.searchBank(2), 1);
    EXPECT_DOUBLE_EQ(banks.foundBalance.cvtToDouble(), 200.5);
    // The mixed-case names are stored as written and found ignoring case.
    EXPECT_EQ(banks.rec()->fldRef("gl_journal").cvtToStr(), std::string("3"));
    EXPECT_EQ(trBankFileDef().getFldDefByDefault(7)->name, "GL_Journal");
}

}  // namespace
