// The channel messages in their archive forms: bytes built by hand from the
// documented forms are what the classes write, and read back by class name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "archive_bytes.h"
#include "network/channelmsg.h"
#include "network/netregister.h"

using nettest::Bytes;

namespace {

// An object that counts the live instances of its class, to see what a load deletes.
class CountedObj : public HvObject {
    HV_DECLARE_SERIAL(CountedObj)
public:
    CountedObj() { ++alive; }
    ~CountedObj() override { --alive; }
    // One count for the whole class, since the archive code creates and deletes instances without
    // knowing of any test. A test that uses it must leave it at 0 for the next.
    static inline int alive = 0;
};
HV_IMPLEMENT_SERIAL(CountedObj, HvObject, 1)

class ChannelMsgTest : public ::testing::Test {
protected:
    // Loading finds a class by the name in the bytes, so the classes must be registered before the
    // first read.
    void SetUp() override { registerNetworkClasses(); }
};

std::unique_ptr<GenericChannelMsg> sampleGeneric() {
    auto msg = std::make_unique<GenericChannelMsg>();
    msg->code = 6102;
    // Gives the slots values that differ, so that a mix-up of slots or fields shows. Slot 4 gets
    // the number 39 and the text "e", slot 5 gets 49 and "ff", and slots 0, 3 and 6 have empty
    // texts.
    for (int i = 0; i < GenericChannelMsg::slots; ++i) {
        msg->numbers[size_t(i)] = 10 * i - 1;
        msg->texts[size_t(i)] = std::string(size_t(i % 3), char('a' + i));
        // A new message comes with an object in each slot. Clearing them leaves objects in just
        // the four slots set below and nulls in the others.
        msg->setObject(i, nullptr);
    }
    msg->setObject(0, new ChannelLongObj(5));
    msg->setObject(2, new ChannelTextObj("x"));
    msg->setObject(3, new ChannelLongObj(-9));
    msg->setObject(7, new NullMsg);
    return msg;
}

// GenericChannelMsg is class 1 and object 2; ChannelLongObj class 3, object 4;
// ChannelTextObj class 5, object 6; the second ChannelLongObj object 7;
// NullMsg class 8, object 9.
std::string sampleGenericBytes() {
    Bytes b;
    b.newClass("GenericChannelMsg").i32(6102);
    // A slot is written as its number, its text and then its object, and a slot without an object
    // still writes a null.
    b.i32(-1).str("").newClass("ChannelLongObj").i32(5);
    b.i32(9).str("b").null();
    b.i32(19).str("cc").newClass("ChannelTextObj").str("x");
    // Slot 0 already introduced ChannelLongObj as class 3, so the class is named here by that
    // number. The object itself is new and takes the next free number, 7, which makes NullMsg
    // class 8 further down.
    b.i32(29).str("").knownClass(3).i32(-9);
    b.i32(39).str("e").null();
    b.i32(49).str("ff").null();
    b.i32(59).str("").null();
    b.i32(69).str("h").newClass("NullMsg");
    return b;
}

// Puts the class name and the fields into one string, so a single comparison checks both.
std::string dump(const HvObject& object) {
    std::ostringstream out;
    object.Dump(out);
    return out.str();
}

}  // namespace

TEST_F(ChannelMsgTest, GoldenArchivesWriteAndReadBackByName) {
    struct Case {
        const char* name;
        std::function<HvObject*()> make;
        std::string bytes;
        std::function<void(const HvObject&)> check;
    };
    const Case cases[] = {
        {"NullMsg", [] { return new NullMsg; }, Bytes().newClass("NullMsg"), [](const HvObject&) {}},
        {"ChannelLongObj", [] { return new ChannelLongObj(-2); }, Bytes().newClass("ChannelLongObj").i32(-2),
         [](const HvObject& o) { EXPECT_EQ(static_cast<const ChannelLongObj&>(o).m_long, -2); }},
        {"ChannelTextObj", [] { return new ChannelTextObj("hello"); },
         Bytes().newClass("ChannelTextObj").str("hello"),
         [](const HvObject& o) { EXPECT_EQ(static_cast<const ChannelTextObj&>(o).m_text, "hello"); }},
        {"ChannelServiceProc",
         [] {
             auto* proc = new ChannelServiceProc;
             proc->channelNo = 44;  // never travels
             return proc;
         },
         Bytes().newClass("ChannelServiceProc"),
         [](const HvObject& o) {
             const auto& proc = static_cast<const ChannelServiceProc&>(o);
             // The original had 44. Reading back the default -1 shows that the number was neither
             // written nor restored.
             EXPECT_EQ(proc.channelNo, -1);
             EXPECT_EQ(proc.host, nullptr);
         }},
        {"GenericChannelMsg", [] { return sampleGeneric().release(); }, sampleGenericBytes(),
         [](const HvObject& o) {
             const auto& msg = static_cast<const GenericChannelMsg&>(o);
             EXPECT_EQ(msg.code, 6102);
             for (int i = 0; i < GenericChannelMsg::slots; ++i) {
                 EXPECT_EQ(msg.numbers[size_t(i)], 10 * i - 1) << i;
                 EXPECT_EQ(msg.texts[size_t(i)], std::string(size_t(i % 3), char('a' + i))) << i;
             }
             ASSERT_NE(msg.object(0), nullptr);
             EXPECT_EQ(dump(*msg.object(0)), "a ChannelLongObj m_long=5");
             EXPECT_EQ(msg.object(1), nullptr);
             ASSERT_NE(msg.object(2), nullptr);
             EXPECT_EQ(dump(*msg.object(2)), "a ChannelTextObj m_text=x");
             ASSERT_NE(msg.object(3), nullptr);
             EXPECT_EQ(dump(*msg.object(3)), "a ChannelLongObj m_long=-9");
             for (int i : {4, 5, 6}) EXPECT_EQ(msg.object(i), nullptr) << i;
             ASSERT_NE(msg.object(7), nullptr);
             // A NullMsg has no fields to compare, so its runtime class is the whole check.
             EXPECT_EQ(msg.object(7)->GetRuntimeClass(), NullMsg::GetThisClass());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HvObject> original(c.make());
        EXPECT_EQ(nettest::storeObject(original.get()), c.bytes);
        // Starts at a value other than 0, so the check below proves that the load set it and that
        // it used up the bytes to the last one.
        size_t left = 99;
        std::unique_ptr<HvObject> read(nettest::loadObject(c.bytes, &left));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(left, 0u);
        EXPECT_STREQ(read->GetRuntimeClass()->className, c.name);
        c.check(*read);
    }
}

TEST_F(ChannelMsgTest, NewGenericMessageHoldsEightZeroLongs) {
    GenericChannelMsg msg;
    Bytes b;
    // Slot 0 introduces ChannelLongObj, which becomes class 3 because the message's class is 1 and
    // the message itself is object 2. The seven slots after it refer back to that number.
    b.newClass("GenericChannelMsg").i32(0).i32(0).str("").newClass("ChannelLongObj").i32(0);
    for (uint16_t i = 1; i < 8; ++i) b.i32(0).str("").knownClass(3).i32(0);
    EXPECT_EQ(nettest::storeObject(&msg), b.str());
}

TEST_F(ChannelMsgTest, LoadingAGenericMessageReplacesItsObjects) {
    GenericChannelMsg msg;
    // Setting a slot replaces the long object a new message holds there, and the message then owns
    // the counted one.
    for (int i = 0; i < GenericChannelMsg::slots; ++i) msg.setObject(i, new CountedObj);
    ASSERT_EQ(CountedObj::alive, 8);
    // The fields alone, as the message reads them when it is the outer object:
    // ChannelLongObj is class 1, object 2; ChannelTextObj class 3, object 4.
    Bytes fields;
    fields.i32(6102).i32(0).str("").newClass("ChannelLongObj").i32(5);
    fields.i32(1).str("").null();
    fields.i32(2).str("").newClass("ChannelTextObj").str("x");
    // Refers to class 1, not 3 as in a whole archive: the message's own class and object are not
    // part of these bytes, so the numbering starts with the first slot's object.
    fields.i32(3).str("").knownClass(1).i32(-9);
    for (int32_t i = 4; i < 8; ++i) fields.i32(i).str("t").null();
    nettest::loadFields(msg, fields);
    // All eight old objects are gone, also those in slots whose loaded value is null. A load that
    // replaced an object only when a new one came would leave five alive.
    EXPECT_EQ(CountedObj::alive, 0);
    EXPECT_EQ(msg.code, 6102);
    EXPECT_EQ(msg.object(1), nullptr);
    EXPECT_EQ(dump(*msg.object(3)), "a ChannelLongObj m_long=-9");
}

TEST_F(ChannelMsgTest, AnObjectOwnedTwiceIsRefused) {
    // Slot 1 names slot 0's object again; slot 0 of the second names the message itself.
    Bytes twice;
    // Numbers are handed out in writing order: message class 1, message 2, ChannelLongObj class 3,
    // its object 4. A reference to 4 therefore names slot 0's object, and a reference to 2 names
    // the message that is still being read.
    twice.newClass("GenericChannelMsg").i32(1).i32(0).str("").newClass("ChannelLongObj").i32(3);
    // The bytes end right after the repeated reference. The load must fail on the reference
    // itself, with badIndex, before it runs out of data.
    twice.i32(0).str("").objectRef(4);
    Bytes self;
    self.newClass("GenericChannelMsg").i32(1).i32(0).str("").objectRef(2);
    for (const std::string& bytes : {twice.str(), self.str()}) {
        try {
            std::unique_ptr<HvObject> read(nettest::loadObject(bytes));
            ADD_FAILURE() << "read";
        } catch (const HvArchiveException& e) {
            EXPECT_EQ(e.cause(), HvArchiveException::badIndex);
        }
    }
}

TEST_F(ChannelMsgTest, ProcedureSendsThroughItsHostOnly) {
    struct Host : ChannelProcHost {
        // The host becomes the owner of what it is sent, so it keeps the object in a unique_ptr.
        void sendChannelMsg(int32_t channelNo, HvObject* object) override {
            channel = channelNo;
            sent.reset(object);
        }
        int32_t channel = 0;
        std::unique_ptr<HvObject> sent;
    } host;
    ChannelServiceProc proc;
    auto kept = std::make_unique<ChannelLongObj>(1);
    // Without a host the procedure neither sends nor deletes, so the caller keeps ownership. This
    // is unlike the endpoint's sendMsg, which consumes the object in any case.
    proc.sendChannelMsg(kept.get());  // no host: the object stays ours
    proc.host = &host;
    proc.channelNo = 12;
    auto* obj = new ChannelLongObj(4);
    proc.sendChannelMsg(obj);
    EXPECT_EQ(host.channel, 12);
    // The same pointer arrives, so the object was handed on and not copied.
    EXPECT_EQ(host.sent.get(), obj);
}
