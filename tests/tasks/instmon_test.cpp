// The install monitor's state and the shared network table in their archive
// forms.
#include <gtest/gtest.h>

#include "runtime/archive.h"
#include "runtime/memfile.h"
#include "tasks/hvtask.h"
#include "tasks/instmon.h"

namespace {

// Returns the bytes that write puts into a storing archive. The inner scope ends the archive
// before the length is taken, so whatever its destructor still writes is counted too.
template <class Write>
std::string storeWith(Write write) {
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        write(ar);
    }
    std::string bytes(file.GetLength(), '\0');
    // Writing left the position at the end of the file; without going back Read would find
    // nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

std::string store(HvObject& object) {
    return storeWith([&](HvArchive& ar) { object.Serialize(ar); });
}

// The counterpart of store: Serialize is the same call, and the mode of the archive decides its
// direction. An exception from it passes through to the caller.
void load(HvObject& object, const std::string& bytes) {
    HvMemFile file;
    file.Write(bytes.data(), bytes.size());
    file.SeekToBegin();
    HvArchive ar(file, HvArchive::load);
    object.Serialize(ar);
}

// Reads four bytes with the lowest first, starting from the highest: 0B 00 00 00 gives 11. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the others.
int32_t intAt(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return int32_t(v);
}

// Lists the rows as group/number=data in the table's own order. It uses the table's single cursor,
// so a walk in progress is lost and the cursor ends behind the last row.
std::vector<std::string> walk(NetSharedTable& table) {
    std::vector<std::string> out;
    table.rewind();
    while (NetSharedTableRow* row = table.getNext())
        out.push_back(row->group + "/" + std::to_string(row->number) + "=" + row->data);
    return out;
}

// SetUp runs before each test, so the task classes are registered before objects go through an
// archive.
class InstMon : public ::testing::Test {
protected:
    void SetUp() override { registerTaskClasses(); }
};

}  // namespace

// Gives the fields distinct values, so two that changed places in the archive would show, and
// compares both the raw bytes and the state read back.
TEST_F(InstMon, StateFieldsGoInTheirArchivePlacesAndReadBack) {
    InstMonState state;
    state.flag1 = false;
    state.num1 = 11;
    state.num2 = 22;
    state.num3 = 33;
    state.num4 = 44;
    state.num6 = 66;
    state.num7 = 77;
    state.history.date = "12/01/2026";
    state.history.processTime = "0:02:10";
    state.reaperTable.stamp = 1234;
    state.installationId = InstallationId("FIRM-1");
    state.sharedTable.addRow(new NetSharedTableRow("Backup", 2, "on"));
    auto ack = std::make_unique<AsyncAckMapData>();
    ack->num2 = 5;
    ack->num5 = 9;
    state.acks[3] = std::move(ack);
    // Fields that do not travel.
    state.num5 = 8;
    // These fields get values other than the constructed ones; if one were archived after all,
    // back would differ from a new state below.
    state.flag3 = true;
    state.texts[0] = "kept here";
    state.valueMap[1] = 2;

    const std::string bytes = store(state);
    // Positions 1 to 8: the two flags as ints, then num1, num3, num2, num4, num7, num6.
    const int32_t ints[8] = {0, 1, 11, 33, 22, 44, 77, 66};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(intAt(bytes, 4 * i), ints[i]) << "position " << i + 1;
    // Then the history's four strings in place.
    EXPECT_EQ(bytes.substr(32, 11), std::string("\x0A") + "12/01/2026");

    InstMonState back;
    load(back, bytes);
    EXPECT_FALSE(back.flag1);
    EXPECT_TRUE(back.flag2);
    EXPECT_EQ(back.num1, 11);
    EXPECT_EQ(back.num2, 22);
    EXPECT_EQ(back.num3, 33);
    EXPECT_EQ(back.num4, 44);
    EXPECT_EQ(back.num6, 66);
    EXPECT_EQ(back.num7, 77);
    EXPECT_EQ(back.history.date, "12/01/2026");
    EXPECT_EQ(back.history.processTime, "0:02:10");
    EXPECT_EQ(back.reaperTable.stamp, 1234);
    EXPECT_EQ(back.installationId.toString(), "FIRM-1");
    EXPECT_EQ(back.sharedTable.getDataStr("Backup", 2), "on");
    ASSERT_EQ(back.acks.size(), 1u);
    ASSERT_NE(back.acks.at(3), nullptr);
    EXPECT_EQ(back.acks.at(3)->num2, 5);
    EXPECT_EQ(back.acks.at(3)->num5, 9);
    EXPECT_EQ(back.num5, 1) << "not archived: as constructed";
    EXPECT_FALSE(back.flag3);
    EXPECT_TRUE(back.texts[0].empty());
    EXPECT_TRUE(back.valueMap.empty());
    // Written again, the state read back gives the same bytes.
    EXPECT_EQ(store(back), bytes);
}

// Monitor nodes stay with the sender, and the reader gets their keys in senderRefs. Two entries in
// monitorsA and one in monitorsC make a swap of the maps visible.
TEST_F(InstMon, MonitorMapsCarryReferencesNeverNodes) {
    InstMonState state;
    auto node = std::make_unique<CriticalProcessMonitorNode>();
    node->processName = "Backup";
    state.monitorsA.nodes[70] = std::move(node);
    state.monitorsA.nodes[71] = std::make_unique<TransactionMonitorNode>();
    state.monitorsC.nodes[5] = std::make_unique<TransactionMonitorNode>();

    const std::string bytes = store(state);
    auto back = std::make_unique<InstMonState>();
    load(*back, bytes);
    EXPECT_TRUE(back->monitorsA.nodes.empty()) << "no node data travels";
    EXPECT_TRUE(back->monitorsC.nodes.empty());
    EXPECT_EQ(back->monitorsA.senderRefs.size(), 2u);
    EXPECT_EQ(back->monitorsA.senderRefs.count(70), 1u);
    EXPECT_EQ(back->monitorsA.senderRefs.count(71), 1u);
    ASSERT_EQ(back->monitorsC.senderRefs.size(), 1u) << "monitorsC goes before monitorsA";
    EXPECT_EQ(back->monitorsC.senderRefs.count(5), 1u);
    EXPECT_TRUE(back->monitorsB.senderRefs.empty());
    // The references read go out again as they came.
    EXPECT_EQ(store(*back), bytes);
    back.reset();  // deletes only what it holds: nothing
}

// Builds a form by hand in which two keys refer to one object. The map holds its entries by
// unique_ptr, so accepting it would give one object two owners and delete it twice.
TEST_F(InstMon, AnAcknowledgementReferredToTwiceIsRefused) {
    InstMonState empty;
    std::string bytes = store(empty);
    ASSERT_EQ(intAt(bytes, bytes.size() - 4), 0) << "the acknowledgement count closes the form";
    // Cuts off the closing count of 0 so that a count of 2 with its entries can take its place.
    bytes.resize(bytes.size() - 4);
    AsyncAckMapData shared;
    bytes += storeWith([&](HvArchive& ar) {
        ar << int32_t(2) << int32_t(1);
        // Both writes go to one archive, so the second is a reference back to the first object
        // instead of a copy.
        ar.writeObject(&shared);
        ar << int32_t(2);
        ar.writeObject(&shared);
    });
    InstMonState back;
    EXPECT_THROW(load(back, bytes), HvArchiveException);
    // The exception comes at the second entry, so at most the first may have been stored.
    EXPECT_LE(back.acks.size(), 1u);
}

// Rows are ordered by group, then number, and a row with a known pair replaces the old one.
TEST_F(InstMon, SharedTableKeepsGroupAndNumberOrder) {
    NetSharedTable table;
    table.addRow(new NetSharedTableRow("Users", 2, "b"));
    table.addRow(new NetSharedTableRow("Backup", 9, "x"));
    table.addRow(new NetSharedTableRow("Users", 1, "a"));
    table.addRow(new NetSharedTableRow("Users", 2, "B"));  // replaces
    table.addRow(new NetSharedTableRow("Zeta", 1, "z"));
    table.addRow(new NetSharedTableRow("backup", 1, "lower"));  // case counts: after "Zeta"
    EXPECT_EQ(walk(table), (std::vector<std::string>{"Backup/9=x", "Users/1=a", "Users/2=B", "Zeta/1=z",
                                                     "backup/1=lower"}));

    struct Case {
        const char* group;
        int32_t number;
        const char* data;
    };
    // A missing row gives an empty string. The group must match exactly: "Users " with a trailing
    // blank finds nothing.
    for (const Case& c : {Case{"Users", 2, "B"}, Case{"Users", 3, ""}, Case{"Backup", 9, "x"},
                          Case{"Aaa", 1, ""}, Case{"Users ", 1, ""}, Case{"zzz", 1, ""}}) {
        SCOPED_TRACE(std::string(c.group) + "/" + std::to_string(c.number));
        EXPECT_EQ(table.getDataStr(c.group, c.number), c.data);
    }
    // Users has the rows 1 and 2, so the third call returns null. getNext does not go on to Zeta
    // afterwards.
    table.rewindGroup("Users");
    ASSERT_NE(table.getNextGroup(), nullptr);
    ASSERT_NE(table.getNextGroup(), nullptr);
    EXPECT_EQ(table.getNextGroup(), nullptr) << "the group's walk ends at the next group";
    EXPECT_EQ(table.getNext(), nullptr) << "and the cursor with it";

    // Deletes by number across the groups: Users/1, Zeta/1 and backup/1 go together. The second
    // call finds none left and returns false.
    EXPECT_TRUE(table.deleteRows(1));
    EXPECT_FALSE(table.deleteRows(1));
    table.deleteRow("Users", 2);
    EXPECT_EQ(walk(table), std::vector<std::string>{"Backup/9=x"});
    table.deleteAll();
    EXPECT_TRUE(walk(table).empty());
}

// Loading appends rows as they arrive. addRow would have put A before B; here B stays first, and
// storing again gives the same bytes.
TEST_F(InstMon, SharedTableLoadKeepsTheSendersOrder) {
    // The count as an int, then each row as an object reference.
    NetSharedTableRow b("B", 1, "second"), a("A", 1, "first");
    const std::string bytes = storeWith([&](HvArchive& ar) {
        ar << int32_t(2);
        ar.writeObject(&b);
        ar.writeObject(&a);
    });
    NetSharedTable table;
    load(table, bytes);
    EXPECT_EQ(walk(table), (std::vector<std::string>{"B/1=second", "A/1=first"}));
    EXPECT_EQ(store(table), bytes);
}
