// What the parts of TaskTrackingClient's implementation share: the log-in's
// own task, the stop icon of its messages, and the report of a failed check.
#pragma once

#include <cstdint>

namespace tasktracking {

// The task a run shows while it waits to log in.
inline constexpr int32_t kLoggingInTask = 33205;
inline constexpr int kStopIcon = 16;

// Reports a failed consistency check of the tracker.
void checkFailed(const char* text);

}  // namespace tasktracking
