// Proof of the trust balance upkeep: seeded random runs of changes (amount,
// type, numbering, voiding) and deletions over two banks and three accounts on
// real files, each account's and bank's balance checked after every step
// against its sum from scratch over the surviving transactions, and the bank's
// last check number against the numbering rule; refused steps change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tr_fixtures.h"

namespace {

using namespace ledgertest;

// Keeps a plain copy of the surviving transactions in memory beside the real files and compares
// the two as it goes. A Model is one such copy, held in trans_ under its record's sequence number;
// row() turns it into the fixture's TrTrans for storing. The seeded transactions go on file first,
// then banks and masters with balances summed from them, so the random steps start from agreement.
// A step alters trans_ only when the rules expect the file to accept it. Last check numbers cannot
// be summed afresh, so lastCheck_ is carried along from step to step.
struct Model {
    std::string client;
    int16_t bank;
    char type;
    int32_t check;
    int64_t cents;
    char savePurge;
    char recon;
};

using Account = std::pair<std::string, int16_t>;

class TrBalanceTest : public TrustFolderTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // Accounts start at 0 so that one without transactions is still compared. Deposits add and the
    // other types subtract, numbered or not.
    std::map<Account, int64_t> mastersFromScratch() const {
        std::map<Account, int64_t> out;
        for (const Account& a : accounts_) out[a] = 0;
        for (const auto& [seq, t] : trans_) out[{t.client, t.bank}] += t.type == 'D' ? t.cents : -t.cents;
        return out;
    }
    std::map<int16_t, int64_t> banksFromScratch() const {
        std::map<int16_t, int64_t> out{{1, 0}, {2, 0}};
        for (const auto& [seq, t] : trans_) {
            if (t.type == 'D')
                out[t.bank] += t.cents;
            else if ((t.type == 'C' && t.check > 0) || t.type == 'E' || t.type == 'V')
                out[t.bank] -= t.cents;
        }
        return out;
    }
    // Rounding back to whole cents makes the comparison exact. A missing master reads as -1e9, far
    // outside what the seeded amounts can sum to.
    std::map<Account, int64_t> mastersOnFile() {
        std::map<Account, int64_t> out;
        for (const Account& a : accounts_)
            out[a] = std::llround(masterBalance(a.first.c_str(), a.second) * 100);
        return out;
    }
    std::map<int16_t, int64_t> banksOnFile() {
        return {{1, std::llround(bankBalance(1) * 100)}, {2, std::llround(bankBalance(2) * 100)}};
    }
    // The numbering rule, as the bank's last check follows a written check.
    static int32_t ruled(int32_t last, const Model& t) {
        if (t.type != 'C' && t.type != 'V') return last;
        // Numbering restarts at 1 after the highest number. From 99999999 a check 1 gives 1, while
        // 950 leaves 99999999 standing.
        if (last == 99999999 && t.check == 1) return 1;
        return std::max(last, t.check);
    }
    // The result borrows the text of t.client, so t must outlive it.
    TrTrans row(const Model& t, int32_t ref) const {
        return {t.client.c_str(),        t.bank,      ref,    t.type, t.check,
                double(t.cents) / 100.0, t.savePurge, t.recon};
    }
    // One draw in four gives 1, the others 900 to 1199, which fall on both sides of bank 2's
    // starting number 1000.
    int32_t freshCheck() { return rng_() % 4 == 0 ? 1 : int32_t(900 + rng_() % 300); }

    std::vector<Account> accounts_ = {{"42", 1}, {"42", 2}, {"57", 1}};
    std::map<uint32_t, Model> trans_;
    std::map<int16_t, int32_t> lastCheck_;
    std::mt19937 rng_;
};

TEST_P(TrBalanceTest, EveryBalanceEqualsItsSumFromScratchAfterEveryStep) {
    rng_.seed(GetParam());
    const char types[] = {'C', 'D', 'E', 'V'};
    // Seeded from the transactions on file.
    int32_t ref = 0;
    for (int n = 0; n < 14; ++n) {
        const Account& a = accounts_[rng_() % accounts_.size()];
        // A braced list is evaluated left to right, so the draws keep their order and a seed
        // repeats the same run.
        Model t{a.first, a.second, types[rng_() % 4], 0, int64_t(rng_() % 100000) + 1, 'S', 'N'};
        if (t.type == 'C' && rng_() % 2) t.check = freshCheck();
        if (rng_() % 6 == 0) t.recon = 'Y';
        trans_[addTrans(row(t, ++ref))] = t;
    }
    // Bank 1 starts at the highest number so that a check 1 can bring about the restart.
    lastCheck_ = {{1, 99999999}, {2, 1000}};
    const auto banks = banksFromScratch();
    for (int16_t b : {1, 2}) addBank(b, double(banks.at(b)) / 100.0, lastCheck_[b]);
    for (const auto& [a, cents] : mastersFromScratch())
        addMaster(a.first.c_str(), a.second, double(cents) / 100.0);

    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("f9bank")), {}, &other), engine::kOk);
    TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    int refused = 0, changed = 0, deleted = 0;
    MasterFileObj masters(0);
    for (int step = 0; step < 40 && !trans_.empty(); ++step) {
        SCOPED_TRACE(step);
        auto it = trans_.begin();
        std::advance(it, rng_() % trans_.size());
        const uint32_t seq = it->first;
        Model t = it->second;
        const uint32_t pick = rng_() % 100;
        const auto before = snapshot();
        ChkDepFileObj file(&masters, 0);
        bool expected = true, done = false;
        int64_t held = 0;
        // Draws 0 to 4 delete with the bank held, 5 to 9 update with it held, 10 to 74 update
        // freely and 75 to 99 delete freely.
        if (pick < 10) {
            // A second program holds the bank.
            BankFileObj bank(0);
            ASSERT_TRUE(bank.searchBank(t.bank));
            held = bank.getCurrOffset();
            ASSERT_EQ(other->lock(held), engine::kOk);
            expected = false;
        }
        if (pick < 5 || pick >= 75) {
            ASSERT_TRUE(file.readSeqNo(seq));
            done = file.deleteRecord();
            if (t.recon == 'Y' || (t.type == 'C' && t.check > 0)) expected = false;
            if (expected) {
                trans_.erase(seq);
                ++deleted;
            }
        } else {
            ASSERT_TRUE(file.lockRecord(0, nullptr, seq));
            switch (rng_() % 4) {
                case 0:
                    t.cents = int64_t(rng_() % 100000) + 1;
                    break;
                case 1:
                    t.type = types[rng_() % 4];
                    break;
                case 2:
                    // Numbering: allowed while unnumbered, refused once numbered.
                    if (t.check > 0) expected = false;
                    t.check = freshCheck();
                    break;
                default:
                    t.savePurge = t.savePurge == 'V' ? 'S' : 'V';
            }
            // The model keeps no reference number, so it is taken from the locked record before
            // fill() overwrites the fields.
            fill(*file.trRec(), row(t, int32_t(file.trRec()->fldRef("REF_NUM").cvtToDouble())));
            done = file.updateRecord();
            file.unlockRecord();
            if (expected) {
                trans_[seq] = t;
                // Applied after any accepted change, not just numbering: an 'E' numbered 1100 that
                // becomes a 'C' can raise the last check too.
                lastCheck_[t.bank] = ruled(lastCheck_[t.bank], t);
                ++changed;
            }
        }
        // Released before the comparisons, so the hold affects this step alone.
        if (held) {
            ASSERT_EQ(other->unlock(held), engine::kOk);
        }
        ASSERT_EQ(done, expected);
        if (!expected) {
            EXPECT_EQ(snapshot(), before);
            ++refused;
        }
        ASSERT_EQ(mastersOnFile(), mastersFromScratch());
        ASSERT_EQ(banksOnFile(), banksFromScratch());
        EXPECT_EQ(lastCheck(1), lastCheck_[1]);
        EXPECT_EQ(lastCheck(2), lastCheck_[2]);
    }
    // Guards against a seed whose run never reaches one of the three outcomes.
    EXPECT_GT(refused, 0);
    EXPECT_GT(changed, 0);
    EXPECT_GT(deleted, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrBalanceTest, ::testing::Values(1151u, 42u));

}  // namespace
