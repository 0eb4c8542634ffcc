// Broadcast filters and messages.
#include <gtest/gtest.h>

#include <map>

#include "network/broadcast.h"
#include "network/channelmsg.h"
#include "network/netbytes.h"
#include "network/netregister.h"

using nettest::Bytes;

namespace {

// The connections a connection manager knows, for one test.
class BroadcastFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        setBroadcastConnectorLookup([this](int32_t id) -> std::optional<ConnectorIdentity> {
            auto it = connectors_.find(id);
            if (it == connectors_.end()) return std::nullopt;
            return it->second;
        });
    }
    void TearDown() override { setBroadcastConnectorLookup(nullptr); }

    std::map<int32_t, ConnectorIdentity> connectors_ = {
        {1, {7, "B"}}, {2, {7, "b"}}, {3, {12, "C"}}, {4, {5, "A"}}, {5, {0, ""}},
    };
};

}  // namespace

TEST_F(BroadcastFilterTest, NamesAndNumbersBothRestrict) {
    struct Case {
        const char* names;
        const char* numbers;
        std::vector<int32_t> accepted;  // of connectors 1 to 6
    };
    const Case cases[] = {
        {"A|B", "", {1, 4}},        // case-sensitive names
        {"", "12|7", {1, 2, 3}},    // numbers alone
        {"B|C", "12|7", {1, 3}},    // both lists must hold the connection
        {"", "", {1, 2, 3, 4, 5}},  // empty lists accept every known connection
        {"", "x|5", {4, 5}},        // nothing readable reads as 0
        {"", "7abc", {1, 2}},       // the leading digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " / " + c.numbers);
        BroadcastUserFilter filter(c.names, c.numbers);
        std::vector<int32_t> accepted;
        for (int32_t id = 1; id <= 6; ++id)
            if (filter.filter(id)) accepted.push_back(id);
        EXPECT_EQ(accepted, c.accepted) << "connector 6 is unknown to the manager";
    }
    BroadcastFilter everyone;
    EXPECT_TRUE(everyone.filter(6));
}

TEST(BroadcastFilterNoManagerTest, WithoutAConnectionManagerNothingIsAccepted) {
    BroadcastUserFilter filter("", "");
    EXPECT_FALSE(filter.filter(1));
}

TEST(BroadcastMsgTest, ObjectMessagesOwnWhatTheyRead) {
    registerNetworkClasses();
    ObjectBroadcastMsg msg;
    auto* first = new ChannelLongObj(1);
    msg.setObject(first, true);
    msg.setObject(first, true);  // the same object again: kept
    EXPECT_EQ(msg.object(), first);
    ChannelLongObj notOwned(2);
    msg.setObject(&notOwned, false);  // the owned one is deleted
    msg.setObject(new ChannelLongObj(3), true);
    EXPECT_EQ(notOwned.m_long, 2) << "a borrowed object is left alone";

    // Read: the object is owned; repeated or self references are refused.
    const std::string read =
        Bytes().newClass("ObjectBroadcastMsg").i32(0).i32(0).newClass("ChannelLongObj").i32(9);
    auto back = nettest::readBackAs<ObjectBroadcastMsg>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->ownsObject());
    EXPECT_EQ(dynamic_cast<ChannelLongObj&>(*back->object()).m_long, 9);
    EXPECT_EQ(nettest::storeObject(back.get()), read);
    const std::string self = Bytes().newClass("ObjectBroadcastMsg").i32(0).i32(0).objectRef(2);
    EXPECT_THROW(nettest::readBack(self), HvArchiveException);

    // A request owns its filter and message from the constructor on.
    BeginBroadcastObjectMsg request(2000000004, false, true, new BroadcastFilter,
                                    new SimpleBroadcastMsg("JD", "x"));
    const std::string golden = Bytes()
                                   .newClass("BeginBroadcastObjectMsg")
                                   .i32(0)
                                   .i32(1)
                                   .i32(2000000004)
                                   .newClass("BroadcastFilter")
                                   .newClass("SimpleBroadcastMsg")
                                   .i32(0)
                                   .i32(0)
                                   .str("JD")
                                   .str("x");
    EXPECT_EQ(nettest::storeObject(&request), golden);
    // The message naming the request itself is refused.
    const std::string loop =
        Bytes().newClass("BeginBroadcastObjectMsg").i32(0).i32(0).i32(1).null().objectRef(2);
    EXPECT_THROW(nettest::readBack(loop), HvArchiveException);
}
