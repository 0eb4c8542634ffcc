// The server service's monitor of the installation's live-backup nodes: the
// state of one node, a failure record and the monitor's events. The monitor
// runs in the service; this program only reads these when they arrive.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class SasMonitorNodeState : public HvObject {
    HV_DECLARE_SERIAL(SasMonitorNodeState)
public:
    SasMonitorNodeState();
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0;
    int32_t num2 = 0;
    int32_t num3 = -1;
    int32_t num4 = 0;
    int32_t num5 = 0;
    int64_t time1 = 0;  // now when built
    int64_t time2 = 0;  // the same moment
};

class SasFailureNode : public HvObject {
    HV_DECLARE_SERIAL(SasFailureNode)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0;
    int32_t num2 = 0;
    int64_t time = 0;
};

// The events: the class name alone carries each one.
class SMTM_Connected : public HvObject {
    HV_DECLARE_SERIAL(SMTM_Connected)
public:
    void Serialize(HvArchive&) override {}

    // Kept by the service for itself; never sent.
    std::string text1;
    std::string text2;
};

#define MONSTATE_EVENT(cls)                    \
    class cls : public HvObject {              \
        HV_DECLARE_SERIAL(cls)                 \
    public:                                    \
        void Serialize(HvArchive&) override {} \
    };

MONSTATE_EVENT(SMTM_Close)
MONSTATE_EVENT(SMTM_ProcSignal)
MONSTATE_EVENT(SMTM_TestMode)
MONSTATE_EVENT(SMTM_TestAckPass)
MONSTATE_EVENT(SMTM_TestAckFail)
MONSTATE_EVENT(SMTM_TimerTick)

#undef MONSTATE_EVENT

// Enters the node monitor's records and events in the class register.
void registerMonitorStateClasses();
