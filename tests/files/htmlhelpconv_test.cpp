/*
 * Tests the text conversions behind the help pages without opening any help: marked-up text to
 * HTML, HTML to plain text, and attribute lookup on a tag. Each conversion runs over a table of
 * input, flags and expected output. The same cases stand in tests/files/htmlhelp_test.cpp, so a
 * change in the expected output has to be made in both places.
 */
#include "files/htmlhelpconv.h"

#include <gtest/gtest.h>

namespace {

// Escaping must not touch its own output: the quote becomes &quot; and not &amp;quot;. Character
// references have three digits, so a tab gives &#009;, and a CR LF pair gives one <br>.
TEST(HviTextToHtml, MarkupEntitiesSpacesAndReferences) {
    struct Case {
        std::string text;
        int flags;
        std::string html;
    } cases[] = {
        {"", 0, ""},
        {"a  b", 0, "a&nbsp;&nbsp;b"},
        {"a b", 0, "a b"},
        {"a   b", 0, "a&nbsp;&nbsp;&nbsp;b"},
        {"a\tb", 0, "a&#009;b"},
        {"caf\xE9", 0, "caf&#233;"},
        {"\x01"
         "bold\x01 \x02it\x02",
         0, "<b>bold</b> <i>it</i>"},
        {"\x03u\x03\x04s\x04", 0, "<u>u</u><s>s</s>"},
        {"\x05x\x05", 0, "<s>x</s>"},
        {"\x05x\x05", 1, "x"},
        {"\x01open", 0, "<b>open"},  // never closed: left open
        {"line1\r\nline2", 0, "line1<br>line2"},
        {"\"a\" & <b>", 0, "&quot;a&quot; &amp; &lt;b&gt;"},
        {"\x7f", 0, "\x7f"},
        {"\x1f", 0, "&#031;"},
    };
    for (const Case& c : cases) EXPECT_EQ(HviTextToHtml(c.text, c.flags), c.html) << c.text;
    EXPECT_EQ(HviTextToHtml(static_cast<const char*>(nullptr), 0), "");
}

// A heading at the very start adds no line break, but its end tag does. <p> gives two breaks,
// while <li> and <DIV> add one only if the text is not already at a line start. Runs of white
// space shrink to one blank and vanish at both ends.
TEST(ConvertHtmlToAscii, TagsEntitiesAndWhiteSpace) {
    struct Case {
        std::string html;
        int flags;
        std::string text;
    } cases[] = {
        {"<html><body>first<br>second &amp; third</body></html>", 0, "first\r\nsecond & third"},
        {"<html><body>one</p>two<span>three</span></body></html>", 0, "onetwothree"},
        {"<html>a<p>b</html>", 0, "a\r\n\r\nb"},
        {"<HTML><H1>Title</H1>text<li>item<DIV>d</div>", 0, "Title\r\ntext\r\nitem\r\nd\r\n"},
        {"<html>a<br><li>b", 0, "a\r\nb"},  // no second break after one
        {"<html>  lots \t\r\n of   space  </html>", 0, "lots of space"},
        {"<html>&quot;&lt;&gt;&nbsp;&copy;&reg;&lsquo;&rsquo;&#8216;&#8217;&ldquo;&rdquo;&#8220;&#8221;", 0,
         "\"<> (C)(R)''''\"\"\"\""},
        {"<html>a&unknown;b", 0, "ab"},
        {"<html>a&amp b c", 0, "a"},  // no semicolon: the rest is swallowed
        {"<html>\x91q\x92 \x93q\x94", 0, "'q' \"q\""},
        {"<html><head>title</head><body>in</body>after</html>", 1, "in"},
        {"<html><head>title</head>no body", 1, "titleno body"},
        {"<html><head>t</head> <body>in</body>after</html>", 0, "t inafter"},
        {"\r\n\r\nplain text  ", 0, "plain text  "},
        {"plain <b>tags</b> kept", 0, "plain <b>tags</b> kept"},
        {"<html>\r\n<br>x", 0, "x"},  // leading line breaks dropped
    };
    for (const Case& c : cases) EXPECT_EQ(convertHtmlToAscii(c.html, c.flags), c.text) << c.html;
}

TEST(HtmlTag, AttributesAreFoundWithoutRegardToCase) {
    HtmlTag tag;
    tag.setAttr("width", "100");
    std::string value;
    EXPECT_TRUE(tag.getAttr("width", value));
    EXPECT_EQ(value, "100");
    // The value was cleared, so this lookup has to fill it again by itself.
    value.clear();
    EXPECT_TRUE(tag.getAttr("WIDTH", value));
    EXPECT_EQ(value, "100");
    EXPECT_FALSE(tag.getAttr("height", value));
    EXPECT_EQ(value, "100");  // untouched when absent
}

}  // namespace
