#include "engine/probe.h"

#include <cstring>

#include "platform/file.h"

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
    unsigned char head[100];
    platform::File file;
    if (!file.open(dataPath, platform::File::Read, platform::File::ShareRead | platform::File::ShareWrite,
                   platform::File::Disposition::OpenExisting))
        return -1;
    size_t got = 0;
    if (!file.readAt(0, head, sizeof head, &got) || got != sizeof head) return -1;
    if (std::memcmp(head, "SQLite format 3", 16) != 0) return -1;
    const uint32_t size = uint32_t(head[16]) << 8 | head[17];
    const int64_t pageSize = size == 1 ? 65536 : int64_t(size);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return -1;
    const uint32_t pages = be32(head + 28);
    if (pages == 0 || be32(head + 24) != be32(head + 92)) return -1;
    return pageSize * int64_t(pages);
}

}  // namespace engine
