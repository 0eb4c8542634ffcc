// The check pass before a conversion run changes anything: every damaged,
// cut-short or unwritable file of the run is named with its cause in one
// message, and nothing in the folder changes; and the backup that follows
// holds every file the run will change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "backup/archive.h"
#include "conversion/hvconvfile.h"
#include "engine/probe.h"
#include "platform/paths.h"
#include "practice/kqstart.h"
#include "platform/faults.h"
#include "rules/managers.h"
#include "run_fixtures.h"
#include "support/v15folder.h"
#include "wizard/convbackup.h"
#include "wizard/runcheck.h"

// Problems print as the message names them.
void PrintTo(const RunCheckProblem& p, std::ostream* out) { *out << p.file << ": " << p.cause; }

namespace {

using namespace wiztest;
namespace fs = std::filesystem;

// Every file below the folder with its bytes.
std::map<std::string, std::string> folderBytes(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = testsupport::readNative(e.path().string());
    return files;
}

class RunCheckTest : public RunTest {
protected:
    // A version-15 folder of every system but practice management, all of
    // them to convert with their own rules.
    void buildFolder() {
        v15::Options options;
        options.systems = {"System Configuration", "Vanto", "General Ledger", "Accounts Payable",
                           "Trust Accounting"};
        std::string why;
        ASSERT_TRUE(v15::buildFolder(options, &written_, &why)) << why;
        for (int s : {SYS_SC, SYS_WB, SYS_GL, SYS_AP, SYS_TR}) *convStatWord(s) = CONV_STAT_TO_CONVERT;
        registerAllConvRules();
        genericFileDefMap().clearAll();
    }
    void TearDown() override {
        ::chmod(tmp_.path().c_str(), 0755);
        RunTest::TearDown();
    }
    std::map<std::string, std::string> dataFiles() {
        std::map<std::string, std::string> files = folderBytes(tmp_.path());
        // What the page writes whatever the run does: its log and the error
        // log's stylesheet.
        files.erase("Migrat16.log");
        files.erase("hverror.xsl");
        return files;
    }
    void truncate(const std::string& rel, size_t keep) {
        const std::string bytes = readFile(rel);
        write(rel, bytes.substr(0, keep));
    }
    void overwrite(const std::string& rel, size_t from, size_t count) {
        std::string bytes = readFile(rel);
        for (size_t i = from; i < std::min(bytes.size(), from + count); ++i) bytes[i] = char(0xA5 ^ i);
        write(rel, bytes);
    }

    // The bytes of an engine file and where its pages lie.
    static size_t pageSize(const std::string& b) {
        const unsigned size = unsigned(uint8_t(b[16])) << 8 | uint8_t(b[17]);
        return size == 1 ? 65536 : size;
    }
    // The last b-tree leaf page of the file: a table's or an index's records.
    static size_t lastLeaf(const std::string& b) {
        const size_t page = pageSize(b);
        for (size_t n = b.size() / page; n-- > 1;)
            if (b[n * page] == 0x0D || b[n * page] == 0x0A) return n;
        ADD_FAILURE() << "no leaf page";
        return 1;
    }
    // The file as the folder has it, whatever the case of its name.
    std::string onDisk(const std::string& rel) { return platform::resolve(rel).path; }
    void edit(const std::string& rel, const std::function<void(std::string*)>& change) {
        std::string bytes = testsupport::readNative(onDisk(rel));
        change(&bytes);
        testsupport::writeNative(onDisk(rel), bytes);
    }
    void damagePageHeader(const std::string& rel) {
        edit(rel, [](std::string* b) { (*b)[lastLeaf(*b) * pageSize(*b)] = 0x07; });
    }
    // The headers of pages given by number, counted from 1 as the file's own page numbers are.
    void damagePageHeaders(const std::string& rel, std::initializer_list<size_t> pages) {
        edit(rel, [&](std::string* b) {
            for (size_t n : pages) {
                ASSERT_LE(n * pageSize(*b), b->size()) << "no page " << n;
                (*b)[(n - 1) * pageSize(*b)] = 0x07;
            }
        });
    }
    void damageCellPointers(const std::string& rel) {
        edit(rel, [](std::string* b) {
            const size_t at = lastLeaf(*b) * pageSize(*b) + 8;
            (*b)[at] = char(0xFF);
            (*b)[at + 1] = char(0xF0);
        });
    }
    void sql(const std::string& rel, const char* text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(onDisk(rel).c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Free pages, then a free list that points past the end of the file.
    void damageFreeList(const std::string& rel) {
        sql(rel, "CREATE TABLE spare(x); INSERT INTO spare VALUES (zeroblob(50000)); DROP TABLE spare;");
        edit(rel, [](std::string* b) {
            ASSERT_NE((*b)[36] | (*b)[37] | (*b)[38] | (*b)[39], 0) << "no free pages";
            const uint32_t beyond = uint32_t(b->size() / pageSize(*b)) + 40;
            for (int i = 0; i < 4; ++i) (*b)[32 + size_t(i)] = char(beyond >> (24 - 8 * i));
        });
    }

    v15::Written written_;
};

TEST_F(RunCheckTest, DamagedOrUnwritableFilesStopTheRunInOneMessageBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::vector<std::string> named;  // "file: cause" lines of the message
    };
    const std::string folder = fs::path(tmp_.path()).string();
    testsupport::TempFolder beside;
    const auto linkedAway = [&](const std::string& file) {
        fs::rename(native(file), beside / file);
        fs::create_symlink(beside / file, native(file));
    };
    const Case cases[] = {
        {"a data file that is a link to a file beside the data folder",
         [&] { linkedAway("w9ledger.dat"); },
         {"w9ledger.dat: a link to another file, not a data file (nothing is read or written through a "
          "link)"}},
        {"an index file that is a link",
         [&] { linkedAway("w9ledger.idx"); },
         {"w9ledger.idx: a link to another file, not a data file (nothing is read or written through a "
          "link)"}},
        {"a ledger file cut short",
         [this] { truncate("w9ledger.dat", readFile("w9ledger.dat").size() / 2); },
         {"w9ledger.dat: cut short"}},
        {"a ledger file overwritten",
         [this] { overwrite("w9ledger.dat", 0, 1 << 20); },
         {"w9ledger.dat: damaged"}},
        {"an archive file with a broken header",
         [this] { overwrite("w9arch.dat", 0, 100); },
         {"w9arch.dat: damaged"}},
        {"payables settings with a garbage body",
         [this] { write("q9config.dat", "HVIV15\r\n#%&/x\x01\x02garbage\r\n"); },
         {"q9config.dat: damaged (its settings cannot be read)"}},
        {"a read-only archive file and a cut-short payables log",
         [this] {
             ASSERT_EQ(::chmod(native("w9arch.dat").c_str(), 0444), 0);
             truncate("q9log.dat", 20);
         },
         {"w9arch.dat: read-only", "q9log.dat: cut short"}},
        {"a read-only index file",
         [this] { ASSERT_EQ(::chmod(native("w9ledger.idx").c_str(), 0444), 0); },
         {"w9ledger.idx: read-only"}},
        {"a read-only data folder",
         [this] { ASSERT_EQ(::chmod(tmp_.path().c_str(), 0555), 0); },
         {folder + ": permission denied on the folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case.
        ::chmod(tmp_.path().c_str(), 0755);
        for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
        page_.reset();
        ui_.clear();
        backup_.runs = 0;
        view_.ended = 0;
        buildFolder();
        c.damage();
        const std::map<std::string, std::string> before = dataFiles();

        EXPECT_EQ(page().OnWizardNext(), -1);

        EXPECT_EQ(view_.ended, 1);
        EXPECT_EQ(backup_.runs, 0);
        EXPECT_FALSE(sheet_.everRunning);
        ::chmod(tmp_.path().c_str(), 0755);
        EXPECT_EQ(dataFiles(), before);
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
        const std::vector<ui::MessageRequest> shown = ui_.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "MIGRAT16 - Error");
        // Each file once, with its cause; nothing else is named.
        size_t lines = 0;
        for (size_t at = 0; (at = shown[0].text.find("\r\n\t", at)) != std::string::npos; at += 3) ++lines;
        EXPECT_EQ(lines, c.named.size()) << shown[0].text;
        for (const std::string& line : c.named)
            EXPECT_NE(shown[0].text.find("\r\n\t" + line), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find("Nothing has been changed."), std::string::npos);
    }
}

// Damage inside an engine file, keys that disagree with the records, an index
// file or a settings file cut short: each is refused before anything changes,
// the file named with its cause, and the check itself never ends the process.
TEST_F(RunCheckTest, DamageInsideAFileOrASettingsFileCutShortIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        bool practice;  // the folder with practice management, its layer started
        std::function<void()> damage;
        std::string named;  // "file: cause" as the message begins it
    };
    const auto cut = [this](const std::string& rel, double part) {
        return [this, rel, part] { truncate(rel, size_t(double(readFile(rel).size()) * part)); };
    };
    const Case cases[] = {
        {"a data page's header", false, [this] { damagePageHeader("w9ledger.dat"); }, "w9ledger.dat: damaged (a page of its records cannot be read)\r\n"},
        {"an index page's header", false, [this] { damagePageHeader("w9ledger.idx"); }, "w9ledger.idx: damaged (a page of its index cannot be read)\r\n"},
        {"a data page's cell pointers", false, [this] { damageCellPointers("w9ledger.dat"); },
         "w9ledger.dat: damaged (a page of its records cannot be read)\r\n"},
        {"an index page's cell pointers", false, [this] { damageCellPointers("w9ledger.idx"); },
         "w9ledger.idx: damaged (a page of its index cannot be read)\r\n"},
        {"the free list", false, [this] { damageFreeList("w9ledger.dat"); }, "w9ledger.dat: damaged (a page of its records cannot be read)\r\n"},
        {"a key no record has", false,
         [this] { sql("w9ledger.idx", "INSERT INTO k0 SELECT key || x'01', rid FROM k0 LIMIT 1"); },
         "w9ledger.idx: damaged (its index 0 holds "},
        {"an index file cut short", false,
         [this] {
             edit("w9ledger.idx", [](std::string* b) { b->resize(b->size() / pageSize(*b) / 2 * pageSize(*b)); });
         },
         "w9ledger.idx: damaged (a page of its index cannot be read)\r\n"},
        {"billing's settings cut short", false, cut("w9custom.dat", 0.5), "w9custom.dat: cut short ("},
        {"billing's settings one byte too long", false,
         [this] { edit("w9custom.dat", [](std::string* b) { b->push_back('x'); }); },
         "w9custom.dat: damaged (it has 9088 bytes, where the settings file has 9087"},
        {"the ledger's settings cut short", false, cut("k9config.dat", 0.5),
         "k9config.dat: damaged (its settings cannot be read)"},
        {"a ledger client's log cut short", false, [this] { truncate("gl01/k9log.dat", 20); }, "k9log.dat: cut short"},
        {"a ledger client's report settings cut short", false, [this] { truncate("gl01/K9ASCCFG.DAT", 100); },
         "gl01\\K9ASCCFG.DAT: cut short"},
        {"a ledger client's other report settings too long", false,
         [this] { edit("gl01/K9PENCFG.DAT", [](std::string* b) { b->append(200, ' '); }); },
         "gl01\\K9PENCFG.DAT: damaged (longer than its one record)"},
        {"payables' settings cut short", false, cut("q9config.dat", 0.5),
         "q9config.dat: damaged (its settings cannot be read)"},
        {"payables' log cut short", false, [this] { truncate("q9log.dat", 20); }, "q9log.dat: cut short"},
        {"trust's settings cut short", false, cut("f9config.dat", 0.5),
         "f9config.dat: damaged (its settings cannot be read)"},
        {"trust's log cut short", false, [this] { truncate("f9log.dat", 20); }, "f9log.dat: cut short"},
        {"a practice file's page", true, [this] { damagePageHeader("KQSYSTEM\\KQCAL.DAT"); },
         "kqsystem\\kqcal.dat: damaged (a page of its records cannot be read)\r\n"},
        {"practice's catalogue cut short", true, cut("wkq3lst.dat", 0.3), "wkq3lst.dat: cut short"},
        // The client file is also read for its field lengths and its stored
        // definition before and during the check.
        {"the practice client file's first pages", true,
         [this] { damagePageHeaders("KQSYSTEM\\KQCLIENT.DAT", {3, 4}); }, "kqsystem\\kqclient.dat: damaged ("},
    };
    // Each folder is built once and laid down again for each case.
    std::map<bool, std::map<std::string, std::string>> folders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopPracticeLayer();
        genericFileDefMap().clearAll();
        for (const auto& e : fs::directory_iterator(tmp_.path())) fs::remove_all(e.path());
        page_.reset();
        ui_.clear();
        backup_.runs = 0;
        view_.ended = 0;
        if (folders.count(c.practice)) {
            for (const auto& [rel, bytes] : folders[c.practice])
                testsupport::writeNative((fs::path(tmp_.path()) / rel).string(), bytes);
        } else if (c.practice) {
            // With the practice client and contact files the conversion reads.
            v15::Options options;
            options.practiceConversion = true;
            std::string why;
            ASSERT_TRUE(v15::buildFolder(options, &written_, &why)) << why;
            folders[true] = folderBytes(tmp_.path());
        } else {
            buildFolder();
            folders[false] = folderBytes(tmp_.path());
        }
        for (int s : {SYS_SC, SYS_KQ, SYS_WB, SYS_GL, SYS_AP, SYS_TR})
            *convStatWord(s) = c.practice || s != SYS_KQ ? CONV_STAT_TO_CONVERT : CONV_STAT_NONE;
        registerAllConvRules();
        genericFileDefMap().clearAll();
        c.damage();
        if (c.practice) {
            ASSERT_TRUE(startPracticeLayer(""));
        }
        const std::map<std::string, std::string> before = dataFiles();

        EXPECT_EQ(page().OnWizardNext(), -1);

        stopPracticeLayer();
        EXPECT_EQ(view_.ended, 1);
        EXPECT_EQ(backup_.runs, 0);
        EXPECT_FALSE(sheet_.everRunning);
        // The running program's lock records aside, every file is as it was.
        std::map<std::string, std::string> after = dataFiles(), was = before;
        after.erase("hvilock.dat");
        was.erase("hvilock.dat");
        for (const auto& [rel, bytes] : after)
            EXPECT_TRUE(was.count(rel) && was.at(rel) == bytes) << rel << " changed";
        for (const auto& [rel, bytes] : was) EXPECT_TRUE(after.count(rel)) << rel << " went";
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
        const std::vector<ui::MessageRequest> shown = ui_.messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "MIGRAT16 - Error");
        EXPECT_NE(shown[0].text.find(c.named), std::string::npos) << shown[0].text;
        EXPECT_NE(shown[0].text.find("Nothing has been changed."), std::string::npos);
    }
    stopPracticeLayer();
}

TEST_F(RunCheckTest, AHealthyFolderPassesWithNothingToName) {
    buildFolder();
    std::vector<std::string> files;
    page().fillFileList(&files);
    ASSERT_FALSE(files.empty());
    const std::vector<std::string> flat = convRunFlatFiles();
    for (const char* name : {"w9custom.dat", "k9config.dat", "q9config.dat", "q9log.dat", "f9config.dat"})
        EXPECT_NE(std::find(flat.begin(), flat.end(), name), flat.end()) << name;
    // Each file is named to the progress display before it is looked at.
    std::vector<std::string> heard;
    EXPECT_EQ(checkRunFiles(files, flat, convBackupNames(),
                            [&](const std::string& file) { heard.push_back(file); }),
              std::vector<RunCheckProblem>{});
    for (const std::string& name : files) {
        if (!hvFileExists(name + ".dat")) continue;
        EXPECT_NE(std::find(heard.begin(), heard.end(), name + ".dat"), heard.end()) << name;
    }
    for (const std::string& name : flat) EXPECT_NE(std::find(heard.begin(), heard.end(), name), heard.end()) << name;
}

// A run stopped in the middle of a commit that made a file longer: its first
// page says how long the file is to be and the later pages are not there yet,
// and the journal beside it holds what the commit changed. The file is whole
// once the journal is rolled back, which its open does; it is not cut short.
TEST_F(RunCheckTest, ACommitStoppedHalfWayIsRolledBackNotCalledCutShort) {
    buildFolder();
    const std::string data = native("w9ledger.dat");
    const std::string before = readFile("w9ledger.dat");
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        GenericCtFileObj ledger("w9ledger", nullptr, 0);
        if (!ledger.isOpen()) ::_exit(2);
        // A resource of many pages grows the file in one commit; its second
        // page write ends the process.
        ledger.setResBufferSize(64 * 1024);
        size_t length = 0;
        std::memset(ledger.getResBuffer(&length), 'r', 64 * 1024);
        platform::faults::arm({platform::faults::Op::Write, "w9ledger.dat", 2, EIO, false, true});
        if (!ledger.updateResRec(CONV_FIRST_RES_TYPE, 1)) ::_exit(3);
        ledger.engineFile()->flush();
        ::_exit(4);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    initializeDatabase(false);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : status);
    // The state the fault is about.
    ASSERT_TRUE(exists("w9ledger.dat-journal"));
    ASSERT_GT(engine::declaredLength(data), int64_t(fs::file_size(data)));

    EXPECT_EQ(checkRunFiles({"w9ledger"}, {}, {}), std::vector<RunCheckProblem>{});
    EXPECT_EQ(readFile("w9ledger.dat").substr(0, 100), before.substr(0, 100));
    EXPECT_LE(engine::declaredLength(data), int64_t(fs::file_size(data)));
}

TEST_F(RunCheckTest, BackupNamesCoverFilesByFolderAndPattern) {
    struct Case {
        const char* pattern;
        const char* file;
        bool covered;
    } cases[] = {
        {"W9*.DAT", "w9ledger.dat", true},
        {"W9*.DAT", "w9ledger.idx", false},
        {"W9*.DAT", "gl01\\w9ledger.dat", false},
        {"gl01\\K9LOG.DAT", "GL01\\k9log.dat", true},
        {"gl01\\K9LOG.DAT", "gl02\\k9log.dat", false},
        {"K9MSTR.DAT", "gl01\\k9mstr.dat", false},
        {"KQSYSTEM\\*.RW", "kqsystem/report.rw", true},
        {"*.APD", "AP1.APD", true},
        {"Q9*.DAT", "q9.dat", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backupNameCovers(c.pattern, c.file), c.covered) << c.pattern << " / " << c.file;
}

// The whole list kept by folder answers as its names one by one do: names and
// patterns of one folder together, the same base name in several folders.
TEST_F(RunCheckTest, TheBackupsListAnswersAsItsNamesDo) {
    const std::vector<std::string> names = {"ARQ.TMP",          "W9*.DAT",          "w9ledger.idx",
                                            "gl01\\K9LOG.DAT",  "GL01\\k9*.idx",    "gl02\\k9mstr.dat",
                                            "KQSYSTEM\\*.RW",   "kqsystem\\kq?.dat", "Q9CONFIG.DAT"};
    const BackupNameSet set(names);
    const std::pair<const char*, bool> files[] = {
        {"w9fee.dat", true},          {"w9fee.idx", false},        {"W9LEDGER.IDX", true},
        {"gl01\\k9log.dat", true},    {"gl01\\k9mstr.idx", true},  {"gl01\\k9mstr.dat", false},
        {"GL02\\K9MSTR.DAT", true},   {"gl02\\k9log.dat", false},  {"gl03\\k9log.dat", false},
        {"k9log.dat", false},         {"kqsystem/a.rw", true},     {"kqsystem\\kq1.dat", true},
        {"kqsystem\\kq12.dat", false}, {"q9config.dat", true},     {"q9log.dat", false},
        {"arq.tmp", true},
    };
    for (const auto& [file, covered] : files) {
        EXPECT_EQ(set.covers(file), covered) << file;
        const bool one = std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return backupNameCovers(n, file); });
        EXPECT_EQ(one, covered) << file;
    }
    EXPECT_TRUE(BackupNameSet().empty());
    EXPECT_FALSE(BackupNameSet().covers("w9fee.dat"));
}

// The entry names of an archive.
std::vector<std::string> entriesOf(const std::string& archive) {
    std::vector<std::string> names;
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle(archive, ARQ_READ);
    if (r.archiveHandle < 0) return names;
    for (int rc = arqFirstEntry(r); rc == 0 && r.nameLength > 0; rc = arqNextEntry(r)) names.push_back(r.name);
    arqCloseHandle(r.archiveHandle);
    return names;
}

std::string lowerSlashes(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

TEST_F(RunCheckTest, TheBackupHoldsTheLedgerFilesPayablesAloneConverts) {
    // Payables converts; the ledger has no settings file of its own, so its
    // client folders are converted for payables only.
    v15::Options options;
    options.systems = {"General Ledger", "Accounts Payable"};
    options.omit = {"k9config"};
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &written_, &why)) << why;
    *convStatWord(SYS_AP) = CONV_STAT_TO_CONVERT;
    *convStatWord(SYS_GL) = CONV_STAT_NO_DATA;
    registerAllConvRules();
    genericFileDefMap().clearAll();

    std::vector<std::string> changed;
    for (const std::string& base : convRunFiles({}))
        for (const char* ext : {".dat", ".idx"})
            if (hvFileExists(base + ext)) changed.push_back(lowerSlashes(base + ext));
    for (const std::string& flat : convRunFlatFiles()) changed.push_back(lowerSlashes(flat));
    ASSERT_TRUE(std::any_of(changed.begin(), changed.end(),
                            [](const std::string& f) { return f.rfind("gl01\\", 0) == 0; }));

    // The check finds every one of them in the backup's list...
    EXPECT_EQ(checkRunFiles(convRunFiles({}), convRunFlatFiles(), convBackupNames()),
              std::vector<RunCheckProblem>{});
    // ...and the archive holds them.
    ConvBackupRun backup;
    ASSERT_EQ(backup.run(), ConvBackupRunner::Result::Made);
    std::vector<std::string> entries;
    for (const std::string& e : entriesOf("backup\\MIGRAT16\\MIGRAT16.arq")) entries.push_back(lowerSlashes(e));
    for (const std::string& file : changed)
        EXPECT_NE(std::find(entries.begin(), entries.end(), file), entries.end()) << file;
}

}  // namespace
