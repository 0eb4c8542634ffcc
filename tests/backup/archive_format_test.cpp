// The bytes of an archive: what an add pass writes, entry by entry, and how the
// header reader answers every kind of file it may meet.
#include <gtest/gtest.h>

#include "backup/archive_test_util.h"
#include "coder/coder_test_util.h"

namespace {

using namespace arqtest;

// The packed stream the coder makes of the data, as the archive must hold it.
Bytes packed(const Bytes& data) {
    // Takes the stream directly from the coder, so the comparison tests how the archive frames it.
    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    coder_test::Encoded e = coder_test::encodeAll(data);
    EXPECT_EQ(e.result, coder::Ok);
    return e.stream;
}

// The word struct is needed because the function stat hides the type of the same name. The empty
// braces give zeros instead of stray values if the call fails.
struct stat statOf(const std::string& native) {
    struct stat sb {};
    EXPECT_EQ(::stat(native.c_str(), &sb), 0);
    return sb;
}

// Reads time, mode and owner from the file on disk, because the owner depends on who runs the
// tests. It must therefore be called after setTimeAndMode and before the file changes again.
EntrySpec expectedEntry(const std::string& storedName, const std::string& native, const Bytes& content,
                        bool pack) {
    struct stat sb = statOf(native);
    EntrySpec e;
    e.name = storedName;
    e.data = pack ? packed(content) : content;
    e.unpacked = uint32_t(content.size());
    // Method 2 marks packed data and 1 stored data; for a stored entry the data length equals the
    // unpacked size.
    e.method = pack ? 2 : 1;
    e.mtime = uint32_t(sb.st_mtime);
    e.mode = uint16_t(sb.st_mode);
    // Only the low 16 bits of the owner fit the entry: a user number of 70000 becomes 4464.
    e.uid = uint16_t(sb.st_uid);
    e.gid = uint16_t(sb.st_gid);
    return e;
}

class ArchiveFormat : public ArchiveTest {};

TEST_F(ArchiveFormat, AddPassWritesTheDocumentedBytesAndAReAddGoesFirst) {
    const Bytes text = coder_test::sampleText(20000, 7);
    const Bytes photos = coder_test::sampleText(3000, 8);  // packable, yet stored by its extension
    writeFile(native("KQSYSTEM/KQCLIENT.DAT"), text);
    writeFile(native("PHOTOS.ZIP"), photos);
    writeFile(native("EMPTY.DAT"), {});
    // Set after the writes, since writing a file renews its modification time.
    setTimeAndMode(native("KQSYSTEM/KQCLIENT.DAT"), 1234567890, 0640);
    setTimeAndMode(native("PHOTOS.ZIP"), 1000000000, 0600);
    setTimeAndMode(native("EMPTY.DAT"), 1500000000, 0644);

    auto [rc, closeRc] = add("BACKUP", {"KQSYSTEM\\KQCLIENT.DAT", "PHOTOS.ZIP", "EMPTY.DAT"});
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(closeRc, 0);

    EntrySpec client = expectedEntry("KQSYSTEM/KQCLIENT.DAT", native("KQSYSTEM/KQCLIENT.DAT"), text, true);
    EntrySpec zip = expectedEntry("PHOTOS.ZIP", native("PHOTOS.ZIP"), photos, false);
    // An empty file is expected as stored, with no data bytes at all, although its extension would
    // let it be packed.
    EntrySpec empty = expectedEntry("EMPTY.DAT", native("EMPTY.DAT"), {}, false);
    // The entry keeps the whole mode word: 0100000 for a regular file plus the permissions 0640.
    EXPECT_EQ(client.mode, 0100640);
    EXPECT_EQ(zip.data.size(), photos.size());
    EXPECT_EQ(zcrc(empty.data), 0u);
    Bytes expected = archiveOf({client, zip, empty});
    Bytes actual = readFile(native("BACKUP.arq"));
    // Compared first and fatally, so a length error reports two numbers. The byte comparison below
    // is a plain true or false, which avoids printing thousands of bytes.
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
    EXPECT_TRUE(workFiles(tmp_.path()).empty());

    // The entry of a file added again lies first, the others keep their bytes.
    const Bytes empty2 = toBytes("now with content, now with content, now with content");
    writeFile(native("EMPTY.DAT"), empty2);
    setTimeAndMode(native("EMPTY.DAT"), 1600000000, 0600);
    // Both names differ in case from the files on disk. The pass must find BACKUP.arq and
    // EMPTY.DAT anyway, and replace the old entry despite the new spelling.
    ASSERT_EQ(add("backup.arq", {"empty.dat"}), std::make_pair(0, 0));
    // The entry takes its name as the request spelled it, and is now packed because the file has
    // repeating content.
    EntrySpec again = expectedEntry("empty.dat", native("EMPTY.DAT"), empty2, true);
    EXPECT_TRUE(readFile(native("BACKUP.arq")) == archiveOf({again, client, zip}));
    // Shows that the existing archive was updated and no second one made under the lower-case
    // name.
    EXPECT_FALSE(testsupport::existsNative(native("backup.arq")));
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
}

TEST_F(ArchiveFormat, ListingReadsNamesBackWithBackslashes) {
    writeFile(native("src/A.TXT"), toBytes("alpha"));
    ASSERT_EQ(add("list.arq", {"src\\A.TXT"}), std::make_pair(0, 0));
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle("list.arq", ARQ_READ);
    ASSERT_GE(r.archiveHandle, 0);
    ASSERT_EQ(arqFirstEntry(r), 0);
    EXPECT_EQ(r.name, "src\\A.TXT");
    EXPECT_EQ(r.unpackedSize, 5u);
    // Testing the entry between two steps of the walk must not disturb it: the next call still
    // finds the end marker.
    EXPECT_EQ(arqTestEntry(r), 0);
    EXPECT_EQ(arqNextEntry(r), ARQ_END);
    EXPECT_EQ(arqCloseHandle(r.archiveHandle), 0);
}

TEST_F(ArchiveFormat, AnArchiveGivenNothingLeavesNoFile) {
    record();
    // Opening a name that does not exist yet succeeds here. With no pass run, only the opened and
    // closed events follow and nothing reaches the disk.
    ASSERT_EQ(arqOpenArchive("nothing", ARQ_KEEP_PATHS), 0);
    EXPECT_EQ(arqCloseArchive(), 0);
    EXPECT_TRUE(testsupport::namesIn(tmp_.path()).empty());
    EXPECT_EQ(eventNumbers(), (std::vector<int>{ARQ_EV_OPENED, ARQ_EV_CLOSED}));
}

TEST_F(ArchiveFormat, HeaderReaderAnswersEveryKindOfFile) {
    Bytes good = archiveOf({stored("KQSYSTEM/KQCLIENT.DAT", "abc")});
    Bytes newer = good;
    // Byte 5 holds the version needed, with the major number in the high four bits and the minor
    // in the low four: 0x32 is 3.2. The cases put the limit between 3.1, which is read, and 3.2,
    // which is refused.
    newer[5] = 0x32;
    Bytes newerMajor = good;
    newerMajor[5] = 0x41;
    Bytes current = good;
    current[5] = 0x31;
    // The false leaves off the end marker, so the walk reads one good entry and then runs out of
    // file.
    Bytes cut = archiveOf({stored("A.DAT", "abc")}, false);
    struct Case {
        const char* what;
        Bytes bytes;
        int first;   // the first header's answer
        int second;  // the next one's, when the first is 0
    } cases[] = {
        {"empty file", {}, ARQ_NOT_ARCHIVE, 0},
        {"other content", toBytes("PK\x03\x04 not an archive of ours"), ARQ_BAD_HEADER, 0},
        {"end marker only", endMarker(), ARQ_END, 0},
        {"version needed 3.1", current, 0, ARQ_END},
        {"version needed 3.2", newer, ARQ_NEWER_VERSION, 0},
        {"version needed 4.1", newerMajor, ARQ_NEWER_VERSION, 0},
        {"name of 254 bytes", archiveOf({stored(std::string(254, 'N'), "x")}), 0, ARQ_END},
        {"name of 255 bytes", archiveOf({stored(std::string(255, 'N'), "x")}), ARQ_BAD_HEADER, 0},
        {"no end marker", cut, 0, ARQ_BAD_HEADER},
        {"end marker cut short", Bytes(good.begin(), good.end() - 10), 0, ARQ_BAD_HEADER},
    };
    // The tests that cut archives count back 41 bytes from the end to find where the last entry
    // stops.
    EXPECT_EQ(endMarker().size(), 41u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(native("case.arq"), c.bytes);
        ArqEntryRecord r;
        r.archiveHandle = arqOpenHandle("case.arq", ARQ_READ);
        // Even an empty file opens; what the file is worth shows only when the first header is
        // read.
        ASSERT_GE(r.archiveHandle, 0);
        EXPECT_EQ(arqFirstEntry(r), c.first);
        // After a refused first header there is no next one to ask for, so the 0 in those rows is
        // never compared.
        if (c.first == 0) {
            EXPECT_EQ(arqNextEntry(r), c.second);
        }
        arqCloseHandle(r.archiveHandle);
    }
    // The stored name comes back with backslashes.
    writeFile(native("case.arq"), good);
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle("case.arq", ARQ_READ);
    ASSERT_EQ(arqFirstEntry(r), 0);
    EXPECT_EQ(r.name, "KQSYSTEM\\KQCLIENT.DAT");
    arqCloseHandle(r.archiveHandle);
}

// A star skips to the first character the next element accepts and never tries a later one. For
// "*AB" against "AAB" it stops at the first A, then B meets the second A and the match fails; in
// "XAB" it skips X and both letters fit.
TEST(ArchiveWildcards, SinglePassMatcher) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.DAT", "W9CLIENT.DAT", true},
        {"*.DAT", "TEST.OLD.DAT", false},  // the search stops at the first dot
        {"*AB", "AAB", false},             // no backtracking
        {"*AB", "XAB", true},
        {"*.*", "NOEXTENSION", true},
        {"w9*", "W9CLIENT.DAT", true},
        {"W9CLIENT.DAT", "w9client.dat", true},
        {"?9CLIENT.DAT", "W9CLIENT.DAT", true},
        {"?9CLIENT.DAT", "9CLIENT.DAT", false},
        {"+.DAT", "A.DAT", true},
        {"+.DAT", ".DAT", false},
        {"[A-C]X", "BX", true},
        {"[A-C]X", "DX", false},
        {"[!A]X", "AX", false},
        {"[^A]X", "BX", true},
        {"[a]X", "aX", false},  // sets compare exactly after the pattern is upper-cased
        // After a star the set only finds its member; the next element must take it.
        {"*[0-9].DAT", "LOG7.DAT", false},
        {"*[0-9]7.DAT", "LOG7.DAT", true},
        {"K9*.DAT", "K9MSTR.IDX", false},
        {"SUB\\*.DAT", "SUB/A.DAT", true},
        {"A*", "A", true},
        {"ABC", "ABCD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        // In "*[0-9].DAT" the star halts at the 7 of LOG7.DAT without using it up, so the dot
        // meets 7 and fails. With "*[0-9]7.DAT" the following 7 takes that character and the rest
        // fits.
        EXPECT_EQ(arqMatch(c.pattern, c.name), c.match);
    }
}

TEST(ArchiveWildcards, MalformedSpecificationsAreRefused) {
    struct Case {
        const char* spec;
        bool wellFormed;
    } cases[] = {
        {"*.DAT", true},  {"A[1]+B.RW", true}, {"[A-C]*", true}, {"A[B", false},
        {"[A-]X", false}, {"DIR\\", false},    {"\\[A", true},   {"KQSYSTEM\\*.DAT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // A backslash at the end has nothing to precede and is refused. In "\[A" it strips the
        // bracket of its meaning, so the missing closing bracket does no harm.
        EXPECT_EQ(arqSpecWellFormed(c.spec), c.wellFormed);
    }
}

class ArchiveQueue : public ArchiveTest {};

TEST_F(ArchiveQueue, CallsOutOfTurnAreRefused) {
    EXPECT_EQ(arqQueueAdd("A.DAT"), ARQ_NOT_ARCHIVE);
    EXPECT_EQ(arqProcessQueue(), ARQ_NOT_ARCHIVE);
    EXPECT_EQ(arqSetCallback(102, [](ArqEntryRecord&, int, int64_t) { return 0; }), ARQ_BAD_ARGUMENT);
    ASSERT_EQ(arqOpenArchive("q", ARQ_KEEP_PATHS), 0);
    // The refusal leaves the first archive open, as the later calls on it show.
    EXPECT_EQ(arqOpenArchive("other", 0), ARQ_ALREADY_OPEN);
    EXPECT_EQ(arqBeginBufferSession(), ARQ_ALREADY_OPEN);
    EXPECT_EQ(arqQueueAdd("A[B"), ARQ_BAD_ARGUMENT);
    EXPECT_EQ(arqQueueExtract("", "out"), ARQ_BAD_ARGUMENT);
    // The malformed requests were not queued, so the pass has nothing to do and answers 0.
    EXPECT_EQ(arqProcessQueue(), 0);
    // Once the queue has been processed it takes no more requests, although the archive is still
    // open: requests must all come before the pass.
    EXPECT_EQ(arqQueueAdd("A.DAT"), ARQ_NOT_ARCHIVE);
    EXPECT_EQ(arqCloseArchive(), 0);
    // Unlike an open for adding, a read-only open needs the archive to exist.
    EXPECT_EQ(arqOpenArchive("missing", ARQ_READ_ONLY), ARQ_BAD_HANDLE);
}

TEST_F(ArchiveQueue, ArchiveNamesGetTheirExtension) {
    struct Case {
        const char* given;
        const char* file;
    } cases[] = {{"data", "data.arq"},
                 {"data.bak", "data.bak"},
                 {"data  ", "data.arq"},
                 {".hidden", ".hidden.arq"},
                 {"dir.x\\file", "dir.x/file"}};  // a dot in the folder counts as an extension
    writeFile(native("X.TXT"), toBytes("x"));
    std::filesystem::create_directories(native("dir.x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(add(c.given, {"X.TXT"}), std::make_pair(0, 0));
        EXPECT_TRUE(testsupport::existsNative(native(c.file)));
        // The first and third cases both make data.arq. Without the removal the third would pass
        // on the file the first one left.
        std::filesystem::remove(native(c.file));
    }
}

TEST_F(ArchiveQueue, ExactNamesAreNotPatterns) {
    writeFile(native("A[1]+B.RW"), toBytes("bracketed"));
    writeFile(native("A1XB.RW"), toBytes("pattern match"));
    // Read as a pattern, the name would match A1XB.RW: the set takes the 1 and the plus takes the
    // X. A file of exactly this name exists, so it alone is added.
    ASSERT_EQ(add("exact", {"A[1]+B.RW"}), std::make_pair(0, 0));
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle("exact.arq", ARQ_READ);
    ASSERT_EQ(arqFirstEntry(r), 0);
    EXPECT_EQ(r.name, "A[1]+B.RW");
    EXPECT_EQ(arqNextEntry(r), ARQ_END);
    arqCloseHandle(r.archiveHandle);
}

TEST_F(ArchiveQueue, BufferSessionPacksAndUnpacks) {
    Bytes text = coder_test::sampleText(5000, 3);
    Bytes out(text.size()), back(text.size());
    EXPECT_EQ(arqCompressBuffer(text.data(), out.data(), int32_t(text.size())), ARQ_GENERAL);
    ASSERT_EQ(arqBeginBufferSession(), 0);
    EXPECT_EQ(arqOpenArchive("x", 0), ARQ_ALREADY_OPEN);
    // The positive result is the packed length, which the unpacking call needs as its last
    // argument, after the unpacked length.
    int n = arqCompressBuffer(text.data(), out.data(), int32_t(text.size()));
    ASSERT_GT(n, 0);
    EXPECT_EQ(arqDecompressBuffer(out.data(), back.data(), int32_t(text.size()), n), 0);
    EXPECT_TRUE(back == text);
    Bytes four = {1, 2, 3, 4}, dst(4);
    // Four bytes cannot be made smaller. The call says so with a code, yet still leaves a plain
    // copy in the destination.
    EXPECT_EQ(arqCompressBuffer(four.data(), dst.data(), 4), ARQ_UNCOMPRESSIBLE);
    EXPECT_TRUE(dst == four);
    EXPECT_EQ(arqEndBufferSession(), 0);
    EXPECT_EQ(arqEndBufferSession(), ARQ_GENERAL);
}

TEST_F(ArchiveQueue, HandleTableAnswers) {
    writeFile(native("H.DAT"), toBytes("h"));
    EXPECT_EQ(arqOpenHandle("", ARQ_READ), ARQ_BAD_ARGUMENT);
    EXPECT_EQ(arqOpenHandle("H.DAT", 0), ARQ_BAD_ARGUMENT);
    EXPECT_EQ(arqOpenHandle("MISSING.DAT", ARQ_READ), ARQ_GENERAL);
    std::vector<int> handles;
    for (int i = 0; i < kArqHandles; i++) handles.push_back(arqOpenHandle("h.dat", ARQ_READ));
    // Failed opens would repeat the same negative code and shrink the set, so the full size shows
    // that every open succeeded with its own number.
    EXPECT_EQ(std::set<int>(handles.begin(), handles.end()).size(), size_t(kArqHandles));
    EXPECT_EQ(arqOpenHandle("H.DAT", ARQ_READ), ARQ_TOO_MANY_HANDLES);
    EXPECT_EQ(arqCloseHandle(kArqHandles), ARQ_BAD_HANDLE);
    EXPECT_EQ(arqCloseHandle(handles[3]), 0);
    EXPECT_EQ(arqCloseHandle(handles[3]), ARQ_BAD_HANDLE);
    // A closed number is given out again, so a caller that keeps an old handle may reach another
    // file through it.
    EXPECT_EQ(arqOpenHandle("H.DAT", ARQ_READ), handles[3]);
    char c = 0;
    EXPECT_EQ(arqRead(handles[3], &c, 1), 1);
    EXPECT_EQ(c, 'h');
}

}  // namespace
