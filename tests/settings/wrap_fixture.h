// A scratch data folder, per-user folder and pair of registry hives for the
// setting wrappers' tests, so that no test touches the user's own files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/registry.h"
#include "support/temp_folder.h"

namespace settings_test {

class WrapTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        savedConfig_ = platform::getEnv("XDG_CONFIG_HOME");
        platform::setEnv("XDG_CONFIG_HOME", tmp_ / "config");
        platform::setRegistryStores(userHive(), tmp_ / "machine/HKLM.registry");
    }
    void TearDown() override {
        platform::setRegistryStores("", "");
        if (savedConfig_)
            platform::setEnv("XDG_CONFIG_HOME", *savedConfig_);
        else
            platform::unsetEnv("XDG_CONFIG_HOME");
        DataFolderTest::TearDown();
    }

    std::string hviIni() const { return tmp_ / "config/Vanto/HVI.INI"; }
    std::string userHive() const { return tmp_ / "config/Vanto/HKCU.registry"; }

private:
    std::optional<std::string> savedConfig_;
};

}  // namespace settings_test
