// The engine's own locks: byte ranges on the data file's descriptor, far beyond
// the bytes SQLite locks (around 1 GiB), placed through the platform's one lock
// function (platform/native.h).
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

}  // namespace engine::detail
