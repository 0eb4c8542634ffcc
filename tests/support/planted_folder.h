// What someone who may write the shared data folder can plant in it (links,
// pipes, devices), a place beside it whose sentinels must never change, and a
// guard that turns a hang into a failure.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_folder.h"

namespace testsupport {

// Ends the test program (SIGALRM) when the scope takes longer than its seconds:
// a case that would hang fails instead of blocking the run.
class HangGuard {
public:
    explicit HangGuard(unsigned seconds = 20) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

enum class Plant { LinkToFile, LinkToFolder, LinkToZero, Pipe, Device };

inline const char* plantName(Plant p) {
    switch (p) {
        case Plant::LinkToFile: return "a link to a file outside";
        case Plant::LinkToFolder: return "a link to a folder outside";
        case Plant::LinkToZero: return "a link to /dev/zero";
        case Plant::Pipe: return "a named pipe";
        case Plant::Device: return "a device";
    }
    return "?";
}

// A folder beside the data folder holding a sentinel file and a sentinel
// folder; whatever a planted link points to lies in it.
class Outside {
public:
    Outside() {
        writeNative(place_ / "sentinel.txt", "sentinel");
        writeNative(place_ / "sentinel-folder/inside.txt", "inside");
        before_ = snapshot();
    }
    std::string file() const { return place_ / "sentinel.txt"; }
    std::string folder() const { return place_ / "sentinel-folder"; }
    // Every name, mode and content below the place, as it was made.
    bool unchanged() const { return snapshot() == before_; }
    std::string describe() const {
        std::string out;
        for (const auto& [name, what] : snapshot()) out += name + "=" + what + "; ";
        return out;
    }

private:
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(place_.path())) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            std::string what = std::to_string(st.st_mode);
            if (S_ISREG(st.st_mode)) what += ":" + readNative(e.path().string());
            out[e.path().string()] = what;
        }
        return out;
    }
    TempFolder place_;
    std::map<std::string, std::string> before_;
};

// Puts the planted entry at the native path; false when this machine cannot
// make it (a device needs root).
inline bool plant(Plant kind, const std::string& at, const Outside& outside) {
    std::error_code ec;
    std::filesystem::remove_all(at, ec);
    std::filesystem::create_directories(std::filesystem::path(at).parent_path(), ec);
    switch (kind) {
        case Plant::LinkToFile: return ::symlink(outside.file().c_str(), at.c_str()) == 0;
        case Plant::LinkToFolder: return ::symlink(outside.folder().c_str(), at.c_str()) == 0;
        case Plant::LinkToZero: return ::symlink("/dev/zero", at.c_str()) == 0;
        case Plant::Pipe: return ::mkfifo(at.c_str(), 0666) == 0;
        case Plant::Device: return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // as /dev/zero
    }
    return false;
}

// Whether the entry is still what was planted (nothing replaced it by a file).
inline bool stillPlanted(Plant kind, const std::string& at) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return false;
    switch (kind) {
        case Plant::LinkToFile:
        case Plant::LinkToFolder:
        case Plant::LinkToZero: return S_ISLNK(st.st_mode);
        case Plant::Pipe: return S_ISFIFO(st.st_mode);
        case Plant::Device: return S_ISCHR(st.st_mode);
    }
    return false;
}

inline constexpr Plant kAllPlants[] = {Plant::LinkToFile, Plant::LinkToFolder, Plant::LinkToZero, Plant::Pipe,
                                       Plant::Device};

}  // namespace testsupport
