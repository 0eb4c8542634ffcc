// The install-monitor service's procedures as this program holds them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/netbytes.h"
#include "network/netprocs.h"
#include "network/netregister.h"

namespace {

class RecordingHost : public ChannelProcHost {
public:
    void sendChannelMsg(int32_t channelNo, HvObject* object) override {
        sent.emplace_back(channelNo, std::unique_ptr<HvObject>(object));
    }
    std::vector<std::pair<int32_t, std::unique_ptr<HvObject>>> sent;
};

}  // namespace

TEST(NetProcTest, AnsweringProceduresSendZeroOnlyThroughAHost) {
    registerNetworkClasses();
    for (const char* name : {"DeleteBackupProc", "ConfigUpdateProc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<HvObject> made(HvRuntimeClass::FromName(name)->CreateObject());
        auto& proc = dynamic_cast<ChannelServiceProc&>(*made);
        // Without a host: the object is consumed and nothing is sent (or left behind).
        proc.processChannelMsg(new ChannelTextObj("request"));

        RecordingHost host;
        proc.host = &host;
        proc.channelNo = 42;
        proc.processChannelMsg(new ChannelTextObj("request"));
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].first, 42);
        auto* answer = dynamic_cast<ChannelLongObj*>(host.sent[0].second.get());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->m_long, 0);
    }
}

TEST(NetProcTest, ProceduresThatDoNothingLeaveTheObjectWithTheCaller) {
    registerNetworkClasses();
    for (const char* name : {"NullProc", "PingProc", "TaskTrackProc", "BroadcastProc", "BroadcastAckProc",
                             "NetSharedTableDownloadProc", "ImRxChannelProc", "ImTxChannelProc", "ReaperProc",
                             "SasClientProc", "SasJobStartProc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<HvObject> made(HvRuntimeClass::FromName(name)->CreateObject());
        auto& proc = dynamic_cast<ChannelServiceProc&>(*made);
        ChannelLongObj kept(5);
        proc.processChannelMsg(&kept);  // a deleting procedure would free a stack object here
        EXPECT_EQ(kept.m_long, 5);
    }
    // The deleting ones take a heap object (a leak or double free would show under the sanitizers).
    for (const char* name :
         {"VersionInfoProc", "CtreeProtocolInfoProc", "InstMonComCheck", "ValidatePathProc", "TPMonitorProc",
          "CPMonitorProc", "ZvConfigTransferProc", "RequestBackupProc", "backupMonitorProc",
          "GetZvProgressProc", "ReqAbortBackupProc", "SasControlProc", "TestingProc"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<HvObject> made(HvRuntimeClass::FromName(name)->CreateObject());
        dynamic_cast<ChannelServiceProc&>(*made).processChannelMsg(new ChannelLongObj(1));
    }
}

TEST(NetProcTest, SasClientTakesTheServiceNumberOnlyWithoutItsOwn) {
    SasClientProc unnumbered;
    unnumbered.serviceNo = 11;
    unnumbered.initialize();
    EXPECT_EQ(unnumbered.clientNo, 11);
    SasClientProc numbered(7);
    numbered.serviceNo = 11;
    numbered.initialize();
    EXPECT_EQ(numbered.clientNo, 7);
    SasClientProc zero(0);
    zero.serviceNo = 11;
    zero.initialize();
    EXPECT_EQ(zero.clientNo, 0);
    // What travels: the tag and the number, nothing of the installation id.
    numbered.installationId = InstallationId("FIRM1");
    EXPECT_EQ(nettest::storeObject(&numbered),
              std::string(nettest::Bytes().newClass("SasClientProc").i32(7)));
}
