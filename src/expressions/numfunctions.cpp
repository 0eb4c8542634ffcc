// The numeric and conversion functions, and the descriptors of IFF, IFF$,
// PICKN and PICKN$, whose calls the parser compiles into jumps.
//
// Like every built-in function they borrow their arguments from the value
// stack, truncate numbers used as counts or positions toward zero, count text
// positions in bytes from 1, and report no errors: every input has a result.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "expressions/stdfunctions.h"
#include "files/fixedfld.h"

namespace {

// The first n bytes of a text, those past its end read as 0.
void leadingBytes(const std::string& text, unsigned char* out, size_t n) {
    std::memset(out, 0, n);
    std::memcpy(out, text.data(), std::min(n, text.size()));
}

int32_t littleEndianInt32(const std::string& text) {
    unsigned char b[4];
    leadingBytes(text, b, sizeof b);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

class FnABS : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return std::fabs(v(0)); }
};

class FnASC : public DblFn {
public:
    using DblFn::DblFn;
    // The first byte as a signed 8-bit number.
    double calc() override { return vstr(0).empty() ? 0 : double(int8_t(vstr(0)[0])); }
};

class FnSIGN : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return v(0) < 0 ? -1 : 1; }
};

// IFF and PICKN: the parser compiles their calls into jumps, so these run only
// if something called the descriptor directly.
class FnIFF : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return 0; }
};

class FnPICKN : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return 0; }
};

class FnIFFD : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return {}; }
};

class FnPICKND : public StrFn {
public:
    using StrFn::StrFn;
    std::string calc() override { return "Error"; }
};

class FnFirstNz2 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return v(0) != 0 ? v(0) : v(1); }
};

class FnFirstNz3 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return v(0) != 0 ? v(0) : (v(1) != 0 ? v(1) : v(2)); }
};

// The position (from 1) of the first occurrence of pattern in text at or after
// index `from` (from 0), 0 when there is none.
double findFrom(const std::string& text, const std::string& pattern, size_t from) {
    const size_t at = text.find(pattern, from);
    return at == std::string::npos ? 0 : double(at + 1);
}

class FnINSTR2 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return findFrom(vstr(0), vstr(1), 0); }
};

class FnINSTR3 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        const std::string& text = vstr(1);
        int64_t start = exprnum::toInt32(std::min(v(0), 1048576.0));
        if (start > int64_t(text.size())) start = int64_t(text.size()) + 1;
        if (start <= 0) start = 1;
        // The result counts from the start of the text, not from start.
        return findFrom(text, vstr(2), size_t(start - 1));
    }
};

class FnINT : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return std::floor(v(0)); }
};

class FnISBLANK : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        const std::string& text = vstr(0);
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; }) ? 1 : 0;
    }
};

class FnISBLANK2 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return 0; }
};

class FnLEN : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return double(vstr(0).size()); }
};

class FnVAL : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return exprnum::readNumber(vstr(0).c_str()); }
};

class FnMOD : public DblFn {
public:
    using DblFn::DblFn;
    // A remainder by 0 is 0, as a division by 0 is; a computed field would
    // otherwise store the "not a number" of fmod.
    double calc() override { return v(1) == 0 ? 0 : std::fmod(v(0), v(1)); }
};

class FnCHECKMIN : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return v(1) > v(0) ? v(1) : v(0); }
};

class FnRNDPENNY : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return roundToCents(v(0)); }
};

class FnCVBOOL : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return !vstr(0).empty() && vstr(0)[0] == 'Y' ? 1 : 0; }
};

// CVINT2 reads four bytes, as CVINT4 does: stored expressions give the results
// they always gave.
class FnCVINT2 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return littleEndianInt32(vstr(0)); }
};

class FnCVINT4 : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override { return littleEndianInt32(vstr(0)); }
};

class FnCVDBL : public DblFn {
public:
    using DblFn::DblFn;
    double calc() override {
        unsigned char b[8];
        leadingBytes(vstr(0), b, sizeof b);
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

template <class Fn, class... Types>
void add(FunctionTable& table, const char* name, int group, Types... types) {
    table.add(std::make_unique<Fn>(name, group, int(types)...));
}

}  // namespace

void registerNumericFunctions(FunctionTable& table) {
    constexpr int N = EXPR_NUMBER;
    constexpr int S = EXPR_TEXT;
    add<FnABS>(table, "ABS", 1, N);
    add<FnASC>(table, "ASC", 1, S);
    add<FnSIGN>(table, "SIGN", 1, N);
    add<FnIFF>(table, "IFF", 1);
    add<FnFirstNz2>(table, "FirstNz", 1, N, N);
    add<FnFirstNz3>(table, "FirstNz", 1, N, N, N);
    add<FnINSTR2>(table, "INSTR", 1, S, S);
    add<FnINSTR3>(table, "INSTR", 1, N, S, S);
    add<FnINT>(table, "INT", 1, N);
    add<FnISBLANK>(table, "ISBLANK", 2, S);
    add<FnISBLANK2>(table, "ISBLANK", 1, N);
    add<FnLEN>(table, "LEN", 1, S);
    add<FnVAL>(table, "VAL", 1, S);
    add<FnMOD>(table, "MOD", 1, N, N);
    add<FnCHECKMIN>(table, "CHECKMIN", 0, N, N);
    add<FnCVBOOL>(table, "CVBOOL", 0, S);
    add<FnCVINT2>(table, "CVINT2", 0, S);
    add<FnCVINT4>(table, "CVINT4", 0, S);
    add<FnCVDBL>(table, "CVDBL", 0, S);
    add<FnPICKN>(table, "PICKN", 0, N);
    add<FnRNDPENNY>(table, "RNDPENNY", 1, N);
    add<FnIFFD>(table, "IFF$", 2);
    add<FnPICKND>(table, "PICKN$", 0, N);
}
