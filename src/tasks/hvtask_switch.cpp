// The task tracker's engine switch: single-user engine for exclusive tasks, the server's connections synced.
#include "tasks/hvtask.h"

#include <strings.h>

#include <cstdlib>
#include <set>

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
    // The wait gives up after 60 seconds (10 while a fatal error is handled).
    const uint64_t limit = gv->gvInErrorHandler.load() ? 10000 : 60000;
    const uint64_t start = platform::clock().tickCount64();
    auto timedOut = [&] { return platform::clock().tickCount64() - start >= limit; };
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
            if (timedOut()) return;
        }
        if (again) platform::clock().sleep(100);
    } while (again && !timedOut());
}
