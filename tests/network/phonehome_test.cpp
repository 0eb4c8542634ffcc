// The update check against the local HTTPS server: what the request carries
// byte for byte, the verdict read from the reply, "noErrorReporting", the
// settings file, and that neither the ticket nor the serial number ever
// reaches an error text.
#include "network/phonehome.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/pump.h"
#include "platform/ini.h"
#include "runtime/globals.h"
#include "support/peer_https.h"
#include "support/temp_folder.h"

namespace {

using testsupport::HttpsPeer;

// Both values are spelled out again in the body that TheRequestAsItArrives expects, so a change
// here has to be made there too.
const char* const kTicket = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char* const kSerial = "SN-4711-XYZ";

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may not survive a setenv. A null value means the variable is to be absent for
    // the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty optional means the variable was not set before, so it is removed again. Putting
    // back an empty string instead would leave it set.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Wraps the given inner XML in a complete SOAP answer. An empty inner part gives a well-formed
// reply without a result element.
std::string reply(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<CheckForUpdatesResponse xmlns=\"Diagbay\">" +
           inner + "</CheckForUpdatesResponse></soap:Body></soap:Envelope>";
}

// The program's identity, version and serial numbers as the check reads them.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedProgram_ = gv->gvProgramId;
        gv->gvProgramId = 20;
        // Each 32-bit half holds two parts of the version, the high word first: 16 and 2, then 305
        // and 7. The request therefore has to carry 16.2.305.7.
        setVersionInfoReader([](const std::string&) {
            return std::optional<FileVersionInfo>(FileVersionInfo{true, (16u << 16) | 2u, (305u << 16) | 7u});
        });
        // The source notes each product number it is asked for, in order, before it looks it up. A
        // product without an entry answers with an empty string, which stands for not installed.
        // The lambda holds this, so TearDown has to take it out before the fixture goes.
        setProductSerialSource([this](int product) {
            asked_.push_back(product);
            auto it = serials_.find(product);
            return it == serials_.end() ? std::string() : it->second;
        });
    }
    void TearDown() override {
        setProductSerialSource(nullptr);
        setVersionInfoReader(nullptr);
        gv->gvProgramId = savedProgram_;
    }
    // Settings that reach the given peer and accept its certificate. The port comes from the
    // running peer, so they are good only for that one. Tests change single fields of the returned
    // copy to provoke a failure.
    UpdateCheckSettings settingsFor(const HttpsPeer& peer) {
        UpdateCheckSettings s;
        s.server = "localhost";
        s.port = peer.portText();
        s.caFile = HttpsPeer::caFile();
        s.ticket = kTicket;
        return s;
    }

    // By default only the program's own product, 20, has a serial number, so the request carries
    // kSerial.
    std::map<int, std::string> serials_{{20, kSerial}};
    std::vector<int> asked_;

private:
    int32_t savedProgram_ = 0;
};

TEST_F(UpdateCheckTest, TheRequestAsItArrives) {
    HttpsPeer peer;
    peer.setReply({200, reply("<CheckForUpdatesResult>CURRENT</CheckForUpdatesResult>"), false});
    std::string result;
    ASSERT_TRUE(checkForUpdate(settingsFor(peer), &result));
    EXPECT_EQ(result, "CURRENT");
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpsPeer::Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/Diagbay/Corehall.asmx");
    EXPECT_EQ(r.header("SOAPAction"), "\"Diagbay/CheckForUpdates\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // The four parameter lines stand without indentation, and each line, the last included, ends
    // in a single line feed. The body is compared as a whole, so a change in spacing or order
    // shows up here.
    const char* const lines[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
        "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">",
        "   <soap:Body>",
        "      <CheckForUpdates xmlns=\"Diagbay\">",
        "<SysId>20</SysId>",
        "<Version>16.2.305.7</Version>",
        "<ticket>0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0</ticket>",
        "<SerialNo>SN-4711-XYZ</SerialNo>",
        "      </CheckForUpdates>",
        "   </soap:Body>",
        "</soap:Envelope>",
    };
    std::string expected;
    for (const char* line : lines) expected += std::string(line) + "\n";
    EXPECT_EQ(r.body, expected);
}

// Parameters keep the order given, here B, A, C, and one without a name is left out. The percent
// sign becomes a numeric entity while quotes stay as they are. Text that already holds an entity
// is escaped once more, so &amp; arrives as &amp;amp;.
TEST_F(UpdateCheckTest, EnvelopeEscapingAndParameterOrder) {
    PhoneHomeSession s;
    ASSERT_TRUE(s.buildSoapEnvelope(
        "Op",
        {{"B", "a&b<c>d%e"}, {"", "left out"}, {"A", "already &amp; escaped"}, {"C", "\"quotes' stay\""}}));
    const std::string& e = s.envelope();
    const std::string body =
        "      <Op xmlns=\"Diagbay\">\n"
        "<B>a&amp;b&lt;c&gt;d&#37;e</B>\n"
        "<A>already &amp;amp; escaped</A>\n"
        "<C>\"quotes' stay\"</C>\n"
        "      </Op>\n";
    EXPECT_NE(e.find(body), std::string::npos) << e;
    EXPECT_EQ(e.find("left out"), std::string::npos);
    // An empty parameter list is refused, and the reason is left in errorText().
    EXPECT_FALSE(s.buildSoapEnvelope("Op", {}));
    EXPECT_EQ(s.errorText(), "No data for soap envelope!");
}

TEST_F(UpdateCheckTest, VerdictsByReply) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool ok;
        std::string result;
    };
    // With status 200 the check succeeds even when no verdict can be read, and the result is then
    // empty. With another status it fails, even if the body holds a proper verdict, as the 500 row
    // shows.
    const Case cases[] = {
        {"current", 200, reply("<CheckForUpdatesResult>CURRENT</CheckForUpdatesResult>"), true, "CURRENT"},
        {"without the element", 200, reply("<Other>CURRENT</Other>"), true, ""},
        {"not XML", 200, "CURRENT", true, ""},
        {"404", 404, "", false, ""},
        {"500", 500, reply("<CheckForUpdatesResult>CURRENT</CheckForUpdatesResult>"), false, ""},
    };
    HttpsPeer peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.setReply({c.status, c.body, false});
        // The starting value tells a result set to empty from one left alone: a failed check must
        // not touch the caller's string.
        std::string result = "before";
        EXPECT_EQ(checkForUpdate(settingsFor(peer), &result), c.ok);
        EXPECT_EQ(result, c.ok ? c.result : "before");
    }
}

TEST_F(UpdateCheckTest, NoErrorReportingSendsNothingWhenItBeginsWithOne) {
    struct Case {
        const char* value;
        bool sent;
    };
    // Only the first character counts, so "10" switches the check off just like "1". An empty
    // value behaves like an unset variable.
    const Case cases[] = {{"1", false}, {"10", false}, {"0", true}, {"", true}, {nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("noErrorReporting", c.value);
        // A fresh peer for each value makes its request and connection counts start at zero.
        HttpsPeer peer;
        peer.setReply({200, reply("<CheckForUpdatesResult>OLD</CheckForUpdatesResult>"), false});
        std::string result;
        EXPECT_EQ(checkForUpdate(settingsFor(peer), &result), c.sent);
        EXPECT_EQ(peer.requests().size(), c.sent ? 1u : 0u);
        // Requests alone would not show a connection that was opened and then given up, so
        // connections are counted as well.
        EXPECT_EQ(peer.connections(), c.sent ? 1 : 0);
        EXPECT_EQ(result, c.sent ? "OLD" : "");
    }
}

TEST_F(UpdateCheckTest, WithoutServerOrTicketNothingIsAsked) {
    HttpsPeer peer;
    for (int which = 0; which < 2; ++which) {
        // The first round empties the server name, the second the ticket; the other settings stay
        // usable, so each is shown to stop the check alone.
        UpdateCheckSettings s = settingsFor(peer);
        (which == 0 ? s.server : s.ticket).clear();
        std::string result;
        EXPECT_FALSE(checkForUpdate(s, &result));
    }
    EXPECT_EQ(peer.connections(), 0);
    // The check gives up before it looks for a serial number, so the source was not asked at all.
    EXPECT_TRUE(asked_.empty());
}

TEST_F(UpdateCheckTest, FailuresBeforeTheRequest) {
    UpdateCheckSettings s;
    s.server = "localhost";
    // Port 0 makes the session fail before a request is built. The upload result then repeats the
    // error text.
    s.port = "0";
    PhoneHomeSession bad(s);
    EXPECT_FALSE(bad.CheckForUpdate());
    EXPECT_EQ(bad.errorText(), "The connection was not initialized.");
    EXPECT_EQ(bad.getUploadResult(), "The connection was not initialized.");

    // With the fixture's reader taken out no version can be read. The port is a usable one now, so
    // the error comes from the version and not from the connection's settings.
    setVersionInfoReader(nullptr);
    s.port = "443";
    PhoneHomeSession noVersion(s);
    EXPECT_FALSE(noVersion.CheckForUpdate());
    EXPECT_EQ(noVersion.errorText(), "Unable to retrieve program version.");
}

TEST_F(UpdateCheckTest, TheSerialNumberOfTheFirstInstalledProduct) {
    struct Case {
        std::map<int, std::string> serials;
        std::string sent;
        std::vector<int> asked;
    };
    // The order is the program's own product, then 1, 2 and 5, ending at the first with a number.
    // A product found after the own one is asked a second time, so with 2 and 5 installed the
    // questions are 20, 1, 2, 2. With none installed an empty serial number is sent and the check
    // still succeeds.
    const Case cases[] = {
        {{{20, "OWN"}, {1, "ONE"}}, "OWN", {20}},
        {{{1, "ONE"}, {2, "TWO"}, {5, "FIVE"}}, "ONE", {20, 1, 1}},
        {{{2, "TWO"}, {5, "FIVE"}}, "TWO", {20, 1, 2, 2}},
        {{{5, "FIVE"}}, "FIVE", {20, 1, 2, 5, 5}},
        {{}, "", {20, 1, 2, 5}},
    };
    HttpsPeer peer;
    peer.setReply({200, reply(""), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        serials_ = c.serials;
        // The source only appends, so the questions of the case before have to be dropped.
        asked_.clear();
        PhoneHomeSession s(settingsFor(peer));
        ASSERT_TRUE(s.CheckForUpdate());
        EXPECT_NE(s.envelope().find("<SerialNo>" + c.sent + "</SerialNo>"), std::string::npos);
        EXPECT_EQ(asked_, c.asked);
    }
}

// However a check ends, its texts hold neither the ticket nor the serial number.
TEST_F(UpdateCheckTest, TicketAndSerialNeverReachAnErrorText) {
    struct Case {
        const char* name;
        HttpsPeer::Cert cert;
        HttpsPeer::Reply reply;
        bool wrongSubject;
    };
    // The first row's reply echoes the ticket, so an error text that quoted the body would give it
    // away. The other rows fail while waiting or while the certificate is checked.
    const Case cases[] = {
        {"status", HttpsPeer::Cert::Good, {404, std::string("echo ") + kTicket, false}, false},
        {"time-out", HttpsPeer::Cert::Good, {200, "", true}, false},
        {"unknown CA", HttpsPeer::Cert::UnknownCa, {200, "", false}, false},
        {"certificate names", HttpsPeer::Cert::Good, {200, "", false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsPeer peer(c.cert);
        peer.setReply(c.reply);
        UpdateCheckSettings s = settingsFor(peer);
        // Short enough that the time-out row does not hold up the run.
        s.timeoutMs = 300;
        // Name parts are separated by CR LF in the settings, the form readUpdateCheckSettings
        // makes from the bars in the file. The peer's certificate does not carry this name, so the
        // check fails although its CA is known.
        if (c.wrongSubject) s.subject = "US\r\nsomebody";
        PhoneHomeSession session(s);
        EXPECT_FALSE(session.CheckForUpdate());
        const std::string error = session.errorText();
        // An empty text would pass the searches below without showing anything.
        EXPECT_FALSE(error.empty());
        for (const std::string& text : {error, session.getUploadResult()}) {
            EXPECT_EQ(text.find(kTicket), std::string::npos) << text;
            EXPECT_EQ(text.find(kSerial), std::string::npos) << text;
        }
    }
}

TEST(UpdateCheckSettingsTest, AMissingFileIsMadeWithTheDefaultsForItsOwnerAlone) {
    testsupport::TempFolder tmp;
    {
        // The variable is needed only to work out the default path. The rest of the test names the
        // file itself, so the old value can come back here.
        ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().c_str());
        EXPECT_EQ(migrataSettingsFile(), tmp / "migrata/migrata.ini");
    }
    const std::string file = tmp / "migrata/migrata.ini";
    // Reading a file that does not exist creates it with the default entries, which the checks
    // below read back from disk.
    const UpdateCheckSettings s = readUpdateCheckSettings(file);
    const UpdateCheckSettings defaults;
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.port, "443");
    EXPECT_EQ(s.ticket, defaults.ticket);
    // Comparing with the defaults alone would pass whatever value they held; the literal pins it.
    EXPECT_EQ(s.ticket, "3d1c9e74-b805-47a2-9f36-c2e0d41b58f9");
    struct stat sb;
    ASSERT_EQ(::stat(file.c_str(), &sb), 0);
    // The mask keeps the permission bits and drops the file type.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::readProfileValue("Update Check", "Ticket", file), defaults.ticket);
    EXPECT_EQ(platform::readProfileValue("Update Check", "Server", file), "");

    // Rewriting entries must not widen the file's permissions, which is why the mode is checked
    // again at the end.
    ASSERT_TRUE(platform::writePrivateProfileString("Update Check", "Server", "support.example", file));
    ASSERT_TRUE(platform::writePrivateProfileString("Update Check", "Port", "8443", file));
    ASSERT_TRUE(platform::writePrivateProfileString("Update Check", "CA File", "/etc/ca.pem", file));
    ASSERT_TRUE(
        platform::writePrivateProfileString("Update Check", "Issuer", "US|Ohio|Dayton|O|OU|CA", file));
    ASSERT_TRUE(platform::writePrivateProfileString("Update Check", "Subject", "US|Ohio|O|OU|host", file));
    ASSERT_TRUE(platform::writePrivateProfileString("Update Check", "Ticket", "", file));
    const UpdateCheckSettings read = readUpdateCheckSettings(file);
    EXPECT_EQ(read.server, "support.example");
    EXPECT_EQ(read.port, "8443");
    EXPECT_EQ(read.caFile, "/etc/ca.pem");
    // Each bar in the file becomes CR LF in memory, for the issuer as for the subject.
    EXPECT_EQ(read.issuer, "US\r\nOhio\r\nDayton\r\nO\r\nOU\r\nCA");
    EXPECT_EQ(read.subject, "US\r\nOhio\r\nO\r\nOU\r\nhost");
    EXPECT_EQ(read.ticket, "");  // an emptied ticket turns the check off
    ASSERT_EQ(::stat(file.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

}  // namespace
