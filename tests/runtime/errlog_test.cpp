#include "runtime/errlog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "runtime/errtable.h"
#include "runtime/fatal_test_support.h"
#include "runtime/syshelp.h"

namespace {

using runtime_test::FatalFixture;
using runtime_test::ScopedEnv;
using runtime_test::XmlDoc;

class ErrorLogTest : public FatalFixture {
protected:
    void writeLog(const std::string& content) { testsupport::writeNative(logPath(), content); }

    // A record of about `size` bytes whose text names it.
    static std::string record(int n, size_t size = 1000) {
        std::string r = "<Error Date=\"2024-01-01\" Time=\"00:00:00\" Sent=\"N\">\r\n<Note>" + std::to_string(n) + "</Note>";
        const std::string end = "</Error>\r\n";
        if (r.size() + end.size() < size) r += "<Pad>" + std::string(size - r.size() - end.size() - 11, 'x') + "</Pad>";
        return r + end;
    }

    static std::string head() { return std::string(kErrorLogHeader) + "<ErrorLog>\r\n"; }
};

TEST_F(ErrorLogTest, MissingLogIsCreatedAroundTheRecord) {
    ASSERT_TRUE(appendErrorLog(record(1, 200)));
    EXPECT_EQ(log(), head() + record(1, 200) + "</ErrorLog>");
    ASSERT_TRUE(appendErrorLog(record(2, 200)));
    EXPECT_EQ(log(), head() + record(1, 200) + record(2, 200) + "</ErrorLog>");
    EXPECT_TRUE(XmlDoc(log()).ok());
}

TEST_F(ErrorLogTest, ShortLogIsRewrittenFromScratch) {
    // 149 bytes are too few to be a log; 150 are kept as they are.
    const std::string base = head() + "<!--";
    const std::string tail = "-->\r\n</ErrorLog>\r\n";
    for (size_t size : {size_t(149), size_t(150)}) {
        SCOPED_TRACE(size);
        const std::string old = base + std::string(size - base.size() - tail.size(), 'c') + tail;
        ASSERT_EQ(old.size(), size);
        writeLog(old);
        ASSERT_TRUE(appendErrorLog(record(7, 100)));
        const std::string kept = old.substr(0, old.rfind("</ErrorLog>"));
        EXPECT_EQ(log(), (size == 149 ? head() : kept) + record(7, 100) + "</ErrorLog>");
    }
}

TEST_F(ErrorLogTest, LogWithoutItsEndTagGetsTheRecordAtItsEnd) {
    writeLog(head() + record(1, 300));
    ASSERT_TRUE(appendErrorLog(record(2, 300)));
    EXPECT_EQ(log(), head() + record(1, 300) + record(2, 300) + "</ErrorLog>");
}

TEST_F(ErrorLogTest, EndTagIsFoundAcrossTheSearchWindows) {
    // The end tag lies across the start of the last 4,096 bytes, and later text has
    // no tag: the overlapping windows still find it.
    const std::string before = head() + record(1, 9000);
    const std::string junk(4096 + 5 - 11, ' ');
    writeLog(before + "</ErrorLog>" + junk);
    ASSERT_TRUE(appendErrorLog(record(2, 5000)));
    EXPECT_EQ(log(), before + record(2, 5000) + "</ErrorLog>");
}

TEST_F(ErrorLogTest, CutBackKeepsTheNewestRecordsIntact) {
    // 2,600 records of 1,000 bytes: 2,600,000 bytes and more.
    std::string old = head();
    std::vector<size_t> starts;
    for (int n = 0; n < 2600; ++n) {
        starts.push_back(old.size());
        old += record(n);
    }
    old += "</ErrorLog>\r\n";
    writeLog(old);
    const size_t cut = old.size() - 500000;
    int first = 0;
    while (starts[size_t(first)] < cut) ++first;

    ASSERT_TRUE(appendErrorLog(record(9999)));
    const std::string now = log();
    std::string expected = head();
    for (int n = first; n < 2600; ++n) expected += record(n);
    expected += record(9999) + "</ErrorLog>";
    EXPECT_EQ(now.size(), expected.size());
    EXPECT_TRUE(now == expected) << "first kept record differs: " << now.substr(head().size(), 120);
    const XmlDoc doc(now);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.text("/ErrorLog/Error[1]/Note"), std::to_string(first));
    EXPECT_EQ(doc.text("/ErrorLog/Error[last()]/Note"), "9999");
}

TEST_F(ErrorLogTest, LogThatCannotBeCutBackIsLeftUntouched) {
    // One huge record: no record starts in the last 500,000 bytes.
    const std::string old = std::string(kErrorLogHeader) + "<ErrorLog version=\"other\">\r\n" +
                            record(1, 2600000) + "</ErrorLog>\r\n";
    writeLog(old);
    EXPECT_FALSE(appendErrorLog(record(2)));
    EXPECT_TRUE(log() == old);
}

TEST_F(ErrorLogTest, LogThatCannotBeOpenedFails) {
    std::filesystem::create_directories(logPath());  // a folder in the log's place
    EXPECT_FALSE(appendErrorLog(record(1)));
}

TEST_F(ErrorLogTest, ProgramsRenamedForTheMakerWriteTheirOwnLog) {
    struct Case {
        const char* options;
        const char* firm;
        const char* name;
    };
    const Case cases[] = {
        {"hviRenameApp hviRenameErrLog", "HVI Internal Test Firm", "hvprog.xml"},
        {"hviRenameApp", "HVI Internal Test Firm", "hverror.xml"},
        {"hviRenameErrLog", "HVI Internal Test Firm", "hverror.xml"},
        {"hviRenameApp hviRenameErrLog", "Smith & Jones", "hverror.xml"},
    };
    setHviDataSetNames({"internal test"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ScopedEnv opt("whviOpt", std::string(c.options));
        gv->gvCN = c.firm;
        EXPECT_EQ(errorLogName(), c.name);
        EXPECT_EQ(errorLogPath(), dataFolder() + "/" + c.name);
    }
    setHviDataSetNames({});
}

TEST_F(ErrorLogTest, RecordCarriesTheEnvironmentOfTheReport) {
    gv->gvLocalInstallDir = "/opt/vanto";
    gv->gvServerName = "FILESRV";
    gv->gvDateOverride = 1;
    gv->gvOverrideYear = 2011;
    gv->gvOverrideMonth = 12;
    gv->gvOverrideDay = 31;
    setFileHandlerNames("ctsingle.so", "ctclient.so");
    struct Case {
        int mode;
        const char* handler;
    };
    for (Case c : {Case{0, "None"}, Case{1, "ctsingle.so"}, Case{2, "ctclient.so"}}) {
        gv->gvEngineMode = c.mode;
        std::string text;
        std::thread worker([&] {
            setThreadName("TcpRx");
            TraceFrame a("Outer::a");
            TraceFrame b("Inner::b");
            text = buildErrorRecord("HVI=\"1385\" Location=\"2\" Ctree=\"0\"", getErrorTableEntry(1385),
                                    "hvctfile", "<Message>\r\n<Text>t</Text>\r\n</Message>\r\n",
                                    "<step>Inner::b</step>\r\n");
        });
        worker.join();
        const XmlDoc doc(text);
        ASSERT_TRUE(doc.ok()) << text;
        EXPECT_EQ(doc.text("/Error/@Date"), "2011-12-31");
        EXPECT_EQ(doc.text("/Error/LocalInstallDir"), "/opt/vanto/");
        EXPECT_EQ(doc.text("/Error/ThreadName"), "TcpRx");
        EXPECT_EQ(doc.text("/Error/FileHandler"), c.handler);
        EXPECT_EQ(doc.text("/Error/ServerName"), "FILESRV");
        EXPECT_EQ(doc.text("/Error/ComputerName"), hvGetComputerName());
        EXPECT_EQ(doc.text("/Error/ErrorNumber/@Location"), "2");
        EXPECT_EQ(doc.text("/Error/SourceFile"), "hvctfile");
        // 1385 names no file: its row has the flag, but the name is blank.
        EXPECT_EQ(doc.text("/Error/FileName"), "N/A");
        // A lock time-out lists the active tasks, even without a tracker.
        EXPECT_EQ(doc.count("/Error/ActiveTasks"), 1u);
        EXPECT_EQ(doc.count("/Error/ActiveTasks/task"), 0u);
        // Reported from inside traced functions: no extra information.
        EXPECT_EQ(doc.count("/Error/AdditionalInformation"), 0u);
    }
    gv->gvLocalInstallDir.clear();
    setFileHandlerNames("", "");
}

}  // namespace
