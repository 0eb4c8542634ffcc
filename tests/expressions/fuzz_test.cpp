// Texts no one should write, parsed and evaluated: nothing may crash, report a
// fatal error or hand on a number that is not one. Every refusal is a code from
// 1 to 15 with a position inside the text. The seed is fixed, so a failure
// repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expr_fixtures.h"
#include "support/recording_handler.h"

using exprtest::Calc;

namespace {

class Fuzz : public testing::Test {
protected:
    Fuzz() {
        capture.endOnFatalCodes();
        // The check-only parses below resolve names where the facade does.
        calc.parser()->setSymbolTableSet(calc.pool().lastSet());
    }

    // Parses (compiled and checked only) and evaluates one text.
    void exercise(const std::string& text) {
        const size_t length = std::strlen(text.c_str());  // the language reads up to the first NUL
        ++texts;
        if (!calc.parseExpression(text.c_str(), true)) {
            ++refused;
            const int code = calc.parseErrorCode();
            const int position = calc.parseErrorPosition();
            EXPECT_TRUE(code >= 1 && code <= 15) << code << " for " << shown(text);
            EXPECT_TRUE(position >= 0 && size_t(position) <= length) << position << " for " << shown(text);
            // The check-only parse refuses the same way.
            int type = 0, checkCode = 0, checkPosition = 0;
            calc.parser()->parse_expression(0, text.c_str(), type, checkCode, checkPosition);
            EXPECT_EQ(checkCode, code) << shown(text);
            EXPECT_EQ(checkPosition, position) << shown(text);
            return;
        }
        ASSERT_TRUE(calc.evaluate()) << shown(text);
        EXPECT_EQ(calc.evaluator()->stackIndex(), 1) << shown(text);
        const std::string result = calc.getStringValue();
        if (calc.valueKind() == EXPR_NUMBER) {
            EXPECT_EQ(result.find_first_not_of("-0123456789."), std::string::npos)
                << result << " for " << shown(text);
            EXPECT_EQ(result.substr(result.size() - 5, 1), ".") << shown(text);
        }
        calc.freeStack();
    }

    static std::string shown(const std::string& text) {
        return text.size() <= 80 ? "'" + text + "'"
                                 : "'" + text.substr(0, 80) + "...' (" + std::to_string(text.size()) + ")";
    }

    testsupport::InstalledRecordingHandler capture;
    Calc calc;
    std::mt19937 random{20240521};
    int texts = 0;
    int refused = 0;
};

const char* const kSeeds[] = {
    "1+2*3",
    "2^3^2",
    "-2^2",
    "NOT N = 1",
    "N OR ZERO AND N",
    "IFF$(N > 3, 'big' + S, 'small')",
    "IFF$(ZERO, S, EMPTY + 'x')",
    "PICKN(N - 3, 10, 20, 30)",
    "PICKN$(2, 'a', S, F$('c'))",
    "ABS(-1) - ABS(N)",
    "INSTR(2, 'banana', 'an') + LEN(S)",
    "'LL' IN 'Hello' AND F(1)",
    "MOD(7.5, 2) + MOD(N, ZERO)",
    "CVINT2('AB') + CVDBL('ABCDEFGH') + CVDBL(S)",
    "VAL('  12.5kg') * 1e300 * 1e300",
    "(((N)))/ZERO",
    "FirstNz(ZERO, 0, 7) - CHECKMIN(3, 5)",
    "RNDPENNY(-2.345) + ASC('\xE9') + INT(-0.5)",
    "'a' < 'b' OR 'abc' = S",
    "ISBLANK(EMPTY) + ISBLANK(N) + SIGN(0)",
    "1.5E+3 + .5 - 1.",
    "cl:name + @recSeqNo",
};

std::string mutate(std::string text, std::mt19937& random) {
    const std::string alphabet = "()+-*/^=<>!,'\"\x01\x07 .0123456789eEaNSZ$:|@_ANDORNOTIN";
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 7) {
            case 0:  // cut the rest
                text.resize(at);
                break;
            case 1:  // cut a piece out
                text.erase(at, random() % 6);
                break;
            case 2: {  // duplicate a piece
                const std::string piece = text.substr(at, random() % 12);
                text.insert(at, piece);
                break;
            }
            case 3:  // insert a character
                text.insert(at, 1, alphabet[random() % alphabet.size()]);
                break;
            case 4:  // replace a character
                if (!text.empty()) text[random() % text.size()] = alphabet[random() % alphabet.size()];
                break;
            case 5: {  // nest it
                const size_t depth = random() % 300;
                text = std::string(depth, '(') + text + std::string(random() % 2 ? depth : depth / 2, ')');
                break;
            }
            default:  // join two copies with an operator
                text += std::string(1, "+-*/^=<,"[random() % 8]) + text;
                break;
        }
    }
    return text;
}

TEST_F(Fuzz, RandomBytes) {
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 48, ' ');
        for (char& c : text) c = char(1 + random() % 255);
        exercise(text);
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(capture.reports.empty())
        << capture.reports.size() << " reports, the first " << capture.reports[0].code;
}

TEST_F(Fuzz, MutatedExpressions) {
    for (const char* seed : kSeeds) exercise(seed);
    EXPECT_LT(refused, 2);  // the seeds parse ("cl:name" names nothing here)
    for (int i = 0; i < 4000; ++i) exercise(mutate(kSeeds[random() % std::size(kSeeds)], random));
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, texts);
    EXPECT_TRUE(capture.reports.empty())
        << capture.reports.size() << " reports, the first " << capture.reports[0].code;
}

TEST_F(Fuzz, ExtremeTexts) {
    // Nesting is refused early, so it is tried at full length; long chains,
    // which parse, at a length that keeps the test quick.
    const size_t deep = 100000;
    const size_t chain = 20000;
    auto repeat = [](const std::string& piece, size_t n) {
        std::string out;
        out.reserve(piece.size() * n);
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::string longText(1000000, 'x');
    const std::string overLimit(2500000, 'y');  // two of them pass the concatenation limit
    const std::vector<std::string> texts = {
        std::string(deep, '('),
        std::string(deep, '(') + "1" + std::string(deep, ')'),
        std::string(deep, ')'),
        repeat("ABS(", deep) + "1",
        repeat("IFF(1,", deep) + "1",
        repeat("PICKN(1,", deep) + "1",
        repeat("(1,", deep),
        repeat("1^", deep) + "1",
        repeat("-", chain) + "1",
        repeat("NOT ", chain) + "1",
        repeat("1+", chain) + "1",
        repeat("1=", chain) + "1",
        repeat("1 AND ", chain) + "1",
        repeat("'a'+", chain) + "'a'",
        "PICKN(" + repeat("1,", chain) + "1)",
        "PICKN$(" + std::to_string(chain) + repeat(",'x'", chain) + ")",
        "MOD(" + repeat("1,", chain) + "1)",
        "'" + longText + "'",
        "'" + longText,
        "LEN('" + longText + "' + '" + longText + "')",
        "'" + overLimit + "' + '" + overLimit + "'",
        longText,
        "N" + longText,
        std::string(chain, '9'),
        "1e" + std::string(chain, '9'),
        "." + std::string(chain, '5'),
    };
    for (const std::string& text : texts) exercise(text);
    EXPECT_TRUE(capture.reports.empty())
        << capture.reports.size() << " reports, the first " << capture.reports[0].code;
    // The parser is still ready for the next text.
    EXPECT_EQ(calc.run("1+1"), "2.0000");
}

}  // namespace
