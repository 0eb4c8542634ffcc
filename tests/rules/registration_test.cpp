// The system configuration's place in the conversion run's table of systems.
#include <gtest/gtest.h>

#include "rules/managers.h"
#include "rules_fixtures.h"

namespace {

using rulestest::RulesTest;

TEST_F(RulesTest, TheSystemConfigurationRegistersItsManager) {
    // The table outlives a single test, so it is emptied here and again at the end; the null
    // lookup proves that the rules found below come from this registration.
    clearConvSystems();
    EXPECT_EQ(convSystemRules(SYS_SC), nullptr);
    registerSystemConfigurationRules();
    const ConvSystemRules* rules = convSystemRules(SYS_SC);
    ASSERT_NE(rules, nullptr);
    std::vector<std::string> left = {"hvaccess"};
    ConvManagerArgs args;
    args.filesLeft = &left;
    args.log = &log();
    std::unique_ptr<ConvManager> manager = rules->makeManager(args);
    ASSERT_NE(dynamic_cast<SCConvManager*>(manager.get()), nullptr);
    // Making the manager also publishes it through the global pointer, and it holds the caller's
    // list and log by address, not as copies.
    EXPECT_EQ(gvConvManager, manager.get());
    EXPECT_EQ(manager->pFilesLeft, &left);
    EXPECT_EQ(manager->pLog, &log());
    EXPECT_EQ(convSystemRules(SYS_WB), nullptr);
    manager.reset();
    clearConvSystems();
}

}  // namespace
