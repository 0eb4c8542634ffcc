// What a billing client carries in other files, read into and written from
// its record: the notes, the bill-to entries and the trust balances by bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/billto.h"
#include "billing/clientfile.h"
#include "billing/note.h"
#include "billing/trustlink.h"
#include "billing_fixtures.h"
#include "raw_file.h"
#include "records/idflds.h"
#include "records/numflds.h"

namespace {

using namespace billingtest;

// The id format lives in static state of ClientIdFld, so the fixture fixes it at 'N' with 2
// decimals and puts the former one back afterwards; left changed, it would alter how ids read in
// tests run later in the same process.
class ClientInfoTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    void TearDown() override {
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // The ASSERT ends this helper alone, not the test that calls it, so a failed add is reported
    // but the test runs on.
    static void addClient(ClientFileObj& file, const char* id) {
        file.clientRec()->initializeRecord();
        file.clientRec()->fldRef("Client_ID").cvtFromStr(id);
        file.clientRec()->fldRef("Desc").cvtFromStr("Work");
        ASSERT_TRUE(file.addRecordPF());
    }
    // Renders an id through the field itself, so expected rows follow the format chosen in SetUp.
    static std::string id(const char* text) { return ClientIdFld(text).cvtToStr(); }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(ClientInfoTest, NotesAreReadByTypeAndAMissingNoteClearsAStaleText) {
    ClientFileObj file(0);
    addClient(file, "1");
    addClient(file, "2");
    {
        RawFile notes(noteFileDef(), "w9note", CT_OPEN_VARLEN);
        notes.add({{"CLIENT_ID", "1"}, {"RECORD_TYPE", "N"}, {"DESC", "client note"}});
        notes.add({{"CLIENT_ID", "1"}, {"RECORD_TYPE", "B"}, {"DESC", "begin note"}});
        notes.add({{"CLIENT_ID", "2"}, {"RECORD_TYPE", "I"}, {"DESC", "other client"}});
        notes.add({{"CLIENT_ID", "2"}, {"RECORD_TYPE", "E"}, {"DESC", "other end"}});
        RawFile billto(billtoFileDef(), "w9billto");
        billto.removeAll();  // the add's own entries give way to these
        billto.add({{"Client_ID", "1"}, {"Record_No", "0"}, {"Print_Sw", "Y"}});
        billto.add({{"Client_ID", "1"}, {"Record_No", "1"}, {"Description", "Payer"}});
    }
    ASSERT_TRUE(file.searchMain("1"));
    ClientRecObj& client = *file.clientRec();
    // The marker tells a note that was cleared ("") from one that was not touched ("stale").
    client.noteN = client.noteI = client.noteB = client.noteE = "stale";

    file.readNotes();
    EXPECT_EQ(client.noteN, "client note");
    EXPECT_EQ(client.noteI, "");
    EXPECT_EQ(client.noteB, "stale");  // the statement notes are not read here
    NoteFileObj* first = file.noteFile.get();
    ASSERT_NE(first, nullptr);

    file.readStmtInfo();
    EXPECT_EQ(client.noteB, "begin note");
    EXPECT_EQ(client.noteE, "");
    EXPECT_EQ(client.billTo.count(), 2);
    EXPECT_EQ(client.billToDescription, "Payer");
    EXPECT_TRUE(client.defaultPrint);
    EXPECT_EQ(file.noteFile.get(), first);  // one note file, kept

    // The reference client still names the file's one record object, so nothing of client 1 may
    // survive the reads: noteN has to go from "client note" to "".
    ASSERT_TRUE(file.searchMain("2"));
    file.readNotes();
    file.readStmtInfo();
    EXPECT_EQ(client.noteN, "");
    EXPECT_EQ(client.noteI, "other client");
    EXPECT_EQ(client.noteE, "other end");
    EXPECT_EQ(client.billTo.count(), 1);  // the default entry alone
    EXPECT_EQ(client.billToDescription, "");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ClientInfoTest, TrustBalancesReplaceTheClientsRowsBanksZeroToNinetyEightOnly) {
    ClientFileObj file(0);
    addClient(file, "1");
    addClient(file, "2");
    {
        RawFile trust(clientTrustFileDef(), "w9f9clnt");
        // Banks 3 and 40 get no new balance below and must vanish, while 7 must be replaced;
        // client 2's row for bank 3 must stay.
        for (const char* bank : {"3", "7", "40"})
            trust.add({{"CLIENT_ID", "1"}, {"BANK", bank}, {"AMOUNT", "9"}});
        trust.add({{"CLIENT_ID", "2"}, {"BANK", "3"}, {"AMOUNT", "11"}});
    }
    const std::string other = id("2") + "|3|11.00";
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> balances;
        std::vector<std::string> rows;  // of client 1
    };
    // In the first case 2.346 is stored as 2.35, 0.000001 rounds to zero and writes no row, and
    // bank 99 writes none despite its 500. The second case starts from the three rows the first
    // one left and must end with none.
    const Case cases[] = {
        {"banks at both ends, tiny and rounded amounts",
         {{0, 2.346}, {7, -20.5}, {98, 3}, {99, 500}, {12, 0.000001}},
         {id("1") + "|0|2.35", id("1") + "|7|-20.50", id("1") + "|98|3.00"}},
        {"all zero", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(file.searchMain("1"));
        ClientRecObj& client = *file.clientRec();
        // The same record object serves both cases, so balances of the first would otherwise carry
        // over.
        for (MoneyFld& m : client.trustBalances) m = MoneyFld(0.0);
        for (const auto& [bank, amount] : c.balances) {
            client.trustBalances[size_t(bank)] = MoneyFld();
            client.trustBalances[size_t(bank)].cvtFromStr(std::to_string(amount).c_str());
        }
        ASSERT_TRUE(file.lockRecord(0));
        EXPECT_TRUE(file.updateTrustInfo());
        file.unlockRecord();
        RawFile trust(clientTrustFileDef(), "w9f9clnt");
        std::vector<std::string> want = c.rows;
        want.push_back(other);
        EXPECT_EQ(trust.all({"CLIENT_ID", "BANK", "AMOUNT"}), want);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
