/*
 * Serves scripted HTTPS replies on a loopback port from one background thread, with certificates
 * built through OpenSSL on first use and shared by the whole process. The constructor picks a
 * certificate, then binds and listens before it starts the thread, so a client can connect as soon
 * as it returns. serve() takes connections one after another; handle() does the TLS handshake,
 * reads one request, records it and writes the reply. The test's thread and the server thread
 * share the reply, the recorded requests and the counters under mutex_, while stop_ is polled
 * about every 20 ms to end the thread.
 */
#include "support/peer_https.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "runtime/hvstring.h"

namespace testsupport {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return key;
}

void addPart(X509_NAME* name, const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value), -1,
                               -1, 0);
}

// The context names the subject and issuer certificates and has to be filled before the text is
// parsed. X509_add_ext stores a copy, so the extension made here is also freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for the key, signed by the issuer (itself when null).
X509* makeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca, const char* host, long fromDays,
               long toDays, long serial, const char* caName) {
    X509* cert = X509_new();
    // X.509 versions are stored counting from zero: 2 means v3, the version that allows
    // extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Both dates are offsets from now in seconds: -3 and -1 days become -259200 and -86400, a
    // certificate that ran out yesterday.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400L);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    // These values, their order and the L part for a CA alone must stay in step with kTestCaName
    // and kTestServerName in the header.
    addPart(name, "C", "US");
    addPart(name, "ST", "Ohio");
    if (ca) addPart(name, "L", "Dayton");
    addPart(name, "O", "Migrata Test");
    addPart(name, "OU", "HVI Diagbay");
    addPart(name, "CN", ca ? caName : host);
    // With no issuer the certificate names itself, which makes it a root. The name is copied at
    // this point, so the parts must already be in it.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (ca) {
        addExt(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert, issuer, NID_basic_constraints, "CA:FALSE");
        addExt(cert, issuer, NID_subject_alt_name, (std::string("DNS:") + host).c_str());
        addExt(cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers the names, dates and extensions set above.
    // X509_sign returns the signature's size, or 0 on failure.
    check(X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// The certificates of every test of the process, made once.
struct Pki {
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* otherCaKey = nullptr;
    X509* otherCa = nullptr;
    // One key serves all four server certificates, so peers of different kinds differ in the
    // certificate alone.
    EVP_PKEY* key = nullptr;
    X509* good = nullptr;
    X509* unknownCa = nullptr;
    X509* otherHost = nullptr;
    X509* expired = nullptr;
    std::string folder, caFile;

    Pki() {
        caKey = newKey();
        ca = makeCert(caKey, nullptr, nullptr, true, nullptr, -1, 30, 1, "Migrata Test CA");
        otherCaKey = newKey();
        otherCa = makeCert(otherCaKey, nullptr, nullptr, true, nullptr, -1, 30, 2, "Somebody Else CA");
        key = newKey();
        good = makeCert(key, ca, caKey, false, "localhost", -1, 30, 10, nullptr);
        unknownCa = makeCert(key, otherCa, otherCaKey, false, "localhost", -1, 30, 11, nullptr);
        otherHost = makeCert(key, ca, caKey, false, "elsewhere.example", -1, 30, 12, nullptr);
        expired = makeCert(key, ca, caKey, false, "localhost", -3, -1, 13, nullptr);
        std::filesystem::create_directories(MIGRATA_TEST_TMP);
        // mkdtemp writes the unique name over the X's in this very string, so afterwards pattern
        // holds the real folder.
        std::string pattern = std::string(MIGRATA_TEST_TMP) + "/pki-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "folder");
        folder = pattern;
        caFile = folder + "/ca.pem";
        FILE* out = std::fopen(caFile.c_str(), "w");
        check(out != nullptr, "ca file");
        PEM_write_X509(out, ca);
        std::fclose(out);
    }
    ~Pki() {
        for (X509* c : {ca, otherCa, good, unknownCa, otherHost, expired}) X509_free(c);
        for (EVP_PKEY* k : {caKey, otherCaKey, key}) EVP_PKEY_free(k);
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Built on the first call, once even if several threads arrive together. If the constructor
// throws, the next call tries again.
Pki& pki() {
    static Pki made;
    return made;
}

// True when the socket has data or has been closed or broken, so that the read that follows finds
// out which. The 20 ms slices bound how long a set stop flag goes unseen.
bool waitReadable(int fd, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, 20);
        if (n > 0) return true;
        if (n < 0) return false;
    }
    return false;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return HVString(a).CompareNoCase(b) == 0;
}

}  // namespace

std::string HttpsPeer::Request::header(const std::string& name) const {
    const size_t end = raw.find("\r\n\r\n");
    // Starts at the end of the request line, which is therefore not searched. In each round at is
    // the CRLF before a header line; after the last header it equals end, and the loop stops
    // before the body.
    size_t at = raw.find("\r\n");
    while (at != std::string::npos && at < end) {
        const size_t next = raw.find("\r\n", at + 2);
        const std::string line = raw.substr(at + 2, next - at - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && sameIgnoringCase(line.substr(0, colon), name)) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            return line.substr(v);
        }
        at = next;
    }
    return {};
}

const std::string& HttpsPeer::caFile() { return pki().caFile; }

HttpsPeer::HttpsPeer(Cert cert) {
    Pki& p = pki();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    check(ctx != nullptr, "context");
    X509* chosen = cert == Cert::Good        ? p.good
                   : cert == Cert::UnknownCa ? p.unknownCa
                   : cert == Cert::OtherHost ? p.otherHost
                                             : p.expired;
    // The context takes its own references, so freeing it in the destructor leaves the shared Pki
    // objects alive.
    check(SSL_CTX_use_certificate(ctx, chosen) == 1 && SSL_CTX_use_PrivateKey(ctx, p.key) == 1, "server key");
    ctx_ = ctx;

    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listen_ >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one.
    addr.sin_port = 0;
    check(::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    check(::listen(listen_, 8) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpsPeer::~HttpsPeer() {
    // The thread must be joined before the socket and the context go, because serve() and handle()
    // use both until they return.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void HttpsPeer::setReply(Reply reply) {
    std::lock_guard<std::mutex> hold(mutex_);
    reply_ = std::move(reply);
}

std::vector<HttpsPeer::Request> HttpsPeer::requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

size_t HttpsPeer::bytesReceived() {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
}

int HttpsPeer::connections() {
    std::lock_guard<std::mutex> hold(mutex_);
    return connections_;
}

void HttpsPeer::serve() {
    // A client that leaves early makes a write fail, never end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Connections are handled one at a time: while handle() runs, also during a silent reply,
    // later clients wait in the listen backlog.
    while (waitReadable(listen_, stop_)) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            // Counted before the handshake, so a client that refuses the certificate during it
            // shows up in connections() but adds nothing to bytesReceived().
            std::lock_guard<std::mutex> hold(mutex_);
            ++connections_;
        }
        handle(fd);
        ::close(fd);
    }
}

void HttpsPeer::handle(int fd) {
    // Five seconds bound the handshake and a TLS record that stalls halfway, where the blocking
    // call does not look at stop_.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(ctx_)), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    if (SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    Request req;
    size_t headerEnd = std::string::npos, wanted = 0;
    char buffer[4096];
    while (true) {
        // Bytes already decrypted inside the SSL object do not make the socket readable. After a
        // 16384-byte record is read through the 4096-byte buffer, 12288 bytes are pending, and
        // polling first could wait for data that never comes.
        if (SSL_pending(ssl.get()) == 0 && !waitReadable(fd, stop_)) return;
        const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        req.raw.append(buffer, size_t(n));
        {
            std::lock_guard<std::mutex> hold(mutex_);
            received_ += size_t(n);
        }
        if (headerEnd == std::string::npos) {
            headerEnd = req.raw.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            const std::string length = req.header("Content-Length");
            // The total size to wait for: headers ending at 120 with a Content-Length of 50 give
            // 120 + 4 + 50 = 174. A missing header reads as "" and counts as 0, so the request
            // ends with its headers.
            wanted = headerEnd + 4 + size_t(std::strtoul(length.c_str(), nullptr, 10));
        }
        if (req.raw.size() >= wanted) break;
    }
    // A request cut off within its headers is dropped, though its bytes were counted; one cut off
    // within its body is still recorded.
    if (headerEnd == std::string::npos) return;
    const size_t sp1 = req.raw.find(' ');
    const size_t sp2 = req.raw.find(' ', sp1 + 1);
    req.method = req.raw.substr(0, sp1);
    req.path = req.raw.substr(sp1 + 1, sp2 - sp1 - 1);
    req.body = req.raw.substr(headerEnd + 4);
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Recorded before the reply is written, so a test whose client has its answer finds the
        // request in requests(). The reply is copied so that the lock is not held while writing.
        requests_.push_back(req);
        reply = reply_;
    }
    if (reply.silent) {
        // Holds the connection until the client gives up or the test ends.
        while (!stop_.load()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && SSL_read(ssl.get(), buffer, sizeof buffer) <= 0) break;
        }
        return;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n" +
        "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size() && !stop_.load()) {
        // Pieces of at most 16384 bytes let stop_ be checked between writes: 40000 bytes go out as
        // 16384, 16384 and 7232.
        const int n =
            SSL_write(ssl.get(), out.data() + sent, int(std::min<size_t>(out.size() - sent, 16384)));
        if (n <= 0) break;
        sent += size_t(n);
    }
    SSL_shutdown(ssl.get());
}

}  // namespace testsupport
