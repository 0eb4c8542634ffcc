// The task file byte for byte: header, records, log-in, free records, and the
// duplicate-user and lock-out checks.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/syshelp.h"
#include "task_fixture.h"
#include "tasks/hvtaskfile.h"

using namespace tasktest;

namespace {

// The defaults are those of a cleared record: zero bytes throughout, except mode and rw, which are
// spaces. The tests compare freed records with a plain Rec(), so a changed default changes what
// counts as cleared.
struct Rec {
    int16_t system = 0;
    bool active = false;
    std::string userId, userName, computer, desc;
    int32_t taskId = 0;
    char mode = ' ', rw = ' ';
    bool fast = false;
    std::string inter = std::string(6, '\0');
    int32_t login = 0;
};

// Writes the low byte first, so login 10 becomes 0A 00 00 00. Negative numbers arrive cast to
// unsigned and keep their bit pattern: -1 fills its field with FF. The string must already reach
// at + width, since nothing is appended.
void putInt(std::string& s, size_t at, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// Copies the characters alone; the zeros after them come from the prefilled record. No length is
// checked, so a text longer than its field would run into the next one.
void putText(std::string& s, size_t at, const std::string& v) { std::memcpy(&s[at], v.data(), v.size()); }

// A record laid out as the file holds it.
std::string bytesOf(const Rec& r) {
    // 157 is the end of the last field: the login number at 153 plus its 4 bytes.
    std::string s(157, '\0');
    putInt(s, 0, uint16_t(r.system), 2);
    s[2] = r.active ? 1 : 0;
    putText(s, 3, r.userId);
    putText(s, 12, r.userName);
    putText(s, 43, r.computer);
    putText(s, 74, r.desc);
    putInt(s, 140, uint32_t(r.taskId), 4);
    s[144] = r.mode;
    s[145] = r.rw;
    s[146] = r.fast ? 1 : 0;
    putText(s, 147, r.inter);
    putInt(s, 153, uint32_t(r.login), 4);
    return s;
}

// Read as a little-endian 32-bit integer these bytes are -15, the counterpart of the +15 that
// marks a file without a header.
const std::string kHeader("\xF1\xFF\xFF\xFF", 4);

// Record 1 is no user's row: its taskId holds the last login number given out, and system and
// login are both -1.
Rec loginCount(int32_t last) {
    Rec r;
    r.system = -1;
    r.active = true;
    r.userName = "Login Count";
    r.taskId = last;
    r.login = -1;
    return r;
}

// The foreign computer name matters: a log-in clears dead runs of its own computer, and these rows
// must survive that.
Rec activeRow(int16_t system, int32_t login, const std::string& user, int32_t task = 0, char mode = ' ') {
    Rec r;
    r.system = system;
    r.active = true;
    r.userId = user;
    r.userName = user + " Name";
    r.computer = "\\\\OTHERPC";
    r.taskId = task;
    r.mode = mode;
    r.login = login;
    return r;
}

class TaskFile : public TaskFolderTest {
protected:
    // Records follow the header without gaps, so recs[i] becomes record i + 1, at offset 4 + 157 *
    // i under the default header.
    void writeFile(const std::vector<Rec>& recs, const std::string& header = kHeader) {
        std::string bytes = header;
        for (const Rec& r : recs) bytes += bytesOf(r);
        testsupport::writeNative(native("hvtask.dat"), bytes);
    }
    // The row addToFile should write for program 20 in this run. Dead rows are built from it too,
    // because it carries this computer's name.
    Rec ownLogin(int32_t login) const {
        Rec r;
        r.system = 20;
        r.active = true;
        r.userId = "ANNA";
        r.userName = "Anna Smith";
        r.computer = hvGetComputerName();
        r.desc = getProgramName() + " System Menu";
        r.login = login;
        return r;
    }
};

}  // namespace

TEST_F(TaskFile, EmptyFileGetsTheHeaderAndTheFirstLoginTwoRecords) {
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.recordCount(), 0);
    }
    EXPECT_EQ(taskFileBytes(), kHeader);

    std::string message = "stale";
    {
        TaskFileObj file(4096);
        ASSERT_EQ(file.addToFile(20, false, &message), 0);
        EXPECT_EQ(message, "");
        EXPECT_EQ(file.currentRecord(), 2);
        EXPECT_EQ(file.rec()->loginNum(), 1);
    }
    const std::string bytes = taskFileBytes();
    ASSERT_EQ(bytes.size(), 4u + 2 * 157);
    EXPECT_EQ(bytes.substr(4, 157), bytesOf(loginCount(1)));
    EXPECT_EQ(bytes.substr(161, 157), bytesOf(ownLogin(1)));

    // A cleared record is zero but for the two letters.
    {
        TaskFileObj file(4096);
        file.resetRecord(2);
    }
    Rec cleared;
    EXPECT_EQ(taskFileBytes().substr(161), bytesOf(cleared));
    EXPECT_EQ(bytesOf(cleared)[144], ' ');
}

TEST_F(TaskFile, HeaderForms) {
    // +15 means no header: record 1 starts at offset 0.
    Rec first = activeRow(0, 0, "");
    // With no header the file's first four bytes are the record's own: system 0F 00, active 00 and
    // the empty user id's 00, which together read as +15. An active row or a user id would change
    // that number.
    first.system = 15;
    first.active = false;
    Rec second = activeRow(1, 3, "BOB", 44, 'M');
    writeFile({first, second}, "");
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.headerLength(), 0);
        ASSERT_EQ(file.recordCount(), 2);
        file.readRecord(2);
        EXPECT_EQ(file.rec()->userId(), "BOB");
        EXPECT_EQ(file.rec()->taskId(), 44);
        file.readRecord(1);
        EXPECT_FALSE(file.rec()->isActive());
    }
    // +16 and -16 lie just beyond the two accepted values. The explicit length 4 is needed because
    // the first string contains zero bytes, at which a plain literal would be cut off.
    for (const std::string& header :
         {std::string("\x10\x00\x00\x00", 4), std::string("\xF0\xFF\xFF\xFF", 4)}) {
        testsupport::writeNative(native("hvtask.dat"), header + std::string(157, '\0'));
        handler_.endOn({1190});
        handler_.fatalExpected = true;
        EXPECT_THROW(TaskFileObj file(4096), testsupport::HandlerEnded);
        ASSERT_FALSE(handler_.reports.empty());
        EXPECT_EQ(handler_.reports.back().code, 1190);
        EXPECT_EQ(handler_.reports.back().location, 2);
    }
}

TEST_F(TaskFile, LoginNumbersWrapAboveTwoThousandMillion) {
    struct Case {
        int32_t stored, next;
    };
    // The next number is the stored one plus 1, up to 2000000001; after that, or from a negative
    // count, numbering starts again at 1.
    for (const Case& c :
         {Case{2000000000, 2000000001}, Case{2000000001, 1}, Case{0, 1}, Case{-7, 1}, Case{41, 42}}) {
        SCOPED_TRACE(c.stored);
        writeFile({loginCount(c.stored)});
        TaskFileObj file(4096);
        std::string message;
        ASSERT_EQ(file.addToFile(20, false, &message), 0);
        EXPECT_EQ(file.rec()->loginNum(), c.next);
        // The new number must also be stored back in record 1, or the next log-in would receive it
        // again. Reading that record replaces the current one, so the login number is checked
        // first.
        file.readRecord(1);
        EXPECT_EQ(file.rec()->taskId(), c.next);
    }
}

TEST_F(TaskFile, TheLastFreeRecordTakesALoginTheFirstATask) {
    std::vector<Rec> recs = {loginCount(9)};
    for (int32_t n = 2; n <= 8; ++n) recs.push_back(activeRow(1, n, "U" + std::to_string(n)));
    recs[2] = Rec();  // record 3
    recs[6] = Rec();  // record 7
    writeFile(recs);
    TaskFileObj file(4096);
    // Looking for a place only reports the first gap, record 3, whereas the log-in below goes to
    // the last, record 7.
    EXPECT_EQ(file.getNextAvailable(20), 3);
    EXPECT_EQ(file.recordCount(), 8) << "nothing written yet";
    std::string message;
    ASSERT_EQ(file.addToFile(20, false, &message), 0);
    EXPECT_EQ(file.currentRecord(), 7);
    EXPECT_EQ(taskFileBytes().substr(4 + 6 * 157, 157), bytesOf(ownLogin(10)));
    EXPECT_EQ(file.recordCount(), 8);
}

TEST_F(TaskFile, LockOutsAndDuplicateUsers) {
    std::string message;
    // Another user's lock-out blocks the log-in; the message is the conflict's.
    writeFile({loginCount(3), activeRow(1, 2, "BOB", 12, 'L')});
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.addToFile(20, false, &message), 1);
        EXPECT_EQ(message, "BOB Name, a " + programIdToShortName(1) + " user, is currently using\n.");
        EXPECT_EQ(file.recordCount(), 2) << "nothing written";
    }
    // The same user's lock-out does not.
    writeFile({loginCount(3), activeRow(1, 2, "ANNA", 12, 'L')});
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.addToFile(20, false, &message), 0);
    }
    // A lock-out of a user without a name is named by the user id.
    Rec nameless = activeRow(1, 2, "BOB", 12, 'L');
    nameless.userName = "";
    writeFile({loginCount(3), nameless});
    {
        TaskFileObj file(4096);
        // Called directly, the check gives 4 and its own text; through addToFile the lock-out
        // above came back as 1 with the conflict's text.
        EXPECT_EQ(file.checkDupLockout(20, false, &message), 4);
        EXPECT_EQ(message, "BOB has locked the system.  Access Denied.");
    }
    // The same user id in the same program under another login.
    writeFile({loginCount(3), activeRow(20, 2, "ANNA")});
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.addToFile(20, false, &message), 2);
        EXPECT_EQ(message, "Duplicate users not allowed.  Access Denied.");
        EXPECT_EQ(file.addToFile(20, true, &message), 0);
        // The refused attempt used up no number: the count was still 3, so the permitted duplicate
        // gets 4.
        EXPECT_EQ(file.rec()->loginNum(), 4);
    }
    writeFile({loginCount(3), activeRow(2, 2, "ANNA")});
    {
        TaskFileObj file(4096);
        EXPECT_EQ(file.addToFile(20, false, &message), 0) << "another program";
    }
}

TEST_F(TaskFile, DeadRunsOfThisComputerAreClearedOthersStay) {
    Rec dead = ownLogin(5);
    dead.userId = "DEAD";
    // Same login 5 as the row before, so the two rows belong to one run and must share one log
    // line.
    Rec deadTask = dead;
    deadTask.taskId = 700;
    deadTask.mode = 'M';
    Rec conversion = ownLogin(6);
    conversion.userId = "CONV";
    conversion.taskId = 57346;
    conversion.mode = 'O';
    Rec elsewhere = activeRow(1, 7, "FAR", 12, 'M');
    writeFile({loginCount(7), dead, deadTask, conversion, elsewhere});
    std::string message;
    {
        TaskFileObj file(4096);
        // The clearing happens although this log-in is refused: both dead rows are gone
        // afterwards, while the conversion row, also of this computer, stays and causes the
        // refusal.
        EXPECT_EQ(file.addToFile(1, false, &message), 1) << "the interrupted conversion still blocks";
    }
    const std::string bytes = taskFileBytes();
    EXPECT_EQ(bytes.substr(4 + 157, 157), bytesOf(Rec())) << "dead login row cleared";
    EXPECT_EQ(bytes.substr(4 + 2 * 157, 157), bytesOf(Rec())) << "dead task row cleared";
    EXPECT_EQ(bytes.substr(4 + 3 * 157, 157), bytesOf(conversion));
    EXPECT_EQ(bytes.substr(4 + 4 * 157, 157), bytesOf(elsewhere));
    const std::string log = testsupport::readNative(native("reset.log"));
    EXPECT_NE(log.find("  Reset User \"DEAD\" in " + programIdToCode(20) + ".\r\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("CONV"), std::string::npos);
    EXPECT_EQ(log.find("FAR"), std::string::npos);
    EXPECT_EQ(log.find("\n"), log.size() - 1) << "one line";
}
