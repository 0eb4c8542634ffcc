// The HTTPS session against the local test server: replies by status and
// size, the time-out, closing the program mid-request, and the certificate
// checks that refuse a server before any byte of the request reaches it.
#include "network/hvinet.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "support/peer_https.h"

namespace {

using testsupport::HttpsPeer;

// A session opened on the peer, trusting the test CA.
struct Client {
    // The session is started before the connection is opened, because openConnection refuses a
    // session that was never started. The check is an EXPECT since a gtest ASSERT returns from the
    // function and cannot be used in a constructor, so a failed open is recorded and the test
    // carries on.
    explicit Client(const HttpsPeer& peer, const std::string& host = "localhost") {
        session.startSession();
        EXPECT_TRUE(session.openConnection(host, peer.portText()));
        // The peer's certificate comes from the test CA. Without this file the handshake is
        // refused with exit code 60, as the last test in this file shows.
        session.setCaFile(HttpsPeer::caFile());
    }
    // With check true the server certificate's names are compared with the expected issuer and
    // subject. When neither name has been set the comparison refuses nothing, so tests that don't
    // care about names can keep the default.
    bool post(const std::string& body = "<x/>", bool check = true) {
        return session.makeRequest("POST", "Diagbay/Corehall.asmx", "Content-Type: text/xml", body, check);
    }
    HVInternetSession session;
};

TEST(HttpsSessionTest, RepliesByStatusAndSize) {
    struct Case {
        const char* name;
        int status;
        size_t size;
        bool ok;
        int exit;
        std::string error;
    };
    // 1048576 is 1024 * 1024, the size of the third row. That row must pass and the 2 MiB row must
    // fail, which makes the limit inclusive.
    const std::string tooLarge = "The reply is larger than 1048576 bytes and was refused.";
    const Case cases[] = {
        {"200 small", 200, 40, true, INET_OK, ""},
        {"200 exactly 2048 bytes", 200, 2048, true, INET_OK, ""},
        {"200 exactly the limit", 200, 1024 * 1024, true, INET_OK, ""},
        {"200 of 2 MiB", 200, 2 * 1024 * 1024, false, 63, tooLarge},
        {"404", 404, 10, false, INET_BAD_STATUS, "Bad Request.  HTTP Status Code: 404"},
        {"500", 500, 10, false, INET_BAD_STATUS, "Bad Request.  HTTP Status Code: 500"},
    };
    HttpsPeer peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(c.size, 'r');
        // Puts a letter that depends on the position at every 97th byte: 'a' at 0, 't' at 97 (97 %
        // 26 = 19), 'm' at 194. A body of nothing but 'r' would show a wrong length but not pieces
        // joined in the wrong order.
        for (size_t i = 0; i < body.size(); i += 97) body[i] = char('a' + i % 26);
        peer.setReply({c.status, body, false});
        Client client(peer);
        EXPECT_EQ(client.post(), c.ok);
        EXPECT_EQ(client.session.lastExitCode(), c.exit);
        EXPECT_EQ(client.session.errorText(), c.error);
        // A refused reply leaves no text behind, even where the server did send a body, such as
        // the 10 bytes of the 404 row.
        EXPECT_EQ(client.session.responseText(), c.ok ? body : std::string());
    }
    // The peer outlives the loop, so it has counted one request for each row. A request repeated
    // after a bad status or an oversized reply would raise the count.
    EXPECT_EQ(peer.requests().size(), std::size(cases));
}

// Both requests go through one session, so an error text left over from the 404 would still be
// there after the 200.
TEST(HttpsSessionTest, ARequestStartsWithEmptyTexts) {
    HttpsPeer peer;
    Client client(peer);
    peer.setReply({404, "no", false});
    EXPECT_FALSE(client.post());
    peer.setReply({200, "yes", false});
    EXPECT_TRUE(client.post());
    EXPECT_EQ(client.session.errorText(), "");
    EXPECT_EQ(client.session.responseText(), "yes");
}

// Takes one session through its states in order: not started, started without a connection,
// connected, ended. The order matters, because each refusal text belongs to the state reached at
// that point.
TEST(HttpsSessionTest, ConnectionRulesAndPorts) {
    HVInternetSession s;
    EXPECT_FALSE(s.openConnection("localhost", "443"));
    EXPECT_EQ(s.errorText(), "Internet session must first be initialized in startSession!");
    EXPECT_FALSE(s.makeRequest("POST", "x", "", "", false));
    EXPECT_EQ(s.errorText(), "No existing open connection");
    EXPECT_TRUE(s.startSession());
    // A port that comes out as 0 is refused. 65536 belongs here because its low 16 bits are 0,
    // while 65537 further down is accepted as port 1.
    for (const char* port : {"0", "", "https", "65536"}) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(s.openConnection("localhost", port));
        EXPECT_EQ(s.errorText(), "Invalid Port");
        EXPECT_FALSE(s.connectionOpen());
    }
    // Apart from the empty name, these hosts hold a slash, an at sign or a space, characters that
    // cannot be part of a plain host name and could change where a URL points.
    for (const char* host : {"", "evil.example/path?", "user@host", "a b"}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(s.openConnection(host, "443"));
        EXPECT_EQ(s.errorText(), "Could not open connection");
    }
    ASSERT_TRUE(s.openConnection("localhost", "65537"));
    EXPECT_EQ(s.port(), 1);
    // A second open keeps the first connection.
    EXPECT_TRUE(s.openConnection("elsewhere.example", "443"));
    // The second open returned true for another host, so a true result only says that a connection
    // is open, not that it leads to the host just given.
    EXPECT_EQ(s.server(), "localhost");
    EXPECT_EQ(s.port(), 1);
    s.endSession();
    EXPECT_FALSE(s.connectionOpen());
    EXPECT_FALSE(s.sessionStarted());
    // Ending the session drops the connection as well, so a request is refused with the same text
    // as on a session that never had one.
    EXPECT_FALSE(s.makeRequest("POST", "x", "", "", false));
    EXPECT_EQ(s.errorText(), "No existing open connection");
}

TEST(HttpsSessionTest, ATimeOutOfZeroTakesTheDefault) {
    HVInternetSession s;
    s.setTimeout(250);
    EXPECT_EQ(s.timeout(), 250u);
    s.setTimeout(0);
    // Zero therefore does not mean waiting without a limit.
    EXPECT_EQ(s.timeout(), HVInternetSession::kDefaultTimeoutMs);
}

TEST(HttpsSessionTest, ASilentServerGivesTheTimeOutText) {
    HttpsPeer peer;
    peer.setReply({200, "", true});
    Client client(peer);
    // 300 ms keeps the test short. The peer accepts the request but holds back its reply, so the
    // wait has to run out.
    client.session.setTimeout(300);
    EXPECT_FALSE(client.post());
    EXPECT_EQ(client.session.errorText(), "Request timed out.  Please try again later.");
    EXPECT_EQ(client.session.responseText(), "");
    // The request did arrive, so the time-out came from waiting for the reply and not from a
    // failed connection.
    EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(HttpsSessionTest, ClosingTheProgramEndsARequestAtOnce) {
    HttpsPeer peer;
    peer.setReply({200, "", true});
    Client client(peer);
    client.session.setTimeout(HVInternetSession::kDefaultTimeoutMs);
    // Starts as true so that the false expected below can only have come from post().
    bool ok = true;
    std::thread caller([&] { ok = client.post(); });
    while (peer.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Called only once the peer has seen the request. A close before that point could stop the
    // request from starting, which gives the other text, "The request was not made".
    closeInternetRequests();
    // The other thread writes ok and the session's texts, so they may be read only after the join.
    caller.join();
    // Had the close not ended it, the request would have waited for its 30 s
    // limit and reported the time-out instead.
    EXPECT_FALSE(ok);
    EXPECT_EQ(client.session.errorText(), "The request was ended: the program is closing.");

    // While closed no request starts.
    HttpsPeer other;
    Client late(other);
    EXPECT_FALSE(late.post());
    EXPECT_EQ(late.session.errorText(), "The request was not made: the program is closing.");
    // Opening the connection in Client succeeded even while requests were closed, yet the peer saw
    // nothing: openConnection alone does not contact the server.
    EXPECT_EQ(other.connections(), 0);
    // The close is not tied to one session, so leaving it in force would make the requests of
    // later tests in this process fail.
    reopenInternetRequests();
    EXPECT_FALSE(internetRequestsClosed());
    EXPECT_TRUE(late.post());
}

// Every refusal happens in the handshake: the server never sees a request byte.
TEST(HttpsSessionTest, AServerThatIsNotTheExpectedOneGetsNoRequestByte) {
    struct Case {
        const char* name;
        HttpsPeer::Cert cert;
        // An empty name is left out of the comparison; the row "subject alone differs" relies on
        // this for the issuer.
        std::string issuer, subject;
        int exit;
        std::string error;
    };
    const std::string otherIssuer = "US\r\nOhio\r\nDayton\r\nMigrata Test\r\nHVI Diagbay\r\nAnother CA";
    const std::string otherSubject = "US\r\nOhio\r\nMigrata Test\r\nHVI Diagbay\r\nsomebody";
    const std::string mismatch = "Certificate does not match HVI Diagbay";
    // In the last row both expected names are the right ones but the CA is unknown, and the result
    // is still 60: matching names do not make up for an untrusted issuer.
    const Case cases[] = {
        {"unknown CA", HttpsPeer::Cert::UnknownCa, "", "", 60, ""},
        {"another host name", HttpsPeer::Cert::OtherHost, "", "", 60, ""},
        {"expired", HttpsPeer::Cert::Expired, "", "", 60, ""},
        {"issuer differs", HttpsPeer::Cert::Good, otherIssuer, testsupport::kTestServerName, 2, mismatch},
        {"subject differs", HttpsPeer::Cert::Good, testsupport::kTestCaName, otherSubject, 2, mismatch},
        {"subject alone differs", HttpsPeer::Cert::Good, "", otherSubject, 2, mismatch},
        {"names checked on an unknown CA", HttpsPeer::Cert::UnknownCa, testsupport::kTestCaName,
         testsupport::kTestServerName, 60, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The certificate is chosen when the peer is built, so each row needs its own peer, which
        // also starts the counters at zero.
        HttpsPeer peer(c.cert);
        peer.setReply({200, "secret reply", false});
        Client client(peer);
        client.session.setExpectedIssuer(c.issuer);
        client.session.setExpectedSubject(c.subject);
        EXPECT_FALSE(client.post("<ticket>should never leave</ticket>"));
        EXPECT_EQ(client.session.lastExitCode(), c.exit);
        // An empty error in the table means the wording is not fixed. Only the prefix is checked
        // then, and rfind with position 0 matches at the very start of the text or not at all.
        if (!c.error.empty())
            EXPECT_EQ(client.session.errorText(), c.error);
        else
            EXPECT_EQ(client.session.errorText().rfind("Internet Exception: ", 0), 0u)
                << client.session.errorText();
        EXPECT_EQ(client.session.responseText(), "");
        EXPECT_GE(peer.connections(), 1);  // it was reached, and refused
        EXPECT_EQ(peer.bytesReceived(), 0u);
        EXPECT_TRUE(peer.requests().empty());
    }
}

TEST(HttpsSessionTest, TheExpectedNamesPassIgnoringCase) {
    HttpsPeer peer;
    peer.setReply({200, "fine", false});
    Client client(peer);
    std::string issuer = testsupport::kTestCaName, subject = testsupport::kTestServerName;
    // The cast is needed because toupper is undefined for negative char values. Only the issuer is
    // changed; the subject is given as it stands.
    for (char& ch : issuer) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    client.session.setExpectedIssuer(issuer);
    client.session.setExpectedSubject(subject);
    EXPECT_TRUE(client.post()) << client.session.errorText();
    EXPECT_EQ(client.session.responseText(), "fine");
    // The names are not checked when the request does not ask for it.
    client.session.setExpectedSubject("US\r\nsomebody else");
    EXPECT_TRUE(client.post("<x/>", false));
    // The same session has just had two requests accepted, but the names are compared again as
    // soon as a request asks for it.
    EXPECT_FALSE(client.post("<x/>", true));
    EXPECT_EQ(client.session.lastExitCode(), INET_CERT_MISMATCH);
}

TEST(HttpsSessionTest, WithoutTheTestCaTheSystemBundleDoesNotTrustTheServer) {
    HttpsPeer peer;
    peer.setReply({200, "fine", false});
    // Client is not used here because its constructor would set the test CA file.
    HVInternetSession s;
    s.startSession();
    ASSERT_TRUE(s.openConnection("localhost", peer.portText()));
    // The name check is off, so the refusal can only come from the missing trust in the CA.
    EXPECT_FALSE(s.makeRequest("POST", "Diagbay/Corehall.asmx", "", "<x/>", false));
    EXPECT_EQ(s.lastExitCode(), 60);
    EXPECT_EQ(peer.bytesReceived(), 0u);
}

}  // namespace
