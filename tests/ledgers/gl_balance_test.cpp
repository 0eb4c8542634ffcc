// Proof of the balance upkeep: seeded random runs of journal adds, changes and
// deletes, account deletions and refusals on real files, checked after every
// step against balances summed from scratch from the surviving entries.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "gl_fixtures.h"
#include "records/ctengine.h"

namespace {

using namespace ledgertest;

// Runs 60 random steps per seed on the journal and account files beside a model of what they
// should hold: accounts_ lists the accounts still on file, entries_ maps a sequence number to its
// journal entry. A step that succeeds changes the model the same way, a refused one leaves it
// alone. Then onFile() reads each account's 36 balances, fromScratch() sums them anew from the
// model, and the two must agree to the cent.
struct Account {
    std::string acct;
    char type, balType;
};

struct Entry {
    std::string acct;
    int32_t date;
    char dbcr;
    // Whole cents, so that the sums are exact and can be compared for equality; the amount is
    // positive and dbcr alone gives its direction.
    int64_t cents;
};

class GLBalanceTest : public GLClientFolderTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        GLClientFolderTest::SetUp();
        // Fiscal year from July; the period after March 2011 (April, period 9) is current.
        loadLog(3, 11, 7);
        ASSERT_EQ(globalsGL().periodIndex, 9);
        for (const Account& a : accounts_) addAccount(a.acct, a.type, a.balType);
    }

    // The balances the surviving entries give, each posted once into zero.
    std::map<std::string, std::vector<int64_t>> fromScratch() const {
        const GlobalVarsGL& gl = globalsGL();
        std::map<std::string, std::vector<int64_t>> out;
        const Account* retained = nullptr;
        for (const Account& a : accounts_) {
            out[a.acct] = std::vector<int64_t>(36, 0);
            if (a.type == 'R') retained = &a;
        }
        // Adds amount to its own period and, with carry, to the periods after it up to the current
        // one. Indexes 0 to 11 are this fiscal year, 12 to 23 last year, 24 to 35 the oldest. For
        // 10/05/09, y is 1 and r is 3, so the amount goes to index 15, then to 16 to 23 and 0 to
        // 9.
        auto spread = [&](std::vector<int64_t>& b, int32_t date, int64_t amount, bool carry) {
            // Dates before the prior year all land in year 2, even those of 2007, where just the
            // month chooses the period.
            const int y = date >= gl.fiscalYearStart ? 0 : date >= gl.priorYearStart ? 1 : 2;
            DateFld d;
            d.setDayNumber(date);
            int yy = 0, m = 0, dd = 0;
            d.dateToInts(&yy, &m, &dd);
            const int r = (m - gl.fiscalStartMonth + 12) % 12;
            b[size_t(12 * y + r)] += amount;
            if (!carry) return;
            for (int t = 0; t <= y; ++t) {
                const int last = t == 0 ? gl.periodIndex : 11;
                // An entry of this year dated past the current period, such as May 2011 with r =
                // 10, finds no p above r here and stays in its own period.
                for (int p = 0; p <= last; ++p)
                    if (t < y || p > r) b[size_t(12 * t + p)] += amount;
            }
        };
        for (const auto& [seq, e] : entries_) {
            const Account& a = *find(e.acct);
            const bool perPeriod = a.type == 'I' || a.type == 'E';
            // Income and expense accounts hold amounts per period and carry nothing forward; the
            // carried total goes to the retained-earnings account below.
            spread(out[a.acct], e.date, e.dbcr == a.balType ? e.cents : -e.cents, !perPeriod);
            if (perPeriod && retained) {
                // Worked in credit terms first: a debit of 100.00 to an expense account gives
                // -10000, which lowers a credit-type 3900.00 and is turned round for a debit-type
                // one.
                int64_t b = e.dbcr == 'D' ? -e.cents : e.cents;
                if (retained->balType == 'D') b = -b;
                spread(out[retained->acct], e.date, b, true);
            }
        }
        return out;
    }
    std::map<std::string, std::vector<int64_t>> onFile() {
        std::map<std::string, std::vector<int64_t>> out;
        AccountFileObj file(0);
        for (const Account& a : accounts_) {
            // An account missing from the file gets no key here, so the comparison with
            // fromScratch() fails instead of passing over it.
            if (!file.searchAcct(a.acct)) continue;
            std::vector<int64_t>& b = out[a.acct];
            for (int k = 1; k <= 36; ++k) b.push_back(std::llround(file.acctRec()->balance(k) * 100));
        }
        return out;
    }
    std::vector<std::string> records(const std::string& base) {
        std::unique_ptr<engine::DataFile> f;
        EXPECT_EQ(ctSession()->open(engine::Paths::forBase(native("gl1/" + base)), {}, &f), engine::kOk);
        std::vector<std::string> out;
        std::string bytes;
        for (int rc = f->step(0, engine::Step::First, &bytes); rc == engine::kOk;
             rc = f->step(0, engine::Step::Next, &bytes))
            out.push_back(bytes);
        return out;
    }
    std::vector<std::vector<std::string>> snapshot() {
        return {records("k9mstr"), records("k9trans"), records("k9verif")};
    }
    const Account* find(const std::string& acct) const {
        for (const Account& a : accounts_)
            if (a.acct == acct) return &a;
        return nullptr;
    }
    int32_t randomDate() {
        // From the year before last's start (07/01/08) back to 2007, up to June 2011
        // (periods after the current one included).
        static const int32_t first = day(1, 1, 7), last = day(6, 30, 11);
        return first + int32_t(rng_() % uint32_t(last - first + 1));
    }
    std::string randomAccount() { return accounts_[rng_() % accounts_.size()].acct; }
    static std::string money(int64_t cents) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", double(cents) / 100.0);
        return text;
    }
    void setEntry(JournalRecObj& r, const Entry& e) {
        fillEntry(r, e.acct, e.date, e.dbcr, double(e.cents) / 100.0);
    }

    std::vector<Account> accounts_ = {
        {"1010.00", 'A', 'D'}, {"1020.00", 'A', 'D'}, {"2000.00", 'L', 'C'}, {"4000.00", 'I', 'C'},
        {"4100.00", 'I', 'C'}, {"5000.00", 'E', 'D'}, {"5100.00", 'E', 'D'}, {"3900.00", 'R', 'C'},
    };
    std::map<uint32_t, Entry> entries_;
    std::mt19937 rng_;
};

TEST_P(GLBalanceTest, EveryBalanceEqualsTheSumOfTheSurvivingEntriesAfterEveryStep) {
    rng_.seed(GetParam());
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("gl1/k9mstr")), {}, &other), engine::kOk);
    TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    int refusals = 0, deletedAccounts = 0, changes = 0;

    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        const uint32_t pick = rng_() % 100;
        const bool haveEntries = !entries_.empty();
        // Needs at least one entry, as a remainder by zero is undefined; haveEntries sends an
        // empty model to the add branch instead.
        auto anEntry = [&] {
            auto it = entries_.begin();
            std::advance(it, rng_() % entries_.size());
            return it->first;
        };
        // Out of 100 picks, 40 add, 30 change, 15 delete, 5 remove an account and 10 are refusals.
        // Once two accounts are gone, the 5 join the refusals.
        if (pick < 40 || !haveEntries) {
            // Amounts run from 0.01 to 5000.00, never zero. The braces fix the order of the random
            // draws from left to right, which keeps a seed repeatable.
            Entry e{randomAccount(), randomDate(), rng_() % 2 ? 'D' : 'C', int64_t(rng_() % 500000) + 1};
            const uint32_t seq = addEntry(e.acct, e.date, e.dbcr, double(e.cents) / 100.0);
            ASSERT_NE(seq, 0u);
            entries_[seq] = e;
        } else if (pick < 70) {
            const uint32_t seq = anEntry();
            Entry e = entries_[seq];
            switch (rng_() % 5) {
                case 0:
                    e.cents = int64_t(rng_() % 500000) + 1;
                    break;
                case 1:
                    e.date = randomDate();
                    break;
                case 2:
                    e.acct = randomAccount();
                    break;
                case 3:
                    e.dbcr = e.dbcr == 'D' ? 'C' : 'D';
                    break;
                default:
                    break;  // the description only
            }
            JournalFileObj file(0);
            ASSERT_TRUE(file.readSeqNo(seq));
            setEntry(*file.jrnlRec(), e);
            file.jrnlRec()->fldRef("DESC").cvtFromStr(("change " + std::to_string(step)).c_str());
            ASSERT_TRUE(file.updateRecord());
            entries_[seq] = e;
            ++changes;
        } else if (pick < 85) {
            const uint32_t seq = anEntry();
            JournalFileObj file(0);
            ASSERT_TRUE(file.readSeqNo(seq));
            ASSERT_TRUE(file.deleteRecord());
            entries_.erase(seq);
        } else if (pick < 90 && deletedAccounts < 2) {
            // An account other than the retained-earnings one goes with its entries.
            std::string acct;
            do acct = randomAccount();
            while (find(acct)->type == 'R');
            {
                AccountFileObj file(0);
                ASSERT_TRUE(file.searchAcct(acct));
                ASSERT_TRUE(file.deleteRecord());
            }
            // For an income or expense account this also takes its entries out of the expected
            // retained earnings, so the file has to undo those postings too.
            std::erase_if(entries_, [&](const auto& kv) { return kv.second.acct == acct; });
            std::erase_if(accounts_, [&](const Account& a) { return a.acct == acct; });
            ++deletedAccounts;
        } else {
            // A second program holds the account an operation must post to.
            const uint32_t seq = anEntry();
            Entry e = entries_[seq];
            const Account& a = *find(e.acct);
            std::string held = a.acct;
            // An income or expense entry posts to two accounts, so either one being locked must
            // stop the whole operation.
            if ((a.type == 'I' || a.type == 'E') && rng_() % 2) held = "3900.00";
            int64_t offset = 0;
            {
                AccountFileObj file(0);
                ASSERT_TRUE(file.searchAcct(held));
                offset = file.getCurrOffset();
            }
            ASSERT_EQ(other->lock(offset), engine::kOk);
            const auto before = snapshot();
            switch (rng_() % 3) {
                case 0:
                    EXPECT_EQ(addEntry(e.acct, randomDate(), e.dbcr, 1.00), 0u);
                    break;
                case 1: {
                    JournalFileObj file(0);
                    ASSERT_TRUE(file.readSeqNo(seq));
                    Entry changed = e;
                    changed.cents += 100;
                    setEntry(*file.jrnlRec(), changed);
                    EXPECT_FALSE(file.updateRecord());
                    break;
                }
                default: {
                    JournalFileObj file(0);
                    ASSERT_TRUE(file.readSeqNo(seq));
                    EXPECT_FALSE(file.deleteRecord());
                }
            }
            // A refusal leaves all three files' records byte for byte as they were, so nothing
            // posted before the lock was met may remain.
            EXPECT_EQ(snapshot(), before);
            ASSERT_EQ(other->unlock(offset), engine::kOk);
            ++refusals;
        }
        ASSERT_EQ(onFile(), fromScratch());
    }
    // The run went through every kind of step.
    EXPECT_GT(refusals, 0);
    // A new seed has to meet this as well: with 5 picks in 100 over 60 steps, about 1 run in 20
    // would delete no account.
    EXPECT_GT(deletedAccounts, 0);
    EXPECT_GT(changes, 0);
    JournalFileObj journal(0);
    EXPECT_EQ(size_t(journal.recordCount()), entries_.size());
}

INSTANTIATE_TEST_SUITE_P(Seeds, GLBalanceTest, ::testing::Values(20110401u, 7u));

}  // namespace
