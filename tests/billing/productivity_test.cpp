// The productivity, task budget and client custom files: layouts and display
// names from the prompts, records added and read back through every index,
// one client's records stepped through its primary client file, the
// bad-record test, and the stored definitions equal to the program's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/productivity.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// One expected field. Rows are listed in physical order, and offsets count from the start of the
// record, so the first field of these layouts sits at 10.
struct FieldRow {
    const char* name;
    int32_t type;
    int32_t length;
    int32_t offset;
    // Compared only on DOUBLEVAL rows; rows of other types can leave it out.
    int32_t decimals = 0;
};

// Returns a field's text as an owned string, so two fields can be joined in one expression. A null
// from cvtToStr becomes "", because building a std::string from a null pointer is undefined.
std::string text(CtRecObj& rec, const char* field) {
    const char* t = rec.fldRef(field).cvtToStr();
    return t ? t : "";
}

// Writes the id straight into the 13-byte field buffer, past any conversion cvtFromStr would
// apply, so a badly formed id reaches the code under test as written. The zero fill clears the
// tail of a longer id left from before. The copy has no bounds check: id must not exceed 13
// characters.
void putRawId(BaseFld& fld, const std::string& id) {
    std::memset(fld.getBufPtr(), 0, 13);
    std::memcpy(fld.getBufPtr(), id.data(), id.size());
}

// Restores the billing prompts a test changed.
class ProductivityTest : public BillingFolderTest {
protected:
    // The prompts go back before the base class tears down, while the fixture's own copy still
    // exists.
    void TearDown() override {
        globalsWB() = saved_;
        BillingFolderTest::TearDown();
    }
    // Copied while the fixture is constructed, which is before the test body runs, so it holds the
    // values from before the test's own changes.
    GlobalVarsWB saved_ = globalsWB();
};

// A definition-only file through the plain record layer.
class PlainFile : public CtFileObj {
public:
    // def_ is set before openFile so that the definition is in place when the file is opened. Only
    // its address is kept, so def must outlive this object. The record is built only after a
    // successful open; callers check isOpen() before using rec().
    PlainFile(const char* name, FileDefObj& def) {
        def_ = &def;
        openFile(name, 0);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    // rec_ is a plain pointer into own_. It is cleared first because the base destructor runs
    // after own_ is gone and would otherwise be left with a dangling pointer.
    ~PlainFile() override {
        rec_ = nullptr;
        own_.reset();
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Checks a definition without variable fields: fixedPart is both the record length and the end of
// the last field. A failed ASSERT here leaves only this helper; the calling test goes on.
void expectLayout(const FileDefObj& def, const std::vector<FieldRow>& rows, int32_t fixedPart) {
    EXPECT_EQ(def.recLen, fixedPart);
    EXPECT_EQ(def.varFldCount, 0);
    EXPECT_FALSE(def.extHdrSw);
    // The counts must agree before the loop, which takes one field of the definition for each row.
    ASSERT_EQ(def.fieldCount(), int32_t(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // getFldPhy numbers fields from 1, the rows from 0.
        const FldDefObj* fd = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(fd, nullptr) << i;
        EXPECT_EQ(fd->name, rows[i].name);
        EXPECT_EQ(fd->type, rows[i].type) << rows[i].name;
        EXPECT_EQ(fd->length, rows[i].length) << rows[i].name;
        EXPECT_EQ(fd->offset, rows[i].offset) << rows[i].name;
        if (rows[i].type == DOUBLEVAL) {
            EXPECT_EQ(fd->decimals, rows[i].decimals) << rows[i].name;
        }
    }
}

// Index numbers start at 1, so index n is element n - 1. The segments are compared in order, since
// their order decides how the index sorts.
void expectIndex(const FileDefObj& def, int n, bool duplicates, std::vector<std::string> segs) {
    SCOPED_TRACE(n);
    // Stops the helper before it reads past the end of the index list.
    ASSERT_GE(def.indexCount(), n);
    const IndexDefObj& index = def.indexes()[size_t(n - 1)];
    EXPECT_EQ(index.duplicateSw(), duplicates);
    std::vector<std::string> names;
    for (const auto& s : index.segs) names.push_back(s.fldName);
    EXPECT_EQ(names, segs);
}

// Opens the file by name alone, with no definition passed in, and compares the definition it comes
// up with to the program's. The generic definition map is emptied first so that an entry from an
// earlier open cannot answer instead.
void expectStoredUnchanged(const char* file, const FileDefObj& def) {
    genericFileDefMap().clearAll();
    GenericCtFileObj stored(file, nullptr, 0);
    ASSERT_TRUE(stored.isOpen()) << file;
    ASSERT_NE(stored.fileDef(), nullptr);
    EXPECT_EQ(stored.fileDef()->compareToNew(def), DEF_UNCHANGED) << file;
}

TEST_F(ProductivityTest, TheLayoutsAreTheDocumentedOnes) {
    // The fields leave no gaps: each offset is the one before plus its length. Two 2-byte keys
    // take 10 to 14, and seventeen 8-byte fields follow, giving 14 + 136 = 150, the fixed part
    // expected below.
    const std::vector<FieldRow> prod = {
        {"MAIN_KEY", SHORTVAL, 2, 10},
        {"MONTH", SHORTVAL, 2, 12},
        {"BILLED_HOURS", DOUBLEVAL, 8, 14, 2},
        {"BILLED_WRITEUP_HRS", DOUBLEVAL, 8, 22, 2},
        {"BILLED_WRITEDOWN_HRS", DOUBLEVAL, 8, 30, 2},
        {"BILLED_AMOUNT", MONEYVAL, 8, 38},
        {"BILLED_WRITEUP", MONEYVAL, 8, 46},
        {"BILLED_WRITEDOWN", MONEYVAL, 8, 54},
        {"BILLED_WORK_VALUE", MONEYVAL, 8, 62},
        {"WRITE_OFF", MONEYVAL, 8, 70},
        {"WIP_BILLED_HRS", DOUBLEVAL, 8, 78, 2},
        {"WIP_BILLED", MONEYVAL, 8, 86},
        {"NONBILL_AMOUNT", MONEYVAL, 8, 94},
        {"WORK_VALUE", MONEYVAL, 8, 102},
        {"WORK_BILL_HRS", DOUBLEVAL, 8, 110, 2},
        {"WORK_NONBILL_HRS", DOUBLEVAL, 8, 118, 2},
        {"BILLED_WUP_HRS_VALUE", MONEYVAL, 8, 126},
        {"BILLED_WDN_HRS_VALUE", MONEYVAL, 8, 134},
        {"COURTESY_DISCOUNT", MONEYVAL, 8, 142},
    };
    // Category and employee productivity share one layout, so the same rows are checked against
    // both; the trace names the one that fails.
    for (const FileDefObj* def :
         {static_cast<FileDefObj*>(&catProdFileDef()), static_cast<FileDefObj*>(&emplProdFileDef())}) {
        SCOPED_TRACE(def->fileDesc);
        expectLayout(*def, prod, 150);
        ASSERT_EQ(def->indexCount(), 1);
        expectIndex(*def, 1, false, {"MAIN_KEY", "MONTH"});
    }
    // 10 + 2 + 2 + 8 + 8 = 30, the fixed part of both option files.
    const std::vector<FieldRow> opt = {{"EMPL_NO", SHORTVAL, 2, 10},
                                       {"SECOND_KEY", SHORTVAL, 2, 12},
                                       {"BILLED_HOURS", DOUBLEVAL, 8, 14, 2},
                                       {"BILLED_AMOUNT", MONEYVAL, 8, 22}};
    for (const FileDefObj* def :
         {static_cast<FileDefObj*>(&catOptProdFileDef()), static_cast<FileDefObj*>(&tcodeOptProdFileDef())}) {
        SCOPED_TRACE(def->fileDesc);
        expectLayout(*def, opt, 30);
        ASSERT_EQ(def->indexCount(), 1);
        expectIndex(*def, 1, false, {"EMPL_NO", "SECOND_KEY"});
    }
    expectLayout(taskBudgetFileDef(),
                 {{"CLIENT_ID", CLIENTID, 13, 10},
                  {"PHASE_TASK_ID", ALPHATEXT, 7, 23},
                  {"ACTIVITY_BUDGET", MONEYVAL, 8, 30},
                  {"EXPENSE_BUDGET", MONEYVAL, 8, 38}},
                 46);
    ASSERT_EQ(taskBudgetFileDef().indexCount(), 1);
    expectIndex(taskBudgetFileDef(), 1, false, {"CLIENT_ID", "PHASE_TASK_ID"});
    expectLayout(clntCustFileDef(),
                 {{"CLIENT_ID", CLIENTID, 13, 10},
                  {"LINE_NUMBER", LONGVAL, 4, 23},
                  {"LABEL", ALPHATEXT, 21, 27},
                  {"TEXT", ALPHATEXT, 51, 48},
                  {"FLD_TYPE", LONGVAL, 4, 99}},
                 103);
    ASSERT_EQ(clntCustFileDef().indexCount(), 3);
    expectIndex(clntCustFileDef(), 1, false, {"CLIENT_ID", "LINE_NUMBER"});
    expectIndex(clntCustFileDef(), 2, false, {"CLIENT_ID", "LABEL"});
    // The label alone may repeat because different clients can use the same one. Index 2 is what
    // keeps it unique within a client.
    expectIndex(clntCustFileDef(), 3, true, {"LABEL"});
}

// The definitions here are fresh objects, not the shared ones the accessors return, because the
// names are taken from the prompts at staticFileInit and the prompts must be set before that. An
// empty prompt falls back to "Timekeeper" or "Client"; the words "Category" and "Tcode" stay the
// same in both cases.
TEST_F(ProductivityTest, DisplayNamesComeFromThePromptsWhenTheFieldsAreBuilt) {
    struct Case {
        const char* tkpr;
        const char* client;
        const char* empl;
        const char* cat;
        const char* catOpt;
        const char* tcodeOpt;
        const char* budget;
        const char* custom;
    };
    const Case cases[] = {
        {"ATTORNEY", "MATTER", "ATTORNEY Productivity", "Category Productivity",
         "ATTORNEY by Category Productivity", "ATTORNEY by Tcode Productivity", "MATTER Budget",
         "MATTER Custom"},
        {"", "", "Timekeeper Productivity", "Category Productivity", "Timekeeper by Category Productivity",
         "Timekeeper by Tcode Productivity", "Client Budget", "Client Custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empl);
        globalsWB().gvTimekeeperPrompt = c.tkpr;
        globalsWB().gvClientPrompt = c.client;
        // For both types, true selects the category version and false the other one: employee
        // here, tcode below.
        ProdFileDefObj empl(false), cat(true);
        OptProdFileDefObj catOpt(true), tcodeOpt(false);
        TaskBudgetFileDefObj budget;
        ClntCustFileDefObj custom;
        for (FileDefObj* d :
             std::initializer_list<FileDefObj*>{&empl, &cat, &catOpt, &tcodeOpt, &budget, &custom})
            d->staticFileInit();
        EXPECT_EQ(empl.fileDesc, c.empl);
        EXPECT_EQ(cat.fileDesc, c.cat);
        EXPECT_EQ(catOpt.fileDesc, c.catOpt);
        EXPECT_EQ(tcodeOpt.fileDesc, c.tcodeOpt);
        EXPECT_EQ(budget.fileDesc, c.budget);
        EXPECT_EQ(custom.fileDesc, c.custom);
        EXPECT_TRUE(empl.categorySw == 0 && cat.categorySw == 1);
    }
}

// Runs the same steps on four files whose key fields have different names. Each file is written,
// closed, opened again and walked, so the order comes from a new open and not from the record left
// in memory.
TEST_F(ProductivityTest, ProductivityRecordsReadBackInKeyOrderAndTheStoredDefinitionsAreUnchanged) {
    struct FileCase {
        const char* file;
        FileDefObj* def;
        const char* first;
        const char* second;
    };
    const FileCase files[] = {{CAT_PROD_FILE, &catProdFileDef(), "MAIN_KEY", "MONTH"},
                              {EMPL_PROD_FILE, &emplProdFileDef(), "MAIN_KEY", "MONTH"},
                              {CAT_OPT_PROD_FILE, &catOptProdFileDef(), "EMPL_NO", "SECOND_KEY"},
                              {TCODE_OPT_PROD_FILE, &tcodeOptProdFileDef(), "EMPL_NO", "SECOND_KEY"}};
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.file);
        {
            PlainFile file(f.file, *f.def);
            ASSERT_TRUE(file.isOpen());
            // Added out of order, with second keys chosen to tell numbers from text: as text 2/11
            // would come before 2/3, while the expected walk gives 2/3, 2/11, 7/1, 7/12.
            const std::vector<std::pair<int, int>> keys = {{7, 12}, {2, 3}, {7, 1}, {2, 11}};
            for (const auto& [a, b] : keys) {
                file.rec()->initializeRecord();
                file.rec()->fldRef(f.first).cvtFromStr(std::to_string(a).c_str());
                file.rec()->fldRef(f.second).cvtFromStr(std::to_string(b).c_str());
                file.rec()->fldRef("BILLED_HOURS").cvtFromStr("1.25");
                file.rec()->fldRef("BILLED_AMOUNT").cvtFromStr("250.00");
                ASSERT_TRUE(file.addRecordPF());
            }
            // The pair is unique.
            file.rec()->fldRef(f.first).cvtFromStr("2");
            file.rec()->fldRef(f.second).cvtFromStr("3");
            // A duplicate key is refused through the return value alone; the check at the end of
            // the test expects no error report from it.
            EXPECT_FALSE(file.addRecordPF());
        }
        {
            PlainFile file(f.file, *f.def);
            // setIndex answers with the number of the index now in use, so a 1 confirms the choice
            // before the walk depends on it.
            ASSERT_EQ(file.setIndex(1), 1);
            std::vector<std::string> order;
            for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) {
                order.push_back(text(*file.rec(), f.first) + "/" + text(*file.rec(), f.second));
                EXPECT_DOUBLE_EQ(file.rec()->fldRef("BILLED_AMOUNT").cvtToDouble(), 250.0);
            }
            EXPECT_EQ(order, (std::vector<std::string>{"2/3", "2/11", "7/1", "7/12"}));
        }
        // The PlainFile objects are closed by now; the generic open then has the file to itself.
        expectStoredUnchanged(f.file, *f.def);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ProductivityTest, BudgetsAreOnePerClientAndPhaseTaskAndStepByTheCurrentClient) {
    // Declared before the budget files, which hold its address, so it is destroyed after them.
    StandInClient clients;
    ASSERT_TRUE(clients.isOpen());
    ASSERT_TRUE(clients.add("100", "Smith"));
    ASSERT_TRUE(clients.add("200", "Jones"));
    {
        TaskBudgetFileObj budgets(&clients, 0);
        ASSERT_TRUE(budgets.isOpen());
        TaskBudgetRecObj& r = *budgets.budgetRec();
        // A new record: no client and no budgets.
        r.initializeRecord();
        EXPECT_TRUE(r.fldRef("CLIENT_ID").isEmpty());
        EXPECT_DOUBLE_EQ(r.fldRef("ACTIVITY_BUDGET").cvtToDouble(), 0.0);
        EXPECT_DOUBLE_EQ(r.fldRef("EXPENSE_BUDGET").cvtToDouble(), 0.0);
        struct Add {
            const char* client;
            const char* task;
            double activity;
            bool added;
        };
        // The phase tasks of client 100 are added in reverse, so the later walk shows index order
        // and not the order of entry. The last row repeats a key with another amount and must
        // leave the first amount in place.
        const Add adds[] = {{"200", "L200", 10.0, true},
                            {"100", "L300", 1234.565, true},
                            {"100", "L100", 99.994, true},
                            {"100", "L300", 5.0, false}};  // same client and phase task
        for (const Add& a : adds) {
            SCOPED_TRACE(std::string(a.client) + a.task);
            r.initializeRecord();
            r.setClientId(a.client);
            r.fldRef("PHASE_TASK_ID").cvtFromStr(a.task);
            r.setActivityBudget(a.activity);
            r.setExpenseBudget(a.activity / 2);
            EXPECT_EQ(budgets.addRecordPF(), a.added);
        }
    }
    // A second object on the same file, opened after the writing one has closed.
    TaskBudgetFileObj budgets(&clients, 0);
    // find makes client 100 the current record of the client file. stepByClient takes its client
    // from there, so this has to come before the CT_FIRST step.
    ASSERT_TRUE(clients.find("100"));
    std::vector<std::string> seen;
    for (bool more = budgets.stepByClient(CT_FIRST); more; more = budgets.stepByClient(CT_NEXT))
        seen.push_back(text(*budgets.rec(), "PHASE_TASK_ID") + " " + text(*budgets.rec(), "ACTIVITY_BUDGET") +
                       " " + text(*budgets.rec(), "EXPENSE_BUDGET"));
    ASSERT_EQ(seen.size(), 2u);
    // Budgets are kept to the cent.
    EXPECT_DOUBLE_EQ(budgets.rec()->fldRef("ACTIVITY_BUDGET").cvtToDouble(), 1234.57);
    EXPECT_DOUBLE_EQ(budgets.rec()->fldRef("EXPENSE_BUDGET").cvtToDouble(), 617.28);
    EXPECT_EQ(seen[0].substr(0, 4), "L100");
    EXPECT_EQ(seen[1].substr(0, 4), "L300");
    // Moving the client file is enough to switch clients; the budget file stays open and starts
    // over with CT_FIRST.
    ASSERT_TRUE(clients.find("200"));
    ASSERT_TRUE(budgets.stepByClient(CT_FIRST));
    EXPECT_EQ(text(*budgets.rec(), "PHASE_TASK_ID"), "L200");
    EXPECT_FALSE(budgets.stepByClient(CT_NEXT));
    // The budget file has no bad-record test.
    for (int mode = 1; mode <= 3; ++mode) EXPECT_EQ(budgets.delBadData(mode, 0), 0) << mode;
    expectStoredUnchanged(TASK_BUDGET_FILE, taskBudgetFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ProductivityTest, CustomLinesReadBackThroughEachIndexAndALabelIsOncePerClient) {
    StandInClient clients;
    ASSERT_TRUE(clients.add("100"));
    ASSERT_TRUE(clients.add("200"));
    {
        ClntCustFileObj custom(&clients, 0);
        ASSERT_TRUE(custom.isOpen());
        ClntCustRecObj& r = *custom.custRec();
        r.initializeRecord();
        // A new line starts with type 15. The value 17 in the walks below is DATEVAL, set by
        // setFldType.
        EXPECT_EQ(text(r, "FLD_TYPE"), "15");
        EXPECT_EQ(text(r, "LABEL"), "");
        EXPECT_EQ(text(r, "TEXT"), "");
        EXPECT_TRUE(r.fldRef("CLIENT_ID").isEmpty());
        struct Add {
            const char* client;
            int line;
            const char* label;
            bool added;
        };
        // Each refused row breaks one unique index only. 100/3/Court has a free line number but a
        // label client 100 already uses; 200/1/Venue has a new label but a line number already
        // taken. 200/1/Court is accepted, since its label repeats only under another client.
        const Add adds[] = {
            {"100", 2, "Court", true},  {"100", 1, "Judge", true}, {"200", 1, "Court", true},  // shared label
            {"100", 3, "Court", false},                                                        // label twice
            {"200", 1, "Venue", false},                                                        // line twice
        };
        for (const Add& a : adds) {
            SCOPED_TRACE(std::string(a.client) + " " + a.label);
            r.initializeRecord();
            r.setClientId(a.client);
            r.fldRef("LINE_NUMBER").cvtFromStr(std::to_string(a.line).c_str());
            r.fldRef("LABEL").cvtFromStr(a.label);
            r.fldRef("TEXT").cvtFromStr((std::string(a.client) + a.label).c_str());
            // Only records with line number 1 get the date type, so the walks can tell a stored
            // type from the default.
            if (a.line == 1) r.setFldType(DATEVAL);
            EXPECT_EQ(custom.addRecordPF(), a.added);
        }
    }
    ClntCustFileObj custom(&clients, 0);
    // Lists every record in the order of one index as client/line/label/type. The chosen index
    // stays selected when it returns.
    auto walk = [&](int index) {
        custom.setIndex(index);
        std::vector<std::string> order;
        for (bool more = custom.stepRecord(CT_FIRST); more; more = custom.stepRecord(CT_NEXT))
            order.push_back(custom.rec()->fldRef("CLIENT_ID").getTrimmedStr() + "/" +
                            text(*custom.rec(), "LINE_NUMBER") + "/" + text(*custom.rec(), "LABEL") + "/" +
                            text(*custom.rec(), "FLD_TYPE"));
        return order;
    };
    EXPECT_EQ(walk(1), (std::vector<std::string>{"100/1/Judge/17", "100/2/Court/15", "200/1/Court/17"}));
    // By label within the client, Court now comes before Judge although its line number is higher.
    EXPECT_EQ(walk(2), (std::vector<std::string>{"100/2/Court/15", "100/1/Judge/17", "200/1/Court/17"}));
    // Two records share the label Court and their order is not fixed by this index's key, so only
    // the count and the last entry, Judge, are checked.
    const std::vector<std::string> byLabel = walk(3);
    ASSERT_EQ(byLabel.size(), 3u);
    EXPECT_EQ(byLabel[2], "100/1/Judge/17");
    ASSERT_TRUE(clients.find("200"));
    // Index 3 is still selected from the last walk. The step must nevertheless find the lines of
    // client 200 and stop after its single one.
    ASSERT_TRUE(custom.stepByClient(CT_FIRST));
    EXPECT_EQ(text(*custom.rec(), "TEXT"), "200Court");
    EXPECT_FALSE(custom.stepByClient(CT_NEXT));
    expectStoredUnchanged(CLNT_CUST_FILE, clntCustFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ProductivityTest, TheCustomFilesBadRecordTestJudgesTheClientIdByKeyTypeAndMatterLength) {
    // The id field's format is the process's; the next test finds it as it was.
    const char savedLetter = ClientIdFld::formatLetter();
    const int32_t savedDecimals = ClientIdFld::formatDecimals();
    StandInClient clients;
    ClntCustFileObj custom(&clients, 0);
    // The one check that can end the test early stands before the first format change; the later
    // ones are EXPECTs, so the restore is reached.
    ASSERT_TRUE(custom.isOpen());
    struct Case {
        char keyType;
        int matterLength;
        const char* id;
        int bad;
    };
    // With matter length 2, key type N needs a point followed by exactly two characters: 1234.5
    // and 1234 are both bad. With length 0 no point is needed. Type M accepts an id without a
    // point, AB1234, but if there is one, two characters must follow, so AB1.234 is bad.
    const Case cases[] = {
        {'N', 2, "1234.56", 0}, {'N', 2, "1234.5", 1},  {'N', 2, "1234", 1},   {'N', 0, "1234", 0},
        {'M', 2, "AB12.34", 0}, {'M', 2, "AB1.234", 1}, {'M', 2, "AB1234", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.keyType) + std::to_string(c.matterLength) + " " + c.id);
        globalsWB().gvKeyType = c.keyType;
        globalsWB().gvMatterLength = c.matterLength;
        // The globals and the id field's static format are set together, so that both describe the
        // same id format during the check.
        ClientIdFld::setStaticVars(c.keyType, c.matterLength);
        // As a record stored under another format holds it: the text as it is.
        custom.rec()->initializeRecord();
        putRawId(custom.rec()->fldRef("CLIENT_ID"), c.id);
        // Mode 1 answers 1 whatever the record holds, mode 2 judges the current record, and an
        // unknown mode such as 4 answers 0.
        EXPECT_EQ(custom.delBadData(1, 0), 1);
        EXPECT_EQ(custom.delBadData(2, 0), c.bad);
        EXPECT_EQ(custom.delBadData(4, 0), 0);
    }
    custom.rec()->initializeRecord();
    putRawId(custom.rec()->fldRef("CLIENT_ID"), "AB1.234");
    std::ostringstream out;
    // Mode 3 writes the report line to the stream and returns 0.
    EXPECT_EQ(custom.delBadData(3, out), 0);
    const std::string id = custom.rec()->fldRef("CLIENT_ID").getTrimmedStr();
    // Right-aligns the id in 13 places: a 7-character id gets 6 blanks. The size test keeps the
    // unsigned subtraction from wrapping when the id is longer than 13.
    std::string padded = std::string(id.size() < 13 ? 13 - id.size() : 0, ' ') + id;
    EXPECT_EQ(out.str(),
              "Client Custom File: Invalid Record has been deleted.  Client ID = " + padded + "\n");
    ClientIdFld::setStaticVars(savedLetter, savedDecimals);
}

}  // namespace
