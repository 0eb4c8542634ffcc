#include "wizard/runmarker.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "backup/bklists.h"
#include "backup/restoremarker.h"
#include "conversion/removeconv.h"
#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "platform/file.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/filedef.h"
#include "records/genericfile.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "wizard/runcheck.h"
#include "wizard/status.h"

namespace {

constexpr const char* kHead = "MIGRAT16 RUN";
// A few lines for each file and folder of the data folder at the most.
constexpr size_t kMarkerLimit = size_t(64) << 20;

bool beginsV15(const std::string& mark) {
    static const std::string v15 = "hviv15";
    if (mark.size() < v15.size()) return false;
    for (size_t i = 0; i < v15.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(mark[i])) != v15[i]) return false;
    return true;
}

// Up to `count` bytes from the start of a file of the data folder.
std::string readHead(const std::string& name, size_t count) {
    platform::File in;
    if (!in.open(name, platform::File::Read, platform::File::ShareRead | platform::File::ShareWrite,
                 platform::File::Disposition::OpenExisting))
        return {};
    std::string b(count, '\0');
    size_t got = 0;
    if (!in.readAt(0, b.data(), count, &got)) return {};
    b.resize(got);
    return b;
}

std::string firstBytes(const std::string& name, size_t count) {
    const std::string b = readHead(name, count);
    return b.substr(0, b.find('\0'));
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

constexpr const char* kBackupFolder = "backup";
constexpr const char* kAsideFolders[] = {"HVV15OLD\\", "HVV16OLD\\"};

// Every file and folder below the data folder (the marker aside, the backup
// folder only when asked), relative, with backslashes; false when a folder
// could not be listed. A link is an entry of its own, never followed, and a
// name no suite path can spell (with a backslash) is none of the suite's.
bool walkDataFolder(std::vector<std::string>* files, std::vector<std::string>* folders, bool withBackup) {
    std::vector<std::string> pending{""};
    platform::native::HeldFolder held;
    std::vector<platform::inside::Entry> entries;
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        if (platform::inside::openFolder("", folder, false, &held) != 0 ||
            platform::inside::listFolder(held, &entries) != 0)
            return false;
        std::sort(entries.begin(), entries.end(),
                  [](const platform::inside::Entry& a, const platform::inside::Entry& b) { return a.name < b.name; });
        for (const platform::inside::Entry& e : entries) {
            if (e.name.find('\\') != std::string::npos || !platform::inside::lexicallyInside(e.name)) continue;
            const std::string rel = folder.empty() ? e.name : folder + "\\" + e.name;
            if (folder.empty() && !withBackup && upper(e.name) == upper(kBackupFolder)) continue;
            if (folder.empty() && upper(e.name).rfind(upper(RUN_MARKER_NAME), 0) == 0) continue;
            if (e.kind == platform::inside::Kind::Folder) {
                folders->push_back(rel);
                pending.push_back(rel);
            } else {
                files->push_back(rel);
            }
        }
    }
    return true;
}

// The run's reports stay for whoever looks into what happened: its logs and
// the error log beside them.
bool isReport(const std::string& rel) {
    if (rel.find('\\') != std::string::npos || rel.size() < 4) return false;
    const std::string tail = upper(rel.substr(rel.size() - 4));
    return tail == ".LOG" || tail == ".XML";
}

// True when the file (a native path) changed after the given time (0: never so).
bool changedSinceNative(const std::string& path, int64_t timeNs) {
    if (timeNs == 0) return false;
    platform::native::Status st;
    if (platform::native::status(path, &st) != 0) return true;
    return st.mtimeNs > timeNs;
}

bool changedSince(const std::string& rel, int64_t timeNs) {
    return timeNs != 0 && changedSinceNative(platform::resolve(rel).path, timeNs);
}

// A ledger client's folder that the client list names by an absolute path.
bool outsideClientFolder(const std::string& folder) {
    const std::string native = platform::toNative(folder);
    return !folder.empty() && (folder[0] == '\\' || folder[0] == '/') && native.size() > 1 && native[0] == '/';
}

std::string withoutTrailingSeparators(std::string folder) {
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// The entries of a client folder (or of a folder below it) that a restore may
// act on there: those, folders aside, named as the backup names a client's
// files or as the run names its work on them. False when the folder cannot be
// opened without a link, or listed.
bool clientFolderNames(const std::string& clientFolder, const std::string& below,
                       std::vector<platform::inside::Entry>* entries) {
    entries->clear();
    platform::native::HeldFolder held;
    if (platform::inside::openFolder(withoutTrailingSeparators(clientFolder), below, false, &held) != 0 ||
        platform::inside::listFolder(held, entries) != 0)
        return false;
    std::erase_if(*entries, [](const platform::inside::Entry& e) {
        return e.kind == platform::inside::Kind::Folder ||
               !(bkLedgerClientFileName(e.name) || bkLedgerClientWorkName(e.name));
    });
    std::sort(entries->begin(), entries->end(),
              [](const platform::inside::Entry& a, const platform::inside::Entry& b) { return a.name < b.name; });
    return true;
}

// What a restore does in the folders of ledger clients outside the data
// folder, as runTraces does inside it, for each client folder the marker has
// the inventory of and the client list still names: a client file the run
// moved into the folder's "HVV15OLD" goes back to its place, or goes when the
// archive brings the file back; a client file the run made goes; the folder
// for moved files goes when the run made it.
void outsideClientTraces(const RunMarker& marker, const std::set<std::string>& archived, RunTraces* traces) {
    if (marker.outside.empty()) return;
    const std::vector<BkGLClient> clients = glClientList();
    std::vector<platform::inside::Entry> entries;
    for (const RunMarker::OutsideClient& inventory : marker.outside) {
        if (!outsideClientFolder(inventory.folder)) continue;
        const BkGLClient* client = bkLedgerClientAt(clients, platform::toNative(inventory.folder));
        if (!client) continue;
        std::set<std::string> had;
        for (const std::string& f : inventory.before) had.insert(upper(f));
        const std::string native = withoutTrailingSeparators(platform::toNative(client->folder));
        const std::string named = withoutTrailingSeparators(client->folder) + "\\";
        // The archive names a client file outside by its native path, with backslashes.
        const auto archivedFile = [&](const std::string& name) {
            std::string entry = native + "/" + name;
            std::replace(entry.begin(), entry.end(), '/', '\\');
            return archived.count(upper(entry)) != 0;
        };
        if (!clientFolderNames(client->folder, "", &entries)) continue;
        std::set<std::string> present;
        for (const platform::inside::Entry& e : entries) {
            present.insert(upper(e.name));
            if (had.count(upper(e.name)) || archivedFile(e.name) ||
                changedSinceNative(native + "/" + e.name, marker.finishedNs))
                continue;
            traces->deletes.push_back(named + e.name);
        }
        if (!clientFolderNames(client->folder, CONV_OLD_FOLDER, &entries)) continue;
        const std::string aside = named + CONV_OLD_FOLDER + "\\";
        for (const platform::inside::Entry& e : entries) {
            if (had.count(upper(std::string(CONV_OLD_FOLDER) + "\\" + e.name))) continue;
            if (archivedFile(e.name) || !bkLedgerClientFileName(e.name)) {
                traces->deletes.push_back(aside + e.name);
            } else if (present.insert(upper(e.name)).second) {
                traces->movesBack.emplace_back(aside + e.name, named + e.name);
            }
        }
        if (!had.count(upper(CONV_OLD_FOLDER))) traces->folders.push_back(named + CONV_OLD_FOLDER);
    }
}

}  // namespace

std::string formatRunMarker(const RunMarker& marker) {
    std::ostringstream text;
    text << kHead << "\n"
         << "SYSTEMS";
    for (int s : marker.systems) text << ' ' << s;
    text << "\n";
    for (const std::string& f : marker.files) text << "FILE " << f << "\n";
    if (marker.clearsSearchIndexes) text << "SEARCHINDEXES\n";
    if (marker.backedUp) text << "BACKEDUP\n";
    for (const std::string& f : marker.stampedBefore) text << "STAMPED " << f << "\n";
    if (marker.inventoried) {
        text << "INVENTORY\n";
        for (const std::string& f : marker.folders) text << "DIR " << f << "\n";
        for (const std::string& f : marker.before) text << "HAD " << f << "\n";
        for (const RunMarker::OutsideClient& c : marker.outside) {
            text << "OUTSIDE " << c.folder << "\n";
            for (const std::string& f : c.before) text << "OUTSIDEHAD " << f << "\n";
        }
    }
    text << "END\n";
    return text.str();
}

bool writeRunMarker(const RunMarker& marker) {
    HV_TRACE("writeRunMarker");
    const std::string body = formatRunMarker(marker);
    // Written beside and renamed over the marker, so that a marker being
    // rewritten by a resume is never lost half-way.
    const std::string fresh = std::string(RUN_MARKER_NAME) + ".new";
    {
        platform::File out;
        if (!out.open(fresh, platform::File::Write, platform::File::ShareNone,
                      platform::File::Disposition::CreateAlways))
            return false;
        const bool ok = out.write(body.data(), body.size()) && out.flush();
        if (!out.close() || !ok) {
            platform::deleteFile(fresh);
            return false;
        }
    }
    if (!platform::moveFile(fresh, RUN_MARKER_NAME, true)) {
        platform::deleteFile(fresh);
        return false;
    }
    // The marker's folder entry must reach the disk too.
    return platform::native::syncFolderOf(platform::resolve(RUN_MARKER_NAME).path) == 0;
}

bool parseRunMarker(const std::string& all, RunMarker* marker) {
    *marker = {};
    std::istringstream lines(all);
    std::string line;
    RunMarker read;
    bool head = false, end = false;
    while (std::getline(lines, line)) {
        if (line == kHead) {
            head = true;
        } else if (line.rfind("SYSTEMS", 0) == 0) {
            std::istringstream words(line.substr(7));
            for (int s; words >> s;) read.systems.push_back(s);
        } else if (line.rfind("FILE ", 0) == 0) {
            read.files.push_back(line.substr(5));
        } else if (line == "SEARCHINDEXES") {
            read.clearsSearchIndexes = true;
        } else if (line == "BACKEDUP") {
            read.backedUp = true;
        } else if (line.rfind("STAMPED ", 0) == 0) {
            read.stampedBefore.push_back(line.substr(8));
        } else if (line == "INVENTORY") {
            read.inventoried = true;
        } else if (line.rfind("DIR ", 0) == 0) {
            read.folders.push_back(line.substr(4));
        } else if (line.rfind("HAD ", 0) == 0) {
            read.before.push_back(line.substr(4));
        } else if (line.rfind("OUTSIDE ", 0) == 0) {
            read.outside.push_back({line.substr(8), {}});
        } else if (line.rfind("OUTSIDEHAD ", 0) == 0) {
            if (!read.outside.empty()) read.outside.back().before.push_back(line.substr(11));
        } else if (line == "END") {
            end = true;
        }
    }
    // Only a whole marker names its run; a torn one says a run began.
    if (!head || !end) return false;
    *marker = std::move(read);
    return true;
}

std::string refusedRunMarkerPlace(const RunMarker& marker, std::string* why) {
    const std::vector<BkGLClient> clients = glClientList();
    BkNamedPlace place;
    why->clear();
    // A run's files lie in a few folders: each folder's way is looked at once.
    std::map<std::pair<std::string, std::string>, bool> wayLeadsOut;
    for (const std::string& f : marker.files) {
        if (!bkPlaceOfNamed(f + ".dat", &clients, &place)) {
            *why = "which is not a place in the data folder";
            return f;
        }
        const size_t cut = place.path.find_last_of("\\/");
        if (cut == std::string::npos) continue;  // directly in the data folder or a client's
        const auto [it, first] =
            wayLeadsOut.try_emplace({place.root, upper(place.path.substr(0, cut))}, false);
        if (first) {
            platform::native::HeldFolder folder;
            const int e = platform::inside::openFolder(place.root, place.path.substr(0, cut), false, &folder);
            it->second = e != 0 && e != ENOENT && e != ENOTDIR;
        }
        if (it->second) {
            *why = "which is reached through a link";
            return f;
        }
    }
    for (const std::vector<std::string>* names : {&marker.folders, &marker.before}) {
        for (const std::string& f : *names) {
            if (platform::inside::lexicallyInside(f)) continue;
            *why = "which is not a place in the data folder";
            return f;
        }
    }
    return {};
}

bool readRunMarker(RunMarker* marker, const char* name) {
    *marker = {};
    std::string all;
    const int e = platform::inside::readWhole("", name, kMarkerLimit, &all);
    if (e == ENOENT) return false;
    if (e == ELOOP || e == EISDIR || e == EINVAL || e == EFBIG) {
        // There, so a run began; but nothing of it is taken from such a file.
        marker->refused = fmt("The run marker \"%s\" is %s; it is not used.", name,
                              e == ELOOP ? "a link or reached through one" : e == EFBIG ? "too large" : "not a file");
        return true;
    }
    if (e != 0) return true;  // there, but unreadable: a run began
    if (!parseRunMarker(all, marker)) return true;
    // A run names each file of its table once: more names than every table
    // holds were not written by a run, and each costs a look on the disk.
    if (!marker->files.empty()) {
        const size_t capacity = convTableCapacity();
        if (marker->files.size() > capacity) {
            const size_t named = marker->files.size();
            *marker = {};
            marker->refused =
                fmt("The run marker \"%s\" names %zu files, more than a conversion of this data converts "
                    "(%zu); it is not used.",
                    name, named, capacity);
            return true;
        }
    }
    std::string why;
    const std::string place = refusedRunMarkerPlace(*marker, &why);
    if (why.empty()) {
        marker->whole = true;
        return true;
    }
    *marker = {};
    marker->refused = fmt("The run marker \"%s\" names \"%s\", %s; it is not used.", name, place.c_str(), why.c_str());
    return true;
}

std::string unresumableRunText(const RunMarker& marker) {
    const std::string what =
        !marker.refused.empty()
            ? marker.refused
            : fmt("The run marker \"%s\" in the data folder cannot be read whole.", RUN_MARKER_NAME);
    return what +
           "  It cannot show that a backup was made before the conversion changed this data, so the "
           "conversion will not resume.\r\n\r\nRestore this data from a backup made before the conversion "
           "began; or, if no conversion has changed this data, remove \"" +
           RUN_MARKER_NAME +
           "\" from the data folder and run the conversion again: it backs the data up first.";
}

void takeInventory(RunMarker* marker) {
    marker->folders.clear();
    marker->before.clear();
    marker->outside.clear();
    // The backup folder is listed too: the clean-up may move its old files
    // aside, and they come back.
    marker->inventoried = walkDataFolder(&marker->before, &marker->folders, true);
    if (!marker->inventoried) {
        marker->folders.clear();
        marker->before.clear();
        return;
    }
    for (const BkGLClient& c : glClientList()) {
        if (c.deleted || !outsideClientFolder(c.folder) || !glClientHasData(c.folder)) continue;
        RunMarker::OutsideClient client{c.folder, {}};
        std::vector<platform::inside::Entry> entries;
        if (!clientFolderNames(c.folder, "", &entries)) continue;
        for (const platform::inside::Entry& e : entries) client.before.push_back(e.name);
        if (clientFolderNames(c.folder, CONV_OLD_FOLDER, &entries)) {
            client.before.push_back(CONV_OLD_FOLDER);
            for (const platform::inside::Entry& e : entries)
                client.before.push_back(std::string(CONV_OLD_FOLDER) + "\\" + e.name);
        }
        marker->outside.push_back(std::move(client));
    }
}

RunTraces runTraces(const RunMarker& marker, const std::set<std::string>& archived) {
    RunTraces traces;
    // Without a whole inventory nothing can be told apart: nothing goes.
    if (!marker.inventoried || marker.before.empty()) return traces;
    std::map<std::string, std::string> had;  // upper case to the name as it was
    for (const std::string& f : marker.before) had.emplace(upper(f), f);
    std::set<std::string> hadFolders;
    for (const std::string& f : marker.folders) hadFolders.insert(upper(f));
    std::vector<std::string> files, folders;
    // Nothing in the backup folder is the run's to undo.
    if (!walkDataFolder(&files, &folders, false)) return traces;
    std::set<std::string> present;
    for (const std::string& f : files) present.insert(upper(f));
    for (const std::string& f : files) {
        const std::string key = upper(f);
        if (had.count(key) || archived.count(key) || isReport(f)) continue;
        // A file the run moved aside goes back to its place; when something
        // else holds that place now it stays aside, the one copy of what was.
        const std::string* original = nullptr;
        for (const char* aside : kAsideFolders) {
            const std::string prefix = upper(aside);
            if (key.rfind(prefix, 0) != 0) continue;
            const auto it = had.find(key.substr(prefix.size()));
            if (it != had.end()) original = &it->second;
        }
        if (!original && changedSince(f, marker.finishedNs)) {
            // Made or changed after the run finished: the office's own work.
            continue;
        } else if (!original || archived.count(upper(*original))) {
            // Made by the run, or the archive brings the original back.
            traces.deletes.push_back(f);
        } else if (!present.count(upper(*original))) {
            traces.movesBack.emplace_back(f, *original);
            present.insert(upper(*original));
        }
    }
    for (const std::string& f : folders)
        if (!hadFolders.count(upper(f))) traces.folders.push_back(f);
    std::stable_sort(traces.folders.begin(), traces.folders.end(), [](const std::string& a, const std::string& b) {
        return std::count(a.begin(), a.end(), '\\') > std::count(b.begin(), b.end(), '\\');
    });
    outsideClientTraces(marker, archived, &traces);
    return traces;
}

bool removeRunMarker() {
    // A run stopped while it wrote the marker leaves the new one beside.
    const std::string fresh = std::string(RUN_MARKER_NAME) + ".new";
    if (hvFileExists(fresh)) platform::deleteFile(fresh);
    return platform::deleteFile(RUN_MARKER_NAME) || !hvFileExists(RUN_MARKER_NAME);
}

bool keepRunMarkerWithBackup() {
    RunMarker marker;
    const bool kept = readRunMarker(&marker) && marker.inventoried &&
                      platform::fileExists("backup\\MIGRAT16\\migrat16.arq");
    if (!kept) {
        // No backup of this run to restore: a marker kept from an earlier run
        // would describe another folder.
        platform::deleteFile(KEPT_RUN_MARKER_NAME);
        return removeRunMarker();
    }
    // Written anew, so that its time is the run's end.
    if (!writeRunMarker(marker) || !platform::moveFile(RUN_MARKER_NAME, KEPT_RUN_MARKER_NAME, true))
        return removeRunMarker();
    platform::native::syncFolderOf(platform::resolve(KEPT_RUN_MARKER_NAME).path);
    return platform::native::syncFolderOf(platform::resolve(RUN_MARKER_NAME, true).path) == 0;
}

bool readMarkerForRestore(RunMarker* marker) {
    if (readRunMarker(marker)) return true;
    if (!readRunMarker(marker, KEPT_RUN_MARKER_NAME)) return false;
    platform::native::Status kept;
    if (platform::native::status(platform::resolve(KEPT_RUN_MARKER_NAME).path, &kept) != 0 || kept.mtimeNs == 0) {
        // A finish that cannot be told: nothing can be told apart either.
        *marker = {};
        return false;
    }
    marker->finishedNs = kept.mtimeNs;
    return true;
}

std::string systemDataMark(int system) {
    switch (system) {
        case 0: {
            if (!hvFileExists("hvuser.dat")) return {};
            GenericCtFileObj user("hvuser", nullptr, 0x4000);
            return user.isOpen() ? user.getUserFileVers() : std::string();
        }
        case 2: {
            std::string mark;
            int32_t skip = 0;
            return readKQCatalogueHead("wkq3lst.dat", &mark, &skip) ? mark : std::string();
        }
        case 1:
            return firstBytes("w9custom.dat", 20);
        case 4:
            return firstBytes("k9config.dat", 20);
        case 6:
            return firstBytes("q9config.dat", 20);
        case 5:
            return firstBytes("f9config.dat", 20);
        default:
            return {};
    }
}

bool runUndone(const RunMarker& marker) {
    HV_TRACE("runUndone");
    // Most names of a run that was put back are absent: each folder is listed
    // once, not once for every absent name.
    FolderNames present;
    const auto there = [&](const std::string& file) { return present.mayHold(file) && hvFileExists(file); };
    for (const std::string& name : marker.files) {
        if (there(name + "_15.dat") || there(name + "_15.idx")) return false;
        if (!there(name + ".dat")) continue;
        GenericCtFileObj file(name, nullptr, 0x4000);
        // A file that does not open cannot be vouched for.
        if (!file.isOpen() || !file.fileDef()) return false;
        if (file.fileDef()->getDefVersion() == CURRENT_DEF_VERSION) return false;
    }
    for (int system : marker.systems) {
        const std::string mark = systemDataMark(system);
        // A system without its mark file had nothing to stamp.
        if (!mark.empty() && !beginsV15(mark)) return false;
    }
    return true;
}
