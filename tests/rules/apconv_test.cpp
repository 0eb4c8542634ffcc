// The payables and trust conversions over built version-15 folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ledger_fixtures.h"
#include "ledgers/apbank.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apvendor.h"
#include "ledgers/apverif.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "ledgers/trtrans.h"
#include "rules/apconv.h"

namespace {

using testsupport::readNative;

// Gives each getter a plain function with one common signature. The getters return references to
// different derived definitions, and C++ does not convert between such function pointer types, so
// the tables below could not hold them directly.
template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

// One row per converted file. The definition is held as a function and fetched only when a test
// calls it, so initialising the tables builds no definitions.
struct LedgerFile {
    const char* name;
    FileDefObj& (*def)();
    const char* title;
    const char* result;  // the comparison's line; null: none
};

// Compared with whole log lines, so the leading blanks count.
constexpr const char* kCopied = "   --- Data changed ---";

class APConvTest : public ledgertest::LedgerRulesTest {
protected:
    // The payables formats as the run reads them from the payables
    // configuration: vendors of six digits before, nine now.
    void payablesFormats() {
        // convertPayables() sets none of these, so a test has to call this first.
        globalsAP().payablesPath = "";
        VendorFld::setStaticVars(9.0);
        VendorFld_Old::setStaticVars(9.0);
        oldVendorIntDigits = 6;
        oldVendorDecimals = 0;
    }
    void convertPayables() {
        APConvManager manager(nullptr, &log());
        manager.convert();
    }
};

// The row order matters: the expected log is built by walking this table from top to bottom.
const LedgerFile kPayables[] = {
    {"q9vendor", &as<VendorFileDefObj, vendorFileDef>, "Vendor", kCopied},
    {"q9bank", &as<APBankFileDefObj, apBankFileDef>, "Bank", kCopied},
    {"q9chkvod", &as<APVoidChkFileDefObj, apVoidChkFileDef>, "Voided Check", kCopied},
    {"q9invgl", &as<APInvGLFileDefObj, apInvGLFileDef>, "Invoice KDR Info", kCopied},
    {"q9mscvnd", &as<MiscVendorFileDefObj, miscVendorFileDef>, "Misc. Vendor", nullptr},
    {"q9invoic", &as<InvoiceFileDefObj, invoiceFileDef>, "Invoice", kCopied},
    {"q9recgl", &as<APRecurGLFileDefObj, apRecurGLFileDef>, "Recurring Entry KDR", kCopied},
    {"q9recur", &as<APRecurFileDefObj, apRecurFileDef>, "Recurring Entry", kCopied},
    {"q9verif", &as<APVerifFileDefObj, apVerifFileDef>, "Verification", kCopied},
};

TEST_F(APConvTest, PayablesFilesAreConvertedWithTheirPayees) {
    v15::Options options;
    options.systems = {"Accounts Payable"};
    const v15::Written written = build(options);
    // Checks the link that the second invoice's expected payee rests on: its MISC_SEQNO must be
    // the sequence number of the first miscellaneous vendor.
    ASSERT_EQ(written.isam.at("q9invoic").at(1).at("MISC_SEQNO"),
              std::to_string(written.seqNos.at("q9mscvnd").at(0)));
    payablesFormats();
    convertPayables();

    // Kept as a lambda because the same expectations must hold after the first run and again after
    // the second.
    const auto expectRecords = [&] {
        for (const LedgerFile& f : kPayables) {
            // The callback turns the values written as version 15 into those expected after
            // conversion; fields it leaves alone must come through as written.
            expectConverted(written, f.name, f.def(), [&](size_t i, v15::Values& expected) {
                if (std::string(f.name) == "q9bank") expected["USE_L1572"] = "N";
                if (std::string(f.name) != "q9invoic") return;
                // A regular vendor's name; the valid address's name; the copied
                // payee without an address, and with one not on file (never the
                // address read for the invoice before).
                const char* payees[] = {"Regular Vendor", "Ann Payee", "Kept Payee", "Dangling Payee"};
                // Indexed by the invoice's record number, so the list must have a name for each
                // invoice the builder writes.
                expected["PAYEE"] = payees[i];
            });
        }
    };
    expectRecords();
    // The first 21 bytes of the ranges body are dropped and the literal title line, 19 characters
    // plus CR LF, takes their place. The upper vendor number has nine digits, the width of the new
    // format.
    EXPECT_EQ(readNative(native("AP1.APD")), v15::repDef("WAPREPDEF 01", "AP1", "MIGRAT16", "") +
                                                 "Title Aged payables\r\n" +
                                                 v15::apVendorRangesBody(90, 999999999, 99999).substr(21));

    // Nine headers such as "Vendor (q9vendor):", eight comparison lines (Misc. Vendor has none)
    // and the closing "Complete" make 18 lines.
    std::vector<std::string> expected;
    for (const LedgerFile& f : kPayables) {
        expected.push_back(std::string(f.title) + " (" + f.name + "):");
        if (f.result) expected.push_back(f.result);
    }
    expected.push_back("Complete");
    EXPECT_EQ(logLines(), expected);

    // Taken after the first run: converting a folder that is already converted must leave its
    // files unchanged.
    const auto before = snapshot();
    freshLog();
    convertPayables();
    EXPECT_EQ(changed(before, snapshot()), std::vector<std::string>{});
    expectRecords();
}

// An invoice file whose definition differs only in its indexes is rebuilt in
// place, without the reader: its payees stay as they are.
TEST_F(APConvTest, AnInvoiceFileChangedOnlyInItsIndexesKeepsItsPayees) {
    v15::Options options;
    options.systems = {"Accounts Payable"};
    // Left out of the build because the test writes its own invoice file below.
    options.omit = {"q9invoic"};
    build(options);
    // Only the last index is removed and the fields stay the same, so the comparison should find
    // an index change and no data change.
    v15::DerivedDef fewerIndexes(invoiceFileDef(),
                                 [](v15::DerivedDef::Parts& parts) { parts.indexes.pop_back(); });
    // This payee is none of the names the full copy fills in above, so a pass through the reader
    // would show.
    std::vector<v15::Values> invoices = {{{"VENDOR", "1"}, {"PAYEE", "Someone Else"}, {"REF_NUM", "1"}}};
    std::string why;
    ASSERT_TRUE(v15::writeIsam("q9invoic", fewerIndexes, invoices, v15::kV15Version, {}, &why)) << why;
    genericFileDefMap().clearAll();
    payablesFormats();
    convertPayables();

    const std::vector<v15::Values> now = records("q9invoic", invoiceFileDef());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].at("PAYEE"), "Someone Else");
    const std::vector<std::string> lines = logLines();
    const auto at = std::find(lines.begin(), lines.end(), "Invoice (q9invoic):");
    // Must come before the next check, since stepping past end() is undefined.
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), "   --- Index changed ---");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- trust

class TRConvTest : public ledgertest::LedgerRulesTest {
protected:
    void convertTrust() {
        // Set on each call, so unlike the payables tests these need no separate format step.
        GLAccountFld::setStaticVars(9.2);
        KDRAccountObject_Old::setStaticVars(9.2);
        TRConvManager manager(nullptr, &log());
        manager.convert();
    }
};

const LedgerFile kTrust[] = {
    {"f9bank", &as<BankFileDefObj, trBankFileDef>, "Bank", kCopied},
    {"f9chkvod", &as<VoidChkFileDefObj, trVoidChkFileDef>, "Voided Check", nullptr},
    {"f9mstr", &as<MasterFileDefObj, masterFileDef>, "Trust Master", nullptr},
    {"f9payee", &as<PayeeFileDefObj, payeeFileDef>, "Payee", nullptr},
    {"f9trans", &as<ChkDepFileDefObj, chkDepFileDef>, "Transaction", nullptr},
    {"f9verif", &as<ChkDepVerFileDefObj, chkDepVerFileDef>, "Transaction Verification", nullptr},
};

// Six files, or five without the payees (which are then not made); only the
// bank's old account numbers make a copy record by record; the others are
// laid out as version 16 has them and only change their version, the log
// saying nothing more of them.
class TRConvFiles : public TRConvTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TRConvFiles, TrustFilesAreConvertedByTheGenericRules) {
    const bool payees = GetParam();
    v15::Options options;
    options.systems = {"Trust Accounting"};
    if (!payees) options.omit = {"f9payee"};
    const v15::Written written = build(options);
    // Makes sure the data includes a text with a line break, so that the conversion is tested on
    // one.
    ASSERT_NE(written.isam.at("f9trans").at(0).at("DESCRIPTION").find("\r\n"), std::string::npos);
    convertTrust();

    std::vector<std::string> expected;
    for (const LedgerFile& f : kTrust) {
        if (!payees && std::string(f.name) == "f9payee") continue;
        // No callback is passed, so no field is given a new expected value, not even in the bank
        // file that is copied.
        expectConverted(written, f.name, f.def());
        expected.push_back(std::string(f.title) + " (" + f.name + "):");
        if (f.result) expected.push_back(f.result);
    }
    // With payees the log has eight lines: six headers, the bank's comparison line and "Complete".
    // Without them it has seven.
    expected.push_back("Complete");
    EXPECT_EQ(logLines(), expected);
    // Also proves that the conversion does not create a payee file that was missing.
    EXPECT_EQ(exists("f9payee.dat"), payees);

    const auto before = snapshot();
    freshLog();
    convertTrust();
    EXPECT_EQ(changed(before, snapshot()), std::vector<std::string>{});
    for (const LedgerFile& f : kTrust)
        if (payees || std::string(f.name) != "f9payee") expectConverted(written, f.name, f.def());
}

// Bool() runs the test with false and true. The names replace the default numeric suffixes and
// must stay unique and alphanumeric for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Payees, TRConvFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SixFiles" : "WithoutPayees";
                         });

}  // namespace
