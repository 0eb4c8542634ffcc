// Files packed on several threads at once: the archive, the events in their
// order and every way a pass can stop are those of packing one file after
// another.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "backup/archive_test_util.h"
#include "backup/arqahead.h"
#include "coder/coder_test_util.h"
#include "platform/faults.h"

namespace {

using namespace arqtest;
using platform::faults::Armed;
using platform::faults::Op;

class ArchiveWorkers : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        std::filesystem::create_directories(native("arc"));
        writeFile(native("A.TXT"), coder_test::sampleText(90000, 1));
        writeFile(native("B.TXT"), toBytes("short, short, short, short"));
        writeFile(native("C.TXT"), coder_test::sampleText(200000, 2));
        writeFile(native("D.TXT"), Bytes());
        writeFile(native("E.TXT"), coder_test::sampleText(150000, 3));
        // Noise: packing is given up and the file stored, more than a file may hold ahead in memory.
        writeFile(native("NOISE.DAT"), coder_test::randomBytes(1100000, 4));
        writeFile(native("PIC.ZIP"), coder_test::sampleText(50000, 5));  // stored by its extension
        writeFile(native("F.TXT"), coder_test::sampleText(100000, 6));
    }
    void TearDown() override {
        arqSetPackWorkers(0);
        ArchiveTest::TearDown();
    }

    struct Outcome {
        std::pair<int, int> codes;
        std::vector<Event> events;
        bool archiveLeft = false;
        Bytes archive;
    };

    // One add pass with the given count of packing threads; `onEvent` may
    // answer an event (set the record's status).
    Outcome run(int workers, const std::string& archive, const std::vector<std::string>& names,
                const std::function<void(ArqEntryRecord&, int, int64_t)>& onEvent) {
        arqSetPackWorkers(workers);
        Outcome out;
        arqSetCallback(kArqEventCallback, [&](ArqEntryRecord& r, int ev, int64_t n) {
            out.events.push_back({ev, n, r.name});
            if (onEvent) onEvent(r, ev, n);
            return 0;
        });
        out.codes = add("arc/" + archive, names);
        arqSetCallback(kArqEventCallback, nullptr);
        out.archiveLeft = testsupport::existsNative(native("arc/" + archive + ".arq"));
        if (out.archiveLeft) out.archive = readFile(native("arc/" + archive + ".arq"));
        EXPECT_TRUE(workFiles(tmp_.path()).empty());
        return out;
    }
};

using Answer = std::function<void(ArqEntryRecord&, int, int64_t)>;

// Sets the status word to 30 at the nth progress event of a file (event 1 with
// bytes read above 0).
Answer cancelAt(const std::string& file, int nth) {
    auto seen = std::make_shared<int>(0);
    return [=](ArqEntryRecord& r, int ev, int64_t n) {
        if (ev == ARQ_EV_ADDING && n > 0 && r.name == file && ++*seen == nth) r.status = 30;
    };
}

TEST_F(ArchiveWorkers, EveryOutcomeIsThatOfOneFileAfterAnother) {
    const std::vector<std::string> all = {"*.TXT", "NOISE.DAT", "PIC.ZIP", "B.TXT"};
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::function<Answer()> answer;  // a fresh answer for each run
        std::vector<platform::faults::Fault> faults;
        int code;
    } cases[] = {
        {"a whole pass (B.TXT twice, in two requests)", all, {}, {}, ARQ_OK},
        {"cancelled while packing", all, [] { return cancelAt("C.TXT", 3); }, {}, ARQ_CANCELLED},
        {"cancelled while storing after packing was given up",
         all,
         [] { return cancelAt("NOISE.DAT", 40); },
         {},
         ARQ_CANCELLED},
        {"cancelled at a file's start",
         all,
         [] {
             return Answer([](ArqEntryRecord& r, int ev, int64_t) {
                 if (ev == ARQ_EV_ADDING && r.name == "E.TXT") r.status = 30;
             });
         },
         {},
         ARQ_CANCELLED},
        {"the disk fills while packing", all, {}, {{Op::Write, ".$$$", 12, ENOSPC, true}}, ARQ_DISK_FULL},
        {"an engine file with a stopped program's transaction",
         {"*.TXT", "HOT.DAT", "PIC.ZIP"},
         {},
         {},
         ARQ_FILE_LOCKED},
    };
    const std::string sqliteHead = std::string("SQLite format 3") + '\0' + std::string(84, 'x');
    writeFile(native("HOT.DAT"), toBytes(sqliteHead));
    writeFile(native("HOT.DAT-journal"), toBytes("journal"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto runWith = [&](int workers, const std::string& archive) {
            Armed fault({});
            for (const auto& f : c.faults) platform::faults::arm(f);
            return run(workers, archive + std::to_string(n), c.names, c.answer ? c.answer() : Answer());
        };
        const Outcome one = runWith(1, "one");
        const Outcome several = runWith(5, "several");
        n++;
        EXPECT_EQ(one.codes.first, c.code);
        EXPECT_EQ(several.codes, one.codes);
        EXPECT_EQ(several.archiveLeft, c.code == ARQ_OK);
        EXPECT_EQ(one.archiveLeft, several.archiveLeft);
        EXPECT_TRUE(several.archive == one.archive);
        EXPECT_TRUE(several.events == one.events);
    }
}

// Files packed ahead while the pass is held at its first file's first progress
// event until a later file has had to put packed bytes on the disk (or tried
// to): whatever happens to those bytes, the pass ends as one packing one file
// after another would, or fails where they cannot be read back.
TEST_F(ArchiveWorkers, FilesPackedAheadOfASlowPassComeOutTheSame) {
    writeFile(native("BIG1.TXT"), coder_test::sampleText(1500000, 7));
    writeFile(native("NOISE2.DAT"), coder_test::randomBytes(700000, 8));
    const std::vector<std::string> names = {"A.TXT", "BIG1.TXT", "NOISE2.DAT", "C.TXT", "NOISE.DAT"};
    const Outcome one = run(1, "one", names, {});
    ASSERT_EQ(one.codes, std::make_pair(0, 0));
    struct Case {
        const char* what;
        std::vector<platform::faults::Fault> faults;  // the first counts the spill writes
        int code;
    } cases[] = {
        {"the bytes spilled and read back", {{Op::Write, ".spl", 1000000}}, ARQ_OK},
        {"no room on the disk for them: the files wait their turn", {{Op::Write, ".spl", 1, ENOSPC, true}}, ARQ_OK},
        {"spilled but unreadable", {{Op::Write, ".spl", 1000000}, {Op::Read, ".spl", 1, EIO, true}}, ARQ_READ_ERROR},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Armed armed({});
        for (const auto& f : c.faults) platform::faults::arm(f);
        bool held = false;
        const Outcome several = run(4, "several" + std::to_string(n++), names, [&](ArqEntryRecord& r, int ev, int64_t at) {
            if (held || ev != ARQ_EV_ADDING || at == 0 || r.name != "A.TXT") return;
            held = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (platform::faults::seen()[0] == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        EXPECT_TRUE(held);
        EXPECT_GT(platform::faults::seen()[0], 0);
        EXPECT_EQ(several.codes.first, c.code);
        for (const auto& e : std::filesystem::directory_iterator(native("arc")))
            EXPECT_NE(e.path().extension(), ".spl") << e.path();
        if (c.code != ARQ_OK) {
            EXPECT_FALSE(several.archiveLeft);
            continue;
        }
        EXPECT_TRUE(several.archive == one.archive);
        EXPECT_TRUE(several.events == one.events);
    }
}

// The pieces of a file packed ahead that went to its spill file come back as
// they went, in order, those that lie across the end of one read of the file
// too; a run that ends inside a record gives nothing of that record.
TEST_F(ArchiveWorkers, SpilledPiecesComeBackWhole) {
    const size_t sizes[] = {0, 1, 65536, 70000, 13, 200000, 0, 300000, 5, 65536, 262144};
    arqdetail::SpillFile spill;
    std::atomic<unsigned> made{0};
    std::vector<arqdetail::AheadPiece> put;
    std::vector<uint64_t> starts;
    uint64_t end = 0;
    for (size_t i = 0; i < std::size(sizes); i++) {
        arqdetail::AheadPiece p;
        p.bytes = coder_test::randomBytes(sizes[i], uint32_t(i + 1));
        p.point = i % 2 == 0;
        p.report = i % 3 == 0;
        p.bytesRead = 1000 * i + 7;
        uint64_t from = 0, to = 0;
        ASSERT_TRUE(spill.append(native("arc"), made, p, &from, &to)) << i;
        EXPECT_EQ(from, end);
        starts.push_back(from);
        end = to;
        put.push_back(std::move(p));
    }
    arqdetail::AheadPiece got;
    uint64_t at = 0;
    for (size_t i = 0; i < put.size(); i++) {
        SCOPED_TRACE(testing::Message() << "piece " << i << " of " << sizes[i] << " bytes");
        ASSERT_TRUE(spill.read(&at, end, &got));
        EXPECT_TRUE(got.bytes == put[i].bytes);
        EXPECT_EQ(got.point, put[i].point);
        EXPECT_EQ(got.report, put[i].report);
        EXPECT_EQ(got.bytesRead, put[i].bytesRead);
    }
    EXPECT_EQ(at, end);
    // Read again from a record in the middle, its run cut short inside the next one.
    at = starts[3];
    ASSERT_TRUE(spill.read(&at, starts[5] - 1, &got));
    EXPECT_TRUE(got.bytes == put[3].bytes);
    EXPECT_FALSE(spill.read(&at, starts[5] - 1, &got));
    // The file's name went as soon as it was made.
    EXPECT_TRUE(testsupport::namesIn(native("arc")).empty());
}

// The input that files packed ahead have read is counted while the pass writes
// an earlier file, taken back as the pass reports those bytes itself, so the
// written, the current and the ahead bytes together never exceed the input;
// nothing is left counted once the pass ends, whole or cancelled.
TEST_F(ArchiveWorkers, TheInputReadAheadIsCountedUntilThePassReportsIt) {
    writeFile(native("BIG1.TXT"), coder_test::sampleText(1500000, 7));
    const std::vector<std::string> names = {"A.TXT", "BIG1.TXT", "NOISE.DAT", "C.TXT", "E.TXT", "F.TXT"};
    uint64_t input = 0;
    for (const std::string& n : names) input += std::filesystem::file_size(native(n));
    const Outcome one = run(1, "one", names, {});
    ASSERT_EQ(one.codes, std::make_pair(0, 0));
    const struct {
        const char* what;
        const char* cancelIn;  // the file whose third progress event cancels, or none
        int code;
    } cases[] = {
        {"a whole pass", nullptr, ARQ_OK},
        {"cancelled while files are packed ahead", "C.TXT", ARQ_CANCELLED},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer cancel = c.cancelIn ? cancelAt(c.cancelIn, 3) : Answer();
        bool held = false;
        uint64_t seenWhileHeld = 0, written = 0;
        int over = 0;
        const auto watch = [&](ArqEntryRecord& r, int ev, int64_t at) {
            if (ev == ARQ_EV_ADDED) written += r.unpackedSize;
            if (ev != ARQ_EV_ADDING) return;
            if (written + uint64_t(at) + arqBytesPackedAhead() > input) ++over;
            if (!held && at > 0 && r.name == "A.TXT") {
                // Held at the first file while the others are packed ahead.
                held = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (arqBytesPackedAhead() == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                seenWhileHeld = arqBytesPackedAhead();
            }
            if (cancel) cancel(r, ev, at);
        };
        const Outcome several = run(4, "several" + std::to_string(n++), names, watch);
        EXPECT_EQ(several.codes.first, c.code);
        EXPECT_TRUE(held);
        EXPECT_GT(seenWhileHeld, 0u);
        EXPECT_EQ(over, 0);
        EXPECT_EQ(arqBytesPackedAhead(), 0u);
        if (c.code == ARQ_OK) {
            EXPECT_TRUE(several.archive == one.archive);
        }
    }
}

}  // namespace
