#include "settings/basewrap.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// A wrapper that keeps its value nowhere but in memory; it counts the reads of
// its value, as a wrapper that refreshes itself would make them.
template <class ExtT, class IntT = ExtT, class ValidateT = DV<ExtT>>
class MemoryWrap : public HvBaseWrap<ExtT, IntT, ValidateT> {
public:
    using HvBaseWrap<ExtT, IntT, ValidateT>::HvBaseWrap;
    using HvBaseWrap<ExtT, IntT, ValidateT>::operator=;
    RVal write() override { return RVal(true); }
    RVal read() override { return RVal(true); }
    const IntT* get() override {
        ++gets;
        return HvBaseWrap<ExtT, IntT, ValidateT>::get();
    }
    int gets = 0;
};

using IndexUpdateWrap = MemoryWrap<INDEX_UPDATE_TYPE, int, _WrapINDEX_UPDATE_TYPEisValidIUT>;

TEST(IndexUpdateType, OnlyZeroOneAndTwoAreValid) {
    struct Case {
        int value;
        bool valid;
    };
    const Case cases[] = {{INT_MIN, false}, {-1, false}, {0, true},       {1, true},
                          {2, true},        {3, false},  {INT_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RVal verdict = _WrapINDEX_UPDATE_TYPEisValidIUT()(INDEX_UPDATE_TYPE(c.value));
        EXPECT_EQ(bool(verdict), c.valid);
        EXPECT_FALSE(verdict.hasMessage());  // a refusal says nothing more
        EXPECT_EQ(bool(isValidIUT(c.value)), c.valid);
    }
}

TEST(HvBaseWrap, AssignmentKeepsTheValueTheValidatorRefuses) {
    IndexUpdateWrap wrap("Linked documents", INDEX_UPDATE_TYPE(1));
    EXPECT_EQ(wrap.name(), "Linked documents");
    wrap = INDEX_UPDATE_TYPE(3);
    EXPECT_EQ(INDEX_UPDATE_TYPE(wrap), 1);
    wrap = INDEX_UPDATE_TYPE(2);
    EXPECT_EQ(INDEX_UPDATE_TYPE(wrap), 2);
    wrap = INDEX_UPDATE_TYPE(-1);
    EXPECT_EQ(INDEX_UPDATE_TYPE(wrap), 2);
    // The value is read through get(), so a wrapper can refresh it first.
    EXPECT_EQ(wrap.gets, 3);
    // The default is taken as given, without the validator.
    IndexUpdateWrap odd("E-mail attachments", INDEX_UPDATE_TYPE(7));
    EXPECT_EQ(*odd.get(), 7);
}

TEST(HvBaseWrap, SetAnswersTheValidatorsFailureForARefusedValue) {
    IndexUpdateWrap wrap("Conflict of interest fields", INDEX_UPDATE_TYPE(1));
    RVal refused = wrap.set(INDEX_UPDATE_TYPE(3));
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.kind(), RVal::Failure);
    EXPECT_FALSE(refused.hasMessage());
    EXPECT_EQ(*wrap.get(), 1);
    RVal taken = wrap.set(INDEX_UPDATE_TYPE(0));
    EXPECT_TRUE(taken);
    EXPECT_EQ(*wrap.get(), 0);

    // DV takes every value.
    MemoryWrap<std::string> text("Server", "mail.example.com");
    EXPECT_TRUE(text.set(""));
    EXPECT_EQ(std::string(text), "");
    MemoryWrap<short> number("Port", 25);
    EXPECT_TRUE(number.set(-32768));
    EXPECT_EQ(short(number), -32768);
}

}  // namespace
