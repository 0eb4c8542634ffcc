/*
 * Pins the bytes that SerialObject messages pack to and checks that unpack reads them back or
 * refuses them whole. The layout runs from the plain fixed members and the lengths of the plain
 * variable ones, through a bitmap of the nullable members, to the values, lengths and data of
 * those present. Numbers go low byte first, and a set bit means null. The tests set an object up
 * with init(), fill it, pack it and often unpack the bytes into a second object. The last test
 * covers the table that holds one object per type number.
 */
#include "network/serialobj.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/conman.h"
#include "network/netmsgs.h"
#include "runtime/archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer starts as 0xEE, so a byte that pack() leaves unwritten shows up in a comparison
// instead of passing as zero.
Bytes packed(const SerialObject& o) {
    Bytes out(o.packedSize(), 0xEE);
    o.pack(out.data());
    return out;
}

// Appends the value low byte first, as pack() writes it.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// n one-byte nullable members behind one plain fixed member.
class NullableRow : public SerialObject {
public:
    explicit NullableRow(int n) : n_(n) {}
    // The plain member gets index 0 and the nullable ones follow from 1, so index n is the last
    // nullable member and its bit is number n - 1.
    int createMembers() override {
        addFixedMember(2, false);
        for (int i = 0; i < n_; ++i) addFixedMember(1, true);
        return getMemberCount();
    }

private:
    int n_;
};

// Plain members only: a fixed block, lengths and data, no bitmap.
class PlainRow : public SerialObject {
public:
    // A variable member is declared ahead of the fixed one on purpose: packing must still put the
    // fixed value first.
    int createMembers() override {
        addVariableMember(4, false);
        addFixedMember(4, false);
        addVariableMember(4, false);
        return getMemberCount();
    }
};

void fillWorkedExample(ProtocolMsg& m) {
    m.init();
    m.setCode(10);
    m.setSeq(1);
    m.setNum(0, 5);
    m.setStr(0, "ab");
    m.setStr(1, "x");
}

Bytes workedExampleBody() {
    ProtocolMsg m;
    fillWorkedExample(m);
    return packed(m);
}

}  // namespace

TEST(SerialObjectTest, WorkedExamplePacksToTheDocumentedBytes) {
    ProtocolMsg m;
    fillWorkedExample(m);
    // Three plain numbers (10, 0, 1) take 12 bytes. The bitmap covers twelve nullable members,
    // four each of numbers, strings and blobs: 0xCE clears bits 0, 4 and 5, for number 0 and
    // strings 0 and 1. Then come the value 5, the lengths 3 and 2, which count the closing zero,
    // and the texts: 12 + 2 + 4 + 8 + 5 = 31.
    const Bytes expected = {10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,   0,   0xCE, 0x0F, 5, 0,
                            0,  0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0,    'x',  0};
    ASSERT_EQ(m.packedSize(), 31u);
    EXPECT_EQ(packed(m), expected);

    ProtocolMsg back;
    back.init();
    ASSERT_TRUE(back.unpack(expected.data(), expected.size()));
    EXPECT_EQ(back.getCode(), 10);
    EXPECT_EQ(back.getSeq(), 1);
    EXPECT_EQ(back.getNum(0), 5);
    // Members that were null in the body read as zero, an empty string or a null pointer, so
    // callers need no separate null test.
    EXPECT_EQ(back.getNum(1), 0);
    EXPECT_STREQ(back.getStr(0), "ab");
    EXPECT_STREQ(back.getStr(1), "x");
    EXPECT_STREQ(back.getStr(2), "");
    EXPECT_EQ(back.getMemLength(0), 0u);
    EXPECT_EQ(back.getMem(0), nullptr);
}

// The reply adds three fixed members and a text ahead of the bitmap, so seven numbers take 28
// bytes. The bitmap 0xFE 0x0F leaves only number 0 present, and 28 + 2 + 4 gives 34.
TEST(SerialObjectTest, MinimalReplyIsThirtyFourBytes) {
    ProtocolReplyMsg r;
    r.init();
    r.setCode(11);
    r.setSeq(7);
    r.setNum(0, 4242);
    Bytes expected;
    put32(expected, 11);
    put32(expected, 0);
    put32(expected, 7);
    for (int i = 0; i < 3; ++i) put32(expected, 0);  // the three added fixed members
    put32(expected, 0);                              // the added text's length
    expected.push_back(0xFE);
    expected.push_back(0x0F);
    put32(expected, 4242);
    ASSERT_EQ(expected.size(), 34u);
    EXPECT_EQ(packed(r), expected);
}

TEST(SerialObjectTest, SingleTextMessagesHaveFourByteBodies) {
    std::vector<std::unique_ptr<SingleTextMsg>> messages;
    messages.emplace_back(new KeepAliveMsg);
    messages.emplace_back(new PassiveKeepAliveMsg);
    messages.emplace_back(new StringMsg);
    messages.emplace_back(new FillerMsg);
    const SobType types[] = {1028, 1030, 1034, 1035};
    for (size_t i = 0; i < messages.size(); ++i) {
        messages[i]->init();
        EXPECT_EQ(messages[i]->getTypeId(), types[i]);
        // A text that was not set packs as a bare zero length, without even a closing zero.
        EXPECT_EQ(packed(*messages[i]), (Bytes{0, 0, 0, 0})) << types[i];
    }
    StringMsg s;
    s.init();
    s.setText("hi");
    EXPECT_EQ(packed(s), (Bytes{3, 0, 0, 0, 'h', 'i', 0}));
}

TEST(SerialObjectTest, BitmapSizeAndBitsFollowTheNullableCount) {
    struct Case {
        int nullable;
        Bytes allNull;      // bitmap with every member null
        Bytes lastPresent;  // bitmap and value with only the last member set to 9
    };
    // The bitmap takes n / 8 + 1 bytes, so a multiple of eight gets a further byte that stays
    // zero: 8 members need 2 bytes, 16 need 3. Bits beyond the last member are zero as well.
    // Setting the last of 15 clears bit 6 of the second byte, turning 0x7F into 0x3F.
    const Case cases[] = {
        {7, {0x7F}, {0x3F, 9}},
        {8, {0xFF, 0x00}, {0x7F, 0x00, 9}},
        {15, {0xFF, 0x7F}, {0xFF, 0x3F, 9}},
        {16, {0xFF, 0xFF, 0x00}, {0xFF, 0x7F, 0x00, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nullable);
        NullableRow row(c.nullable);
        row.init();
        const uint16_t head = 0x0102;
        row.setFixed(0, &head);
        Bytes expected = {0x02, 0x01};
        expected.insert(expected.end(), c.allNull.begin(), c.allNull.end());
        EXPECT_EQ(packed(row), expected);

        const uint8_t nine = 9;
        row.setFixed(c.nullable, &nine);
        expected = {0x02, 0x01};
        expected.insert(expected.end(), c.lastPresent.begin(), c.lastPresent.end());
        const Bytes body = packed(row);
        EXPECT_EQ(body, expected);

        NullableRow back(c.nullable);
        back.init();
        ASSERT_TRUE(back.unpack(body.data(), body.size()));
        EXPECT_TRUE(back.isNull(1));
        EXPECT_FALSE(back.isNull(c.nullable));
        EXPECT_EQ(*static_cast<const uint8_t*>(back.getValue(c.nullable)), 9);
    }
}

TEST(SerialObjectTest, PlainObjectHasNoBitmapAndEmptyDataHasOnlyItsLength) {
    PlainRow row;
    row.init();
    const int32_t v = -2;
    row.setFixed(1, &v);
    row.setString(2, "q");
    const Bytes body = packed(row);
    // The fixed value -2 comes first, then both lengths together, then the data. The unset first
    // text adds only its zero length.
    EXPECT_EQ(body, (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0, 0, 0, 'q', 0}));
    PlainRow back;
    back.init();
    ASSERT_TRUE(back.unpack(body.data(), body.size()));
    EXPECT_EQ(back.getLength(0), 0u);
    EXPECT_STREQ(static_cast<const char*>(back.getValue(2)), "q");
}

TEST(SerialObjectTest, UnpackRefusesBrokenBodiesAndKeepsItsValues) {
    const Bytes good = workedExampleBody();
    // Overwrites bytes of the good body from the given offset without changing its size. In that
    // body the bitmap starts at 12 and the first length at 18.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    struct Case {
        const char* what;
        Bytes body;
    };
    // The cuts fall inside the 12-byte fixed block, after one of the two bitmap bytes, inside the
    // length at 18 to 21 and one byte before the end. A length of 0x40 asks for 64 bytes from a
    // body of 31. An all-zero bitmap claims four numbers and eight lengths, 48 bytes, where 17 are
    // left.
    const Case cases[] = {
        {"empty", {}},
        {"fixed block cut short", Bytes(good.begin(), good.begin() + 10)},
        {"bitmap missing", Bytes(good.begin(), good.begin() + 13)},
        {"a length cut short", Bytes(good.begin(), good.begin() + 20)},
        {"data cut short", Bytes(good.begin(), good.end() - 1)},
        {"a length past the body", with(18, {0x40, 0, 0, 0})},
        {"a negative length", with(18, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"every member present but nothing behind", with(12, {0x00, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProtocolMsg m;
        fillWorkedExample(m);
        // String 3 is null in the good body, so an unpack that stored values before it had checked
        // everything would lose this text.
        m.setStr(3, "kept");
        EXPECT_FALSE(m.unpack(c.body.data(), c.body.size()));
        EXPECT_EQ(m.getCode(), 10);
        EXPECT_STREQ(m.getStr(3), "kept");
    }
}

TEST(SerialObjectTest, ChangingAnUnpackedObjectLeavesTheBufferAndTheOtherValues) {
    Bytes body = workedExampleBody();
    const Bytes original = body;
    ProtocolMsg m;
    m.init();
    ASSERT_TRUE(m.unpack(body.data(), body.size()));
    m.setStr(0, "changed");
    EXPECT_EQ(body, original);
    // Wiping the buffer shows that once a member has been changed, the untouched values no longer
    // depend on the received bytes either.
    std::fill(body.begin(), body.end(), 0);  // the received buffer goes away
    EXPECT_STREQ(m.getStr(0), "changed");
    EXPECT_STREQ(m.getStr(1), "x");
    EXPECT_EQ(m.getNum(0), 5);
    EXPECT_EQ(m.getSeq(), 1);
}

TEST(SerialObjectTest, SetThenNullReadsTheDefaultAgain) {
    ProtocolMsg m;
    m.init();
    m.setNum(2, 77);
    m.setStr(2, "text");
    m.setMem(2, new TestObj("blob"));
    // Indices run over all members: 0 to 2 are the plain numbers, 3 to 6 the nullable numbers, 7
    // to 10 the strings and 11 to 14 the blobs.
    m.setNull(5);   // number 2
    m.setNull(9);   // string 2
    m.setNull(13);  // blob 2
    EXPECT_EQ(m.getNum(2), 0);
    EXPECT_STREQ(m.getStr(2), "");
    EXPECT_EQ(m.getMemLength(2), 0u);
    EXPECT_EQ(packed(m).size(), 14u);  // the fixed block and the bitmap alone
}

TEST(SerialObjectTest, BlobCarriesAnArchivedObject) {
    // The blob names its object's class, so the class has to be registered before getMem can build
    // the object again.
    registerConnectionClasses();
    ProtocolMsg m;
    m.init();
    m.setMem(1, new TestObj("carried"));
    const Bytes body = packed(m);
    ProtocolMsg back;
    back.init();
    ASSERT_TRUE(back.unpack(body.data(), body.size()));
    // getMem makes a new object that the caller has to delete.
    std::unique_ptr<HvObject> object(back.getMem(1, TestObj::GetThisClass()));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<TestObj*>(object.get())->text, "carried");
    // Class header (FFFF, schema 1, name length 7, "TestObj") ahead of the text.
    const uint8_t* blob = static_cast<const uint8_t*>(back.getValue(12));
    EXPECT_EQ(Bytes(blob, blob + 6), (Bytes{0xFF, 0xFF, 1, 0, 7, 0}));
}

TEST(SerialObjectTableTest, SecondObjectOfATypeReplacesTheFirst) {
    SerialObjectTable table;
    // The table takes the object over and initialises it, so the caller need not call init(). The
    // pointer is good only until another object of the same type is added.
    auto* first = table.add(new StringMsg);
    EXPECT_TRUE(first->isInitialised());
    EXPECT_EQ(table.get(1034), first);
    auto* second = table.add(new StringMsg);  // the first is deleted (checked by the sanitizer)
    EXPECT_EQ(table.get(1034), second);
    EXPECT_EQ(table.get(9999), nullptr);
}
