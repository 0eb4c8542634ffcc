// The general ledger's conversion over a built version-15 folder: three
// clients (the second deleted, the third already converted), the first with
// its eight files, report configuration and report definitions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ledger_fixtures.h"
#include "ledgers/glaccount.h"
#include "ledgers/gldefs.h"
#include "ledgers/gljournal.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "rules/apconv.h"
#include "rules/convrun.h"
#include "rules/glconv.h"
#include "rules/managers.h"
#include "support/temp_folder.h"

namespace {

using testsupport::readNative;
using testsupport::writeNative;

std::string padded(std::string text, size_t width, char fill) {
    text.resize(width, fill);
    return text;
}

// Client 1's log as the builder writes it, after the mark, and as version 16
// writes it back (an empty second date reads "mm/dd/yy").
std::string logRest(const std::string& secondDate) {
    return std::string(2, '\0') + "0609" + "01/01/09" + "01" + "82" + std::string(4, '\0') + secondDate +
           std::string(16, '\0');
}
const std::string kLog15 = "HVIV15" + logRest("        ");
const std::string kLog16 = "HVIV16" + logRest("mm/dd/yy");

std::string repDef(const std::string& name, const std::string& user, const std::string& ranges) {
    return padded("WGLREPDEF 01", 13, '\0') + padded(name, 9, '\0') +
           padded("Report kept as saved", 72, '\0') + padded(user, 9, '\0') + std::string(2, '\0') +
           "       \r\n" + "Title Trial balance\r\n" + ranges;
}

struct GLFile {
    const char* base;
    FileDefObj& (*def)();
    const char* title;
    const char* result;  // the line of the comparison's result
};

template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

// Files with an account number are copied record by record; the two without
// one are laid out as version 16 has them: only their version changes, and
// the log says nothing more of them.
constexpr const char* kCopied = "   --- Data changed ---";
const GLFile kFiles[] = {
    {"k9accrul", &as<GLAccrualFileDefObj, glAccrualFileDef>, "Accrual Posting", kCopied},
    {"k9dept", &as<DeptFileDefObj, deptFileDef>, "Department", nullptr},
    {"k9jnldep", &as<JrnlDepFileDefObj, jrnlDepFileDef>, "Deposit", kCopied},
    {"k9jrmstr", &as<JrnlNameFileDefObj, jrnlNameFileDef>, "Journal Master", nullptr},
    {"k9mstr", &as<AccountFileDefObj, accountFileDef>, "KDR Account", kCopied},
    {"k9recur", &as<RecurFileDefObj, recurFileDef>, "Recurring Entry", kCopied},
    {"k9trans", &as<JournalFileDefObj, journalFileDef>, "Journal", kCopied},
    {"k9verif", &as<JrnlVerifFileDefObj, jrnlVerifFileDef>, "Journal Verification", kCopied},
};

class GLConvTest : public ledgertest::LedgerRulesTest {
protected:
    v15::Written buildLedger() {
        v15::Options options;
        options.systems = {"General Ledger"};
        return build(options);
    }
    void convertLedger() {
        GLConvManager manager(nullptr, &log());
        manager.convert();
    }
};

TEST_F(GLConvTest, EveryClientIsConvertedAndStampedLast) {
    const v15::Written written = buildLedger();
    const std::string log3 = readNative(native("gl03/k9log.dat"));
    const std::string client3Account = readNative(native("gl03/k9mstr.dat"));
    {
        // The client's stamp is on the disk before anything the run writes after it.
        platform::faults::Armed flushes({{platform::faults::Op::Sync, "gl01/k9log.dat", 1 << 30}});
        convertLedger();
        EXPECT_EQ(platform::faults::seen(), std::vector<int>{1});
    }

    for (const GLFile& f : kFiles) expectConverted(written, std::string("gl01\\") + f.base, f.def());

    // The report configuration: the number, the digit, the text in 267.
    EXPECT_EQ(readNative(native("gl01/K9ASCCFG.DAT")),
              "123" + padded("Balance sheet by department", 267, ' '));
    EXPECT_EQ(readNative(native("gl01/K9PENCFG.DAT")), "040" + padded("Pending entries", 267, ' '));
    EXPECT_EQ(readNative(native("HVV15OLD/gl01/K9ASCCFG.DAT")),
              padded("Balance sheet by department", 60, ' ') + "123" + std::string(57, ' '));
    // The range to the old highest account reaches the new one; the
    // definition saved without a user carries the converting user's id.
    EXPECT_EQ(
        readNative(native("gl01/BAL.gld")),
        repDef("BAL", "MIGRAT16",
               "AcctDept:BegAcctNo KEY  92       100.00\r\nAcctDept:EndAcctNo KEY  92    999999.99\r\n"));
    EXPECT_EQ(readNative(native("gl01/LONGNAME9.gld")), written.flat.at("gl01\\LONGNAME9.gld"));
    EXPECT_EQ(readNative(native("gl01/k9log.dat")), kLog16);
    EXPECT_FALSE(exists("gl02"));
    EXPECT_EQ(readNative(native("gl03/k9log.dat")), log3);
    EXPECT_EQ(readNative(native("gl03/k9mstr.dat")), client3Account);

    std::vector<std::string> expected;
    for (const GLFile& f : kFiles) {
        expected.push_back(std::string(f.title) + " (gl01\\" + f.base + "):");
        if (f.result) expected.push_back(f.result);
    }
    expected.push_back(
        "   Report definition gl01\\LONGNAME9.gld was left as it is: it is not a report definition of this "
        "program.");
    expected.push_back("Client 1 Complete");
    expected.push_back("");
    expected.push_back("*** KDR data for KDR client 3 has already been converted. ***");
    EXPECT_EQ(logLines(), expected);

    // A second run changes nothing.
    const auto before = snapshot();
    freshLog();
    convertLedger();
    EXPECT_EQ(changed(before, snapshot()), std::vector<std::string>{});
}

// A client whose folder the client list names by an absolute path, outside
// the data folder: converted whole and stamped, its old report configuration
// kept in that folder's own "HVV15OLD".
TEST_F(GLConvTest, AClientOutsideTheDataFolderIsConvertedWhole) {
    testsupport::TempFolder outside;
    v15::Options options;
    options.systems = {"General Ledger"};
    options.outsideLedger = outside / "ledger";
    const v15::Written written = build(options);
    convertLedger();

    for (const GLFile& f : kFiles) expectConverted(written, options.outsideLedger + "\\" + f.base, f.def());
    EXPECT_EQ(readNative(outside / "ledger/k9log.dat").substr(0, 6), "HVIV16");
    EXPECT_EQ(readNative(outside / "ledger/K9ASCCFG.DAT"), "123" + padded("Balance sheet by department", 267, ' '));
    EXPECT_EQ(readNative(outside / "ledger/HVV15OLD/K9ASCCFG.DAT"),
              padded("Balance sheet by department", 60, ' ') + "123" + std::string(57, ' '));
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_FALSE(exists("HVV15OLD/K9ASCCFG.DAT"));
}

// A run that resumes an interrupted one finds the clients that run finished:
// it says so, but not as a fault.
TEST_F(GLConvTest, AResumedRunNamesAClientAlreadyConvertedWithoutAnError) {
    buildLedger();
    freshLog();
    gvConvLog = new ConvLog(ConvLog::Start::ContinueEarlierRun);
    convertLedger();
    const std::vector<std::string> lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "KDR data for KDR client 3 has already been converted."),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Client 1 Complete"), lines.end());
    EXPECT_EQ(log().errorCount, 0);
}

// A client whose log bore the stamp before the interrupted run began (the run
// marker keeps what the rules name before the first change) is still the
// data's fault when the resume comes to it, as the run said.
TEST_F(GLConvTest, AResumedRunStillReportsAClientConvertedBeforeTheRunItResumes) {
    buildLedger();
    clearConvSystems();
    registerLedgerRules();
    const ConvSystemRules* gl = convSystemRules(SYS_GL);
    ASSERT_TRUE(gl && gl->stampedBefore);
    ConvRunState run;
    for (const std::string& file : gl->stampedBefore()) run.stampedBefore.insert(file);
    EXPECT_EQ(run.stampedBefore, std::set<std::string>{"gl03\\k9log"});
    freshLog();
    gvConvLog = new ConvLog(ConvLog::Start::ContinueEarlierRun);
    GLConvManager manager(nullptr, &log());
    manager.setRunState(&run);
    manager.convert();
    const std::vector<std::string> lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** KDR data for KDR client 3 has already been converted. ***"),
              lines.end());
    EXPECT_EQ(log().errorCount, 1);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- interrupted runs

const char* gKillAt = nullptr;

void killAtStep(const char* step) {
    if (gKillAt && std::strcmp(step, gKillAt) == 0) ::raise(SIGKILL);
}

// The step in the client's first file at which the first run is killed.
class GLKilledRun : public GLConvTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GLKilledRun, TheClientKeepsItsMarkUntilTheNextRunFinishesIt) {
    const v15::Written written = buildLedger();
    delete gvConvLog;
    gvConvLog = nullptr;
    genericFileDefMap().clearAll();
    closeDatabase(true, true);  // nothing of the engine may be open across the fork
    const pid_t child = ::fork();
    if (child == 0) {
        platform::setClock(nullptr);
        gKillAt = GetParam();
        gvConvStepHook = &killAtStep;
        initializeDatabase(false);
        page_.setRebuildCallback();
        try {
            convertLedger();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    initializeDatabase(false);
    page_.setRebuildCallback();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the first run was not killed";
    EXPECT_EQ(readNative(native("gl01/k9log.dat")), kLog15);
    EXPECT_EQ(readNative(native("gl01/K9ASCCFG.DAT")), written.flat.at("gl01\\K9ASCCFG.DAT"));

    freshLog();
    convertLedger();
    for (const GLFile& f : kFiles) expectConverted(written, std::string("gl01\\") + f.base, f.def());
    EXPECT_EQ(readNative(native("gl01/k9log.dat")), kLog16);
    EXPECT_EQ(readNative(native("gl01/K9ASCCFG.DAT")),
              "123" + padded("Balance sheet by department", 267, ' '));
    const std::vector<std::string> lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Client 1 Complete"), lines.end());
    EXPECT_EQ(log().errorCount, 1);  // client 3's line only
}

INSTANTIATE_TEST_SUITE_P(Steps, GLKilledRun,
                         ::testing::Values("old index deleted",  // the first file is done
                                           "new file created"),  // the first file's copy is not
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 3) == "old" ? "AfterTheFirstFile"
                                                                                  : "InTheFirstCopy";
                         });

// ---------------------------------------------------------------- report configuration

std::map<std::string, std::string> filesUnder(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"gl01", "HVV15OLD"}) {
        const std::filesystem::path dir = std::filesystem::path(root) / folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file())
                files[std::filesystem::relative(e.path(), root).string()] = readNative(e.path().string());
    }
    return files;
}

std::string config15(const std::string& text, const std::string& numberAndDigit) {
    return padded(text, 60, ' ') + numberAndDigit + std::string(57, ' ');
}

std::string config16(const std::string& numberAndDigit, const std::string& text) {
    return numberAndDigit + padded(text, 267, ' ');
}

TEST_F(GLConvTest, ReportConfigurationFilesTakeTheWideLayout) {
    const std::string sixty(60, 'x');
    const struct {
        const char* what;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"neither file", {}, {}},
        {"120 bytes: text, number 12, digit 3; the other file too",
         {{"gl01/K9ASCCFG.DAT", config15("Balance sheet", "123")},
          {"gl01/K9PENCFG.DAT", config15("Pending", "070")}},
         {{"gl01/K9ASCCFG.DAT", config16("123", "Balance sheet")},
          {"gl01/K9PENCFG.DAT", config16("070", "Pending")},
          {"HVV15OLD/gl01/K9ASCCFG.DAT", config15("Balance sheet", "123")},
          {"HVV15OLD/gl01/K9PENCFG.DAT", config15("Pending", "070")}}},
        {"a 60-character text is carried whole",
         {{"gl01/K9ASCCFG.DAT", config15(sixty, "459")}},
         {{"gl01/K9ASCCFG.DAT", config16("459", sixty)},
          {"HVV15OLD/gl01/K9ASCCFG.DAT", config15(sixty, "459")}}},
        {"another size is left",
         {{"gl01/K9ASCCFG.DAT", std::string(121, 'a')}},
         {{"gl01/K9ASCCFG.DAT", std::string(121, 'a')}}},
        {"a stale 16 beside a file not converted goes aside",
         {{"gl01/K9ASCCFG.DAT", config16("123", "done")}, {"gl01/K9ASCCFG.DAT16", "stale"}},
         {{"gl01/K9ASCCFG.DAT", config16("123", "done")}, {"HVV15OLD/gl01/K9ASCCFG.DAT16", "stale"}}},
        {"a stale 16 beside a file converted now is replaced",
         {{"gl01/K9ASCCFG.DAT", config15("Fresh", "011")}, {"gl01/K9ASCCFG.DAT16", "stale"}},
         {{"gl01/K9ASCCFG.DAT", config16("011", "Fresh")},
          {"HVV15OLD/gl01/K9ASCCFG.DAT", config15("Fresh", "011")}}},
        {"a 16 whose old file is gone goes into place",
         {{"gl01/K9PENCFG.DAT16", config16("123", "moved")}, {"HVV15OLD/gl01/K9PENCFG.DAT", "old"}},
         {{"gl01/K9PENCFG.DAT", config16("123", "moved")}, {"HVV15OLD/gl01/K9PENCFG.DAT", "old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(native("gl01"));
        std::filesystem::remove_all(native("HVV15OLD"));
        std::filesystem::create_directories(native("gl01"));
        for (const auto& [name, bytes] : c.before) writeNative(native(name), bytes);
        globalsGL().clientPath = "gl01\\";
        GLConvManager manager(nullptr, &log());
        EXPECT_TRUE(manager.convertConfigFiles());
        EXPECT_EQ(filesUnder(native("")), c.after);
    }
}

// The converted report configuration is on the disk before it takes the old
// file's name: a power cut as it is renamed leaves it whole, and the next run
// puts it in place.
TEST_F(GLConvTest, APowerCutAsTheNewReportConfigurationTakesItsNameLosesNothing) {
    std::filesystem::remove_all(native("gl01"));
    std::filesystem::remove_all(native("HVV15OLD"));
    std::filesystem::create_directories(native("gl01"));
    writeNative(native("gl01/K9ASCCFG.DAT"), config15("Balance sheet", "123"));
    globalsGL().clientPath = "gl01\\";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        using platform::faults::Op;
        platform::faults::arm({Op::Rename, "K9ASCCFG.DAT16", 1, 0, false, true, true});
        GLConvManager manager(nullptr, &log());
        manager.convertConfigFiles();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the power was not cut";
    EXPECT_EQ(readNative(native("gl01/K9ASCCFG.DAT16")), config16("123", "Balance sheet"));

    GLConvManager manager(nullptr, &log());
    EXPECT_TRUE(manager.convertConfigFiles());
    EXPECT_EQ(filesUnder(native("")),
              (std::map<std::string, std::string>{{"gl01/K9ASCCFG.DAT", config16("123", "Balance sheet")},
                                                  {"HVV15OLD/gl01/K9ASCCFG.DAT", config15("Balance sheet", "123")}}));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- registration and listing

// The ledgers register one manager each; the general ledger's is reduced
// when it runs only for payables.
TEST_F(GLConvTest, TheLedgersRegisterTheirManagers) {
    clearConvSystems();
    registerLedgerRules();
    for (const bool glOnlyForAP : {false, true}) {
        ConvManagerArgs args;
        args.log = &log();
        args.glOnlyForAP = glOnlyForAP;
        const ConvSystemRules* gl = convSystemRules(SYS_GL);
        ASSERT_NE(gl, nullptr);
        std::unique_ptr<ConvManager> manager = gl->makeManager(args);
        auto* glManager = dynamic_cast<GLConvManager*>(manager.get());
        ASSERT_NE(glManager, nullptr);
        EXPECT_EQ(glManager->payablesOnlyMode, glOnlyForAP);
        EXPECT_EQ(manager->pLog, &log());
    }
    ConvManagerArgs args;
    ASSERT_NE(convSystemRules(SYS_AP), nullptr);
    EXPECT_NE(dynamic_cast<APConvManager*>(convSystemRules(SYS_AP)->makeManager(args).get()), nullptr);
    ASSERT_NE(convSystemRules(SYS_TR), nullptr);
    EXPECT_NE(dynamic_cast<TRConvManager*>(convSystemRules(SYS_TR)->makeManager(args).get()), nullptr);
    EXPECT_EQ(convSystemRules(SYS_WB), nullptr);
    clearConvSystems();
}

// Before the backup the run lists the files to convert: every client's that
// is not deleted, and nothing on disk changes, not even what an interrupted
// run left (the conversion finishes that).
TEST_F(GLConvTest, ListingTheFilesChangesNothingOnDisk) {
    buildLedger();
    writeNative(native("gl01/k9dept_15.idx"), "left by an interrupted run");
    std::map<std::string, std::string> before;
    for (const auto& e : std::filesystem::recursive_directory_iterator(native("")))
        if (e.is_regular_file()) before[e.path().string()] = readNative(e.path().string());
    genericFileDefMap().clearAll();

    GLConvManager manager(nullptr, nullptr);
    manager.buildFileTable();
    std::vector<std::string> names;
    for (const ConvTableRec& row : manager.fileTable) names.push_back(row.name);
    std::vector<std::string> expected;
    for (const char* folder : {"gl01\\", "gl03\\"})
        for (const GLFile& f : kFiles) expected.push_back(folder + std::string(f.base));
    EXPECT_EQ(names, expected);

    std::map<std::string, std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(native("")))
        if (e.is_regular_file()) after[e.path().string()] = readNative(e.path().string());
    EXPECT_EQ(changed(before, after), std::vector<std::string>{});
}

}  // namespace

namespace {

// Without a client list the full conversion has no client; run only for
// payables it takes client 1 without a folder, and writes no log of its own.
TEST_F(GLConvTest, WithoutAClientListOnlyThePayablesFormRunsOneClient) {
    const struct {
        bool payablesOnly;
        std::vector<std::string> lines;
    } cases[] = {{false, {}}, {true, {"Client 1 Complete"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payablesOnly ? "for payables" : "full");
        freshLog();
        GLConvManager manager(nullptr, &log(), c.payablesOnly);
        manager.convert();
        EXPECT_EQ(logLines(), c.lines);
        EXPECT_FALSE(exists("k9log.dat"));
        EXPECT_FALSE(exists("k9client.dat"));
    }
}

}  // namespace

namespace {

// A client whose folder is gone has nothing to convert and gets no folder.
TEST_F(GLConvTest, AClientWithoutItsFolderIsPassedOver) {
    writeNative(native("k9client.dat"), v15::glClientList({{"Lost Ledger", "gl09", false, false, 1, false}}));
    writeNative(native("k9client.idx"), v15::glClientCount(1));
    GLConvManager manager(nullptr, &log());
    manager.convert();
    EXPECT_EQ(logLines(), std::vector<std::string>{"Client 1 Complete"});
    EXPECT_FALSE(exists("gl09"));
}

}  // namespace
