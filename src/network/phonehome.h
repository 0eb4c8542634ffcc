// The update check: one SOAP request CheckForUpdates to the maker's support
// service over HTTPS, whose reply carries the service's verdict on the running
// release ("CURRENT", ...). The check fetches nothing but that reply and acts
// on nothing in it; the first page decides what to show.
//
// Where and how to ask are settings, section "Update Check" of the user's
// "migrata.ini": without a server or a ticket nothing is sent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "network/hvinet.h"

struct UpdateCheckSettings {
    std::string server;  // the support service's host; empty: no check
    std::string port = "443";
    std::string caFile;   // empty: the system's CA bundle
    std::string issuer;   // the expected certificate issuer, parts joined by CR LF; empty: not checked
    std::string subject;  // the same for the subject
    std::string ticket = "3d1c9e74-b805-47a2-9f36-c2e0d41b58f9";  // the service's access ticket
    uint32_t timeoutMs = HVInternetSession::kDefaultTimeoutMs;
};

// "$XDG_CONFIG_HOME/migrata/migrata.ini" ("~/.config/..." without it); "" when
// neither variable is set.
std::string migrataSettingsFile();
// Reads the section "Update Check" of the file: keys "Server", "Port", "CA File",
// "Issuer" and "Subject" (their parts separated by "|"), "Ticket". A missing
// file is made with the defaults, readable by its owner alone.
UpdateCheckSettings readUpdateCheckSettings(const std::string& file);

// The products' serial numbers, as the program knows them; none by default.
using SerialSource = std::function<std::string(int product)>;
void setProductSerialSource(SerialSource source);
std::string getProductSerialNo(int product);
bool isProductInstalled(int product);

class PhoneHomeSession : public HVInternetSession {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    explicit PhoneHomeSession(UpdateCheckSettings settings = {});
    ~PhoneHomeSession() override;

    bool initialize();
    bool buildSoapEnvelope(const std::string& operation, const Parameters& parameters);
    // True when the service answered with status 200.
    bool CheckForUpdate();
    // The error text when there is one; else the reply's result text ("" when
    // the reply does not parse or has no result).
    std::string getUploadResult();
    // Sends nothing while the environment's "noErrorReporting" begins with "1".
    bool makeRequest(const std::string& verb, const std::string& objectName, const std::string& headers,
                     const std::string& body, bool checkCertificate) override;

    const std::string& envelope() const { return envelope_; }

private:
    UpdateCheckSettings settings_;
    std::string envelope_;
    std::string replyPath_;
};

// The whole check as the first page asks it: false at once without a server
// or a ticket, else the check's result; on true the result text.
bool checkForUpdate(const UpdateCheckSettings& settings, std::string* result);
