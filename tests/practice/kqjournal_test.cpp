// The journal file: its layout and indexes, the status kept from the fee
// link, the time-span rule, the billing-note search and the billing-note
// mirror.
#include <gtest/gtest.h>

#include "kqfile_checks.h"
#include "platform/clock.h"
#include "practice/kqjournal.h"
#include "practice/kqstart.h"
#include "practice_fixtures.h"
#include "records/dateflds.h"

namespace practicetest {
namespace {

// Index numbers passed to setIndex, so each name must keep the position its index has in the
// journal's definition. They run from 1 to 8; a name inserted in the middle would shift all those
// after it.
enum JournalIndex {
    kClientDate = 1,
    kClient,
    kUserUpdating,
    kTypeClient,
    kFeeLinked,
    kTimerOnly,
    kStatus,
    kClientType
};

class KQJournalTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // The clock stands at 10:37:42.250, off the whole minute, so a default time that kept the
        // seconds would differ from the 10:37 the first test expects.
        clock_.setLocalTime(platform::LocalTime{2026, 3, 0, 14, 10, 37, 42, 250});
        addClient("100", false, false);
        addClient("101", false, false);
    }

    // Adds a freshly initialized record and leaves it current, so callers can read or lock it
    // straight after. The check is EXPECT because ASSERT needs a function returning void; the
    // sequence number is returned even when the add failed.
    uint32_t add(KQTimerFileObj& file, const char* type, const char* client, long feeSeqNo,
                 const char* userUpdating = "") {
        CtRecObj& r = *file.rec();
        r.initializeRecord();
        r.fldRef("Record_Type").cvtFromStr(type);
        r.fldRef("Client_ID").cvtFromStr(client);
        r.fldRef("Fee_SeqNo").cvtFromStr(std::to_string(feeSeqNo).c_str());
        r.fldRef("User_Updating").cvtFromStr(userUpdating);
        r.fldRef("Desc").cvtFromStr((std::string("entry ") + type).c_str());
        EXPECT_TRUE(file.addRecordPF());
        return file.getCurrSeqNo();
    }
};

TEST_F(KQJournalTest, ANewRecordIsANoteOfTheUserTodayAtTheWholeMinute) {
    KQTimerFileObj journal(0);
    ASSERT_TRUE(journal.isOpen());
    ASSERT_NE(journal.timerRec(), nullptr);
    journal.rec()->initializeRecord();
    EXPECT_EQ(text(*journal.rec(), "Record_Type"), "N");
    EXPECT_EQ(text(*journal.rec(), "User_ID"), "ANNA");
    EXPECT_EQ(text(*journal.rec(), "Date"), "03/14/2026");
    // 637 minutes times 60000 is 38220000 milliseconds; the clock's 42.250 seconds are dropped.
    EXPECT_EQ(static_cast<TimeFld&>(journal.rec()->fldRef("Time")).getMilliseconds(),
              (10u * 60 + 37) * 60000u);
    EXPECT_TRUE(journal.fileDef()->hugeFileSw);
    EXPECT_EQ(journal.fileDef()->fileDesc, "Journal");
}

// The four records fall on different sides of the index conditions, and an update then moves one
// across them. Membership is compared as sets of sequence numbers, so key order plays no part.
TEST_F(KQJournalTest, EachIndexHoldsTheRecordsOfItsConditionAlsoAfterAnUpdateAcrossIt) {
    uint32_t timer, note, billing, phone;
    {
        KQTimerFileObj journal(0);
        timer = add(journal, "T", "100", 0, "BOB");
        note = add(journal, "N", "101", 12);
        billing = add(journal, "B", "100", 0);
        // A phone entry with fee number -1 counts as a timer but is neither linked to a fee nor
        // unbilled, which separates kTimerOnly from kStatus.
        phone = add(journal, "P", "101", -1);
    }
    const std::set<uint32_t> all{timer, note, billing, phone};
    {
        KQTimerFileObj journal(0);
        for (int k : {kClientDate, kClient, kTypeClient, kClientType})
            EXPECT_EQ(seqNosOn(journal, k), all) << k;
        EXPECT_EQ(seqNosOn(journal, kUserUpdating), (std::set<uint32_t>{timer}));
        EXPECT_EQ(seqNosOn(journal, kFeeLinked), (std::set<uint32_t>{note}));
        EXPECT_EQ(seqNosOn(journal, kTimerOnly), (std::set<uint32_t>{timer, phone}));
        EXPECT_EQ(seqNosOn(journal, kStatus), (std::set<uint32_t>{timer}));

        // The note becomes an unbilled timer being edited: it leaves the
        // fee-linked index and joins the other three.
        ASSERT_TRUE(journal.readSeqNo(note));
        // The record is locked before its fields change and released after the update; the sets
        // below then show the old index entry removed as well as the new ones added.
        ASSERT_TRUE(journal.lockRecord(0));
        journal.rec()->fldRef("Record_Type").cvtFromStr("T");
        journal.rec()->fldRef("Fee_SeqNo").cvtFromStr("0");
        journal.rec()->fldRef("User_Updating").cvtFromStr("CARL");
        ASSERT_TRUE(journal.updateRecord());
        journal.unlockRecord();
        EXPECT_EQ(seqNosOn(journal, kUserUpdating), (std::set<uint32_t>{timer, note}));
        EXPECT_TRUE(seqNosOn(journal, kFeeLinked).empty());
        EXPECT_EQ(seqNosOn(journal, kTimerOnly), (std::set<uint32_t>{timer, note, phone}));
        EXPECT_EQ(seqNosOn(journal, kStatus), (std::set<uint32_t>{timer, note}));
    }
    expectStoredDefUnchanged("KQSYSTEM\\KQJRNL", std::make_unique<KQTimerFileDefObj>());
    EXPECT_TRUE(handler_.reports.empty());
}

// The status is worked out from the fee number when the record is added: 0 gives U, a positive
// number P and -1 H, for the timer, e-mail and note cases alike. Billing notes stand outside this
// rule.
TEST_F(KQJournalTest, TheStatusFollowsTheFeeLinkOnAddAndUpdate) {
    struct Case {
        const char* type;
        long feeSeqNo;
        const char* status;
    };
    const Case cases[] = {{"T", 0, "U"}, {"T", 12, "P"}, {"T", -1, "H"}, {"E", 3, "P"}, {"N", 0, "U"}};
    KQTimerFileObj journal(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.feeSeqNo));
        add(journal, c.type, "100", c.feeSeqNo);
        EXPECT_EQ(text(*journal.rec(), "Status"), c.status);
    }
    // A billing note loses its user and keeps the status it was given; an
    // update empties the status.
    journal.rec()->initializeRecord();
    journal.rec()->fldRef("Record_Type").cvtFromStr("B");
    journal.rec()->fldRef("Client_ID").cvtFromStr("101");
    journal.rec()->fldRef("Status").cvtFromStr("X");
    ASSERT_TRUE(journal.addRecordPF());
    EXPECT_EQ(text(*journal.rec(), "User_ID"), "");
    EXPECT_EQ(text(*journal.rec(), "Status"), "X");
    ASSERT_TRUE(journal.lockRecord(0));
    ASSERT_TRUE(journal.updateRecord());
    journal.unlockRecord();
    EXPECT_EQ(text(*journal.rec(), "Status"), "");
}

// A span has four parts, start date, start time, end date and end time, with a bar before each and
// one after the last. One span therefore has 5 bars and two have 9. A time may equal the one
// before it but not go back: a second span starting at 9:59 after an end at 10:00 fails.
TEST_F(KQJournalTest, TheTimeSpanListMustHoldWholeOrderedSpans) {
    struct Case {
        const char* list;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"|03/01/2026|9:00|03/01/2026|10:00|", true},   // one span
        {"|03/01/2026|9:00|03/01/2026|10:00", false},   // four bars
        {"|03/01/2026|10:00|03/01/2026|9:00|", false},  // ends before it starts
        {"|03/01/2026|9:00|03/01/2026|10:00|03/01/2026|10:00|03/01/2026|11:00|", true},  // touching spans
        {"|03/01/2026|9:00|03/01/2026|10:00|03/01/2026|9:59|03/01/2026|11:00|", false},  // overlapping
        {"|03/01/2026|9:00|03/01/2026|9:00|", true},                                     // empty span
    };
    KQTimerFileObj journal(0);
    auto& r = *journal.timerRec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string message;
        int code = -1;
        EXPECT_EQ(r.validateFld("Date_Time", c.list, message, code, nullptr), c.valid);
        if (!c.valid) {
            EXPECT_EQ(code, FV_INVALID_FORMAT);
            EXPECT_EQ(message, fldValMsg(FV_INVALID_FORMAT, -1));
            std::string shortMessage;
            // Passing the field instead of null selects a different message for the same code, the
            // one fldValMsg gives for 14 rather than -1.
            EXPECT_FALSE(r.validateFld("Date_Time", c.list, shortMessage, code, &r.fldRef("Date_Time")));
            EXPECT_EQ(shortMessage, fldValMsg(FV_INVALID_FORMAT, 14));
        }
    }
    // Only the field of that exact name has the rule.
    std::string message;
    int code = 0;
    EXPECT_TRUE(r.validateFld("Subject", "|a|b", message, code, nullptr));
}

// The groups are nested: T, P and R are timers, and the fee group adds N and E. B has a text but
// belongs to neither, and the unknown X has an empty text as well.
TEST_F(KQJournalTest, TypeTestsAndTexts) {
    struct Case {
        const char* type;
        bool timer;
        bool timer2Fee;
        const char* text;
    };
    const Case cases[] = {{"T", true, true, "Timer"},    {"P", true, true, "Phone"},
                          {"R", true, true, "Research"}, {"N", false, true, "Note"},
                          {"E", false, true, "E-mail"},  {"B", false, false, "Vanto"},
                          {"X", false, false, ""}};
    KQTimerFileObj journal(0);
    auto& r = *journal.timerRec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        r.fldRef("Record_Type").cvtFromStr(c.type);
        std::string m1, m2;
        EXPECT_EQ(r.isTimerType(&m1), c.timer);
        EXPECT_EQ(r.isTimer2FeeType(&m2), c.timer2Fee);
        EXPECT_EQ(m1, c.timer ? "" : "Timer, Phone, and Research");
        EXPECT_EQ(m2, c.timer2Fee ? "" : "Timer, Phone, Research, Note, and E-mail");
        EXPECT_EQ(r.recordTypeText(), c.text);
    }
    r.fldRef("Record_Type").cvtFromStr("P");
    r.fldRef("Desc").cvtFromStr(std::string(120, 'd').c_str());
    // A description of 120 characters is cut to 97 plus three dots, 100 in all.
    EXPECT_EQ(r.recInfoMsg(), "\r\nRecord Type: Phone\r\nDescription: " + std::string(97, 'd') + "...\r\n");
}

TEST_F(KQJournalTest, UpdatingAPhoneCallWithoutDateTakesTheFirstMomentOfItsSpans) {
    // A timed entry takes it; a note keeps its empty date and time.
    for (const auto& [type, takes] : {std::pair{"P", true}, std::pair{"N", false}}) {
        SCOPED_TRACE(type);
        KQTimerFileObj journal(0);
        add(journal, type, "100", 0);
        CtRecObj& r = *journal.rec();
        ASSERT_TRUE(journal.lockRecord(0));
        // The add filled Date and Time with their defaults, so both are emptied under the lock;
        // otherwise the update would have nothing to fill in from First_Date and First_Time.
        r.fldRef("Date").setEmpty();
        r.fldRef("Time").setEmpty();
        r.fldRef("Date_Time").cvtFromStr("|03/02/2026|8:15|03/02/2026|9:00|");
        r.fldRef("First_Date").cvtFromStr("03/02/2026");
        r.fldRef("First_Time").cvtFromStr("8:15");
        ASSERT_TRUE(journal.updateRecord());
        journal.unlockRecord();
        // Reading the record back from the file makes the checks below apply to the stored values,
        // not to what the update left in memory.
        ASSERT_TRUE(journal.readSeqNo(journal.getCurrSeqNo()));
        EXPECT_EQ(r.fldRef("Date").isEmpty(), !takes);
        EXPECT_EQ(r.fldRef("Time").isEmpty(), !takes);
        if (takes) {
            EXPECT_EQ(text(r, "Date"), "03/02/2026");
            EXPECT_EQ(static_cast<TimeFld&>(r.fldRef("Time")).getMilliseconds(), (8u * 60 + 15) * 60000u);
        }
    }
}

TEST_F(KQJournalTest, TheBillingNoteSearchFindsOnlyTheClientsBillingNote) {
    KQTimerFileObj journal(0);
    add(journal, "T", "100", 0);
    add(journal, "N", "101", 0);
    add(journal, "B", "101", 0);
    // The client index is chosen before the search and must still be current afterwards, so a
    // caller stepping through it does not end up on another index.
    journal.setIndex(kClient);
    // Client 101 also has a plain note, added first, so a match on the client alone could stop at
    // the wrong record.
    EXPECT_EQ(journal.searchW9Case("101"), 1);
    EXPECT_EQ(text(*journal.rec(), "Record_Type"), "B");
    EXPECT_EQ(journal.currentIndex(), kClient);
    // Client 100 has no billing note; the next key of the index is 101's.
    EXPECT_EQ(journal.searchW9Case("100"), 0);
    EXPECT_EQ(journal.searchW9Case("999"), 0);
    // The same search as the billing module reaches it.
    EXPECT_EQ(kqSearchW9Case(journal, "101"), 1);
    EXPECT_EQ(kqSearchW9Case(journal, "100"), 0);
    KeyedFile<KQFileObj> notJournal(0, KQ_FILE_WKFLOW, 0);
    // A file that is not the journal gives 0, even for a client whose billing note the journal
    // does hold.
    EXPECT_EQ(kqSearchW9Case(notJournal, "101"), 0);
    // And through the links the practice layer installs for the billing files.
    KQPracticeLinks links;
    EXPECT_EQ(links.searchW9Case(journal, "101"), 1);
    EXPECT_EQ(links.searchW9Case(journal, "100"), 0);
}

// The billing note file as a practice-management file of its own: client and
// note text as mirror fields.
class FakeNoteLink : public KQBillingNoteLink {
public:
    // Counts the opens and hands ownership of the new file to the caller. A caller that asks for
    // the client file gets an empty pointer.
    std::unique_ptr<SyncFileObj> openNoteFile(std::unique_ptr<CtFileObj>* clients) override {
        ++opens;
        if (clients) clients->reset();
        return std::make_unique<KeyedFile<KQFileObj>>(0, kNoteFileNo,
                                                      KQ_OPEN_NO_SYNC | KQ_OPEN_NO_SIDE_FILES);
    }
    // Records the note type but searches by client alone; the fake file has no type field, so the
    // test can only check which type was asked for.
    bool searchType(SyncFileObj& notes, const std::string& clientId, char noteType) override {
        lastType = noteType;
        return notes.searchMain(clientId.c_str());
    }
    static constexpr int kNoteFileNo = 21;
    int opens = 0;
    char lastType = 0;
};

TEST_F(KQJournalTest, ABillingNoteIsAddedToBillingAndItsDeleteLeavesTheBillingNote) {
    catalog_->areas[0].files.push_back(
        {"W9NOTE", "Note", 0,
         std::make_unique<TableDef>(
             "Note",
             std::vector<FldRow>{
                 {.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x4000},
                 {.name = "Desc", .desc = "Note", .type = MEMOTEXT, .length = 2001, .attribs = 0x4000}},
             std::vector<IdxRow>{{.name = "Client", .desc = "Client", .segs = {{"Client_ID"}}}})});
    FakeNoteLink link;
    // The link and the installed flag are global, so their earlier values are kept here and put
    // back after the inner block has closed the files.
    KQBillingNoteLink* saved = setKQBillingNoteLink(&link);
    const int32_t savedWB = gv->gvWBInstalled;
    gv->gvWBInstalled = 1;
    {
        KQTimerFileObj journal(0);
        add(journal, "B", "100", 0);
        add(journal, "N", "101", 0);  // not a billing note: not mirrored
        KeyedFile<KQFileObj> notes(0, FakeNoteLink::kNoteFileNo, KQ_OPEN_NO_SYNC | KQ_OPEN_NO_SIDE_FILES);
        EXPECT_EQ(notes.recordCount(), 1);
        ASSERT_TRUE(notes.searchMain("100"));
        EXPECT_EQ(text(*notes.rec(), "Desc"), "entry B");

        EXPECT_EQ(journal.mainKeyDesc().rfind("Notes for Client: ", 0), 0u);
        // The mirror search goes by the current record's client, or by the
        // client of a key text given; the current record is 101's.
        journal.openMirrorFile(0);
        // The note for 101 was added last and is still current, while the note file holds only
        // client 100, so the search without a key text finds nothing.
        EXPECT_EQ(journal.searchMirrorFile(0, 0), 0);
        EXPECT_EQ(journal.searchMirrorFile(0, std::string("100")), 1);
        EXPECT_EQ(journal.searchMirrorFile(0, std::string("101")), 0);
        EXPECT_EQ(link.lastType, 'N');
        // Makes client 100's billing note the current record, which the lock and the delete then
        // act on.
        ASSERT_EQ(journal.searchW9Case("100"), 1);
        ASSERT_TRUE(journal.lockRecord(0));
        ASSERT_TRUE(journal.deleteRecord());
        EXPECT_EQ(journal.searchW9Case("100"), 0);
        EXPECT_EQ(notes.recordCount(), 1);
    }
    gv->gvWBInstalled = savedWB;
    setKQBillingNoteLink(saved);
    EXPECT_GE(link.opens, 1);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest
