#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/arqmeta.h"
#include "backup/restorecare.h"
#include "practice/catalogue.h"
#include "practice/kqstart.h"
#include "runtime/globals.h"
#include "settings/gupoexwrap.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace {

const char* const kTypes[3] = {"Search|Index Update Type|Conflict of interest fields",
                               "Search|Index Update Type|E-mail attachments",
                               "Search|Index Update Type|Linked documents"};
const char* const kDates[3] = {"Search|Index Date|COI fields rebuild",
                               "Search|Index Date|E-mail attachments rebuild",
                               "Search|Index Date|Linked documents rebuild"};

void store(const char* path, int value) {
    HvGupoExWrap<int> setting(2, path, 0);
    setting = value;
    setting.write();
}

int stored(const char* path) {
    HvGupoExWrap<int> setting(2, path, 0);
    setting.read();
    return int(setting);
}

class RestoreAftercareTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        savedInstalled_ = gv->gvKQInstalled;
        savedFirm_ = gv->gvCN;
        gv->gvKQInstalled = 1;
        for (int32_t& t : globalsKQ().indexUpdateTypes) t = 0;
    }
    void TearDown() override {
        stopPracticeLayer();
        gv->gvKQInstalled = savedInstalled_;
        gv->gvCN = savedFirm_;
        EngineFolderTest::TearDown();
    }
    int32_t savedInstalled_ = 0;
    std::string savedFirm_;
};

// Each search index, before and after a restore of a backup made at 3000:
// whether it was off, when it was last rebuilt, whether the restored settings
// have it off; then whether it ends switched off and whether the user is warned.
TEST_F(RestoreAftercareTest, IndexesTheRestoreMadeStaleAreSwitchedOffAndAChangeTheUserHadIsWarned) {
    struct Case {
        bool offBefore;
        int rebuilt;
        bool offRestored;
        bool endsOff;
        bool warns;
    };
    const Case cases[] = {
        {false, 1000, false, false, false},  // rebuilt before the backup: still good
        {false, 5000, false, true, true},    // rebuilt after it: indexes data that went away
        {true, 1000, true, true, false},     // off before and after
        {false, 1000, true, true, true},     // the restored settings switch it off
        {true, 1000, false, true, true},     // off before, the restored settings say on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offBefore << ' ' << c.rebuilt << ' ' << c.offRestored);
        ui_.clear();
        for (int kind = 0; kind < 3; ++kind) {
            store(kTypes[kind], c.offBefore ? 2 : 0);
            store(kDates[kind], kind == 0 ? c.rebuilt : 0);
        }
        RestoreAftercare care;
        ASSERT_TRUE(care.checkBeforeRestore());
        care.releaseFiles();
        store(kTypes[0], c.offRestored ? 2 : 0);  // what the archive brought back
        ARQMetaData backup;
        backup.creationTime = 3000;
        std::vector<std::string> warnings;
        care.afterRestore(&backup, [&](const char* text) { warnings.emplace_back(text); });
        EXPECT_EQ(stored(kTypes[0]) == 2, c.endsOff);
        if (c.endsOff) {
            EXPECT_EQ(stored(kDates[0]), 0);
        }
        EXPECT_EQ(warnings, c.warns ? std::vector<std::string>{RestoreAftercare::kSearchWarning}
                                    : std::vector<std::string>{});
        // The other two indexes never changed and were never rebuilt.
        for (int kind = 1; kind < 3; ++kind) EXPECT_EQ(stored(kTypes[kind]), c.offBefore ? 2 : 0);
    }
}

TEST_F(RestoreAftercareTest, WithoutNotesOrMetadataEveryIndexIsTakenAsStale) {
    RestoreAftercare notNoted;
    notNoted.afterRestore(nullptr, [](const char*) {});
    for (const char* type : kTypes) EXPECT_EQ(stored(type), 2) << type;

    for (const char* type : kTypes) store(type, 0);
    RestoreAftercare noMetadata;
    ASSERT_TRUE(noMetadata.checkBeforeRestore());
    int warned = 0;
    noMetadata.afterRestore(nullptr, [&](const char*) { ++warned; });
    for (const char* type : kTypes) EXPECT_EQ(stored(type), 2) << type;
    EXPECT_EQ(warned, 1);
}

TEST_F(RestoreAftercareTest, CheckedOutTravellingCopiesNeedTheUsersConsent) {
    testsupport::writeNative(native("kqbr.dat"), "REMOTE");
    store(kDates[0], 9000);
    ui_.scriptAnswer(ui::IDNO);
    RestoreAftercare refused;
    EXPECT_FALSE(refused.checkBeforeRestore());
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].caption, "Docketra Warning");
    EXPECT_EQ(ui_.messages()[0].text.rfind("This will clear the status for all Docketra Roamkit systems", 0),
              0u);

    ui_.scriptAnswer(ui::IDYES);
    RestoreAftercare agreed;
    EXPECT_TRUE(agreed.checkBeforeRestore());
    // Without practice management nothing is asked.
    gv->gvKQInstalled = 0;
    ui_.clear();
    RestoreAftercare none;
    EXPECT_TRUE(none.checkBeforeRestore());
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(RestoreAftercareTest, TheCatalogueIsLoadedAgainAndTheFirmNameReadFromTheRestoredFirmFile) {
    { KQFileListObj made; }  // a default catalogue in the data folder
    ASSERT_TRUE(startPracticeLayer(""));
    RestoreAftercare care;
    care.releaseFiles();
    EXPECT_EQ(kqFileList(), nullptr);  // the restore may overwrite the file
    gv->gvCN = "Before";
    care.afterRestore(nullptr, [](const char*) {});
    EXPECT_NE(kqFileList(), nullptr);
    // No firm file: none is made, and no firm name is left from before.
    EXPECT_FALSE(testsupport::existsNative(native("hvfirm.dat")));
    EXPECT_EQ(gv->gvCN, "");
    // An empty one gets its empty record.
    testsupport::writeNative(native("hvfirm.dat"), "");
    RestoreAftercare empty;
    empty.afterRestore(nullptr, [](const char*) {});
    EXPECT_EQ(testsupport::readNative(native("hvfirm.dat")), std::string(1381, '\0'));

    std::string firm(1381, '\0');
    firm.replace(0, 15, "Hill & Diaz LLP");
    testsupport::writeNative(native("hvfirm.dat"), firm);
    RestoreAftercare again;
    again.afterRestore(nullptr, [](const char*) {});
    EXPECT_EQ(gv->gvCN, "Hill & Diaz LLP");
}

}  // namespace
