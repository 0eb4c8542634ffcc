// The client's copy of the shared network table.
#include <gtest/gtest.h>

#include "network/netbytes.h"
#include "network/netregister.h"
#include "tasks/instmon.h"

using nettest::Bytes;

namespace {

// Lists the whole table as group, number and data, for example "A5=a5". The walk uses a position
// kept in the table, so the critical section is held from the rewind to the last row.
std::vector<std::string> walk(NetSharedTable& table) {
    std::vector<std::string> out;
    table.beginCriticalSection();
    table.rewind();
    while (NetSharedTableRow* row = table.getNext())
        out.push_back(row->getGroup() + std::to_string(row->number) + "=" + row->getData());
    table.endCriticalSection();
    return out;
}

// Lists one group's rows without taking the critical section itself; the caller holds it around
// this walk and the lookups that go with it.
std::vector<std::string> walkGroup(NetSharedTable& table, const std::string& group) {
    std::vector<std::string> out;
    table.rewindGroup(group);
    while (NetSharedTableRow* row = table.getNextGroup())
        out.push_back(row->group + std::to_string(row->number));
    return out;
}

}  // namespace

TEST(NetSharedTableTest, RowsKeepGroupThenNumberOrder) {
    struct Case {
        const char* name;
        std::vector<NetSharedTableRow> added;
        std::vector<std::string> order;
    };
    // Groups compare byte by byte, so "Ab" and "B" come before "a". Within a group numbers compare
    // as signed values, which puts -3 ahead of 7. Adding A5 twice leaves one row with the later
    // data.
    const Case cases[] = {
        {"a later row of a pair replaces the earlier in its place",
         {{"B", 2, "b2"}, {"A", 5, "a5"}, {"B", 1, "b1"}, {"A", 5, "a5'"}},
         {"A5=a5'", "B1=b1", "B2=b2"}},
        {"groups compare by case: upper before lower",
         {{"a", 1, "x"}, {"B", 9, "y"}, {"Ab", 0, "z"}},
         {"Ab0=z", "B9=y", "a1=x"}},
        {"a group that is the start of another comes first",
         {{"AB", 1, ""}, {"A", 7, ""}, {"A", -3, ""}},
         {"A-3=", "A7=", "AB1="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetSharedTable table;
        // The table is handed a heap copy of each row, and the test does not delete it.
        for (const NetSharedTableRow& row : c.added) table.addRow(new NetSharedTableRow(row));
        EXPECT_EQ(walk(table), c.order);
    }
}

TEST(NetSharedTableTest, GroupWalksAndLookups) {
    NetSharedTable table;
    for (const NetSharedTableRow& row : {NetSharedTableRow("A", 5, "a5"), NetSharedTableRow("C", 1, "c1"),
                                         NetSharedTableRow("C", 2, "c2"), NetSharedTableRow("E", 1, "e1")})
        table.addRow(new NetSharedTableRow(row));
    table.beginCriticalSection();
    EXPECT_EQ(walkGroup(table, "C"), (std::vector<std::string>{"C1", "C2"}));
    // An absent group between, before and after the groups held: nothing, at once.
    for (const char* absent : {"B", "0", "Z", "c"}) {
        SCOPED_TRACE(absent);
        EXPECT_TRUE(walkGroup(table, absent).empty());
        EXPECT_EQ(table.getDataStr(absent, 1), "");
    }
    EXPECT_EQ(table.getDataStr("C", 2), "c2");
    EXPECT_EQ(table.getDataStr("C", 3), "") << "an absent number";
    EXPECT_EQ(table.getDataStr("E", 1), "e1");
    table.endCriticalSection();
}

TEST(NetSharedTableTest, DeleteRowsAcrossGroups) {
    NetSharedTable table;
    for (const NetSharedTableRow& row : {NetSharedTableRow("A", 1, ""), NetSharedTableRow("A", 2, ""),
                                         NetSharedTableRow("B", 2, ""), NetSharedTableRow("C", 3, "")})
        table.addRow(new NetSharedTableRow(row));
    // Number 2 goes from every group that has it, here A and B. The return value tells whether a
    // row was removed, so the same call answers false the second time.
    EXPECT_TRUE(table.deleteRows(2));
    EXPECT_EQ(walk(table), (std::vector<std::string>{"A1=", "C3="}));
    EXPECT_FALSE(table.deleteRows(2));
    EXPECT_FALSE(table.deleteRows(9));
    EXPECT_EQ(walk(table), (std::vector<std::string>{"A1=", "C3="}));
    table.deleteRow("C", 3);
    // Group A has no number 3, and asking to delete it leaves A1 alone.
    table.deleteRow("A", 3);
    EXPECT_EQ(walk(table), std::vector<std::string>{"A1="});
}

TEST(NetSharedTableTest, ArchiveRoundTripAndARowCountPastTheData) {
    // Reading back finds classes by the names in the archive, so they must be registered first.
    registerNetworkClasses();
    NetSharedTable table;
    table.addRow(new NetSharedTableRow("B", 1, "x"));
    table.addRow(new NetSharedTableRow("A", 2, "y"));
    table.addRow(new NetSharedTableRow("A", 1, "z"));
    // Rows are stored in table order, not in the order they were added. A class is written by name
    // once and by number afterwards. Classes and objects share one count: the table's class is 1,
    // the table 2 and the row class 3, hence knownClass(3) for the second and third rows.
    const std::string golden = Bytes()
                                   .newClass("NetSharedTable")
                                   .i32(3)
                                   .newClass("NetSharedTableRow")
                                   .str("A")
                                   .i32(1)
                                   .str("z")
                                   .knownClass(3)
                                   .str("A")
                                   .i32(2)
                                   .str("y")
                                   .knownClass(3)
                                   .str("B")
                                   .i32(1)
                                   .str("x");
    EXPECT_EQ(nettest::storeObject(&table), golden);
    // The rows come back in the same order, with their data.
    auto back = nettest::readBackAs<NetSharedTable>(golden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(walk(*back), (std::vector<std::string>{"A1=z", "A2=y", "B1=x"}));

    // Each row takes at least two bytes: a million rows in a few bytes are refused.
    nettest::expectCountRefused(Bytes().newClass("NetSharedTable").i32(1000000).null().null());
    // As are the counts of the task table's rows, the reaper table's records and
    // the install-monitor state's acknowledgements.
    nettest::expectCountRefused(Bytes().newClass("TaskTrackingServer").str("").i32(0).i32(0x7FFFFFF0).null());
    // Two reaper records need 54 bytes: 53 are refused.
    nettest::expectCountRefused(
        Bytes().newClass("ReaperTable").word(0).i64(0).i32(2).str(std::string(52, 'x')));
    // An empty state ends in its four-byte count of acknowledgements. Those last bytes are
    // replaced by a count of 100000, so the state is well formed up to that point.
    InstMonState empty;
    std::string state = nettest::storeObject(&empty);
    state.replace(state.size() - 4, 4, Bytes().i32(100000).str());
    // Sixty zero bytes follow the count, so it is refused for being larger than the data can hold
    // and not because the data ends right there.
    nettest::expectCountRefused(state + std::string(60, '\0'));
}
