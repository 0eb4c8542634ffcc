// Fixed-width text fields of flat records, the old flat files' 8-byte number
// format (Microsoft Binary Format) and the money rounding the whole suite shares.
#pragma once

#include <cstdint>

namespace ui {
class ProgressView;
}

// The program-wide fuzz that absorbs binary representation error in money
// rounding and range checks.
extern double gvRoundingFuzz;

// Writes `value` as decimal text of at least `width` digits, zero-padded in front,
// and copies exactly the first `width` characters into the field (no terminator).
// A longer number, or a negative one, keeps only its first `width` characters.
// `width` is 0 to 512.
void numToFixedFld(char* field, short value, int width);

// Copies at most `width` characters of `text` into the field and fills the rest
// of the field with blanks (no terminator). A `width` of 0 is read from the
// signed byte just before `text`, where the record layout keeps it.
void strToFixedFld(char* field, const char* text, unsigned width);

// Copies `width` bytes of the field into `buffer`, terminates them, drops
// trailing blanks and returns `buffer` (at least `width` + 1 bytes). A `width`
// of 0 is read from the signed byte just before `buffer`.
char* fixedFldToStr(char* buffer, const char* field, int width);

// Half away from zero to two decimals; zero and amounts that round to zero give
// positive zero.
double roundToCents(double value);
// Cuts the magnitude to tenths, then rounds half up; a negative value that
// rounds to 0 gives negative zero.
double roundToWhole(double value);

// 8-byte MBF to IEEE double (both least significant byte first). Returns 1 when
// the three lowest fraction bits, which a double cannot hold, were not 0.
int mbfToIeee(const unsigned char* mbf, unsigned char* ieee);
// IEEE double to MBF. Every magnitude from 2^-128 up to (not including) 2^127 is
// converted exactly and returns 0. Zero gives MBF zero and 0; a magnitude outside
// that range, negative zero, an infinity or a NaN gives MBF zero (with the sign
// bit) and returns 1.
int ieeeToMbf(const unsigned char* ieee, unsigned char* mbf);

// Convenience forms over doubles.
double mbfToDouble(const unsigned char* mbf, int* lostBits = nullptr);
int doubleToMbf(double value, unsigned char* mbf);

// A percent progress bar (positions 0 to 100 and beyond) shown through a
// progress view when one is attached.
class CCustProgress {
public:
    explicit CCustProgress(ui::ProgressView* view = nullptr);
    virtual ~CCustProgress() = default;

    // Sets 100 once `count` reaches `total`; then, when `count` is a multiple of
    // `every` (at least 1) and `total` is not 0, sets count / total x 100.
    void incrementProgressBar(int count, int total, unsigned every);

    virtual void setPos(int position);
    int pos() const { return pos_; }
    void attach(ui::ProgressView* view);

private:
    ui::ProgressView* view_ = nullptr;
    int pos_ = 0;
};
