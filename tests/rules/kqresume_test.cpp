// A practice-management conversion stopped at a disk write and resumed: the
// old cross-reference files the run keeps in "HVV15OLD" are the version-15
// files whatever the stop, and the resumed run ends with the cross-references
// of an uninterrupted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kqconv_fixtures.h"
#include "practice/kqsysfiles.h"
#include "rules/convrun.h"
#include "stop_fixtures.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Every file below a folder by its relative path in upper case, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[upper(fs::relative(e.path(), root).string())] = testsupport::readNative(e.path().string());
    return out;
}

// The e-mail cross-references as text, in key order.
std::multiset<std::string> emailXrefs() {
    std::multiset<std::string> out;
    genericFileDefMap().clearAll();
    {
        testsupport::OpenFile f("hvemxref", nullptr, CT_OPEN_DATA_ONLY);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT))
            out.insert(f.text("Key") + "|" + f.text("Key_FN") + "|" + f.text("Email_Address"));
    }
    genericFileDefMap().clearAll();
    return out;
}

// A file's records in their own order, each with its number: the fields
// named, then the record's sequence number.
std::vector<std::string> numberedRecords(const char* file, std::initializer_list<const char*> fields) {
    std::vector<std::string> out;
    genericFileDefMap().clearAll();
    {
        testsupport::OpenFile f(file, nullptr, CT_OPEN_DATA_ONLY);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            std::string line = std::to_string(f.getCurrSeqNo());
            for (const char* field : fields) line += "|" + f.text(field);
            out.push_back(line);
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

// A file's serial counter (header value 1); -1 when it cannot be read.
int64_t serialOf(const char* file) {
    int64_t serial = -1;
    genericFileDefMap().clearAll();
    {
        testsupport::OpenFile f(file, nullptr, CT_OPEN_DATA_ONLY);
        if (!f.isOpen() || !f.engineFile() || f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial) != engine::kOk)
            serial = -1;
    }
    genericFileDefMap().clearAll();
    return serial;
}

// Where two record lists first differ; empty when they do not.
std::string firstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
        if (i >= got.size() || i >= want.size() || got[i] != want[i])
            return "record " + std::to_string(i) + ": " + (i < got.size() ? got[i] : "none") + ", not " +
                   (i < want.size() ? want[i] : "none");
    return {};
}

class KQResumeTest : public kqtest::KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        v15::Options options;
        options.systems = {"Docketra"};
        options.practiceConversion = true;
        options.officeClients = officeClients_;
        build(options);
    }
    // One start of the practice conversion, as the run makes it: a resumed
    // one knows which names the folder held before the first. The client web
    // pages it leaves for billing in *webPages.
    void convert(bool resumed, std::map<std::string, std::string>* webPages = nullptr) {
        stopPracticeLayer();
        genericFileDefMap().clearAll();
        ASSERT_TRUE(startPracticeLayer(""));
        delete gvConvLog;
        gvConvLog = nullptr;
        ConvRunState run;
        if (resumed) {
            const std::set<std::string> had = had_;
            run.madeByRun = [had](const std::string& name) { return !had.count(upper(name)); };
        }
        std::vector<std::string> left;
        KQConvManager manager(&left, &log(), &run);
        manager.convert();
        stopPracticeLayer();
        if (webPages) *webPages = run.clientWebPages;
    }
    // The folder as it is now, kept aside, and the names it holds.
    void keepFolder(testsupport::TempFolder& saved) {
        for (const auto& [name, bytes] : filesBelow(tmp_.path())) had_.insert(name);
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        fs::copy(tmp_.path(), saved.path(), fs::copy_options::recursive);
        initializeDatabase(false);
    }
    bool officeClients_ = false;
    std::set<std::string> had_;
};

class KQResumeWithClientsTest : public KQResumeTest {
protected:
    void SetUp() override {
        officeClients_ = true;
        KQResumeTest::SetUp();
    }
};

TEST_F(KQResumeTest, TheOldCrossReferencesKeptAsideAreTheVersion15FilesAfterAnyResume) {
    const std::map<std::string, std::string> before = filesBelow(tmp_.path());
    const char* const kept[] = {"KQSYSTEM\\KQXREF.DAT", "KQSYSTEM\\KQXREF.IDX", "HVEMXREF.DAT", "HVEMXREF.IDX"};
    for (const char* name : kept) ASSERT_EQ(before.count(name), 1u) << name;
    testsupport::TempFolder saved;
    keepFolder(saved);

    // The uninterrupted run, its writes counted.
    const stoptest::Counted counted = stoptest::countWrites([&] { convert(false); });
    const std::multiset<std::string> xrefs = kqtest::xrefRecords();
    const std::multiset<std::string> emails = emailXrefs();
    ASSERT_FALSE(xrefs.empty());
    ASSERT_FALSE(emails.empty());
    {
        const std::map<std::string, std::string> after = filesBelow(tmp_.path());
        for (const char* name : kept) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count("HVV15OLD\\" + std::string(name)), 1u);
            EXPECT_TRUE(after.at("HVV15OLD\\" + std::string(name)) == before.at(name));
        }
    }

    // Stops while the new cross-reference files are made (the e-mail
    // cross-references come with the contact file's reader, after the first
    // file moved aside and before its copy), and others over the run.
    const int aside = counted.at("data moved aside");
    const int copying = counted.at("new file created", std::max(aside, 0));
    ASSERT_GT(aside, 0);
    ASSERT_GT(copying, aside);
    std::vector<int> stops = stoptest::spread(1, aside, 2);
    for (int n : stoptest::spread(aside + 1, copying, 4)) stops.push_back(n);
    for (int n : stoptest::spread(copying + 1, counted.total, 2)) stops.push_back(n);
    for (int n : stops) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(counted.total));
        stoptest::copyFolder(saved.path(), tmp_.path());
        ASSERT_TRUE(stoptest::stoppedAt(n, [&] { convert(false); }));
        convert(true);
        const std::map<std::string, std::string> after = filesBelow(tmp_.path());
        for (const char* name : kept) {
            SCOPED_TRACE(name);
            ASSERT_EQ(after.count("HVV15OLD\\" + std::string(name)), 1u);
            EXPECT_TRUE(after.at("HVV15OLD\\" + std::string(name)) == before.at(name));
        }
        EXPECT_EQ(kqtest::xrefRecords(), xrefs);
        EXPECT_EQ(emailXrefs(), emails);
    }
}

// Stopped once the clients' copy has every record (its index built or not
// yet), its old data not yet deleted: the resume takes the copy, builds its
// index when missing, steps through it, and numbers the cross-references and
// e-mail cross-references as the run's readers did and hands billing every
// client's web page.
TEST_F(KQResumeWithClientsTest, AResumeAfterAFinishedCopyNumbersCrossReferencesAndKeepsWebPagesAsTheRun) {
    testsupport::TempFolder saved;
    keepFolder(saved);
    std::map<std::string, std::string> pages;
    const stoptest::Counted counted = stoptest::countWrites([&] { convert(false, &pages); });
    const auto xrefs = numberedRecords("KQSYSTEM\\KQXREF", {"RP_Seq_No", "Client_ID", "File_ID", "File_Seq_No"});
    const auto emails = numberedRecords("hvemxref", {"Key", "Email_Address", "Ref_Seq_No"});
    ASSERT_GT(xrefs.size(), 10u);
    ASSERT_GT(emails.size(), 10u);
    ASSERT_GT(pages.size(), 2u);
    // The clients' copy (the second, after the contacts') with every record
    // in, its index not yet built, and whole.
    std::vector<int> stops;
    for (const auto& [done, nth] : {std::pair<const char*, int>{"copy reindexed", 2}, {"records copied", 2}}) {
        int copies = 0;
        for (const auto& [step, n] : counted.steps)
            if (step == done && ++copies == nth) stops.push_back(n + 1);
    }
    ASSERT_EQ(stops.size(), 2u);
    for (int n : stops) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(counted.total));
        stoptest::copyFolder(saved.path(), tmp_.path());
        ASSERT_TRUE(stoptest::stoppedAt(n, [&] { convert(false); }));
        std::map<std::string, std::string> resumedPages;
        convert(true, &resumedPages);
        EXPECT_EQ(firstDifference(numberedRecords("KQSYSTEM\\KQXREF", {"RP_Seq_No", "Client_ID", "File_ID", "File_Seq_No"}), xrefs), "");
        EXPECT_EQ(firstDifference(numberedRecords("hvemxref", {"Key", "Email_Address", "Ref_Seq_No"}), emails), "");
        EXPECT_EQ(resumedPages, pages);
    }
}

// Stopped after the contact file's copy was marked finished and its index
// built, until its old data is deleted: the version-15 file's counter stood at
// the corrupt record's number, and the copy's counter, counting on from its
// highest record, came with the mark. The resume takes the copy, and the
// client pass after it numbers and adds every contact as the run did.
TEST_F(KQResumeWithClientsTest, AResumeAfterTheContactCopyWasMarkedFinishedAddsEveryContactAsTheRun) {
    testsupport::TempFolder saved;
    keepFolder(saved);
    const stoptest::Counted counted = stoptest::countWrites([&] { convert(false); });
    const auto contacts = numberedRecords("KQSYSTEM\\KQRELATE", {"RP_Key", "Name"});
    const auto links = numberedRecords("KQSYSTEM\\KQRELLNK", {});
    const int64_t serial = serialOf("KQSYSTEM\\KQRELATE");
    ASSERT_GT(contacts.size(), 10u);
    ASSERT_GT(serial, 0);
    ASSERT_LT(serial, int64_t(0xFFFFFFFFu));
    // The contact file's copy is the run's first: from its index built to
    // its old data deleted.
    const int reindexed = counted.at("copy reindexed");
    const int done = counted.at("old data deleted", reindexed);
    ASSERT_GT(reindexed, 0);
    ASSERT_GT(done, reindexed);
    for (int n = reindexed + 1; n <= done; ++n) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(counted.total));
        stoptest::copyFolder(saved.path(), tmp_.path());
        ASSERT_TRUE(stoptest::stoppedAt(n, [&] { convert(false); }));
        convert(true);
        EXPECT_EQ(serialOf("KQSYSTEM\\KQRELATE"), serial);
        EXPECT_EQ(firstDifference(numberedRecords("KQSYSTEM\\KQRELATE", {"RP_Key", "Name"}), contacts), "");
        EXPECT_EQ(firstDifference(numberedRecords("KQSYSTEM\\KQRELLNK", {}), links), "");
    }
}

// Stopped after the system was converted whole (its catalogue marked): the
// resume converts nothing of it again, so the cross-references keep what the
// run's later systems added to them, and billing still gets the web pages.
TEST_F(KQResumeWithClientsTest, AResumeAfterTheWholeSystemConvertedLeavesItAlone) {
    testsupport::TempFolder saved;
    keepFolder(saved);
    std::map<std::string, std::string> pages;
    convert(false, &pages);
    ASSERT_GT(pages.size(), 2u);
    genericFileDefMap().clearAll();
    ASSERT_TRUE(startPracticeLayer(""));
    ASSERT_NE(kqFileList(), nullptr);
    ASSERT_TRUE(kqFileList()->updateVersion());
    {
        // One a later system's change wrote.
        KQRPXrefFileObj xref(0);
        ASSERT_TRUE(xref.isOpen() && xref.rec());
        xref.rec()->initializeRecord();
        xref.rec()->fldRef("Client_ID").cvtFromStr("1001");
        xref.rec()->fldRef("AOP_ID").cvtFromStr("KQSYSTEM");
        xref.rec()->fldRef("File_ID").cvtFromStr("KQBILLTO");
        xref.rec()->fldRef("File_Seq_No").cvtFromStr("1");
        ASSERT_TRUE(xref.addRecordPF());
    }
    stopPracticeLayer();
    const auto xrefs = numberedRecords("KQSYSTEM\\KQXREF", {"RP_Seq_No", "Client_ID", "File_ID", "File_Seq_No"});
    const auto emails = numberedRecords("hvemxref", {"Key", "Email_Address", "Ref_Seq_No"});
    std::map<std::string, std::string> resumedPages;
    convert(true, &resumedPages);
    EXPECT_EQ(firstDifference(numberedRecords("KQSYSTEM\\KQXREF", {"RP_Seq_No", "Client_ID", "File_ID", "File_Seq_No"}), xrefs), "");
    EXPECT_EQ(firstDifference(numberedRecords("hvemxref", {"Key", "Email_Address", "Ref_Seq_No"}), emails), "");
    EXPECT_EQ(resumedPages, pages);
}

}  // namespace
