/*
 * Asks the update service for its answer on this program's version, by a SOAP request, and picks
 * that answer out of the XML reply. Settings come from an ini file in the user's configuration
 * folder, written with defaults when it is missing. checkForUpdate ties the steps together: the
 * session takes the certificate settings, opens the connection, builds the envelope and posts it,
 * and getUploadResult then reads the reply. Serial numbers come from a replaceable source shared
 * by the whole program under one mutex.
 */
#include "network/phonehome.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "dialogs/pump.h"
#include "network/hvxml.h"
#include "platform/ini.h"
#include "platform/native.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr const char* kSection = "Update Check";

std::mutex gSerialLock;
// The local static is built on first use, so the order in which other statics are set up does not
// matter. Callers hold gSerialLock.
SerialSource& serialSource() {
    static SerialSource source;
    return source;
}

// "&" first, so an entity already in a value is escaped once more.
std::string soapEscape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    // Each input character is looked at once and the result goes to a separate string, so an
    // ampersand written here is not escaped again.
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '%':
                out += "&#37;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Turns a one-line setting into lines: "A|B" becomes A, a line break and B. A leading empty part
// adds no break, but a trailing one does, so "A|" ends in a line break.
std::string partsToText(std::string parts) {
    std::string out;
    size_t from = 0;
    while (from <= parts.size()) {
        size_t bar = parts.find('|', from);
        if (bar == std::string::npos) bar = parts.size();
        if (!out.empty()) out += "\r\n";
        out += parts.substr(from, bar - from);
        from = bar + 1;
    }
    return parts.empty() ? std::string() : out;
}

// A failure is not reported; the caller then finds no keys and keeps the built-in defaults.
void writeDefaults(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) platform::native::makeFolders(file.substr(0, slash), 0700);
    // Made empty and readable by its owner alone before any key is in it: it holds the ticket.
    if (platform::native::createWhole(file, std::string(), 0600, false) != 0) return;
    const UpdateCheckSettings d;
    platform::writePrivateProfileString(kSection, "Server", d.server.c_str(), file);
    platform::writePrivateProfileString(kSection, "Port", d.port.c_str(), file);
    platform::writePrivateProfileString(kSection, "CA File", d.caFile.c_str(), file);
    platform::writePrivateProfileString(kSection, "Issuer", "", file);
    platform::writePrivateProfileString(kSection, "Subject", "", file);
    platform::writePrivateProfileString(kSection, "Ticket", d.ticket.c_str(), file);
}

}  // namespace

std::string migrataSettingsFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is accepted; a relative one is passed over in favour of HOME. With
    // neither usable the name is empty, which readUpdateCheckSettings answers with plain defaults.
    if (xdg && *xdg == '/') return std::string(xdg) + "/migrata/migrata.ini";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/migrata/migrata.ini";
    return {};
}

UpdateCheckSettings readUpdateCheckSettings(const std::string& file) {
    UpdateCheckSettings s;
    if (file.empty()) return s;
    if (platform::native::status(file, nullptr) != 0) writeDefaults(file);
    // A key that is not found leaves the default in place, while one that is found replaces it
    // even with an empty text. An emptied server or ticket makes checkForUpdate stop before it
    // connects.
    auto read = [&file](const char* key, std::string* value) {
        if (std::optional<std::string> v = platform::readProfileValue(kSection, key, file)) *value = *v;
    };
    read("Server", &s.server);
    read("Port", &s.port);
    read("CA File", &s.caFile);
    read("Ticket", &s.ticket);
    // These two go through locals because the file form has to be split into lines. Without a key
    // the expected text becomes empty.
    std::string issuer, subject;
    read("Issuer", &issuer);
    read("Subject", &subject);
    s.issuer = partsToText(issuer);
    s.subject = partsToText(subject);
    return s;
}

void setProductSerialSource(SerialSource source) {
    std::lock_guard<std::mutex> hold(gSerialLock);
    serialSource() = std::move(source);
}

std::string getProductSerialNo(int product) {
    std::lock_guard<std::mutex> hold(gSerialLock);
    // The source runs with the lock held, so it must not call back into these serial functions:
    // the mutex is not recursive. With no source set, each product has an empty serial and counts
    // as not installed.
    return serialSource() ? serialSource()(product) : std::string();
}

bool isProductInstalled(int product) { return !getProductSerialNo(product).empty(); }

PhoneHomeSession::PhoneHomeSession(UpdateCheckSettings settings) : settings_(std::move(settings)) {
    // Reads from settings_, as the parameter has already been moved from.
    setCaFile(settings_.caFile);
    setExpectedIssuer(settings_.issuer);
    setExpectedSubject(settings_.subject);
}

PhoneHomeSession::~PhoneHomeSession() { endSession(); }

// An open connection is used again. When opening fails the session is ended too, so the next
// attempt starts from the beginning.
bool PhoneHomeSession::initialize() {
    if (!connectionOpen()) {
        if (!sessionStarted()) startSession();
        if (!openConnection(settings_.server, settings_.port)) {
            endSession();
            return false;
        }
    }
    return true;
}

// Only the values are escaped, so the operation and the parameter names must already be valid XML
// names. The stored envelope is replaced only on success.
bool PhoneHomeSession::buildSoapEnvelope(const std::string& operation, const Parameters& parameters) {
    if (parameters.empty()) {
        error_ = "No data for soap envelope!";
        return false;
    }
    std::string e = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    e += "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n";
    e += "   <soap:Body>\n";
    e += "      <" + operation + " xmlns=\"Diagbay\">\n";
    for (const auto& [name, value] : parameters) {
        if (name.empty()) continue;
        e += "<" + name + ">" + soapEscape(value) + "</" + name + ">\n";
    }
    e += "      </" + operation + ">\n";
    e += "   </soap:Body>\n";
    e += "</soap:Envelope>\n";
    envelope_ = std::move(e);
    return true;
}

bool PhoneHomeSession::CheckForUpdate() {
    HV_TRACE("PhoneHomeSession::CheckForUpdate");
    setTimeout(settings_.timeoutMs);
    if (!initialize()) {
        error_ = "The connection was not initialized.";
        return false;
    }
    std::string version;
    if (!getThisVersion(version)) {
        error_ = "Unable to retrieve program version.";
        return false;
    }
    std::string serial = getProductSerialNo(getProgramId());
    if (serial.empty()) {
        // Without a serial of its own the program borrows the first one found in this order: if
        // products 2 and 5 both have one, that of 2 is sent. If none has one, an empty serial is
        // sent.
        for (int product : {1, 2, 5}) {
            if (isProductInstalled(product)) {
                serial = getProductSerialNo(product);
                break;
            }
        }
    }
    const Parameters parameters = {{"SysId", std::to_string(getProgramId())},
                                   {"Version", version},
                                   {"ticket", settings_.ticket},
                                   {"SerialNo", serial}};
    if (!buildSoapEnvelope("CheckForUpdates", parameters)) {
        error_ = "Error building soap envelope.";
        return false;
    }
    const std::string headers =
        "SOAPAction: \"Diagbay/CheckForUpdates\"\nContent-Type: text/xml; charset=utf-8";
    // The res prefix has no meaning until getUploadResult binds it to the reply's namespace.
    replyPath_ = "//res:CheckForUpdatesResult";
    return makeRequest("POST", "Diagbay/Corehall.asmx", headers, envelope_, true);
}

// An error text takes precedence over the reply, so the caller gets either through the same
// string. Without a reply path the raw response is returned, and a reply that does not parse gives
// an empty text.
std::string PhoneHomeSession::getUploadResult() {
    if (!error_.empty()) return error_;
    if (replyPath_.empty()) return response_;
    HVXmlDocument doc;
    if (!doc.parseXmlString(response_)) return {};
    doc.addNamespace("xmlns:res='Diagbay'");
    return doc.findValue(replyPath_);
}

bool PhoneHomeSession::makeRequest(const std::string& verb, const std::string& objectName,
                                   const std::string& headers, const std::string& body,
                                   bool checkCertificate) {
    // Only the first character counts: "1" and "10" both hold the request back, "0" and "true" do
    // not. The refusal returns false without setting an error text.
    const char* off = std::getenv("noErrorReporting");
    if (off && off[0] == '1') return false;
    return HVInternetSession::makeRequest(verb, objectName, headers, body, checkCertificate);
}

// On false, *result is left as it was. On true it may still be empty, when the reply holds no such
// element. The local session is ended by its destructor on each way out.
bool checkForUpdate(const UpdateCheckSettings& settings, std::string* result) {
    HV_TRACE("checkForUpdate");
    if (settings.server.empty() || settings.ticket.empty()) return false;
    PhoneHomeSession session(settings);
    if (!session.CheckForUpdate()) return false;
    if (result) *result = session.getUploadResult();
    return true;
}
