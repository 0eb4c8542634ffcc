#include "network/netregister.h"

#include "network/channelmsg.h"
#include "network/workerbee.h"
#include "tasks/hvtask.h"

void registerNetworkClasses() {
    // The task table and the install monitor's records travel with the commands.
    registerTaskClasses();
    registerChannelMsgClasses();
    registerWorkerBeeClasses();
}
