// The practice-management client file: its layout per profession, the
// record's defaults and rules, the hidden clients, and the update and delete
// rules around billing mirroring and the client-related pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "practice/kqclient.h"
#include "practice_fixtures.h"
#include "records/dateflds.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "records/syncfile.h"
#include "records/textflds.h"

namespace practicetest {
namespace {

// Takes the place of the client-related pass and logs the calls as text, so a test can check
// whether the pass ran and for whom. Client_ID is read from the file's current record during the
// call, so an entry also proves that the file still stood on the right client.
class RecordingPass : public KQCaseRelatedPass {
public:
    // The flags are logged as a decimal number, so securing a client that had no flags gives
    // "flags", the id and 1.
    void headerFlagsChanged(KQCaseFileObj& clients, int32_t flags) override {
        events.push_back("flags " + text(*clients.rec(), "Client_ID") + " " + std::to_string(flags));
    }
    // The delete test compares with the bare "delete" and id, so a pass run while needToSync()
    // still holds gains the word " mirrored" and fails there.
    void clientDeleted(KQCaseFileObj& clients) override {
        // The pass runs with mirroring switched off.
        events.push_back("delete " + text(*clients.rec(), "Client_ID") +
                         (clients.needToSync() ? " mirrored" : ""));
    }
    std::vector<std::string> events;
};

// Answers 0 to a request for a sync task, which the delete code must take as a refusal. With this
// handler set, a billing-mirrored delete that would otherwise succeed is expected to return false.
class RefusingTasks : public SyncTaskHandler {
public:
    int startSyncTask(int32_t) override { return 0; }
    void endSyncTask(int32_t) override {}
};

// Sets up a practice folder with the real client file in it. The profession, product and program
// settings are globals that the code under test reads, so the fixture saves them before a test and
// restores them afterwards; tests may change them freely in between.
class KQClientTest : public PracticeFolderTest {
protected:
    // The base runs first because it makes the catalogue that useRealClient() renews. The globals
    // are saved before they are overwritten, and the profession is set before useRealClient(),
    // since the client layout is built from it.
    void SetUp() override {
        PracticeFolderTest::SetUp();
        saved_[0] = gv->gvProfession;
        saved_[1] = gv->gvWBInstalled;
        saved_[2] = gv->gvTRInstalled;
        saved_[3] = gv->gvProgramId;
        gv->gvPrivilegedUser = 1;
        gv->gvProfession = 'L';
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        gv->gvProgramId = 20;
        useRealClient();
        // The call hands back the pass that was installed before, which TearDown needs in order to
        // restore it.
        previousPass_ = setKQCaseRelatedPass(&pass_);
    }
    // The recorder is a member of this fixture, so the global pointer to it must be taken back
    // before the fixture is destroyed. The hidden ids and the show-all switch are shared state
    // too: left set, they would change what later tests can see in the client file.
    void TearDown() override {
        setKQCaseRelatedPass(previousPass_);
        kqHiddenClientIds().clear();
        kqShowAllClients() = false;
        gv->gvProfession = saved_[0];
        gv->gvWBInstalled = saved_[1];
        gv->gvTRInstalled = saved_[2];
        gv->gvProgramId = saved_[3];
        PracticeFolderTest::TearDown();
    }
    // The client row in place of the fixture's stand-in, its definition made
    // for the current profession.
    void useRealClient() {
        // The first function makes the definition, the second opens the file with the caller's
        // open flags. Replacing the row comes before renewDef(), so that the renewed definition is
        // made by the new function.
        setKQShippedFile(KQ_FILE_CLIENT,
                         {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_CLIENT);
    }
    // Works on the caller's open file, so that file's open flags and the current globals decide
    // whether the new client is mirrored. A failed ASSERT leaves this helper but not the test that
    // called it.
    void add(KQCaseFileObj& clients, const char* id, const char* desc = "") {
        clients.rec()->initializeRecord();
        clients.rec()->fldRef("Client_ID").cvtFromStr(id);
        clients.rec()->fldRef("Desc").cvtFromStr(desc);
        ASSERT_TRUE(clients.addRecordPF());
    }
    // Opens its own file object and walks it from first to last, so the result is what a fresh
    // reader would see: hidden clients are not counted unless the show-all switch is on.
    int count() {
        KQCaseFileObj clients(0);
        int n = 0;
        for (bool more = clients.stepRecord(CT_FIRST); more; more = clients.stepRecord(CT_NEXT)) ++n;
        return n;
    }

    // Events pile up over the whole test, so tests that loop over cases clear them before the step
    // they check.
    RecordingPass pass_;

private:
    // Holds, in order, the profession, the billing switch, the trust accounting switch and the
    // program id. SetUp and TearDown must use the same order.
    int32_t saved_[4] = {};
    KQCaseRelatedPass* previousPass_ = nullptr;
};

// Gives an id in the form the client id field prints it, which is the form text() reads back from
// a record. Expected values and hidden ids go through here so that they don't depend on the typed
// "100" being stored unchanged.
std::string idText(const char* id) {
    ClientIdFld f(id);
    return f.cvtToStr();
}

// Field numbers count from 1. A number without a definition gives an empty name, so a layout that
// is too short shows up as a failed comparison and not as a null pointer.
std::string fieldAt(FileDefObj& def, int no) {
    const FldDefObj* fd = def.getFldDefByDefault(no);
    return fd ? fd->name : "";
}

TEST_F(KQClientTest, TheLayoutFollowsTheProfession) {
    struct Case {
        char profession;
        int fields;
        std::vector<std::pair<int, const char*>> at;
        int reports;
    };
    // The professions share 73 fields. 'L' puts ten more, Style to Verdict, at 65 to 74, which
    // moves Agree_Date from 65 to 75 and Comments from 73 to 83. 'A' leaves the shared numbers
    // alone and appends 28 fields at 74 to 101. 'M' has the shared fields and nothing else, and
    // building its layout makes one report.
    const Case cases[] = {
        {'L',
         83,
         {{1, "Client_ID"},
          {64, "Referred_By"},
          {65, "Style"},
          {74, "Verdict"},
          {75, "Agree_Date"},
          {83, "Comments"}},
         0},
        {'A',
         101,
         {{64, "Referred_By"},
          {65, "Agree_Date"},
          {73, "Comments"},
          {74, "Audit_Comp_Date"},
          {101, "State_ID"}},
         0},
        {'M', 73, {{64, "Referred_By"}, {65, "Agree_Date"}, {73, "Comments"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profession);
        // Cleared for each profession, or the count checked below would include reports from an
        // earlier one.
        handler_.reports.clear();
        gv->gvProfession = c.profession;
        KQCaseFileDefObj def;
        def.staticFileInit();
        EXPECT_EQ(def.fieldCount(), c.fields);
        for (const auto& [no, name] : c.at) EXPECT_EQ(fieldAt(def, no), name) << no;
        ASSERT_EQ(int(handler_.reports.size()), c.reports);
        if (c.reports) {
            EXPECT_EQ(handler_.reports[0].code, 2005);
        }
        EXPECT_EQ(def.indexCount(), 5);
        EXPECT_EQ(def.fileDesc, "Client");
    }
    // The 'M' case, which comes last, leaves its expected report behind.
    handler_.reports.clear();
    gv->gvProfession = 'L';
    KQCaseFileDefObj def;
    def.staticFileInit();
    const FldDefObj* addr1 = def.searchFldName("Addr1");
    ASSERT_NE(addr1, nullptr);
    EXPECT_EQ(addr1->attribs, 0x1800002u);
    // Addr_No 2 reads Name:Addr2_Line1 and 3 reads Name:Addr3_Line1, while any other number except
    // 4 falls back to Name:Addr1_Line1. Number 4, or a secured client whatever its number, takes
    // the client's own Alt_Addr1.
    EXPECT_EQ(addr1->expr,
              "iff$(SECURE_CLIENT OR Addr_No=4, Alt_Addr1, eval$('Name:Addr' + iff$(Addr_No=3, '3', "
              "iff$(Addr_No=2, '2', '1')) + '_Line1'))");
    // The source field holds the name of a contact field: Cellular_Phone in Phone4_Src makes this
    // read Contact:Cellular_Phone. A blank source gives an empty number, but the secured test
    // comes first, so a secured client shows its alternate number even then.
    EXPECT_EQ(def.searchFldName("Phone4")->expr,
              "iff$(SECURE_CLIENT, Alt_Cellular_Phone, iff$(isblank(Phone4_Src), '', eval$('Contact:' + "
              "Phone4_Src)))");
    EXPECT_EQ(def.searchFldName("Name")->attribs, 0x104116u);
    EXPECT_EQ(def.searchFldName("Salutation")->options,
              (std::vector<std::string>{"Dr.", "Miss", "Mr.", "Mrs.", "Ms.", "Prof."}));
    EXPECT_EQ(def.searchFldName("DOB")->linkFld, "Name");
    EXPECT_EQ(def.searchFldName("Prim_Tkpr")->defaultText, "1");
}

TEST_F(KQClientTest, EachProfessionsFileIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    for (char profession : {'L', 'A', 'M'}) {
        SCOPED_TRACE(profession);
        gv->gvProfession = profession;
        useRealClient();
        // Both the remembered definitions and the files on disk must go. With either left over,
        // the next open could work with the previous profession's layout and not create the file
        // from the current one.
        genericFileDefMap().clearAll();
        // Compares the name without its extension, so whatever files make up KQCLIENT are removed
        // together.
        for (const auto& entry : std::filesystem::directory_iterator(native("KQSYSTEM")))
            if (entry.path().stem() == "KQCLIENT") std::filesystem::remove(entry.path());
        // Sets, because the indexes return the same records in different orders and the test is
        // about which records come back, not their order.
        std::set<uint32_t> added;
        std::set<std::string> ids;
        {
            KQCaseFileObj clients(0);
            ASSERT_TRUE(clients.isOpen());
            // By id the rows sort 100, 200, 300, but by search name ADAMS, JONES, SMITH, which is
            // the reverse. The third row has no Name, so an index over Name that skipped blank
            // keys would come up one record short.
            const char* rows[][4] = {{"100", "SMITH", "Brown", "Estate"},
                                     {"200", "JONES", "Adams", "Divorce"},
                                     {"300", "ADAMS", "", "Contract"}};
            for (const auto& row : rows) {
                clients.rec()->initializeRecord();
                clients.rec()->fldRef("Client_ID").cvtFromStr(row[0]);
                clients.rec()->fldRef("Alpha_Search").cvtFromStr(row[1]);
                // Name is normally a link to a contact. With lookup off, the text is taken as it
                // stands and the row needs no contact of that name. The reference cast throws if
                // the layout ever gives Name another field type.
                auto& name = dynamic_cast<RelPtyFld&>(clients.rec()->fldRef("Name"));
                name.isLookup(false);
                name.cvtFromStr(row[2]);
                clients.rec()->fldRef("Desc").cvtFromStr(row[3]);
                clients.rec()->fldRef("AOP").cvtFromStr("ESTATE");
                ids.insert(text(*clients.rec(), "Client_ID"));
                ASSERT_TRUE(clients.addRecordPF());
                // Taken straight after the add, while the new record is still the current one.
                added.insert(clients.getCurrSeqNo());
            }
        }
        // The writing object was closed at the end of its block, so these reads come from what was
        // stored and not from its buffers.
        KQCaseFileObj clients(0);
        // Five is the index count that the layout test requires for all three professions. If an
        // index is added, this loop must grow with it or the new one goes unread.
        for (int k = 1; k <= 5; ++k) {
            SCOPED_TRACE(k);
            clients.setIndex(k);
            std::set<uint32_t> read;
            std::set<std::string> readIds;
            for (bool more = clients.stepRecord(CT_FIRST); more; more = clients.stepRecord(CT_NEXT)) {
                read.insert(clients.getCurrSeqNo());
                readIds.insert(text(*clients.rec(), "Client_ID"));
            }
            EXPECT_EQ(read, added);
            EXPECT_EQ(readIds, ids);
        }
        // The remembered definition is dropped again, and the file is opened by path with no
        // definition given, so the layout compared below is the one kept with the file.
        // DEF_UNCHANGED then means that a later open finds no difference from a freshly built
        // layout.
        genericFileDefMap().clearAll();
        GenericCtFileObj stored("KQSYSTEM\\KQCLIENT", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        KQCaseFileDefObj fresh;
        fresh.staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(fresh), DEF_UNCHANGED);
        EXPECT_EQ(stored.fileDef()->fieldCount(), profession == 'L' ? 83 : profession == 'A' ? 101 : 73);
    }
    handler_.reports.clear();  // the third profession's assertions
}

TEST_F(KQClientTest, ANewRecordTakesTheDefaults) {
    KQCaseFileObj clients(0);
    CtRecObj& r = *clients.rec();
    r.initializeRecord();
    EXPECT_EQ(text(r, "Date_Open"), std::string(DateFld(0).cvtToStr()));
    // These defaults let the computed fields work from the start: Addr_No 1 points at the
    // contact's first address, Phone4_Src makes Phone4 read the contact's Cellular_Phone, and
    // Secure_Client N keeps the alternate values out of use.
    const std::pair<const char*, const char*> expected[] = {
        {"QB_Integration", "Y"},          {"Addr_No", "1"},           {"Email_Addr_No", "1"},
        {"Phone1_Src", "Work_Phone"},     {"Phone2_Src", "Work_Fax"}, {"Phone3_Src", "Home_Phone"},
        {"Phone4_Src", "Cellular_Phone"}, {"Prim_Tkpr", "1"},         {"Category", "1"},
        {"Secure_Client", "N"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(text(r, name), value) << name;
    // With nothing entered, the three labels still appear, each followed by an empty value.
    EXPECT_EQ(clients.caseRec()->recInfoMsg(), "\r\nClient ID: \r\nClient Name: \r\nWork Description: \r\n");
}

TEST_F(KQClientTest, FieldRules) {
    KQCaseFileObj clients(0);
    auto& r = *clients.caseRec();
    r.initializeRecord();
    struct Case {
        const char* field;
        const char* value;
        bool import;
        int code;
    };
    // Forty characters draw code 2 when checked against the alternate address field, where the
    // thirteen of "1 Main Street" pass.
    const std::string longAddress(40, 'a');
    // Code 0 stands for an accepted value. The number rows test the edges: Addr_No runs from 1 to
    // 4, Email_Addr_No stops at 3, and text that isn't a number gets the same code 5 as one out of
    // range. An area of practice may be blank or in lower case but must exist.
    const Case cases[] = {
        {"Addr_No", "4", false, 0},
        {"Addr_No", "1", false, 0},
        {"Addr_No", "0", false, 5},
        {"Addr_No", "5", false, 5},
        {"Addr_No", "x", false, 5},
        {"Email_Addr_No", "3", false, 0},
        {"Email_Addr_No", "4", false, 5},
        {"Phone1_Src", "Home_Phone", false, 0},
        {"Phone3_Src", "Shoe_Phone", false, 7},
        {"AOP", "estate", false, 0},
        {"AOP", "NOWHERE", false, 7},
        {"AOP", "", false, 0},
        // A computed field is checked as its alternate only in import mode.
        {"Addr1", longAddress.c_str(), false, 0},
        {"Addr1", longAddress.c_str(), true, 2},
        {"Addr1", "1 Main Street", true, 0},
        // A contact that is not there yet passes only in import mode.
        {"Name", "NOBODY", false, 6},
        {"Name", "NOBODY", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << "=" << c.value << (c.import ? " import" : ""));
        // One record serves all the cases, so the import switch is set both ways here and never
        // carried over from the case before.
        r.importSw = c.import ? 1 : 0;
        std::string message = "unset";
        // Preset to a value no case expects, so a check that fails without setting its code is
        // caught. After an accepted value neither the code nor the message is looked at.
        int code = -1;
        EXPECT_EQ(r.validateFld(c.field, c.value, message, code, nullptr), c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(code, c.code);
            // An imported value is checked on its alternate's field object: the short form.
            EXPECT_EQ(message, fldValMsg(c.code, c.import ? 14 : -1));
        }
    }
    // With the field object given, the short form of the message.
    r.importSw = 0;
    std::string message;
    int code = 0;
    // The last argument picks the wording: without a field object the cases above expected the
    // form fldValMsg gives for -1, with one it is the form for 14. The final check proves that the
    // two texts differ, since otherwise the one before it would show nothing.
    EXPECT_FALSE(r.validateFld("Addr_No", "9", message, code, r.fldPtr("Addr_No")));
    EXPECT_EQ(message, fldValMsg(5, 14));
    EXPECT_NE(message, fldValMsg(5, -1));
}

TEST_F(KQClientTest, RecordRules) {
    KQCaseFileObj clients(0);
    auto& r = *clients.caseRec();
    struct Case {
        const char* label;
        const char* secure;
        const char* addrNo;
        const char* emailNo;
        const char* name;
        int kind;     // QuickBooks kind in the catalogue settings
        int program;  // the running program
        std::vector<std::string> errors;
    };
    // A secured client may not use address 2 or e-mail address 3, although both numbers pass the
    // field check. The QuickBooks rules need kind 2 and program 2 together: "A:B" passes under
    // program 20, and an empty name passes with kind 1.
    const Case cases[] = {
        {"open client, any numbers", "N", "3", "2", "Brown", 0, 20, {}},
        {"secured, address 2", "Y", "2", "1", "Brown", 0, 20, {"Addr_No:Integer Out of Range."}},
        {"secured, e-mail 3", "Y", "1", "3", "Brown", 0, 20, {"Email_Addr_No:Integer Out of Range."}},
        {"QuickBooks, no name", "N", "1", "1", "", 2, 2, {"Name:QuickBooks requires Name."}},
        {"QuickBooks, colon",
         "N",
         "1",
         "1",
         "A:B",
         2,
         2,
         {"Name:Invalid QuickBooks Name. Colon not allowed."}},
        {"QuickBooks, other program", "N", "1", "1", "A:B", 2, 20, {}},
        {"QuickBooks kind 1", "N", "1", "1", "", 1, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        globalsKQ().quickBooksKind = c.kind;
        // The link is filled in for all the cases, so the kind and the program alone decide
        // whether the QuickBooks rules apply.
        globalsKQ().quickBooksLink = "C:\\Books\\firm.qbw";
        gv->gvProgramId = c.program;
        r.initializeRecord();
        // Client_ID is required, so it is filled in to keep a missing id out of the errors
        // compared below.
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Secure_Client").cvtFromStr(c.secure);
        r.fldRef("Addr_No").cvtFromStr(c.addrNo);
        r.fldRef("Email_Addr_No").cvtFromStr(c.emailNo);
        auto& name = dynamic_cast<RelPtyFld&>(r.fldRef("Name"));
        name.isLookup(false);
        name.cvtFromStr(c.name);
        ErrListObj errors;
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        // The errors are compared as a whole list, so an extra error or a different order fails as
        // surely as a missing one.
        std::vector<std::string> got;
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ":" + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
    // A missing required field fails whatever else holds.
    globalsKQ().quickBooksKind = 0;
    // The rules for QuickBooks are off and the new record holds its defaults, so what makes it
    // fail here is the blank Client_ID that the cases above filled in.
    r.initializeRecord();
    ErrListObj errors;
    EXPECT_FALSE(r.validateRec(errors));
}

TEST_F(KQClientTest, ImportValuesOfComputedFieldsAreKeptAside) {
    KQCaseFileObj clients(0);
    auto& r = *clients.caseRec();
    r.initializeRecord();
    // The kept values are filed under the field name in capitals, so "addr1" is found as ADDR1.
    // Addr_No is put aside as well and the record goes on showing its default 1, not the imported
    // 4, while Desc goes straight into the record.
    r.saveImportField("addr1", "1 Main Street");
    r.saveImportField("Addr_No", "4");
    r.saveImportField("Desc", "Estate plan");
    EXPECT_EQ(r.importFields.at("ADDR1"), "1 Main Street");
    EXPECT_EQ(r.importFields.at("ADDR_NO"), "4");
    EXPECT_EQ(r.importFields.count("DESC"), 0u);
    EXPECT_EQ(text(r, "Desc"), "Estate plan");
    EXPECT_EQ(text(r, "Addr_No"), "1");
    // Names are matched without regard to case, and one that has no alternate comes back as it was
    // given.
    EXPECT_TRUE(KQCaseRecObj::hasAltField("WEB_PAGE"));
    EXPECT_EQ(KQCaseRecObj::altFieldName("phone2"), "Alt_Work_Fax");
    EXPECT_EQ(KQCaseRecObj::altFieldName("Desc"), "Desc");
}

TEST_F(KQClientTest, SearchesByClientIdKeepTheIndex) {
    KQCaseFileObj clients(0);
    add(clients, "100", "Estate");
    add(clients, "200", "Divorce");
    // Index 2 is chosen so that a search by client id which left its own index set would be
    // noticed.
    clients.setIndex(2);
    ASSERT_TRUE(clients.searchMain("100"));
    EXPECT_EQ(text(*clients.rec(), "Desc"), "Estate");
    EXPECT_EQ(clients.currentIndex(), 2);
    EXPECT_TRUE(clients.isMainKeyMatch("100"));
    EXPECT_FALSE(clients.isMainKeyMatch("200"));
    // The miss comes before the last successful search, which shows that a failed search does not
    // spoil the next one.
    EXPECT_FALSE(clients.searchCase(ClientIdFld("300")));
    ASSERT_TRUE(clients.searchCase(ClientIdFld("200")));
    EXPECT_EQ(clients.caseRec()->recInfoMsg(), "\r\nClient ID: " + text(*clients.rec(), "Client_ID") +
                                                   "\r\nClient Name: \r\nWork Description: Divorce\r\n");
}

TEST_F(KQClientTest, HiddenClientsAreNeitherAddedNorSeen) {
    {
        KQCaseFileObj clients(0);
        add(clients, "100");
        add(clients, "200");
    }
    kqHiddenClientIds() = {idText("200")};
    EXPECT_EQ(count(), 1);
    // The switch overrides the list without emptying it, so turning it off again hides 200 once
    // more.
    kqShowAllClients() = true;
    EXPECT_EQ(count(), 2);
    kqShowAllClients() = false;

    // The record is filled in before its id goes on the list, so the refusal has to come from a
    // check made at the time of the add. Replacing the list also brings 200 back into view.
    KQCaseFileObj clients(0);
    clients.rec()->initializeRecord();
    clients.rec()->fldRef("Client_ID").cvtFromStr("300");
    kqHiddenClientIds() = {idText("300")};
    // The two ways of adding refuse alike but differ in what they tell: addRecordPF() fails
    // silently, addRecord() also reports code 1340.
    EXPECT_FALSE(clients.addRecordPF());
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_FALSE(clients.addRecord());
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    handler_.reports.clear();
    kqHiddenClientIds().clear();
    // A count of 2 proves that neither refused add stored anything. The same filled-in record then
    // goes in once the list is empty, which makes 3.
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(clients.addRecordPF());
    EXPECT_EQ(count(), 3);
}

TEST_F(KQClientTest, DeletesFollowTheMirrorRules) {
    struct Case {
        const char* label;
        int billing;
        int trust;
        uint32_t openFlags;
        bool refuseTasks;
        bool deleted;
    };
    // A delete needs a partner to mirror into, with billing or trust accounting being enough, plus
    // a file opened with mirroring on and a sync task granted. Take one of these away and the
    // client stays.
    const Case cases[] = {
        // Nothing to keep the client in step with: it stays.
        {"neither billing nor trust accounting", 0, 0, 0, false, false},
        {"billing, mirroring on", 1, 0, 0, false, true},
        {"trust accounting, mirroring on", 0, 1, 0, false, true},
        {"billing, opened as billing's mirror", 1, 0, KQ_OPEN_NO_SYNC, false, false},
        {"billing, no sync task", 1, 0, 0, true, false},
        {"no partner, as a mirror", 0, 0, KQ_OPEN_NO_SYNC, false, false},
    };
    RefusingTasks refusing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both partners are off while the client is added, so the setup makes no billing client
        // and the case's own settings come into play at the delete.
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        {
            KQCaseFileObj clients(0);
            add(clients, "100");
        }
        pass_.events.clear();
        gv->gvWBInstalled = c.billing;
        gv->gvTRInstalled = c.trust;
        if (c.refuseTasks) setSyncTaskHandler(&refusing);
        {
            KQCaseFileObj clients(c.openFlags);
            ASSERT_TRUE(clients.searchMain("100"));
            ASSERT_TRUE(clients.lockRecord(0));
            EXPECT_EQ(clients.deleteRecord(), c.deleted);
            clients.unlockRecord();
            // Mirroring is as it was after the delete.
            EXPECT_EQ(clients.syncCount, 1);
        }
        // The refusing handler is taken out before the clean-up below, whose delete would
        // otherwise be refused too.
        setSyncTaskHandler(nullptr);
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        EXPECT_EQ(count(), c.deleted ? 0 : 1);
        if (c.deleted) {
            ASSERT_EQ(pass_.events.size(), 1u);
            EXPECT_EQ(pass_.events[0], "delete " + idText("100"));
        } else {
            EXPECT_TRUE(pass_.events.empty());
            // A client that survived is removed under the settings known to allow a delete:
            // billing on, mirroring on. Otherwise the next case would add 100 a second time and
            // its count would be wrong.
            gv->gvWBInstalled = 1;
            KQCaseFileObj clients(0);
            ASSERT_TRUE(clients.searchMain("100"));
            ASSERT_TRUE(clients.lockRecord(0));
            ASSERT_TRUE(clients.deleteRecord());
            clients.unlockRecord();
            gv->gvWBInstalled = 0;
        }
    }
}

TEST_F(KQClientTest, AHeaderFlagChangeGoesToTheClientRelatedPass) {
    {
        KQCaseFileObj clients(0);
        add(clients, "100");
    }
    struct Case {
        const char* label;
        int billing;
        int program;
        const char* secure;
        bool passed;
    };
    // The cases build on one another, because the client keeps the flag from the case before. The
    // first turns it on, the second leaves it on and so passes nothing, the third turns it off
    // without billing, and the fourth turns it on again in program 2. The last two do change the
    // flag, yet the pass is not called.
    const Case cases[] = {
        {"secured, billing installed", 1, 20, "Y", true},
        {"unchanged flags", 1, 20, "Y", false},
        {"opened again, billing absent", 0, 20, "N", false},
        {"in the practice program", 1, 2, "Y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pass_.events.clear();
        gv->gvWBInstalled = c.billing;
        gv->gvProgramId = c.program;
        KQCaseFileObj clients(KQ_OPEN_NO_SYNC);
        ASSERT_TRUE(clients.searchMain("100"));
        ASSERT_TRUE(clients.lockRecord(0));
        clients.rec()->fldRef("Secure_Client").cvtFromStr(c.secure);
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();
        // The header flag must follow the field in all the cases, including those where the pass
        // stays silent. The flag's value is 1, which is also the number in the logged event.
        EXPECT_EQ(clients.rec()->hdrFlags() & KQ_HDR_SECURE_CLIENT, c.secure[0] == 'Y' ? 1 : 0);
        EXPECT_EQ(pass_.events.size(), c.passed ? 1u : 0u);
        if (c.passed) {
            EXPECT_EQ(pass_.events[0], "flags " + idText("100") + " 1");
        }
    }
}

TEST_F(KQClientTest, UnderTheQuickBooksRulesAnUpdateKeepsTheStoredRecord) {
    {
        KQCaseFileObj clients(0);
        add(clients, "100", "Before");
    }
    // The first turn, with the rules off, changes Desc from "Before" to "Between". The second,
    // with them on, changes it to "After", and the stored copy must then hold "Between".
    for (bool rules : {false, true}) {
        SCOPED_TRACE(rules);
        globalsKQ().quickBooksKind = rules ? 2 : 0;
        globalsKQ().quickBooksLink = "C:\\Books\\firm.qbw";
        gv->gvProgramId = 2;
        KQCaseFileObj clients(0);
        ASSERT_TRUE(clients.searchMain("100"));
        ASSERT_TRUE(clients.lockRecord(0));
        // Blanked first, so that text left there by the search or the lock can't pass for a record
        // kept by the update: with the rules off it must still be empty afterwards.
        clients.storedCopy()->initializeRecord();
        const std::string previous = text(*clients.rec(), "Desc");
        // Under the QuickBooks rules a record without a name is refused, so a name is needed for
        // the update to get as far as keeping the stored record.
        auto& name = dynamic_cast<RelPtyFld&>(clients.rec()->fldRef("Name"));
        name.isLookup(false);
        name.cvtFromStr("Brown");
        clients.rec()->fldRef("Desc").cvtFromStr(rules ? "After" : "Between");
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();
        EXPECT_EQ(text(*clients.storedCopy(), "Desc"), rules ? previous : "");
    }
}

TEST_F(KQClientTest, ANewClientFromBillingFillsOnlyPlainNameFields) {
    gv->gvProfession = 'L';
    KQCaseFileDefObj legal;
    legal.staticFileInit();
    // A record on its own, tied to a definition and to no open file. The definition is declared
    // first and so outlives the record that points to it.
    KQCaseRecObj billingSide(nullptr, &legal);
    billingSide.initializeRecord();
    billingSide.fldRef("Client_ID").cvtFromStr("100");
    dynamic_cast<RelPtyFld&>(billingSide.fldRef("Name")).isLookup(false);
    billingSide.fldRef("Name").cvtFromStr("SMITH/JOHN");
    billingSide.fldRef("Desc").cvtFromStr("Estate");
    {
        // The shipped layout links its name fields to the contact: nothing is set.
        KQCaseFileObj clients(0);
        ASSERT_EQ(clients.newRecord(billingSide), 1);
        EXPECT_EQ(text(*clients.rec(), "Desc"), "Estate");
        // The name arrives whole, with its slash, and is not split into parts.
        EXPECT_EQ(text(*clients.rec(), "Name"), "SMITH/JOHN");
    }
    // A layout with plain name fields gets the parts of the name.
    genericFileDefMap().clearAll();
    for (const auto& entry : std::filesystem::directory_iterator(native("KQSYSTEM")))
        if (entry.path().stem() == "KQCLIENT") std::filesystem::remove(entry.path());
    // This layout has ordinary text fields in place of the contact links. First_Name is
    // deliberately short: its length of 5 leaves room for four characters.
    setKQShippedFile(
        KQ_FILE_CLIENT,
        {[] {
             return std::unique_ptr<FileDefObj>(new TableDef(
                 "Client",
                 {{.name = "Client_ID", .desc = "Client ID", .type = CLIENTID, .attribs = 0x4003},
                  {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 51, .attribs = 0x4000},
                  {.name = "First_Name", .desc = "First", .type = ALPHATEXT, .length = 5},
                  {.name = "Last_Name", .desc = "Last", .type = ALPHATEXT, .length = 31},
                  {.name = "Full_Name", .desc = "Full", .type = ALPHATEXT, .length = 51}},
                 {{.name = "Client ID", .segs = {{"Client_ID"}}}}));
         },
         [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
    catalog_->renewDef(KQ_FILE_CLIENT);
    struct Case {
        const char* name;
        const char* first;
        const char* last;
        const char* full;
    };
    // A name with a slash is read as last/first and turned round for the full name; one without
    // goes to Full_Name alone. ANNABEL is cut to ANNA in First_Name, but Full_Name is built from
    // the uncut part and keeps ANNABEL BROWN.
    const Case cases[] = {
        {"SMITH/JOHN", "JOHN", "SMITH", "JOHN SMITH"},
        {"Acme Holdings", "", "", "Acme Holdings"},
        {"BROWN/ANNABEL", "ANNA", "BROWN", "ANNABEL BROWN"},  // cut to the field
    };
    // One file object serves all the cases, so "Acme Holdings" also proves that JOHN and SMITH
    // from the case before are cleared and not left standing.
    KQCaseFileObj clients(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        billingSide.fldRef("Name").cvtFromStr(c.name);
        ASSERT_EQ(clients.newRecord(billingSide), 1);
        EXPECT_EQ(text(*clients.rec(), "First_Name"), c.first);
        EXPECT_EQ(text(*clients.rec(), "Last_Name"), c.last);
        EXPECT_EQ(text(*clients.rec(), "Full_Name"), c.full);
    }
}

// A client layout whose state is one of the fields mirrored into billing.
class MirroredStateDef : public FileDefObj {
public:
    // Adds fields but no index, which is enough for a record held in memory; no file is opened
    // with this layout.
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "Client_ID", .desc = "Client ID", .type = ALPHATEXT, .length = 13, .attribs = FLD_MIRROR},
            {.name = "State", .desc = "State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
            {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .attribs = FLD_MIRROR},
        };
        addFieldTable(*this, fields);
    }
};

TEST_F(KQClientTest, AMirroredStateReachesBillingInCapitals) {
    struct Case {
        const char* state;
        bool mirrored;
        const char* billing;  // the billing client's STATE afterwards
    };
    const Case cases[] = {
        {"il", true, "IL"},
        {"Ny", true, "NY"},
        {"TX", true, "TX"},
        // A state that is not mirrored leaves billing's as it was.
        {"il", false, "ok"},
    };
    KQCaseFileObj clients(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.mirrored ? " mirrored" : ""));
        // Built anew for each case, because the last one takes the mirror flag off State and would
        // otherwise spoil the definition for any case added after it.
        MirroredStateDef def;
        def.staticFileInit();
        if (!c.mirrored) def.getFldDef("State")->attribs &= ~uint32_t(FLD_MIRROR);
        CtRecObj src(def);
        src.initializeRecord();
        src.fldRef("Client_ID").cvtFromStr("100");
        src.fldRef("State").cvtFromStr(c.state);
        src.fldRef("Inactive").cvtFromStr("N");
        ClientRecObj dest;
        dest.initializeRecord();
        // The starting value is in small letters on purpose: "ok" stays "ok" when State isn't
        // mirrored, whereas code that capitalised the billing field regardless would leave "OK".
        dest.fldRef("STATE").cvtFromStr("ok");
        clients.moveMirrorFlds(dest, src);
        EXPECT_EQ(text(dest, "STATE"), c.billing);
    }
}

TEST_F(KQClientTest, AClientAddedHereReachesTheBillingClientFile) {
    gv->gvWBInstalled = 1;
    {
        KQCaseFileObj clients(0);
        // Checked first, since without mirroring the add would succeed and the search in billing
        // further down would fail for a less obvious reason.
        ASSERT_TRUE(clients.needToSync());
        clients.rec()->initializeRecord();
        clients.rec()->fldRef("Client_ID").cvtFromStr("100");
        clients.rec()->fldRef("Desc").cvtFromStr("Estate plan");
        clients.rec()->fldRef("Task_Based_Billing").cvtFromStr("Y");
        ASSERT_TRUE(clients.addRecordPF());
    }
    ClientFileObj billing(0);
    ASSERT_TRUE(billing.isOpen());
    ClientIdFld id("100");
    ASSERT_TRUE(billing.searchClient(id));
    EXPECT_EQ(text(*billing.rec(), "Desc"), "Estate plan");
    EXPECT_EQ(text(*billing.rec(), "Task_Based_Billing"), "Y");

    // Into a progress-billed billing client task-based billing stays off, and
    // a secured client's name is not looked up.
    KQCaseFileObj clients(0);
    ASSERT_TRUE(clients.searchMain("100"));
    ASSERT_EQ(clients.searchMirrorFile(0, 0), 0);  // not open yet
    // The search gives 0 until the mirror file has been opened and 1 afterwards, so the open has
    // to come first; the record used below belongs to that file.
    clients.openMirrorFile(0);
    ASSERT_EQ(clients.searchMirrorFile(0, 0), 1);
    // This is the mirror file's own record buffer. The moves below change it in memory and the
    // test doesn't write it back.
    CtRecObj& dest = *clients.mirFile[0]->rec();
    dest.fldRef("Progress_Billing").cvtFromStr("Y");
    clients.rec()->fldRef("Secure_Client").cvtFromStr("Y");
    clients.moveMirrorFlds(dest, *clients.rec());
    EXPECT_EQ(text(dest, "Task_Based_Billing"), "N");
    EXPECT_FALSE(dynamic_cast<RelPtyFld&>(dest.fldRef("Name")).isLookup());
    // The client's Task_Based_Billing was Y throughout. With progress billing off it now gets
    // across, and lookup comes back on, which shows that the move sets lookup both ways and
    // doesn't just switch it off.
    clients.rec()->fldRef("Secure_Client").cvtFromStr("N");
    dest.fldRef("Progress_Billing").cvtFromStr("N");
    clients.moveMirrorFlds(dest, *clients.rec());
    EXPECT_EQ(text(dest, "Task_Based_Billing"), "Y");
    EXPECT_TRUE(dynamic_cast<RelPtyFld&>(dest.fldRef("Name")).isLookup());
}

}  // namespace
}  // namespace practicetest
