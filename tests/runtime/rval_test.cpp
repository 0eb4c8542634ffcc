/*
 * Checks RVal, a result value holding a kind, a code, a message and a flag for whether that
 * message was set explicitly. The tests compare how one value reads as truth, pass/fail and long,
 * then the text given for each kind, then what copying, archiving and comparing preserve. getMsg
 * can store the text it finds in the value itself, so a call to it may change a later comparison.
 * The archive tests write into a MemIoObj, rewind it and load the same bytes through a second
 * archive.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/archive.h"
#include "runtime/memfile.h"
#include "runtime/rval.h"

namespace {

TEST(RVal, TruthPassFailAndLongByKind) {
    struct Case {
        RVal v;
        bool truth;
        int pf;
        long asLong;
    };
    // The three readings differ on purpose: COM code 0 is true and passes but reads 0 as a long,
    // while Windows code 2 is false and still reads 2. PassFail{2} counts as a failure and does
    // not keep its 2. 0x80004005 has its top bit set, so as an int32_t it is negative, which marks
    // a failed COM call.
    const Case cases[] = {
        {RVal(true), true, 1, 1},
        {RVal(false), false, 0, 0},
        {RVal(RVal::PassFail{1}), true, 1, 1},
        {RVal(RVal::PassFail{0}), false, 0, 0},
        {RVal(RVal::PassFail{2}), false, 0, 0},
        {RVal::fromCom(1), true, 1, 1},
        {RVal::fromCom(0), true, 1, 0},
        {RVal::fromCom(int32_t(0x80004005u)), false, 0, long(int32_t(0x80004005u))},
        {RVal(RVal::Windows, 2, nullptr), false, 0, 2},
        {RVal(RVal::ErrorTable, 1020, nullptr), false, 0, 1020},
        {RVal(std::string("why")), false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bool(c.v), c.truth);
        EXPECT_EQ(c.v.toPF(), c.pf);
        EXPECT_EQ(c.v.toLong(), c.asLong);
    }
}

TEST(RVal, MessagesByKind) {
    EXPECT_EQ(RVal(true).getMsg(), "The operation succeeded");
    EXPECT_EQ(RVal(false).getMsg(), "The operation failed");
    EXPECT_EQ(RVal(RVal::ErrorTable, 1020, nullptr).getMsg(), "Error Opening File");
    EXPECT_EQ(RVal(RVal::ErrorTable, 5203, nullptr).getMsg(), "");
    EXPECT_EQ(RVal(RVal::Windows, 2, nullptr).getMsg(), "(2) The system cannot find the file specified.");
    EXPECT_EQ(RVal::fromCom(int32_t(0x80004005u)).getMsg(),
              "(0x80004005) MAPI_E_CALL_FAILED: Unspecified error");
    // A kind without a text source gets this fixed text, whereas an ErrorTable code without an
    // entry, such as 5203 above, gives an empty string.
    EXPECT_EQ(RVal(7, 0, nullptr).getMsg(), "Unknown message");
    // An explicit message, even an empty one, wins.
    EXPECT_EQ(RVal(false, "").getMsg(), "");
    EXPECT_EQ(RVal(RVal::Windows, 2, "custom").getMsg(), "custom");
}

TEST(RVal, ComAndWindowsTextIsKeptWithoutMarkingAMessage) {
    RVal v(RVal::Windows, 5, nullptr);
    EXPECT_EQ(v.getMsg(), "(5) Access is denied.");
    // This must follow getMsg, which is what puts the system text into the message field. The flag
    // stays false because no caller supplied the text.
    EXPECT_EQ(v.message(), "(5) Access is denied.");
    EXPECT_FALSE(v.hasMessage());
}

TEST(RVal, PrependMsg) {
    RVal v(false);
    v.prependMsg("Saving the file: ");
    EXPECT_TRUE(v.hasMessage());
    EXPECT_EQ(v.getMsg(), "Saving the file: The operation failed");
    v.prependMsg("");
    EXPECT_EQ(v.getMsg(), "Saving the file: The operation failed");
    // The prefix goes in front of the looked-up table text, and the code stays as it was.
    RVal w(RVal::ErrorTable, 1130, nullptr);
    w.prependMsg("Log: ");
    EXPECT_EQ(w.getMsg(), "Log: Error Writing File");
    EXPECT_EQ(w.code(), 1130);
}

TEST(RVal, CopyAndSelfAssignmentKeepAllFields) {
    RVal a(RVal::Windows, 32, "busy");
    RVal b(true);
    b = a;
    EXPECT_EQ(b, a);
    // Going through a reference makes the next line a true self-assignment; the message has to
    // survive it.
    RVal& alias = b;
    b = alias;
    EXPECT_EQ(b.kind(), RVal::Windows);
    EXPECT_EQ(b.code(), 32);
    EXPECT_EQ(b.message(), "busy");
    EXPECT_TRUE(b.hasMessage());
}

// Builds the string from pointer and length, so zero bytes in the archive are kept.
std::string bytesOf(const MemIoObj& m) {
    return std::string(reinterpret_cast<const char*>(m.data()), size_t(m.GetLength()));
}

TEST(RVal, ArchiveFormAndRoundTrip) {
    struct Case {
        RVal value;
        std::string bytes;
    };
    // The explicit lengths are needed because the bytes contain zeros, at which a plain char
    // pointer would end the string. Numbers are stored low byte first: 0x80004005 appears as 05 40
    // 00 80.
    const Case cases[] = {
        {RVal(RVal::Windows, 2, "x"), std::string("\x01x"
                                                  "\x04\x00\x00\x00"
                                                  "\x02\x00\x00\x00"
                                                  "\x01",
                                                  11)},
        {RVal(true), std::string("\x00"
                                 "\x00\x00\x00\x00"
                                 "\x00\x00\x00\x00"
                                 "\x00",
                                 10)},
        {RVal(false, ""), std::string("\x00"
                                      "\x01\x00\x00\x00"
                                      "\x00\x00\x00\x00"
                                      "\x01",
                                      10)},
        {RVal::fromCom(int32_t(0x80004005u)), std::string("\x00"
                                                          "\x03\x00\x00\x00"
                                                          "\x05\x40\x00\x80"
                                                          "\x00",
                                                          10)},
    };
    for (const Case& c : cases) {
        RVal v = c.value;
        MemIoObj m;
        HvArchive out(m, HvArchive::store);
        v.Serialize(out);
        EXPECT_EQ(bytesOf(m), c.bytes);

        m.SeekToBegin();
        HvArchive in(m, HvArchive::load);
        // Starts with a different kind, code and message, so a field that loading failed to
        // overwrite would show up in the comparison.
        RVal back(RVal::ErrorTable, 99, "stale");
        back.Serialize(in);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(m.remaining(), 0u);
    }
}

TEST(RVal, TravelsAsARegisteredObject) {
    const RVal v(RVal::ErrorTable, 1020, "Opening KQCLIENT");
    MemIoObj m;
    HvArchive out(m, HvArchive::store);
    out << &v;
    // Two, two, two and four bytes make the length of 10, which must be given because of the
    // embedded zeros.
    const std::string header(
        "\xFF\xFF"
        "\x01\x00"
        "\x04\x00"
        "RVal",
        10);
    EXPECT_EQ(bytesOf(m).substr(0, header.size()), header);

    m.SeekToBegin();
    HvArchive in(m, HvArchive::load);
    // The caller owns the object that the archive creates, hence the unique_ptr.
    std::unique_ptr<RVal> back(in.readObjectAs<RVal>());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);

    // Created by name, an RVal starts as a failure without message.
    std::unique_ptr<HvObject> made(HvRuntimeClass::FromName("RVal")->CreateObject());
    auto* fresh = dynamic_cast<RVal*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, RVal(false));
    EXPECT_FALSE(fresh->hasMessage());
}

TEST(RVal, EqualityLooksAtTheFourFieldsOnly) {
    RVal a(RVal::Windows, 2, nullptr);
    RVal b(RVal::Windows, 2, nullptr);
    RVal c(true);
    RVal d(true);
    c.getMsg();  // fills its scratch text
    EXPECT_EQ(c, d);
    a.getMsg();  // keeps the system text in the message field
    EXPECT_FALSE(a == b);
    // Both messages are empty; only the explicit-message flag tells the two values apart.
    EXPECT_FALSE(RVal(false, "") == RVal(false));
}

}  // namespace
