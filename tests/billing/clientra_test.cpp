// An opening receivable handed over in a billing client's work fields, turned
// into ledger statements and payments, statement detail lines and the
// allocations of a paid progress bill, to the cent.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "billing/clientfile.h"
#include "billing/ledger.h"
#include "billing/stmtdetail.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "raw_file.h"
#include "records/dateflds.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// The receivable of one case. Amounts left out are zero and dates left out are empty, so a case
// names just what matters to it; designated initializers have to follow the order of declaration
// here.
struct Input {
    double fees = 0, expenses = 0, advances = 0, finChg = 0, feeTax = 0, expTax = 0, advTax = 0, progFees = 0,
           progFeeTax = 0, unapplied = 0, lastAmount = 0;
    const char* stmtDate = "";
    const char* lastPymtDate = "";
    int16_t feeTkpr = 0;
};

// Runs addLedgerRARecords on a client and reads the result back through raw files as compact text
// rows. Sequence numbers are not predicted: ledgerRows builds a map from sequence number to
// reference number and allocRows uses the same map, so ledgerRows has to run first.
class ClientRATest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
    }
    // Sets numbering to 'F' again, since the cases switch it between 'C' and 'F' and the setting
    // is global.
    void TearDown() override {
        globalsWB().gvNumberingLevel = 'F';
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Some of these values return in the expected rows: Prim_Tkpr 3 marks the fee detail when
    // arFeeTkpr is 0, Date_Open 01/15/2026 dates payments that bring no date of their own, and
    // Statement_Num 7 stays when nothing is handed over.
    static void addClient(ClientFileObj& file, const std::string& id) {
        ClientRecObj& c = *file.clientRec();
        c.initializeRecord();
        for (const auto& [name, value] : {std::pair{"Client_ID", id.c_str()}, std::pair{"Desc", "Work"},
                                          std::pair{"Date_Open", "01/15/2026"}, std::pair{"Prim_Tkpr", "3"},
                                          std::pair{"Category", "1"}, std::pair{"Statement_Num", "7"}})
            c.fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(file.addRecordPF());
    }
    // Writes the zeros too, so the record, which successive cases share, keeps no amount of an
    // earlier one.
    static void give(ClientRecObj& c, const Input& in) {
        const std::pair<MoneyFld*, double> amounts[] = {{&c.arFees, in.fees},
                                                        {&c.arExpenses, in.expenses},
                                                        {&c.arAdvances, in.advances},
                                                        {&c.arFinChg, in.finChg},
                                                        {&c.arFeeTax, in.feeTax},
                                                        {&c.arExpTax, in.expTax},
                                                        {&c.arAdvTax, in.advTax},
                                                        {&c.progFees, in.progFees},
                                                        {&c.progFeeTax, in.progFeeTax},
                                                        {&c.unappliedPymt, in.unapplied},
                                                        {&c.lastPymtAmount, in.lastAmount}};
        for (const auto& [field, value] : amounts) *field = MoneyFld(value);
        c.arStmtDate.cvtFromStr(in.stmtDate);
        c.lastPymtDate.cvtFromStr(in.lastPymtDate);
        // The same 41 goes into every case: statements numbered under 'F' show it, while under 'C'
        // those of a new client count from 1.
        c.arStmtNumber = 41;
        c.arFeeTkpr = in.feeTkpr;
    }

    // The client's ledger records, statements and payments, with the amounts
    // that are not zero; a payment names its statement by reference number.
    static std::vector<std::string> ledgerRows(const std::string& client, std::map<long, long>& refOfSeq) {
        RawFile ledger(ledgerFileDef(), "w9ledger");
        std::vector<std::string> rows;
        // Payment texts wait here, each with the sequence number of its statement, while an empty
        // string holds their place in rows.
        std::vector<std::pair<std::string, long>> pending;
        ledger.setIndex(1);
        ledger.clearRecord();
        for (int d = CT_FIRST; ledger.stepRecord(d); d = CT_NEXT) {
            if (ledger.get("CLIENT_ID") != client) continue;
            CtRecObj& r = *ledger.rec();
            const long ref = std::stol(ledger.get("REFERENCE_NUMBER"));
            refOfSeq[long(r.sequenceNo())] = ref;
            const std::string type = ledger.get("RECORD_TYPE");
            std::string row = std::to_string(ref) + " " + type;
            if (type == "S") {
                const std::string st = ledger.get("STATEMENT_TYPE");
                // A plain statement has a blank type, read as a space or as nothing, and prints as
                // "1 S"; a progress bill prints as "1 SP".
                if (st != " " && !st.empty()) row += st;
                row += " #" + ledger.get("STATEMENT_NUMBER") + " " + ledger.get("DATE") +
                       " last=" + ledger.get("_LAST_PYMT_DATE") + "/" + ledger.get("_LAST_PYMT_AMOUNT");
                // Amounts print as billed/due, and a pair is left out when both are zero.
                // FEE=100.00/60.00 is a fee of 100 with 60 still owed.
                for (const auto& [label, amount, due] :
                     {std::tuple{"FEE", "FEE_AMOUNT", "FEE_AMOUNT_DUE"},
                      std::tuple{"FEETAX", "FEE_TAX_AMOUNT", "FEE_TAX_AMOUNT_DUE"},
                      std::tuple{"EXP", "EXPENSE_AMOUNT", "EXPENSE_AMOUNT_DUE"},
                      std::tuple{"ADV", "ADVANCE_AMOUNT", "ADVANCE_AMOUNT_DUE"},
                      std::tuple{"EXPTAX", "EXP_TAX_AMOUNT", "EXP_TAX_AMOUNT_DUE"},
                      std::tuple{"ADVTAX", "ADV_TAX_AMOUNT", "ADV_TAX_AMOUNT_DUE"},
                      std::tuple{"FIN", "FINCHG_AMOUNT", "FINCHG_AMOUNT_DUE"}})
                    if (r.fldRef(amount).cvtToDouble() != 0 || r.fldRef(due).cvtToDouble() != 0)
                        row += std::string(" ") + label + "=" + ledger.get(amount) + "/" + ledger.get(due);
                rows.push_back(row);
            } else {
                row += ledger.get("PAYMENT_TYPE") + " #" + ledger.get("STATEMENT_NUMBER") + " " +
                       ledger.get("DATE") + " amt=" + ledger.get("PAYMENT_AMOUNT") +
                       " left=" + ledger.get("PAYMENT_LEFT");
                pending.emplace_back(row, std::stol(ledger.get("STATEMENT_ID")));
                rows.push_back("");
            }
        }
        // The statement a payment names may come later in key order.
        size_t p = 0;
        // Statement rows begin with a number and are never empty, so the empty ones match pending
        // one to one and in order.
        for (std::string& row : rows)
            if (row.empty()) {
                const auto& [text, seq] = pending[p++];
                // The count comes first because operator[] would add an unknown sequence number to
                // the caller's map; "?" makes a link to no known record show up as a mismatch.
                row = text + " on=" + (refOfSeq.count(seq) ? std::to_string(refOfSeq[seq]) : "?");
            }
        return rows;
    }
    static std::vector<std::string> detailRows(const std::string& client) {
        RawFile details(stmtDetailFileDef(), "w9stmtdt");
        std::vector<std::string> rows;
        // The "|" belongs to the compared prefix, so an id is not taken for the start of a longer
        // one; the prefix is then cut off the row.
        for (const std::string& r :
             details.all({"CLIENT_ID", "LEDGER_REF_NUM", "RECORD_TYPE", "AMOUNT", "AMOUNT_DUE"}))
            if (r.compare(0, client.size() + 1, client + "|") == 0)
                rows.push_back(r.substr(client.size() + 1));
        return rows;
    }
    // A row reads "2 1 40.00 to=1 01/10/2026 PYN": reference 2 allocates 40.00 of record type 1 to
    // the ledger record with reference 1, and the last three letters are ALLOC_TYPE, PROGRESS_SW
    // and WIP_SW. A target whose sequence number is not in the map prints as "?".
    static std::vector<std::string> allocRows(const std::string& client, std::map<long, long>& refOfSeq) {
        RawFile allocs(ledgerAllocFileDef(), "w9ldgal");
        std::vector<std::string> rows;
        allocs.setIndex(1);
        allocs.clearRecord();
        for (int d = CT_FIRST; allocs.stepRecord(d); d = CT_NEXT) {
            if (allocs.get("CLIENT_ID") != client) continue;
            const long seq = std::stol(allocs.get("APPLYTO_SEQNO"));
            rows.push_back(allocs.get("MAIN_REF_NUM") + " " + allocs.get("RECORD_TYPE") + " " +
                           allocs.get("AMOUNT") +
                           " to=" + (refOfSeq.count(seq) ? std::to_string(refOfSeq[seq]) : "?") + " " +
                           allocs.get("DATE") + " " + allocs.get("ALLOC_TYPE") + allocs.get("PROGRESS_SW") +
                           allocs.get("WIP_SW"));
        }
        return rows;
    }

    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

// Each case gets a client of its own, so references start at 1 and the rows of earlier cases,
// still in the files, are filtered out by id.
TEST_F(ClientRATest, AnOpeningReceivableBecomesExactLedgerDetailAndAllocationRows) {
    struct Case {
        const char* what;
        char numbering;
        // Unapplied money lowers the last payment amount, 50 - 30 = 20, but not below zero: 10 -
        // 30 gives 0.00. Where the statement or payment date is empty, the rows are dated by
        // Date_Open, while _LAST_PYMT_DATE stays empty.
        Input in;
        std::vector<std::string> ledger, details, allocs;
        // Statement_Num as read back from the file. With statements #1 and #2 written it is "2";
        // it stays 7 with nothing handed over, and becomes 41 for a lone negative unapplied amount
        // although no statement is written.
        const char* statementNum;
    };
    // Fees above the progress bill: 150 - 100 = 50 goes to a plain statement with tax 12 - 8 = 4,
    // and the bill keeps 100 and 8. Fees below it: 100 - 60 = 40 counts as paid, tax 10.006
    // becomes 10.01 and 10.01 - 4 = 6.01, so one payment of 46.01 is fully allocated. Credits
    // alone: fees -25 and tax -2 make one open payment of 27. A credit beside a bill: 50 - 30 = 20
    // paid plus the credit of 5 make 25, of which 20 is allocated and 5 left.
    const Case cases[] = {
        {"all zero", 'C', {}, {}, {}, {}, "7"},
        {"fees only",
         'F',
         {.fees = 100, .feeTax = 8, .stmtDate = "01/20/2026"},
         {"1 S #41 01/20/2026 last=mm/dd/yyyy/0.00 FEE=100.00/100.00 FEETAX=8.00/8.00"},
         {"1|3|100.00|100.00"},
         {},
         "41"},
        {"fees equal to the progress bill",
         'C',
         {.fees = 100, .progFees = 100, .stmtDate = "01/20/2026", .feeTkpr = 5},
         {"1 SP #1 01/20/2026 last=mm/dd/yyyy/0.00 FEE=100.00/100.00"},
         {},
         {},
         "1"},
        {"fees above the progress bill",
         'C',
         {.fees = 150,
          .expenses = 20,
          .feeTax = 12,
          .progFees = 100,
          .progFeeTax = 8,
          .stmtDate = "01/20/2026",
          .feeTkpr = 5},
         {"1 S #1 01/20/2026 last=mm/dd/yyyy/0.00 FEE=50.00/50.00 FEETAX=4.00/4.00 EXP=20.00/20.00",
          "2 SP #2 01/20/2026 last=mm/dd/yyyy/0.00 FEE=100.00/100.00 FEETAX=8.00/8.00"},
         {"1|5|50.00|50.00", "1|1003|20.00|20.00"},
         {},
         "2"},
        {"fees below the progress bill",
         'F',
         {.fees = 60,
          .advances = 5,
          .feeTax = 4,
          .progFees = 100,
          .progFeeTax = 10.006,
          .lastAmount = 75,
          .stmtDate = "01/20/2026",
          .lastPymtDate = "01/10/2026"},
         {"1 SP #41 01/20/2026 last=01/10/2026/75.00 FEE=100.00/60.00 FEETAX=10.01/4.00 ADV=5.00/5.00",
          "2 PF #41 01/10/2026 amt=46.01 left=0.00 on=1"},
         {"1|1013|5.00|5.00"},
         {"2 1 40.00 to=1 01/10/2026 PYN", "2 1024 6.01 to=1 01/10/2026 PYN"},
         "41"},
        {"credits only",
         'F',
         {.fees = -25, .expenses = -10, .feeTax = -2, .advTax = -1.5, .stmtDate = "01/20/2026"},
         {"1 S #41 01/20/2026 last=mm/dd/yyyy/0.00", "2 PF #41 01/15/2026 amt=27.00 left=27.00 on=1",
          "3 PE #41 01/15/2026 amt=10.00 left=10.00 on=1", "4 PA #41 01/15/2026 amt=1.50 left=1.50 on=1"},
         {},
         {},
         "41"},
        {"a credit beside a progress bill paid in part",
         'C',
         {.fees = 30, .feeTax = -5, .progFees = 50, .stmtDate = "01/20/2026"},
         {"1 SP #1 01/20/2026 last=mm/dd/yyyy/0.00 FEE=50.00/30.00",
          "2 PF #1 01/15/2026 amt=25.00 left=5.00 on=1"},
         {},
         {"2 1 20.00 to=1 01/15/2026 PYN"},
         "1"},
        {"finance charges only",
         'F',
         {.finChg = 7.5, .stmtDate = "01/20/2026"},
         {"1 SP #41 01/20/2026 last=mm/dd/yyyy/0.00 FIN=7.50/7.50"},
         {},
         {},
         "41"},
        {"unapplied only",
         'F',
         {.unapplied = 30, .lastAmount = 50, .stmtDate = "02/05/2026", .lastPymtDate = "02/01/2026"},
         {"1 S #41 02/05/2026 last=02/01/2026/20.00", "2 PR #41 02/01/2026 amt=30.00 left=30.00 on=1"},
         {},
         {},
         "41"},
        {"unapplied above the last payment, empty dates",
         'C',
         {.unapplied = 30, .lastAmount = 10},
         {"1 S #1 01/15/2026 last=mm/dd/yyyy/0.00", "2 PR #1 01/15/2026 amt=30.00 left=30.00 on=1"},
         {},
         {},
         "1"},
        // Money taken back writes the receivable and leaves out only the
        // payment; it does not raise the last payment amount.
        {"negative unapplied",
         'F',
         {.fees = 100, .unapplied = -5, .lastAmount = 30, .stmtDate = "01/20/2026"},
         {"1 S #41 01/20/2026 last=mm/dd/yyyy/30.00 FEE=100.00/100.00"},
         {"1|3|100.00|100.00"},
         {},
         "41"},
        {"negative unapplied alone", 'F', {.unapplied = -5}, {}, {}, {}, "41"},
    };
    ClientFileObj file(0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string idText = std::to_string(++n);
        addClient(file, idText);
        // The raw files return ids in formatted form, so the row filters need this text and not
        // the bare number.
        const std::string id = ClientIdFld(idText.c_str()).cvtToStr();
        globalsWB().gvNumberingLevel = c.numbering;
        give(*file.clientRec(), c.in);
        // Drops reports made while the client was added, so the check below covers the ledger
        // work.
        handler_.clear();
        ASSERT_TRUE(file.lockRecord(0));
        EXPECT_TRUE(file.addLedgerRARecords());
        file.unlockRecord();
        EXPECT_TRUE(handler_.reports.empty());
        std::map<long, long> refOfSeq;
        EXPECT_EQ(ledgerRows(id, refOfSeq), c.ledger);
        EXPECT_EQ(detailRows(id), c.details);
        EXPECT_EQ(allocRows(id, refOfSeq), c.allocs);
        // Cleared and searched again so that the values compared come from the file, not from the
        // record still in memory.
        file.clearRecord();
        ASSERT_TRUE(file.searchMain(idText.c_str()));
        EXPECT_EQ(std::string(file.clientRec()->fldRef("Statement_Num").cvtToStr()), c.statementNum);
        // References run from 1 without gaps, payments included, so the last one equals the number
        // of ledger rows: 4 for the case with credits only, 0 where none were written.
        EXPECT_EQ(std::string(file.clientRec()->fldRef("Ledg_Reference_Num").cvtToStr()),
                  std::to_string(c.ledger.size()));
    }
}

TEST_F(ClientRATest, AClientWithLedgerRecordsTakesItsLastReferenceNumberEvenWithoutAReceivable) {
    ClientFileObj file(0);
    addClient(file, "1");
    addClient(file, "2");
    {
        // Written past the client file, so client 1's record has not been told of references 4 and
        // 9; client 2's 30 is there to be ignored.
        RawFile ledger(ledgerFileDef(), "w9ledger");
        for (const char* ref : {"4", "9"})
            ledger.add({{"CLIENT_ID", "1"}, {"REFERENCE_NUMBER", ref}, {"RECORD_TYPE", "S"}});
        ledger.add({{"CLIENT_ID", "2"}, {"REFERENCE_NUMBER", "30"}, {"RECORD_TYPE", "S"}});
    }
    ASSERT_TRUE(file.searchMain("1"));
    // An Input of zeros means no receivable, though arStmtNumber is still 41. Statement_Num
    // staying 7 shows that the number alone has no effect.
    give(*file.clientRec(), {});
    ASSERT_TRUE(file.lockRecord(0));
    EXPECT_TRUE(file.addLedgerRARecords());
    file.unlockRecord();
    file.clearRecord();
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_EQ(std::string(file.clientRec()->fldRef("Ledg_Reference_Num").cvtToStr()), "9");
    EXPECT_EQ(std::string(file.clientRec()->fldRef("Statement_Num").cvtToStr()), "7");
    RawFile ledger(ledgerFileDef(), "w9ledger");
    EXPECT_EQ(ledger.all({"REFERENCE_NUMBER"}), (std::vector<std::string>{"4", "9", "30"}));
    // The next statement follows on.
    ASSERT_TRUE(file.searchMain("1"));
    // A fee of 10 writes one statement, which takes 9 + 1 = 10 as its reference.
    give(*file.clientRec(), {.fees = 10});
    ASSERT_TRUE(file.lockRecord(0));
    EXPECT_TRUE(file.addLedgerRARecords());
    file.unlockRecord();
    ASSERT_TRUE(file.searchMain("1"));
    EXPECT_EQ(std::string(file.clientRec()->fldRef("Ledg_Reference_Num").cvtToStr()), "10");
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
