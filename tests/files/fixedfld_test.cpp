/*
 * Checks rounding to cents and to whole numbers, fixed-width text fields, conversion between
 * doubles and 8-byte MBF numbers, and the percent positions of a progress bar. The table tests
 * loop over their cases, with SCOPED_TRACE naming the one that failed. The field tests fill the
 * buffer with '#' first, so that a byte written past the width shows. Doubles go to MBF through
 * the mbf helper, and mbfToDouble or mbfToIeee turn the bytes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/fixedfld.h"
#include "ui/interaction.h"

namespace {

TEST(RoundToCents, HalfAwayFromZeroWithFuzz) {
    struct Case {
        double in;
        double out;
    };
    // 1.015 and 2.675 are stored as doubles slightly below the half cent, so rounding the exact
    // stored value would give 1.01 and 2.67. The expected 1.02 and 2.68 need a small allowance,
    // yet 0.0049 must still fall to 0.
    const Case cases[] = {
        {2.345, 2.35},     {-2.345, -2.35}, {0.005, 0.01}, {-0.005, -0.01}, {1.015, 1.02},
        {2.675, 2.68},     {0.0049, 0.0},   {-0.004, 0.0}, {-0.0, 0.0},     {1234567.891, 1234567.89},
        {-99.995, -100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const double r = roundToCents(c.in);
        EXPECT_DOUBLE_EQ(r, c.out);
        // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check: -0.004
        // must come back as +0.0.
        if (c.out == 0.0) {
            EXPECT_FALSE(std::signbit(r)) << "zero must be positive";
        }
    }
}

TEST(RoundToWhole, CutsToTenthsThenRoundsHalfUp) {
    struct Case {
        double in;
        double out;
        bool negativeZero;
    };
    // Digits after the first decimal are dropped before rounding: 2.49 becomes 2.4 and then 2,
    // 7.96 becomes 7.9 and then 8. Halves go away from zero, as -2.5 shows.
    const Case cases[] = {
        {2.5, 3, false},  {2.45, 2, false}, {2.49, 2, false}, {-2.5, -3, false},
        {7.96, 8, false}, {-0.3, 0, true},  {0.0, 0, false},  {12.04, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const double r = roundToWhole(c.in);
        EXPECT_DOUBLE_EQ(r, c.out);
        // Unlike roundToCents, a small negative keeps its sign here: -0.3 must give -0.0.
        EXPECT_EQ(std::signbit(r), c.negativeZero || c.out < 0);
    }
}

TEST(FixedFields, NumbersAreZeroPaddedAndCutToTheWidth) {
    struct Case {
        short value;
        int width;
        const char* text;
    };
    // A number that is too long loses digits on the right: 123 in width 2 gives "12". The sign
    // takes a place of its own, so -5 in width 2 leaves just "-0".
    const Case cases[] = {
        {7, 2, "07"}, {123, 2, "12"}, {-5, 2, "-0"}, {42, 5, "00042"}, {0, 1, "0"}, {-32768, 3, "-32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char field[16];
        std::memset(field, '#', sizeof field);
        numToFixedFld(field, c.value, c.width);
        // The field has no closing NUL, so the string is built from the width.
        EXPECT_EQ(std::string(field, static_cast<size_t>(c.width)), c.text);
        EXPECT_EQ(field[c.width], '#') << "nothing is written past the width";
    }
}

TEST(FixedFields, TextIsBlankPaddedAndReadBackWithoutTrailingBlanks) {
    char field[8];
    std::memset(field, '#', sizeof field);
    strToFixedFld(field, "ABC", 5);
    EXPECT_EQ(std::string(field, 6), "ABC  #");

    strToFixedFld(field, "TOOLONGTEXT", 4);
    EXPECT_EQ(std::string(field, 4), "TOOL");

    char buffer[8];
    EXPECT_STREQ(fixedFldToStr(buffer, "ABC  ", 5), "ABC");
    // The x is the sixth character and lies beyond width 5. The blank inside the text stays, only
    // those at the end go.
    EXPECT_STREQ(fixedFldToStr(buffer, "A B  x", 5), "A B");
    EXPECT_STREQ(fixedFldToStr(buffer, "     ", 5), "");
}

TEST(FixedFields, WidthZeroIsReadFromTheLayoutByte) {
    // The record layout keeps a text field's width in the byte before the text.
    char record[8] = {4, 'W', 'X', 0, 0, 0, 0, 0};
    char field[8];
    std::memset(field, '#', sizeof field);
    // record + 1 points at the text, so the 4 lies just before it and becomes the width: "WX", two
    // blanks, and the fifth byte stays '#'.
    strToFixedFld(field, record + 1, 0);
    EXPECT_EQ(std::string(field, 5), "WX  #");

    // fixedFldToStr reads it from the byte before its buffer.
    char out[8] = {3, '?', '?', '?', '?', '?', '?', '?'};
    // In this direction the width byte belongs in front of the destination, not the source: the 3
    // in out[0] cuts the text to "PQR".
    EXPECT_STREQ(fixedFldToStr(out + 1, "PQRSTU", 0), "PQR");
}

// The optional result receives 0 when the value has an MBF form and 1 when it has none.
std::vector<unsigned char> mbf(double value, int* result = nullptr) {
    std::vector<unsigned char> out(8);
    const int r = doubleToMbf(value, out.data());
    if (result) *result = r;
    return out;
}

TEST(Mbf, GoldenBytes) {
    struct Case {
        double value;
        std::vector<unsigned char> bytes;
    };
    // Byte 7 is 129 plus the power of two, and byte 6 holds the sign bit above the top fraction
    // bits. 10.0 is 1.25 x 2^3, so byte 7 is 129 + 3 = 0x84 and the fraction 0.25 gives 0x20.
    const std::vector<Case> cases = {
        {1.0, {0, 0, 0, 0, 0, 0, 0x00, 0x81}},
        {-1.0, {0, 0, 0, 0, 0, 0, 0x80, 0x81}},
        {10.0, {0, 0, 0, 0, 0, 0, 0x20, 0x84}},
        {0.5, {0, 0, 0, 0, 0, 0, 0x00, 0x80}},  // below 1: kept exactly
        {0.75, {0, 0, 0, 0, 0, 0, 0x40, 0x80}},
        {0.0, {0, 0, 0, 0, 0, 0, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int result = -1;
        EXPECT_EQ(mbf(c.value, &result), c.bytes);
        EXPECT_EQ(result, 0);
        int lost = -1;
        EXPECT_EQ(mbfToDouble(c.bytes.data(), &lost), c.value);
        EXPECT_EQ(lost, 0);
    }
}

TEST(Mbf, ValuesWithoutAnMbfFormBecomeZeroAndSaySo) {
    // The exponent byte runs from 1 to 255: 2^127 would need 256, and 2^-129 would need 0, which
    // means zero. -0.0 is reported as well, since its sign is lost.
    const double cases[] = {
        std::ldexp(1.0, 127), -std::ldexp(1.0, 130), std::ldexp(1.0, -129), -0.0, INFINITY, NAN, 5e-324};
    for (double v : cases) {
        SCOPED_TRACE(v);
        int result = 0;
        const std::vector<unsigned char> bytes = mbf(v, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(bytes[7], 0) << "exponent 0 reads as zero";
        EXPECT_EQ(mbfToDouble(bytes.data()), 0.0);
    }
}

TEST(Mbf, EveryRepresentableValueRoundTripsExactly) {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> exponent(-128.0, 126.9);
    for (int i = 0; i < 2000; ++i) {
        double v = std::exp2(exponent(rng)) * (1.0 + static_cast<double>(rng() % 1000000) / 1e6);
        // An exponent near 126.9 times a factor near 2 can reach 2^127, which has no MBF form.
        if (v >= std::ldexp(1.0, 127)) continue;
        if (rng() & 1) v = -v;
        int result = 1;
        const std::vector<unsigned char> bytes = mbf(v, &result);
        ASSERT_EQ(result, 0) << v;
        int lost = 1;
        // Equality can be exact because MBF has 55 fraction bits and a double only 52.
        ASSERT_EQ(mbfToDouble(bytes.data(), &lost), v);
        ASSERT_EQ(lost, 0);
    }
    // The smallest and largest exponents.
    EXPECT_EQ(mbf(std::ldexp(1.0, -128))[7], 1);
    EXPECT_EQ(mbf(std::nextafter(std::ldexp(1.0, 127), 0.0))[7], 255);
}

TEST(Mbf, LowFractionBitsThatADoubleCannotHoldAreReported) {
    unsigned char bytes[8] = {0x05, 0, 0, 0, 0, 0, 0, 0x81};  // 1 + 5 x 2^-55
    unsigned char ieee[8];
    EXPECT_EQ(mbfToIeee(bytes, ieee), 1);
    double d;
    std::memcpy(&d, ieee, 8);
    // 5 x 2^-55 is more than half of 2^-52, the last step of a double at 1, and the result is
    // still 1.0: the low bits are cut, not rounded.
    EXPECT_EQ(d, 1.0);
    bytes[0] = 0x08;  // 2^-52 fits
    EXPECT_EQ(mbfToIeee(bytes, ieee), 0);
    std::memcpy(&d, ieee, 8);
    EXPECT_EQ(d, 1.0 + std::ldexp(1.0, -52));
    // Each of the three lowest fraction bits alone is lost, the next one not.
    for (const unsigned char low : {0x01, 0x02, 0x04, 0x08}) {
        bytes[0] = low;
        EXPECT_EQ(mbfToIeee(bytes, ieee), low < 0x08 ? 1 : 0) << int(low);
    }
}

// Takes the place of a progress window: it keeps the range and the positions in the order they
// were set, and never reports a cancel.
class RecordingProgress : public ui::ProgressView {
public:
    void setText(int, const std::string&) override {}
    void setRange(int64_t total) override { range = total; }
    void setPosition(int64_t position) override { positions.push_back(position); }
    bool cancelPressed() override { return false; }
    int64_t range = 0;
    std::vector<int64_t> positions;
};

TEST(ProgressBar, IncrementSetsPercentPositions) {
    struct Case {
        int count;
        int total;
        unsigned every;
        std::vector<int64_t> positions;
    };
    // Reaching the total sets 100 even when the count is no multiple of the step, as 10 with step
    // 3 shows. 12 of 10 sets 100 and then 120, so positions are not held at 100. A total of 0
    // gives 100 alone.
    const std::vector<Case> cases = {
        {5, 10, 5, {50}}, {10, 10, 3, {100}}, {12, 10, 4, {100, 120}}, {3, 10, 2, {}}, {0, 0, 1, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RecordingProgress view;
        CCustProgress bar(&view);
        EXPECT_EQ(view.range, 100);
        bar.incrementProgressBar(c.count, c.total, c.every);
        EXPECT_EQ(view.positions, c.positions);
    }
}

}  // namespace
