// A data folder with the engine started and the system-configuration files'
// definitions built afresh, and helpers that write users, groups and access
// groups into real files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/genericfile.h"
#include "settings/hvaccess.h"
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

// An access group granting the rights listed (module, flag position).
struct GroupSpec {
    std::string id;
    std::vector<std::pair<AccessModule, int>> grants = {};
};

struct FieldRow {
    const char* name;
    int32_t type;
    int32_t length;
    uint32_t attribs;
};

// A definition as a file keeps it, against the table of its fields: each in
// its order with its type, length and attributes; the variable-length texts
// after the fixed fields, which follow one another from the end of the record
// header; one unique unnamed index over the whole first field.
inline void expectStoredDefinition(const FileDefObj& def, const std::vector<FieldRow>& table, int headerLen) {
    ASSERT_EQ(def.fieldCount(), int32_t(table.size()));
    std::vector<std::string> fixed, variable;
    for (const FieldRow& row : table)
        (row.type == 16 || row.type == 20 ? variable : fixed).push_back(row.name);
    std::vector<std::string> physical = fixed;
    physical.insert(physical.end(), variable.begin(), variable.end());
    EXPECT_EQ(def.physicalOrder(), physical);

    for (size_t i = 0; i < table.size(); ++i) {
        const FieldRow& row = table[i];
        SCOPED_TRACE(row.name);
        const FldDefObj* f = def.getFldDefByDefault(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, row.name);
        EXPECT_EQ(f->type, row.type);
        EXPECT_EQ(f->length, row.length);
        EXPECT_EQ(f->attribs, row.attribs);
        EXPECT_EQ(f->decimals, 0);
    }
    int32_t offset = headerLen;
    for (const std::string& name : fixed) {
        const FldDefObj* f = def.getFldDef(name);
        EXPECT_EQ(f->offset, offset) << name;
        offset += f->length;
    }
    EXPECT_EQ(def.recLen, offset);
    ASSERT_EQ(def.indexCount(), 1);
    const IndexDefObj& index = def.indexes()[0];
    EXPECT_EQ(index.name, "");
    EXPECT_FALSE(index.duplicateSw());
    EXPECT_EQ(index.segs, (std::vector<IndexDefObj::SegInfo>{{0, 0, table[0].name}}));
}

class SysCfgTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        // Each test lays its files out from the tables again.
        userFileDef().clear(true);
        prefixedUserFileDef().clear(true);
        accessFileDef().clear(true);
        AccessRights::reset();
    }
    void TearDown() override {
        AccessRights::reset();
        testsupport::EngineFolderTest::TearDown();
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

    static void addGroups(const std::vector<GroupSpec>& groups) {
        AccessFileObj file;
        AccessRecObj* rec = file.accessRec();
        ASSERT_NE(rec, nullptr);
        for (const GroupSpec& spec : groups) {
            rec->initializeRecord();
            rec->fldRef("ACCESS_ID").cvtFromStr(spec.id.c_str());
            for (const auto& [module, position] : spec.grants) {
                std::string flags = rec->getFlags(module);
                flags.at(size_t(position)) = 'Y';
                rec->setFlags(module, flags);
            }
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
