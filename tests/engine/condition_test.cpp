#include <gtest/gtest.h>

#include "engine/condition.h"
#include "engine/errors.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

// A record of the sample layout with a variable part holding two texts.
struct ConditionCase {
    const char* text;
    bool expected;
};

std::vector<FieldDesc> layoutWithMemos() {
    std::vector<FieldDesc> f = sampleDesc().fields;
    f.push_back({"Notes", kFieldVarString, 0});
    f.push_back({"User_Updating", kFieldVarString, 0});
    return f;
}

std::string conditionRecord() {
    Sample s;
    s.amount = -250;
    s.code = 65000;
    s.rate = 2.5;
    s.name = "O'Brien";
    s.level = 3;
    s.stamp = 4000000000u;
    s.user = "";
    return record(s) + std::string("some notes\0ann\0", 15);
}

TEST(EngineCondition, EvaluatesOverFieldsByName) {
    const ConditionCase cases[] = {
        {"strlen(User_Updating) > 0", true},
        {"strlen(User) > 0", false},
        {"strlen(User) == 0 && Amount < 0", true},
        {"Amount == -250", true},
        {"Amount > -251 && Amount <= -250", true},
        {"Code == 65000 && Stamp == 4000000000", true},
        {"Rate > 2 && Rate < 2.75", true},
        {"Rate == 2.5", true},
        {"Level != 3 || Name == \"O'Brien\"", true},
        {"strcmp(Name, \"O'Brien\") == 0", true},
        {"strcmp(Name, \"Abc\") > 0 && strcmp(Name, \"Zed\") < 0", true},
        {"Name < \"O'Brian\"", false},
        {"!(Amount < 0)", false},
        {"!Level", false},
        {"Level", true},
        {"'O' == 79", true},
        {"Code == 0xFDE8", true},
        {"Notes == \"some notes\"", true},
        {"user_updating == \"ann\"", true},  // names ignore case when nothing matches exactly
        {"strlen(\"a\\tb\") == 3", true},
        {"(Amount < 0 || Rate < 0) && !(Code == 1)", true},
        {"   ", true},  // the empty condition holds for every record
    };
    std::vector<FieldDesc> fields = layoutWithMemos();
    std::string rec = conditionRecord();
    for (const ConditionCase& c : cases) {
        Condition cond;
        std::string why;
        ASSERT_EQ(Condition::compile(c.text, fields, kRecLen, &cond, &why), kOk) << c.text << ": " << why;
        EXPECT_EQ(cond.evaluate(rec), c.expected) << c.text;
    }
}

TEST(EngineCondition, TextComparisonsUseUnsignedBytes) {
    std::vector<FieldDesc> fields = layoutWithMemos();
    Sample s;
    s.name = "\xE9t\xE9";  // Windows-1252 accented text sorts after ASCII
    std::string rec = record(s) + std::string("\0\0", 2);
    Condition cond;
    std::string why;
    ASSERT_EQ(Condition::compile("Name > \"zzz\"", fields, kRecLen, &cond, &why), kOk) << why;
    EXPECT_TRUE(cond.evaluate(rec));
}

TEST(EngineCondition, ShortRecordsReadAsEmpty) {
    std::vector<FieldDesc> fields = layoutWithMemos();
    Condition cond;
    std::string why;
    ASSERT_EQ(Condition::compile("strlen(Notes) == 0 && Amount == 0", fields, kRecLen, &cond, &why), kOk);
    EXPECT_TRUE(cond.evaluate(std::string(12, '\0')));
    EXPECT_TRUE(cond.evaluate(std::string()));
}

TEST(EngineCondition, RefusesWhatItCannotCompile) {
    const char* bad[] = {
        "Missing > 0",           // unknown field
        "strlen(Amount) > 0",    // strlen of a number
        "Name > 3",              // text against number
        "Amount && Name",        // text as a truth value
        "Name",                  // a whole condition that is a text
        "Amount >",              // missing operand
        "(Amount > 0",           // missing parenthesis
        "Amount > 0 )",          // stray parenthesis
        "Amount = 3",            // assignment is not a comparison
        "strcmp(Name) == 0",     // one argument
        "upper(Name) == \"A\"",  // unknown function
        "Name == \"open",        // unfinished text
        "'' == 0",               // empty character
        "1.2.3 > 0",             // bad number
        "12ab > 0",              // bad number
        "Amount > 0 # 1",        // unknown character
    };
    std::vector<FieldDesc> fields = layoutWithMemos();
    for (const char* text : bad) {
        Condition cond;
        std::string why;
        EXPECT_EQ(Condition::compile(text, fields, kRecLen, &cond, &why), kBadCondition) << text;
        EXPECT_NE(why.find("position"), std::string::npos) << text << ": " << why;
    }
}

}  // namespace
