// The XML reply reader: which text a lookup gives for each kind of node, and
// that a reply can neither make it read a local file nor expand entities.
#include "network/hvxml.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace {

TEST(XmlDocumentTest, LookupsByNodeKind) {
    struct Case {
        const char* name;
        // The namespace text goes to addNamespace only when it is not empty. The value is compared
        // even where parses is false, so a failed parse must give an empty lookup.
        std::string xml, ns, xpath;
        bool parses;
        std::string value;
    };
    // For <a><b>x</b>y</a> the lookup /a gives y and /a/b gives x: an element's value is its own
    // text, without that of its children. The undeclared-prefix row still expects addNamespace to
    // succeed, because its declaration is well formed; just the lookup comes back empty.
    const Case cases[] = {
        {"malformed", "<a><b></a>", "", "/a", false, ""},
        {"first text child, not a child element's", "<a><b>x</b>y</a>", "", "/a", true, "y"},
        {"element text", "<a><b>x</b>y</a>", "", "/a/b", true, "x"},
        {"CDATA alone", "<a><![CDATA[hidden]]></a>", "", "/a", true, ""},
        {"empty element", "<a/>", "", "/a", true, ""},
        {"attribute", "<a when=\"now &amp; then\">t</a>", "", "/a/@when", true, "now & then"},
        {"comment", "<a><!-- remark --></a>", "", "/a/comment()", true, " remark "},
        {"no such node", "<a>t</a>", "", "/b", true, ""},
        {"declared prefix", "<r xmlns=\"Diagbay\"><CheckForUpdatesResult>CURRENT</CheckForUpdatesResult></r>",
         "xmlns:res='Diagbay'", "//res:CheckForUpdatesResult", true, "CURRENT"},
        {"undeclared prefix", "<r xmlns=\"Diagbay\"><Result>CURRENT</Result></r>", "xmlns:res='Diagbay'",
         "//other:Result", true, ""},
        {"default namespace needs a prefix", "<r xmlns=\"Diagbay\"><Result>CURRENT</Result></r>", "",
         "//Result", true, ""},
        {"two declarations", "<r xmlns:p=\"u1\"><p:a>1</p:a><b xmlns=\"u2\">2</b></r>",
         "xmlns:x='u1' xmlns:y=\"u2\"", "//y:b", true, "2"},
        {"escaped text", "<a>&lt;&amp;&gt;</a>", "", "/a", true, "<&>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HVXmlDocument doc;
        EXPECT_EQ(doc.parseXmlString(c.xml), c.parses);
        // A malformed text shows in the return value alone; errorText stays empty for that row
        // too.
        EXPECT_EQ(doc.errorText(), "");
        if (!c.ns.empty()) {
            EXPECT_TRUE(doc.addNamespace(c.ns));
        }
        EXPECT_EQ(doc.findValue(c.xpath), c.value);
    }
}

// One document object goes through three parses. /first/v turns from 1 to empty once the second
// text is in, and the failed third parse drops the second tree instead of leaving it readable.
TEST(XmlDocumentTest, ASecondParseReplacesTheFirst) {
    HVXmlDocument doc;
    ASSERT_TRUE(doc.parseXmlString("<first><v>1</v></first>"));
    EXPECT_EQ(doc.findValue("/first/v"), "1");
    ASSERT_TRUE(doc.parseXmlString("<second><v>2</v></second>"));
    EXPECT_EQ(doc.findValue("/first/v"), "");
    EXPECT_EQ(doc.findValue("//v"), "2");
    EXPECT_FALSE(doc.parseXmlString("not xml"));
    EXPECT_EQ(doc.findValue("//v"), "");
}

TEST(XmlDocumentTest, NamespacesNeedADocumentAndDeclarations) {
    HVXmlDocument doc;
    EXPECT_FALSE(doc.addNamespace("xmlns:res='Diagbay'"));
    EXPECT_EQ(doc.errorText(), "Failed to set namespace information.");
    ASSERT_TRUE(doc.parseXmlString("<a/>"));
    // Nothing at all, no xmlns: in front, a value without quotes, and a value without its closing
    // quote.
    for (const char* bad : {"", "res='Diagbay'", "xmlns:res=Diagbay", "xmlns:res='Diagbay"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(doc.addNamespace(bad));
        EXPECT_EQ(doc.errorText(), "Failed to set namespace information.");
    }
}

// The error text is read before getValue, so the constructors must already have set it for a null
// node.
TEST(XmlDocumentTest, NodesOfTheWrongKindAreRefused) {
    HVXmlElement none(nullptr);
    EXPECT_EQ(none.errorText(), "Node is not an element type.");
    EXPECT_EQ(none.getValue(), "");
    HVXmlAttribute noAttr(nullptr);
    EXPECT_EQ(noAttr.errorText(), "Node is not an attribute type.");
    EXPECT_EQ(noAttr.getValue(), "");
}

// A reply naming a local file as an external entity: the file is not read.
TEST(XmlDocumentTest, AnExternalEntityIsNotRead) {
    testsupport::TempFolder tmp;
    const std::string secret = tmp / "secret.txt";
    // The file exists at the path that the entity names, so an empty lookup cannot come from a
    // missing file.
    testsupport::writeNative(secret, "TOP-SECRET-CONTENT");
    const std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file://" + secret +
                            "\">]>\n<r><v>&xxe;</v><w a=\"x\">&xxe;tail</w></r>";
    HVXmlDocument doc;
    ASSERT_TRUE(doc.parseXmlString(xml));
    EXPECT_EQ(doc.findValue("/r/v"), "");
    // Text beside the reference still counts: &xxe;tail gives tail.
    EXPECT_EQ(doc.findValue("/r/w"), "tail");
    EXPECT_EQ(doc.findValue("/r"), "");
    // In XPath, string(/r) joins the text of all descendants, so it would also show content that
    // the lookups of direct text pass over.
    EXPECT_EQ(doc.findValue("string(/r)").find("TOP-SECRET"), std::string::npos);
}

// Nested internal entities: a small nest stays a reference, never its
// expansion; a nest that would grow without bound is refused whole.
TEST(XmlDocumentTest, NestedEntitiesAreNotExpanded) {
    HVXmlDocument doc;
    ASSERT_TRUE(
        doc.parseXmlString("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY a \"AAA\"><!ENTITY b "
                           "\"&a;&a;\">]>\n<r><v>&b;</v><w>&a;after</w></r>"));
    // Expanded, b would be AAAAAA, two copies of a.
    EXPECT_EQ(doc.findValue("/r/v"), "");
    EXPECT_EQ(doc.findValue("/r/w"), "after");

    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e0 \"LOL\">\n";
    // Each level names the one below ten times: e1 stands for 10 copies of LOL, and e7 for
    // 10,000,000, or 30 million characters.
    for (int i = 1; i < 8; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(i - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<r><v>&e7;</v></r>";
    EXPECT_FALSE(doc.parseXmlString(bomb));
    EXPECT_EQ(doc.errorText(), "");
    EXPECT_EQ(doc.findValue("/r/v"), "");
}

}  // namespace
