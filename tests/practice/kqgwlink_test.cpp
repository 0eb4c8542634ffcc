// The calendar's GroupWise link against a recording GroupWise: what is sent
// for tasks and appointments, the identifier kept in the record, re-creating
// an entry whose type or owner changed, and the inert GroupWise of this system
// switching the link off after one message.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "practice/kqcalendar.h"
#include "practice/kqgwlink.h"
#include "practice_fixtures.h"
#include "runtime/fmt.h"
#include "records/textflds.h"
#include "settings/hvuser.h"

namespace practicetest {
namespace {

// Saves calendar records through KQCalFileObj with a fake GroupWise installed and compares the
// calls the link makes, in order. FakeApi hands out sessions and sessions hand out entries; they
// all write into one GWWorld, which outlives them, so a test can read the calls and the remaining
// entries afterwards. Adding a record creates an entry and stores its identifier, prefixed with
// "GW", in IntegID; a later update finds the entry through that field. Tests clear the call list
// between steps to look at one write at a time.
struct GWWorld {
    std::vector<std::string> calls;
    std::set<std::string> entries;  // identifiers that exist
    // Goes on counting after a deletion, so a replacement can be told from the entry it replaces:
    // E1 is deleted and E2 appears.
    int nextId = 1;
    // Reported as version 1.2; one test lowers the minor number to see the private marker left
    // out.
    int major = 1, minor = 2;
};

// Turns a date into text so that it can stand in the call list. Four decimals hide rounding noise
// yet still show a minute: 0.0001 day is about 9 seconds, a minute about 0.0007.
std::string ole(double value) { return fmt("%.4f", value); }

class FakeEntry : public GWEntry {
public:
    // Just a handle on the shared world: two objects with the same identifier stand for the same
    // entry, and destroying one removes nothing.
    FakeEntry(GWWorld& w, std::string id) : w_(w), id_(std::move(id)) {}
    // The comma operator logs first and then yields true.
    bool taskView() override { return log("taskView"), true; }
    bool appointmentView() override { return log("appointmentView"), true; }
    void setTaskStart(double d) override { log("taskStart:" + ole(d)); }
    void setTaskDue(double d) override { log("taskDue:" + ole(d)); }
    void setTaskPriority(int p) override { log("priority:" + std::to_string(p)); }
    void setTaskCompleted(bool on) override { log(std::string("completed:") + (on ? "1" : "0")); }
    void setStart(double d) override { log("start:" + ole(d)); }
    void setEnd(double d) override { log("end:" + ole(d)); }
    void setSubject(const std::string& t) override { log("subject:" + t); }
    void setBody(const std::string& t) override { log("body:" + t); }
    void afterFields() override { log("afterFields"); }
    void setPrivate(bool on) override { log(std::string("private:") + (on ? "1" : "0")); }
    // Logged like the setters, so the tests also fix the moment at which the identifier is
    // fetched: after the fields.
    std::string entryId() override { return log("id"), id_; }
    void deleteEntry() override {
        log("delete:" + id_);
        w_.entries.erase(id_);
    }

private:
    void log(const std::string& s) { w_.calls.push_back(s); }
    GWWorld& w_;
    std::string id_;
};

class FakeSession : public GWSession {
public:
    explicit FakeSession(GWWorld& w) : w_(w) {}
    void version(int* major, int* minor) override {
        w_.calls.push_back("version");
        *major = w_.major;
        *minor = w_.minor;
    }
    bool login() override { return w_.calls.push_back("login"), true; }
    bool ownerAccount(const std::string& id) override { return w_.calls.push_back("owner:" + id), true; }
    bool calendarCollection() override { return w_.calls.push_back("collection"), true; }
    std::unique_ptr<GWEntry> newEntry(const std::string& cls) override {
        w_.calls.push_back("new:" + cls);
        // The first identifier is E1. It counts as existing from here on, before any field has
        // been set.
        const std::string id = "E" + std::to_string(w_.nextId++);
        w_.entries.insert(id);
        return std::make_unique<FakeEntry>(w_, id);
    }
    std::unique_ptr<GWEntry> findEntry(const std::string& id) override {
        w_.calls.push_back("find:" + id);
        // Null means that GroupWise no longer has the entry; a test brings this about by emptying
        // the set.
        if (!w_.entries.count(id)) return nullptr;
        return std::make_unique<FakeEntry>(w_, id);
    }

private:
    GWWorld& w_;
};

class FakeApi : public GroupWiseApi {
public:
    std::unique_ptr<GWSession> createSession() override {
        world.calls.push_back("session");
        return std::make_unique<FakeSession>(world);
    }
    // Sessions and entries hold references to this member, so the FakeApi has to outlive them.
    GWWorld world;
};

class KQGWLinkTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // Fixes today as 03/14/2026, the date that undated entries fall back to.
        clock_.setLocalTime(platform::LocalTime{2026, 3, 0, 14, 8, 0, 0, 0});
        addClient("100", false, false);
        addClient("200", true, false);
        setClientName("100", "Acme Ltd");
        UserFileObj users(0);
        // The account is the text after "[GroupWise:User]". ANNA's has blanks around it and
        // another bracketed section behind it, BOB's runs to the end of the text; the tests expect
        // plain "anna.gw" and "bob.gw", so the blanks and the next section must be left out.
        for (auto [id, prefs] : {std::pair{"ANNA", "[GroupWise:User] anna.gw [Mail:Box]x"},
                                 std::pair{"BOB", "[GroupWise:User]bob.gw"}}) {
            users.rec()->initializeRecord();
            users.rec()->fldRef("USER_ID").cvtFromStr(id);
            users.rec()->fldRef("INTEGRATION_PREFS").cvtFromStr(prefs);
            ASSERT_TRUE(users.addRecordPF());
        }
        savedApi_ = setGroupWiseApi(&api_);
        // Set for each test, because a failed session switches this global off.
        globalsKQ().gvGroupWiseOn = 1;
    }
    void TearDown() override {
        // The hook points at api_, a member of this fixture, so the former one has to be back
        // before the fixture is destroyed.
        setGroupWiseApi(savedApi_);
        PracticeFolderTest::TearDown();
    }
    // Gives the client a readable name for the subject lines. With the lookup switch off the name
    // is stored as free text, so no contact of that name has to exist.
    void setClientName(const char* id, const char* name) {
        StandInClientFile clients(0);
        ASSERT_TRUE(clients.searchMain(id));
        ASSERT_TRUE(clients.lockRecord(0));
        auto* contact = dynamic_cast<RelPtyFld*>(&clients.rec()->fldRef("Name"));
        ASSERT_NE(contact, nullptr);
        contact->isLookup(false);
        contact->cvtFromStr(name);
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();
    }
    uint32_t add(KQCalFileObj& cal, std::initializer_list<std::pair<const char*, const char*>> values) {
        cal.rec()->initializeRecord();
        for (const auto& [name, value] : values) cal.rec()->fldRef(name).cvtFromStr(value);
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_TRUE(cal.addRecordPF());
        return cal.getCurrSeqNo();
    }
    // Changes the record the file object stands on, so the caller must have reached it through add
    // or a read. The result is kept until the lock is released, so a failed update does not leave
    // the record locked.
    bool update(KQCalFileObj& cal, std::initializer_list<std::pair<const char*, const char*>> values) {
        if (!cal.lockRecord(0)) return false;
        for (const auto& [name, value] : values) cal.rec()->fldRef(name).cvtFromStr(value);
        const bool ok = cal.updateRecord();
        cal.unlockRecord();
        return ok;
    }
    std::string stored(KQCalFileObj& cal, uint32_t seq, const char* field) {
        // Reads the record again from the file, which also leaves cal standing on it for a
        // following update.
        EXPECT_TRUE(cal.readSeqNo(seq));
        return text(*cal.rec(), field);
    }

    FakeApi api_;
    GroupWiseApi* savedApi_ = nullptr;
};

TEST(KQGWDates, OleDateTable) {
    struct Case {
        int y, m, d, h, min;
        double want;
    };
    // The whole part counts days from 12/30/1899 and the fraction is the time of day: 03/10/2026
    // at 9:30 is 46091 + 9.5/24, about 46091.3958.
    const Case cases[] = {{1899, 12, 30, 0, 0, 0.0},
                          {1899, 12, 29, 12, 0, -0.5},
                          {2000, 1, 1, 0, 0, 36526.0},
                          {2026, 3, 10, 9, 30, 46091.0 + 9.5 / 24}};
    for (const Case& c : cases) EXPECT_NEAR(oleDate(c.y, c.m, c.d, c.h, c.min), c.want, 1e-9);
}

TEST_F(KQGWLinkTest, ATaskIsSentWithItsFieldsAndLinkedByItsIdentifier) {
    KQCalFileObj cal(0, 0);
    const uint32_t seq = add(cal, {{"Type", "T"},
                                   {"User_ID", "ANNA"},
                                   {"Due_Date", "03/10/2026"},
                                   {"Start_Time", "9:30:45"},
                                   {"Priority", "5"},
                                   {"Desc", "File brief"},
                                   {"Comments", "draft"},
                                   {"Client_ID", "100"},
                                   {"Private", "Y"}});
    // The due moment joins Due_Date and Start_Time and drops the 45 seconds, which would otherwise
    // show as .3964 in place of .3958. Priority goes out one higher than stored, 5 as 6. The
    // subject is the description, " -- ", the client id in brackets and the client's name.
    const std::vector<std::string> want = {"session",
                                           "version",
                                           "login",
                                           "owner:anna.gw",
                                           "collection",
                                           "new:GW.MESSAGE.TASK",
                                           "taskDue:" + ole(46091.0 + 9.5 / 24),
                                           "priority:6",
                                           "completed:0",
                                           "subject:File brief -- (100) Acme Ltd",
                                           "body:draft",
                                           "private:1",
                                           "id"};
    EXPECT_EQ(api_.world.calls, want);
    EXPECT_EQ(stored(cal, seq, "IntegID"), "GWE1");
    // Prints the reports one by one first, since the check for an empty list would not say what
    // they contain.
    for (const auto& r : handler_.reports)
        ADD_FAILURE() << r.code << " " << r.message << " " << r.source << " " << r.traceback;
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(KQGWLinkTest, EventsAndOtherTypesAreAppointmentsForTodayAtMidnightWhenUndated) {
    struct Case {
        const char* type;
        const char* due;
        const char* start;
        const char* end;
        double wantStart, wantEnd;
    };
    // Four days after 46091, which is 03/10/2026. The clock stands at 8:00, but the fallback is
    // the day's midnight.
    const double today = 46095.0;  // 03/14/2026
    // Date, start and end fall back independently. In the last row the start is 46095 + 8.25/24 =
    // 46095.34375, while the missing end gives 46095.0, earlier than the start. That row also
    // shows that a type other than "T" and "E" makes an appointment.
    const Case cases[] = {{"E", "03/10/2026", "9:30", "11:00", 46091.0 + 9.5 / 24, 46091.0 + 11.0 / 24},
                          {"E", "", "", "", today, today},
                          {"X", "", "8:15", "", today + 8.25 / 24, today}};
    api_.world.minor = 1;  // before 1.2: no private marker
    KQCalFileObj cal(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The rows share one calendar file and one world, so the calls of the row before have to
        // go first.
        api_.world.calls.clear();
        cal.rec()->initializeRecord();
        for (auto [name, value] :
             {std::pair{"Type", c.type}, std::pair{"Due_Date", c.due}, std::pair{"Start_Time", c.start},
              std::pair{"End_Time", c.end}, std::pair{"User_ID", "ANNA"}, std::pair{"Desc", "Call"}})
            cal.rec()->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(cal.addRecordPF());
        const std::vector<std::string> want = {"session",
                                               "version",
                                               "login",
                                               "owner:anna.gw",
                                               "collection",
                                               "new:GW.MESSAGE.APPOINTMENT",
                                               "start:" + ole(c.wantStart),
                                               "end:" + ole(c.wantEnd),
                                               "subject:Call",
                                               "body:",
                                               "id"};
        EXPECT_EQ(api_.world.calls, want);
    }
}

TEST_F(KQGWLinkTest, ASecuredClientsEntryIsSentWithoutItsTexts) {
    KQCalFileObj cal(0, 0);
    // The fixture's user is privileged, so it is the client that decides whether the texts are
    // withheld, not who saves the record. The appointment itself is still sent.
    add(cal, {{"Type", "E"},
              {"User_ID", "BOB"},
              {"Client_ID", "200"},
              {"Desc", "Settlement"},
              {"Comments", "terms"}});
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "subject:DK Secure Record"),
              api_.world.calls.end());
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "body:"), api_.world.calls.end());
    // Without a description the subject starts at the client.
    api_.world.calls.clear();
    // The " -- " stands between description and client, so it goes too when there is no
    // description.
    add(cal, {{"Type", "E"}, {"User_ID", "BOB"}, {"Client_ID", "100"}});
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "subject:(100) Acme Ltd"),
              api_.world.calls.end());
}

TEST_F(KQGWLinkTest, AnUpdateSendsTheFieldsAgainToTheLinkedEntry) {
    KQCalFileObj cal(0, 0);
    const uint32_t seq =
        add(cal, {{"Type", "E"}, {"User_ID", "ANNA"}, {"Due_Date", "03/10/2026"}, {"Desc", "A"}});
    api_.world.calls.clear();
    ASSERT_TRUE(update(cal, {{"Desc", "B"}}));
    // The update opens a session of its own and looks for "E1", which is IntegID without its "GW".
    // The calendar collection is not asked for, as it is when an entry is created. The view comes
    // before the fields, and afterFields comes before the private marker.
    const std::vector<std::string> want = {"session",
                                           "version",
                                           "login",
                                           "owner:anna.gw",
                                           "find:E1",
                                           "appointmentView",
                                           "start:" + ole(46091.0),
                                           "end:" + ole(46091.0),
                                           "subject:B",
                                           "body:",
                                           "afterFields",
                                           "private:0",
                                           "id"};
    EXPECT_EQ(api_.world.calls, want);
    EXPECT_EQ(stored(cal, seq, "IntegID"), "GWE1");
    // The entry is gone in GroupWise: one message, the record keeps its link.
    api_.world.entries.clear();
    ASSERT_TRUE(cal.readSeqNo(seq));
    ASSERT_TRUE(update(cal, {{"Desc", "C"}}));
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text, "Could not update GroupWise calendar entry.");
    EXPECT_EQ(stored(cal, seq, "IntegID"), "GWE1");
}

TEST_F(KQGWLinkTest, ATypeChangeReplacesTheEntryAndAnOwnerChangeRemovesTheOldOwnersOne) {
    KQCalFileObj cal(0, 0);
    const uint32_t seq = add(cal, {{"Type", "T"}, {"User_ID", "ANNA"}, {"Due_Date", "03/10/2026"}});
    ASSERT_EQ(api_.world.entries, (std::set<std::string>{"E1"}));
    api_.world.calls.clear();
    // The entry class is chosen when an entry is created, so turning a task into an appointment
    // takes a deletion and a new entry: E1 goes, E2 comes, and IntegID follows.
    ASSERT_TRUE(update(cal, {{"Type", "E"}, {"Start_Time", "9:00"}, {"End_Time", "9:30"}}));
    EXPECT_EQ(api_.world.entries, (std::set<std::string>{"E2"}));
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "delete:E1"),
              api_.world.calls.end());
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "new:GW.MESSAGE.APPOINTMENT"),
              api_.world.calls.end());
    EXPECT_EQ(stored(cal, seq, "IntegID"), "GWE2");

    api_.world.calls.clear();
    ASSERT_TRUE(update(cal, {{"User_ID", "BOB"}}));
    // The old owner's entry is deleted in the old owner's account, the new one
    // made in the new owner's.
    const auto& calls = api_.world.calls;
    const auto del = std::find(calls.begin(), calls.end(), "delete:E2");
    ASSERT_NE(del, calls.end());
    // Searches only the calls before the deletion; find returns del when nothing matches, hence
    // the comparison with del and not with the end. The next check searches from the deletion
    // onwards for the new owner.
    EXPECT_NE(std::find(calls.begin(), del, "owner:anna.gw"), del);
    EXPECT_NE(std::find(del, calls.end(), "owner:bob.gw"), calls.end());
    EXPECT_EQ(api_.world.entries, (std::set<std::string>{"E3"}));
    EXPECT_EQ(stored(cal, seq, "IntegID"), "GWE3");
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(KQGWLinkTest, AnIdentifierWithoutTheMarkIsNotLinked) {
    KQCalFileObj cal(0, 0);
    // With the link off, the add sends nothing and "XE9" is stored as given, not replaced by the
    // identifier of a new entry.
    globalsKQ().gvGroupWiseOn = 0;
    const uint32_t seq = add(cal, {{"Type", "E"}, {"User_ID", "ANNA"}, {"IntegID", "XE9"}});
    globalsKQ().gvGroupWiseOn = 1;
    ASSERT_TRUE(cal.readSeqNo(seq));
    ASSERT_TRUE(cal.lockRecord(0));
    ASSERT_TRUE(cal.deleteRecord());
    cal.unlockRecord();
    EXPECT_TRUE(api_.world.calls.empty());  // nothing to delete

    globalsKQ().gvGroupWiseOn = 0;
    const uint32_t other = add(cal, {{"Type", "E"}, {"User_ID", "ANNA"}, {"IntegID", "XE9"}});
    globalsKQ().gvGroupWiseOn = 1;
    ASSERT_TRUE(cal.readSeqNo(other));
    ASSERT_TRUE(update(cal, {{"Desc", "now linked"}}));
    EXPECT_NE(std::find(api_.world.calls.begin(), api_.world.calls.end(), "new:GW.MESSAGE.APPOINTMENT"),
              api_.world.calls.end());
    // The foreign identifier is overwritten. The number is E1 because neither add nor the deletion
    // above created an entry.
    EXPECT_EQ(stored(cal, other, "IntegID"), "GWE1");
}

TEST_F(KQGWLinkTest, AnUnknownOwnerIsNotSent) {
    KQCalFileObj cal(0, 0);
    add(cal, {{"Type", "E"}, {"User_ID", "ZED"}});
    // ZED has no user record, so the lookup answers the text "-1" and the link stops before it
    // even creates a session.
    EXPECT_TRUE(api_.world.calls.empty());
    EXPECT_EQ(getGWUserMapping("ANNA"), "anna.gw");
    EXPECT_EQ(getGWUserMapping("ZED"), "-1");
}

TEST_F(KQGWLinkTest, WithoutGroupWiseOneMessageSwitchesTheLinkOff) {
    setGroupWiseApi(nullptr);  // the inert GroupWise of this system
    KQCalFileObj cal(0, 0);
    // add itself expects success: the record is saved although GroupWise cannot be reached.
    const uint32_t seq = add(cal, {{"Type", "E"}, {"User_ID", "ANNA"}});
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(
        ui_.messages()[0].text,
        "Could not create GroupWise session.  GroupWise integration will be disabled for this session.");
    EXPECT_EQ(globalsKQ().gvGroupWiseOn, 0);
    EXPECT_EQ(stored(cal, seq, "IntegID"), "");
    // No later call: the fake sees nothing even once installed again.
    setGroupWiseApi(&api_);
    add(cal, {{"Type", "E"}, {"User_ID", "ANNA"}});
    ASSERT_TRUE(update(cal, {{"Desc", "x"}}));
    EXPECT_TRUE(api_.world.calls.empty());
    // With the switch off the two later writes do not try for a session, so the failure is not
    // announced a second time.
    EXPECT_EQ(ui_.messages().size(), 1u);
}

}  // namespace
}  // namespace practicetest
