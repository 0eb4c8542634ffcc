/*
 * Tests text lines with their comma-separated values, numeric index records, and a sort that
 * spills to disk, all on real files in the fixture's data folder. Line tests write raw bytes and
 * read them through the object, or the reverse. Sort tests add key and value pairs first, then
 * step through them in key order. A returned value of 0 marks the end there, so the values added
 * start at 1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "files/fixedfld.h"
#include "files/keyfile.h"
#include "files/seqascii.h"
#include "files/sortfile.h"

namespace {

using files_test::DataFolderTest;
using files_test::existsNative;
using files_test::readNative;
using files_test::writeNative;

class LineFiles : public DataFolderTest {
protected:
    // Writes the content as lines.txt and collects what readLine gives. The limit of 10000 stops a
    // reader that never reports the end; the extra readLine afterwards then fails the test.
    std::vector<std::string> readAll(const std::string& content, int width) {
        writeNative(native("lines.txt"), content);
        SeqAsciiFileObj f("lines.txt", width, 0x1000);
        std::vector<std::string> lines;
        for (int guard = 0; guard < 10000 && f.readLine(); ++guard) lines.push_back(f.line());
        EXPECT_FALSE(f.readLine()) << "the end stays the end";
        return lines;
    }
};

TEST_F(LineFiles, ReadLineCases) {
    using V = std::vector<std::string>;
    EXPECT_EQ(readAll("abc\r\ndef", 80), (V{"abc", "def"})) << "no line feed at the end";
    // Width 4 leaves room for three characters. "abc" fills the line before its line feed is
    // reached, and the next read finds only that line feed, so an empty line follows.
    EXPECT_EQ(readAll("abc\nxyz\n", 4), (V{"abc", "", "xyz", ""})) << "lines of width - 1";
    // The last piece, "g", is read together with its line feed, so no empty line follows here.
    EXPECT_EQ(readAll("abcdefg\n", 4), (V{"abc", "def", "g"})) << "a longer line in pieces";
    EXPECT_EQ(readAll("a\n\nb\n", 80), (V{"a", "", "b"})) << "an empty line inside";
    EXPECT_EQ(readAll("", 80), V{});
}

TEST_F(LineFiles, LinesAcrossReadBlocks) {
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("line number " + std::to_string(i));
        content += expected.back() + "\r\n";
    }
    ASSERT_GT(content.size(), 4096u);
    EXPECT_EQ(readAll(content, 80), expected);
}

TEST_F(LineFiles, CommaSeparatedValues) {
    struct Case {
        const char* line;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"\"Smith, John\",42", {"Smith, John", "42"}},
        {"a,,b", {"a", "", "b"}},
        {"single", {"single"}},
        {"", {}},
        {"\"quoted\"", {"quoted"}},
        {"x,\"y, z\",w", {"x", "y, z", "w"}},
    };
    std::string content;
    for (const Case& c : cases) content += std::string(c.line) + "\r\n";
    writeNative(native("values.csv"), content);
    SeqAsciiFileObj f("values.csv", 80, 0x1000);
    // One object reads the lines in turn, and each readLine must start the values afresh. An empty
    // line has no values at all, while "a,,b" has an empty one in the middle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(f.readLine());
        std::vector<std::string> values;
        while (const char* v = f.getNextValue()) values.push_back(v);
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(LineFiles, WriteLineAppendsWithCarriageReturnAndLineFeed) {
    SeqAsciiFileObj f("Migrat16.log", 132, 0x1000);
    f.setLine("*** Error ***");
    f.writeLine();
    f.setLine("done, 3 files");
    f.writeLine();
    // The file is read while f is still open, so both lines must already have reached it.
    EXPECT_EQ(readNative(native("Migrat16.log")), "*** Error ***\r\ndone, 3 files\r\n");
    f.gotoBeginning();
    ASSERT_TRUE(f.readLine());
    EXPECT_STREQ(f.line(), "*** Error ***");
    ASSERT_TRUE(f.readLine());
    EXPECT_STREQ(f.getNextValue(), "done");
    // The blank after the comma belongs to the value.
    EXPECT_STREQ(f.getNextValue(), " 3 files");
    EXPECT_EQ(f.getNextValue(), nullptr);
    EXPECT_FALSE(f.readLine());
}

// ---------------------------------------------------------------------------

class NumericKeys : public DataFolderTest {};

TEST_F(NumericKeys, RecordsAreMbfKeyAndRecordNumberBehindA256ByteHeader) {
    MainFileObj data("gldata.dat", 0x1000);
    {
        // The inner scope ends this object before the raw file is read. data stands outside it
        // because both index objects are given its address.
        NumKeyObj keys("glclient.idx", &data, 0x1000);
        EXPECT_EQ(keys.headerLength(), 256);
        EXPECT_EQ(keys.keyLength(), 8);
        keys.keyRecord()->keyValue = 1234.5;
        keys.keyRecord()->recordNumber = 7;
        keys.writeRecord(1);
        keys.keyRecord()->keyValue = 0.25;  // a key below 1 is kept exactly
        keys.keyRecord()->recordNumber = 3;
        keys.writeRecord(2);
    }
    const std::string bytes = readNative(native("glclient.idx"));
    // Two records of 16 bytes follow the header, each an 8-byte key and an 8-byte record number.
    // Counting starts at 1, so record n begins at 256 + (n - 1) * 16, and record 2 at 272.
    ASSERT_EQ(bytes.size(), 256u + 32u);
    const unsigned char first[16] = {0, 0, 0, 0, 0, 0x50, 0x1A, 0x8B, 0, 0, 0, 0, 0, 0, 0x60, 0x83};
    EXPECT_EQ(bytes.substr(256, 16), std::string(reinterpret_cast<const char*>(first), 16));
    const unsigned char second[8] = {0, 0, 0, 0, 0, 0, 0, 0x7F};
    EXPECT_EQ(bytes.substr(272, 8), std::string(reinterpret_cast<const char*>(second), 8));

    // The same file is opened by a name in other letter case.
    NumKeyObj keys("GLCLIENT.IDX", &data, 0x1000);
    keys.readRecord(1);
    EXPECT_EQ(keys.keyRecord()->keyValue, 1234.5);
    EXPECT_EQ(keys.keyRecord()->recordNumber, 7);
    EXPECT_EQ(keys.keyRecord()->clientNum(), 7.0);
    keys.readRecord(2);
    EXPECT_EQ(keys.keyRecord()->keyValue, 0.25);
    EXPECT_EQ(keys.keyRecord()->recordNumber, 3);

    const double a = 1.5, b = 2.0;
    EXPECT_EQ(keys.compareKeyVals(&a, &b), -1);
    EXPECT_EQ(keys.compareKeyVals(&b, &a), 1);
    EXPECT_EQ(keys.compareKeyVals(&a, &a), 0);
}

// ---------------------------------------------------------------------------

class SortFiles : public DataFolderTest {
protected:
    struct Entry {
        std::string key;
        int32_t value;
    };
    // Reads every entry back.
    std::vector<Entry> drain(SortFileObj& sort) {
        std::vector<Entry> out;
        // Gives stepRecord room for keyLength bytes. The same string is filled again on each step,
        // so push_back has to copy it.
        std::string key(static_cast<size_t>(sort.keyLength()), '\0');
        for (;;) {
            const int32_t value = sort.stepRecord(key.data());
            if (value == 0) break;
            out.push_back({key, value});
        }
        return out;
    }
    // memcmp compares bytes as unsigned, so 0xE9 counts above '~' even where char is signed. Equal
    // neighbours pass. Keys from one drain share one length, so the size of the first serves for
    // both.
    static bool inOrder(const std::vector<Entry>& entries) {
        return std::is_sorted(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
        });
    }
};

TEST_F(SortFiles, FewKeysAreSortedInMemory) {
    SortFileObj sort("srt%d.tmp", 100, 20);
    // At the factor of 100 for small counts, 100 entries would need only 10000 places, so the
    // smallest buffer decides here.
    EXPECT_EQ(sort.capacity(), 26213);
    std::mt19937 rng(5);
    std::map<int32_t, std::string> byValue;
    for (int32_t v = 1; v <= 100; ++v) {
        std::string key(20, ' ');
        for (char& c : key) c = static_cast<char>('A' + rng() % 26);
        byValue[v] = key;
        sort.addSortKey(key.data(), v);
    }
    const auto out = drain(sort);
    ASSERT_EQ(out.size(), 100u);
    EXPECT_TRUE(inOrder(out));
    // Values are unique, so each leads back to the key added with it. A value that was never added
    // would find an empty string and fail.
    for (const Entry& e : out) EXPECT_EQ(byValue[e.value], e.key);
    EXPECT_EQ(sort.runs(), 0);
    EXPECT_EQ(sort.fileSize(), 0) << "nothing went to disk";
}

// The expected count is raised by a factor that falls at 500, 1,000, 5,000 and
// 10,000 entries (keys long enough that the smallest buffer does not decide).
TEST_F(SortFiles, TheBufferIsSizedByTheExpectedCount) {
    // The factor is 100 below 500, 50 below 1000, 10 below 5000, 5 below 10000, and then 1: 499 *
    // 100 = 49900, 4999 * 10 = 49990. At 1000 the factor 10 would give only 10000, so the minimum
    // of 13106 applies.
    const std::pair<int32_t, int32_t> cases[] = {{499, 49900},  {500, 25000},  {999, 49950},  {1000, 13106},
                                                 {4999, 49990}, {5000, 25000}, {9999, 49995}, {20000, 20000}};
    for (const auto& [expected, capacity] : cases) {
        SortFileObj sort("srt%d.tmp", expected, 40);
        EXPECT_EQ(sort.capacity(), capacity) << expected;
    }
}

TEST_F(SortFiles, ManyKeysSpillIntoRunsThatMergeInOrder) {
    SortFileObj sort("srt%d.tmp", 10000, 60);
    EXPECT_EQ(sort.capacity(), 10000);
    std::mt19937 rng(7);
    std::map<int32_t, std::string> byValue;
    for (int32_t v = 1; v <= 25000; ++v) {
        std::string key(60, ' ');
        // These keys end in 48 blanks, so none can equal the key of sixty fives.
        for (int i = 0; i < 12; ++i) key[static_cast<size_t>(i)] = static_cast<char>('0' + rng() % 10);
        // The same key in each of the three runs.
        if (v % 10000 == 5) key = std::string(60, '5');
        byValue[v] = key;
        sort.addSortKey(key.data(), v);
    }
    const auto out = drain(sort);
    EXPECT_EQ(sort.runs(), 3);
    // An entry takes 64 bytes, 60 for the key and 4 for the value. The last run holds only 5000
    // entries but still takes 640000 bytes on disk, making 1920000 in all.
    EXPECT_EQ(sort.fileSize(), 3LL * 10000 * 64) << "two full runs and a last run, each a whole buffer";
    ASSERT_EQ(out.size(), 25000u);
    EXPECT_TRUE(inOrder(out));
    std::vector<int32_t> same;
    for (const Entry& e : out) {
        EXPECT_EQ(byValue[e.value], e.key);
        if (e.key == std::string(60, '5')) same.push_back(e.value);
    }
    EXPECT_EQ(same, (std::vector<int32_t>{5, 10005, 20005})) << "equal keys run by run, lowest first";
}

TEST_F(SortFiles, AccentedAndHighKeysSurviveAMergeOfManyRuns) {
    // Keys of 4096 bytes fill a run with 127 entries.
    SortFileObj sort("srt%d.tmp", 0, 4096);
    ASSERT_EQ(sort.capacity(), 127);
    const char alphabet[] = {'a', 'z', '~', ' ', '\x7f', '\xc0', '\xe9', '\xfc', '\xff'};
    std::mt19937 rng(11);
    std::multiset<std::string> added;
    for (int32_t v = 1; v <= 1000; ++v) {
        // Ten keys are all 0xFF and eleven all '~', the fill that stepRecord leaves in the key at
        // the end. A merge that took such a key for its end mark would lose real entries.
        std::string key(4096, '~');
        if (v % 97 == 0)
            key.assign(4096, '\xff');
        else if (v % 89 == 0)
            key.assign(4096, '~');
        else
            for (int i = 0; i < 3; ++i) key[static_cast<size_t>(i)] = alphabet[rng() % sizeof alphabet];
        added.insert(key);
        sort.addSortKey(key.data(), v);
    }
    const auto out = drain(sort);
    // Seven full runs hold 7 * 127 = 889 entries, and the eighth the other 111.
    EXPECT_EQ(sort.runs(), 8);
    ASSERT_EQ(out.size(), 1000u) << "no entry may be lost";
    EXPECT_TRUE(inOrder(out));
    // Nine characters in three places give at most 729 different keys for 979 entries, so
    // duplicates are certain; a multiset keeps their number.
    std::multiset<std::string> got;
    for (const Entry& e : out) got.insert(e.key);
    EXPECT_TRUE(got == added);
}

TEST_F(SortFiles, MoreRunsThanTheBufferHoldsAreAllMerged) {
    SortFileObj sort("srt%d.tmp", 0, 262144);
    ASSERT_EQ(sort.capacity(), 1);
    std::vector<int32_t> order = {7, 3, 9, 1, 5, 10, 2, 8, 4, 6};
    for (int32_t v : order) {
        std::string key(262144, 'k');
        // The first byte runs from 'B' for 1 to 'K' for 10, so key order is value order. With room
        // for one entry, each key becomes a run of its own.
        key[0] = static_cast<char>('A' + v);
        sort.addSortKey(key.data(), v);
    }
    const auto out = drain(sort);
    EXPECT_EQ(sort.runs(), 10);
    std::vector<int32_t> values;
    for (const Entry& e : out) values.push_back(e.value);
    EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(SortFiles, TheEndStaysTheEndUntilReset) {
    std::string name;
    {
        SortFileObj sort("srt%d.tmp", 10, 4);
        // Kept outside the scope, as the file is looked for again once the object is gone.
        name = sort.fileName();
        sort.addSortKey("BBBB", 2);
        sort.addSortKey("AAAA", 1);
        char key[4];
        EXPECT_EQ(sort.stepRecord(key), 1);
        EXPECT_EQ(std::string(key, 4), "AAAA");
        EXPECT_EQ(sort.stepRecord(key), 2);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sort.stepRecord(key), 0);
            EXPECT_EQ(std::string(key, 4), "~~~~");
        }
        sort.resetFile();
        // Stepping through the empty sort must not close it to new keys: the addSortKey that
        // follows still has to work.
        EXPECT_EQ(sort.stepRecord(key), 0) << "nothing added yet";
        sort.addSortKey("CCCC", 3);
        EXPECT_EQ(sort.stepRecord(key), 3);
        EXPECT_TRUE(existsNative(native(name)));
    }
    EXPECT_FALSE(existsNative(native(name))) << "the sort file is temporary";
}

}  // namespace
