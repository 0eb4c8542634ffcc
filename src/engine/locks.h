// The engine's own locks: byte ranges on the data file's descriptor, far beyond
// the bytes SQLite locks (around 1 GiB).
#pragma once

#include <cstdint>

namespace engine::detail {

// The open lock is shared by shared opens and taken exclusively by exclusive
// opens, creation and rebuild.
constexpr uint64_t kOpenLockByte = uint64_t(1) << 60;
constexpr uint64_t kRecordLockBase = uint64_t(1) << 61;
constexpr uint64_t kResourceLockBase = (uint64_t(1) << 61) + (uint64_t(1) << 60);
// How long an open waits for a creation or another process's short exclusive
// work (rebuild) to let go of the open lock.
constexpr uint32_t kOpenLockWaitMs = 2000;

// Open-file-description locks, never waiting: 0, or the errno of the refusal.
int ofdLock(int fd, uint64_t start, uint64_t length, short type);

}  // namespace engine::detail
