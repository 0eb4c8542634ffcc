// Every entry below a folder as it stands, to prove the folder unchanged:
// folders, files with their bytes, and links (never followed) with their target.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_folder.h"

namespace testsupport {

inline std::map<std::string, std::string> entriesBelow(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_symlink())
            out[rel] = "<link to " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_directory())
            out[rel] = "<folder>";
        else
            out[rel] = readNative(it->path().string());
    }
    return out;
}

}  // namespace testsupport
