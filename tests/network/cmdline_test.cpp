// The command line of the terminate tool: its text and its archive form.
#include <gtest/gtest.h>

#include "network/cmdline.h"
#include "network/netregister.h"
#include "network/netbytes.h"

using nettest::Bytes;

// The rows pin the text rules: switches come out sorted by name, so uid, fn, rea is printed as fn,
// rea, uid; a repeated name keeps its last value; an empty value leaves the bare name without
// quotes. Quotes and backslashes each gain a backslash, so a value ending in one does not swallow
// the closing quote.
TEST(CmdLineObjTest, QuotingTable) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> switches;
        const char* line;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"fn", "logoff"}}, "fn \"logoff\""},
        {{{"fn", ""}}, "fn"},
        {{{"gvCN", "Smith \"Law\" \\ Co"}}, "gvCN \"Smith \\\"Law\\\" \\\\ Co\""},
        {{{"fn", "x\\"}}, "fn \"x\\\\\""},
        {{{"fn", "logoff"}, {"fn", "reset"}}, "fn \"reset\""},
        {{{"uid", "JD"}, {"fn", "cancel"}, {"rea", ""}}, "fn \"cancel\" rea uid \"JD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CmdLineObj cmd;
        for (const auto& [name, value] : c.switches) cmd.set(name, value);
        EXPECT_EQ(cmd.createCommandLine(), c.line);
    }
    EXPECT_EQ(CmdLineObj::fixString("a\"b\\c"), "a\\\"b\\\\c");
}

TEST(CmdLineObjTest, ArchiveIsTheStringMapWithSchemaZero) {
    registerNetworkClasses();
    CmdLineObj cmd;
    cmd.set("fn", "logoff");
    cmd.set("gvCN", "");
    // The word 2 counts pairs, not strings. An empty value is still stored as a string of its own,
    // so four strings follow.
    const std::string golden =
        Bytes().newClass("CmdLineObj", 0).word(2).str("fn").str("logoff").str("gvCN").str("");
    EXPECT_EQ(nettest::storeObject(&cmd), golden);
    auto back = nettest::readBackAs<CmdLineObj>(golden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->switches(), cmd.switches());
    EXPECT_EQ(back->createCommandLine(), "fn \"logoff\" gvCN");
}

TEST(CmdLineObjTest, APairCountPastTheDataIsRefused) {
    registerNetworkClasses();
    // 40000 pairs announced, one present: refused before anything is read.
    const std::string bytes = Bytes().newClass("CmdLineObj", 0).word(40000).str("a").str("b");
    nettest::expectCountRefused(bytes);
    // The long count form too.
    const std::string huge = Bytes().newClass("CmdLineObj", 0).word(0xFFFF).i32(0x7FFFFFFF).str("a").str("b");
    // The word 0xFFFF is no count here but says that a 32-bit one follows: 2147483647 pairs
    // announced, with one present.
    nettest::expectCountRefused(huge);
}
