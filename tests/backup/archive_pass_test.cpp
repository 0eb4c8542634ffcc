// Whole passes: the events a caller sees, a tree archived and restored, and an
// extraction that refuses a damaged archive or an escaping name before it
// touches the target folder.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <random>

#include "backup/archive_test_util.h"
#include "coder/coder_test_util.h"

namespace {

using namespace arqtest;
namespace fs = std::filesystem;

class ArchivePass : public ArchiveTest {};

// The umask can only be read by setting it, so it is 022 for a moment and then put back. It
// belongs to the whole process: a file another thread makes in between would get the wrong mask.
mode_t currentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST_F(ArchivePass, EventsOfEachKindOfPass) {
    writeFile(native("NOTE.TXT"), toBytes("a short note, a short note, a short note"));
    writeFile(native("PIC.ZIP"), toBytes("zipped"));
    // The steps build on one another and must run in this order: the second replaces the entry of
    // the first, the third copies the two entries that leaves, and the fourth extracts them.
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<int> events;
    } steps[] = {
        {"new archive, one packed file",
         [&] { ASSERT_EQ(add("ev", {"NOTE.TXT"}), std::make_pair(0, 0)); },
         {ARQ_EV_OPENED, ARQ_EV_PASS_START, ARQ_EV_ADDING, ARQ_EV_ADDED, ARQ_EV_REQUEST_DONE, ARQ_EV_PASS_END,
          ARQ_EV_CLOSED}},
        {"the file again and a new one: the old entry is replaced, nothing is copied",
         [&] {
             // NOTE.TXT is already in the archive and is announced as replacing; PIC.ZIP is not
             // and is announced as adding. As the old archive held nothing else, no copying event
             // follows.
             ASSERT_EQ(add("ev", {"NOTE.TXT", "PIC.ZIP"}), std::make_pair(0, 0));
         },
         {ARQ_EV_OPENED, ARQ_EV_PASS_START, ARQ_EV_REPLACING, ARQ_EV_ADDED, ARQ_EV_REQUEST_DONE,
          ARQ_EV_ADDING, ARQ_EV_ADDED, ARQ_EV_REQUEST_DONE, ARQ_EV_PASS_END, ARQ_EV_CLOSED}},
        {"a missing file: the request adds nothing and the old entries are copied",
         [&] { ASSERT_EQ(add("ev", {"GONE.TXT"}), std::make_pair(0, 0)); },
         {ARQ_EV_OPENED, ARQ_EV_PASS_START, ARQ_EV_REQUEST_DONE, ARQ_EV_COPYING, ARQ_EV_COPYING,
          ARQ_EV_PASS_END, ARQ_EV_CLOSED}},
        {"extraction of a packed and a stored entry",
         [&] { ASSERT_EQ(extract("ev", "*.*", native("out")), std::make_pair(0, 0)); },
         {ARQ_EV_OPENED, ARQ_EV_PASS_START, ARQ_EV_EXTRACTING, ARQ_EV_UNPACKING, ARQ_EV_EXTRACTED,
          ARQ_EV_EXTRACTING, ARQ_EV_EXTRACT_STORED, ARQ_EV_EXTRACTED, ARQ_EV_PASS_END, ARQ_EV_CLOSED}},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The list grows over every pass, so it is emptied before each step to compare that step's
        // events alone.
        events.clear();
        record();
        s.run();
        EXPECT_EQ(eventNumbers(), s.events);
    }
    // The request event names the request and counts what it added.
    events.clear();
    ASSERT_EQ(add("ev", {"*.TXT"}), std::make_pair(0, 0));
    auto done = std::find_if(events.begin(), events.end(),
                             [](const Event& e) { return e.event == ARQ_EV_REQUEST_DONE; });
    // Fatal, because the lines below read through the iterator.
    ASSERT_NE(done, events.end());
    EXPECT_EQ(done->name, "*.TXT");
    // Of the files in the folder only NOTE.TXT fits the pattern, hence the count of 1.
    EXPECT_EQ(done->number, 1);
}

TEST_F(ArchivePass, CancelledAddLeavesTheArchiveAsItWas) {
    writeFile(native("ONE.TXT"), toBytes("one"));
    ASSERT_EQ(add("keep", {"ONE.TXT"}), std::make_pair(0, 0));
    const Bytes before = readFile(native("keep.arq"));
    writeFile(native("BIG.TXT"), coder_test::sampleText(300000, 4));
    arqSetCallback(kArqEventCallback, [](ArqEntryRecord& r, int ev, int64_t n) {
        // Waits for a call with n above 0, so the pass is under way when it stops. The callback
        // returns 0 in either case: the cancel travels only through status.
        if (ev == ARQ_EV_ADDING && n > 0) r.status = 30;
        return 0;
    });
    EXPECT_EQ(add("keep", {"BIG.TXT"}).first, ARQ_CANCELLED);
    EXPECT_TRUE(readFile(native("keep.arq")) == before);
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
    // A new archive whose add is cancelled leaves no file at all.
    EXPECT_EQ(add("fresh", {"BIG.TXT"}).first, ARQ_CANCELLED);
    EXPECT_FALSE(testsupport::existsNative(native("fresh.arq")));
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
}

// A folder of every kind of file, archived and extracted into an empty folder.
TEST_F(ArchivePass, TreeComesBackByteForByteWithTimesAndModes) {
    struct File {
        std::string rel;  // native, under src/
        Bytes content;
        unsigned mode;
        int64_t mtime;
    };
    Bytes binary = coder_test::sampleRecords(70000, 5);
    // The sizes and contents cover text, records, noise, one repeated byte and nothing at all. The
    // two twins differ only in case, so each request must find the file of its exact spelling
    // before any other.
    std::vector<File> files = {
        {"TEXT.TXT", coder_test::sampleText(50000, 1), 0644, 1100000000},
        {"RECORDS.DAT", binary, 0600, 1200000000},
        {"RANDOM.BIN", coder_test::randomBytes(30000, 2), 0640, 1300000000},
        {"EQUAL300", Bytes(300, 0x41), 0755, 1400000000},
        {"EXACT4096", coder_test::sampleText(4096, 3), 0604, 1500000000},
        {"LARGE.DAT", coder_test::sampleText(1300000, 4), 0644, 1600000000},
        {"EMPTY", {}, 0444, 1700000000},
        {"SUB/INNER/DEEP.TXT", coder_test::sampleText(900, 5), 0644, 1000000000},
        {"SUB/twin.txt", toBytes("lower case twin"), 0644, 1000000001},
        {"SUB/TWIN.TXT", toBytes("UPPER CASE TWIN"), 0644, 1000000002},
    };
    std::vector<std::string> names;
    for (const File& f : files) {
        writeFile(native("src/" + f.rel), f.content);
        // Comes after the write, which would otherwise renew the time, and which the read-only
        // mode of EMPTY could prevent.
        setTimeAndMode(native("src/" + f.rel), f.mtime, f.mode);
        std::string suite = "src\\" + f.rel;
        // Requests use backslashes between folders, while the paths on disk use slashes.
        std::replace(suite.begin(), suite.end(), '/', '\\');
        names.push_back(suite);
    }
    ASSERT_EQ(add("tree", names), std::make_pair(0, 0));
    fs::create_directories(native("out"));
    ASSERT_EQ(extract("tree", "*.*", native("out")), std::make_pair(0, 0));
    for (const File& f : files) {
        SCOPED_TRACE(f.rel);
        std::string got = native("out/src/" + f.rel);
        ASSERT_TRUE(testsupport::existsNative(got));
        EXPECT_TRUE(readFile(got) == f.content);
        struct stat sb {};
        ASSERT_EQ(::stat(got.c_str(), &sb), 0);
        // Read and write bits come back as far as the umask allows, never an execute bit.
        EXPECT_EQ(sb.st_mode & 07777, f.mode & 0666 & ~currentUmask());
        EXPECT_EQ(sb.st_mtime, f.mtime);
    }
    // Ten files and three folders make 13, so a stray file or a twin lost to the other would
    // change the count.
    EXPECT_EQ(snapshot(native("out")).size(), files.size() + 3);  // plus src, SUB, INNER
    EXPECT_TRUE(workFiles(tmp_.path()).empty());
}

TEST_F(ArchivePass, SpecialModeBitsAreNeverApplied) {
    Bytes arc = archiveOf({[] {
        EntrySpec e = stored("RUN.SH", "echo");
        e.mode = 0106755;  // setuid, sticky
        return e;
    }()});
    writeFile(native("modes.arq"), arc);
    ASSERT_EQ(extract("modes", "*.*", native("out")), std::make_pair(0, 0));
    struct stat sb {};
    ASSERT_EQ(::stat(native("out/RUN.SH").c_str(), &sb), 0);
    // The mask 07777 keeps the special bits in the comparison, so one that survived would fail the
    // test. Of 0755 only 0644 may remain, less what the umask takes.
    EXPECT_EQ(sb.st_mode & 07777, 0644u & ~currentUmask());
}

TEST_F(ArchivePass, DamagedArchiveOrEscapingNameWritesNothing) {
    const std::string goodText = "the new content of the first file";
    EntrySpec packedEntry;
    {
        Bytes text = coder_test::sampleText(20000, 9);
        coder_test::Encoded e = coder_test::encodeAll(text);
        packedEntry.name = "A.DAT";
        packedEntry.data = e.stream;
        packedEntry.unpacked = uint32_t(text.size());
        packedEntry.method = 2;
        packedEntry.mode = 0100644;
    }
    EntrySpec second = stored("B.DAT", goodText);
    const Bytes good = archiveOf({packedEntry, second});
    const size_t firstLen = entryBytes(packedEntry).size();
    // An entry is its header followed by its data, so the difference is the offset of the first
    // data byte. The cases below use it to aim at either side of that border.
    const size_t firstHeader = firstLen - packedEntry.data.size();

    auto flip = [&](size_t at) {
        Bytes b = good;
        b[at] ^= 0x20;
        return b;
    };
    // Keeps the first len bytes. For example, the size less 41 ends exactly behind the second
    // entry, and the size less 5 leaves 36 bytes of the end marker.
    auto cut = [&](size_t len) { return Bytes(good.begin(), good.begin() + long(len)); };
    // A good entry for B.DAT comes before the bad name. An extraction that checked names one by
    // one would already have replaced B.DAT, so this shows that the whole archive is checked
    // before the first write.
    auto named = [&](const std::string& bad) { return archiveOf({second, stored(bad, "escape")}); };
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    } cases[] = {
        {"cut in the first header", cut(20), ARQ_BAD_HEADER},
        {"cut in the first entry's data", cut(firstHeader + 100), ARQ_BAD_HEADER},
        {"cut in the second header", cut(firstLen + 10), ARQ_BAD_HEADER},
        {"cut before the end marker", cut(good.size() - 41), ARQ_BAD_HEADER},
        {"cut in the end marker", cut(good.size() - 5), ARQ_BAD_HEADER},
        {"a flipped packed byte", flip(firstHeader + 500), ARQ_CRC},
        {"a flipped byte of the second entry's data", flip(good.size() - 41 - 3), ARQ_CRC},
        {"a flipped byte of the second magic", flip(firstLen + 1), ARQ_BAD_HEADER},
        {"a flipped version byte", flip(5), ARQ_NEWER_VERSION},
        {"a flipped CRC byte", flip(firstHeader - 15), ARQ_CRC},
        {"name ../x", named("../x"), ARQ_OUTSIDE_TARGET},
        {"name /etc/x", named("/etc/x"), ARQ_OUTSIDE_TARGET},
        {"name C:/x", named("C:/x"), ARQ_OUTSIDE_TARGET},
        {"name a/../../x", named("a/../../x"), ARQ_OUTSIDE_TARGET},
        {"name a//x", named("a//x"), ARQ_OUTSIDE_TARGET},
        // A zero byte would have the system write to the folder or file named before it.
        {"name a<zero>/x", named(std::string("a\0/x", 4)), ARQ_OUTSIDE_TARGET},
        {"name B.DAT<zero>x", named(std::string("B.DAT\0x", 7)), ARQ_OUTSIDE_TARGET},
    };
    // The folder a exists so that "a/../../x" would lead to a real place beside out. Its refusal
    // thus cannot be put down to a missing folder.
    fs::create_directories(native("out/a"));
    writeFile(native("out/A.DAT"), toBytes("old A"));
    writeFile(native("out/B.DAT"), toBytes("old B"));
    const auto outBefore = snapshot(native("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(native("bad.arq"), c.bytes);
        // Taken after the archive is written, so that bad.arq counts as present. It guards the
        // folder above out, where "../x" would land.
        const auto rootBefore = testsupport::namesIn(tmp_.path());
        EXPECT_EQ(extract("bad", "*.*", native("out")).first, c.code);
        // Both old targets must survive even when the damage lies in the second entry or later and
        // the first one is sound.
        EXPECT_EQ(snapshot(native("out")), outBefore);
        EXPECT_EQ(testsupport::namesIn(tmp_.path()), rootBefore);
        EXPECT_TRUE(readFile(native("bad.arq")) == c.bytes);
    }
    // The same archive undamaged extracts.
    writeFile(native("bad.arq"), good);
    // Proves that the refusals came from the damage and not from the way the archive or the
    // targets were set up.
    ASSERT_EQ(extract("bad", "*.*", native("out")), std::make_pair(0, 0));
    EXPECT_EQ(testsupport::readNative(native("out/B.DAT")), goodText);
}

// Links planted in the target folder: one to a folder elsewhere on the way to
// an entry is refused with the entry's name and nothing lands elsewhere; a link
// in an entry's own place becomes the entry's file, leaving what it pointed to.
TEST_F(ArchivePass, LinksInTheTargetFolderAreNeverWrittenThrough) {
    testsupport::TempFolder elsewhere;
    writeFile(elsewhere / "K9MSTR.DAT", toBytes("not ours"));
    writeFile(native("links.arq"),
              archiveOf({stored("SUB/K9MSTR.DAT", "through a link"), stored("SUB/NEW/X.DAT", "deeper"),
                         stored("F.DAT", "the entry")}));
    struct Case {
        // The second entry also needs a folder NEW that does not exist, so it shows that no folder
        // is made through the link either.
        const char* spec;
        const char* refused;  // the target the refusal names
    } cases[] = {
        {"SUB\\K9MSTR.DAT", "SUB\\K9MSTR.DAT"},
        {"SUB\\NEW\\X.DAT", "SUB\\NEW\\X.DAT"},
    };
    fs::create_directories(native("out"));
    // The link is named in lower case while the entries say SUB, so a search that ignores case
    // would find it and follow it.
    fs::create_symlink(elsewhere.path(), native("out/sub"));
    record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        events.clear();
        EXPECT_EQ(extract("links", c.spec, native("out")).first, ARQ_OUTSIDE_TARGET);
        // The names show that nothing was added elsewhere, and the next line that the file of the
        // same name there was not overwritten.
        EXPECT_EQ(testsupport::namesIn(elsewhere.path()), (std::set<std::string>{"K9MSTR.DAT"}));
        EXPECT_EQ(testsupport::readNative(elsewhere / "K9MSTR.DAT"), "not ours");
        // The refusal is reported as an event whose number is the error code itself, with the
        // target in its name.
        const auto refusal = std::find_if(events.begin(), events.end(),
                                          [](const Event& e) { return e.event == ARQ_OUTSIDE_TARGET; });
        ASSERT_NE(refusal, events.end());
        EXPECT_NE(refusal->name.find(c.refused), std::string::npos) << refusal->name;
    }
    // The refused passes must not clear the way by removing the link or putting a folder in its
    // place.
    EXPECT_TRUE(fs::is_symlink(native("out/sub")));

    // Here the link stands in the place of the entry itself. The finished work file is renamed
    // over it, and a rename replaces a link and not what the link points to.
    fs::create_symlink(elsewhere / "K9MSTR.DAT", native("out/F.DAT"));
    ASSERT_EQ(extract("links", "F.DAT", native("out")), std::make_pair(0, 0));
    EXPECT_FALSE(fs::is_symlink(native("out/F.DAT")));
    EXPECT_EQ(testsupport::readNative(native("out/F.DAT")), "the entry");
    EXPECT_EQ(testsupport::readNative(elsewhere / "K9MSTR.DAT"), "not ours");
}

// The folder of an entry swapped for a link to a folder elsewhere after the
// extraction opened it: the work file is made in the folder it opened, so
// nothing is made elsewhere, not even for a moment, and the entry lands in the
// folder that was opened.
TEST_F(ArchivePass, AFolderSwappedForALinkAfterItWasOpenedGetsNoWorkFileElsewhere) {
    testsupport::TempFolder elsewhere;
    writeFile(native("swap.arq"), archiveOf({stored("SUB/F.DAT", "the entry")}));
    // The existing target is what makes the extraction ask its question; without it the swap below
    // would never happen.
    writeFile(native("out/SUB/F.DAT"), toBytes("old"));
    // Non-blocking, because the read at the end would otherwise wait forever in the good case,
    // where no event arrives.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Must be in place before the extraction, as only events after this call are seen.
    ASSERT_GE(::inotify_add_watch(watch, elsewhere.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // Asked whether to replace the existing target, the folder is swapped.
    arqSetCallback(kArqExistsQuery, [&](ArqEntryRecord&, int, int64_t) {
        // From here on the opened folder is called SUB.opened and the old path leads elsewhere.
        // Whatever the extraction opened by its path after this point would land in the other
        // folder.
        fs::rename(native("out/SUB"), native("out/SUB.opened"));
        fs::create_symlink(elsewhere.path(), native("out/SUB"));
        // 1 means overwrite, so the extraction goes on and has to write its work file.
        return 1;
    });
    EXPECT_EQ(extract("swap", "SUB\\F.DAT", native("out")), std::make_pair(0, 0));
    char events[4096];
    // Either 0 or -1 means that no event was waiting. A file made there and removed at once would
    // still have left one, which the list of names below could not show.
    EXPECT_LT(::read(watch, events, sizeof events), 1) << "something was made elsewhere";
    ::close(watch);
    EXPECT_TRUE(testsupport::namesIn(elsewhere.path()).empty());
    EXPECT_EQ(testsupport::readNative(native("out/SUB.opened/F.DAT")), "the entry");
    EXPECT_TRUE(workFiles(native("out/SUB.opened")).empty());
}

// An entry's mode gives the restored file its read and write bits as far as
// the umask lets a new file have them, never an execute bit: a crafted entry
// does not land executable or writable by everyone.
TEST_F(ArchivePass, AnEntrysModeKeepsToTheUmaskAndNeverGivesExecuteBits) {
    // Each expected mode is the entry's mode cut to 0666 and then by the umask: 0100664 under 027
    // keeps 0664, loses write for the group and everything for others, and gives 0640.
    struct Case {
        mode_t umask;
        uint16_t mode;     // as the entry says
        unsigned expected;
    } cases[] = {
        {022, 0100777, 0644}, {002, 0100777, 0664}, {077, 0100666, 0600},
        {022, 0100444, 0444}, {027, 0100664, 0640}, {022, 0104755, 0644},
    };
    // Sets a known mask for the files the test itself makes and keeps the caller's, which is put
    // back at the end. The case's own mask holds only during the extraction.
    const mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " under umask " + std::to_string(c.umask));
        EntrySpec e = stored("F.DAT", "data");
        e.mode = c.mode;
        writeFile(native("mode.arq"), archiveOf({e}));
        // The 0444 case leaves a read-only target, which an extraction skips. Without the removal
        // the case after it would find the old file and its old mode.
        fs::remove(native("out/F.DAT"));
        ::umask(c.umask);
        EXPECT_EQ(extract("mode", "F.DAT", native("out")), std::make_pair(0, 0));
        ::umask(022);
        struct stat st;
        ASSERT_EQ(::stat(native("out/F.DAT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
    ::umask(saved);
}

TEST_F(ArchivePass, ResolverPlacesEntriesAndRefusesWithAnEmptyAnswer) {
    writeFile(native("clients.arq"), archiveOf({stored("C:/GL/CLIENT1/K9MSTR.DAT", "client one")}));
    // The resolver gets the entry's name with backslashes, although it is stored with slashes, and
    // answers with a full path on disk. Its answer also admits a name with a drive, which is
    // refused without a resolver.
    arqSetTargetResolver([&](const std::string& name) {
        return name == "C:\\GL\\CLIENT1\\K9MSTR.DAT" ? native("restored/client1/k9mstr.dat") : std::string();
    });
    ASSERT_EQ(extract("clients", "*.*", native("unused")), std::make_pair(0, 0));
    EXPECT_EQ(testsupport::readNative(native("restored/client1/k9mstr.dat")), "client one");
    arqSetTargetResolver([](const std::string&) { return std::string(); });
    // An empty answer fails the whole pass with the same code as an escaping name; it does not
    // merely skip the entry.
    EXPECT_EQ(extract("clients", "*.*", native("unused")).first, ARQ_OUTSIDE_TARGET);
}

TEST_F(ArchivePass, ExistingTargetsFollowTheQueryAndTheirWriteRight) {
    writeFile(native("q.arq"), archiveOf({stored("F.DAT", "new")}));
    // The last case shows the order of precedence: the query would allow the overwriting, but the
    // target's missing write right still keeps the old file.
    struct Case {
        const char* what;
        int answer;  // -1: no query
        unsigned mode;
        std::string expect;
    } cases[] = {
        {"no query: overwritten", -1, 0644, "new"},
        {"query says keep", 0, 0644, "old"},
        {"query says overwrite", 1, 0644, "new"},
        {"read-only target is skipped", 1, 0444, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(native("out"));
        writeFile(native("out/F.DAT"), toBytes("old"));
        ::chmod(native("out/F.DAT").c_str(), c.mode);
        // The callback is set anew or cleared for each case, as it outlives a pass. It refers to
        // the case by reference, so it must not be used after its turn of the loop.
        if (c.answer >= 0)
            arqSetCallback(kArqExistsQuery, [&](ArqEntryRecord&, int, int64_t) { return c.answer; });
        else
            arqSetCallback(kArqExistsQuery, nullptr);
        // Keeping or skipping a target is no failure, so the results are the same in all four
        // cases and only the content tells them apart.
        EXPECT_EQ(extract("q", "F.DAT", native("out")), std::make_pair(0, 0));
        EXPECT_EQ(testsupport::readNative(native("out/F.DAT")), c.expect);
        ::chmod(native("out/F.DAT").c_str(), 0644);
    }
}

TEST_F(ArchivePass, EntriesThatCannotBeExtractedAreSkipped) {
    EntrySpec enciphered = stored("SECRET.DAT", "ciphered bytes");
    // The flag 0x04 marks the data as enciphered. Nothing here gives a password, so the entry can
    // only be passed over.
    enciphered.flags = 0x04;
    EntrySpec unknown = stored("ODD.DAT", "method three");
    // 1 is stored and 2 is packed; 3 is a method the extraction does not know.
    unknown.method = 3;
    writeFile(native("skip.arq"), archiveOf({enciphered, unknown, stored("PLAIN.DAT", "plain")}));
    record();
    // The pass answers 0 although two of the three entries were left out. A caller that needs to
    // know must watch the events.
    ASSERT_EQ(extract("skip", "*.*", native("out")), std::make_pair(0, 0));
    EXPECT_EQ(testsupport::namesIn(native("out")), (std::set<std::string>{"PLAIN.DAT"}));
    std::vector<int> got = eventNumbers();
    // Each entry is announced, but only PLAIN.DAT gets an extracted event. The enciphered one
    // reports twice, first that it needs a password and then with its error code.
    std::vector<int> want = {ARQ_EV_OPENED,         ARQ_EV_PASS_START, ARQ_EV_EXTRACTING,
                             ARQ_EV_NEEDS_PASSWORD, ARQ_ENCRYPTED,     ARQ_EV_EXTRACTING,
                             ARQ_EV_UNKNOWN_METHOD, ARQ_EV_EXTRACTING, ARQ_EV_EXTRACT_STORED,
                             ARQ_EV_EXTRACTED,      ARQ_EV_PASS_END,   ARQ_EV_CLOSED};
    EXPECT_EQ(got, want);
}

TEST_F(ArchivePass, SpecificationsChooseEntries) {
    writeFile(native("pick.arq"), archiveOf({stored("A/X.DAT", "first"), stored("B/X.DAT", "second"),
                                             stored("B/Y.IDX", "index")}));
    struct Case {
        // A specification without a folder is compared with the file name alone, so "*.DAT" and
        // "?.*" reach into both A and B, while "B\*.IDX" is held to its folder.
        const char* spec;
        std::set<std::string> files;
    } cases[] = {
        {"X.DAT", {"A/X.DAT"}},  // no wildcard: done after its first match
        {"*.DAT", {"A/X.DAT", "B/X.DAT"}},
        {"B\\*.IDX", {"B/Y.IDX"}},
        {"?.*", {"A/X.DAT", "B/X.DAT", "B/Y.IDX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        // Files of an earlier case would otherwise be counted for this one.
        std::filesystem::remove_all(native("out"));
        ASSERT_EQ(extract("pick", c.spec, native("out")), std::make_pair(0, 0));
        std::set<std::string> files;
        for (const auto& [rel, what] : snapshot(native("out")))
            if (what != "<folder>") files.insert(rel);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(ArchivePass, WithoutKeepPathsAnEntryIsNamedByItsFileName) {
    writeFile(native("src/Y.DAT"), toBytes("why"));
    // The flags are 0 in place of ARQ_KEEP_PATHS, so the folder is dropped from the name. Two
    // files of the same name in different folders would thus get the same entry name.
    ASSERT_EQ(arqOpenArchive("flat", 0), 0);
    ASSERT_EQ(arqQueueAdd("src\\Y.DAT"), 0);
    ASSERT_EQ(arqProcessQueue(), 0);
    ASSERT_EQ(arqCloseArchive(), 0);
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle("flat.arq", ARQ_READ);
    ASSERT_EQ(arqFirstEntry(r), 0);
    EXPECT_EQ(r.name, "Y.DAT");
    arqCloseHandle(r.archiveHandle);
}

TEST_F(ArchivePass, FilesTheFormatCannotDescribeFailTheirAdd) {
    writeFile(native("ONE.TXT"), toBytes("one"));
    ASSERT_EQ(add("limits", {"ONE.TXT"}), std::make_pair(0, 0));
    const Bytes before = readFile(native("limits.arq"));
    // A name of 255 bytes: four folders of 50 characters and a long file name.
    std::string folders;
    // Each folder takes 50 letters and a backslash, so four make 204 characters and the file name
    // gets the remaining 51. That is one more than the 254 the header reader accepts.
    for (int i = 0; i < 4; i++) folders += std::string(50, char('a' + i)) + "\\";
    const std::string longName = folders + std::string(255 - folders.size(), 'f');
    std::string nativeLong = longName;
    std::replace(nativeLong.begin(), nativeLong.end(), '\\', '/');
    writeFile(native(nativeLong), toBytes("long"));
    // A sparse file of 4 GiB.
    writeFile(native("HUGE.DAT"), {});
    // 4 GiB is 4294967296, one more than the 32-bit size field of an entry can hold. Resizing
    // gives the file that length without writing its bytes.
    std::filesystem::resize_file(native("HUGE.DAT"), 4ull << 30);
    for (const std::string& name : {longName, std::string("HUGE.DAT")}) {
        SCOPED_TRACE(name.size());
        events.clear();
        record();
        EXPECT_EQ(add("limits", {name}).first, ARQ_BAD_ARGUMENT);
        auto failed = std::find_if(events.begin(), events.end(),
                                   [](const Event& e) { return e.event == ARQ_BAD_ARGUMENT; });
        ASSERT_NE(failed, events.end());
        // The failure event carries the name exactly as requested, so a caller can tell which file
        // stopped the pass.
        EXPECT_EQ(failed->name, name);
        // The unsuitable file fails the whole add, and the archive made before it stays untouched.
        EXPECT_TRUE(readFile(native("limits.arq")) == before);
        EXPECT_TRUE(workFiles(tmp_.path()).empty());
    }
}

TEST_F(ArchivePass, CancelledExtractionKeepsTheTarget) {
    writeFile(native("BIG.TXT"), coder_test::sampleText(200000, 6));
    ASSERT_EQ(add("cancel", {"BIG.TXT"}), std::make_pair(0, 0));
    writeFile(native("out/BIG.TXT"), toBytes("old"));
    arqSetCallback(kArqEventCallback, [](ArqEntryRecord& r, int ev, int64_t n) {
        // Stops after more than 50000 of the 200000 bytes, when part of the new content has been
        // unpacked but the target has not yet been replaced.
        if (ev == ARQ_EV_UNPACKING && n > 50000) r.status = 30;
        return 0;
    });
    EXPECT_EQ(extract("cancel", "*.*", native("out")).first, ARQ_CANCELLED);
    EXPECT_EQ(testsupport::readNative(native("out/BIG.TXT")), "old");
    // The partly written work file must go as well, since it lies in the target folder beside the
    // user's files.
    EXPECT_TRUE(workFiles(native("out")).empty());
}

TEST_F(ArchivePass, TargetFolderThatCannotBeMadeFailsThePass) {
    writeFile(native("blocked.arq"), archiveOf({stored("A/X.DAT", "x")}));
    // A plain file holds the name that the entry needs for its folder, so the folder cannot be
    // made. The extraction must report this and not remove the file to make room.
    writeFile(native("out/A"), toBytes("a file where the folder should be"));
    EXPECT_EQ(extract("blocked", "*.*", native("out")).first, ARQ_WRITE_ERROR);
    EXPECT_EQ(testsupport::readNative(native("out/A")), "a file where the folder should be");
}

}  // namespace
