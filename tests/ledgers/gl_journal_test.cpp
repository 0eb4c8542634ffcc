// The journal over real files: its postings through the account file, the
// batch numbering and creation stamps of new entries, the per-user
// verification list with its folding, the refusals that change nothing, and
// the deletion of an account with its entries.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "files/globallock.h"
#include "gl_fixtures.h"
#include "records/ctengine.h"

namespace {

using namespace ledgertest;

// One verification record as a plain value. Equality covers every member, and amounts compare
// exactly, which works because the tests use amounts a double holds exactly.
struct Verif {
    std::string user;
    char mode;
    uint32_t recno;
    double amount;
    int32_t w9seq;
    std::string acctName;
    bool operator==(const Verif&) const = default;
};
// Lets a failed comparison print the records readably instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Verif& v) {
    return os << v.user << " " << v.mode << " " << v.recno << " " << v.amount << " " << v.w9seq << " "
              << v.acctName;
}

class GLJournalTest : public GLClientFolderTest {
protected:
    void SetUp() override {
        GLClientFolderTest::SetUp();
        // Closed through May 2011 with a fiscal year starting in January, so in balances()
        // position 0 is January 2011 and position 5 is June.
        loadLog(5, 11, 1);
        addAccount("1010.00", 'A', 'D', "Operating Cash");
        addAccount("1020.00", 'A', 'D', "Payroll Cash");
        addAccount("4000.00", 'I', 'C', "Fees");
        addAccount("3900.00", 'R', 'C', "Retained");
    }
    // The verification list by user, each user's records in the order made.
    std::vector<Verif> verifs() {
        std::vector<Verif> out;
        JrnlVerifFileObj file(0);
        // Index 1 groups the list by user, which is why the expected lists below show all of
        // ALICE's records before BOB's.
        file.setIndex(1);
        for (bool ok = file.stepRecord(CT_FIRST); ok; ok = file.stepRecord(CT_NEXT)) {
            CtRecObj& r = *file.verifRec();
            out.push_back({r.fldRef("USER_ID").cvtToStr(), r.fldRef("MODE").cvtToStr()[0],
                           uint32_t(r.fldRef("RECNO").cvtToDouble()), r.fldRef("AMT").cvtToDouble(),
                           int32_t(r.fldRef("W9_SEQNO").cvtToDouble()), r.fldRef("ACCT_NAME").cvtToStr()});
        }
        return out;
    }
    // Every record of a client file, in record-number order.
    std::vector<std::string> records(const std::string& base) {
        std::unique_ptr<engine::DataFile> f;
        // Opened through the engine, below the record model, so the bytes compared are those
        // stored. A fatal assertion cannot be used in a function that returns a value, hence the
        // null test that follows.
        EXPECT_EQ(ctSession()->open(engine::Paths::forBase(native("gl1/" + base)), {}, &f), engine::kOk);
        std::vector<std::string> out;
        if (!f) return out;
        std::string bytes;
        // Any code other than kOk ends the loop, so an error while stepping looks like the end of
        // the file.
        for (int rc = f->step(0, engine::Step::First, &bytes); rc == engine::kOk;
             rc = f->step(0, engine::Step::Next, &bytes))
            out.push_back(bytes);
        return out;
    }
    using Snapshot = std::map<std::string, std::vector<std::string>>;
    Snapshot snapshot() {
        Snapshot s;
        // The account, journal and verification files are the ones a posting writes. Comparing two
        // snapshots compares every record byte for byte; the client's log is not included.
        for (const char* base : {"k9mstr", "k9trans", "k9verif"}) s[base] = records(base);
        return s;
    }
};

TEST_F(GLJournalTest, NewEntriesAreStampedAndBatchedAndPosted) {
    // A day later than the entries' own date of June 2, so the CREATE_DATE check can tell the
    // clock's date from the entry's.
    clock_.setLocalTime({.year = 2011, .month = 6, .dayOfWeek = 5, .day = 3, .hour = 14, .minute = 30});
    JournalFileObj file(0);
    // Zero asks for a new batch: the first add puts its own record number here, and later adds
    // through the same object take that number over.
    file.batchNo = 0;
    fillEntry(*file.jrnlRec(), "1010.00", day(6, 2, 11), 'D', 12.50);
    ASSERT_TRUE(file.addRecord());
    const uint32_t first = file.getCurrSeqNo();
    EXPECT_EQ(file.batchNo, int32_t(first));
    fillEntry(*file.jrnlRec(), "1020.00", day(6, 2, 11), 'C', 12.50);
    ASSERT_TRUE(file.addRecord());
    const uint32_t second = file.getCurrSeqNo();

    // A second object, so the checks see what was stored and not what the adding object still has
    // in memory.
    JournalFileObj reader(0);
    for (uint32_t seq : {first, second}) {
        ASSERT_TRUE(reader.readSeqNo(seq));
        CtRecObj& r = *reader.jrnlRec();
        // The first entry carries its own number as its batch, and the second carries the first
        // one's.
        EXPECT_EQ(r.fldRef("BATCH").cvtToDouble(), double(first));
        EXPECT_EQ(std::string(r.fldRef("USER_ID").cvtToStr()), "ALICE");
        EXPECT_EQ(std::string(r.fldRef("CREATE_DATE").cvtToStr()), "06/03/2011");
        EXPECT_FALSE(r.fldRef("CREATE_TIME").isEmpty());
        EXPECT_EQ(std::string(r.fldRef("SOURCE").cvtToStr()), "B");
        EXPECT_EQ(r.fldRef("RECEIPT_TYPE").cvtToDouble(), -1);
    }
    EXPECT_DOUBLE_EQ(balances("1010.00")[5], 12.50);
    // A credit lowers an account with a debit balance, so 12.50 is posted as a negative amount.
    EXPECT_DOUBLE_EQ(balances("1020.00")[5], -12.50);

    // Without batches the caller's BATCH stays.
    JournalFileObj plain(0);
    fillEntry(*plain.jrnlRec(), "1010.00", day(6, 2, 11), 'D', 1.00);
    plain.jrnlRec()->fldRef("BATCH").cvtFromStr("77");
    ASSERT_TRUE(plain.addRecord());
    // A new object starts at -1, which means no batching, and the add leaves it so.
    EXPECT_EQ(plain.batchNo, -1);
    ASSERT_TRUE(reader.readSeqNo(plain.getCurrSeqNo()));
    EXPECT_EQ(reader.jrnlRec()->fldRef("BATCH").cvtToDouble(), 77);
}

// Each change goes through a fresh object that first reads the entry, then alters one field and
// updates. The balances show what was reposted, and the verification list shows the trail.
TEST_F(GLJournalTest, ChangesRepostOnlyWhatMovesAndAreRecordedWithTheOldValues) {
    const uint32_t seq = addEntry("1010.00", day(4, 10, 11), 'D', 30.00, "first");
    ASSERT_NE(seq, 0u);
    // The description only: balances stay, both change records are written.
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(seq));
        file.jrnlRec()->fldRef("DESC").cvtFromStr("renamed");
        ASSERT_TRUE(file.updateRecord());
    }
    // Position 3 is April, the month of the entry. A second posting would show 60.00 here.
    EXPECT_DOUBLE_EQ(balances("1010.00")[3], 30.00);
    // To another account: off the old one, onto the new one.
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(seq));
        file.jrnlRec()->fldRef("ACCT").cvtFromStr("1020.00");
        // Leaves two 'C' records, the new state first and then the old, so Payroll Cash stands
        // before Operating Cash in the last pair below.
        ASSERT_TRUE(file.updateRecord());
    }
    // All 36 months are compared, because an asset posting also reaches the months after the
    // entry's own.
    EXPECT_EQ(balances("1010.00"), std::vector<double>(36, 0.0));
    EXPECT_DOUBLE_EQ(balances("1020.00")[3], 30.00);
    // The April amount is still there in June: an asset balance carries forward.
    EXPECT_DOUBLE_EQ(balances("1020.00")[5], 30.00);
    // The 'A' record follows the last change; each change leaves its two records.
    EXPECT_EQ(verifs(), (std::vector<Verif>{{"ALICE", 'A', seq, 30.00, 0, "Payroll Cash"},
                                            {"ALICE", 'C', seq, 30.00, 0, "Operating Cash"},
                                            {"ALICE", 'C', seq, 30.00, 0, "Operating Cash"},
                                            {"ALICE", 'C', seq, 30.00, 0, "Payroll Cash"},
                                            {"ALICE", 'C', seq, 30.00, 0, "Operating Cash"}}));
}

// Follows three entries: a is changed by its own author, b is deleted by someone else, and c is
// deleted by its author. Only the author's own later work alters the 'A' record.
TEST_F(GLJournalTest, ChangesAndDeletionsFoldIntoTheSameUsersAddRecord) {
    const uint32_t a = addEntry("1010.00", day(4, 10, 11), 'D', 30.00);
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(a));
        file.jrnlRec()->fldRef("AMT").cvtFromStr("45.00");
        // The 'A' record now says 45.00, and the pair of 'C' records holds 45.00 and then 30.00.
        ASSERT_TRUE(file.updateRecord());
    }
    const uint32_t b = addEntry("1010.00", day(4, 11, 11), 'D', 5.00);
    const uint32_t c = addEntry("1010.00", day(4, 12, 11), 'D', 7.00);
    // Another user deletes b: her 'D' stands beside Alice's untouched 'A'.
    gv->gvUserId = "BOB";
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(b));
        ASSERT_TRUE(file.deleteRecord());
    }
    // Alice deletes c: her 'A' record keeps its fields with no amount.
    gv->gvUserId = "ALICE";
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(c));
        ASSERT_TRUE(file.deleteRecord());
    }
    const std::string cash = "Operating Cash";
    // For c, the 'A' record drops to 0.00 with W9_SEQNO at -1, while the 'D' record keeps the 7.00
    // that was deleted.
    EXPECT_EQ(verifs(), (std::vector<Verif>{{"ALICE", 'A', a, 45.00, 0, cash},
                                            {"ALICE", 'C', a, 45.00, 0, cash},
                                            {"ALICE", 'C', a, 30.00, 0, cash},
                                            {"ALICE", 'A', b, 5.00, 0, cash},
                                            {"ALICE", 'A', c, 0.00, -1, cash},
                                            {"ALICE", 'D', c, 7.00, 0, cash},
                                            {"BOB", 'D', b, 5.00, 0, cash}}));
    // 30 became 45, then 5 and 7 were added and taken off again, which leaves 45.
    EXPECT_DOUBLE_EQ(balances("1010.00")[5], 45.00);
}

TEST_F(GLJournalTest, IncomeEntriesMoveTheRetainedEarningsAccountWithThem) {
    const uint32_t seq = addEntry("4000.00", day(2, 1, 11), 'C', 100.00);
    EXPECT_DOUBLE_EQ(balances("4000.00")[1], 100.00);
    // Income stays in its own month, so March is zero, whereas retained earnings carry the 100.00
    // on through June.
    EXPECT_DOUBLE_EQ(balances("4000.00")[2], 0.00);
    EXPECT_DOUBLE_EQ(balances("3900.00")[1], 100.00);
    EXPECT_DOUBLE_EQ(balances("3900.00")[5], 100.00);
    JournalFileObj file(0);
    ASSERT_TRUE(file.readSeqNo(seq));
    ASSERT_TRUE(file.deleteRecord());
    // The deletion has to take back both postings, the income account's and the one to retained
    // earnings.
    EXPECT_EQ(balances("4000.00"), std::vector<double>(36, 0.0));
    EXPECT_EQ(balances("3900.00"), std::vector<double>(36, 0.0));
}

TEST_F(GLJournalTest, WhatCannotBePostedIsRefusedAndChangesNothing) {
    const uint32_t seq = addEntry("4000.00", day(4, 1, 11), 'C', 10.00);
    // Taken after one good entry, so every refusal below is measured against files that already
    // hold a posting.
    const Snapshot before = snapshot();

    // An entry to an account that does not exist.
    EXPECT_EQ(addEntry("9999.00", day(4, 1, 11), 'D', 1.00), 0u);
    EXPECT_EQ(snapshot(), before);
    // A change onto an account that does not exist.
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(seq));
        file.jrnlRec()->fldRef("ACCT").cvtFromStr("9999.00");
        EXPECT_FALSE(file.updateRecord());
    }
    EXPECT_EQ(snapshot(), before);

    // Another program holds the retained-earnings account.
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("gl1/k9mstr")), {}, &other), engine::kOk);
    int64_t offset = 0;
    {
        AccountFileObj accounts(0);
        ASSERT_TRUE(accounts.searchAcct("3900.00"));
        // The engine locks by file offset and not by record number, so the account is looked up
        // here only for its position.
        offset = accounts.getCurrOffset();
    }
    ASSERT_EQ(other->lock(offset), engine::kOk);
    // The fake clock does not move by itself. This interface advances it while a lock is awaited,
    // which lets the wait end in a Cancel. It is declared before the scope object so that it
    // outlives it.
    TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    // Drops earlier codes, so that those found at the end come from the three refused operations.
    handler_.clear();
    // The fees account itself is free; the entry is refused because income must also post to the
    // locked retained-earnings account.
    EXPECT_EQ(addEntry("4000.00", day(4, 2, 11), 'C', 2.00), 0u);
    {
        JournalFileObj file(0);
        ASSERT_TRUE(file.readSeqNo(seq));
        file.jrnlRec()->fldRef("AMT").cvtFromStr("11.00");
        EXPECT_FALSE(file.updateRecord());
        // Read again because the record in memory still holds the refused 11.00.
        ASSERT_TRUE(file.readSeqNo(seq));
        EXPECT_FALSE(file.deleteRecord());
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(handler_.codes().empty());  // the user was told of each wait given up
    // A refusal must also give back the ledger-wide lock, or later postings would find it held.
    EXPECT_FALSE(glLockObj().isLocked());
    ASSERT_EQ(other->unlock(offset), engine::kOk);
}

TEST_F(GLJournalTest, AnEntryOfAVanishedAccountIsDeletedWithoutPosting) {
    const uint32_t seq = addEntry("1020.00", day(4, 1, 11), 'D', 8.00);
    {
        // The account goes behind the journal's back.
        AccountFileObj accounts(0);
        ASSERT_TRUE(accounts.searchAcct("1020.00"));
        ASSERT_TRUE(accounts.lockRecord(0));
        // The qualified call goes straight to the base class and skips the account file's own
        // deletion, which would take the journal entries along.
        ASSERT_TRUE(accounts.CtFileObj::deleteRecord());
        accounts.unlockRecord();
    }
    const std::vector<double> cash = balances("1010.00");
    JournalFileObj file(0);
    ASSERT_TRUE(file.readSeqNo(seq));
    ASSERT_TRUE(file.deleteRecord());
    EXPECT_FALSE(file.readSeqNo(seq));
    EXPECT_EQ(balances("1010.00"), cash);
    // The list has only ALICE's records, so the last one is the deletion just made. Its account
    // name is blank because there is no account left to take it from.
    EXPECT_EQ(verifs().back(), (Verif{"ALICE", 'D', seq, 8.00, 0, ""}));
}

TEST_F(GLJournalTest, DeletingAnAccountTakesItsEntriesFirst) {
    addEntry("4000.00", day(3, 1, 11), 'C', 10.00);
    addEntry("4000.00", day(4, 1, 11), 'C', 20.00);
    addEntry("4000.00", day(5, 1, 11), 'C', 30.00);
    const uint32_t kept = addEntry("1010.00", day(5, 1, 11), 'D', 60.00);
    // 10, 20 and 30 from March, April and May have all carried into June.
    EXPECT_DOUBLE_EQ(balances("3900.00")[5], 60.00);
    {
        AccountFileObj accounts(0);
        ASSERT_TRUE(accounts.searchAcct("4000.00"));
        ASSERT_TRUE(accounts.deleteRecord());
    }
    // An account that is not found gives an empty list, whereas one without postings gives 36
    // zeros.
    EXPECT_TRUE(balances("4000.00").empty());
    EXPECT_EQ(balances("3900.00"), std::vector<double>(36, 0.0));
    JournalFileObj journal(0);
    EXPECT_EQ(journal.recordCount(), 1);
    EXPECT_TRUE(journal.readSeqNo(kept));
    size_t deletions = 0;
    // Adds the comparison as 0 or 1, so this counts the 'D' records, one for each entry deleted
    // with the account.
    for (const Verif& v : verifs()) deletions += v.mode == 'D';
    EXPECT_EQ(deletions, 3u);
    EXPECT_FALSE(glLockObj().isLocked());

    // The retained-earnings account gives up its number.
    {
        AccountFileObj accounts(0);
        ASSERT_TRUE(accounts.searchAcct("3900.00"));
        ASSERT_TRUE(accounts.deleteRecord());
    }
    EXPECT_EQ(globalsGL().retainedSeqNo, 0);
    // The number is kept both in the globals and in the client's log, so the log is read back from
    // disk as well.
    EXPECT_EQ(logRetained(), 0);
}

TEST_F(GLJournalTest, AnAccountThatCannotBeLockedKeepsItsEntries) {
    addEntry("1020.00", day(3, 1, 11), 'D', 10.00);
    const Snapshot before = snapshot();
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("gl1/k9mstr")), {}, &other), engine::kOk);
    AccountFileObj accounts(0);
    ASSERT_TRUE(accounts.searchAcct("1020.00"));
    // Held through a second handle on the same file, which makes the account look as if another
    // program had it.
    ASSERT_EQ(other->lock(accounts.getCurrOffset()), engine::kOk);
    TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    const int32_t holders = glLockObj().holders();
    EXPECT_FALSE(accounts.deleteRecord());
    // Shows that no entry is lost when the account cannot be had: removing entries first and
    // failing on the account would leave a difference here.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(glLockObj().isLocked());
    // The holder count must return to its earlier value, so that each acquisition inside the
    // failed deletion is matched by a release.
    EXPECT_EQ(glLockObj().holders(), holders);
    other->unlock(accounts.getCurrOffset());
}

}  // namespace
