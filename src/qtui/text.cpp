/*
 * Converts between the program's byte strings, colours and rectangles and their Qt counterparts,
 * and between dialog units and pixels. Text read into Qt accepts well-formed UTF-8 sequences among
 * Windows-1252 bytes, but text written back is Windows-1252 alone, so a round trip can change the
 * bytes: C3 A9 comes in as é and goes out as E9. The unit conversions rest on two base values
 * measured once from a font.
 */
#include "qtui/text.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>

#include "dialogs/fonts.h"

namespace qtui {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves
// undefined map to the control characters of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The length of the well-formed UTF-8 sequence of two to four bytes at `at`
// (no overlong form, no surrogate, nothing above U+10FFFF), 0 when there is none.
size_t utf8SequenceAt(const std::string& bytes, size_t at, char32_t* code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0, lowest = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so they are
    // no lead bytes here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro
        // sign.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The lead byte alone can't rule everything out: E0 9F BF yields 0x7FF, below the 0x800 a
    // three-byte form must reach, and F4 90 80 80 yields 0x110000. *code is written on success
    // alone.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

}  // namespace

QString toQt(const std::string& bytes) {
    QString out;
    out.reserve(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        char32_t code = 0;
        // A byte that starts no complete sequence falls through and is read as one Windows-1252
        // character, so E9 before a space is still é.
        if (const size_t length = c >= 0xC2 ? utf8SequenceAt(bytes, i, &code) : 0) {
            // A file name as the file system has it, inside a message.
            out.append(QString::fromUcs4(&code, 1));
            i += length;
            continue;
        }
        out.append(c >= 0x80 && c <= 0x9F ? QChar(kHigh[c - 0x80]) : QChar(char16_t(c)));
        ++i;
    }
    return out;
}

// Goes by Qt's file name decoding, not toQt(), so no byte of a path is taken for Windows-1252.
QString fromNativePath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string fromQt(const QString& text) {
    std::string out;
    out.reserve(size_t(text.size()));
    // The loop sees UTF-16 units, so a character above U+FFFF, stored as two surrogates, becomes
    // two question marks.
    for (const QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(char(u));
            continue;
        }
        char byte = '?';
        // Searches the table backwards: U+20AC is entry 0 and gives byte 0x80.
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u) byte = char(0x80 + i);
        out.push_back(byte);
    }
    return out;
}

QString toQtDisplay(const std::string& bytes) {
    QString text = toQt(bytes);
    // The pairs go first; otherwise CR LF would turn into two line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

QColor toQColor(hv::COLORREF c) { return QColor(hv::redOf(c), hv::greenOf(c), hv::blueOf(c)); }

hv::COLORREF fromQColor(const QColor& c) { return hv::rgb(c.red(), c.green(), c.blue()); }

QRect toQRect(const hv::Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// The far edges are one past the last pixel: a QRect at 10, 10 of 100 x 20 becomes 10, 10, 110,
// 30.
hv::Rect fromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QFont dialogFont() { return QApplication::font(); }

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages the 52 letters with rounding: a width of 390 gives 15, then 16 / 2 = 8. The minimum
    // of 1 keeps fromX() and fromY() from dividing by zero.
    baseX_ = std::max(1, (width / 26 + 1) / 2);
    baseY_ = std::max(1, metrics.height());
}

int DialogUnits::x(int du) const { return mulDiv(du, baseX_, 4); }
int DialogUnits::y(int du) const { return mulDiv(du, baseY_, 8); }

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    return QRect(x(left), y(top), x(width), y(height));
}

// With a base of 7, 70 pixels give 40 units and 71 give 41.
int DialogUnits::fromX(int px) const { return (px * 4 + baseX_ - 1) / baseX_; }
int DialogUnits::fromY(int px) const { return (px * 8 + baseY_ - 1) / baseY_; }

}  // namespace qtui
