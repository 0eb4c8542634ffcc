// The table the conversion run reads its systems' managers from.
#include <gtest/gtest.h>

#include "rules/convmanagers.h"
#include "rules_fixtures.h"

namespace {

using rulestest::RulesTest;

TEST_F(RulesTest, TheSystemConfigurationManagerIsMadeFromItsRow) {
    // The test must stop here on an empty table, because front() would then be undefined.
    ASSERT_FALSE(convManagerFactories().empty());
    EXPECT_EQ(convManagerFactories().front().programId, 0);
    const ConvManagerFactory* row = findConvManagerFactory(0);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, "System Configuration");
    // The manager keeps this list's address, so the list is declared first and outlives it.
    std::vector<std::string> left = {"hvaccess"};
    std::unique_ptr<ConvManager> manager = row->make(&left, &log());
    ASSERT_NE(dynamic_cast<SCConvManager*>(manager.get()), nullptr);
    // Making the manager is enough to set the global; no conversion has run.
    EXPECT_EQ(gvConvManager, manager.get());
    EXPECT_EQ(manager->pFilesLeft, &left);
    EXPECT_EQ(findConvManagerFactory(3), nullptr);
}

}  // namespace
