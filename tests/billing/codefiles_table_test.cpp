// The billing code and client-dependent files over one table: each is made
// from the program's definition, takes records through its own class and
// gives them back through every index in key order, stores the program's
// definition, and takes the records of a file in an older layout (the same
// layout less its last field) through the conversion.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/note.h"
#include "billing/secclnt.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "records/genericfile.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

// The data for one file. def gives the program's shared definition object and fresh makes a
// separate one on each call. An entry of orders lists positions in records, so {1, 0, 2} means
// that the second record comes first, then the first, then the third.
struct FileRow {
    const char* name;
    int32_t fixedLen;  // the record's fixed part with its header
    FileDefObj& (*def)();
    std::function<std::unique_ptr<FileDefObj>()> fresh;
    std::vector<Values> records;
    std::vector<std::vector<int>> orders;  // the records' positions in the order of index 1, 2, ...
};

// A function returning D& cannot be stored in a pointer to a function returning FileDefObj&, even
// though D derives from it. This wrapper has the exact return type and converts the reference
// inside, so one table can hold the getters of all the classes.
template <class D, D& (*Get)()>
FileDefObj& defOf() {
    return Get();
}

// The new object has not been through staticFileInit(); code that compares against it must call
// that first.
template <class D>
std::unique_ptr<FileDefObj> freshDef() {
    return std::make_unique<D>();
}

// The records are chosen so that the key order differs from the order of adding in at least one
// index of nearly each file. In w9empl the numbers 7, 3 and 12 must come back as 3, 7, 12, which
// is {1, 0, 2} and shows numeric order; as text 12 would lead. Client ids sort as text instead: in
// w9seccas 100.01 comes before 20.05 and 3.00. Long texts, such as the 10000 characters in w9note,
// go far beyond the fixed length of 24.
const std::vector<FileRow>& fileRows() {
    static const std::vector<FileRow> rows = {
        {"w9note",
         24,
         defOf<NoteFileDefObj, noteFileDef>,
         freshDef<NoteFileDefObj>,
         {{{"CLIENT_ID", "100.01"}, {"RECORD_TYPE", "N"}, {"DESC", std::string(10000, 'n')}},
          {{"CLIENT_ID", "100.01"}, {"RECORD_TYPE", "B"}, {"DESC", "Statement note"}},
          {{"CLIENT_ID", "20.05"}, {"RECORD_TYPE", "N"}, {"DESC", "Another client"}}},
         {{1, 0, 2}, {1, 0, 2}}},
        {"w9empl",
         347,
         defOf<EmplFileDefObj, emplFileDef>,
         freshDef<EmplFileDefObj>,
         {{{"EMPL", "7"}, {"NAME", "Adams"}, {"INITIALS", "JB"}, {"RATE3", "150.25"}, {"LEVEL", "4"}},
          {{"EMPL", "3"}, {"NAME", "Cole"}, {"INITIALS", "ZA"}, {"MONTHLY_COST12", "1200.5"}},
          {{"EMPL", "12"},
           {"NAME", "Baker"},
           {"INITIALS", "AC"},
           {"NEW_RATE6", "99.5"},
           {"FEE_DATE", "03/01/2026"}}},
         {{1, 0, 2}, {2, 0, 1}, {0, 2, 1}}},
        {"w9tcode",
         125,
         defOf<TcodeFileDefObj, tcodeFileDef>,
         freshDef<TcodeFileDefObj>,
         {{{"TCODE", "5"}, {"ALPHA_CODE", "FEE"}, {"EXP_ADV_FEE_TYPE", "F"}, {"DESC", std::string(900, 'd')}},
          {{"TCODE", "2"}, {"ALPHA_CODE", "CST"}, {"RATE", "1.125"}, {"QB_DB_ACCT", "Costs"}},
          {{"TCODE", "9"}, {"ALPHA_CODE", "ADV"}, {"TCODE_TYPE", "5"}, {"HOURS", "1.5"}}},
         {{1, 0, 2}, {2, 1, 0}}},
        {"w9cat",
         47,
         defOf<CatFileDefObj, catFileDef>,
         freshDef<CatFileDefObj>,
         {{{"CATEGORY_NUMBER", "4"}, {"DESCRIPTION", "Probate"}, {"CODE_SET", "L"}},
          {{"CATEGORY_NUMBER", "1"}, {"DESCRIPTION", "Wills"}},
          {{"CATEGORY_NUMBER", "10"}, {"DESCRIPTION", "Corporate"}, {"CODE_SET", "AB"}}},
         {{1, 0, 2}, {2, 0, 1}}},
        {"w9tbcode",
         91,
         defOf<TaskCodeFileDefObj, taskCodeFileDef>,
         freshDef<TaskCodeFileDefObj>,
         {{{"PHASE_ACTIVITY_ID", "B100"}, {"TYPE", "P"}, {"DESCRIPTION", "Pleadings"}},
          {{"PHASE_ACTIVITY_ID", "A300"}, {"TYPE", "A"}, {"TCODE_TRANSLATION", "5"}},
          {{"PHASE_ACTIVITY_ID", "E200"}, {"TYPE", "A"}, {"DESCRIPTION", "Copies"}}},
         {{1, 0, 2}, {1, 2, 0}}},
        {"w9loc",
         60,
         defOf<LocationFileDefObj, locationFileDef>,
         freshDef<LocationFileDefObj>,
         {{{"LOCATION_ID", "MAIN"}, {"DESCRIPTION", "Main office"}},
          {{"LOCATION_ID", "ANNEX"}, {"DESCRIPTION", "Across the street"}},
          {{"LOCATION_ID", "WEST-2"}}},
         {{1, 0, 2}}},
        {"w9macro",
         21,
         defOf<TextMacroFileDefObj, textMacroFileDef>,
         freshDef<TextMacroFileDefObj>,
         {{{"MACRO_TEXT", "sig"}, {"FULL_TEXT", "Yours truly,"}},
          {{"MACRO_TEXT", "addr"}, {"FULL_TEXT", std::string(1000, 'a')}},
          {{"MACRO_TEXT", "tel"}, {"FULL_TEXT", "555-0100"}}},
         {{1, 0, 2}}},
        {"w9seccas",
         32,
         defOf<SecClntFileDefObj, secClntFileDef>,
         freshDef<SecClntFileDefObj>,
         {{{"CLIENT_ID", "100.01"}, {"USER_ID", "JANE"}},
          {{"CLIENT_ID", "20.05"}, {"USER_ID", "JANE"}},
          {{"CLIENT_ID", "3.00"}, {"USER_ID", "JANE"}}},
         {{0, 1, 2}, {0, 1, 2}}},
        {"w9arch",
         382,
         defOf<ArchFileDefObj, archFileDef>,
         freshDef<ArchFileDefObj>,
         {{{"CLIENT_ID", "100.01"},
           {"REC_TYPE", "F"},
           {"TIMEKEEPER", "7"},
           {"DATE", "03/02/2026"},
           {"STATEMENT_ID", "40"},
           {"QBTxnID", "TX-2"},
           {"CC_TRANS_ID", "CC-1"},
           {"DESCRIPTION", std::string(4000, 'f')}},
          {{"CLIENT_ID", "100.01"},
           {"REC_TYPE", "C"},
           {"TIMEKEEPER", "3"},
           {"DATE", "01/15/2026"},
           {"STATEMENT_ID", "20"},
           {"QBTxnID", "TX-3"},
           {"AMOUNT", "12.5"},
           {"CC_TRANS_ID", "CC-2"}},
          {{"CLIENT_ID", "20.05"},
           {"REC_TYPE", "F"},
           {"TIMEKEEPER", "5"},
           {"DATE", "02/01/2026"},
           {"STATEMENT_ID", "30"},
           {"QBTxnID", "TX-1"},
           {"CC_TRANS_ID", "CC-3"}}},
         {{1, 0, 2},
          {1, 2, 0},
          {1, 2, 0},
          {1, 0, 2},
          {1, 2, 0},
          {1, 0, 2},
          {1, 0, 2},
          {1, 0, 2},
          {1, 0, 2},
          {2, 0, 1},
          {1, 0, 2}}},
        {"w9billto",
         377,
         defOf<BilltoFileDefObj, billtoFileDef>,
         freshDef<BilltoFileDefObj>,
         {{{"Client_ID", "100.01"},
           {"Record_No", "0"},
           {"Contact", "Zed Smith"},
           {"Email_Template", "B"},
           {"Alt_Email_Address", "zed@example.com"}},
          {{"Client_ID", "100.01"},
           {"Record_No", "1"},
           {"Contact", "Amy Jones"},
           {"Email_Template", "A"},
           {"Description", "Second copy"},
           {"Alt_City", "Springfield"}},
          {{"Client_ID", "20.05"}, {"Record_No", "0"}, {"Contact", "Bob Brown"}, {"Email_Template", "C"}}},
         {{0, 1, 2}, {1, 0, 2}, {1, 2, 0}}},
    };
    return rows;
}

// A value as the field shows it once stored (numbers and dates in their form).
std::string shown(FileDefObj& def, const char* field, const std::string& value) {
    // A scratch record of the same definition takes the value through the field's own conversion,
    // so expected and stored text have the same form and the table can give 12.5 or 1200.5 without
    // knowing how many decimals the field shows. An empty value yields whatever the field type
    // shows for empty.
    CtRecObj scratch(def);
    scratch.initializeRecord();
    scratch.fldRef(field).cvtFromStr(value.c_str());
    return textOf(scratch, field);
}

// The records of an index in key order are the row's records in the given
// order, each with every value it was given (the left-out field empty).
void expectInOrder(CtFileObj& file, int index, const FileRow& row, const std::vector<int>& order,
                   const std::string& leftOut) {
    // The trace names the index in a failure message, since the same checks run for several
    // indexes of one file.
    SCOPED_TRACE("index " + std::to_string(index));
    FileDefObj& def = *file.fileDef();
    // The index is chosen and the record cleared before the first step, so the walk does not
    // depend on where an earlier one ended.
    file.setIndex(index);
    file.clearRecord();
    size_t at = 0;
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT), ++at) {
        // Guards order[at] in the lines below: a file with more records than the row would
        // otherwise read past the end of the list. A failure here leaves this helper only, and the
        // calling test goes on with its next step.
        ASSERT_LT(at, order.size());
        // Only the fields the row names are compared. For w9empl on index 1 the first step has at
        // 0 and order[0] 1, so the record read must carry the values of Cole, number 3.
        for (const auto& [field, value] : row.records[size_t(order[at])])
            EXPECT_EQ(textOf(*file.rec(), field), shown(def, field, leftOut == field ? "" : value))
                << "record " << order[at] << " " << field;
    }
    // Catches the opposite case, an index that runs out before the row's records do.
    EXPECT_EQ(at, order.size());
}

class CodeFileTableTest : public BillingFolderTest {};

TEST_F(CodeFileTableTest, EachFileIsMadeFromItsDefinitionAndGivesItsRecordsBackThroughEveryIndex) {
    for (const FileRow& row : fileRows()) {
        SCOPED_TRACE(row.name);
        FileDefObj& def = row.def();
        EXPECT_EQ(def.recLen, row.fixedLen);
        // An assertion and not an expectation, because the loop further down pairs orders[i] with
        // index i + 1 and needs one order for each index.
        ASSERT_EQ(size_t(def.indexCount()), row.orders.size());
        EXPECT_EQ(wbGlobals().find(row.name) != nullptr, true);
        {
            std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
            ASSERT_TRUE(file && file->isOpen() && file->rec());
            // The file must be new at this point. The second opening below expects the opposite,
            // which shows that the first one really left a file behind.
            EXPECT_FALSE(file->fileExisted());
            EXPECT_EQ(file->fileDef(), &def);
            for (const Values& values : row.records) {
                // Each record starts from the initial values, so a field the row leaves out does
                // not keep the value of the record added before it.
                file->rec()->initializeRecord();
                setValues(*file->rec(), values);
                EXPECT_TRUE(file->addRecordPF());
            }
            // Where index 1 is unique, the same key again is refused.
            if (!def.indexes()[0].duplicateSw()) {
                // The first record is offered again unchanged. The refusal must also leave nothing
                // behind, since a fourth record would fail the count when the indexes are walked.
                file->rec()->initializeRecord();
                setValues(*file->rec(), row.records[0]);
                EXPECT_FALSE(file->addRecordPF());
            }
        }
        // The block above has closed the file, so the records now come from a new opening and not
        // from the object that wrote them.
        std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
        ASSERT_TRUE(file && file->isOpen());
        EXPECT_TRUE(file->fileExisted());
        EXPECT_EQ(file->currentIndex(), 1);
        // Indexes are numbered from 1 and the orders from 0, hence the i + 1. No field is left out
        // here, so the last argument is empty and matches no field name.
        for (size_t i = 0; i < row.orders.size(); ++i)
            expectInOrder(*file, int(i + 1), row, row.orders[i], "");
    }
    // The definitions stored in the files, read back without the program's.
    genericFileDefMap().clearAll();
    for (const FileRow& row : fileRows()) {
        SCOPED_TRACE(row.name);
        // Opened by name alone with no definition passed in, so the one it ends up with has to
        // come from the file.
        GenericCtFileObj stored(row.name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        std::unique_ptr<FileDefObj> fresh = row.fresh();
        // The fresh definition must be initialized before it can be compared. It never took part
        // in making the file, so it shows that the stored layout matches the class itself; the
        // second comparison does the same for the shared object the file was made from.
        fresh->staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(*fresh), DEF_UNCHANGED);
        EXPECT_EQ(stored.fileDef()->compareToNew(row.def()), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CodeFileTableTest, AFileInTheLayoutLessItsLastFieldIsConvertedIntoTheProgramsLayout) {
    for (const FileRow& row : fileRows()) {
        SCOPED_TRACE(row.name);
        FileDefObj& def = row.def();
        // The field that the older layout lacks, by its place at the end of the default order. It
        // is kept as a string because the same name is needed for the records written and for the
        // values expected after conversion.
        const std::string last = def.defaultOrder().back();
        {
            // The older definition is declared before the file that uses it and so outlives it.
            // The block closes the file before the conversion starts.
            LessLastDef older(def);
            older.staticFileInit();
            // Makes sure that the older layout really is one field short; with equal layouts there
            // would be nothing to convert.
            ASSERT_EQ(older.fieldCount(), def.fieldCount() - 1);
            PlainFile file(older, row.name);
            ASSERT_TRUE(file.isOpen());
            for (const Values& values : row.records) {
                // A value for the missing field is dropped, because the older layout has no place
                // for it. Rows that give no such value are written as they are.
                Values kept;
                for (const auto& v : values)
                    if (last != v.first) kept.push_back(v);
                EXPECT_TRUE(file.add(kept));
            }
        }
        genericFileDefMap().clearAll();
        // The definitions kept by name are cleared before the conversion and again after it, so
        // that neither the conversion nor the check below works from one remembered earlier. The
        // function receives the factory itself and not a finished definition.
        EXPECT_EQ(convertFile(row.name, row.fresh), DATA_CHANGED);
        genericFileDefMap().clearAll();
        {
            GenericCtFileObj stored(row.name, nullptr, 0);
            ASSERT_TRUE(stored.isOpen());
            // The converted file must now carry the full layout, last field included.
            EXPECT_EQ(stored.fileDef()->compareToNew(def), DEF_UNCHANGED);
        }
        std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
        ASSERT_TRUE(file && file->isOpen());
        // Read through the file's own class, the old records must have kept their values and their
        // order on index 1. Passing last makes the expected value of that field empty, even where
        // the row gives one, since it was never written.
        expectInOrder(*file, 1, row, row.orders[0], last);
    }
}

}  // namespace
