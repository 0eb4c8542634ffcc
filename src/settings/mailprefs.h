// The firm-wide mail settings kept in the settings store under scope 3: the
// outgoing-mail (SMTP) settings under "SMTP|OutgoingSettings" and the settings
// of the Exchange connector of the Outlook integration under
// "Outlook|Exchange". Each value travels through a settings-store wrapper bound
// by name to the folder, with its default.
//
// Passwords are secrets every user of the data folder shares: they are kept
// only in the encrypted form of encryptString (files/hvcrypt.h), in "hvconfig"
// and in the archive form alike, and are clear in memory alone. A password that
// cannot be encrypted (more than 52 bytes, no usable key file) is never stored:
// the save fails and writes nothing of its set. A stored password that does not
// decrypt (another key file, a value another program stored) is kept as it is
// stored, reported by the load, and written back unchanged by a later save
// unless a new password was set.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"
#include "runtime/rval.h"

class HvArchive;

// A password as the settings hold it: the clear text in memory, or, after a
// stored form that did not decrypt, that stored form kept for writing back.
class StoredPassword {
public:
    // The clear text; empty while a stored form that did not decrypt is kept.
    const std::string& clear() const { return clear_; }
    // A new password, in clear; whatever stored form was kept is dropped.
    void set(const std::string& clearText);
    // A stored form that did not decrypt is held instead of a clear text.
    bool kept() const { return kept_; }

    // The form to store: the kept stored form, or encryptString of the clear
    // text. False, with nothing given, when the clear text cannot be encrypted.
    bool storedForm(std::string& out) const;
    // Takes a stored form: its clear text when it decrypts (true); otherwise
    // the form itself is kept and the clear text is empty (false).
    bool takeStored(const std::string& stored);

    bool operator==(const StoredPassword& other) const = default;

private:
    std::string clear_;
    std::string stored_;  // the stored form kept when it did not decrypt
    bool kept_ = false;
};

// The outgoing-mail settings of the firm.
class SMTPprefs : public HvObject {
    HV_DECLARE_SERIAL(SMTPprefs)
public:
    SMTPprefs() = default;
    SMTPprefs(const SMTPprefs& other) : HvObject(other) { copy(other); }
    SMTPprefs& operator=(const SMTPprefs& other);
    // Every field, the last flag and a kept stored password included.
    void copy(const SMTPprefs& other);

    // Reads "Server", "Account", "Password", "Authenticate", "UseSSL",
    // "UseSTARTTLS" and "Port"; a value the folder does not hold gives its
    // default. With checkFile, a settings file that does not open is a failure
    // naming it, and nothing is read. A stored password that does not decrypt
    // is kept (see StoredPassword) and the result is a failure saying so; every
    // other value is loaded all the same.
    RVal loadFromGupo(bool checkFile);
    // Writes the seven values in one transaction and returns its result; the
    // last flag is not stored. A password that cannot be encrypted is a failure
    // and nothing is written.
    RVal saveToGupo();

    // Server, account, the password's stored form, authenticate, use SSL and
    // use STARTTLS as 32-bit 0 or 1, the port, and the last flag as 0 or 1.
    // Loading makes any flag other than 0 a 1. The class is archived under
    // schema 2, the form with the password encrypted, so an object of the
    // earlier form with its password in clear is refused rather than taken. Storing a password that cannot
    // be encrypted throws HvArchiveException before a byte is written; loading
    // a stored form that does not decrypt keeps it.
    void Serialize(HvArchive& ar) override;

    std::string server;
    std::string account;
    StoredPassword password;
    bool authenticate = false;
    bool useSSL = false;
    bool useSTARTTLS = false;
    int32_t port = 25;
    bool lastFlag = false;  // travels with a copy and in the archive, never in the store
};

// The settings of the Exchange connector of the firm's Outlook integration.
class ExchangePrefs {
public:
    // With checkFile, a settings file that does not open is a failure naming
    // it, and nothing is read. Otherwise every value is read; one the folder
    // does not hold gives its default (sync on, 120 seconds, the rest off,
    // empty or 0). The interval is stored in seconds and held in minutes. A
    // stored password that does not decrypt is kept and reported as for
    // SMTPprefs::loadFromGupo.
    RVal loadFromGupo(bool checkFile);
    // Writes every value in one transaction and returns its result. A password
    // that cannot be encrypted is a failure and nothing is written.
    RVal saveToGupo();

    bool exchangeEnabled = false;
    bool ignoreAccessDeniedErrors = false;
    bool connectorEnabled = false;
    bool connectorSyncEnabled = true;
    int32_t connectorSyncInterval = 2;  // minutes
    std::string connectorServerName;
    std::string connectorUserName;
    StoredPassword connectorPassword;
    std::string connectorEntryId;
    bool useHostedExchange = false;
    std::string proxyServerName;
    std::string proxyPrincipalName;
    int32_t rohFlags = 0;  // RPC-over-HTTP connection flags
    int32_t proxyAuthScheme = 0;
};
