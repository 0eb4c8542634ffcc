// The task tracker's engine switch: single-user engine for exclusive tasks, the server's connections synced.
#include "tasks/hvtask.h"

#include <strings.h>

#include <cstdlib>
#include <set>

#include "dialogs/waitdlg.h"
#include "platform/clock.h"
#include "records/ctsession.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "tasks/hvtask_internal.h"
#include "tasks/hvtaskfile.h"
#include "tasks/serveradmin.h"

using namespace tasktracking;

void TaskTrackingClient::switchDll(const TaskTableElement& row, bool serverInUse) {
    if (isLockout(row.m_multSingExcl)) return;
    const bool single = row.m_multSingExcl == 'E' || row.m_multSingExcl == 'O';
    if (gv->gvEngineMode == 2 && single) {
        if (serverInUse) {
            checkServerSync();
            blockServerFileList(row, true);
        }
        closeDatabase(false, false);
        initializeDatabase(false);
    } else if (gv->gvEngineMode == 1 && !single) {
        closeDatabase(false, false);
        initializeDatabase(true);
        if (serverInUse) blockServerFileList(row, false);
    }
}

void TaskTrackingClient::unblockCtreeFiles(const TaskTableElement& row) {
    if (row.m_multSingExcl == 'E' || row.m_multSingExcl == 'O') blockServerFileList(row, false);
}

void TaskTrackingClient::checkServerSync() {
    TaskServerAdmin& admin = taskServerAdmin();
    if (!admin.serverInUse()) return;
    HV_TRACE("TaskTrackingClient::checkServerSync");
    // The user sees the wait after 10 seconds and may give it up; it ends by
    // itself after 60. While a fatal error is handled it never shows and ends
    // after 10 seconds.
    const bool inError = gv->gvInErrorHandler.load() != 0;
    WaitDlgParms parms(getProgramName() + " is attempting to synchronize the task tracking system.", true);
    parms.logText = "An unexpectedly long delay synchronizing the HVI Davarore and HVI Server has occurred.";
    parms.showDelay = inError ? -1 : 10;
    parms.timeOut = inError ? 10 : 60;
    // The wait takes a turn after every connection number, up to 8190 a pass:
    // a pass sleep of its own would stretch one pass past the time-out and
    // leave the later connections unlooked at. The passes pace themselves.
    parms.interval = 0;
    WaitDlg wait(parms);
    std::set<int16_t> handled;
    TaskTrackingClient* tracker = getTaskTracking() ? getTaskTracking() : this;
    bool again = false;
    do {
        again = false;
        const int count = admin.connectionCount();
        std::unique_ptr<TaskTrackingServer> tasks(
            tracker->getFilteredTaskTable(0, true, false, false, TaskTableElement(), nullptr));
        if (!tasks) {
            checkFailed("pTasks");
            return;
        }
        int seen = 0;
        for (int conn = 3; conn <= 8192 && seen < count + 1; ++conn) {
            ServerConnectionInfo info;
            if (admin.connectionInfo(int16_t(conn), &info) && info.inUse && !info.userName.empty()) {
                ++seen;
                const size_t bar = info.nodeName.find('|');
                if (handled.count(int16_t(conn))) {
                    again = true;
                } else if (bar == std::string::npos) {
                    const bool sql = strncasecmp(info.nodeName.c_str(), "SQL:", 4) == 0;
                    if (sql || (info.nodeName.empty() && equalsNoCase(info.userName, "Guest"))) {
                        if (!admin.dropConnection(int16_t(conn))) again = true;
                        handled.insert(int16_t(conn));
                    }
                } else {
                    const int32_t login = std::atoi(info.nodeName.substr(0, bar).c_str());
                    if (!tasks->isLoginInTable(login)) {
                        again = true;
                        admin.killServerConnection(int16_t(conn), login);
                        handled.insert(int16_t(conn));
                    }
                }
            }
            if (wait.sleep()) break;
        }
        if (again) platform::clock().sleep(100);
    } while (again && !wait.cancelled());
}
