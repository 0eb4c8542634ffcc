#include "tasks/hvtask.h"

#include "dialogs/hvmsgbox.h"
#include "platform/clock.h"
#include "records/ctsession.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "settings/hvaccess.h"
#include "tasks/hvtaskfile.h"
#include "tasks/instmon.h"
#include "tasks/reaper.h"
#include "tasks/serveradmin.h"

#include <strings.h>

#include <cstdlib>
#include <set>
#include "ui/interaction.h"

HV_IMPLEMENT_DYNAMIC(TaskTrackingClient, BaseTaskTracking)

namespace {
TaskTrackingClient* gTracker = nullptr;
HeadlessTaskDialogs gHeadless;
TaskDialogs* gDialogs = nullptr;
bool (*gConnected)() = nullptr;

constexpr int32_t kLoggingInTask = 33205;
constexpr int kStopIcon = 16;

void checkFailed(const char* text) { assertFailed(HV_CONSISTENCY_CHK, text, __FILE__, __LINE__); }
}  // namespace

std::string getTaskDescText(int32_t taskId) {
    if (taskId == 0) return getProgramName() + " System Menu";
    // The program's own task strings.
    switch (taskId) {
        case 57346:
            return "Migrata";
        case kLoggingInTask:
            return "Logging In";
        default:
            return {};
    }
}

void registerTaskClasses() {
    AfxClassInit(TaskTableElement::GetThisClass());
    AfxClassInit(TaskTrackingServer::GetThisClass());
    registerStatusRecordClasses();
    registerInstMonClasses();
}

TaskTrackingClient* getTaskTracking() { return gTracker; }
void setTaskTracking(TaskTrackingClient* tracker) { gTracker = tracker; }

TaskRunFlags& taskRunFlags() {
    static TaskRunFlags flags;
    return flags;
}

void setServerServiceConnected(bool (*connected)()) { gConnected = connected; }
bool serverServiceConnected() { return gConnected && gConnected(); }

void setTaskDialogs(TaskDialogs* dialogs) { gDialogs = dialogs; }
TaskDialogs& taskDialogs() { return gDialogs ? *gDialogs : gHeadless; }

int HeadlessTaskDialogs::conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t, int,
                                      const void*) {
    ++conflictLists;
    for (int turn = 0;; ++turn) {
        std::unique_ptr<TaskTrackingServer> conflicts(
            tracker.getFilteredTaskTable(0, true, true, false, row, nullptr));
        ++refreshes;
        if (!conflicts || conflicts->getElementCount() == 0) return ui::IDOK;
        if (cancelAfter >= 0 && turn >= cancelAfter) return ui::IDCANCEL;
        platform::clock().sleep(5000);
    }
}

// ---------------------------------------------------------------------------

TaskTrackingClient::TaskTrackingClient(int16_t programId, const void* owner, TaskCommandChannel* channel)
    : m_pChannel(channel), m_programId(programId), m_hOwner(owner) {
    gv->gvExclusiveTask = 0;
    gv->gvProtectedExclusive = 0;
    taskRunFlags().superExclusive = false;
}

TaskTrackingClient::~TaskTrackingClient() {
    if (m_loggedIn && gv->gvInErrorHandler.load() == 0)
        TaskTrackingClient::resetUserByLogin(gv->gvLoginNumber, true);
}

std::string TaskTrackingClient::getTaskDesc(int32_t taskId) {
    std::string text = getTaskDescText(taskId);
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(0, lf);
}

void TaskTrackingClient::addTaskOp(double seconds) {
    ++m_opCount;
    m_opSeconds += seconds;
}

TaskTableElement TaskTrackingClient::loginRow() const {
    TaskTableElement row;
    row.m_systemNo = m_programId;
    row.m_userId = gv->gvUserId;
    row.m_userName = gv->gvUserName;
    row.m_computerName = hvGetComputerName();
    return row;
}

TaskTableElement TaskTrackingClient::waitingRow() const {
    TaskStartRec start;
    start.taskId = kLoggingInTask;
    start.multSingExcl = 'M';
    start.readWrite = 'R';
    return TaskTableElement(start, getTaskDesc(kLoggingInTask), m_programId, gv->gvLoginNumber, gv->gvUserId,
                            gv->gvUserName, m_fastMode);
}

void TaskTrackingClient::refreshOwnRows() {
    TaskTableElement filter;
    filter.m_userNum = gv->gvLoginNumber;
    TaskTrackingServer* own = getFilteredTaskTable(m_programId, false, false, true, filter, nullptr);
    m_pTable.reset(own ? own : new TaskTrackingServer);
}

void TaskTrackingClient::showMessage(const std::string& text, const void* owner) {
    MsgBox(owner, text, kStopIcon, {});
}

void TaskTrackingClient::showRefusal(const std::string& message) {
    showMessage(message.empty() ? std::string("The task table refused the log-in.  Access Denied.") : message,
                m_hOwner);
}

void TaskTrackingClient::initSystemList() {
    bool systems[7];
    systemsFromInstallation(systems);
    setSystems(systems);
}

bool TaskTrackingClient::checkUserAccess() {
    bool allowed = true;
    if (!gv->gvUserId.empty() && m_programId != 0 && m_programId != 18 && m_programId != 20)
        allowed = AccessRights::AnySystemRights(m_programId);
    if (!allowed && m_hOwner)
        showMessage("User has no access rights to this system.  Access Denied.", m_hOwner);
    return allowed;
}

bool TaskTrackingClient::taskRecordWritten() {
    HV_TRACE("TaskTrackingClient::taskRecordWritten");
    if (!checkUserAccess()) return false;
    initSystemList();
    const std::string computer = hvGetComputerName();
    if (gv->gvUserId.empty() && gv->gvUserName.empty() && !computer.empty()) {
        gv->gvUserId = "COMPUTER";
        gv->gvUserName = computer.substr(0, 30);
    }
    TaskTableElement row = loginRow();
    std::string message;
    int result = addNewUser(&row, false, &message);
    if (result == 2) {
        bool cancelled = false;
        result = handleDupUser(&row, m_hOwner, &cancelled, &message, true);
        if (cancelled) return false;
    }
    if (result != 0) {
        // Without a window to wait in, the refusal is said and the log-in ends.
        if (!m_hOwner || (result != 1 && result != 4)) {
            showRefusal(message);
            return false;
        }
        if (handleConversionLogin() == 0) return false;
        if (taskDialogs().conflictList(*this, waitingRow(), m_programId, 0, m_hOwner) == ui::IDCANCEL)
            return false;
        if (addNewUser(&row, true, &message) != 0) {
            showRefusal(message);
            return false;
        }
    }
    gv->gvLoginNumber = row.m_userNum;
    updateNodeName();
    refreshOwnRows();
    return true;
}

bool TaskTrackingClient::loginTaskCheck(bool tolerateDuplicate) {
    TaskTableElement row = loginRow();
    row.m_userNum = gv->gvLoginNumber;
    std::string message;
    int result = updNewUser(&row, false, &message);
    if (result == 2) {
        if (!tolerateDuplicate) {
            bool cancelled = false;
            handleDupUser(&row, m_hOwner, &cancelled, &message, false);
            if (cancelled) return false;
        }
        result = updNewUser(&row, true, &message);
    }
    if (result != 0) {
        showMessage(message, m_hOwner);
        return false;
    }
    refreshOwnRows();
    return true;
}

namespace {
const char kDupUserText[] =
    "Duplicate User IDs were found.  It is strongly recommended that each user log on with a unique User "
    "ID.\n\n"
    "Would you like to reset the User ID?\n\nNote:  Resetting other active users may cause Fatal Errors to "
    "occur "
    "during program execution.";

// The duplicate-user question: true when the user cancelled.
bool askDupUser(const void* owner) {
    const int answer = MsgBoxEx(kDupUserText, 563, "Logon", 1303, 3);
    if (answer == ui::IDYES) taskDialogs().activeUserList(-1, nullptr);
    (void)owner;
    return answer == ui::IDCANCEL;
}
}  // namespace

int TaskTrackingClient::handleDupUser(TaskTableElement* row, const void* owner, bool* cancelled,
                                      std::string* message, bool retry) {
    if (!cancelled || !message) return 0;
    *cancelled = owner ? askDupUser(owner) : false;
    if (!retry) return 0;
    if (*cancelled) return 2;
    return addNewUser(row, true, message);
}

int TaskTrackingClient::handleConversionLogin() {
    HV_TRACE("TaskTrackingClient::handleConversionLogin");
    const TaskTableElement waiting = waitingRow();
    std::unique_ptr<TaskTrackingServer> blockers(
        getFilteredTaskTable(-2, true, true, false, waiting, nullptr));
    if (!blockers) {
        checkFailed("pServer");
        return 1;
    }
    const TaskTableElement* first = blockers->getNextRec(nullptr);
    // The blocker may have gone meanwhile: the wait then ends at once.
    if (!first) return 1;
    const TaskTableElement blocker = *first;
    blockers.reset();
    if (blocker.m_taskId != 57346 || blocker.m_systemNo != 20) return 1;
    // A conversion whose run still holds its login byte is running, not interrupted.
    if (isConversionRunning(blocker)) return 1;
    MsgBoxParms parms(
        MsgBoxParms::OwnDialog,
        "The conversion program was interrupted before completion.  You must restore your data files "
        "from a backup copy and rerun the conversion program.  If a backup copy is not available, or "
        "if the problem continues, call Technical Support.",
        49);
    parms.helpId = 1903;
    parms.ownerWindow = m_hOwner;
    if (MsgBox(parms) == ui::IDCANCEL) return 0;
    appendResetLog(resetUserLine(blocker.m_serverConn, blocker.m_userId, blocker.m_systemNo));
    resetUserByLogin(blocker.m_userNum, true);
    return 1;
}

int TaskTrackingClient::startTask(const TaskStartRec* startRec, bool quiet, const void* owner, bool force,
                                  std::string* message) {
    if (!startRec) {
        checkFailed("_pStartRec");
        return -1;
    }
    TaskTableElement row(*startRec, getTaskDesc(startRec->taskId), m_programId, gv->gvLoginNumber,
                         gv->gvUserId, gv->gvUserName, m_fastMode);
    return startTask(row, quiet, owner, force, message);
}

int TaskTrackingClient::startTask(const TaskTableElement& row, bool quiet, const void* owner, bool force,
                                  std::string* message) {
    const std::string frameName = "TaskTrackingClient::startTask" + fmtTaskStr(row.m_taskId, row.m_taskDesc);
    TraceFrame frame(frameName.c_str());
    if (row.m_userNum == 0) checkFailed("_startTask.m_userNum != 0");
    if (m_improperReset) {
        exitOnImproperReset();
        return 1;
    }
    auto refuse = [&](const char* text, int code) {
        if (!quiet) showMessage(text, owner ? owner : m_hOwner);
        if (message) *message = text;
        return code;
    };
    if (m_atConflictList && !force)
        return refuse("This task cannot be started while waiting at the Conflicting Activities List.", 2);
    if (!owner) owner = m_hOwner;
    const char mode = row.m_multSingExcl;
    if (isLockout(mode)) {
        if (m_lockoutActive) return refuse("This task cannot be started while a lock out task is active.", 2);
    } else {
        if (m_exclusiveActive)
            return refuse("This task cannot be started because an exclusive task is active.", 2);
        if (isExclusive(mode) && (m_multiCount >= 1 || m_singleCount >= 1))
            return refuse("This task cannot be started while other tasks are active.", 3);
    }
    bool handled = false;
    const int result = addRecordToTable(row, quiet, owner, message, &handled);
    if (handled || row.m_checkOnly) return result;
    if (result == 1 || m_improperReset) {
        exitOnImproperReset();
        return 1;
    }
    if (result != 0) return result;
    if (mode == 'F') {
        m_fastMode = true;
        return 0;
    }
    if (isExclusive(mode)) {
        m_exclusiveActive = true;
        gv->gvExclusiveTask = 1;
        gv->gvProtectedExclusive = isProtectedExclusive(mode) ? 1 : 0;
        taskRunFlags().superExclusive = mode == 'O';
    } else if (mode == 'S') {
        ++m_singleCount;
    } else if (mode == 'M') {
        ++m_multiCount;
    } else if (isLockout(mode)) {
        m_lockoutActive = true;
    } else {
        checkFailed("\"multSingExcl\" == \"unknown\"");
    }
    switchDll(row, taskServerAdmin().serverInUse());
    return result;
}

int TaskTrackingClient::addRecordToTable(TaskTableElement row, bool quiet, const void* owner,
                                         std::string* message, bool* handled) {
    if (!handled) {
        printResetToLog();
        return 1;
    }
    std::string text;
    const int result = addTableRec(row, false, &text);
    if (message) *message = text;
    if (result == 1) {
        printResetToLog();
        return 1;
    }
    if (result != 0 && !quiet) {
        const char mode = row.m_multSingExcl;
        if (m_atConflictList || !isExclusive(mode) || isProtectedExclusive(mode)) {
            showMessage(text, owner);
        } else {
            *handled = true;
            return showExclusiveList(row, owner);
        }
    }
    if (result == 0) refreshOwnRows();
    return result;
}

int TaskTrackingClient::showExclusiveList(const TaskTableElement& row, const void* owner) {
    m_atConflictList = true;
    TaskTableElement lockRow(row);
    lockRow.m_readWrite = 'R';
    if (row.m_multSingExcl == 'O') {
        lockRow.m_multSingExcl = 'L';
        std::fill(lockRow.m_interSystem, lockRow.m_interSystem + 6, 0);
    } else {
        lockRow.m_multSingExcl = 'K';
    }
    const bool registered = startTask(lockRow, true, owner, true, nullptr) == 0;
    int answer = ui::IDOK;
    if (registered) answer = taskDialogs().conflictList(*this, row, int16_t(getProgramId()), 1, nullptr);
    std::string message;
    const int result = startTask(row, answer == ui::IDCANCEL, owner, true, &message);
    if (registered) endTask(lockRow.m_taskId, true, lockRow.m_multSingExcl);
    m_atConflictList = false;
    return result;
}

void TaskTrackingClient::endTask(int32_t taskId, bool, char mode) {
    const std::string frameName = "TaskTrackingClient::endTask" + fmtTaskStr(taskId, getTaskDesc(taskId));
    TraceFrame frame(frameName.c_str());
    if (m_improperReset) {
        exitOnImproperReset();
        return;
    }
    TaskStartRec endRec;
    bool lastTask = false;
    const int result = delRecordInTable(&endRec, &lastTask, taskId, mode);
    if (result == 1 || m_improperReset) {
        exitOnImproperReset();
        return;
    }
    if (result != 0) return;
    const char ended = endRec.multSingExcl;
    if (ended == 'M') {
        --m_multiCount;
    } else if (isLockout(ended)) {
        m_lockoutActive = false;
    } else if (ended == 'S') {
        --m_singleCount;
    } else {
        if (!isExclusive(ended)) checkFailed("isExclusive(endStruct.multSingExcl)");
        m_exclusiveActive = false;
        gv->gvExclusiveTask = 0;
        gv->gvProtectedExclusive = 0;
        taskRunFlags().superExclusive = false;
    }
}

int TaskTrackingClient::delRecordInTable(TaskStartRec* endRec, bool* lastTask, int32_t taskId, char mode) {
    if (!endRec || !lastTask) {
        printResetToLog();
        return 1;
    }
    TaskTableElement row = loginRow();
    row.m_userNum = gv->gvLoginNumber;
    row.m_taskId = taskId;
    row.m_multSingExcl = mode;
    delTableRec(&row, false, true, lastTask);
    row.m_serverConn = getMyServerConnection(false);
    const int result = delTableRec(&row, false, false, lastTask);
    if (result == 1) {
        printResetToLog();
        return 1;
    }
    endRec->taskId = row.m_taskId;
    endRec->multSingExcl = row.m_multSingExcl;
    endRec->readWrite = row.m_readWrite;
    std::copy(row.m_interSystem, row.m_interSystem + 6, endRec->interSystem);
    refreshOwnRows();
    return result;
}

bool TaskTrackingClient::isTaskActive(int32_t taskId) { return isUserTaskActive(gv->gvLoginNumber, taskId); }

void TaskTrackingClient::resetUserByLogin(int32_t login, bool force) {
    TaskTableElement row = loginRow();
    row.m_userNum = login;
    const TaskTableElement q = resetUser(row, true, force);
    unblockCtreeFiles(q);
    taskServerAdmin().killServerConnection(int16_t(q.m_serverConn), q.m_userNum);
    resetUser(row, false, force);
}

void TaskTrackingClient::markImproperReset() {
    m_improperReset = true;
    m_resetShown = 1;
}

void TaskTrackingClient::printResetToLog() {
    if (m_improperReset) return;
    m_improperReset = true;
    taskRunFlags().resetByOthers = true;
    if (m_pTable) {
        const std::string when = resetLogDateTime();
        for (const TaskTableElement* r = m_pTable->getNextRec(nullptr); r; r = m_pTable->getNextRec(r)) {
            std::string line = "**System: " + getProgramCode() + when;
            line += fmt("  User %-14s", resetLogUser(r->m_serverConn, gv->gvUserId).c_str());
            line += fmt("  Computer: %-*s", 15, hvGetComputerName().c_str());
            line += "  was reset while in " + getTaskDesc(r->m_taskId) + "\n";
            appendResetLog(line);
        }
    }
    m_pTable = std::make_unique<TaskTrackingServer>();
}

void TaskTrackingClient::exitOnImproperReset() {
    ++m_resetNesting;
    if (m_resetNesting == 0) {
        if (!m_resetShown) {
            m_resetShown = 1;
            MsgBoxParms parms(
                MsgBoxParms::TimedBox,
                "System activity information has been reset.  You will have to exit the program.", kStopIcon);
            MsgBox(parms);
        }
        taskDialogs().postClose(m_hOwner);
    }
    --m_resetNesting;
}

// ---------------------------------------------------------------------------
// The engine switch.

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

// ---------------------------------------------------------------------------
// The server service's table commands.

namespace {
const char kMissing[] = "Missing connection to the director.";
const char kLost[] = "Network connection may have been lost.";
const char kBad[] = "Bad acknowledgement from the director.";
}  // namespace

bool TaskTrackingClient::isUserTaskActive(int32_t login, int32_t taskId) {
    if (!m_pChannel) return false;
    TaskCommand cmd;
    cmd.op = TaskOp::isUserTaskActive;
    cmd.login = login;
    cmd.taskId = taskId;
    const TaskReply reply = m_pChannel->send(cmd);
    return reply.kind == TaskReply::expected && reply.code != 0;
}

void TaskTrackingClient::setSystems(const bool systems[7]) {
    if (!m_pChannel) return;
    TaskCommand cmd;
    cmd.op = TaskOp::setSystems;
    std::copy(systems, systems + 7, cmd.systems);
    m_pChannel->send(cmd);
}

int TaskTrackingClient::addNewUser(TaskTableElement* row, bool allowDuplicate, std::string* message) {
    if (!message) return -1;
    if (!row) {
        *message = "User info not provided.";
        return -1;
    }
    if (!m_pChannel) {
        *message = kMissing;
        return -1;
    }
    TaskCommand cmd;
    cmd.op = TaskOp::addNewUser;
    cmd.row = *row;
    cmd.flag1 = allowDuplicate;
    TaskReply reply = m_pChannel->send(cmd);
    switch (reply.kind) {
        case TaskReply::expected:
            m_loggedIn = true;
            *message = reply.text;
            if (!row->m_prev && !row->m_next) *row = reply.row;
            return reply.code;
        case TaskReply::none:
            *message = kBad;
            return -1;
        default:
            *message = kLost;
            return -1;
    }
}

int TaskTrackingClient::updNewUser(TaskTableElement* row, bool skipChecks, std::string* message) {
    if (!message) return -1;
    if (!m_pChannel) {
        *message = kMissing;
        return -1;
    }
    TaskCommand cmd;
    cmd.op = TaskOp::updNewUser;
    if (row) cmd.row = *row;
    cmd.flag1 = skipChecks;
    TaskReply reply = m_pChannel->send(cmd);
    switch (reply.kind) {
        case TaskReply::expected:
            *message = reply.text;
            return reply.code;
        case TaskReply::none:
            *message = kBad;
            return -1;
        default:
            *message = kLost;
            return -1;
    }
}

TaskTableElement TaskTrackingClient::resetUser(const TaskTableElement& row, bool keep, bool force) {
    if (!m_pChannel) return TaskTableElement();
    TaskCommand cmd;
    cmd.op = TaskOp::resetUser;
    cmd.row = row;
    cmd.flag1 = keep;
    cmd.flag2 = force;
    TaskReply reply = m_pChannel->send(cmd);
    if (reply.kind == TaskReply::expected) return TaskTableElement(reply.row);
    return TaskTableElement();
}

int TaskTrackingClient::addTableRec(const TaskTableElement& row, bool force, std::string* message) {
    TaskOpTimer timer(this);
    if (!m_pChannel) {
        if (message) *message = kMissing;
        return -1;
    }
    TaskCommand cmd;
    cmd.op = TaskOp::addTableRec;
    cmd.row = row;
    cmd.flag1 = force;
    TaskReply reply = m_pChannel->send(cmd);
    std::string text;
    int result = -1;
    switch (reply.kind) {
        case TaskReply::error:
            text = reply.text;
            break;
        case TaskReply::expected:
            text = reply.text;
            result = reply.code;
            break;
        case TaskReply::none:
            text = kBad;
            break;
        default:
            text = kLost;
            break;
    }
    if (message) *message = text;
    return result;
}

int TaskTrackingClient::delTableRec(TaskTableElement* row, bool noMenu, bool dryRun, bool* lastRow) {
    TaskOpTimer timer(this);
    if (!row || !lastRow || !m_pChannel) return -1;
    TaskCommand cmd;
    cmd.op = TaskOp::delTableRec;
    cmd.row = *row;
    cmd.flag1 = noMenu;
    cmd.flag2 = dryRun;
    TaskReply reply = m_pChannel->send(cmd);
    if (reply.kind != TaskReply::expected) return -1;
    *lastRow = reply.flag;
    if (!row->m_prev && !row->m_next) *row = reply.row;
    return reply.code;
}

int TaskTrackingClient::getUserCount(int16_t systemNo) {
    if (!m_pChannel) return 0;
    TaskCommand cmd;
    cmd.op = TaskOp::getUserCount;
    cmd.systemNo = systemNo;
    const TaskReply reply = m_pChannel->send(cmd);
    return reply.kind == TaskReply::expected ? reply.code : 0;
}

int TaskTrackingClient::getUserIDCount(int16_t systemNo, const std::string& userId) {
    if (!m_pChannel) return -1;
    TaskCommand cmd;
    cmd.op = TaskOp::getUserIDCount;
    cmd.systemNo = systemNo;
    cmd.userId = userId;
    const TaskReply reply = m_pChannel->send(cmd);
    switch (reply.kind) {
        case TaskReply::expected:
            return reply.code;
        case TaskReply::other:
            return 0;
        default:
            return -1;
    }
}

bool TaskTrackingClient::isSysTaskActive(int16_t systemNo, int32_t taskId) {
    if (!m_pChannel) return false;
    TaskCommand cmd;
    cmd.op = TaskOp::isSysTaskActive;
    cmd.systemNo = systemNo;
    cmd.taskId = taskId;
    const TaskReply reply = m_pChannel->send(cmd);
    return reply.kind == TaskReply::expected && reply.code != 0;
}

TaskTrackingServer* TaskTrackingClient::getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts,
                                                             bool sameLogin, const TaskTableElement& filter,
                                                             ReaperTable** reaper) {
    if (reaper) *reaper = nullptr;
    TaskOpTimer timer(this);
    if (!m_pChannel) return nullptr;
    TaskCommand cmd;
    cmd.op = TaskOp::getFilteredTaskTable;
    cmd.systemNo = systemNo;
    cmd.flag1 = anyUser;
    cmd.flag2 = conflicts;
    cmd.flag3 = sameLogin;
    cmd.row = filter;
    TaskReply reply = m_pChannel->send(cmd);
    if (reply.kind != TaskReply::expected) return nullptr;
    if (reply.reaper && reaper) *reaper = new ReaperTable(*reply.reaper);
    return reply.table.release();
}

void TaskTrackingClient::changeUserNameID(const TaskTableElement& row) {
    if (!m_pChannel) return;
    TaskCommand cmd;
    cmd.op = TaskOp::changeUserNameID;
    cmd.row = row;
    m_pChannel->send(cmd);
}

// ---------------------------------------------------------------------------
// The wizard's task.

bool beginConversionTask(const void* sheet, TaskCommandChannel* channel) {
    HV_TRACE("beginConversionTask");
    std::unique_ptr<TaskTrackingClient> tracker;
    if (serverServiceConnected())
        tracker = std::make_unique<TaskTrackingClient>(int16_t(20), sheet, channel);
    else
        tracker = std::make_unique<TaskTracking>(int16_t(20), sheet);
    setTaskTracking(tracker.get());
    bool ok = tracker->taskRecordWritten();
    if (ok) {
        TaskStartRec conversion;
        conversion.taskId = 57346;
        conversion.multSingExcl = 'O';
        conversion.readWrite = 'W';
        ok = tracker->startTask(&conversion, false, nullptr, false, nullptr) == 0;
    }
    if (!ok) {
        setTaskTracking(nullptr);
        return false;
    }
    tracker.release();
    return true;
}

void endConversionTask() {
    std::unique_ptr<TaskTrackingClient> tracker(getTaskTracking());
    if (!tracker) return;
    tracker->endTask(57346, true, 0);
    setTaskTracking(nullptr);
}
