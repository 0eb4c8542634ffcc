/*
 * Calls the registration function of each network module and of the task classes, so that one call
 * makes them all known to the class register.
 */
#include "network/netregister.h"

#include "network/broadcast.h"
#include "network/channelmsg.h"
#include "network/cmdline.h"
#include "network/conman.h"
#include "network/instmsg.h"
#include "network/monmsgs.h"
#include "network/monstate.h"
#include "network/netprocs.h"
#include "network/taskcmd.h"
#include "network/workerbee.h"
#include "network/zvconfig.h"
#include "network/zvprogress.h"
#include "tasks/hvtask.h"

// A new travelling class belongs in its own module's function; only a new module needs a line
// here.
void registerNetworkClasses() {
    // The task table and the install monitor's records travel with the commands.
    registerTaskClasses();
    registerChannelMsgClasses();
    registerCmdLineClasses();
    registerBroadcastClasses();
    registerNetProcClasses();
    registerTaskCmdClasses();
    registerZVProgressClasses();
    registerZvConfigClasses();
    registerWorkerBeeClasses();
    registerConnectionClasses();
    registerMonitorMsgClasses();
    registerMonitorStateClasses();
    registerInstantMessageClasses();
}
