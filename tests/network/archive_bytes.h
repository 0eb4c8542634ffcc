// Builds archive bytes by hand from their documented forms, and stores and loads
// objects through an archive in memory, for the golden tests of the network
// classes.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/archive.h"
#include "runtime/memfile.h"

namespace nettest {

class Bytes {
public:
    Bytes& u8(uint8_t v) {
        out_.push_back(char(v));
        return *this;
    }
    Bytes& word(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& i32(int32_t v) {
        const auto u = uint32_t(v);
        return word(uint16_t(u)).word(uint16_t(u >> 16));
    }
    Bytes& i64(int64_t v) {
        const auto u = uint64_t(v);
        return i32(int32_t(uint32_t(u))).i32(int32_t(uint32_t(u >> 32)));
    }
    Bytes& f64(double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        return i64(int64_t(u));
    }
    // The short string form (below 255 characters).
    Bytes& str(std::string_view s) {
        u8(uint8_t(s.size()));
        out_.append(s);
        return *this;
    }
    // The first object of a class: FFFF, schema, name length, name.
    Bytes& newClass(std::string_view name, uint16_t schema = 1) {
        word(0xFFFF).word(schema).word(uint16_t(name.size()));
        out_.append(name);
        return *this;
    }
    // A further object of the class read under index.
    Bytes& knownClass(uint16_t index) { return word(uint16_t(0x8000 | index)); }
    Bytes& objectRef(uint16_t index) { return word(index); }
    Bytes& null() { return word(0); }

    const std::string& str() const { return out_; }
    operator std::string() const { return out_; }

private:
    std::string out_;
};

inline std::string fileBytes(HvMemFile& file) {
    std::string bytes(file.GetLength(), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), bytes.size());
    return bytes;
}

// The bytes of one object reference to the object.
inline std::string storeObject(const HvObject* object) {
    HvMemFile file;
    {
        HvArchive ar(file, HvArchive::store);
        ar.writeObject(object);
    }
    return fileBytes(file);
}

// Reads one object reference, of any class, from the bytes; the caller owns the object.
inline HvObject* loadObject(const std::string& bytes, size_t* left = nullptr) {
    HvMemFile file(bytes.data(), bytes.size());
    HvArchive ar(file, HvArchive::load);
    HvObject* object = ar.readObject(nullptr);
    if (left) *left = size_t(file.remaining());
    return object;
}

// Loads the object's own fields (no reference) from the bytes.
inline void loadFields(HvObject& object, const std::string& bytes) {
    HvMemFile file(bytes.data(), bytes.size());
    HvArchive ar(file, HvArchive::load);
    object.Serialize(ar);
}

}  // namespace nettest
