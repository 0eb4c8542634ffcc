/*
 * Tests the text class HVString, its case-ignoring relative HVStringi, and the free functions for
 * characters, buffers and conversions that go with them. Most tests run a table of inputs and
 * expected results through one function, with the boundary cases in the table: empty text,
 * positions outside it, missing tokens. A token list is a plain text with delimiters, so the
 * methods that work on one take the delimiter with each call. Watch which functions ignore case
 * and how each treats a position out of range, since neighbours differ in both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/recording_handler.h"
#include "runtime/hvstring.h"

namespace {

// An empty list has no tokens, but a lone delimiter separates two empty ones. An empty delimiter
// never matches and leaves the list as a single token.
TEST(TokenList, CountsAndTokens) {
    struct Case {
        const char* list;
        const char* delim;
        int count;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"", ",", 0, {}},
        {"a", ",", 1, {"a"}},
        {"a,,b", ",", 3, {"a", "", "b"}},
        {"a,", ",", 2, {"a", ""}},
        {",", ",", 2, {"", ""}},
        {"x|y|z", "|", 3, {"x", "y", "z"}},
        {"a::b:::c", "::", 3, {"a", "b", ":c"}},  // non-overlapping, left to right
        {"abc", "", 1, {"abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        HVString list(c.list);
        EXPECT_EQ(list.getTokenCount(c.delim), c.count);
        // The leftover element shows that split replaces the contents of the vector and does not
        // append to them.
        std::vector<HVString> parts{HVString("stale")};
        EXPECT_EQ(list.split(c.delim, parts), c.count);
        ASSERT_EQ(parts.size(), c.tokens.size());
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(parts[i], c.tokens[i]);
            EXPECT_EQ(list.getToken(c.delim, int(i)), c.tokens[i]);
        }
    }
    const HVString ab("a,b");
    // A position out of range gives the same empty text as an empty token, so a caller who must
    // tell them apart has to look at the count.
    EXPECT_EQ(ab.getToken(',', 2), "");
    EXPECT_EQ(ab.getToken(',', -1), "");
    EXPECT_EQ(HVString("whole").getToken('|', 0), "whole");
}

// Tokens are matched whole and without regard to case: "ab" is not found in "abc", and "ABC" is
// refused as already present.
TEST(TokenList, LookupAddDelete) {
    HVString list("x|abc|y");
    EXPECT_EQ(list.tokenIndex('|', "ABC"), 1);
    EXPECT_EQ(list.tokenIndex('|', "ab"), -1);
    EXPECT_TRUE(list.containsToken("|", "Y"));

    HVString empty;
    EXPECT_TRUE(empty.addToken('|', "first"));
    EXPECT_EQ(empty, "first");  // no delimiter in front

    HVString xabc("x|abc");
    EXPECT_FALSE(xabc.addToken('|', "ABC"));
    EXPECT_EQ(xabc, "x|abc");
    EXPECT_TRUE(xabc.addToken('|', "d"));
    EXPECT_EQ(xabc, "x|abc|d");

    HVString dup("x|A|y|a");
    // Both "A" and "a" go in one call, each with a delimiter, so no empty token is left between x
    // and y.
    EXPECT_TRUE(dup.deleteToken('|', "a"));
    EXPECT_EQ(dup, "x|y");
    EXPECT_FALSE(dup.deleteToken('|', "q"));
    EXPECT_EQ(dup, "x|y");

    // Removing by position takes one delimiter along with the token, whether the token stands
    // first, in the middle or last. An invalid position changes nothing and gives false.
    struct ByPosition {
        const char* list;
        int position;
        bool removed;
        const char* after;
    };
    const ByPosition positions[] = {
        {"a|b|c", 1, true, "a|c"},    {"a|b|c", 0, true, "b|c"},     {"a|b|c", 2, true, "a|b"},
        {"a|b|c", 3, false, "a|b|c"}, {"a|b|c", -1, false, "a|b|c"}, {"only", 0, true, ""},
    };
    for (const ByPosition& c : positions) {
        SCOPED_TRACE(testing::Message() << c.list << " @" << c.position);
        HVString l(c.list);
        EXPECT_EQ(l.deleteToken('|', c.position), c.removed);
        EXPECT_EQ(l, c.after);
    }
}

// A position at or past the end appends and a negative one puts the token in front. There is no
// padding with empty tokens: position 5 in "a|b" gives "a|b|t".
TEST(TokenList, ReplaceTokens) {
    struct Case {
        const char* list;
        int position;
        const char* token;
        const char* after;
    };
    const Case cases[] = {
        {"", 3, "t", "t"},      {"a|b", 5, "t", "a|b|t"}, {"a|b", -1, "t", "t|a|b"},
        {"a|b", 1, "t", "a|t"}, {"a|b", 2, "t", "a|b|t"}, {"a||c", 1, "t", "a|t|c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " @" << c.position);
        HVString l(c.list);
        l.replaceToken('|', c.position, c.token);
        EXPECT_EQ(l, c.after);
    }
    HVString l("a|A|b|a");
    l.replaceTokens('|', "a", "z");  // case matters here
    EXPECT_EQ(l, "z|A|b|z");
    HVString none;
    // An empty list has no tokens, so there is no empty token here for "" to match.
    none.replaceTokens('|', "", "z");
    EXPECT_EQ(none, "");
}

// Adds the tokens of the other list that are not yet present, ignoring case and keeping the first
// spelling. The check includes tokens added a moment ago: joining "b|a|B" to an empty list takes b
// and a and drops B. An empty token counts like any other, as in "x|a||b".
TEST(TokenList, Union) {
    struct Case {
        const char* list;
        const char* other;
        bool added;
        const char* after;
    };
    const Case cases[] = {
        {"", "b|a|B", true, "b|a"}, {"x|Y", "y|z|X|z", true, "x|Y|z"}, {"x", "X", false, "x"},
        {"x", "", false, "x"},      {"x", "a||b", true, "x|a||b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << " + " << c.other);
        HVString l(c.list);
        EXPECT_EQ(l.unionTokens('|', c.other), c.added);
        EXPECT_EQ(l, c.after);
    }
}

// The result tells whether the list was reordered, not whether it is in order, so a list that was
// sorted already gives false.
TEST(TokenList, AlphaSort) {
    struct Case {
        const char* list;
        bool alnum, caseSensitive;
        bool sorted;
        const char* after;
    };
    const Case cases[] = {
        {"b|A|c", false, false, true, "A|b|c"},
        {"A|b|c", false, false, false, "A|b|c"},
        {"single", false, false, false, "single"},
        {"", false, false, false, ""},
        // Exact bytes put upper case first.
        {"b|a|B", false, true, true, "B|a|b"},
        // Already in order ignoring case: never re-sorted, whatever the flags.
        {"a|B", false, true, false, "a|B"},
        // Digit runs from the first difference compare by value.
        {"a10|a9|a2", true, false, true, "a2|a9|a10"},
        {"a19|a100", true, false, true, "a100|a19"},
        {"item12|Item3|item1", true, false, true, "item1|Item3|item12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        HVString l(c.list);
        EXPECT_EQ(l.alphaSortTokens('|', c.alnum, c.caseSensitive), c.sorted);
        EXPECT_EQ(l, c.after);
    }
}

// The comparison has the form qsort expects, taking the addresses of the elements. The elements
// are themselves pointers, hence the address of each parameter.
int alnumCmp(const char* a, const char* b) { return HVString::alphaNumericCmpFn(&a, &b); }

TEST(TokenList, AlphaNumericCompare) {
    EXPECT_EQ(alnumCmp("abc", "ABC"), 0);
    EXPECT_LT(alnumCmp("a9", "a10"), 0);
    // The two texts first differ after "a1", so 9 is compared with 00 and not 19 with 100; that
    // makes a19 the larger one. For "a9" and "a10" the difference comes before the whole number,
    // so 9 is compared with 10.
    EXPECT_GT(alnumCmp("a19", "a100"), 0);  // 9 against 0
    EXPECT_EQ(alnumCmp("ab", "abcd"), -2);  // a prefix: the difference of the lengths
    EXPECT_LT(alnumCmp("x5y", "x5z"), 0);
    EXPECT_GT(alnumCmp("a_", "a1"), 0);  // not digits: compare ignoring case
    // Runs too long for a number still compare by value.
    EXPECT_LT(alnumCmp("n99999999999", "n100000000000"), 0);
    EXPECT_GT(alnumCmp("n200000000000", "n199999999999"), 0);
}

TEST(HVStringOps, FindAndReplace) {
    const HVString s("abcABCabc");
    struct Case {
        const char* sought;
        int start;
        int exact;
        int noCase;
    };
    // A negative start counts as 0. From 1 the exact search skips "ABC" and finds 6, while the
    // search without case stops at 3. An empty search text is never found, unlike in
    // strFindNoCase, which returns the start.
    const Case cases[] = {
        {"abc", 0, 0, 0},  {"abc", 1, 6, 3},
        {"ABC", 0, 3, 0},  {"abc", 9, 0, 0},  // a start equal to the length searches from the beginning
        {"abc", -4, 0, 0}, {"bca", 0, -1, 1},
        {"zz", 0, -1, -1}, {"", 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sought << " from " << c.start);
        EXPECT_EQ(s.find(c.sought, c.start), c.exact);
        EXPECT_EQ(s.findNoCase(c.sought, c.start), c.noCase);
    }

    // The count is the number of replacements made. An empty search text replaces nothing; it must
    // not match between the characters.
    struct Repl {
        const char* text;
        const char* from;
        const char* to;
        bool all;
        int count;
        const char* after;
    };
    const Repl repls[] = {
        {"aaa", "a", "aa", true, 3, "aaaaaa"},  // inserted text is never searched again
        {"a.b.c", ".", "", true, 2, "abc"},    {"a.b.c", ".", "--", false, 1, "a--b.c"},
        {"abc", "", "x", true, 0, "abc"},      {"abc", "z", "x", true, 0, "abc"},
    };
    for (const Repl& r : repls) {
        SCOPED_TRACE(r.text);
        HVString t(r.text);
        EXPECT_EQ(t.findReplace(r.from, r.to, r.all), r.count);
        EXPECT_EQ(t, r.after);
    }
}

TEST(HVStringOps, CopyDeleteInsert) {
    HVString s;
    // AssignCopy takes exactly the number of characters asked for and does not stop at a zero
    // byte, so its source has to be at least that long. cpyAtmost stops at the end of a shorter
    // text, and cpyUpto takes the whole text if the character does not occur.
    s.AssignCopy(3, "abcdef");
    EXPECT_EQ(s, "abc");
    const char zeros[] = {'a', '\0', 'b'};
    s.AssignCopy(3, zeros);  // exactly n characters, zero bytes and all
    EXPECT_EQ(s.size(), 3u);
    s.cpyAtmost("abcdef", 4);
    EXPECT_EQ(s, "abcd");
    s.cpyAtmost("ab", 4);
    EXPECT_EQ(s, "ab");
    s.cpyUpto("key=value", '=');
    EXPECT_EQ(s, "key");
    s.cpyUpto("novalue", '=');
    EXPECT_EQ(s, "novalue");
    EXPECT_EQ(HVString("a,b,,c").chrCnt(','), 3);

    // A negative count deletes to the end of the text and a count that is too large is cut there.
    // A position before the start, or at the length, leaves the text alone.
    struct Del {
        const char* text;
        int position, count;
        const char* after;
    };
    const Del dels[] = {
        {"abcdef", 1, 2, "adef"},   {"abcdef", 2, -1, "ab"},     {"abcdef", 4, 10, "abcd"},
        {"abcdef", 6, 1, "abcdef"}, {"abcdef", -1, 1, "abcdef"}, {"abcdef", 0, 0, "abcdef"},
    };
    for (const Del& d : dels) {
        SCOPED_TRACE(testing::Message() << d.position << "," << d.count);
        HVString t(d.text);
        t.del(d.position, d.count);
        EXPECT_EQ(t, d.after);
    }

    // Inserting past the end fills the gap with blanks, so "abc" with "!" at 6 gets three of them.
    // Insert with a capital letter moves the position back to the end instead.
    struct Ins {
        const char* text;
        int position;
        const char* insert;
        const char* after;
    };
    const Ins inss[] = {
        {"abc", 1, "XY", "aXYbc"}, {"abc", 3, "!", "abc!"}, {"abc", 6, "!", "abc   !"},
        {"abc", 1, "", "abc"},     {"", 2, "x", "  x"},
    };
    for (const Ins& i : inss) {
        SCOPED_TRACE(testing::Message() << i.text << " @" << i.position);
        HVString t(i.text);
        t.insert(i.position, i.insert);
        EXPECT_EQ(t, i.after);
    }
}

TEST(HVStringOps, ClassLibraryForms) {
    HVString s("  Hello, World \t");
    // Trim and TrimLeft are called on copies, so both start from the same untrimmed text.
    EXPECT_EQ(HVString(s).Trim(), "Hello, World");
    EXPECT_EQ(HVString(s).TrimLeft(), "Hello, World \t");
    EXPECT_EQ(HVString("abcdef").Left(2), "ab");
    EXPECT_EQ(HVString("abcdef").Right(2), "ef");
    EXPECT_EQ(HVString("abcdef").Right(10), "abcdef");
    EXPECT_EQ(HVString("abcdef").Mid(2, 3), "cde");
    EXPECT_EQ(HVString("abcdef").Mid(4), "ef");
    EXPECT_EQ(HVString("abcdef").Mid(9), "");
    EXPECT_EQ(HVString("a-b-c").Find('-', 2), 3);
    EXPECT_EQ(HVString("a-b-c").ReverseFind('-'), 3);
    EXPECT_EQ(HVString("a-b-c").Find("x"), -1);
    EXPECT_EQ(HVString("MiXed \xC9").MakeUpper(), "MIXED \xC9");  // ASCII letters only
    EXPECT_EQ(HVString("MiXed \xC9").MakeLower(), "mixed \xC9");
    EXPECT_EQ(HVString("abc").CompareNoCase("ABC"), 0);
    EXPECT_LT(HVString("abc").Compare("abd"), 0);
    HVString r("a.b.c");
    EXPECT_EQ(r.Replace('.', '/'), 2);
    EXPECT_EQ(r.Remove('/'), 2);
    EXPECT_EQ(r, "abc");
    // Insert and Delete return the new length, whereas Replace and Remove return how many
    // characters they changed or took out.
    EXPECT_EQ(r.Insert(99, "!"), 4);
    EXPECT_EQ(r.Delete(0, 2), 2);
    EXPECT_EQ(r, "c!");
    r.Format("%d-%s", 7, "x");
    EXPECT_EQ(r, "7-x");
    EXPECT_TRUE(HVString("   ").isBlank());
    EXPECT_TRUE(HVString("").isBlank());
    // A tab does not count as blank here, although Trim above removes one.
    EXPECT_FALSE(HVString(" \t").isBlank());
    EXPECT_TRUE(HVString("ABc").hasLower());
    EXPECT_FALSE(HVString("AB\xE9").hasLower());
}

// A single letter goes in at the index clamped to the string, like a text.
TEST(HVStringOps, InsertALetterAtAClampedIndex) {
    const struct {
        int index;
        const char* want;
    } cases[] = {{-3, "*abc"}, {0, "*abc"}, {2, "ab*c"}, {3, "abc*"}, {99, "abc*"}};
    for (const auto& c : cases) {
        HVString s("abc");
        EXPECT_EQ(s.Insert(c.index, '*'), 4) << c.index;
        EXPECT_EQ(s, c.want) << c.index;
    }
}

// Texts that compare equal must have equal hashes, so both fold the same ASCII letters. "Ab" gives
// 97 + 98 * 3 = 391.
TEST(HVStringi, HashAndEqualityIgnoreCase) {
    EXPECT_EQ(HVStringi("").hash(), 0u);
    EXPECT_EQ(HVStringi("a").hash(), uint32_t('a'));
    EXPECT_EQ(HVStringi("Ab").hash(), uint32_t('a' + 'b' * 3));
    EXPECT_EQ(HVStringi("ABC").hash(), HVStringi("abc").hash());
    // Characters above 127 count as signed 8-bit values.
    EXPECT_EQ(HVStringi("x\xE9").hash(), uint32_t('x') + uint32_t(int32_t(-23)) * 3u);
    EXPECT_TRUE(HVStringi("Smith") == HVStringi("sMITH"));
    EXPECT_FALSE(HVStringi("\xC9") == HVStringi("\xE9"));  // only ASCII letters fold
}

// Each marker character switches its style on at the first occurrence and off at the next. The
// conversion to RTF has to remember which styles are on, so that it can close the open ones at the
// end of the text.
TEST(Markers, MarkedTextAndRtf) {
    EXPECT_EQ(bold("x"), std::string("\x01x\x01"));
    EXPECT_EQ(underline("x"), std::string("\x03x\x03"));
    EXPECT_EQ(exclude("x"), std::string("\x05x\x05"));

    struct Case {
        std::string in;
        std::string rtf;
    };
    // The blank that ends a control word is held back until text follows, so four markers in a row
    // share the single blank before x, or in this case the closing words. The literals are split
    // after \x01 where the next letter is a hex digit and would join the escape.
    const Case cases[] = {
        {"a\x01"
         "b\x01"
         "c",
         "a\\b b\\b0 c"},
        {"a\x01"
         "b",
         "a\\b b\\b0"},  // a run open at the end is closed
        {"\x01\x02\x03\x05x", "\\b\\i\\ul\\cf1 x\\b0\\i0\\ul0\\cf0"},
        {"x\x05", "x\\cf1\\cf0 "},  // a pending blank is written at the end
        {"{a\\b}", "\\{a\\\\b\\}"},
        {"one\r\ntwo", "one\r\n\\par two"},
        {"one\rtwo", "one\r\n\\par two"},
        {"one\ntwo", "onetwo"},  // a lone line feed disappears
        {"caf\xE9", "caf\xE9"},
        {"", ""},
    };
    // The conversion escapes braces and backslashes, since RTF uses them for its own syntax, and
    // passes characters above 127 through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(HVIToRTF(c.in.c_str()), c.rtf);
    }
}

TEST(Markers, ExpandBufferKeepsTheContents) {
    size_t size = 8;
    // The buffer comes from malloc because expandBuffer may put another block in its place; it
    // takes both addresses to update pointer and size. The size grows by 4096, from 8 to 4104, and
    // the caller frees what the pointer holds afterwards.
    char* buffer = static_cast<char*>(std::malloc(size));
    std::memcpy(buffer, "1234567", 8);
    expandBuffer(&buffer, &size);
    EXPECT_EQ(size, 4104u);
    EXPECT_STREQ(buffer, "1234567");
    buffer[4103] = 'x';  // the whole new size is usable
    std::free(buffer);
}

TEST(Characters, MacroWhitespaceAndKeywordCharacters) {
    for (char c : std::string(" ,.?;:[]{}!)(`\"\r")) {
        EXPECT_TRUE(isMacroWhitespaceChar(c)) << int(c);
        EXPECT_FALSE(isKeywordChar(c)) << int(c);
    }
    for (char c : std::string("azAZ09'$%^&*-_+=~@#<>|/\\")) {
        EXPECT_TRUE(isKeywordChar(c)) << c;
        EXPECT_FALSE(isMacroWhitespaceChar(c)) << c;
    }
    // Some characters belong to neither class, so a false from one function does not imply a true
    // from the other. 0xE9 and -23 are the same byte, passed as an unsigned and as a signed value.
    for (int c : {0, int('\t'), int('\n'), 0xE9, -23, 127}) {
        EXPECT_FALSE(isKeywordChar(c)) << c;
        EXPECT_FALSE(isMacroWhitespaceChar(c)) << c;
    }
}

// Positions count from 0 and the parts are separated by "|". The maximum length leaves out the
// closing zero, so a buffer of 8 takes 7.
TEST(Converters, Pickn) {
    char dest[8];
    EXPECT_EQ(pickn("one|two|three", 1, dest, 7), dest);
    EXPECT_STREQ(dest, "two");
    EXPECT_EQ(pickn("one|two|three", 2, dest, 3), dest);
    EXPECT_STREQ(dest, "thr");  // cut to the maximum length
    std::strcpy(dest, "keep");
    // A missing part gives a null pointer and leaves dest as it was, so an old value can survive a
    // failed call.
    EXPECT_EQ(pickn("one|two", 2, dest, 7), nullptr);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(pickn("one|two", -1, dest, 7), nullptr);
    // This form tells an empty part from a missing one: the first is an empty text, the second is
    // no value.
    EXPECT_EQ(pickn("a||c", 1, 5), std::optional<HVString>(HVString("")));
    EXPECT_EQ(pickn("a|b", 1, 5), std::optional<HVString>(HVString("b")));
    EXPECT_EQ(pickn("a|b", 3, 5), std::nullopt);
}

TEST(Converters, NamesPromptsAndVersions) {
    struct Swap {
        const char* in;
        const char* out;
    };
    // The text is split at the first slash, so "A/B/C" becomes "B/C A". With nothing after the
    // slash the name is returned unchanged, slash included.
    const Swap swaps[] = {
        {"Smith/John", "John Smith"},
        {"Smith / John ", "John  Smith"},
        {"/John", "John"},
        {"Smith/", "Smith/"},
        {"Smith", "Smith"},
        {"a/", "a/"},
        {"A/B/C", "B/C A"},
    };
    for (const Swap& s : swaps) EXPECT_EQ(swapName(s.in), s.out) << s.in;

    struct Prompt {
        const char* in;
        const char* out;
    };
    // The first two words get a capital and a third one stays in small letters, so "CLIENT ID
    // NUMBER" ends in "number". A leading blank uses up the first capital.
    const Prompt prompts[] = {
        {"CLIENT NAME", "Client Name"},
        {"CLIENT ID NUMBER", "Client Id number"},
        {"client  name", "Client  Name"},
        {" ABC", " abc"},
        {"X", "X"},
        {"", ""},
    };
    for (const Prompt& p : prompts) EXPECT_EQ(convertPromptStr(p.in), p.out) << p.in;

    EXPECT_GT(compareVersions("16.1", "16"), 0);
    EXPECT_LT(compareVersions("16", "16.1"), 0);
    EXPECT_EQ(compareVersions("16.0.2", "16.0.2"), 0);
    // The parts are compared as numbers, 10 against 9; as text "16.9" would come out larger.
    EXPECT_GT(compareVersions("16.10", "16.9"), 0);
    EXPECT_LT(compareVersions("15.9.9", "16"), 0);
    EXPECT_EQ(compareVersions("2.x", "2.0"), 0);          // no leading digits counts as 0
    // The first difference is at part 1 and there are 3 parts, so the result is -2. Its sign gives
    // the order.
    EXPECT_EQ(compareVersions("3.1.4", "3.2.0"), 1 - 3);  // i - the larger part count

    // The ampersands that belong to inserted entities must not be escaped a second time, or "&lt;"
    // would turn into "&amp;lt;".
    EXPECT_EQ(xmlEscape("a<b & \"c\" 'd'>"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;");
}

TEST(CBuffers, InPlaceHelpers) {
    char buf[16];
    EXPECT_STREQ(strCpyAtmost(buf, "abcdef", 3), "abc");
    EXPECT_STREQ(strCpyAtmost(buf, "ab", 5), "ab");
    std::strcpy(buf, "abc");
    // The limit 5 is for the whole resulting text, not for the part that is added, so two of the
    // five new characters fit.
    EXPECT_STREQ(strCatAtmost(buf, "defgh", 5), "abcde");
    EXPECT_STREQ(strCatAtmost(buf, "xyz", 5), "abcde");  // already n long
    std::strcpy(buf, "  a b  ");
    EXPECT_STREQ(strTrimRight(buf), "  a b");
    EXPECT_STREQ(strTrimLeft(buf), "a b");
    std::strcpy(buf, "mIx\xE9");
    EXPECT_STREQ(strUpper(buf), "MIX\xE9");
    EXPECT_STREQ(strFill(buf, '*', 4), "****");

    const char* text = "Hello World";
    EXPECT_EQ(strFindNoCase(text, "WORLD"), text + 6);
    EXPECT_EQ(strFindNoCase(text, ""), text);
    EXPECT_EQ(strFindNoCase(text, "worlds"), nullptr);
    EXPECT_TRUE(strHasChar(text, 'W'));
    // The closing zero counts as part of the text, as it does for strchr.
    EXPECT_TRUE(strHasChar(text, '\0'));
    EXPECT_FALSE(strHasChar(text, 'z'));
    EXPECT_EQ(strChrCnt(text, 'l'), 3);
    // Gives the index of the first character that is in the set, here the "o" at 4, or the full
    // length of 11 if there is none.
    EXPECT_EQ(strSpanUntil(text, "oW"), 4u);
    EXPECT_EQ(strSpanUntil(text, "xyz"), 11u);

    // Fields count from 1, unlike token positions, and 0 is taken as 1. Any character of the
    // separator set ends a field, two in a row enclose an empty one, and a field past the end is
    // empty too.
    struct Field {
        const char* text;
        int n;
        const char* out;
    };
    const Field fields[] = {
        {"a,b;c", 1, "a"}, {"a,b;c", 0, "a"}, {"a,b;c", 2, "b"}, {"a,b;c", 3, "c"},
        {"a,b;c", 4, ""},  {"a,,c", 2, ""},   {"a,,c", 3, "c"},
    };
    for (const Field& f : fields) EXPECT_EQ(strGetField(f.text, ",;", f.n), f.out) << f.n;
}

TEST(CBuffers, NullPointersAreConsistencyFailuresNamingTheArgument) {
    testsupport::InstalledRecordingHandler capture;
    char buf[4] = "ab";
    // A typed null pointer lets the compiler choose between overloads as it would for a caller's
    // variable.
    const char* none = nullptr;
    strCpyAtmost(buf, none, 2);
    EXPECT_EQ(strFindNoCase(buf, none), nullptr);
    EXPECT_EQ(HVIToRTF(none), "");
    EXPECT_EQ(HVString::alphaNumericCmpFn(nullptr, &none), 0);
    HVString s("x");
    s.AssignCopy(2, none);
    EXPECT_EQ(s, "");
    // The list follows the order of the calls above, one report for each. After reporting, a call
    // returns a neutral value: a null pointer, an empty text or 0.
    EXPECT_EQ(capture.expressions(),
              (std::vector<std::string>{"src", "searchText", "inText", "elem1", "lpszSrcData"}));
    EXPECT_EQ(std::string(buf), "ab");
}

TEST(CodePage, Windows1252AndUtf16) {
    const std::string ansi = "A\x80\x99\xE9\xFF\x81";
    const std::u16string wide = u"A\u20AC\u2122\u00E9\u00FF\u0081";
    // 0x80 and 0x99 move to U+20AC and U+2122, while 0x81, to which the code page assigns no
    // character, keeps its number in both directions, so the round trip loses nothing.
    EXPECT_EQ(ansiToUtf16(ansi), wide);
    EXPECT_EQ(utf16ToAnsi(wide), ansi);
    // Characters the code page lacks, a surrogate pair among them, become "?".
    EXPECT_EQ(utf16ToAnsi(u"x\u4E2D\U0001F600y"), "x??y");
    EXPECT_EQ(HVString("\x80").toWideStr(), std::optional<std::u16string>(u"\u20AC"));
    // An empty text gives no value instead of an empty wide text, so the result must be checked
    // before it is used.
    EXPECT_EQ(HVString("").toWideStr(), std::nullopt);
}

}  // namespace
