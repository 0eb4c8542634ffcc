// The trust transaction file over real files: changes and deletions carried
// into the account's and the bank's balances and the bank's last check, the
// refusals that change nothing, stepping per account, and the verification
// list with its folding.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tr_fixtures.h"

namespace {

using namespace ledgertest;

// One row of the verification list as plain values, so that a whole list can be compared with an
// expected one. The defaulted equality compares the amount exactly, without a tolerance.
struct Verif {
    std::string user, client;
    int32_t ref;
    char mode, savePurge;
    double amount;
    std::string description;
    bool operator==(const Verif&) const = default;
};

// googletest finds this by argument-dependent lookup and prints a mismatched row through it, so it
// has to stay in the namespace of Verif.
void PrintTo(const Verif& v, std::ostream* os) {
    *os << v.user << "/" << v.client << "/" << v.ref << "/" << v.mode << "/" << v.savePurge << "/" << v.amount
        << "/" << v.description;
}

class TrTransTest : public TrustFolderTest {
protected:
    // Reads the transaction, lets `change` edit it, and rewrites it under the
    // account's lock; the update's answer.
    template <class Change>
    bool change(uint32_t seq, Change edit) {
        MasterFileObj masters(0);
        ChkDepFileObj file(&masters, 0);
        // The lock call also brings in the transaction of that sequence number; the edit below
        // works on its record with no read of its own. A refused lock therefore returns before the
        // edit runs, and callers see the same false as for a refused update.
        if (!file.lockRecord(0, nullptr, seq)) return false;
        edit(*file.trRec());
        // The answer is kept until after the unlock, so that a refused update gives the lock back
        // too.
        const bool ok = file.updateRecord();
        file.unlockRecord();
        return ok;
    }
    // Only positions the file on the transaction and takes no lock itself, so a false answer can
    // mean an unknown sequence number or a refused deletion.
    bool remove(uint32_t seq) {
        MasterFileObj masters(0);
        ChkDepFileObj file(&masters, 0);
        if (!file.readSeqNo(seq)) return false;
        return file.deleteRecord();
    }
    // Reads the whole list from the file in the order of index 1, which is not the order of
    // addition: in the folding test Bob's row goes in second and comes out last.
    std::vector<Verif> verifs() {
        std::vector<Verif> out;
        ChkDepVerFileObj file(0);
        file.setIndex(1);
        for (bool ok = file.stepRecord(CT_FIRST); ok; ok = file.stepRecord(CT_NEXT)) {
            CtRecObj& r = *file.verRec();
            out.push_back({r.fldRef("USER_ID").cvtToStr(), r.fldRef("CASE_ID").cvtToStr(),
                           int32_t(r.fldRef("REF_NUM").cvtToDouble()), r.fldRef("MODE").cvtToStr()[0],
                           r.fldRef("SAVE_PURGE").cvtToStr()[0], r.fldRef("AMOUNT").cvtToDouble(),
                           r.fldRef("DESCRIPTION").cvtToStr()});
        }
        return out;
    }
};

TEST_F(TrTransTest, AChangeOrDeletionMovesTheAccountAndBankBalances) {
    struct Case {
        const char* what;
        TrTrans stored;
        int32_t lastCheckBefore;
        // The change (null: a deletion).
        void (*edit)(CtRecObj&);
        bool done;
        // Differences from the starting balances. Turning a deposit of 40.00 into an 'E' gives
        // -80.00 in both: the 40.00 paid in is taken back and another 40.00 goes out.
        double masterDelta, bankDelta;
        // Giving a check a number raises the bank's last check but does not lower it: 1001
        // replaces 500 and leaves 2000. The exception is the wrap, where number 1 follows
        // 99999999. Deletions leave it as it was.
        int32_t lastCheckAfter;
    };
    const Case cases[] = {
        {"deposit 100.00 to 150.00",
         {"42", 1, 1, 'D', 0, 100.00},
         500,
         [](CtRecObj& r) { r.fldRef("AMOUNT").cvtFromStr("150.00"); },
         true,
         50.00,
         50.00,
         500},
        {"unnumbered check of 80.00 numbered 1001",
         {"42", 1, 1, 'C', 0, 80.00},
         500,
         [](CtRecObj& r) { r.fldRef("CHECK_NUM").cvtFromStr("1001"); },
         true,
         0,
         -80.00,
         1001},
        {"numbered 1001 below the last check",
         {"42", 1, 1, 'C', 0, 80.00},
         2000,
         [](CtRecObj& r) { r.fldRef("CHECK_NUM").cvtFromStr("1001"); },
         true,
         0,
         -80.00,
         2000},
        {"check numbered 1 after 99999999",
         {"42", 1, 1, 'C', 0, 25.00},
         99999999,
         [](CtRecObj& r) { r.fldRef("CHECK_NUM").cvtFromStr("1"); },
         true,
         0,
         -25.00,
         1},
        {"deposit turned into a paid-out 'E'",
         {"42", 1, 1, 'D', 0, 40.00},
         7,
         [](CtRecObj& r) { r.fldRef("REC_TYPE").cvtFromStr("E"); },
         true,
         -80.00,
         -80.00,
         7},
        {"numbered check's amount",
         {"42", 1, 1, 'C', 12, 30.00},
         12,
         [](CtRecObj& r) { r.fldRef("AMOUNT").cvtFromStr("35.50"); },
         true,
         -5.50,
         -5.50,
         12},
        {"unnumbered check deleted", {"42", 1, 1, 'C', 0, 60.00}, 3, nullptr, true, 60.00, 0, 3},
        {"deposit deleted", {"42", 1, 1, 'D', 0, 60.00}, 3, nullptr, true, -60.00, -60.00, 3},
        {"numbered check deleted", {"42", 1, 1, 'C', 9, 60.00}, 3, nullptr, false, 0, 0, 3},
        {"reconciled deposit deleted", {"42", 1, 1, 'D', 0, 60.00, 'S', 'Y'}, 3, nullptr, false, 0, 0, 3},
        // Refused: a numbered check keeps its number, a transaction its account.
        {"numbered check renumbered",
         {"42", 1, 1, 'C', 12, 30.00},
         12,
         [](CtRecObj& r) { r.fldRef("CHECK_NUM").cvtFromStr("13"); },
         false,
         0,
         0,
         12},
        {"moved to another bank",
         {"42", 1, 1, 'D', 0, 30.00},
         12,
         [](CtRecObj& r) { r.fldRef("BANK").cvtFromStr("99"); },
         false,
         0,
         0,
         12},
        {"moved to another client",
         {"42", 1, 1, 'D', 0, 30.00},
         12,
         [](CtRecObj& r) { r.fldRef("CASE_ID").cvtFromStr(id("57").c_str()); },
         false,
         0,
         0,
         12},
    };
    // The client the last case tries to move to is on file, though only at bank 1, while that case
    // itself runs at bank 13.
    addMaster("57", 1, 0.00);
    int16_t bank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a bank and account of its own.
        ++bank;
        addBank(bank, 1000.00, c.lastCheckBefore);
        addMaster("42", bank, 300.00);
        TrTrans stored = c.stored;
        // The table's bank and reference number are placeholders. Both become the number of the
        // case, which ties the transaction to the account just added and lets a deletion's
        // verification row be recognised by its reference.
        stored.bank = bank;
        stored.ref = bank;
        const uint32_t seq = addTrans(stored);
        // Taken after the case's own records are added, so the comparison below covers the change
        // or deletion alone.
        const auto before = snapshot();
        // Reports pile up across cases; without this the count of one further down would include
        // earlier refusals.
        handler_.reports.clear();
        const bool done = c.edit ? change(seq, c.edit) : remove(seq);
        EXPECT_EQ(done, c.done);
        EXPECT_DOUBLE_EQ(masterBalance("42", bank), 300.00 + c.masterDelta);
        EXPECT_DOUBLE_EQ(bankBalance(bank), 1000.00 + c.bankDelta);
        EXPECT_EQ(lastCheck(bank), c.lastCheckAfter);
        if (!c.done) {
            EXPECT_EQ(snapshot(), before);
        } else if (!c.edit) {
            // A finished deletion has to show twice: the sequence number can no longer be read,
            // and a 'D' row with the stored amount is the last of the list. It is last because
            // every case runs under one user and the reference numbers rise from case to case.
            MasterFileObj masters(0);
            ChkDepFileObj file(&masters, 0);
            EXPECT_FALSE(file.readSeqNo(seq));
            const Verif want{"ALICE", id("42"), bank, 'D', c.stored.savePurge, c.stored.amount, ""};
            ASSERT_FALSE(verifs().empty());
            EXPECT_EQ(verifs().back(), want);
        }
        // Only refused edits are held to exactly one report; for refused deletions the unchanged
        // snapshot is the whole check.
        if (c.edit && !c.done) {
            ASSERT_EQ(handler_.reports.size(), 1u);
            EXPECT_EQ(handler_.reports[0].code, 2005);
            EXPECT_EQ(handler_.reports[0].source, "trfilesh");
        }
    }
}

// Separates two obstacles. A bank record locked elsewhere refuses both change and deletion, and
// nothing is written, not even to the account. A bank that is not on file refuses nothing: the
// account's balance moves by itself.
TEST_F(TrTransTest, ABusyBankRefusesAndAMissingBankLeavesTheAccountAloneToChange) {
    addBank(1, 1000.00, 0);
    addMaster("42", 1, 300.00);
    addMaster("42", 3, 300.00);  // bank 3 is not on file
    const uint32_t atBank1 = addTrans({"42", 1, 1, 'D', 0, 100.00});
    const uint32_t atBank3 = addTrans({"42", 3, 1, 'D', 0, 100.00});

    // The lock below needs the bank record's offset in the file. The inner scope closes this bank
    // object once the offset is known.
    int64_t offset = 0;
    {
        BankFileObj bank(0);
        ASSERT_TRUE(bank.searchBank(1));
        offset = bank.getCurrOffset();
    }
    // A second handle on the bank file plays the other user: its lock on the record is what the
    // change and the deletion run into.
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("f9bank")), {}, &other), engine::kOk);
    ASSERT_EQ(other->lock(offset), engine::kOk);
    TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    auto before = snapshot();
    EXPECT_FALSE(change(atBank1, [](CtRecObj& r) { r.fldRef("AMOUNT").cvtFromStr("1.00"); }));
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(remove(atBank1));
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(other->unlock(offset), engine::kOk);

    // The amount rises from 100.00 to 110.00, so the account at bank 3 goes from 300.00 to 310.00,
    // and bank 1 must not receive the difference in its place.
    EXPECT_TRUE(change(atBank3, [](CtRecObj& r) { r.fldRef("AMOUNT").cvtFromStr("110.00"); }));
    EXPECT_DOUBLE_EQ(masterBalance("42", 3), 310.00);
    EXPECT_DOUBLE_EQ(bankBalance(1), 1000.00);
}

// Locking a transaction also locks the master record of its account, and unlocking frees both.
// Where no such master exists, or the master file stands on another account, the lock is refused.
TEST_F(TrTransTest, ATransactionIsLockedThroughItsOwnAccountsMaster) {
    addMaster("42", 1, 0);
    addMaster("57", 1, 0);
    const uint32_t seq = addTrans({"42", 1, 1, 'D', 0, 1.00});
    const uint32_t orphan = addTrans({"42", 2, 1, 'D', 0, 1.00});  // no master at bank 2
    MasterFileObj masters(0);
    ChkDepFileObj file(&masters, 0);
    int result = 0;
    // Refused for want of a master at bank 2. The next lock uses the same two objects, so a
    // refusal must not leave them unusable.
    EXPECT_FALSE(file.lockRecord(0, &result, orphan));
    ASSERT_TRUE(file.lockRecord(0, &result, seq));
    EXPECT_EQ(result, CT_LOCKED);
    EXPECT_TRUE(file.isRecordLocked(1));
    EXPECT_TRUE(masters.isRecordLocked(1));
    file.unlockRecord();
    EXPECT_FALSE(masters.isRecordLocked(1));
    // The master file on another account: no lock for this transaction.
    ClientIdFld other(id("57").c_str());
    ASSERT_TRUE(masters.searchTrust(other));
    ASSERT_TRUE(file.readSeqNo(seq));
    // No sequence number is passed this time, so the master file stays on client 57 while the
    // transaction belongs to 42. The earlier call, which named the sequence number, found the
    // right master by itself.
    EXPECT_FALSE(file.lockRecord(0, &result));
}

// Stepping follows the account the master file stands on, here client 42 at bank 1. Reference 3
// lies at bank 2 and 7 belongs to client 57, so neither may turn up in any case.
TEST_F(TrTransTest, SteppingPerAccountSkipsVoidedTransactionsOnlyWhenAsked) {
    addMaster("42", 1, 0);
    addTrans({"42", 1, 1, 'D', 0, 1.00, 'V'});
    addTrans({"42", 1, 2, 'D', 0, 2.00});
    addTrans({"42", 2, 3, 'D', 0, 3.00});
    addTrans({"42", 1, 4, 'C', 0, 4.00, 'V'});
    addTrans({"42", 1, 5, 'C', 0, 5.00});
    addTrans({"42", 1, 6, 'C', 0, 6.00, 'V'});
    addTrans({"57", 1, 7, 'D', 0, 7.00});
    MasterFileObj masters(0);
    ClientIdFld client(id("42").c_str());
    ASSERT_TRUE(masters.searchTrustBank(client, 1));
    ChkDepFileObj file(&masters, 0);
    struct Case {
        int skip;
        int first, onwards;
        std::vector<int32_t> refs;
    };
    // References 1, 4 and 6 are voided, which puts one at each end and one in the middle. Skipping
    // therefore has to work on the first step as well as on later ones, in both directions.
    const Case cases[] = {
        {1, CT_FIRST, CT_NEXT, {2, 5}},
        {0, CT_FIRST, CT_NEXT, {1, 2, 4, 5, 6}},
        {1, CT_LAST, CT_PREV, {5, 2}},
        {0, CT_LAST, CT_PREV, {6, 5, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip * 10 + c.first);
        file.skipVoidedSw = c.skip;
        std::vector<int32_t> refs;
        // The longest expected list has five entries; the cap of ten turns a stepping that never
        // ends into a failed comparison.
        for (bool ok = file.stepByTrust(c.first); ok && refs.size() < 10; ok = file.stepByTrust(c.onwards))
            refs.push_back(int32_t(file.trRec()->fldRef("REF_NUM").cvtToDouble()));
        EXPECT_EQ(refs, c.refs);
    }
}

TEST_F(TrTransTest, DeletionsAndChangesFoldIntoTheSameUsersAddRecord) {
    addBank(1, 0, 0);
    addMaster("42", 1, 0);
    addMaster("4A", 1, 0);
    const uint32_t mine = addTrans({"42", 1, 1, 'D', 0, 10.00});
    const uint32_t bobs = addTrans({"42", 1, 2, 'D', 0, 20.00});
    const uint32_t upper = addTrans({"4A", 1, 3, 'D', 0, 30.00});
    MasterFileObj masters(0);
    auto added = [&](const char* user, uint32_t seq, const char* caseId) {
        // Verification rows take their user from this global, so setting it decides whose add this
        // is.
        gv->gvUserId = user;
        ChkDepFileObj file(&masters, 0);
        ASSERT_TRUE(file.readSeqNo(seq));
        // Edits only the record in memory, which is never written back; the transaction on file
        // keeps its own client id.
        file.trRec()->fldRef("CASE_ID").cvtFromStr(caseId);
        file.trRec()->fldRef("DESCRIPTION").cvtFromStr("note");
        ChkDepVerFileObj verif(0);
        verif.addRecord('A', *file.trRec(), masters);
    };
    added("ALICE", mine, id("42").c_str());
    added("BOB", bobs, id("42").c_str());
    // The add was recorded under the id in other case.
    added("ALICE", upper, id("4a").c_str());
    // Alice deletes all three, Bob's included, so his add must not be folded.
    gv->gvUserId = "ALICE";
    EXPECT_TRUE(remove(mine));
    EXPECT_TRUE(remove(bobs));
    EXPECT_TRUE(remove(upper));
    {
        // The old values of a change are kept as a 'C' without description.
        ChkDepFileObj file(&masters, 0);
        file.trRec()->initializeRecord();
        fill(*file.trRec(), {"42", 1, 9, 'D', 0, 5.00});
        file.trRec()->fldRef("DESCRIPTION").cvtFromStr("old text");
        ChkDepVerFileObj verif(0);
        // The mode goes in as 'O' and is listed as 'C'. No add exists for reference 9, so the row
        // stands alone.
        verif.addRecord('O', *file.trRec(), masters);
    }
    const std::string i42 = id("42"), i4a = id("4a"), i4A = id("4A");
    // Reference 3 shows that the match ignores case: the add under 4a is folded by the deletion
    // under 4A, and each row keeps its own spelling.
    const std::vector<Verif> want = {
        {"ALICE", i42, 1, 'A', 'D', 0.00, "note"}, {"ALICE", i4a, 3, 'A', 'D', 0.00, "note"},
        {"ALICE", i42, 1, 'D', 'S', 10.00, ""},    {"ALICE", i42, 2, 'D', 'S', 20.00, ""},
        {"ALICE", i4A, 3, 'D', 'S', 30.00, ""},    {"ALICE", i42, 9, 'C', 'S', 5.00, ""},
        {"BOB", i42, 2, 'A', 'S', 20.00, "note"},
    };
    EXPECT_EQ(verifs(), want);
}

// The first argument picks what is asked about the current record, and the answer is 1 or 0. With
// 3 the answer is 0 and the message naming the client goes to the stream.
TEST_F(TrTransTest, TheBadDataSweepNamesTheClient) {
    addMaster("42", 1, 0);
    const uint32_t seq = addTrans({"42", 1, 1, 'D', 0, 1.00});
    MasterFileObj masters(0);
    ChkDepFileObj file(&masters, 0);
    ASSERT_TRUE(file.readSeqNo(seq));
    EXPECT_EQ(file.delBadData(1, 0), 1);
    EXPECT_EQ(file.delBadData(2, 0), 0);
    EXPECT_EQ(file.delBadData(7, 0), 0);
    std::ostringstream out;
    EXPECT_EQ(file.delBadData(3, out), 0);
    char want[128];
    std::snprintf(want, sizeof want,
                  "Trust Transaction File: Invalid Record has been deleted.  Client ID = %13s\n",
                  id("42").c_str());
    EXPECT_EQ(out.str(), want);
    file.trRec()->fldRef("CASE_ID").cvtFromStr("4.2.1");
    // The same question gave 0 above; only the client id in memory has changed, so it is the id
    // that 2 judges.
    EXPECT_EQ(file.delBadData(2, 0), 1);
}

}  // namespace
