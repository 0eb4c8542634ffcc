// The access-rights reader: each array brought to its version-16 length with
// nothing but "Y" and "N" in it, and each right version 16 added derived from
// the one it follows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "rules_fixtures.h"
#include "settings/hvaccess.h"
#include "settings/mailprefs.h"

namespace {

using rulestest::RulesTest;

TEST(NormalizeFlags, CutsPadsAndKeepsOnlyYAndN) {
    // Each position is judged alone and case counts: "yY?N x" becomes "NYNNNN", since the small y,
    // the question mark, the blank and the x all turn into "N". Missing positions are filled with
    // "N" and surplus ones are cut.
    const struct {
        const char* text;
        size_t n;
        const char* expected;
    } cases[] = {
        {"", 3, "NNN"}, {"YY", 4, "YYNN"}, {"YNYNY", 3, "YNY"}, {"yY?N x", 6, "NYNNNN"}, {"\xE9Y", 2, "NY"},
    };
    for (const auto& c : cases) EXPECT_EQ(AccessRecObj15::normalizeFlags(c.text, c.n), c.expected) << c.text;
}

using Rights = std::map<std::string, std::set<int>>;  // array -> positions holding "Y"

// Only these arrays are read back after a conversion; a right in an array not named here would go
// unnoticed.
const std::vector<std::string> kArrays = {"SM_ACCESS_FLAGS", "W9_ACCESS_FLAGS", "KQ_ACCESS_FLAGS",
                                          "GL_ACCESS_FLAGS", "AP_ACCESS_FLAGS", "TR_ACCESS_FLAGS"};

// Turns a conversion into a comparison of sets: rights go in as positions, are written as flag
// strings, and come back as positions, so a case need not spell out whole arrays.
class AccessReaderTest : public RulesTest {
protected:
    // Converts one group holding exactly the given rights; the rights it
    // holds afterwards.
    Rights convert(const Rights& given) {
        AccessFileDefObj oldDef, newDef;
        oldDef.staticFileInit();
        newDef.staticFileInit();
        AccessRecObj15 old(oldDef);
        old.initializeRecord();
        old.fldPtr("ACCESS_ID")->cvtFromStr("G");
        for (const auto& [array, positions] : given) {
            // 250 is the length of the longest array. For the shorter ones the surplus is all "N",
            // provided the given positions lie within the array.
            std::string flags(250, 'N');
            for (int p : positions) flags[size_t(p)] = 'Y';
            old.fldPtr(array)->cvtFromStr(flags.c_str());
        }
        CtRecObj out(newDef);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(old.convert(&out));
        Rights rights;
        for (const std::string& array : kArrays) {
            const std::string flags = out.fldPtr(array)->cvtToStr();
            // An array enters the result only when a "Y" is found, so arrays without rights must
            // be left out of the expected maps too.
            for (size_t i = 0; i < flags.size(); ++i)
                if (flags[i] == 'Y') rights[array].insert(int(i));
        }
        return rights;
    }
};

// Every group gets 105 to 107 of practice management; each case lists what
// comes on top of that.
TEST_F(AccessReaderTest, EachNewRightFollowsTheRightItIsDerivedFrom) {
    const std::set<int> always = {105, 106, 107};
    // What position 44 turns into, together with the three everyone gets. 103 and 104 are not
    // among them; those come only with position 6.
    const std::set<int> zezeRozo = {99, 100, 101, 102, 105, 106, 107};
    // The whole result is compared, so a right too many fails just like one too few. "Taken" means
    // the position comes out as "N", as with 42 and 106 of W9. A right can also reach into another
    // array: position 0 of W9 brings 161 there and 109 in KQ.
    const struct {
        const char* why;
        Rights given;
        Rights expected;
    } cases[] = {
        {"nothing", {}, {{"KQ_ACCESS_FLAGS", always}}},
        {"statement e-mail",
         {{"W9_ACCESS_FLAGS", {54}}},
         {{"W9_ACCESS_FLAGS", {54, 160, 166}}, {"KQ_ACCESS_FLAGS", always}}},
        {"158 and 159",
         {{"W9_ACCESS_FLAGS", {60, 61}}},
         {{"W9_ACCESS_FLAGS", {60, 61, 158, 159}}, {"KQ_ACCESS_FLAGS", always}}},
        {"templates",
         {{"W9_ACCESS_FLAGS", {85}}},
         {{"W9_ACCESS_FLAGS", {85, 165}}, {"KQ_ACCESS_FLAGS", always}}},
        {"inactivity",
         {{"W9_ACCESS_FLAGS", {64}}},
         {{"W9_ACCESS_FLAGS", {64, 168}}, {"KQ_ACCESS_FLAGS", always}}},
        {"fund view",
         {{"W9_ACCESS_FLAGS", {7}}},
         {{"W9_ACCESS_FLAGS", {7, 167}}, {"KQ_ACCESS_FLAGS", always}}},
        {"client browse",
         {{"W9_ACCESS_FLAGS", {0}}},
         {{"W9_ACCESS_FLAGS", {0, 161}}, {"KQ_ACCESS_FLAGS", {105, 106, 107, 109}}}},
        {"client change",
         {{"W9_ACCESS_FLAGS", {1, 2, 3}}},
         {{"W9_ACCESS_FLAGS", {1, 2, 3, 162, 163, 164, 169}}, {"KQ_ACCESS_FLAGS", always}}},
        {"profitability and assistant taken",
         {{"W9_ACCESS_FLAGS", {42, 106}}},
         {{"KQ_ACCESS_FLAGS", always}}},
        {"ledger 30 and 35 taken",
         {{"GL_ACCESS_FLAGS", {30, 35, 31}}},
         {{"GL_ACCESS_FLAGS", {31}}, {"KQ_ACCESS_FLAGS", always}}},
        {"practice right",
         {{"KQ_ACCESS_FLAGS", {6}}},
         {{"KQ_ACCESS_FLAGS", {6, 99, 100, 101, 102, 103, 104, 105, 106, 107}}}},
        {"44 taken", {{"KQ_ACCESS_FLAGS", {44}}}, {{"KQ_ACCESS_FLAGS", zezeRozo}}},
        {"trust contacts",
         {{"TR_ACCESS_FLAGS", {0, 1, 2, 3}}},
         {{"TR_ACCESS_FLAGS", {0, 1, 2, 3, 44, 45, 46, 47, 48}}, {"KQ_ACCESS_FLAGS", always}}},
        {"system and payables as they were",
         {{"SM_ACCESS_FLAGS", {0, 19}}, {"AP_ACCESS_FLAGS", {69}}},
         {{"SM_ACCESS_FLAGS", {0, 19}}, {"AP_ACCESS_FLAGS", {69}}, {"KQ_ACCESS_FLAGS", always}}},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.given), c.expected) << c.why;
}

// A group's array of version 16 is as long as version 16 says, whatever the
// old field held.
TEST_F(AccessReaderTest, ArraysComeOutAtTheirVersion16Lengths) {
    AccessFileDefObj oldDef, newDef;
    oldDef.staticFileInit();
    newDef.staticFileInit();
    AccessRecObj15 old(oldDef);
    old.initializeRecord();
    // A single character is far shorter than any array, so the lengths below can only come from
    // the padding done by the conversion.
    for (const std::string& array : kArrays) old.fldPtr(array)->cvtFromStr("Y");
    CtRecObj out(newDef);
    ASSERT_TRUE(old.convert(&out));
    const std::map<std::string, size_t> lengths = {{"SM_ACCESS_FLAGS", 20},  {"W9_ACCESS_FLAGS", 250},
                                                   {"KQ_ACCESS_FLAGS", 200}, {"GL_ACCESS_FLAGS", 70},
                                                   {"AP_ACCESS_FLAGS", 70},  {"TR_ACCESS_FLAGS", 70}};
    for (const auto& [array, length] : lengths)
        EXPECT_EQ(std::string(out.fldPtr(array)->cvtToStr()).size(), length) << array;
    // With no record to fill, the conversion answers false.
    EXPECT_FALSE(old.convert(nullptr));
}

// A version-15 file whose layout already is version 16's still goes through
// the reader; the copy keeps the key and the name.
TEST_F(AccessReaderTest, AFileOfTheVersion16LayoutStampedVersion15IsStillConverted) {
    build(rulestest::options({"hvsupprt", "hvuser"}, {{"hvaccess", 0}}));
    // The conversion has to run before the group file is opened below.
    convertSystemConfiguration();
    {
        AccessFileObj groups(0);
        // The search makes CLERK the current record, which the reads through accessRec() depend
        // on.
        ASSERT_TRUE(groups.searchAccess("CLERK"));
        const std::string wb = groups.accessRec()->getFlags(ACCESS_W9);
        // Two rights taken away and one derived show that the flags went through the reader and
        // were not merely copied.
        EXPECT_EQ(wb[42], 'N');
        EXPECT_EQ(wb[106], 'N');
        EXPECT_EQ(wb[161], 'Y');
        // The bytes 0xE9 must arrive unchanged. The literal is split because a hex escape takes in
        // every hex digit after it, and the "ce" of "ception" would become part of the number.
        EXPECT_EQ(std::string(groups.accessRec()->fldPtr("ACCESS_NAME")->cvtToStr()),
                  "R\xE9"
                  "ception & Comptabilit\xE9");
    }
    // No user file: no mail settings, no usage report.
    EXPECT_TRUE(features_.with(4002).empty());
    SMTPprefs smtp;
    smtp.loadFromGupo(false);
    EXPECT_EQ(smtp.server, "");
}

}  // namespace
