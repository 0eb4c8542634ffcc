// The program's small HTTPS client: one server, requests sent with curl on the
// calling thread. TLS is always verified (the peer's chain against the
// system's CA bundle or a configured CA file, and the host name); a request
// may in addition ask that the server certificate's issuer and subject be the
// expected ones, which is checked inside the handshake, before a byte of the
// request leaves. Every operation reports by its result and an error text; no
// exception leaves the session.
#pragma once

#include <cstdint>
#include <string>

// What a request ended with (lastExitCode): 0 status 200 and the reply read,
// 1 sending failed, 2 the certificate is not the expected one, 3 a status other
// than 200; any other value is curl's code for the failure.
enum InetExit : int { INET_OK = 0, INET_SEND_FAILED = 1, INET_CERT_MISMATCH = 2, INET_BAD_STATUS = 3 };

// Ends every request under way at once and refuses new ones: the program is
// closing. reopenInternetRequests undoes it (for a program that goes on).
void closeInternetRequests();
void reopenInternetRequests();
bool internetRequestsClosed();

class HVInternetSession {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 30000;
    static constexpr uint32_t kDefaultConnectTimeoutMs = 15000;
    // Replies longer than this are refused.
    static constexpr size_t kMaxReplyBytes = 1024 * 1024;

    explicit HVInternetSession(std::string agent = {});
    virtual ~HVInternetSession();
    HVInternetSession(const HVInternetSession&) = delete;
    HVInternetSession& operator=(const HVInternetSession&) = delete;

    // Always true.
    bool startSession();
    // Names the server and its port (the decimal port text cut to 16 bits; 0
    // or no number is "Invalid Port"). True at once while a connection is open.
    bool openConnection(const std::string& server, const std::string& port, const std::string& user = {},
                        const std::string& password = {});
    // Sends one request to "/" + objectName; headers are lines separated by LF.
    // True only for status 200, with the reply as the response text.
    virtual bool makeRequest(const std::string& verb, const std::string& objectName,
                             const std::string& headers, const std::string& body, bool checkCertificate);
    void endSession();

    bool sessionStarted() const { return started_; }
    bool connectionOpen() const { return open_; }
    const std::string& server() const { return server_; }
    uint16_t port() const { return port_; }

    // The CA certificates (PEM) the server's chain must lead to; empty: the
    // system's bundle.
    void setCaFile(const std::string& path) { caFile_ = path; }
    // The expected names: their parts (C, ST, L, O, OU, CN, those present)
    // joined by CR LF, compared ignoring case. An empty text is not checked.
    void setExpectedIssuer(const std::string& text) { issuer_ = text; }
    void setExpectedSubject(const std::string& text) { subject_ = text; }
    // The whole request's limit; 0 takes the default, never "no limit".
    void setTimeout(uint32_t ms) { timeoutMs_ = ms == 0 ? kDefaultTimeoutMs : ms; }
    uint32_t timeout() const { return timeoutMs_; }
    void setConnectTimeout(uint32_t ms) { connectTimeoutMs_ = ms == 0 ? kDefaultConnectTimeoutMs : ms; }

    const std::string& responseText() const { return response_; }
    const std::string& errorText() const { return error_; }
    int lastExitCode() const { return exitCode_; }

protected:
    std::string response_;
    std::string error_;

private:
    int perform(const std::string& verb, const std::string& url, const std::string& headers,
                const std::string& body, bool checkCertificate);

    std::string agent_;
    bool started_ = false;
    bool open_ = false;
    std::string server_;
    uint16_t port_ = 0;
    std::string user_, password_;
    std::string caFile_, issuer_, subject_;
    uint32_t timeoutMs_ = kDefaultTimeoutMs;
    uint32_t connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    int exitCode_ = 0;
};

// A certificate's issuer (or subject) as the check compares it: the parts C,
// ST, L, O, OU and CN that are present, in that order, joined by CR LF.
struct x509_st;
std::string certNameText(const x509_st* cert, bool issuer);
