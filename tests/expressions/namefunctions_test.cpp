/*
 * Runs the name, label, user and token-list functions of the expression language as whole
 * expressions and compares what comes out. Most checks are rows of a table, each an expression
 * text with its expected result, evaluated through a Calc: run() gives the result as text,
 * number() as a double. The user functions read the shared globals, so their test swaps values in
 * and puts the old ones back. AddToken$ and DeleteToken$ also write to the variable they are
 * given, so their tests look at the stored value after each call, first on plain symbols and then
 * on symbols laid over the fields of a record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expr_fixtures.h"
#include "expressions/ctsymbol.h"
#include "rec_fixtures.h"
#include "runtime/globals.h"

using exprtest::Calc;

namespace {

// A row whose result is text. The control bytes in some expected values are part of the result and
// are compared like other characters.
struct TextCase {
    const char* text;
    std::string value;
};

// A row whose result is a number, read with number() so that no formatting gets into the
// comparison.
struct NumberCase {
    const char* text;
    double value;
};

TEST(NameFunctions, NamesAndLabels) {
    // Names are held as last/first and cut at the first slash: 'Smith/John/Jr' gives the last name
    // "Smith" and the rest "John/Jr", hence "John/Jr Smith". Without a slash, FIRSTNAME$ returns
    // the whole text and LASTNAME$ an empty one. The style functions put the same control byte at
    // both ends. Their expected values are written as two adjacent literals because a, b and c are
    // hex digits, and "\x01abc" would be read as a single escape.
    const TextCase texts[] = {
        {"FWDCLNAM$('Smith/John')", "John Smith"},
        {"FWDCLNAM$('Smith/')", " Smith"},
        {"FWDCLNAM$('Smith/John/Jr')", "John/Jr Smith"},
        {"FWDCLNAM$('Smith')", "Smith"},
        {"REVCLNAM$('Smith/John')", "Smith, John"},
        {"REVCLNAM$('Smith/')", "Smith, "},
        {"REVCLNAM$('Smith')", "Smith"},
        {"LASTNAME$('Smith/John')", "Smith"},
        {"LASTNAME$('Smith')", ""},
        {"LASTNAME$('/John')", ""},
        {"FIRSTNAME$('Smith/John')", "John"},
        {"FIRSTNAME$('Smith')", "Smith"},
        {"FIRSTNAME$('Smith/')", ""},
        {"SWAPNAME$('Smith/John')", "John Smith"},
        {"SWAPNAME$('Smith/')", "Smith/"},
        {"SWAPNAME$('/John')", "John"},
        {"SWAPNAME$('A/')", "A/"},
        {"SWAPNAME$('Smith / John')", "John Smith"},  // " John", a blank, "Smith ", trimmed
        {"SWAPNAME$('Smith')", "Smith"},
        {"BOLD$('abc')",
         "\x01"
         "abc\x01"},
        {"ITALIC$('abc')",
         "\x02"
         "abc\x02"},
        {"ULINE$('abc')",
         "\x03"
         "abc\x03"},
        {"SHADE$('abc')",
         "\x04"
         "abc\x04"},
        {"STRIKE$('abc')",
         "\x05"
         "abc\x05"},
        {"EXCLUDE$('abc')",
         "\x05"
         "abc\x05"},
        {"BOLD$('')", "\x01\x01"},
        {"AddrNoToLabel$(4)", "Matter"},
        {"AddrNoToLabel$(2)", "Home"},
        {"AddrNoToLabel$(3)", "Other"},
        {"AddrNoToLabel$(2.5)", "Business"},
        {"AddrNoToLabel$(0)", "Business"},
        {"EmailAddrNoToLabel$(3)", "E-mail 3"},
        {"EmailAddrNoToLabel$(2)", "E-mail 2"},
        {"EmailAddrNoToLabel$(2.5)", "E-mail 1*"},
        {"GetContactEmailField$('E-mail 2')", "Email_Address2"},
        {"GetContactEmailField$('E-mail 3')", "Email_Address3"},
        {"GetContactEmailField$('E-mail')", "Email_Address1"},
        {"GetContactEmailField$('')", "Email_Address1"},
        {"GetContactPhoneFieldName$('mobile', 1)", "Alt_Cellular_Phone"},
        {"GetContactPhoneFieldName$('Pager', 1)", "Alt_Work_Phone"},
        {"GetContactPhoneFieldName$('business fax', 0.5)", "Alt_Work_Fax"},
        {"GetContactPhoneFieldName$('HOME', -1)", "Alt_Home_Phone"},
        {"GetContactPhoneFieldName$('business', 0)", "Work_Phone"},
        {"GetContactPhoneFieldName$('Mobile', 0)", "Cellular_Phone"},
        {"GetContactPhoneFieldName$('Pager2', 0)", ""},
        {"GetContactPhoneLabel$('Work_Fax')", "Business Fax"},
        {"GetContactPhoneLabel$('Alt_Home_Phone')", "Home"},
        {"GetContactPhoneLabel$('Fax')", ""},
    };
    // Labels match without regard to case, and a trailing asterisk is accepted, so 'Other*' gives
    // 3. The whole label has to match: 'Homes' is not taken for 'Home' and falls back to 1, as do
    // the unknown e-mail labels.
    const NumberCase numbers[] = {
        {"LabelToAddrNo('Other*')", 3},
        {"LabelToAddrNo('matter')", 4},
        {"LabelToAddrNo('Home')", 2},
        {"LabelToAddrNo('Business')", 1},
        {"LabelToAddrNo('Homes')", 1},
        {"LabelToEmailAddrNo('E-mail 1*')", 1},
        {"LabelToEmailAddrNo('E-mail 3')", 3},
        {"LabelToEmailAddrNo('E-mail 4')", 1},
        {"LabelToEmailAddrNo('E-mail')", 1},
        {"IsValidPhoneFieldName('cellular_phone')", 1},
        {"IsValidPhoneFieldName('Alt_Work_Fax')", 1},
        {"IsValidPhoneFieldName('Fax')", 0},
    };
    // One Calc serves every row. EXPECT_EQ lets the loop go on after a mismatch, and the streamed
    // text names the row that failed.
    Calc calc;
    for (const TextCase& c : texts) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
    for (const NumberCase& c : numbers) EXPECT_EQ(calc.number(c.text), c.value) << c.text;
}

TEST(NameFunctions, UserFunctionsGiveTheSignedInUser) {
    // gv is shared with the other tests in the program, so the three values are copied first and
    // written back at the end. The check between is an EXPECT, which does not leave the test on a
    // mismatch, so the lines that restore them still run.
    const std::string id = gv->gvUserId, name = gv->gvUserName, verifier = gv->gvVerifierId;
    gv->gvUserId = "JDOE";
    gv->gvUserName = "John Doe";
    gv->gvVerifierId = "ROE";
    Calc calc;
    EXPECT_EQ(calc.run("UserId$() + '|' + UserName$() + '|' + VerifId$()"), "JDOE|John Doe|ROE");
    gv->gvUserId = id;
    gv->gvUserName = name;
    gv->gvVerifierId = verifier;
}

TEST(TokenFunctions, ReadAList) {
    // The count is the number of delimiters plus one, so ';' alone holds two empty tokens, while
    // an empty text holds none. ContainsToken ignores case and compares whole tokens. With an
    // empty delimiter the token is the entire text, so 'A;B' is found in 'a;b' but 'a' is not.
    const NumberCase numbers[] = {
        {"TokenCount(';', 'a;b;c')", 3},
        {"TokenCount(';', '')", 0},
        {"TokenCount(';', ';')", 2},
        {"TokenCount('::', 'a::b:c')", 2},
        {"TokenCount('', 'a;b')", 1},  // no delimiter: the whole text is one token
        {"TokenCount('', '')", 0},
        {"ContainsToken(';', 'a;b;c', 'B')", 1},
        {"ContainsToken(';', 'a;b;c', 'd')", 0},
        {"ContainsToken('', 'a;b', 'A;B')", 1},
        {"ContainsToken('', 'a;b', 'a')", 0},
    };
    // Indexes start at 0 and lose their fraction, so 1.9 picks token 1, "b". An index outside the
    // list gives an empty text, the same result as the empty middle token of 'a;;c'.
    const TextCase texts[] = {
        {"GetToken$(';', 'a;b;c', 0)", "a"},   {"GetToken$(';', 'a;b;c', 2)", "c"},
        {"GetToken$(';', 'a;b;c', 3)", ""},    {"GetToken$(';', 'a;b;c', -1)", ""},
        {"GetToken$(';', 'abc', 0)", "abc"},   {"GetToken$(';', 'a;;c', 1)", ""},
        {"GetToken$('', 'a;b', 0)", "a;b"},    {"GetToken$('', 'a;b', 1)", ""},
        {"GetToken$(';', 'a;b;c', 1.9)", "b"},
    };
    Calc calc;
    for (const NumberCase& c : numbers) EXPECT_EQ(calc.number(c.text), c.value) << c.text;
    for (const TextCase& c : texts) EXPECT_EQ(calc.run(c.text), c.value) << c.text;
}

// AddToken$ and DeleteToken$ store the list back into their variable.
TEST(TokenFunctions, AddAndDeleteChangeTheVariable) {
    // before is put into S, text is run, result is what the call returns and after is what S then
    // holds. AddToken$ returns the new list but DeleteToken$ returns the token it removed, so the
    // last two need separate columns.
    struct Case {
        const char* before;
        const char* text;
        const char* result;
        const char* after;
    };
    // Adding 'B' to "a;b" changes nothing, because the token is already there in another case.
    // Adding to an empty list writes no delimiter. An index outside the list, such as 5 or -1 for
    // three tokens, removes nothing and returns an empty text.
    const Case cases[] = {
        {"a;b", "AddToken$(';', S, 'B')", "a;b", "a;b"},
        {"a;b", "AddToken$(';', S, 'c')", "a;b;c", "a;b;c"},
        {"", "AddToken$(';', S, 'c')", "c", "c"},
        {"a;b;c", "DeleteToken$(';', S, 1)", "b", "a;c"},
        {"a;b;c", "DeleteToken$(';', S, 5)", "", "a;b;c"},
        {"a;b;c", "DeleteToken$(';', S, -1)", "", "a;b;c"},
        {"a;b;c", "DeleteToken$(';', S, 0)", "a", "b;c"},
        {"a", "DeleteToken$(';', S, 0)", "a", ""},
        // No delimiter: the list holds one token.
        {"", "AddToken$('', S, 'x')", "x", "x"},
        {"a;b", "AddToken$('', S, 'x')", "a;b", "a;b"},
        {"a;b", "DeleteToken$('', S, 0)", "a;b", ""},
        {"a;b", "DeleteToken$('', S, 1)", "", "a;b"},
    };
    Calc calc;
    for (const Case& c : cases) {
        // S is set anew for each row, since the row before may have changed it.
        calc.text("S")->setValue(std::string(c.before));
        EXPECT_EQ(calc.run(c.text), c.result) << c.before << " " << c.text;
        EXPECT_EQ(calc.text("S")->value(), c.after) << c.before << " " << c.text;
    }
    // The new list is there for the rest of the expression.
    calc.text("S")->setValue(std::string("a"));
    // The left operand runs first and stores "a;b" in S, so the S after the bar already reads the
    // new list.
    EXPECT_EQ(calc.run("AddToken$(';', S, 'b') + '|' + S"), "a;b|a;b");
}

TEST(TokenFunctions, ANumberVariableGivesAnEmptyListAndKeepsItsValue) {
    Calc calc;
    // N holds 5, yet the list starts out empty: the result is "x", not "5;x". Nothing is written
    // back, which the check of N shows.
    EXPECT_EQ(calc.run("AddToken$(';', N, 'x')"), "x");
    EXPECT_EQ(calc.num("N")->value(), 5);
    EXPECT_EQ(calc.run("DeleteToken$(';', N, 0)"), "");
    EXPECT_EQ(calc.num("N")->value(), 5);
}

// The same on the fields of a real record.
class TokenFieldTest : public rectest::RecordsTest {};

TEST_F(TokenFieldTest, TextAndDateFieldsTakeTheList) {
    Calc calc;
    // The three symbols go into the first table of the Calc's own set, under names the expressions
    // can use. Each is given a field of the open matter record, so a call that stores a list
    // changes that field. The Calc is local to the test and is gone before TearDown closes the
    // matter file.
    SymbolTable* table = calc.pool().firstSet()->tables().front();
    table->addSymbol(std::make_unique<CtSymbol_Alpha>("Name", fld("Name")));
    table->addSymbol(std::make_unique<CtSymbol_Date>("Open_Date", fld("Open_Date")));
    table->addSymbol(std::make_unique<CtSymbol_Short>("Count", fld("Count")));
    set("Name", "LIT;TAX");
    EXPECT_EQ(calc.run("AddToken$(';', Name, 'ESTATE')"), "LIT;TAX;ESTATE");
    EXPECT_EQ(text("Name"), "LIT;TAX;ESTATE");
    EXPECT_EQ(calc.run("DeleteToken$(';', Name, 0)"), "LIT");
    EXPECT_EQ(text("Name"), "TAX;ESTATE");
    // The field keeps what its length allows (30 characters).
    set("Name", "abcdefghijklmnopqrstuvwxy");
    // The function returns the full list of 25 + 1 + 8 = 34 characters. Only the stored copy is
    // cut: 25 letters, the delimiter and "1234" make 30.
    EXPECT_EQ(calc.run("AddToken$(';', Name, '12345678')"), "abcdefghijklmnopqrstuvwxy;12345678");
    EXPECT_EQ(text("Name"), "abcdefghijklmnopqrstuvwxy;1234");
    // A date field reads the list as a date.
    set("Open_Date", "");
    // The returned list keeps the text as it was typed, while the field converts it and shows its
    // own form with two-digit month and day.
    EXPECT_EQ(calc.run("AddToken$('|', Open_Date, '3/7/2024')"), "3/7/2024");
    EXPECT_EQ(text("Open_Date"), "03/07/2024");
    // A number field gives no text and takes none.
    set("Count", "12");
    // As with a number variable, the list is taken as empty, so the result is "x" and not "12;x".
    EXPECT_EQ(calc.run("AddToken$(';', Count, 'x')"), "x");
    EXPECT_EQ(text("Count"), "12");
}

}  // namespace
