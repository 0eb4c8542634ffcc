// The field and record rules of fee, cost and payment entries, the mends of
// the transaction base (an unreadable stored form, the reference check on the
// entry's own client, missing collaborators) and the split-fee file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "billing/cost.h"
#include "billing/fee.h"
#include "billing/payment.h"
#include "billing/split.h"
#include "billing/wbglobals.h"
#include "records/errlist.h"
#include "tran_fixtures.h"

namespace {

using namespace billingtest;

// Adds nothing to TranFilesTest; it gives these tests a suite name of their own. They use the
// inherited handler_, which keeps the failed check expressions and the reports that some tests
// compare at their end.
class TranRulesTest : public TranFilesTest {};

// The id of the client file's current client, without its leading blanks.
std::string idOf(CtFileObj& clients) {
    const std::string id = clients.rec()->fldRef("Client_ID").cvtToStr();
    // For a blank id find_first_not_of gives npos, and substr would throw on that. Clamping to the
    // size makes the result an empty string instead.
    return id.substr(std::min(id.find_first_not_of(' '), id.size()));
}

// Each error of a list as "field: message".
std::vector<std::string> fieldMessages(const ErrListObj& errors) {
    std::vector<std::string> out;
    // Field names and messages are parallel lists, so one index gives both halves of an error. The
    // order of the list is kept, which makes every comparison with an expected vector a check of
    // the order of the rules too.
    for (int i = 0; i < errors.count(); ++i)
        out.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
    return out;
}

// Runs one table through validateFld of all three record kinds. Each row gives a record, a field,
// a text and the error code expected, with 0 for a text that must pass.
TEST_F(TranRulesTest, FieldRulesOfTheThreeRecords) {
    StandInClient clients;
    FeeFileObj fees(&clients, 0);
    CostFileObj costs(&clients, 0);
    PymtFileObj pymts(&clients, 0);
    struct Case {
        int file;  // 0 fee, 1 cost, 2 payment
        const char* field;
        const char* text;
        int code;                // 0: valid
        // HOLD rows set this to the same letter as their text, so the record already holds the
        // value being judged. Rows for other fields keep P.
        const char* hold = "P";  // the HOLD held in the record
    };
    // Ranges are tested on both sides of a limit: an AMOUNT of 9999999.99 passes and 10000000
    // gives 5, while -999999.99 passes and -1000000 gives 5. In these rows 3 answers a blank or
    // zero value in a field that needs one, 4 a letter that is not accepted, and 5 a number out of
    // range. Letter case counts for EXPENSE_ADVANCE, where E passes and e does not, but SOURCE
    // takes small letters such as b, r, t and d.
    const Case cases[] = {
        // The transaction base.
        {0, "Client_ID", "  ", 3},
        {0, "REF_NUM", "-1", 5},
        {0, "REF_NUM", "0", 0},
        {1, "TCODE", "0", 3},
        {0, "TCODE_TYPE", "9", 0},
        {0, "TCODE_TYPE", "7", 5},
        {0, "TCODE_TYPE", "8", 5},
        {0, "TCODE_TYPE", "10", 5},
        {0, "TCODE_TYPE", "-1", 5},
        {2, "AMOUNT", "-999999.99", 0},
        {2, "AMOUNT", "9999999.99", 0},
        {2, "AMOUNT", "-1000000", 5},
        {2, "AMOUNT", "10000000", 5},
        {0, "HOLD", "U", 0, "U"},
        {0, "HOLD", "X", 4, "X"},
        // Fees.
        {0, "SOURCE", "b", 0},
        {0, "SOURCE", "r", 0},
        {0, "SOURCE", "A", 4},
        {0, "SOURCE", "", 4},
        {0, "RATE", "9999.99", 0},
        {0, "RATE", "10000", 5},
        {0, "RATE", "-0.01", 5},
        {0, "HOURS", "-999.99", 0},
        {0, "HOURS", "-1000", 5},
        {0, "BILL_CODE", "5", 5},
        {0, "TIMEKEEPER", "0", 3},
        {0, "CATEGORY", "0", 3},
        // Costs.
        {1, "SOURCE", "t", 0},
        {1, "SOURCE", "X", 4},
        {1, "EXPENSE_ADVANCE", "E", 0},
        {1, "EXPENSE_ADVANCE", "e", 4},
        {1, "EXPENSE_ADVANCE", " ", 4},
        {1, "RATE_CODE", "5", 5},
        {1, "RATE_CODE", "7", 0},
        {1, "UNITS", "-9999.99", 0},
        {1, "UNITS", "-10000", 5},
        {1, "RATE", "99999.99", 0},
        {1, "RATE", "-0.01", 5},
        {1, "COST_TYPE", "10", 5},
        // Payments.
        {2, "HOLD", "S", 4, "S"},
        {2, "HOLD", "U", 0, "U"},
        {2, "SOURCE", "d", 0},
        {2, "SOURCE", "B", 0},
        {2, "SOURCE", "P", 4},
        {2, "EXPENSE_ADVANCE", "F", 0},
        {2, "EXPENSE_ADVANCE", "f", 4},
        {2, "GL_CHECK_NUM", "999999999", 0},
        {2, "GL_CHECK_NUM", "1000000000", 5},
        {2, "GL_RECEIPT_TYPE", "4", 0},
        {2, "GL_RECEIPT_TYPE", "5", 5},
    };
    // The order must match the file numbers in the table, since c.file is used as the index here.
    TranRecObj* recs[] = {fees.tranRec(), costs.tranRec(), pymts.tranRec()};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + " " + c.field + " '" + c.text + "'");
        TranRecObj& r = *recs[c.file];
        // The rows share three record objects, so each starts from a fresh record. The HOLD must
        // be put in after this call, or the initialization would replace it.
        r.initializeRecord();
        r.put("HOLD", c.hold);
        std::string message;
        int code = 0;
        EXPECT_EQ(r.validateFld(c.field, c.text, message, code, nullptr), c.code == 0);
        if (c.code == 0) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, fldValMsg(c.code, -1));
        // With the field object the short form.
        std::string shortMessage;
        int shortCode = 0;
        // The same refusal is asked for a second time with the record's own field object, because
        // that argument decides which form of the message comes back.
        r.validateFld(c.field, c.text, shortMessage, shortCode, &r.fldRef(c.field));
        EXPECT_EQ(shortMessage, fldValMsg(c.code, 14));
    }
    // The fee's rate code is judged by the value held, not the text.
    FeeRecObj& fee = *fees.feeRec();
    fee.initializeRecord();
    // The held 12 and the passed text 3 differ on purpose: the refusal with code 5 has to come
    // from the 12.
    fee.putWhole("RATE_CODE", 12);
    std::string message;
    int code = 0;
    EXPECT_FALSE(fee.validateFld("RATE_CODE", "3", message, code, nullptr));
    EXPECT_EQ(code, 5);
}

// Checks validateRec on fees, where fields are judged against each other, against the transaction
// code file and against the client's switches. Each case lists the full set of errors in the order
// in which they must appear.
TEST_F(TranRulesTest, RecordRulesOfFees) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    // Four codes are known: 10 of type 0, 14 of type 4, 16 of type 6 and 11 of type 1. Code 99 is
    // left out so that a case can look up a code that does not exist.
    auto tcodes = standInTcodes();
    tcodes->add({{"TCODE", "10"}, {"TCODE_TYPE", "0"}});
    tcodes->add({{"TCODE", "14"}, {"TCODE_TYPE", "4"}});
    tcodes->add({{"TCODE", "16"}, {"TCODE_TYPE", "6"}});
    tcodes->add({{"TCODE", "11"}, {"TCODE_TYPE", "1"}});
    // The move hands the code file over to the fee file, so all codes have to be added before this
    // line and tcodes must not be used after it.
    fees.setCodeFile(TCODE_FILE, std::move(tcodes));
    using Values = std::vector<std::pair<const char*, std::string>>;
    struct Case {
        const char* what;
        Values clientValues;
        Values fee;
        // An empty list means that validateRec must return true.
        std::vector<std::string> errors;  // "field: message"
    };
    // A case names just what differs from the base record built in the loop. In "types that
    // differ" the entry says type 5 while code 10 is stored with type 0. Hours of 2 with an amount
    // of -50 clash in sign, but hours of 0 with the same -50 pass, so zero hours agree with a
    // credit.
    const Case cases[] = {
        {"a plain fee", {}, {{"AMOUNT", "50"}, {"HOURS", "1"}}, {}},
        {"description with an amount",
         {},
         {{"TCODE", "14"}, {"TCODE_TYPE", "4"}, {"AMOUNT", "0.01"}, {"HOURS", "1"}},
         {"Amount: Amount must be $0.00 for Description Tcode Types.",
          "Hours: Hours must be 0.00 for Description Tcode Types."}},
        {"non-billable progress fee with an activity",
         {},
         {{"TCODE", "16"}, {"TCODE_TYPE", "6"}, {"BILL_CODE", "2"}, {"ACTIVITY", "A100"}},
         {"Bill_Code: Non-billable progress fee not allowed.",
          "Phase_Task: Phase/Task and Activity must be empty for Description-only and Progress Fees."}},
        {"types that differ",
         {},
         {{"TCODE", "10"}, {"TCODE_TYPE", "5"}},
         {"Tcode: Tcode and Fee Types do not match."}},
        {"payment code",
         {},
         {{"TCODE", "11"}, {"TCODE_TYPE", "1"}},
         {"Tcode: Payment Tcode types are not allowed."}},
        {"unknown code", {}, {{"TCODE", "99"}}, {"Tcode: Not found in lookup file."}},
        {"hours and amount of different signs",
         {},
         {{"HOURS", "2"}, {"AMOUNT", "-50"}},
         {"Hours: Hours and Amount must have the same sign"}},
        {"no hours, a credit", {}, {{"HOURS", "0"}, {"AMOUNT", "-50"}}, {}},
        {"non-printable credit for a non-billable client",
         {{"Nonbillable", "Y"}},
         {{"AMOUNT", "-5"}, {"BILL_CODE", "3"}},
         {"Bill_Code: Non-printable credits not allowed."}},
        {"billable fee for a non-billable client",
         {{"Nonbillable", "Y"}},
         {{"AMOUNT", "5"}},
         {"Bill_Code: Billable fee not allowed for a non-billable CLIENT."}},
        {"inactive client, positive amount",
         {{"Inactive", "Y"}},
         {{"AMOUNT", "5"}},
         {"Hours: Only Credits allowed for an inactive CLIENT.",
          "Amount: Only Credits allowed for an inactive CLIENT."}},
        {"task-based: phase of set A, activity not an activity",
         {{"Task_Based_Billing", "Y"}},
         {{"PHASE_TASK", "A123"}, {"ACTIVITY", "B123"}},
         {"Phase_Task: Task Code is not a valid Phase/Task code.",
          "Activity: Task Code is not an Activity code."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(clients.find("100.01"));
        // The client record is stored and outlives a case, so the three switches go back to N
        // first. Without this the Y of an earlier case, such as Nonbillable, would add errors to
        // the later ones.
        for (const char* f : {"Nonbillable", "Inactive", "Task_Based_Billing"})
            clients.rec()->fldRef(f).cvtFromStr("N");
        for (const auto& [name, text] : c.clientValues) clients.rec()->fldRef(name).cvtFromStr(text.c_str());
        ASSERT_TRUE(clients.CtFileObj::updateRecord());
        ASSERT_TRUE(clients.find("100.01"));
        FeeRecObj& r = *fees.feeRec();
        r.initializeRecord();
        r.put("CLIENT_ID", "100.01");
        r.putWhole("TCODE", 10);
        // A timekeeper of 0 fails the field check with code 3, yet the plain fee is expected to
        // pass here: validateRec does not report it.
        r.putWhole("TIMEKEEPER", 0);
        r.putWhole("CATEGORY", 1);
        // The values of the case come after the base values so that they can replace them, as
        // TCODE 14 replaces the 10 above.
        for (const auto& [name, text] : c.fee) r.put(name, text);
        ErrListObj errors;
        // The return value and the list must agree: true exactly when no error is expected.
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        EXPECT_EQ(fieldMessages(errors), c.errors);
    }
    // Broken rules belong in the error list. A report to the handler would mean that a check
    // inside the code had failed.
    EXPECT_TRUE(handler_.reports.empty());
}

// A cost must agree with its transaction code in type, expense or advance
// kind and cost type, in that order of checks.
TEST_F(TranRulesTest, RecordRulesOfCostsAgainstTheirCode) {
    StandInClient clients;
    addClient(clients, "100.01");
    ASSERT_TRUE(clients.find("100.01"));
    CostFileObj costs(&clients, 0);
    auto tcodes = standInTcodes();
    // Code 20 is an expense code with cost type 2. Code 21 differs by its kind F, which marks it
    // as a fee code.
    tcodes->add({{"TCODE", "20"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "E"}, {"COST_TYPE", "2"}});
    tcodes->add({{"TCODE", "21"}, {"TCODE_TYPE", "0"}, {"EXP_ADV_FEE_TYPE", "F"}, {"COST_TYPE", "0"}});
    costs.setCodeFile(TCODE_FILE, std::move(tcodes));
    struct Case {
        const char* what;
        const char *tcode, *type, *kind, *costType;
        std::vector<std::string> errors;  // "field: message"
    };
    // The three cases after the first change one value each of the agreeing row: type 0 to 5, kind
    // E to A, cost type 2 to 1. The last case matches code 21 in every value and is still refused,
    // because a fee code has no place on a cost.
    const Case cases[] = {
        {"agreeing", "20", "0", "E", "2", {}},
        {"types that differ", "20", "5", "E", "2", {"Tcode: Tcode and Type do not match."}},
        {"an advance on an expense code",
         "20",
         "0",
         "A",
         "2",
         {"EXPENSE_ADVANCE: Expense/Advance type does not match tcode."}},
        {"another cost type", "20", "0", "E", "1", {"COST_TYPE: Cost type does not match tcode."}},
        {"a fee code", "21", "0", "F", "0", {"Tcode: Fee tcode not allowed on cost entries."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CostRecObj& r = *costs.costRec();
        r.initializeRecord();
        r.put("CLIENT_ID", "100.01");
        r.putWhole("TIMEKEEPER", 0);
        r.putWhole("CATEGORY", 1);
        r.put("AMOUNT", "10");
        r.put("TCODE", c.tcode);
        r.put("TCODE_TYPE", c.type);
        r.put("EXPENSE_ADVANCE", c.kind);
        r.put("COST_TYPE", c.costType);
        ErrListObj errors;
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        EXPECT_EQ(fieldMessages(errors), c.errors);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Client 100.01 is added with 10 and client 200.01 with 50. An entry of 100.01 with reference 11
// must fail even while the file stands on 200.01, where 11 would lie below the 50, so the limit
// has to come from the entry's own client.
TEST_F(TranRulesTest, TheReferenceCheckOfAnAlwaysValidFileUsesTheEntrysOwnClient) {
    StandInClient clients;
    addClient(clients, "100.01", 10);
    addClient(clients, "200.01", 50);
    FeeFileObj fees(&clients, 0);
    // The reference check under test belongs to this mode, so the switch has to be set before the
    // first validateRec.
    fees.setAlwaysValid(1);
    struct Case {
        const char* positioned;  // the client file's current client, or none
        int ref;
        // Reference 0 is expected to fail here, although the field rule for REF_NUM accepts 0.
        bool passes;
    } cases[] = {{"100.01", 10, true}, {"100.01", 11, false}, {"200.01", 11, false},
                 {nullptr, 11, false}, {nullptr, 0, false},   {"200.01", 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.positioned ? c.positioned : "none") + " " + std::to_string(c.ref));
        // The position of the client file before the check is the variable of this test: on the
        // entry's client, on another one, or on none after clearRecord.
        if (c.positioned)
            ASSERT_TRUE(clients.find(c.positioned));
        else
            clients.clearRecord();
        FeeRecObj& r = *fees.feeRec();
        r.initializeRecord();
        r.put("CLIENT_ID", "100.01");
        r.setRefNum(c.ref);
        ErrListObj errors;
        r.validateRec(errors);
        // The entry is filled in sparsely and may break other rules, so the return value is
        // ignored and just the Ref_Num error counts.
        bool refused = false;
        for (int i = 0; i < errors.count(); ++i)
            if (errors.fldNames[size_t(i)] == "Ref_Num")
                refused = errors.messages[size_t(i)] == "Invalid reference number";
        EXPECT_EQ(!refused, c.passes);
        // The check reads the entry's client for itself: the caller's client
        // file ends where it stood.
        if (c.positioned) {
            ASSERT_TRUE(clients.hasCurrent());
            EXPECT_EQ(idOf(clients), c.positioned);
        } else {
            EXPECT_FALSE(clients.hasCurrent());
        }
    }
    // A caller on another client keeps the values it has not saved yet and
    // steps on from its own place.
    addClient(clients, "300.01", 5);
    ASSERT_TRUE(clients.find("200.01"));
    // The 77 is put into the current record but not saved. It would be lost if the check came back
    // to 200.01 by simply reading it from the file again.
    clients.rec()->fldRef("Fee_Reference_Num").cvtFromStr("77");
    FeeRecObj& r = *fees.feeRec();
    r.initializeRecord();
    r.put("CLIENT_ID", "100.01");
    // Reference 11 is above the 10 of client 100.01, so the refusal below shows that the check did
    // read the other client before the caller's place was restored.
    r.setRefNum(11);
    ErrListObj errors;
    EXPECT_FALSE(r.validateRec(errors));
    ASSERT_TRUE(clients.hasCurrent());
    EXPECT_EQ(idOf(clients), "200.01");
    EXPECT_EQ(clients.rec()->fldRef("Fee_Reference_Num").cvtToDouble(), 77);
    // The step depends on the file position, not just on the record in memory. From 200.01 the
    // next client is 300.01; a position left on 100.01 would lead to 200.01 instead.
    ASSERT_TRUE(clients.stepRecord(CT_NEXT));
    EXPECT_EQ(idOf(clients), "300.01");
}

TEST_F(TranRulesTest, AnEntryForATimekeeperTheUserMayNotSeeIsRefused) {
    StandInClient clients;
    addClient(clients, "100.01");
    // These settings live outside the test's own objects, so they carry over from case to case.
    // Each pass sets them anew, and the end of the test puts back default values.
    GlobalVarsThreadWB* restriction = getGlobalVarsThreadWB();
    struct Case {
        const char* what;
        bool restricted, alwaysValid;
        int timekeeper;
        const char* label;
        std::vector<std::string> errors;  // "field: message"
    } cases[] = {
        {"allowed timekeeper", true, false, 2, "TIMEKEEPER", {}},
        {"other timekeeper", true, false, 7, "TIMEKEEPER", {"Timekeeper: Access denied to TIMEKEEPER 7."}},
        {"the firm's own label", true, false, 7, "Attorney", {"Timekeeper: Access denied to Attorney 7."}},
        {"no timekeeper", true, false, 0, "TIMEKEEPER", {}},
        {"user without restriction", false, false, 7, "TIMEKEEPER", {}},
        // Entries arriving checked already (an import) are not judged by user.
        {"always-valid file", true, true, 7, "TIMEKEEPER", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restriction->gvTkprRestricted = c.restricted ? 1 : 0;
        // The allowed timekeepers are 1 and 2, so a restricted user passes with 2 and is refused
        // with 7.
        restriction->gvAllowedTkpr[0] = 1;
        restriction->gvAllowedTkpr[1] = 2;
        // The label goes into the message: with Attorney the text reads "Access denied to Attorney
        // 7." The field name in the error stays Timekeeper.
        globalsWB().gvTimekeeperPrompt = c.label;
        for (int kind = 0; kind < 2; ++kind) {
            // New file objects in each pass keep the always-valid switch of one case from reaching
            // the next.
            FeeFileObj fees(&clients, 0);
            CostFileObj costs(&clients, 0);
            // The two arms have different types, so both are cast to the shared base to let the
            // conditional yield one reference.
            TranFileObj& file = kind == 0 ? static_cast<TranFileObj&>(fees) : static_cast<TranFileObj&>(costs);
            SCOPED_TRACE(kind == 0 ? "fee" : "cost");
            file.setAlwaysValid(c.alwaysValid ? 1 : 0);
            TranRecObj& r = *file.tranRec();
            r.initializeRecord();
            r.put("CLIENT_ID", "100.01");
            r.put("DATE", "03/04/2026");
            r.putWhole("TIMEKEEPER", c.timekeeper);
            ErrListObj errors;
            r.validateRec(errors);
            std::vector<std::string> got;
            // Other rules may also complain about this bare entry, so just the errors on
            // Timekeeper are collected and compared.
            for (int i = 0; i < errors.count(); ++i)
                if (errors.fldNames[size_t(i)] == "Timekeeper")
                    got.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
            EXPECT_EQ(got, c.errors);
        }
    }
    *restriction = GlobalVarsThreadWB{};
}

// Calls preAddRecord directly, so nothing is stored. It has two effects to check: the entry's type
// is replaced by that of its code, and a billed hold is refused.
TEST_F(TranRulesTest, AnAddTakesItsCodesTypeAndRefusesABilledHold) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    auto tcodes = standInTcodes();
    tcodes->add({{"TCODE", "14"}, {"TCODE_TYPE", "4"}});
    fees.setCodeFile(TCODE_FILE, std::move(tcodes));
    const std::string refused = "Hold: Invalid format or invalid characters.";
    struct Case {
        const char* what;
        int tcode;
        const char* hold;
        // Code 14 turns type 0 into 4. The unknown code 99 leaves the 2 alone and code 0 leaves
        // the 3, and neither counts as an error. A billed hold is refused, but the type has still
        // become 4 by then.
        int typeBefore, typeAfter;
        std::vector<std::string> errors;  // "field: message"
    } cases[] = {
        {"a known code", 14, "P", 0, 4, {}},
        {"an unknown code", 99, "H", 2, 2, {}},
        {"no code", 0, "S", 3, 3, {}},
        // Billed entries pass the field check but are not added.
        {"billed", 14, "U", 0, 4, {refused}},
        {"billed by a split", 14, "s", 0, 4, {refused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FeeRecObj& r = *fees.feeRec();
        r.initializeRecord();
        r.put("CLIENT_ID", "100.01");
        r.putWhole("TCODE", c.tcode);
        r.setTcodeType(int16_t(c.typeBefore));
        r.put("HOLD", c.hold);
        ErrListObj errors;
        r.preAddRecord(errors);
        EXPECT_EQ(r.tcodeType(), c.typeAfter);
        std::vector<std::string> got;
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
}

// An update needs the stored form of the entry to compare with. When that can't be read, the
// update must fail and report the check instead of writing the record.
TEST_F(TranRulesTest, AnUpdateWhoseStoredFormCannotBeReadIsRefused) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    ASSERT_TRUE(clients.find("100.01"));
    FeeRecObj& r = *fees.feeRec();
    r.initializeRecord();
    r.put("CLIENT_ID", "100.01");
    r.setAmount(10);
    r.setHold('U');
    // preAddRecord reports an error for hold U, as the test above shows, so a billed entry is put
    // in place through addRecordPF, which must accept it.
    ASSERT_TRUE(fees.addRecordPF());
    // Another file object deletes the entry behind this one's back.
    {
        FeeFileObj other(&clients, 0);
        other.setAlwaysValid(1);
        // Both objects work on the same stored entry. The sequence number is what leads the second
        // one to it, while the first still has its copy in memory.
        ASSERT_TRUE(other.readSeqNo(fees.getCurrSeqNo()));
        ASSERT_TRUE(other.deleteRecord());
    }
    r.setHold('P');
    // The read into origRec fails because the entry is gone, and the handler keeps the text of
    // that failed check.
    EXPECT_FALSE(fees.updateRecord());
    EXPECT_EQ(handler_.expressions(),
              (std::vector<std::string>{"readSeqNo(getCurrSeqNo(), origRec) == PASS"}));
    // The deleted entry was the one this test added. Finding no first entry shows that the refused
    // update did not write it back.
    EXPECT_FALSE(fees.stepByClient(CT_FIRST));
}

// Without a client file, validateRec and preAddRecord each report the failed check pClientFile
// once and return false. They must not go on and use the null pointer.
TEST_F(TranRulesTest, AMissingCollaboratorEndsTheOperationWithItsFailure) {
    PymtFileObj pymts(nullptr, 0);
    PymtRecObj& p = *pymts.pymtRec();
    p.initializeRecord();
    ErrListObj errors;
    EXPECT_FALSE(p.validateRec(errors));
    EXPECT_FALSE(p.preAddRecord(errors));
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"pClientFile", "pClientFile"}));
    int result = 0;
    // The lock must fail too and tell the caller why: result goes from 0 to CT_LOCK_BUSY.
    EXPECT_FALSE(pymts.lockRecord(0, &result));
    EXPECT_EQ(result, CT_LOCK_BUSY);
}

// Ownership follows from who supplied the client file: one that the transaction file opened itself
// is owned, one that was passed in is not.
TEST_F(TranRulesTest, AFileWithoutAClientFileOpensItsOwnOnceAndEndsIt) {
    FeeFileObj fees(nullptr, 0);
    EXPECT_FALSE(fees.ownsClientFile());
    fees.openPrimaryFileForSync();
    ASSERT_NE(fees.clientFile(), nullptr);
    CtFileObj* first = fees.clientFile();
    // A second call must keep the client file that is already open, since a replacement would
    // leave callers with a pointer to the old one.
    fees.openPrimaryFileForSync();
    EXPECT_EQ(fees.clientFile(), first);
    EXPECT_TRUE(fees.ownsClientFile());
    StandInClient clients;
    FeeFileObj given(&clients, 0);
    given.openPrimaryFileForSync();
    // A client file that was passed in stays in use and stays the property of the caller.
    EXPECT_EQ(given.clientFile(), &clients);
    EXPECT_FALSE(given.ownsClientFile());
}

// Follows split records through their default values, the step by main client, the lock and the
// check of a bad id. The client file's current client decides which records the steps visit.
TEST_F(TranRulesTest, SplitRecordsStepByMainClientLockThroughItAndJudgeItsId) {
    StandInClient clients;
    addClient(clients, "100.01");
    addClient(clients, "200.01");
    SplitFileObj splits(&clients, 0);
    SplitRecObj& r = *splits.splitRec();
    r.initializeRecord();
    EXPECT_EQ(std::string(r.fldRef("MAIN_RECORD_SW").cvtToStr()), "M");
    EXPECT_TRUE(r.fldRef("MAIN_CLIENT_ID").isEmpty());
    EXPECT_DOUBLE_EQ(r.fldRef("FEE_PERCENT").cvtToDouble(), 0);
    // Works on the one record of the split file, so it starts each record afresh and returns
    // whether the add went through.
    auto add = [&](const char* main, const char* split) {
        r.initializeRecord();
        r.fldRef("MAIN_CLIENT_ID").cvtFromStr(main);
        r.fldRef("SPLIT_CLIENT_ID").cvtFromStr(split);
        return splits.addRecordPF();
    };
    // 400.01 is added before 300.01 on purpose. The steps must return 300.01 first, which shows
    // that they follow the key and not the order of adding.
    ASSERT_TRUE(add("100.01", "400.01"));
    ASSERT_TRUE(add("100.01", "300.01"));
    ASSERT_TRUE(add("200.01", "500.01"));
    EXPECT_FALSE(add("200.01", "300.01"));  // a client splits at most one record
    // With the client file on 100.01, the split to 500.01 must stay out of the steps, as it
    // belongs to 200.01.
    ASSERT_TRUE(clients.find("100.01"));
    std::vector<std::string> seen;
    for (bool more = splits.stepByClient(CT_FIRST); more; more = splits.stepByClient(CT_NEXT)) {
        std::string id = r.fldRef("SPLIT_CLIENT_ID").cvtToStr();
        // There is no clamp as in idOf, so a blank id would throw here. The records added above
        // all have a split client.
        seen.push_back(id.substr(id.find_first_not_of(' ')));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"300.01", "400.01"}));
    EXPECT_FALSE(splits.searchMain("100.01"));
    SplitFileObj orphan(nullptr, 0);
    EXPECT_FALSE(orphan.stepByClient(CT_FIRST));

    // A deleted record cannot be locked.
    ASSERT_TRUE(splits.stepByClient(CT_FIRST));
    // The number has to be taken before the delete, because the lock below names the record by it.
    const uint32_t seq = splits.getCurrSeqNo();
    ASSERT_TRUE(splits.CtFileObj::deleteRecord());
    int result = 0;
    // The result CT_LOCK_GONE tells a deleted record apart from CT_LOCK_BUSY, the answer when the
    // client file is missing.
    EXPECT_FALSE(splits.lockRecord(0, &result, seq));
    EXPECT_EQ(result, CT_LOCK_GONE);

    // Key type 'N' with two matter digits: one decimal digit is bad.
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 2;
    r.initializeRecord();
    static_cast<ClientIdFld&>(r.fldRef("MAIN_CLIENT_ID")).setStr("  1001.1");
    // Modes 1 and 2 answer 1 for a bad id. Mode 3 writes the line about the deleted record to the
    // stream and answers 0. The id judged is that of the record in memory, which was not stored
    // here.
    EXPECT_EQ(splits.delBadData(1, 0), 1);
    EXPECT_EQ(splits.delBadData(2, 0), 1);
    std::ostringstream out;
    EXPECT_EQ(splits.delBadData(3, out), 0);
    EXPECT_EQ(out.str(), "Split Fee File: Invalid Record has been deleted.  Client ID =        1001.1\n");
    // With two digits after the point the id is good, so the same mode 2 call now answers 0.
    r.fldRef("MAIN_CLIENT_ID").cvtFromStr("100.01");
    EXPECT_EQ(splits.delBadData(2, 0), 0);
}

TEST_F(TranRulesTest, TheBadRecordLineNamesEachTransactionFile) {
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 2;
    // No client file is given, so judging an id and writing the line must work without one.
    FeeFileObj fees(nullptr, 0);
    CostFileObj costs(nullptr, 0);
    PymtFileObj pymts(nullptr, 0);
    const struct {
        TranFileObj* file;
        const char* line;
    } cases[] = {{&fees, "Fee File"}, {&costs, "Cost File"}, {&pymts, "Payment File"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        c.file->tranRec()->initializeRecord();
        // This id has the two matter digits that the settings ask for, so it is the $ that makes
        // it bad.
        static_cast<ClientIdFld&>(c.file->tranRec()->fldRef("CLIENT_ID")).setStr("  10$1.01");
        EXPECT_EQ(c.file->delBadData(2, 0), 1);
        std::ostringstream out;
        EXPECT_EQ(c.file->delBadData(3, out), 0);
        EXPECT_EQ(out.str(),
                  std::string(c.line) + ": Invalid Record has been deleted.  Client ID =       10$1.01\n");
    }
}

}  // namespace

namespace {

// Steps through the same five entries in a fee file and a cost file under changing user settings,
// and compares the reference numbers that come up.
TEST_F(TranRulesTest, StepsSkipDescriptionOnlyEntriesWithAnAmountAndHonourTheTimekeeperRestriction) {
    StandInClient clients;
    addClient(clients, "100.01");
    FeeFileObj fees(&clients, 0);
    CostFileObj costs(&clients, 0);
    struct Entry {
        int type;
        double amount;
        int timekeeper;
    } entries[] = {{4, 5, 1}, {4, 0, 1}, {6, 0, 1}, {0, 10, 7}, {0, 20, 2}};
    ASSERT_TRUE(clients.find("100.01"));
    // The casts give both pointers the same type, which the braced list needs.
    for (TranFileObj* file : {static_cast<TranFileObj*>(&fees), static_cast<TranFileObj*>(&costs)})
        for (const Entry& e : entries) {
            TranRecObj& r = *file->tranRec();
            r.initializeRecord();
            r.put("CLIENT_ID", "100.01");
            r.put("DATE", "03/04/2026");
            r.setTcodeType(int16_t(e.type));
            r.setAmount(e.amount);
            r.putWhole("TIMEKEEPER", e.timekeeper);
            ASSERT_TRUE(file->addRecordPF());
        }
    GlobalVarsThreadWB* restriction = getGlobalVarsThreadWB();
    struct Case {
        const char* what;
        bool restricted, privileged, alwaysValid;
        // A restriction removes entry 4, and a privileged user gets it back. An always-valid file
        // shows all five, even entry 1 and even while the user is restricted.
        std::vector<int> refs;
    } cases[] = {
        {"anyone", false, false, false, {2, 3, 4, 5}},
        {"restricted to timekeepers 1 and 2", true, false, false, {2, 3, 5}},
        {"restricted, but privileged", true, true, false, {2, 3, 4, 5}},
        {"always valid", true, false, true, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        for (TranFileObj* file : {static_cast<TranFileObj*>(&fees), static_cast<TranFileObj*>(&costs)}) {
            SCOPED_TRACE(std::string(c.what) + (file == &fees ? " fees" : " costs"));
            // All settings are written in every pass, since the globals and the two file objects
            // keep what the case before left in them.
            restriction->gvTkprRestricted = c.restricted ? 1 : 0;
            restriction->gvAllowedTkpr[0] = 1;
            restriction->gvAllowedTkpr[1] = 2;
            gv->gvPrivilegedUser = c.privileged ? 1 : 0;
            file->setAlwaysValid(c.alwaysValid ? 1 : 0);
            std::vector<int> refs;
            for (bool more = file->stepByClient(CT_FIRST); more; more = file->stepByClient(CT_NEXT))
                refs.push_back(file->tranRec()->refNum());
            EXPECT_EQ(refs, c.refs);
        }
    }
    *restriction = GlobalVarsThreadWB{};
}

}  // namespace
