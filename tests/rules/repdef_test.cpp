// The report definitions' range rewrite: golden bytes built here from the
// header layout (signature at 0, name at 13, user at 94, seven blanks CR LF at
// 105, body from 114) and the stored form of a range value, "KEY %3d %12.*f".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/idflds.h"
#include "rules/repdef.h"
#include "rules_fixtures.h"
#include "runtime/globals.h"

namespace {

using testsupport::readNative;
using testsupport::writeNative;

// Lays the fields over 114 zero bytes, each replace putting in as many bytes as it takes out, so
// the body always starts at 114. The fields abut: a name has nine bytes before the 72 kept ones at
// 22 to 93, and a user nine before the "xy" at 103; anything longer would be overwritten by the
// next replace. The kept bytes and "xy" are the same in the files before and after, which proves
// that the rewrite carries them over.
std::string header(const std::string& signature, const std::string& name, const std::string& user,
                   const std::string& kept = std::string(72, 'k')) {
    std::string h(114, '\0');
    h.replace(0, signature.size(), signature);
    h.replace(13, name.size(), name);
    h.replace(22, kept.size(), kept);
    h.replace(94, user.size(), user);
    h.replace(103, 2, "xy");
    h.replace(105, 9, "       \r\n");
    return h;
}

// The mask's last digit gives the decimals and the value is right-aligned in twelve places: mask
// 82 with 99999.99 prints two decimals after four blanks, mask 60 with 1 prints a bare 1 after
// eleven.
std::string keyLine(const std::string& key, int mask, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "KEY %3d %12.*f", mask, mask % 10, value);
    return key + " " + text + "\r\n";
}

// Ten vendor ranges: the given ones first, the rest 0 to 0.
std::string vendorLines(const std::vector<std::pair<double, double>>& ranges, int mask) {
    std::string body;
    for (int i = 0; i < 10; ++i) {
        // All ten pairs are written even when a case names one, because a definition lacking a
        // range key is left as it is, as the AP7 case shows.
        const auto r = i < int(ranges.size()) ? ranges[size_t(i)] : std::pair<double, double>{0, 0};
        body += keyLine("Vendor:BegNum" + std::to_string(i), mask, r.first);
        body += keyLine("Vendor:EndNum" + std::to_string(i), mask, r.second);
    }
    return body;
}

class RepDefTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        // The masks, globals and old digit counts are process-wide and the tests overwrite them,
        // so they are saved once the base fixture is up and put back before it is torn down.
        savedVendor_ = VendorFld::staticMask().mask;
        savedAccount_ = GLAccountFld::staticMask().mask;
        savedAP_ = globalsAP();
        savedGL_ = globalsGL();
        savedDigits_ = {oldVendorIntDigits, oldVendorDecimals, gvOldAcctMainDigits, gvOldAcctDecimals};
    }
    void TearDown() override {
        VendorFld::setStaticVars(savedVendor_);
        GLAccountFld::setStaticVars(savedAccount_);
        globalsAP() = savedAP_;
        globalsGL() = savedGL_;
        oldVendorIntDigits = savedDigits_[0];
        oldVendorDecimals = savedDigits_[1];
        gvOldAcctMainDigits = savedDigits_[2];
        gvOldAcctDecimals = savedDigits_[3];
        RulesTest::TearDown();
    }
    // The payables formats: old width and decimals, and version 16's 9.decimals.
    void payablesFormat(int intDigits, int decimals) {
        oldVendorIntDigits = intDigits;
        oldVendorDecimals = decimals;
        // Dividing by 10.0 keeps the fraction: 2 decimals give 9.2, the form the field takes,
        // where the stored lines write the same mask as 92.
        VendorFld::setStaticVars(9.0 + decimals / 10.0);
    }

    double savedVendor_ = 0, savedAccount_ = 0;
    GlobalVarsAP savedAP_;
    GlobalVarsGL savedGL_;
    std::vector<int32_t> savedDigits_;
};

// Each case: the old vendor format, the file as written and as expected after
// the rewrite (empty: unchanged), and whether the log names the file as left.
struct ApCase {
    const char* what;
    int intDigits, decimals;
    std::string fileName;
    std::string before;
    std::string after;
};

TEST_F(RepDefTest, VendorRangesAreRewrittenForTheNewWidth) {
    // Lines outside the ranges. The AP2 case has them after the ranges, yet expects them before:
    // the rewrite takes the range lines out and appends them at the end of the body.
    const std::string other = "Title Aged payables\r\nSort:Order 2\r\n";
    // A bound grows only when it equals the old format's all nines. With 6 digits and no decimals
    // 999999 becomes 999999999, while 99999 keeps its value and only its mask goes from 60 to 90.
    // With 5 and 2 the old width is 8, counting the point, and 99999.99 becomes 999999.99, nine
    // wide. The expected name in the header is the file's name without its extension.
    const std::vector<ApCase> cases = {
        {"width 6 without decimals: the all-nines bound grows, another stays", 6, 0, "AP1.apd",
         header("WAPREPDEF 01", "AP1", "JANE") + other + vendorLines({{1, 999999}, {1, 99999}}, 60),
         header("WAPREPDEF 01", "AP1", "MIGRAT16") + other + vendorLines({{1, 999999999}, {1, 99999}}, 90)},
        {"width 8 with 2 decimals", 5, 2, "AP2.apd",
         header("WAPREPDEF 01", "AP2", "JANE") + vendorLines({{12.5, 99999.99}}, 82) + other,
         header("WAPREPDEF 01", "AP2", "MIGRAT16") + other + vendorLines({{12.5, 999999.99}}, 92)},
        {"a header naming another definition is repaired", 6, 0, "AP3.apd",
         header("WAPREPDEF 01", "OTHERNAM", "JANE") + vendorLines({{999999, 999999}}, 60),
         header("WAPREPDEF 01", "AP3", "MIGRAT16") + vendorLines({{999999999, 999999999}}, 90)},
        {"a definition saved without a user takes the converting user", 6, 0, "AP4.apd",
         header("WAPREPDEF 01", "AP4", "") + vendorLines({{2, 3}}, 60),
         header("WAPREPDEF 01", "AP4", "MIGRAT16") + vendorLines({{2, 3}}, 90)},
        {"an upper-case extension is found", 6, 0, "AP5.APD",
         header("WAPREPDEF 01", "AP5", "JANE") + vendorLines({{1, 999999}}, 60),
         header("WAPREPDEF 01", "AP5", "MIGRAT16") + vendorLines({{1, 999999999}}, 90)},
        {"a bound of other decimals: left as it is", 6, 0, "AP6.apd",
         header("WAPREPDEF 01", "AP6", "JANE") + vendorLines({{1, 999999}}, 62), ""},
        {"a range key missing: left as it is", 6, 0, "AP7.apd",
         header("WAPREPDEF 01", "AP7", "JANE") + keyLine("Vendor:BegNum0", 60, 1), ""},
        {"the general ledger's signature: left as it is", 6, 0, "AP8.apd",
         header("WGLREPDEF 01", "AP8", "JANE") + vendorLines({{1, 999999}}, 60), ""},
        {"a short header: left as it is", 6, 0, "AP9.apd", std::string("WAPREPDEF 01", 12), ""},
    };
    for (const ApCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty folder, since the listing below must show its own file
        // and no other.
        std::filesystem::remove_all(native("ap"));
        globalsAP().payablesPath = "ap\\";
        payablesFormat(c.intDigits, c.decimals);
        writeNative(native("ap/" + c.fileName), c.before);
        // The log file and the log object both go, so the messages and the error count checked
        // below belong to this case alone.
        std::filesystem::remove(native("Migrat16.log"));
        delete gvConvLog;
        gvConvLog = nullptr;
        const int rewritten = convertAPReportDefinitions(&log());
        EXPECT_EQ(rewritten, c.after.empty() ? 0 : 1);
        EXPECT_EQ(readNative(native("ap/" + c.fileName)), c.after.empty() ? c.before : c.after);
        // No temporary or backup file may stay behind, and the name keeps its letter case, as with
        // AP5.APD.
        EXPECT_EQ(testsupport::namesIn(native("ap")), std::set<std::string>{c.fileName});
        bool named = false;
        for (const std::string& line : logLines())
            named = named || line.find("ap\\" + c.fileName + " was left as it is") != std::string::npos;
        // The log names a file exactly when it was refused, and a refusal does not count as an
        // error.
        EXPECT_EQ(named, c.after.empty());
        EXPECT_EQ(log().errorCount, 0);
        // A second pass over a rewritten file changes nothing.
        const std::string once = readNative(native("ap/" + c.fileName));
        convertAPReportDefinitions(&log());
        EXPECT_EQ(readNative(native("ap/" + c.fileName)), once);
    }
}

// The general ledger's one account range in the client's folder; a name of
// nine characters is no definition of it; nothing is done before a client's
// account format is known.
TEST_F(RepDefTest, AccountRangeIsRewrittenInTheClientFolder) {
    globalsGL().clientPath = "gl01\\";
    gvOldAcctMainDigits = 5;
    gvOldAcctDecimals = 2;
    GLAccountFld::setStaticVars(9.2);
    const std::string body = "Title Trial balance\r\n" + keyLine("AcctDept:BegAcctNo", 82, 100) +
                             keyLine("AcctDept:EndAcctNo", 82, 99999.99);
    const std::string bal = header("WGLREPDEF 01", "BAL", "JANE") + body;
    const std::string longName = header("WGLREPDEF 01", "LONGNAME", "JANE") + body;
    writeNative(native("gl01/BAL.gld"), bal);
    // Its header is valid and carries an eight-character name, so only the file's own name can
    // rule it out.
    writeNative(native("gl01/LONGNAME9.gld"), longName);
    writeNative(native("BAL.gld"), bal);  // another folder's: untouched

    // A format of zero stands for a client whose account format is not yet known: the count is 0
    // and the file keeps its bytes.
    globalsGL().acctFormat = 0.0;
    EXPECT_EQ(convertGLReportDefinitions(&log()), 0);
    EXPECT_EQ(readNative(native("gl01/BAL.gld")), bal);

    globalsGL().acctFormat = 9.2;
    // Exactly one file counts, although three carry a matching header and body. The bound 100
    // keeps its value under the new mask, and 99999.99, all nines for 5 digits and 2 decimals,
    // grows to 999999.99.
    EXPECT_EQ(convertGLReportDefinitions(&log()), 1);
    EXPECT_EQ(readNative(native("gl01/BAL.gld")),
              header("WGLREPDEF 01", "BAL", "MIGRAT16") + "Title Trial balance\r\n" +
                  keyLine("AcctDept:BegAcctNo", 92, 100) + keyLine("AcctDept:EndAcctNo", 92, 999999.99));
    EXPECT_EQ(readNative(native("gl01/LONGNAME9.gld")), longName);
    EXPECT_EQ(readNative(native("BAL.gld")), bal);
}

TEST_F(RepDefTest, OldAllNinesFollowTheOldFormat) {
    // Without decimals the text has no point either.
    EXPECT_EQ(oldAllNines(6, 0), "999999");
    EXPECT_EQ(oldAllNines(5, 2), "99999.99");
    EXPECT_EQ(oldAllNines(3, 1), "999.9");
}

}  // namespace
