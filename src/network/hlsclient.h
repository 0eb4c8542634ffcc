// The program's connection to the suite's server service: the service's
// address from the server file "hvsrvr.cfg" in the data folder, one TCP
// connection to the install-monitor service handed to the install-monitor
// client, and the disconnection at the end. Without a server service the
// client is created without a connection and answers every request at once.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class InstallationMonitorClient;

// The server service's address as the server file's second line gives it.
struct ServerAddress {
    std::string host;
    int32_t port = 0;
};

// Splits "host:port" at the first colon; the port is the decimal number at the
// start of the text after it (0 when there is none, or when it is no TCP port).
// A line without a colon is all port.
ServerAddress splitServerAddress(const std::string& line);

class HLSClientUtil : public HvObject {
public:
    static constexpr const char* kServiceName = "InstMonChannelService_V0.1";
    static constexpr int kConnectPolls = 600;  // of kPollMs each: 60 seconds in all
    static constexpr uint32_t kPollMs = 100;

    explicit HLSClientUtil(InstallationMonitorClient& client);
    // Still connected: disconnects without telling the service.
    ~HLSClientUtil() override;
    HLSClientUtil(const HLSClientUtil&) = delete;
    HLSClientUtil& operator=(const HLSClientUtil&) = delete;

    // Right after the engine's start: connects and hands the connection to the
    // install-monitor client, or creates the client without one when no server
    // service is configured. Every failure is a fatal error.
    void connect();
    // Has the client send the user id, when connected.
    void sendUserId();
    // At the very end: the client closes everything (telling the service first
    // when notify is set) and the shared connection manager is let go.
    void disconnect(bool notify);

    bool isConnected() const { return m_connected; }
    const std::string& serverAddress() const { return m_serverAddress; }
    const std::string& cfgFileName() const { return m_cfgFileName; }

private:
    InstallationMonitorClient& client_;
    bool m_connected = false;
    std::string m_cfgFileName = "hvsrvr.cfg";
    std::string m_serverAddress;
};
