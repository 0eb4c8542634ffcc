/*
 * Sends HTTPS requests with curl on the calling thread and turns each outcome into an exit code
 * and an error text. A session must be started, then opened on a server, before makeRequest builds
 * the URL and passes it to perform, which sets up a new curl handle and drives it to its end. The
 * curl and OpenSSL callbacks report back through one Transfer on perform's stack, and perform
 * reads its flags before curl's own result. One process-wide closing flag refuses new requests and
 * ends those under way, in whichever session they run.
 */
#include "network/hvinet.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// Atomic because the close may come from another thread than the one inside perform. It stays set
// until reopenInternetRequests, so requests begun after a close are refused too.
std::atomic<bool> gClosing{false};

// curl's global setup has to come before its other calls and should run once per process; the
// session constructor calls this, and call_once covers sessions made on several threads.
void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The slot number under which onSslContext stores the Transfer and onVerify finds it again. It is
// reserved once per process, since each call to OpenSSL would hand out another slot.
int sessionIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return HVString(a).CompareNoCase(b) == 0;
}

// What one transfer's callbacks share with the caller.
struct Transfer {
    std::string reply;
    bool tooLarge = false;
    bool closed = false;
    // Both names point into the session's own strings, which must stay unchanged until the
    // transfer has ended.
    const std::string* issuer = nullptr;
    const std::string* subject = nullptr;
    bool certMismatch = false;
};

// curl takes a return value other than the offered byte count as a failed write. With 1048000
// bytes held, a piece of 576 bytes just reaches the limit of 1048576 and is kept, while one of 577
// ends the transfer. The tooLarge flag lets perform name the cause instead of reporting curl's
// write error.
size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->reply.size() + n > HVInternetSession::kMaxReplyBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer
    }
    t->reply.append(data, n);
    return n;
}

// A value other than 0 makes curl abort the transfer; the closed flag tells perform why.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!gClosing.load()) return 0;
    t->closed = true;
    return 1;
}

// Runs in the handshake for every certificate of the chain; the server's own
// (depth 0) must carry the expected names, else the handshake fails and the
// request is never sent.
int onVerify(int preverified, X509_STORE_CTX* store) {
    // A chain that OpenSSL has already rejected stays rejected; the name check can only refuse
    // more, never accept more.
    if (!preverified) return 0;
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (!ssl) return 0;
    auto* t = static_cast<Transfer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sessionIndex()));
    // Without the Transfer the names cannot be compared, so the handshake fails rather than going
    // on unchecked.
    if (!t) return 0;
    const X509* cert = X509_STORE_CTX_get_current_cert(store);
    if (!cert) return 0;
    // An empty expected name is skipped, so either one can be checked alone; when both are given,
    // both must match.
    if ((!t->issuer->empty() && !sameIgnoringCase(certNameText(cert, true), *t->issuer)) ||
        (!t->subject->empty() && !sameIgnoringCase(certNameText(cert, false), *t->subject))) {
        // curl would report only a general TLS failure; this flag is how perform can tell a name
        // mismatch from the other causes.
        t->certMismatch = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// curl calls this with the new TLS context before the handshake; user is the Transfer given as
// CURLOPT_SSL_CTX_DATA.
CURLcode onSslContext(CURL*, void* sslctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    SSL_CTX_set_ex_data(ctx, sessionIndex(), user);
    // Peer verification stays on; the callback only adds the name check.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, onVerify);
    return CURLE_OK;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

const char* const kTimedOut = "Request timed out.  Please try again later.";

}  // namespace

void closeInternetRequests() { gClosing = true; }
void reopenInternetRequests() { gClosing = false; }
bool internetRequestsClosed() { return gClosing.load(); }

// Looks the parts up in the fixed order of kParts, not in the order the certificate has them, so
// expected texts must be written in that order. Country US, organization Example and common name
// host give "US", "Example" and "host" joined by CR LF; absent parts leave no empty line.
std::string certNameText(const x509_st* cert, bool issuer) {
    static const int kParts[] = {NID_countryName,      NID_stateOrProvinceName,    NID_localityName,
                                 NID_organizationName, NID_organizationalUnitName, NID_commonName};
    const X509_NAME* name = issuer ? X509_get_issuer_name(cert) : X509_get_subject_name(cert);
    std::string text;
    if (!name) return text;
    for (int nid : kParts) {
        // Searching from -1 finds the first entry of this kind; further entries of the same kind
        // are not part of the text.
        const int at = X509_NAME_get_index_by_NID(name, nid, -1);
        if (at < 0) continue;
        const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
        unsigned char* utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(&utf8, data);
        if (n < 0) continue;
        if (!text.empty()) text += "\r\n";
        text.append(reinterpret_cast<const char*>(utf8), size_t(n));
        // ASN1_STRING_to_UTF8 allocates the buffer and leaves it to the caller to free.
        OPENSSL_free(utf8);
    }
    return text;
}

HVInternetSession::HVInternetSession(std::string agent) : agent_(std::move(agent)) { initCurl(); }

HVInternetSession::~HVInternetSession() { endSession(); }

bool HVInternetSession::startSession() {
    started_ = true;
    return true;
}

// Only checks and stores the values; the network is first touched in makeRequest. While a
// connection is open the arguments are ignored and the earlier server stays, so changing servers
// needs endSession and startSession first.
bool HVInternetSession::openConnection(const std::string& server, const std::string& port,
                                       const std::string& user, const std::string& password) {
    HV_TRACE("HVInternetSession::openConnection");
    if (open_) return true;
    if (!started_) {
        error_ = "Internet session must first be initialized in startSession!";
        return false;
    }
    // strtoul stops at the first character that is no digit and gives 0 for text without a number.
    // The mask then keeps 16 bits: "443" stays 443, while "65536" becomes 0 and is refused below.
    const uint16_t number = uint16_t(std::strtoul(port.c_str(), nullptr, 10) & 0xFFFF);
    if (number == 0) {
        error_ = "Invalid Port";
        return false;
    }
    // A name that would change the request's address is no server name.
    const bool badName = server.empty() || server.find_first_of("/?#@ \t\r\n\\") != std::string::npos;
    if (badName) {
        error_ = "Could not open connection";
        return false;
    }
    server_ = server;
    port_ = number;
    user_ = user;
    password_ = password;
    open_ = true;
    return true;
}

// Forgets the server and the credentials, but keeps the CA file, the expected names, the time
// limits and the last reply. startSession is needed before the next openConnection.
void HVInternetSession::endSession() {
    if (open_) {
        open_ = false;
        server_.clear();
        port_ = 0;
        user_.clear();
        password_.clear();
    }
    started_ = false;
}

// Clears the results of the previous request first, so the reply and error text read afterwards
// belong to this one.
bool HVInternetSession::makeRequest(const std::string& verb, const std::string& objectName,
                                    const std::string& headers, const std::string& body,
                                    bool checkCertificate) {
    HV_TRACE("HVInternetSession::makeRequest");
    response_.clear();
    error_.clear();
    exitCode_ = 0;
    if (!open_) {
        error_ = "No existing open connection";
        return false;
    }
    std::string host = server_;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    std::string path = objectName;
    if (path.empty() || path.front() != '/') path.insert(0, 1, '/');
    const std::string url = fmt("https://%s:%u%s", host.c_str(), unsigned(port_), path.c_str());
    exitCode_ = perform(verb, url, headers, body, checkCertificate);
    const bool ok = exitCode_ == INET_OK;
    if (!ok && error_.empty()) error_ = "Unknown internet error while attempting to make request";
    return ok;
}

int HVInternetSession::perform(const std::string& verb, const std::string& url, const std::string& headers,
                               const std::string& body, bool checkCertificate) {
    if (gClosing.load()) {
        error_ = "The request was not made: the program is closing.";
        return CURLE_ABORTED_BY_CALLBACK;
    }
    // Declared in this order so that the multi handle is cleaned up before the easy one.
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        error_ = "Could not complete request";
        return CURLE_FAILED_INIT;
    }
    CURL* c = easy.get();
    Transfer t;
    t.issuer = &issuer_;
    t.subject = &subject_;
    // Asking for the check has no effect while neither name is configured; the normal chain and
    // host verification still applies.
    const bool checkNames = checkCertificate && (!issuer_.empty() || !subject_.empty());

    std::unique_ptr<curl_slist, ListDeleter> list;
    auto addHeader = [&list](const std::string& line) {
        if (line.empty()) return;
        // curl_slist_append returns the list's head, so ownership is given up for the call and
        // taken back with its result.
        list.reset(curl_slist_append(list.release(), line.c_str()));
    };
    size_t from = 0;
    // The <= lets the last line through without a closing LF; from then becomes size + 1 and the
    // loop ends. Empty headers make one pass with an empty line, which addHeader drops.
    while (from <= headers.size()) {
        size_t end = headers.find('\n', from);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        addHeader(line);
        from = end + 1;
    }
    addHeader("Expect:");  // the body goes with the request, never after a wait

    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are not followed, so a 302 reply ends as INET_BAD_STATUS.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // Keeps curl from using signals for its timeouts, which do not go well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile_.c_str());
    // Every request makes its own handshake, so the name check is never skipped
    // by a reused connection or a resumed session.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    if (checkNames) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t);
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs_));
    // Connecting may not take longer than the whole request: a total limit of 5000 ms cuts the
    // default 15000 ms to 5000.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::min(connectTimeoutMs_, timeoutMs_)));
    // curl calls onProgress only when progress reporting is switched on, which this 0 does.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Lets curl refuse a reply by its declared length, before the body is read; onData counts the
    // bytes of replies that declare none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxReplyBytes));
    if (!agent_.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
    if (!user_.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
    if (!password_.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
    if (verb == "POST" || !body.empty()) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy these bytes, so body must outlive the transfer. The explicit size
        // lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
    // Replaces only the method word: a PUT with a body still uses the POST setup above, and a
    // DELETE without one uses curl's default GET setup.
    if (verb != "POST" && verb != "GET" && !verb.empty())
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

    // The transfer runs on this thread; every pass looks whether the program is
    // closing, so a close ends a request within a poll's time.
    curl_multi_add_handle(multi.get(), c);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!finished) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished) break;
        if (running == 0) {
            // Ended without a result: never taken for a reply.
            result = CURLE_RECV_ERROR;
            break;
        }
        if (gClosing.load()) {
            t.closed = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits until there is network activity or 20 ms have passed, so the closing flag is
        // looked at again soon even on a silent connection.
        curl_multi_poll(multi.get(), nullptr, 0, 20, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Detached before the handles are cleaned up; the status had to be read while the easy handle
    // still existed.
    curl_multi_remove_handle(multi.get(), c);

    // The flags are tested before curl's result because they hold the cause; the result alone
    // would show only a failed handshake, an abort or a failed write.
    if (t.certMismatch) {
        error_ = "Certificate does not match HVI Diagbay";
        return INET_CERT_MISMATCH;
    }
    if (t.closed) {
        error_ = "The request was ended: the program is closing.";
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        error_ = fmt("The reply is larger than %u bytes and was refused.", unsigned(kMaxReplyBytes));
        return CURLE_FILESIZE_EXCEEDED;
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        error_ = kTimedOut;
        return result;
    }
    if (result == CURLE_SEND_ERROR) {
        error_ = "Sending the request failed";
        return INET_SEND_FAILED;
    }
    if (result != CURLE_OK) {
        // curl's detailed message is preferred; the buffer was zeroed at the start, so an empty
        // one means that curl wrote none and the general text for the code is used.
        const std::string why = curlError[0] ? curlError : curl_easy_strerror(result);
        error_ = fmt("Internet Exception: %s", why.substr(0, 260).c_str());
        return result;
    }
    if (status == 0) status = 200;
    if (status != 200) {
        error_ = fmt("Bad Request.  HTTP Status Code: %d", int(status));
        return INET_BAD_STATUS;
    }
    // The reply is handed over only here, so after a failure the response text is empty, even if
    // part of a body had arrived.
    response_ = std::move(t.reply);
    return INET_OK;
}
