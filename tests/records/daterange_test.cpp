/*
 * Checks how DateRange works out its two dates from a numeric kind, and how a range goes to and
 * from its definition string. The fixture replaces the clock, so the expected dates follow from a
 * fixed today, 05/31/2011 unless a test calls setToday. Kinds 14 and 16 start instead from the
 * date behind getEmptyDateFld, which the tests share. Ranges are compared as the text rangeText
 * makes, where mm/dd/yyyy stands for an empty date.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/daterange.h"

namespace {

// Today fixed by the clock; the reference date put back after each test.
class DateRangeTest : public ::testing::Test {
protected:
    void setToday(int year, int month, int day) {
        clock_.setLocalTime(platform::LocalTime{year, month, 0, day, 10, 0, 0, 0});
    }
    // A reference date left behind would give kinds 14 and 16 real dates in a later test that
    // expects them empty.
    void TearDown() override { getEmptyDateFld()->setDayNumber(0); }

    // Declared before scoped_, which refers to it: members are built in this order and destroyed
    // in reverse, so the clock outlives its user.
    platform::FakeClock clock_{0, platform::LocalTime{2011, 5, 0, 31, 10, 0, 0, 0}};
    platform::ScopedClock scoped_{clock_};
};

std::string rangeText(DateRange& r) {
    return r.getBeginningDate()->getDateStr4() + "-" + r.getEndDate()->getDateStr4();
}

}  // namespace

TEST_F(DateRangeTest, KindsWorkedOutFromToday) {
    struct Case {
        int year, month, day;
        unsigned kind;
        const char* range;
    };
    // Month ends and year turns are the hard rows. Kind 9 on 03/31/2011 must end on 02/28, and
    // kind 17 on 01/10/2011 goes back a month to December 2010, then a year to December 2009.
    const std::vector<Case> cases = {
        {2011, 5, 31, 0, "mm/dd/yyyy-mm/dd/yyyy"},  {2011, 5, 31, 1, "mm/dd/yyyy-mm/dd/yyyy"},
        {2011, 5, 31, 2, "05/31/2011-05/31/2011"},  {2011, 5, 31, 4, "05/01/2011-05/31/2011"},
        {2011, 5, 31, 5, "04/01/2011-06/30/2011"},  {2011, 8, 31, 5, "07/01/2011-09/30/2011"},
        {2011, 12, 1, 5, "10/01/2011-12/31/2011"},  {2011, 5, 31, 7, "01/01/2011-12/31/2011"},
        {2011, 5, 31, 9, "04/01/2011-04/30/2011"},  {2011, 3, 31, 9, "02/01/2011-02/28/2011"},
        {2011, 1, 15, 9, "12/01/2010-12/31/2010"},  {2011, 5, 31, 10, "01/01/2011-03/31/2011"},
        {2011, 2, 28, 10, "10/01/2010-12/31/2010"}, {2011, 5, 31, 12, "01/01/2010-12/31/2010"},
        {2011, 5, 31, 15, "05/01/2010-05/31/2010"}, {2012, 2, 29, 15, "02/01/2011-02/28/2011"},
        {2011, 5, 31, 17, "04/01/2010-04/30/2010"}, {2011, 1, 10, 17, "12/01/2009-12/31/2009"},
    };
    for (const Case& c : cases) {
        setToday(c.year, c.month, c.day);
        DateRange range;
        range.setRange(c.kind);
        EXPECT_EQ(range.getRange(), int(c.kind));
        EXPECT_EQ(rangeText(range), c.range)
            << c.month << "/" << c.day << "/" << c.year << " kind " << c.kind;
    }
}

TEST_F(DateRangeTest, ReferenceKindsUseTheProgramWideDate) {
    DateRange range;
    range.setRange(14);
    EXPECT_EQ(rangeText(range), "mm/dd/yyyy-mm/dd/yyyy");
    range.setRange(16);
    EXPECT_EQ(rangeText(range), "mm/dd/yyyy-mm/dd/yyyy");
    // From March 2008, kind 14 goes back a year to March 2007. Kind 16 goes back one month more,
    // to a February of 28 days although 2008 is a leap year.
    getEmptyDateFld()->cvtFromStr("03/15/2008");
    range.setRange(14);
    EXPECT_EQ(rangeText(range), "03/01/2007-03/31/2007");
    range.setRange(16);
    EXPECT_EQ(rangeText(range), "02/01/2007-02/28/2007");
}

TEST_F(DateRangeTest, InvalidKindsChangeNothingAndCustomKeepsItsDates) {
    for (unsigned kind = 0; kind < 40; ++kind) {
        const bool valid = kind <= 17 && kind != 3 && kind != 6 && kind != 8 && kind != 11;
        EXPECT_EQ(isValidDateRange(kind), valid) << kind;
    }
    // The conversion wraps to the largest unsigned value, so the upper limit has to catch it.
    EXPECT_FALSE(isValidDateRange(unsigned(-1)));
    DateRange range;
    range.setRange(4);
    for (unsigned kind : {3u, 6u, 18u, 100u}) {
        range.setRange(kind);
        EXPECT_EQ(range.getRange(), 4);
        EXPECT_EQ(rangeText(range), "05/01/2011-05/31/2011");
    }
    range.setRange(13);
    EXPECT_EQ(range.getRange(), 13);
    EXPECT_EQ(rangeText(range), "05/01/2011-05/31/2011");

    // Setting a date to the one it already has keeps the kind; another makes it custom.
    range.setRange(4);
    range.setBeginningDate(DateFld("05/01/2011"));
    EXPECT_EQ(range.getRange(), 4);
    range.setBeginningDate(DateFld("05/02/2011"));
    EXPECT_EQ(range.getRange(), 13);
    EXPECT_EQ(range.getDefStr(), "13,05/02/2011,05/31/2011");
    range.setRange(4);
    range.setEndDate(DateFld("05/31/2011"));
    EXPECT_EQ(range.getRange(), 4);
    range.setEndDate(DateFld("06/30/2011"));
    EXPECT_EQ(range.getDefStr(), "13,05/01/2011,06/30/2011");
}

TEST_F(DateRangeTest, DefinitionStrings) {
    struct Case {
        const char* text;
        bool ok;
        int kind;
        const char* range;
    };
    // One or three parts are accepted, two or four refused. The dates count only for kind 13,
    // where an unreadable one becomes empty.
    const std::vector<Case> cases = {
        {"4", true, 4, "05/01/2011-05/31/2011"},
        {"4,x,y", true, 4, "05/01/2011-05/31/2011"},
        {"13,01/01/2011,12/31/2011", true, 13, "01/01/2011-12/31/2011"},
        {"13,junk,12/31/2011", true, 13, "mm/dd/yyyy-12/31/2011"},
        {"13", true, 13, "mm/dd/yyyy-mm/dd/yyyy"},
        {"", true, 0, "mm/dd/yyyy-mm/dd/yyyy"},
        {nullptr, true, 0, "mm/dd/yyyy-mm/dd/yyyy"},
        {"4,x", false, 2, "05/31/2011-05/31/2011"},
        {"6", false, 2, "05/31/2011-05/31/2011"},
        {"-1", false, 2, "05/31/2011-05/31/2011"},
        {"18", false, 2, "05/31/2011-05/31/2011"},
        {"1,2,3,4", false, 2, "05/31/2011-05/31/2011"},
    };
    for (const Case& c : cases) {
        DateRange range;
        // Kind 2 is set first so that a refused string shows the old range still in place.
        range.setRange(2);
        EXPECT_EQ(range.setFromDefStr(c.text), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(range.getRange(), c.kind) << (c.text ? c.text : "null");
        EXPECT_EQ(rangeText(range), c.range) << (c.text ? c.text : "null");
    }
    DateRange range;
    range.setRange(5);
    EXPECT_EQ(range.getDefStr(), "5");
    ASSERT_TRUE(range.setFromDefStr("13,02/29/2000,mm/dd/yyyy"));
    EXPECT_EQ(range.getDefStr(), "13,02/29/2000,mm/dd/yyyy");
}
