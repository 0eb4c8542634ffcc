// The whole run, started as the program starts it but without windows, ended
// at a chosen disk write as a kill or a power cut ends it (a cut also loses
// what the files had not flushed to the disk), or failed there as a
// full or failing disk fails it; and the restore or the resume after a run
// killed half-way, stopped in their turn. Each time the next start must offer
// the restore, and the restore must give back the version-15 folder byte for
// byte; declining it and resuming must give exactly what an uninterrupted run
// gives.
//
// The program runs in child processes (migrata_headless) on copies of one
// demo folder with the office's clients and contacts, and a ledger client in
// a folder outside it that each copy keeps its own state of. A counting pass finds how many writes and flushes a run makes;
// the stops are spread over them at random with a seed that is printed:
//   MIGRATA_CRASH_SEED=<n>    the seed (default 1, so that every run of the
//                             suite stops at the same writes)
//   MIGRATA_CRASH_POINTS=<n>  how many stops in each test (default: 2 kills of
//                             the run, 1 of the restore, 1 of each failure)
//   MIGRATA_CRASH_EVERY=<k>   every kth write instead (1: every write)
//   MIGRATA_CRASH_FROM=<n>    the stops from write n on (with EVERY: n, n+k, ...;
//                             with POINTS: spread over the writes from n), to
//                             sweep one stretch of the run closely
//   MIGRATA_CRASH_TO=<n>      and up to write n
//   MIGRATA_CRASH_KEEP=1      keeps the folders (each killed run's, restored and
//                             resumed) for a look afterwards
//   MIGRATA_CRASH_CLIENTS=<n> a folder of n clients in billing and practice
//                             management (the office's, as migrata_demo_folder
//                             --clients=n makes it) instead of the small one
//
// The sweep (CrashSweep.*, the ctest label crashsweep) stops the run at every
// write of each file of the contact passes and of the journals of the commits
// that span a pair's files, by a kill and by a power cut, and at the writes
// about each system's heading in the log. It runs only when asked:
//   MIGRATA_CRASH_SWEEP=all   every file and the system boundaries; or a comma
//                             list of file endings ("kqxref.dat,hvemxref.idx-journal")
//                             and "boundaries"
//   MIGRATA_CRASH_KINDS=kill  the kinds of stop (default "kill,cut")
//   MIGRATA_CRASH_SHARD=i/n   the ith of n equal shares of the points (0 first),
//                             for sweeping in several processes at once
// MIGRATA_CRASH_EVERY, _FROM and _TO choose the writes of each file swept.
// Each stop that fails is named by the MIGRATA_FAULT that repeats it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conversion/convlog.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "records/ctsession.h"
#include "records/filedef.h"
#include "records/genericfile.h"
#include "support/headless_child.h"
#include "support/temp_folder.h"
#include "support/v15folder.h"
#include "support/v16programs.h"
#include "wizard/startup.h"

namespace {

namespace fs = std::filesystem;

// The user who declines the restore and resumes the run.
const char* const kResumeAnswers = "restore this backup=no,resume the conversion=yes";

// ---- child processes

using Child = testsupport::HeadlessChild;

class CrashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() {
        std::error_code ec;
        if (!base_.empty() && !std::getenv("MIGRATA_CRASH_KEEP")) fs::remove_all(base_, ec);
    }

    // Runs the headless program with arguments and environment.
    static Child run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
    // A start of the program on a data folder, its ledger client outside it
    // first set to the folder's own (outsideOf) and kept there again after.
    static Child runOn(const std::string& folder, const std::map<std::string, std::string>& env);
    static Child start(const std::string& folder, const std::string& fault = "", const std::string& answers = "") {
        std::map<std::string, std::string> env;
        if (!fault.empty()) env["MIGRATA_FAULT"] = fault;
        if (!answers.empty()) env["MIGRATA_ANSWERS"] = answers;
        return runOn(folder, env);
    }
    // A start whose user takes the offers at start and then closes the wizard
    // on its first page.
    static Child startAndClose(const std::string& folder, const std::string& fault = "") {
        std::map<std::string, std::string> env{{"MIGRATA_CANCEL_AT", "0"}};
        if (!fault.empty()) env["MIGRATA_FAULT"] = fault;
        return runOn(folder, env);
    }
    // The copy's folder name never ends as a file aimed at does ("kill-3-w9billto.dat"
    // would): a fault "@w9billto.dat" would count the folder's own flushes too.
    // The folder's ledger client outside it is copied with it.
    static std::string copyOf(const std::string& from, const std::string& name) {
        const std::string to = base_ + "/" + name + ".d";
        std::error_code ec;
        fs::remove_all(to, ec);
        fs::copy(from, to, fs::copy_options::recursive);
        if (!outside_.empty()) copyTree(outsideOf(from), outsideOf(to));
        return to;
    }
    static void removeCopy(const std::string& folder) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove_all(outsideOf(folder), ec);
    }
    // Every data folder of the test names the one ledger client folder
    // outside it (outside_), at its absolute path: each keeps that folder's
    // state of its own here, which a start on it finds in place.
    static std::string outsideOf(const std::string& folder) { return folder + "-ledger"; }
    // A copy of a folder with its files' times, as the restore tells a
    // finished run's files from the office's later work by them.
    static void copyTree(const std::string& from, const std::string& to);
    static int diskCalls(const Child& c) {
        const auto l = c.lines("disk calls");
        return l.empty() ? -1 : std::atoi(l.back().c_str());
    }

    // The bytes of every file of a folder by its path below it.
    static std::map<std::string, std::string> files(const std::string& folder);
    // Where two folders differ, the files the comparison leaves out aside: one
    // line per path.
    static std::vector<std::string> byteDifferences(const std::string& expected, const std::string& actual,
                                                    const std::set<std::string>& aside);
    // The engine's image of a folder's data files: path -> lines.
    static std::map<std::string, std::vector<std::string>> engineImage(const std::string& folder);
    // Where two folders' data differ record for record and their other files
    // byte for byte, what two uninterrupted runs differ in aside.
    static std::vector<std::string> runDifferences(const std::string& expected, const std::string& actual);
    // Where two folders' conversion logs differ line by line, times aside.
    static std::vector<std::string> logDifferences(const std::string& expected, const std::string& actual);
    // The lines, times blanked, that the actual log holds in one stretch beside
    // the expected one's, every other line alike and in order ("" when the
    // logs are alike); nothing when they differ otherwise.
    static std::optional<std::string> logInsertion(const std::string& expected, const std::string& actual);

    // A failure of one of the classes below, gathered so that one report
    // names every stop that failed and how.
    void known(const std::string& failureClass, const std::string& detail) { known_[failureClass].push_back(detail); }
    void reportKnown() {
        if (known_.empty()) return;
        std::string text;
        for (const auto& [what, details] : known_) {
            text += "\n" + what + " (" + std::to_string(details.size()) + "):";
            for (const std::string& d : details) text += "\n    " + d;
        }
        ADD_FAILURE() << "failures, seed " << seed_ << ":" << text;
    }

    // The stops: every kth of count, or points spread over count at random.
    static std::vector<int> stops(int count, int byDefault);

    // The next start after a stop, with the default answers and closed on its
    // first page: the restore is offered and gives back version 15. The failure, or "" when it held.
    std::string restoreGivesVersion15(const std::string& folder, const std::string& where);
    // On a copy: the restore declined, the resume accepted, the result is the
    // uninterrupted run's.
    std::string resumeGivesTheRun(const std::string& folder, const std::string& where);
    void stopThenRestoreOrResume(const std::string& from, const std::string& name, const std::string& fault,
                                 const std::string& answers, const std::string& where);
    void stoppedRunsAreRestoredOrResumed(const std::string& kind);
    void stoppedRestoresAreFinished(const std::string& kind);
    void stoppedResumesAreRestoredOrResumed(const std::string& kind);
    static std::string halfKilledRun();

    // How many times an uninterrupted run writes or flushes the files whose
    // paths end so; fails the test when it never does.
    static int writesOf(const std::string& ending);
    // The number among an uninterrupted run's calls of its last write or
    // flush of a file directly in the data folder whose name holds the
    // text; 0 when there is none.
    static int lastWriteOf(const std::string& text);
    // The run's calls around each system's heading in the log: the last
    // call before the heading's first write, that write, and the first call
    // after the heading is whole.
    static std::vector<std::pair<std::string, int>> boundaryWrites();
    // One stop of a sweep: a stopped run, its restore, its resume. False when
    // any of them failed.
    bool sweepStop(const std::string& fault, const std::string& where);

    static std::string base_, v15_, ref_, halfKilled_;
    // The ledger client folder outside the data folder ("" when its path is
    // longer than the client list holds).
    static std::string outside_;
    static std::set<std::string> restoreAside_;  // kRestoreAside and what a plain start writes
    static int runCalls_;
    // The uninterrupted run's writes of its log: each call's number among the
    // run's calls and the bytes the log held before it.
    static std::vector<std::pair<int, long long>> logWrites_;
    static unsigned seed_;
    static std::set<std::string> aside_;  // files the run makes afresh each time (runAside)
    static std::map<std::string, std::vector<std::string>> refImage_;
    // Reads the uninterrupted run's image once, for every comparison.
    static void readReference();
    // Where a second uninterrupted run differs from the first beyond what the
    // comparison sets aside by name: the comparison would find the same in
    // any resume.
    static std::vector<std::string> secondRunDifferences();
public:
    // The differences of two engine images, with what two
    // uninterrupted runs differ in by design set aside field by field.
    static std::vector<std::string> imageDifferences(std::map<std::string, std::vector<std::string>> want,
                                                     std::map<std::string, std::vector<std::string>> got);
protected:
    std::map<std::string, std::vector<std::string>> known_;
};

std::string CrashTest::base_, CrashTest::v15_, CrashTest::ref_, CrashTest::halfKilled_;
std::string CrashTest::outside_;
std::set<std::string> CrashTest::restoreAside_;
int CrashTest::runCalls_ = 0;
std::vector<std::pair<int, long long>> CrashTest::logWrites_;
unsigned CrashTest::seed_ = 0;
std::set<std::string> CrashTest::aside_;
std::map<std::string, std::vector<std::string>> CrashTest::refImage_;

// What the restore leaves by design, beside the data it puts back: the
// conversion's own archive and what is copied beside it (the restore target,
// kept until a run completes), the logs of the run undone (its conversion log,
// also moved aside, its reindex log, the renaming tool's log, the error log and its
// stylesheet, the task file's reset log), the task file a start killed before its
// end leaves (the suite's table of who works, not data: the next start clears
// the dead row), and what every
// start of the program writes, converting or not (learnt in the set-up from a
// start closed on its first page: the settings file, the lock-owner file, the
// task file). A path ending in "/*" stands for its folder and all in it.
const std::set<std::string> kRestoreAside = {"backup/*",    "migrat16.log", "hvv15old/migrat16.log", "cvreorg.log",
                                             "hvrename.log", "hverror.xml",  "hverror.xsl",           "reset.log",
                                             "hvtask.dat"};

// The ways a stop can go wrong.
constexpr const char* kBlocked = "a dead run's task row blocks the next start";
constexpr const char* kNotV15 = "the restore does not give back version 15";
constexpr const char* kResumeDiffers = "the resume's result is not the uninterrupted run's";
constexpr const char* kResumeFails = "the resume does not finish";
constexpr const char* kUnclear = "a failed write is not named in words";
constexpr const char* kEarlyChange = "data changed before the backup began";

// True when a check held, or failed in one of the classes above (noted by
// known() and reported together at the end of the test).
bool heldOrKnown(const std::string& result) {
    for (const char* k : {kBlocked, kNotV15, kResumeDiffers, kResumeFails, kEarlyChange})
        if (result == k) return true;
    return result.empty();
}

Child CrashTest::run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return testsupport::runHeadless(MIGRATA_HEADLESS, base_ + "/home", args, env);
}

void CrashTest::copyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& e : fs::recursive_directory_iterator(from))
        if (!e.is_symlink()) fs::last_write_time(fs::path(to) / fs::relative(e.path(), from), e.last_write_time(), ec);
}

Child CrashTest::runOn(const std::string& folder, const std::map<std::string, std::string>& env) {
    const bool withOutside = !outside_.empty() && fs::exists(outsideOf(folder));
    if (withOutside) copyTree(outsideOf(folder), outside_);
    Child c = run({"--data", folder}, env);
    if (withOutside) copyTree(outside_, outsideOf(folder));
    return c;
}

std::map<std::string, std::string> CrashTest::files(const std::string& folder) {
    std::map<std::string, std::string> all;
    // The ledger client outside the folder by its absolute path: no path
    // below the folder begins so.
    for (const auto& [root, named] : {std::pair<std::string, std::string>{folder, ""}, {outsideOf(folder), outside_}}) {
        if (root != folder && (outside_.empty() || !fs::exists(root))) continue;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string rel = (named.empty() ? fs::path() : fs::path(named)) / fs::relative(e.path(), root);
            if (e.is_directory())
                all[rel + "/"] = "";
            else
                all[rel] = testsupport::readNative(e.path().string());
        }
    }
    return all;
}

namespace {
std::string lowerText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
bool setAside(const std::string& path, const std::set<std::string>& aside) {
    std::string low = lowerText(path);
    if (!low.empty() && low.back() == '/') low.pop_back();
    for (const std::string& a : aside) {
        if (a.size() > 2 && a.compare(a.size() - 2, 2, "/*") == 0) {
            const std::string folder = a.substr(0, a.size() - 2);
            if (low == folder || low.rfind(folder + "/", 0) == 0) return true;
        } else if (low == a) {
            return true;
        }
    }
    return false;
}
}  // namespace

std::vector<std::string> CrashTest::byteDifferences(const std::string& expected, const std::string& actual,
                                                    const std::set<std::string>& aside) {
    std::vector<std::string> diffs;
    const auto want = files(expected), got = files(actual);
    for (const auto& [path, bytes] : want) {
        if (setAside(path, aside)) continue;
        const auto it = got.find(path);
        if (it == got.end())
            diffs.push_back("missing " + path);
        else if (it->second != bytes)
            diffs.push_back("differs " + path);
    }
    for (const auto& [path, bytes] : got)
        if (!setAside(path, aside) && !want.count(path)) diffs.push_back("extra " + path);
    return diffs;
}

std::map<std::string, std::vector<std::string>> CrashTest::engineImage(const std::string& folder) {
    std::map<std::string, std::vector<std::string>> image;
    // The ledger client outside the folder as files() names it.
    for (const auto& [root, named] : {std::pair<std::string, std::string>{folder, ""}, {outsideOf(folder), outside_}}) {
        if (root != folder && (outside_.empty() || !fs::exists(root))) continue;
        const Child dump = run({"--dump", root});
        EXPECT_EQ(dump.code(), 0) << dump.describe();
        std::string file;
        std::istringstream in(dump.out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("file: ", 0) == 0) {
                file = lowerText(named.empty() ? line.substr(6) : named + "/" + line.substr(6));
                std::replace(file.begin(), file.end(), '\\', '/');
                image[file];
            } else if (!file.empty()) {
                image[file].push_back(line);
            }
        }
    }
    return image;
}

namespace {
// A record line's fields by name.
std::map<std::string, std::string> fieldsOf(const std::string& line) {
    std::map<std::string, std::string> fields;
    const size_t colon = line.find(": ");
    std::istringstream in(line.substr(colon == std::string::npos ? 0 : colon + 2));
    for (std::string item; std::getline(in, item, '|');) {
        const size_t eq = item.find('=');
        if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return fields;
}
}  // namespace

namespace {
// The settings store's usage records: each start keeps the day's in memory and
// stores them as it ends, so a start killed before its end stores none. They
// count the program's starts, not what the conversion gives, and so does the
// store's serial counter (header value 1), which numbers them.
void dropUsageRecords(std::map<std::string, std::vector<std::string>>* image) {
    const auto store = image->find("hvconfig");
    if (store == image->end()) return;
    std::erase_if(store->second, [](const std::string& line) {
        return line.find("|FOLDER=46656174757265547261636b696e67") != std::string::npos ||  // "FeatureTracking"
               line.rfind("header: 1=", 0) == 0;
    });
}

std::string hexOf(const std::string& text) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What two uninterrupted runs of one folder really differ in, field by field:
// a field of every record of a file ("*": of every file), or of the records
// whose field `where` holds the text `is`; each with why.
struct RunAside {
    const char* file;
    const char* field;
    const char* where;
    const char* is;
    const char* why;
};
const RunAside kRunAside[] = {
    {"*", "_CREATED_AT", "", "", "the clock when the record was written first"},
    {"*", "_UPDATED_AT", "", "", "the clock when the record was written last"},
    {"kqsystem/kqaudit", "Time", "", "", "the clock when practice management's record history noted a change"},
    {"hvconfig", "VALUE", "NAME", "Password",
     "the outgoing mail password sealed with the key pair the run made (hvcrypt.key): random each time"},
};

bool setAsideField(const std::string& file, const std::string& field, const std::map<std::string, std::string>& a) {
    for (const RunAside& r : kRunAside) {
        if (std::string(r.file) != "*" && file != r.file) continue;
        if (field != r.field) continue;
        if (!*r.where) return true;
        const auto it = a.find(r.where);
        if (it != a.end() && it->second.rfind(hexOf(r.is) + "00", 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> CrashTest::imageDifferences(std::map<std::string, std::vector<std::string>> want,
                                                     std::map<std::string, std::vector<std::string>> got) {
    std::vector<std::string> diffs;
    dropUsageRecords(&want);
    dropUsageRecords(&got);
    for (const auto& [file, lines] : want) {
        const auto it = got.find(file);
        if (it == got.end()) {
            diffs.push_back("missing data file " + file);
            continue;
        }
        const std::vector<std::string>& other = it->second;
        if (lines.size() != other.size()) {
            diffs.push_back(file + ": " + std::to_string(other.size()) + " lines, not " + std::to_string(lines.size()));
            continue;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == other[i]) continue;
            if (lines[i].rfind("record: ", 0) != 0 || other[i].rfind("record: ", 0) != 0) {
                diffs.push_back(file + ": " + lines[i].substr(0, std::min<size_t>(lines[i].size(), 40)) + " differs");
                continue;
            }
            const auto a = fieldsOf(lines[i]), b = fieldsOf(other[i]);
            for (const auto& [field, value] : a) {
                const auto f = b.find(field);
                if (f != b.end() && f->second == value) continue;
                if (f != b.end() && setAsideField(file, field, a) && setAsideField(file, field, b)) continue;
                diffs.push_back(file + " record " + std::to_string(i) + " field " + field);
            }
            for (const auto& [field, value] : b)
                if (!a.count(field)) diffs.push_back(file + " record " + std::to_string(i) + " extra field " + field);
        }
    }
    for (const auto& [file, lines] : got)
        if (!want.count(file)) diffs.push_back("extra data file " + file);
    return diffs;
}

namespace {
// A log line with its dates and times blanked: the clock when a run started
// and ended.
std::string withoutTimes(const std::string& line) {
    static const std::regex time(R"(\b\d{1,4}[-:/]\d{1,2}([-:/]\d{1,4})*( ?[AaPp][Mm])?\b)");
    return std::regex_replace(line, time, "<time>");
}
}  // namespace

// A resumed run's log is the uninterrupted run's with one line more where
// each resume began ("Conversion Resumed" and its time, after an empty line
// where the resume kept the stopped run's log whole), which no uninterrupted
// run has; every other line, in its order, is the run's.
namespace {
std::vector<std::string> logLines(const std::string& folder, bool dropResumed) {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readNative(folder + "/Migrat16.log"));
    for (std::string line; std::getline(in, line);) {
        if (!dropResumed || line.rfind(CONV_LOG_RESUMED_LABEL, 0) != 0) {
            lines.push_back(withoutTimes(line));
        } else if (!lines.empty() && (lines.back().empty() || lines.back() == "\r")) {
            lines.pop_back();
        }
    }
    return lines;
}
}  // namespace

std::optional<std::string> CrashTest::logInsertion(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = logLines(expected, false), got = logLines(actual, false);
    if (got.size() < want.size()) return std::nullopt;
    size_t head = 0;
    while (head < want.size() && want[head] == got[head]) ++head;
    size_t tail = 0;
    while (tail < want.size() - head && want[want.size() - 1 - tail] == got[got.size() - 1 - tail]) ++tail;
    if (head + tail != want.size()) return std::nullopt;
    std::string inserted;
    // A line wrapped in a word joins it again.
    for (size_t i = head; i < got.size() - tail; ++i)
        inserted += got[i].empty() || got[i].back() != '\r' ? got[i] : got[i].substr(0, got[i].size() - 1);
    return inserted;
}

std::vector<std::string> CrashTest::logDifferences(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = logLines(expected, false), got = logLines(actual, true);
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    if (i == want.size() && i == got.size()) return {};
    return {"log line " + std::to_string(i + 1) + ": \"" + (i < got.size() ? got[i] : "(none)") + "\", not \"" +
            (i < want.size() ? want[i] : "(none)") + "\""};
}

std::vector<std::string> CrashTest::runDifferences(const std::string& expected, const std::string& actual) {
    readReference();
    const auto want = expected == ref_ ? refImage_ : engineImage(expected);
    const auto got = engineImage(actual);
    std::vector<std::string> diffs = imageDifferences(want, got);
    for (const std::string& d : logDifferences(expected, actual)) diffs.push_back(d);
    std::set<std::string> engineFiles;
    for (const auto& [file, lines] : want) {
        engineFiles.insert(file + ".dat");
        engineFiles.insert(file + ".idx");
    }
    // The other files byte for byte, but for what every start writes, the
    // logs of the starts a run took (restoreAside_; the conversion log is
    // compared above, line by line) and the files the run makes afresh.
    std::set<std::string> aside = aside_;
    aside.insert(restoreAside_.begin(), restoreAside_.end());
    for (const std::string& d : byteDifferences(expected, actual, aside)) {
        const std::string path = lowerText(d.substr(d.find(' ') + 1));
        if (!engineFiles.count(path)) diffs.push_back(d);
    }
    return diffs;
}

void CrashTest::SetUpTestSuite() {
    base_ = std::string(MIGRATA_TEST_TMP) + "/crash-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(base_, ec);
    fs::create_directories(base_ + "/home/tmp");
    const char* seedText = std::getenv("MIGRATA_CRASH_SEED");
    seed_ = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 1u;
    std::printf("crash test seed: %u (MIGRATA_CRASH_SEED=%u repeats it)\n", seed_, seed_);

    // The version-15 folder, built in a child so that this process keeps no engine state.
    v15_ = base_ + "/v15";
    halfKilled_.clear();
    // The office's clients and contacts, a dozen made ones beside the fixed
    // ones (same-name parties, bill-to records, a secured client, clients of
    // one system alone), and one client's records in every other file: every
    // run goes through the client readers and the contact and bill-to passes.
    const char* clientsText = std::getenv("MIGRATA_CRASH_CLIENTS");
    const int clients = clientsText ? std::max(1, std::atoi(clientsText)) : 1;
    // And a ledger client in a folder outside the data folder, which the
    // client list names by its absolute path; kept per process, as the tests
    // of one program run in several at once.
    outside_ = base_ + "/gl";
    if (outside_.size() > v15::kOutsideLedgerRoom) {
        std::printf("%s is longer than the client list's %zu characters: the folder has no ledger client "
                    "outside it\n",
                    outside_.c_str(), v15::kOutsideLedgerRoom);
        outside_.clear();
    }
    ASSERT_TRUE(
        testsupport::buildDemoFolderApart(v15_, /*officeClients=*/true, /*madeClients=*/12, clients, outside_))
        << "the version-15 folder was not built";
    if (!outside_.empty()) copyTree(outside_, outsideOf(v15_));

    // A first start makes the user's own settings, as every later start
    // finds them, so that each start writes the same.
    const std::string warm = base_ + "/warm";
    fs::create_directories(warm);
    start(warm);
    // What a start writes that converts nothing.
    const std::string plain = copyOf(v15_, "plain");
    const Child closed = startAndClose(plain);
    ASSERT_EQ(closed.code(), 0) << closed.describe();
    restoreAside_ = kRestoreAside;
    for (const std::string& d : byteDifferences(v15_, plain, {})) {
        // A start may add its own files and take the suite's lock; it changes no file the folder had.
        EXPECT_TRUE(d.rfind("extra ", 0) == 0 || lowerText(d) == "differs hvilock.dat")
            << "a start that converts nothing changed the data: " << d;
        std::string path = lowerText(d.substr(d.find(' ') + 1));
        if (!path.empty() && path.back() == '/') path.pop_back();
        std::printf("written by every start, left out of the comparison: %s\n", path.c_str());
        restoreAside_.insert(path);
    }
    // The uninterrupted run: it counts the writes and is the result a resume must give.
    ref_ = copyOf(v15_, "reference");
    const Child first = start(ref_, "count");
    ASSERT_EQ(first.code(), 0) << first.describe();
    EXPECT_TRUE(first.said("message", "Data conversion completed")) << first.describe();
    runCalls_ = diskCalls(first);
    ASSERT_GT(runCalls_, 0) << first.describe();
    logWrites_.clear();
    for (const std::string& l : first.lines("log write")) {
        int n = 0;
        long long bytes = 0;
        if (std::sscanf(l.c_str(), "%d %lld", &n, &bytes) == 2) logWrites_.emplace_back(n, bytes);
    }
    std::printf("an uninterrupted run writes or flushes %d times\n", runCalls_);
}

void CrashTest::readReference() {
    if (!refImage_.empty()) return;
    // The key pair of stored secrets: made afresh, at random, by a run on a
    // folder without one; a folder that had one keeps it, and it is compared.
    if (!fs::exists(v15_ + "/hvcrypt.key")) aside_.insert("hvcrypt.key");
    refImage_ = engineImage(ref_);
}

std::vector<std::string> CrashTest::secondRunDifferences() {
    const std::string second = copyOf(v15_, "reference2");
    const Child again = start(second);
    EXPECT_EQ(again.code(), 0) << again.describe();
    const std::vector<std::string> diffs = runDifferences(ref_, second);
    for (const std::string& d : diffs) std::printf("two uninterrupted runs differ: %s\n", d.c_str());
    return diffs;
}

std::vector<int> CrashTest::stops(int count, int byDefault) {
    std::vector<int> points;
    if (count <= 0) return points;
    const char* fromText = std::getenv("MIGRATA_CRASH_FROM");
    const int from = std::clamp(fromText ? std::atoi(fromText) : 1, 1, count);
    const char* toText = std::getenv("MIGRATA_CRASH_TO");
    const int to = std::clamp(toText ? std::atoi(toText) : count, from, count);
    if (const char* every = std::getenv("MIGRATA_CRASH_EVERY")) {
        const int k = std::max(1, std::atoi(every));
        for (int n = fromText ? from : k; n <= to; n += k) points.push_back(n);
        return points;
    }
    const char* pointsText = std::getenv("MIGRATA_CRASH_POINTS");
    const int wanted = std::max(1, pointsText ? std::atoi(pointsText) : byDefault);
    std::mt19937 random(seed_ + unsigned(count));
    // One point in each of equal stretches, so the whole stretch swept is covered.
    const int span = to - from + 1;
    for (int i = 0; i < wanted; ++i) {
        const int low = from + int(int64_t(span) * i / wanted);
        const int high = std::max(low, from - 1 + int(int64_t(span) * (i + 1) / wanted));
        points.push_back(std::uniform_int_distribution<int>(low, high)(random));
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

namespace {
// The conversion's archive, once the run's backup has begun.
bool hasArchive(const std::string& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (lowerText(e.path().filename().string()) == "migrat16.arq") return true;
    return false;
}
}  // namespace

std::string CrashTest::restoreGivesVersion15(const std::string& folder, const std::string& where) {
    // Stopped before its backup began, the run has changed no data.
    if (!hasArchive(folder)) {
        const std::vector<std::string> diffs = byteDifferences(v15_, folder, restoreAside_);
        if (diffs.empty()) return "";
        std::string text;
        for (const std::string& d : diffs) text += " " + d;
        known(kEarlyChange, where + ":" + text);
        return kEarlyChange;
    }
    const Child next = startAndClose(folder);
    if (next.code() == 0 && next.lines("message").empty() && next.lines("error").empty()) {
        // Stopped after its backup was made but before it was marked as the run's,
        // the run has changed no data either: there is nothing to restore.
        if (byteDifferences(v15_, folder, restoreAside_).empty()) return "";
        known(kBlocked, where + ": the next start ended at once, saying nothing");
        return kBlocked;
    }
    if (!next.said("message", "Would you like to restore this backup") &&
        !next.said("message", "Would you like to finish the restore now?"))
        return "no restore offered: " + next.describe();
    if (next.code() != 0) return "the restoring start ended " + next.describe();
    const std::vector<std::string> diffs = byteDifferences(v15_, folder, restoreAside_);
    if (!diffs.empty()) {
        std::string text;
        for (const std::string& d : diffs) text += " " + d;
        known(kNotV15, where + ":" + text);
        return kNotV15;
    }
    return "";
}

// Stopped before its backup began, the next start simply runs the conversion.
std::string CrashTest::resumeGivesTheRun(const std::string& folder, const std::string& where) {
    const Child next = start(folder, "", kResumeAnswers);
    if (next.code() == 0 && next.lines("message").empty() && next.lines("error").empty()) {
        known(kBlocked, where + ": the next start ended at once, saying nothing");
        return kBlocked;
    }
    // A start that ends on "can't proceed" exits normally but resumed nothing.
    if (next.code() != 0 || !next.lines("error").empty() || next.said("message", "can't proceed")) {
        std::string said;
        for (const std::string& l : next.lines("error")) said += " " + l;
        for (const std::string& l : next.lines("message"))
            if (l.find("can't proceed") != std::string::npos) said += " " + l;
        known(kResumeFails, where + ": " + (next.killed() ? "killed" : "exit " + std::to_string(next.code())) + said);
        return kResumeFails;
    }
    const std::vector<std::string> diffs = runDifferences(ref_, folder);
    if (!diffs.empty()) {
        std::string text;
        for (size_t i = 0; i < diffs.size() && i < 6; ++i) text += " " + diffs[i];
        if (diffs.size() > 6) text += " ... (" + std::to_string(diffs.size()) + ")";
        known(kResumeDiffers, where + ":" + text);
        return kResumeDiffers;
    }
    return "";
}

// The uninterrupted run as the harness runs it: it converts, ends normally,
// and its next start finds the backup and restores version 15 from it.
TEST_F(CrashTest, AnUninterruptedRunConvertsAndItsBackupRestoresVersion15) {
    ASSERT_GT(runCalls_, 0);
    // Two runs differ only where the comparison says why.
    EXPECT_EQ(secondRunDifferences(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(ref_ + "/Migrat16.log"));
    EXPECT_FALSE(byteDifferences(v15_, ref_, restoreAside_).empty()) << "the run changed nothing";
    const std::string folder = copyOf(ref_, "restored");
    const std::string result = restoreGivesVersion15(folder, "after the run");
    EXPECT_TRUE(heldOrKnown(result)) << result;
    reportKnown();
}

namespace {
// A data file opened with its stored definition and a plain record.
class StoredFile : public GenericCtFileObj {
public:
    explicit StoredFile(const std::string& name) : GenericCtFileObj(name, nullptr, 0x4000) {
        if (!isOpen() || !fileDef()) return;
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
};

// Changes a folder's data in a child process (this one keeps no engine state);
// false when the change could not be made.
bool changeData(const std::string& folder, bool (*change)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!enterDataFolder(folder)) ::_exit(2);
        initializeDatabase(false);
        const bool done = change();
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        ::_exit(done ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets a field of the last record of a file (in the first index's order)
// that is not a usage record of the settings store to a text.
bool setLastRecordField(const char* file, const char* field, const char* text) {
    StoredFile f(file);
    if (!f.rec() || !f.rec()->fldPtr(field)) return false;
    for (bool more = f.stepRecord(CT_LAST); more; more = f.stepRecord(CT_PREV)) {
        BaseFld* folder = f.fileDef()->searchFldName("FOLDER") ? f.rec()->fldPtr("FOLDER") : nullptr;
        const char* folderName = folder ? folder->cvtToStr() : nullptr;
        if (folderName && std::string(folderName) == "FeatureTracking") continue;
        f.rec()->fldPtr(field)->cvtFromStr(text);
        return f.updateRecord();
    }
    return false;
}
}  // namespace

// The comparison of a resume with the uninterrupted run sees every stored
// byte that carries data: a change of a memo field (a setting's value), of a
// setting's name, of a user's e-mail address (kept in the record's variable
// part), of one byte of a stored definition or of a record's id is a
// difference.
TEST_F(CrashTest, TheComparisonSeesMemoFieldsNamesEmailAddressesAndDefinitions) {
    ASSERT_GT(runCalls_, 0);
    struct Case {
        const char* name;
        bool (*change)();
        const char* difference;
    };
    const Case cases[] = {
        {"a setting's value", [] { return setLastRecordField("hvconfig", "VALUE", "changed value"); },
         "hvconfig record"},
        {"a setting's name", [] { return setLastRecordField("hvconfig", "NAME", "~~changed"); }, "field NAME"},
        {"a user's e-mail address",
         [] { return setLastRecordField("hvuser", "EMAIL_ADDRESS", "changed@example.com"); },
         "field EMAIL_ADDRESS"},
        {"a stored definition",
         [] {
             StoredFile f("hvuser");
             engine::Resource r;
             if (!f.engineFile() || f.engineFile()->readResource(DEF_RES_TYPE, DEF_RES_NUMBER, &r) != engine::kOk ||
                 r.data.size() < 80)
                 return false;
             r.data[r.data.size() / 2] = char(r.data[r.data.size() / 2] ^ 0x20);
             return f.engineFile()->updateResource(DEF_RES_TYPE, DEF_RES_NUMBER, r.name, r.data) == engine::kOk;
         },
         "hvuser: resource"},
        {"a record's id (the same record taken out and put back)",
         [] {
             StoredFile f("hvconfig");
             engine::DataFile* data = f.engineFile();
             std::string record;
             if (!data) return false;
             // A setting, not a usage record, which the comparison leaves out.
             bool found = data->step(0, engine::Step::First, &record) == engine::kOk;
             while (found && record.find("FeatureTracking") != std::string::npos)
                 found = data->step(0, engine::Step::Next, &record) == engine::kOk;
             return found && data->remove() == engine::kOk &&
                    data->add(&record, nullptr, /*keepSequence=*/true) == engine::kOk;
         },
         "field _ID"},
    };
    // Unchanged, a copy of the run is the run.
    const std::string same = copyOf(ref_, "unchanged");
    EXPECT_EQ(runDifferences(ref_, same), std::vector<std::string>{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = copyOf(ref_, "changed");
        ASSERT_TRUE(changeData(folder, c.change));
        const std::vector<std::string> diffs = runDifferences(ref_, folder);
        std::string all;
        for (const std::string& d : diffs) all += d + "\n";
        EXPECT_NE(all.find(c.difference), std::string::npos) << all;
    }
    // The value's text shows as the field it is.
    const std::string folder = copyOf(ref_, "changed");
    ASSERT_TRUE(changeData(folder, cases[0].change));
    std::string all;
    for (const std::string& d : runDifferences(ref_, folder)) all += d + "\n";
    EXPECT_NE(all.find("field VALUE"), std::string::npos) << all;
}

// A start on a copy of `from` (named `name`) stopped by `fault`: the next start
// restores version 15, or, on another copy, declined, resumes to what an
// uninterrupted run gives.
void CrashTest::stopThenRestoreOrResume(const std::string& from, const std::string& name, const std::string& fault,
                                        const std::string& answers, const std::string& where) {
    const std::string folder = copyOf(from, name);
    const Child stopped = start(folder, fault, answers);
    ASSERT_TRUE(stopped.killed()) << stopped.describe();
    const std::string resumed = copyOf(folder, "resume-of-" + name);
    const std::string restore = restoreGivesVersion15(folder, where);
    EXPECT_TRUE(heldOrKnown(restore)) << restore;
    const std::string resume = resumeGivesTheRun(resumed, where);
    EXPECT_TRUE(heldOrKnown(resume)) << resume;
    if (!std::getenv("MIGRATA_CRASH_KEEP")) {
        removeCopy(folder);
        removeCopy(resumed);
    }
}

// Stopped at a write anywhere in the run, by a kill or by a power cut that also
// loses what the files had not flushed: the next start restores version 15,
// or, declined, resumes to what an uninterrupted run gives.
void CrashTest::stoppedRunsAreRestoredOrResumed(const std::string& kind) {
    ASSERT_GT(runCalls_, 0);
    for (int n : stops(runCalls_, 2)) {
        SCOPED_TRACE(kind + " at write " + std::to_string(n));
        stopThenRestoreOrResume(v15_, kind + "-" + std::to_string(n), kind + ":" + std::to_string(n), "",
                                kind + " at write " + std::to_string(n) + " of " + std::to_string(runCalls_));
    }
    reportKnown();
}

TEST_F(CrashTest, AKilledRunIsRestoredOrResumed) { stoppedRunsAreRestoredOrResumed("kill"); }

TEST_F(CrashTest, ARunCutByAPowerFailureIsRestoredOrResumed) { stoppedRunsAreRestoredOrResumed("cut"); }

// Stopped in the contact builder's passes, at a write of the new contact
// files, of the new bill-to file or of practice management's e-mail
// cross-references, by a kill or a power cut: the next start restores
// version 15, or, declined, resumes to what an uninterrupted run gives (the
// same records in the same order under the same ids). One stop in each file
// by default, kills and cuts in turn, a kill and a cut in billing's writes to
// the practice contact file, and a kill and a cut in the pass that makes the
// e-mail cross-references and a kill just after it.
TEST_F(CrashTest, ARunStoppedInItsContactAndBillToPassesIsRestoredOrResumed) {
    ASSERT_GT(runCalls_, 0);
    int i = 0;
    for (const char* file : {"w9cntact.dat", "w9billto.dat", "kqrelate.dat", "hvemxref.dat"}) {
        const std::string counted = copyOf(v15_, "count-" + std::string(file));
        const Child counting = start(counted, std::string("count@") + file);
        ASSERT_EQ(counting.code(), 0) << counting.describe();
        const int calls = diskCalls(counting);
        ASSERT_GT(calls, 0) << file << " is not written\n" << counting.describe();
        std::printf("an uninterrupted run writes or flushes %s %d times\n", file, calls);
        removeCopy(counted);
        std::vector<int> at = stops(calls, 1);
        // From about seven tenths of the practice contact file's writes on,
        // billing's client pass adds contacts to it while the practice files
        // beside it commit apart from it: a kill and a cut there are always
        // among the stops. Before that, near half-way, practice management's
        // own client pass builds its clients' contacts in it: a kill there too.
        if (std::string(file) == "kqrelate.dat" && !std::getenv("MIGRATA_CRASH_EVERY") &&
            !std::getenv("MIGRATA_CRASH_FROM")) {
            if (i % 2) ++i;
            const int pass = calls * 69 / 100 + 1;
            const int practicePass = calls * 46 / 100 + 1;
            at = {pass, pass + 4, practicePass, at.front()};
        }
        // The e-mail cross-references are made afresh in one pass over the
        // contacts once the client pass is done: a kill half-way through it,
        // and a cut at its last write.
        if (std::string(file) == "hvemxref.dat" && !std::getenv("MIGRATA_CRASH_EVERY") &&
            !std::getenv("MIGRATA_CRASH_FROM")) {
            if (i % 2) ++i;
            at = {calls / 2 + 1, calls};
        }
        for (int n : at) {
            const std::string kind = i++ % 2 ? "cut" : "kill";
            const std::string where = kind + " at write " + std::to_string(n) + " of " + std::to_string(calls) +
                                      " of " + file;
            SCOPED_TRACE(where);
            stopThenRestoreOrResume(v15_, kind + "-" + std::to_string(n) + "-" + file,
                                    kind + ":" + std::to_string(n) + "@" + file, "", where);
        }
    }
    // Just after the run's last write of the e-mail cross-reference pair and
    // its journals: the pass is done and the run goes on; the resume keeps
    // what the pass made, numbered as the run numbered it.
    if (!std::getenv("MIGRATA_CRASH_EVERY") && !std::getenv("MIGRATA_CRASH_FROM")) {
        const int after = lastWriteOf("hvemxref.") + 1;
        ASSERT_GT(after, 1) << "the run writes no e-mail cross-reference";
        const std::string where = "kill at write " + std::to_string(after) + " of " + std::to_string(runCalls_) +
                                  ", just after the last of hvemxref's";
        SCOPED_TRACE(where);
        stopThenRestoreOrResume(v15_, "kill-" + std::to_string(after) + "-after-emxref",
                                "kill:" + std::to_string(after), "", where);
    }
    reportKnown();
}

// Stopped while the ledger client whose folder lies outside the data folder
// converts, by a kill or a power cut: in its accounts file (a kill half-way
// through its writes, and a cut), and between its new report configuration
// made and put in place of the old one: the next start restores version 15
// there too, the run's work files gone, or, declined, resumes to what an
// uninterrupted run gives.
TEST_F(CrashTest, ARunStoppedInItsLedgerClientOutsideTheDataFolderIsRestoredOrResumed) {
    ASSERT_GT(runCalls_, 0);
    if (outside_.empty()) GTEST_SKIP() << "the folder has no ledger client outside it";
    // The client's own folder in the ending: the clients inside have files of the same names.
    const std::string accounts = "/" + fs::path(outside_).filename().string() + "/k9mstr.dat";
    const std::string counted = copyOf(v15_, "count-outside");
    const Child counting = start(counted, "count@" + accounts);
    ASSERT_EQ(counting.code(), 0) << counting.describe();
    const int calls = diskCalls(counting);
    ASSERT_GT(calls, 0) << accounts << " is not written\n" << counting.describe();
    removeCopy(counted);
    std::printf("an uninterrupted run writes or flushes %s %d times\n", accounts.c_str(), calls);
    std::vector<std::pair<std::string, std::string>> faults{
        {"kill:" + std::to_string(calls / 2 + 1) + "@" + accounts, "half-way through its accounts file"},
        {"cut:" + std::to_string(stops(calls, 1).front()) + "@" + accounts, "in its accounts file"},
        {"kill:1@" + fs::path(accounts).parent_path().string() + "/K9PENCFG.DAT16",
         "with its new report configuration made"}};
    int n = 0;
    for (const auto& [fault, what] : faults) {
        const std::string where = "MIGRATA_FAULT=" + fault + " (" + what + ")";
        SCOPED_TRACE(where);
        stopThenRestoreOrResume(v15_, "outside-" + std::to_string(n++), fault, "", where);
    }
    reportKnown();
}

// Stopped once practice management's files are all version 16, at the first
// write of its catalogue (the mark that says the system converted), by a kill
// or a power cut: the next start restores version 15, or, declined, resumes
// to what an uninterrupted run gives, though every file it meets again
// already holds version 16.
TEST_F(CrashTest, ARunStoppedBeforePracticeManagementsCatalogueIsStampedIsRestoredOrResumed) {
    ASSERT_GT(runCalls_, 0);
    for (const std::string kind : {"kill", "cut"}) {
        const std::string where = kind + " at the first write of wkq3lst.dat";
        SCOPED_TRACE(where);
        stopThenRestoreOrResume(v15_, kind + "-catalogue", kind + ":1@wkq3lst.dat", "", where);
    }
    reportKnown();
}

// The folder of a run killed half-way, made once for the tests that stop the
// start after it; empty when the kill did not end the run.
std::string CrashTest::halfKilledRun() {
    if (halfKilled_.empty()) {
        const std::string folder = copyOf(v15_, "half");
        if (start(folder, "kill:" + std::to_string(runCalls_ / 2)).killed()) halfKilled_ = folder;
    }
    return halfKilled_;
}

// A restore stopped at a write, by a kill or a power cut, is finished by the
// next start, and the result is still version 15.
void CrashTest::stoppedRestoresAreFinished(const std::string& kind) {
    ASSERT_GT(runCalls_, 0);
    // The folder of a run killed half-way, and what its restoring start writes.
    const int half = runCalls_ / 2;
    const std::string killedRun = halfKilledRun();
    ASSERT_FALSE(killedRun.empty());
    const std::string counted = copyOf(killedRun, "restore-count");
    const Child restoring = startAndClose(counted, "count");
    const int restoreCalls = diskCalls(restoring);
    if (restoring.code() == 0 && restoring.lines("message").empty()) {
        known(kBlocked, "write " + std::to_string(half) + ": the next start ended at once, saying nothing");
        reportKnown();
        return;
    }
    ASSERT_GT(restoreCalls, 0) << restoring.describe();
    std::printf("the restoring start writes or flushes %d times\n", restoreCalls);
    for (int m : stops(restoreCalls, 1)) {
        SCOPED_TRACE("restore stopped by a " + kind + " at write " + std::to_string(m));
        const std::string folder = copyOf(killedRun, "restore-" + kind + "-" + std::to_string(m));
        const Child killed = startAndClose(folder, kind + ":" + std::to_string(m));
        ASSERT_TRUE(killed.killed()) << killed.describe();
        const std::string result = restoreGivesVersion15(
            folder, "restore " + kind + " at write " + std::to_string(m) + " of " + std::to_string(restoreCalls));
        EXPECT_TRUE(heldOrKnown(result)) << result;
        removeCopy(folder);
    }
    reportKnown();
}

TEST_F(CrashTest, AKilledRestoreIsFinishedByTheNextStart) { stoppedRestoresAreFinished("kill"); }

TEST_F(CrashTest, ARestoreCutByAPowerFailureIsFinishedByTheNextStart) { stoppedRestoresAreFinished("cut"); }

// A resume stopped in its turn, by a kill or a power cut, after a run killed
// half-way: the start after it still restores version 15, or, declined,
// resumes to what an uninterrupted run gives.
void CrashTest::stoppedResumesAreRestoredOrResumed(const std::string& kind) {
    ASSERT_GT(runCalls_, 0);
    const std::string killedRun = halfKilledRun();
    ASSERT_FALSE(killedRun.empty());
    const std::string counted = copyOf(killedRun, "resume-count");
    const Child resuming = start(counted, "count", kResumeAnswers);
    const int resumeCalls = diskCalls(resuming);
    ASSERT_GT(resumeCalls, 0) << resuming.describe();
    std::printf("the resuming start writes or flushes %d times\n", resumeCalls);
    for (int m : stops(resumeCalls, 1)) {
        SCOPED_TRACE("resume stopped by a " + kind + " at write " + std::to_string(m));
        stopThenRestoreOrResume(killedRun, "resume-" + kind + "-at-" + std::to_string(m),
                                kind + ":" + std::to_string(m), kResumeAnswers,
                                "resume " + kind + " at write " + std::to_string(m) + " of " +
                                    std::to_string(resumeCalls));
    }
    reportKnown();
}

TEST_F(CrashTest, AKilledResumeIsRestoredOrResumed) { stoppedResumesAreRestoredOrResumed("kill"); }

TEST_F(CrashTest, AResumeCutByAPowerFailureIsRestoredOrResumed) { stoppedResumesAreRestoredOrResumed("cut"); }

// A write or flush that fails (an I/O error once, or a full disk from then
// on): the run says so and ends, and nothing is lost: the restore still gives
// version 15.
TEST_F(CrashTest, AFailedWriteIsReportedAndLosesNothing) {
    ASSERT_GT(runCalls_, 0);
    for (const char* kind : {"eio", "enospc"}) {
        for (int n : stops(runCalls_, 1)) {
            const std::string fault = std::string(kind) + ":" + std::to_string(n);
            SCOPED_TRACE(fault);
            const std::string folder = copyOf(v15_, "fail-" + std::string(kind) + std::to_string(n));
            const Child failed = start(folder, fault);
            ASSERT_TRUE(failed.exited()) << failed.describe();
            // Either the run was refused or ended with its cause shown, or it
            // recovered from the failure and converted.
            const bool told = !failed.lines("message").empty() || !failed.lines("error").empty();
            // The words of the cause, in whatever box told it.
            const std::vector<std::string> causes = std::string(kind) == "eio"
                                                        ? std::vector<std::string>{"i/o", "write error"}
                                                        : std::vector<std::string>{"disk full", "disk is full"};
            const std::string said = lowerText(failed.out);
            // A run that recovered says only what an uninterrupted run says: then
            // it must give what an uninterrupted run gives. Its log may tell
            // of the failed write it went on from (a side file it could not
            // keep): a stretch of its own, beside the run's lines, that names
            // the cause.
            const auto recovered = [&] {
                if (failed.code() != 0 || !failed.said("message", "Data conversion completed")) return false;
                std::vector<std::string> diffs = runDifferences(ref_, folder);
                std::erase_if(diffs, [](const std::string& d) { return d.rfind("log line ", 0) == 0; });
                const std::optional<std::string> note = logInsertion(ref_, folder);
                return diffs.empty() && note &&
                       (note->empty() || std::any_of(causes.begin(), causes.end(), [&](const std::string& c) {
                            return lowerText(*note).find(c) != std::string::npos;
                        }));
            };
            if (told &&
                std::none_of(causes.begin(), causes.end(),
                             [&](const std::string& c) { return said.find(c) != std::string::npos; }) &&
                !recovered())
                known(kUnclear, fault + ": " + (failed.lines("error").empty() ? failed.lines("message")
                                                                               : failed.lines("error"))[0].substr(0, 160));
            EXPECT_TRUE(told || failed.code() == 0) << failed.describe();
            if (failed.code() != 0) {
                EXPECT_TRUE(told) << "a failure ended the run without a word\n" << failed.describe();
            }
            std::string ending = "exit " + std::to_string(failed.code());
            for (const char* kind : {"error", "message"})
                for (const std::string& l : failed.lines(kind)) ending += ", " + l.substr(0, 120);
            const std::string result = restoreGivesVersion15(folder, fault + " (the failed run: " + ending + ")");
            EXPECT_TRUE(heldOrKnown(result)) << result;
            removeCopy(folder);
        }
    }
    reportKnown();
}

// ---- the sweep

// The files whose every write a sweep stops at, by how their paths end: the
// files billing's client pass writes (its contact and bill-to files, and
// practice management's contact, link, record-history and client files, its
// cross-references and the e-mail cross-reference), which practice
// management's own client pass writes too, and the journals of the
// cross-reference pairs, whose commits span their data and index file. (The
// conflict indexes and commit records over several files are not written by
// the folder's run.)
const char* const kSweptFiles[] = {
    "w9cntact.dat",         "w9cntact.idx",         "w9billto.dat",         "w9billto.idx",
    "kqrelate.dat",         "kqrelate.idx",         "kqrellnk.dat",         "kqrellnk.idx",
    "kqaudit.dat",          "kqaudit.idx",          "kqclient.dat",         "kqclient.idx",
    "kqxref.dat",           "kqxref.idx",           "hvemxref.dat",         "hvemxref.idx",
    "kqxref.dat-journal",   "kqxref.idx-journal",   "hvemxref.dat-journal", "hvemxref.idx-journal"};

int CrashTest::writesOf(const std::string& ending) {
    const std::string counted = copyOf(v15_, "count-" + ending);
    const Child counting = start(counted, "count@" + ending);
    EXPECT_EQ(counting.code(), 0) << counting.describe();
    const int calls = diskCalls(counting);
    EXPECT_GT(calls, 0) << ending << " is not written\n" << counting.describe();
    removeCopy(counted);
    return calls;
}

int CrashTest::lastWriteOf(const std::string& text) {
    // The folder's own flushes count by its name, which never holds the text.
    const std::string counted = copyOf(v15_, "watched");
    const Child counting = runOn(counted, {{"MIGRATA_FAULT", "count"}, {"MIGRATA_WATCH", text}});
    EXPECT_EQ(counting.code(), 0) << counting.describe();
    removeCopy(counted);
    // Files of the data folder itself: not the copies kept in a folder of it.
    int last = 0;
    for (const std::string& line : counting.lines("watched")) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && fs::path(line.substr(space + 1)).parent_path() == fs::path(counted))
            last = std::atoi(line.c_str());
    }
    return last;
}

std::vector<std::pair<std::string, int>> CrashTest::boundaryWrites() {
    // The log of the uninterrupted run as it lies on the disk.
    const std::string log = testsupport::readNative(ref_ + "/Migrat16.log");
    // The call that wrote the byte at an offset of the log: the last write
    // that began at or before it.
    const auto writeOf = [](long long offset) {
        int n = -1;
        for (const auto& [call, before] : logWrites_)
            if (before <= offset) n = call;
        return n;
    };
    std::vector<std::pair<std::string, int>> points;
    // A heading: an empty line, "<system> Conversion", its underline.
    static const std::regex heading("\r?\n\r?\n([^\r\n]+ Conversion)\r?\n-+\r?\n");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), heading); it != std::sregex_iterator(); ++it) {
        const std::string system = (*it)[1].str();
        const long long begins = it->position(0) + ((*it)[0].str()[0] == '\r' ? 2 : 1);
        const long long ends = it->position(0) + it->length(0) - 1;
        const int first = writeOf(begins), last = writeOf(ends);
        if (first < 2 || last < first) continue;
        points.emplace_back(system, first - 1);
        points.emplace_back(system, first);
        points.emplace_back(system, last + 1);
    }
    return points;
}

bool CrashTest::sweepStop(const std::string& fault, const std::string& where) {
    size_t before = 0;
    for (const auto& [what, details] : known_) before += details.size();
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result.total_part_count();
    std::string name = fault;
    std::replace(name.begin(), name.end(), ':', '-');
    std::replace(name.begin(), name.end(), '@', '-');
    stopThenRestoreOrResume(v15_, name, fault, "", "MIGRATA_FAULT=" + fault + " (" + where + ")");
    size_t after = 0;
    for (const auto& [what, details] : known_) after += details.size();
    bool failedHere = false;
    for (int i = partsBefore; i < result.total_part_count(); ++i) failedHere |= result.GetTestPartResult(i).failed();
    return after == before && !failedHere;
}

namespace {
std::vector<std::string> listOf(const char* text) {
    std::vector<std::string> items;
    std::istringstream in(text ? text : "");
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(lowerText(item));
    return items;
}
}  // namespace

// Stopped at the writes about each system's heading in the log, by a kill or
// a power cut: the next start restores version 15, or, declined, resumes to
// what an uninterrupted run gives, the heading of the system the resume
// begins with in its place.
TEST_F(CrashTest, ARunStoppedBetweenTwoSystemsIsRestoredOrResumed) {
    ASSERT_GT(runCalls_, 0);
    const auto boundaries = boundaryWrites();
    // Every system converted has its heading, and each is found among the
    // run's calls.
    ASSERT_GE(boundaries.size(), 3u * 2) << "the headings of the log were not found among the run's writes";
    // A kill at the first write of the first and of the second system's
    // heading, and a cut just after each is whole: before the first system
    // the run has made its backup and changed no data yet.
    for (const auto& [kind, at] : {std::pair<std::string, size_t>{"kill", 1},
                                   {"cut", 2},
                                   {"kill", 3 + 1},
                                   {"cut", 3 + 2}}) {
        const std::string fault = kind + ":" + std::to_string(boundaries[at].second);
        SCOPED_TRACE(fault);
        stopThenRestoreOrResume(v15_, kind + "-heading", fault, "",
                                "MIGRATA_FAULT=" + fault + " (about the heading of " + boundaries[at].first + ")");
    }
    reportKnown();
}

// The whole sweep, run only when asked (MIGRATA_CRASH_SWEEP): each stop must
// give the restore and the resume, and every one that fails is reported
// with the MIGRATA_FAULT that repeats it.
class CrashSweep : public CrashTest {
protected:
    static void SetUpTestSuite() {
        if (std::getenv("MIGRATA_CRASH_SWEEP")) CrashTest::SetUpTestSuite();
    }
};

TEST_F(CrashSweep, EveryWriteOfTheContactPassesAndTheirCommitsAndTheSystemBoundaries) {
    const std::vector<std::string> asked = listOf(std::getenv("MIGRATA_CRASH_SWEEP"));
    if (asked.empty()) GTEST_SKIP() << "the sweep runs when MIGRATA_CRASH_SWEEP names what to sweep";
    ASSERT_GT(runCalls_, 0);
    const bool all = std::find(asked.begin(), asked.end(), "all") != asked.end();
    std::vector<std::string> kinds = listOf(std::getenv("MIGRATA_CRASH_KINDS"));
    if (kinds.empty()) kinds = {"kill", "cut"};
    int shard = 0, shards = 1;
    if (const char* text = std::getenv("MIGRATA_CRASH_SHARD")) {
        ASSERT_EQ(std::sscanf(text, "%d/%d", &shard, &shards), 2) << "MIGRATA_CRASH_SHARD=i/n";
        ASSERT_TRUE(shards >= 1 && shard >= 0 && shard < shards) << "MIGRATA_CRASH_SHARD=i/n";
    }

    // The stops, each a fault and where it falls.
    std::vector<std::pair<std::string, std::string>> points;
    for (const char* file : kSweptFiles) {
        if (!all && std::find(asked.begin(), asked.end(), file) == asked.end()) continue;
        const int calls = writesOf(file);
        std::printf("an uninterrupted run writes or flushes %s %d times\n", file, calls);
        const char* every = std::getenv("MIGRATA_CRASH_EVERY");
        const int k = every ? std::max(1, std::atoi(every)) : 1;
        const char* fromText = std::getenv("MIGRATA_CRASH_FROM");
        const char* toText = std::getenv("MIGRATA_CRASH_TO");
        const int from = fromText ? std::max(1, std::atoi(fromText)) : 1;
        const int to = toText ? std::min(calls, std::atoi(toText)) : calls;
        for (int n = from; n <= to; n += k)
            for (const std::string& kind : kinds)
                points.emplace_back(kind + ":" + std::to_string(n) + "@" + file,
                                    "write " + std::to_string(n) + " of " + std::to_string(calls) + " of " + file);
    }
    if (all || std::find(asked.begin(), asked.end(), "boundaries") != asked.end()) {
        const auto boundaries = boundaryWrites();
        EXPECT_FALSE(boundaries.empty()) << "the headings of the log were not found among the run's writes";
        for (const auto& [system, n] : boundaries) {
            std::printf("about the heading of %s: write %d of %d\n", system.c_str(), n, runCalls_);
            for (const std::string& kind : kinds)
                points.emplace_back(kind + ":" + std::to_string(n),
                                    "write " + std::to_string(n) + " of " + std::to_string(runCalls_) +
                                        ", about the heading of " + system);
        }
    }
    ASSERT_FALSE(points.empty()) << "MIGRATA_CRASH_SWEEP names nothing swept: \"all\", \"boundaries\" or a file of "
                                    "the contact passes";

    const auto began = std::chrono::steady_clock::now();
    int tried = 0, held = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (int(i % size_t(shards)) != shard) continue;
        const auto& [fault, where] = points[i];
        SCOPED_TRACE("MIGRATA_FAULT=" + fault);
        ++tried;
        if (sweepStop(fault, where)) ++held;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("sweep: %d of %zu stops, %d held, %.0f s\n", tried, (points.size() + size_t(shards) - 1 - size_t(shard)) / size_t(shards),
                    held, seconds);
        std::fflush(stdout);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("sweep done: %d stops, %d restored and resumed equal, %d failed, %.0f s\n", tried, held,
                tried - held, seconds);
    reportKnown();
}

}  // namespace
