// Shared fixtures of the record-layer tests: an in-memory data file that keeps
// resource records the way an open file object does, and definition image bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "records/filedef.h"
#include "support/recording_handler.h"

namespace recordtest {

// Consistency reports are recorded, not ended on, while the handler lives.
using RecordingHandler = testsupport::InstalledRecordingHandler;

// Resource records of one data file, held in memory. The buffer keeps the
// 9-byte head (type, number, empty name) in front of the data, as a file
// object's resource buffer does.
class MemResourceFile : public DefResourceFile {
public:
    explicit MemResourceFile(std::string name = "TEST.DAT", uint32_t flags = 0)
        : name_(std::move(name)), flags_(flags) {}

    void resetResOffset() override { ++resets; }
    bool readResRec(int32_t type, int32_t number) override {
        auto it = stored.find({type, number});
        if (it == stored.end()) return false;
        buffer_ = it->second;
        dataLen_ = buffer_.size() - 9;
        return true;
    }
    uint8_t* getResBuffer(size_t* length) override {
        if (length) *length = dataLen_;
        return buffer_.size() < 9 ? nullptr : buffer_.data() + 9;
    }
    void setResBufferSize(size_t bytes) override {
        if (buffer_.size() < bytes + 9) buffer_.resize(bytes + 9, 0);
        dataLen_ = bytes;
    }
    bool updateResRec(int32_t type, int32_t number) override {
        std::memcpy(buffer_.data(), &type, 4);
        std::memcpy(buffer_.data() + 4, &number, 4);
        buffer_[8] = 0;
        stored[{type, number}] = std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 9 + dataLen_);
        ++updates;
        return true;
    }
    std::string getFileName() const override { return name_; }
    uint32_t getOpenFlags() const override { return flags_; }
    void setLastError(int32_t error) override { lastError = error; }
    bool checkFileVers() override { return versionOk; }

    // The stored data of a resource, after its 9-byte head.
    std::vector<uint8_t> data(int32_t type, int32_t number) const {
        const auto& rec = stored.at({type, number});
        return std::vector<uint8_t>(rec.begin() + 9, rec.end());
    }
    void putData(int32_t type, int32_t number, const std::string& bytes) {
        std::vector<uint8_t> rec(9 + bytes.size(), 0);
        std::memcpy(rec.data(), &type, 4);
        std::memcpy(rec.data() + 4, &number, 4);
        std::memcpy(rec.data() + 9, bytes.data(), bytes.size());
        stored[{type, number}] = std::move(rec);
    }

    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> stored;
    int resets = 0;
    int updates = 0;
    bool versionOk = true;
    int32_t lastError = 0;

private:
    std::string name_;
    uint32_t flags_;
    std::vector<uint8_t> buffer_;
    size_t dataLen_ = 0;
};

// Byte forms of a definition image, written by hand for golden fixtures.
class Bytes {
public:
    Bytes& i32(int32_t v) {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) s_.push_back(char((u >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& text(const std::string& t) {
        i32(int32_t(t.size() + 1));
        s_ += t;
        s_.push_back('\0');
        return *this;
    }
    Bytes& raw(const std::string& r) {
        s_ += r;
        return *this;
    }
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

}  // namespace recordtest
