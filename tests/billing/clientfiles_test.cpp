// The billing files kept per client: notes and secured-client pairs found by
// client and type or user, locked through the client file, judged by their
// client id, and kept in step with their practice-management copies (only
// client notes; never another client's copy).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/note.h"
#include "billing/secclnt.h"
#include "billing/wbfilemgr.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "records/auditfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

class ClientFilesTest : public BillingFolderTest {
protected:
    // The user has to be set before a pairs file is opened, because that file keeps the user it
    // finds at its open. The id format is only saved here; tests that need a particular one set it
    // themselves.
    void SetUp() override {
        BillingFolderTest::SetUp();
        gv->gvUserId = "JANE";
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        savedWB_ = globalsWB();
        StandInClient clients;
        ASSERT_TRUE(clients.add("100.01", "Smith"));
        ASSERT_TRUE(clients.add("20.05", "Jones"));
    }
    // Both install switches go back to 0 because the mirror tests leave them on. The billing
    // globals are restored as one whole copy, which covers whichever members a test changed.
    void TearDown() override {
        gv->gvWBInstalled = 0;
        gv->gvKQInstalled = 0;
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // The two switches are set together, so a test has both products installed or neither.
    static void mirroring(bool on) {
        gv->gvWBInstalled = on ? 1 : 0;
        gv->gvKQInstalled = on ? 1 : 0;
    }
    // The result is returned rather than asserted, so that a test can also expect a refusal. The
    // type is set last, after the record has been emptied and filled.
    static bool addNote(NoteFileObj& notes, const char* client, char type, const char* text) {
        notes.rec()->initializeRecord();
        setValues(*notes.rec(), {{"CLIENT_ID", client}, {"DESC", text}});
        notes.noteRec()->setRecordType(type);
        return notes.addRecordPF();
    }
    // Lists the file id of each row in the sync audit file. An empty list means either that the
    // file was never made or that it has no rows.
    std::vector<std::string> auditFileIds() {
        std::vector<std::string> out;
        // Asked first so that no open is tried on a file that does not exist.
        if (!testsupport::existsNative(native("w9synckq.dat"))) return out;
        AuditFileObj audit("w9synckq", w9FileManager().getAuditFileDef(0), 0);
        audit.setIndex(0);
        // With no current record, the stepping below starts from the beginning of the index.
        audit.clearRecord();
        while (audit.stepRecord(2)) out.push_back(audit.auditRec()->fileId().cvtToStr());
        return out;
    }

    char savedLetter_ = 'N';
    int32_t savedDecimals_ = 2;
    GlobalVarsWB savedWB_;
};

// ---------------------------------------------------------------- notes

TEST_F(ClientFilesTest, NotesAreFoundByClientAndTypeOneOfEachTypePerClient) {
    ClientFileObj clients(0);
    NoteFileObj notes(&clients, 0);
    ASSERT_TRUE(notes.isOpen());
    ASSERT_TRUE(addNote(notes, "100.01", 'N', "Call before billing"));
    ASSERT_TRUE(addNote(notes, "100.01", 'B', "Thank you for your business"));
    // Client and type together must be unique: 100.01 already has an 'N' note, so a second is
    // refused, while its 'B' note was accepted.
    EXPECT_FALSE(addNote(notes, "100.01", 'N', "A second client note"));
    ClientIdFld smith("100.01");
    ClientIdFld jones("20.05");
    struct Case {
        ClientIdFld* client;
        char type;
        int found;
        const char* text;
    };
    // Each miss lacks one half of the key: Smith has notes but none of type 'I', and 'N' exists
    // but not for Jones.
    const Case cases[] = {
        {&smith, 'N', 1, "Call before billing"},
        {&smith, 'B', 1, "Thank you for your business"},
        {&smith, 'I', 0, nullptr},
        {&jones, 'N', 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        EXPECT_EQ(notes.searchType(*c.client, c.type), c.found);
        if (c.found) {
            EXPECT_EQ(textOf(*notes.rec(), "DESC"), c.text);
        }
    }
    // By type alone: the client file's current client.
    EXPECT_EQ(notes.searchType('N'), 0);  // no current client yet
    ASSERT_TRUE(clients.searchClient(smith));
    EXPECT_EQ(notes.searchType('B'), 1);
    EXPECT_EQ(textOf(*notes.rec(), "DESC"), "Thank you for your business");
    ASSERT_TRUE(clients.searchClient(jones));
    EXPECT_EQ(notes.searchType('B'), 0);
    // Notes cannot be found by client id alone, even though 100.01 has two of them.
    EXPECT_FALSE(notes.searchMain("100.01"));
    // Neither the misses nor the refused duplicate count as errors to report.
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientFilesTest, ANoteLocksThroughItsClientsRecord) {
    ClientFileObj clients(0);
    NoteFileObj notes(&clients, 0);
    ASSERT_TRUE(addNote(notes, "100.01", 'N', "note"));
    // Kept so that the same note can be read again, and then asked for by number once it has been
    // deleted.
    const uint32_t seqNo = notes.getCurrSeqNo();
    int result = 0;
    ASSERT_TRUE(notes.lockRecord(0, &result));
    EXPECT_EQ(result, CT_LOCKED);
    EXPECT_TRUE(notes.isRecordLocked(0));
    EXPECT_TRUE(clients.isRecordLocked(0));  // the client's record holds the lock
    // No test step searched the client file; locking the note is what made its client current
    // there.
    EXPECT_EQ(textOf(*clients.rec(), "Client_ID"), textOf(*notes.rec(), "CLIENT_ID"));
    notes.unlockRecord();
    EXPECT_FALSE(clients.isRecordLocked(0));

    // A note gone: result 4, no lock.
    ASSERT_TRUE(notes.readSeqNo(seqNo));
    ASSERT_TRUE(notes.deleteRecord());
    // Cleared so that the code checked below must come from this call and not from the earlier
    // successful lock.
    result = 0;
    EXPECT_FALSE(notes.lockRecord(0, &result, seqNo));
    EXPECT_EQ(result, CT_LOCK_GONE);
    EXPECT_FALSE(clients.isRecordLocked(0));

    // Mode 2 answers locked at once, even with no client file.
    NoteFileObj alone(nullptr, 0);
    EXPECT_TRUE(alone.isRecordLocked(2));
    EXPECT_FALSE(alone.isRecordLocked(0));
}

TEST_F(ClientFilesTest, NotesKeyTheirSyncByTheUpperCaseClientAndJudgeTheirClientIds) {
    // The 'A' format lets ids hold letters, without which upper and lower case would make no
    // difference here.
    ClientIdFld::setStaticVars('A', 2);
    NoteFileObj notes(nullptr, 0);
    ASSERT_TRUE(addNote(notes, "abc.1", 'N', "lower"));
    std::string lower;
    notes.getSyncKey(&lower);
    EXPECT_EQ(lower, "ABC.1");
    const std::string mixed = "Abc.1";
    // The comparison itself minds case: "ABC.1" and "Abc.1" differ. Both sides therefore have to
    // be put in upper case, as getSyncKey does, before they are compared.
    EXPECT_NE(notes.syncKeyCompare(reinterpret_cast<const uint8_t*>(lower.c_str()),
                                   reinterpret_cast<const uint8_t*>(mixed.c_str())),
              0);
    EXPECT_EQ(notes.syncKeyCompare(reinterpret_cast<const uint8_t*>(lower.c_str()),
                                   reinterpret_cast<const uint8_t*>(lower.c_str())),
              0);
    // The description and the search key keep the id as it was typed; only the sync key is in
    // upper case.
    EXPECT_EQ(notes.mainKeyDesc(), "Notes for Client ID: abc.1");
    EXPECT_EQ(notes.mirSrchKey(), "abc.1");

    // Built from a journal record: always a client note.
    CtRecObj journal(notes.noteRec()->getFileDef() == nullptr ? *notes.fileDef() : *notes.fileDef());
    journal.initializeRecord();
    setValues(journal, {{"CLIENT_ID", "xyz.2"}, {"RECORD_TYPE", "B"}, {"DESC", "from the journal"}});
    // The journal record carries type "B", yet the note comes out as 'N'. The two files use their
    // own type letters, so the journal's letter must not be copied across.
    EXPECT_EQ(notes.newRecord(journal), 1);
    EXPECT_EQ(notes.noteRec()->getRecordType(), 'N');
    EXPECT_EQ(textOf(*notes.rec(), "DESC"), "from the journal");

    // The bad-record hook.
    ClientIdFld::setStaticVars('N', 2);
    // The id check goes by these globals, so they are set to agree with the id format chosen just
    // above.
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 2;
    // At stage 1 the answer 1 means that the file takes part in the check.
    EXPECT_EQ(notes.delBadData(1, 0), 1);
    struct Case {
        const char* id;
        int bad;
    };
    // With two decimals required, "100.01" passes, "100.1" has one digit too few, and "12x.01" has
    // a letter in a numeric id.
    for (const Case& c : {Case{"100.01", 0}, Case{"100.1", 1}, Case{"12x.01", 1}}) {
        notes.rec()->fldRef("CLIENT_ID").cvtFromStr(c.id);
        // Stored as given, the way a damaged file holds it.
        std::memset(notes.rec()->buffer() + notes.fileDef()->getFldDef("CLIENT_ID")->offset, 0, 13);
        // The bytes are written straight into the 13-byte field, because cvtFromStr formats an id
        // on its way in and could turn a short one such as "100.1" into a valid one.
        std::memcpy(notes.rec()->buffer() + notes.fileDef()->getFldDef("CLIENT_ID")->offset, c.id,
                    std::strlen(c.id));
        EXPECT_EQ(notes.delBadData(2, 0), c.bad) << c.id;
    }
    std::ostringstream log;
    // The record from the last case is still in the buffer, so "12x.01" is the id that is logged,
    // right-aligned to 13 characters.
    EXPECT_EQ(notes.delBadData(3, log), 0);
    EXPECT_EQ(log.str(), "Note File: Invalid Record has been deleted.  Client ID =        12x.01\n");
    EXPECT_EQ(notes.delBadData(4, 0), 0);
}

// ---------------------------------------------------------------- secured clients

TEST_F(ClientFilesTest, SecuredPairsKeepTheUserScrambledAndAreFoundByThePlainId) {
    SecClntFileObj pairs(nullptr, 0);
    ASSERT_TRUE(pairs.isOpen());
    for (const auto& [client, user] : std::vector<std::pair<const char*, const char*>>{
             {"100.01", "JANE"}, {"100.01", "BOB"}, {"20.05", "BOB"}}) {
        pairs.rec()->initializeRecord();
        setValues(*pairs.rec(), {{"CLIENT_ID", client}, {"USER_ID", user}});
        ASSERT_TRUE(pairs.addRecordPF());
    }
    pairs.rec()->initializeRecord();
    setValues(*pairs.rec(), {{"CLIENT_ID", "20.05"}, {"USER_ID", "BOB"}});
    // The same client and user are already stored, so the pair is refused although the id is held
    // in scrambled form.
    EXPECT_FALSE(pairs.addRecordPF());  // the pair once only

    // The record holds the id scrambled; the field shows it plain.
    ClientIdFld smith("100.01");
    ASSERT_EQ(pairs.searchClient(smith, "BOB"), 1);
    EXPECT_EQ(textOf(*pairs.rec(), "USER_ID"), "BOB");
    const FldDefObj* userFld = pairs.fileDef()->getFldDef("USER_ID");
    EXPECT_EQ(userFld->length, 9);
    // Exactly nine bytes are taken from the field's place in the buffer, past the field's own
    // conversion. Giving the length keeps any zero bytes in the copy.
    const std::string stored(reinterpret_cast<const char*>(pairs.rec()->buffer()) + userFld->offset, 9);
    EXPECT_EQ(stored.find("BOB"), std::string::npos);
    // An empty field would also lack "BOB", so this makes sure that something was stored.
    EXPECT_NE(stored[0], '\0');
    EXPECT_EQ(pairs.fileDef()->fileDesc, globalsWB().gvClientPrompt + " Security");
    EXPECT_EQ(pairs.delBadData(1, 0), 0);  // pairs take no part in the bad-record removal

    ClientIdFld jones("20.05");
    struct Case {
        ClientIdFld* client;
        const char* user;  // null: the user current at the open
        int found;
    };
    // A null user stands for JANE, who was current when the file was opened: she has 100.01 but
    // not 20.05. User ids are matched by case, so "bob" finds nothing.
    const Case cases[] = {
        {&smith, nullptr, 1}, {&jones, nullptr, 0}, {&jones, "BOB", 1},
        {&jones, "JANE", 0},  {&smith, "bob", 0},
    };
    gv->gvUserId = "BOB";  // a later change of user is not seen by an open file
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client->cvtToStr()) + "/" + (c.user ? c.user : "(current)"));
        EXPECT_EQ(pairs.searchClient(*c.client, c.user), c.found);
        // A failed search must also drop the record found by the one before it.
        EXPECT_EQ(pairs.hasCurrent(), c.found == 1);
    }
    // A new file object takes the new user.
    SecClntFileObj asBob(nullptr, 0);
    EXPECT_EQ(asBob.searchClient(jones), 1);
    // Opened raw it knows no user: nothing without one.
    SecClntFileObj raw(nullptr, CT_OPEN_RAW);
    EXPECT_EQ(raw.searchClient(smith), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientFilesTest, TheSecureClientCacheHoldsTheUsersClientsInUpperCase) {
    ClientIdFld::setStaticVars('A', 2);
    {
        // The block closes the pairs file before the cache is asked, so the cache has to read the
        // pairs from the stored file.
        SecClntFileObj pairs(nullptr, 0);
        for (const auto& [client, user] : std::vector<std::pair<const char*, const char*>>{
                 {"Smith.1", "JANE"}, {"jones.2", "JANE"}, {"Brown.3", "BOB"}, {"ALLEN.4", "JANE"}}) {
            pairs.rec()->initializeRecord();
            setValues(*pairs.rec(), {{"CLIENT_ID", client}, {"USER_ID", user}});
            ASSERT_TRUE(pairs.addRecordPF());
        }
    }
    WBSecureClientCache cache;
    struct Case {
        const char* client;
        const char* user;
        bool valid;
    };
    // Stored ids are turned to upper case and then matched exactly, so "Smith.1" is held as
    // "SMITH.1" and the mixed-case question fails. Brown.3 belongs to BOB alone and is refused to
    // JANE.
    const Case cases[] = {
        {"SMITH.1", "JANE", true},  {"JONES.2", "JANE", true}, {"ALLEN.4", "JANE", true},
        {"Smith.1", "JANE", false},  // the client check asks in upper case
        {"BROWN.3", "JANE", false}, {"BROWN.3", "BOB", true},  {"SMITH.1", "BOB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.isValid(c.client, c.user), c.valid) << c.client << "/" << c.user;
    ASSERT_NE(cache.userCache("JANE"), nullptr);
    // Three of the four stored pairs are JANE's; BOB's is not counted in her list.
    EXPECT_EQ(cache.userCache("JANE")->count(), 3);
    // The cache above was a local one. The function must hand out one shared object, or freeing a
    // user's list through it would not reach other callers.
    EXPECT_EQ(&getWBSecureClientCache(), &getWBSecureClientCache());
}

// ---------------------------------------------------------------- mirrors

TEST_F(ClientFilesTest, OnlyClientNotesReachTheJournalAndAnotherClientsRecordIsLeftAlone) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring(true);
    {
        // Another client's note is put in the journal first, so that the deletes below have a
        // record they could wrongly remove. The block closes this open before the note file is
        // used.
        auto journal = practice.open("KQTIMER");
        ASSERT_TRUE(journal->add({{"Record_Type", "B"}, {"Client_ID", "20.05"}, {"Desc", "Jones's note"}}));
    }
    NoteFileObj notes(nullptr, 0);
    for (const char type : {'I', 'B', 'E'}) ASSERT_TRUE(addNote(notes, "100.01", type, "not carried"));
    // These three types do not even cause the journal to be opened.
    EXPECT_TRUE(practice.opened.empty());
    ASSERT_TRUE(addNote(notes, "100.01", 'N', "Smith's note"));
    // The note file opened a client file of its own for the lock.
    EXPECT_TRUE(notes.ownsClientFile());
    auto journal = practice.open("KQTIMER");
    // An 'N' note is kept in the journal as record type "B", which is not the billing file's own
    // 'B' type.
    ASSERT_TRUE(journal->find({{"Record_Type", "B"}, {"Client_ID", "100.01"}}));
    EXPECT_EQ(journal->get("Desc"), "Smith's note");

    ClientIdFld smith("100.01");
    ASSERT_EQ(notes.searchType(smith, 'N'), 1);
    // The note is locked for the change and released afterwards; the changed text must reach the
    // journal through updateRecord alone.
    ASSERT_TRUE(notes.lockRecord(0));
    notes.rec()->fldRef("DESC").cvtFromStr("Changed");
    ASSERT_TRUE(notes.updateRecord());
    notes.unlockRecord();
    ASSERT_TRUE(journal->find({{"Record_Type", "B"}, {"Client_ID", "100.01"}}));
    EXPECT_EQ(journal->get("Desc"), "Changed");

    // The journal's client note has the letter "B" as well, so a delete that went by the letter
    // would take the wrong record.
    ASSERT_EQ(notes.searchType(smith, 'B'), 1);
    ASSERT_TRUE(notes.deleteRecord());  // a statement note: the journal keeps Smith's client note
    EXPECT_TRUE(journal->find({{"Record_Type", "B"}, {"Client_ID", "100.01"}}));
    ASSERT_EQ(notes.searchType(smith, 'N'), 1);
    // Deleting the client note removes Smith's journal record, while the one for 20.05 must still
    // be there with its text unchanged.
    ASSERT_TRUE(notes.deleteRecord());
    EXPECT_FALSE(journal->find({{"Record_Type", "B"}, {"Client_ID", "100.01"}}));
    ASSERT_TRUE(journal->find({{"Record_Type", "B"}, {"Client_ID", "20.05"}}));
    EXPECT_EQ(journal->get("Desc"), "Jones's note");
    EXPECT_TRUE(auditFileIds().empty());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientFilesTest, SecuredPairsReachThePracticeCopyAndTheirKeyTextFindsThemAgain) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring(true);
    ClientFileObj clients(0);
    SecClntFileObj pairs(&clients, 0);
    pairs.rec()->initializeRecord();
    setValues(*pairs.rec(), {{"CLIENT_ID", "100.01"}, {"USER_ID", "BOB"}});
    ASSERT_TRUE(pairs.addRecordPF());
    // A client file was supplied, so the pairs file uses that one and does not open its own.
    EXPECT_FALSE(pairs.ownsClientFile());
    auto copy = practice.open("KQSECCAS");
    // The practice side is asked for the plain user id, although the billing record keeps it
    // scrambled.
    ASSERT_TRUE(copy->find({{"Client_ID", "100.01"}, {"User_ID", "BOB"}}));
    EXPECT_EQ(pairs.mainKeyDesc(), "Client: " + textOf(*pairs.rec(), "CLIENT_ID") + "  User: BOB");
    const std::string key = pairs.mirSrchKey();
    // The key is the formatted client id, a comma and the plain user id. searchMirrorFile has to
    // be able to take that text apart again.
    EXPECT_EQ(key, textOf(*pairs.rec(), "CLIENT_ID") + ",BOB");
    pairs.openMirrorFile(0);
    EXPECT_EQ(pairs.searchMirrorFile(0, key), 1);
    // The client is right but the user is not, so both halves of the key have to match.
    EXPECT_EQ(pairs.searchMirrorFile(0, std::string(" 100.01,JANE")), 0);
    pairs.closeMirrorFile(0);

    ASSERT_TRUE(pairs.deleteRecord());
    EXPECT_FALSE(copy->find({{"Client_ID", "100.01"}, {"User_ID", "BOB"}}));
    EXPECT_TRUE(auditFileIds().empty());
}

TEST_F(ClientFilesTest, WithoutRecordLocksNoClientFileIsOpenedForAMirroredWrite) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    mirroring(true);
    // Set before the note file is opened. With no locks to take, the file has no need of a client
    // file.
    gv->gvExclusiveTask = 1;  // the conversion's exclusive task: no record locks
    NoteFileObj notes(nullptr, 0);
    ASSERT_TRUE(addNote(notes, "100.01", 'N', "during the conversion"));
    EXPECT_FALSE(notes.ownsClientFile());
    EXPECT_EQ(notes.clientFile(), nullptr);
    auto journal = practice.open("KQTIMER");
    // Skipping the lock must not skip the mirroring: the note still arrives in the journal.
    EXPECT_TRUE(journal->find({{"Record_Type", "B"}, {"Client_ID", "100.01"}}));
    // TearDown does not restore this switch, so the test puts it back itself.
    gv->gvExclusiveTask = 0;
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
