// The practice-management files over billing's own classes: the journal's
// billing note and the fee and cost copies reaching billing through the links
// the started layer installs, and the client-file family finding, filling
// and keeping in step its billing partners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/clientfile.h"
#include "billing/codefiles.h"
#include "billing/contact.h"
#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/note.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "practice/kqbillmirror.h"
#include "practice/kqbillto.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "practice/kqjournal.h"
#include "practice/kqlookup.h"
#include "practice/kqsecure.h"
#include "practice/kqstart.h"
#include "practice/kqtrans.h"
#include "practice_fixtures.h"
#include "records/auditfile.h"
#include "records/idflds.h"
#include "records/syncfile.h"

namespace practicetest {
namespace {

// Writes records through practice management's files or billing's own and reads them back through
// the other side, to show when a change crosses over and how each record finds its partner. The
// fixture clears the product flags, so a test raises the flag it needs before it opens the file or
// starts the layer. The journal, fee and cost tests go through the links of the started layer,
// while the client-file tests open their billing partners without starting it. Results are mostly
// read through newly opened objects, so that they come from the stored record and not from a
// buffer. Most tests end by checking that nothing was reported.
class KQBillingMirrorTest : public PracticeFolderTest {
protected:
    // The four globals are saved before they are overwritten. With the three product flags at 0 a
    // test starts with no product installed, and anything carried to billing is owed to a flag the
    // test raised itself. TearDown reads saved_ by the same positions, so both lists must change
    // together.
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        saved_[0] = gv->gvWBInstalled;
        saved_[1] = gv->gvTRInstalled;
        saved_[2] = gv->gvKQInstalled;
        saved_[3] = gv->gvProfession;
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        gv->gvKQInstalled = 0;
        gv->gvProfession = 'L';
    }
    // The layer is stopped here even when a test has already stopped it or left early on a failed
    // ASSERT, so its links do not reach the next test. It goes down before the flags are put back,
    // and the base fixture is torn down last.
    void TearDown() override {
        stopPracticeLayer();
        gv->gvWBInstalled = saved_[0];
        gv->gvTRInstalled = saved_[1];
        gv->gvKQInstalled = saved_[2];
        gv->gvProfession = saved_[3];
        PracticeFolderTest::TearDown();
    }
    // A billing client written by billing alone.
    void addBillingClient(const char* id, const char* primTkpr = "3") {
        // A failed ASSERT returns from this helper alone; the calling test runs on with the
        // failure recorded. The default timekeeper 3 is the value the repair test later expects to
        // find in the practice record.
        ClientFileObj clients(0);
        ASSERT_TRUE(clients.isOpen());
        clients.rec()->initializeRecord();
        clients.rec()->fldRef("Client_ID").cvtFromStr(id);
        clients.rec()->fldRef("Prim_Tkpr").cvtFromStr(primTkpr);
        ASSERT_TRUE(clients.addRecordPF());
    }
    // The real client and contact files in place of the fixture's stand-ins.
    void useRealContactAndClient() {
        // Each registration pairs a maker of the file's definition with a maker of its file
        // object, and the two have to belong to the same class family. renewDef follows for the
        // same two file numbers, so that the catalog does not go on with the fixture's
        // definitions. Call this before either file is opened.
        setKQShippedFile(KQ_FILE_RELATE,
                         {[] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(f)); }});
        setKQShippedFile(KQ_FILE_CLIENT,
                         {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_RELATE);
        catalog_->renewDef(KQ_FILE_CLIENT);
    }
    // Each report becomes a failure of its own with its code and message. ADD_FAILURE does not
    // stop the test, so one run shows them all.
    void reportsAreEmpty() {
        for (const auto& r : handler_.reports) ADD_FAILURE() << r.code << " " << r.message;
    }

private:
    int32_t saved_[4] = {};
};

std::string billingNote(const char* clientId) {
    NoteFileObj notes(nullptr, 0);
    ClientIdFld id(clientId);
    if (notes.searchType(id, 'N') != 1) return "<none>";
    return text(*notes.rec(), "DESC");
}

TEST_F(KQBillingMirrorTest, TheStartedLayerCarriesAJournalBillingNoteIntoBillingsNoteFile) {
    // Client 100 serves the half with the layer running and client 101 the half without it. A note
    // found under 101 could therefore not be a leftover of the first half.
    addBillingClient("100");
    addBillingClient("101");
    // The flag is raised before the layer starts, so that billing already counts as installed when
    // the links are put in.
    gv->gvWBInstalled = 1;
    startPracticeLayer("");
    {
        // The block ends the journal object's life before billingNote opens billing's note file,
        // so the text read there is what the add left in the file.
        KQTimerFileObj journal(0);
        ASSERT_TRUE(journal.needToSync());
        CtRecObj& r = *journal.rec();
        r.initializeRecord();
        r.fldRef("Record_Type").cvtFromStr("B");
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Desc").cvtFromStr("Send the bill to the trustee");
        ASSERT_TRUE(journal.addRecordPF());
    }
    EXPECT_EQ(billingNote("100"), "Send the bill to the trustee");
    {
        // The journal finds the note again through the link.
        KQTimerFileObj journal(0);
        // The order matters: the mirror has to be open and the journal has to stand on client
        // 100's record before searchMirrorFile is called, because that search takes its key from
        // the journal's current record.
        journal.openMirrorFile(0);
        ASSERT_NE(journal.getMirrorFile(), nullptr);
        ASSERT_TRUE(journal.searchW9Case("100") == 1);
        EXPECT_EQ(journal.searchMirrorFile(0, 0), 1);
    }
    // Without the layer the journal keeps its billing notes to itself.
    stopPracticeLayer();
    {
        KQTimerFileObj journal(0);
        // This test has not lowered gvWBInstalled, so the installed flag alone is not enough: with
        // the links gone the journal no longer asks to sync.
        EXPECT_FALSE(journal.needToSync());
        CtRecObj& r = *journal.rec();
        r.initializeRecord();
        r.fldRef("Record_Type").cvtFromStr("B");
        r.fldRef("Client_ID").cvtFromStr("101");
        r.fldRef("Desc").cvtFromStr("Not carried");
        ASSERT_TRUE(journal.addRecordPF());
    }
    EXPECT_EQ(billingNote("101"), "<none>");
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, TheStartedLayerCarriesAFeeAndACostIntoBillingsFilesAndLinksThem) {
    addBillingClient("100");
    gv->gvWBInstalled = 1;
    startPracticeLayer("");
    // One row for each kind of transaction. The kind picks the practice class and billing's class
    // alike, and the amount differs so that a fee cannot pass for a cost.
    struct Case {
        char kind;
        const char* amount;
    };
    for (const Case& c : {Case{'F', "12.50"}, Case{'C', "40.00"}}) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<KQTranFileObj> pm;
        if (c.kind == 'F')
            pm = std::make_unique<KQFeeFileObj>(0);
        else
            pm = std::make_unique<KQCostFileObj>(0);
        ASSERT_TRUE(pm->needToSync());
        CtRecObj& r = *pm->rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Date").cvtFromStr("03/02/2026");
        r.fldRef("Amount").cvtFromStr(c.amount);
        r.fldRef("Timekeeper").cvtFromStr("1");
        r.fldRef("Description").cvtFromStr("Research");
        ASSERT_TRUE(pm->addRecordPF());
        // After the add the practice record holds the sequence number of its billing partner. atol
        // gives 0 for an empty field, so the ASSERT stops the test before an unlinked record is
        // looked up by number.
        const long partner = std::atol(text(*pm->rec(), "Mirror_Seq_No").c_str());
        ASSERT_GT(partner, 1);

        // The billing file is built over this client file and keeps to it while in use, so clients
        // is declared first and, by the reverse order of destruction, goes last.
        ClientFileObj clients(0);
        std::unique_ptr<SyncFileObj> billing;
        if (c.kind == 'F')
            billing = std::make_unique<FeeFileObj>(&clients, 0);
        else
            billing = std::make_unique<CostFileObj>(&clients, 0);
        ASSERT_TRUE(billing->readSeqNo(uint32_t(partner)));
        EXPECT_EQ(text(*billing->rec(), "AMOUNT"), c.amount);
        EXPECT_EQ(text(*billing->rec(), "DESCRIPTION"), "Research");
        // The link runs both ways: Mirror_Seq_No here led to the billing record, and billing's own
        // field must hold the number of the practice record. getCurrSeqNo still gives the record
        // just added, so nothing may move pm between the add and this check.
        EXPECT_EQ(std::atol(text(*billing->rec(), "MIRROR_SEQ_NO").c_str()), long(pm->getCurrSeqNo()));
        // And the practice copy finds its partner through the link.
        pm->openMirrorFile(0);
        EXPECT_EQ(pm->searchMirrorFile(0, 0), 1);
    }
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, TheLinksOpenBillingsArchiveAndRepairAFeeForItsClient) {
    // The links object is used directly, without starting the layer, so this test depends on
    // neither the flags nor the start-up order.
    KQBillingLinks links;
    std::unique_ptr<CtFileObj> archive = links.openArchiveFile();
    ASSERT_NE(dynamic_cast<ArchFileObj*>(archive.get()), nullptr);
    EXPECT_TRUE(archive->isOpen());

    // openTranFile hands back two objects: the transaction file as its result and the client file
    // through the pointer. Declaring clients before fees lets the fee file be destroyed first.
    std::unique_ptr<CtFileObj> clients;
    std::unique_ptr<SyncFileObj> fees = links.openTranFile('F', &clients);
    ASSERT_NE(dynamic_cast<FeeFileObj*>(fees.get()), nullptr);
    ASSERT_NE(dynamic_cast<ClientFileObj*>(clients.get()), nullptr);
    EXPECT_EQ(links.openTranFile('X', &clients), nullptr);
    // Billing's files never mirror back into the practice copy that opened them.
    EXPECT_FALSE(fees->needToSync());

    // A fee of an unknown client cannot be repaired.
    KQFeeFileObj pm(0);
    // Both records are filled in memory and not added to a file. The repair works on the buffers
    // it is given, and both sides name client 999, which billing does not have.
    pm.rec()->initializeRecord();
    pm.rec()->fldRef("Client_ID").cvtFromStr("999");
    fees->rec()->initializeRecord();
    fees->rec()->fldRef("CLIENT_ID").cvtFromStr("999");
    EXPECT_FALSE(links.setInvalidFields(*fees, *pm.rec()));
    // One of a known client takes its timekeeper.
    addBillingClient("100");
    pm.rec()->fldRef("Client_ID").cvtFromStr("100");
    // Timekeeper 0 is the value to be repaired. Client 100 was added with primary timekeeper 3, so
    // the practice record must read 3 afterwards; the repair writes into its second argument as
    // well as judging the fee.
    pm.rec()->fldRef("Timekeeper").cvtFromStr("0");
    fees->rec()->fldRef("CLIENT_ID").cvtFromStr("100");
    EXPECT_TRUE(links.setInvalidFields(*fees, *pm.rec()));
    EXPECT_EQ(text(*pm.rec(), "Timekeeper"), "3");
}

// ---- the client-file family

void put(CtRecObj& r, const std::vector<std::pair<const char*, const char*>>& values) {
    // Starting from an initialized record keeps values of an earlier record out of the fields that
    // are not listed. After {"Client_ID", "100"} alone, for example, no description from the
    // previous case remains.
    r.initializeRecord();
    for (const auto& [name, value] : values) r.fldRef(name).cvtFromStr(value);
}

// Adds a record through a billing file, with nothing carried to practice management.
void addBilling(CtFileObj& file, const std::vector<std::pair<const char*, const char*>>& values) {
    // The ASSERTs leave only this helper, so a failed add shows up again in the caller as a
    // partner that is not found.
    ASSERT_TRUE(file.isOpen());
    put(*file.rec(), values);
    ASSERT_TRUE(file.addRecordPF());
}

using Values = std::vector<std::pair<const char*, const char*>>;

// One row for each file of the family. The key field must stand first in both record and billing,
// since the loop compares the first entry of each after the search. The text searches belong to
// the derived classes, so each row brings a function that casts the common KQFileObj to its own
// class before calling.
struct FamilyCase {
    const char* label;
    int32_t fileNo;
    Values record;  // the practice record, and its partner under billing's names
    Values billing;
    std::function<void(const Values&)> addToBilling;
    std::function<int(KQFileObj&, const std::string&)> searchByText;
    std::string foundText, missingText;
    std::function<bool(SyncFileObj*)> isBillingClass;
};

// A null pointer casts to null and gives false, so a mirror that did not open fails the class
// check before the loop dereferences it.
template <class T>
bool is(SyncFileObj* file) {
    return dynamic_cast<T*>(file) != nullptr;
}

TEST_F(KQBillingMirrorTest, EachFileOfTheClientFamilyFindsItsPartnerInBillingsOwnFile) {
    useRealContactAndClient();
    const FamilyCase cases[] = {
        {"timekeeper",
         KQ_FILE_EMPL,
         {{"Empl", "7"}, {"Name", "Ruth Lane"}},
         {{"EMPL", "7"}, {"NAME", "Ruth Lane"}},
         [](const Values& v) {
             EmplFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQTkprFileObj&>(f).searchMirrorFile(0, t);
         },
         "7",
         "8",
         is<EmplFileObj>},
        {"category",
         KQ_FILE_CAT,
         {{"Category_Number", "4"}, {"Description", "Probate"}},
         {{"CATEGORY_NUMBER", "4"}, {"DESCRIPTION", "Probate"}},
         [](const Values& v) {
             CatFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQCatFileObj&>(f).searchMirrorFile(0, t);
         },
         "4",
         "5",
         is<CatFileObj>},
        {"transaction code",
         KQ_FILE_TCODE,
         {{"Tcode", "12"}, {"Alpha_Code", "RES"}},
         {{"TCODE", "12"}, {"ALPHA_CODE", "RES"}},
         [](const Values& v) {
             TcodeFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQTcodeFileObj&>(f).searchMirrorFile(0, t);
         },
         "12",
         "13",
         is<TcodeFileObj>},
        {"task code",
         KQ_FILE_TBCODE,
         {{"Phase_Activity_ID", "L110"}, {"Description", "Fact finding"}},
         {{"PHASE_ACTIVITY_ID", "L110"}, {"DESCRIPTION", "Fact finding"}},
         [](const Values& v) {
             TaskCodeFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQTaskCodeFileObj&>(f).searchMirrorFile(0, t);
         },
         "L110",
         "L120",
         is<TaskCodeFileObj>},
        {"location",
         KQ_FILE_LOC,
         {{"Location_ID", "VAULT"}, {"Description", "Vault"}},
         {{"LOCATION_ID", "VAULT"}, {"DESCRIPTION", "Vault"}},
         [](const Values& v) {
             LocationFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQLocFileObj&>(f).searchMirrorFile(0, t);
         },
         "VAULT",
         "SAFE",
         is<LocationFileObj>},
        {"text macro",
         KQ_FILE_MACRO,
         {{"Macro_Text", "TY"}, {"Full_Text", "Thank you"}},
         {{"MACRO_TEXT", "TY"}, {"FULL_TEXT", "Thank you"}},
         [](const Values& v) {
             TextMacroFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQTextMacroFileObj&>(f).searchMirrorFile(0, t);
         },
         "TY",
         "TX",
         is<TextMacroFileObj>},
        {"secure client",
         KQ_FILE_SECCAS,
         {{"Client_ID", "100"}, {"User_ID", "BOB"}},
         {{"CLIENT_ID", "100"}, {"USER_ID", "BOB"}},
         [](const Values& v) {
             // The secure-client file is built over a client file, which must be declared first so
             // that it outlives the file using it.
             ClientFileObj clients(0);
             SecClntFileObj f(&clients, 0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             // The text key holds client and user parted by a comma. 100,BOB is found while
             // 100,ANNA is not, so a match on the client alone does not count.
             return dynamic_cast<KQSecCaseFileObj&>(f).searchMirrorFile(0, t);
         },
         "100,BOB",
         "100,ANNA",
         is<SecClntFileObj>},
        {"contact",
         KQ_FILE_RELATE,
         {{"RP_Key", "LANE/RUTH"}},
         {{"RP_Key", "LANE/RUTH"}},
         [](const Values& v) {
             ContactFileObj f(0);
             addBilling(f, v);
         },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQRelPtyFileObj&>(f).searchMirrorFile(0, t);
         },
         "LANE/RUTH",
         "LANE/ANN",
         is<ContactFileObj>},
        {"client",
         KQ_FILE_CLIENT,
         {{"Client_ID", "100"}, {"Desc", "Estate"}},
         {{"Client_ID", "100"}},
         [this](const Values& v) { addBillingClient(v[0].second); },
         [](KQFileObj& f, const std::string& t) {
             return dynamic_cast<KQCaseFileObj&>(f).searchMirrorFile(0, t);
         },
         "100",
         "200",
         is<ClientFileObj>},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Billing's partner is written first. The product flags are 0 in this test, so the
        // practice add below sends nothing over, and the partner found later is the one written
        // here.
        c.addToBilling(c.billing);
        std::unique_ptr<CtFileObj> opened = newKQFileObj(0, c.fileNo, 0);
        auto* pm = dynamic_cast<KQFileObj*>(opened.get());
        ASSERT_NE(pm, nullptr);
        put(*pm->rec(), c.record);
        ASSERT_TRUE(pm->addRecordPF());
        EXPECT_EQ(pm->searchMirrorFile(0, 0), 0);  // nothing open yet
        pm->openMirrorFile(0);
        SyncFileObj* billing = pm->getMirrorFile();
        ASSERT_TRUE(c.isBillingClass(billing));
        // Billing's copy never carries a change back into this file.
        EXPECT_FALSE(billing->needToSync());
        // Emptying billing's buffer first means that the key compared below was loaded by the
        // search and is not left over from an earlier read.
        billing->clearRecord();
        EXPECT_EQ(pm->searchMirrorFile(0, 0), 1);
        // The two names may differ in case between the sides, as with Empl and EMPL, so each
        // record is asked by the name its own row gives.
        EXPECT_EQ(text(*billing->rec(), c.billing.front().first), text(*pm->rec(), c.record.front().first));
        EXPECT_EQ(c.searchByText(*pm, c.foundText), 1);
        EXPECT_EQ(c.searchByText(*pm, c.missingText), 0);
    }
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, ABillToEntryFindsTheBillingEntryOfItsOwnNumber) {
    addBillingClient("100");
    {
        // The bill-to file needs this client file for as long as it is open, hence the order of
        // the two declarations. The block closes both before the practice file opens its mirror.
        ClientFileObj clients(0);
        BilltoFileObj billTo(&clients, 0);
        // The client's add wrote its entry 0.
        addBilling(billTo, {{"Client_ID", "100"}, {"Record_No", "1"}, {"Description", "1"}});
    }
    KQBillToFileObj pm(0);
    pm.openMirrorFile(0);
    auto* billing = dynamic_cast<BilltoFileObj*>(pm.getMirrorFile());
    ASSERT_NE(billing, nullptr);
    EXPECT_FALSE(billing->needToSync());
    // Built over a billing client file of its own, kept beside it.
    EXPECT_NE(dynamic_cast<ClientFileObj*>(pm.mirPrimFile[0].get()), nullptr);
    // Billing holds entries 0 and 1 of client 100. Entry 2 names the same client and must still
    // give 0, which shows that the record number is part of the match.
    const struct {
        const char* entry;
        int found;
    } cases[] = {{"0", 1}, {"1", 1}, {"2", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Filling the buffer is enough: the search builds its key from the current values, so the
        // practice record need not be stored.
        put(*pm.rec(), {{"Client_ID", "100"}, {"Record_No", c.entry}});
        billing->clearRecord();
        ASSERT_EQ(pm.searchMirrorFile(0, 0), c.found);
        if (c.found) {
            EXPECT_EQ(text(*billing->rec(), "Record_No"), c.entry);
        }
    }
    reportsAreEmpty();
}

TEST_F(KQBillingMirrorTest, RecordsAddedHereReachBillingsFileWhereThisFileMirrors) {
    useRealContactAndClient();
    addBillingClient("100");
    struct Case {
        const char* label;
        int32_t billingFlag, trustFlag;
        int32_t fileNo;
        Values record;
        std::function<std::string()> billingValue;  // the billing partner's second value, or "<none>"
        const char* expected;
    };
    const Case cases[] = {
        {"text macro, billing installed",
         1,
         0,
         KQ_FILE_MACRO,
         {{"Macro_Text", "TY"}, {"Full_Text", "Thank you"}},
         [] {
             TextMacroFileObj f(0);
             return f.searchMacro("TY") == 1 ? text(*f.rec(), "FULL_TEXT") : "<none>";
         },
         "Thank you"},
        {"secure client, billing installed",
         1,
         0,
         KQ_FILE_SECCAS,
         {{"Client_ID", "100"}, {"User_ID", "BOB"}},
         [] {
             ClientFileObj clients(0);
             SecClntFileObj f(&clients, 0);
             ClientIdFld id("100");
             return f.searchClient(id, "BOB") == 1 ? text(*f.rec(), "USER_ID") : "<none>";
         },
         "BOB"},
        {"contact, billing installed",
         1,
         0,
         KQ_FILE_RELATE,
         {{"RP_Key", "LANE/RUTH"}, {"Organization", "Lane LLP"}},
         [] {
             ContactFileObj f(0);
             return f.searchContact("LANE/RUTH") ? text(*f.rec(), "Organization") : "<none>";
         },
         "Lane LLP"},
        {"timekeeper, trust accounting alone",
         0,
         1,
         KQ_FILE_EMPL,
         {{"Empl", "7"}, {"Name", "Ruth Lane"}},
         [] {
             EmplFileObj f(0);
             return f.searchEmpl(7) == 1 ? text(*f.rec(), "NAME") : "<none>";
         },
         "Ruth Lane"},
        {"timekeeper, billing installed",
         1,
         0,
         KQ_FILE_EMPL,
         {{"Empl", "8"}, {"Name", "Ann Lane"}},
         [] {
             // Timekeeper 8 is used here because 7 already reached billing in the row before. With
             // billing installed the add must leave no record 8 there, whereas with trust
             // accounting alone number 7 was carried across.
             EmplFileObj f(0);
             return f.searchEmpl(8) == 1 ? text(*f.rec(), "NAME") : "<none>";
         },
         "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The flags are set before the file is opened, so the object is made and the record added
        // under the same setting.
        gv->gvWBInstalled = c.billingFlag;
        gv->gvTRInstalled = c.trustFlag;
        {
            std::unique_ptr<CtFileObj> opened = newKQFileObj(0, c.fileNo, 0);
            auto* pm = dynamic_cast<KQFileObj*>(opened.get());
            ASSERT_NE(pm, nullptr);
            put(*pm->rec(), c.record);
            ASSERT_TRUE(pm->addRecordPF());
        }
        // The practice file is closed by now, and the flags are cleared so that the reading back
        // opens billing's files with no product installed.
        gv->gvWBInstalled = 0;
        gv->gvTRInstalled = 0;
        EXPECT_EQ(c.billingValue(), c.expected);
    }
    reportsAreEmpty();
}

// A fee split: client 200 shares its fees with client 100.
void addSplit(const char* mainClient, const char* splitClient) {
    // Client 200 is the main side and 100 the sharing side; the tests below rely on having one
    // client in each role.
    SplitFileObj split(nullptr, 0);
    addBilling(split, {{"MAIN_CLIENT_ID", mainClient}, {"SPLIT_CLIENT_ID", splitClient}});
}

TEST_F(KQBillingMirrorTest, AClientInAFeeSplitStaysActiveInBillingAndHere) {
    useRealContactAndClient();
    addSplit("200", "100");
    // Either side of a split counts: 200 is found as the main client and 100 as the sharing one.
    // Client 300 stands in no split and is the counter-example.
    EXPECT_TRUE(kqInBillingSplitFee("100"));
    EXPECT_TRUE(kqInBillingSplitFee("200"));
    EXPECT_FALSE(kqInBillingSplitFee("300"));
    gv->gvWBInstalled = 1;
    const struct {
        const char* client;
        const char* inactive;  // in billing and here after the change
    } cases[] = {{"100", "N"}, {"200", "N"}, {"300", "Y"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        KQCaseFileObj clients(0);
        put(*clients.rec(), {{"Client_ID", c.client}});
        // No billing client was written by hand, so this add has to create the partner that
        // searchClient finds below.
        ASSERT_TRUE(clients.addRecordPF());
        ASSERT_TRUE(clients.lockRecord(0));
        // The update asks for Y in each case. For 100 and 200 the split turns it back, so billing
        // and this file both store N; for 300 the Y stands in both.
        clients.rec()->fldRef("Inactive").cvtFromStr("Y");
        ASSERT_TRUE(clients.updateRecord());
        clients.unlockRecord();

        ClientFileObj billing(0);
        ClientIdFld id(c.client);
        ASSERT_TRUE(billing.searchClient(id));
        EXPECT_EQ(text(*billing.rec(), "INACTIVE"), c.inactive);
        KQCaseFileObj stored(KQ_OPEN_NO_SYNC);
        ASSERT_TRUE(stored.searchMain(c.client));
        EXPECT_EQ(text(*stored.rec(), "Inactive"), c.inactive);
        // The header flag repeats the Inactive field and must agree with it: set for client 300,
        // clear for 100 and 200, where the change was turned back.
        EXPECT_EQ((stored.rec()->hdrFlags() & KQ_HDR_INACTIVE_CLIENT) != 0, std::string(c.inactive) == "Y");
    }
    reportsAreEmpty();
}

std::string idText(const char* id) {
    // Gives the id as ClientIdFld writes it, which need not be the text typed in. Expected strings
    // are built through it, so they follow the field's format.
    ClientIdFld f(id);
    return f.cvtToStr();
}

// Keeps the flags of each header change in order of arrival, so a test can check both how many
// changes were announced and what they said. Deletions are ignored, as the test using it deletes
// no client.
class RecordingPass : public KQCaseRelatedPass {
public:
    void headerFlagsChanged(KQCaseFileObj&, int32_t flags) override { events.push_back(flags); }
    void clientDeleted(KQCaseFileObj&) override {}
    std::vector<int32_t> events;
};

// Stores each call as one "id=name" string, so a whole list of calls can be compared at once.
class RecordingTrust : public TrustClientUpdater {
public:
    void updateAlphaSearch(const std::string& clientId, const std::string& alphaSearch) override {
        calls.push_back(clientId + "=" + alphaSearch);
    }
    std::vector<std::string> calls;
};

TEST_F(KQBillingMirrorTest, AnAuditedChangeIsCaughtUpUnderTheBillingRules) {
    useRealContactAndClient();
    addSplit("200", "100");
    RecordingPass pass;
    // Setting the pass returns the one it replaces, while the trust updater has to be fetched
    // before it is set. Both hooks then point at locals of this test.
    KQCaseRelatedPass* savedPass = setKQCaseRelatedPass(&pass);
    RecordingTrust trust;
    TrustClientUpdater* savedTrust = trustClientUpdater();
    setTrustClientUpdater(&trust);
    struct Case {
        const char* label;
        const char* client;
        const char* field;
        Values mine;     // this file's stored client
        Values billing;  // the billing client's values
        int32_t trustFlag;
        const char* checked;   // this file's field afterwards
        const char* expected;  // its stored value
        // Counts the header changes announced to the pass. Only the split client expects one,
        // because there the stored Y is turned back to N.
        size_t passEvents;
        std::vector<std::string> trustCalls;
    };
    // Some field names are written in another case than this file's own, such as
    // task_based_billing and INACTIVE, so the audit's name must be matched without regard to case.
    // Trust accounting is called only when its flag is set and the two names differ: 303 goes from
    // OLDNAME to NEWNAME and gives one call, 304 has the flag at 0 and 305 has the same name on
    // both sides, so neither gives one.
    const Case cases[] = {
        {"task-based billing of a progress-billed client",
         "100",
         "task_based_billing",
         {{"Task_Based_Billing", "Y"}},
         {{"Progress_Billing", "Y"}},
         0,
         "Task_Based_Billing",
         "N",
         0,
         {}},
        {"task-based billing otherwise",
         "301",
         "Task_Based_Billing",
         {{"Task_Based_Billing", "Y"}},
         {{"Progress_Billing", "N"}},
         0,
         "Task_Based_Billing",
         "Y",
         0,
         {}},
        {"inactive in a fee split", "200", "INACTIVE", {{"Inactive", "Y"}}, {}, 0, "Inactive", "N", 1, {}},
        {"inactive outside a fee split",
         "302",
         "Inactive",
         {{"Inactive", "Y"}},
         {},
         0,
         "Inactive",
         "Y",
         0,
         {}},
        {"alpha search with trust accounting",
         "303",
         "Alpha_Search",
         {{"Alpha_Search", "NEWNAME"}},
         {{"Alpha_Search", "OLDNAME"}},
         1,
         "Alpha_Search",
         "NEWNAME",
         0,
         {idText("303") + "=NEWNAME"}},
        {"alpha search without trust accounting",
         "304",
         "Alpha_Search",
         {{"Alpha_Search", "NEWNAME"}},
         {{"Alpha_Search", "OLDNAME"}},
         0,
         "Alpha_Search",
         "NEWNAME",
         0,
         {}},
        {"alpha search unchanged",
         "305",
         "Alpha_Search",
         {{"Alpha_Search", "SAME"}},
         {{"Alpha_Search", "SAME"}},
         1,
         "Alpha_Search",
         "SAME",
         0,
         {}},
    };
    // The audit records are built on this definition, so it is initialized first and outlives the
    // loop. No audit file is opened; the record serves only to name the changed field.
    AuditFileDefObj auditDef;
    auditDef.staticFileInit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pass.events.clear();
        trust.calls.clear();
        gv->gvTRInstalled = c.trustFlag;
        // Opened without syncing, so the add below stays in this file and the catch-up alone has
        // to bring about the result.
        KQCaseFileObj clients(KQ_OPEN_NO_SYNC);
        Values mine = c.mine;
        mine.insert(mine.begin(), {"Client_ID", c.client});
        put(*clients.rec(), mine);
        ASSERT_TRUE(clients.addRecordPF());
        clients.openMirrorFile(0);
        // Billing's values are put into the mirror's buffer and not added to its file. The
        // catch-up compares against this buffer, so nothing may move the mirror before
        // doCUSyncHelper runs.
        CtRecObj& billing = *clients.getMirrorFile()->rec();
        Values theirs = c.billing;
        theirs.insert(theirs.begin(), {"Client_ID", c.client});
        put(billing, theirs);
        AuditRecObj audit(auditDef);
        audit.fieldName().cvtFromStr(c.field);
        // The catch-up can rewrite the stored client, as when Y becomes N for clients 100 and 200,
        // so the record is locked around it.
        ASSERT_TRUE(clients.lockRecord(0));
        clients.doCUSyncHelper(audit, 0);
        clients.unlockRecord();

        KQCaseFileObj stored(KQ_OPEN_NO_SYNC);
        ASSERT_TRUE(stored.searchMain(c.client));
        EXPECT_EQ(text(*stored.rec(), c.checked), c.expected);
        EXPECT_EQ(pass.events.size(), c.passEvents);
        if (!pass.events.empty()) {
            // For client 200 the announced flags must already have the inactive bit clear, in step
            // with the N that is stored.
            EXPECT_EQ(pass.events[0] & KQ_HDR_INACTIVE_CLIENT, 0);
        }
        EXPECT_EQ(trust.calls, c.trustCalls);
    }
    gv->gvTRInstalled = 0;
    setTrustClientUpdater(savedTrust);
    setKQCaseRelatedPass(savedPass);
    reportsAreEmpty();
}

}  // namespace
}  // namespace practicetest
