// The dependent locks: an invoice and its distribution lines count as locked
// through their vendor, a recurring entry's lines through the entry, and a
// cost link through its billing client.
#include <gtest/gtest.h>

#include "ap_fixtures.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apvendor.h"

namespace {

using aptest::PayablesFolderTest;

TEST_F(PayablesFolderTest, InvoicesAndTheirLinesAreLockedThroughTheirVendor) {
    VendorFileObj vendors(0);
    addVendor(vendors, "100.00", "Office Supply");
    addVendor(vendors, "200.00", "Courier");
    InvoiceFileObj invoices(&vendors, 0);
    const uint32_t a = addInvoice(invoices, "100.00", "A-1", 1.0);
    const uint32_t b = addInvoice(invoices, "200.00", "B-1", 1.0);
    APInvGLFileObj lines(&invoices, 0);
    lines.rec()->initializeRecord();
    lines.apRec()->setLong("INV_SEQNO", int32_t(a));

    ASSERT_TRUE(invoices.readSeqNo(a));
    EXPECT_FALSE(invoices.isRecordLocked(1));
    EXPECT_FALSE(lines.isRecordLocked(1));
    // Locking the invoice locks its vendor (the caller has it current), and
    // reads the invoice again.
    ASSERT_TRUE(vendors.searchMain("100.00"));
    ASSERT_TRUE(invoices.readSeqNo(b));
    ASSERT_TRUE(invoices.lockRecord(0, nullptr, a));
    EXPECT_EQ(invoices.apRec()->text("INVOICE"), "A-1");
    EXPECT_TRUE(vendors.isRecordLocked(1));
    EXPECT_TRUE(invoices.isRecordLocked(1));
    EXPECT_TRUE(lines.isRecordLocked(1));
    EXPECT_TRUE(lines.isRecordLocked(2));
    // A line of another invoice, or with another invoice current, is not.
    lines.apRec()->setLong("INV_SEQNO", int32_t(b));
    EXPECT_FALSE(lines.isRecordLocked(1));
    lines.apRec()->setLong("INV_SEQNO", int32_t(a));
    ASSERT_TRUE(invoices.readSeqNo(b));
    EXPECT_FALSE(invoices.isRecordLocked(1));
    EXPECT_FALSE(lines.isRecordLocked(1));
    ASSERT_TRUE(invoices.readSeqNo(a));
    invoices.unlockRecord();
    EXPECT_FALSE(invoices.isRecordLocked(1));
    EXPECT_FALSE(lines.isRecordLocked(1));

    // Without an invoice file, or one without a vendor file, nothing is locked.
    APInvGLFileObj alone(nullptr, 0);
    alone.rec()->initializeRecord();
    EXPECT_FALSE(alone.isRecordLocked(1));
    InvoiceFileObj noVendor(nullptr, 0);
    EXPECT_FALSE(noVendor.isRecordLocked(1));
    EXPECT_FALSE(noVendor.lockRecord(0));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(PayablesFolderTest, RecurringLinesAreLockedThroughTheirEntry) {
    APRecurFileObj recurs(0);
    recurs.rec()->initializeRecord();
    recurs.apRec()->setText("VENDOR", "100.00");
    ASSERT_TRUE(recurs.addRecordPF());
    const uint32_t seq = recurs.getCurrSeqNo();
    APRecurGLFileObj lines(&recurs, 0);
    lines.rec()->initializeRecord();
    lines.apRec()->setLong("RECUR_SEQNO", int32_t(seq));
    EXPECT_FALSE(lines.isRecordLocked(1));
    ASSERT_TRUE(recurs.lockRecord(0));
    EXPECT_TRUE(lines.isRecordLocked(1));
    lines.apRec()->setLong("RECUR_SEQNO", int32_t(seq + 1));
    EXPECT_FALSE(lines.isRecordLocked(1));
    recurs.unlockRecord();
    APRecurGLFileObj alone(nullptr, 0);
    alone.rec()->initializeRecord();
    EXPECT_FALSE(alone.isRecordLocked(1));
}

TEST_F(PayablesFolderTest, CostLinksAreLockedThroughTheirClient) {
    aptest::StandInClient clients(0);
    ASSERT_TRUE(clients.add("10.01"));
    ASSERT_TRUE(clients.add("20.01"));
    APCostFileObj links(&clients, 0);
    links.rec()->initializeRecord();
    links.apRec()->setText("CLIENT_ID", "10.01");
    ASSERT_TRUE(clients.searchMain("10.01"));
    EXPECT_FALSE(links.isRecordLocked(1));
    ASSERT_TRUE(clients.lockRecord(0));
    EXPECT_TRUE(links.isRecordLocked(1));
    links.apRec()->setText("CLIENT_ID", "20.01");
    EXPECT_FALSE(links.isRecordLocked(1));
    clients.unlockRecord();
}

}  // namespace
