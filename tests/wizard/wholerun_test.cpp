// A whole conversion of a version-15 folder from the test builder, headless,
// with every system's registered rules: each system whose rules exist is
// converted and the others are named and left as they are. The expectations
// are per system, so they hold whichever systems have rules.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "practice/kqstart.h"
#include "rules/managers.h"
#include "wizard/convbackup.h"
#include "run_fixtures.h"
#include "runtime/fmt.h"
#include "support/v15folder.h"

namespace {

using namespace wiztest;

constexpr int kRunOrder[] = {SYS_SC, SYS_KQ, SYS_GL, SYS_WB, SYS_AP, SYS_TR};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The file carrying each system's data-version mark, and the mark's length.
struct MarkFile {
    int system;
    const char* name;
};
constexpr MarkFile kMarks[] = {{SYS_KQ, "wkq3lst.dat"},
                               {SYS_WB, "w9custom.dat"},
                               {SYS_GL, "k9config.dat"},
                               {SYS_AP, "q9config.dat"},
                               {SYS_TR, "f9config.dat"}};

class WholeRunTest : public RunTest {
protected:
    void TearDown() override {
        stopPracticeLayer();
        RunTest::TearDown();
    }
    // The folders of the ledger clients an earlier run already finished, lower case.
    std::set<std::string> finishedLedgerClients(const std::vector<v15::GLClient>& clients) {
        std::set<std::string> finished;
        for (const v15::GLClient& client : clients) {
            const std::string log = client.folder + "/k9log.dat";
            if (exists(log) && readFile(log).substr(0, 6) == "HVIV16") finished.insert(lower(client.folder));
        }
        return finished;
    }
    std::string userSignature() {
        genericFileDefMap().clearAll();
        GenericCtFileObj user("hvuser", nullptr, 0x4000);
        return user.getUserFileVers();
    }
};

TEST_F(WholeRunTest, AVersion15FolderConvertsEverySystemThatHasRules) {
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(v15::Options(), &written, &why)) << why;
    // The payables and trust settings and logs come from the builder.
    for (const char* name : {"q9config.dat", "q9log.dat", "f9config.dat", "f9log.dat"})
        ASSERT_EQ(written.flat.count(name), 1u) << name;
    // The user file's version-15 signature.
    signUserFile("HVIV15");
    // Version-16 programs of the six systems, an obsolete program and
    // leftovers, and files the clean-up keeps.
    for (int exe : {27, 3, 41, 10, 0, 43}) write(ProgramFileTable::fileName(exe), exeBytes(16, 1, 2, 1084));
    write("vant15.exe", "old program");
    write("BACKUP/old.tmp", "leftover");
    write("MIGRAT15.LOG", "kept");
    write("migrat16.chm", "help");
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    for (int s : kRunOrder) ASSERT_EQ(*convStatWord(s), CONV_STAT_TO_CONVERT) << s;

    // Ledger clients an earlier run already finished keep their files as they are.
    const std::set<std::string> finishedClients = finishedLedgerClients(v15::glClients());

    registerAllConvRules();
    startPracticeLayer("");
    ::setenv("whviOpt", "noBkupPrompt", 1);
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(view_.ended, 0);
    stopPracticeLayer();

    std::vector<int> withRules, without;
    for (int s : kRunOrder) (convSystemRules(s) ? withRules : without).push_back(s);
    EXPECT_EQ(page().refusedSystems(), without);

    // The log: the systems without rules are named first, then the status
    // lines, then a section per converted system in the run's order.
    const std::vector<std::string> lines = logLines();
    std::vector<std::string> head = {"Migrata Log (16, 1, 2, 1084)", "-------------------------"};
    for (int s : without)
        head.push_back("*** " + convSystemDisplayName(s) +
                       " will not be converted: this program has no conversion rules for it. ***");
    for (int s : {0, 2, 1, 4, 6, 5}) head.push_back("status of system " + std::to_string(s));
    head.push_back("");
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    auto at = lines.begin() + long(head.size());
    for (int s : withRules) {
        SCOPED_TRACE(convSystemDisplayName(s));
        at = std::find(at, lines.end(), convSystemDisplayName(s) + " Conversion");
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*(at + 1), "-------------------");
    }
    for (int s : without)
        EXPECT_EQ(std::find(lines.begin(), lines.end(), convSystemDisplayName(s) + " Conversion"),
                  lines.end());
    EXPECT_TRUE(logHas("MIGRAT16 Reindex Files log begin..."));
    EXPECT_TRUE(logHas("MIGRAT16 Reindex Files log end."));
    EXPECT_TRUE(logHas("See hvrename.log for details about renamed program files"));
    EXPECT_TRUE(logHas(page().messageCount == 0
                           ? std::string("*No error messages were generated by the conversion.")
                           : fmt("*%9d message(s) were generated by the conversion.", page().messageCount)));
    EXPECT_GE(page().messageCount, int(without.size()));
    EXPECT_TRUE(logHas("Conversion messages are explained in the Knowledge Base article:"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("Conversion Started: ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("Conversion Ended: ", 0), 0u);

    // Every file of the converted systems' tables: the ones the folder had
    // are in place, and every one there reopens stamped version 16.
    std::set<std::string> built;
    for (const auto& [name, records] : written.isam) built.insert(lower(name));
    for (int s : withRules) {
        SCOPED_TRACE(convSystemDisplayName(s));
        ConvManagerArgs args;
        args.billingStatus = CONV_STAT_TO_CONVERT;
        std::unique_ptr<ConvManager> manager = convSystemRules(s)->makeManager(args);
        ASSERT_NE(manager, nullptr);
        manager->buildFileTable();
        for (const ConvTableRec& row : manager->fileTable) {
            SCOPED_TRACE(row.name);
            const std::string folder = lower(row.name.substr(0, row.name.find('\\')));
            if (row.name.find('\\') != std::string::npos && finishedClients.count(folder)) continue;
            const bool there = hvFileExists(row.name + ".dat");
            if (built.count(lower(row.name))) {
                EXPECT_TRUE(there);
            }
            if (!there) continue;
            genericFileDefMap().clearAll();
            GenericCtFileObj file(row.name, nullptr, 0x4000);
            ASSERT_TRUE(file.isOpen() && file.fileDef());
            EXPECT_EQ(file.fileDef()->getDefVersion(), CURRENT_DEF_VERSION);
            EXPECT_FALSE(hvFileExists(row.name + "_15.dat"));
        }
    }

    // The version-16 marks of the converted systems; the others keep theirs.
    EXPECT_EQ(userSignature(), convSystemRules(SYS_SC) ? "HVIV16" : "HVIV15");
    for (const MarkFile& m : kMarks) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(readFile(m.name).substr(0, 6), convSystemRules(m.system) ? "HVIV16" : "HVIV15");
    }
    // The payables and trust settings and logs: rewritten in the version-16
    // form with the builder's values.
    if (convSystemRules(SYS_AP)) {
        EXPECT_EQ(readFile("q9log.dat"), "HVIV16" + written.flat.at("q9log.dat").substr(6));
        const std::string config = readFile("q9config.dat");
        EXPECT_EQ(config.rfind("HVIV16\r\n120,90,60,30,0\r\n60,Y,N,Y,N\r\nN,N\r\nY,1,N,D,D,0,C,N,", 0), 0u)
            << config;
        EXPECT_EQ(config.substr(config.size() - 5), "7,Y\r\n");
    }
    if (convSystemRules(SYS_TR)) {
        EXPECT_EQ(readFile("f9config.dat"), "HVIV16A\r\nN,2,Y,N,Y,T,3\r\nN,Y,1,N\r\n");
        const std::string log = readFile("f9log.dat");
        EXPECT_EQ(log.substr(0, 24), "HVIV16A 06/30/0907/01/09");
        EXPECT_EQ(log.size(), 128u);
    }
    // One inactive manager entry for the user who ran the conversion.
    if (convSystemRules(SYS_SC)) {
        UserFileObj users;
        int runUsers = 0;
        while (users.stepRecord(CT_NEXT))
            if (std::string(users.userRec()->fldRef("USER_ID").cvtToStr()) == "MIGRAT16") ++runUsers;
        EXPECT_EQ(runUsers, 1);
    }

    // Obsolete files went aside under their paths; the keep list came back.
    EXPECT_TRUE(exists("HVV15OLD/vant15.exe"));
    EXPECT_TRUE(exists("HVV15OLD/backup/old.tmp") || exists("HVV15OLD/BACKUP/old.tmp"));
    EXPECT_FALSE(exists("vant15.exe"));
    EXPECT_TRUE(exists("MIGRAT15.LOG"));
    EXPECT_TRUE(exists("migrat16.chm"));

    // A new status work finds the converted systems done and no marker.
    EXPECT_FALSE(exists(RUN_MARKER_NAME));
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvInterruptedRun, 0);
    for (int s : withRules) EXPECT_EQ(*convStatWord(s), CONV_STAT_DONE) << convSystemDisplayName(s);
    for (int s : without) EXPECT_EQ(*convStatWord(s), CONV_STAT_TO_CONVERT) << convSystemDisplayName(s);
}

// A payables folder whose ledger clients hold account data but neither the
// firm's ledger settings nor the clients' "k9log.dat": the ledger is not
// converted in its own right, so its folder check does not stop the run, and
// its files are converted for the payables without an account format. The
// log says so once, before its summary, and counts it.
TEST_F(WholeRunTest, LedgerAccountsWithoutTheirLogFileAreNamedInTheLog) {
    OldMasksKept kept;
    v15::Options options;
    options.systems = {"General Ledger", "Accounts Payable"};
    options.omit = {"k9config", "k9log"};
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
    // The ledger's accounts are there; nothing tells their format.
    const auto accounts = written.isam.find("gl01\\k9mstr");
    ASSERT_NE(accounts, written.isam.end());
    ASSERT_FALSE(accounts->second.empty());
    EXPECT_NE(accounts->second[0].at("ACCT"), "");
    EXPECT_FALSE(exists("k9config.dat"));
    for (const v15::GLClient& client : v15::glClients()) EXPECT_FALSE(exists(client.folder + "/k9log.dat"));
    write(ProgramFileTable::fileName(0), exeBytes(16, 1, 2, 1084));
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvConvStatAP, CONV_STAT_TO_CONVERT);
    ASSERT_NE(gvConvStatGL, CONV_STAT_TO_CONVERT);
    ASSERT_NE(gvConvStatGL, CONV_STAT_DONE);

    // As a new program starts: no account format read yet, nothing shown without one.
    KDRAccountObject_Old::setStaticVars(0.0);
    gvOldAcctWithoutMask = 0;
    gvOldVendorWithoutMask = 0;
    registerAllConvRules();
    ::setenv("whviOpt", "noBkupPrompt", 1);
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(view_.ended, 0);

    // Once before the summary (whose recap repeats the run's errors).
    const std::vector<std::string> lines = logLines();
    const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("generated by the conversion.") != std::string::npos;
    });
    ASSERT_NE(summary, lines.end());
    const auto line = std::find(lines.begin(), summary, kAccountsWithoutFormatLine);
    ASSERT_NE(line, summary);
    EXPECT_EQ(std::count(lines.begin(), summary, kAccountsWithoutFormatLine), 1);
    EXPECT_GE(page().messageCount, 1);
    EXPECT_EQ(*summary, fmt("*%9d message(s) were generated by the conversion.", page().messageCount));
}

// Every engine file's stored definition below the data folder (the backup
// folder and the folder of files moved aside left out), by name in upper case.
std::map<std::string, std::string> storedDefinitions(const std::string& root) {
    std::map<std::string, std::string> defs;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::string rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_directory()) {
            const std::string top = lower(rel);
            if (top == "backup" || top == "hvv15old") it.disable_recursion_pending();
            continue;
        }
        const std::string name = lower(rel);
        if (name.size() < 4 || name.substr(name.size() - 4) != ".dat") continue;
        genericFileDefMap().clearAll();
        GenericCtFileObj file(rel.substr(0, rel.size() - 4), nullptr, 0x4000);
        if (!file.isOpen() || !file.readResRec(DEF_RES_TYPE, DEF_RES_NUMBER)) continue;
        size_t length = 0;
        const uint8_t* image = file.getResBuffer(&length);
        defs[name] = std::string(reinterpret_cast<const char*>(image), length);
    }
    genericFileDefMap().clearAll();
    return defs;
}

// One start of the program converts the folder; a later start restores the
// run's backup, killed half-way, and the next one finishes the restore and
// converts again. Both conversions end alike: every converted file's stored
// definition is the same.
TEST_F(WholeRunTest, ARestoreThenAConversionEndAsAPlainConversionDid) {
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(v15::Options(), &written, &why)) << why;
    signUserFile("HVIV15");
    for (int exe : {27, 3, 41, 10, 0, 43}) write(ProgramFileTable::fileName(exe), exeBytes(16, 1, 2, 1084));
    registerAllConvRules();
    ::setenv("whviOpt", "noBkupPrompt", 1);
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    ASSERT_EQ(ConvBackupRun().run(), ConvBackupRunner::Result::Made);
    auto convert = [&] {
        genericFileDefMap().clearAll();
        if (!initStats()) return false;
        startPracticeLayer("");
        const bool done = page().OnWizardNext() == 0;
        stopPracticeLayer();
        return done;
    };

    // The first start, in a process of its own.
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        const bool done = convert();
        closeDatabase(true, true);
        ::_exit(done ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    initializeDatabase(false);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::map<std::string, std::string> plain = storedDefinitions(tmp_.path());
    ASSERT_FALSE(plain.empty());

    // The next start restores, killed half-way; the one after finishes the
    // restore and converts. The program has the practice layer started
    // throughout, as its start-up starts it.
    startPracticeLayer("");
    restoreKilledThenFinished();
    stopPracticeLayer();
    ASSERT_TRUE(convert());
    const std::map<std::string, std::string> again = storedDefinitions(tmp_.path());
    ASSERT_EQ(again.size(), plain.size());
    for (const auto& [name, image] : plain) {
        SCOPED_TRACE(name);
        ASSERT_EQ(again.count(name), 1u);
        EXPECT_EQ(again.at(name), image);
    }
}

// An office's folder in miniature: the files the builder writes in bulk
// (transactions per client and year, records per client, the ledger clients'
// journals) convert with every record, each under its sequence number, and
// the run converts every system as it does for the small folder.
TEST_F(WholeRunTest, AnOfficeFolderConvertsEveryRecordOfItsBulkFiles) {
    v15::Options options;
    options.clientCount = 30;
    options.years = 2;
    options.ledgerClients = 2;
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
    // Fees, a file kept per client and a ledger client's journal among them.
    ASSERT_EQ(written.bulk.count("w9fee"), 1u);
    EXPECT_EQ(written.bulk.at("w9fee"), 30 * 2 * 5);
    EXPECT_EQ(written.bulk.count("w9clrate"), 1u);
    EXPECT_EQ(written.bulk.count("gl005\\k9trans"), 1u);
    signUserFile("HVIV15");
    for (int exe : {27, 3, 41, 10, 0, 43}) write(ProgramFileTable::fileName(exe), exeBytes(16, 1, 2, 1084));
    const std::set<std::string> finishedClients = finishedLedgerClients(v15::glClients(options));
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    registerAllConvRules();
    startPracticeLayer("");
    ::setenv("whviOpt", "noBkupPrompt", 1);
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(view_.ended, 0);
    stopPracticeLayer();

    for (const auto& [name, count] : written.bulk) {
        SCOPED_TRACE(name);
        if (finishedClients.count(lower(name.substr(0, name.find('\\'))))) continue;
        genericFileDefMap().clearAll();
        StoredFile file(name);
        ASSERT_TRUE(file.isOpen() && file.fileDef() && file.rec());
        EXPECT_EQ(file.fileDef()->getDefVersion(), CURRENT_DEF_VERSION);
        EXPECT_FALSE(hvFileExists(name + "_15.dat"));
        // Every record, each under its own sequence number.
        int64_t records = 0;
        std::set<uint32_t> seqNos;
        while (file.stepRecord(CT_NEXT)) {
            ++records;
            seqNos.insert(file.rec()->sequenceNo());
        }
        EXPECT_EQ(records, count);
        EXPECT_EQ(int64_t(seqNos.size()), count);
        if (!seqNos.empty()) {
            EXPECT_EQ(*seqNos.begin(), 1u);
            EXPECT_EQ(*seqNos.rbegin(), uint32_t(count));
        }
    }
    genericFileDefMap().clearAll();
    ASSERT_TRUE(initStats());
    for (int s : kRunOrder) {
        if (!convSystemRules(s)) continue;
        EXPECT_EQ(*convStatWord(s), CONV_STAT_DONE) << convSystemDisplayName(s);
    }
}

}  // namespace
