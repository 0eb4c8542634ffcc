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

class KQResumeTest : public kqtest::KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        v15::Options options;
        options.systems = {"Docketra"};
        options.practiceConversion = true;
        build(options);
    }
    // One start of the practice conversion, as the run makes it: a resumed
    // one knows which names the folder held before the first.
    void convert(bool resumed) {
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
    }
    std::set<std::string> had_;
};

TEST_F(KQResumeTest, TheOldCrossReferencesKeptAsideAreTheVersion15FilesAfterAnyResume) {
    const std::map<std::string, std::string> before = filesBelow(tmp_.path());
    for (const auto& [name, bytes] : before) had_.insert(name);
    const char* const kept[] = {"KQSYSTEM\\KQXREF.DAT", "KQSYSTEM\\KQXREF.IDX", "HVEMXREF.DAT", "HVEMXREF.IDX"};
    for (const char* name : kept) ASSERT_EQ(before.count(name), 1u) << name;
    testsupport::TempFolder saved;
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    fs::copy(tmp_.path(), saved.path(), fs::copy_options::recursive);
    initializeDatabase(false);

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

}  // namespace
