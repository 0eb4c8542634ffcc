// The general ledger's conversion over a built version-15 folder: three
// clients (the second deleted, the third already converted), the first with
// its eight files, report configuration and report definitions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "ledger_fixtures.h"
#include "ledgers/glaccount.h"
#include "ledgers/gldefs.h"
#include "ledgers/gljournal.h"
#include "platform/clock.h"
#include "rules/glconv.h"

namespace {

using testsupport::readNative;
using testsupport::writeNative;

std::string padded(std::string text, size_t width, char fill) {
    text.resize(width, fill);
    return text;
}

// Client 1's log as the builder writes it, after the mark, and as version 16
// writes it back (an empty second date reads "mm/dd/yy").
std::string logRest(const std::string& secondDate) {
    return std::string(2, '\0') + "0609" + "01/01/09" + "01" + "82" + std::string(4, '\0') + secondDate +
           std::string(16, '\0');
}
const std::string kLog15 = "HVIV15" + logRest("        ");
const std::string kLog16 = "HVIV16" + logRest("mm/dd/yy");

std::string repDef(const std::string& name, const std::string& user, const std::string& ranges) {
    return padded("WGLREPDEF 01", 13, '\0') + padded(name, 9, '\0') +
           padded("Report kept as saved", 72, '\0') + padded(user, 9, '\0') + std::string(2, '\0') +
           "       \r\n" + "Title Trial balance\r\n" + ranges;
}

struct GLFile {
    const char* base;
    FileDefObj& (*def)();
    const char* title;
    const char* result;  // the line of the comparison's result
};

template <class Def, Def& (*Get)()>
FileDefObj& as() {
    return Get();
}

// Files with an account number are copied record by record; the two without
// one only take the new definition.
constexpr const char* kCopied = "   --- Data changed ---";
constexpr const char* kRestamped = "   --- File definition changed ---";
const GLFile kFiles[] = {
    {"k9accrul", &as<GLAccrualFileDefObj, glAccrualFileDef>, "Accrual Posting", kCopied},
    {"k9dept", &as<DeptFileDefObj, deptFileDef>, "Department", kRestamped},
    {"k9jnldep", &as<JrnlDepFileDefObj, jrnlDepFileDef>, "Deposit", kCopied},
    {"k9jrmstr", &as<JrnlNameFileDefObj, jrnlNameFileDef>, "Journal Master", kRestamped},
    {"k9mstr", &as<AccountFileDefObj, accountFileDef>, "KDR Account", kCopied},
    {"k9recur", &as<RecurFileDefObj, recurFileDef>, "Recurring Entry", kCopied},
    {"k9trans", &as<JournalFileDefObj, journalFileDef>, "Journal", kCopied},
    {"k9verif", &as<JrnlVerifFileDefObj, jrnlVerifFileDef>, "Journal Verification", kCopied},
};

class GLConvTest : public ledgertest::LedgerRulesTest {
protected:
    v15::Written buildLedger() {
        v15::Options options;
        options.systems = {"General Ledger"};
        return build(options);
    }
    void convertLedger() {
        GLConvManager manager(nullptr, &log());
        manager.convert();
    }
};

TEST_F(GLConvTest, EveryClientIsConvertedAndStampedLast) {
    const v15::Written written = buildLedger();
    const std::string log3 = readNative(native("gl03/k9log.dat"));
    const std::string client3Account = readNative(native("gl03/k9mstr.dat"));
    convertLedger();

    for (const GLFile& f : kFiles) expectConverted(written, std::string("gl01\\") + f.base, f.def());

    // The report configuration: the number, the digit, the text in 267.
    EXPECT_EQ(readNative(native("gl01/K9ASCCFG.DAT")),
              "123" + padded("Balance sheet by department", 267, ' '));
    EXPECT_EQ(readNative(native("gl01/K9PENCFG.DAT")), std::string(100, 'P'));
    EXPECT_EQ(readNative(native("HVV15OLD/gl01/K9ASCCFG.DAT")),
              padded("Balance sheet by department", 60, ' ') + "123" + std::string(57, ' '));
    // The range to the old highest account reaches the new one; the
    // definition saved without a user carries the converting user's id.
    EXPECT_EQ(
        readNative(native("gl01/BAL.gld")),
        repDef("BAL", "MIGRAT16",
               "AcctDept:BegAcctNo KEY  92       100.00\r\nAcctDept:EndAcctNo KEY  92    999999.99\r\n"));
    EXPECT_EQ(readNative(native("gl01/LONGNAME9.gld")), written.flat.at("gl01\\LONGNAME9.gld"));
    EXPECT_EQ(readNative(native("gl01/k9log.dat")), kLog16);
    EXPECT_FALSE(exists("gl02"));
    EXPECT_EQ(readNative(native("gl03/k9log.dat")), log3);
    EXPECT_EQ(readNative(native("gl03/k9mstr.dat")), client3Account);

    std::vector<std::string> expected;
    for (const GLFile& f : kFiles) {
        expected.push_back(std::string(f.title) + " (gl01\\" + f.base + "):");
        expected.push_back(f.result);
    }
    expected.push_back(
        "   Report definition gl01\\LONGNAME9.gld was left as it is: it is not a report definition of this "
        "program.");
    expected.push_back("Client 1 Complete");
    expected.push_back("");
    expected.push_back("*** KDR data for KDR client 3 has already been converted. ***");
    EXPECT_EQ(logLines(), expected);

    // A second run changes nothing.
    const auto before = snapshot();
    freshLog();
    convertLedger();
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
