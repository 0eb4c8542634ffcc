// A data folder with the engine started and the system-configuration files'
// definitions built afresh, and helpers that write users and groups into real
// files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/genericfile.h"
#include "settings/hvuser.h"
#include "support/engine_folder.h"
#include "ui/headless.h"

namespace syscfgtest {

// A user interface over which the fake clock moves while a wait view lets
// events through, as time passes while the user looks at it.
class TimePassingUi : public ui::Headless {
public:
    explicit TimePassingUi(platform::FakeClock& clock) : clock_(clock) {}
    void breathe(const ui::WaitView* allowed) override {
        Headless::breathe(allowed);
        clock_.advance(100);
    }

private:
    platform::FakeClock& clock_;
};

struct UserSpec {
    std::string id;
    std::vector<std::string> groups = {};  // ACCESS1 onwards
    bool login = true;
    bool inactive = false;
    bool group = false;
    std::string members = {};  // USER_ID_LIST of a group
};

class SysCfgTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        // Each test lays its files out from the tables again.
        userFileDef().clear(true);
        prefixedUserFileDef().clear(true);
    }

    static void fillUser(UserRecObj& rec, const UserSpec& spec) {
        rec.initializeRecord();
        rec.fldRef("USER_ID").cvtFromStr(spec.id.c_str());
        for (size_t n = 0; n < spec.groups.size(); ++n)
            rec.fldRef("ACCESS" + std::to_string(n + 1)).cvtFromStr(spec.groups[n].c_str());
        rec.fldRef("LOGIN_USER_SW").cvtFromStr(spec.login ? "Y" : "N");
        rec.fldRef("INACTIVE_USER_SW").cvtFromStr(spec.inactive ? "Y" : "N");
        rec.fldRef("GROUP_SW").cvtFromStr(spec.group ? "Y" : "N");
        rec.fldRef("USER_ID_LIST").cvtFromStr(spec.members.c_str());
    }

    static void addUsers(const std::vector<UserSpec>& users) {
        UserFileObj file;
        ASSERT_NE(file.userRec(), nullptr);
        for (const UserSpec& spec : users) {
            fillUser(*file.userRec(), spec);
            ASSERT_TRUE(file.addRecordPF()) << spec.id;
        }
    }

    // The stored PREFERENCES of a user, read through a file opened for it.
    static std::string storedPreferences(const std::string& id) {
        UserFileObj file;
        EXPECT_TRUE(file.searchUser(id)) << id;
        return file.userRec()->getPreferences();
    }

    static void setPreferences(const std::string& id, const std::string& text) {
        UserFileObj file;
        ASSERT_TRUE(file.searchUser(id)) << id;
        file.userRec()->setPreferences(text);
        ASSERT_TRUE(file.updateRecord());
    }
};

}  // namespace syscfgtest
