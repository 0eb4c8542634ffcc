/*
 * Runs the error log against real files in the fixture's data folder, from raw bytes to the
 * rendered report. Appending puts a record in front of the closing ErrorLog tag and writes the tag
 * again, so the log stays well-formed XML after each addition. The tests plant logs that are
 * short, unclosed, oversized or impossible to open and compare the result byte by byte. Others
 * transform the log with its stylesheet and query the HTML, or build one record and read its
 * fields back as XML.
 */
#include "runtime/errlog.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/errtable.h"
#include "runtime/fatal_test_support.h"
#include "runtime/syshelp.h"
#include "support/planted_folder.h"

namespace {

using runtime_test::FatalFixture;
using runtime_test::ScopedEnv;
using runtime_test::XmlDoc;

class ErrorLogTest : public FatalFixture {
protected:
    // Plants exact bytes without going through appendErrorLog, so a test can start from a log that
    // appending itself would not produce.
    void writeLog(const std::string& content) { testsupport::writeNative(logPath(), content); }

    // A record of about `size` bytes whose text names it.
    static std::string record(int n, size_t size = 1000) {
        // The 11 is the length of the Pad tags, 5 and 6 characters, which makes a padded record
        // exactly size bytes long. An unpadded record with a one-digit number has 76 bytes. A
        // larger size must exceed the unpadded length by at least 11, or the unsigned subtraction
        // for the padding wraps around.
        std::string r = "<Error Date=\"2024-01-01\" Time=\"00:00:00\" Sent=\"N\">\r\n<Note>" +
                        std::to_string(n) + "</Note>";
        const std::string end = "</Error>\r\n";
        if (r.size() + end.size() < size)
            r += "<Pad>" + std::string(size - r.size() - end.size() - 11, 'x') + "</Pad>";
        return r + end;
    }

    // The opening of a newly created log, up to where its first record goes.
    static std::string head() { return std::string(kErrorLogHeader) + "<ErrorLog>\r\n"; }
};

TEST_F(ErrorLogTest, MissingLogIsCreatedAroundTheRecord) {
    ASSERT_TRUE(appendErrorLog(record(1, 200)));
    EXPECT_EQ(log(), head() + record(1, 200) + "</ErrorLog>");
    // The second record must land between the first and the closing tag, which shows that the old
    // tag is replaced and not left in the middle.
    ASSERT_TRUE(appendErrorLog(record(2, 200)));
    EXPECT_EQ(log(), head() + record(1, 200) + record(2, 200) + "</ErrorLog>");
    EXPECT_TRUE(XmlDoc(log()).ok());
}

// The HTML report a stylesheet makes of a log, with XPath queries over it.
class Report {
public:
    // Applies the stylesheet to the log, saves the result as text and parses that text again as
    // HTML, so the queries see what a browser would be given. A failure at one of these steps
    // leaves doc_ null, which ok() reports.
    Report(const std::string& stylesheetPath, const std::string& logPath) {
        xsltStylesheetPtr sheet =
            xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(stylesheetPath.c_str()));
        xmlDocPtr log = xmlReadFile(logPath.c_str(), nullptr, XML_PARSE_NONET);
        if (sheet && log) {
            xmlDocPtr result = xsltApplyStylesheet(sheet, log, nullptr);
            if (result) {
                xmlChar* bytes = nullptr;
                int length = 0;
                // The result is saved while the stylesheet is still alive, because its output
                // settings decide how the tree is written. The buffer comes from libxml2's
                // allocator and goes back through xmlFree.
                if (xsltSaveResultToString(&bytes, &length, result, sheet) == 0 && bytes) {
                    html_.assign(reinterpret_cast<const char*>(bytes), size_t(length));
                    xmlFree(bytes);
                }
                xmlFreeDoc(result);
            }
        }
        if (log) xmlFreeDoc(log);
        // Freeing the stylesheet also frees the document it was parsed from, so there is no
        // separate xmlFreeDoc for it.
        if (sheet) xsltFreeStylesheet(sheet);
        if (!html_.empty())
            doc_ = htmlReadMemory(html_.data(), int(html_.size()), "report.html", nullptr,
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    }
    ~Report() {
        if (doc_) xmlFreeDoc(doc_);
    }
    // A copy would hold the same doc_ pointer, and both destructors would free it.
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool ok() const { return doc_ != nullptr; }
    const std::string& html() const { return html_; }
    // Returns the trimmed content of the matching nodes. A node with nothing but whitespace still
    // yields an empty string, so the size of the result is the number of matches. An expression
    // that fails or does not select nodes yields an empty vector. The report must be ok() first.
    std::vector<std::string> texts(const std::string& xpath) const {
        std::vector<std::string> out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx);
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
                std::string t = text ? reinterpret_cast<const char*>(text) : "";
                xmlFree(text);
                // Whitespace of the layout is not part of the report.
                const size_t first = t.find_first_not_of(" \r\n\t");
                const size_t last = t.find_last_not_of(" \r\n\t");
                out.push_back(first == std::string::npos ? "" : t.substr(first, last - first + 1));
            }
        }
        if (result) xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
        return out;
    }
    // The marker keeps a missing cell apart from one that is present but empty.
    std::string text(const std::string& xpath) const {
        const std::vector<std::string> all = texts(xpath);
        return all.empty() ? std::string("<none>") : all[0];
    }

private:
    std::string html_;
    xmlDocPtr doc_ = nullptr;
};

// The log names "hverror.xsl"; it is written beside the log, and the log opens
// as the report: one table per error, newest first, with what each record says.
TEST_F(ErrorLogTest, TheLogOpensAsTheErrorReport) {
    const std::string sheet = dataFolder() + "/hverror.xsl";
    {
        // The frame is open only while the first error is reported, so Caller::work belongs to
        // that record's traceback and is gone before the second report.
        TraceFrame frame("Caller::work");
        EXPECT_EQ(errorHandlerBase(2014, 3, "first <step>\nsecond step", true), ui::IDIGNORE);
    }
    ASSERT_TRUE(testsupport::existsNative(sheet));
    EXPECT_EQ(errorLogStylesheetPath(), suiteDataFolder() + "hverror.xsl");
    // The stylesheet is prepared under a .tmp name, which must not be left behind once hverror.xsl
    // is in place.
    EXPECT_EQ(testsupport::namesIn(dataFolder()).count("hverror.xsl.tmp"), 0u);

    // A lock time-out a day later.
    clock_.setLocalTime(platform::LocalTime{2024, 3, 3, 6, 9, 30, 0, 0});
    gv->gvErrFileName = "hvilock.dat";
    gv->gvServerName = "FILESRV";
    // The two hooks supply the lock's owner and the active tasks, so a lock time-out can be
    // reported in full without a real lock or a running task list.
    fatalErrorHooks().lockOwner = [](const std::string&) {
        LockOwnerInfo info;
        info.ok = true;
        info.userId = "JOE";
        info.loginNumber = 3;
        info.lockTime = platform::LocalTime{2024, 3, 3, 6, 9, 29, 0, 0};
        info.tracebackPath = "Task::start -> Post";
        return std::optional<LockOwnerInfo>(info);
    };
    fatalErrorHooks().filteredTaskTable = [] {
        return std::optional<std::vector<ActiveTaskRow>>(
            std::vector<ActiveTaskRow>{{"WB", "Billing", "ANN", 7, 120, ""}});
    };
    // The report also goes to stderr; capturing it keeps the text out of the test output, and the
    // captured copy is dropped.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1070, 1, "", true));
    testing::internal::GetCapturedStderr();
    // An older record, written last, from a server of the suite's Windows programs.
    ASSERT_TRUE(
        appendErrorLog("<Error Date=\"2024-03-01\" Time=\"08:00:00\" Sent=\"N\">\r\n<System "
                       "ReleaseDate=\"r\" VersionNumber=\"v\">WB</System>\r\n"
                       "<OS><Version>6.1.7601</Version><ServicePack>1.0</ServicePack><SuiteMask>0</"
                       "SuiteMask><ProductType>3</ProductType></OS>\r\n"
                       "<ErrorNumber HVI=\"1020\" Location=\"5\" Windows=\"2\"/>\r\n</Error>\r\n"));

    const Report report(sheet, logPath());
    ASSERT_TRUE(report.ok()) << "the stylesheet does not render the log";
    EXPECT_EQ(report.text("/html/head/title"), "HVI Error Log Report");
    // The position in brackets counts among the error tables under one parent, so these paths pick
    // the first and second error of the report.
    const std::string first = "//table[@class='error'][1]//td";
    const std::string second = "//table[@class='error'][2]//td";
    EXPECT_EQ(report.texts("//table[@class='error']").size(), 3u);
    // The record of 1 March was appended last but is listed last too, so the order comes from the
    // dates and not from the position in the file.
    EXPECT_EQ(report.texts("//td[@class='date']"),
              (std::vector<std::string>{"2024-03-06", "2024-03-05", "2024-03-01"}));
    EXPECT_EQ(report.texts("//td[@class='time']"),
              (std::vector<std::string>{"09:30:00", "14:07:09", "08:00:00"}));
    const std::string third = "//table[@class='error'][3]//td";
    EXPECT_EQ(report.text(third + "[@class='number']"), "1020 - 5 - 2");
    EXPECT_EQ(report.text(third + "[@class='os']"), "Server Version 6.1.7601 Service Pack 1.0");
    // rfind with position 0 finds the text only at the very start, so this checks the code and
    // location and leaves open what follows them.
    EXPECT_EQ(report.text(first + "[@class='number']").rfind("1070 - 1", 0), 0u)
        << report.text(first + "[@class='number']");
    EXPECT_EQ(report.text(second + "[@class='number']").rfind("2014 - 3", 0), 0u)
        << report.text(second + "[@class='number']");
    EXPECT_EQ(report.text(first + "[@class='user']"), "MIGRAT16");
    EXPECT_EQ(report.text(first + "[@class='server']"), "FILESRV");
    // The server name was set after the first error had been reported, so that record has none and
    // its table has no server cell at all.
    EXPECT_EQ(report.texts(second + "[@class='server']").size(), 0u);
    EXPECT_EQ(report.text(first + "[@class='file']"), "hvilock.dat");
    EXPECT_EQ(report.text(first + "[@class='version']"), "16.0.0");
    EXPECT_EQ(report.text(first + "[@class='release']"), "03/01/2024");
    EXPECT_EQ(report.text(first + "[@class='handler']"), "None");
    EXPECT_NE(report.text(first + "[@class='message']").find("has occurred"), std::string::npos);
    // The message's line break separates the steps, and the angle brackets come back as text, so
    // they were escaped on the way into the XML.
    EXPECT_EQ(report.texts(second + "[@class='steps']/div"),
              (std::vector<std::string>{"first <step>", "second step"}));
    EXPECT_EQ(report.texts(second + "[@class='traceback']/div").at(0), "Caller::work");
    const std::string lock = report.text(first + "[@class='lock']");
    EXPECT_NE(lock.find("User: JOE"), std::string::npos) << lock;
    EXPECT_NE(lock.find("Lock Traceback Path: Task::start -> Post"), std::string::npos) << lock;
    EXPECT_EQ(report.texts(first + "[@class='tasks']/div"),
              (std::vector<std::string>{"WB ANN (7, 120): Billing System Menu"}));
}

TEST_F(ErrorLogTest, AStylesheetThatIsThereIsKept) {
    const std::string own = "<?xml version=\"1.0\"?><!-- the office's own -->\n";
    testsupport::writeNative(dataFolder() + "/hverror.xsl", own);
    ASSERT_TRUE(appendErrorLog(record(1, 200)));
    // The file in place is no usable stylesheet, only a declaration and a comment, and is still
    // left as it was: its presence is what counts.
    EXPECT_EQ(testsupport::readNative(dataFolder() + "/hverror.xsl"), own);
    EXPECT_EQ(log(), head() + record(1, 200) + "</ErrorLog>");
}

TEST_F(ErrorLogTest, ShortLogIsRewrittenFromScratch) {
    // 149 bytes are too few to be a log; 150 are kept as they are.
    const std::string base = head() + "<!--";
    const std::string tail = "-->\r\n</ErrorLog>\r\n";
    for (size_t size : {size_t(149), size_t(150)}) {
        SCOPED_TRACE(size);
        // The filler sits inside an XML comment and brings the file to exactly the wanted size, so
        // the two runs differ by a single byte.
        const std::string old = base + std::string(size - base.size() - tail.size(), 'c') + tail;
        ASSERT_EQ(old.size(), size);
        writeLog(old);
        ASSERT_TRUE(appendErrorLog(record(7, 100)));
        // What is kept ends before the closing tag. The line break that followed the old tag goes
        // too, since the new tag ends the file.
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
    // The tag has 11 characters and the spaces number 4090, together 4101 bytes. The last 4096
    // bytes therefore begin 5 characters into the tag, and a search of separate blocks would see
    // it in neither.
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
    // The first kept record is the first that starts inside the last 500,000 bytes. With 1,000
    // bytes per record and a 13-byte closing line, the cut falls 13 bytes into record 2100, so
    // 2101 is the first whole one and 499 old records remain.
    const size_t cut = old.size() - 500000;
    int first = 0;
    while (starts[size_t(first)] < cut) ++first;

    ASSERT_TRUE(appendErrorLog(record(9999)));
    const std::string now = log();
    std::string expected = head();
    for (int n = first; n < 2600; ++n) expected += record(n);
    expected += record(9999) + "</ErrorLog>";
    EXPECT_EQ(now.size(), expected.size());
    // The comparison is wrapped in EXPECT_TRUE because a failed EXPECT_EQ would print both logs,
    // about half a million bytes each.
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
    // Cutting at a record's start would leave no old record here, so the append fails and the new
    // record is not written either.
    EXPECT_FALSE(appendErrorLog(record(2)));
    EXPECT_TRUE(log() == old);
}

TEST_F(ErrorLogTest, LogThatCannotBeOpenedFails) {
    std::filesystem::create_directories(logPath());  // a folder in the log's place
    EXPECT_FALSE(appendErrorLog(record(1)));
}

// A link, pipe or device planted as the log or as the stylesheet's work file
// is never written through or waited on: the record is refused, the planted
// entry stays, and nothing outside the data folder changes.
TEST_F(ErrorLogTest, NothingIsWrittenThroughWhatIsPlantedAsTheLogOrItsStylesheet) {
    testsupport::Outside outside;
    for (const std::string name : {"hverror.xml", "hverror.xsl.tmp"}) {
        for (testsupport::Plant kind : testsupport::kAllPlants) {
            SCOPED_TRACE(name + ": " + testsupport::plantName(kind));
            // The stylesheet is written only when it is absent, so it is removed before each round
            // to make the append go through its work file again.
            std::filesystem::remove(dataFolder() + "/hverror.xsl");
            if (!testsupport::plant(kind, dataFolder() + "/" + name, outside)) continue;  // a device needs root
            // Opening a pipe can wait for its other end, so the guard covers the append in case it
            // blocks.
            testsupport::HangGuard guard;
            const bool appended = appendErrorLog(record(1, 200));
            // Only an entry in the log's place stops the record. If just the stylesheet cannot be
            // written, the record is still appended.
            EXPECT_EQ(appended, name != "hverror.xml");
            EXPECT_TRUE(testsupport::stillPlanted(kind, dataFolder() + "/" + name));
            EXPECT_TRUE(outside.unchanged()) << outside.describe();
            // Removing a link takes away the link and not its target, which clears the name for
            // the next kind.
            std::filesystem::remove(dataFolder() + "/" + name);
        }
    }
}

TEST_F(ErrorLogTest, ProgramsRenamedForTheMakerWriteTheirOwnLog) {
    struct Case {
        const char* options;
        const char* firm;
        const char* name;
    };
    // The other name needs both options and a firm name that contains one of the registered data
    // set names; dropping any one of the three gives hverror.xml again.
    const Case cases[] = {
        {"hviRenameApp hviRenameErrLog", "HVI Internal Test Firm", "hvprog.xml"},
        {"hviRenameApp", "HVI Internal Test Firm", "hverror.xml"},
        {"hviRenameErrLog", "HVI Internal Test Firm", "hverror.xml"},
        {"hviRenameApp hviRenameErrLog", "Smith & Jones", "hverror.xml"},
    };
    setHviDataSetNames({"internal test"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The variable is set for one round and put back when the scope ends.
        ScopedEnv opt("whviOpt", std::string(c.options));
        gv->gvCN = c.firm;
        EXPECT_EQ(errorLogName(), c.name);
        EXPECT_EQ(errorLogPath(), suiteDataFolder() + c.name);
    }
    // The registered names outlive the test, so they are cleared for those that follow.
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
    // The engine mode selects the handler's name: 0 gives None, 1 the first name set above and 2
    // the second.
    for (Case c : {Case{0, "None"}, Case{1, "ctsingle.so"}, Case{2, "ctclient.so"}}) {
        gv->gvEngineMode = c.mode;
        std::string text;
        // The record is built on a thread of its own, so the name TcpRx is not given to the thread
        // that runs the tests. The join comes before text is read, since the worker writes it
        // through a reference.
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
        // The date comes from the override fields set above, not from the clock.
        EXPECT_EQ(doc.text("/Error/@Date"), "2011-12-31");
        // The folder was set without a slash at its end, and the record adds one.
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
