/*
 * Checks how RPCatnameParser turns typed category lists into token strings joined by "|", and back
 * into sorted edit text. One table drives the three forward operations, which must agree on
 * validity, tokens and message. A derived parser then shows that the limits and the item name come
 * from virtual calls.
 */
#include "runtime/catnames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CategoryNames, EditStringsToTokens) {
    const std::string n31(31, 'a');
    const std::string n30(30, 'b');
    std::string twentyOne, twentyOneTokens;
    // N0 to N20, one name more than the limit of 20.
    for (int i = 0; i < 21; ++i) {
        const std::string name = "N" + std::to_string(i);
        twentyOne += (i ? "; " : "") + name;
        twentyOneTokens += (i ? "|" : "") + name;
    }
    struct Case {
        std::string edit;
        bool valid;
        std::string tokens;
        std::string error;
    };
    const Case cases[] = {
        {"Court ; Expert   Witness|court", true, "Court|Expert Witness", ""},
        {"", true, "", ""},
        {"  ;; | \t\n ", true, "", ""},
        {"Court,x; Judge", false, "Judge", "Court ??? ,x; Judge"},
        // Only the first bad character is told.
        {"a-b; c.d; e", false, "e", "a ??? -b; c.d; e"},
        {"Judge  ,x", false, "", "Judge   ??? ,x"},
        {"#1; ok", false, "ok", " ??? #1; ok"},
        {"\xE9t\xE9", false, "", " ??? \xE9t\xE9"},
        {"Line\r\nTwo", false, "", "Line ??? \r\nTwo"},
        {"x; " + n31 + "; later", false, "x",
         "The Contact Category \"" + n31 + "\" exceeds the maximum length of 30."},
        {n30 + "|" + "under_score", true, n30 + "|under_score", ""},
        {twentyOne, false, twentyOneTokens, "Only 20 Contact Categories may be entered."},
        // The count message replaces a bad-character message.
        {"bad!; " + twentyOne, false, twentyOneTokens, "Only 20 Contact Categories may be entered."},
        // A name counted twice, though kept once.
        {"A; a; B", true, "A|B", ""},
    };
    RPCatnameParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // The old values show that both outputs are replaced, even by empty text.
        std::string tokens = "old", error = "old";
        EXPECT_EQ(parser.parseAndValidateEditStr(c.edit, tokens, error), c.valid);
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(error, c.error);
        std::string error2;
        EXPECT_EQ(parser.validateEditString(c.edit, error2), c.valid);
        EXPECT_EQ(error2, c.error);
        EXPECT_EQ(parser.toTokenString(c.edit), c.tokens);
    }
}

TEST(CategoryNames, OverlongNameIsCutInTheMessage) {
    RPCatnameParser parser;
    const std::string huge(300, 'z');
    std::string tokens, error;
    EXPECT_FALSE(parser.parseAndValidateEditStr(huge, tokens, error));
    // The message quotes 254 of the 300 characters.
    EXPECT_EQ(error,
              "The Contact Category \"" + std::string(254, 'z') + "\" exceeds the maximum length of 30.");
    EXPECT_EQ(tokens, "");
}

TEST(CategoryNames, TokensToEditString) {
    struct Case {
        const char* tokens;
        const char* edit;
    };
    // The names are sorted rather than kept in token order.
    const Case cases[] = {
        {"b|A|c", "A; b; c"},
        {"Court|Expert Witness", "Court; Expert Witness"},
        {"", ""},
        {"single", "single"},
        // Ignoring case, "_" sorts after the letters, as lower-case compares put it.
        {"a_|ab|A", "A; a_; ab"},
    };
    RPCatnameParser parser;
    for (const Case& c : cases) EXPECT_EQ(parser.toEditString(c.tokens), c.edit) << c.tokens;
}

// The limits are the parser's own virtual operations.
class ShortNames : public RPCatnameParser {
public:
    // The limit itself is allowed: "cde" passes below, while "cdef" is refused.
    int maxNameLength() const override { return 3; }
    int maxNameCount() const override { return 2; }
    std::string itemName(bool plural) const override { return plural ? "Tags" : "Tag"; }
};

TEST(CategoryNames, DerivedLimits) {
    ShortNames parser;
    std::string tokens, error;
    EXPECT_FALSE(parser.parseAndValidateEditStr("ab; cde; f", tokens, error));
    EXPECT_EQ(error, "Only 2 Tags may be entered.");
    // Exceeding the count makes the input invalid but drops no names.
    EXPECT_EQ(tokens, "ab|cde|f");
    EXPECT_FALSE(parser.parseAndValidateEditStr("ab; cdef", tokens, error));
    EXPECT_EQ(error, "The Tag \"cdef\" exceeds the maximum length of 3.");
    EXPECT_EQ(tokens, "ab");
}

}  // namespace
