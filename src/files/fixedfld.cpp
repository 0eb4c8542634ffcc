/*
 * Converts between program values and the bytes of flat records, and holds the rounding and
 * progress helpers. Text fields carry no terminator and are padded or trimmed by width. Numbers
 * are converted by moving sign, exponent and fraction within a 64-bit integer; the double forms
 * wrap the byte forms with memcpy, which relies on a host that stores the low byte first.
 */
#include "files/fixedfld.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/trace.h"
#include "ui/interaction.h"

double gvRoundingFuzz = 0.00001;

namespace {

// Built by shifts from the last byte down, so the result does not depend on the host's byte order.
uint64_t loadLe(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void storeLe(uint64_t v, unsigned char* p) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

constexpr uint64_t kFrac55Mask = (uint64_t(1) << 55) - 1;
constexpr uint64_t kFrac52Mask = (uint64_t(1) << 52) - 1;
// IEEE biased exponent = MBF exponent + 894 (biases 1023 and 129).
constexpr int kExpShift = 894;

}  // namespace

void numToFixedFld(char* field, short value, int width) {
    HV_TRACE("numToFixedFld");
    if (width <= 0) return;
    if (width > 512) width = 512;
    // Zero-padding to `width` digits comes from the precision ("%0.*d" in the
    // suite's own form; the 0 flag has no effect beside a precision).
    char text[520];
    // 7 in width 4 gives "0007", and 12345 in width 3 is cut to "123". The buffer has room for 512
    // digits, a sign and the terminator.
    std::snprintf(text, sizeof text, "%.*d", width, static_cast<int>(value));
    std::memcpy(field, text, static_cast<size_t>(width));
}

void strToFixedFld(char* field, const char* text, unsigned width) {
    HV_TRACE("strToFixedFld");
    if (width == 0) {
        // Read as signed, so a layout width runs from 1 to 127; zero or less leaves the field
        // untouched.
        const int fromLayout = static_cast<signed char>(text[-1]);
        if (fromLayout <= 0) return;
        width = static_cast<unsigned>(fromLayout);
    }
    unsigned i = 0;
    for (; i < width && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < width; ++i) field[i] = ' ';
}

char* fixedFldToStr(char* buffer, const char* field, int width) {
    HV_TRACE("fixedFldToStr");
    if (width == 0) width = static_cast<signed char>(buffer[-1]);
    if (width < 0) width = 0;
    std::memcpy(buffer, field, static_cast<size_t>(width));
    buffer[width] = '\0';
    while (width > 0 && buffer[width - 1] == ' ') buffer[--width] = '\0';
    return buffer;
}

double roundToCents(double value) {
    if (value == 0.0) return 0.0;
    // The fuzz lifts products that fall just short of a half: 1.005 x 100 is slightly under 100.5,
    // yet gives 101 and so 1.01.
    const double c = std::trunc(std::fabs(value) * 100.0 + 0.5 + gvRoundingFuzz);
    // `c` is a whole number, so this catches zero, and -0.001 returns plain 0 instead of a
    // negative zero.
    if (c < gvRoundingFuzz) return 0.0;
    const double r = c / 100.0;
    return value < 0 ? -r : r;
}

double roundToWhole(double value) {
    // Digits after the tenths do not count: 2.49 becomes 2.4 and gives 2, while 2.5 gives 3. The
    // fuzz here is fixed and does not follow gvRoundingFuzz.
    const double tenths = std::trunc(std::fabs(value) * 10.0 + 0.00001) / 10.0;
    const double r = std::trunc(tenths + 0.5);
    return value < 0 ? -r : r;
}

int mbfToIeee(const unsigned char* mbf, unsigned char* ieee) {
    std::memset(ieee, 0, 8);
    const unsigned exponent = mbf[7];
    // A zero exponent means the value zero, whatever the other bits hold.
    if (exponent == 0) return 0;
    const uint64_t bits = loadLe(mbf);
    const uint64_t sign = (bits >> 55) & 1;
    const uint64_t frac55 = bits & kFrac55Mask;
    // 1.0 has MBF exponent 129, which becomes 1023. The largest, 255, becomes 1149, so the result
    // cannot overflow; the three surplus fraction bits are cut, not rounded.
    const uint64_t out = (sign << 63) | (uint64_t(exponent + kExpShift) << 52) | (frac55 >> 3);
    storeLe(out, ieee);
    return (frac55 & 7) != 0 ? 1 : 0;
}

int ieeeToMbf(const unsigned char* ieee, unsigned char* mbf) {
    std::memset(mbf, 0, 8);
    const uint64_t bits = loadLe(ieee);
    if (bits == 0) return 0;
    const uint64_t sign = bits >> 63;
    const int e = static_cast<int>((bits >> 52) & 0x7FF);
    // MBF exponents 1 to 255 cover IEEE exponents 895 to 1149: values from 2^-128
    // up to 2^127, fractions below 1 included, which the form holds exactly;
    // turning them into zero would lose stored amounts such as 0.50. Smaller
    // values, subnormals, zero with a sign, infinities and NaNs have no MBF form.
    if (e < 1 + kExpShift || e > 255 + kExpShift) {
        // The top bit of byte 6 is the sign; the exponent byte stays 0, so the result still reads
        // back as zero.
        mbf[6] = static_cast<unsigned char>(sign << 7);
        return 1;
    }
    const uint64_t frac55 = (bits & kFrac52Mask) << 3;
    const uint64_t out = (uint64_t(e - kExpShift) << 56) | (sign << 55) | frac55;
    storeLe(out, mbf);
    return 0;
}

double mbfToDouble(const unsigned char* mbf, int* lostBits) {
    unsigned char ieee[8];
    const int lost = mbfToIeee(mbf, ieee);
    if (lostBits) *lostBits = lost;
    double d;
    std::memcpy(&d, ieee, 8);
    return d;
}

int doubleToMbf(double value, unsigned char* mbf) {
    unsigned char ieee[8];
    std::memcpy(ieee, &value, 8);
    return ieeeToMbf(ieee, mbf);
}

CCustProgress::CCustProgress(ui::ProgressView* view) { attach(view); }

// The view is not owned and must stay alive while attached; null detaches it. The position reached
// so far is not sent to a new view.
void CCustProgress::attach(ui::ProgressView* view) {
    view_ = view;
    if (view_) view_->setRange(100);
}

void CCustProgress::setPos(int position) {
    pos_ = position;
    if (view_) view_->setPosition(position);
}

void CCustProgress::incrementProgressBar(int count, int total, unsigned every) {
    HV_TRACE("CCustProgress::incrementProgressBar");
    if (count >= total) setPos(100);
    if (every == 0) every = 1;
    // Runs after the 100 above and can replace it: 12 of 10 shows 120. With a total of 0 the 100
    // stands. 5 of 20 gives 25.
    if (static_cast<unsigned>(count) % every == 0 && total != 0)
        setPos(static_cast<int>(static_cast<double>(count) / total * 100.0));
}
