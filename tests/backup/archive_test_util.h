// Shared pieces of the archive tests: a fixture that gives each test its own data
// folder and a clean engine, builders of entry bytes from the documented layout,
// and helpers that drive one pass.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "support/temp_folder.h"

namespace arqtest {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline uint32_t zcrc(const Bytes& b) {
    return uint32_t(::crc32(::crc32(0L, Z_NULL, 0), b.data(), uInt(b.size())));
}

inline void le16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void le32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// One entry as the archive holds it: fixed part, name, 33-byte trailer, data.
struct EntrySpec {
    std::string name;  // as stored ('/' separators)
    Bytes data;        // the entry's data bytes (packed or stored)
    uint32_t unpacked = 0;
    uint8_t method = 1;
    uint32_t mtime = 0;
    uint16_t mode = 0;
    uint16_t uid = 0;
    uint16_t gid = 0;
    uint8_t versionNeeded = 0x12;
    uint8_t flags = 0;
};

inline Bytes entryBytes(const EntrySpec& e) {
    Bytes out = {0x67, 0x57, 0x04, 0x01, 0x31, e.versionNeeded};
    le16(out, uint32_t(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    le32(out, e.mtime);
    le16(out, e.mode);
    le16(out, e.uid);
    le16(out, e.gid);
    le32(out, uint32_t(e.data.size()));
    le32(out, e.unpacked);
    le32(out, zcrc(e.data));
    out.push_back(e.method);
    out.push_back(16);  // writer mark
    out.push_back(e.flags);
    out.push_back(0);
    le32(out, 0);      // check bytes
    out.push_back(0);  // reserved
    le16(out, 0);      // extra length
    out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

inline EntrySpec stored(const std::string& name, const std::string& content) {
    EntrySpec e;
    e.name = name;
    e.data = toBytes(content);
    e.unpacked = uint32_t(content.size());
    e.mode = 0100644;
    e.mtime = 1600000000;
    return e;
}

inline Bytes endMarker() {
    Bytes out = {0x67, 0x57, 0x04, 0x01, 0x31, 0x31, 0x00, 0x00};
    out.insert(out.end(), 33, 0);
    return out;
}

inline Bytes archiveOf(const std::vector<EntrySpec>& entries, bool withEnd = true) {
    Bytes out;
    for (const EntrySpec& e : entries) {
        Bytes b = entryBytes(e);
        out.insert(out.end(), b.begin(), b.end());
    }
    if (withEnd) {
        Bytes m = endMarker();
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

inline void writeFile(const std::string& native, const Bytes& b) {
    testsupport::writeNative(native, toString(b));
}
inline Bytes readFile(const std::string& native) { return toBytes(testsupport::readNative(native)); }

inline void setTimeAndMode(const std::string& native, int64_t mtime, unsigned mode) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = time_t(mtime);
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), t, 0), 0);
    ASSERT_EQ(::chmod(native.c_str(), mode), 0);
}

// Every file under a folder (relative path -> size and CRC-32), to prove a folder unchanged.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string rel = std::filesystem::relative(e.path(), folder).string();
        if (!e.is_regular_file()) {
            out[rel] = "<folder>";
            continue;
        }
        Bytes b = toBytes(testsupport::readNative(e.path().string()));
        out[rel] = std::to_string(b.size()) + " bytes, crc " + std::to_string(zcrc(b));
    }
    return out;
}

struct Event {
    int event;
    int64_t number;
    std::string name;
    bool operator==(const Event&) const = default;
};

// Each test starts with an idle engine, no callbacks and its own data folder.
class ArchiveTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        reset();
        arqInit();
    }
    void TearDown() override {
        reset();
        arqCleanup();
        DataFolderTest::TearDown();
    }
    static void reset() {
        arqCloseArchive();
        arqEndBufferSession();
        arqSetCallback(kArqEventCallback, nullptr);
        arqSetCallback(kArqExistsQuery, nullptr);
        arqSetTargetResolver(nullptr);
        for (int h = 0; h < kArqHandles; h++) arqCloseHandle(h);
    }
    void record() {
        arqSetCallback(kArqEventCallback, [this](ArqEntryRecord& r, int ev, int64_t n) {
            events.push_back({ev, n, r.name});
            return 0;
        });
    }
    std::vector<int> eventNumbers() const {
        std::vector<int> out;
        for (const Event& e : events) out.push_back(e.event);
        return out;
    }

    // One add pass of the given names (keep-paths); the pass's and the close's codes.
    std::pair<int, int> add(const std::string& archive, const std::vector<std::string>& names) {
        if (int rc = arqOpenArchive(archive, ARQ_KEEP_PATHS)) return {rc, 0};
        for (const std::string& n : names)
            if (int rc = arqQueueAdd(n)) return {rc, arqCloseArchive()};
        int rc = arqProcessQueue();
        return {rc, arqCloseArchive()};
    }
    // One extraction pass of a specification into a folder.
    std::pair<int, int> extract(const std::string& archive, const std::string& spec,
                                const std::string& folder) {
        if (int rc = arqOpenArchive(archive, ARQ_KEEP_PATHS | ARQ_READ_ONLY)) return {rc, 0};
        if (int rc = arqQueueExtract(spec, folder)) return {rc, arqCloseArchive()};
        int rc = arqProcessQueue();
        return {rc, arqCloseArchive()};
    }

    // Work files left in a folder.
    static std::vector<std::string> workFiles(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            std::string n = e.path().filename().string();
            if (n.size() == 11 && n.compare(0, 2, "CX") == 0 && n.compare(7, 4, ".$$$") == 0)
                out.push_back(n);
        }
        return out;
    }

    std::vector<Event> events;
};

}  // namespace arqtest
