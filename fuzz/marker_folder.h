// The planted data folder the marker targets read their markers in: a folder,
// a file, a link to a folder beside the data folder, and a planted ledger
// client list naming a client inside, a real client folder beside the data
// folder, a folder beside it that holds no client's data, and the real one
// again through a link, so that whatever a marker names meets each kind of
// place.
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "backup/bklists.h"
#include "fuzz_support.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/paths.h"

namespace fuzzing {

class MarkerClients : public GLClientProvider {
public:
    std::vector<BkGLClient> clients() override {
        return {{1, false, "Inside", "GL1"},
                {2, false, "Planted", "..\\outside"},
                {3, true, "Gone", "/"},
                {4, false, "Beside", "..\\ledger"},
                {5, false, "Through a link", "LinkedLedger"}};
    }
};

// Makes the folder once and makes it the data folder: its native path.
inline const std::string& markerDataFolder() {
    static const std::string data = [] {
        const std::string root = scratchFolder();
        platform::native::makeFolders(root + "/data/Sub", 0700);
        platform::native::makeFolders(root + "/data/GL1", 0700);
        platform::native::makeFolders(root + "/data/backup/MIGRAT16", 0700);
        platform::native::makeFolders(root + "/outside", 0700);
        platform::native::makeFolders(root + "/ledger", 0700);
        for (const char* file :
             {"data/Sub/F.DAT", "data/GL1/K9LOG.DAT", "data/GL1/K9MSTR.DAT", "outside/K9MSTR.DAT",
              "outside/kept", "ledger/K9LOG.DAT", "ledger/K9MSTR.DAT", "ledger/.GLD"})
            platform::native::createWhole(root + "/" + file, "x", 0600, false);
        (void)::symlink((root + "/outside").c_str(), (root + "/data/Linked").c_str());
        (void)::symlink((root + "/ledger").c_str(), (root + "/data/LinkedLedger").c_str());
        platform::setDataFolder(root + "/data");
        static MarkerClients clients;
        setGLClientProvider(&clients);
        return root + "/data";
    }();
    return data;
}

// Whether a place a marker's check let through may be acted on: anything in
// the data folder or below it; beside it, only a ledger client's file (no dot
// file) directly in the real client folder or in its folder for moved files,
// never in the planted one, and (asFolder) that folder for moved files itself.
inline bool markerPlace(const std::string& folder, const std::string& name, bool asFolder = false) {
    const std::string& data = markerDataFolder();
    if (folder == data || folder.rfind(data + "/", 0) == 0) return true;
    const std::string ledger = scratchFolder() + "/ledger";
    if (asFolder) return folder == ledger && ::strcasecmp(name.c_str(), "HVV15OLD") == 0;
    return (folder == ledger || ::strcasecmp(folder.c_str(), (ledger + "/HVV15OLD").c_str()) == 0) &&
           !name.empty() && name.front() != '.';
}

// Aborts, as a finding, when a place a marker's check let through opens a
// folder it may not be in, or goes through a link.
inline void mustOpenInside(const std::string& root, const std::string& path, bool asFolder = false) {
    platform::native::HeldFolder folder;
    std::string name;
    const int e = platform::inside::openParent(root, path, false, &folder, &name);
    if (e == ELOOP || e == EXDEV) std::abort();
    if (e == 0 && !markerPlace(folder.path(), name, asFolder)) std::abort();
    // The folder held is where its path says, no link on the way to it.
    if (e == 0) {
        char* real = ::realpath(folder.path().c_str(), nullptr);
        const bool direct = real && folder.path() == real;
        std::free(real);
        if (!direct) std::abort();
    }
    if (e == 0 && !asFolder && folder.path() != markerDataFolder() &&
        folder.path().rfind(markerDataFolder() + "/", 0) != 0 &&
        platform::inside::kindAt(folder, name) == platform::inside::Kind::Folder)
        std::abort();
}

}  // namespace fuzzing
