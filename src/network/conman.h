// The connection manager: owns every connector of the process, opens each on
// its own connect thread with the service handshake, watches them on its run
// thread (throughput samples, reference counts, reaping of closed connectors,
// optional keep-alives and throttling) and stops them at the end. ConManShare
// starts the manager on first use and stops it when the last user lets go.
//
// Handshake: the client sends a ProtocolMsg on queue 0 with code 10, the
// service name in string 0, its own name (computer name, ".", the connect
// thread's id as at least four upper-case hex digits) in string 1 and the
// program id in number 0; the server answers with a ProtocolReplyMsg of code 11
// carrying the connection id in number 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/connector.h"
#include "network/hvevent.h"
#include "runtime/hvobject.h"

namespace protocode {
constexpr int32_t connectRequest = 10;
constexpr int32_t connectReply = 11;
}  // namespace protocode

// A service of the server side of a connection.
class HvService : public HvObject {
    HV_DECLARE_DYNAMIC(HvService)
public:
    int32_t serviceId = 0;
    int32_t replyQueue = 0;
    int32_t spare[3] = {0, 0, 0};

    virtual bool query() { return false; }
    // Answers a client's handshake on this service's queue; the connector is then connected.
    virtual bool grantServiceConnect(HvConnector* connector);
    virtual HvService* createService() const { return nullptr; }
    virtual std::string getServiceName() const { return "none"; }
    std::string serviceName() const { return getServiceName(); }
    virtual bool run(HvConnector*) { return false; }
    // Waits until the connector has nothing left to send: true then, false when
    // the manager stops or the connector is no longer connected.
    virtual bool runDry(HvConnector* connector);
};

class InvalidService : public HvService {
    HV_DECLARE_DYNAMIC(InvalidService)
public:
    HvService* createService() const override { return new InvalidService; }
    std::string getServiceName() const override { return "InvalidService"; }
    bool run(HvConnector*) override { return false; }
};

// An archived object with one text, to try the transport of objects.
class TestObj : public HvObject {
    HV_DECLARE_SERIAL(TestObj)
public:
    TestObj() = default;
    explicit TestObj(std::string t) : text(std::move(t)) {}
    void Serialize(HvArchive& ar) override;
    std::string text;
};

void registerConnectionClasses();

// Pace and limits of the manager, settable so tests run fast. Real
// milliseconds, except reapMs and handshakeMs, which read the installed clock.
struct HvManagerLimits {
    uint32_t loopMs = 250;         // one visit of every connector
    uint32_t reapMs = 30000;       // a closed, released connector stays listed this long
    uint32_t handshakeMs = 60000;  // the server's reply to the handshake
    uint32_t stopTries = 50;       // a stop waits for the connectors this many steps
    uint32_t stopStepMs = 100;
};

class HvConnectionManager : public HvObject {
    HV_DECLARE_DYNAMIC(HvConnectionManager)
public:
    enum RunState { created = 0, running = 1, stopRequested = 2, ended = 3 };

    HvConnectionManager();
    ~HvConnectionManager() override;
    HvConnectionManager(const HvConnectionManager&) = delete;
    HvConnectionManager& operator=(const HvConnectionManager&) = delete;

    HvConnector* createClientConnector(const HvCreateOptions* options);
    bool connectToService(HvConnector* connector, const std::string& serviceName);
    void releaseConnector(HvConnector* connector, const std::string& reason);
    int getConnectorCount();
    HvConnector* getConnector(int32_t id);
    void add(HvService* service);
    HvService* findService(const std::string& name);

    bool start();
    // True when the run thread ended; every thread the manager started is then joined.
    bool stop();

    int runState() const { return runState_.load(); }
    const HvEvent& wakeEvent() const { return wake_; }
    void setLimits(const HvManagerLimits& limits) { limits_ = limits; }
    const HvManagerLimits& limits() const { return limits_; }

private:
    void run();
    void connectThread(HvConnector* connector, std::string serviceName);
    // Unlinks and deletes a connector (under the lock).
    void removeConnector(HvConnector* connector);
    void joinConnectThreads(bool all);
    bool connectRunning(HvConnector* connector);

    std::recursive_mutex lock_;
    std::map<std::string, std::unique_ptr<HvService>> servicesByName_;
    std::map<int32_t, HvService*> servicesById_;
    HvConnector* oldest_ = nullptr;
    HvConnector* newest_ = nullptr;
    int count_ = 0;
    bool refuseNew_ = false;
    std::thread runThread_;
    std::atomic<int> runState_{created};
    std::atomic<bool> stopForced_{false};
    HvEvent wake_;
    HvManagerLimits limits_;
    struct ConnectRun {
        HvConnector* connector;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex connectLock_;
    std::vector<ConnectRun> connectRuns_;
};

// The process's users of the manager.
class ConManShare : public HvObject {
    HV_DECLARE_DYNAMIC(ConManShare)
public:
    static ConManShare& instance();
    // The manager while it exists.
    static HvConnectionManager* manager();

    // Counts a user, creating and starting the manager for the first.
    bool useConMan();
    // Counts a user down; the last one stops the manager, and deletes it when
    // the stop finished in time.
    void releaseConMan();
    int users() const { return users_; }
    // Limits given to the next manager created.
    void setLimits(const HvManagerLimits& limits) { limits_ = limits; }

private:
    int users_ = 0;
    bool socketsStarted_ = false;
    HvManagerLimits limits_;
};
