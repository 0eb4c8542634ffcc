// The backup's description member: its bytes, the streams it reads, and the
// comparison the restore makes with the present data.
#include "backup/arqmeta.h"

#include <gtest/gtest.h>

#include <memory>

#include "backup/archive_test_util.h"
#include "platform/clock.h"
#include "runtime/archive.h"
#include "runtime/globals.h"

namespace {

using arqtest::Bytes;
using arqtest::le16;
using arqtest::le32;

// Writes the object through an in-memory archive and answers the raw bytes, so a test can compare
// them with a hand-built stream or pass them to load().
Bytes store(const ARQMetaData& m) {
    HvMemFile file;
    HvArchive ar(file, HvArchive::store);
    ar.writeObject(&m);
    return Bytes(file.data(), file.data() + file.GetLength());
}

// The inverse of store(). The caller owns the object read, and an HvArchiveException from a
// refused stream passes straight through to the test.
std::unique_ptr<ARQMetaData> load(const Bytes& b) {
    HvMemFile file(b.data(), b.size());
    HvArchive ar(file, HvArchive::load);
    return std::unique_ptr<ARQMetaData>(ar.readObjectAs<ARQMetaData>());
}

// One length byte, then the characters. This fits only short strings: the size is cut to eight
// bits, and a first byte of 0xFF introduces another form, as the wide creator string below shows.
void str(Bytes& out, const std::string& s) {
    out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// The stream's head: new-class tag, schema 1, the class name.
Bytes head() {
    Bytes b;
    le16(b, 0xFFFF);
    le16(b, 1);
    // The length of the class name that follows; the whole head is 6 + 11 = 17 bytes.
    le16(b, 11);
    std::string name = "ARQMetaData";
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

// Low half first. Going through uint64_t makes the split plain bit work for a negative time too.
void time64(Bytes& b, int64_t t) {
    le32(b, uint32_t(uint64_t(t)));
    le32(b, uint32_t(uint64_t(t) >> 32));
}

class ArqMeta : public ::testing::Test {
protected:
    // Must run before a test builds an ARQMetaData, because a new one takes its creator and
    // creation time from this user and this clock.
    void SetUp() override {
        clock.setUnixTime(1765700000);
        savedUser = gv->gvUserId;
        gv->gvUserId = "JDOE";
    }
    void TearDown() override { gv->gvUserId = savedUser; }
    platform::FakeClock clock;
    // Declared after the clock it refers to, so it is built later and destroyed earlier.
    platform::ScopedClock scoped{clock};
    std::string savedUser;
};

TEST_F(ArqMeta, EmptyDescriptionHasTheDocumentedBytes) {
    ARQMetaData m;
    EXPECT_EQ(m.creator, "JDOE");
    EXPECT_EQ(m.creationTime, 1765700000);
    m.creator.clear();
    Bytes expected = head();
    le32(expected, 2);
    time64(expected, 1765700000);
    for (int i = 0; i < 8; i++) expected.push_back(0);  // creator, description, six tags
    le32(expected, 999);
    // An empty record takes six bytes: a four-byte number and two zero-length strings.
    for (int i = 0; i < 999; i++) {
        le32(expected, 0);
        expected.push_back(0);
        expected.push_back(0);
    }
    Bytes got = store(m);
    // Head 17, version 4, time 8, eight empty strings 8, count 4 and 999 records of 6 bytes (5994)
    // make 6035.
    EXPECT_EQ(got.size(), 6027u + 8u);
    EXPECT_TRUE(got == expected);
}

TEST_F(ArqMeta, FilledDescriptionReadsBackEqual) {
    ARQMetaData m;
    m.description = "Before conversion";
    m.progVers(0, "HVIV16");
    m.progVers(1, "HVIV16A");
    m.progVers(4, "HVIV16");
    m.clients[0] = {12, "Smith & Jones", "C:\\GL\\CLIENT12\\"};
    m.clients[1] = {3, "Acme", "C:\\GL\\CLIENT3\\"};
    auto back = load(store(m));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == m);
    EXPECT_EQ(back->creator, "JDOE");
    EXPECT_EQ(back->progVers(1), "HVIV16A");
    EXPECT_EQ(back->clients[1].folder, "C:\\GL\\CLIENT3\\");
    // Slot 3 belongs to no system: it answers the creator and takes nothing.
    back->progVers(3, "HVIV16");
    EXPECT_EQ(back->progVers(3), "JDOE");
    EXPECT_EQ(back->progVers(7), "JDOE");
}

TEST_F(ArqMeta, OlderNewerWideAndOversizedStreams) {
    // Version 1 has no count: 999 records follow the tags.
    Bytes v1 = head();
    le32(v1, 1);
    time64(v1, 1000);
    str(v1, "OLDUSER");
    str(v1, "old backup");
    for (int i = 0; i < 6; i++) str(v1, i == 2 ? "HVIV16A" : "");
    for (int i = 0; i < 999; i++) {
        // Only the last record is filled, so finding it at index 998 shows that the tags and the
        // 998 records before it were each read at their right size.
        le32(v1, i == 998 ? 999 : 0);
        str(v1, i == 998 ? "Last" : "");
        str(v1, "");
    }
    auto old = load(v1);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->version, 1);
    EXPECT_EQ(old->count, 999);
    EXPECT_EQ(old->creationTime, 1000);
    EXPECT_EQ(old->progVers(2), "HVIV16A");
    EXPECT_EQ(old->clients[998].name, "Last");

    // A newer writer's stream keeps every field at its default.
    Bytes v3 = head();
    le32(v3, 3);
    str(v3, "ignored");
    auto newer = load(v3);
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->version, 3);
    EXPECT_EQ(newer->creator, "JDOE");
    EXPECT_EQ(newer->creationTime, 1765700000);
    EXPECT_EQ(newer->progVers(0), "");

    // A wide creator string is read as text.
    Bytes wide = head();
    le32(wide, 2);
    time64(wide, 5);
    // The marker FF FE FF is followed by the length in characters, not bytes: 3 stands for six
    // bytes, two per character with the low byte first.
    wide.insert(wide.end(), {0xFF, 0xFE, 0xFF, 3, 'A', 0, 'B', 0, 'C', 0});
    // The description and the six tags; the creator was the first of the eight strings.
    for (int i = 0; i < 7; i++) str(wide, "");
    le32(wide, 0);
    auto w = load(wide);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->creator, "ABC");
    EXPECT_EQ(w->count, 0);

    // A count above 999 would run past the records: refused.
    Bytes big = head();
    le32(big, 2);
    time64(big, 5);
    for (int i = 0; i < 8; i++) str(big, "");
    le32(big, 1000);
    // All 1000 records are really present, so the refusal comes from the count and not from the
    // stream running out.
    for (int i = 0; i < 1000; i++) {
        le32(big, 0);
        str(big, "");
        str(big, "");
    }
    EXPECT_THROW(load(big), HvArchiveException);
    // So is a stream that ends early.
    EXPECT_THROW(load(Bytes(v1.begin(), v1.begin() + 40)), HvArchiveException);
}

TEST_F(ArqMeta, ComparisonRules) {
    // Builds the same clients in two layouts. With count 3 they are packed, with an empty record
    // between them; otherwise client n sits at index n - 1. Client 1 exists only in the second
    // layout. The three records filled for count 3 lie within the count, so a copy made on return
    // loses none.
    auto withClients = [](int count) {
        ARQMetaData m;
        m.count = count;
        m.progVers(0, "HVIV16");
        m.progVers(4, "HVIV16");
        for (int i = 0; i < 999; i++) m.clients[size_t(i)] = {};
        if (count == 3) {
            m.clients[0] = {5, "Five", "C:\\GL\\5\\"};
            m.clients[1] = {0, "", ""};
            m.clients[2] = {9, "Nine", "C:\\GL\\9\\"};
        } else {
            m.clients[4] = {5, "Five", "C:\\GL\\5\\"};
            m.clients[8] = {9, "Nine", "C:\\GL\\9\\"};
            m.clients[0] = {1, "One", "C:\\GL\\1\\"};
        }
        return m;
    };
    struct Case {
        const char* what;
        std::function<void(ARQMetaData& a, ARQMetaData& b)> change;
        bool equal;
    } cases[] = {
        {"same", [](ARQMetaData&, ARQMetaData&) {}, true},
        {"versions differ", [](ARQMetaData&, ARQMetaData& b) { b.version = 1; }, false},
        {"billing tag differs", [](ARQMetaData&, ARQMetaData& b) { b.progVers(1, "HVIV16A"); }, false},
        {"ledger tag differs, same count", [](ARQMetaData&, ARQMetaData& b) { b.progVers(4, ""); }, false},
        {"a record's name differs", [](ARQMetaData&, ARQMetaData& b) { b.clients[998].name = "x"; }, false},
        {"ledger tag and count differ, records match by number",
         [&](ARQMetaData& a, ARQMetaData&) {
             // Client 5 at index 0 must be matched with index 4, and client 9 at index 2 with
             // index 8. The empty record and the unmatched client 1 do not spoil equality, nor
             // does the ledger tag, which does count when the counts are equal.
             a = withClients(3);
             a.progVers(4, "");
         },
         true},
        {"counts 3 and 999, a record's folder differs",
         [&](ARQMetaData& a, ARQMetaData&) {
             a = withClients(3);
             a.clients[2].folder = "C:\\GL\\OTHER\\";
         },
         false},
        {"counts 5 and 999", [&](ARQMetaData& a, ARQMetaData&) { a.count = 5; }, false},
        {"creation time and creator are not compared",
         [](ARQMetaData& a, ARQMetaData&) {
             a.creationTime = 1;
             a.creator = "OTHER";
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair for each case, since a change may alter or replace either side.
        ARQMetaData a = withClients(999), b = withClients(999);
        c.change(a, b);
        EXPECT_EQ(a == b, c.equal);
        // The shorter list must give the same answer on either side of the comparison.
        EXPECT_EQ(b == a, c.equal);
    }
}

TEST_F(ArqMeta, CopyTakesTheCountedRecordsOnly) {
    ARQMetaData m;
    m.description = "three clients";
    m.progVers(5, "HVIV16A");
    m.count = 2;
    m.clients[0] = {1, "A", "C:\\A\\"};
    m.clients[1] = {2, "B", "C:\\B\\"};
    m.clients[2] = {3, "C", "C:\\C\\"};  // beyond the count
    ARQMetaData copy(m);
    EXPECT_EQ(copy.description, "three clients");
    EXPECT_EQ(copy.progVers(5), "HVIV16A");
    EXPECT_EQ(copy.count, 2);
    EXPECT_EQ(copy.clients[1].name, "B");
    // The source holds client 3 here, so a zero number shows that copying stopped at the count and
    // left this record at its default.
    EXPECT_EQ(copy.clients[2].number, 0);
    EXPECT_EQ(copy.clients[2].name, "");
}

}  // namespace
