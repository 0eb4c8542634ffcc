// The billing system's per-thread record: whether the current user's access
// is restricted to some timekeepers, and which (up to 20 timekeeper numbers).
// Each thread has its own, all zero until the billing module fills it: with
// the switch off every timekeeper is allowed.
#pragma once

#include <cstdint>

struct GlobalVarsThreadWB {
    int32_t tkprAccessSw = 0;  // 0: no restriction
    int16_t tkprAccessList[20] = {};
};

// The calling thread's record, made zero on the thread's first call.
GlobalVarsThreadWB* getGlobalVarsThreadWB();
