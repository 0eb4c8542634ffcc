/*
 * Connects the client to its server service at start and lets go of it again. Without a director
 * or server name the client is created with no connector. Otherwise connect reads the address from
 * the configuration file, takes a use of the shared connection manager, starts the handshake and
 * polls its state while the window keeps breathing. Success keeps that use until disconnect; a
 * later failure gives it back before the error is raised.
 */
#include "network/hlsclient.h"

#include <cctype>
#include <cstdio>

#include "dialogs/pump.h"
#include "files/hvfileutil.h"
#include "files/seqascii.h"
#include "network/conman.h"
#include "network/instmonclient.h"
#include "network/tcpsocket.h"
#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Error-table codes of the connection at start.
constexpr int kErrConManInit = 5201;
constexpr int kErrConnector = 5202;
// The connection ended or is stopping, whereas kErrTimeout means it was still pending after the
// last poll.
constexpr int kErrConnect = 5204;
constexpr int kErrTimeout = 5208;

constexpr int32_t kLineWidth = 256;
constexpr int32_t kSharedReadWrite = 0x1000;

void raise(int code, int16_t location, const std::string& text) {
    setErrorSourceFile("hlsclient");
    errorHandlerBase(code, location, text.c_str(), true);
}

// The pattern must take a string and an int, plus a second string when service is given; text
// beyond 599 characters is cut off.
std::string format(const char* pattern, const std::string& host, int32_t port,
                   const char* service = nullptr) {
    char text[600];
    if (service)
        std::snprintf(text, sizeof text, pattern, host.c_str(), int(port), service);
    else
        std::snprintf(text, sizeof text, pattern, host.c_str(), int(port));
    return text;
}

}  // namespace

// Splits at the first colon: "host1:4000" gives host1 and 4000, while "4000" alone gives an empty
// host and port 4000.
ServerAddress splitServerAddress(const std::string& line) {
    ServerAddress address;
    const size_t colon = line.find(':');
    std::string portText = line;
    if (colon != std::string::npos) {
        address.host = line.substr(0, colon);
        portText = line.substr(colon + 1);
    }
    // The decimal digits at the start, as the runtime's atoi reads them. A
    // number that is no TCP port would wrap to some other port: it counts as none.
    size_t at = 0;
    while (at < portText.size() && (portText[at] == ' ' || portText[at] == '\t')) ++at;
    bool negative = false;
    if (at < portText.size() && (portText[at] == '+' || portText[at] == '-'))
        negative = portText[at++] == '-';
    int64_t port = 0;
    for (; at < portText.size() && std::isdigit(static_cast<unsigned char>(portText[at])); ++at) {
        port = port * 10 + (portText[at] - '0');
        // Stopping here keeps a long row of digits from overflowing: "70000" ends as port 0, while
        // "80abc" gives 80.
        if (port > 65535) break;
    }
    address.port = (negative || port > 65535) ? 0 : int32_t(port);
    return address;
}

HLSClientUtil::HLSClientUtil(InstallationMonitorClient& client) : client_(client) {}

// Gives back the manager use if the caller did not disconnect. client_ is a reference, so the
// client must outlive this object.
HLSClientUtil::~HLSClientUtil() {
    if (m_connected) disconnect(false);
}

void HLSClientUtil::connect() {
    HV_TRACE("HLSClientUtil::connect");
    if (!gv->gvUseDirector || gv->gvServerName.empty()) {
        // m_connected stays false, so sendUserId and disconnect do nothing in this mode.
        client_.create(nullptr);
        return;
    }
    if (hvAccess(m_cfgFileName, 0) != 0) {
        raise(hverr::INITISAM, 2, "");
        return;
    }
    {
        SeqAsciiFileObj file(m_cfgFileName, kLineWidth, kSharedReadWrite);
        m_serverAddress.clear();
        // The address is the second line; a shorter file leaves it empty, which gives no host and
        // port 0. The block closes the file before any network work.
        if (file.readLine() && file.readLine()) m_serverAddress = file.line();
    }
    const ServerAddress address = splitServerAddress(m_serverAddress);

    ConManShare& share = ConManShare::instance();
    if (!share.useConMan()) {
        raise(kErrConManInit, 0, "");
        return;
    }
    HvConnectionManager* manager = ConManShare::manager();
    HvTcpCreateOptions options;
    options.host = address.host;
    options.port = uint16_t(address.port);
    HvConnector* connector = manager ? manager->createClientConnector(&options) : nullptr;
    if (!connector) {
        share.releaseConMan();
        raise(kErrConnector, 0, format("ip=%s, port=%d", address.host, address.port));
        return;
    }
    // The handshake runs on its own thread, so its outcome is read from the connector's state
    // below.
    manager->connectToService(connector, kServiceName);

    // The window stays responsive while the service answers, for at most a minute.
    int state = 0;
    for (int poll = 0; poll < kConnectPolls && state == 0; ++poll) {
        Breathe();
        platform::clock().sleep(kPollMs);
        state = connector->polledWaitForConnect();
    }
    if (state != 1) {
        const bool pending = state == 0;
        // Must come before releaseConMan, which may delete the manager if this was its last user.
        manager->releaseConnector(
            connector, pending ? "HLSClientUtil::connect AKA 5203" : "HLSClientUtil::connect AKA 5204");
        share.releaseConMan();
        raise(pending ? kErrTimeout : kErrConnect, 0,
              format("ip=%s:%d, Service Name = %s", address.host, address.port, kServiceName));
        return;
    }
    client_.create(connector);
    m_connected = true;
}

void HLSClientUtil::sendUserId() {
    HV_TRACE("HLSClientUtil::sendUserId");
    if (m_connected) client_.sendUserId();
}

// The client goes first, while the manager surely still exists. Clearing m_connected makes a
// second call, such as the destructor's, do nothing, so each successful connect is released once.
void HLSClientUtil::disconnect(bool notify) {
    HV_TRACE("HLSClientUtil::disconnect");
    if (!m_connected) return;
    client_.destroy(notify);
    ConManShare::instance().releaseConMan();
    m_connected = false;
}
