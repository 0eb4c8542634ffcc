/*
 * Loads and saves the outgoing mail and Exchange settings as named items of a settings folder, and
 * passes the mail settings through an archive as well. Loading copies each item into the
 * preference object; saving fills a fresh set of items and writes the folder back in one go.
 * Passwords are stored encrypted: one that cannot be decrypted is kept in its stored form and
 * written back unchanged, so a load followed by a save does not lose it. A save therefore gets the
 * password's stored form first and builds the folder only if that worked.
 */
#include "settings/mailprefs.h"

#include <algorithm>
#include <limits>

#include "files/hvcrypt.h"
#include "records/ctfile.h"
#include "runtime/archive.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "settings/gupoexfolder.h"
#include "settings/gupoexwrap.h"
#include "settings/hvconfig.h"

namespace {

constexpr int kFirmScope = 3;
constexpr const char* kSmtpPath = "SMTP|OutgoingSettings";
constexpr const char* kExchangePath = "Outlook|Exchange";
constexpr int kReadAll = GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP;
constexpr int kWriteAll = GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP;

using TextWrap = HvGupoExWrap<std::string>;
using BoolWrap = HvGupoExWrap<bool>;
using IntWrap = HvGupoExWrap<int>;

// With the check asked for, the settings file must open before anything is
// read; the message tells the user how to mend it.
RVal checkSettingsFile(const char* unavailable) {
    GupoExFileObj file(CT_OPEN_TOLERANT_FLAG);
    // An open file is not enough: without a record object nothing could be read from it, so that
    // counts as a failure too.
    if (file.isOpen() && file.gupoRec()) return RVal(true);
    std::string name = file.fileName();
    if (name.empty()) name = gupoExFileDef().fileDesc;
    return RVal(false,
                fmt("Error (%d) occurred while attempting to open the %s File.  Run the Reindex program and "
                    "select %s File.  %s",
                    int(file.lastError()), name.c_str(), name.c_str(), unavailable));
}

// A folder built to write back that is left before its values were all
// assigned (an exception on the way) must not write a part of its set.
class WriteOnlyWhole {
public:
    explicit WriteOnlyWhole(GupoExFolder& folder) : folder_(folder) {}
    ~WriteOnlyWhole() {
        // Runs before the folder's own destructor, provided the guard is declared after the
        // folder, since C++ destroys locals in reverse order. The folder then no longer has its
        // write flag when it goes.
        if (!written_) folder_.clearFlags(GUPO_WRITE);
    }
    WriteOnlyWhole(const WriteOnlyWhole&) = delete;
    WriteOnlyWhole& operator=(const WriteOnlyWhole&) = delete;

    bool writeBack() {
        // Set before the attempt, so a write that was tried and failed is reported by its result
        // and the destructor leaves the flags alone.
        written_ = true;
        return folder_.writeBack();
    }

private:
    GupoExFolder& folder_;
    bool written_ = false;
};

// The interval is held in minutes and stored in seconds; one too long for the
// store keeps the longest whole number of minutes it takes.
int32_t intervalSeconds(int32_t minutes) {
    constexpr int32_t most = std::numeric_limits<int32_t>::max() / 60;
    constexpr int32_t least = std::numeric_limits<int32_t>::min() / 60;
    // Limited before the multiplication, which could otherwise overflow: the most is 35791394
    // minutes, or 2147483640 seconds. Negative values are held in the same way.
    return std::clamp(minutes, least, most) * 60;
}

// The stored items of each settings folder, built once for reading and once
// for writing, in the order the folder keeps them.
struct SmtpItems {
    explicit SmtpItems(GupoExFolder* folder)
        : server(folder, "Server", std::string()),
          account(folder, "Account", std::string()),
          password(folder, "Password", std::string()),
          authenticate(folder, "Authenticate", false),
          useSSL(folder, "UseSSL", false),
          useSTARTTLS(folder, "UseSTARTTLS", false),
          port(folder, "Port", 25) {}
    // C++ builds members in the order of their declaration, not in that of the constructor's list,
    // so moving these lines changes the order in which the items reach the folder.
    TextWrap server, account, password;
    BoolWrap authenticate, useSSL, useSTARTTLS;
    IntWrap port;
};

struct ExchangeItems {
    explicit ExchangeItems(GupoExFolder* folder)
        : enabled(folder, "ExchangeEnabled", false),
          ignoreAccessDenied(folder, "IgnoreAccessDeniedErrors", false),
          connector(folder, "ConnectorEnabled", false),
          sync(folder, "ConnectorSyncEnabled", true),
          interval(folder, "ConnectorSyncInterval", 120),
          server(folder, "ConnectorServerName", std::string()),
          user(folder, "ConnectorUserName", std::string()),
          password(folder, "ConnectorPassword", std::string()),
          entry(folder, "ConnectorEntryId", std::string()),
          hosted(folder, "UseHostedExchange", false),
          proxyServer(folder, "ProxyServerName", std::string()),
          principal(folder, "ProxyPrincipalName", std::string()),
          roh(folder, "ROHFlags", 0),
          authScheme(folder, "ProxyAuthScheme", 0) {}
    // Here too the declarations, across all five groups of types, set the order in which the items
    // are built.
    BoolWrap enabled, ignoreAccessDenied, connector, sync;
    IntWrap interval;
    TextWrap server, user, password, entry;
    BoolWrap hosted;
    TextWrap proxyServer, principal;
    IntWrap roh, authScheme;
};

}  // namespace

// ---- StoredPassword

void StoredPassword::set(const std::string& clearText) {
    // A new password replaces any stored form that was being kept, so the next save encrypts this
    // one.
    clear_ = clearText;
    stored_.clear();
    kept_ = false;
}

bool StoredPassword::storedForm(std::string& out) const {
    // A kept form goes out exactly as it came in. Encrypting the clear text here would store an
    // empty password over the one that could not be read.
    if (kept_) {
        out = stored_;
        return true;
    }
    return encryptString(clear_, out);
}

bool StoredPassword::takeStored(const std::string& stored) {
    std::string clearText;
    if (decryptString(stored, clearText)) {
        set(clearText);
        return true;
    }
    // The clear text is emptied so that a password from an earlier load is not taken for this one.
    // False tells the caller that only the stored form is known.
    clear_.clear();
    stored_ = stored;
    kept_ = true;
    return false;
}

// ---- SMTPprefs

HV_IMPLEMENT_SERIAL(SMTPprefs, HvObject, 2)

SMTPprefs& SMTPprefs::operator=(const SMTPprefs& other) {
    if (this != &other) copy(other);
    return *this;
}

void SMTPprefs::copy(const SMTPprefs& other) {
    server = other.server;
    account = other.account;
    // Copies the whole password object, so a stored form that could not be decrypted goes along
    // with it.
    password = other.password;
    authenticate = other.authenticate;
    useSSL = other.useSSL;
    useSTARTTLS = other.useSTARTTLS;
    port = other.port;
    lastFlag = other.lastFlag;
}

RVal SMTPprefs::loadFromGupo(bool checkFile) {
    HV_TRACE("SMTPprefs::loadFromGupo");
    // Without the check the load goes straight to the folder, and the defaults given in the item
    // list stand by for the values.
    if (checkFile) {
        RVal opened = checkSettingsFile(
            "The outgoing mail settings will be unavailable until this file can be opened.");
        if (!opened) return opened;
    }
    GupoExFolder folder(kFirmScope, kSmtpPath, kReadAll);
    SmtpItems items(&folder);
    server = items.server;
    account = items.account;
    // The result is only noted here, so that the remaining settings are still loaded; the failure
    // is reported at the end. False from this method can therefore come with everything but the
    // password usable.
    const bool decrypted = password.takeStored(items.password);
    authenticate = items.authenticate;
    useSSL = items.useSSL;
    useSTARTTLS = items.useSTARTTLS;
    port = items.port;
    if (!decrypted)
        return RVal(false,
                    "The stored outgoing mail password could not be decrypted; it is kept as it is stored.");
    return RVal(true);
}

RVal SMTPprefs::saveToGupo() {
    HV_TRACE("SMTPprefs::saveToGupo");
    // Encrypted before the folder is built, so a password that cannot be
    // stored leaves the whole set as it was.
    std::string storedPassword;
    if (!password.storedForm(storedPassword)) {
        // The reason is added to the message only when there is one, behind a colon.
        const std::string why = hvcrypt::keyFileProblem();
        return RVal(false, "The outgoing mail password could not be encrypted" +
                               (why.empty() ? std::string() : ": " + why) +
                               "; the outgoing mail settings were not saved.");
    }

    GupoExFolder folder(kFirmScope, kSmtpPath, kWriteAll);
    // Declared after the folder and before the items. Should an assignment below throw, the items
    // go first, then this guard takes the write flag away, and the folder goes last.
    WriteOnlyWhole whole(folder);
    SmtpItems items(&folder);
    items.server = server;
    items.account = account;
    items.password = storedPassword;
    items.authenticate = authenticate;
    items.useSSL = useSSL;
    items.useSTARTTLS = useSTARTTLS;
    items.port = port;
    if (!whole.writeBack())
        return RVal(false, "The outgoing mail settings could not be written to the settings file.");
    return RVal(true);
}

void SMTPprefs::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        std::string storedPassword;
        // Tested before anything goes into the archive, so a failure does not leave half an object
        // in it.
        if (!password.storedForm(storedPassword))
            throw HvArchiveException(HvArchiveException::genericException, ar.GetFile().GetFilePath(),
                                     "the outgoing mail password cannot be encrypted");
        ar << server << account << storedPassword;
        // Switches are archived as 32-bit 0 or 1. The order and widths here must match the reading
        // part below, or each later value would be read from the wrong place.
        ar << int32_t(authenticate ? 1 : 0) << int32_t(useSSL ? 1 : 0) << int32_t(useSTARTTLS ? 1 : 0);
        ar << port << int32_t(lastFlag ? 1 : 0);
        return;
    }
    std::string storedPassword;
    int32_t auth = 0, ssl = 0, starttls = 0, last = 0;
    ar >> server >> account >> storedPassword;
    ar >> auth >> ssl >> starttls >> port >> last;
    // The result is not needed: a password that cannot be decrypted stays in its stored form and
    // the rest of the object is still read.
    password.takeStored(storedPassword);
    authenticate = auth != 0;
    useSSL = ssl != 0;
    useSTARTTLS = starttls != 0;
    // This flag travels with the archive and with copies; loading from and saving to the settings
    // folder leave it out.
    lastFlag = last != 0;
}

// ---- ExchangePrefs

RVal ExchangePrefs::loadFromGupo(bool checkFile) {
    HV_TRACE("ExchangePrefs::loadFromGupo");
    if (checkFile) {
        RVal opened = checkSettingsFile(
            "The Outlook integration system will be unavailable until this file can be opened.");
        if (!opened) return opened;
    }
    GupoExFolder folder(kFirmScope, kExchangePath, kReadAll);
    ExchangeItems items(&folder);
    ignoreAccessDeniedErrors = items.ignoreAccessDenied;
    exchangeEnabled = items.enabled;
    connectorEnabled = items.connector;
    connectorSyncEnabled = items.sync;
    // Stored in seconds and held in whole minutes: the default of 120 gives 2, and 90 gives 1,
    // which a later save stores as 60.
    connectorSyncInterval = int(items.interval) / 60;
    connectorServerName = items.server;
    connectorUserName = items.user;
    const bool decrypted = connectorPassword.takeStored(items.password);
    connectorEntryId = items.entry;
    useHostedExchange = items.hosted;
    proxyServerName = items.proxyServer;
    proxyPrincipalName = items.principal;
    rohFlags = items.roh;
    proxyAuthScheme = items.authScheme;
    if (!decrypted)
        return RVal(
            false,
            "The stored Exchange connector password could not be decrypted; it is kept as it is stored.");
    return RVal(true);
}

RVal ExchangePrefs::saveToGupo() {
    HV_TRACE("ExchangePrefs::saveToGupo");
    std::string storedPassword;
    // As with the mail settings, this comes before the folder is built, so a password that cannot
    // be encrypted leaves the stored set untouched.
    if (!connectorPassword.storedForm(storedPassword))
        return RVal(
            false,
            "The Exchange connector password could not be encrypted; the Exchange settings were not saved.");

    GupoExFolder folder(kFirmScope, kExchangePath, kWriteAll);
    WriteOnlyWhole whole(folder);
    ExchangeItems items(&folder);
    items.enabled = exchangeEnabled;
    items.ignoreAccessDenied = ignoreAccessDeniedErrors;
    items.connector = connectorEnabled;
    items.sync = connectorSyncEnabled;
    // Back to seconds, with the limit applied, so 2 minutes are stored as 120.
    items.interval = intervalSeconds(connectorSyncInterval);
    items.server = connectorServerName;
    items.user = connectorUserName;
    items.password = storedPassword;
    items.entry = connectorEntryId;
    items.hosted = useHostedExchange;
    items.proxyServer = proxyServerName;
    items.principal = proxyPrincipalName;
    items.roh = rohFlags;
    items.authScheme = proxyAuthScheme;
    // The items have only been assigned up to here; this call writes them and also tells the guard
    // that the set is whole.
    if (!whole.writeBack())
        return RVal(false, "The Exchange settings could not be written to the settings file.");
    return RVal(true);
}
