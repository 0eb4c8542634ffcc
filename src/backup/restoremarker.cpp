#include "backup/restoremarker.h"

#include <cerrno>

#include "backup/bklists.h"
#include "backup/bkshared.h"
#include "conversion/removeconv.h"
#include "platform/inside.h"
#include "platform/paths.h"

using namespace bkdetail;

namespace {

// Why a named place (a folder with asFolder) may not be acted on, "" when it may.
std::string placeRefusal(const std::string& named, const std::vector<BkGLClient>* clients, bool asFolder = false) {
    BkNamedPlace place;
    if (!(asFolder ? bkPlaceOfNamedFolder(named, clients, &place) : bkPlaceOfNamed(named, clients, &place)))
        return "it is not a place in the data folder";
    std::string link;
    switch (platform::inside::checkWay(place.root, place.path, &link)) {
        case 0:
            return {};
        case ELOOP:
            return "the way to it goes through the link '" + link + "'";
        default:
            return "it is not a place in the data folder";
    }
}

}  // namespace

std::string formatRestoreMarker(const BkRestoreMarker& m) {
    std::string text = "archive=" + m.archive + "\nfolder=" + m.folder + "\nwaiting=" + (m.waiting ? "1" : "0") +
                       "\naside=" + m.aside + "\n";
    for (const std::string& d : m.deletes) text += "delete=" + d + "\n";
    for (const auto& [from, to] : m.movesBack) text += "moveback=" + from + "\t" + to + "\n";
    for (const std::string& f : m.folders) text += "rmdir=" + f + "\n";
    return text;
}

bool parseRestoreMarker(const std::string& text, BkRestoreMarker* m) {
    *m = {};
    for (const std::string& line : splitLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "archive") m->archive = value;
        if (key == "folder") m->folder = value;
        if (key == "waiting") m->waiting = value == "1";
        if (key == "aside") m->aside = value;
        if (key == "delete") m->deletes.push_back(value);
        if (key == "rmdir") m->folders.push_back(value);
        const size_t tab = value.find('\t');
        if (key == "moveback" && tab != std::string::npos)
            m->movesBack.emplace_back(value.substr(0, tab), value.substr(tab + 1));
    }
    return !m->archive.empty();
}

bool bkLedgerClientFileName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find_first_of("\\/") != std::string::npos ||
        name.find('\0') != std::string::npos || !platform::inside::lexicallyInside(name))
        return false;
    static const BkNames clientNames = [] {
        BkNames names;
        addGLBackupClientFiles("", names);
        return names;
    }();
    for (const std::string& pattern : clientNames)
        if (wildMatch(pattern.c_str(), name.c_str())) return true;
    return false;
}

const BkGLClient* bkLedgerClientAt(const std::vector<BkGLClient>& clients, const std::string& folder) {
    for (const BkGLClient& c : clients)
        if (!c.deleted && !c.folder.empty() && iequals(platform::toNative(c.folder), folder) &&
            glClientHasData(c.folder))
            return &c;
    return nullptr;
}

namespace {

// The folder a named path's last name lies in, and that name.
bool splitLast(const std::string& named, std::string* folder, std::string* name) {
    const size_t cut = named.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    *folder = named.substr(0, cut + 1);
    *name = named.substr(cut + 1);
    return true;
}

// The client whose folder for moved files a folder is ("<client>\\HVV15OLD"), or null.
const BkGLClient* clientOfAsideFolder(const std::vector<BkGLClient>& clients, const std::string& folder) {
    std::string parent, name;
    std::string way = folder;
    while (!way.empty() && (way.back() == '\\' || way.back() == '/')) way.pop_back();
    if (!splitLast(way, &parent, &name) || !iequals(name, CONV_OLD_FOLDER)) return nullptr;
    return bkLedgerClientAt(clients, platform::toNative(parent));
}

}  // namespace

bool bkPlaceOfNamed(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place) {
    if (platform::inside::lexicallyInside(named)) {
        *place = {"", named};
        return true;
    }
    std::string folder, name;
    if (!clients || !splitLast(named, &folder, &name) || !bkLedgerClientFileName(name)) return false;
    if (const BkGLClient* client = bkLedgerClientAt(*clients, platform::toNative(folder))) {
        *place = {client->folder, name};
        return true;
    }
    // Where the run moved the client's file aside.
    if (const BkGLClient* client = clientOfAsideFolder(*clients, folder)) {
        *place = {client->folder, std::string(CONV_OLD_FOLDER) + "\\" + name};
        return true;
    }
    return false;
}

bool bkPlaceOfNamedFolder(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place) {
    if (platform::inside::lexicallyInside(named)) {
        *place = {"", named};
        return true;
    }
    const BkGLClient* client = clients ? clientOfAsideFolder(*clients, named) : nullptr;
    if (!client) return false;
    *place = {client->folder, CONV_OLD_FOLDER};
    return true;
}

std::string refusedRestorePlace(const BkRestoreMarker& m, std::string* why) {
    const std::vector<BkGLClient> clients = glClientList();
    auto refused = [&](const std::string& named, bool clientFiles) {
        *why = placeRefusal(named, clientFiles ? &clients : nullptr);
        return !why->empty();
    };
    for (const std::string* named : {&m.archive, &m.folder})
        if (refused(*named, false)) return *named;
    if (!m.aside.empty() && refused(m.aside, false)) return m.aside;
    for (const std::string& d : m.deletes)
        if (refused(d, true)) return d;
    // A ledger client's file moved aside in its own folder goes back there.
    for (const auto& [from, to] : m.movesBack) {
        if (refused(from, true)) return from;
        if (refused(to, true)) return to;
    }
    for (const std::string& f : m.folders) {
        *why = placeRefusal(f, &clients, true);
        if (!why->empty()) return f;
    }
    why->clear();
    return {};
}
