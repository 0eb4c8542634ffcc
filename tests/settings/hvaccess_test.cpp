// Access groups and the running user's rights, over real user and access files.
#include "settings/hvaccess.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/cttrans.h"
#include "runtime/globals.h"
#include "syscfg_fixtures.h"

using syscfgtest::FieldRow;
using syscfgtest::GroupSpec;
using syscfgtest::SysCfgTest;
using syscfgtest::UserSpec;

namespace {

// One right: the module and the entry of its array.
using Right = std::pair<int, int>;

// Pairs a module with its static rights array. The span views the live array, so its contents
// change whenever the rights are built again. ACCESS_TR has no case of its own and falls to the
// default; a module added later needs a case here, or it would be compared against trRights.
std::span<const bool> rightsOf(int module) {
    switch (module) {
        case ACCESS_SM:
            return AccessRights::sysRights;
        case ACCESS_W9:
            return AccessRights::w9Rights;
        case ACCESS_KQ:
            return AccessRights::kqRights;
        case ACCESS_GL:
            return AccessRights::glRights;
        case ACCESS_AP:
            return AccessRights::apRights;
        default:
            return AccessRights::trRights;
    }
}

// Reads the arrays directly and asks AccessRights nothing, so it never starts a build: call
// buildFor first. Comparing the whole set shows rights held by mistake as well as rights missing.
std::set<Right> heldRights() {
    std::set<Right> held;
    // Relies on the module constants running from 0 to ACCESS_MODULES - 1.
    for (int m = 0; m < ACCESS_MODULES; ++m) {
        std::span<const bool> rights = rightsOf(m);
        for (size_t i = 0; i < rights.size(); ++i)
            if (rights[i]) held.insert({m, int(i)});
    }
    return held;
}

// Every entry of the six arrays but the ones given.
std::set<Right> everyRightBut(const std::set<Right>& missing) {
    // Sizes come from the arrays themselves, so the expected set grows with them. A position in
    // missing that lies past the end of its array has no effect.
    std::set<Right> all;
    for (int m = 0; m < ACCESS_MODULES; ++m)
        for (size_t i = 0; i < rightsOf(m).size(); ++i)
            if (!missing.count({m, int(i)})) all.insert({m, int(i)});
    return all;
}

// The one entry in each module that membership of MANAGER leaves false; a group record can still
// grant it.
const std::set<Right> kNotFromManager = {{ACCESS_SM, 18}, {ACCESS_W9, 170}, {ACCESS_KQ, 108},
                                         {ACCESS_GL, 49}, {ACCESS_AP, 50},  {ACCESS_TR, 49}};
// Where the backup right sits in each module. The restore right below is one position further on
// in every module, such as W9 39 and 40.
const std::set<Right> kBackup = {{ACCESS_SM, 12}, {ACCESS_W9, 39}, {ACCESS_KQ, 48},
                                 {ACCESS_GL, 14}, {ACCESS_AP, 12}, {ACCESS_TR, 14}};
const std::set<Right> kRestore = {{ACCESS_SM, 13}, {ACCESS_W9, 40}, {ACCESS_KQ, 49},
                                  {ACCESS_GL, 15}, {ACCESS_AP, 13}, {ACCESS_TR, 15}};

const char* const kOpenMessage =
    "Error (12) occurred while attempting to open the Access File.  Manager access only.";

// The rights are static and outlive a single test, so tests go through buildFor to drop what an
// earlier user left behind.
class AccessTest : public SysCfgTest {
protected:
    // The rights of a user, built as the first question builds them.
    void buildFor(const std::string& userId) {
        // Without the reset, rights already built would be kept and the new user never looked up.
        // The user id must be set before the question, because the question is what starts the
        // build.
        AccessRights::reset();
        gv->gvUserId = userId;
        AccessRights::Manager();
    }
};

// Records whether the global lock file was held while a message box showed.
class LockWatchingUi : public ui::Headless {
public:
    // Notes the lock count first and then hands over to Headless, which still records the message
    // and gives the answer.
    ui::MessageAnswer showMessage(const ui::MessageRequest& request) override {
        locksWhileShown.push_back(GlobalLockFile::nestCount());
        return Headless::showMessage(request);
    }
    // One entry for each message, in the order shown.
    std::vector<int32_t> locksWhileShown;
};

}  // namespace

// The inner scope creates the file and closes it again. It is then opened through the generic
// class, so the definition checked is the one the file holds.
TEST_F(AccessTest, TheDefinitionStoredInANewFileIsTheTable) {
    {
        AccessFileObj file;
        ASSERT_TRUE(file.isOpen());
        EXPECT_FALSE(file.fileExisted());
        EXPECT_TRUE(file.openFlags() & CT_OPEN_SYSCFG);
    }
    GenericCtFileObj stored("hvaccess", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    const FileDefObj& def = *stored.fileDef();
    EXPECT_EQ(def.fileDesc, "Access");
    EXPECT_FALSE(def.extHdrSw);
    // Each flags field is one longer than the flags read from it: 21 for the 20 of SM, 251 for the
    // 250 of W9. TR comes before AP here.
    const std::vector<FieldRow> table = {
        {"ACCESS_ID", 15, 9, 0},         {"ACCESS_NAME", 15, 31, 0},      {"SM_ACCESS_FLAGS", 15, 21, 0},
        {"W9_ACCESS_FLAGS", 15, 251, 0}, {"KQ_ACCESS_FLAGS", 15, 201, 0}, {"GL_ACCESS_FLAGS", 15, 71, 0},
        {"TR_ACCESS_FLAGS", 15, 71, 0},  {"AP_ACCESS_FLAGS", 15, 71, 0},
    };
    syscfgtest::expectStoredDefinition(def, table, 10);
    EXPECT_EQ(def.compareToNew(accessFileDef()), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

// A group added without grants holds N in every position, over the full stored width, which is
// more than the rights use: W9 stores 250 flags and 171 are read.
TEST_F(AccessTest, ANewGroupRecordDeniesEveryRight) {
    addGroups({{.id = "CLERK"}});
    AccessFileObj file;
    ASSERT_TRUE(file.searchAccess("CLERK"));
    AccessRecObj& rec = *file.accessRec();
    struct Case {
        AccessModule module;
        size_t width;
    };
    for (const Case& c : {Case{ACCESS_SM, 20}, Case{ACCESS_W9, 250}, Case{ACCESS_KQ, 200},
                          Case{ACCESS_GL, 70}, Case{ACCESS_TR, 70}, Case{ACCESS_AP, 70}}) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(rec.getFlags(c.module), std::string(c.width, 'N'));
    }
    EXPECT_EQ(rec.accessId(), "CLERK");
    // Gives the name a value, so that the check after initializeRecord proves it was emptied. The
    // flags go back to N and not to blanks.
    rec.fldRef("ACCESS_NAME").cvtFromStr("Clerks");
    rec.initializeRecord();
    EXPECT_EQ(rec.accessId(), "");
    EXPECT_STREQ(rec.fldRef("ACCESS_NAME").cvtToStr(), "");
    EXPECT_EQ(rec.getFlags(ACCESS_KQ), std::string(200, 'N'));
    EXPECT_FALSE(file.searchAccess("NOBODY"));
}

// No group record called MANAGER is added: the name in the user's record is enough. BOSS2 has it
// in the third slot, behind two empty ones, with EXTRA after it.
TEST_F(AccessTest, AManagerHoldsEveryRightButSixUntilAGroupGrantsThem) {
    addUsers({{.id = "BOSS", .groups = {"MANAGER"}},
              {.id = "BOSS2", .groups = {"", "", "MANAGER", "EXTRA"}},
              {.id = "LOWER", .groups = {"manager"}}});
    addGroups({{.id = "EXTRA", .grants = {{ACCESS_SM, 18}, {ACCESS_W9, 170}}}});

    buildFor("BOSS");
    EXPECT_TRUE(AccessRights::Manager());
    EXPECT_EQ(heldRights(), everyRightBut(kNotFromManager));
    EXPECT_FALSE(AccessRights::AccessSys(18));
    EXPECT_TRUE(AccessRights::AccessSys(17));
    // The system array ends at entry 18, so 19 and -1 lie outside it and must answer false.
    EXPECT_FALSE(AccessRights::AccessSys(19));
    EXPECT_FALSE(AccessRights::AccessSys(-1));
    EXPECT_TRUE(AccessRights::AnySystemRights(0));
    // No system right stands for program 3, so even a manager gets false. Program 0 needs entry 6
    // or 18, and a manager holds 6.
    EXPECT_FALSE(AccessRights::AnySystemRights(3));

    buildFor("BOSS2");
    EXPECT_TRUE(AccessRights::Manager());
    // EXTRA grants SM 18 and W9 170 on top of the manager's rights, so four of the six exceptions
    // remain.
    EXPECT_EQ(heldRights(),
              everyRightBut({{ACCESS_KQ, 108}, {ACCESS_GL, 49}, {ACCESS_AP, 50}, {ACCESS_TR, 49}}));
    EXPECT_TRUE(AccessRights::AccessSys(18));

    // The group's name is compared exactly.
    buildFor("LOWER");
    EXPECT_FALSE(AccessRights::Manager());
    EXPECT_TRUE(heldRights().empty());
    EXPECT_EQ(GlobalLockFile::nestCount(), 0);
    EXPECT_TRUE(ui_.messages().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(AccessTest, RightsAreTheUnionOfTheUsersGroups) {
    // NOSUCH has no access record and stands between two groups that do. B's rights must still
    // arrive, so a group not found may not end the loop.
    addUsers({{.id = "ANN", .groups = {"A", "NOSUCH", "B"}}, {.id = "NOGROUPS"}});
    // Positions past what the rights read (SM 19, W9 171, KQ 110, AP 51) grant nothing.
    addGroups({{.id = "A",
                .grants = {{ACCESS_SM, 2},
                           {ACCESS_W9, 3},
                           {ACCESS_KQ, 7},
                           {ACCESS_SM, 19},
                           {ACCESS_W9, 171},
                           {ACCESS_KQ, 110},
                           {ACCESS_AP, 51}}},
               {.id = "B", .grants = {{ACCESS_SM, 2}, {ACCESS_W9, 4}, {ACCESS_GL, 10}, {ACCESS_TR, 49}}}});

    buildFor("ANN");
    EXPECT_FALSE(AccessRights::Manager());
    // SM 2 is granted by both groups and held once. TR 49, which a manager lacks, comes from B
    // like any other flag.
    EXPECT_EQ(heldRights(), (std::set<Right>{{ACCESS_SM, 2},
                                             {ACCESS_W9, 3},
                                             {ACCESS_W9, 4},
                                             {ACCESS_KQ, 7},
                                             {ACCESS_GL, 10},
                                             {ACCESS_TR, 49}}));
    EXPECT_TRUE(AccessRights::AccessSys(2));

    // Neither groups nor a user record: no rights at all.
    for (const char* id : {"NOGROUPS", "STRANGER"}) {
        SCOPED_TRACE(id);
        buildFor(id);
        EXPECT_FALSE(AccessRights::Manager());
        EXPECT_TRUE(heldRights().empty());
        EXPECT_FALSE(AccessRights::AnySystemRights(0));
    }
    EXPECT_EQ(GlobalLockFile::nestCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// Each case gets its own user and a group with one single grant, so all six rights found must come
// from that one flag. Across the cases, every module is the source at least once.
TEST_F(AccessTest, ABackupOrRestoreRightInOneModuleHoldsInAllSix) {
    struct Case {
        AccessModule module;
        int position;
        const std::set<Right>* expected;
    };
    const Case cases[] = {
        {ACCESS_W9, 39, &kBackup},  {ACCESS_SM, 12, &kBackup},  {ACCESS_AP, 12, &kBackup},
        {ACCESS_TR, 14, &kBackup},  {ACCESS_KQ, 49, &kRestore}, {ACCESS_GL, 15, &kRestore},
        {ACCESS_AP, 13, &kRestore}, {ACCESS_TR, 15, &kRestore},
    };
    std::vector<UserSpec> users;
    std::vector<GroupSpec> groups;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "G" + std::to_string(i);
        users.push_back({.id = "U" + std::to_string(i), .groups = {id}});
        groups.push_back({.id = id, .grants = {{cases[i].module, cases[i].position}}});
    }
    addUsers(users);
    addGroups(groups);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].module) + " " + std::to_string(cases[i].position));
        buildFor("U" + std::to_string(i));
        EXPECT_EQ(heldRights(), *cases[i].expected);
        AccessFileObj file;
        ASSERT_TRUE(file.searchAccess("G" + std::to_string(i)));
        // The second argument chooses the right asked about: true for backup, false for restore.
        // Expected points at one of the two constants, so comparing addresses tells which.
        EXPECT_EQ(AccessRights::BackupRestore(file.accessRec(), true), cases[i].expected == &kBackup);
        EXPECT_EQ(AccessRights::BackupRestore(file.accessRec(), false), cases[i].expected == &kRestore);
    }
    // A null record answers false and files no report, unlike ChkIsManager with a null user.
    EXPECT_FALSE(AccessRights::BackupRestore(nullptr, true));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(AccessTest, TheSystemRightsAskedForEachProgram) {
    struct Case {
        int position;  // of the system-wide flags
        std::set<int16_t> programs;
    };
    // Position 2 opens no program, while 6 and 18 each open program 0 on their own.
    const Case cases[] = {
        {0, {1, 10, 13}}, {1, {2}}, {2, {}}, {3, {4}}, {4, {5}}, {5, {6}}, {6, {0}}, {18, {0}},
    };
    // Programs 3, 7, 18 and 20 belong to no case and must be refused throughout. 18 is also a
    // position, which shows that the program number is not used as an index.
    const int16_t programs[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 13, 18, 20};
    std::vector<UserSpec> users;
    std::vector<GroupSpec> groups;
    for (const Case& c : cases) {
        const std::string n = std::to_string(c.position);
        users.push_back({.id = "U" + n, .groups = {"G" + n}});
        groups.push_back({.id = "G" + n, .grants = {{ACCESS_SM, c.position}}});
    }
    addUsers(users);
    addGroups(groups);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        buildFor("U" + std::to_string(c.position));
        for (int16_t program : programs)
            EXPECT_EQ(AccessRights::AnySystemRights(program), c.programs.count(program) == 1) << program;
    }
}

TEST_F(AccessTest, OnlyTheExactComputerIdentityBuildsNothing) {
    // Both users are managers, so a lookup would give rights; finding none proves that no lookup
    // took place.
    addUsers({{.id = "COMPUTER", .groups = {"MANAGER"}}, {.id = "computer", .groups = {"MANAGER"}}});
    for (const char* id : {"COMPUTER", ""}) {
        SCOPED_TRACE(id);
        buildFor(id);
        EXPECT_FALSE(AccessRights::Manager());
        // initSw stays false when nothing was built. That is why the question below builds the
        // rights without a reset.
        EXPECT_FALSE(AccessRights::initSw);
        EXPECT_TRUE(heldRights().empty());
    }
    // The next question tries again, now for a user who is looked up.
    gv->gvUserId = "computer";
    EXPECT_TRUE(AccessRights::Manager());
    EXPECT_TRUE(AccessRights::initSw);
    EXPECT_EQ(heldRights(), everyRightBut(kNotFromManager));
}

TEST_F(AccessTest, WithoutTheAccessFileOnlyManagerRightsAndAMessage) {
    LockWatchingUi ui;
    ui::ScopedInteraction useUi(ui);
    // Only users are added. With no addGroups call the access file is never made, which the
    // assertion below confirms.
    addUsers({{.id = "BOSS", .groups = {"MANAGER", "A"}}, {.id = "ANN", .groups = {"A"}}});
    ASSERT_FALSE(testsupport::existsNative(native("hvaccess.dat")));

    buildFor("BOSS");
    EXPECT_TRUE(AccessRights::Manager());
    // The build counts as done although the file could not be opened, so AccessSys(5) further down
    // brings no second message.
    EXPECT_TRUE(AccessRights::initSw);
    EXPECT_EQ(heldRights(), everyRightBut(kNotFromManager));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, kOpenMessage);
    EXPECT_EQ(ui.messages()[0].icon, ui::IconExclamation);
    ASSERT_EQ(ui.messages()[0].buttons.size(), 1u);
    EXPECT_EQ(ui.messages()[0].buttons[0].result, ui::IDOK);
    // Shown after the files were closed and the lock released; not asked again.
    EXPECT_EQ(ui.locksWhileShown, std::vector<int32_t>{0});
    EXPECT_TRUE(AccessRights::AccessSys(5));
    EXPECT_EQ(ui.messages().size(), 1u);
    // The failed open must not leave a new file behind, although an AccessFileObj made directly
    // creates one.
    EXPECT_FALSE(testsupport::existsNative(native("hvaccess.dat")));

    buildFor("ANN");
    EXPECT_FALSE(AccessRights::Manager());
    EXPECT_TRUE(heldRights().empty());
    // buildFor reset the rights, so this second build tried the file and showed its message again.
    EXPECT_EQ(ui.messages().size(), 2u);
    EXPECT_EQ(GlobalLockFile::nestCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(AccessTest, TheRightsAreBuiltOncePerProcess) {
    addUsers({{.id = "ANN", .groups = {"A"}}});
    addGroups({{.id = "A", .grants = {{ACCESS_W9, 3}}}});
    buildFor("ANN");
    EXPECT_EQ(heldRights(), (std::set<Right>{{ACCESS_W9, 3}}));
    {
        AccessFileObj file;
        ASSERT_TRUE(file.searchAccess("A"));
        // The flags are a copy: setFlags puts them back in the record and updateRecord stores
        // them. Character 5 of the string is entry 5 of w9Rights.
        std::string flags = file.accessRec()->getFlags(ACCESS_W9);
        flags[5] = 'Y';
        file.accessRec()->setFlags(ACCESS_W9, flags);
        ASSERT_TRUE(file.updateRecord());
    }
    // Asked after the group changed on disk, yet the answer comes from the rights built before.
    // Only the reset in buildFor lets W9 5 appear.
    EXPECT_FALSE(AccessRights::Manager());
    EXPECT_EQ(heldRights(), (std::set<Right>{{ACCESS_W9, 3}}));
    buildFor("ANN");
    EXPECT_EQ(heldRights(), (std::set<Right>{{ACCESS_W9, 3}, {ACCESS_W9, 5}}));
}

TEST_F(AccessTest, AManagerIsFoundInAnyOfTheFiveGroups) {
    UserFileObj file;
    UserRecObj& rec = *file.userRec();
    for (int slot = 1; slot <= 5; ++slot) {
        SCOPED_TRACE(slot);
        // Slot 3, for example, gives STAFF, STAFF, MANAGER, so the match is in the last group
        // filled.
        std::vector<std::string> groups(size_t(slot), "STAFF");
        groups.back() = "MANAGER";
        fillUser(rec, {.id = "ANN", .groups = groups});
        EXPECT_TRUE(AccessRights::ChkIsManager(&rec));
    }
    // Near misses: one letter more, one letter less, and a leading space that must not be trimmed.
    fillUser(rec, {.id = "ANN", .groups = {"MANAGERS", "MANAGE", " MANAGER"}});
    EXPECT_FALSE(AccessRights::ChkIsManager(&rec));
    EXPECT_TRUE(handler_.reports.empty());
    // A null record answers false and is reported with the failed expression, so the check for no
    // reports has to come before this call.
    EXPECT_FALSE(AccessRights::ChkIsManager(nullptr));
    EXPECT_EQ(handler_.expressions(), std::vector<std::string>{"userRec"});
}
