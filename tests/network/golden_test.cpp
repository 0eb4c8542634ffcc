// Golden archives of the messages on the server service's channels, built
// value by value from their forms and read back by the class name they carry.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "network/broadcast.h"
#include "network/cmdline.h"
#include "network/netbytes.h"
#include "network/netprocs.h"
#include "network/netregister.h"
#include "network/taskcmd.h"

using nettest::Bytes;

namespace {

// The one row shared by the archives, the commands and the acknowledgements here. appendRow spells
// out its stored form and expectSampleRow checks it after loading, so a value changed here has to
// change in both.
TaskTableElement sampleRow() {
    TaskTableElement row;
    row.m_serverConn = 12;
    row.m_systemNo = 2;
    row.m_userNum = 4711;
    row.m_userId = "JD";
    row.m_userName = "Jane Doe";
    // Escaped for C++: the name itself starts with two backslashes, \\DESK7.
    row.m_computerName = "\\\\DESK7";
    row.m_taskDesc = "Conversion";
    row.m_taskId = 57346;
    row.m_multSingExcl = 'O';
    row.m_readWrite = 'W';
    // Only the second place is filled; the stored form must show it there and zeros in the other
    // five.
    row.m_interSystem[1] = 'R';
    return row;
}

// The row's archive form, field by field.
Bytes& appendRow(Bytes& b) {
    // The server connection, then three single bytes that sampleRow leaves at zero, the system
    // number as two bytes and the user number as four. A field written in another width would
    // shift everything after it.
    b.i32(12)
        .u8(0)
        .u8(0)
        .u8(0)
        .word(2)
        .i32(4711)
        .str("JD")
        .str("Jane Doe")
        .str("\\\\DESK7")
        .str("Conversion");
    b.i32(0).i32(57346).u8('O').u8('W');
    // The six places of m_interSystem are stored as one byte each, zeros included, with no length
    // before them.
    for (char c : {'\0', 'R', '\0', '\0', '\0', '\0'}) b.u8(uint8_t(c));
    // Returns the same buffer so that a caller can go on with the fields after the row, as in
    // appendRow(b).i32(0).i32(1).
    return b;
}

// Checks fields from the start, the middle and the very end of the row. As the archive has no
// field markers, a value read in the wrong width early on spoils the later ones.
void expectSampleRow(const TaskTableElement& row) {
    EXPECT_EQ(row.m_userNum, 4711);
    EXPECT_EQ(row.m_userName, "Jane Doe");
    EXPECT_EQ(row.m_taskId, 57346);
    EXPECT_EQ(row.m_multSingExcl, 'O');
    EXPECT_EQ(row.m_interSystem[1], 'R');
}

using nettest::as;
using nettest::Golden;

// Builds each form by hand, byte for byte, and pairs it with a check on the loaded object. The
// name in front is the class it is read as, which may be a base of the one stored. Entries closed
// with false hold a flag stored as something other than 0 or 1: a truth value read from a 2 has
// lost the 2, so storing it again cannot give the same bytes.
std::vector<Golden> goldenTable() {
    std::vector<Golden> table;
    {
        Bytes b;
        // Each command starts with its class tag and its message number, here 7; the command's own
        // fields follow.
        b.newClass("TaskCmd_ResetUser").i32(7);
        appendRow(b).i32(0).i32(1);  // force, then keep
        table.push_back({"TaskCmd_ResetUser", b, as<TaskCmd_ResetUser>([](TaskCmd_ResetUser& c) {
                             EXPECT_EQ(c.msgId, 7);
                             expectSampleRow(c.row);
                             EXPECT_TRUE(c.keep);
                             EXPECT_FALSE(c.force);
                         })});
    }
    // The system number takes two bytes and the task id four.
    table.push_back({"TaskCmd_IsSysTaskActive",
                     Bytes().newClass("TaskCmd_IsSysTaskActive").i32(8).word(3).i32(0),
                     as<TaskCmd_IsSysTaskActive>([](TaskCmd_IsSysTaskActive& c) {
                         EXPECT_EQ(c.msgId, 8);
                         EXPECT_EQ(c.systemNo, 3);
                         EXPECT_EQ(c.taskId, 0);
                     })});
    table.push_back(
        {"TaskCmd_SetSystems",
         Bytes().newClass("TaskCmd_SetSystems").i32(9).i32(1).i32(2).i32(0).i32(1).i32(-1).i32(0).i32(1),
         as<TaskCmd_SetSystems>([](TaskCmd_SetSystems& c) {
             // The stored values are 1, 2, 0, 1, -1, 0, 1. Only an exact 1 counts as true here, so
             // the 2 and the -1 read as false.
             const bool expected[7] = {true, false, false, true, false, false, true};
             for (int i = 0; i < 7; ++i) EXPECT_EQ(c.systems[i], expected[i]) << "system " << i;
         }),
         false});
    {
        Bytes b;
        // After the number 10 come the system -1, then any user 1, conflicts only 0 and same login
        // 3, and last the row. Unlike in the two-byte form of other commands, the system is a full
        // four-byte number here.
        b.newClass("TaskCmd_GetFilteredTaskTable").i32(10).i32(-1).i32(1).i32(0).i32(3);
        appendRow(b);
        table.push_back({"TaskCmd_GetFilteredTaskTable", b,
                         as<TaskCmd_GetFilteredTaskTable>([](TaskCmd_GetFilteredTaskTable& c) {
                             EXPECT_EQ(c.systemNo, -1);
                             EXPECT_TRUE(c.anyUser);
                             EXPECT_FALSE(c.conflictsOnly);
                             EXPECT_TRUE(c.sameLogin) << "any non-zero value";
                             expectSampleRow(c.row);
                         }),
                         false});
    }
    {
        Bytes add, upd;
        // Adding and updating share one layout: number, row, a flag and a text. Both get the flag
        // 2 to show that they read it differently: allowDuplicate becomes false, skipChecks true.
        add.newClass("TaskCmd_AddNewUser").i32(11);
        appendRow(add).i32(2).str("msg");
        upd.newClass("TaskCmd_UpdNewUser").i32(12);
        appendRow(upd).i32(2).str("");
        table.push_back({"TaskCmd_AddNewUser", add, as<TaskCmd_AddNewUser>([](TaskCmd_AddNewUser& c) {
                             EXPECT_FALSE(c.allowDuplicate) << "true only when 1";
                             EXPECT_EQ(c.text, "msg");
                         }),
                         false});
        table.push_back({"TaskCmd_UpdNewUser", upd, as<TaskCmd_UpdNewUser>([](TaskCmd_UpdNewUser& c) {
                             EXPECT_TRUE(c.skipChecks) << "any non-zero value";
                         }),
                         false});
    }
    // The system number is a signed two-byte value, so 0xFFFF reads as -1.
    table.push_back({"TaskCmd_GetIDCount",
                     Bytes().newClass("TaskCmd_GetIDCount").i32(13).word(0xFFFF).str("JD"),
                     as<TaskCmd_GetIDCount>([](TaskCmd_GetIDCount& c) {
                         EXPECT_EQ(c.systemNo, -1);
                         EXPECT_EQ(c.userId, "JD");
                     })});
    {
        // The table acknowledgement without and with a reaper table.
        Bytes without, with;
        // The table is stored in place after the number 14: its class, a string, a number, the
        // count of 1 and then that one element. The byte 0 at the end says that no reaper table
        // follows.
        without.newClass("TaskCmdAck_TaskTrackingServerPtr")
            .i32(14)
            .newClass("TaskTrackingServer")
            .str("")
            .i32(0)
            .i32(1);
        appendRow(without.newClass("TaskTableElement")).u8(0);
        // The opposite case: a null in place of the table, then the byte 1 and the reaper table
        // itself.
        with.newClass("TaskCmdAck_TaskTrackingServerPtr").i32(15).null().u8(1);
        // The stamp takes eight bytes in the archive, whatever width a time value has in the
        // program.
        with.newClass("ReaperTable").word(0).i64(1700000000).i32(0);
        table.push_back({"TaskCmdAck_TaskTrackingServerPtr", without,
                         as<TaskCmdAck_TaskTrackingServerPtr>([](TaskCmdAck_TaskTrackingServerPtr& a) {
                             EXPECT_EQ(a.msgId, 14);
                             ASSERT_NE(a.table, nullptr);
                             EXPECT_EQ(a.table->getElementCount(), 1);
                             EXPECT_EQ(a.reaper, nullptr);
                         })});
        table.push_back({"TaskCmdAck_TaskTrackingServerPtr", with,
                         as<TaskCmdAck_TaskTrackingServerPtr>([](TaskCmdAck_TaskTrackingServerPtr& a) {
                             EXPECT_EQ(a.table, nullptr);
                             ASSERT_NE(a.reaper, nullptr);
                             EXPECT_EQ(a.reaper->stamp, 1700000000);
                         })});
    }
    {
        // The error acknowledgement is both a null acknowledgement and an acknowledgement.
        const std::string error = Bytes().newClass("TaskCmdError").i32(16).str("Table locked");
        // One check serves both entries below: the same bytes are read once under each of the two
        // base names.
        auto check = as<TaskCmdError>([](TaskCmdError& a) {
            EXPECT_EQ(a.msgId, 16);
            EXPECT_EQ(a.text, "Table locked");
        });
        table.push_back({"NullTaskCmdAck", error, check});
        table.push_back({"TaskCmdAck", error, check});
        table.push_back({"NullTaskCmdAck", Bytes().newClass("NullTaskCmdAck").i32(17),
                         as<NullTaskCmdAck>([](NullTaskCmdAck& a) { EXPECT_EQ(a.msgId, 17); })});
    }
    {
        Bytes del, addUpd;
        del.newClass("TaskCmdAck_DelTableRec").i32(18);
        // The row comes before the result and the last-row flag; in the add and update
        // acknowledgement below, the result and text come first and the row last.
        appendRow(del).i32(2).i32(5);
        addUpd.newClass("TaskCmdAck_AddUpdNewUser").i32(19).i32(1).str("Duplicate");
        appendRow(addUpd);
        table.push_back({"TaskCmdAck_DelTableRec", del,
                         as<TaskCmdAck_DelTableRec>([](TaskCmdAck_DelTableRec& a) {
                             expectSampleRow(a.row);
                             EXPECT_EQ(a.result, 2);
                             EXPECT_TRUE(a.lastRow) << "any non-zero value";
                         }),
                         false});
        table.push_back({"TaskCmdAck_AddUpdNewUser", addUpd,
                         as<TaskCmdAck_AddUpdNewUser>([](TaskCmdAck_AddUpdNewUser& a) {
                             EXPECT_EQ(a.result, 1);
                             EXPECT_EQ(a.text, "Duplicate");
                             expectSampleRow(a.row);
                         })});
    }
    // The value is signed: -3 must come back as -3, not as a large positive number.
    table.push_back({"TaskCmdAck_GetInt", Bytes().newClass("TaskCmdAck_GetInt").i32(20).i32(-3),
                     as<TaskCmdAck_GetInt>([](TaskCmdAck_GetInt& a) { EXPECT_EQ(a.value, -3); })});
    table.push_back({"TaskCmdAck_AddTableRec",
                     Bytes().newClass("TaskCmdAck_AddTableRec").i32(21).i32(3).str("busy"),
                     as<TaskCmdAck_AddTableRec>([](TaskCmdAck_AddTableRec& a) {
                         EXPECT_EQ(a.result, 3);
                         EXPECT_EQ(a.text, "busy");
                     })});
    {
        // The number 2 counts pairs of name and value, so four strings follow: fn with logoff, and
        // gvCN with Smith "A\B".
        const std::string cmdLine = Bytes()
                                        .newClass("CmdLineObj", 0)
                                        .word(2)
                                        .str("fn")
                                        .str("logoff")
                                        .str("gvCN")
                                        .str("Smith \"A\\B\"");
        table.push_back({"CmdLineObj", cmdLine, as<CmdLineObj>([](CmdLineObj& c) {
                             // Names are written bare and values in quotes. Inside a value, each
                             // quote and each backslash gets a backslash in front, so Smith "A\B"
                             // comes out as "Smith \"A\\B\"".
                             EXPECT_EQ(c.createCommandLine(), "fn \"logoff\" gvCN \"Smith \\\"A\\\\B\\\"\"");
                         })});
    }
    {
        // A broadcast request: a stored flag of 2 reads as false; filter, then message.
        Bytes b;
        b.newClass("BeginBroadcastObjectMsg").i32(2).i32(1).i32(2000000004);
        // The filter and the message are whole objects, each with its own class tag, so the
        // request can carry different kinds of either.
        b.newClass("BroadcastUserFilter").str("A|B").str("");
        b.newClass("SimpleBroadcastMsg").i32(31).i32(32).str("JD").str("Please log off");
        table.push_back({"BeginBroadcastObjectMsg", b,
                         as<BeginBroadcastObjectMsg>([](BeginBroadcastObjectMsg& m) {
                             EXPECT_FALSE(m.flag1) << "2 is not 1";
                             EXPECT_TRUE(m.flag2);
                             EXPECT_EQ(m.channelNo, 2000000004);
                             // The request holds its filter and message through base pointers. The
                             // cast shows which class was really built, and the ASSERT stops the
                             // check before a null is used.
                             auto* filter = dynamic_cast<BroadcastUserFilter*>(m.filter.get());
                             ASSERT_NE(filter, nullptr);
                             EXPECT_EQ(filter->names, "A|B");
                             auto* msg = dynamic_cast<SimpleBroadcastMsg*>(m.message.get());
                             ASSERT_NE(msg, nullptr);
                             EXPECT_EQ(msg->broadcastNo, 31);
                             EXPECT_EQ(msg->auxNo, 32);
                             EXPECT_EQ(msg->sender, "JD");
                             EXPECT_EQ(msg->text, "Please log off");
                         }),
                         false});
        Bytes shared;
        // A derived request read under its base name, with a plain filter and a null in place of
        // the message.
        shared.newClass("BeginBroadcastNetSharedTableMsg").i32(0).i32(0).i32(2000000002);
        shared.newClass("BroadcastFilter").null();
        table.push_back({"BeginBroadcastObjectMsg", shared,
                         as<BeginBroadcastNetSharedTableMsg>([](BeginBroadcastNetSharedTableMsg& m) {
                             EXPECT_EQ(m.channelNo, 2000000002);
                             ASSERT_NE(m.filter, nullptr);
                             // Compares the class itself; IsKindOf would also accept a class
                             // derived from BroadcastFilter.
                             EXPECT_EQ(m.filter->GetRuntimeClass(), BroadcastFilter::GetThisClass());
                             EXPECT_EQ(m.message, nullptr);
                         })});
        Bytes object;
        object.newClass("ObjectBroadcastMsg").i32(5).i32(0).newClass("ChannelTextObj").str("hello");
        table.push_back({"BroadcastMsgBase", object, as<ObjectBroadcastMsg>([](ObjectBroadcastMsg& m) {
                             EXPECT_EQ(m.broadcastNo, 5);
                             // An object that was read in belongs to the message, so the check
                             // only looks at it and must not delete it.
                             EXPECT_TRUE(m.ownsObject());
                             auto* text = dynamic_cast<ChannelTextObj*>(m.object());
                             ASSERT_NE(text, nullptr);
                             EXPECT_EQ(text->m_text, "hello");
                         })});
        table.push_back({"BroadcastAckMsg", Bytes().newClass("BroadcastAckMsg").i32(77),
                         as<BroadcastAckMsg>([](BroadcastAckMsg& m) { EXPECT_EQ(m.broadcastNo, 77); })});
    }
    // Procedures travel as their class tag alone; SasClientProc adds its number.
    for (const char* proc :
         {"TPMonitorProc", "TaskTrackProc", "NullProc", "backupMonitorProc", "TestingProc"}) {
        // The lambda keeps a copy of the pointer, as it runs long after the loop variable is gone;
        // the name is a string literal and so still there.
        table.push_back({"ChannelServiceProc", Bytes().newClass(proc), [proc](HvObject& o) {
                             EXPECT_STREQ(o.GetRuntimeClass()->className, proc);
                             EXPECT_TRUE(o.IsKindOf(InstallationMonitorChannelServiceProc::GetThisClass()));
                             // The channel number is not part of the stored form, so a loaded
                             // procedure has -1 until someone sets it.
                             EXPECT_EQ(static_cast<ChannelServiceProc&>(o).channelNo, -1);
                         }});
    }
    table.push_back({"SasClientProc", Bytes().newClass("SasClientProc").i32(7),
                     as<SasClientProc>([](SasClientProc& p) { EXPECT_EQ(p.clientNo, 7); })});
    return table;
}

}  // namespace

// The classes must be registered before loading, because an archive names its classes and the
// reader looks them up by that name.
TEST(GoldenArchiveTest, EveryFormReadsBackByItsName) {
    registerNetworkClasses();
    nettest::checkGoldenTable(goldenTable());
}

// Numbers are handed out when a command is made, whether by makeTaskCmd or by its constructor with
// arguments: 1, 2 and 3 here, with the object made for loading passing between them unnumbered.
TEST(TaskCmdTest, CommandsAreNumberedFromOne) {
    registerNetworkClasses();
    // The counter is shared by the whole process, so its value is kept and put back once the
    // commands are made.
    const int32_t saved = TaskCmd::peekNextMsgId();
    TaskCmd::restartNumbering(1);
    TaskCommand reset;
    reset.op = TaskOp::resetUser;
    reset.row = sampleRow();
    reset.flag1 = true;  // keep
    std::unique_ptr<TaskCmd> first = makeTaskCmd(reset);
    TaskCmd_GetUserCount second(4);
    TaskCmd_GetUserCount forLoading;
    TaskCommand sys;
    sys.op = TaskOp::isSysTaskActive;
    sys.systemNo = 3;
    std::unique_ptr<TaskCmd> third = makeTaskCmd(sys);
    TaskCmd::restartNumbering(saved);

    EXPECT_EQ(first->msgId, 1);
    EXPECT_EQ(second.msgId, 2);
    EXPECT_EQ(forLoading.msgId, -1) << "an object made for loading takes no number";
    EXPECT_EQ(third->msgId, 3);
    // Built from the tracker's command: the row, then force 0 and keep 1.
    Bytes b;
    b.newClass("TaskCmd_ResetUser").i32(1);
    appendRow(b).i32(0).i32(1);
    EXPECT_EQ(nettest::storeObject(first.get()), b.str());
    // The task id was not set in the command and travels as 0; the system number 3 is the two-byte
    // value before it.
    EXPECT_EQ(nettest::storeObject(third.get()),
              Bytes().newClass("TaskCmd_IsSysTaskActive").i32(3).word(3).i32(0).str());
}

// Goes from operation to command class, to the acknowledgement class expected for it, and through
// the archive and back. A new operation needs a line in the table below.
TEST(TaskCmdTest, EveryOperationBuildsItsCommand) {
    registerNetworkClasses();
    struct Case {
        TaskOp op;
        const char* cls;
        // The class a reply must be, or be derived from. TaskCmdAck, the base, stands for
        // operations that accept any acknowledgement.
        const char* ack;
    };
    const Case cases[] = {
        {TaskOp::isUserTaskActive, "TaskCmd_IsTaskActive", "TaskCmdAck_Bool"},
        {TaskOp::setSystems, "TaskCmd_SetSystems", "TaskCmdAck"},
        {TaskOp::addNewUser, "TaskCmd_AddNewUser", "TaskCmdAck_AddUpdNewUser"},
        {TaskOp::updNewUser, "TaskCmd_UpdNewUser", "TaskCmdAck_AddUpdNewUser"},
        {TaskOp::resetUser, "TaskCmd_ResetUser", "TaskCmdAck_ResetUser"},
        {TaskOp::addTableRec, "TaskCmd_AddTableRec", "TaskCmdAck_AddTableRec"},
        {TaskOp::delTableRec, "TaskCmd_DelTableRec", "TaskCmdAck_DelTableRec"},
        {TaskOp::getUserCount, "TaskCmd_GetUserCount", "TaskCmdAck_GetInt"},
        {TaskOp::getUserIDCount, "TaskCmd_GetIDCount", "TaskCmdAck_GetInt"},
        {TaskOp::isSysTaskActive, "TaskCmd_IsSysTaskActive", "TaskCmdAck_Bool"},
        {TaskOp::getFilteredTaskTable, "TaskCmd_GetFilteredTaskTable", "TaskCmdAck_TaskTrackingServerPtr"},
        {TaskOp::changeUserNameID, "TaskCmd_ChangeUserNameID", "TaskCmdAck"},
    };
    // One description filled for all operations at once. Only op changes in the loop, and
    // makeTaskCmd picks the fields that the operation needs.
    TaskCommand c;
    c.login = 77;
    c.taskId = 57346;
    c.systemNo = 5;
    c.userId = "JD";
    c.systems[2] = true;
    c.row = sampleRow();
    c.flag1 = true;
    c.flag2 = false;
    c.flag3 = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cls);
        c.op = k.op;
        std::unique_ptr<TaskCmd> cmd = makeTaskCmd(c);
        ASSERT_NE(cmd, nullptr);
        EXPECT_STREQ(cmd->GetRuntimeClass()->className, k.cls);
        EXPECT_STREQ(expectedAckClass(k.op)->className, k.ack);
        // What travels reads back with the same values.
        std::unique_ptr<HvObject> back = nettest::readBack(nettest::storeObject(cmd.get()));
        // Comparing the stored bytes spares each command class a comparison of its own: whatever
        // it stores has to survive the trip.
        EXPECT_EQ(nettest::storeObject(back.get()), nettest::storeObject(cmd.get()));
    }
    c.op = TaskOp::getFilteredTaskTable;
    auto filtered = makeTaskCmd(c);
    // A cast to a reference throws std::bad_cast if the class is wrong, so the test fails there
    // instead of reading through a wrong type.
    auto& f = dynamic_cast<TaskCmd_GetFilteredTaskTable&>(*filtered);
    EXPECT_EQ(f.systemNo, 5);
    // The general flags get their meaning from the operation: flag1 is any user here, flag2
    // conflicts only and flag3 same login, while for resetUser flag1 means keep.
    EXPECT_TRUE(f.anyUser);
    EXPECT_FALSE(f.conflictsOnly);
    EXPECT_TRUE(f.sameLogin);
    c.op = TaskOp::delTableRec;
    auto del = makeTaskCmd(c);
    EXPECT_TRUE(dynamic_cast<TaskCmd_DelTableRec&>(*del).noMenu);
    EXPECT_FALSE(dynamic_cast<TaskCmd_DelTableRec&>(*del).dryRun);
    c.op = TaskOp::isUserTaskActive;
    auto active = makeTaskCmd(c);
    // The login travels under another name: the command's login 77 becomes loginNo.
    EXPECT_EQ(dynamic_cast<TaskCmd_IsTaskActive&>(*active).loginNo, 77);
    EXPECT_EQ(dynamic_cast<TaskCmd_IsTaskActive&>(*active).taskId, 57346);
    c.op = TaskOp::setSystems;
    auto systems = makeTaskCmd(c);
    EXPECT_TRUE(dynamic_cast<TaskCmd_SetSystems&>(*systems).systems[2]);
    EXPECT_FALSE(dynamic_cast<TaskCmd_SetSystems&>(*systems).systems[1]);
}

// readTaskReply sorts an acknowledgement into a kind and moves its contents into one common reply,
// so the caller need not know the acknowledgement classes. The table covers the kinds; the cases
// after it cover rows, flags and tables.
TEST(TaskCmdTest, RepliesByClassWithTheirContents) {
    registerNetworkClasses();
    struct Case {
        const char* name;
        TaskOp op;
        // A function and not an object, because readTaskReply takes ownership of what it is given;
        // each case makes its acknowledgement just before use.
        std::function<HvObject*()> ack;
        TaskReply::Kind kind;
        int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"the expected class", TaskOp::getUserCount,
         [] {
             auto* a = new TaskCmdAck_GetInt;
             a->value = 9;
             return a;
         },
         TaskReply::expected, 9, ""},
        {"a truth value", TaskOp::isSysTaskActive,
         [] {
             auto* a = new TaskCmdAck_Bool;
             // A truth value arrives as a number in the reply's code: true is 1.
             a->value = true;
             return a;
         },
         TaskReply::expected, 1, ""},
        {"the null acknowledgement", TaskOp::addTableRec, [] { return new NullTaskCmdAck; },
         TaskReply::nullAck, 0, ""},
        {"the error acknowledgement", TaskOp::addTableRec,
         [] {
             auto* a = new TaskCmdError;
             // An error gives its text and leaves the code at 0, so a caller has to look at the
             // kind and not at the code.
             a->text = "refused";
             return a;
         },
         TaskReply::error, 0, "refused"},
        {"another acknowledgement", TaskOp::getUserCount, [] { return new TaskCmdAck_Bool; },
         TaskReply::other, 0, ""},
        {"another object", TaskOp::getUserCount, [] { return new CmdLineObj; }, TaskReply::other, 0, ""},
        {"none", TaskOp::getUserCount, []() -> HvObject* { return nullptr; }, TaskReply::none, 0, ""},
        {"any acknowledgement will do", TaskOp::setSystems, [] { return new TaskCmdAck_GetInt; },
         TaskReply::expected, 0, ""},
        {"the table operation's code and text", TaskOp::addTableRec,
         [] {
             auto* a = new TaskCmdAck_AddTableRec;
             // The operation's own result becomes the code. The kind is still expected, as the
             // server did answer with the right class, even if the answer is a conflict.
             a->result = 4;
             a->text = "conflict";
             return a;
         },
         TaskReply::expected, 4, "conflict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskReply reply = readTaskReply(c.op, std::unique_ptr<HvObject>(c.ack()));
        EXPECT_EQ(reply.kind, c.kind);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text, c.text);
    }

    auto del = std::make_unique<TaskCmdAck_DelTableRec>();
    del->row = sampleRow();
    del->result = 2;
    del->lastRow = true;
    // Ownership goes into the call, so del is null from here on and only the reply may be looked
    // at.
    TaskReply reply = readTaskReply(TaskOp::delTableRec, std::move(del));
    EXPECT_EQ(reply.kind, TaskReply::expected);
    EXPECT_EQ(reply.code, 2);
    // The acknowledgement's lastRow comes out as the reply's general flag.
    EXPECT_TRUE(reply.flag);
    expectSampleRow(reply.row);

    auto added = std::make_unique<TaskCmdAck_AddUpdNewUser>();
    added->result = 1;
    added->text = "Duplicate user";
    added->row = sampleRow();
    reply = readTaskReply(TaskOp::addNewUser, std::move(added));
    EXPECT_EQ(reply.kind, TaskReply::expected);
    EXPECT_EQ(reply.code, 1);
    EXPECT_EQ(reply.text, "Duplicate user");
    expectSampleRow(reply.row);
    // This acknowledgement brings only a row; there is no result or text to hand on.
    auto reset = std::make_unique<TaskCmdAck_ResetUser>();
    reset->row = sampleRow();
    reply = readTaskReply(TaskOp::resetUser, std::move(reset));
    EXPECT_EQ(reply.kind, TaskReply::expected);
    expectSampleRow(reply.row);

    // The table goes to the reply; the acknowledgement gone, it lives on.
    auto tableAck = std::make_unique<TaskCmdAck_TaskTrackingServerPtr>();
    tableAck->table = std::make_unique<TaskTrackingServer>();
    // The table is given a copy of its own, as the row from sampleRow is a temporary that ends
    // with this statement.
    tableAck->table->addElement(sampleRow().makeCopy(), false);
    tableAck->reaper = std::make_unique<ReaperTable>();
    tableAck->reaper->stamp = 5;
    reply = readTaskReply(TaskOp::getFilteredTaskTable, std::move(tableAck));
    // The acknowledgement was destroyed inside readTaskReply, so a table that was merely pointed
    // to would be gone by now; it has to be moved into the reply.
    ASSERT_NE(reply.table, nullptr);
    EXPECT_EQ(reply.table->getElementCount(), 1);
    ASSERT_NE(reply.reaper, nullptr);
    EXPECT_EQ(reply.reaper->stamp, 5);
}

// Classes and objects share one count in an archive, and a bare number refers back to one of them.
// Both the table and the reaper table are owned by the acknowledgement, so a back reference in
// either place would lead to a second delete.
TEST(TaskCmdTest, AnAcknowledgementNamingOneObjectTwiceIsRefused) {
    registerNetworkClasses();
    // The reaper table refers back to the acknowledgement's table (object index 4):
    // owned twice, so refused.
    const std::string twice = Bytes()
                                  .newClass("TaskCmdAck_TaskTrackingServerPtr")
                                  .i32(1)
                                  .newClass("TaskTrackingServer")
                                  .str("")
                                  .i32(0)
                                  .i32(0)
                                  .u8(1)
                                  .word(4);
    // The count runs: acknowledgement class 1, acknowledgement 2, table class 3, table 4. The byte
    // 1 announces a reaper table, and the 4 after it names the table again.
    EXPECT_THROW(nettest::readBack(twice), HvArchiveException);
    // The acknowledgement naming itself as its table.
    const std::string self = Bytes().newClass("TaskCmdAck_TaskTrackingServerPtr").i32(1).word(2).u8(0);
    // Number 2 is the acknowledgement still being read, so accepting it would make the object its
    // own owner.
    EXPECT_THROW(nettest::readBack(self), HvArchiveException);
}

// Damaged forms (bytes changed, counts made huge, cut short, pieces repeated)
// are read or refused; never a fault or a leak, which the sanitizers would show.
TEST(GoldenArchiveTest, DamagedFormsAreReadOrRefused) {
    registerNetworkClasses();
    // A fixed seed makes every run damage the same bytes in the same way, so a failure can be
    // repeated. A new form in the table, or one more draw in the loop, changes all the damage that
    // comes after it.
    std::mt19937 random(46);
    int refused = 0, read = 0;
    for (const Golden& g : goldenTable()) {
        for (int round = 0; round < 200; ++round) {
            // A new copy for each round, so damage does not pile up beyond the one to three
            // changes made below.
            std::string bytes = g.bytes;
            const int changes = 1 + int(random() % 3);
            // A cut can leave nothing at all; without the test for empty, the remainder by the
            // size below would divide by zero.
            for (int c = 0; c < changes && !bytes.empty(); ++c) {
                const size_t at = random() % bytes.size();
                switch (random() % 4) {
                    case 0:
                        bytes[at] = char(random());
                        break;
                    case 1:
                        // These four bytes read as 2147483647, the largest signed four-byte
                        // number, which makes a huge count or length. Near the end fewer than four
                        // bytes are replaced, but all four are put in, so the form grows.
                        bytes.replace(at, std::min<size_t>(4, bytes.size() - at), "\xFF\xFF\xFF\x7F");
                        break;
                    case 2:
                        // Cuts the form off at a random place; at 0 it becomes empty.
                        bytes.resize(at);
                        break;
                    default:
                        // Repeats up to 15 of the bytes that start here, which shifts the rest. A
                        // length of 0 changes nothing.
                        bytes.insert(at, bytes.substr(at, random() % 16));
                        break;
                }
            }
            try {
                HvMemFile file(bytes.data(), bytes.size());
                HvArchive ar(file, HvArchive::load);
                // The pointer takes over whatever was built, so a damaged form that still loads is
                // freed at the end of the round. A null object counts as read too.
                std::unique_ptr<HvObject> object(ar.readObject(nullptr));
                ++read;
            } catch (const HvArchiveException&) {
                // Only the archive's own exception counts as a refusal. Another one, such as
                // std::bad_alloc from a huge count, leaves the test and fails it.
                ++refused;
            }
        }
    }
    // Both outcomes must occur at least once; otherwise the damage was too light or too heavy to
    // try both paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(read, 0);
}
