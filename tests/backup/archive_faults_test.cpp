// A disk that refuses a write or a rename in the middle of a pass: the pass
// answers the failure, and the archive or the target keeps its old bytes.
#include <gtest/gtest.h>

#include "backup/archive_test_util.h"
#include "coder/coder_test_util.h"
#include "platform/faults.h"

namespace {

using namespace arqtest;
using platform::faults::Armed;
using platform::faults::Op;

// Keeps the bytes of a one-entry archive made before any fault, so a test can compare the whole
// file afterwards. A refused pass must leave that file identical, not merely readable.
class ArchiveFaults : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        writeFile(native("OLD.TXT"), toBytes("an entry the archive already holds"));
        // The pair holds the result of the pass and then the result of the close. A fatal failure
        // here also keeps the test body from running, so no test compares against an archive that
        // was never made.
        ASSERT_EQ(add("store", {"OLD.TXT"}), std::make_pair(0, 0));
        oldArchive = readFile(native("store.arq"));
        // Large enough for many writes of the work file.
        writeFile(native("BIG.DAT"), coder_test::sampleText(600000, 11));
        // Random bytes do not shrink when packed, so this file drives the storing cases while
        // BIG.DAT drives the packing ones.
        writeFile(native("NOISE.BIN"), coder_test::randomBytes(300000, 12));
    }
    Bytes oldArchive;
};

TEST_F(ArchiveFaults, WriteRefusedWhileAdding) {
    struct Case {
        const char* what;
        const char* file;
        int error;
        // Counts matching writes from 1: the provisional header is the first write of the work
        // file, and higher numbers fall among the data.
        int nth;
        int code;
    } cases[] = {
        {"disk full while packing", "BIG.DAT", ENOSPC, 2, ARQ_DISK_FULL},
        {"device error while packing", "BIG.DAT", EIO, 2, ARQ_WRITE_ERROR},
        {"disk full while storing", "NOISE.BIN", ENOSPC, 4, ARQ_DISK_FULL},
        {"device error on the provisional header", "BIG.DAT", EIO, 1, ARQ_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The fault matches the work file by its ".$$$" and, with false as the last field,
            // refuses one write only. The pass must therefore fail on that single refusal even
            // though later writes would succeed.
            Armed fault({{Op::Write, ".$$$", c.nth, c.error, false}});
            EXPECT_EQ(add("store", {c.file}), std::make_pair(c.code, 0));
            // Ties the error code above to the planned refusal and not to some other failure with
            // the same code.
            EXPECT_EQ(fault.fired(), 1);
        }
        EXPECT_TRUE(readFile(native("store.arq")) == oldArchive);
        EXPECT_TRUE(workFiles(tmp_.path()).empty());
        // A new archive that fails leaves no file.
        {
            Armed fault({{Op::Write, ".$$$", c.nth, c.error, false}});
            EXPECT_EQ(add("new", {c.file}).first, c.code);
        }
        EXPECT_FALSE(testsupport::existsNative(native("new.arq")));
        EXPECT_TRUE(workFiles(tmp_.path()).empty());
    }
}

TEST_F(ArchiveFaults, AFileThatCannotBeReadToItsEndIsNotAdded) {
    // Refused at its second read and after: never taken for a short file.
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "every read from the second on" : "the second read");
        {
            Armed fault({{Op::Read, "BIG.DAT", 2, EIO, sticky}});
            EXPECT_EQ(add("store", {"BIG.DAT"}), std::make_pair(int(ARQ_READ_ERROR), 0));
            // A lasting fault may refuse several reads before the pass gives up, so only the lower
            // bound is fixed.
            EXPECT_GE(fault.fired(), 1);
        }
        EXPECT_TRUE(readFile(native("store.arq")) == oldArchive);
        EXPECT_TRUE(workFiles(tmp_.path()).empty());
    }
}

TEST_F(ArchiveFaults, WriteRefusedWhileCopyingAnOlderEntry) {
    // The archive now holds two entries, BIG.DAT and OLD.TXT, which gives the next pass enough to
    // copy for a second write to occur.
    ASSERT_EQ(add("store", {"BIG.DAT"}), std::make_pair(0, 0));
    const Bytes before = readFile(native("store.arq"));
    // The request adds nothing, so the only writes copy the older entries.
    {
        Armed fault({{Op::Write, ".$$$", 2, EIO, false}});
        // No file GONE.DAT exists. A missing file alone is no error, so the code can only come
        // from the refused copy.
        EXPECT_EQ(add("store", {"GONE.DAT"}), std::make_pair(int(ARQ_WRITE_ERROR), 0));
        EXPECT_EQ(fault.fired(), 1);
    }
    EXPECT_TRUE(readFile(native("store.arq")) == before);
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
}

TEST_F(ArchiveFaults, RenameRefusedAtCommit) {
    {
        Armed fault({{Op::Rename, "store.arq", 1, EIO, false}});
        auto [rc, closeRc] = add("store", {"BIG.DAT"});
        EXPECT_EQ(rc, 0);
        // The pass itself answers 0 and the failure shows only in the result of the close. A
        // caller that checks just the first number would take the unchanged archive for the new
        // one.
        EXPECT_EQ(closeRc, ARQ_WRITE_ERROR);
    }
    EXPECT_TRUE(readFile(native("store.arq")) == oldArchive);
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
}

TEST_F(ArchiveFaults, FailuresWhileExtractingKeepTheTarget) {
    ASSERT_EQ(add("store", {"BIG.DAT", "NOISE.BIN"}), std::make_pair(0, 0));
    struct Case {
        const char* what;
        platform::faults::Fault fault;
        const char* spec;
        int code;
    } cases[] = {
        {"disk full while unpacking", {Op::Write, ".$$$", 2, ENOSPC, false}, "BIG.DAT", ARQ_DISK_FULL},
        {"device error while copying out", {Op::Write, ".$$$", 2, EIO, false}, "NOISE.BIN", ARQ_WRITE_ERROR},
        {"flush refused", {Op::Sync, ".$$$", 1, EIO, false}, "BIG.DAT", ARQ_WRITE_ERROR},
        {"rename refused", {Op::Rename, "BIG.DAT", 1, EIO, false}, "BIG.DAT", ARQ_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh folder with both old targets, so nothing an earlier case
        // left can hide or cause a difference.
        std::filesystem::remove_all(native("out"));
        writeFile(native("out/BIG.DAT"), toBytes("old big"));
        writeFile(native("out/NOISE.BIN"), toBytes("old noise"));
        const auto before = snapshot(native("out"));
        {
            Armed fault({c.fault});
            EXPECT_EQ(extract("store", c.spec, native("out")).first, c.code);
            EXPECT_EQ(fault.fired(), 1);
        }
        // Comparing the whole folder also catches a work file left behind, since it would be an
        // additional name.
        EXPECT_EQ(snapshot(native("out")), before);
    }
    // Without a fault the same extraction replaces the targets.
    ASSERT_EQ(extract("store", "*.*", native("out")), std::make_pair(0, 0));
    EXPECT_EQ(testsupport::readNative(native("out/BIG.DAT")), testsupport::readNative(native("BIG.DAT")));
}

}  // namespace
