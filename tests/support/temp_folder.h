// A scratch folder per test under the build tree, removed afterwards, and a fixture
// that makes it the data folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/paths.h"

namespace testsupport {

class TempFolder {
public:
    TempFolder() {
        std::filesystem::create_directories(MIGRATA_TEST_TMP);
        std::string pattern = std::string(MIGRATA_TEST_TMP) + "/platform-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Native helpers that do not go through the code under test.
inline void writeNative(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readNative(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool existsNative(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The entry names of a native folder, exactly as stored.
inline std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::dataFolder();
        platform::setDataFolder(tmp_.path());
    }
    void TearDown() override { platform::setDataFolder(saved_); }

    std::string native(const std::string& rel) const { return tmp_ / rel; }

    TempFolder tmp_;

private:
    std::string saved_;
};

}  // namespace testsupport
