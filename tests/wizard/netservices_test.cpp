// The network services as the program installs them: the rules' feature-use
// records reach the run's feature tracking whole, and an update check without
// a configured server answers at once with no reply.
#include "wizard/netservices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "network/hvtracking.h"
#include "runtime/globals.h"
#include "settings/hvconfig.h"
#include "support/engine_folder.h"

namespace {

class NetServicesTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        { GupoExFileObj made; }  // the data folder's settings store: tracking goes on
        savedTrack_ = gv->gvTrackFeatures;
        previous_ = setFeatureUse(&recorder_);
    }
    void TearDown() override {
        hvtracking::setTrackingManager(nullptr);
        setFeatureUse(previous_);
        gv->gvTrackFeatures = savedTrack_;
        EngineFolderTest::TearDown();
    }
    NetFeatureUse recorder_;

private:
    FeatureUse* previous_ = nullptr;
    uint8_t savedTrack_ = 0;
};

TEST_F(NetServicesTest, ARulesRecordReachesTheRunsTrackingWhole) {
    trackFeature(FeatureInfo(11, "Before the installation page"));  // no collection yet: dropped
    restartFeatureUse();
    ASSERT_NE(hvtracking::trackingManager(), nullptr);
    EXPECT_EQ(gv->gvTrackFeatures, 1);
    FeatureInfo info(12, "Trust & billing", "one", "two", 1.25, 0);
    info.texts[4] = "five";
    info.numbers[4] = -3;
    trackFeature(info);
    trackFeature(13, "Short form", "text");
    trackFeature(FeatureInfo(0, "no id"));

    const auto& days = hvtracking::trackingManager()->days();
    ASSERT_EQ(days.size(), 1u);
    const auto& detail = days.begin()->second->detail;
    ASSERT_EQ(detail.size(), 2u);
    const hvtracking::FeatureInfo& got = *detail[0];
    EXPECT_EQ(got.featureId, 12);
    EXPECT_EQ(got.desc, "Trust & billing");
    EXPECT_EQ(got.extraStr, (std::array<std::string, 5>{"one", "two", "", "", "five"}));
    EXPECT_EQ(got.extraDbl, (std::array<double, 5>{1.25, 0, 0, 0, -3}));
    EXPECT_EQ(detail[1]->featureId, 13);
    EXPECT_EQ(detail[1]->extraStr[0], "text");
    const std::string xml = got.toXML();
    EXPECT_NE(xml.find("   <ExtraStr5>five</ExtraStr5>\n   <ExtraDbl1>1.250</ExtraDbl1>\n"
                       "   <ExtraDbl5>-3.000</ExtraDbl5>\n</FeatureInfo>\n"),
              std::string::npos)
        << xml;
}

// Nothing of the check runs: not even the serial numbers are looked up.
TEST(NetUpdateCheckTest, WithoutAServerOrTicketThereIsNoReplyAtOnce) {
    int lookups = 0;
    setProductSerialSource([&lookups](int) {
        ++lookups;
        return std::string("SN");
    });
    for (int which = 0; which < 2; ++which) {
        UpdateCheckSettings settings;
        settings.server = which == 0 ? "" : "localhost";
        settings.port = "1";
        if (which == 1) settings.ticket.clear();
        NetUpdateCheck check(settings);
        std::string reply = "untouched";
        EXPECT_FALSE(check.checkForUpdate(&reply));
        EXPECT_EQ(reply, "untouched");
    }
    EXPECT_EQ(lookups, 0);
    setProductSerialSource(nullptr);
}

}  // namespace
