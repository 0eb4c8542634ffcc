/*
 * Runs the install-monitor client and its connection helper against a peer service on the loopback
 * interface, and checks what went over the wire, what the client kept and which errors were
 * reported. The fixture saves the process-wide globals, sets the shared connection manager's
 * limits and builds the client; connected() then writes the server file, connects and returns the
 * peer's side of the connection. From that side wireLog makes short text lines, which the tests
 * compare with the expected exchange. Messages arrive while the test goes on, so a test waits with
 * eventually() before it takes a baseline or compares. The time-out tests install a fake clock
 * before they connect, and measure the waits on it.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/channelmsg.h"
#include "network/conman.h"
#include "network/hlsclient.h"
#include "network/instmonclient.h"
#include "network/monmsgs.h"
#include "network/netmsgs.h"
#include "network/netregister.h"
#include "network/workerbee.h"
#include "platform/clock.h"
#include "records/ctsession.h"
#include "runtime/globals.h"
#include "runtime/reportdefaults.h"
#include "runtime/tempfolder.h"
#include "tasks/instmon.h"
#include "net_test_support.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"
#include "support/peer_service_instmon.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace {

using namespace nettest;
// The connect sends this name under code 10, so the expected wire log starts with it.
const char* const kService = "InstMonChannelService_V0.1";

// The typed channels' procedures in the order the client opens them (numbers 1 to 16).
const std::vector<std::string> kTypedProcedures = {"ValidatePathProc",
                                                   "TPMonitorProc",
                                                   "CPMonitorProc",
                                                   "RequestBackupProc",
                                                   "backupMonitorProc",
                                                   "GetZvProgressProc",
                                                   "ReqAbortBackupProc",
                                                   "DeleteBackupProc",
                                                   "ConfigUpdateProc",
                                                   "ZvConfigTransferProc",
                                                   "CtreeProtocolInfoProc",
                                                   "TestingProc",
                                                   "TaskTrackProc",
                                                   "BroadcastAckProc",
                                                   "NetSharedTableDownloadProc",
                                                   "ReaperProc"};

// Gives the text that the expected logs hold for an object. Three classes show their value, a null
// pointer gives "none", and any other object gives its runtime class name, which is why a
// protection request reads just TPReqMsg.
std::string describe(const HvObject* o) {
    if (!o) return "none";
    if (auto* n = dynamic_cast<const ChannelLongObj*>(o))
        return "ChannelLongObj=" + std::to_string(n->m_long);
    if (auto* id = dynamic_cast<const InstallationId*>(o)) return "InstallationId=" + id->toString();
    if (auto* end = dynamic_cast<const TPEndMsg*>(o))
        return "TPEndMsg=" + std::to_string(end->m_transactionId);
    return o->GetRuntimeClass()->className;
}

// Every message the peer received on a connection, as one line each: the
// protocol code and its members, or "filler".
std::vector<std::string> wireLog(peer::PeerConnection& side) {
    std::vector<std::string> out;
    for (const peer::Frame& f : side.frames()) {
        // Fillers stay in the log because the protection test checks that one follows each request
        // and each end.
        if (f.header.typeId == netmsg::fillerMsg) {
            out.push_back("filler");
            continue;
        }
        // Frames of other types leave no line, so they cannot shift an expected sequence.
        if (f.header.typeId != netmsg::protocolMsg) continue;
        ProtocolMsg m;
        m.init();
        // An unreadable message, or an object that cannot be rebuilt, leaves a line of its own. It
        // then shows as a mismatch in the comparison instead of vanishing from the log.
        if (!m.unpack(f.body.data(), f.body.size())) {
            out.push_back("unreadable");
            continue;
        }
        // The object from getMem is owned here and freed at the end of each round, after describe
        // has read it.
        std::unique_ptr<HvObject> object;
        try {
            object.reset(m.getMem(0));
        } catch (const std::exception&) {
            out.push_back("bad object");
            continue;
        }
        std::string line = std::to_string(m.getCode());
        // The code decides which members are read: 10 has a string, 6101 a number, 6103 and 6104 a
        // number and a string, with the object added if there is one, and 6105 nothing more. Other
        // codes give a number and an object. An end message for transaction 17 on channel 2 thus
        // reads "6102 2 TPEndMsg=17", and for 6100 the object's class name is the procedure's
        // name.
        switch (m.getCode()) {
            case 10:
                line += std::string(" ") + m.getStr(0);
                break;
            case 6101:
                line += " " + std::to_string(m.getNum(0));
                break;
            case 6103:
            case 6104:
                line += " " + std::to_string(m.getNum(0)) + " " + m.getStr(0);
                if (object) line += " " + describe(object.get());
                break;
            case 6105:
                break;
            default:
                line += " " + std::to_string(m.getNum(0)) + " " + describe(object.get());
                break;
        }
        out.push_back(line);
    }
    return out;
}

// Gives the lines added after a remembered log length. A start at or past the end gives an empty
// list, since an iterator beyond end() must not be formed.
std::vector<std::string> since(const std::vector<std::string>& log, size_t from) {
    return from < log.size() ? std::vector<std::string>(log.begin() + long(from), log.end())
                             : std::vector<std::string>{};
}

// A TCP port on the loopback interface where nothing listens.
uint16_t refusedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero here, so bind lets the system pick a free one and getsockname reads it
    // back. The socket is closed without ever listening.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A data folder with the server file, the globals the engine's start sets from
// it, a peer that speaks the install-monitor service, and the client with its
// connection helper.
class InstMonTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        registerNetworkClasses();
        // These values are process-wide. They are saved before the test sets its own, and TearDown
        // puts them back for the tests that follow.
        saved_.useDirector = gv->gvUseDirector;
        saved_.serverName = gv->gvServerName;
        saved_.userId = gv->gvUserId;
        saved_.programId = gv->gvProgramId;
        saved_.dirName = OATempDirNameGenerator::cachedName();
        saved_.logFolder = netLogFolder();
        // The network log goes to the test's own folder; the server-file test prints it when an
        // expectation fails.
        setNetLogFolder(tmp_.path());
        testsupport::writeNative(tmp_ / "hvnetcom.log", "");
        gv->gvUserId = "JOE";
        gv->gvProgramId = 20;
        // From this name the installation id comes out as AB12C, which the registration line and
        // installationId() are checked against.
        OATempDirNameGenerator::setCachedName("AB12CX01");
        HvManagerLimits limits;
        limits.loopMs = 5;
        limits.stopStepMs = 10;
        // The handshake's own limit stays out of the way of the connect's polls.
        limits.handshakeMs = 24u * 3600u * 1000u;
        // The limits must be in place before a test connects, since the connect uses the shared
        // manager. The handshake limit is 24 * 3600 * 1000 = 86,400,000 ms, one day, against the
        // connect's own limit of 60,000 ms.
        ConManShare::instance().setLimits(limits);
    }
    void TearDown() override {
        // The client goes first, because it may still be connected. The checks below, that the
        // shared manager has no users and is gone, can hold only after the client has let go of
        // it.
        client_.reset();
        ConManShare::instance().setLimits(HvManagerLimits{});
        EXPECT_EQ(ConManShare::instance().users(), 0);
        EXPECT_EQ(ConManShare::manager(), nullptr);
        gv->gvUseDirector = saved_.useDirector;
        gv->gvServerName = saved_.serverName;
        gv->gvUserId = saved_.userId;
        gv->gvProgramId = saved_.programId;
        OATempDirNameGenerator::setCachedName(saved_.dirName);
        setNetLogFolder(saved_.logFolder);
        // The base class comes last here, as it came first in SetUp: the globals are restored
        // before it cleans up.
        DataFolderTest::TearDown();
    }

    // The server file and the globals the engine's start would set from it.
    void configure(const std::string& line2) {
        testsupport::writeNative(native("hvsrvr.cfg"), "SRV\r\n" + line2 + "\r\n");
        gv->gvServerName = "SRV";
        gv->gvUseDirector = 1;
    }
    std::string peerAddress() { return "127.0.0.1:" + std::to_string(peer_.port()); }

    // Returns once the connection stands, which may be before the service has seen all the opening
    // requests. Tests that take a baseline therefore wait for three requests first. The checks are
    // EXPECTs because gtest's ASSERT macros need a function that returns void; after a failure the
    // caller may get a null pointer.
    std::shared_ptr<peer::PeerConnection> connected() {
        configure(peerAddress());
        hls().connect();
        EXPECT_TRUE(hls().isConnected());
        auto side = peer_.waitForConnection(0, kBound);
        EXPECT_NE(side, nullptr);
        return side;
    }

    HLSClientUtil& hls() { return client_->hls; }
    InstallationMonitorClient& client() { return client_->client; }

    // The helper is built from the client, so the client has to be declared first. Members are
    // destroyed in reverse order, so the client still exists while the helper's destructor closes
    // the connection.
    struct Client {
        InstallationMonitorClient client;
        HLSClientUtil hls{client};
    };

    testsupport::InstalledRecordingHandler handler_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    // The order of declaration matters: channels_ is built on peer_ and service_ on channels_. The
    // client comes last and so would be the first to go, even without the reset in TearDown.
    peer::PeerService peer_;
    peer::PeerChannels channels_{peer_};
    peer::InstMonPeer service_{channels_};
    std::unique_ptr<Client> client_ = std::make_unique<Client>();

private:
    struct {
        int32_t useDirector;
        std::string serverName;
        std::string userId;
        int32_t programId;
        std::string dirName;
        std::string logFolder;
    } saved_;
};

}  // namespace

TEST_F(InstMonTest, ConnectRegistersOpensEveryChannelAndCopiesTheServiceState) {
    auto side = connected();
    // The user id is sent by a call of its own after the connect. Its 6104 is thus the last
    // message expected, and the wait below takes it as the end mark; comparing sooner could meet a
    // shorter log.
    hls().sendUserId();
    ASSERT_TRUE(side->waitForFrames(1, kBound));
    ASSERT_TRUE(eventually([&] {
        const auto log = wireLog(*side);
        return !log.empty() && log.back().rfind("6104", 0) == 0;
    }));
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(client().isAvailable());

    // The service name and the registration come before any channel. Channel 0, for the version,
    // is opened and asked before the typed channels are opened.
    std::vector<std::string> expected = {
        std::string("10 ") + kService,
        "6103 0 JOE InstallationId=AB12C",
        "6100 0 VersionInfoProc",
        "6102 0 ChannelLongObj=1",
    };
    // Channel 0 is taken by the version, so a typed channel's number is its index plus one:
    // ValidatePathProc at index 0 gets 1, and ReaperProc at index 15 gets 16.
    for (size_t i = 0; i < kTypedProcedures.size(); ++i)
        expected.push_back("6100 " + std::to_string(i + 1) + " " + kTypedProcedures[i]);
    expected.push_back("6102 10 ChannelLongObj=0");  // the live-backup configuration
    // The notice channels have fixed numbers far above the typed ones. They are opened after the
    // configuration request and before the shared table is asked for, and their order here, 1, 4,
    // 2, is part of the check.
    expected.push_back("6100 2000000001 NullProc");
    expected.push_back("6100 2000000004 NullProc");
    expected.push_back("6100 2000000002 NullProc");
    expected.push_back("6102 15 ChannelLongObj=0");  // the shared table
    expected.push_back("6104 0 JOE");
    EXPECT_EQ(wireLog(*side), expected);
    // These three requests make up the whole opening on the service's side, hence the wait for a
    // count of 3 in the tests below.
    EXPECT_EQ(service_.requests(), (std::vector<std::string>{"version 1", "config 0", "table 0"}));

    // Each notice channel goes to its bee.
    for (const int32_t notice : {noticechannel::text, noticechannel::lockout, noticechannel::sharedTable}) {
        ChannelNode* node = client().channels().getChannelNode(notice);
        ASSERT_NE(node, nullptr) << notice;
        EXPECT_NE(node->beeId, 0u) << notice;
        // An id alone would not show that somebody takes the notices; the bee must be running too.
        EXPECT_TRUE(client().hive()->manager().isBeeRunning(node->beeId)) << notice;
    }
    EXPECT_EQ(client().installationId().toString(), "AB12C");
    // Index plus one again: TPMonitorProc is at index 1 and TaskTrackProc at index 12.
    EXPECT_EQ(client().channelNo_TPMonitor, 2);
    EXPECT_EQ(client().channelNo_taskTrackProc, 13);
    EXPECT_EQ(client().channelNo_reaperProc, 16);
    // A channel that was not opened has the number -1; a disconnect sets a closed one back to the
    // same value.
    EXPECT_EQ(client().channelNo_sasClientProc, -1);
    // Entry 0 of the live-backup configuration is this connection; the others as the service sent them.
    const SasConfig* sas = client().sasConfig();
    ASSERT_NE(sas, nullptr);
    EXPECT_EQ(sas->address(0), "127.0.0.1");
    EXPECT_EQ(sas->number(0), peer_.port());
    EXPECT_EQ(sas->enabled(0), 1);
    EXPECT_EQ(sas->address(1), peer::InstMonPeer::kNode1Address);
    EXPECT_EQ(sas->number(1), peer::InstMonPeer::kNode1Port);
    EXPECT_EQ(sas->enabled(1), 1);
    EXPECT_EQ(sas->text1(), "node text");
    // The shared table's copy.
    NetSharedTable& table = client().netSharedTable();
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.getDataStr("LOCKS", 2), "second");
    EXPECT_EQ(table.getDataStr("USERS", 7), "seventh");
    EXPECT_EQ(hls().serverAddress(), peerAddress());
}

TEST_F(InstMonTest, ObjectsOnChannelsThisProgramNeverReadsAreDropped) {
    auto side = connected();
    ASSERT_TRUE(eventually([&] { return service_.requests().size() == 3; }));
    // The drops are counted from here rather than from zero, once the service has seen the opening
    // requests.
    const uint64_t before = client().droppedCount();
    // ValidatePath, CPMonitor and the reaper's channel: nobody here takes from them.
    for (const int32_t unread :
         {client().channelNo_ValidatePath, client().channelNo_CPMonitor, client().channelNo_reaperProc}) {
        ASSERT_TRUE(peer::PeerChannels::sendObject(*side, unread, new ChannelLongObj(unread)));
    }
    // The transaction channel is read: its object stays for the reader.
    ASSERT_TRUE(peer::PeerChannels::sendObject(*side, client().channelNo_TPMonitor, new ChannelLongObj(99)));
    // Four objects were sent and three are counted, so the one on the transaction channel was not
    // dropped.
    ASSERT_TRUE(eventually([&] { return client().droppedCount() == before + 3; }));
    std::unique_ptr<HvObject> kept;
    ASSERT_TRUE(eventually([&] {
        // A null result means that nothing is there yet, and the poll asks again. An object that
        // does come is owned by kept from then on.
        kept.reset(client().getMsg(client().channelNo_TPMonitor));
        return kept != nullptr;
    }));
    EXPECT_EQ(static_cast<ChannelLongObj*>(kept.get())->m_long, 99);
    EXPECT_EQ(client().getMsg(client().channelNo_ValidatePath), nullptr);
    EXPECT_EQ(client().getMsg(client().channelNo_reaperProc), nullptr);
}

TEST_F(InstMonTest, DisconnectTellsTheServiceClosesTheTypedChannelsAndEndsTheConnection) {
    auto side = connected();
    ASSERT_TRUE(eventually([&] { return service_.requests().size() == 3; }));
    // Marks the end of the opening exchange, so that since() leaves just the closing messages.
    const size_t before = wireLog(*side).size();
    hls().disconnect(true);
    EXPECT_FALSE(hls().isConnected());
    // The log is compared only after the client's end has closed, when no further message can
    // follow.
    ASSERT_TRUE(side->waitForClientClose(kBound));
    // The typed channels close in their own order, the version channel among them;
    // the notice channels and the two never opened send nothing.
    const std::vector<std::string> expected = {
        "6105",   "6101 1",  "6101 2", "6101 3",  "6101 4",  "6101 5",  "6101 6",  "6101 7",  "6101 8",
        "6101 9", "6101 10", "6101 0", "6101 11", "6101 12", "6101 13", "6101 14", "6101 15", "6101 16"};
    // 6105 is the notice to the service, and each 6101 closes one channel. There are 17 of them,
    // for channels 0 to 16, with 0 between 10 and 11.
    EXPECT_EQ(since(wireLog(*side), before), expected);
    // The disconnect also resets the client: its channel number is back at -1, it has no
    // connector, and the shared manager has no user left.
    EXPECT_EQ(client().channelNo_TPMonitor, -1);
    EXPECT_EQ(client().connector(), nullptr);
    EXPECT_EQ(ConManShare::instance().users(), 0);
    // A second disconnect does nothing.
    hls().disconnect(true);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(InstMonTest, TheExitWithoutDisconnectSendsNoClosingNotice) {
    auto side = connected();
    ASSERT_TRUE(eventually([&] { return service_.requests().size() == 3; }));
    const size_t before = wireLog(*side).size();
    client_.reset();  // the helper's destructor, still connected
    ASSERT_TRUE(side->waitForClientClose(kBound));
    const std::vector<std::string> after = since(wireLog(*side), before);
    // front() needs at least one line, so an empty log has to end the test here.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "6101 1");
    // The destructor still closes the channels, starting with channel 1, but leaves out the 6105
    // that an ordered disconnect sends first.
    for (const std::string& line : after) EXPECT_NE(line, "6105");
    EXPECT_EQ(ConManShare::instance().users(), 0);
}

TEST_F(InstMonTest, WithoutAServerNothingStartsAndProtectionIsGrantedAtOnce) {
    // No server file, as the engine's start leaves the globals.
    gv->gvUseDirector = 0;
    gv->gvServerName.clear();
    // Counted before the connect, so a thread started by the manager or by a bee would show as a
    // difference.
    const size_t threads = threadCount();
    hls().connect();
    hls().sendUserId();
    EXPECT_FALSE(hls().isConnected());
    EXPECT_FALSE(client().isAvailable());
    EXPECT_EQ(client().connector(), nullptr);
    EXPECT_EQ(ConManShare::instance().users(), 0);
    EXPECT_EQ(ConManShare::manager(), nullptr);
    EXPECT_EQ(threadCount(), threads);
    EXPECT_EQ(peer_.connectionCount(), 0u);
    client().reqBeginTP();
    // With no service to ask, the status is 1, granted, at the first call. No transaction number
    // comes with it, so the id is -1 after endTP.
    EXPECT_EQ(client().getTPReqStatus(), 1);
    client().endTP();
    EXPECT_EQ(client().transactionId(), -1);
    // With no connection, a wait on channel 2 gives null, and the empty report list at the end
    // shows that no time-out was reported for it.
    EXPECT_EQ(client().getMsgPolledWait(2, "the HVI Davarore"), nullptr);
    hls().disconnect(true);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(InstMonTest, TransactionProtectionOverTheConnection) {
    auto side = connected();
    ASSERT_TRUE(eventually([&] { return service_.requests().size() == 3; }));
    const size_t before = wireLog(*side).size();
    const int32_t tp = client().channelNo_TPMonitor;

    client().reqBeginTP();
    ASSERT_TRUE(eventually([&] { return service_.protectionLog().size() == 1; }));
    // Status 2 means that the answer is still open, 1 that protection is granted and 0 that it is
    // refused. The polls below run until the value is no longer 2.
    EXPECT_EQ(client().getTPReqStatus(), 2);
    ASSERT_TRUE(peer::InstMonPeer::sendTPAck(*side, tp, 17, 1));
    int status = 2;
    // The lambda stores the value that ended the poll, so the check below uses that answer and
    // does not ask a second time.
    ASSERT_TRUE(eventually([&] { return (status = client().getTPReqStatus()) != 2; }));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(client().transactionId(), 17);
    client().endTP();
    ASSERT_TRUE(eventually([&] { return service_.protectionLog().size() == 2; }));
    // The service logs R for a request and E with the number for an end; the 17 comes from the
    // acknowledgement sent above.
    EXPECT_EQ(service_.protectionLog(), (std::vector<std::string>{"R", "E17"}));

    // A refusal: nothing to end.
    client().reqBeginTP();
    ASSERT_TRUE(peer::InstMonPeer::sendTPAck(*side, tp, -1, 0));
    ASSERT_TRUE(eventually([&] { return (status = client().getTPReqStatus()) != 2; }));
    EXPECT_EQ(status, 0);
    client().endTP();
    // The third entry is the second request. The endTP after the refusal has no transaction to
    // name and sends nothing, which the exact wire log below confirms.
    ASSERT_TRUE(eventually([&] { return service_.protectionLog().size() == 3; }));

    // Each request and each end goes with one filler right behind it.
    ASSERT_TRUE(eventually([&] { return wireLog(*side).size() >= before + 6; }));
    // Three messages, each with its filler, make six lines: the first request, the end of
    // transaction 17 and the refused request.
    const std::vector<std::string> expected = {"6102 2 TPReqMsg", "filler",          "6102 2 TPEndMsg=17",
                                               "filler",          "6102 2 TPReqMsg", "filler"};
    EXPECT_EQ(since(wireLog(*side), before), expected);
    // Goes through the whole connection, not only the lines after the baseline, so any filler sent
    // during the opening must carry the same text.
    for (const peer::Frame& f : side->frames()) {
        if (f.header.typeId != netmsg::fillerMsg) continue;
        FillerMsg filler;
        filler.init();
        ASSERT_TRUE(filler.unpack(f.body.data(), f.body.size()));
        EXPECT_EQ(std::string(filler.getText()), std::string(1499, 'X'));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(InstMonTest, TheServerFileDecidesWhetherAndWhereToConnect) {
    // The engine's start reads the file; the connection follows what it found.
    struct Case {
        const char* name;
        const char* content;  // none: no file; %d: the peer's port
        bool connects;
        // 0 means that no error may be reported; the text is then not compared.
        int error;
        const char* text;
    };
    const Case cases[] = {
        {"missing", nullptr, false, 0, ""},
        {"blank line 2", "SRV\r\n   \r\n", false, 0, ""},
        {"commented line 2", "SRV\r\n;127.0.0.1:%d\r\n", false, 0, ""},
        {"empty line 1", "\r\n127.0.0.1:%d\r\n", false, 0, ""},
        {"no colon", "SRV\r\n%d\r\n", false, 5204, "ip=:%d, Service Name = InstMonChannelService_V0.1"},
        {"host and port", "SRV\r\n127.0.0.1:%d\r\n", true, 0, ""},
    };
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    // Each poll of the connect takes a little real time, so a refusal is seen
    // at once; the answered waits run in real time.
    clock.setSleepHook([&clock](uint32_t ms) {
        // A sleep of 0 ms would leave the fake clock where it is, and a wait that only yields
        // would never reach its limit. Each one therefore counts as 1 ms.
        if (ms == 0) clock.advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms >= HLSClientUtil::kPollMs ? 2
                                                              : ms == 0                    ? 1
                                                                                           : ms));
    });
    // Puts the peer's port into a pattern. One without %d comes out unchanged, since snprintf
    // ignores an argument that its format does not use.
    auto fill = [&](const char* pattern) {
        char text[200];
        std::snprintf(text, sizeof text, pattern, int(peer_.port()));
        return std::string(text);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client_ = std::make_unique<Client>();
        handler_.clear();
        // The peer and the clock serve all rows, so connections and slept time are compared as
        // differences from the row's start.
        const size_t connections = peer_.connectionCount();
        const uint64_t slept = clock.totalSlept();
        if (c.content) testsupport::writeNative(native("hvsrvr.cfg"), fill(c.content));
        // Sets the server globals from the file, as configure() does by hand elsewhere, so it has
        // to run before the connect.
        initializeDatabase(false);
        hls().connect();
        closeDatabase(true, true);
        EXPECT_EQ(hls().isConnected(), c.connects) << testsupport::readNative(tmp_ / "hvnetcom.log");
        EXPECT_EQ(client().isAvailable(), c.connects);
        EXPECT_EQ(handler_.codes(), c.error ? std::vector<int>{c.error} : std::vector<int>{});
        if (c.error) {
            EXPECT_EQ(handler_.reports[0].location, 0);
            EXPECT_EQ(handler_.reports[0].message, fill(c.text));
            // Measured on the fake clock: less than the full minute shows that the connect stopped
            // on the failure and not at its time limit.
            EXPECT_LT(clock.totalSlept() - slept, 60000u);
        }
        if (c.connects) {
            EXPECT_EQ(hls().serverAddress(), peerAddress());
            hls().disconnect(true);
        } else {
            EXPECT_EQ(client().connector(), nullptr);
        }
        // A row that does not connect must not reach the peer at all, not even for a connection
        // that is dropped again.
        EXPECT_EQ(peer_.connectionCount(), connections + (c.connects ? 1 : 0));
        EXPECT_EQ(ConManShare::instance().users(), 0);
        EXPECT_EQ(ConManShare::manager(), nullptr) << testsupport::readNative(tmp_ / "hvnetcom.log");
        // The next row must not find this row's file. In the first row there is none to remove,
        // and the result is not looked at.
        std::remove(native("hvsrvr.cfg").c_str());
    }
}

// The globals still name a server while its file is gone. The connect depends on the file as well,
// so it reports 2060 at location 2 and stops before it reaches the peer.
TEST_F(InstMonTest, AServerFileRemovedAfterTheEngineStartEndsTheStart) {
    configure(peerAddress());
    std::remove(native("hvsrvr.cfg").c_str());
    hls().connect();
    ASSERT_EQ(handler_.codes(), std::vector<int>{2060});
    EXPECT_EQ(handler_.reports[0].location, 2);
    EXPECT_EQ(handler_.reports[0].message, "");
    EXPECT_FALSE(hls().isConnected());
    EXPECT_EQ(ConManShare::instance().users(), 0);
    EXPECT_EQ(peer_.connectionCount(), 0u);
}

TEST_F(InstMonTest, ARefusedConnectionEndsTheStartAtOnce) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    // Each sleep takes 2 ms of real time whatever its nominal length, which gives the system time
    // to deliver the refusal between polls.
    clock.setSleepHook([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    const uint16_t port = refusedPort();
    configure("127.0.0.1:" + std::to_string(port));
    hls().connect();
    ASSERT_EQ(handler_.codes(), std::vector<int>{5204});
    EXPECT_EQ(handler_.reports[0].message,
              "ip=127.0.0.1:" + std::to_string(port) + ", Service Name = InstMonChannelService_V0.1");
    // As in the server-file test, a refusal must end the polling before the minute is over.
    EXPECT_LT(clock.totalSlept(), 60000u);
    EXPECT_FALSE(hls().isConnected());
    EXPECT_EQ(ConManShare::instance().users(), 0);
}

TEST_F(InstMonTest, AServiceThatNeverAnswersTheConnectTimesOutAfterAMinute) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    peer_.setHandshake(peer::PeerService::Handshake::silence);
    configure(peerAddress());
    hls().connect();
    // A service that stays silent gives 5208, while a refused connection gives 5204; the address
    // and service name are reported in the same form for both.
    ASSERT_EQ(handler_.codes(), std::vector<int>{5208});
    EXPECT_EQ(handler_.reports[0].location, 0);
    EXPECT_EQ(handler_.reports[0].message,
              "ip=127.0.0.1:" + std::to_string(peer_.port()) + ", Service Name = InstMonChannelService_V0.1");
    // 600 polls of 100 ms.
    EXPECT_EQ(clock.totalSlept(), 60000u);
    EXPECT_FALSE(hls().isConnected());
    EXPECT_EQ(ConManShare::instance().users(), 0);
}

TEST_F(InstMonTest, AServiceOfAnotherVersionIsAFatalError) {
    // Has to be set before connected(), because the version is asked for during the connect.
    service_.version = 309;
    // The connect itself succeeds and the connection stays up. The wrong version only makes the
    // client unavailable, which is why the test still disconnects at the end.
    auto side = connected();
    ASSERT_EQ(handler_.codes(), std::vector<int>{5206});
    EXPECT_EQ(handler_.reports[0].location, 0);
    EXPECT_EQ(handler_.reports[0].message,
              "Version 309 was found for the HVI Davarore Service when version 308 was expected.");
    EXPECT_FALSE(client().isAvailable());
    // Unavailable, the client asks nothing more; protection is granted at once.
    EXPECT_EQ(service_.requests(), std::vector<std::string>{"version 1"});
    // The configuration was never asked for, so there is none to return.
    EXPECT_EQ(client().sasConfig(), nullptr);
    EXPECT_EQ(client().getTPReqStatus(), 1);
    hls().disconnect(true);
}

TEST_F(InstMonTest, ASilentVersionOrTableChannelEndsWithinTheBoundedWait) {
    for (const char* procedure : {"VersionInfoProc", "NetSharedTableDownloadProc"}) {
        SCOPED_TRACE(procedure);
        client_ = std::make_unique<Client>();
        handler_.clear();
        // The fault is set before the connect, because both procedures are used while it runs.
        channels_.setFault(procedure, peer::PeerChannels::Fault::silence);
        platform::FakeClock clock;
        platform::ScopedClock scoped(clock);
        // The connect's polls take real time for the handshake, and the waits
        // run in real time until the silent request reached the service; from
        // then on at the fake clock's pace.
        const size_t silentArrival =
            channels_.arrivals() + (std::string(procedure) == "VersionInfoProc" ? 1 : 3);
        // The waits' busy start sleeps 0 ms: it moves the clock by one.
        clock.setSleepHook([this, &clock, silentArrival](uint32_t ms) {
            if (ms == 0) clock.advance(1);
            if (ms >= HLSClientUtil::kPollMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            else if (channels_.arrivals() < silentArrival)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms == 0 ? 1 : ms));
        });
        const uint64_t start = clock.tickCount64();
        configure(peerAddress());
        hls().connect();
        EXPECT_TRUE(hls().isConnected());
        // Exactly two reports are allowed, so a warning repeated during the wait would fail here.
        ASSERT_EQ(handler_.codes().size(), 2u) << ::testing::PrintToString(handler_.codes());
        // The delay warning once, then the time-out or, when the link test never
        // connected, unresponsiveness.
        EXPECT_EQ(handler_.codes()[0], 2013);
        EXPECT_TRUE(handler_.codes()[1] == 5208 || handler_.codes()[1] == 5209) << handler_.codes()[1];
        // The lower limit shows that the wait was not cut short, the upper one that it ended. Both
        // are on the fake clock, counted from before the connect.
        EXPECT_GE(clock.tickCount64() - start, 60000u);
        EXPECT_LT(clock.tickCount64() - start, 180000u);
        EXPECT_FALSE(client().isAvailable());
        // Holds in both rounds: either the table's own channel is silent, or the silent version
        // channel leaves the client unavailable.
        EXPECT_EQ(client().netSharedTable().size(), 0u);
        hls().disconnect(true);
        // Without this, the version channel would still be silent in the second round, which would
        // never get as far as the table.
        channels_.setFault(procedure, peer::PeerChannels::Fault::none);
    }
}
