// The flat link file the practice-management product reads: one 437-byte line
// per client added or changed, laid out field by field; lines are only ever
// appended at the last whole line, also by two programs at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "billing/client.h"
#include "billing/vantokq.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/idflds.h"

namespace {

using namespace billingtest;

// An expected line: blanks, CR LF, and the texts put at their offsets.
struct Line {
    // 435 blanks and the two end bytes make the 437-byte line. A field that a test does not place
    // is thereby expected to be blank.
    std::string bytes = std::string(435, ' ') + "\r\n";
    // Overwrites as many bytes as the text has, so the length stays 437 as long as the text ends
    // inside the line. Offsets count from 0, and the returned reference lets calls be chained.
    Line& at(size_t offset, const std::string& text) {
        bytes.replace(offset, text.size(), text);
        return *this;
    }
};

class VantoKQTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
        client_.initializeRecord();
    }
    void TearDown() override {
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Goes through the field's text conversion, so dates and numbers are given as a user would
    // type them.
    void put(const char* name, const std::string& text) { client_.fldRef(name).cvtFromStr(text.c_str()); }
    // A secured client: its address and phones are its own, computed from
    // the alternate fields without any contact.
    void fillClient() {
        // Several values are chosen to be altered on the way out: leading stars, a phone
        // extension, and 40 letters for a 35-byte slot.
        put("Client_ID", "123456789.12");
        put("Secure_Client", "1");
        put("Name", "*Starred Name");
        put("Contact", "Smith/John");
        put("Desc", "*Work described");
        put("Alt_Addr1", "1 Main Street");
        put("Alt_Addr2", "Suite 2");
        put("Alt_Addr3", "Building 3");
        put("Alt_City", "Springfield");
        put("Alt_State", "IL");
        put("Alt_Zip", "62701-1234");
        put("Alt_Work_Phone", "217-555-0101 x99");
        put("Alt_Work_Fax", "217-555-0199");
        put("Prim_Tkpr", "7");
        put("Sec_Tkpr", "0");
        put("Orig_Tkpr", "123");
        put("Category", "45");
        put("Misc_1", "*Misc one");
        put("Misc_2", std::string(40, 'm'));
        put("Misc_3", "three");
        put("Date_Open", "03/04/2005");
        put("Close_Date", "");
        // The address and phone fields are computed, so they are brought up to date after the last
        // put and before a line is made from the record.
        client_.updateVirtBufs();
    }
    // Cuts the file into whole lines and silently drops a shorter tail, so tests that care about a
    // tail check the file size as well.
    std::vector<std::string> lines() {
        const std::string all = fileBytes(VANTO_KQ_FILE_NAME);
        std::vector<std::string> out;
        for (size_t at = 0; at + VANTO_KQ_LINE_LENGTH <= all.size(); at += VANTO_KQ_LINE_LENGTH)
            out.push_back(all.substr(at, VANTO_KQ_LINE_LENGTH));
        return out;
    }

    ClientRecObj client_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

TEST_F(VantoKQTest, AClientBecomesOneLineWithEveryFieldAtItsOffset) {
    fillClient();
    appendVantoKQLine(client_, 'A');
    // Name keeps its star at 13, while the descriptions at 63 and 301 lose theirs. The twelve
    // digits at 251 are four numbers padded to three digits: 7, 0, 123 and 45 give 007, 000, 123
    // and 045. The phone at 288 loses its extension.
    const std::string expected = Line{}
                                     .at(0, "A")
                                     .at(1, "123456789.12")
                                     .at(13, "*Starred Name")
                                     .at(63, "Work described")
                                     .at(113, "1 Main Street")
                                     .at(148, "Suite 2")
                                     .at(183, "Building 3")
                                     .at(218, "Springfield")
                                     .at(238, "IL")
                                     .at(241, "62701-1234")
                                     .at(251, "007000123045")
                                     .at(263, "John Smith")
                                     .at(288, "217-555-0101")
                                     .at(301, "Misc one")
                                     .at(336, std::string(35, 'm'))
                                     .at(371, "three")
                                     .at(406, "03042005")
                                     .at(414, "217-555-0199")
                                     .bytes;
    // Comparing the whole file also proves that exactly one line was written.
    EXPECT_EQ(fileBytes(VANTO_KQ_FILE_NAME), expected);
}

TEST_F(VantoKQTest, ContactNamesAreTurnedAroundAndCut) {
    struct Case {
        std::string contact;
        std::string written;
    };
    // 20 + 1 + 29 = 50 characters. Turned around, the 29 b's come first, so the cut at 25 leaves
    // nothing but b's.
    const std::string fifty = std::string(20, 'a') + "/" + std::string(29, 'b');
    // The part after the slash moves to the front. With nothing before the slash no joining blank
    // is added, and with nothing after it the text stays as it is, slash included. A star is
    // dropped only where it leads the finished name: "*Starred" loses it, "Ann *Star" does not.
    const Case cases[] = {
        {"Smith/John", "John Smith"},
        {"/Acme Corp", "Acme Corp"},
        {"Smith/", "Smith/"},
        {"No Slash", "No Slash"},
        {"a/", "a/"},
        {" Doe / Jane ", "Jane  Doe"},
        {"*Star/Ann", "Ann *Star"},
        {"*Starred", "Starred"},
        {fifty, std::string(25, 'b')},
        {std::string(50, 'c'), std::string(25, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact);
        // A new record for each case keeps a longer name from an earlier case out of the buffer.
        VantoKQRecObj rec;
        client_.initializeRecord();
        put("Secure_Client", "1");
        put("Contact", c.contact);
        rec = client_;
        // The kind is set apart from the client's data, and both must be in place before
        // structToBuffer lays out the line.
        rec.kind = 'C';
        rec.structToBuffer();
        // Only the 25 bytes of the contact slot are compared; the expected line supplies the
        // trailing blanks.
        EXPECT_EQ(std::string(rec.buffer() + 263, 25), Line{}.at(263, c.written).bytes.substr(263, 25));
    }
}

TEST_F(VantoKQTest, DatesKeepTheirOwnYearAndADateEightDigitsCannotHoldIsBlank) {
    struct Case {
        const char* label;
        int32_t dayNumber;
        const char* written;
    };
    const Case cases[] = {
        {"01/02/2069", DateFld::parseDate("01/02/2069"), "01022069"},
        {"12/31/1970", DateFld::parseDate("12/31/1970"), "12311970"},
        {"02/29/2000", DateFld::parseDate("02/29/2000"), "02292000"},
        // Outside 1970-2069 a two-digit year would carry the wrong century.
        {"03/04/1969", DateFld::parseDate("03/04/1969"), "03041969"},
        {"07/09/1899", dayFromInts(7, 9, 1899), "07091899"},
        {"05/06/3501", dayFromInts(5, 6, 3501), "05063501"},
        {"12/31/9999", dayFromInts(12, 31, 9999), "12319999"},
        // No four-digit year: blanks, never a part of a date or a NUL byte.
        {"after 9999", dayFromInts(12, 31, 9999) + 1, "        "},
        {"far past", 5, "        "},
        {"empty", 0, "        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DateFld date;
        // The day number is set directly, so the label serves the trace alone. The day after
        // 12/31/9999 falls in year 10000, which needs five digits and therefore gives eight
        // blanks.
        date.setDayNumber(c.dayNumber);
        char out[8];
        // The buffer has no room for a terminator, and the x filling exposes a byte that
        // dateConvert leaves unwritten.
        std::memset(out, 'x', sizeof out);
        VantoKQRecObj::dateConvert(out, date);
        EXPECT_EQ(std::string(out, 8), c.written);
    }
}

TEST_F(VantoKQTest, LinesAreAppendedAfterTheLastWholeLine) {
    fillClient();
    for (char kind : {'A', 'C', 'C'}) appendVantoKQLine(client_, kind);
    std::vector<std::string> got = lines();
    ASSERT_EQ(fileBytes(VANTO_KQ_FILE_NAME).size(), 3u * VANTO_KQ_LINE_LENGTH);
    EXPECT_EQ(got[0][0], 'A');
    EXPECT_EQ(got[1][0], 'C');
    // Lines made from the same client differ in the kind at byte 0 and nowhere else.
    EXPECT_EQ(got[2].substr(1), got[0].substr(1));

    // A torn tail of 100 bytes is not a line: the next line goes over it.
    putFile(VANTO_KQ_FILE_NAME, fileBytes(VANTO_KQ_FILE_NAME) + std::string(100, 'x'));
    // Three whole lines end at 1311 and the tail reaches 1411. The new line starts at 1311 and
    // ends at 1748, covering all of the tail.
    appendVantoKQLine(client_, 'C');
    const std::string all = fileBytes(VANTO_KQ_FILE_NAME);
    ASSERT_EQ(all.size(), 4u * VANTO_KQ_LINE_LENGTH);
    // The client's own x, in the phone extension, does not reach the line, so an x found here
    // could only come from the tail.
    EXPECT_EQ(all.find('x'), std::string::npos);
    EXPECT_EQ(lines()[3], got[1]);
}

TEST_F(VantoKQTest, TwoProgramsAppendingAtOnceLeaveEveryLineWhole) {
    fillClient();
    constexpr int kEach = 200;
    std::vector<pid_t> children;
    for (char kind : {'A', 'C'}) {
        // Each child works on its own copy of the client record; what the two share is the file.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i) appendVantoKQLine(client_, kind);
            // _exit ends the child here, without running the rest of the test, the fixture's
            // teardown or the exit handlers it inherited.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // A line written over another one would leave the file shorter than 400 lines.
    ASSERT_EQ(fileBytes(VANTO_KQ_FILE_NAME).size(), size_t(2 * kEach) * VANTO_KQ_LINE_LENGTH);
    int added = 0, changed = 0;
    const std::vector<std::string> got = lines();
    for (const std::string& line : got) {
        // The two kinds may be interleaved in any order, so the comparison skips byte 0 and the
        // kinds are just counted.
        EXPECT_EQ(line.substr(1), got[0].substr(1));
        added += line[0] == 'A';
        changed += line[0] == 'C';
    }
    EXPECT_EQ(added, kEach);
    EXPECT_EQ(changed, kEach);
}

}  // namespace
