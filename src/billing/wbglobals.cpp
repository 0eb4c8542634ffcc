#include "billing/wbglobals.h"

GlobalVarsThreadWB* getGlobalVarsThreadWB() {
    thread_local GlobalVarsThreadWB record;
    return &record;
}
