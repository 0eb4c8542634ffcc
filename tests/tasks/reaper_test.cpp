// The server service's status records in their archive forms.
#include <gtest/gtest.h>

#include "runtime/archive.h"
#include "runtime/memfile.h"
#include "tasks/hvtask.h"
#include "tasks/reaper.h"

namespace {

// The inner block destroys the archive before the file's length is taken, so whatever it writes
// out at destruction is counted in the returned bytes.
std::string store(HvObject& object) {
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        object.Serialize(ar);
    }
    std::string bytes(file.GetLength(), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

void load(HvObject& object, const std::string& bytes) {
    HvMemFile file;
    file.Write(bytes.data(), bytes.size());
    // Writing leaves the position at the end of the data; without the rewind the archive would
    // find nothing to read.
    file.SeekToBegin();
    HvArchive ar(file, HvArchive::load);
    object.Serialize(ar);
}

// Lowest byte first: 0x0102030405060708 begins with 08 and ends with 01.
std::string le64(int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[size_t(i)] = char(uint64_t(v) >> (8 * i));
    return s;
}

}  // namespace

TEST(StatusRecords, StatusEntryWritesFourthFlagBeforeThird) {
    ReaperStatusRec rec;
    rec.firstTime = 0x0102030405060708;
    rec.secondTime = 9;
    // A default record has only its third flag set. The flag bytes 00 and 01 at the end therefore
    // show which is written first; the whole record takes 2 + 8 + 8 + 2 = 20 bytes.
    EXPECT_EQ(store(rec),
              std::string(2, '\0') + le64(0x0102030405060708) + le64(9) + std::string(1, '\0') + "\x01");
    ReaperStatusRec back;
    // Any nonzero flag byte loads as true, here 7 and 2. The explicit length 2 is needed because
    // the literal contains a zero byte, at which a plain conversion to a string would stop.
    load(back, std::string("\x07\x00", 2) + le64(5) + le64(6) + "\x02" + std::string(1, '\0'));
    EXPECT_TRUE(back.firstFlag);
    EXPECT_FALSE(back.secondFlag);
    EXPECT_TRUE(back.fourthFlag);
    EXPECT_FALSE(back.thirdFlag);
    EXPECT_EQ(back.secondTime, 6);
}

TEST(StatusRecords, ReaperTableRoundTripIgnoresTheBlocksSpareBytes) {
    ReaperTable table;
    table.stamp = 1700000000;
    ReaperStatusRec a;
    a.firstFlag = true;
    a.firstTime = 11;
    a.secondTime = 12;
    a.thirdFlag = false;
    // The third flag is left at its default of true, unlike in the other entry, so the load is
    // checked with both values.
    ReaperStatusRec b;
    b.secondFlag = true;
    b.fourthFlag = true;
    b.firstTime = 21;
    b.secondTime = 22;
    table.statusByKey[4] = a;
    table.statusByKey[-9] = b;
    for (int i = 0; i < 3; ++i) {
        ReaperRec r;
        r.num1 = i;
        r.num3 = 30 + i;
        r.num4 = 40 + i;
        r.flag = i == 1;
        r.text1 = "t" + std::to_string(i);
        r.stamp = 100 + i;
        table.records.push_back(r);
    }
    std::string bytes = store(table);
    // The count, then each key and its 28-byte block: spoil the spare bytes.
    ASSERT_EQ(uint8_t(bytes[0]), 2);
    // The first block starts after the 2-byte count and a 4-byte key, at 6, and the second one
    // entry of 4 + 28 = 32 bytes later, at 38. Both blocks are spoiled at the same offsets, so the
    // order in which the map writes its keys does not matter. Eight spare bytes leave 20 that
    // carry data.
    for (size_t block : {size_t(2 + 4), size_t(2 + 32 + 4)}) {
        for (size_t i : {0, 1, 2, 3, 6, 7, 26, 27}) bytes[block + i] = '\x5A';
    }
    ReaperTable back;
    load(back, bytes);
    EXPECT_EQ(back.stamp, table.stamp);
    ASSERT_EQ(back.statusByKey.size(), 2u);
    // Indexing would add a default entry for a missing key, but its first flag would be false, so
    // a lost key still fails here.
    EXPECT_TRUE(back.statusByKey[4].firstFlag);
    EXPECT_FALSE(back.statusByKey[4].thirdFlag);
    EXPECT_EQ(back.statusByKey[4].secondTime, 12);
    EXPECT_TRUE(back.statusByKey[-9].secondFlag);
    EXPECT_TRUE(back.statusByKey[-9].fourthFlag);
    EXPECT_TRUE(back.statusByKey[-9].thirdFlag);
    EXPECT_EQ(back.statusByKey[-9].firstTime, 21);
    ASSERT_EQ(back.records.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.records[size_t(i)].num1, i);
        EXPECT_EQ(back.records[size_t(i)].num3, 30 + i);
        EXPECT_EQ(back.records[size_t(i)].num4, 40 + i);
        EXPECT_EQ(back.records[size_t(i)].flag, i == 1);
        EXPECT_EQ(back.records[size_t(i)].text1, "t" + std::to_string(i));
        EXPECT_EQ(back.records[size_t(i)].stamp, 100 + i);
    }
    // A record writes num4 before num3.
    ReaperRec one;
    one.num3 = 3;
    one.num4 = 4;
    one.stamp = 0;
    const std::string rec = store(one);
    // The two numbers are the last eight bytes of a record, each 32 bits with the lowest byte
    // first. The length is given because of the zero bytes in the literal.
    EXPECT_EQ(rec.substr(rec.size() - 8), std::string("\x04\x00\x00\x00\x03\x00\x00\x00", 8));

    table.removeAll();
    EXPECT_TRUE(table.records.empty());
    EXPECT_TRUE(table.statusByKey.empty());
    // Clearing empties both containers but leaves the table's time stamp as it was.
    EXPECT_EQ(table.stamp, 1700000000);
}

TEST(StatusRecords, DefaultsAndRegisteredNames) {
    // Registration has to come first, since the classes are looked up by name below.
    registerTaskClasses();
    CriticalProcessMonitorNode node;
    EXPECT_EQ(node.processName, "unknown");
    RunBossStatusNode boss;
    // Every byte of a fresh node is 0xFF, the pattern of -1 in two's complement.
    EXPECT_EQ(store(boss), std::string(8, '\xFF'));
    for (const char* name :
         {"TaskTableElement", "TaskTrackingServer", "ReaperTable", "ReaperRec", "ReaperStatusRec",
          "ClientDebugInfo", "AsyncAckData", "AsyncAckMapData", "RunBossStatusNode", "TransactionMonitorNode",
          "CriticalProcessMonitorNode", "InstMonState", "InstallationId", "BackupHistory",
          "NetSharedTableRow", "NetSharedTable"}) {
        SCOPED_TRACE(name);
        const HvRuntimeClass* cls = HvRuntimeClass::FromName(name);
        // This must be an ASSERT, because the following lines dereference the class pointer.
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->schema, 1u);
        std::unique_ptr<HvObject> made(cls->CreateObject());
        EXPECT_NE(made, nullptr);
    }
    AsyncAckMapData ack;
    ack.num1 = 1;
    ack.num5 = 5;
    ack.values[7] = 70;
    AsyncAckMapData back;
    load(back, store(ack));
    EXPECT_EQ(back.num1, 1);
    EXPECT_EQ(back.num5, 5);
    // Unlike indexing, at() throws for a missing key, so a lost entry fails the test instead of
    // being created as a default.
    EXPECT_EQ(back.values.at(7), 70);
    CriticalProcessMonitorNode cp;
    // The debug info is nested in the node and has to travel through the node's own serialization.
    cp.debugInfo.sysId = 20;
    cp.debugInfo.tracePath = "a -> b";
    cp.processName = "Backup";
    cp.time = 77;
    CriticalProcessMonitorNode cpBack;
    load(cpBack, store(cp));
    EXPECT_EQ(cpBack.debugInfo.sysId, 20);
    EXPECT_EQ(cpBack.debugInfo.tracePath, "a -> b");
    EXPECT_EQ(cpBack.processName, "Backup");
    EXPECT_EQ(cpBack.time, 77);
}
