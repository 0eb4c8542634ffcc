/*
 * Covers the error table, the reports of failed assertions, the forms of an error number, the
 * built-in handler and the system error texts. A code leads to a table row, and the row's flags
 * decide which further numbers are shown with it. Assertions are caught by a recording handler,
 * while the built-in handler is run in a forked child because it ends the process. The installed
 * handler is shared by the whole process, so a test that depends on one installs it first.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "support/recording_handler.h"
#include "runtime/errtable.h"
#include "runtime/errtext.h"
#include "runtime/trace.h"

namespace {

TEST(ErrorTable, LookupTable) {
    struct Case {
        int code;
        const char* name;
        uint32_t flags;
        const char* message;
    };
    // The flags tell rows of the same name apart: FILE_OPEN is 0x2000 for code 1020 and 0x2040 for
    // 1310, where the added 0x40 is the bit that ERRF_ISAM tests.
    const Case cases[] = {
        {0, "UNKNOWN_ERR", 0, ""},
        {1020, "FILE_OPEN", 0x2000, "Error Opening File"},
        {1070, "FILE_LOCK_TIMEOUT", 0x2000, "File Lock Timeout"},
        {1385, "FILE_LOCK_TIMOUT", 0x2040, "File Lock Timeout"},
        {1310, "FILE_OPEN", 0x2040, "Error Opening File"},
        {1500, "DLL_CORRUPTED", 0, "Possible Corrupt Dll File"},
        {1510, "RESTORE_DATA", 0x1000, "Unable to restore data files"},
        {2005, "CONSISTENCY_CHK", 0x1000, "Consistency Check Failure"},
        {2013, "ASSERT", 0x5400, "Assertion Failed!"},
        {2015, "ASSERT", 0x5400, "Assertion Failed!"},
        {3001, "ACCESS_VIOLATION", 0x9000, "Access Violation"},
        {3110, "EARLY_RETURN", 0x1080, "Early Return"},
        {5001, "ME_SYMNOTFOUND", 0x1000, "Symbol Type Mismatch"},
        {5220, "ERR_TRANS_TIMEOUT", 0, "HVI Davarore Transaction Time-Out Error"},
        // No row of their own: row 0.
        {5203, "UNKNOWN_ERR", 0, ""},
        {-1, "UNKNOWN_ERR", 0, ""},
        {99999, "UNKNOWN_ERR", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const ErrorTableEntry* row = getErrorTableEntry(c.code);
        // The lookup gives a row even for an unknown code, so callers can use the result without a
        // null check but must compare its code to notice the fallback to row 0.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(row->flags, c.flags);
        EXPECT_STREQ(row->message, c.message);
    }
}

// A named code that is not its row's number would report another error.
TEST(ErrorTable, NamedCodesAreTheRowsOfTheirNames) {
    struct Case {
        int code;
        const char* name;
        bool isam;
    };
    const Case cases[] = {
        {hverr::FILE_OPEN, "FILE_OPEN", false},
        {hverr::ISAM_FILE_OPEN, "FILE_OPEN", true},
        {hverr::FILE_CLOSE, "FILE_CLOSE", false},
        {hverr::ISAM_FILE_CLOSE, "FILE_CLOSE", true},
        {hverr::FILE_READ, "FILE_READ", false},
        {hverr::ISAM_FILE_READ, "FILE_READ", true},
        {hverr::FILE_WRITE, "FILE_WRITE", false},
        {hverr::ISAM_FILE_WRITE, "FILE_WRITE", true},
        {hverr::FILE_LOCK_ERR, "FILE_LOCK_ERR", false},
        {hverr::ISAM_FILE_LOCK_ERR, "FILE_LOCK_ERR", true},
        {hverr::FILE_LOCK_TIMEOUT, "FILE_LOCK_TIMEOUT", false},
        {hverr::ISAM_FILE_LOCK_TIMEOUT, "FILE_LOCK_TIMOUT", true},
        {hverr::FILE_IDXVAL, "FILE_IDXVAL", false},
        {hverr::FILE_SIZE, "FILE_SIZE", false},
        {hverr::FILE_ACCESS, "FILE_ACCESS", false},
        {hverr::FILE_TEMP, "FILE_TEMP", false},
        {hverr::FILE_MOVE, "FILE_MOVE", false},
        {hverr::FILE_SET_EOF, "FILE_SET_EOF", false},
        {hverr::FILE_UNLOCK_ERR, "FILE_UNLOCK_ERR", false},
        {hverr::FILE_EOF, "FILE_EOF", false},
        {hverr::FILE_SEEK, "FILE_SEEK", false},
        {hverr::FILE_REMOVE, "FILE_REMOVE", false},
        {hverr::FILE_GET_TIME, "FILE_GET_TIME", false},
        {hverr::BAD_TEMP_PATH, "BAD_TEMP_PATH", false},
        {hverr::BAD_CWD, "BAD_CWD", false},
        {hverr::DB_CLOSE, "DB_CLOSE", true},
        {hverr::FILE_CREATE, "FILE_CREATE", true},
        {hverr::FILE_ADD, "FILE_ADD", true},
        {hverr::FILE_DELETE, "FILE_DELETE", true},
        {hverr::FILE_TXN_ERR, "FILE_TXN_ERR", true},
        {hverr::FILE_SEARCH, "FILE_SEARCH", true},
        {hverr::FILE_STEP, "FILE_STEP", true},
        {hverr::FILE_COUNT, "FILE_COUNT", true},
        {hverr::GET_KEY, "GET_KEY", true},
        {hverr::FILE_SETS, "FILE_SETS", true},
        {hverr::REBUILD, "REBUILD", true},
        {hverr::READ_RES, "READ_RES", true},
        {hverr::UPDATE_RES, "UPDATE_RES", true},
        {hverr::CONSISTENCY_CHK, "CONSISTENCY_CHK", false},
        {hverr::ASSERT, "ASSERT", false},
        {hverr::ASSERT_LOCK, "ASSERT", false},
        {hverr::ASSERT_LAST, "ASSERT", false},
        {hverr::OFFLINE_FILES, "OFFLINE_FILES", false},
        {hverr::CTDLL_FAILURE, "CTDLL_FAILURE", false},
        {hverr::INITISAM, "INITISAM", true},
        {hverr::TRANSACTION_ERR, "TRANSACTION_ERR", true},
        {hverr::PROGRAM_EXCEPTION, "PROGRAM_EXCEPTION", false},
        {hverr::ACCESS_VIOLATION, "ACCESS_VIOLATION", false},
        {hverr::ERR_TRANS_TIMEOUT, "ERR_TRANS_TIMEOUT", false},
    };
    std::set<int> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Two constants with the same number would both find a row, so repeated codes are caught
        // here.
        EXPECT_TRUE(seen.insert(c.code).second);
        const ErrorTableEntry* row = getErrorTableEntry(c.code);
        // Without this check a constant that has no row would only show up as the name of row 0.
        EXPECT_EQ(row->code, c.code);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ((row->flags & ERRF_ISAM) != 0, c.isam);
    }
    // The three assertion rows share one name, so the table above cannot tell whether two of them
    // are swapped; these lines pin their order.
    EXPECT_EQ(hverr::ASSERT_LOCK, hverr::ASSERT + 1);
    EXPECT_EQ(hverr::ASSERT_LAST, hverr::ASSERT + 2);
}

TEST(ErrorTable, HasNinetyThreeUniqueOrderedRowsAndTheIsamRangeFlags) {
    std::set<int> codes;
    int rows = 0;
    int previous = -1;
    // The table ends at a row whose name is null. Starting previous at -1 lets row 0 pass the
    // check for rising codes.
    for (const ErrorTableEntry* r = errorTableRows(); r->name; ++r, ++rows) {
        EXPECT_TRUE(codes.insert(r->code).second) << r->code;
        EXPECT_GT(r->code, previous);
        previous = r->code;
        // Codes 1500 and 1510 lie inside the range but are not ISAM errors; their flags are 0 and
        // 0x1000.
        if (r->code >= 1300 && r->code <= 1660 && r->code != 1500 && r->code != 1510) {
            EXPECT_EQ(r->flags, 0x2040u) << r->code;
        }
    }
    EXPECT_EQ(rows, 93);
}

TEST(Assertions, ReportCode2005WithLineAndExpression) {
    testsupport::InstalledRecordingHandler h;
    // The answer 5 is IDIGNORE, so the caller carries on after the report. The line number and the
    // expression travel in the message, while the location stays 0.
    EXPECT_EQ(assertFailed(2005, "p != nullptr\nsecond", ".\\hvstring", 120), 5);
    ASSERT_EQ(h.reports.size(), 1u);
    EXPECT_EQ(h.reports[0].code, 2005);
    EXPECT_EQ(h.reports[0].location, 0);
    EXPECT_EQ(h.reports[0].message, "Line Number: 120\nFailed Expression: p != nullptr\nsecond");
    EXPECT_TRUE(h.reports[0].interactive);
    EXPECT_EQ(h.reports[0].source, ".\\hvstring");

    const char* p = "x";
    // A condition that holds must report nothing; the count is still 1, from the direct call
    // above.
    HV_ASSERT(p != nullptr);
    EXPECT_EQ(h.reports.size(), 1u);
    p = nullptr;
    HV_ASSERT(p != nullptr);
    ASSERT_EQ(h.reports.size(), 2u);
    // The message also holds this line's number, so only the part with the expression is searched
    // for and the test survives edits above it.
    EXPECT_NE(h.reports[1].message.find("Failed Expression: p != nullptr"), std::string::npos);
    EXPECT_NE(h.reports[1].source.find("errors_test.cpp"), std::string::npos);
}

TEST(ErrorNumber, Forms) {
    struct Case {
        uint32_t flags;
        int code, location, isam, uerr;
        uint32_t win, exc;
        const char* number;
        const char* attrs;
    };
    // The flags pick the parts. With 0x2000 the Windows error is added, and with 0x40 the ISAM
    // error goes before it, even when the numbers are 0. With 0x9000 the exception code takes the
    // place of the Windows error, in hex. With 0x1000 alone the number stops after the location,
    // although a Windows error of 2 was passed.
    const Case cases[] = {
        {0x2000, 1020, 5, 99999, 99999, 2, 0, "1020-5-2", "HVI=\"1020\" Location=\"5\" Windows=\"2\""},
        {0x9000, 3001, 0, 99999, 99999, 5, 0xC0000005, "3001-0-C0000005",
         "HVI=\"3001\" Location=\"0\" Windows=\"C0000005\""},
        {0x2040, 1340, 0, 2, 0, 0, 0, "1340-0-2-0", "HVI=\"1340\" Location=\"0\" Ctree=\"2\" Windows=\"0\""},
        // The ISAM part falls back to uerr when the ISAM error is 0.
        {0x2040, 1310, 3, 0, 12, 2, 0, "1310-3-12-2",
         "HVI=\"1310\" Location=\"3\" Ctree=\"12\" Windows=\"2\""},
        {0x1000, 2005, 0, 99999, 99999, 2, 0, "2005-0", "HVI=\"2005\" Location=\"0\""},
    };
    for (const Case& c : cases) {
        std::string number, attrs;
        errorHandlerBuildErrNo(number, attrs, c.flags, c.code, c.location, c.isam, c.uerr, c.win, c.exc);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(attrs, c.attrs);
    }
}

TEST(ErrorHandler, BuiltInHandlerEndsTheProcessWithTheLowBitsOfTheCode) {
    struct Case {
        int code;
        int status;
    };
    // The exit status keeps the low 8 bits: 1020 gives 252 and 2005 gives 213. For 2048 those bits
    // are 0, which would read as success, so the status becomes 1.
    for (Case c : {Case{1020, 1020 & 0xFF}, Case{2048, 1}, Case{2005, 2005 & 0xFF}}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setFatalErrorHandler(nullptr);
            std::freopen("/dev/null", "w", stderr);
            TraceFrame f("Child::fail");
            errorHandlerBase(c.code, 1, "boom", true);
            // If the handler did return, the child would end with 0 and the comparison in the
            // parent would fail. _exit also keeps the child from running the test program's own
            // clean-up.
            _exit(0);  // never reached
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status, so this must hold before the status is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.code;
    }
    EXPECT_EQ(fatalExitStatus(0), 1);
    EXPECT_EQ(fatalExitStatus(256), 1);
}

TEST(ErrorHandler, BuiltInHandlerAnswersSoftAssertionsWithIgnore) {
    setFatalErrorHandler(nullptr);
    // These calls run in the test process itself: if one of the three codes ended the process, as
    // 2005 does above, the whole test run would stop here.
    for (int code : {2013, 2014, 2015}) EXPECT_EQ(errorHandlerBase(code, 0, "soft", false), 5);
}

TEST(ErrorText, WindowsAndComForms) {
    // The second argument puts the number in front of the text.
    EXPECT_EQ(getErrorString(2, true), "(2) The system cannot find the file specified.");
    EXPECT_EQ(getErrorString(2, false), "The system cannot find the file specified.");
    // E_FAIL is also MAPI_E_CALL_FAILED: the MAPI name leads the system text.
    EXPECT_EQ(getErrorString(0x80004005u, true, false, true),
              "(0x80004005) MAPI_E_CALL_FAILED: Unspecified error");
    // For a number without a text, the fourth argument switches it to hex, 987654 being 0xF1206,
    // and the third asks for an empty string in place of the message.
    EXPECT_EQ(getErrorString(987654, false), "Unknown error: 987654");
    EXPECT_EQ(getErrorString(987654, false, false, true), "Unknown error: 0xF1206");
    EXPECT_EQ(getErrorString(987654, false, true), "");
    // The last error is set directly before it is read, since other calls in between could change
    // it.
    platform::setLastError(0);
    EXPECT_EQ(getLastErrorString(false), "The operation completed successfully.");
}

}  // namespace
