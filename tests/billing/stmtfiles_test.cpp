// The statement template, pre-bill tracking, e-mail verification, billing
// frequency and statement note files: layouts, the template defaults, the
// tracking record's conditional indexes, the frequency file's first code and
// its id check, and the stored definitions equal to the program's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "billing/stmtfiles.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// One expected field of a stored layout. The test looks it up by name, so the order of the rows
// does not matter, but their number is compared with the definition's field count: a field added
// to a definition needs a row here too.
struct FieldRow {
    const char* name;
    const char* desc;
    int32_t type;
    int32_t length;
    int32_t offset;  // for a variable-part field its rank there
};

// The offsets follow from the lengths. The first field starts at byte 10 and the next begins where
// the one before it ends, so CODE_ID at 10 with 9 bytes puts DESCRIPTION at 19. PAGECAD_7 ends at
// 833 + 65 = 898, the fixed part the layout test expects. Names and descriptions are compared
// letter for letter with the definition.
const std::vector<FieldRow> kCodeRows = {
    {"CODE_ID", "Code Id", ALPHATEXT, 9, 10},
    {"DESCRIPTION", "Description", ALPHATEXT, 41, 19},
    {"FEE_FORMAT", "Fee Format", SHORTVAL, 2, 60},
    {"PRINT_DATE", "Print Date", BOOLVAL, 1, 62},
    {"PRINT_INITIALS", "Print Initials", BOOLVAL, 1, 63},
    {"PRINT_DESCRIPTION", "Print Description", BOOLVAL, 1, 64},
    {"PRINT_RATE", "Print Rate", BOOLVAL, 1, 65},
    {"NONBILL_FEE_TOTALS", "Nonbill Fee Totals", BOOLVAL, 1, 66},
    {"FEE_HOURS", "Fee Hours", SHORTVAL, 2, 67},
    {"FEE_AMOUNT", "Fee Amount", SHORTVAL, 2, 69},
    {"FEE_PARAGRAPH", "Fee Paragragh", SHORTVAL, 2, 71},
    {"FEE_SUBTOTAL", "Fee Subtotal", SHORTVAL, 2, 73},
    {"FEE_RECAP", "Fee Recap", SHORTVAL, 2, 75},
    {"RECAP_LEVEL_DESC", "Recap Level Desc", BOOLVAL, 1, 77},
    {"RECAP_HOURS", "Recap Hours", BOOLVAL, 1, 78},
    {"RECAP_AMOUNT", "Recap Amount", BOOLVAL, 1, 79},
    {"RECAP_RATE", "Recap Rate", SHORTVAL, 2, 80},
    {"EXP_FORMAT", "Exp Format", SHORTVAL, 2, 82},
    {"ADV_FORMAT", "Adv Format", SHORTVAL, 2, 84},
    {"PYMT_FORMAT", "Pymt Format", SHORTVAL, 2, 86},
    {"INVOICE_STATMENT", "Invoice Statement", SHORTVAL, 2, 88},
    {"BILLING_HISTORY", "Billing History", SHORTVAL, 2, 90},
    {"PAST_DUE_CODE", "Past Due Code", SHORTVAL, 2, 92},
    {"BEGIN_NOTES", "Begin Notes", ALPHATEXT, 9, 94},
    {"END_NOTES", "End Notes", ALPHATEXT, 9, 103},
    {"NOTES_ON_MATTER", "Notes On File", BOOLVAL, 1, 112},
    {"NOTES_ON_COVER", "Notes On Cover", BOOLVAL, 1, 113},
    {"INC_STMT_COMMENTS", "Inc Stmt Comments", BOOLVAL, 1, 114},
    {"WIDOW_ORPHAN_CNT", "Widow/Orphan Protection", SHORTVAL, 2, 115},
    {"LAYOUT_FILE", "Layout File", ALPHATEXT, 261, 117},
    {"PAGECAD_0", "PageCad_0", ALPHATEXT, 65, 378},
    {"PAGECAD_1", "PageCad_1", ALPHATEXT, 65, 443},
    {"PAGECAD_2", "PageCad_2", ALPHATEXT, 65, 508},
    {"PAGECAD_3", "PageCad_3", ALPHATEXT, 65, 573},
    {"PAGECAD_4", "PageCad_4", ALPHATEXT, 65, 638},
    {"PAGECAD_5", "PageCad_5", ALPHATEXT, 65, 703},
    {"PAGECAD_6", "PageCad_6", ALPHATEXT, 65, 768},
    {"PAGECAD_7", "PageCad_7", ALPHATEXT, 65, 833},
};
// Fixed and variable fields are mixed here. The fixed ones run on from byte 10 until UNUPDATED_SW
// ends at 485 + 1 = 486. The seven fields with offsets 1 to 7 lie in the variable part and take no
// bytes in between, so SUBJECT at 221 follows directly on FROM_NAME at 170 with its 51 bytes.
const std::vector<FieldRow> kTrackRows = {
    {"CLIENT_ID", "Client ID", CLIENTID, 13, 10},
    {"BATCH_NUMBER", "Batch Number", LONGVAL, 4, 23},
    {"DRAFT_RUN_DATE", "Draft Run Date", DATEVAL, 4, 27},
    {"FINAL_RUN_DATE", "Final Run Date", DATEVAL, 4, 31},
    {"REVIEWED_BILL_SW", "Reviewed Bill Sw", BOOLVAL, 1, 35},
    {"HOLD_BILL_SW", "Hold Bill Sw", BOOLVAL, 1, 36},
    {"PRINT_STMT_SW", "Print Stmt Sw", BOOLVAL, 1, 37},
    {"STATEMENT_NUMBER", "Statement Number", LONGVAL, 4, 38},
    {"STATEMENT_ID", "Statement ID", LONGVAL, 4, 42},
    {"COMBINE_ID", "Combine ID", LONGVAL, 4, 46},
    {"UPDATE_RUN_DATE", "Update Run Date", DATEVAL, 4, 50},
    {"EMAIL_SW", "E-mail Sw", BOOLVAL, 1, 54},
    {"EMAIL_RUN_DATE", "E-mail Run Date", DATEVAL, 4, 55},
    {"EMAIL_RUN_USER_ID", "E-mail Run User ID", USERID, 9, 59},
    {"BILLTO_CONTACT", "Bill To Contact", ALPHATEXT, 51, 68},
    {"BILLTO_NAME", "Bill To Name", ALPHATEXT, 51, 119},
    {"BILLTO_EMAIL_ADDRESS", "Bill To E-mail Address", EMAILADDR, 101, 1},
    {"FROM_NAME", "From Name", ALPHATEXT, 51, 170},
    {"FROM_ADDRESS", "From Address", EMAILADDR, 101, 2},
    {"REPLY_TO_ADDRESS", "Reply To Address", EMAILADDR, 101, 3},
    {"CC_ADDRESS", "Cc Address", EMAILADDR, 1001, 4},
    {"BCC_ADDRESS", "Bcc Address", EMAILADDR, 1001, 5},
    {"SUBJECT", "Subject", ALPHATEXT, 200, 221},
    {"BODY", "Body", MEMOTEXT, 45001, 6},
    {"PDF_FILENAME", "PDF Filename", ALPHATEXT, 63, 421},
    {"COVER_SW", "Cover Sw", BOOLVAL, 1, 484},
    {"UNUPDATED_SW", "Unupdated Sw", BOOLVAL, 1, 485},
    {"ATTACHMENTS", "Attachments", MEMOTEXT, 45001, 7},
};
// BILLTO_EMAIL_ADDRESS is the one variable field and so has rank 1. The others fill the bytes from
// 10 on: PDF_FILENAME starts at 192 + 51 = 243, and its 63 bytes close the fixed part at 306.
const std::vector<FieldRow> kTrackVerRows = {
    {"CLIENT_ID", "Client ID", CLIENTID, 13, 10},
    {"CLIENT_NAME", "Client Name", ALPHATEXT, 51, 23},
    {"WORK_DESC", "Work Description", ALPHATEXT, 51, 74},
    {"PRIM_TKPR", "Primary Timekeeper", TKPR, 2, 125},
    {"DATE", "Date", DATEVAL, 4, 127},
    {"USER_ID", "User ID", USERID, 9, 131},
    {"ACTION", "Action", CHARVAL, 1, 140},
    {"ERROR_DESC", "Error Description", ALPHATEXT, 51, 141},
    {"BILLTO_NAME", "Bill To Name", ALPHATEXT, 51, 192},
    {"BILLTO_EMAIL_ADDRESS", "Bill To E-mail Address", EMAILADDR, 101, 1},
    {"PDF_FILENAME", "PDF Filename", ALPHATEXT, 63, 243},
};
// DESCRIPTION starts at 20 and has 41 bytes, which gives the fixed part of 61.
const std::vector<FieldRow> kFreqRows = {
    {"FREQUENCY_ID", "Frequency Id", ALPHATEXT, 9, 10},
    {"REPORT_CHAR", "Report Char", CHARVAL, 1, 19},
    {"DESCRIPTION", "Description", ALPHATEXT, 41, 20},
};
// TEXT starts at 19 and has 512 bytes, which gives the fixed part of 531.
const std::vector<FieldRow> kNoteRows = {
    {"NOTE_ID", "Note Id", ALPHATEXT, 9, 10},
    {"TEXT", "Text", ALPHATEXT, 512, 19},
};

// Gives a field's text as a string of its own, with a null conversion turned into "". The copy
// lets two results stand in one comparison, as where a client's id is compared with a tracking
// record's.
std::string text(CtRecObj& rec, const char* field) {
    const char* t = rec.fldRef(field).cvtToStr();
    return t ? t : "";
}

// Opens a file from its definition alone, so that nothing a file's own class does on opening takes
// place. The tests use it to make an empty frequency file and to look into one without changing
// it.
class PlainFile : public CtFileObj {
public:
    // Keeps the address of the definition, which must therefore outlive the file. When the open
    // fails no record is made, so a caller checks isOpen() before it uses rec().
    PlainFile(const char* name, FileDefObj& def) {
        def_ = &def;
        openFile(name, 0);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    // The base class's pointer is cleared before the record is freed. The base destructor runs
    // after this one and would otherwise hold a pointer to a record that is gone.
    ~PlainFile() override {
        rec_ = nullptr;
        own_.reset();
    }

private:
    // Owns the record; rec_ in the base class points to the same object without owning it.
    std::unique_ptr<CtRecObj> own_;
};

// Gives each test the billing folder, puts the billing settings back afterwards and holds the two
// helpers the tests share.
class StmtFilesTest : public BillingFolderTest {
protected:
    void TearDown() override {
        globalsWB() = saved_;
        BillingFolderTest::TearDown();
    }
    // Copied while the fixture is constructed, which is before SetUp and the test body run, so a
    // test may change the settings freely.
    GlobalVarsWB saved_ = globalsWB();

    // Collects one field's text from the records of an index, in key order. It changes the file's
    // index and current record: when the last step finds nothing more, the record last read is
    // still in rec(). Several tests read further fields from it right after a walk.
    static std::vector<std::string> walk(CtFileObj& file, int index, const char* field) {
        file.setIndex(index);
        std::vector<std::string> order;
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            order.push_back(text(*file.rec(), field));
        return order;
    }
    // Checks that the definition stored with a file equals the program's. The map of definitions
    // is cleared first so that the generic open takes the definition from the file and not from an
    // earlier open. A failed ASSERT here leaves this helper and not the calling test.
    static void expectStoredUnchanged(const char* name, const FileDefObj& def) {
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen()) << name;
        ASSERT_NE(stored.fileDef(), nullptr);
        EXPECT_EQ(stored.fileDef()->compareToNew(def), DEF_UNCHANGED) << name;
    }
};

// Compares five definitions with the tables above, then looks at what sets the tracking file's
// seven indexes apart: uniqueness and conditions.
TEST_F(StmtFilesTest, TheLayoutsAreTheDocumentedOnes) {
    struct Case {
        const FileDefObj* def;
        const char* display;
        int32_t fixedPart;
        int32_t varFields;
        const std::vector<FieldRow>* rows;
        // The outer list is in index order, the inner one in the order of the key's segments.
        // Index numbers elsewhere count from 1, so index 2 of a file is the second list here.
        std::vector<std::vector<std::string>> indexes;
    };
    const Case cases[] = {
        {&stmtCodeFileDef(), "Statement Template", 898, 0, &kCodeRows, {{"CODE_ID"}}},
        {&stmtTrackFileDef(),
         "Pre-Bill Tracking",
         486,
         7,
         &kTrackRows,
         {{"CLIENT_ID", "Entry Order"},
          {"DRAFT_RUN_DATE", "BATCH_NUMBER", "CLIENT_ID"},
          {"STATEMENT_ID", "CLIENT_ID"},
          {"COMBINE_ID"},
          {"BATCH_NUMBER"},
          {"CLIENT_ID", "Entry Order"},
          {"CLIENT_ID", "Entry Order"}}},
        {&stmtTrackVerFileDef(),
         "E-mail Statements Verification",
         306,
         1,
         &kTrackVerRows,
         {{"USER_ID", "Entry Order"},
          {"USER_ID", "DATE", "Entry Order"},
          {"USER_ID", "PRIM_TKPR", "Entry Order"},
          {"USER_ID", "CLIENT_ID", "Entry Order"}}},
        {&billFreqFileDef(), "Billing Frequency", 61, 0, &kFreqRows, {{"FREQUENCY_ID"}}},
        {&globalNoteFileDef(), "Statement Notes", 531, 0, &kNoteRows, {{"NOTE_ID"}}},
    };
    // The trace names the file, since the same checks run for five definitions and a bare number
    // would not tell which one failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        const FileDefObj& def = *c.def;
        EXPECT_EQ(def.fileDesc, c.display);
        EXPECT_EQ(def.recLen, c.fixedPart);
        EXPECT_EQ(def.varFldCount, c.varFields);
        // Looking up the expected names cannot show a field the table lacks. With equal counts and
        // each name found, there is no room for an extra one.
        ASSERT_EQ(def.fieldCount(), int32_t(c.rows->size()));
        for (size_t i = 0; i < c.rows->size(); ++i) {
            const FieldRow& row = (*c.rows)[i];
            const FldDefObj* fd = def.getFldDef(row.name);
            // Stops here on a missing field because the next lines read through the pointer.
            ASSERT_NE(fd, nullptr) << row.name;
            EXPECT_EQ(fd->desc, row.desc);
            EXPECT_EQ(fd->type, row.type) << row.name;
            EXPECT_EQ(fd->length, row.length) << row.name;
            EXPECT_EQ(fd->offset, row.offset) << row.name;
        }
        // Must hold before the loop, which uses the position in the expected list as a subscript
        // into the definition's indexes. The loop over the tracking file further down relies on it
        // as well.
        ASSERT_EQ(def.indexCount(), int32_t(c.indexes.size()));
        for (size_t i = 0; i < c.indexes.size(); ++i) {
            std::vector<std::string> names;
            for (const auto& s : def.indexes()[i].segs) names.push_back(s.fldName);
            EXPECT_EQ(names, c.indexes[i]) << "index " << i + 1;
        }
    }
    // The tracking file's indexes: which are unique, which conditional and on what.
    struct TrackIdx {
        bool duplicates;
        const char* condition;  // "": not conditional
    };
    // The conditions sort the records by how far they have come. Index 2 takes those neither meant
    // for e-mail nor given a statement, index 6 those meant for e-mail without a run date, index 7
    // those with one. The other four take each record whatever its state.
    const TrackIdx track[] = {{false, ""},
                              {false, "EMAIL_SW == 0 && STATEMENT_ID == 0"},
                              {true, ""},
                              {true, ""},
                              {true, ""},
                              {false, "EMAIL_SW != 0 && EMAIL_RUN_DATE == 0"},
                              {false, "EMAIL_SW != 0 && EMAIL_RUN_DATE != 0"}};
    for (size_t i = 0; i < std::size(track); ++i) {
        const IndexDefObj& index = stmtTrackFileDef().indexes()[i];
        EXPECT_EQ(index.duplicateSw(), track[i].duplicates) << i + 1;
        // An empty condition text stands for an index without a condition, so the first character
        // decides which answer is expected.
        EXPECT_EQ(index.conditionalSw(), *track[i].condition != '\0') << i + 1;
        EXPECT_EQ(index.condExpr, track[i].condition) << i + 1;
    }
}

// Sets the defaults, adds three templates and a duplicate, then opens the file again so that what
// is checked was stored and not just left in the record.
TEST_F(StmtFilesTest, ANewTemplateHasTheDocumentedDefaultsAndTemplatesAreFoundByCode) {
    {
        StmtCodeFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        StmtCodeRecObj& r = *file.codeRec();
        // Puts a wrong value in first. The expected 2 below can then come from initializeRecord
        // and not from a record that happened to be fresh.
        r.fldRef("FEE_HOURS").cvtFromStr("9");  // left over from before
        r.initializeRecord();
        struct Default {
            const char* field;
            double value;
        };
        // The defaults are not simply zero: FEE_SUBTOTAL starts at 4 and PAST_DUE_CODE at 3, for
        // instance. One double column serves the yes/no fields and the numbers alike.
        const Default defaults[] = {
            {"FEE_FORMAT", 0},        {"PRINT_DATE", 1},      {"PRINT_INITIALS", 0},
            {"PRINT_DESCRIPTION", 1}, {"PRINT_RATE", 0},      {"NONBILL_FEE_TOTALS", 0},
            {"FEE_HOURS", 2},         {"FEE_AMOUNT", 0},      {"FEE_PARAGRAPH", 3},
            {"FEE_SUBTOTAL", 4},      {"FEE_RECAP", 3},       {"RECAP_LEVEL_DESC", 0},
            {"RECAP_HOURS", 1},       {"RECAP_AMOUNT", 1},    {"RECAP_RATE", 0},
            {"EXP_FORMAT", 0},        {"ADV_FORMAT", 0},      {"PYMT_FORMAT", 0},
            {"INVOICE_STATMENT", 0},  {"BILLING_HISTORY", 2}, {"PAST_DUE_CODE", 3},
            {"NOTES_ON_MATTER", 1},   {"NOTES_ON_COVER", 1},  {"INC_STMT_COMMENTS", 0},
            {"WIDOW_ORPHAN_CNT", 1},
        };
        for (const Default& d : defaults) {
            BaseFld& f = r.fldRef(d.field);
            // A yes/no field is its stored byte: 1 yes, 0 no.
            if (f.getFldDef()->type == BOOLVAL)
                EXPECT_EQ(int(*f.getBufPtr()), int(d.value)) << d.field;
            else
                EXPECT_DOUBLE_EQ(f.cvtToDouble(), d.value) << d.field;
        }
        for (const char* empty :
             {"CODE_ID", "DESCRIPTION", "BEGIN_NOTES", "END_NOTES", "LAYOUT_FILE", "PAGECAD_7"})
            EXPECT_EQ(text(r, empty), "") << empty;
        // Added out of alphabetical order, so the walk further down shows the order of the index
        // and not that of the adds.
        for (const char* code : {"STD", "ALT", "MONTHLY"}) {
            r.initializeRecord();
            r.fldRef("CODE_ID").cvtFromStr(code);
            r.fldRef("PAGECAD_3").cvtFromStr((std::string("page of ") + code).c_str());
            ASSERT_TRUE(file.addRecordPF()) << code;
        }
        r.initializeRecord();
        r.fldRef("CODE_ID").cvtFromStr("STD");
        // "STD" is already in the file and the index on CODE_ID refuses a second one. The call
        // reports this through its result; the check at the end of the test shows that the error
        // handler was not called.
        EXPECT_FALSE(file.addRecordPF());
    }
    StmtCodeFileObj file(0);
    EXPECT_EQ(walk(file, 1, "CODE_ID"), (std::vector<std::string>{"ALT", "MONTHLY", "STD"}));
    // The walk ended on STD, the last code in order, so its own page text must be in the record.
    EXPECT_EQ(text(*file.rec(), "PAGECAD_3"), "page of STD");
    EXPECT_DOUBLE_EQ(file.rec()->fldRef("FEE_SUBTOTAL").cvtToDouble(), 4.0);
    expectStoredUnchanged(STMT_CODE_FILE, stmtCodeFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

// Four records are placed so that each conditional index gets a known share of them. Then one is
// changed so that it no longer meets the condition of its index.
TEST_F(StmtFilesTest, ATrackingRecordMovesBetweenTheConditionalIndexesAsItsRunProceeds) {
    StandInClient clients;
    ASSERT_TRUE(clients.add("100"));
    ASSERT_TRUE(clients.add("200"));
    {
        StmtTrackFileObj file(&clients, 0);
        ASSERT_TRUE(file.isOpen());
        StmtTrackRecObj& r = *file.trackRec();
        r.initializeRecord();
        // A zero client id of the current format, not the empty id.
        ClientIdFld zero;
        zero.setZero();
        EXPECT_FALSE(r.fldRef("CLIENT_ID").isEmpty());
        EXPECT_EQ(text(r, "CLIENT_ID"), std::string(zero.cvtToStr()));
        EXPECT_NE(text(r, "CLIENT_ID"), "");

        struct Add {
            const char* client;
            const char* batch;
            bool email;
            const char* emailRun;
        };
        // Batches 1 and 2 meet the condition of index 2, batch 3 waits for its e-mail run and
        // belongs to index 6, and batch 4 has a run date and belongs to index 7. Clients and
        // batches are added out of order to make the key orders visible.
        const Add adds[] = {{"200", "2", false, ""},
                            {"100", "1", false, ""},
                            {"100", "3", true, ""},
                            {"200", "4", true, "03/02/2025"}};
        for (const Add& a : adds) {
            r.initializeRecord();
            r.setClientId(a.client);
            r.fldRef("BATCH_NUMBER").cvtFromStr(a.batch);
            r.fldRef("DRAFT_RUN_DATE").cvtFromStr("03/01/2025");
            *r.fldRef("EMAIL_SW").getBufPtr() = a.email ? 1 : 0;
            // Without a date the field keeps its initial value, which the condition EMAIL_RUN_DATE
            // == 0 accepts; batch 3 depends on that.
            if (*a.emailRun) r.fldRef("EMAIL_RUN_DATE").cvtFromStr(a.emailRun);
            r.fldRef("BODY").cvtFromStr("Your statement is attached.");
            ASSERT_TRUE(file.addRecordPF()) << a.batch;
        }
    }
    StmtTrackFileObj file(&clients, 0);
    // Ordered by client and then by entry: client 100 has batches 1 and 3, client 200 has 2 and 4.
    EXPECT_EQ(walk(file, 1, "BATCH_NUMBER"), (std::vector<std::string>{"1", "3", "2", "4"}));
    EXPECT_EQ(walk(file, 2, "BATCH_NUMBER"), (std::vector<std::string>{"1", "2"}));
    // Index 3 is keyed by STATEMENT_ID and CLIENT_ID and allows duplicates, so all four records
    // are in it although their statement id is still 0.
    EXPECT_EQ(walk(file, 3, "BATCH_NUMBER").size(), 4u);
    EXPECT_EQ(walk(file, 5, "BATCH_NUMBER"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(walk(file, 6, "BATCH_NUMBER"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(walk(file, 7, "BATCH_NUMBER"), (std::vector<std::string>{"4"}));

    // Batch 1 gets its statement: it leaves index 2 and is found through index 3.
    file.setIndex(5);
    ASSERT_TRUE(file.stepRecord(CT_FIRST));
    ASSERT_EQ(text(*file.rec(), "BATCH_NUMBER"), "1");
    // Locked through its client's record.
    int result = 0;
    // The lock comes before the change and is given back after updateRecord. It leaves the client
    // file on the tracking record's client, which the next line checks.
    ASSERT_TRUE(file.lockRecord(CT_LOCK_DEP_CLEAR, &result));
    EXPECT_EQ(text(*clients.rec(), "Client_ID"), text(*file.rec(), "CLIENT_ID"));
    // A statement id other than 0 makes the condition of index 2 false, so the update has to take
    // the record's key out of that index.
    file.rec()->fldRef("STATEMENT_ID").cvtFromStr("77");
    ASSERT_TRUE(file.updateRecord());
    file.unlockRecord();
    EXPECT_EQ(walk(file, 2, "BATCH_NUMBER"), (std::vector<std::string>{"2"}));
    // The three records without a statement sort first, and 77 comes last. The walk thus ends on
    // batch 1, which the next two checks read.
    EXPECT_EQ(walk(file, 3, "STATEMENT_ID"), (std::vector<std::string>{"0", "0", "0", "77"}));
    EXPECT_EQ(text(*file.rec(), "BATCH_NUMBER"), "1");
    // The update changed a field of the fixed part; the body in the variable part has to come
    // through unchanged.
    EXPECT_EQ(text(*file.rec(), "BODY"), "Your statement is attached.");
    expectStoredUnchanged(STMT_TRACK_FILE, stmtTrackFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

// Follows one frequency file through empty, filled and emptied states and compares a normal open
// with a raw one in each empty state.
TEST_F(StmtFilesTest, TheFrequencyFileGetsItsMonthlyCodeOnceAndNeverOnARawOpen) {
    // Set before the file class is opened because the description of the first code is built from
    // it: "MATTER" gives "Monthly MATTERs". TearDown puts the old prompt back.
    globalsWB().gvClientPrompt = "MATTER";
    {
        // An empty file, made without the file class.
        PlainFile empty(BILL_FREQ_FILE, billFreqFileDef());
        ASSERT_TRUE(empty.isOpen());
    }
    // A raw open only reads the stored definition: nothing is added.
    { BillFreqFileObj raw(CT_OPEN_RAW); }
    {
        // Looked at through PlainFile, since a normal open by the file's own class would add the
        // code and spoil the count.
        PlainFile plain(BILL_FREQ_FILE, billFreqFileDef());
        EXPECT_EQ(plain.recordCount(), 0);
    }
    {
        BillFreqFileObj file(0);
        // The normal open found the file empty and added one code by itself.
        ASSERT_EQ(file.recordCount(), 1);
        ASSERT_TRUE(file.stepRecord(CT_FIRST));
        EXPECT_EQ(text(*file.rec(), "FREQUENCY_ID"), "Monthly");
        EXPECT_EQ(text(*file.rec(), "REPORT_CHAR"), "M");
        EXPECT_EQ(text(*file.rec(), "DESCRIPTION"), "Monthly MATTERs");
        BillFreqRecObj& r = *file.freqRec();
        r.initializeRecord();
        // The initial report character is a blank and not a zero byte.
        EXPECT_EQ(*r.fldRef("REPORT_CHAR").getBufPtr(), uint8_t(' '));
        r.setFrequencyId("Weekly");
        r.setReportChar('W');
        ASSERT_TRUE(file.addRecordPF());
    }
    {
        BillFreqFileObj again(0);
        // Monthly and Weekly are both there and no second Monthly was added: opening a file that
        // has records adds nothing.
        EXPECT_EQ(again.recordCount(), 2);
    }
    {
        BillFreqFileObj file(0);
        file.setIndex(1);
        ASSERT_TRUE(file.stepRecord(CT_FIRST));
        // Each deletion is done under a lock. Stepping to the first record again afterwards
        // reaches the one that is left, so two rounds empty the file.
        ASSERT_TRUE(file.lockRecord(0));
        ASSERT_TRUE(file.deleteRecord());
        file.unlockRecord();
        ASSERT_TRUE(file.stepRecord(CT_FIRST));
        ASSERT_TRUE(file.lockRecord(0));
        ASSERT_TRUE(file.deleteRecord());
        file.unlockRecord();
    }
    { BillFreqFileObj raw(CT_OPEN_RAW); }
    {
        PlainFile plain(BILL_FREQ_FILE, billFreqFileDef());
        EXPECT_EQ(plain.recordCount(), 0);
    }
    {
        BillFreqFileObj file(0);
        // The code is added again after both records were deleted. What counts is that the file is
        // empty on a normal open, not that it is new.
        EXPECT_EQ(file.recordCount(), 1);
    }
    expectStoredUnchanged(BILL_FREQ_FILE, billFreqFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(StmtFilesTest, AFrequencyIdIsRequiredAndHoldsOnlyPrintableCharacters) {
    // The record stands alone, without a file: checking a field's value needs none.
    BillFreqRecObj r;
    struct Case {
        const char* id;
        int code;
    };
    // '!' and '~' are accepted, while a blank at the start or in the middle, a tab and a byte
    // above 127 are refused. An empty id gets a code of its own, FV_REQUIRED, instead of the
    // format error.
    const Case cases[] = {{"Monthly", FV_VALID},
                          {"Q4", FV_VALID},
                          {"A~z!", FV_VALID},
                          {"", FV_REQUIRED},
                          {"Bi week", FV_INVALID_FORMAT},
                          {"Qtr\t", FV_INVALID_FORMAT},
                          {"Mens\xe9", FV_INVALID_FORMAT},
                          {" Lead", FV_INVALID_FORMAT}};
    for (const Case& c : cases) {
        // The brackets make a leading blank or an empty id visible in a failure message.
        SCOPED_TRACE(std::string("[") + c.id + "]");
        std::string message;
        int code = FV_VALID;
        EXPECT_EQ(r.validateFld("FREQUENCY_ID", c.id, message, code, nullptr), c.code == FV_VALID);
        if (c.code != FV_VALID) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, fldValMsg(c.code, -1));
            std::string shortMessage;
            int shortCode = FV_VALID;
            // The second way to name the field: no name, but the field object itself. The verdict
            // is the same, and the message is the one fldValMsg gives for 14 instead of -1.
            EXPECT_FALSE(r.validateFld(nullptr, c.id, shortMessage, shortCode, r.fldPtr("FREQUENCY_ID")));
            EXPECT_EQ(shortMessage, fldValMsg(c.code, 14));
        }
    }
    // The other messages are compared with what fldValMsg returns; this line ties one of them to
    // its actual wording.
    EXPECT_EQ(fldValMsg(FV_REQUIRED, -1), "Required field cannot be blank.");
    std::string message;
    int code = FV_VALID;
    EXPECT_TRUE(r.validateFld("DESCRIPTION", "", message, code, nullptr));
    ErrListObj errors;
    EXPECT_TRUE(r.validateRec(errors));
}

// Two files are used through PlainFile and their definitions alone. The records are chosen so that
// the order read back tells the indexes apart.
TEST_F(StmtFilesTest, TheDefinitionOnlyFilesReadBackThroughEachIndex) {
    {
        PlainFile notes(GLOBAL_NOTE_FILE, globalNoteFileDef());
        ASSERT_TRUE(notes.isOpen());
        for (const char* id : {"THANKS", "LATE", "HOLIDAY"}) {
            notes.rec()->initializeRecord();
            notes.rec()->fldRef("NOTE_ID").cvtFromStr(id);
            // 500 copies of the id's first letter nearly fill the 512 bytes of TEXT, and the
            // letter shows whose text was read back.
            notes.rec()->fldRef("TEXT").cvtFromStr(std::string(500, id[0]).c_str());
            ASSERT_TRUE(notes.addRecordPF()) << id;
        }
        EXPECT_EQ(walk(notes, 1, "NOTE_ID"), (std::vector<std::string>{"HOLIDAY", "LATE", "THANKS"}));
        EXPECT_EQ(text(*notes.rec(), "TEXT"), std::string(500, 'T'));
    }
    {
        PlainFile ver(STMT_TRACK_VER_FILE, stmtTrackVerFileDef());
        ASSERT_TRUE(ver.isOpen());
        struct Line {
            const char* user;
            const char* client;
            const char* tkpr;
            const char* date;
            const char* tag;
        };
        // The user, date, timekeeper and client columns are arranged so that the keys do not all
        // sort alike. BOB's line has the earliest date and the lowest client but must still come
        // last, because each index starts with the user.
        const Line lines[] = {{"ANN", "300", "1", "03/03/2025", "a"},
                              {"ANN", "100", "3", "03/01/2025", "b"},
                              {"ANN", "200", "2", "03/02/2025", "c"},
                              {"BOB", "050", "9", "01/01/2025", "d"}};
        for (const Line& l : lines) {
            ver.rec()->initializeRecord();
            ver.rec()->fldRef("USER_ID").cvtFromStr(l.user);
            ver.rec()->fldRef("CLIENT_ID").cvtFromStr(l.client);
            ver.rec()->fldRef("PRIM_TKPR").cvtFromStr(l.tkpr);
            ver.rec()->fldRef("DATE").cvtFromStr(l.date);
            ver.rec()->fldRef("ERROR_DESC").cvtFromStr(l.tag);
            ver.rec()->fldRef("BILLTO_EMAIL_ADDRESS").cvtFromStr("billing@example.com");
            ASSERT_TRUE(ver.addRecordPF()) << l.tag;
        }
        EXPECT_EQ(walk(ver, 1, "ERROR_DESC"), (std::vector<std::string>{"a", "b", "c", "d"}));
        // By date within ANN: March 1, 2 and 3 are the lines b, c and a.
        EXPECT_EQ(walk(ver, 2, "ERROR_DESC"), (std::vector<std::string>{"b", "c", "a", "d"}));
        // By timekeeper within ANN: 1, 2 and 3 are the lines a, c and b.
        EXPECT_EQ(walk(ver, 3, "ERROR_DESC"), (std::vector<std::string>{"a", "c", "b", "d"}));
        // By client within ANN: 100, 200 and 300 are the lines b, c and a.
        EXPECT_EQ(walk(ver, 4, "ERROR_DESC"), (std::vector<std::string>{"b", "c", "a", "d"}));
        EXPECT_EQ(text(*ver.rec(), "BILLTO_EMAIL_ADDRESS"), "billing@example.com");
    }
    expectStoredUnchanged(GLOBAL_NOTE_FILE, globalNoteFileDef());
    expectStoredUnchanged(STMT_TRACK_VER_FILE, stmtTrackVerFileDef());
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
