#include "network/netregister.h"

#include "network/conman.h"
#include "tasks/hvtask.h"

void registerNetworkClasses() {
    // The task table and the install monitor's records travel with the commands.
    registerTaskClasses();
    registerConnectionClasses();
}
