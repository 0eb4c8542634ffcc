// The task-table row, its archive form, and the conflict rules.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/archive.h"
#include "runtime/memfile.h"
#include "task_fixture.h"
#include "tasks/hvtaskserver.h"

using namespace tasktest;

namespace {

// Stores an object and returns the raw bytes. The inner block destroys the archive before the
// length is taken, so that the file is complete when it is measured and read back.
std::string archived(HvObject& object) {
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        object.Serialize(ar);
    }
    const auto length = file.GetLength();
    std::string bytes(length, '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

// The counterpart of archived: the bytes go into a memory file, which is rewound and then read by
// the object's own Serialize.
template <class T>
void loadInto(T& object, const std::string& bytes) {
    HvMemFile file;
    file.Write(bytes.data(), bytes.size());
    file.SeekToBegin();
    HvArchive ar(file, HvArchive::load);
    object.Serialize(ar);
}

}  // namespace

TEST(TaskRow, DefaultsModeTestsAndCopyRules) {
    TaskTableElement row;
    EXPECT_EQ(row.m_multSingExcl, 'M');
    EXPECT_EQ(row.m_readWrite, 'R');
    EXPECT_EQ(row.m_taskId, 0);
    EXPECT_EQ(row.m_systemNo, 0);
    EXPECT_EQ(row.m_userNum, 0);

    struct ModeCase {
        char mode;
        bool exclusive, protectedExclusive, superExclusive, lockout;
    };
    // 'E', 'O', 'P' and 'C' all count as exclusive, with 'O' also super-exclusive and 'P' and 'C'
    // also protected. The lock-outs 'L' and 'K' are not exclusive, so code that must catch them
    // has to test isLockout as well.
    for (const ModeCase& c :
         {ModeCase{'M', false, false, false, false}, ModeCase{'S', false, false, false, false},
          ModeCase{'E', true, false, false, false}, ModeCase{'O', true, false, true, false},
          ModeCase{'P', true, true, false, false}, ModeCase{'C', true, true, false, false},
          ModeCase{'L', false, false, false, true}, ModeCase{'K', false, false, false, true},
          ModeCase{'F', false, false, false, false}, ModeCase{' ', false, false, false, false}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(isExclusive(c.mode), c.exclusive);
        EXPECT_EQ(isProtectedExclusive(c.mode), c.protectedExclusive);
        EXPECT_EQ(isSuperExclusive(c.mode), c.superExclusive);
        EXPECT_EQ(isLockout(c.mode), c.lockout);
    }

    TaskTableElement a = taskRow(1, 5, "anna", 100, 'M');
    TaskTableElement b = a;
    b.m_highlight = b.m_checkOnly = b.m_strictLockout = true;
    EXPECT_TRUE(a == b) << "the three flags are not compared";
    b.m_userId = "ANNA";
    EXPECT_FALSE(a == b) << "texts compare with case";
    b = a;
    b.m_taskFileRecNo = 3;
    EXPECT_FALSE(a == b) << "the record number is compared";

    // Assigning into a linked row changes nothing; copies are unlinked.
    TaskTableElement linked = taskRow(2, 9, "bob", 7, 'S');
    TaskTableElement other;
    // A set m_next is what marks the row as linked here. Were assignment to go through, a row
    // inside a list could lose its place or its contents.
    linked.m_next = &other;
    linked = a;
    EXPECT_EQ(linked.m_userId, "bob");
    EXPECT_EQ(linked.m_next, &other);
    TaskTableElement copied(linked);
    EXPECT_EQ(copied.m_next, nullptr);
    EXPECT_EQ(copied.m_userId, "bob");
    // makeCopy returns a new object that the caller owns, hence the unique_ptr.
    std::unique_ptr<TaskTableElement> made(linked.makeCopy());
    EXPECT_EQ(made->m_next, nullptr);
    EXPECT_EQ(made->m_prev, nullptr);
    // Equal although linked.m_next is set and the copy's is null, so the links take no part in the
    // comparison.
    EXPECT_TRUE(*made == linked);
    // The link to a local object is taken off again before both go out of scope.
    linked.m_next = nullptr;

    // Filled with values a menu row must not have, to show that makeMenuRec clears them, takes
    // system and user from its argument and leaves the record number alone.
    TaskTableElement menu = taskRow(0, 0, "", 44, 'E', 'W');
    menu.m_interSystem[2] = 'S';
    menu.m_fastMode = true;
    menu.m_taskFileRecNo = 12;
    menu.makeMenuRec(taskRow(1, 5, "anna", 100, 'M'));
    EXPECT_EQ(menu.m_taskDesc, programIdToName(1) + " System Menu");
    EXPECT_EQ(menu.m_multSingExcl, ' ');
    EXPECT_EQ(menu.m_readWrite, ' ');
    EXPECT_EQ(menu.m_taskId, 0);
    EXPECT_EQ(menu.m_interSystem[2], 0);
    EXPECT_FALSE(menu.m_fastMode);
    EXPECT_EQ(menu.m_userNum, 5);
    EXPECT_EQ(menu.m_userId, "anna");
    EXPECT_EQ(menu.m_taskFileRecNo, 12) << "left as it was";
}

TEST(TaskRow, ArchiveFormByteForByte) {
    // Values whose byte order shows: -2 is stored in two bytes as FE FF and 0x01020304 as 04 03 02
    // 01, low byte first.
    TaskTableElement row = taskRow(-2, 0x01020304, "ID", 57346, 'O', 'W', "D");
    row.m_serverConn = 7;
    row.m_highlight = true;
    row.m_computerName = "\\\\PC";
    row.m_userName = "N";
    row.m_fastMode = true;
    row.m_interSystem[0] = 'S';
    row.m_interSystem[5] = 'M';
    row.m_taskFileRecNo = 9;  // not archived
    // Texts are stored as a length byte and their characters, the fast flag as a four-byte int,
    // and task 57346 (0xE002) as 02 E0 00 00. Pieces with zero bytes need an explicit length, or
    // the literal would end at the first zero. "\x01" and "D" are separate literals because D
    // would otherwise be read as a hex digit of the escape.
    const std::string expected = std::string("\x07\x00\x00\x00", 4) + "\x01" + std::string("\x00\x00", 2) +
                                 "\xFE\xFF" + "\x04\x03\x02\x01" + "\x02ID" + "\x01N" + "\x04\\\\PC" +
                                 "\x01"
                                 "D" +
                                 std::string("\x01\x00\x00\x00", 4) + std::string("\x02\xE0\x00\x00", 4) +
                                 "OW" + "S" + std::string(4, '\0') + "M";
    EXPECT_EQ(archived(row), expected);

    TaskTableElement back;
    // Set beforehand to show that loading puts the record number back to 0, although it is not
    // among the bytes. The original row is zeroed too, since the comparison includes that number.
    back.m_taskFileRecNo = 4;
    loadInto(back, expected);
    row.m_taskFileRecNo = 0;
    EXPECT_TRUE(back == row);
    EXPECT_TRUE(back.m_highlight);
    EXPECT_EQ(back.m_taskFileRecNo, 0);

    // A fast flag stored as any non-zero int, and flag bytes above 1, read as true.
    std::string odd = expected;
    // Offset 4 follows the four bytes of m_serverConn. Offset 25 is reached after 4 + 1 + 2 + 2 +
    // 4 bytes of numbers and flags, then 3 + 2 + 5 + 2 bytes of texts, so a change to the texts in
    // the test row moves it.
    odd[4] = '\x07';
    odd[25] = '\x05';  // the fast flag's int
    TaskTableElement fast;
    loadInto(fast, odd);
    EXPECT_TRUE(fast.m_fastMode);
    EXPECT_TRUE(fast.m_highlight);
}

// ---------------------------------------------------------------------------

namespace {

// One question to conflictCheck: may newRow start while row is active? The order of the two
// matters, as the lock-out cases give different answers when turned round.
struct ConflictCase {
    const char* name;
    TaskTableElement newRow;
    TaskTableElement row;
    bool allowed;
    // In the table, 2 is a protected task already held by the same run, 3 the same run asking for
    // a protected one, 5 a clash over fast access or a single task, and 4 the other refusals.
    int kind;             // checked when refused
    std::string message;  // checked when refused
    // Creates the synchronisation file for this case; the others run with it removed.
    bool syncFile = false;
    bool practiceInstalled = true;
};

// Takes the row by value, so the shared rows such as bobMenu are not changed by a case built from
// them.
TaskTableElement withLetter(TaskTableElement row, int index, char letter) {
    row.m_interSystem[index] = letter;
    return row;
}
TaskTableElement fast(TaskTableElement row) {
    row.m_fastMode = true;
    return row;
}

class ConflictRules : public TaskFolderTest {};

}  // namespace

TEST_F(ConflictRules, CaseTable) {
    // System and login both at -1 make an unused row, which conflicts with nothing.
    TaskTableElement empty;
    empty.m_systemNo = -1;
    empty.m_userNum = -1;
    // A run that is logged in but has no task open: task 0 and a blank mode. It does not hinder an
    // exclusive task, but it does hinder a super-exclusive one from another login.
    const TaskTableElement bobMenu = taskRow(1, 2, "BOB", 0, ' ', ' ', "Billing Menu");
    const std::string bob = "BOB Name";
    const std::string shortName1 = programIdToShortName(1);
    const std::string shortName4 = programIdToShortName(4);
    const std::string shortName6 = programIdToShortName(6);

    // Each case gives the row asking first, then the active one. The numbers in taskRow are
    // system, login and task; login tells runs apart and the id tells users apart. So "anna" at
    // login 3 and "ANNA" at login 1 are one user in two runs, with the case of the id ignored, and
    // her own lock-out lets her multi task pass but not a second lock-out.
    const std::vector<ConflictCase> cases = {
        {"empty row", taskRow(1, 1, "ANNA", 10, 'M'), empty, true, 0, ""},
        {"super-exclusive row", taskRow(1, 1, "ANNA", 10, 'M'), taskRow(20, 2, "BOB", 57346, 'O'), false, 4,
         "No other tasks can start while a super-exclusive task is active."},
        {"super-exclusive beside another login", taskRow(20, 1, "ANNA", 57346, 'O', 'W'), bobMenu, false, 4,
         "All other users must exit before this task can be run."},
        {"super-exclusive beside its own menu", taskRow(20, 1, "ANNA", 57346, 'O', 'W'),
         taskRow(20, 1, "ANNA", 0, ' ', ' '), true, 0, ""},
        {"two Reindex tasks", taskRow(1, 1, "ANNA", 10, 'M', 'R', "Reindex All"),
         taskRow(1, 2, "BOB", 11, 'M', 'R', "Reindex Files"), false, 4,
         bob + " is running Reindex in " + shortName1 + ". Only one Reindex task can be run at a time."},
        {"two multi tasks needing billing alone", withLetter(taskRow(2, 1, "ANNA", 10, 'M'), 0, 'S'),
         withLetter(taskRow(4, 2, "BOB", 11, 'M'), 0, 'S'), true, 0, ""},
        {"exclusive beside a menu row", taskRow(1, 1, "ANNA", 10, 'E'), bobMenu, true, 0, ""},
        {"exclusive beside a multi task", taskRow(1, 1, "ANNA", 10, 'E'),
         taskRow(1, 2, "BOB", 11, 'M', 'R', "Payroll"), false, 4,
         bob + " is accessing files using\nPayroll."},
        {"exclusive beside payables using billing", taskRow(1, 1, "ANNA", 10, 'E'),
         withLetter(taskRow(6, 2, "BOB", 11, 'M', 'R', "Checks"), 0, 'S'), false, 4,
         bob + ", an " + shortName6 + " user, is currently using\nChecks."},
        {"exclusive beside the ledger using billing", taskRow(1, 1, "ANNA", 10, 'E'),
         withLetter(taskRow(4, 2, "BOB", 11, 'M', 'R', "Posting"), 0, 'S'), false, 4,
         bob + ", a " + shortName4 + " user, is currently using\nPosting."},
        {"exclusive beside a task sharing billing", taskRow(1, 1, "ANNA", 10, 'E'),
         withLetter(taskRow(4, 2, "BOB", 11, 'M'), 0, 'M'), true, 0, ""},
        {"a fast writer", taskRow(1, 1, "ANNA", 10, 'M'), fast(taskRow(1, 2, "BOB", 11, 'M', 'W', "Entry")),
         false, 5, bob + " is accessing files using\nFast Access Mode."},
        {"asking fast beside a writer", fast(taskRow(1, 1, "ANNA", 10, 'M')),
         taskRow(1, 2, "BOB", 11, 'M', 'W', "Entry"), false, 5,
         bob + " is accessing files using\nEntry\nFast access mode cannot be used."},
        {"fast among readers", fast(taskRow(1, 1, "ANNA", 10, 'M')),
         taskRow(1, 2, "BOB", 11, 'M', 'R', "Entry"), true, 0, ""},
        {"same run beside its protected task", taskRow(1, 1, "ANNA", 10, 'M'),
         taskRow(1, 1, "ANNA", 11, 'C', 'W', "Close"), false, 2,
         "ANNA Name is accessing files using\nClose."},
        {"same run asks a protected task", taskRow(1, 1, "ANNA", 10, 'P'), taskRow(1, 1, "ANNA", 11, 'M'),
         false, 3, "ANNA Name is accessing files using\nTask."},
        // Both protected: the row's kind is decided last and stands.
        {"same run, both protected", taskRow(1, 1, "ANNA", 10, 'P'), taskRow(1, 1, "ANNA", 11, 'C', 'W', "Close"),
         false, 2, "ANNA Name is accessing files using\nClose."},
        {"single task twice", taskRow(1, 1, "ANNA", 10, 'S'), taskRow(1, 2, "BOB", 10, 'M', 'R', "Bills"),
         false, 5, bob + " is accessing files using\nBills."},
        {"single task in another system", taskRow(1, 1, "ANNA", 10, 'S'), taskRow(2, 2, "BOB", 10, 'M'), true,
         0, ""},
        {"lock-out beside a multi task", taskRow(1, 1, "ANNA", 10, 'L'), taskRow(1, 2, "BOB", 11, 'M'), true,
         0, ""},
        {"multi task beside a lock-out", taskRow(1, 2, "BOB", 11, 'M'), taskRow(1, 1, "ANNA", 10, 'L'), false,
         4, "ANNA Name has locked the system.  Please exit the program."},
        {"a second lock-out of the same user", taskRow(2, 3, "anna", 10, 'L'), taskRow(1, 1, "ANNA", 10, 'L'),
         false, 4, "You have already locked the system from " + shortName1 + ".  Access Denied."},
        {"own multi task beside own lock-out", taskRow(1, 3, "anna", 12, 'M'), taskRow(1, 1, "ANNA", 10, 'L'),
         true, 0, ""},
        {"lock-out beside a selective lock-out", taskRow(1, 1, "ANNA", 10, 'L'),
         taskRow(1, 2, "BOB", 11, 'K'), false, 4, bob + " has locked the system.  Access Denied."},
        {"selective lock-out of billing", taskRow(1, 2, "BOB", 11, 'M', 'R', "Bills"),
         taskRow(1, 1, "ANNA", 10, 'K', 'R', "Purge"), false, 4,
         "ANNA Name is accessing files using\nPurge."},
        {"selective lock-out of another system", taskRow(4, 2, "BOB", 11, 'M'),
         taskRow(1, 1, "ANNA", 10, 'K'), true, 0, ""},
        {"task pair, other user", taskRow(6, 1, "ANNA", 33215, 'M', 'R', "Print Checks"),
         taskRow(6, 2, "BOB", 33216, 'M', 'R', "Void Checks"), false, 4,
         "Cannot start \"Print Checks\" while user BOB is running \"Void Checks\"."},
        {"task pair, same user", taskRow(2, 1, "ANNA", 35049, 'M', 'R', "Sync"),
         taskRow(1, 3, "ANNA", 33227, 'M', 'R', "Import"), false, 4,
         "\"Import\" must be closed before running \"Sync\"."},
        {"task pair beside a menu row", taskRow(2, 1, "ANNA", 35085, 'M', 'R', "Merge"),
         taskRow(0, 2, "BOB", 32798, ' ', ' ', "Setup"), false, 4,
         "Cannot start \"Merge\" while user BOB is running \"Setup\"."},
        {"pending synchronisation", taskRow(1, 1, "ANNA", 33045, 'M', 'R', "Transfer"), bobMenu, false, 4,
         "Vanto/Docketra synchronization pending, Transfer cannot be started.", true},
        {"synchronisation file without practice", taskRow(1, 1, "ANNA", 33045, 'M', 'R', "Transfer"), bobMenu,
         true, 0, "", true, false},
        {"no synchronisation pending", taskRow(1, 1, "ANNA", 33045, 'M', 'R', "Transfer"), bobMenu, true, 0,
         ""},
    };
    for (const ConflictCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Global state, set anew for each case so that one without practice does not affect the
        // next.
        installedSystems().practice = c.practiceInstalled;
        installedSystems().billing = true;
        // Created for each case, so that m_errKind and m_errMsg cannot be left over from the one
        // before.
        TaskTrackingServer rules;  // an empty table: no identical row is active
        if (c.syncFile)
            testsupport::writeNative(native("W9SYNCKQ.DAT"), "x");
        else
            std::filesystem::remove(native("W9SYNCKQ.DAT"));
        const bool allowed = rules.conflictCheck(c.newRow, c.row);
        EXPECT_EQ(allowed, c.allowed) << rules.m_errMsg;
        // A wrong verdict has already been reported above; kind and message mean something only
        // when the refusal was expected and came.
        if (!c.allowed && !allowed) {
            EXPECT_EQ(rules.m_errKind, c.kind);
            EXPECT_EQ(rules.m_errMsg, c.message);
        }
    }
    // Puts the defaults back for the tests that run after this one in the same process.
    installedSystems() = InstalledSystems();
}

TEST_F(ConflictRules, LockOutAdmitsARowAlreadyActiveUnlessStrict) {
    TaskTrackingServer table;
    TaskTableElement bobTask = taskRow(1, 2, "BOB", 11, 'M');
    // Stores a copy of the row in the table, which makes the later question about bobTask one
    // about a task already running.
    ASSERT_TRUE(table.copyElement(bobTask));
    const TaskTableElement lock = taskRow(1, 1, "ANNA", 10, 'L');
    EXPECT_TRUE(table.conflictCheck(bobTask, lock)) << "an identical row already runs";
    // The strict flag is not part of the row comparison, so bobTask still equals its stored copy.
    // The refusal therefore comes from the flag itself and not from a failed match.
    bobTask.m_strictLockout = true;
    EXPECT_FALSE(table.conflictCheck(bobTask, lock));
    EXPECT_EQ(table.m_errMsg, "ANNA Name has locked the system.  Please exit the program.");
}

TEST_F(ConflictRules, FilterTableRecChoosesByLoginUserSystemOrConflict) {
    TaskTrackingServer rules;
    const TaskTableElement row = taskRow(1, 7, "BOB", 11, 'M', 'R', "Bills");
    // Shares login 7 with the row but differs in system, user and mode, so each call below can
    // succeed only by the one criterion it tests.
    TaskTableElement filter = taskRow(4, 7, "ANNA", 10, 'E');
    EXPECT_TRUE(rules.filterTableRec(row, filter, 0, false, false, false)) << "system 0, no flags: every row";
    // With the last flag set, the equal login is enough, although system 5 does not match the
    // row's system 1.
    EXPECT_TRUE(rules.filterTableRec(row, filter, 5, false, false, true)) << "same login";
    filter.m_userNum = 8;
    EXPECT_FALSE(rules.filterTableRec(row, filter, 5, false, false, true));
    // At -1 the user ids decide, here "BOB" against "ANNA".
    EXPECT_FALSE(rules.filterTableRec(row, filter, -1, false, false, false)) << "user ids differ";
    // A positive number is compared with the row's system and not with the filter's, which is
    // still 4: 1 matches and 4 does not.
    EXPECT_TRUE(rules.filterTableRec(row, filter, 1, false, false, false));
    EXPECT_FALSE(rules.filterTableRec(row, filter, 4, false, false, false));
    // From here -2 selects by conflict. The filter moves to system 1, so that its 'E' task and the
    // row's 'M' task meet in the same system.
    filter.m_systemNo = 1;
    EXPECT_TRUE(rules.filterTableRec(row, filter, -2, true, true, false))
        << "the row blocks the exclusive filter";
    // Two multi tasks get along, so the row no longer blocks the filter and is left out.
    filter.m_multSingExcl = 'M';
    EXPECT_FALSE(rules.filterTableRec(row, filter, -2, true, true, false));
}
