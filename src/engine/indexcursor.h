// An IndexFile's internals: its position in an index-only file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core.h"
#include "engine/datafile.h"
#include "engine/physical.h"

namespace engine {

// Keeps its place as a copy of a key, not as a live SQLite statement, so the place outlasts the
// statement's reset and even the deletion of that key.
struct IndexFile::Impl : detail::Opener {
    Impl(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Physical> file,
         const OpenOptions& options);
    ~Impl() override;

    void detach() override;
    int close();
    int check() const;
    int fullKey(std::string_view key, int64_t position, std::string* out) const;
    int query(const std::string& sql, std::string_view bound, std::string* key, int64_t* position);

    std::shared_ptr<detail::Core> core;
    std::shared_ptr<detail::Physical> file;
    OpenOptions options;
    // The key as stored, including the 8-byte suffix when duplicates are allowed.
    std::string curKey;
    bool positioned = false;
};

}  // namespace engine
