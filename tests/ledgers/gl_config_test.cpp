// The general ledger's settings files over real files: the bytes of
// "k9config.dat" and "k9log.dat", and what their readers load into the ledger
// globals, with every failure's message and answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl_fixtures.h"
#include "ledgers/glconfig.h"
#include "records/idflds.h"

namespace {

using namespace ledgertest;

// Builds settings files from known bytes, lets the record objects or the two loading functions
// read them, and compares the bytes written back, the ledger globals, the answers and the
// messages. Files and globals outlast a table's case, so cases replace the file and plant values
// in the globals before loading. The log is looked up in the folder named by the global
// clientPath. A day number of 0 becomes an empty text, which lets a table ask for an unset date.
std::string dateText(int32_t dayNumber) {
    if (dayNumber == 0) return "";
    DateFld d;
    d.setDayNumber(dayNumber);
    return d.getDateStr();
}

using GLConfigTest = LedgerFolderTest;

TEST_F(GLConfigTest, TheConfigurationIsWrittenAsExactlyItsTwoLines) {
    // The 200 bytes of tail must be gone afterwards, which a write over the old bytes without
    // shortening the file would not achieve.
    putFile("k9config.dat", "HVIV15\r\nN,N,N\r\n" + std::string(200, 'x'));
    {
        GLCustomFileObj file(0x1000);
        file.readRecord();
        // The record object accepts the old mark; refusing version 15 is left to
        // readGLCustomFile(). The mark is not set here, yet the write below must put HVIV16 in the
        // file.
        EXPECT_EQ(file.rec()->mark, "HVIV15");
        file.rec()->sw1 = true;
        file.rec()->sw2 = false;
        file.rec()->sw3 = true;
        file.writeRecord();
    }
    EXPECT_EQ(fileBytes("k9config.dat"), "HVIV16\r\nY,N,Y\r\n");
}

TEST_F(GLConfigTest, TheConfigurationReaderLoadsOnlyConvertedSwitches) {
    struct Case {
        const char* name;
        const char* bytes;  // null: no file
        // 0 means loaded, 1 refused with the old-data message, -1 nothing to read, which covers
        // both a missing and an empty file.
        int answer;
        bool message;
        bool sw1 = false, sw2 = false, sw3 = false;  // loaded when the answer is 0
    };
    const Case cases[] = {
        {"converted", "HVIV16\r\nY,N,Y\r\n", 0, false, true, false, true},
        {"later mark", "HVIV16A\r\nN,Y,Y\r\n", 0, false, false, true, true},
        {"no final line end", "HVIV16\r\nN,N,Y", 0, false, false, false, true},
        {"version 15", "HVIV15\r\nY,Y,Y\r\n", 1, true},
        {"too short to read", "HVIV16\r\n", 1, true},
        {"empty", "", -1, false},
        {"missing", nullptr, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(native("k9config.dat"));
        if (c.bytes) putFile("k9config.dat", c.bytes);
        GlobalVarsGL& gl = globalsGL();
        // Planted so that the first case must turn all three round and a refused file can be seen
        // to leave them as they are.
        gl.customSw1 = gl.customSw3 = false;
        gl.customSw2 = true;
        const size_t before = shown().size();
        EXPECT_EQ(readGLCustomFile(), c.answer);
        const std::vector<std::string> now = shown();
        if (c.message) {
            ASSERT_EQ(now.size(), before + 1);
            EXPECT_EQ(now.back(), GL_OLD_DATA_MESSAGE);
        } else {
            EXPECT_EQ(now.size(), before);
        }
        if (c.answer == 0) {
            EXPECT_EQ(gl.customSw1, c.sw1);
            EXPECT_EQ(gl.customSw2, c.sw2);
            EXPECT_EQ(gl.customSw3, c.sw3);
        } else {
            EXPECT_FALSE(gl.customSw1);
            EXPECT_TRUE(gl.customSw2);
            EXPECT_FALSE(gl.customSw3);
        }
        // Reading must not create a missing file, nor remove one it refuses.
        EXPECT_EQ(std::filesystem::exists(native("k9config.dat")), c.bytes != nullptr);
    }
}

class GLLogTest : public LedgerFolderTest {
protected:
    void SetUp() override {
        LedgerFolderTest::SetUp();
        std::filesystem::create_directories(native("gl1"));
        globalsGL().clientPath = "gl1\\";
    }
    // A log record built from the layout.
    static std::string logBytes(const std::string& mark, const char* month, const char* year,
                                const char* fiscal, const char* format, int32_t retained) {
        // The offsets are 0 mark, 6 two bytes the record does not own, 8 month, 10 year, 12 first
        // date, 20 fiscal month, 22 format, 24 retained number, 28 second date and 36 four 4-byte
        // numbers, 52 bytes in all. Month, year, fiscal and format must be two characters each, or
        // what follows shifts.
        std::string b = padded(mark, 6) + std::string("\x05\x06", 2) + month + year + padded("01/15/11", 8) +
                        fiscal + format + std::string(4, '\0') + padded("mm/dd/yy", 8) +
                        std::string(16, '\0');
        putNumber(b, 24, retained);
        return b;
    }
};

TEST_F(GLLogTest, TheLogRecordKeepsItsLayoutAndTheBytesItDoesNotOwn) {
    putFile("gl1/k9log.dat", logBytes("HVIV15", "03", "11", "07", "62", 12));
    {
        GLLogFileObj file(0x1000);
        file.readRecord();
        GLLogRecObj& r = *file.rec();
        EXPECT_EQ(r.mark, "HVIV15");
        EXPECT_EQ(r.periodMonth, 3);
        EXPECT_EQ(r.periodYear, 11);
        EXPECT_EQ(r.date1.getDateStr(), "01/15/11");
        EXPECT_TRUE(r.date2.isEmpty());
        EXPECT_EQ(r.fiscalStartMonth, 7);
        EXPECT_DOUBLE_EQ(r.acctFormat, 6.2);
        EXPECT_EQ(r.retainedSeqNo, 12);
        r.mark = GL_VERSION_MARK;
        // Month 0 and year -1 are written as the letters MM and YY. The year needs -1 because 0 is
        // a real year, 2000.
        r.periodMonth = 0;
        r.periodYear = -1;
        r.acctFormat = 8.2;
        // Four different bytes, so a wrong byte order or offset shows.
        r.retainedSeqNo = 0x01020304;
        r.values[0] = 1;
        r.values[3] = -2;
        r.date2.setDateFromInts(12, 31, 10);
        file.writeRecord();
    }
    std::string want = "HVIV16" + std::string("\x05\x06", 2) + "MMYY" + "01/15/11" + "07" + "82" +
                       std::string(4, '\0') + "12/31/10" + std::string(16, '\0');
    putNumber(want, 24, int32_t(0x01020304));
    putNumber(want, 36, int32_t(1));
    putNumber(want, 48, int32_t(-2));
    EXPECT_EQ(fileBytes("gl1/k9log.dat"), want);
}

TEST_F(GLLogTest, TheLogSetsThePeriodFiscalYearsAndAccountFormat) {
    struct Case {
        const char *month, *year, *fiscal, *format;
        std::string periodStart, periodEnd;
        int32_t periodIndex;
        std::string fiscalYear, priorYear, secondPriorYear;
        // The first digit of the stored format gives way to 9. With 82 the mask is 9.2, leaving 9
        // - 2 decimals - 1 for the point = 6 main digits and a factor of 100, while the old count
        // keeps the width 8: 8 - 2 - 1 = 5. Without decimals no place goes to the point, so 60
        // gives 9 and 6.
        double acctFormat;
        int32_t decimals, mainDigits;
        double factor;
        int32_t oldMain, oldDecimals;
    };
    // The current period is the month after the log's: 03/11 gives April 2011, and from a July
    // start its index is (4 - 7 + 12) % 12 = 9. Years 99 and 00 mean 1999 and 2000, so 12/99 runs
    // over into January 2000, and February 2000 ends on the 29th.
    const Case cases[] = {
        {"03", "11", "07", "82", "04/01/11", "04/30/11", 9, "07/01/10", "07/01/09", "07/01/08", 9.2, 2, 6,
         100, 5, 2},
        {"12", "99", "07", "60", "01/01/00", "01/31/00", 6, "07/01/99", "07/01/98", "07/01/97", 9.0, 0, 9, 1,
         6, 0},
        {"01", "00", "01", "93", "02/01/00", "02/29/00", 1, "01/01/00", "01/01/99", "01/01/98", 9.3, 3, 5,
         1000, 5, 3},
        {"MM", "YY", "04", "82", "", "", 0, "", "", "", 9.2, 2, 6, 100, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.month) + "/" + c.year);
        putFile("gl1/k9log.dat", logBytes("HVIV16", c.month, c.year, c.fiscal, c.format, 31));
        GlobalVarsGL& gl = globalsGL();
        // With MM and YY in the log the loader has to clear these itself; the planted 1 and 5
        // would show if it did not.
        gl.periodStart = gl.fiscalYearStart = gl.priorYearStart = gl.secondPriorYearStart = 1;
        gl.periodIndex = 5;
        gl.extra1 = gl.extra2 = 0;
        // Here 1 is success and 0 failure, unlike readGLCustomFile(), where 0 is success.
        ASSERT_EQ(readGLLogFile(false), 1);
        EXPECT_EQ(gl.fiscalStartMonth, std::atoi(c.fiscal));
        EXPECT_EQ(dateText(gl.periodStart), c.periodStart);
        if (!c.periodEnd.empty()) {
            EXPECT_EQ(dateText(gl.periodEnd), c.periodEnd);
        }
        EXPECT_EQ(gl.periodIndex, c.periodIndex);
        EXPECT_EQ(dateText(gl.fiscalYearStart), c.fiscalYear);
        EXPECT_EQ(dateText(gl.priorYearStart), c.priorYear);
        EXPECT_EQ(dateText(gl.secondPriorYearStart), c.secondPriorYear);
        EXPECT_EQ(gl.retainedSeqNo, 31);
        EXPECT_DOUBLE_EQ(gl.acctFormat, c.acctFormat);
        EXPECT_EQ(gl.acctDecimals, c.decimals);
        EXPECT_EQ(gl.acctDigits, 9);
        EXPECT_EQ(gl.acctMainDigits, c.mainDigits);
        EXPECT_DOUBLE_EQ(gl.acctFactor, c.factor);
        EXPECT_EQ(gvOldAcctMainDigits, c.oldMain);
        EXPECT_EQ(gvOldAcctDecimals, c.oldDecimals);
        EXPECT_DOUBLE_EQ(GLAccountFld::staticMask().mask, c.acctFormat);
        EXPECT_DOUBLE_EQ(KDRAccountObject_Old::staticMask().mask, c.acctFormat);
        EXPECT_EQ(gl.extra1, 30);
        EXPECT_EQ(gl.extra2, 99);
    }
    EXPECT_TRUE(shown().empty());
}

// The conversion's form also loads a log still marked version 15 (its layout
// is the same); any other mark is refused by it as by the plain form.
TEST_F(GLLogTest, TheConversionFormLoadsAVersion15Log) {
    const struct {
        const char* mark;
        int plain, conversion;
    } cases[] = {{"HVIV15", 0, 1}, {"HVIV16", 1, 1}, {"HVIV14", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mark);
        putFile("gl1/k9log.dat", logBytes(c.mark, "03", "11", "07", "82", 31));
        GlobalVarsGL& gl = globalsGL();
        gl.clientPath = "gl1\\";
        EXPECT_EQ(readGLLogFile(true), c.plain);
        // Cleared because the plain call has just loaded the HVIV16 log, and its values would pass
        // for the second call's.
        gl.retainedSeqNo = 0;
        gl.acctFormat = 0;
        EXPECT_EQ(readGLLogFile(true, true), c.conversion);
        EXPECT_EQ(gl.retainedSeqNo, c.conversion ? 31 : 0);
        EXPECT_DOUBLE_EQ(gl.acctFormat, c.conversion ? 9.2 : 0.0);
    }
}

TEST_F(GLLogTest, ALogThatCannotBeLoadedChangesNoGlobal) {
    struct Case {
        const char* name;
        std::string folder;
        const char* bytes;  // null: no log
        bool quiet;
        std::string message;  // "" for none
    };
    // The quiet flag silences a missing or empty log but not one that is found and invalid: the
    // version 15 case is quiet and still expects its message.
    const Case cases[] = {
        {"missing log", "gl1\\", nullptr, false, "KDR Log file is missing. (gl1\\k9log.dat)"},
        {"missing log, quiet", "gl1\\", nullptr, true, ""},
        {"missing folder", "nowhere\\", nullptr, false,
         "Path: nowhere\\ does not exist or you have insufficient permissions."},
        {"empty log", "gl1\\", "", false, "KDR Log file is missing."},
        {"empty log, quiet", "gl1\\", "", true, ""},
        {"version 15", "gl1\\", "HVIV15", true, "Invalid KDR Log file."},
        {"too short to read", "gl1\\", "HVIV16", false, "Invalid KDR Log file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(native("gl1/k9log.dat"));
        if (c.bytes) {
            std::string bytes = c.bytes;
            // The table's HVIV15 is short for a full record with that mark, while HVIV16 is
            // written as just its six bytes and so is too short.
            if (bytes == "HVIV15") bytes = logBytes("HVIV15", "03", "11", "07", "82", 4);
            putFile("gl1/k9log.dat", bytes);
        }
        GlobalVarsGL& gl = globalsGL();
        gl.clientPath = c.folder;
        gl.fiscalStartMonth = 11;
        gl.retainedSeqNo = 77;
        gl.acctFormat = 5.5;
        gl.periodIndex = 3;
        const size_t before = ui_.messages().size();
        EXPECT_EQ(readGLLogFile(c.quiet), 0);
        const auto now = ui_.messages();
        if (c.message.empty()) {
            EXPECT_EQ(now.size(), before);
        } else {
            ASSERT_EQ(now.size(), before + 1);
            EXPECT_EQ(now.back().text, c.message);
        }
        EXPECT_EQ(gl.fiscalStartMonth, 11);
        EXPECT_EQ(gl.retainedSeqNo, 77);
        EXPECT_DOUBLE_EQ(gl.acctFormat, 5.5);
        EXPECT_EQ(gl.periodIndex, 3);
    }
    // Looking for the log must not create the folder it names.
    EXPECT_FALSE(std::filesystem::exists(native("nowhere")));
}

}  // namespace
