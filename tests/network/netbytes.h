// Reading golden archive bytes back: by the class expected, with every byte
// used, or refused for a count that runs past the data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "network/archive_bytes.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

namespace nettest {

// Reads with the archive of the bytes; the read must use them all.
template <class Read>
void loadWith(const std::string& bytes, Read read) {
    HvMemFile file(bytes.data(), bytes.size());
    HvArchive ar(file, HvArchive::load);
    read(ar);
    EXPECT_EQ(file.GetPosition(), bytes.size()) << "every byte read";
}

// The object reference in the bytes, created by the name it carries.
inline std::unique_ptr<HvObject> readBack(const std::string& bytes,
                                          const HvRuntimeClass* expected = nullptr) {
    std::unique_ptr<HvObject> object;
    loadWith(bytes, [&](HvArchive& ar) { object.reset(ar.readObject(expected)); });
    return object;
}

template <class T>
std::unique_ptr<T> readBackAs(const std::string& bytes) {
    std::unique_ptr<HvObject> object = readBack(bytes, T::GetThisClass());
    return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

// The bytes are refused for their count, before any element is read.
inline void expectCountRefused(const std::string& bytes, const HvRuntimeClass* expected = nullptr) {
    try {
        HvMemFile file(bytes.data(), bytes.size());
        HvArchive ar(file, HvArchive::load);
        delete ar.readObject(expected);
        ADD_FAILURE() << "read without a refusal";
    } catch (const HvArchiveException& e) {
        EXPECT_EQ(e.cause(), HvArchiveException::endOfFile);
        EXPECT_NE(std::string(e.what()).find("runs past the data"), std::string::npos) << e.what();
    }
}

}  // namespace nettest
