// The practice-management readers one file at a time: the corrupt-record
// dumps of the record reader, the state codes, the import readers and the
// reader chosen per row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <tuple>
#include <typeinfo>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kqconv_fixtures.h"
#include "practice/kqcontact.h"
#include "practice/kqfilemgr.h"
#include "practice/kqfiletable.h"
#include "records/basefld.h"
#include "support/v15_file.h"

namespace {

using kqtest::KQConvTest;
using testsupport::OpenFile;

// Binary mode keeps line ends and zero bytes as they are on disk, so a dump can be compared byte
// for byte with the record. A file that is missing reads as an empty string, so a test expecting a
// dump fails on the comparison instead of throwing.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A client-related file of the firm's: the built-in fields and a court name.
class CaseDef : public KQCaseRelFileDefObj {
public:
    explicit CaseDef(int courtLength) : courtLength_(courtLength) {}
    // The base class adds its fields first, so Court_Name follows the built-in ones. Its length is
    // the one thing that differs between two CaseDef objects, which is how copyCases gets an old
    // and a wider new layout from one class.
    void addFieldsIndexes() override {
        KQCaseRelFileDefObj::addFieldsIndexes();
        FldDefObj f;
        f.type = ALPHATEXT;
        f.name = "Court_Name";
        f.desc = "Court Name";
        f.length = courtLength_;
        addNewField(f);
    }

private:
    int courtLength_;
};

// Fixture for running single readers. writeCases lays down a file in the old layout, copyCases
// runs it through the record reader, and courtsOf and logText show what came out. The three share
// manager_, whose context numbers the corrupt dumps from one copy to the next.
class KQReaderTest : public KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        startCatalogue();
        manager_ = std::make_unique<KQConvManager>(nullptr, &log());
        // The tests here call readers directly or through createOldFile and convertFile, not
        // through the manager's convert(), so the cross-reference file is put into the context by
        // hand.
        manager_->context().xrefFile = std::make_unique<KQRPXrefFileObj>(0);
    }
    // The manager goes first, and with it the cross-reference file its context owns, before the
    // base fixture takes down what SetUp started.
    void TearDown() override {
        manager_.reset();
        KQConvTest::TearDown();
    }
    // Writes a case file of courts; a court of "-1" is stored with the
    // sequence number -1. Answers the raw bytes of those records.
    std::vector<std::string> writeCases(const std::string& name, const std::vector<std::string>& courts) {
        // The same length of 41 as the old definition in copyCases. The two must agree, or the
        // reader would be given a layout that does not match the stored records.
        CaseDef def(41);
        def.staticFileInit();
        std::vector<std::string> corrupt;
        {
            // A data-only open keeps the sequence numbers the records bring.
            OpenFile f(name, &def, CT_OPEN_DATA_ONLY);
            EXPECT_TRUE(f.isOpen());
            uint32_t seq = 1;
            for (const std::string& court : courts) {
                f.rec()->initializeRecord();
                f.set("Client_ID", std::to_string(100 + seq));
                f.set("Court_Name", court);
                // 0xFFFFFFFF is -1 in an unsigned 32-bit number. The counter still moves on for
                // such a record: "Dade", "-1", "Kent" get the sequence numbers 1, -1 and 3 and the
                // Client_IDs 101, 102 and 103.
                f.rec()->setSequenceNo(court == "-1" ? 0xFFFFFFFFu : seq);
                ++seq;
                EXPECT_TRUE(f.addRecordPF());
                // The bytes are taken after the add and cut to the fixed length of the record,
                // which is the form the tests expect in a dump. They are collected in the order
                // written, so element 0 belongs to the first "-1".
                if (court == "-1")
                    corrupt.push_back(std::string(f.rec()->bytes().substr(0, size_t(f.rec()->fixedLen()))));
            }
        }
        // The block above has closed the file by now. The definition map is cleared between opens,
        // while no file object of this helper is alive, so the next open starts without an entry
        // from the last one.
        genericFileDefMap().clearAll();
        {
            GenericCtFileObj indexed(name, &def, CT_OPEN_RAW);
            // The records went in through a data-only open, so the indexes are built here in a
            // step of their own.
            indexed.rebuild(0);
        }
        genericFileDefMap().clearAll();
        return corrupt;
    }
    // Copies one catalogued file through the record reader into a wider layout.
    void copyCases(const std::string& name, int aopNo, int fileNo) {
        ConvTableRec row;
        row.name = name;
        row.aopNo = aopNo;
        row.fileNo = fileNo;
        // Court_Name grows from 41 to 60, which is a change of the record layout and fits the
        // DATA_CHANGED result set below.
        CaseDef oldDef(41), newDef(60);
        oldDef.staticFileInit();
        newDef.staticFileInit();
        row.pOldDef = &oldDef;
        row.pNewDef = &newDef;
        row.result = DATA_CHANGED;
        // The old data must be moved aside before the reader opens, since the converted file takes
        // over the original name. The row carries the temporary name to the reader.
        row.pTempName = manager_->moveToTempFile(name);
        // A failed ASSERT leaves copyCases but not the test that called it, so the caller's own
        // checks still run and may fail as well.
        ASSERT_FALSE(row.pTempName->empty());
        {
            KQConvFileObj reader(&row, false, CONV_OPEN_OLD, &manager_->context());
            ASSERT_TRUE(reader.isOpen());
            // Index -1 reads in physical order. The dumps are therefore numbered in the order
            // writeCases stored the records, which the tests rely on when they match
            // corrupt000.txt with the first one.
            reader.setIndex(-1);
            reader.setAlwaysValid(1);
            reader.convert();
        }
        genericFileDefMap().clearAll();
        EXPECT_TRUE(row.copyDone);
    }
    // Opens the file without passing a definition, so the fields are found through the layout
    // stored with the file. Courts come back in physical order, and an empty file gives an empty
    // list.
    std::vector<std::string> courtsOf(const std::string& name) {
        std::vector<std::string> out;
        {
            OpenFile f(name, nullptr);
            f.setIndex(-1);
            // The cleared record is the starting point for the first CT_NEXT, which then gives the
            // first record.
            f.clearRecord();
            while (f.stepRecord(CT_NEXT)) out.push_back(f.text("Court_Name"));
        }
        genericFileDefMap().clearAll();
        return out;
    }
    // The lines are joined without a separator, so a message that runs over two log lines is still
    // found by a plain search.
    std::string logText() {
        std::string all;
        for (const std::string& line : logLines()) all += line;
        return all;
    }

    // Made anew for each test, so the count of corrupt dumps does not carry over from one test to
    // another. Within a test it does, across calls of copyCases.
    std::unique_ptr<KQConvManager> manager_;
};

// The dump number runs on across files: the two corrupt records of litcase take 000 and 001, and
// the one of appeals takes 002 instead of starting again at 000.
TEST_F(KQReaderTest, CorruptRecordsAreDumpedNumberedAcrossFilesAndLeftOut) {
    const auto first = writeCases("LITIG\\LITCASE", {"Dade", "-1", "Kent", "-1"});
    const auto second = writeCases("LITIG\\APPEALS", {"-1", "Cook"});
    copyCases("litig\\litcase", 1, 0);
    copyCases("litig\\appeals", 1, 1);

    EXPECT_EQ(courtsOf("litig\\litcase"), (std::vector<std::string>{"Dade", "Kent"}));
    EXPECT_EQ(courtsOf("litig\\appeals"), (std::vector<std::string>{"Cook"}));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(readBytes(native("corrupt000.txt")), first[0]);
    EXPECT_EQ(readBytes(native("corrupt001.txt")), first[1]);
    EXPECT_EQ(readBytes(native("corrupt002.txt")), second[0]);
    EXPECT_FALSE(exists("corrupt003.txt"));
    // One feature entry is recorded per removed record, 2 + 1 = 3, in the order of the copies.
    // Entry 2 is therefore the first one that names appeals.
    const auto used = features_.with(4006);
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(used[0].description, "Sequence Number is -1");
    EXPECT_EQ(used[0].texts[0], "litig\\litcase");
    EXPECT_EQ(used[2].texts[0], "litig\\appeals");
    const std::string text = logText();
    for (const char* line :
         {"*** Corrupt record removed from litig\\litcase.  Contents were written to corrupt000.txt ***",
          "*** Corrupt record removed from litig\\litcase.  Contents were written to corrupt001.txt ***",
          "*** Corrupt record removed from litig\\appeals.  Contents were written to corrupt002.txt ***"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Each file's records left behind are counted once more, as data the new file lacks.
    EXPECT_NE(text.find("2 record(s) of "), std::string::npos) << text;
    EXPECT_NE(text.find("1 record(s) of "), std::string::npos) << text;
    // Three messages for removed records and two for the records left behind, one per file, make 3
    // + 2 = 5.
    EXPECT_EQ(log().errorCount, 5);
}

// Numbers 000 and 002 are already taken, so the two dumps go to 001 and 003. A taken number is
// skipped one at a time, and the log must name the file really written.
TEST_F(KQReaderTest, ADumpLeftByAnEarlierRunIsNeverOverwritten) {
    testsupport::writeNative(native("corrupt000.txt"), "earlier");
    testsupport::writeNative(native("corrupt002.txt"), "earlier too");
    const auto dumped = writeCases("LITIG\\LITCASE", {"-1", "Dade", "-1"});
    copyCases("litig\\litcase", 1, 0);
    EXPECT_EQ(readBytes(native("corrupt000.txt")), "earlier");
    EXPECT_EQ(readBytes(native("corrupt001.txt")), dumped[0]);
    EXPECT_EQ(readBytes(native("corrupt002.txt")), "earlier too");
    EXPECT_EQ(readBytes(native("corrupt003.txt")), dumped[1]);
    EXPECT_NE(logText().find("Contents were written to corrupt003.txt"), std::string::npos);
}

// A resume copies a file again after a stop: a dump the interrupted run made
// is taken again when it holds the same record, or nothing (a power cut came
// before it reached the disk), so the resume names its dumps as an
// uninterrupted run does; any other dump stays.
TEST_F(KQReaderTest, AResumeTakesAgainTheDumpItsInterruptedRunMadeForTheRecord) {
    struct Case {
        const char* name;
        bool madeByRun;       // corrupt000.txt was made by the interrupted run
        const char* held;     // what it holds; "=" the record's own bytes
        const char* dumpedTo; // where the resume's dump goes
    };
    const Case cases[] = {
        {"left empty by a power cut", true, "", "corrupt000.txt"},
        {"holding the same record", true, "=", "corrupt000.txt"},
        {"holding another file's record", true, "another record", "corrupt001.txt"},
        {"left empty by an earlier run", false, "", "corrupt001.txt"},
    };
    // Gives each case a data file of its own, case0 to case3. The name also appears in the log
    // message, so a line logged for an earlier case cannot satisfy the check of a later one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "litig\\case" + std::to_string(n++);
        const auto dumped = writeCases(file, {"Dade", "-1"});
        ASSERT_EQ(dumped.size(), 1u);
        // The record's bytes are known only after writeCases has run, so the table holds "=" and
        // the real content is put in here.
        const std::string held = std::string(c.held) == "=" ? dumped[0] : c.held;
        testsupport::writeNative(native("corrupt000.txt"), held);
        const bool made = c.madeByRun;
        // The callback is stored in the manager's context and outlives this pass of the loop, so
        // it captures its flag by value. It answers true for corrupt000.txt alone, and only in the
        // cases where the interrupted run made that file.
        manager_->context().madeByRun = [made](const std::string& name) {
            return made && name == "corrupt000.txt";
        };
        // The manager is shared by the cases. Without the reset, the second case would start at a
        // later number and never meet the corrupt000.txt laid out for it.
        manager_->context().corruptCount = 0;
        copyCases(file, 1, 0);
        EXPECT_EQ(readBytes(native(c.dumpedTo)), dumped[0]);
        // When the dump went to another number, the file that stood in the way must still hold its
        // old content.
        if (std::string(c.dumpedTo) != "corrupt000.txt") {
            EXPECT_EQ(readBytes(native("corrupt000.txt")), held);
        }
        EXPECT_NE(logText().find("Corrupt record removed from " + file + ".  Contents were written to " + c.dumpedTo),
                  std::string::npos);
        // Both names are removed, whichever was used, so a leftover does not push the next case to
        // a higher number. The result is ignored because corrupt001.txt may not exist.
        for (const char* name : {"corrupt000.txt", "corrupt001.txt"}) std::remove(native(name).c_str());
    }
}

// A file the program wrote with its own definition (memo fields without a
// length, 8-byte record offsets and all) is only restamped.
TEST_F(KQReaderTest, AFileHoldingTheProgramsDefinitionComparesUnchanged) {
    for (int n = 0; n < KQ_SHIPPED_FILE_COUNT; ++n) {
        const KQShippedFile& shipped = kqShippedFile(n);
        // An entry without a makeDef function has no program definition to write or compare, so it
        // is passed over.
        if (!shipped.makeDef) continue;
        std::unique_ptr<FileDefObj> written = shipped.makeDef();
        written->staticFileInit();
        const std::string name = "kqsystem\\shipped" + std::to_string(n);
        SCOPED_TRACE(name + " " + written->fileDesc);
        testsupport::V15File{name, written.get(), {}}.write();
        genericFileDefMap().clearAll();
        FileDefObj stored;
        {
            testsupport::OpenFile f(name, nullptr);
            ASSERT_TRUE(f.isOpen());
            // Copied out because the definition is needed after the file is closed and the
            // definition map cleared.
            stored = *f.fileDef();
        }
        genericFileDefMap().clearAll();
        // A second, fresh definition is compared, not the one handed to the writer, so a change
        // the write made to that object cannot hide a difference.
        std::unique_ptr<FileDefObj> program = shipped.makeDef();
        program->staticFileInit();
        program->defVersion = "16, 1, 2, 1084";
        // Checked apart from the comparison below, so a wrong record offset size shows up under
        // its own name.
        EXPECT_EQ(stored.hugeFileSw, program->hugeFileSw);
        EXPECT_EQ(stored.compareToNew(*program), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// createOldFile takes the row's result and may change it. The two import files end as DATA_CHANGED
// even when they came in as DEF_CHANGED or DEF_UNCHANGED, while the other rows keep their result,
// as kqrelate keeps DEF_UNCHANGED.
TEST_F(KQReaderTest, EachRowGetsItsReaderAndTheImportFilesAreAlwaysCopied) {
    struct Case {
        const char* name;
        int aopNo, fileNo;
        DefCompareResult result;
        // Held by reference because std::type_info cannot be copied. The objects that typeid names
        // live until the program ends.
        const std::type_info& reader;
        DefCompareResult resultAfter;
    };
    const Case cases[] = {
        {"kqsystem\\kqimpdfn", -1, -1, DEF_CHANGED, typeid(KQImportDefinitionFileObj15), DATA_CHANGED},
        {"kqsystem\\kqimptfm", -1, -1, DEF_UNCHANGED, typeid(KQImportFmFileObj15), DATA_CHANGED},
        {"kqarc1", -1, -1, DEF_UNCHANGED, typeid(ConvFileObj), DEF_UNCHANGED},
        {"kqarc2", -1, -1, DATA_CHANGED, typeid(ConvFileObj), DATA_CHANGED},
        {"kqsystem\\kqclient", 0, 0, DATA_CHANGED, typeid(KQCaseFileObj15), DATA_CHANGED},
        {"kqsystem\\kqrelate", 0, 6, DEF_UNCHANGED, typeid(KQRelPtyFileObj15), DEF_UNCHANGED},
        {"litig\\litcase", 1, 0, INDEX_CHANGED, typeid(KQConvFileObj), INDEX_CHANGED},
        {"kqsystem\\kqjrnl", 0, 1, DATA_CHANGED, typeid(KQConvFileObj), DATA_CHANGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are all written in the CaseDef layout, whatever their name, so the reader
        // expected for a row cannot come from what the file contains.
        writeCases(c.name, {"Dade"});
        ConvTableRec row;
        row.name = c.name;
        row.aopNo = c.aopNo;
        row.fileNo = c.fileNo;
        CaseDef oldDef(41), newDef(41);
        oldDef.staticFileInit();
        newDef.staticFileInit();
        row.pOldDef = &oldDef;
        row.pNewDef = &newDef;
        row.result = c.result;
        {
            std::unique_ptr<ConvFileObj> reader = manager_->createOldFile(row);
            ASSERT_NE(reader, nullptr);
            EXPECT_TRUE(reader->isOpen());
            // typeid on the dereferenced pointer gives the class of the object itself, so a reader
            // of a derived or a base class does not pass for the expected one.
            EXPECT_EQ(typeid(*reader), c.reader);
        }
        genericFileDefMap().clearAll();
        EXPECT_EQ(row.result, c.resultAfter);
        // Only a copy moves the data aside.
        EXPECT_EQ(row.pTempName.has_value(), c.resultAfter == DATA_CHANGED);
        // The data set aside shows on disk under the old name with _15 added, and must be there
        // exactly when the row ended as DATA_CHANGED.
        EXPECT_EQ(hvFileExists(std::string(c.name) + "_15.dat"), c.resultAfter == DATA_CHANGED);
    }
}

TEST_F(KQReaderTest, OnlyTheFirmsImportDefinitionsLiveOnWithTheirMapsRetargeted) {
    // Definitions 5 and 1000 are expected to go and those from 1001 up to stay. The names differ
    // in letter case, 1003 names an unknown area of practice and 1005 a file that is neither
    // client nor contact.
    const std::vector<v15::Values> definitions = {
        {{"IMPORT_DEFINITION_NO", "5"}, {"KQ_AOP_NAME", "KQSYSTEM"}, {"KQ_AOP_FILE_NAME", "KQCLIENT"}},
        // The last of the program's own numbers.
        {{"IMPORT_DEFINITION_NO", "1000"}, {"KQ_AOP_NAME", "KQSYSTEM"}, {"KQ_AOP_FILE_NAME", "KQCLIENT"}},
        {{"IMPORT_DEFINITION_NO", "1001"}, {"KQ_AOP_NAME", "KQSYSTEM"}, {"KQ_AOP_FILE_NAME", "KQCLIENT"}},
        {{"IMPORT_DEFINITION_NO", "1002"}, {"KQ_AOP_NAME", "kqsystem"}, {"KQ_AOP_FILE_NAME", "kqrelate"}},
        {{"IMPORT_DEFINITION_NO", "1003"}, {"KQ_AOP_NAME", "NOSUCH"}, {"KQ_AOP_FILE_NAME", "KQRELATE"}},
        {{"IMPORT_DEFINITION_NO", "1005"}, {"KQ_AOP_NAME", "LITIG"}, {"KQ_AOP_FILE_NAME", "LITCASE"}},
    };
    // (definition, field number, target) -> the target version 16 keeps, or none.
    struct Map {
        const char* definition;
        const char* target;
        // Null when the map is expected to go along with its definition.
        const char* kept;
    };
    // The new name depends on the file the definition names: Phone becomes Phone1 under 1001, the
    // client file, and stays Phone under 1005. The target also stays as it was under 1003, whose
    // area is unknown, and under 1004, which has no definition record at all.
    const Map maps[] = {
        {"5", "Phone", nullptr},          {"1001", "Phone", "Phone1"},
        {"1001", "City", "City"},         {"1001", "fax_phone", "Phone2"},
        {"1002", "state", "Addr1_State"}, {"1002", "Cell_Phone", "Cellular_Phone"},
        {"1003", "state", "state"},       {"1004", "state", "state"},
        {"1005", "Phone", "Phone"},       {"1000", "Phone", nullptr},
    };
    std::vector<v15::Values> fieldMaps;
    for (size_t i = 0; i < std::size(maps); ++i)
        fieldMaps.push_back({{"IMPORT_DEFINITION_NO", maps[i].definition},
                             {"KQ_FIELD_IDX", std::to_string(i + 1)},
                             {"KQ_FIELD_ID", maps[i].target}});
    kqImportDefinitionFileDef().staticFileInit();
    kqImportFmFileDef().staticFileInit();
    testsupport::V15File{"kqsystem\\kqimpdfn", &kqImportDefinitionFileDef(), definitions}.write();
    testsupport::V15File{"kqsystem\\kqimptfm", &kqImportFmFileDef(), fieldMaps}.write();
    // The definitions are put in the table before the field maps, whose new targets depend on what
    // the definitions say.
    manager_->addTableRec("kqsystem\\kqimpdfn", std::make_unique<KQImportDefinitionFileDefObj>());
    manager_->addTableRec("kqsystem\\kqimptfm", std::make_unique<KQImportFmFileDefObj>());
    ASSERT_EQ(manager_->fileTable.size(), 2u);
    for (ConvTableRec& row : manager_->fileTable) EXPECT_EQ(manager_->convertFile(row), DATA_CHANGED);
    genericFileDefMap().clearAll();

    std::vector<std::string> kept;
    {
        KQImportDefinitionFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        file.setIndex(1);
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            kept.push_back(file.rec()->fldRef("IMPORT_DEFINITION_NO").cvtToStr());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"1001", "1002", "1003", "1005"}));
    std::vector<std::string> targets, expected;
    {
        KQImportFmFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        file.setIndex(1);
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            targets.push_back(std::string(file.rec()->fldRef("IMPORT_DEFINITION_NO").cvtToStr()) + ":" +
                              file.rec()->fldRef("KQ_FIELD_ID").cvtToStr());
    }
    for (const Map& m : maps)
        if (m.kept) expected.push_back(std::string(m.definition) + ":" + m.kept);
    // The file is read in index order and the table is in an order of its own, so both lists are
    // sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, expected);
}

// The contact layout as the merge leaves it for a version-15 file: the
// program's fields and the firm's alternate addresses, phone extension and a
// renamed e-mail field.
class ContactDef : public KQRelPtyFileDefObj {
public:
    // The base fields come first, then the firm's text fields, then the two address memos. The
    // memos may hold several lines, which the reader has to split over the separate address line
    // fields.
    void addFieldsIndexes() override {
        KQRelPtyFileDefObj::addFieldsIndexes();
        const std::pair<const char*, int32_t> extra[] = {
            {"Work_Phone_Ext", 11}, {"Alt1_City", 21},  {"Alt1_State", 21}, {"Alt1_Zip", 11},
            {"Alt2_City", 21},      {"Alt2_State", 21}, {"Alt2_Zip", 11},   {"Old_Email", 120}};
        for (const auto& [name, length] : extra) {
            FldDefObj f;
            f.type = ALPHATEXT;
            f.name = name;
            f.desc = name;
            f.length = length;
            addNewField(f);
        }
        for (const char* name : {"Alt1_Address", "Alt2_Address"}) {
            FldDefObj f;
            f.type = MEMOTEXT;
            f.name = name;
            f.desc = name;
            f.length = 400;
            addNewField(f);
        }
    }
};

TEST_F(KQReaderTest, ContactsGetTheirAddressBlocksPhonesAndOrganisations) {
    // Longer than an address line can hold. The expected result keeps 35 of the 60 letters.
    const std::string sixty(60, 'w');
    const std::vector<v15::Values> contacts = {
        {{"RP_Key", "Acme Corp"},
         {"Work_Phone", "555-1234"},
         {"Work_Phone_Ext", " 123456 "},
         {"Alt1_Address", "Line one\r\nLine two\r\n\r\nLine four"},
         {"Alt1_City", "Albany"},
         {"Alt1_State", "new york"},
         {"Alt1_Zip", "12207"},
         {"Old_Email", "acme@example.com"}},
        {{"RP_Key", "Smith/John"}, {"Alt2_Address", sixty + "\rsecond"}, {"Alt2_State", "NY"}},
        {{"RP_Key", "Beta LLC"}, {"Organization", "beta llc"}},
        {{"RP_Key", "Gamma Inc"}, {"Organization", "Other Name"}, {"Alt1_State", "Ontario"}},
    };
    ContactDef def;
    def.staticFileInit();
    {
        // Stored with a stamp long past, so a new one shows.
        OpenFile f("kqsystem\\kqrelate", &def, CT_OPEN_DATA_ONLY);
        uint32_t seq = 0;
        for (const v15::Values& values : contacts) {
            f.rec()->initializeRecord();
            for (const auto& [field, value] : values) f.set(field.c_str(), value);
            f.rec()->setSequenceNo(++seq);
            f.rec()->updDate()->cvtFromStr("01/02/2003");
            ASSERT_TRUE(f.addRecordPF());
        }
    }
    genericFileDefMap().clearAll();
    {
        GenericCtFileObj indexed("kqsystem\\kqrelate", &def, CT_OPEN_RAW);
        indexed.rebuild(0);
    }
    genericFileDefMap().clearAll();
    // The old date is turned to text by the same field conversion as the dates read back later, so
    // the comparison does not depend on the date format.
    const std::string oldStamp = [&] {
        CtRecObj r(def);
        r.updDate()->cvtFromStr("01/02/2003");
        return std::string(r.updDate()->cvtToStr());
    }();

    ConvTableRec row;
    row.name = "kqsystem\\kqrelate";
    row.aopNo = 0;
    row.fileNo = 6;
    ContactDef oldDef, newDef;
    oldDef.staticFileInit();
    newDef.staticFileInit();
    oldDef.defVersion = "15, 2, 0, 412";
    row.pOldDef = &oldDef;
    row.pNewDef = &newDef;
    row.result = DATA_CHANGED;
    // Tells the reader which field of the old file holds the e-mail address. Its content is
    // expected in Email_Address1.
    manager_->context().emailFieldName = "Old_Email";
    {
        std::unique_ptr<ConvFileObj> reader = manager_->createOldFile(row);
        ASSERT_NE(reader, nullptr);
        reader->convert();
    }
    genericFileDefMap().clearAll();
    ASSERT_TRUE(row.copyDone);

    std::map<std::string, v15::Values> got;
    {
        KQRelPtyFileObj file(KQ_OPEN_NO_SIDE_FILES);
        ASSERT_TRUE(file.isOpen());
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) {
            v15::Values v;
            for (const char* f : {"Organization", "Org_Sw", "Work_Phone", "Work_Phone_Ext", "Addr2_Line1",
                                  "Addr2_Line2", "Addr2_Line3", "Addr2_City", "Addr2_State", "Addr2_Zip",
                                  "Addr3_Line1", "Addr3_Line2", "Addr3_State", "Email_Address1"})
                v[f] = kqtest::text(*file.rec(), f);
            v["stamped"] = std::string(file.rec()->updDate()->cvtToStr()) != oldStamp ? "Y" : "N";
            // Keyed by RP_Key, so the order in which the index returns the contacts does not
            // matter.
            got[kqtest::text(*file.rec(), "RP_Key")] = v;
        }
    }
    const std::string cut(35, 'w');
    const v15::Values blank = {{"Organization", ""},   {"Org_Sw", "N"},        {"Work_Phone", ""},
                               {"Work_Phone_Ext", ""}, {"Addr2_Line1", ""},    {"Addr2_Line2", ""},
                               {"Addr2_Line3", ""},    {"Addr2_City", ""},     {"Addr2_State", ""},
                               {"Addr2_Zip", ""},      {"Addr3_Line1", ""},    {"Addr3_Line2", ""},
                               {"Addr3_State", ""},    {"Email_Address1", ""}, {"stamped", "N"}};
    // Starts from the blank contact and overwrites the named fields. A field that a case does not
    // mention is thus expected to be empty, or N for the two switches, and a value that lands in
    // the wrong place is caught.
    auto with = [&](v15::Values changes) {
        v15::Values v = blank;
        for (auto& [k, x] : changes) v[k] = x;
        return v;
    };
    // Acme's extension " 123456 " is trimmed and cut to five digits, giving x12345. Its address
    // has four lines, the third blank, so Addr2_Line3 stays empty and "Line four" is lost. Smith's
    // address breaks at a lone carriage return. Acme has no organisation and takes its key; Gamma
    // has a different one, so its switch stays N.
    const std::map<std::string, v15::Values> expected = {
        {"Acme Corp", with({{"Organization", "Acme Corp"},
                            {"Org_Sw", "Y"},
                            {"Work_Phone", "555-1234x12345"},
                            {"Work_Phone_Ext", " 123456"},  // kept as it was
                            {"Addr2_Line1", "Line one"},
                            {"Addr2_Line2", "Line two"},
                            {"Addr2_City", "Albany"},
                            {"Addr2_State", "NY"},
                            {"Addr2_Zip", "12207"},
                            {"Email_Address1", "acme@example.com"},
                            {"stamped", "Y"}})},
        {"Smith/John", with({{"Addr3_Line1", cut}, {"Addr3_Line2", "second"}, {"Addr3_State", "NY"}})},
        // The organisation names the firm: only its switch is set.
        {"Beta LLC", with({{"Organization", "beta llc"}, {"Org_Sw", "Y"}})},
        {"Gamma Inc", with({{"Organization", "Other Name"}, {"Addr2_State", "Ont"}, {"stamped", "Y"}})},
    };
    EXPECT_EQ(got, expected);

    const std::string text = logText();
    for (const char* line :
         {"*** Field contents truncated when copying field \"Alt1_Address\" to \"Addr2_Line3\" for record "
          "\"Acme "
          "Corp\". ***",
          "*** Field contents truncated when copying field \"Alt2_Address\" to \"Addr3_Line1\" for record "
          "\"Smith/John\". ***"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The two address messages are the only errors counted. Cutting Acme's extension from six
    // digits to five and shortening Ontario to Ont add none.
    EXPECT_EQ(log().errorCount, 2);
}

// Full names match in any letter case. Text that is no full name is cut to three letters, so "Ohi"
// and "AE" stay as they are. The length matters too: the four-letter Guam becomes GU at length 5,
// but Iowa at length 4 is left whole, neither coded nor cut.
TEST(KQStateCode, SpelledOutStatesBecomeTheirCodesOthersTheirFirstThreeLetters) {
    struct Case {
        const char* text;
        int32_t length;
        const char* code;
    };
    const Case cases[] = {
        {"new york", 21, "NY"},
        {"Ontario", 21, "Ont"},
        {"TX", 21, "TX"},
        {"Iowa", 21, "IA"},
        {"Ohi", 21, "Ohi"},
        {"Puerto Rico", 31, "PR"},
        {"Guam", 5, "GU"},
        {"Iowa", 4, "Iowa"},
        {"WYOMING", 21, "WY"},
        {"AE", 21, "AE"},
        {"Armed Forces", 21, "Arm"},
        {"District of Columbia", 31, "DC"},
        {"Virgin Islands", 21, "VI"},
        {"", 21, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(longStateCode(c.text, c.length), c.code) << c.text << " " << c.length;
}

// File number 0 is the client file and 6 the contact file, and each has its own renames: Phone
// changes for 0 but not for 6. Old names match in any letter case, and a target without a rename
// comes back unchanged, as for file 3.
TEST(KQImportTargets, ClientAndContactTargetsTakeTheirNewNames) {
    struct Case {
        int fileNo;
        const char* target;
        const char* renamed;
    };
    const Case cases[] = {
        {0, "Phone", "Phone1"},
        {0, "fax_phone", "Phone2"},
        {0, "Home_Phone", "Phone3"},
        {0, "Cellular_Phone", "Phone4"},
        {0, "City", "City"},
        {6, "state", "Addr1_State"},
        {6, "Fax_Phone", "Work_Fax"},
        {6, "Cell_Phone", "Cellular_Phone"},
        {6, "Email_Address", "Email_Address1"},
        {6, "Alt2_Zip", "Addr3_Zip"},
        {6, "Alt1_Address", "Addr2_Line1"},
        {6, "Phone", "Phone"},
        {6, "Cellular_Phone", "Cellular_Phone"},
        {3, "Phone", "Phone"},
    };
    for (const Case& c : cases) EXPECT_EQ(kqImportTargetName(c.fileNo, c.target), c.renamed) << c.target;
}

}  // namespace
