#include "engine/probe.h"

#include <cstring>

#include "platform/native.h"

namespace engine {

namespace {

uint32_t be32(const unsigned char* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

}  // namespace

int64_t declaredLength(const std::string& dataPath) {
    // The container's first 100 bytes: its magic text, the page size at 16,
    // the change counter at 24, the page count at 28, and at 92 the counter
    // value for which that page count holds.
    // The path is the one its caller found on the disk: read as it stands, not looked for again.
    std::string bytes;
    if (platform::native::readPrefix(dataPath, 100, &bytes) != 0 || bytes.size() != 100) return -1;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
    if (std::memcmp(head, "SQLite format 3", 16) != 0) return -1;
    const uint32_t size = uint32_t(head[16]) << 8 | head[17];
    const int64_t pageSize = size == 1 ? 65536 : int64_t(size);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return -1;
    const uint32_t pages = be32(head + 28);
    if (pages == 0 || be32(head + 24) != be32(head + 92)) return -1;
    return pageSize * int64_t(pages);
}

}  // namespace engine
