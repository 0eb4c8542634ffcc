// Settings tests with the engine started in a scratch data folder, whose
// settings of the INI file and the registry go to a scratch "HVI.INI" and
// scratch registry hives, never to the user's own.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/registry.h"
#include "settings_fixtures.h"

namespace settingstest {

class OutsideSettingsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        savedConfig_ = platform::getEnv("XDG_CONFIG_HOME");
        platform::setEnv("XDG_CONFIG_HOME", tmp_ / "config");
        platform::setRegistryStores(userHive(), machineHive());
    }
    void TearDown() override {
        platform::setRegistryStores("", "");
        if (savedConfig_)
            platform::setEnv("XDG_CONFIG_HOME", *savedConfig_);
        else
            platform::unsetEnv("XDG_CONFIG_HOME");
        SettingsTest::TearDown();
    }

    std::string hviIni() const { return tmp_ / "config/Vanto/HVI.INI"; }
    std::string userHive() const { return tmp_ / "config/Vanto/HKCU.registry"; }
    std::string machineHive() const { return tmp_ / "machine/HKLM.registry"; }

private:
    std::optional<std::string> savedConfig_;
};

}  // namespace settingstest
