// Opening and creating data files over real engine files: the header values and
// stored layout of a new file, index conditions, the raw open of a definition,
// the repair of a stale mode bit, the transaction-mode check and rebuilds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ctfile_fixtures.h"
#include "platform/faults.h"
#include "records/genericfile.h"
#include "runtime/fatal.h"

using recordtest::clientDef;
using recordtest::CtFileTest;
using recordtest::TableDef;
using recordtest::TestFile;

namespace {

std::unique_ptr<TableDef> amountDef(bool conditional, const char* condition = "Amount > 0") {
    return std::make_unique<TableDef>(
        std::vector<FldRow>{{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30},
                            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT},
                            {.name = "Amount", .desc = "Amount", .type = LONGVAL}},
        std::vector<IdxRow>{
            {.name = "Code", .segs = {{"Code"}}},
            {.name = "Owing",
             .attribs = uint32_t(IDX_DUPLICATES) | (conditional ? uint32_t(IDX_CONDITIONAL) : 0u),
             .segs = {{"Amount"}},
             .condExpr = conditional ? condition : ""}});
}

std::vector<engine::FieldDesc> layoutOf(const FileDefObj& def) {
    std::vector<engine::FieldDesc> out;
    for (const CtDodaEntry& e : def.createDODA()) out.push_back({e.name, e.type, e.length});
    return out;
}

int64_t header(CtFileObj& f, int number) {
    int64_t value = -1;
    EXPECT_EQ(f.engineFile()->getHeaderValue(number, &value), engine::kOk);
    return value;
}

}  // namespace

TEST_F(CtFileTest, ANewFileGetsItsLayoutConditionsAndHeaderValues) {
    for (int mode : {0, 16}) {
        SCOPED_TRACE(mode);
        gv->gvTransactionMode = int16_t(mode);
        auto def = amountDef(true);
        // Made whole by the engine's creation: no commit of its own, so no journal.
        platform::faults::Armed journals({{.op = platform::faults::Op::Write, .path = "-journal", .nth = 1 << 30}});
        TestFile f(*def, 0, "NEW" + std::to_string(mode));
        EXPECT_EQ(platform::faults::seen(), std::vector<int>{0}) << "journal writes while creating";
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.fileExisted());
        engine::Resource definition;
        ASSERT_EQ(f.engineFile()->readResource(DEF_RES_TYPE, DEF_RES_NUMBER, &definition), engine::kOk);
        FileDefObj stored;
        stored.readDefImage(reinterpret_cast<const uint8_t*>(definition.data.data()), definition.data.size());
        EXPECT_EQ(stored.physicalOrder(), def->physicalOrder()) << "the definition is stored with the file";
        EXPECT_EQ(f.engineFile()->desc().fields, layoutOf(*def));
        EXPECT_EQ(f.engineFile()->condition(2), "Amount > 0");
        EXPECT_EQ(header(f, 17), 1);  // the layout is in the file
        EXPECT_EQ(header(f, 20), mode == 16 ? 1024 : 512);
        EXPECT_EQ(header(f, engine::kHeaderSerial), 3);
        // Numbering goes on from the counter the new file was given.
        ASSERT_TRUE(f.add("ALPHA", "First"));
        EXPECT_EQ(f.getCurrSeqNo(), 4u);
        EXPECT_EQ(f.engineFile()->fileMode() & engine::kModeTransactionBits, uint32_t(mode));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, CreatingAFileLeavesTheProgramDefinitionAsItWas) {
    // A new file is made with 8-byte record offsets whatever its definition
    // says; the definition that made it keeps its own switch, so a stored
    // version-15 definition still compares with it as before, and the made
    // file's stored definition compares unchanged too.
    for (bool hugeBefore : {false, true}) {
        SCOPED_TRACE(hugeBefore);
        auto def = amountDef(false);
        def->setHugeFileSw(hugeBefore);
        def->staticFileInit();
        auto older = amountDef(false);  // as a version-15 file stores it
        older->staticFileInit();
        const std::string name = hugeBefore ? "MADEHUGE" : "MADE";
        {
            TestFile f(*def, 0, name);
            ASSERT_TRUE(f.isOpen());
            EXPECT_FALSE(f.fileExisted());
        }
        EXPECT_EQ(def->hugeFileSw, hugeBefore);
        EXPECT_EQ(older->compareToNew(*def), hugeBefore ? DATA_CHANGED : DEF_UNCHANGED);
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        ASSERT_NE(stored.fileDef(), nullptr);
        EXPECT_TRUE(stored.fileDef()->hugeFileSw);
        EXPECT_EQ(stored.fileDef()->compareToNew(*def), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, AProgramsDefinitionWrittenAtAnOpenKeepsTheFilesEightByteOffsets) {
    // The file's stored definition says whether its records have 8-byte offsets;
    // a program whose definition object opens it first and writes itself over
    // the stored one keeps that, and the program's own switch is left alone.
    const auto storedHuge = [](const std::string& name) {
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(name, nullptr, 0);
        EXPECT_TRUE(stored.isOpen());
        return stored.fileDef() != nullptr && stored.fileDef()->hugeFileSw;
    };
    struct Case {
        const char* what;
        bool storedBefore;
        bool programHuge;
        bool storedAfter;
    } cases[] = {
        {"the file's kept", true, false, true},
        {"neither", false, false, false},
        {"the program's", false, true, true},
        {"both", true, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "KEEPHUGE" + std::to_string(n++);
        {
            // Made as every new file is, with the flag; a definition without it
            // stands for a file made otherwise.
            auto maker = amountDef(false);
            maker->staticFileInit();
            TestFile made(*maker, 0, name);
            ASSERT_TRUE(made.isOpen());
            if (!c.storedBefore) {
                EngineResourceFile resources(made);
                maker->writeDefToFile(resources);
            }
        }
        ASSERT_EQ(storedHuge(name), c.storedBefore);
        auto program = amountDef(false);
        program->setHugeFileSw(c.programHuge);
        program->staticFileInit();
        {
            TestFile opened(*program, 0, name);
            ASSERT_TRUE(opened.isOpen());
            EXPECT_TRUE(opened.fileExisted());
            EXPECT_EQ(opened.lastError(), 0);
        }
        EXPECT_EQ(program->hugeFileSw, c.programHuge);
        EXPECT_EQ(storedHuge(name), c.storedAfter);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, LayoutAndConditionsAreWrittenIntoAnOpenFile) {
    auto plain = amountDef(false);
    TestFile f(*plain, 0, "OWING");
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.engineFile()->condition(2), "");
    f.rec()->initializeRecord();
    f.rec()->fldPtr("Code")->cvtFromStr("PAID");
    ASSERT_TRUE(f.addRecordPF());
    f.rec()->initializeRecord();
    f.rec()->fldPtr("Code")->cvtFromStr("OWES");
    f.rec()->fldPtr("Amount")->cvtFromStr("25");
    ASSERT_TRUE(f.addRecordPF());
    f.setIndex(2);
    EXPECT_EQ(f.recordCount(nullptr, nullptr), 2);

    // The conditions of another definition of the same file: only owing records stay in the index.
    auto conditional = amountDef(true);
    conditional->staticFileInit();
    {
        FileDefObj* own = f.fileDef();
        f.setDefForTest(conditional.get());
        f.updateConditionalIndexes();
        f.setDefForTest(own);
    }
    EXPECT_EQ(f.engineFile()->condition(2), "Amount > 0");
    std::vector<std::string> owing;
    for (bool ok = f.stepRecord(CT_FIRST); ok; ok = f.stepRecord(CT_NEXT)) owing.push_back(f.code());
    EXPECT_EQ(owing, std::vector<std::string>{"OWES"});
    // Back to the file's own definition: the index is no longer conditional.
    f.updateConditionalIndexes();
    EXPECT_EQ(f.engineFile()->condition(2), "");
    EXPECT_EQ(f.recordCount(nullptr, nullptr), 2);

    // A layout with another field name: written as given.
    auto renamed = std::make_unique<TableDef>(plain->fields, plain->idx);
    renamed->fields[1].name = "FullName";
    renamed->staticFileInit();
    f.putDODA(renamed.get());
    EXPECT_EQ(f.engineFile()->desc().fields, layoutOf(*renamed));
    f.putDODA();
    EXPECT_EQ(f.engineFile()->desc().fields, layoutOf(*plain));
    EXPECT_EQ(header(f, 17), 1);
    EXPECT_TRUE(handler_.reports.empty());

    // A condition the engine cannot compile is a creation error naming it.
    auto bad = amountDef(true, "NoSuchField > 0");
    bad->staticFileInit();
    f.setDefForTest(bad.get());
    f.updateConditionalIndexes();
    f.setDefForTest(plain.get());
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1320);
    EXPECT_EQ(handler_.reports[0].location, 3);
    EXPECT_EQ(handler_.reports[0].message, "i= 2, expr = NoSuchField > 0");
    EXPECT_EQ(f.engineFile()->condition(2), "");
}

TEST_F(CtFileTest, ARawOpenReadsTheDefinitionAndLeavesNothingOpen) {
    auto def = clientDef();
    { TestFile f(*def, 0, "RAWFILE"); }
    TableDef empty({}, {});
    TestFile raw(empty, CT_OPEN_RAW, "RAWFILE");
    EXPECT_FALSE(raw.isOpen());
    EXPECT_EQ(empty.getIfil().tfilno, 500);
    EXPECT_EQ(empty.physicalOrder(), (std::vector<std::string>{"Code", "Name", "Notes"}));
    EXPECT_EQ(empty.openCount, 0);
    EXPECT_EQ(CtFileObj::openFileCount(), 0);

    // A raw open of a missing file creates nothing and reports nothing.
    TableDef none({}, {});
    TestFile missing(none, CT_OPEN_RAW, "NOFILE");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(testsupport::existsNative(native("NOFILE.dat")));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, AStaleModeBitIsClearedAtTheFirstOpen) {
    auto def = clientDef();
    def->staticFileInit();
    engine::FileDesc spec = engineFileSpec(*def);
    spec.fileMode |= 0x80;
    const engine::Paths paths = engine::Paths::forBase(native("STALE"));
    ASSERT_EQ(ctSession()->create(paths, spec), engine::kOk);
    {
        std::unique_ptr<engine::DataFile> file;
        ASSERT_EQ(ctSession()->open(paths, {}, &file), engine::kOk);
        std::string record(size_t(def->recLen) + 1, '\0');
        record.replace(size_t(def->getFldPhy(1)->offset), 5, "ALPHA");
        ASSERT_EQ(file->add(&record), engine::kOk);
    }
    TestFile f(*def, 0, "STALE");
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.engineFile()->fileMode() & 0x80, 0u);
    EXPECT_TRUE(f.find("ALPHA"));
    EXPECT_EQ(f.engineFile()->desc().indexes, spec.indexes);
    EXPECT_TRUE(handler_.reports.empty());
}

// The look at a file can be kept for the opens that follow: shared, so they
// open beside it and an exclusive open waits for its close; never for a file
// whose stale mode bit its first open must write away, nor for one whose
// index had to be built again.
TEST_F(CtFileTest, TheLookAtAFileIsHeldForTheSharedOpensThatFollow) {
    auto def = clientDef();
    {
        TestFile f(*def, 0, "ledger");
        ASSERT_TRUE(f.add("ALPHA", "First"));
    }
    int answer = -1;
    std::unique_ptr<engine::DataFile> held;
    EXPECT_FALSE(CtFileObj::rebuildStaleIndex("ledger", &answer, &held));
    ASSERT_NE(held, nullptr);
    {
        TestFile shared(*def, 0, "ledger");
        EXPECT_TRUE(shared.find("ALPHA"));
    }
    {
        TestFile alone(*def, CT_OPEN_EXCLUSIVE | CT_OPEN_TOLERANT_FLAG, "ledger");
        EXPECT_FALSE(alone.isOpen());
    }
    held->close();
    held.reset();
    {
        TestFile alone(*def, CT_OPEN_EXCLUSIVE, "ledger");
        EXPECT_TRUE(alone.isOpen());
    }

    std::filesystem::remove(native("ledger.idx"));
    EXPECT_TRUE(CtFileObj::rebuildStaleIndex("ledger", &answer, &held));
    EXPECT_EQ(answer, engine::kOk);
    EXPECT_EQ(held, nullptr);

    def->staticFileInit();
    engine::FileDesc spec = engineFileSpec(*def);
    spec.fileMode |= 0x80;
    ASSERT_EQ(ctSession()->create(engine::Paths::forBase(native("STALE")), spec), engine::kOk);
    EXPECT_FALSE(CtFileObj::rebuildStaleIndex("STALE", &answer, &held));
    EXPECT_EQ(held, nullptr);
    TestFile f(*def, 0, "STALE");
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.engineFile()->fileMode() & 0x80, 0u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, AFileWithoutTheTransactionBitsIsRefusedWhenTransactionsAreWanted) {
    auto def = clientDef();
    { TestFile made(*def, 0, "NOTP"); }
    gv->gvTransactionMode = 16;
    {
        TestFile tolerant(*def, CT_OPEN_TOLERANT_FLAG, "NOTP");
        EXPECT_FALSE(tolerant.isOpen());
        EXPECT_EQ(tolerant.lastError(), 53);
        EXPECT_TRUE(handler_.reports.empty());
    }
    {
        TestFile strict(*def, 0, "NOTP");
        EXPECT_FALSE(strict.isOpen());
        ASSERT_EQ(handler_.reports.size(), 1u);
        EXPECT_EQ(handler_.reports[0].code, 1310);
        EXPECT_EQ(handler_.reports[0].location, 9);
    }
    EXPECT_EQ(def->openCount, 0);
    // An exclusive task that is not protected runs without transactions: the file opens.
    gv->gvExclusiveTask = 1;
    TestFile exclusive(*def, 0, "NOTP");
    EXPECT_TRUE(exclusive.isOpen());
    EXPECT_EQ(handler_.reports.size(), 1u);
}

TEST_F(CtFileTest, ARebuiltFileKeepsItsTransactionBits) {
    gv->gvTransactionMode = 16;
    auto def = clientDef();
    {
        TestFile f(*def, 0, "TPREBUILD");
        ASSERT_TRUE(f.add("ALPHA", "First"));
    }
    {
        TestFile f(*def, 0, "TPREBUILD");
        ASSERT_TRUE(f.fileExisted());
        EXPECT_EQ(f.rebuild(0), engine::kOk);
        EXPECT_EQ(f.engineFile()->fileMode() & engine::kModeTransactionBits, 16u);
        EXPECT_TRUE(f.find("ALPHA"));
    }
    TestFile again(*def, 0, "TPREBUILD");
    EXPECT_TRUE(again.isOpen());
    EXPECT_TRUE(again.find("ALPHA"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, RecordsAddedWithoutTheIndexesAreNumberedAsTheEngineWould) {
    auto def = clientDef();
    { TestFile made(*def, 0, "COPYTO"); }
    {
        TestFile bulk(*def, CT_OPEN_DATA_ONLY, "COPYTO");
        ASSERT_TRUE(bulk.isOpen());
        EXPECT_EQ(bulk.currentIndex(), -1);
        // Records without a number are numbered from the counter; a copied
        // record keeps the number it brings and the counter follows it.
        const struct {
            const char* code;
            uint32_t brought;
            uint32_t stored;
        } adds[] = {{"ALPHA", 0, 4}, {"BRAVO", 0, 5}, {"CHARLIE", 40, 40}, {"DELTA", 0, 41}};
        for (const auto& a : adds) {
            SCOPED_TRACE(a.code);
            bulk.rec()->setSequenceNo(a.brought);
            bulk.rec()->fldPtr("Code")->cvtFromStr(a.code);
            ASSERT_TRUE(bulk.addRecordPF());
            EXPECT_EQ(bulk.getCurrSeqNo(), a.stored);
        }
        EXPECT_EQ(header(bulk, engine::kHeaderSerial), 41);
        EXPECT_EQ(bulk.rebuild(0), engine::kOk);  // every record keeps its place in the entry order
    }
    TestFile f(*def, 0, "COPYTO");
    EXPECT_EQ(f.recordCount(), 4);
    ASSERT_TRUE(f.readSeqNo(5));
    EXPECT_EQ(f.code(), "BRAVO");
    ASSERT_TRUE(f.readSeqNo(40));
    EXPECT_EQ(f.code(), "CHARLIE");
    ASSERT_TRUE(f.add("ECHO", "New"));
    EXPECT_EQ(f.getCurrSeqNo(), 42u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, OpeningSharedExclusiveLeftOverIndexAndUnreadableFiles) {
    auto def = clientDef();
    // An index file left behind without its data file is replaced by the new one.
    testsupport::writeNative(native("LEFTOVER.idx"), "not an index");
    {
        TestFile f(*def, 0, "LEFTOVER");
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.fileExisted());
        ASSERT_TRUE(f.add("ALPHA", "First"));
        // A second object shares the definition; an exclusive one is refused.
        TestFile second(*def, 0, "LEFTOVER");
        EXPECT_TRUE(second.find("ALPHA"));
        EXPECT_EQ(def->openCount, 2);
        TestFile exclusive(*def, CT_OPEN_EXCLUSIVE, "LEFTOVER");
        EXPECT_FALSE(exclusive.isOpen());
        ASSERT_EQ(handler_.reports.size(), 1u);
        EXPECT_EQ(handler_.reports[0].code, 1310);
        EXPECT_EQ(handler_.reports[0].location, 5);
        // The refused object finds, counts and writes nothing, and says nothing more.
        EXPECT_FALSE(exclusive.find("ALPHA"));
        EXPECT_FALSE(exclusive.stepRecord(CT_FIRST));
        EXPECT_EQ(exclusive.recordCount(), 0);
        EXPECT_FALSE(exclusive.addRecordPF());
        EXPECT_FALSE(exclusive.deleteRecord());
        EXPECT_EQ(exclusive.lastError(), engine::kNotOpen);
        EXPECT_EQ(handler_.reports.size(), 1u);
    }
    EXPECT_EQ(def->openCount, 0);

    // A data file that is no file of the engine: a tolerant open keeps the answer quietly.
    auto other = clientDef();
    testsupport::writeNative(native("GARBLED.dat"), "this is not a data file at all");
    TestFile tolerant(*other, CT_OPEN_TOLERANT_FLAG, "GARBLED");
    EXPECT_FALSE(tolerant.isOpen());
    EXPECT_EQ(tolerant.rec(), nullptr);
    EXPECT_NE(tolerant.lastError(), 0);
    EXPECT_EQ(handler_.reports.size(), 1u);
    TestFile strict(*other, 0, "GARBLED");
    ASSERT_EQ(handler_.reports.size(), 2u);
    EXPECT_EQ(handler_.reports[1].code, 1310);
    EXPECT_EQ(handler_.reports[1].location, 1);
}

TEST_F(CtFileTest, ACreationKilledUnderItsStagedNameLeavesNothingBehindTheNextOne) {
    auto def = clientDef();
    for (const char* leftOver : {"KILLED~new.dat", "KILLED~new.idx", "KILLED~new.dat-journal",
                                 "KILLED~new.idx-journal"})
        testsupport::writeNative(native(leftOver), "left by a killed creation");
    {
        TestFile f(*def, 0, "KILLED");
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.fileExisted());
        ASSERT_TRUE(f.add("ALPHA", "First"));
        EXPECT_TRUE(f.find("ALPHA"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(native("")))
        EXPECT_EQ(entry.path().filename().string().find("~new"), std::string::npos) << entry.path();
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, AFileStoredUnderNamesOfAnyCaseOpensUnderTheNameTheCallerWrites) {
    // The folder and pair as the suite's folders hold them, and the name as a program writes it.
    struct Case {
        const char* folder;
        const char* data;
        const char* index;
        const char* name;
        const char* base;  // the name's last part
    };
    const Case cases[] = {
        {"LEDGER", "W9LEDGER.DAT", "W9LEDGER.IDX", "ledger\\w9ledger", "w9ledger"},
        {"Ledger", "W9Ledger.Dat", "w9ledger.IDX", "LEDGER\\W9LEDGER", "W9LEDGER"},
        {"ledger", "w9ledger.dat", "w9ledger.idx", "Ledger\\W9Ledger", "W9Ledger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        auto def = clientDef();
        const std::string folder = native(c.folder);
        std::filesystem::create_directory(folder);
        {
            TestFile made(*def, 0, std::string(c.folder) + "\\made");
            ASSERT_TRUE(made.isOpen());
            ASSERT_TRUE(made.add("ALPHA", "First", "a memo"));
        }
        std::filesystem::rename(folder + "/made.dat", folder + "/" + c.data);
        std::filesystem::rename(folder + "/made.idx", folder + "/" + c.index);
        {
            TestFile f(*def, 0, c.name);
            ASSERT_TRUE(f.isOpen());
            EXPECT_TRUE(f.fileExisted());
            EXPECT_EQ(def->getIfil().pfilnam, folder + "/" + c.base);
            f.setIndex(1);
            ASSERT_TRUE(f.find("ALPHA"));
            EXPECT_EQ(f.notes(), "a memo");
            ASSERT_TRUE(f.add("BETA", "Second"));
            EXPECT_EQ(f.rebuild(0), engine::kOk);
            EXPECT_TRUE(f.find("BETA"));
        }
        EXPECT_EQ(testsupport::namesIn(folder), (std::set<std::string>{c.data, c.index}))
            << "no second pair under other names";
        FileDefObj named;
        named.utilUpdPfilnam(c.name);
        EXPECT_EQ(named.getIfil().pfilnam, folder + "/" + c.base);

        // A new file in that folder keeps the case it is given.
        {
            auto fresh = clientDef();
            TestFile f(*fresh, 0, std::string(c.name) + "New");
            ASSERT_TRUE(f.isOpen());
            EXPECT_FALSE(f.fileExisted());
        }
        EXPECT_EQ(testsupport::namesIn(folder),
                  (std::set<std::string>{c.data, c.index, std::string(c.base) + "New.dat",
                                         std::string(c.base) + "New.idx"}));
        std::filesystem::remove_all(folder);
    }
    EXPECT_TRUE(handler_.reports.empty())
        << handler_.reports.front().code << "-" << handler_.reports.front().location;
}

namespace {

// A file object whose version check accepts or refuses the file.
class VersionedFile : public CtFileObj {
public:
    VersionedFile(FileDefObj& def, bool accepts, const std::string& name, uint32_t flags)
        : accepts_(accepts) {
        def_ = &def;
        openFile(name, flags);
    }
    bool checkFileVers() override { return accepts_; }

private:
    bool accepts_;
};

}  // namespace

TEST_F(CtFileTest, TheDefinitionResourceAnswersThroughItsFileObject) {
    closeDatabase(true, true);
    initializeDatabase(true);
    auto def = clientDef();
    {
        TestFile made(*def, 0, "W9TEST");
        ASSERT_TRUE(made.isOpen());
    }
    ASSERT_TRUE(handler_.reports.empty());

    // Another program is committing: the definition a program's own layout
    // writes at the first open cannot be written. It is the file object's
    // error, in its throw mode and under its name.
    {
        recordtest::ForeignCommit writer(native("W9TEST.dat"), false);
        ASSERT_TRUE(writer.held());
        auto own = clientDef();
        own->staticFileInit();
        gv->gvErrFileName.clear();
        bool thrown = false;
        try {
            TestFile f(*own, CT_OPEN_THROW, "W9TEST");
        } catch (const HvFatalErrException& e) {
            thrown = true;
            EXPECT_EQ(e.code(), 1480);
            EXPECT_EQ(e.isamError(), engine::kBusy);
        }
        EXPECT_TRUE(thrown);
        EXPECT_TRUE(handler_.reports.empty());
        EXPECT_EQ(gv->gvErrFileName, "W9TEST");

        gv->gvErrFileName.clear();
        TestFile f(*own, 0, "W9TEST");
        ASSERT_EQ(handler_.reports.size(), 1u);
        EXPECT_EQ(handler_.reports[0].code, 1480);
        EXPECT_EQ(gv->gvErrFileName, "W9TEST");
        EXPECT_EQ(f.lastError(), engine::kBusy);
    }
    handler_.reports.clear();

    // The stored definition is read only when the file object accepts the file's version.
    for (const bool accepts : {true, false}) {
        FileDefObj stored;
        VersionedFile f(stored, accepts, "W9TEST", CT_OPEN_RAW);
        EXPECT_EQ(stored.fieldCount(), accepts ? def->fieldCount() : 0) << accepts;
    }

    // A file without a stored definition, opened tolerant: the file object's error is 53.
    ASSERT_EQ(ctSession()->create(engine::Paths::forBase(native("BARE")), engineFileSpec(*def)), engine::kOk);
    FileDefObj none;
    VersionedFile bare(none, true, "BARE", CT_OPEN_RAW | CT_OPEN_TOLERANT_FLAG);
    EXPECT_EQ(bare.lastError(), 53);
    EXPECT_EQ(none.fieldCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, TwoProgramsOpeningAMissingFileCreateItOnce) {
    auto def = clientDef();
    closeDatabase(true, true);  // nothing of the engine may be open across the fork
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int n = 0; n < 2; ++n) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::setClock(nullptr);  // real waits between real processes
            ::close(go[1]);
            char c = 0;
            if (::read(go[0], &c, 1) != 0) ::_exit(10);  // both start when the pipe closes
            initializeDatabase(true);
            int status = 0;
            {
                // Opened complete, with its definition, whoever made it.
                TestFile f(*def, 0, "RACE");
                if (!f.isOpen() || def->fieldCount() != 3) status = 2;
                if (!f.fileExisted()) status += 1;
            }
            closeDatabase(true, true);
            for (const auto& r : handler_.reports)
                std::fprintf(stderr, "child report %d/%d %s\n", r.code, r.location, r.message.c_str());
            ::_exit(status + int(handler_.reports.size()) * 4);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    int created = 0;
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_LE(WEXITSTATUS(status), 1);
        created += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(created, 1);
    EXPECT_FALSE(testsupport::existsNative(native("RACE~new.dat")));
    initializeDatabase(false);
    TestFile f(*def, 0, "RACE");
    EXPECT_TRUE(f.fileExisted());
    EXPECT_TRUE(f.add("ALPHA", "After the race"));
    EXPECT_TRUE(handler_.reports.empty());
}

// An index file that a program ending half-way left missing or behind its data
// is built again from the data file; a good one is left alone.
TEST_F(CtFileTest, AMissingOrOutOfDateIndexFileIsBuiltAgainFromItsData) {
    auto def = clientDef();
    {
        TestFile f(*def, 0, "ledger");
        ASSERT_TRUE(f.add("ALPHA", "First"));
        ASSERT_TRUE(f.add("BRAVO", "Second"));
    }
    int answer = -1;
    EXPECT_FALSE(CtFileObj::rebuildStaleIndex("ledger", &answer));
    EXPECT_EQ(answer, engine::kOk);
    EXPECT_FALSE(CtFileObj::rebuildStaleIndex("nothere", &answer));

    const std::string index = native("ledger.idx");
    const std::string kept = native("kept.idx");
    const struct {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"older than its data",
         [&] {
             std::filesystem::copy_file(index, kept, std::filesystem::copy_options::overwrite_existing);
             {
                 TestFile f(*def, 0, "ledger");
                 ASSERT_TRUE(f.add("CHARLIE", "Third"));
             }
             std::filesystem::rename(kept, index);
         }},
        {"missing", [&] { std::filesystem::remove(index); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_TRUE(CtFileObj::rebuildStaleIndex("ledger", &answer));
        EXPECT_EQ(answer, engine::kOk);
        EXPECT_FALSE(CtFileObj::rebuildStaleIndex("ledger", &answer));
        TestFile f(*def, 0, "ledger");
        ASSERT_TRUE(f.isOpen());
        std::vector<std::string> codes;
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) codes.push_back(f.rec()->fldPtr("Code")->cvtToStr());
        EXPECT_EQ(codes, (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));
    }
    EXPECT_TRUE(handler_.reports.empty());
}
