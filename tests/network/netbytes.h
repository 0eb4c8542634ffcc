// Golden archive bytes for the network messages, built value by value from the
// archive forms, and the round trip through an archive in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/archive.h"
#include "runtime/memfile.h"

namespace nettest {

class Bytes {
public:
    Bytes& byte(uint8_t v) {
        b_ += char(v);
        return *this;
    }
    Bytes& word(uint16_t v) { return byte(uint8_t(v)).byte(uint8_t(v >> 8)); }
    Bytes& i32(int32_t v) {
        const uint32_t u = uint32_t(v);
        return word(uint16_t(u)).word(uint16_t(u >> 16));
    }
    Bytes& i64(int64_t v) {
        const uint64_t u = uint64_t(v);
        return i32(int32_t(uint32_t(u))).i32(int32_t(uint32_t(u >> 32)));
    }
    Bytes& f64(double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        return i64(int64_t(u));
    }
    // The string form (texts below 255 characters: one length byte).
    Bytes& str(std::string_view s) {
        if (s.size() >= 255) throw std::logic_error("short strings only");
        byte(uint8_t(s.size()));
        b_ += s;
        return *this;
    }
    // The first object of a class: the new-class tag, schema, name.
    Bytes& newClass(std::string_view name, uint16_t schema = 1) {
        word(0xFFFF).word(schema).word(uint16_t(name.size()));
        b_ += name;
        return *this;
    }
    // A further object of the class with this index.
    Bytes& knownClass(uint16_t index) { return word(uint16_t(0x8000 | index)); }
    Bytes& null() { return word(0); }
    Bytes& raw(std::string_view s) {
        b_ += s;
        return *this;
    }
    const std::string& str() const { return b_; }
    operator const std::string&() const { return b_; }

private:
    std::string b_;
};

// What an archive holds after write.
template <class Write>
std::string storeWith(Write write) {
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        write(ar);
    }
    std::string bytes(file.GetLength(), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

inline std::string archiveOf(const HvObject* object) {
    return storeWith([&](HvArchive& ar) { ar.writeObject(object); });
}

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

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace nettest
