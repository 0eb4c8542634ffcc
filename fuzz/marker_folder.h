// The planted data folder the marker targets read their markers in: a folder,
// a file, a link to a folder beside the data folder, and a ledger client list
// naming a client inside and one beside it, so that whatever a marker names
// meets each kind of place.
#pragma once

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
        return {{1, false, "Inside", "GL1"}, {2, false, "Beside", "..\\outside"}, {3, true, "Gone", "/"}};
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
        for (const char* file : {"data/Sub/F.DAT", "data/GL1/K9MSTR.DAT", "outside/K9MSTR.DAT", "outside/kept"})
            platform::native::createWhole(root + "/" + file, "x", 0600, false);
        (void)::symlink((root + "/outside").c_str(), (root + "/data/Linked").c_str());
        platform::setDataFolder(root + "/data");
        static MarkerClients clients;
        setGLClientProvider(&clients);
        return root + "/data";
    }();
    return data;
}

// Whether a folder a marker's place was opened in is one it may be: the data
// folder or one below it, or the client folder beside it.
inline bool markerPlaceFolder(const std::string& native) {
    const std::string& data = markerDataFolder();
    return native == data || native.rfind(data + "/", 0) == 0 || native == scratchFolder() + "/outside";
}

// Aborts, as a finding, when a place a marker's check let through opens a
// folder it may not be in, or goes through a link.
inline void mustOpenInside(const std::string& root, const std::string& path) {
    platform::native::HeldFolder folder;
    std::string name;
    const int e = platform::inside::openParent(root, path, false, &folder, &name);
    if (e == ELOOP || e == EXDEV) std::abort();
    if (e == 0 && !markerPlaceFolder(folder.path())) std::abort();
}

}  // namespace fuzzing
