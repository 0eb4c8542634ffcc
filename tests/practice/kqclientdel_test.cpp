// Deleting a practice-management client where billing keeps the same client:
// in practice management billing's own delete goes first and may refuse, and
// then neither side loses anything; a clean delete removes the client and its
// records on both sides; a client not mirrored into billing stays where it is.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/fee.h"
#include "billing/note.h"
#include "billing/raw_file.h"
#include "billing/rates.h"
#include "billing/wblinks.h"
#include "practice/kqcaserel.h"
#include "practice/kqclient.h"
#include "practice/kqsecure.h"
#include "practice_fixtures.h"
#include "records/cttrans.h"
#include "records/idflds.h"
#include "ui/interaction.h"

namespace practicetest {
namespace {

using billingtest::RawFile;

// Puts an id into the form the field prints, which is how snapshot rows begin and how the trust
// account list is keyed.
std::string idText(const char* id) {
    ClientIdFld f(id);
    return f.cvtToStr();
}

// Plays the part of trust accounting: a client has accounts when its id is in the set. Ids must be
// entered through idText(), because they are compared exactly with the text billing passes in.
// Deleting cost links does nothing here.
class TrustAccounts : public LedgerLinks {
public:
    bool trustAccountsExist(const std::string& clientId) override { return clients.count(clientId) > 0; }
    void deleteCostLinks(char, int32_t) override {}
    std::set<std::string> clients;
};

// Every client's records, file by file, as "client|what" rows.
using Snapshot = std::map<std::string, std::vector<std::string>>;

class KQClientDeleteTest : public PracticeFolderTest {
protected:
    // Billing is switched on before any client is added, so that buildClients() gets its billing
    // clients through mirroring. Program 2 is the one in which billing is asked before a delete;
    // the last test changes it to 20.
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        saved_[0] = gv->gvProfession;
        saved_[1] = gv->gvWBInstalled;
        saved_[2] = gv->gvTRInstalled;
        saved_[3] = gv->gvProgramId;
        gv->gvProfession = 'L';
        gv->gvWBInstalled = 1;
        gv->gvTRInstalled = 0;
        gv->gvProgramId = 2;
        setKQShippedFile(KQ_FILE_CLIENT,
                         {[] { return std::unique_ptr<FileDefObj>(new KQCaseFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_CLIENT);
        previousLedger_ = setLedgerLinks(&trust_);
    }
    void TearDown() override {
        // The global link points at a member of this fixture, so it has to be restored before the
        // fixture is destroyed.
        setLedgerLinks(previousLedger_);
        gv->gvProfession = saved_[0];
        gv->gvWBInstalled = saved_[1];
        gv->gvTRInstalled = saved_[2];
        gv->gvProgramId = saved_[3];
        PracticeFolderTest::TearDown();
    }

    // Clients 100 (of area "ESTATE") and 200, added here and so in billing
    // too, each with a will and a secure-client pair here and a note in billing.
    void buildClients() {
        {
            KQCaseFileObj clients(0);
            for (const char* id : {"100", "200"}) {
                clients.rec()->initializeRecord();
                clients.rec()->fldRef("Client_ID").cvtFromStr(id);
                clients.rec()->fldRef("Desc").cvtFromStr("Estate plan");
                if (std::string(id) == "100") clients.rec()->fldRef("AOP").cvtFromStr("ESTATE");
                // A failed ASSERT ends this helper but not the test, which would carry on with
                // half the data. The size checks in the refusal test catch that.
                ASSERT_TRUE(clients.addRecordPF());
            }
        }
        KQCaseRelFileObj wills(1, 0, 0);
        KQSecCaseFileObj cases(KQ_OPEN_NO_SYNC);
        RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
        for (const char* id : {"100", "200"}) {
            wills.rec()->initializeRecord();
            wills.rec()->fldRef("Client_ID").cvtFromStr(id);
            ASSERT_TRUE(wills.addRecordPF());
            cases.rec()->initializeRecord();
            cases.rec()->fldRef("Client_ID").cvtFromStr(id);
            cases.rec()->fldRef("User_ID").cvtFromStr("ANNA");
            ASSERT_TRUE(cases.addRecordPF());
            notes.add({{"CLIENT_ID", id}, {"RECORD_TYPE", "N"}, {"DESC", "Call first"}});
        }
    }
    // Taking the file as an rvalue lets the caller pass a temporary, which is closed as soon as
    // the rows are read. Rows keep the file's reading order, so comparing two snapshots compares
    // order as well.
    static std::vector<std::string> rows(CtFileObj&& file, const char* what) {
        std::vector<std::string> out;
        file.setAlwaysValid(1);
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            out.push_back(text(*file.rec(), "Client_ID") + "|" + text(*file.rec(), what));
        return out;
    }
    Snapshot snapshot() {
        const int wb = gv->gvWBInstalled, tr = gv->gvTRInstalled;
        // Both switches are off while the files are read and are then put back to the values found
        // on entry, not to fixed ones, because tests take snapshots under differing settings.
        gv->gvWBInstalled = gv->gvTRInstalled = 0;  // reading only
        Snapshot out;
        out["KQCLIENT"] = rows(KQCaseFileObj(KQ_OPEN_NO_SYNC), "Desc");
        out["WILLS"] = rows(KQCaseRelFileObj(1, 0, 0), "Notes");
        out["KQSECCAS"] = rows(KQSecCaseFileObj(KQ_OPEN_NO_SYNC), "User_ID");
        out["w9client"] = RawFile(clientFileDef(), "w9client", CT_OPEN_VARLEN).all({"Client_ID", "Desc"});
        out["w9note"] = RawFile(noteFileDef(), "w9note", CT_OPEN_VARLEN).all({"CLIENT_ID", "DESC"});
        gv->gvWBInstalled = wb;
        gv->gvTRInstalled = tr;
        return out;
    }
    // Deletes client 100 here as a user would: found, locked, deleted.
    bool deleteClient() {
        // EXPECT is used here because ASSERT can't be used in a function that returns a value; a
        // failed search or lock is therefore recorded and the delete still tried.
        KQCaseFileObj clients(0);
        EXPECT_TRUE(clients.searchMain("100"));
        EXPECT_TRUE(clients.lockRecord(0));
        const bool deleted = clients.deleteRecord();
        clients.unlockRecord();
        // Whether the delete went through or was refused, no transaction may be left open, or
        // later writes would fall inside it.
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        return deleted;
    }
    // The snapshot without client 100's rows.
    static Snapshot without100(Snapshot s) {
        const std::string id = idText("100");
        // Drops the rows that start with the id and its bar; the bar keeps a longer id with the
        // same beginning from matching. The snapshot was passed by value, so the caller's stays
        // whole for further comparison.
        for (auto& [file, list] : s)
            std::erase_if(list, [&](const std::string& row) { return row.rfind(id + "|", 0) == 0; });
        return s;
    }

    TrustAccounts trust_;

private:
    int32_t saved_[4] = {};
    LedgerLinks* previousLedger_ = nullptr;
};

TEST_F(KQClientDeleteTest, ABillingRefusalLeavesBothClientsAndEveryRelatedFileUntouched) {
    buildClients();
    // Billing words its messages with the installation's own term for a client, so the expected
    // texts are built from that setting.
    const std::string label = globalsWB().gvClientPrompt;
    struct Case {
        const char* what;
        std::function<void()> add;     // the reason billing refuses
        std::function<void()> remove;  // taken away again for the next case
        int answer;                    // to billing's warning; 0: none shown
        std::string message;           // what billing shows (its start)
    };
    const Case cases[] = {
        {"trust accounts",
         [&] {
             // Both steps belong together: trust accounting counts as installed and the client has
             // an account there.
             gv->gvTRInstalled = 1;
             trust_.clients.insert(idText("100"));
         },
         [&] {
             gv->gvTRInstalled = 0;
             trust_.clients.clear();
         },
         0, "Trust accounts exist for this " + label + ".  It cannot be deleted."},
        {"fees, and the warning answered No",
         [] {
             RawFile(feeFileDef(), "w9fee", CT_OPEN_VARLEN).add({{"CLIENT_ID", "100"}, {"REF_NUM", "1"}});
         },
         [] { RawFile(feeFileDef(), "w9fee", CT_OPEN_VARLEN).removeAll(); }, ui::IDNO,
         "Warning: If you delete this Vanto " + label + ", work-in-process information"},
        {"another client shares its fee rate table",
         [] {
             // Client 200 uses the rate table of client 100, so it is the delete of 100 that must
             // be refused.
             RawFile(clntRateFileDef(), "w9clrate").add({{"CLIENT_ID", "200"}, {"SHARED_CLIENT_ID", "100"}});
         },
         [] { RawFile(clntRateFileDef(), "w9clrate").removeAll(); }, 0,
         "This " + label + " is currently sharing its fee rate table and cannot be deleted."},
    };
    const Snapshot before = snapshot();
    // Without these sizes, two empty snapshots would compare equal and the test would pass without
    // showing anything.
    ASSERT_EQ(before.at("w9client").size(), 2u);
    ASSERT_EQ(before.at("WILLS").size(), 2u);
    ASSERT_EQ(before.at("KQSECCAS").size(), 2u);
    ASSERT_EQ(before.at("w9note").size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.add();
        ui_.clear();
        // The answer is queued before the delete, because the warning is shown and answered inside
        // that call.
        if (c.answer) ui_.scriptAnswer(c.answer);
        EXPECT_FALSE(deleteClient());
        const auto shown = ui_.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.substr(0, c.message.size()), c.message);
        EXPECT_EQ(snapshot(), before);
        // Taken away so that the next refusal can come from nothing but its own reason.
        c.remove();
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQClientDeleteTest, ACleanDeleteRemovesTheClientAndItsRecordsOnBothSides) {
    buildClients();
    const Snapshot before = snapshot();
    ui_.clear();
    EXPECT_TRUE(deleteClient());
    // The note in billing is not a reason to warn: it goes with the client and no question is
    // asked.
    EXPECT_TRUE(ui_.messages().empty());
    const Snapshot after = snapshot();
    EXPECT_EQ(after, without100(before));
    // The comparison above relies on without100() finding the rows. Had it matched none, an
    // unchanged file would still compare equal, and these two counts rule that out.
    EXPECT_EQ(after.at("w9client").size(), 1u);
    EXPECT_EQ(after.at("KQCLIENT").size(), 1u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQClientDeleteTest, AClientNotMirroredIntoBillingIsNotDeleted) {
    // Neither billing nor trust accounting to keep in step, or a file whose
    // mirror the billing side switched off: the client stays, on both sides.
    struct Case {
        const char* what;
        int billing;
        uint32_t openFlags;
    };
    const Case cases[] = {
        {"neither billing nor trust accounting installed", 0, 0},
        {"mirroring switched off", 1, KQ_OPEN_NO_SYNC},
    };
    buildClients();
    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gv->gvWBInstalled = c.billing;
        gv->gvTRInstalled = 0;
        ui_.clear();
        // Opened after the globals are set, since each case is a pairing of settings and open
        // flags. Client 100 serves both cases, because neither delete may succeed.
        KQCaseFileObj clients(c.openFlags);
        ASSERT_TRUE(clients.searchMain("100"));
        ASSERT_TRUE(clients.lockRecord(0));
        EXPECT_FALSE(clients.deleteRecord());
        clients.unlockRecord();
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_TRUE(ui_.messages().empty());
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQClientDeleteTest, OutsidePracticeManagementBillingIsNotAsked) {
    buildClients();
    // A fee billing would refuse the delete for, were it asked.
    RawFile(feeFileDef(), "w9fee", CT_OPEN_VARLEN).add({{"CLIENT_ID", "100"}, {"REF_NUM", "1"}});
    const Snapshot before = snapshot();
    // Switched after the setup, so that the clients were still added and mirrored under program 2
    // and the delete alone runs outside it.
    gv->gvProgramId = 20;
    ui_.clear();
    EXPECT_TRUE(deleteClient());
    EXPECT_TRUE(ui_.messages().empty());
    // The client, its will and its secure-client row go on this side. The billing client and note
    // of 100 are put back into the expected result, since outside practice management they must
    // remain exactly as before.
    Snapshot want = without100(before);
    want["w9client"] = before.at("w9client");
    want["w9note"] = before.at("w9note");
    EXPECT_EQ(snapshot(), want);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest
