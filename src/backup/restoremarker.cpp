/*
 * Writes a restore marker as text, reads it back, and decides whether the paths it names may be
 * acted on. Parsing judges nothing: a caller has to pass the parsed marker to refusedRestorePlace
 * before using its paths. That check first resolves a path by its letters into a root and a way
 * below it, then has the way checked on disk for links. Paths outside the data folder are accepted
 * only through the ledger client list, which is read afresh for each check.
 */
#include "backup/restoremarker.h"

#include <cerrno>
#include <cstring>

#include "backup/bklists.h"
#include "backup/bkshared.h"
#include "conversion/removeconv.h"
#include "platform/inside.h"
#include "platform/paths.h"

using namespace bkdetail;

namespace {

// Why a named place (a folder with asFolder) may not be acted on, "" when it may.
std::string placeRefusal(const std::string& named, const std::vector<BkGLClient>* clients, bool asFolder = false) {
    // The path is resolved by its letters first, because the link check needs a root to start
    // from. Any result of checkWay other than 0 refuses the place; ELOOP only gets a message of
    // its own that names the link.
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

// Values are written as they stand, without escaping, so the format relies on paths that hold no
// line break and on a "from" that holds no tab.
std::string formatRestoreMarker(const BkRestoreMarker& m) {
    std::string text = "archive=" + m.archive + "\nfolder=" + m.folder + "\nwaiting=" + (m.waiting ? "1" : "0") +
                       "\naside=" + m.aside + "\n";
    for (const std::string& d : m.deletes) text += "delete=" + d + "\n";
    for (const auto& [from, to] : m.movesBack) text += "moveback=" + from + "\t" + to + "\n";
    for (const std::string& f : m.folders) text += "rmdir=" + f + "\n";
    return text;
}

// Lines without "=" and unknown keys are skipped. A single-valued key that comes twice keeps its
// last value, while delete, rmdir and moveback lines add up in the order read.
bool parseRestoreMarker(const std::string& text, BkRestoreMarker* m) {
    *m = {};
    for (const std::string& line : splitLines(text)) {
        // The split is at the first "=", so a path may hold one itself: "delete=a=b.dat" gives the
        // value "a=b.dat".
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

// Separators are refused so that a bare name cannot lead to another folder. A NUL is refused
// because the match below works on c_str() and would see only the part before it.
bool bkLedgerClientFileName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.find_first_of("\\/") != std::string::npos ||
        name.find('\0') != std::string::npos || !platform::inside::lexicallyInside(name))
        return false;
    // The patterns are built on the first call and kept for the life of the program.
    static const BkNames clientNames = [] {
        BkNames names;
        addGLBackupClientFiles("", names);
        return names;
    }();
    for (const std::string& pattern : clientNames)
        if (wildMatch(pattern.c_str(), name.c_str())) return true;
    return false;
}

bool bkLedgerClientWorkName(const std::string& name) {
    if (bkLedgerClientFileName(name)) return false;
    // A work name is a client's own name with the conversion's marks around
    // it, at most a few deep ("k9mstr_15.dat-journal").
    std::vector<std::string> pending{name};
    // Each round strips one mark and tests what is left. "k9mstr_15.dat-journal" loses "-journal"
    // in the first round and "_15" in the second, which leaves "k9mstr.dat". Names still unknown
    // after three rounds are refused.
    for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
        std::vector<std::string> next;
        for (const std::string& n : pending) {
            // Marks are looked for in the upper-cased copy but cut from n, so the base keeps its
            // own case.
            const std::string up = upper(n);
            std::vector<std::string> bases;
            for (const char* tail : {"-JOURNAL", "16"}) {
                const size_t len = std::strlen(tail);
                if (up.size() > len && up.compare(up.size() - len, len, tail) == 0)
                    bases.push_back(n.substr(0, n.size() - len));
            }
            // Everything from the last such mark on is dropped: "k9mstr~new.dat.new-3" becomes
            // "k9mstr~new.dat", and the next round takes off "~new".
            for (const char* mark : {"-MJ", ".REBUILD-", ".NEW-"})
                if (const size_t at = up.rfind(mark); at != std::string::npos && at > 0)
                    bases.push_back(n.substr(0, at));
            // "<stem>_15.<ext>" and "<stem>~new.<ext>": the old data kept and a new file made.
            const size_t dot = n.find_last_of('.');
            for (const char* mark : {"_15", "~NEW"}) {
                const size_t len = std::strlen(mark);
                if (dot != std::string::npos && dot > len && up.compare(dot - len, len, mark) == 0)
                    bases.push_back(n.substr(0, dot - len) + n.substr(dot));
            }
            for (const std::string& b : bases) {
                if (bkLedgerClientFileName(b)) return true;
                next.push_back(b);
            }
        }
        pending = std::move(next);
    }
    return false;
}

// The result points into the caller's vector and is valid only as long as that vector is left
// unchanged.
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
    // The folder keeps its trailing separator, and the name is empty when the path ends in one.
    // Without a separator the outputs stay untouched.
    const size_t cut = named.find_last_of("\\/");
    if (cut == std::string::npos) return false;
    *folder = named.substr(0, cut + 1);
    *name = named.substr(cut + 1);
    return true;
}

// The client whose folder for moved files a folder is ("<client>\\HVV15OLD"), or null.
const BkGLClient* clientOfAsideFolder(const std::vector<BkGLClient>& clients, const std::string& folder) {
    std::string parent, name;
    // Callers pass the folder with or without a trailing separator. It is stripped here, since
    // splitLast would otherwise return an empty name and the comparison would fail.
    std::string way = folder;
    while (!way.empty() && (way.back() == '\\' || way.back() == '/')) way.pop_back();
    if (!splitLast(way, &parent, &name) || !iequals(name, CONV_OLD_FOLDER)) return nullptr;
    return bkLedgerClientAt(clients, platform::toNative(parent));
}

}  // namespace

// On false, *place is left as it was. With a null client list only places inside the data folder
// pass.
bool bkPlaceOfNamed(const std::string& named, const std::vector<BkGLClient>* clients, BkNamedPlace* place) {
    if (platform::inside::lexicallyInside(named)) {
        *place = {"", named};
        return true;
    }
    std::string folder, name;
    if (!clients || !splitLast(named, &folder, &name) ||
        !(bkLedgerClientFileName(name) || bkLedgerClientWorkName(name)))
        return false;
    // The root is taken from the client list rather than from the named path, so the link check
    // starts at the folder the list gives.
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
    // Outside the data folder only the folder for moved files qualifies; a client folder itself is
    // refused, so a marker cannot have it removed.
    const BkGLClient* client = clients ? clientOfAsideFolder(*clients, named) : nullptr;
    if (!client) return false;
    *place = {client->folder, CONV_OLD_FOLDER};
    return true;
}

// The checks stop at the first refusal, and *why is cleared only when every place has passed.
std::string refusedRestorePlace(const BkRestoreMarker& m, std::string* why) {
    const std::vector<BkGLClient> clients = glClientList();
    auto refused = [&](const std::string& named, bool clientFiles) {
        *why = placeRefusal(named, clientFiles ? &clients : nullptr);
        return !why->empty();
    };
    for (const std::string* named : {&m.archive, &m.folder})
        if (refused(*named, false)) return *named;
    // An empty aside means the place is not known yet, so there is nothing to check.
    if (!m.aside.empty() && refused(m.aside, false)) return m.aside;
    for (const std::string& d : m.deletes)
        if (refused(d, true)) return d;
    // A ledger client's file moved aside in its own folder goes back there;
    // the run's work on such a file is only ever deleted there, never moved.
    for (const auto& [from, to] : m.movesBack)
        for (const std::string* named : {&from, &to}) {
            // This narrower test comes before the general one, which would also accept work names.
            // Outside the data folder a client's "k9mstr.dat-journal" may thus be named for
            // deletion but not as either end of a move.
            std::string folder, name;
            if (!platform::inside::lexicallyInside(*named) &&
                !(splitLast(*named, &folder, &name) && bkLedgerClientFileName(name))) {
                *why = "it is not a place in the data folder";
                return *named;
            }
            if (refused(*named, true)) return *named;
        }
    for (const std::string& f : m.folders) {
        *why = placeRefusal(f, &clients, true);
        if (!why->empty()) return f;
    }
    why->clear();
    return {};
}
