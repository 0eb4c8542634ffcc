// Feature-use records in a temporary data folder's settings store: what one
// day's record holds, when nothing is stored, the "Disabled" switch, and a run
// that crosses midnight.
#include "network/hvtracking.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/pump.h"
#include "files/hvencode.h"
#include "runtime/daynumber.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "settings/settings_fixtures.h"

namespace {

using settingstest::StoredRec;

// Fixes everything a stored record depends on, namely program id, user, file version and clock, so
// that the tests can spell out record names and whole XML texts in advance. Each test gets a
// settings store of its own and starts with no feature uses in it.
class FeatureTrackingTest : public settingstest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Saved before the lines below overwrite them, so that TearDown can put both values back
        // for other tests in the process.
        saved_ = {gv->gvProgramId, gv->gvTrackFeatures};
        gv->gvProgramId = 20;
        gv->gvUserId = "JSMITH";
        gv->gvTrackFeatures = 0;
        // Each number packs two parts of the version into its high and low 16 bits: 16 and 0, then
        // 12 and 3, which the records show as 16.0.12.3.
        setVersionInfoReader([](const std::string&) {
            return std::optional<FileVersionInfo>(FileVersionInfo{true, (16u << 16) | 0u, (12u << 16) | 3u});
        });
        clock_.setLocalTime({2024, 3, 0, 5, 14, 7, 9, 0});
        { GupoExFileObj made; }  // the data folder's settings store
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // store.
        ASSERT_TRUE(fileExists());
    }
    void TearDown() override {
        // The manager goes first. One left over from a test that stopped halfway may still hold
        // uses and store them as it goes, which needs the version reader, the globals and the
        // store still in place.
        hvtracking::setTrackingManager(nullptr);
        setVersionInfoReader(nullptr);
        gv->gvProgramId = saved_.first;
        gv->gvTrackFeatures = saved_.second;
        SettingsTest::TearDown();
    }

    std::vector<StoredRec> stored() {
        std::vector<StoredRec> out;
        // The "Disabled" switch lies in the same folder as the usage records and is left out, so
        // that the counts cover usage records only.
        for (const StoredRec& r : records())
            if (r.folder == "FeatureTracking" && r.name != "Disabled") out.push_back(r);
        return out;
    }
    // The length comes from decode's result, not from a terminator in the buffer. A result of zero
    // or less gives an empty string, which then fails the caller's comparison.
    static std::string decoded(const StoredRec& r) {
        MallocBuffer bytes;
        const int n = hvencode::decode(r.value, bytes);
        return n > 0 ? std::string(reinterpret_cast<const char*>(bytes.get()), size_t(n)) : std::string();
    }
    // Plants the switch straight into the store without telling the manager, which has to read it
    // there for itself.
    void setDisabled(const std::string& value) {
        plant(StoredRec{3, "FeatureTracking", "Disabled", "FeatureTracking", GUPO_STRING, value});
    }
    void removeStore() {
        std::filesystem::remove(native("hvconfig.dat"));
        std::filesystem::remove(native("hvconfig.idx"));
    }
    // The date belongs to the running test program and changes with each build, so it is looked up
    // at run time instead of being written into the expected text.
    static std::string releaseDate() {
        std::string date;
        getReleaseDate("/proc/self/exe", date);
        return date;
    }

private:
    std::pair<int32_t, uint8_t> saved_;
};

TEST_F(FeatureTrackingTest, TwoUsesOnOneDayMakeOneRecordHoldingBoth) {
    hvtracking::restartFeatureTracking();
    ASSERT_EQ(gv->gvTrackFeatures, 1);
    ASSERT_NE(hvtracking::trackingManager(), nullptr);
    hvtracking::trackFeature(2003, "DK QuickBooks & <more>", "IIF");
    // 61000 ms is one minute and one second, which moves the second use from 14:07:09 to 14:08:10
    // on the same day.
    clock_.advance(61000);
    // This overload takes ownership of a ready-made record. Its empty string and its 0.0 produce
    // no element in the XML, while "two" and 2.5 appear as ExtraStr2 and ExtraDbl1.
    hvtracking::trackFeature(std::make_unique<hvtracking::FeatureInfo>(7, "Second", "", "two", 2.5, 0.0));
    // Read after the clock has moved and just before the end, because the record name carries the
    // tick of the commit and not that of the first use.
    const uint32_t tick = clock_.tickCount();
    EXPECT_TRUE(stored().empty());  // kept in memory until the manager goes
    hvtracking::endFeatureTracking();

    const std::vector<StoredRec> recs = stored();
    ASSERT_EQ(recs.size(), 1u);
    const StoredRec& r = recs[0];
    EXPECT_EQ(r.scope, 3);
    EXPECT_EQ(r.path, "FeatureTracking");
    EXPECT_EQ(r.valType, GUPO_STRING);
    // The name is the day number and the tick, ten digits each, then the program id 20, two spaces
    // and the user: 10 + 10 + 2 + 2 + 6 = 30 characters. The fixed width of the numbers keeps
    // names in day and tick order when sorted as text.
    EXPECT_EQ(r.name, fmt("%010d%010u20  JSMITH", dayFromInts(3, 5, 2024), tick));
    EXPECT_EQ(r.name.size(), 30u);
    EXPECT_EQ(uint8_t(r.value[0]), 0x12);  // seven bytes in eight characters, not packed
    const std::string release = releaseDate();
    const std::string expected =
        "<TrackingInfo>\n"
        "   <SystemId>20</SystemId>\n"
        "   <StartDate>03/05/2024</StartDate>\n"
        "   <UserId>JSMITH</UserId>\n"
        "   <Summary>\n"
        "   </Summary>\n"
        "   <Detail>\n"
        "<FeatureInfo>\n"
        "   <FeatureId>2003</FeatureId>\n"
        "   <Hits>0</Hits>\n"
        "   <Duration>0.000</Duration>\n"
        "   <DetailDate>03/05/2024 14:07:09</DetailDate>\n"
        "   <Desc>DK QuickBooks &amp; &lt;more&gt;</Desc>\n"
        "   <Version>16.0.12.3</Version>\n"
        "   <ReleaseDate>" +
        release +
        "</ReleaseDate>\n"
        "   <ExtraStr1>IIF</ExtraStr1>\n"
        "</FeatureInfo>\n"
        "<FeatureInfo>\n"
        "   <FeatureId>7</FeatureId>\n"
        "   <Hits>0</Hits>\n"
        "   <Duration>0.000</Duration>\n"
        "   <DetailDate>03/05/2024 14:08:10</DetailDate>\n"
        "   <Desc>Second</Desc>\n"
        "   <Version>16.0.12.3</Version>\n"
        "   <ReleaseDate>" +
        release +
        "</ReleaseDate>\n"
        "   <ExtraStr2>two</ExtraStr2>\n"
        "   <ExtraDbl1>2.500</ExtraDbl1>\n"
        "</FeatureInfo>\n"
        "   </Detail>\n"
        "</TrackingInfo>\n";
    // Comparing the whole text also pins the order of the uses, the escaping of & < > in the
    // description and the three decimals of the numbers.
    EXPECT_EQ(decoded(r), expected);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FeatureTrackingTest, UsesThatAreNotRecorded) {
    hvtracking::trackFeature(5, "before any manager", "");  // no manager yet: dropped
    hvtracking::restartFeatureTracking();
    hvtracking::trackFeature(0, "no id", "");
    hvtracking::trackFeature(-3, "negative id", "");
    hvtracking::trackFeature(5, "", "no description");
    ASSERT_NE(hvtracking::trackingManager(), nullptr);
    // A dropped use does not even open a day, so the end that follows has nothing to write.
    EXPECT_TRUE(hvtracking::trackingManager()->days().empty());
    hvtracking::endFeatureTracking();
    EXPECT_TRUE(stored().empty());
}

TEST_F(FeatureTrackingTest, TheDisabledSetting) {
    struct Case {
        const char* name;
        // Without a value no switch record is planted at all, which must act like a stored "0".
        // The first value is planted before the manager starts, the second after a use has been
        // taken.
        std::optional<std::string> before, later;
        size_t stored;
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, 1},
        {"\"0\"", "0", std::nullopt, 1},
        {"\"1\" at the start", "1", std::nullopt, 0},
        {"\"1\" set later in the run", std::nullopt, "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the switch as well as the usage records of the row before; either would falsify
        // this row's result.
        for (const StoredRec& r : records()) remove(r.seqNo);
        if (c.before) setDisabled(*c.before);
        hvtracking::restartFeatureTracking();
        // An empty optional never equals a string, so a row without a first value expects tracking
        // to be on. The value set later cannot show here yet.
        EXPECT_EQ(gv->gvTrackFeatures, c.before == std::string("1") ? 0 : 1);
        hvtracking::trackFeature(9, "Converted", "");
        // The use is already in memory when the switch appears. The last row expects 0 stored
        // records, so the switch has to be read again when tracking ends.
        if (c.later) setDisabled(*c.later);
        hvtracking::endFeatureTracking();
        EXPECT_EQ(stored().size(), c.stored);
    }
}

// A data folder without a settings store: tracking is off for the run, the
// uses are dropped and no store is made.
TEST_F(FeatureTrackingTest, WithoutASettingsStoreTrackingIsOff) {
    removeStore();
    ASSERT_FALSE(fileExists());
    EXPECT_FALSE(hvtracking::TrackingUtil::isFeatureTrackingEnabled());
    hvtracking::restartFeatureTracking();
    EXPECT_EQ(gv->gvTrackFeatures, 0);
    // With no manager made, the two calls that follow must cope with its absence.
    EXPECT_EQ(hvtracking::trackingManager(), nullptr);
    hvtracking::trackFeature(9, "Converted", "");
    hvtracking::endFeatureTracking();
    // SetUp makes a store just by constructing a GupoExFileObj, so neither looking up the switch
    // nor ending the tracking may do that when the file is absent.
    EXPECT_FALSE(fileExists());
    EXPECT_TRUE(handler_.reports.empty());
}

// One record per day; both are stored although the commit reads one tick for
// both, and the run ends without an error.
TEST_F(FeatureTrackingTest, ARunCrossingMidnightStoresTwoDayRecords) {
    // Half a second before the new year: advancing by 1000 ms gives 00:00:00.500 on 1 January
    // 2025, so day, month and year all change between the two uses.
    clock_.setLocalTime({2024, 12, 0, 31, 23, 59, 59, 500});
    hvtracking::restartFeatureTracking();
    ASSERT_NE(hvtracking::trackingManager(), nullptr);
    hvtracking::trackFeature(1, "Before midnight", "");
    clock_.advance(1000);
    hvtracking::trackFeature(2, "After midnight", "");
    ASSERT_EQ(hvtracking::trackingManager()->days().size(), 2u);
    const uint32_t tick = clock_.tickCount();
    hvtracking::endFeatureTracking();

    const std::vector<StoredRec> recs = stored();
    ASSERT_EQ(recs.size(), 2u);
    std::vector<std::string> names, dates, descs;
    for (const StoredRec& r : recs) {
        names.push_back(r.name);
        const std::string xml = decoded(r);
        // The tag "<StartDate>" is 11 characters long and the date after it 10.
        dates.push_back(xml.substr(xml.find("<StartDate>") + 11, 10));
        // The description starts 6 characters after the start of its opening tag, so its length is
        // the distance between the two tags less those 6.
        descs.push_back(xml.substr(xml.find("<Desc>") + 6, xml.find("</Desc>") - xml.find("<Desc>") - 6));
        EXPECT_EQ(xml.find("<Desc>", xml.find("</Desc>")), std::string::npos);  // one use each
    }
    // The map orders the days of the year: 1 January before 31 December.
    EXPECT_EQ(dates, (std::vector<std::string>{"01/01/2025", "12/31/2024"}));
    EXPECT_EQ(descs, (std::vector<std::string>{"After midnight", "Before midnight"}));
    // Both names carry the same tick and differ only in the day number, which is enough to keep
    // them apart.
    EXPECT_EQ(names,
              (std::vector<std::string>{fmt("%010d%010u20  JSMITH", dayFromInts(1, 1, 2025), tick),
                                        fmt("%010d%010u20  JSMITH", dayFromInts(12, 31, 2024), tick)}));
    EXPECT_TRUE(handler_.reports.empty());
}

// A name already stored (an earlier run on the same tick) takes the next tick value.
TEST_F(FeatureTrackingTest, ANameAlreadyStoredTakesTheNextTick) {
    hvtracking::restartFeatureTracking();
    hvtracking::trackFeature(4, "Again", "");
    // The clock stands still from here to the end of tracking, so the commit tries exactly this
    // tick first.
    const uint32_t tick = clock_.tickCount();
    const int32_t day = dayFromInts(3, 5, 2024);
    plant(StoredRec{3, "FeatureTracking", fmt("%010d%010u20  JSMITH", day, tick), "FeatureTracking",
                    GUPO_STRING, "earlier"});
    // With the next value taken too, a single step is not enough: the search has to go from tick
    // over tick + 1 to tick + 2.
    plant(StoredRec{3, "FeatureTracking", fmt("%010d%010u20  JSMITH", day, tick + 1), "FeatureTracking",
                    GUPO_STRING, "earlier"});
    hvtracking::endFeatureTracking();
    const std::vector<StoredRec> recs = named(fmt("%010d%010u20  JSMITH", day, tick + 2));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(decoded(recs[0]).find("<Desc>Again</Desc>"), std::string::npos);
    // The two planted records and the new one: the earlier ones were not overwritten.
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_TRUE(handler_.reports.empty());
}

// A new manager at the installation page stores the old one's records then.
TEST_F(FeatureTrackingTest, RestartingStoresTheRecordsSoFar) {
    hvtracking::restartFeatureTracking();
    hvtracking::trackFeature(3, "First manager", "");
    clock_.advance(5);
    // Replacing the manager must store what the old one holds, with no call to endFeatureTracking
    // in between.
    hvtracking::restartFeatureTracking();
    EXPECT_EQ(stored().size(), 1u);
    // The new manager does not take over the old uses; otherwise ending it would store the first
    // one a second time.
    EXPECT_TRUE(hvtracking::trackingManager()->days().empty());
    hvtracking::endFeatureTracking();
    EXPECT_EQ(stored().size(), 1u);  // the second manager had nothing
}

}  // namespace
