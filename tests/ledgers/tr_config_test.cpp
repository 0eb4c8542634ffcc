// The trust system's flat files over real files: the configuration's values
// and the exclusion of the two general-ledger links, its text as written, and
// the log record's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gl_fixtures.h"
#include "ledgers/trfilesh.h"

namespace {

using namespace ledgertest;

using TrConfigTest = LedgerFolderTest;

// Puts known text on file, reads it through the file object, and compares the fields and then the
// bytes written back. Configuration and log follow the same path: readRecord fills the record, the
// test may alter it, and writeRecord produces the text in the current form. Fields can therefore
// hold combinations, such as both ledger links on, that the written text does not.
TEST_F(TrConfigTest, AVersion15ConfigurationIsReadAndWrittenBackInTheVersion16Form) {
    // The 40 trailing letters lie beyond the three lines that are read and are gone after the
    // rewrite.
    putFile("f9config.dat", "HVIV15\r\nA,5,Y,N,Y,T,3\r\nY,Y,2,N\r\n" + std::string(40, 'z'));
    {
        FDXCustomFileObj file(0x1000);
        file.readRecord();
        const FDXCustomRecObj& r = *file.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_EQ(r.keyType, 'A');
        EXPECT_EQ(r.keyLength, 5);
        EXPECT_TRUE(r.optSw1);
        EXPECT_FALSE(r.optSw2);
        EXPECT_TRUE(r.optSw3);
        EXPECT_EQ(r.optLetter, 'T');
        EXPECT_EQ(r.optNumber, 3);
        EXPECT_TRUE(r.glViaBillingSw);
        EXPECT_FALSE(r.glDirectSw);  // gives way to the link through billing
        EXPECT_EQ(r.glClientNo, 2);
        EXPECT_FALSE(r.optSw4);
        file.writeRecord();
    }
    EXPECT_EQ(fileBytes("f9config.dat"), "HVIV16A\r\nA,5,Y,N,Y,T,3\r\nY,N,2,N\r\n");
}

TEST_F(TrConfigTest, WritingAppliesTheExclusionAndTheInitialValuesGiveTheDefaultText) {
    struct Case {
        bool viaBilling, direct;
        const char* line3;
    };
    // With both links on, the one through billing wins and the direct one is written as N; a link
    // set alone is kept.
    const Case cases[] = {{false, false, "N,N,1,N"}, {true, true, "Y,N,1,N"}, {false, true, "N,Y,1,N"}};
    for (const Case& c : cases) {
        FDXCustomFileObj file(0x1000);
        file.rec()->initializeRecord();
        file.rec()->glViaBillingSw = c.viaBilling;
        file.rec()->glDirectSw = c.direct;
        file.writeRecord();
        // The file object is still open here, so writeRecord itself must have put the bytes on
        // file.
        EXPECT_EQ(fileBytes("f9config.dat"), std::string("HVIV16A\r\nN,2,N,N,N,T,0\r\n") + c.line3 + "\r\n");
    }
}

TEST_F(TrConfigTest, ShortFilesAndMissingValuesReadAsNothing) {
    // Nine bytes: not read, the record keeps its zero values.
    putFile("f9config.dat", "HVIV16A\r\n");
    {
        FDXCustomFileObj file(0x1000);
        file.readRecord();
        EXPECT_EQ(file.rec()->versionMark, "");
        EXPECT_EQ(file.rec()->keyLength, 0);
        EXPECT_EQ(file.rec()->glClientNo, 0);
    }
    // Only a mark line: every value after it is empty.
    putFile("f9config.dat", "HVIV16A   \r\n");
    {
        FDXCustomFileObj file(0x1000);
        // Initial values such as key length 2 and client number 1 go in first, so the zeros below
        // show that reading replaced them.
        file.rec()->initializeRecord();
        file.readRecord();
        const FDXCustomRecObj& r = *file.rec();
        // The blanks that pad the mark line are dropped.
        EXPECT_EQ(r.versionMark, "HVIV16A");
        EXPECT_EQ(r.keyType, '\0');
        EXPECT_EQ(r.keyLength, 0);
        EXPECT_EQ(r.optNumber, 0);
        EXPECT_EQ(r.glClientNo, 0);
        EXPECT_FALSE(r.optSw1 || r.optSw2 || r.optSw3 || r.optSw4 || r.glViaBillingSw || r.glDirectSw);
    }
    // A value that is no number reads as 0.
    putFile("f9config.dat", "HVIV16A\r\nN,x,N,N,N,T,?\r\nN,Y,z,N\r\n");
    {
        FDXCustomFileObj file(0x1000);
        file.readRecord();
        EXPECT_EQ(file.rec()->keyLength, 0);
        EXPECT_EQ(file.rec()->optNumber, 0);
        EXPECT_EQ(file.rec()->glClientNo, 0);
        // The values that are no numbers still hold their places, so the Y after them lands in its
        // own field.
        EXPECT_TRUE(file.rec()->glDirectSw);
    }
}

TEST_F(TrConfigTest, TheLogKeepsItsDatesUnderTheNewMark) {
    std::filesystem::create_directories(native("trust"));
    globalsTR().trustPath = "trust\\";
    // The mark fills eight bytes and three eight-byte dates follow at offsets 8, 16 and 24. Blanks
    // up to 126 and the line end make 128 bytes.
    std::string old = "HVIV15 " + std::string(1, ' ') + "03/31/11" + "mm/dd/yy" + "12/01/09";
    old += std::string(126 - old.size(), ' ') + "\r\n";
    putFile("trust/f9log.dat", old);
    {
        FDXLogFileObj file(0x1000);
        file.readRecord();
        EXPECT_EQ(file.rec()->versionMark, "HVIV15");
        EXPECT_EQ(file.rec()->date1.getDateStr(), "03/31/11");
        // The text mm/dd/yy stands for no date and is written back as such.
        EXPECT_TRUE(file.rec()->date2.isEmpty());
        EXPECT_EQ(file.rec()->date3.getDateStr(), "12/01/09");
        file.writeRecord();
    }
    // The new mark with its blank is also eight bytes long, so the dates do not move.
    std::string want = "HVIV16A " + std::string("03/31/11") + "mm/dd/yy" + "12/01/09";
    want += std::string(126 - want.size(), ' ') + "\r\n";
    EXPECT_EQ(fileBytes("trust/f9log.dat"), want);
}

}  // namespace
