// Transactions over several files commit whole or not at all: when the program
// is killed at any moment, when another program holds a read on one of the
// files, and when a write or flush to the disk fails during the commit.
//
// The parent closes every file before it forks, so that the child starts with
// no SQLite state of the parent's.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/native.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;
namespace faults = platform::faults;
using faults::Op;

// Transaction n of the workload adds the record of amount n to every file,
// writes n into every file's balance record (amount 0) and, every third
// transaction, deletes the record of amount n - 2 again. What a file holds
// after transaction n is therefore known exactly.
constexpr int32_t kBalance = 0;

std::set<int32_t> amountsAfter(int n) {
    std::set<int32_t> out{kBalance};
    for (int i = 1; i <= n; ++i) {
        out.insert(i);
        if (i % 3 == 0) out.erase(i - 2);
    }
    return out;
}

int addAmount(DataFile& f, int32_t amount, double rate = 0) {
    std::string r =
        record(Sample{0, amount, 0, rate, "N" + std::to_string(amount % 5), 0, uint32_t(amount), ""});
    return f.add(&r);
}

// One transaction of the workload on one file, inside the caller's transaction.
int applyTransaction(DataFile& f, int n) {
    if (int a = addAmount(f, n)) return a;
    std::string rec;
    if (int a = f.search(kByAmount, Search::Equal, bytesOf<int32_t>(kBalance), KeyForm::Program, &rec))
        return a;
    Sample s = sample(rec);
    s.rate = n;
    if (int a = f.rewrite(record(s))) return a;
    if (n % 3 == 0) {
        if (int a = f.search(kByAmount, Search::Equal, bytesOf<int32_t>(n - 2), KeyForm::Program, &rec))
            return a;
        if (int a = f.remove()) return a;
    }
    return kOk;
}

// What one file holds: the transaction its balance names, its amounts, and
// whether every index holds one key per record.
struct FileState {
    int answer = kOk;
    int balance = -1;
    std::set<int32_t> amounts;
    bool indexesWhole = true;
};

FileState readState(Session& s, const Paths& p) {
    FileState st;
    std::unique_ptr<DataFile> f;
    if ((st.answer = s.open(p, {}, &f)) != kOk) return st;
    std::string rec;
    for (int a = f->step(kPhysicalOrder, Step::First, &rec); a != kNoKey;
         a = f->step(kPhysicalOrder, Step::Next, &rec)) {
        if (a != kOk) {
            st.answer = a;
            return st;
        }
        Sample smp = sample(rec);
        st.amounts.insert(smp.amount);
        if (smp.amount == kBalance) st.balance = int(smp.rate);
    }
    for (int index = 0; index < f->indexCount(); ++index) {
        int64_t keys = -1;
        if (f->keyCount(index, &keys) != kOk || keys != int64_t(st.amounts.size())) st.indexesWhole = false;
    }
    return st;
}

std::vector<std::string> workFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : testsupport::namesIn(folder)) {
        for (const char* mark : {"-mj", ".rebuild-", ".new-", "-commit"}) {
            if (name.find(mark) != std::string::npos) found.push_back(name);
        }
    }
    return found;
}

// A scratch folder in memory where the system has one. The kill test is about a
// program killed, not a machine losing its power, and flushes to a disk would
// only make its hundreds of commits slow; elsewhere it is an ordinary one.
class KillFolder {
public:
    KillFolder() {
        if (platform::native::usableFolder("/dev/shm")) {
            std::string pattern = "/dev/shm/migrata-commits-XXXXXX";
            if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        }
        if (path_.empty()) {
            fallback_ = std::make_unique<TempDir>();
            path_ = fallback_->path();
        }
    }
    ~KillFolder() {
        std::error_code ec;
        if (!fallback_) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
    std::unique_ptr<TempDir> fallback_;
};

class EngineCommits : public EngineTest {
protected:
    void TearDown() override {
        faults::disarm();
        EngineTest::TearDown();
    }

    std::vector<Paths> makeFiles(int count) {
        std::vector<Paths> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(paths("file" + std::to_string(i)));
            auto f = createSample("file" + std::to_string(i));
            EXPECT_EQ(addAmount(*f, kBalance), kOk);
        }
        return out;
    }

    // Every file as transaction n left it; a description of the first that is not.
    std::string expectAllAt(const std::vector<Paths>& files, int n) {
        for (const Paths& p : files) {
            FileState st = readState(session, p);
            std::string name = p.data.substr(p.data.rfind('/') + 1);
            if (st.answer != kOk)
                return name + " answers " + std::to_string(st.answer) + " " + session.lastError().detail;
            if (st.balance != n || st.amounts != amountsAfter(n)) {
                return name + " holds transaction " + std::to_string(st.balance) + " and " +
                       std::to_string(st.amounts.size()) +
                       " records where every file should hold transaction " + std::to_string(n);
            }
            if (!st.indexesWhole) return name + ": the indexes do not hold one key per record";
        }
        return {};
    }

    // The transaction the files hold, when they all hold the same one; -1 when not.
    int commonTransaction(const std::vector<Paths>& files, std::string* why) {
        FileState first = readState(session, files[0]);
        if (first.answer != kOk) {
            *why = "first file answers " + std::to_string(first.answer) + " " + session.lastError().detail;
            return -1;
        }
        *why = expectAllAt(files, first.balance);
        return why->empty() ? first.balance : -1;
    }
};

// A program changing several files in one transaction is killed again and
// again, at random moments and at random points of its commits; the next open
// finds every file at the same transaction, never one file ahead of another.
TEST_F(EngineCommits, AKilledProgramLeavesEveryTransactionWholeOrNotAtAll) {
    struct Case {
        const char* what;
        Mode mode;
        bool exclusive;
        int files;
    };
    const Case cases[] = {
        {"two files, single-user, exclusive opens", Mode::SingleUser, true, 2},
        {"four files, single-user, exclusive opens", Mode::SingleUser, true, 4},
        {"two files, multi-user, shared opens", Mode::MultiUser, false, 2},
        {"four files, multi-user, shared opens", Mode::MultiUser, false, 4},
    };
    const unsigned seed = 5021;
    const int cycles = 20;
    std::printf("killed commits: seed %u, %d kills per case\n", seed, cycles);
    std::mt19937 random(seed);
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KillFolder folder;
        startSession(c.mode);
        std::vector<Paths> files;
        for (int i = 0; i < c.files; ++i) {
            files.push_back(Paths::forBase(folder / ("file" + std::to_string(i))));
            ASSERT_EQ(session.create(files.back(), sampleDesc()), kOk);
            auto f = openFile(files.back());
            ASSERT_EQ(addAmount(*f, kBalance), kOk);
        }
        session.close(true);
        int committed = 0;  // the transaction every file holds
        int duringCommit = 0;
        double commitMicros = 20000;  // how long a commit takes, as measured so far
        for (int cycle = 0; cycle < cycles; ++cycle) {
            Child child([&](Child& ch) {
                Session s;
                if (s.start(SessionOptions{.mode = c.mode}) != kOk) return 1;
                std::vector<std::unique_ptr<DataFile>> open(files.size());
                for (size_t i = 0; i < files.size(); ++i) {
                    if (s.open(files[i], OpenOptions{.exclusive = c.exclusive}, &open[i]) != kOk) return 2;
                }
                ch.send('S');
                for (int n = committed + 1;; ++n) {
                    if (s.begin() != kOk) return 3;
                    for (auto& f : open) {
                        if (applyTransaction(*f, n) != kOk) return 4;
                    }
                    ch.send('C');
                    if (s.commit() != kOk) return 5;
                    ch.send('D');
                }
            });
            ASSERT_EQ(child.receive(), 'S') << "cycle " << cycle;
            // Killed inside the commit of one of its first transactions, at a
            // random point of it, or (every fourth cycle) at a random moment.
            const int target = 1 + int(random() % 3);
            const bool anyMoment = cycle % 4 == 3;
            int done = 0;
            Clock::time_point began{};
            if (anyMoment) {
                ::usleep(useconds_t(random() % uint32_t(4 * commitMicros)));
            } else {
                for (int started = 0; started < target;) {
                    char m = child.receive();
                    ASSERT_TRUE(m == 'C' || m == 'D') << "cycle " << cycle << ": the child ended early";
                    if (m == 'C') {
                        ++started;
                        began = Clock::now();
                    } else {
                        ++done;
                        double took = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
                        commitMicros = 0.8 * commitMicros + 0.2 * took;
                    }
                }
                ::usleep(useconds_t(random() % uint32_t(1.2 * commitMicros + 1)));
            }
            child.kill();
            EXPECT_EQ(child.wait(), -1) << "cycle " << cycle << ": the child ended on its own";
            char last = 0;
            for (char m; (m = child.receive()) != 0; last = m) {
                if (m == 'D') ++done;
            }
            if (last == 'C' || (!anyMoment && last == 0 && done < target)) ++duringCommit;

            startSession(c.mode);
            std::string why;
            int now = commonTransaction(files, &why);
            ASSERT_NE(now, -1) << "cycle " << cycle << " (seed " << seed << "): half a transaction: " << why;
            EXPECT_GE(now, committed + done) << "a transaction whose commit returned is kept";
            EXPECT_LE(now, committed + done + 1);
            EXPECT_EQ(workFilesIn(folder.path()), std::vector<std::string>()) << "cycle " << cycle;
            committed = now;
            session.close(true);
        }
        std::printf("%s: %d kills inside a commit, %d transactions kept\n", c.what, duringCommit, committed);
        EXPECT_GT(duringCommit, 0) << "the kills reached into commits";
    }
}

// A commit over two files is killed at each of its flushes in turn (each state
// the disk passes through between two flushes), at each write of its record
// and at each removal (a journal's, which commits a file, or the record's). The
// folder is then reached by another path: moved (a share mounted elsewhere
// looks the same), or copied with the original gone. The commit record names
// the files by the paths its writer used; opening any file of the folder there
// settles the commit as it is settled in place: every file at the transaction
// before or every file at the one after, and no record left. A copy that lacks
// one of the files is not guessed at: unless the commit was whole, its open
// fails naming the record, which stays.
TEST_F(EngineCommits, ACommitKilledAndSettledInAFolderReachedByAnotherPathIsWholeOrNone) {
    namespace fs = std::filesystem;
    KillFolder root;
    const fs::path top = root.path();
    auto filesIn = [&](const std::string& folder, int first) {
        std::vector<Paths> out;
        for (int i = 0; i < 2; ++i)
            out.push_back(Paths::forBase(root / (folder + "/file" + std::to_string((first + i) % 2))));
        return out;
    };
    fs::create_directory(top / "a");
    const std::vector<Paths> files = filesIn("a", 0);
    for (const Paths& p : files) {
        ASSERT_EQ(session.create(p, sampleDesc()), kOk);
        auto f = openFile(p);
        ASSERT_EQ(addAmount(*f, kBalance), kOk);
    }
    session.close(true);
    fs::copy(top / "a", top / "before");
    int whole = 0, none = 0, refused = 0;
    struct Walk {
        Op op;
        const char* ending;
    };
    for (const Walk walk : {Walk{Op::Sync, ""}, Walk{Op::Write, "-commit"}, Walk{Op::Remove, ""}}) {
        bool finished = false;
        for (int nth = 1; nth <= 200 && !finished; ++nth) {
            SCOPED_TRACE(std::string(walk.op == Op::Sync    ? "killed at flush "
                                     : walk.op == Op::Write ? "killed at record write "
                                                            : "killed at removal ") +
                         std::to_string(nth));
            for (const char* folder : {"a", "moved", "copied", "kept", "lacking"})
                fs::remove_all(top / folder);
            fs::copy(top / "before", top / "a");
            Child child([&](Child&) {
                Session s;
                if (s.start(SessionOptions{.mode = Mode::SingleUser}) != kOk) return 1;
                std::vector<std::unique_ptr<DataFile>> open(files.size());
                for (size_t i = 0; i < files.size(); ++i) {
                    if (s.open(files[i], {}, &open[i]) != kOk) return 2;
                }
                if (s.begin() != kOk) return 3;
                for (auto& f : open) {
                    if (applyTransaction(*f, 1) != kOk) return 4;
                }
                faults::arm({walk.op, walk.ending, nth, EIO, false, true});
                return s.commit() == kOk ? 0 : 5;
            });
            const int status = child.wait();
            ASSERT_TRUE(status == -1 || status == 0) << "child answered " << status;
            finished = status == 0;

            // The copies are taken first; the moved and the copied folder are
            // opened while the folder the record names is gone, the one lacking
            // a file while the copy in place is back. The first file opened,
            // which settles the commit, is each time another one.
            const bool recordLeft = fs::exists(top / "a" / "file0.dat-commit");
            for (const char* folder : {"copied", "kept", "lacking"}) fs::copy(top / "a", top / folder);
            for (const std::string& name : testsupport::namesIn((top / "lacking").string()))
                if (name.rfind("file1.", 0) == 0) fs::remove(top / "lacking" / name);
            fs::rename(top / "a", top / "moved");
            std::map<std::string, int> found;
            for (const char* folder : {"moved", "copied", "a"}) {
                SCOPED_TRACE(folder);
                if (std::string(folder) == "a") fs::rename(top / "kept", top / "a");
                startSession(Mode::SingleUser);
                std::string why;
                found[folder] = commonTransaction(filesIn(folder, nth), &why);
                EXPECT_NE(found[folder], -1) << "half a transaction: " << why;
                EXPECT_EQ(workFilesIn((top / folder).string()), std::vector<std::string>());
                session.close(true);
            }
            EXPECT_EQ(found["moved"], found["a"]) << "moved: settled otherwise than in place";
            EXPECT_EQ(found["copied"], found["a"]) << "copied: settled otherwise than in place";
            if (recordLeft) ++(found["a"] == 1 ? whole : none);

            startSession(Mode::SingleUser);
            FileState lacking = readState(session, filesIn("lacking", 0)[0]);
            if (lacking.answer == kOk) {
                EXPECT_EQ(lacking.balance, found["a"]) << "lacking a file: settled otherwise than in place";
                EXPECT_EQ(workFilesIn((top / "lacking").string()), std::vector<std::string>());
            } else {
                ++refused;
                EXPECT_EQ(found["a"], 0) << "a whole commit needs none of its other files";
                EXPECT_EQ(lacking.answer, kIoError);
                EXPECT_NE(session.lastError().detail.find("file0.dat-commit"), std::string::npos)
                    << session.lastError().detail;
                const std::vector<std::string> left = workFilesIn((top / "lacking").string());
                EXPECT_NE(std::find(left.begin(), left.end(), "file0.dat-commit"), left.end())
                    << "the record stays";
            }
            session.close(true);
        }
        EXPECT_TRUE(finished) << "the commit ran to its end";
    }
    std::printf(
        "commit killed in another folder: of the kills that left a record, %d settled to none, "
        "%d whole; %d refused lacking a file\n",
        none, whole, refused);
    EXPECT_GT(refused, 0) << "a copy lacking a file of an unsettled commit is refused";
    EXPECT_GT(none, 3) << "kills with a record, before the commit was whole";
    EXPECT_GT(whole, 1) << "kills after the commit was whole, before its record went";
}

// Another program holding a read on a file of the transaction makes the commit
// answer busy before any file has committed: nothing of the transaction is
// there, and the caller's retry applies it once.
TEST_F(EngineCommits, ABusyFileAtCommitLeavesNothingAppliedSoThatARetryAppliesItOnce) {
    for (int reader : {1, 0}) {  // the file the reader holds: the second the transaction writes, or the first
        SCOPED_TRACE("a read on file" + std::to_string(reader));
        TempDir folder;
        startSession(Mode::MultiUser);
        std::vector<Paths> files;
        for (int i = 0; i < 2; ++i) {
            files.push_back(Paths::forBase(folder / ("file" + std::to_string(i))));
            ASSERT_EQ(session.create(files.back(), sampleDesc()), kOk);
            auto f = openFile(files.back());
            ASSERT_EQ(addAmount(*f, kBalance), kOk);
        }
        session.close(true);
        const std::string held = files[size_t(reader)].data;
        Child child([&](Child& ch) {
            // Any program reading the file, as SQLite's own tools do.
            sqlite3* db = nullptr;
            if (sqlite3_open(held.c_str(), &db) != SQLITE_OK) return 1;
            if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                return 2;
            ch.send('R');
            if (ch.receive() != 'E') return 3;
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return 0;
        });
        ASSERT_EQ(child.receive(), 'R');
        platform::FakeClock clock;
        platform::ScopedClock useClock(clock);
        startSession(Mode::MultiUser);
        std::vector<std::unique_ptr<DataFile>> open;
        for (const Paths& p : files) open.push_back(openFile(p));
        ASSERT_EQ(session.begin(), kOk);
        for (auto& f : open) ASSERT_EQ(applyTransaction(*f, 1), kOk);
        EXPECT_EQ(session.commit(), kBusy);
        EXPECT_EQ(session.lastError().answer, kBusy) << session.lastError().detail;
        EXPECT_FALSE(session.inTransaction());
        EXPECT_EQ(expectAllAt(files, 0), "") << "nothing of the transaction is there";

        child.send('E');
        EXPECT_EQ(child.wait(), 0);
        ASSERT_EQ(session.begin(), kOk);
        for (auto& f : open) ASSERT_EQ(applyTransaction(*f, 1), kOk) << "the retry";
        ASSERT_EQ(session.commit(), kOk);
        EXPECT_EQ(expectAllAt(files, 1), "");
        // Once the commit is whole every file is free again for other programs.
        Child reading([&](Child&) {
            for (const Paths& p : files) {
                sqlite3* db = nullptr;
                if (sqlite3_open(p.data.c_str(), &db) != SQLITE_OK) return 1;
                int rc = sqlite3_exec(db, "SELECT count(*) FROM records", nullptr, nullptr, nullptr);
                sqlite3_close(db);
                if (rc != SQLITE_OK) return 2;
            }
            return 0;
        });
        EXPECT_EQ(reading.wait(), 0) << "a file is still locked";
        open.clear();
        session.close(true);
        startSession(Mode::MultiUser);
        EXPECT_EQ(expectAllAt(files, 1), "") << "and so the next program finds them";
        EXPECT_EQ(workFilesIn(folder.path()), std::vector<std::string>());
    }
}

// While the first file's commit waits (another program reads it), the second
// file has committed already; until the transaction is whole, other programs
// can neither read nor change that part, which may still be undone.
TEST_F(EngineCommits, APartCommittedBeforeTheTransactionIsWholeStaysOutOfOtherProgramsReach) {
    TempDir folder;
    startSession(Mode::MultiUser);
    std::vector<Paths> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back(Paths::forBase(folder / ("file" + std::to_string(i))));
        ASSERT_EQ(session.create(files.back(), sampleDesc()), kOk);
        auto f = openFile(files.back());
        ASSERT_EQ(addAmount(*f, kBalance), kOk);
    }
    session.close(true);
    Child reader([&](Child& ch) {
        sqlite3* db = nullptr;
        if (sqlite3_open(files[0].data.c_str(), &db) != SQLITE_OK) return 1;
        if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM records;", nullptr, nullptr, nullptr) != SQLITE_OK)
            return 2;
        ch.send('R');
        if (ch.receive() != 'E') return 3;
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ch.send('D');
        return 0;
    });
    Child prober([&](Child& ch) {
        if (ch.receive() != 'Q') return 1;
        sqlite3* db = nullptr;
        if (sqlite3_open(files[1].data.c_str(), &db) != SQLITE_OK) return 2;
        int rc = sqlite3_exec(db, "SELECT count(*) FROM records", nullptr, nullptr, nullptr);
        int wrc = sqlite3_exec(db, "DELETE FROM records WHERE id < 0", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ch.send(rc == SQLITE_BUSY && wrc == SQLITE_BUSY ? 'B' : 'O');
        return 0;
    });
    ASSERT_EQ(reader.receive(), 'R');
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    char probed = 0;
    char readerDone = 0;
    clock.setSleepHook([&](uint32_t) {
        if (probed != 0) return;
        prober.send('Q');
        probed = prober.receive();
        // The first file's commit goes on once the read has ended: the engine's
        // wait for the lock runs on the fake clock and would give up at once.
        reader.send('E');
        readerDone = reader.receive();
    });
    startSession(Mode::MultiUser);
    std::vector<std::unique_ptr<DataFile>> open;
    for (const Paths& p : files) open.push_back(openFile(p));
    ASSERT_EQ(session.begin(), kOk);
    for (auto& f : open) ASSERT_EQ(applyTransaction(*f, 1), kOk);
    EXPECT_EQ(session.commit(), kOk) << session.lastError().detail;
    EXPECT_EQ(probed, 'B') << "another program reached the second file's part";
    EXPECT_EQ(readerDone, 'D');
    EXPECT_EQ(reader.wait(), 0);
    EXPECT_EQ(prober.wait(), 0);
    EXPECT_EQ(expectAllAt(files, 1), "");
}

// A write or flush to the disk that fails anywhere in the commit of a
// transaction over two files: the caller is told and finds none of the
// transaction in either file, and so does the next program. Only a call that
// fails once the commit is whole (SQLite clearing a journal away afterwards)
// leaves all of it, and the caller is told of success. Each kind of call is
// made to fail at its first, second, ... use until the commit makes no more.
// In the last case the first file's commit fails while the second file is
// failing from its nth write on: once the second file has committed, undoing
// it fails too, and the next open finishes the undo.
TEST_F(EngineCommits, AWriteOrFlushFailingDuringTheCommitLeavesNoneOfTheTransaction) {
    struct Target {
        const char* what;
        const char* ending;  // of the path the fault hits
        Op op;
        bool sticky;
        int error;
        bool headFailsToo = false;
    };
    const Target targets[] = {
        {"the second file's writes", "file1.dat", Op::Write, false, EIO},
        {"the second file's flushes", "file1.dat", Op::Sync, false, EIO},
        {"the second file's index writes", "file1.idx", Op::Write, false, EIO},
        {"the second file's index flushes", "file1.idx", Op::Sync, false, EIO},
        {"the second file's journal writes", "file1.dat-journal", Op::Write, false, EIO},
        {"the second file's journal flushes", "file1.dat-journal", Op::Sync, false, EIO},
        {"the second file's disk full from then on", "file1.dat", Op::Write, true, ENOSPC},
        {"the commit record's write", "file0.dat-commit", Op::Write, false, EIO},
        {"the commit record's flush", "file0.dat-commit", Op::Sync, false, EIO},
        {"the first file's writes", "file0.dat", Op::Write, false, EIO},
        {"the first file's flushes", "file0.dat", Op::Sync, false, EIO},
        {"the first file's journal flushes", "file0.dat-journal", Op::Sync, false, EIO},
        {"the first file failing from then on", "file0.dat", Op::Write, true, EIO},
        {"the second file failing from then on, the first file's flush", "file1.dat", Op::Write, true, EIO,
         true},
    };
    for (Mode mode : {Mode::SingleUser, Mode::MultiUser}) {
        KillFolder folder;
        startSession(mode);
        std::vector<Paths> files;
        for (int i = 0; i < 2; ++i) {
            files.push_back(Paths::forBase(folder / ("file" + std::to_string(i))));
            ASSERT_EQ(session.create(files.back(), sampleDesc()), kOk);
            auto f = openFile(files.back());
            ASSERT_EQ(addAmount(*f, kBalance), kOk);
        }
        int n = 0;  // the transaction the files hold
        int undoneLater = 0;
        for (const Target& t : targets) {
            int failures = 0;
            for (int nth = 1; nth <= (t.headFailsToo ? 24 : 60); ++nth) {
                SCOPED_TRACE(std::string(mode == Mode::SingleUser ? "single-user, " : "multi-user, ") +
                             t.what + ", call " + std::to_string(nth));
                std::vector<std::unique_ptr<DataFile>> open;
                for (const Paths& p : files) open.push_back(openFile(p));
                ASSERT_EQ(session.begin(), kOk);
                for (auto& f : open) ASSERT_EQ(applyTransaction(*f, n + 1), kOk);
                session.clearErrors();
                int answer = kOk;
                int fired = 0;
                {
                    faults::Armed armed({{t.op, t.ending, nth, t.error, t.sticky}});
                    if (t.headFailsToo) faults::arm({Op::Sync, "file0.dat", 1, EIO});
                    answer = session.commit();
                    fired = armed.fired();
                }
                if (answer != kOk && !workFilesIn(folder.path()).empty()) ++undoneLater;
                if (answer == kOk) {
                    ++n;
                } else {
                    ++failures;
                    EXPECT_EQ(answer, kIoError);
                    EXPECT_EQ(session.lastError().answer, answer);
                }
                if (fired == 0) {
                    EXPECT_EQ(answer, kOk);
                }
                EXPECT_EQ(expectAllAt(files, n), "") << "in this program";
                open.clear();
                session.close(true);
                startSession(mode);
                EXPECT_EQ(expectAllAt(files, n), "") << "for the next program";
                EXPECT_EQ(workFilesIn(folder.path()), std::vector<std::string>());
                if (fired == 0) break;  // the commit makes no more such calls
            }
            EXPECT_GT(failures, 0) << t.what << ": failing, it fails the commit";
        }
        EXPECT_GT(undoneLater, 0) << "some undo failed and was finished by the next open";
        session.close(true);
    }
}

}  // namespace
