// The run's reads and writes of its small files, logs and settings go through
// the platform layer: a fault armed there reaches each of them, and the caller
// sees the failure instead of a file half read or half written.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>

#include "conversion/convlog.h"
#include "ledgers/glfile.h"
#include "network/connector.h"
#include "network/phonehome.h"
#include "platform/faults.h"
#include "practice/kqconflict.h"
#include "rules/repdef.h"
#include "run_fixtures.h"
#include "runtime/syshelp.h"
#include "wizard/installpage.h"

namespace {

using namespace wiztest;
namespace faults = platform::faults;
using faults::Op;

class RoutedIoTest : public RunTest {
protected:
    void TearDown() override {
        faults::disarm();
        setNetLogFolder(savedNetLog_);
        RunTest::TearDown();
    }
    std::string savedNetLog_ = netLogFolder();
};

// A report definition named "X" in the data folder.
RepDefFile reportDefinition() {
    RepDefFile def(".apd", "", "WAPREPDEF 01");
    def.header.fill(0);
    std::memcpy(def.header.data() + 13, "X", 2);
    def.body = "FROM 00001\r\n";
    return def;
}

TEST_F(RoutedIoTest, AnArmedFaultReachesEveryKindOfPlace) {
    struct Case {
        const char* what;
        Op op;
        const char* name;                     // the file the fault is armed on
        std::function<void()> arrange;
        std::function<bool()> call;  // true when the call did its work
        const char* absent;                   // a file the failed call must not leave behind
    };
    const Case cases[] = {
        {"a program file's version", Op::Read, "scmain.exe",
         [this] { write("scmain.exe", exeBytes(16, 1)); },
         [] { return getExeVers("scmain.exe", nullptr, nullptr, nullptr, nullptr) == 16; },
         ""},
        {"billing's version-15 phone labels", Op::Read, "w9custom.dat",
         [this] { write("w9custom.dat", std::string(size_t(CUSTOM_V15_RECORD_LENGTH), ' ')); },
         [] {
             std::array<std::string, 4> labels;
             return readV15PhoneLabels(&labels);
         },
         ""},
        {"the ledger's client list", Op::Read, GL_CLIENT_KEY_FILE,
         [this] {
             // One client of 124 bytes, its folder at 60; the key file holds the count.
             std::string client(124, ' ');
             client.replace(60, 3, "GL1");
             write("k9client.dat", client);
             write("k9client.idx", "   1");
         },
         [] { return !listGLClients().empty(); }, ""},
        {"a report definition's load", Op::Read, "X.apd",
         [] { ASSERT_TRUE(reportDefinition().save()); },
         [] {
             RepDefFile def(".apd", "", "WAPREPDEF 01");
             return def.load("X");
         },
         ""},
        {"a report definition's save, flushed before it takes the name", Op::Sync, "X.apd", nullptr,
         [] { return reportDefinition().save(); }, "X.apd"},
        {"the conflict check's exclude list", Op::Read, "COIEXCLD.TXT",
         [this] { write("KQSYSTEM/COIEXCLD.TXT", "THE\r\nAND\r\n"); },
         [] {
             KQConChkExcludeList list;
             return list.initExcludeList("KQSYSTEM\\COIEXCLD.TXT") && list.words().size() == 2;
         },
         ""},
        {"the renamed program files' log", Op::Write, "hvrename.log", nullptr,
         [this] {
             page().copyTempNames();
             return exists("hvrename.log");
         },
         "hvrename.log"},
        {"the reindex log", Op::Write, "cvreorg.log", nullptr,
         [] {
             std::FILE* log = ConvLog::openReindexLog();
             if (log == nullptr) return false;
             std::fputs("reindexed w9ledger\r\n", log);
             const bool written = std::fflush(log) == 0;
             std::fclose(log);
             return written;
         },
         ""},
        {"a folder of the per-user store", Op::Read, "states",
         [this] { write("states/one", "1"); },
         [this] { return listUserStateFolder(native("states")).size() == 1; }, ""},
        {"the network log", Op::Write, "hvnetcom.log",
         [this] {
             write("hvnetcom.log", "");
             setNetLogFolder(tmp_.path());
         },
         [this] {
             netLog("connected", "test");
             return !testsupport::readNative(native("hvnetcom.log")).empty();
         },
         ""},
        {"the update check's settings", Op::Write, "migrata.ini", nullptr,
         [this] {
             readUpdateCheckSettings(native("config/migrata.ini"));
             return exists("config/migrata.ini");
         },
         "config/migrata.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the fault the call does its work; with it, the fault is what it meets.
        for (const bool armed : {false, true}) {
            SCOPED_TRACE(armed ? "armed" : "not armed");
            if (c.arrange) c.arrange();
            if (*c.absent) std::remove(native(c.absent).c_str());
            if (armed) faults::arm({c.op, c.name, 1, c.op == Op::Write ? ENOSPC : EIO, true});
            EXPECT_EQ(c.call(), !armed);
            if (armed) {
                EXPECT_GE(faults::fired(), 1);
            }
            faults::disarm();
            if (armed && *c.absent) {
                EXPECT_FALSE(exists(c.absent));
            }
        }
    }
}

}  // namespace
