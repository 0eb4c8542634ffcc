// The billing client file's hooks: who may see a secured client, which stored
// clients are bad, the billing client made for a new practice client from its
// model matter, and the contacts an import made for a client it failed to add.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/contact.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "practice_standins.h"
#include "raw_file.h"
#include "records/idflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// Checks what the client file does around its records: showing or hiding secured clients, judging
// raw ids, filling in a new client from an existing matter, and cleaning up contacts after a
// failed import. Clients are added with addClient, which runs the file's own add. What the hooks
// answer depends on process-wide state, namely the user, the privileged switch, the key type with
// its matter length, and the id format. TearDown restores the last three and clears the privileged
// switch.
class ClientHooksTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        savedKeyType_ = globalsWB().gvKeyType;
        savedMatter_ = globalsWB().gvMatterLength;
        ClientIdFld::setStaticVars('N', 2);
    }
    void TearDown() override {
        gv->gvPrivilegedUser = 0;
        globalsWB().gvKeyType = savedKeyType_;
        globalsWB().gvMatterLength = savedMatter_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Later values win: the pairs in more are applied after the defaults, so {"Category", "2"}
    // replaces the "1" set here. The add is the virtual one, so the file's own add steps run.
    static void addClient(ClientFileObj& file, const char* id,
                          const std::vector<std::pair<const char*, const char*>>& more = {}) {
        ClientRecObj& c = *file.clientRec();
        c.initializeRecord();
        c.fldRef("Client_ID").cvtFromStr(id);
        c.fldRef("Desc").cvtFromStr("Work");
        c.fldRef("Category").cvtFromStr("1");
        for (const auto& [name, value] : more) c.fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(file.addRecordPF());
    }
    static std::string text(CtRecObj& rec, const char* name) { return rec.fldRef(name).cvtToStr(); }

    char savedLetter_ = 0, savedKeyType_ = 0;
    int32_t savedDecimals_ = 0, savedMatter_ = 0;
};

TEST_F(ClientHooksTest, ASecuredClientIsSeenOnlyByItsUsersUnlessASwitchSaysOtherwise) {
    ClientIdFld::setStaticVars('A', 2);
    gv->gvUserId = "VISUSER";
    ClientFileObj file(0);
    // Turned on so that this client can be added and found before any pair gives the user access
    // to it.
    file.allRecordsValid = 1;
    addClient(file, "smith.1", {{"Secure_Client", "Y"}});
    // A secured client the user may not see is still added (and locked for
    // its add) by that user.
    file.allRecordsValid = 0;
    addClient(file, "brown.3", {{"Secure_Client", "Y"}});
    file.allRecordsValid = 1;
    addClient(file, "open.5");
    {
        // Only smith.1 is paired with VISUSER, which leaves brown.3 as the secured client this
        // user may not see.
        SecClntFileObj pairs(nullptr, 0);
        pairs.rec()->initializeRecord();
        pairs.rec()->fldRef("CLIENT_ID").cvtFromStr("smith.1");
        pairs.rec()->fldRef("USER_ID").cvtFromStr("VISUSER");
        ASSERT_TRUE(pairs.addRecordPF());
    }
    struct Case {
        const char* client;
        int privileged, alwaysValid, allRecords;
        bool visible;
    };
    // Each of the three switches is enough by itself to show brown.3. open.5 is not secured and
    // needs neither a pair nor a switch.
    const Case cases[] = {
        {"smith.1", 0, 0, 0, true},  // named in lower case, cached in upper case
        {"brown.3", 0, 0, 0, false}, {"brown.3", 1, 0, 0, true}, {"brown.3", 0, 1, 0, true},
        {"brown.3", 0, 0, 1, true},  {"open.5", 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + std::to_string(c.privileged) +
                     std::to_string(c.alwaysValid) + std::to_string(c.allRecords));
        // Every record is let through for this first search, so that a hidden client can become
        // current and isValidRecord has something to judge. The switches of the case are set only
        // afterwards.
        file.allRecordsValid = 1;
        ASSERT_TRUE(file.searchMain(c.client));
        gv->gvPrivilegedUser = c.privileged;
        file.allRecordsValid = c.allRecords;
        file.setAlwaysValid(c.alwaysValid);
        EXPECT_EQ(file.isValidRecord(), c.visible);
        // The record layer asks the same when it searches.
        file.clearRecord();
        EXPECT_EQ(file.searchMain(c.client), c.visible);
        file.setAlwaysValid(0);
        gv->gvPrivilegedUser = 0;
    }
    // The shared cache outlives the test, so the list for this user is dropped rather than left
    // for a later test with other files.
    getWBSecureClientCache().freeCache("VISUSER");
}

TEST_F(ClientHooksTest, BadClientIdsAreFoundAtStageTwoAndLoggedAtStageThree) {
    ClientFileObj file(0);
    ClientRecObj& rec = *file.clientRec();
    // Puts an id into the field byte for byte and zeroes the rest of its 13 bytes. cvtFromStr
    // would format the text, and "12.5" would no longer be a bad id.
    auto storeRaw = [&](const char* id) {
        rec.initializeRecord();
        BaseFld& f = rec.fldRef("Client_ID");
        std::memset(f.getBufPtr(), 0, 13);
        std::memcpy(f.getBufPtr(), id, std::strlen(id));
    };
    struct Case {
        char keyType;
        int matterLength;
        const char* id;
        int bad;
    };
    // With type 'N' and two decimals, "12.5" is a digit short, "  12.50" may have leading blanks,
    // and "12a.50" has a letter. With type 'M' and length 3, "123456.890" and a bare "123456"
    // pass, while "1234567.89" fails.
    const Case cases[] = {
        {'N', 2, "12.5", 1},       {'N', 2, "12.50", 0},  {'N', 2, "  12.50", 0}, {'M', 3, "1234567.89", 1},
        {'M', 3, "123456.890", 0}, {'M', 3, "123456", 0}, {'N', 2, "12a.50", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.keyType) + std::to_string(c.matterLength) + " '" + c.id + "'");
        globalsWB().gvKeyType = c.keyType;
        globalsWB().gvMatterLength = c.matterLength;
        // The field format has to change along with the key type and matter length, so that all
        // three describe the same kind of id.
        ClientIdFld::setStaticVars(c.keyType == 'M' ? 'A' : 'N', c.keyType == 'M' ? 3 : 2);
        storeRaw(c.id);
        // Stage 1 answers 1 whatever the record holds; only stage 2 judges the id.
        EXPECT_EQ(file.delBadData(1, 0), 1);
        EXPECT_EQ(file.delBadData(2, 0), c.bad);
        EXPECT_EQ(file.delBadData(4, 0), 0);
    }
    ClientIdFld::setStaticVars('N', 2);
    storeRaw("   12.5");
    std::ostringstream log;
    // This file answers 1 after logging. The id is right-aligned to 13 characters in the log,
    // whatever blanks it was stored with.
    EXPECT_EQ(file.delBadData(3, log), 1);
    EXPECT_EQ(log.str(), "Client File: Invalid Record has been deleted.  Client ID =          12.5\n");
}

TEST_F(ClientHooksTest, ANewPracticeClientTakesItsModelMattersSettingsAndSharedRateTable) {
    FakePracticeLinks practice;
    PracticeInstalled installed(&practice);
    ClientFileObj file(0);
    // In number 100 the last matter, .03, is inactive, so .02 is the model. In number 200 both are
    // inactive, so the last one, .02, is taken. Each matter has its own Prim_Tkpr and Category,
    // which shows the one that was used.
    addClient(file, "100.01", {{"Prim_Tkpr", "5"}, {"Category", "2"}});
    addClient(file, "100.02", {{"Prim_Tkpr", "6"}, {"Category", "3"}, {"Date_Open", "02/03/2025"}});
    addClient(file, "100.03", {{"Prim_Tkpr", "7"}, {"Category", "4"}, {"Inactive", "Y"}});
    addClient(file, "200.01", {{"Prim_Tkpr", "8"}, {"Category", "5"}, {"Inactive", "Y"}});
    addClient(file, "200.02", {{"Prim_Tkpr", "9"}, {"Category", "6"}, {"Inactive", "Y"}});
    {
        RawFile rates(clntRateFileDef(), "w9clrate");
        // The model 100.02 does not own its rates but shares those of 100.01. A new matter must
        // therefore point to 100.01, not to the model.
        rates.add({{"CLIENT_ID", "100.02"}, {"SHARED_SWITCH", "Y"}, {"SHARED_CLIENT_ID", "100.01"}});
    }
    struct Case {
        const char* what;
        const char* id;
        const char* category;  // as the practice client has it
        const char* opened;
        const char* wantTkpr;
        const char* wantCategory;
        const char* wantOpened;
        bool sharesFeeRates;
    };
    // A category of "0" counts as not set and is filled from the model, while "11" is kept. An
    // empty wantOpened means that no fixed date is expected.
    const Case cases[] = {
        {"the last active matter of the number", "100.04", "0", "", "6", "3", "", true},
        {"every matter inactive: the last one", "200.05", "0", "07/08/2024", "9", "6", "07/08/2024", false},
        {"its own categories kept", "100.05", "11", "", "6", "11", "", true},
    };
    auto source = practice.open("KQCLIENT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CtRecObj& src = *source->rec();
        src.initializeRecord();
        src.fldRef("Client_ID").cvtFromStr(c.id);
        src.fldRef("Category").cvtFromStr(c.category);
        src.fldRef("Prim_Tkpr").cvtFromStr("0");
        src.fldRef("Date_Open").cvtFromStr(c.opened);
        // The settings go into both records: the billing client being made and the practice record
        // passed in, which is why each value below is checked twice.
        EXPECT_EQ(file.newRecord(src), 1);
        ClientRecObj& made = *file.clientRec();
        EXPECT_EQ(text(made, "Client_ID"), std::string(ClientIdFld(c.id).cvtToStr()));
        EXPECT_EQ(text(src, "Prim_Tkpr"), c.wantTkpr);
        EXPECT_EQ(text(made, "Prim_Tkpr"), c.wantTkpr);
        EXPECT_EQ(text(src, "Category"), c.wantCategory);
        EXPECT_EQ(text(made, "Category"), c.wantCategory);
        const std::string opened = text(made, "Date_Open");
        // Whatever opening date is settled on, both sides must agree on it; a fixed date is
        // compared only where the case names one.
        EXPECT_EQ(text(src, "Date_Open"), opened);
        if (*c.wantOpened) {
            EXPECT_EQ(opened, c.wantOpened);
        }
        // The rate file is opened anew on each pass to read the rows as they now stand, with the
        // fields of a row joined by "|".
        RawFile rates(clntRateFileDef(), "w9clrate");
        const std::vector<std::string> rows = rates.all({"CLIENT_ID", "SHARED_CLIENT_ID"});
        const std::string shared =
            std::string(ClientIdFld(c.id).cvtToStr()) + "|" + ClientIdFld("100.01").cvtToStr();
        // Exactly one row ties the new matter to 100.01. For 200.05 there is none, because its
        // model has no shared rate row.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), shared), c.sharesFeeRates ? 1 : 0);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientHooksTest, AFailedImportAddDeletesOnlyTheContactsItMadeBeyondTheFirstThree) {
    std::map<std::string, int32_t> seqOf;
    {
        RawFile contacts(contactFileDef(), "w9cntact");
        for (const char* key : {"A", "B", "C", "D", "E", "F"}) {
            contacts.add({{"RP_Key", key}});
            // The record number is taken right after each add, while the new contact is still
            // current.
            seqOf[key] = int32_t(contacts.getCurrSeqNo());
        }
    }
    // Opens the file again for each call, so the answer shows what is stored after the delete.
    auto keys = [] {
        RawFile contacts(contactFileDef(), "w9cntact");
        return contacts.all({"RP_Key"});
    };
    ClientFileObj file(0);
    struct Case {
        int32_t first, second;
        std::vector<std::string> left;
    };
    // The cases build on each other, so their order matters: E goes in the first, D in the second,
    // where E is already missing, and the third has only positions that are passed over.
    const Case cases[] = {
        {seqOf["E"], 3, {"A", "B", "C", "D", "F"}},      // 3 and below are never contacts
        {seqOf["E"], seqOf["D"], {"A", "B", "C", "F"}},  // a record no longer there is passed over
        {0, 2, {"A", "B", "C", "F"}},
    };
    for (const Case& c : cases) {
        file.importContactPos[0] = c.first;
        file.importContactPos[1] = c.second;
        file.onImportAddFail();
        EXPECT_EQ(keys(), c.left);
        // Both positions are cleared afterwards, so a later failure cannot act again on contacts
        // from this import.
        EXPECT_EQ(file.importContactPos[0], 0);
        EXPECT_EQ(file.importContactPos[1], 0);
    }
}

}  // namespace
