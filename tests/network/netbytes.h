// Reading golden archive bytes back: by the class expected, with every byte
// used, or refused for a count that runs past the data.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// One golden archive: the bytes of an object reference built from the forms,
// the class they are read back by and what the object read must hold.
struct Golden {
    const char* name;  // the class the bytes carry, read back by it
    std::string bytes;
    std::function<void(HvObject&)> check;
    bool writesBack = true;  // written again, the object gives the same bytes
};

template <class T>
std::function<void(HvObject&)> as(std::function<void(T&)> check) {
    return [check](HvObject& o) {
        T* t = dynamic_cast<T*>(&o);
        ASSERT_NE(t, nullptr);
        check(*t);
    };
}

// Reads each golden archive back by its name, checks it, writes it again
// byte for byte, and refuses it cut short.
inline void checkGoldenTable(const std::vector<Golden>& table) {
    for (const Golden& g : table) {
        SCOPED_TRACE(g.name);
        const HvRuntimeClass* cls = HvRuntimeClass::FromName(g.name);
        ASSERT_NE(cls, nullptr);
        std::unique_ptr<HvObject> object = readBack(g.bytes, cls);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->IsKindOf(cls));
        g.check(*object);
        if (g.writesBack) {
            EXPECT_EQ(storeObject(object.get()), g.bytes);
        }
        // Cut short anywhere, the bytes are refused and nothing leaks.
        for (size_t cut : {g.bytes.size() - 1, g.bytes.size() / 2})
            EXPECT_THROW(readBack(g.bytes.substr(0, cut), cls), HvArchiveException) << "cut at " << cut;
    }
}

}  // namespace nettest
