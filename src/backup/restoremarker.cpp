#include "backup/restoremarker.h"

#include <cerrno>

#include "backup/bklists.h"
#include "backup/bkshared.h"
#include "platform/inside.h"
#include "platform/paths.h"

using namespace bkdetail;

namespace {

// Why a named place may not be acted on, "" when it may.
std::string placeRefusal(const std::string& named, const std::vector<BkGLClient>* clients) {
    BkNamedPlace place;
    if (!bkPlaceOfNamed(named, clients, &place)) return "it is not a place in the data folder";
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

bool bkPlaceOfNamed(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place) {
    if (platform::inside::lexicallyInside(named)) {
        *place = {"", named};
        return true;
    }
    if (!clients || named.empty()) return false;
    const size_t cut = named.find_last_of("\\/");
    if (cut == std::string::npos || !bkLedgerClientFileName(named.substr(cut + 1))) return false;
    const BkGLClient* client = bkLedgerClientAt(*clients, platform::toNative(named.substr(0, cut + 1)));
    if (!client) return false;
    *place = {client->folder, named.substr(cut + 1)};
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
    for (const auto& [from, to] : m.movesBack) {
        if (refused(from, false)) return from;
        if (refused(to, false)) return to;
    }
    for (const std::string& f : m.folders)
        if (refused(f, false)) return f;
    why->clear();
    return {};
}
