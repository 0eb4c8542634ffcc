// The firm's outgoing-mail settings of version 16, carried over once from
// where version 15 kept such settings: the live-backup notifications of a
// server installation, or a manager's e-mail preferences. The password goes
// only into the settings store, which keeps it encrypted.
#include <memory>
#include <vector>

#include "conversion/convlog.h"
#include "files/hvcrypt.h"
#include "platform/registry.h"
#include "records/basefld.h"
#include "rules/scconvfile.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"
#include "settings/mailprefs.h"
#include "settings/settingstree.h"

namespace {

// Reads one string value of an open key; false, the text untouched, when it is missing.
bool readValue(platform::HKEY key, const char* name, uint32_t longest, std::string* out) {
    // One byte more than the longest value, so the buffer is never empty even when that length is
    // 0.
    std::vector<unsigned char> buffer(size_t(longest) + 1, 0);
    uint32_t size = longest;
    uint32_t type = 0;
    if (platform::regQueryValueEx(key, name, &type, buffer.data(), &size) != 0) return false;
    // The size the registry returns for a string usually includes its closing NUL, so the text is
    // cut at the first one; otherwise "1" plus a NUL would not compare equal to "1".
    std::string text(reinterpret_cast<const char*>(buffer.data()), size);
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.erase(zero);
    *out = text;
    return true;
}

// Each value found goes straight into the settings and a missing one leaves its field as it was.
// When the key cannot be opened nothing changes, the server stays empty and the caller turns to
// the managers.
void readNotificationSettings(SMTPprefs& prefs) {
    const std::string path = "Software\\HVI\\LivesaveV14\\" + gv->gvDataDirId + "\\ZVConfig\\Notify";
    platform::HKEY key = nullptr;
    if (platform::regOpenKeyEx(platform::HKEY_LOCAL_MACHINE, path.c_str(), platform::KEY_READ, &key) != 0)
        return;
    // Asks for the length of the key's longest value once, so one limit fits each of the reads
    // below.
    uint32_t longest = 0;
    platform::regQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, &longest);
    std::string text;
    if (readValue(key, "SmtpServer", longest, &text)) prefs.server = text;
    if (readValue(key, "SmtpAccount", longest, &text)) prefs.account = text;
    if (readValue(key, "SmtpPassword", longest, &text)) prefs.password.set(text);
    if (readValue(key, "AuthenticateEnabled", longest, &text)) prefs.authenticate = text == "1";
    platform::regCloseKey(key);
}

// Owns the tree built for one user, so that every "continue" in the loop below releases it. The
// node is fetched from the root and therefore has to be deleted before the root itself.
struct TreeOwner {
    explicit TreeOwner(RootFolder* root) : root_(root) {}
    ~TreeOwner() {
        delete root_->getNode();
        delete root_;
    }
    RootFolder* root_;
};

// Walks the users in file order and stops at the first manager's e-mail entry that is usable:
// sending on, a server given, and either no authentication or a password present.
void readManagerPreferences(SMTPprefs& prefs) {
    UserFileObj users(0);
    if (!users.isOpen() || !users.userRec()) return;
    SMTPprefs fallback;
    bool found = false;
    for (bool more = users.stepRecord(CT_FIRST); more && !found; more = users.stepRecord(CT_NEXT)) {
        UserRecObj* user = users.userRec();
        // Group records share the file with users and have no preferences to take.
        if (user->groupSw()) continue;
        bool manager = false;
        // One of the five access groups being "MANAGER" is enough.
        for (int n = 1; n <= 5; ++n)
            if (user->getAccess(n) == "MANAGER") manager = true;
        if (!manager) continue;
        const char* registry = user->fldPtr("REGISTRY")->cvtToStr();
        TreeOwner tree(RootFolder::createFromRegistryStr(registry ? registry : ""));
        Folder kq3("KQ3"), simple("SimpleParms"), email("Email Prefs");
        std::unique_ptr<Folder> prefsFolder(tree.root_->openSubFolder(kq3 + simple + email));
        if (!prefsFolder) continue;
        Folder child;
        for (int more2 = prefsFolder->firstChild(child); more2 && !found;
             more2 = prefsFolder->nextChild(child, 0)) {
            std::string send, server, account, password, authenticate;
            child.get("smtpSend", send, "0");
            if (send != "1") continue;
            child.get("smtpServer", server, "");
            child.get("smtpAccount", account, "");
            child.get("smtpPassword", password, "");
            child.get("smtpAuthenticate", authenticate, "0");
            prefs.server = server;
            prefs.account = account;
            prefs.password.set(password);
            prefs.authenticate = authenticate == "1";
            // The fields are already filled at this point, but an entry without a server is
            // neither accepted nor kept as the fallback.
            if (prefs.server.empty()) continue;
            // Without authentication a leftover account or password has no use and is not carried
            // over.
            if (!prefs.authenticate) {
                prefs.account.clear();
                prefs.password.set("");
                found = true;
            } else if (!prefs.password.clear().empty()) {
                found = true;
            } else if (fallback.server.empty()) {
                // The first entry that wants authentication but has no password is remembered
                // while the search goes on for a complete one.
                fallback = prefs;
            }
        }
    }
    // Later entries may have overwritten the settings, so the remembered ones are put back. The
    // account and password are emptied; the server and the authentication switch remain.
    if (!found && !fallback.server.empty()) {
        prefs = fallback;
        prefs.account.clear();
        prefs.password.set("");
    }
}

}  // namespace

// Tries the sources in order, and the first that yields a server wins. It can run again without
// harm, because it returns as soon as the store holds a server.
void ConvertSMTPConfig() {
    HV_TRACE("ConvertSMTPConfig");
    // Settings made in version 16 are never replaced.
    {
        SMTPprefs existing;
        existing.loadFromGupo(false);
        if (!existing.server.empty()) return;
    }
    SMTPprefs prefs;
    // The notification settings are looked up only where a server name is set; elsewhere the
    // managers' preferences are the sole source.
    if (!gv->gvServerName.empty()) readNotificationSettings(prefs);
    if (prefs.server.empty()) readManagerPreferences(prefs);
    if (prefs.server.empty()) return;
    const RVal saved = prefs.saveToGupo();
    // A failed save does not stop the conversion; it only produces a log line, and without a log
    // it passes silently.
    if (saved || !gvSCConvLog) return;
    std::string line = "The outgoing mail settings for server " + prefs.server + " could not be saved.";
    // A problem with the key file is named first, since it tells the user what to do; the message
    // of the save itself is used only when the key file gives no reason.
    if (const std::string why = hvcrypt::keyFileProblem(); !why.empty())
        // The password is stored encrypted with the suite's key pair, which
        // only the users who share the data folder's group may read.
        line += "  Their password is stored encrypted, and " + why +
                ".  Run MIGRAT16.EXE as a user of the data folder's group, who may read the key file, or "
                "enter the outgoing mail settings again in the version-16 programs.";
    else if (!saved.message().empty())
        line += "  " + saved.message();
    gvSCConvLog->writeConvLog(line, true);
}
