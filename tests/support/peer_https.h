// A local HTTPS server for the update check's tests: TLS on 127.0.0.1 at an
// ephemeral port, with certificates made at run time (a test CA, a "localhost"
// certificate it signed, and the bad ones: signed by an unknown CA, for another
// host name, expired). It answers each request with the scripted reply and
// records every byte of every request that reached it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The names the test certificates carry, as the certificate check compares them.
inline constexpr const char* kTestCaName =
    "US\r\nOhio\r\nDayton\r\nMigrata Test\r\nHVI Diagbay\r\nMigrata Test CA";
inline constexpr const char* kTestServerName = "US\r\nOhio\r\nMigrata Test\r\nHVI Diagbay\r\nlocalhost";

class HttpsPeer {
public:
    enum class Cert { Good, UnknownCa, OtherHost, Expired };
    struct Reply {
        int status = 200;
        std::string body;
        bool silent = false;  // reads the request and never answers
    };
    // One request as it arrived.
    struct Request {
        std::string raw;  // every byte, headers and body
        std::string method, path, body;
        std::string header(const std::string& name) const;  // "" when absent; name ignoring case
    };

    explicit HttpsPeer(Cert cert = Cert::Good);
    ~HttpsPeer();
    HttpsPeer(const HttpsPeer&) = delete;
    HttpsPeer& operator=(const HttpsPeer&) = delete;

    int port() const { return port_; }
    std::string portText() const { return std::to_string(port_); }
    // The PEM file of the test CA that signed the good certificates.
    static const std::string& caFile();

    void setReply(Reply reply);
    std::vector<Request> requests();
    // Bytes of application data that arrived, over every connection.
    size_t bytesReceived();
    int connections();

private:
    void serve();
    void handle(int fd);

    int listen_ = -1;
    int port_ = 0;
    void* ctx_ = nullptr;  // SSL_CTX
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Reply reply_;
    std::vector<Request> requests_;
    size_t received_ = 0;
    int connections_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
