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

#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/wbregistry.h"
#include "billing_fixtures.h"
#include "records/genericfile.h"
#include "wbfile_table.h"

namespace {

using namespace billingtest;

struct FileRow {
    const char* name;
    int32_t fixedLen;  // the record's fixed part with its header
    FileDefObj& (*def)();
    std::function<std::unique_ptr<FileDefObj>()> fresh;
    const char* keyField;  // identifies a record in the checks
    std::vector<Values> records;
    std::vector<std::vector<std::string>> orders;  // key fields by index 1, 2, ...
};

template <class D, D& (*Get)()>
FileDefObj& defOf() {
    return Get();
}

template <class D>
std::unique_ptr<FileDefObj> freshDef() {
    return std::make_unique<D>();
}

const std::vector<FileRow>& fileRows() {
    static const std::vector<FileRow> rows = {
        {"w9empl",
         347,
         defOf<EmplFileDefObj, emplFileDef>,
         freshDef<EmplFileDefObj>,
         "EMPL",
         {{{"EMPL", "7"}, {"NAME", "Adams"}, {"INITIALS", "JB"}, {"RATE3", "150.25"}, {"LEVEL", "4"}},
          {{"EMPL", "3"}, {"NAME", "Cole"}, {"INITIALS", "ZA"}, {"MONTHLY_COST12", "1200.5"}},
          {{"EMPL", "12"},
           {"NAME", "Baker"},
           {"INITIALS", "AC"},
           {"NEW_RATE6", "99.5"},
           {"FEE_DATE", "03/01/2026"}}},
         {{"3", "7", "12"}, {"12", "7", "3"}, {"7", "12", "3"}}},
        {"w9tcode",
         125,
         defOf<TcodeFileDefObj, tcodeFileDef>,
         freshDef<TcodeFileDefObj>,
         "TCODE",
         {{{"TCODE", "5"}, {"ALPHA_CODE", "FEE"}, {"EXP_ADV_FEE_TYPE", "F"}, {"DESC", std::string(900, 'd')}},
          {{"TCODE", "2"}, {"ALPHA_CODE", "CST"}, {"RATE", "1.125"}, {"QB_DB_ACCT", "Costs"}},
          {{"TCODE", "9"}, {"ALPHA_CODE", "ADV"}, {"TCODE_TYPE", "5"}, {"HOURS", "1.5"}}},
         {{"2", "5", "9"}, {"9", "2", "5"}}},
        {"w9cat",
         47,
         defOf<CatFileDefObj, catFileDef>,
         freshDef<CatFileDefObj>,
         "CATEGORY_NUMBER",
         {{{"CATEGORY_NUMBER", "4"}, {"DESCRIPTION", "Probate"}, {"CODE_SET", "L"}},
          {{"CATEGORY_NUMBER", "1"}, {"DESCRIPTION", "Wills"}},
          {{"CATEGORY_NUMBER", "10"}, {"DESCRIPTION", "Corporate"}, {"CODE_SET", "AB"}}},
         {{"1", "4", "10"}, {"10", "4", "1"}}},
        {"w9tbcode",
         91,
         defOf<TaskCodeFileDefObj, taskCodeFileDef>,
         freshDef<TaskCodeFileDefObj>,
         "PHASE_ACTIVITY_ID",
         {{{"PHASE_ACTIVITY_ID", "B100"}, {"TYPE", "P"}, {"DESCRIPTION", "Pleadings"}},
          {{"PHASE_ACTIVITY_ID", "A300"}, {"TYPE", "A"}, {"TCODE_TRANSLATION", "5"}},
          {{"PHASE_ACTIVITY_ID", "E200"}, {"TYPE", "A"}, {"DESCRIPTION", "Copies"}}},
         {{"A300", "B100", "E200"}, {"A300", "E200", "B100"}}},
        {"w9loc",
         60,
         defOf<LocationFileDefObj, locationFileDef>,
         freshDef<LocationFileDefObj>,
         "LOCATION_ID",
         {{{"LOCATION_ID", "MAIN"}, {"DESCRIPTION", "Main office"}},
          {{"LOCATION_ID", "ANNEX"}, {"DESCRIPTION", "Across the street"}},
          {{"LOCATION_ID", "WEST-2"}}},
         {{"ANNEX", "MAIN", "WEST-2"}}},
        {"w9macro",
         21,
         defOf<TextMacroFileDefObj, textMacroFileDef>,
         freshDef<TextMacroFileDefObj>,
         "MACRO_TEXT",
         {{{"MACRO_TEXT", "sig"}, {"FULL_TEXT", "Yours truly,"}},
          {{"MACRO_TEXT", "addr"}, {"FULL_TEXT", std::string(1000, 'a')}},
          {{"MACRO_TEXT", "tel"}, {"FULL_TEXT", "555-0100"}}},
         {{"addr", "sig", "tel"}}},
    };
    return rows;
}

// A value as the field shows it once stored (numbers and dates in their form).
std::string shown(FileDefObj& def, const char* field, const std::string& value) {
    CtRecObj scratch(def);
    scratch.initializeRecord();
    scratch.fldRef(field).cvtFromStr(value.c_str());
    return textOf(scratch, field);
}

class CodeFileTableTest : public BillingFolderTest {};

TEST_F(CodeFileTableTest, EachFileIsMadeFromItsDefinitionAndGivesItsRecordsBackThroughEveryIndex) {
    for (const FileRow& row : fileRows()) {
        SCOPED_TRACE(row.name);
        FileDefObj& def = row.def();
        EXPECT_EQ(def.recLen, row.fixedLen);
        ASSERT_EQ(size_t(def.indexCount()), row.orders.size());
        EXPECT_EQ(wbGlobals().find(row.name) != nullptr, true);
        {
            std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
            ASSERT_TRUE(file && file->isOpen() && file->rec());
            EXPECT_FALSE(file->fileExisted());
            EXPECT_EQ(file->fileDef(), &def);
            for (const Values& values : row.records) {
                file->rec()->initializeRecord();
                setValues(*file->rec(), values);
                EXPECT_TRUE(file->addRecordPF());
            }
            // Index 1 is unique: the same key again is refused.
            file->rec()->initializeRecord();
            setValues(*file->rec(), row.records[0]);
            EXPECT_FALSE(file->addRecordPF());
        }
        std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
        ASSERT_TRUE(file && file->isOpen());
        EXPECT_TRUE(file->fileExisted());
        EXPECT_EQ(file->currentIndex(), 1);
        for (size_t i = 0; i < row.orders.size(); ++i) {
            std::vector<std::string> expected;
            for (const std::string& key : row.orders[i]) expected.push_back(shown(def, row.keyField, key));
            EXPECT_EQ(inKeyOrder(*file, int(i + 1), row.keyField), expected) << "index " << i + 1;
        }
        // Every value comes back as it went in.
        file->setIndex(1);
        file->clearRecord();
        size_t seen = 0;
        for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) {
            const std::string key = textOf(*file->rec(), row.keyField);
            for (const Values& values : row.records) {
                if (shown(def, row.keyField, values[0].second) != key) continue;
                ++seen;
                for (const auto& [field, value] : values)
                    EXPECT_EQ(textOf(*file->rec(), field), shown(def, field, value)) << field;
            }
        }
        EXPECT_EQ(seen, row.records.size());
    }
    // The definitions stored in the files, read back without the program's.
    genericFileDefMap().clearAll();
    for (const FileRow& row : fileRows()) {
        SCOPED_TRACE(row.name);
        GenericCtFileObj stored(row.name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        std::unique_ptr<FileDefObj> fresh = row.fresh();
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
        const std::string last = def.defaultOrder().back();
        {
            LessLastDef older(def);
            older.staticFileInit();
            ASSERT_EQ(older.fieldCount(), def.fieldCount() - 1);
            PlainFile file(older, row.name);
            ASSERT_TRUE(file.isOpen());
            for (const Values& values : row.records) {
                Values kept;
                for (const auto& v : values)
                    if (last != v.first) kept.push_back(v);
                EXPECT_TRUE(file.add(kept));
            }
        }
        genericFileDefMap().clearAll();
        EXPECT_EQ(convertFile(row.name, row.fresh), DATA_CHANGED);
        genericFileDefMap().clearAll();
        {
            GenericCtFileObj stored(row.name, nullptr, 0);
            ASSERT_TRUE(stored.isOpen());
            EXPECT_EQ(stored.fileDef()->compareToNew(def), DEF_UNCHANGED);
        }
        std::unique_ptr<CtFileObj> file = openBillingFile(row.name, 0);
        ASSERT_TRUE(file && file->isOpen());
        std::vector<std::string> expected;
        for (const std::string& key : row.orders[0]) expected.push_back(shown(def, row.keyField, key));
        EXPECT_EQ(inKeyOrder(*file, 1, row.keyField), expected);
        file->setIndex(1);
        file->clearRecord();
        for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT)) {
            const std::string key = textOf(*file->rec(), row.keyField);
            for (const Values& values : row.records) {
                if (shown(def, row.keyField, values[0].second) != key) continue;
                for (const auto& [field, value] : values)
                    EXPECT_EQ(textOf(*file->rec(), field),
                              last == field ? shown(def, field, "") : shown(def, field, value))
                        << field;
            }
        }
    }
}

}  // namespace
