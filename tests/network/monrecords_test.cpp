// Golden archives of the install monitor's messages, its state, the node
// monitor's records and the instant-message records, built value by value from
// their forms and read back by the class name they carry.
#include <gtest/gtest.h>

#include <sstream>

#include "network/instmsg.h"
#include "network/monmsgs.h"
#include "network/monstate.h"
#include "network/netbytes.h"
#include "network/netregister.h"
#include "platform/clock.h"
#include "support/recording_handler.h"

using nettest::as;
using nettest::Bytes;
using nettest::Golden;

namespace {

// 3 January 2012, 10:00 UTC.
constexpr int64_t kMoment = 1325584800;

// A caller's record with every field set, and its form.
ClientDebugInfo sampleCaller() {
    // Each field holds a value of its own, so a field stored in the wrong place shows up. The same
    // values stand as literals in appendCaller and expectCaller, so a change here has to be made
    // in all three.
    ClientDebugInfo info;
    info.sysId = 20;
    info.userId = "JD";
    info.tracePath = "runConversion -> beginTransaction";
    info.spareText = "spare";
    info.spareNum = 3;
    info.threadId = 4242;
    info.time = kMoment;
    return info;
}

// Appends the seven caller fields in archive order, the time as 64 bits and the other numbers as
// 32. It writes no class tag, because the caller sits inside the message. The builder comes back
// by reference, so a message's own fields can be chained after the caller.
Bytes& appendCaller(Bytes& b) {
    return b.i32(20)
        .str("JD")
        .str("runConversion -> beginTransaction")
        .str("spare")
        .i32(3)
        .i32(4242)
        .i64(kMoment);
}

// Checks the caller after a read. The expected values are written out again instead of taken from
// sampleCaller, so a slip in one helper cannot hide itself.
void expectCaller(const ClientDebugInfo& info) {
    EXPECT_EQ(info.sysId, 20);
    EXPECT_EQ(info.userId, "JD");
    EXPECT_EQ(info.tracePath, "runConversion -> beginTransaction");
    EXPECT_EQ(info.spareText, "spare");
    EXPECT_EQ(info.spareNum, 3);
    EXPECT_EQ(info.threadId, 4242);
    EXPECT_EQ(info.time, kMoment);
}

// An instant message with distinct values everywhere and its third flag set.
Bytes& appendImObject(Bytes& b) {
    // The kind is a single byte between 32-bit numbers. 0xC8 is above 127, so a reader that
    // treated it as signed would give -56 instead of 200, and expectImObject would fail.
    b.i32(1).str("from").i32(2).i32(3).u8(0xC8).str("t2").str("t3").str("t4").i32(4).i32(5).i32(6);
    // The six flags go as 32-bit integers, not bytes. Only index 2 is set, so a shifted or
    // reversed order puts the flag at another index.
    for (int i = 0; i < 6; ++i) b.i32(i == 2 ? 1 : 0);
    return b.i32(7).i32(8).i32(9).str("t5").str("t6").i32(10);
}

void expectImObject(const ImObject& m) {
    EXPECT_EQ(m.num1, 1);
    EXPECT_EQ(m.text1, "from");
    EXPECT_EQ(m.num3, 3);
    EXPECT_EQ(m.kind, 0xC8) << "the byte as it stands";
    EXPECT_EQ(m.text4, "t4");
    EXPECT_EQ(m.num6, 6);
    // All six flags are compared, the five clear ones too, so a reader that set every flag would
    // not pass.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.flags[size_t(i)], i == 2) << "flag " << i;
    EXPECT_EQ(m.num7, 7);
    EXPECT_EQ(m.num9, 9);
    EXPECT_EQ(m.text6, "t6");
    EXPECT_EQ(m.num10, 10);
}

// Text first, then the number, with no class tag. That lets the same helper serve ImStatus itself,
// where the caller writes the tag beforehand, and the records that hold a status in place.
Bytes& appendStatus(Bytes& b, const char* text, int32_t status) { return b.str(text).i32(status); }

// A reaper status block: four spare bytes, two flags, padding, two times, two flags, padding.
Bytes& appendStatusBlock(Bytes& b, bool first, bool second, int64_t t1, int64_t t2, bool third, bool fourth) {
    // The block is laid out like a structure in memory: 4 spare bytes, 2 flag bytes and 2 of
    // padding bring the first time to offset 8 and the second to 16. The last two flags are at 24
    // and 25, and the final padding makes 28 bytes. Dropping either padding would shift everything
    // after it.
    b.i32(0).u8(first).u8(second).word(0).i64(t1).i64(t2).u8(third).u8(fourth).word(0);
    return b;
}

// Builds the table for the transaction, process, version, broadcast and job messages. The first
// string of an entry need not be the class in its bytes: the entry marked TPBaseMsg carries a
// TPReqMsg, and the class name in the bytes is what a check has to match.
std::vector<Golden> protocolMessages() {
    std::vector<Golden> table;
    {
        Bytes b;
        // The class name has to be written before the caller, since both append to the same
        // builder. This message has nothing after the caller.
        appendCaller(b.newClass("TPReqMsg"));
        table.push_back({"TPBaseMsg", b, as<TPReqMsg>([](TPReqMsg& m) { expectCaller(m.debugInfo); })});
    }
    {
        Bytes b;
        // The caller precedes the transaction number. Reading them the other way round would take
        // 17 from the caller's sysId, which is 20.
        appendCaller(b.newClass("TPEndMsg")).i32(17);
        table.push_back({"TPEndMsg", b, as<TPEndMsg>([](TPEndMsg& m) {
                             EXPECT_EQ(m.m_transactionId, 17);
                             expectCaller(m.debugInfo);
                         })});
    }
    {
        Bytes b;
        appendCaller(b.newClass("TPAbortReqMsg")).i32(18);
        table.push_back({"ICMBaseMsg", b, as<TPAbortReqMsg>([](TPAbortReqMsg& m) {
                             EXPECT_EQ(m.m_transactionId, 18);
                             expectCaller(m.debugInfo);
                         })});
    }
    {
        Bytes b;
        appendCaller(b.newClass("CPBegCritProcMsg")).str("Month end");
        table.push_back({"CPBaseMsg", b, as<CPBegCritProcMsg>([](CPBegCritProcMsg& m) {
                             EXPECT_EQ(m.processName, "Month end");
                             expectCaller(m.debugInfo);
                         })});
    }
    {
        Bytes b;
        appendCaller(b.newClass("CPEndMsg")).i32(9);
        table.push_back({"CPEndMsg", b, as<CPEndMsg>([](CPEndMsg& m) {
                             EXPECT_EQ(m.m_critProcId, 9);
                             expectCaller(m.debugInfo);
                         })});
    }
    // The acknowledgement carries no caller, just the transaction number and the result. The
    // stored 1 has to equal TPAckMsg::granted, so renumbering that constant fails here.
    table.push_back({"TPAckMsg", Bytes().newClass("TPAckMsg").i32(17).i32(1), as<TPAckMsg>([](TPAckMsg& m) {
                         EXPECT_EQ(m.tranId, 17);
                         EXPECT_EQ(m.m_rc, TPAckMsg::granted);
                     })});
    {
        // The day number, the version, four references (one a text object),
        // four texts, four numbers.
        Bytes b;
        // 308 is written as a literal and compared with kExpectedVersion after the read. Changing
        // the constant therefore fails this entry until the bytes are updated too.
        b.newClass("VersionInfo").i32(2455930).i32(308);
        // A null reference still takes its place in the archive. The text object is second, so it
        // must land in objects[1] and not in the first free slot.
        b.null().newClass("ChannelTextObj").str("build 7").null().null();
        b.str("a").str("").str("c").str("d").i32(1).i32(-2).i32(3).i32(4);
        table.push_back({"VersionInfo", b, as<VersionInfo>([](VersionInfo& v) {
                             EXPECT_EQ(v.date.getDayNumber(), 2455930);
                             EXPECT_EQ(v.version, VersionInfo::kExpectedVersion);
                             EXPECT_EQ(v.objects[0], nullptr);
                             // The slot is typed more generally than the object in it, so the cast
                             // proves which class was created. The assertion after it keeps a
                             // failed cast from being dereferenced.
                             auto* text = dynamic_cast<ChannelTextObj*>(v.objects[1].get());
                             ASSERT_NE(text, nullptr);
                             EXPECT_EQ(text->m_text, "build 7");
                             EXPECT_EQ(v.objects[3], nullptr);
                             EXPECT_EQ(v.texts[2], "c");
                             EXPECT_EQ(v.numbers[1], -2);
                             EXPECT_EQ(v.numbers[3], 4);
                         })});
    }
    {
        // The broadcast numbers, the kind, then the row by its class.
        Bytes b;
        // The two broadcast numbers come before the kind, as the shared part of the message. The
        // row follows with its own class name, because it is stored as an object reference and not
        // in place.
        b.newClass("NetSharedTableChangeMsg").i32(41).i32(2).i32(NetSharedTableChangeMsg::rowDeleted);
        b.newClass("NetSharedTableRow").str("Backup").i32(3).str("on");
        table.push_back({"BroadcastMsgBase", b, as<NetSharedTableChangeMsg>([](NetSharedTableChangeMsg& m) {
                             EXPECT_EQ(m.broadcastNo, 41);
                             EXPECT_EQ(m.auxNo, 2);
                             EXPECT_EQ(m.changeKind, NetSharedTableChangeMsg::rowDeleted);
                             ASSERT_NE(m.row, nullptr);
                             EXPECT_EQ(m.row->group, "Backup");
                             EXPECT_EQ(m.row->number, 3);
                             EXPECT_EQ(m.row->data, "on");
                         })});
        // A notice may have no row. The null reference must still be written, and the row pointer
        // must be null after the read. The literal 2 pins the value of rowsOfNumberDeleted.
        table.push_back({"NetSharedTableChangeMsg",
                         Bytes().newClass("NetSharedTableChangeMsg").i32(0).i32(0).i32(2).null(),
                         as<NetSharedTableChangeMsg>([](NetSharedTableChangeMsg& m) {
                             EXPECT_EQ(m.changeKind, NetSharedTableChangeMsg::rowsOfNumberDeleted);
                             EXPECT_EQ(m.row, nullptr);
                         })});
    }
    table.push_back({"ReqLivesaveMsg", Bytes().newClass("ReqLivesaveMsg").str("FIRM1").i32(6),
                     as<ReqLivesaveMsg>([](ReqLivesaveMsg& m) {
                         EXPECT_EQ(m.m_name, "FIRM1");
                         EXPECT_EQ(m.m_num, 6);
                     })});
    {
        // The halves of the block go second first; the image follows its length.
        Bytes b;
        // The first stored half, 0xB2, belongs in m_block[1] and the second, 0xB1, in m_block[0].
        // The image has a zero byte in the middle, so it must be copied by its length of 3;
        // treating it as a C string would stop after 'a'.
        b.newClass("OLSyncMsg").i32(1).i32(2).str("sync").i32(0xB2).i32(0xB1).i32(3).u8('a').u8(0).u8('c');
        table.push_back({"OLSyncMsg", b, as<OLSyncMsg>([](OLSyncMsg& m) {
                             EXPECT_EQ(m.m_num1, 1);
                             EXPECT_EQ(m.m_num2, 2);
                             EXPECT_EQ(m.m_text, "sync");
                             EXPECT_EQ(m.m_block[0], 0xB1);
                             EXPECT_EQ(m.m_block[1], 0xB2);
                             EXPECT_EQ(m.m_RecLen, 3);
                             EXPECT_EQ(m.m_pRecBuf, (std::vector<unsigned char>{'a', 0, 'c'}));
                         })});
    }
    table.push_back({"SasJobStartReqMsg", Bytes().newClass("SasJobStartReqMsg").i32(2).i32(1).str("job"),
                     as<SasJobStartReqMsg>([](SasJobStartReqMsg& m) {
                         EXPECT_EQ(m.m_num1, 1) << "num2 goes first";
                         EXPECT_EQ(m.m_num2, 2);
                         EXPECT_EQ(m.m_text, "job");
                     })});
    table.push_back(
        {"SasJobStartAckMsg",
         Bytes().newClass("SasJobStartAckMsg").i32(1).i32(3).i32(2).str("x").i32(4).str("y").str("z"),
         as<SasJobStartAckMsg>([](SasJobStartAckMsg& m) {
             // The stored order is 1, 3, 2 and then 4 after the first text, so m_num3 goes ahead
             // of m_num2. Reading in member order would swap the two.
             EXPECT_EQ(m.m_num1, 1);
             EXPECT_EQ(m.m_num2, 2);
             EXPECT_EQ(m.m_num3, 3);
             EXPECT_EQ(m.m_num4, 4);
             // Joining the three texts checks their order in one comparison: exchanging the first
             // two would give "yxz".
             EXPECT_EQ(m.m_text1 + m.m_text2 + m.m_text3, "xyz");
         })});
    // Here too the second number is stored first, so the bytes 2, 1 must give m_num1 the value 1.
    table.push_back({"UnresponsiveSasMsg", Bytes().newClass("UnresponsiveSasMsg").i32(2).i32(1),
                     as<UnresponsiveSasMsg>([](UnresponsiveSasMsg& m) {
                         EXPECT_EQ(m.m_num1, 1);
                         EXPECT_EQ(m.m_num2, 2);
                     })});
    // This message has no fields, so the only thing to check is the runtime class of the object
    // that was created.
    table.push_back({"SasJobAbortReqMsg", Bytes().newClass("SasJobAbortReqMsg"),
                     [](HvObject& o) { EXPECT_EQ(o.GetRuntimeClass(), SasJobAbortReqMsg::GetThisClass()); }});
    return table;
}

// Builds the table for the stored state of the monitors, then the events. The order of the
// appended bytes is the format itself: nothing in them names a field, so moving one call shifts
// every later value.
std::vector<Golden> stateRecords() {
    std::vector<Golden> table;
    {
        // Positions 1 to 8, the history, the reaper table, the installation
        // id, the maps C, A, B (key and the sender's number), the shared
        // table and the acknowledgements.
        Bytes b;
        // Both flags are 32-bit here, unlike those in the status block. The numbers then run num1,
        // num3, num2, num4, num7, num6, which is why 33 stands before 22 and 77 before 66.
        b.newClass("InstMonState").i32(0).i32(1).i32(11).i32(33).i32(22).i32(44).i32(77).i32(66);
        b.str("12/01/2026").str("JD").str("0:02:10").str("12/02/2026");
        // One status with key 4. The number of entries is a 16-bit word, followed by the key and
        // then the block with no class tag.
        appendStatusBlock(b.word(1).i32(4), true, false, 500, 600, false, true);
        b.i64(1234).i32(1);
        // One reaper record, its count given just before as a 32-bit integer. The last two numbers
        // are reversed: 4 goes to num4 and then 3 to num3.
        b.i32(1).i32(2).u8(1).str("r1").str("r2").i64(700).i32(4).i32(3);
        b.str("FIRM-1");
        // Each of the three maps begins with its own 16-bit count, even when empty. Map C takes
        // the pair 5 and 99, map A is the single zero count below, and map B takes 7 with 1 and 8
        // with 2. Leaving out the zero would make map A read the count of map B.
        b.word(1).i32(5).i32(99);
        b.word(0);
        b.word(2).i32(7).i32(1).i32(8).i32(2);
        b.i32(1).newClass("NetSharedTableRow").str("Backup").i32(2).str("on");
        // One acknowledgement under key 3, held as an object with its class name. Its second
        // number is 5, then a map with a 16-bit count holds 8 with 80, and num5 comes after the
        // map.
        b.i32(1).i32(3).newClass("AsyncAckMapData").i32(0).i32(5).i32(0).i32(0).word(1).i32(8).i32(80).i32(9);
        table.push_back({"InstMonState", b, as<InstMonState>([](InstMonState& s) {
                             EXPECT_FALSE(s.flag1);
                             EXPECT_TRUE(s.flag2);
                             EXPECT_EQ(s.num1, 11);
                             EXPECT_EQ(s.num2, 22);
                             EXPECT_EQ(s.num3, 33);
                             EXPECT_EQ(s.num4, 44);
                             EXPECT_EQ(s.num6, 66);
                             EXPECT_EQ(s.num7, 77);
                             EXPECT_EQ(s.history.nextBackup, "12/02/2026");
                             // The key is asserted before at() is used, so a missing entry is
                             // reported as a failed check and not as an out_of_range exception.
                             ASSERT_EQ(s.reaperTable.statusByKey.count(4), 1u);
                             const ReaperStatusRec& st = s.reaperTable.statusByKey.at(4);
                             EXPECT_TRUE(st.firstFlag);
                             EXPECT_FALSE(st.secondFlag);
                             EXPECT_EQ(st.secondTime, 600);
                             EXPECT_FALSE(st.thirdFlag);
                             EXPECT_TRUE(st.fourthFlag);
                             EXPECT_EQ(s.reaperTable.stamp, 1234);
                             ASSERT_EQ(s.reaperTable.records.size(), 1u);
                             EXPECT_EQ(s.reaperTable.records[0].num3, 3);
                             EXPECT_EQ(s.reaperTable.records[0].num4, 4);
                             EXPECT_EQ(s.reaperTable.records[0].text2, "r2");
                             EXPECT_EQ(s.installationId.toString(), "FIRM-1");
                             EXPECT_EQ(s.monitorsC.senderRefs, (std::map<int32_t, int32_t>{{5, 99}}));
                             EXPECT_TRUE(s.monitorsA.senderRefs.empty());
                             EXPECT_EQ(s.monitorsB.senderRefs, (std::map<int32_t, int32_t>{{7, 1}, {8, 2}}));
                             EXPECT_TRUE(s.monitorsB.nodes.empty()) << "numbers, never nodes";
                             EXPECT_EQ(s.sharedTable.getDataStr("Backup", 2), "on");
                             ASSERT_EQ(s.acks.count(3), 1u);
                             EXPECT_EQ(s.acks.at(3)->num2, 5);
                             EXPECT_EQ(s.acks.at(3)->values.at(8), 80);
                             EXPECT_EQ(s.acks.at(3)->num5, 9);
                             // No stored value stands for num5, so the 1 is what construction left
                             // there. Adding it to the archive would change the form and break
                             // this entry.
                             EXPECT_EQ(s.num5, 1) << "not archived";
                         })});
    }
    table.push_back({"SasMonitorNodeState",
                     Bytes()
                         .newClass("SasMonitorNodeState")
                         .i32(2)
                         .i32(3)
                         .i32(4)
                         .i32(1)
                         .i32(5)
                         .i64(kMoment)
                         .i64(kMoment + 60),
                     as<SasMonitorNodeState>([](SasMonitorNodeState& s) {
                         // The fourth stored number is num1; num2, num3 and num4 come before it.
                         // The bytes 2, 3, 4, 1, 5 therefore give each member the value of its own
                         // digit.
                         EXPECT_EQ(s.num1, 1);
                         EXPECT_EQ(s.num2, 2);
                         EXPECT_EQ(s.num3, 3);
                         EXPECT_EQ(s.num4, 4);
                         EXPECT_EQ(s.num5, 5);
                         EXPECT_EQ(s.time1, kMoment);
                         // The second time is 60 seconds after the first, so exchanging the two
                         // would be noticed.
                         EXPECT_EQ(s.time2, kMoment + 60);
                     })});
    table.push_back({"SasFailureNode", Bytes().newClass("SasFailureNode").i32(7).i32(8).i64(kMoment),
                     as<SasFailureNode>([](SasFailureNode& f) {
                         EXPECT_EQ(f.num1, 7);
                         EXPECT_EQ(f.num2, 8);
                         EXPECT_EQ(f.time, kMoment);
                     })});
    // The events are their class tags alone.
    for (const char* event : {"SMTM_Connected", "SMTM_Close", "SMTM_ProcSignal", "SMTM_TestMode",
                              "SMTM_TestAckPass", "SMTM_TestAckFail", "SMTM_TimerTick"}) {
        // The check runs after the loop has finished, so the name is captured by value. It points
        // to a string literal, which lasts for the whole run.
        table.push_back({event, Bytes().newClass(event),
                         [event](HvObject& o) { EXPECT_STREQ(o.GetRuntimeClass()->className, event); }});
    }
    return table;
}

// Builds the table for the instant-message records. Some entries store odd bytes where a flag is
// expected, such as 't' or 1. They read as false, and a bool keeps no trace of which byte it came
// from, so these entries are marked false in their last field, unlike the plain 'F'.
std::vector<Golden> instantMessages() {
    std::vector<Golden> table;
    table.push_back(
        {"ImStatus", appendStatus(Bytes().newClass("ImStatus"), "Away", 3), as<ImStatus>([](ImStatus& s) {
             EXPECT_EQ(s.statusText, "Away");
             EXPECT_EQ(s.status, 3);
         })});
    table.push_back({"ImObject", appendImObject(Bytes().newClass("ImObject")), as<ImObject>(expectImObject)});
    table.push_back({"ImAutoReplyRec",
                     appendStatus(Bytes().newClass("ImAutoReplyRec"), "Out", 2).str("a").str("b"),
                     as<ImAutoReplyRec>([](ImAutoReplyRec& r) {
                         EXPECT_EQ(r.status.statusText, "Out") << "the status in place";
                         EXPECT_EQ(r.status.status, 2);
                         EXPECT_EQ(r.text2, "b");
                     })});
    {
        // 'F', the text, the message by class, the int 2, two replies (the
        // second by its class's index 5).
        Bytes b;
        // New classes and objects share one running index. SendMessageResult takes 1 and its
        // object 2, ImObject takes 3 and its object 4, so the class ImAutoReplyRec gets 5 and the
        // first reply 6. Any class or object added before the replies changes the index the second
        // reply must use.
        appendImObject(b.newClass("SendMessageResult").u8('F').str("busy").newClass("ImObject")).i32(2);
        appendStatus(b.newClass("ImAutoReplyRec"), "Out", 2).str("r1").str("");
        appendStatus(b.knownClass(5), "Busy", 4).str("r2").str("x");
        table.push_back({"SendMessageResult", b, as<SendMessageResult>([](SendMessageResult& r) {
                             EXPECT_FALSE(r.passed);
                             EXPECT_EQ(r.text, "busy");
                             ASSERT_NE(r.message, nullptr);
                             expectImObject(*r.message);
                             // The size is asserted first because the next lines index the list;
                             // an EXPECT would carry on and read past its end.
                             ASSERT_EQ(r.replies.size(), 2u);
                             EXPECT_EQ(r.replies[0]->text1, "r1");
                             EXPECT_EQ(r.replies[1]->status.status, 4);
                             EXPECT_EQ(r.replies[1]->text2, "x");
                         })});
        // The smallest result: an empty text, no message and no replies. The null reference and
        // the zero count are still written.
        table.push_back({"SendMessageResult",
                         Bytes().newClass("SendMessageResult").u8('P').str("").null().i32(0),
                         as<SendMessageResult>([](SendMessageResult& r) {
                             EXPECT_TRUE(r.passed);
                             EXPECT_EQ(r.message, nullptr);
                             EXPECT_TRUE(r.replies.empty());
                         })});
        // Only 'P' is passed.
        for (char stored : {'p', 'X', '\x01'})
            table.push_back({"SendMessageResult",
                             Bytes().newClass("SendMessageResult").u8(uint8_t(stored)).str("").null().i32(0),
                             as<SendMessageResult>([](SendMessageResult& r) { EXPECT_FALSE(r.passed); }),
                             false});
    }
    table.push_back(
        {"ImSetPrimary", Bytes().newClass("ImSetPrimary"), as<ImSetPrimary>([](ImSetPrimary&) {})});
    table.push_back(
        {"ImClientRec",
         appendStatus(
             Bytes().newClass("ImClientRec").i32(1).i32(2).i32(3).str("a").str("b").str("c").i32(4).i32(5),
             "On", 7),
         as<ImClientRec>([](ImClientRec& c) {
             EXPECT_EQ(c.num3, 3);
             EXPECT_EQ(c.text3, "c");
             EXPECT_EQ(c.num4, 4);
             EXPECT_EQ(c.num5, 5);
             EXPECT_EQ(c.status.statusText, "On") << "the status goes last";
             EXPECT_EQ(c.status.status, 7);
         })});
    // The flag is stored as a letter in one byte, not as a number.
    table.push_back({"ImClientRequest",
                     Bytes().newClass("ImClientRequest").str("a").str("b").str("c").u8('T'),
                     as<ImClientRequest>([](ImClientRequest& r) {
                         EXPECT_EQ(r.text2, "b");
                         EXPECT_TRUE(r.flag);
                     })});
    // Only 'T' is true.
    for (char stored : {'F', 't', '\x01'})
        table.push_back({"ImClientRequest",
                         Bytes().newClass("ImClientRequest").str("").str("").str("").u8(uint8_t(stored)),
                         as<ImClientRequest>([](ImClientRequest& r) { EXPECT_FALSE(r.flag); }),
                         stored == 'F'});
    table.push_back(
        {"ImUserInfo", Bytes().newClass("ImUserInfo").str("ann").i32(12), as<ImUserInfo>([](ImUserInfo& u) {
             EXPECT_EQ(u.text, "ann");
             EXPECT_EQ(u.num, 12);
         })});
    // The null message takes no index. ImUploadObj has 1 and its object 2, so the class ImUserInfo
    // has 3, which the second user refers to instead of repeating the name.
    table.push_back({"ImUploadObj",
                     Bytes()
                         .newClass("ImUploadObj")
                         .null()
                         .i32(2)
                         .newClass("ImUserInfo")
                         .str("ann")
                         .i32(1)
                         .knownClass(3)
                         .str("bob")
                         .i32(2),
                     as<ImUploadObj>([](ImUploadObj& u) {
                         EXPECT_EQ(u.message, nullptr);
                         ASSERT_EQ(u.users.size(), 2u);
                         EXPECT_EQ(u.users[0]->text, "ann");
                         EXPECT_EQ(u.users[1]->num, 2);
                     })});
    table.push_back({"ChannelTextObj", Bytes().newClass("ImTakeoverMachine").str("DESK7"),
                     as<ImTakeoverMachine>([](ImTakeoverMachine& t) { EXPECT_EQ(t.m_text, "DESK7"); })});
    // The pairs as raw blocks of two little-endian values.
    table.push_back(
        {"ImViewerDisplayState",
         Bytes().newClass("ImViewerDisplayState").i32(9).i32(-1).i32(2).i32(0x01020304).i32(-40000),
         as<ImViewerDisplayState>([](ImViewerDisplayState& v) {
             EXPECT_EQ(v.num, 9);
             // The values are chosen to expose a wrong width or byte order: -1 needs its sign
             // kept, 0x01020304 has four different bytes, and -40000 does not fit in 16 bits.
             EXPECT_EQ(v.pair1, (std::array<int32_t, 2>{-1, 2}));
             EXPECT_EQ(v.pair2, (std::array<int32_t, 2>{0x01020304, -40000}));
         })});
    {
        Bytes b;
        appendImObject(b.newClass("ImHandOffMsg").i32(1).newClass("ImObject"));
        // The viewer state lies inside the message, so it has no class tag: 3 is its number, 10
        // and 20 are the first pair, 30 and 40 the second. The status and the closing text follow.
        appendStatus(b.i32(3).i32(10).i32(20).i32(30).i32(40), "Here", 1).str("over");
        table.push_back({"ImHandOffMsg", b, as<ImHandOffMsg>([](ImHandOffMsg& h) {
                             ASSERT_EQ(h.messages.size(), 1u);
                             expectImObject(*h.messages[0]);
                             EXPECT_EQ(h.viewState.num, 3);
                             EXPECT_EQ(h.viewState.pair2[1], 40);
                             EXPECT_EQ(h.status.statusText, "Here");
                             EXPECT_EQ(h.text, "over");
                         })});
    }
    // The list begins with a 16-bit count, and its numbers follow directly, without a class tag
    // for each.
    table.push_back({"ConnectorList", Bytes().newClass("ConnectorList").word(3).i32(5).i32(-6).i32(7),
                     as<ConnectorList>([](ConnectorList& c) {
                         EXPECT_EQ(c.connectors, (std::vector<int32_t>{5, -6, 7}));
                     })});
    return table;
}

// Registers the classes before each test, since reading creates objects from the class names in
// the bytes. SetUp runs again for every test in the same process, so registerNetworkClasses has to
// bear repeated calls.
class MonitorRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { registerNetworkClasses(); }
};

}  // namespace

TEST_F(MonitorRecordsTest, EveryFormReadsBackByItsName) {
    {
        // The trace names the table in any failure raised inside this block. Each table has its
        // own block, so one label ends before the next begins.
        SCOPED_TRACE("protocol messages");
        nettest::checkGoldenTable(protocolMessages());
    }
    {
        SCOPED_TRACE("state records");
        nettest::checkGoldenTable(stateRecords());
    }
    {
        SCOPED_TRACE("instant messages");
        nettest::checkGoldenTable(instantMessages());
    }
}

TEST_F(MonitorRecordsTest, DefaultsAsTheyGoOnTheWire) {
    platform::FakeClock clock;
    clock.setUnixTime(kMoment);
    // The fake clock must be in place before the monitor state is made, or its two times would be
    // the real time and not kMoment. Declared after the clock, this guard is destroyed before it.
    platform::ScopedClock scoped(clock);
    EXPECT_EQ(nettest::storeObject(std::make_unique<TPAckMsg>().get()),
              Bytes().newClass("TPAckMsg").i32(-1).i32(0).str());
    // In the stored order num2, num3, num4, num1, num5, the -1 is the default of num3; the others
    // start at zero.
    EXPECT_EQ(nettest::storeObject(std::make_unique<SasMonitorNodeState>().get()),
              Bytes()
                  .newClass("SasMonitorNodeState")
                  .i32(0)
                  .i32(-1)
                  .i32(0)
                  .i32(0)
                  .i32(0)
                  .i64(kMoment)
                  .i64(kMoment)
                  .str());
    EXPECT_EQ(nettest::storeObject(std::make_unique<SMTM_TimerTick>().get()),
              Bytes().newClass("SMTM_TimerTick").str())
        << "the new-class reference and nothing more";
    // A new result counts as passed, so 'P' is stored without anything being set.
    EXPECT_EQ(nettest::storeObject(std::make_unique<SendMessageResult>().get()),
              Bytes().newClass("SendMessageResult").u8('P').str("").null().i32(0).str());
    ImClientRec client;
    EXPECT_EQ(client.num4, 1);
    EXPECT_EQ(client.status.status, 1);
    const auto version = std::make_unique<VersionInfo>();
    Bytes versionForm;
    versionForm.newClass("VersionInfo").i32(0).i32(0).null().null().null().null();
    // Day and version start at zero, so a new VersionInfo does not carry the expected version by
    // itself. The four empty references, texts and numbers are all written out.
    versionForm.str("").str("").str("").str("").i32(0).i32(0).i32(0).i32(0);
    EXPECT_EQ(nettest::storeObject(version.get()), versionForm.str());
}

TEST_F(MonitorRecordsTest, RequestsCarryTheCallerAndDumpTheirPrefix) {
    TPEndMsg end(17, sampleCaller());
    Bytes b;
    appendCaller(b.newClass("TPEndMsg")).i32(17);
    // The table only shows that these bytes can be read; this shows that a message built from a
    // live caller writes the same ones.
    EXPECT_EQ(nettest::storeObject(&end), b.str());

    std::ostringstream dump;
    end.Dump(dump);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the dump begins with this text, leading space included. The rest of the dump is left open.
    EXPECT_EQ(dump.str().rfind(" a TPEndMsg m_transactionId:17", 0), 0u) << dump.str();
    EXPECT_NE(dump.str().find("JD"), std::string::npos) << "then the caller";
    std::ostringstream ack;
    TPAckMsg(5, 2).Dump(ack);
    // The whole text is compared here, so the space at the end counts.
    EXPECT_EQ(ack.str(), "TPAckMsg(tranId=5, m_rc=2) ");
    std::ostringstream req;
    TPReqMsg(sampleCaller()).Dump(req);
    EXPECT_EQ(req.str().rfind("a TPReqMsg ", 0), 0u) << req.str();
}

TEST_F(MonitorRecordsTest, ChangeNoticeCopiesItsRow) {
    NetSharedTableChangeMsg first(new NetSharedTableRow("Backup", 3, "on"),
                                  NetSharedTableChangeMsg::rowAdded);
    NetSharedTableChangeMsg copy(first);
    ASSERT_NE(copy.row, nullptr);
    // The addresses are compared first and the contents after. A copy that merely took over the
    // pointer would pass the content checks, but a change to one message's row would then show in
    // the other.
    EXPECT_NE(copy.row.get(), first.row.get()) << "a row of its own";
    EXPECT_EQ(copy.row->group, "Backup");
    EXPECT_EQ(copy.row->data, "on");
    EXPECT_EQ(copy.changeKind, NetSharedTableChangeMsg::rowAdded);
    NetSharedTableChangeMsg empty;
    // Copying a message without a row must not follow the null pointer; the copy has none either.
    NetSharedTableChangeMsg emptyCopy(empty);
    EXPECT_EQ(emptyCopy.row, nullptr);
}

TEST_F(MonitorRecordsTest, CountsAndLengthsPastTheDataAreRefused) {
    using nettest::expectCountRefused;
    // Each announces more elements than the bytes left could hold.
    expectCountRefused(Bytes().newClass("SendMessageResult").u8('P').str("").null().i32(1000).null());
    expectCountRefused(Bytes().newClass("ImUploadObj").null().i32(0x7FFFFFFF).null());
    // A reference takes at least two bytes, so 30 of them need 60, while the 40-character text
    // with its length leaves only about 41. A check that counted one byte for each element would
    // let this through.
    expectCountRefused(Bytes().newClass("ImHandOffMsg").i32(30).str(std::string(40, 'x')));
    // Three numbers need 12 bytes and only 8 follow.
    expectCountRefused(Bytes().newClass("ConnectorList").word(3).i32(1).i32(2));
    // The word 0xFFFF announces that the real count follows in 32 bits. 0x40000000 numbers of 4
    // bytes make 2 to the power 32, which wraps to zero in 32-bit arithmetic, so the size test
    // must not multiply in that width.
    expectCountRefused(Bytes().newClass("ConnectorList").word(0xFFFF).i32(0x40000000).i32(1));
    // The length of an image is held to the same rule as a count: nearly two gigabytes are
    // announced and one byte follows.
    expectCountRefused(
        Bytes().newClass("OLSyncMsg").i32(0).i32(0).str("").i32(0).i32(0).i32(0x7FFFFFF0).u8(1));

    // A record without an image is refused, whatever its length says.
    for (int32_t length : {0, -5}) {
        // Nothing follows the length. Taken as unsigned, -5 would become 4294967291, so the sign
        // has to be tested before the length is used as a size.
        const std::string bytes =
            Bytes().newClass("OLSyncMsg").i32(0).i32(0).str("").i32(0).i32(0).i32(length);
        EXPECT_THROW(nettest::readBack(bytes), HvArchiveException) << length;
    }
    // One element referred to twice would have two owners.
    Bytes twice;
    // The upload takes indexes 1 and 2 for its class and object, and the user class and "ann" take
    // 3 and 4. Reference 4 therefore names "ann" again and not a second user.
    twice.newClass("ImUploadObj").null().i32(2).newClass("ImUserInfo").str("ann").i32(1).objectRef(4);
    // The exception is caught by hand because its cause matters as well as its type; EXPECT_THROW
    // would accept any archive exception.
    try {
        nettest::readBack(twice);
        ADD_FAILURE() << "read without a refusal";
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::badIndex);
    }
    // A reference of another class where an instant message belongs.
    EXPECT_THROW(nettest::readBack(Bytes()
                                       .newClass("SendMessageResult")
                                       .u8('P')
                                       .str("")
                                       .newClass("ImUserInfo")
                                       .str("")
                                       .i32(0)
                                       .i32(0)),
                 HvArchiveException);
}

TEST_F(MonitorRecordsTest, RecordWithoutImageIsNotSent) {
    // The handler records the consistency checks that fail, so the test can see which condition
    // stopped each store. It must be installed before the first store.
    testsupport::InstalledRecordingHandler handler;
    OLSyncMsg msg;
    EXPECT_THROW(nettest::storeObject(&msg), HvArchiveException);
    msg.m_RecLen = 4;
    // The buffer is not empty, but its 2 bytes fall short of the announced 4. The store is refused
    // under the same condition as a missing buffer.
    msg.m_pRecBuf = {1, 2};
    EXPECT_THROW(nettest::storeObject(&msg), HvArchiveException);
    // Two stores leave two entries: the first stops at the length and never gets to the buffer,
    // and the second passes the length and stops at the buffer.
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"m_RecLen > 0L", "m_pRecBuf != NULL"}));
    EXPECT_EQ(handler.codes(), (std::vector<int>{HV_CONSISTENCY_CHK, HV_CONSISTENCY_CHK}));
}
