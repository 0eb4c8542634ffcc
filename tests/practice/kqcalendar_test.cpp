// The calendar file: layout and conditional indexes, the fields the file
// derives on add and update, record and field validation, plan records, the
// private-entry rights and the calendar rights cache.
#include <gtest/gtest.h>

#include "kqfile_checks.h"
#include "practice/kqcalendar.h"
#include "practice/kqcalrights.h"
#include "practice_fixtures.h"
#include "records/dateflds.h"
#include "records/errlist.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

// Writes calendar records into a practice folder and compares what comes back with expected
// values: fields, index contents, validation errors and visibility. Most tests fill the file
// object's single record buffer from text pairs, add it, and then look at the same buffer, because
// the add and update calls themselves change fields there. The tables of cases mostly share one
// open file, so records of earlier cases stay in it. The tests on group names and viewers' rights
// first need user records, and the private-entry test also depends on the global user id and
// privilege flag.
struct User {
    const char* id;
    bool dizedIdu;
    const char* rightsList;
    const char* integration;
};

// Gives each test a folder with client 100 and a privileged running user. A test that wants rights
// to matter has to clear the privilege flag itself, after its records are written.
class KQCalendarTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        addClient("100", false, false);
    }

    // Adds one user record per entry, initialising the shared buffer each time so that nothing
    // carries over from the previous user. A failed ASSERT in here leaves only this helper; the
    // calling test goes on.
    void addUsers(std::initializer_list<User> users) {
        UserFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        for (const User& u : users) {
            CtRecObj& r = *file.rec();
            r.initializeRecord();
            r.fldRef("USER_ID").cvtFromStr(u.id);
            r.fldRef("DIZEDIDU_SW").cvtFromStr(u.dizedIdu ? "Y" : "N");
            r.fldRef("USER_ID_LIST").cvtFromStr(u.rightsList);
            r.fldRef("INTEGRATION_PREFS").cvtFromStr(u.integration);
            ASSERT_TRUE(file.addRecordPF());
        }
    }

    // Fills the record from name/value pairs after initialising it.
    static void fill(CtRecObj& r, std::initializer_list<std::pair<const char*, const char*>> values) {
        r.initializeRecord();
        for (const auto& [name, value] : values) r.fldRef(name).cvtFromStr(value);
    }

    // Changes the record the file is positioned on, so the caller must have just added or read it.
    // Unlike fill it does not initialise, and fields that are not listed keep their values. It
    // returns false when the lock or the update fails.
    static bool update(KQCalFileObj& file,
                       std::initializer_list<std::pair<const char*, const char*>> values) {
        if (!file.lockRecord(0)) return false;
        for (const auto& [name, value] : values) file.rec()->fldRef(name).cvtFromStr(value);
        // The result is kept until after the unlock, so a refused update does not leave the record
        // locked.
        const bool ok = file.updateRecord();
        file.unlockRecord();
        return ok;
    }
};

// Three records are chosen so that the conditional indexes 4 to 13 each start with a known subset.
// Two updates then move records across the conditions, which shows that an update both inserts and
// removes index entries.
TEST_F(KQCalendarTest, EachConditionalIndexHoldsItsRecordsAlsoAfterAnUpdateAcrossIt) {
    uint32_t a, b, c;
    {
        // The inner block closes this file object before the indexes are read through a new one.
        KQCalFileObj cal(0, 0);
        ASSERT_TRUE(cal.isOpen());
        // Record a is an open event with a first reminder and an alarm. It starts on indexes 4, 9
        // and 12.
        fill(*cal.rec(), {{"Type", "E"},
                          {"User_ID", "ANNA"},
                          {"Due_Date", "03/10/2026"},
                          {"Start_Time", "9:00"},
                          {"End_Time", "10:00"},
                          {"Reminder1", "03/09/2026"},
                          {"AlarmSw", "Y"},
                          {"Alarm", "15"}});
        ASSERT_TRUE(cal.addRecordPF());
        a = cal.getCurrSeqNo();
        // Record b is a completed task with plan links and a filled CLMisc. It starts on indexes 5
        // to 8 and 13; its Reminder2 does not put it on index 10, where c is found.
        fill(*cal.rec(), {{"Type", "T"},
                          {"User_ID", "ANNA"},
                          {"Due_Date", "03/11/2026"},
                          {"Root_SeqNo", "5"},
                          {"Orig_Template_SeqNo", "3"},
                          {"Pri_Key_Date_SeqNo", "7"},
                          {"LinkNo", "8"},
                          {"Reminder2", "03/01/2026"},
                          {"Complet_Dt", "03/02/2026"},
                          {"CLMisc", "a|b"}});
        ASSERT_TRUE(cal.addRecordPF());
        b = cal.getCurrSeqNo();
        // Record c is an open task with a second and a third reminder and no plan links. It is
        // expected on indexes 5, 10 and 11.
        fill(*cal.rec(),
             {{"Type", "T"}, {"User_ID", "ANNA"}, {"Reminder2", "03/05/2026"}, {"Reminder3", "03/06/2026"}});
        ASSERT_TRUE(cal.addRecordPF());
        c = cal.getCurrSeqNo();
    }
    using S = std::set<uint32_t>;
    const S all{a, b, c};
    KQCalFileObj cal(0, 0);
    // Indexes 1 to 3 have no condition that leaves out any of these records.
    for (int k : {1, 2, 3}) EXPECT_EQ(seqNosOn(cal, k), all) << k;
    // The entry at position k - 4 belongs to index k, so the first set is index 4 and the tenth is
    // index 13. A new conditional index has to be given its place in this list and in the one
    // after the updates.
    const std::vector<S> before = {S{a}, S{b, c}, S{b}, S{b}, S{b}, S{a}, S{c}, S{c}, S{a}, S{b}};
    for (int k = 4; k <= 13; ++k) EXPECT_EQ(seqNosOn(cal, k), before[size_t(k - 4)]) << k;

    // The event becomes a completed task without an alarm; the plan record
    // loses its DizedIdu items.
    ASSERT_TRUE(cal.readSeqNo(a));
    // One update crosses several conditions at once: a leaves indexes 4, 9 and 12 and joins the
    // tasks on index 5.
    ASSERT_TRUE(update(cal, {{"Type", "T"}, {"AlarmSw", "N"}, {"Complet_Dt", "03/10/2026"}}));
    ASSERT_TRUE(cal.readSeqNo(b));
    ASSERT_TRUE(update(cal, {{"CLMisc", ""}}));
    // The update did not set CLActive; the file derived N from the emptied CLMisc, and b drops off
    // index 13 with it.
    EXPECT_EQ(text(*cal.rec(), "CLActive"), "N");
    const std::vector<S> after = {S{}, S{a, b, c}, S{b}, S{b}, S{b}, S{}, S{c}, S{c}, S{}, S{}};
    for (int k = 4; k <= 13; ++k) EXPECT_EQ(seqNosOn(cal, k), after[size_t(k - 4)]) << k;
    expectStoredDefUnchanged("KQSYSTEM\\KQCAL", std::make_unique<KQCalFileDefObj>());
    EXPECT_TRUE(handler_.reports.empty());
}

// A missing group is filled from the owner, and a missing owner from a group of exactly one name.
// Status becomes P for a positive Fee_SeqNo and U otherwise, so 12 gives P while 0 and -3 give U.
// CLActive is Y when CLMisc has text.
TEST_F(KQCalendarTest, AddingDerivesOwnerGroupStatusAndPlanSwitch) {
    struct Case {
        const char* label;
        const char* user;
        const char* group;
        const char* feeSeqNo;
        const char* clMisc;
        bool added;
        const char* wantUser;
        const char* wantGroup;
        const char* wantStatus;
        const char* wantActive;
    };
    const Case cases[] = {
        {"user only", "ANNA", "", "0", "", true, "ANNA", "ANNA", "U", "N"},
        {"group of one", "", "BOB", "12", "x|y", true, "BOB", "BOB", "P", "Y"},
        {"both", "ANNA", "ANNA|BOB", "-3", "", true, "ANNA", "ANNA|BOB", "U", "N"},
        // Several users and no owner: refused, nothing written.
        {"several without owner", "", "ANNA|BOB", "0", "", false, "", "ANNA|BOB", "", "N"},
    };
    KQCalFileObj cal(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Earlier cases leave their records in the file, so the count is taken anew for each case.
        // A refused add must leave it as it was.
        const int64_t count = cal.recordCount();
        fill(*cal.rec(),
             {{"User_ID", c.user}, {"GroupInfo", c.group}, {"Fee_SeqNo", c.feeSeqNo}, {"CLMisc", c.clMisc}});
        EXPECT_EQ(cal.addRecordPF(), c.added);
        EXPECT_EQ(cal.recordCount(), count + (c.added ? 1 : 0));
        EXPECT_EQ(text(*cal.rec(), "User_ID"), c.wantUser);
        EXPECT_EQ(text(*cal.rec(), "GroupInfo"), c.wantGroup);
        // After the refused add Status is still empty although CLActive already reads N, so the
        // buffer of a refused record may be partly derived.
        EXPECT_EQ(text(*cal.rec(), "Status"), c.wantStatus);
        EXPECT_EQ(text(*cal.rec(), "CLActive"), c.wantActive);
    }
    // A plan-internal record keeps what it was given.
    fill(*cal.rec(),
         {{"GroupInfo", "ANNA|BOB"}, {"Root_SeqNo", "4"}, {"Orig_Template_SeqNo", "-1"}, {"Fee_SeqNo", "9"}});
    // With Root_SeqNo 4 and a template of -1, two names without an owner are accepted. Status also
    // stays empty, although a Fee_SeqNo of 9 would otherwise have made it P.
    ASSERT_TRUE(cal.addRecordPF());
    EXPECT_EQ(text(*cal.rec(), "User_ID"), "");
    EXPECT_EQ(text(*cal.rec(), "Status"), "");
    EXPECT_TRUE(handler_.reports.empty());
}

// Each case validates the record in the buffer and compares the complete error list, so a surplus
// message or a changed order fails as well as a lacking one.
TEST_F(KQCalendarTest, RecordValidationTable) {
    using Msgs = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> values;
        bool stored;  // the record is read back from the file first
        // Field name and message pairs in the order they are reported. An empty list means the
        // record must be accepted.
        Msgs errors;
    };
    // A missing start time hides the missing end time: the first case has neither and reports only
    // the start. The due date is checked independently and reported last. An event with a root and
    // a negative template needs none of the three.
    const Case cases[] = {
        {"event needs start",
         {{"Type", "E"}, {"User_ID", "ANNA"}, {"Due_Date", "03/01/2026"}},
         false,
         {{"Start_Time", "Event needs start time."}}},
        {"event needs end and date",
         {{"Type", "E"}, {"User_ID", "ANNA"}, {"Start_Time", "9:00"}},
         false,
         {{"End_Time", "Event needs end time."}, {"Due_Date", "Event needs due date."}}},
        {"equal times pass",
         {{"Type", "E"},
          {"User_ID", "ANNA"},
          {"Due_Date", "03/01/2026"},
          {"Start_Time", "9:00"},
          {"End_Time", "9:00"}},
         false,
         {}},
        {"end a minute early",
         {{"Type", "E"},
          {"User_ID", "ANNA"},
          {"Due_Date", "03/01/2026"},
          {"Start_Time", "9:00"},
          {"End_Time", "8:59"}},
         false,
         {{"End_Time", "End time less than start time."}}},
        {"plan-internal event",
         {{"Type", "E"}, {"User_ID", "ANNA"}, {"Root_SeqNo", "2"}, {"Orig_Template_SeqNo", "-2"}},
         false,
         {}},
        {"task alarm",
         {{"Type", "T"}, {"User_ID", "ANNA"}, {"AlarmSw", "Y"}},
         false,
         {{"Start_Time", "Alarm needs start time."}, {"Due_Date", "Alarm needs due date."}}},
        {"new without owners", {{"Type", "T"}}, false, {{"User_ID", "User/GroupInfo both empty."}}},
        {"stored without group",
         {{"Type", "T"}, {"User_ID", "ANNA"}, {"GroupInfo", ""}},
         true,
         {{"GroupInfo", "GroupInfo field is empty."}}},
    };
    KQCalFileObj cal(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CtRecObj& r = *cal.rec();
        // The values of a case are in a vector, which fill cannot take, so fill only initialises
        // here and the next line sets the fields.
        fill(r, {});
        for (const auto& [name, value] : c.values) r.fldRef(name).cvtFromStr(value);
        if (c.stored) {
            ASSERT_TRUE(cal.addRecordPF());
            // The group has to be emptied after the add, because the add fills it from User_ID.
            // Only then does the stored record lack a group, which is a different error from a new
            // record without owners.
            r.fldRef("GroupInfo").setEmpty();
        }
        ErrListObj errors;
        // The return value must agree with the list: true exactly when no error is expected.
        EXPECT_EQ(cal.calRec()->validateRec(errors), c.errors.empty());
        Msgs got;
        for (int i = 0; i < errors.count(); ++i)
            got.emplace_back(errors.fldNames[size_t(i)], errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
    // An event loses its completion date, a task its end time, even with errors.
    fill(*cal.rec(), {{"Type", "E"}, {"Complet_Dt", "03/01/2026"}});
    ErrListObj errors;
    cal.calRec()->validateRec(errors);
    EXPECT_TRUE(cal.rec()->fldRef("Complet_Dt").isEmpty());
    // The error list is reused from the event above, and the call must still return true, so its
    // result does not depend on what the list held before.
    fill(*cal.rec(), {{"Type", "T"}, {"User_ID", "ANNA"}, {"GroupInfo", "ANNA"}, {"End_Time", "11:00"}});
    EXPECT_TRUE(cal.calRec()->validateRec(errors));
    EXPECT_TRUE(cal.rec()->fldRef("End_Time").isEmpty());
}

// Only BOB and DORA are marked as DizedIdu users. ANNA exists without the mark, which separates an
// unknown user from a known one who may not be given a plan record.
TEST_F(KQCalendarTest, GroupInfoValidationTable) {
    addUsers({{"ANNA", false, "", ""}, {"BOB", true, "", ""}, {"DORA", true, "", ""}});
    struct Case {
        const char* label;
        const char* text;
        bool dizedIdu;
        bool valid;
        int code;
        const char* message;  // empty: the text of the code
    };
    // The word all passes without a user record of that name. The nine-character name is not on
    // file either, yet the answer is the length code, so length is judged before the user is
    // looked up.
    const Case cases[] = {
        {"one user", "ANNA", false, true, 0, ""},
        {"all and a user", "all|BOB", false, true, 0, ""},
        {"unknown user", "ANNA|ZED", false, false, FV_NOT_FOUND, ""},
        {"twice", "BOB|BOB", false, false, FV_OUT_OF_RANGE, ""},
        {"nine characters", "ABCDEFGHI", false, false, FV_TOO_LONG, ""},
        {"plan for plan users", "BOB|DORA", true, true, 0, ""},
        {"plan for another", "BOB|ANNA", true, false, FV_VALID,
         "DizedIdu records may be assigned to DizedIdu users only."},
    };
    KQCalFileObj cal(0, 0);
    KQCalRecObj& r = *cal.calRec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fill(r, {});
        // A root number together with a filled CLMisc makes this a DizedIdu record, to which the
        // stricter user check applies.
        if (c.dizedIdu) {
            r.fldRef("Root_SeqNo").cvtFromStr("3");
            r.fldRef("CLMisc").cvtFromStr("m");
        }
        std::string message;
        // A starting value that no case expects, so a refusal that fails to set the code is
        // noticed.
        int code = -7;
        EXPECT_EQ(r.validateFld("GroupInfo", c.text, message, code, nullptr), c.valid);
        // Code and message are compared only for refused texts; the 0 and the empty text in the
        // valid rows are not used.
        if (c.valid) continue;
        EXPECT_EQ(code, c.code);
        // The last case is refused with the code FV_VALID and a text of its own. Callers must
        // therefore go by the return value and not by the code.
        EXPECT_EQ(message, *c.message ? std::string(c.message) : fldValMsg(c.code, -1));
    }
}

// CLMisc is a list split by bars and counted from 0. A new due date or start time empties item 5
// and a new description empties item 6, while a change of comments empties nothing. Items are
// blanked in place, so 4|5|6 becomes 4||6 and later items keep their positions.
TEST_F(KQCalendarTest, ADizedIduEntryLosesTheItemsItsChangeMakesStale) {
    struct Case {
        const char* label;
        std::pair<const char*, const char*> change;
        int keep;
        const char* want;
    };
    const Case cases[] = {
        {"due date moved", {"Due_Date", "03/20/2026"}, 0, "0|1|2|3|4||6|7"},
        {"start moved", {"Start_Time", "10:00"}, 0, "0|1|2|3|4||6|7"},
        {"description", {"Desc", "changed"}, 0, "0|1|2|3|4|5||7"},
        {"comments only", {"Comments", "more"}, 0, "0|1|2|3|4|5|6|7"},
        {"keep switch on", {"Due_Date", "03/20/2026"}, 1, "0|1|2|3|4|5|6|7"},
    };
    KQCalFileObj cal(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The switch is global and outlives the case, so it is set every time. With 1, even a
        // moved due date leaves the whole list as it was.
        globalsKQ().gvKeepCLMisc = c.keep;
        fill(*cal.rec(), {{"Type", "E"},
                          {"User_ID", "ANNA"},
                          {"Due_Date", "03/10/2026"},
                          {"Start_Time", "9:00"},
                          {"Desc", "meeting"},
                          {"Root_SeqNo", "2"},
                          {"CLMisc", "0|1|2|3|4|5|6|7"}});
        ASSERT_TRUE(cal.addRecordPF());
        ASSERT_TRUE(update(cal, {c.change}));
        // Reading the record again makes the comparison about what was stored and not about what
        // the update left in the buffer.
        ASSERT_TRUE(cal.readSeqNo(cal.getCurrSeqNo()));
        EXPECT_EQ(text(*cal.rec(), "CLMisc"), c.want);
    }
    // A short list is extended to reach item 5.
    globalsKQ().gvKeepCLMisc = 0;
    fill(*cal.rec(),
         {{"User_ID", "ANNA"}, {"Due_Date", "03/10/2026"}, {"Root_SeqNo", "2"}, {"CLMisc", "a|b"}});
    ASSERT_TRUE(cal.addRecordPF());
    ASSERT_TRUE(update(cal, {{"Due_Date", "03/11/2026"}}));
    EXPECT_EQ(text(*cal.rec(), "CLMisc"), "a|b|");
}

TEST_F(KQCalendarTest, PlanRecordsWithANegativeTemplateAreHiddenUnlessAsked) {
    struct Case {
        const char* root;
        const char* tmpl;
        bool visible;
    };
    // A record is hidden only when both conditions hold: 4/-3 is hidden, but 4/0 and 4/7 lack the
    // negative template and 0/-3 lacks a root.
    const Case cases[] = {{"4", "-3", false}, {"4", "0", true}, {"4", "7", true}, {"0", "-3", true}};
    KQCalFileObj cal(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + "/" + c.tmpl);
        fill(*cal.rec(), {{"User_ID", "ANNA"}, {"Root_SeqNo", c.root}, {"Orig_Template_SeqNo", c.tmpl}});
        ASSERT_TRUE(cal.addRecordPF());
        // The switch is changed on the open file, and the same record in the buffer is judged
        // twice, so it takes effect without reading the record again.
        cal.includePlanRecs = 0;
        EXPECT_EQ(cal.isValidRecord(), c.visible);
        cal.includePlanRecs = 1;
        EXPECT_TRUE(cal.isValidRecord());
    }
}

// The text is built up one field at a time to show that lines for empty fields are left out and
// that the time is added to the date line.
TEST_F(KQCalendarTest, RecordTextsAndCopy) {
    KQCalFileObj cal(0, 0);
    KQCalRecObj& r = *cal.calRec();
    fill(r, {{"Desc", "Hearing"}});
    EXPECT_EQ(r.recInfoMsg(), "\r\nDescription: Hearing\r\n");
    r.fldRef("Due_Date").cvtFromStr("03/10/2026");
    EXPECT_EQ(r.recInfoMsg(), "\r\nDue Date: 03/10/2026\r\nDescription: Hearing\r\n");
    r.fldRef("Start_Time").cvtFromStr("14:05");
    // The time was given as 14:05 and is shown on the twelve-hour clock as 02:05 PM.
    EXPECT_EQ(r.recInfoMsg(), "\r\nDue Date: 03/10/2026 at 02:05 PM\r\nDescription: Hearing\r\n");
    // Type and Priority were never set here, so T and 5 are the values a freshly initialised
    // record has.
    EXPECT_EQ(text(r, "Type"), "T");
    EXPECT_EQ(text(r, "Priority"), "5");

    // A second record object on the same file definition, separate from the file's own buffer, so
    // source and copy can differ.
    KQCalRecObj copy(&cal, cal.fileDef());
    r.fldRef("User_ID").cvtFromStr("BOB");
    r.fldRef("GroupInfo").cvtFromStr("BOB|ANNA");
    // The group is not carried over as it stands: the source names BOB and ANNA, and the copy ends
    // up with BOB alone.
    copy.copyRecord(r, 0);
    EXPECT_EQ(text(copy, "GroupInfo"), "BOB");
}

// An item is an owner's id followed by three letters, for edit, private browse and private edit.
// ANNAYNY thus grants ANNA's calendar edit and private edit but no private browse. Only a capital
// Y grants, and an owner without an item gets no rights.
TEST_F(KQCalendarTest, RightsListTable) {
    struct Case {
        const char* list;
        const char* owner;
        int edit, browse, privateEdit;
    };
    // The last row is the shortest item that counts: YYY has nothing before its three letters, so
    // it belongs to the empty id.
    const Case cases[] = {
        {"", "ANNA", 0, 0, 0},
        {"ANNAYNY", "ANNA", 1, 0, 1},
        {"ANNAyyy", "ANNA", 0, 0, 0},
        {"ANNANNN|ANNAYYY", "ANNA", 1, 1, 1},  // the later item counts
        {"ANNAYYY", "anna", 0, 0, 0},          // ids compared exactly
        {"BOBNYN|ANNANYN", "BOB", 0, 1, 0},
        {"YN|ANNAYYN", "ANNA", 1, 1, 0},  // a short item is passed over
        {"YYY", "", 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " -> " + c.owner);
        LoginIdCalRightsObj rights(c.list);
        const CalRightsObj& got = rights.getCalendarRights(c.owner);
        EXPECT_EQ(got.editRights, c.edit);
        EXPECT_EQ(got.privateBrowseRights, c.browse);
        EXPECT_EQ(got.privateEditRights, c.privateEdit);
    }
}

// Counts the reads of the user file.
class CountingRightsMgr : public CalendarRightsMgr {
public:
    int opens = 0;

protected:
    // Counts the request and then opens the file as the base class does, so the rights under test
    // come from real user records.
    std::unique_ptr<UserFileObj> openUserFile() override {
        ++opens;
        return CalendarRightsMgr::openUserFile();
    }
};

TEST_F(KQCalendarTest, TheRightsCacheReadsTheUserFileOncePerKnownViewer) {
    addUsers({{"CARL", false, "ANNANYN", ""}});
    CountingRightsMgr mgr;
    EXPECT_EQ(mgr.getCalendarRights("CARL", "ANNA").privateBrowseRights, 1);
    EXPECT_EQ(mgr.getCalendarRights("CARL", "ANNA").editRights, 0);
    // BOB is not in CARL's list. The answer comes from the list already loaded, so a different
    // owner costs no further read.
    EXPECT_EQ(mgr.getCalendarRights("CARL", "BOB").privateBrowseRights, 0);
    EXPECT_EQ(mgr.opens, 1);
    // A viewer without a user record gets nothing, and is read again each time.
    EXPECT_EQ(mgr.getCalendarRights("ZED", "ANNA").privateBrowseRights, 0);
    EXPECT_EQ(mgr.getCalendarRights("ZED", "ANNA").privateBrowseRights, 0);
    // One read for CARL's three questions and one for each of ZED's two.
    EXPECT_EQ(mgr.opens, 3);
}

// CARL may browse ANNA's private entries and DORA may edit her ordinary ones, so each lacks what
// the other has. The owner is the third viewer.
TEST_F(KQCalendarTest, APrivateEntryIsSeenAndChangedOnlyAsTheOwnersRightsAllow) {
    addUsers({{"CARL", false, "ANNANYN", ""}, {"DORA", false, "ANNAYNN", ""}});
    uint32_t privateSeq, openSeq;
    {
        KQCalFileObj cal(0, 0);
        fill(*cal.rec(), {{"User_ID", "ANNA"},
                          {"Private", "Y"},
                          {"Due_Date", "03/10/2026"},
                          {"Desc", "Doctor"},
                          {"Comments", "private things"}});
        ASSERT_TRUE(cal.addRecordPF());
        privateSeq = cal.getCurrSeqNo();
        fill(*cal.rec(), {{"User_ID", "ANNA"}, {"Desc", "Staff meeting"}});
        ASSERT_TRUE(cal.addRecordPF());
        openSeq = cal.getCurrSeqNo();
    }
    // Both entries were written with the privilege on. It is dropped before reading so that the
    // viewers' own rights decide.
    gv->gvPrivilegedUser = 0;
    globalsKQ().gvCalRightsMgr = nullptr;  // made on first use
    struct Case {
        const char* viewer;
        bool sees;
        bool editsPrivate;
        bool editsOpen;
    };
    // The owner is given as anna in small letters and still has full rights, so the owner test
    // ignores case although ids in a rights list are compared exactly.
    const Case cases[] = {
        {"CARL", true, false, false}, {"DORA", false, false, true}, {"anna", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewer);
        // The user is switched before the file object is made, so each viewer starts with a fresh
        // one.
        gv->gvUserId = c.viewer;
        KQCalFileObj cal(0, 0);
        ASSERT_TRUE(cal.readSeqNo(privateSeq));
        // The read succeeds for a viewer without browse rights, but Desc and Comments come back
        // empty. Due date and owner stay readable, so the entry still shows as occupying its day.
        EXPECT_EQ(text(*cal.rec(), "Desc"), c.sees ? "Doctor" : "");
        EXPECT_EQ(text(*cal.rec(), "Comments"), c.sees ? "private things" : "");
        EXPECT_EQ(text(*cal.rec(), "Due_Date"), "03/10/2026");
        EXPECT_EQ(text(*cal.rec(), "User_ID"), "ANNA");
        // The same call answers for both kinds of entry: for a private one the private edit letter
        // decides, for an open one the plain edit letter. DORA's YNN gives false here and true
        // below.
        EXPECT_EQ(cal.calRec()->checkPrivateEditRights(), c.editsPrivate);
        ASSERT_TRUE(cal.readSeqNo(openSeq));
        EXPECT_EQ(text(*cal.rec(), "Desc"), "Staff meeting");
        EXPECT_EQ(cal.calRec()->checkPrivateEditRights(), c.editsOpen);
    }
    EXPECT_NE(globalsKQ().gvCalRightsMgr, nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest
