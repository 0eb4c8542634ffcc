// Another program of the suite holding a record that a delete would need: the
// delete is refused and leaves every byte of every file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ap_fixtures.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apvendor.h"
#include "records/ctengine.h"

namespace {

using aptest::PayablesFolderTest;

// Each test files its records inside an inner block, so that its file objects are gone before the
// helper closes the database and forks. The contested lock then belongs to a separate process, and
// the snapshot and comparison both run on the parent's side while the child sits on its lock.
class TwoProgramTest : public PayablesFolderTest {
protected:
    // The payables and billing data files, by name.
    std::map<std::string, std::string> dataFiles() const {
        // The map keeps the names sorted, so two snapshots compare equal whatever order the
        // directory listing comes in.
        std::map<std::string, std::string> out;
        for (const std::string& name : testsupport::namesIn(tmp_.path())) {
            const bool data = name.size() > 4 && (name.ends_with(".dat") || name.ends_with(".idx"));
            // Searching backwards from position 0 makes this a prefix test: "q9recgl.dat" is
            // taken, while a name with q9 further along is not.
            if (data && (name.rfind("q9", 0) == 0 || name.rfind("w9", 0) == 0)) out[name] = fileBytes(name);
        }
        return out;
    }

    // Every data file as it was, by name first, then byte for byte.
    void expectUnchanged(const std::map<std::string, std::string>& before) const {
        const auto after = dataFiles();
        std::vector<std::string> namesBefore, namesAfter;
        for (const auto& [name, bytes] : before) namesBefore.push_back(name);
        for (const auto& [name, bytes] : after) namesAfter.push_back(name);
        // The name lists must agree before the bytes are compared. A mismatch returns from this
        // helper here, so the lookup by name below cannot throw for a file that has gone.
        ASSERT_EQ(namesAfter, namesBefore);
        // Comparing inside EXPECT_TRUE makes a failure print the file's name instead of its binary
        // contents.
        for (const auto& [name, bytes] : before) EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }

    // Runs `hold` in another program, which keeps what it locked until `act`
    // has run here; true when the other program took its lock.
    void whileAnotherProgramHolds(const std::function<bool()>& hold, const std::function<void()>& act) {
        // The database is closed before the fork so that parent and child each open it for
        // themselves, rather than both going on with one inherited open state.
        closeDatabase(true, true);
        // One pipe for each direction: the child reports on the first once it has tried its lock,
        // and waits on the second until the parent is finished.
        int toParent[2];
        int toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            initializeDatabase(true);
            // A failed hold still goes on to write its byte, so the parent is not left waiting.
            // The failure travels in the exit status instead: 1 for the lock, 2 for the write, 3
            // for the read.
            int status = hold() ? 0 : 1;
            char c = 'L';
            if (::write(toParent[1], &c, 1) != 1) status = 2;
            // This blocking read is what keeps the child alive, and its lock held, while the
            // parent acts.
            if (::read(toChild[0], &c, 1) != 1) status = 3;
            ::_exit(status);
        }
        initializeDatabase(true);
        char c = 0;
        // Waits until the child has tried its lock. Without this the action could run first and
        // find the record free.
        ASSERT_EQ(::read(toParent[0], &c, 1), 1);
        // An ASSERT that fails inside the action returns from that lambda alone, so the release
        // byte below is still sent and the child can end.
        act();
        c = 'X';
        ASSERT_EQ(::write(toChild[1], &c, 1), 1);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 0 shows that the child really had its lock. Without it, a refusal seen by the
        // action would prove nothing about the other program.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
    }
};

// The invoice is linked to two clients and the child holds the second, 20.01. The delete must
// return false, keep the invoice and its links, and let go of the client it had already locked.
TEST_F(TwoProgramTest, AnInvoiceDeleteIsRefusedWhileAnotherProgramHoldsALinkedClient) {
    globalsAP().billingLinkSw = true;
    globalsAP().glLinkSw = true;
    uint32_t invoiceSeq = 0;
    {
        aptest::StandInClient clients(0);
        ASSERT_TRUE(clients.add("10.01"));
        ASSERT_TRUE(clients.add("20.01"));
        VendorFileObj vendors(0);
        addVendor(vendors, "100.00", "Office Supply");
        InvoiceFileObj invoices(&vendors, 0);
        invoiceSeq = addInvoice(invoices, "100.00", "A-1", 10.0);
        APCostFileObj links(nullptr, 0);
        for (const char* client : {"10.01", "20.01"}) {
            links.rec()->initializeRecord();
            links.apRec()->setText("CLIENT_ID", client);
            links.apRec()->setLong("INV_SEQNO", int32_t(invoiceSeq));
            links.apRec()->setChar("W9_FILE", 'A');
            // Client 10.01 gets number 1 and 20.01 gets number 2. The numbers must differ because
            // a second link with the same W9_FILE and W9_SEQNO is refused.
            links.apRec()->setLong("W9_SEQNO", client[0] == '1' ? 1 : 2);
            ASSERT_TRUE(links.addRecordPF());
        }
        // The distribution line gives the delete a dependent record in another file, so the byte
        // comparison covers that one too.
        APInvGLFileObj lines(&invoices, 0);
        lines.rec()->initializeRecord();
        lines.apRec()->setLong("INV_SEQNO", int32_t(invoiceSeq));
        ASSERT_TRUE(lines.addRecordPF());
    }
    // Declared outside the lambda so that the file object, and the lock it took, outlive the call
    // to hold. The child assigns its own copy after the fork; the parent's pointer stays null.
    std::unique_ptr<aptest::StandInClient> held;
    whileAnotherProgramHolds(
        [&] {
            // The second linked client: the first one's lock is taken and must
            // be given back.
            held = std::make_unique<aptest::StandInClient>(0);
            return held->searchMain("20.01") && held->lockRecord(CT_LOCK_NOWAIT);
        },
        [&] {
            // Taken after the child has its lock and before this side opens a file object, so a
            // difference found later comes from the attempted delete.
            const auto before = dataFiles();
            {
                VendorFileObj vendors(0);
                ASSERT_TRUE(vendors.searchMain("100.00"));
                // An invoice is locked through its vendor, so the caller makes the vendor current
                // and locks it before asking for the delete.
                ASSERT_TRUE(vendors.lockRecord(0));
                InvoiceFileObj invoices(&vendors, 0);
                ASSERT_TRUE(invoices.readSeqNo(invoiceSeq));
                EXPECT_FALSE(invoices.deleteRecord());
                vendors.unlockRecord();
                EXPECT_EQ(invoices.recordCount(), 1);
            }
            // Both file objects were destroyed at the end of the block above, so the comparison
            // also covers anything written as they close.
            expectUnchanged(before);
            // The first client was let go again.
            aptest::StandInClient clients(0);
            ASSERT_TRUE(clients.searchMain("10.01"));
            EXPECT_TRUE(clients.lockRecord(CT_LOCK_NOWAIT));
            clients.unlockRecord();
        });
}

// A vendor's delete takes its recurring entries along, so it needs them all. With "Water" held by
// the child, neither the vendor, its invoice nor "Rent" may go.
TEST_F(TwoProgramTest, AVendorDeleteIsRefusedWhileAnotherProgramHoldsOneOfItsRecurringEntries) {
    globalsAP().glLinkSw = true;
    uint32_t second = 0;
    {
        VendorFileObj vendors(0);
        addVendor(vendors, "100.00", "Office Supply");
        InvoiceFileObj invoices(&vendors, 0);
        addInvoice(invoices, "100.00", "A-1", 10.0);
        APRecurFileObj recurs(0);
        for (const char* desc : {"Rent", "Water"}) {
            recurs.rec()->initializeRecord();
            recurs.apRec()->setText("VENDOR", "100.00");
            recurs.apRec()->setText("DESC", desc);
            ASSERT_TRUE(recurs.addRecordPF());
        }
        // Read after the loop, so this is the number of the last entry added, "Water".
        second = recurs.getCurrSeqNo();
    }
    std::unique_ptr<APRecurFileObj> held;
    whileAnotherProgramHolds(
        [&] {
            held = std::make_unique<APRecurFileObj>(0);
            return held->readSeqNo(second) && held->lockRecord(CT_LOCK_NOWAIT);
        },
        [&] {
            const auto before = dataFiles();
            {
                VendorFileObj vendors(0);
                ASSERT_TRUE(vendors.searchMain("100.00"));
                ASSERT_TRUE(vendors.lockRecord(0));
                EXPECT_FALSE(vendors.deleteRecord());
                vendors.unlockRecord();
                EXPECT_EQ(vendors.recordCount(), 1);
            }
            expectUnchanged(before);
            // The entry locked first was let go again.
            APRecurFileObj recurs(0);
            // Only the second entry's number was kept, so the other one is reached by stepping to
            // the front of index 1.
            recurs.setIndex(1);
            ASSERT_TRUE(recurs.stepRecord(CT_FIRST));
            EXPECT_TRUE(recurs.lockRecord(CT_LOCK_NOWAIT));
            recurs.unlockRecord();
        });
}

// The vendor's second invoice has a link to a client the other program holds:
// the first invoice must not go either.
TEST_F(TwoProgramTest, AVendorDeleteIsRefusedWhileAnotherProgramHoldsAClientOfOneOfItsInvoices) {
    globalsAP().billingLinkSw = true;
    {
        aptest::StandInClient clients(0);
        ASSERT_TRUE(clients.add("10.01"));
        VendorFileObj vendors(0);
        addVendor(vendors, "100.00", "Office Supply");
        InvoiceFileObj invoices(&vendors, 0);
        addInvoice(invoices, "100.00", "A-1", 10.0);
        // Just this second invoice gets a link; A-1 has none and could be deleted by itself. The
        // final count of 2 therefore shows that the vendor's delete did not remove A-1 before it
        // was stopped at A-2.
        const uint32_t second = addInvoice(invoices, "100.00", "A-2", 20.0);
        APCostFileObj links(nullptr, 0);
        links.rec()->initializeRecord();
        links.apRec()->setText("CLIENT_ID", "10.01");
        links.apRec()->setLong("INV_SEQNO", int32_t(second));
        links.apRec()->setChar("W9_FILE", 'A');
        links.apRec()->setLong("W9_SEQNO", 1);
        ASSERT_TRUE(links.addRecordPF());
    }
    std::unique_ptr<aptest::StandInClient> held;
    whileAnotherProgramHolds(
        [&] {
            held = std::make_unique<aptest::StandInClient>(0);
            return held->searchMain("10.01") && held->lockRecord(CT_LOCK_NOWAIT);
        },
        [&] {
            const auto before = dataFiles();
            VendorFileObj vendors(0);
            ASSERT_TRUE(vendors.searchMain("100.00"));
            ASSERT_TRUE(vendors.lockRecord(0));
            EXPECT_FALSE(vendors.deleteRecord());
            vendors.unlockRecord();
            expectUnchanged(before);
            InvoiceFileObj invoices(&vendors, 0);
            EXPECT_EQ(invoices.recordCount(), 2);
        });
}

}  // namespace
