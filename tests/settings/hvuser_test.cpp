// The user file over real engine files: its definition as stored, the profile
// text, the verification numbers, the timer list, token expansion, validation,
// and two programs writing one user's profile at once.
#include "settings/hvuser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/ctengine.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "syscfg_fixtures.h"

using syscfgtest::FieldRow;
using syscfgtest::SysCfgTest;
using syscfgtest::UserSpec;

namespace {

// Builds the expected fields in physical order: 11 leading rows, 20 timekeeper rows and 26 more,
// 57 in total. PASSWORD and the five ACCESS rows carry 0x40000; the scrambling test below checks
// three of these fields in the raw record buffer.
std::vector<FieldRow> userTable() {
    std::vector<FieldRow> rows = {
        {"USER_ID", 8, 9, 0},          {"USER_INIT", 15, 4, 0},       {"USER_NAME", 15, 31, 0},
        {"PASSWORD", 15, 21, 0x40000}, {"VERIF_ID", 15, 5, 0},        {"ACCESS1", 15, 9, 0x40000},
        {"ACCESS2", 15, 9, 0x40000},   {"ACCESS3", 15, 9, 0x40000},   {"ACCESS4", 15, 9, 0x40000},
        {"ACCESS5", 15, 9, 0x40000},   {"USE_TIMEKEEPERS", 14, 1, 0},
    };
    // The rows are built from c_str() pointers, so the strings have to outlive this function. The
    // next call clears them again, so a table should be used up before another one is asked for.
    static std::vector<std::string> keepers;
    keepers.clear();
    for (int n = 1; n <= 20; ++n) keepers.push_back("TIMEKEEPER" + std::to_string(n));
    // A separate loop, run once keepers is complete: growing the vector while rows were being
    // added could move the strings and leave earlier pointers dangling.
    for (const std::string& name : keepers) rows.push_back({name.c_str(), 21, 2, 0});
    const std::vector<FieldRow> rest = {
        {"MSG_COUNT", 21, 2, 0},
        {"GROUP_SW", 14, 1, 0},
        {"LOGIN_USER_SW", 14, 1, 0},
        {"TXT_COLOR", 22, 4, 0},
        {"BK_COLOR", 22, 4, 0},
        {"EMAIL_ADDRESS", 20, 101, 0},
        {"PHONE", 15, 26, 0},
        {"FAX_PHONE", 15, 26, 0},
        {"DIZEDIDU_SW", 14, 1, 0},
        {"INACTIVE_USER_SW", 14, 1, 0},
        {"ALPHA_1", 15, 36, 0},
        {"ALPHA_2", 15, 36, 0},
        {"ALPHA_3", 15, 36, 0},
        {"LONGINT_1", 22, 4, 0},
        {"LONGINT_2", 22, 4, 0},
        {"LONGINT_3", 22, 4, 0},
        {"BOOLEAN_1", 14, 1, 0},
        {"BOOLEAN_2", 14, 1, 0},
        {"BOOLEAN_3", 14, 1, 0},
        {"PREFERENCES", 16, 0, 0},
        {"REGISTRY", 16, 0, 0},
        {"USER_ID_LIST", 16, 0, 0},
        {"INTEGRATION_PREFS", 16, 0, 0},
        {"MEMO_1", 16, 0, 0},
        {"MEMO_2", 16, 0, 0},
        {"MEMO_3", 16, 0, 0},
    };
    rows.insert(rows.end(), rest.begin(), rest.end());
    return rows;
}

class UserFileTest : public SysCfgTest {
protected:
    void SetUp() override {
        SysCfgTest::SetUp();
        // Makes ANN the running user. The timer list test depends on this, since
        // updateTimerTaskList works on the running user's profile whatever record is current.
        gv->gvUserId = "ANN";
    }
};

}  // namespace

TEST_F(UserFileTest, TheDefinitionStoredInANewFileIsTheTable) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the list without a single element type.
    for (const char* prefix : {static_cast<const char*>(nullptr), "old_"}) {
        SCOPED_TRACE(prefix ? prefix : "no prefix");
        const std::string name = prefix ? std::string(prefix) + "hvuser" : "hvuser";
        // The file has to be absent here, because the definition under test is the one stored when
        // the open creates the file.
        ASSERT_FALSE(testsupport::existsNative(native(name + ".dat")));
        {
            UserFileObj file(0, prefix);
            ASSERT_TRUE(file.isOpen());
            EXPECT_FALSE(file.fileExisted());
            EXPECT_TRUE(file.openFlags() & CT_OPEN_SYSCFG);
            // Compared by address: a prefixed file has a definition object of its own, apart from
            // the one for the plain name.
            EXPECT_EQ(file.fileDef(), prefix ? &prefixedUserFileDef() : &userFileDef());
        }
        ASSERT_TRUE(testsupport::existsNative(native(name + ".dat")));
        // Opened by name through the generic class once the user file object is gone, so the
        // definition examined is the one held in the file.
        GenericCtFileObj stored(name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        const FileDefObj& def = *stored.fileDef();
        EXPECT_EQ(def.fileDesc, "User");
        EXPECT_TRUE(def.extHdrSw);
        syscfgtest::expectStoredDefinition(def, userTable(), 48);
        // Group slot n is the field after ACCESS1 by n - 1.
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(def.getFldPhyNo("ACCESS" + std::to_string(n)), def.getFldPhyNo("ACCESS1") + n - 1);
        // The stored definition must also count as unchanged against the one in the program, for
        // the prefixed file as well as the plain one.
        EXPECT_EQ(def.compareToNew(userFileDef()), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, PasswordAndGroupsAreStoredScrambledAndReadBackClear) {
    {
        UserFileObj file;
        // The two groups go into slots 1 and 2, that is ACCESS1 and ACCESS2, and leave slot 3
        // empty for the check below.
        fillUser(*file.userRec(), {.id = "ANN", .groups = {"MANAGER", "BILLING"}});
        file.userRec()->fldRef("PASSWORD").cvtFromStr("secret");
        ASSERT_TRUE(file.addRecordPF());
    }
    UserFileObj file;
    ASSERT_TRUE(file.searchUser("ANN"));
    UserRecObj& rec = *file.userRec();
    struct Case {
        const char* field;
        const char* clear;
    };
    for (const Case& c :
         {Case{"PASSWORD", "secret"}, Case{"ACCESS1", "MANAGER"}, Case{"ACCESS2", "BILLING"}}) {
        const FldDefObj* f = userFileDef().getFldDef(c.field);
        // Takes the raw bytes straight from the record buffer at the field's offset, as many as
        // the clear text has. Reading through fldRef would return the text already unscrambled.
        const std::string stored(reinterpret_cast<const char*>(rec.buffer() + f->offset),
                                 std::strlen(c.clear));
        EXPECT_NE(stored, c.clear) << c.field;
        EXPECT_EQ(stored.find(c.clear), std::string::npos) << c.field;
        EXPECT_STREQ(rec.fldRef(c.field).cvtToStr(), c.clear);
    }
    EXPECT_EQ(rec.getAccess(1), "MANAGER");
    EXPECT_EQ(rec.getAccess(2), "BILLING");
    EXPECT_EQ(rec.getAccess(3), "");
    // There are five group slots, so slot 6 is out of range and gives an empty text, just as the
    // unused slot 3 does.
    EXPECT_EQ(rec.getAccess(6), "");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, ANewRecordIsBlackOnWhite) {
    UserFileObj file;
    UserRecObj& rec = *file.userRec();
    // Filled in first to show that initializeRecord clears old contents as well as setting the two
    // colours.
    rec.fldRef("USER_NAME").cvtFromStr("Somebody");
    rec.initializeRecord();
    EXPECT_STREQ(rec.fldRef("TXT_COLOR").cvtToStr(), "0");
    // 16777215 is 0xFFFFFF, with all 24 colour bits set.
    EXPECT_STREQ(rec.fldRef("BK_COLOR").cvtToStr(), "16777215");
    EXPECT_STREQ(rec.fldRef("USER_NAME").cvtToStr(), "");
}

TEST_F(UserFileTest, TheProfileTextThroughARealFile) {
    addUsers({{.id = "ANN"}});
    // Ten characters and 5000 blanks make 5010, more than one block. If the old blanks were kept,
    // the text after the write would need 8192 characters instead of the 4096 expected below. The
    // string is named because a case keeps a pointer into it.
    const std::string blanked = std::string("\r\n[S]\r\na=1").append(5000, ' ');
    struct Case {
        const char* what;
        const char* before;
        const char* section;
        const char* key;
        const char* write;  // null: only read
        const char* after;  // the stored text without its blanks, after a write
        const char* read;   // the value read then; null: none
    };
    // The write cases fix where text goes: a missing section is appended at the end, a new key
    // goes directly below its section header, and an existing key has its line replaced in place.
    // With "b=2" and "a=1" stored, writing a=9 therefore keeps b first.
    const Case cases[] = {
        {"a new section in an empty profile", "", "S", "a", "1", "\r\n[S]\r\na=1", "1"},
        {"a new key goes first in its section", "\r\n[S]\r\na=1", "S", "b", "2", "\r\n[S]\r\nb=2\r\na=1",
         "2"},
        {"a key's line is replaced", "\r\n[S]\r\nb=2\r\na=1", "S", "a", "9", "\r\n[S]\r\nb=2\r\na=9", "9"},
        {"the next section stays", "\r\n[S]\r\na=1\r\n[T]\r\na=2", "S", "a", "3",
         "\r\n[S]\r\na=3\r\n[T]\r\na=2", "3"},
        {"a key of the next section", "\r\n[S]\r\na=1\r\n[T]\r\nb=2", "T", "b", nullptr, nullptr, "2"},
        {"not a key of this section", "\r\n[S]\r\na=1\r\n[T]\r\nb=2", "S", "b", nullptr, nullptr, nullptr},
        {"section names match case", "\r\n[S]\r\na=1", "s", "a", nullptr, nullptr, nullptr},
        {"keys match case", "\r\n[S]\r\na=1", "S", "A", nullptr, nullptr, nullptr},
        {"a value runs to its line's end", "\r\n[S]\r\na=one two\r\nb=2", "S", "a", nullptr, nullptr,
         "one two"},
        {"an empty value", "\r\n[S]\r\na=1", "S", "a", "", "\r\n[S]\r\na=", ""},
        {"an empty section", "\r\n[S]", "S", "a", nullptr, nullptr, nullptr},
        {"a key into an empty section", "\r\n[S]", "S", "a", "1", "\r\n[S]\r\na=1", "1"},
        {"blanks before the write go", blanked.c_str(), "S", "b", "2", "\r\n[S]\r\nb=2\r\na=1", "2"},
        // Keys count only at a line's start: xa=1 neither is a nor hides a later a.
        {"xa is not a", "\r\n[S]\r\nxa=1", "S", "a", nullptr, nullptr, nullptr},
        {"xa=1 does not hide a=2", "\r\n[S]\r\nxa=1\r\na=2", "S", "a", nullptr, nullptr, "2"},
        {"writing a beside xa", "\r\n[S]\r\nxa=1\r\na=2", "S", "a", "5", "\r\n[S]\r\nxa=1\r\na=5", "5"},
        {"writing a where only xa is", "\r\n[S]\r\nxa=1", "S", "a", "5", "\r\n[S]\r\na=5\r\nxa=1", "5"},
        // Headers count only as whole lines: a section name inside a value is none.
        {"a header inside a value", "\r\n[T]\r\nnote=see [S]\r\nk=wrong\r\n[S]\r\nk=right", "S", "k", nullptr,
         nullptr, "right"},
        {"writing past a header inside a value", "\r\n[T]\r\nnote=see [S]\r\nk=wrong\r\n[S]\r\nk=right", "S",
         "k", "new", "\r\n[T]\r\nnote=see [S]\r\nk=wrong\r\n[S]\r\nk=new", "new"},
        {"a header only inside a value", "\r\n[T]\r\nnote=[S]", "S", "a", "1",
         "\r\n[T]\r\nnote=[S]\r\n[S]\r\na=1", "1"},
        {"a bracket inside a value ends no section", "\r\n[S]\r\na=x[y\r\nb=2", "S", "b", nullptr, nullptr,
         "2"},
        {"writing after a bracket inside a value", "\r\n[S]\r\na=x[y\r\nb=2", "S", "b", "3",
         "\r\n[S]\r\na=x[y\r\nb=3", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives ANN the case's starting text, so no case sees what the one before it wrote.
        setPreferences("ANN", c.before);
        {
            UserFileObj file;
            ASSERT_TRUE(file.searchUser("ANN"));
            if (c.write) {
                EXPECT_TRUE(file.writeUserProfileStr(c.section, c.key, c.write, "HVI.INI"));
            }
            // Read through the same object that wrote, so the value must be visible without a new
            // search. A missing key gives null, which differs from the empty text of a key without
            // a value.
            const char* got = file.getUserProfileStrHV(c.section, c.key);
            if (c.read) {
                EXPECT_NE(got, nullptr);
                EXPECT_STREQ(got ? got : "(none)", c.read);
                // The object also keeps the value it last found in profileValue, and the block
                // test below reads long values from there.
                EXPECT_EQ(file.profileValue, c.read);
            } else {
                EXPECT_EQ(got, nullptr);
            }
        }
        // Fetched after the file object above has been destroyed, so this is what the write left
        // in the file and not a record in memory.
        const std::string stored = storedPreferences("ANN");
        if (!c.write) {
            // A read alone leaves the stored text exactly as it was, without even filling it up to
            // a block.
            EXPECT_EQ(stored, c.before);
            continue;
        }
        // Blanks fill the text to whole blocks of 4096.
        const std::string after = c.after;
        // The expected texts are all far shorter than 4096 characters, so one block holds each of
        // them.
        EXPECT_EQ(stored.size(), 4096u);
        EXPECT_EQ(stored.substr(0, after.size()), after);
        EXPECT_EQ(stored.find_first_not_of(' ', after.size()), std::string::npos);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, AWrittenProfileFillsWholeBlocks) {
    addUsers({{.id = "ANN"}});
    struct Case {
        size_t valueLen;
        size_t storedLen;
    };
    // "\r\n[S]\r\na=" is 9 characters.
    for (const Case& c : {Case{1, 4096}, Case{4087, 4096}, Case{4088, 8192}, Case{8183, 8192}}) {
        SCOPED_TRACE(c.valueLen);
        setPreferences("ANN", "");
        const std::string value(c.valueLen, 'v');
        {
            UserFileObj file;
            ASSERT_TRUE(file.searchUser("ANN"));
            ASSERT_TRUE(file.writeUserProfileStr("S", "a", value.c_str()));
        }
        const std::string stored = storedPreferences("ANN");
        EXPECT_EQ(stored.size(), c.storedLen);
        EXPECT_EQ(stored.substr(0, 9 + value.size()), "\r\n[S]\r\na=" + value);
        // A new object searches the user again, so the value compared comes from the file.
        UserFileObj file;
        ASSERT_TRUE(file.searchUser("ANN"));
        ASSERT_NE(file.getUserProfileStrHV("S", "a"), nullptr);
        EXPECT_EQ(file.profileValue, value);
    }
}

TEST_F(UserFileTest, ReadingIntoABufferOfGivenSize) {
    addUsers({{.id = "ANN"}});
    setPreferences("ANN", "\r\n[S]\r\na=abcdef");
    UserFileObj file;
    ASSERT_TRUE(file.searchUser("ANN"));
    char buffer[8];
    // The '#' filling shows afterwards which bytes the call has touched.
    std::memset(buffer, '#', sizeof buffer);
    // The size counts characters without the closing zero: 3 writes "abc" and a zero, four bytes,
    // and leaves the fifth as '#'. A caller's buffer must therefore be one byte larger than the
    // size given, as with 7 for these 8 bytes below.
    EXPECT_TRUE(file.getUserProfileStr("S", "a", "default", buffer, 3, "HVI.INI"));
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_TRUE(file.getUserProfileStr("S", "a", "", buffer, 7));
    EXPECT_STREQ(buffer, "abcdef");
    std::memset(buffer, '#', sizeof buffer);
    // For a missing key the result is false and the buffer is left alone; the default text is not
    // copied into it.
    EXPECT_FALSE(file.getUserProfileStr("S", "b", "default", buffer, 7));
    EXPECT_EQ(std::string(buffer, 8), "########");
}

TEST_F(UserFileTest, AWriteThatCannotLockOrRunsInARebuildChangesNothing) {
    addUsers({{.id = "ANN"}});
    const std::string before = "\r\n[S]\r\na=1";
    setPreferences("ANN", before);
    UserFileObj file;
    ASSERT_TRUE(file.searchUser("ANN"));

    // While an index rebuild reports its progress.
    gv->gvInProgressTimer = 1;
    EXPECT_FALSE(file.writeUserProfileStr("S", "a", "2"));
    // Set back at once, so that the refusals further down come from their own causes and not from
    // this one.
    gv->gvInProgressTimer = 0;
    EXPECT_EQ(storedPreferences("ANN"), before);

    // Another program holds the user's record until the user gives the wait up.
    syscfgtest::TimePassingUi ui(clock_);
    ui::ScopedInteraction useUi(ui);
    // Makes the lock wait end by cancelling. The other holder keeps its lock for the whole block,
    // so the wait could not end by getting it.
    ui.setWaitCancelAfter(0);
    {
        std::unique_ptr<engine::DataFile> other;
        // A second handle opened directly on the engine plays the other program. It locks the
        // record at the offset where the file object stands, which is the very record the write
        // needs.
        ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("hvuser")), {}, &other), engine::kOk);
        ASSERT_EQ(other->lock(file.getCurrOffset()), engine::kOk);
        EXPECT_FALSE(file.writeUserProfileStr("S", "a", "2"));
        EXPECT_EQ(storedPreferences("ANN"), before);
        // Giving up the wait is reported exactly once, as a lock timeout. The rebuild case before
        // it was refused without a report.
        EXPECT_EQ(handler_.codes(), std::vector<int>{hverr::ISAM_FILE_LOCK_TIMEOUT});
    }
    // Drops the expected timeout report, so that the empty check at the end covers just the step
    // without a current record.
    handler_.clear();

    // Without a current record.
    file.clearRecord();
    EXPECT_FALSE(file.writeUserProfileStr("S", "a", "2"));
    EXPECT_EQ(storedPreferences("ANN"), before);
    EXPECT_TRUE(handler_.reports.empty());
}

// Two programs write different keys of one user's profile at once: the second
// waits for the first's record lock, then works on the record as the first
// left it, so both keys survive. With and without transactions.
TEST_F(UserFileTest, TwoProgramsWritingOneProfileBothKeepTheirKeys) {
    for (int16_t mode : {int16_t(0), int16_t(16)}) {
        SCOPED_TRACE(mode);
        gv->gvTransactionMode = mode;
        // The second round uses a file name of its own, so ANN can be added again without meeting
        // the record from the first round.
        const char* prefix = mode ? "tp_" : nullptr;
        {
            UserFileObj file(0, prefix);
            fillUser(*file.userRec(), {.id = "ANN"});
            ASSERT_TRUE(file.addRecordPF());
        }
        // Nothing of the engine may be open across the fork.
        closeDatabase(true, true);
        // The child reports on toParent that it holds the lock, and the parent answers on toChild
        // that the lock may go. One byte each way is enough, since its arrival is the signal.
        int toParent[2], toChild[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(toChild), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            initializeDatabase(true);
            // The child leaves through _exit with this number and uses no test macros, because a
            // failure recorded in its copy of the test would not reach the parent. The parent
            // checks for 0; the other values tell which step failed.
            int status = 0;
            {
                UserFileObj file(0, prefix);
                // No waiting is needed here: the parent opens the file only after the byte sent
                // below, so nobody else can hold the lock.
                if (!file.searchUser("ANN") || file.lockEx(CT_LOCK_NOWAIT) != CT_LOCKED) status = 1;
                char c = 'L';
                if (::write(toParent[1], &c, 1) != 1) status = 2;
                // Holding the lock until the other program is waiting for it.
                if (::read(toChild[0], &c, 1) != 1) status = 3;
                // Written while this object already holds the record lock, which is released only
                // afterwards. The parent therefore cannot get in between the child's write and its
                // unlock.
                if (!file.writeUserProfileStr("S", "a", "1")) status = 4;
                file.unlockEx();
            }
            closeDatabase(true, true);
            ::_exit(status);
        }
        // Only this program's ends stay open here, so a child that ends early is
        // seen as the end of its pipe instead of a wait without end; and this
        // program starts its engine once the child holds the lock, not while the
        // child starts its own.
        ::close(toParent[1]);
        ::close(toChild[0]);
        char c = 0;
        ASSERT_EQ(::read(toParent[0], &c, 1), 1) << "the other program ended before taking its lock";
        initializeDatabase(true);
        {
            UserFileObj file(0, prefix);
            // From here on the parent holds a copy of the record without the child's key. Writing
            // from this copy would wipe out a=1, so the write has to read the record again once it
            // has the lock.
            ASSERT_TRUE(file.searchUser("ANN"));  // read before the other program writes
            int childStatus = -1;
            bool released = false;
            // The hook runs when the parent sleeps while waiting for the lock, which is the proof
            // that it really is waiting. The first call lets the child go on and collects its
            // exit, so the lock is free at the next try; later calls do nothing, as the child can
            // be waited for only once.
            clock_.setSleepHook([&](uint32_t) {
                if (released) return;
                released = true;
                const char go = 'G';
                ASSERT_EQ(::write(toChild[1], &go, 1), 1);
                ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
            });
            EXPECT_TRUE(file.writeUserProfileStr("S", "b", "2"));
            // The hook refers to local variables of this block, so it must be gone before they
            // are.
            clock_.setSleepHook(nullptr);
            // Had the write gone through without sleeping, the two programs would not have met at
            // the lock and the round would prove nothing.
            EXPECT_TRUE(released);
            ASSERT_TRUE(WIFEXITED(childStatus));
            EXPECT_EQ(WEXITSTATUS(childStatus), 0);
        }
        for (int fd : {toParent[0], toChild[1]}) ::close(fd);
        UserFileObj file(0, prefix);
        ASSERT_TRUE(file.searchUser("ANN"));
        std::string text = file.userRec()->getPreferences();
        // Removes the blanks that fill the block. For a text of nothing but blanks, npos + 1 is 0
        // and the whole text goes.
        text.erase(text.find_last_not_of(' ') + 1);
        // The child's a=1 was there first, and the parent's new key went directly below the
        // header, hence b before a.
        EXPECT_EQ(text, "\r\n[S]\r\nb=2\r\na=1");
    }
    gv->gvTransactionMode = 0;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, VerificationNumbersRunTo9999AndStartAgainAt0001) {
    // The file's version signature shares the resource and stays.
    { UserFileObj create; }
    {
        GenericCtFileObj generic("hvuser", nullptr, 0);
        // Puts the signature into the resource before any number is drawn, so the checks at the
        // end can show that counting has left it intact.
        generic.setSignatureCheck();
    }
    UserFileObj file;
    // A file without users has given out no number yet, so the first add draws 0001.
    EXPECT_EQ(file.getLastVerifId(), 0);
    auto add = [&](const char* id) {
        fillUser(*file.userRec(), {.id = id});
        return file.addRecordPF();
    };
    // Searches the user first, since the number is read from the current record; afterwards that
    // user is the current one.
    auto verifOf = [&](const char* id) {
        EXPECT_TRUE(file.searchUser(id));
        return std::string(file.userRec()->fldRef("VERIF_ID").cvtToStr());
    };
    ASSERT_TRUE(add("ANN"));
    EXPECT_EQ(verifOf("ANN"), "0001");
    // Moves the counter close to its end: BOB draws 9999 and CAT starts again at 0001, not 0000.
    // The number repeats ANN's and the add still succeeds, so verification numbers need not be
    // unique.
    file.setLastVerifId(9998);
    ASSERT_TRUE(add("BOB"));
    ASSERT_TRUE(add("CAT"));
    EXPECT_EQ(verifOf("BOB"), "9999");
    EXPECT_EQ(verifOf("CAT"), "0001");
    EXPECT_EQ(file.getLastVerifId(), 1);
    // A refused add has used its number up.
    EXPECT_FALSE(add("ANN"));
    EXPECT_EQ(file.getLastVerifId(), 2);
    ASSERT_TRUE(add("DAN"));
    EXPECT_EQ(verifOf("DAN"), "0003");

    // Kept as a 16-bit number at byte 4 of resource 65554/1, beside the signature.
    ASSERT_TRUE(file.readResRec(USER_SIG_RES_TYPE, 1));
    size_t length = 0;
    const uint8_t* data = file.getResBuffer(&length);
    ASSERT_GE(length, 16u);
    // The low byte comes first: the last number, 3, is stored as the bytes 3 and 0, and the
    // signature follows directly at byte 6.
    EXPECT_EQ(data[4], 3);
    EXPECT_EQ(data[5], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data + 6), 6), "HVIV16");
    GenericCtFileObj generic("hvuser", nullptr, 0);
    EXPECT_EQ(generic.getUserFileVers(), "HVIV16");
    // A refused add through the fatal variant is the duplicate-key error.
    fillUser(*file.userRec(), {.id = "BOB"});
    // Unlike addRecordPF, whose refusal is simply returned, this variant also reports the failure
    // to the error handler.
    EXPECT_FALSE(file.addRecordOrFail());
    ASSERT_EQ(handler_.codes(), std::vector<int>{hverr::FILE_ADD});
    EXPECT_EQ(handler_.messages()[0], "Duplicate Key");
}

TEST_F(UserFileTest, TheTimerListOfTheRunningUser) {
    addUsers({{.id = "ANN"}, {.id = "BOB"}});
    struct Case {
        const char* before;  // null: no list
        int32_t seqNo;
        bool remove;
        bool add;
        const char* after;  // null: no list
    };
    // A new number goes to the front, and one already in the list stays where it is. Removal takes
    // out all its occurrences, so "5|15|5|" becomes "15|", and compares whole numbers, so removing
    // 5 leaves 15 and 55 alone.
    const Case cases[] = {
        {nullptr, 7, false, true, "7|"},     {"15|", 5, false, true, "5|15|"},
        {"5|15|", 15, false, true, "5|15|"}, {"5|15|", 5, false, true, "5|15|"},
        {"15|5|", 5, true, false, "15|"},    {"15|55|5|", 5, true, false, "15|55|"},
        {"5|15|5|", 5, true, false, "15|"},  {"15|55|", 5, true, false, "15|55|"},
        {nullptr, 5, true, false, nullptr},  {"15|", 5, false, false, "15|"},
        {"15|", 5, true, true, "5|15|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "none") + " " + std::to_string(c.seqNo) +
                     (c.add ? " add" : "") + (c.remove ? " remove" : ""));
        const std::string before = c.before ? std::string("\r\n[KQTimer]\r\nseqNoList=") + c.before : "";
        setPreferences("ANN", before);
        {
            UserFileObj file;
            ASSERT_TRUE(file.searchUser("BOB"));  // the list is the running user's, not the current record's
            EXPECT_TRUE(file.updateTimerTaskList(c.seqNo, c.remove, c.add));
        }
        const std::string stored = storedPreferences("ANN");
        if (c.after && c.before && std::strcmp(c.after, c.before) == 0) {
            // A write would have filled the text with blanks up to 4096 characters, so an exact
            // match with the unpadded text shows that none took place.
            EXPECT_EQ(stored, before);  // not written again
            continue;
        }
        UserFileObj file;
        ASSERT_TRUE(file.searchUser("ANN"));
        const char* list = file.getUserProfileStrHV("KQTimer", "seqNoList");
        if (c.after) {
            ASSERT_NE(list, nullptr);
            EXPECT_STREQ(list, c.after);
        } else {
            // Removing from a list that does not exist must not create one.
            EXPECT_EQ(list, nullptr);
        }
    }
    // BOB was the current record during the updates, yet his profile has to stay empty.
    EXPECT_EQ(storedPreferences("BOB"), "");

    // A running user without a record: nothing to do.
    const std::string left = storedPreferences("ANN");
    gv->gvUserId = "ZED";
    {
        UserFileObj file;
        EXPECT_TRUE(file.updateTimerTaskList(5, false, true));
    }
    EXPECT_EQ(storedPreferences("ANN"), left);
    EXPECT_EQ(storedPreferences("BOB"), "");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, TokensExpandToUserIds) {
    // The users cover the filters: CAT is inactive and DAN may not log in. TEAM's member list also
    // holds an empty entry, a closing bar and ZED, who has no record, while NEST has another group
    // as a member.
    addUsers({{.id = "ANN"},
              {.id = "BOB"},
              {.id = "CAT", .inactive = true},
              {.id = "DAN", .login = false},
              {.id = "TEAM", .group = true, .members = "ANN||BOB|CAT|DAN|ZED|"},
              {.id = "NEST", .group = true, .members = "TEAM|ANN"}});
    struct Case {
        const char* token;
        bool inactive;
        bool nonLogin;
        bool keep;
        const char* expected;
    };
    // "ALL" is accepted in either case and leaves groups out. With both filters open a group's
    // members come back unchecked, so ZED stays in; otherwise they are looked up and ZED drops
    // out. A group inside a group is passed on by name, not expanded. The keep flag spares a user
    // named directly, such as CAT, but not the members of TEAM.
    const Case cases[] = {
        {"ALL", false, false, false, "ANN|BOB"},
        {"all", false, false, false, "ANN|BOB"},
        {"ALL", true, false, false, "ANN|BOB|CAT"},
        {"ALL", false, true, false, "ANN|BOB|DAN"},
        {"ALL", true, true, true, "ANN|BOB|CAT|DAN"},
        {"TEAM", true, true, false, "ANN|BOB|CAT|DAN|ZED"},
        {"TEAM", false, false, false, "ANN|BOB"},
        {"TEAM", false, true, false, "ANN|BOB|DAN"},
        {"TEAM", false, false, true, "ANN|BOB"},
        {"NEST", false, false, false, "TEAM|ANN"},
        {"NEST", true, true, false, "TEAM|ANN"},
        {"CAT", false, false, false, ""},
        {"CAT", true, false, false, "CAT"},
        {"CAT", false, false, true, "CAT"},
        {"DAN", false, false, false, ""},
        {"DAN", false, true, false, "DAN"},
        {"DAN", true, true, false, "DAN"},
        {"ZED", true, true, true, ""},
    };
    UserFileObj file;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token) + (c.inactive ? " inactive" : "") +
                     (c.nonLogin ? " non-login" : "") + (c.keep ? " keep" : ""));
        EXPECT_EQ(file.expandGroup(c.token, c.inactive, c.nonLogin, c.keep), c.expected);
        // Expanding must leave the file on index 1 whatever path the token took.
        EXPECT_EQ(file.currentIndex(), 1);
    }
    struct ListCase {
        const char* tokens;
        bool keep;
        const char* expected;
    };
    // Tokens are expanded from left to right, and a user met twice keeps the first place:
    // "BOB|TEAM" gives "BOB|ANN", as TEAM's BOB is already there. ZED has no record and DAN may
    // not log in, so together they give an empty text.
    for (const ListCase& c :
         {ListCase{"TEAM|ANN|BOB", false, "ANN|BOB"}, ListCase{"BOB|TEAM", false, "BOB|ANN"},
          ListCase{"CAT|TEAM", true, "CAT|ANN|BOB"}, ListCase{"ZED|DAN", false, ""},
          ListCase{"", false, ""}}) {
        SCOPED_TRACE(c.tokens);
        EXPECT_EQ(file.expandTokenStr(c.tokens, false, false, c.keep), c.expected);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(UserFileTest, IntegrationBlocksByTheirTag) {
    addUsers({{.id = "ANN"}});
    {
        UserFileObj file;
        ASSERT_TRUE(file.searchUser("ANN"));
        // A block starts at its [part1:part2] tag and runs to the next tag or the end of the text.
        // A colon or bar inside the text, as in "C:\docs" and "on|daily", does not end it.
        file.userRec()
            ->fldRef("INTEGRATION_PREFS")
            .cvtFromStr("[Mail:Sync]on|daily[Docs:Path]C:\\docs[End:Tag]");
        ASSERT_TRUE(file.updateRecord());
    }
    UserFileObj file;
    ASSERT_TRUE(file.searchUser("ANN"));
    struct Case {
        const char* part1;
        const char* part2;
        bool found;
        const char* text;
    };
    for (const Case& c : {Case{"Mail", "Sync", true, "on|daily"}, Case{"Docs", "Path", true, "C:\\docs"},
                          Case{"End", "Tag", true, ""}, Case{"Mail", "Path", false, "kept"},
                          Case{"mail", "sync", false, "kept"}}) {
        SCOPED_TRACE(std::string(c.part1) + ":" + c.part2);
        // Filled beforehand to tell the two outcomes apart: a block that is found but empty clears
        // the text, while a missing tag leaves "kept". Tags match case, so "mail:sync" is not
        // found.
        std::string out = "kept";
        EXPECT_EQ(file.getIntegrationStr(c.part1, c.part2, &out), c.found);
        EXPECT_EQ(out, c.text);
    }
    // Without a place for the text the answer is false, even though this block exists.
    EXPECT_FALSE(file.getIntegrationStr("Mail", "Sync", nullptr));
}

TEST_F(UserFileTest, AUserIdHoldsLettersDigitsParenthesesAndUnderscores) {
    UserFileObj file;
    UserRecObj& rec = *file.userRec();
    struct Case {
        const char* field;
        const char* text;
        bool valid;
        int code;
        const char* message;
    };
    // The character rule applies to USER_ID alone, whose name is matched without regard to case;
    // blanks and dots are fine in USER_NAME. An empty id passes too. The last text is made of
    // permitted letters but has ten of them for a field of length 9, so it gets code 2 rather than
    // 4.
    const Case cases[] = {
        {"USER_ID", "Ann_(2)", true, 0, ""},
        {"USER_ID", "", true, 0, ""},
        {"USER_ID", "ann.b", false, 4, "Only letters, numbers and underscores allowed."},
        {"user_id", "ann-b", false, 4, "Only letters, numbers and underscores allowed."},
        {"USER_NAME", "Ann B. Smith", true, 0, ""},
        // The record model's own refusal comes first.
        {"USER_ID", "ABCDEFGHIJ", false, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        std::string message;
        int code = 0;
        EXPECT_EQ(rec.validateFld(c.field, c.text, message, code, nullptr), c.valid);
        EXPECT_EQ(code, c.code);
        // A null message means that the wording is not checked, just the result and the code.
        if (c.message) {
            EXPECT_EQ(message, c.message);
        }
    }
    // Given the field instead of its name.
    std::string message;
    int code = 0;
    // With no name given, the field object decides which rule applies, and the blank in "a b" is
    // refused.
    EXPECT_FALSE(rec.validateFld(nullptr, "a b", message, code, rec.fldPtr("USER_ID")));
}

TEST_F(UserFileTest, AQuietOpenThatFailsLeavesItsErrorAndNoRecord) {
    // Plain text in place of a data file makes the open fail although the file exists.
    testsupport::writeNative(native("hvuser.dat"), "not a data file of this engine");
    UserFileObj file(CT_OPEN_TOLERANT_FLAG);
    EXPECT_FALSE(file.isOpen());
    EXPECT_NE(file.lastError(), 0);
    // A failed open leaves no record object, so a caller has to check isOpen() or userRec() before
    // using it.
    EXPECT_EQ(file.userRec(), nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

namespace {

// A copy into a file opened data-only takes each user as it is: the
// verification number stays and none is used up.
TEST_F(UserFileTest, ADataOnlyOpenAddsUsersWithTheirOwnVerificationNumbers) {
    { UserFileObj create; }
    // Opens the file that the object above has just created and closed.
    UserFileObj file(CT_OPEN_EXCLUSIVE | CT_OPEN_DATA_ONLY);
    ASSERT_TRUE(file.userRec());
    fillUser(*file.userRec(), {.id = "ANN"});
    // Set before the add. In an ordinary open, the first add to a new file would draw 0001
    // instead.
    file.userRec()->setVerifId("0042");
    ASSERT_TRUE(file.addRecordPF());
    // The record as added (the indexes of a data-only open are built later).
    EXPECT_EQ(std::string(file.userRec()->fldRef("VERIF_ID").cvtToStr()), "0042");
    // The counter still stands at 0, so the next ordinary add would draw 0001.
    EXPECT_EQ(file.getLastVerifId(), 0);
}

}  // namespace
