// The payables log and configuration files byte for byte, and the two loaders
// that check their marks and fill the payables globals and vendor formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ap_fixtures.h"
#include "billing/custom.h"
#include "ledgers/apconfig.h"
#include "records/dateflds.h"
#include "records/idflds.h"

namespace {

using aptest::PayablesFolderTest;

// Expected word for word from the configuration loader for a file marked HVIV15, including the two
// blanks between the sentences.
constexpr const char* kOldMarkMessage =
    "VYB version 16 will only operate with data that has been converted to version 16 format.  Conversion "
    "program(s) must be run before continuing.";

std::string spaces(size_t n) { return std::string(n, ' '); }

class APFlatFileTest : public PayablesFolderTest {
protected:
    // Copies the texts of the messages shown so far, the latest at the back.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& m : ui_.messages()) out.push_back(m.text);
        return out;
    }
};

TEST_F(APFlatFileTest, TheLogIsWrittenByteForByteAndReadBackIntoTheGlobals) {
    {
        APLogFileObj log(0x1000);
        APLogRecObj& r = *log.rec();
        r.versionMark = "HVIV15";  // the mark written is always the version-16 one
        r.logDates[0].setDateFromInts(1, 2, 3);
        r.logDates[1].setDateFromInts(12, 31, 99);
        r.logDates[3].setDateFromInts(7, 4, 69);
        r.logFlag = true;
        log.writeRecord();
    }
    // The 128 bytes are the mark padded to 8, dates 0 and 1, the flag, dates 2 to 6 and 77 blanks:
    // 8 + 12 + 1 + 30 + 77. The flag therefore sits between the second and third date, and a date
    // that was not set is written as the letters mmddyy.
    const std::string want = "HVIV16" + spaces(2) + "010203" + "123199" + "Y" + "mmddyy" + "070469" +
                             "mmddyy" + "mmddyy" + "mmddyy" + spaces(77);
    ASSERT_EQ(want.size(), 128u);
    EXPECT_EQ(fileBytes("q9log.dat"), want);

    // The loader runs after the scope above has ended the writing object. It answers 1 for a log
    // it accepts and 0 for one it refuses.
    EXPECT_EQ(readAPLogFile(), 1);
    const GlobalVarsAP& ap = globalsAP();
    EXPECT_EQ(DateFld(ap.logDates[0]).getDateStr4(), "01/02/2003");
    EXPECT_EQ(DateFld(ap.logDates[1]).getDateStr4(), "12/31/1999");
    EXPECT_EQ(ap.logDates[2], 0);
    // Two-digit years below 70 are this century's.
    EXPECT_EQ(DateFld(ap.logDates[3]).getDateStr4(), "07/04/2069");
    for (int i : {4, 5, 6}) EXPECT_EQ(ap.logDates[i], 0) << i;
    EXPECT_TRUE(ap.logFlag);
    EXPECT_TRUE(shown().empty());
}

TEST_F(APFlatFileTest, ALogOfEmptyDatesIsWrittenAsLettersAndReadsBackEmpty) {
    {
        APLogFileObj log(0x1000);
        log.writeRecord();
    }
    std::string want = "HVIV16  mmddyymmddyyNmmddyymmddyymmddyymmddyymmddyy" + spaces(77);
    EXPECT_EQ(fileBytes("q9log.dat"), want);
    // Wrong values go in first, so the zeros and the false found afterwards must come from the
    // loader.
    for (int& d : globalsAP().logDates) d = 12345;
    globalsAP().logFlag = true;
    EXPECT_EQ(readAPLogFile(), 1);
    for (int d : globalsAP().logDates) EXPECT_EQ(d, 0);
    EXPECT_FALSE(globalsAP().logFlag);
}

TEST_F(APFlatFileTest, AMissingShortOrForeignLogIsRefusedWithItsMessage) {
    const struct {
        const char* what;
        const char* bytes;  // null: no file
        const char* message;
    } cases[] = {
        {"missing", nullptr, "VYB Log file is missing."},
        {"short", "HVIV16  0", "Invalid VYB Log file."},
        {"old mark", "HVIV15  010203010203N", "Invalid VYB Log file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file, so nothing from the case before can stand in for it.
        std::remove(native("q9log.dat").c_str());
        if (c.bytes) putFile("q9log.dat", c.bytes);
        // A recognisable value that a refused log must leave in place.
        globalsAP().logDates[0] = 777;
        // Messages add up over the cases, so the new one is told by the count before the call.
        const size_t before = shown().size();
        EXPECT_EQ(readAPLogFile(), 0);
        ASSERT_EQ(shown().size(), before + 1);
        EXPECT_EQ(shown().back(), c.message);
        EXPECT_EQ(globalsAP().logDates[0], 777);
        if (c.bytes) {
            // A refused file stays byte for byte as it was, neither padded nor given a new mark.
            EXPECT_EQ(fileBytes("q9log.dat"), c.bytes);
        }
    }
}

// The wizard's rewrite: a version-15 text (no account format on value line 4,
// numbers with leading zeros) read and written back as the version-16 text,
// which is shorter, so nothing of the old text may be left after it.
TEST_F(APFlatFileTest, AVersion15ConfigurationIsWrittenBackAsTheVersion16Text) {
    const std::string v15 =
        "HVIV15\r\n0090,0060,0030,0000,-0030\r\n82,N,Y,N,N\r\nY,X\r\nN,0001,N,D,E,0,C,Y\r\n0007,Y\r\n";
    putFile("q9config.dat", v15);
    {
        APConfigFileObj file(0x1000);
        file.readRecord();
        const APConfigRecObj& r = *file.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_EQ(r.periods, (std::array<int16_t, 5>{90, 60, 30, 0, -30}));
        // The text holds formats without their point: 82 is read as 82 / 10 = 8.2 and written back
        // as 82.
        EXPECT_DOUBLE_EQ(r.vendorFormat, 8.2);
        EXPECT_EQ(r.optionFlags, (std::array<bool, 4>{false, true, false, false}));
        EXPECT_TRUE(r.billingLinkSw);
        EXPECT_EQ(r.line3Code, 'X');
        EXPECT_FALSE(r.glLinkSw);
        EXPECT_EQ(r.glClientNo, 1);
        EXPECT_EQ(r.line4Codes, (std::array<char, 4>{'D', 'E', '0', 'C'}));
        EXPECT_TRUE(r.line4Flag2);
        // The version-15 line has no ninth value, so the record takes 9.2, which the rewrite adds
        // as 92.
        EXPECT_DOUBLE_EQ(r.glAccountFormat, 9.2);
        EXPECT_EQ(r.line5Number, 7);
        EXPECT_TRUE(r.line5Flag);
        file.writeRecord();
    }
    // The text shrinks from 80 bytes to 66: 17 leading zeros go and the three characters ",92" are
    // added. If the last 14 old bytes stayed behind, this comparison of the whole file would fail.
    EXPECT_EQ(fileBytes("q9config.dat"),
              "HVIV16\r\n90,60,30,0,-30\r\n82,N,Y,N,N\r\nY,X\r\nN,1,N,D,E,0,C,Y,92\r\n7,Y\r\n");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(APFlatFileTest, TheTwoChecksOfTheLastValuesAreReportedAndReadingGoesOn) {
    // In the first two cases the last line breaks a rule that depends on the mark: under HVIV16
    // the Q is neither Y nor N, and under HVIV15 nothing may follow the flag. The reader reports
    // it and still keeps the 4. In the third case a number ends at the first character that does
    // not fit: 2y gives 2, 8z gives 8 and so 0.8, while x, q and an empty value give 0.
    const struct {
        const char* what;
        const char* text;
        const char* expression;  // the reported check
        int16_t line5Number;
        double accountFormat;
    } cases[] = {
        {"version 16, third value not a flag",
         "HVIV16\r\n1,2,3,4,5\r\n82,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N,93\r\n4,Q\r\n",
         "val3 == \"Y\" || val3 == \"N\"", 4, 9.3},
        {"version 15, a value after the flag",
         "HVIV15\r\n1,2,3,4,5\r\n82,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N\r\n4,N,5\r\n", "val3.GetLength() == 0",
         4, 9.2},
        {"garbled numbers read as far as they go",
         "HVIV16\r\nx,2y,3,4,5\r\n8z,N,N,N,N\r\nN,N\r\nN,q,N,D,D,0,C,N,9\r\n,Y\r\n", nullptr, 0, 0.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile("q9config.dat", c.text);
        // Reports from the case before would otherwise be counted again.
        handler_.reports.clear();
        APConfigFileObj file(0x1000);
        file.readRecord();
        if (c.expression) {
            // Stops the test unless exactly one report came in, so front() below has an element to
            // return.
            ASSERT_EQ(handler_.expressions(), (std::vector<std::string>{c.expression}));
            EXPECT_EQ(handler_.reports.front().code, 2005);
        } else {
            EXPECT_TRUE(handler_.reports.empty());
            EXPECT_EQ(file.rec()->periods[0], 0);
            EXPECT_EQ(file.rec()->periods[1], 2);
            EXPECT_DOUBLE_EQ(file.rec()->vendorFormat, 0.8);
            EXPECT_EQ(file.rec()->glClientNo, 0);
        }
        EXPECT_EQ(file.rec()->line5Number, c.line5Number);
        EXPECT_DOUBLE_EQ(file.rec()->glAccountFormat, c.accountFormat);
    }
}

// Writes the billing settings file with a data-version mark.
void writeBillingSettings(const char* mark) {
    CustomFileObj file(0x1000);
    // The record gets its starting values first, and then only the mark is set, which is what the
    // loader's answer depends on when the billing link is on.
    file.rec()->initializeRecord();
    file.rec()->fldRef("SYSTEM_ID").cvtFromStr(mark);
    file.writeRecord();
}

TEST_F(APFlatFileTest, TheConfigurationLoaderTellsTheFilesApartAndSetsTheVendorFormats) {
    // The loader answers -1 for a missing or empty file, 1 with a message for the version-15 mark,
    // and 0 when all is loaded. It answers 2 when the billing link is on and the billing settings
    // carry HVIV16 instead of HVIV16A; with the link off, the same mark still gives 0. The formats
    // are set for 2 just as for 0.
    const struct {
        const char* what;
        const char* text;         // null: no file
        const char* billingMark;  // null: no billing settings file
        int answer;
        bool message;
        double vendorFormat;  // 0: the globals keep theirs
        // The loaded format is one wider than the file's. 82 becomes 9.2: nine characters with 6
        // digits, a point and 2 decimals, where the old width of 8 leaves 5 digits. 80 becomes
        // 9.0, which has no point and so 9 digits against 8. The scale is 10 to the power of the
        // decimals, 100 or 1.
        int decimals = 0, intDigits = 0, oldIntDigits = 0;
        double scale = 0;
    } cases[] = {
        {"missing", nullptr, nullptr, -1, false, 0},
        {"empty", "", nullptr, -1, false, 0},
        {"version 15", "HVIV15\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N\r\n0,N\r\n", nullptr,
         1, true, 0},
        {"8.2", "HVIV16\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N,92\r\n0,N\r\n", nullptr, 0,
         false, 9.2, 2, 6, 5, 100},
        {"8.0", "HVIV16\r\n90,60,30,0,-30\r\n80,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N,92\r\n0,N\r\n", nullptr, 0,
         false, 9.0, 0, 9, 8, 1},
        {"billing link, current billing settings",
         "HVIV16\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nY,N\r\nN,1,N,D,D,0,C,N,92\r\n0,N\r\n", "HVIV16A", 0,
         false, 9.2, 2, 6, 5, 100},
        {"billing link, billing settings at the earlier level",
         "HVIV16\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nY,N\r\nN,1,N,D,D,0,C,N,92\r\n0,N\r\n", "HVIV16", 2, false,
         9.2, 2, 6, 5, 100},
        {"earlier billing settings without the link",
         "HVIV16\r\n90,60,30,0,-30\r\n82,N,N,N,N\r\nN,N\r\nN,1,N,D,D,0,C,N,92\r\n0,N\r\n", "HVIV16", 0, false,
         9.2, 2, 6, 5, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(native("q9config.dat").c_str());
        std::remove(native("w9custom.dat").c_str());
        if (c.text) putFile("q9config.dat", c.text);
        if (c.billingMark) writeBillingSettings(c.billingMark);
        globalsAP() = GlobalVarsAP{};
        // Globals and the static mask outlive a case, so each case starts from values that none of
        // these files gives. 1.5 and 3.1 must survive a load that fails, and the factor 0.0 must
        // turn into 1.0 in one that succeeds.
        globalsAP().vendorFormat = 1.5;
        VendorFld::setStaticVars(3.1);
        globalsGL().amountFactor = 0.0;
        const size_t before = ui_.messages().size();

        EXPECT_EQ(readAPConfigFile(), c.answer);
        const auto messages = ui_.messages();
        ASSERT_EQ(messages.size() - before, c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages.back().text, kOldMarkMessage);
        }
        const GlobalVarsAP& ap = globalsAP();
        // After the answers -1 and 1 the vendor format and the mask must be as they were, and the
        // remaining checks do not apply.
        if (c.vendorFormat == 0) {
            EXPECT_DOUBLE_EQ(ap.vendorFormat, 1.5);
            EXPECT_DOUBLE_EQ(VendorFld::staticMask().mask, 3.1);
            continue;
        }
        EXPECT_DOUBLE_EQ(ap.vendorFormat, c.vendorFormat);
        EXPECT_EQ(ap.vendorWidth, 9);
        EXPECT_EQ(ap.vendorDecimals, c.decimals);
        EXPECT_EQ(ap.vendorIntDigits, c.intDigits);
        EXPECT_DOUBLE_EQ(ap.vendorScale, c.scale);
        EXPECT_EQ(oldVendorIntDigits, c.oldIntDigits);
        EXPECT_EQ(oldVendorDecimals, c.decimals);
        EXPECT_DOUBLE_EQ(VendorFld::staticMask().mask, c.vendorFormat);
        EXPECT_EQ(VendorFld::staticMask().decimals, c.decimals);
        // The old field type gets the widened mask as well, although oldVendorIntDigits is one
        // lower than the new count.
        EXPECT_DOUBLE_EQ(VendorFld_Old::staticMask().mask, c.vendorFormat);
        EXPECT_DOUBLE_EQ(globalsGL().amountFactor, 1.0);
        // The expected link flag is not in the table: it is true for a case with a billing mark
        // unless its title contains "without". A new or renamed case has to keep to this, or the
        // wrong flag is expected.
        EXPECT_EQ(ap.billingLinkSw,
                  c.billingMark != nullptr && std::string(c.what).find("without") == std::string::npos);
    }
}

TEST_F(APFlatFileTest, TheConfigurationValuesReachTheGlobals) {
    // The numbers differ from one another and the option flags alternate, so a value copied to the
    // wrong place tends to show.
    putFile("q9config.dat",
            "HVIV16\r\n91,61,31,1,-29\r\n82,Y,N,Y,N\r\nN,Q\r\nY,3,Y,A,B,C,D,Y,93\r\n12,Y\r\n");
    ASSERT_EQ(readAPConfigFile(), 0);
    const GlobalVarsAP& ap = globalsAP();
    EXPECT_EQ(std::vector<int16_t>(ap.periods, ap.periods + 5), (std::vector<int16_t>{91, 61, 31, 1, -29}));
    EXPECT_EQ(std::vector<bool>(ap.optionFlags, ap.optionFlags + 4),
              (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(ap.billingLinkSw);
    EXPECT_EQ(ap.line3Code, 'Q');
    EXPECT_TRUE(ap.glLinkSw);
    EXPECT_EQ(ap.glClientNo, 3);
    // The codes are taken by count, so the check needs no closing zero after them: A,B,C,D in the
    // file arrives as ACD.
    EXPECT_TRUE(ap.line4Flag);
    // The second code character is not kept.
    EXPECT_EQ(std::string(ap.line4Codes, 3), "ACD");
    EXPECT_TRUE(ap.line4Flag2);
    EXPECT_EQ(ap.line5Number, 12);
    EXPECT_TRUE(ap.line5Flag);
}

}  // namespace
