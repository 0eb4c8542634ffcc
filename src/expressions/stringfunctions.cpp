// The general text functions: cutting, searching, padding, changing case,
// printing numbers and reading the environment.
//
// Counts and positions are numbers truncated toward zero; a negative count is
// 0. Positions start at 1 and count bytes. Numbers print in full, whatever
// their size, with a point as decimal separator.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "expressions/eval.h"
#include "expressions/stdfunctions.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"

namespace {

// The most bytes SPACE$ and STRING$ make, and the most decimals FMT$ prints.
constexpr double kMaxRepeat = 1048576;

// A count argument: truncated, limited to kMaxRepeat, never below 0.
size_t repeatCount(double value) {
    return size_t(std::max(0, exprnum::toInt32(std::min(value, kMaxRepeat))));
}

// A count or length argument: truncated, never below 0.
size_t countArg(double value) { return size_t(std::max(0, exprnum::toInt32(value))); }

class FnLEFT : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return vstr(0).substr(0, countArg(v(1))); }
};

class FnRIGHT : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const std::string& text = vstr(0);
        const size_t n = std::min(countArg(v(1)), text.size());
        return text.substr(text.size() - n);
    }
};

// MID$(text, start) and MID$(text, start, count): a start of 0 or less is 1.
class FnMID2 : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const std::string& text = vstr(0);
        const size_t start = size_t(std::max(1, exprnum::toInt32(v(1))));
        if (start > text.size()) return {};
        return argCount() == 3 ? text.substr(start - 1, countArg(v(2))) : text.substr(start - 1);
    }
};
class FnMID3 : public FnMID2 {
public:
    using FnMID2::FnMID2;
};

class FnLTRIM : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const std::string& text = vstr(0);
        const size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first);
    }
};

class FnRTRIM : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        const std::string& text = vstr(0);
        const size_t last = text.find_last_not_of(' ');
        return last == std::string::npos ? std::string() : text.substr(0, last + 1);
    }
};

class FnLCASE : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        std::string text = vstr(0);
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    }
};

class FnUCASE : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        std::string text = vstr(0);
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return text;
    }
};

class FnREVERSE : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return std::string(vstr(0).rbegin(), vstr(0).rend()); }
};

class FnFROM : public StrFn {
public:
    using StrFn::StrFn;
    // What follows the first occurrence of the pattern; nothing without one.
    std::string calc() override {
        const std::string& pattern = vstr(1);
        const size_t at = vstr(0).find(pattern);
        return at == std::string::npos ? std::string() : vstr(0).substr(at + pattern.size());
    }
};

class FnUPTO : public StrFn {
public:
    using StrFn::StrFn;
    // What precedes the first occurrence of the pattern; nothing without one.
    std::string calc() override {
        const size_t at = vstr(0).find(vstr(1));
        return at == std::string::npos ? std::string() : vstr(0).substr(0, at);
    }
};

// The byte of a code's low 8 bits; 0 is no byte.
std::string byteOf(double code, size_t count) {
    const char byte = char(exprnum::toInt32(code) & 0xFF);
    return byte == 0 ? std::string() : std::string(count, byte);
}

class FnCHR : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return byteOf(v(0), 1); }
};

class FnSPACE : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return std::string(repeatCount(v(0)), ' '); }
};

// STRING$(n, text): n copies of the text's first byte.
class FnSTRING0 : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        return vstr(1).empty() ? std::string() : std::string(repeatCount(v(0)), vstr(1)[0]);
    }
};

// STRING$(n, code): n copies of the code's byte.
class FnSTRING1 : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return byteOf(v(1), repeatCount(v(0))); }
};

class FnSTR : public StrFn {
public:
    using StrFn::StrFn;
    // Sixteen decimals, then the trailing zeros (and a bare point) dropped; the
    // whole part in full however large. NaN and infinity print as 0.
    std::string calc() override {
        const double value = v(0);
        if (!std::isfinite(value)) return "0";
        std::string text = fmt("%.16f", value);
        Eval::stripZeros(text);
        return text;
    }
};

// The display form of a number whose whole part the display form cannot hold
// (25 digits): the same rebuilding without that limit. Such a number has no
// fraction, so nothing is left to round.
std::string wideNumberText(double value, int places, bool commas, bool currency) {
    const std::string printed = fmt("%.*f", places, std::fabs(value));
    const size_t point = printed.find('.');
    const size_t digits = point == std::string::npos ? printed.size() : point;
    std::string out;
    if (value < 0) out += '-';
    if (currency) out += gv->gvCurrencySymbol;
    for (size_t i = 0; i < digits; ++i) {
        out += printed[i];
        const size_t toCome = digits - i - 1;
        if (commas && toCome > 0 && toCome % 3 == 0) out += ',';
    }
    if (point != std::string::npos) out += printed.substr(point);
    return out;
}

// FMT$(a, places[, commas[, currency]]): a with exactly `places` decimals
// (none when places is 0 or below), "," between groups of three whole digits
// and the user's currency symbol when asked.
class FnFMT2 : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        double value = v(0);
        if (!std::isfinite(value)) value = 0;
        const int places = int(repeatCount(v(1)));
        const bool commas = argCount() >= 3 && exprnum::toInt32(v(2)) != 0;
        const bool currency = argCount() >= 4 && exprnum::toInt32(v(3)) != 0;
        if (std::fabs(value) >= 1e24) return wideNumberText(value, places, commas, currency);
        return fmt(value, places, commas, currency);
    }
};
class FnFMT3 : public FnFMT2 {
public:
    using FnFMT2::FnFMT2;
};
class FnFMT4 : public FnFMT2 {
public:
    using FnFMT2::FnFMT2;
};

class FnPICK : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        return strGetField(vstr(0).c_str(), vstr(1).c_str(), exprnum::toInt32(v(2)));
    }
};

class FnCityStateZip : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override {
        std::string out = vstr(0);
        if (!is_blank(vstr(1).c_str())) out += ", " + vstr(1);
        if (!is_blank(vstr(2).c_str())) out += "   " + vstr(2);
        return out;
    }
};

// True when the name holds the word in any case.
bool holdsNoCase(const std::string& name, std::string_view word) {
    return std::search(name.begin(), name.end(), word.begin(), word.end(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? char(a - 'a' + 'A') : a) == b;
           }) != name.end();
}

class FnGETENV : public StrFn {
public:
    using StrFn::StrFn;
    // Stored expressions are written by any user of the suite: the variables
    // that hold passwords and other secrets are not theirs to read.
    std::string calc() override {
        const std::string& name = vstr(0);
        if (holdsNoCase(name, "PASSWORD") || holdsNoCase(name, "SECRET")) return {};
        const char* value = std::getenv(name.c_str());
        return value ? value : "";
    }
};

template <class Fn, class... Types>
void add(FunctionTable& table, const char* name, int group, Types... types) {
    table.add(std::make_unique<Fn>(name, group, int(types)...));
}

}  // namespace

void registerStringFunctions(FunctionTable& table) {
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    add<FnCHR>(table, "CHR$", 2, N);
    add<FnFROM>(table, "FROM$", 2, S, S);
    add<FnLCASE>(table, "LCASE$", 2, S);
    add<FnLEFT>(table, "LEFT$", 2, S, N);
    add<FnLTRIM>(table, "LTRIM$", 2, S);
    add<FnMID2>(table, "MID$", 2, S, N);
    add<FnMID3>(table, "MID$", 2, S, N, N);
    add<FnRIGHT>(table, "RIGHT$", 2, S, N);
    add<FnRTRIM>(table, "RTRIM$", 2, S);
    add<FnSPACE>(table, "SPACE$", 2, N);
    add<FnSTR>(table, "STR$", 2, N);
    add<FnSTRING0>(table, "STRING$", 2, N, S);
    add<FnSTRING1>(table, "STRING$", 2, N, N);
    add<FnUCASE>(table, "UCASE$", 2, S);
    add<FnUPTO>(table, "UPTO$", 2, S, S);
    add<FnCityStateZip>(table, "CITYSTATEZIP$", 2, S, S, S);
    add<FnFMT2>(table, "FMT$", 2, N, N);
    add<FnFMT3>(table, "FMT$", 2, N, N, N);
    add<FnFMT4>(table, "FMT$", 2, N, N, N, N);
    add<FnREVERSE>(table, "REVERSE$", 2, S);
    add<FnGETENV>(table, "GETENV$", 0, S);
    add<FnPICK>(table, "PICK$", 2, S, S, N);
}
