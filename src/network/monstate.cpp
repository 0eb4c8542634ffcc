/*
 * Serializes the node state and the failure record of the live-backup monitor and enters them in
 * the class register together with the events, which have no data to write.
 */
#include "network/monstate.h"

#include "network/netarchive.h"
#include "platform/clock.h"
#include "runtime/archive.h"

#define MONSTATE_SERIAL(cls) HV_IMPLEMENT_RUNTIMECLASS(cls, HvObject, 1, hvCreatorFor<cls>())

MONSTATE_SERIAL(SasMonitorNodeState)
MONSTATE_SERIAL(SasFailureNode)
MONSTATE_SERIAL(SMTM_Connected)
MONSTATE_SERIAL(SMTM_Close)
MONSTATE_SERIAL(SMTM_ProcSignal)
MONSTATE_SERIAL(SMTM_TestMode)
MONSTATE_SERIAL(SMTM_TestAckPass)
MONSTATE_SERIAL(SMTM_TestAckFail)
MONSTATE_SERIAL(SMTM_TimerTick)

void registerMonitorStateClasses() {
    for (const HvRuntimeClass* cls :
         {SasMonitorNodeState::GetThisClass(), SasFailureNode::GetThisClass(), SMTM_Connected::GetThisClass(),
          SMTM_Close::GetThisClass(), SMTM_ProcSignal::GetThisClass(), SMTM_TestMode::GetThisClass(),
          SMTM_TestAckPass::GetThisClass(), SMTM_TestAckFail::GetThisClass(), SMTM_TimerTick::GetThisClass()})
        AfxClassInit(cls);
}

using netarchive::field;

// The clock is read once, so both times are equal; time2 can copy time1 because time1 is declared
// first and so initialised first.
SasMonitorNodeState::SasMonitorNodeState() : time1(platform::clock().unixTime()), time2(time1) {}

void SasMonitorNodeState::Serialize(HvArchive& ar) {
    // num1 is the fourth value on the wire, not the first.
    field(ar, num2);
    field(ar, num3);
    field(ar, num4);
    field(ar, num1);
    field(ar, num5);
    netarchive::time(ar, time1);
    netarchive::time(ar, time2);
}

void SasFailureNode::Serialize(HvArchive& ar) {
    field(ar, num1);
    field(ar, num2);
    netarchive::time(ar, time);
}
