// The task tracker of a program run: logs the run in to the task table,
// registers each task it starts and removes it when it ends, shows why a task
// may not start, and takes the run out when somebody else has reset it.
// TaskTrackingClient works against the server service's table through
// TaskCommandChannel; TaskTracking works on the shared task file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tasks/hvtaskbase.h"
#include "tasks/hvtaskserver.h"
#include "tasks/reaper.h"

class TaskFileObj;

// ---------------------------------------------------------------------------
// The server service's table commands, as the network layer carries them.

enum class TaskOp {
    isUserTaskActive,
    setSystems,
    addNewUser,
    updNewUser,
    resetUser,
    addTableRec,
    delTableRec,
    getUserCount,
    getUserIDCount,
    isSysTaskActive,
    getFilteredTaskTable,
    changeUserNameID,
};

struct TaskCommand {
    TaskOp op = TaskOp::isUserTaskActive;
    int32_t login = 0;
    int32_t taskId = 0;
    int16_t systemNo = 0;
    std::string userId;
    bool systems[7] = {};
    TaskTableElement row;
    bool flag1 = false;  // allow-duplicate, skip-checks, keep, force, no-menu, any-user
    bool flag2 = false;  // force, dry-run, conflicts-only
    bool flag3 = false;  // same-login
};

struct TaskReply {
    enum Kind {
        expected,  // the operation's own acknowledgement
        nullAck,   // the acknowledgement without a result
        error,     // the error acknowledgement (derived from the null one)
        other,     // a reply of another class
        none,      // no reply came
    };
    Kind kind = none;
    int32_t code = 0;   // result code, count or truth value
    bool flag = false;  // the last-row flag
    std::string text;
    TaskTableElement row;
    std::unique_ptr<TaskTrackingServer> table;
    std::unique_ptr<ReaperTable> reaper;
};

// Sends one command on the task channel and waits for its reply.
class TaskCommandChannel {
public:
    virtual ~TaskCommandChannel() = default;
    virtual TaskReply send(const TaskCommand& command) = 0;
};

// ---------------------------------------------------------------------------
// The dialogs of the task tracking, implemented by the interface layer; the
// headless form refreshes the conflicts every 5 seconds and answers OK once
// none is left, Cancel when scripted to.

class TaskTrackingClient;

class TaskDialogs {
public:
    virtual ~TaskDialogs() = default;
    // The conflicting-activities list for a refused row: IDOK or IDCANCEL.
    virtual int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId,
                             int mode, const void* owner) = 0;
    // The active-user list, where the user may reset other users.
    virtual void activeUserList(int mode, const void* parent) = 0;
    // Asks the owner window to close, on the user-interface thread.
    virtual void postClose(const void* owner) = 0;
};

class HeadlessTaskDialogs : public TaskDialogs {
public:
    int conflictList(TaskTrackingClient& tracker, const TaskTableElement& row, int16_t programId, int mode,
                     const void* owner) override;
    void activeUserList(int, const void*) override { ++activeUserLists; }
    void postClose(const void*) override { ++closeRequests; }

    // Cancel the conflict list after this many refreshes (negative: never).
    int cancelAfter = -1;
    int conflictLists = 0;
    int refreshes = 0;
    int activeUserLists = 0;
    int closeRequests = 0;
};

// Installs the dialogs (not owned); null restores the headless ones.
void setTaskDialogs(TaskDialogs* dialogs);
TaskDialogs& taskDialogs();

// ---------------------------------------------------------------------------

class TaskTrackingClient : public BaseTaskTracking {
    HV_DECLARE_DYNAMIC(TaskTrackingClient)
public:
    TaskTrackingClient(int16_t programId, const void* owner, TaskCommandChannel* channel);
    ~TaskTrackingClient() override;

    static std::string getTaskDesc(int32_t taskId);

    // The table commands.
    bool isCopyActive(const TaskTableElement&) override { return false; }
    bool isUserTaskActive(int32_t login, int32_t taskId) override;
    void setSystems(const bool systems[7]) override;
    int addNewUser(TaskTableElement* row, bool allowDuplicate, std::string* message) override;
    int updNewUser(TaskTableElement* row, bool skipChecks, std::string* message) override;
    TaskTableElement resetUser(const TaskTableElement& row, bool keep, bool force) override;
    int addTableRec(const TaskTableElement& row, bool force, std::string* message) override;
    int delTableRec(TaskTableElement* row, bool noMenu, bool dryRun, bool* lastRow) override;
    int getUserCount(int16_t systemNo) override;
    int getUserIDCount(int16_t systemNo, const std::string& userId) override;
    bool isSysTaskActive(int16_t systemNo, int32_t taskId) override;
    TaskTrackingServer* getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts, bool sameLogin,
                                             const TaskTableElement& filter, ReaperTable** reaper) override;
    void changeUserNameID(const TaskTableElement& row) override;

    virtual int addRecordToTable(TaskTableElement row, bool quiet, const void* owner, std::string* message,
                                 bool* handled);
    virtual int delRecordInTable(TaskStartRec* endRec, bool* lastTask, int32_t taskId, char mode);
    virtual bool taskRecordWritten();
    virtual bool loginTaskCheck(bool tolerateDuplicate);
    virtual int startTask(const TaskStartRec* startRec, bool quiet, const void* owner, bool force,
                          std::string* message);
    virtual int startTask(const TaskTableElement& row, bool quiet, const void* owner, bool force,
                          std::string* message);
    virtual void endTask(int32_t taskId, bool notify, char mode);
    virtual bool isTaskActive(int32_t taskId);
    virtual bool isOtherTaskActive(int16_t, int32_t, std::string*) { return false; }
    virtual void resetUserByLogin(int32_t login, bool force);
    virtual void markImproperReset();

    // Whether the run behind a blocking conversion row is still at work; the
    // server service's table cannot tell, so it never says so.
    virtual bool isConversionRunning(const TaskTableElement&) { return false; }

    void initSystemList();
    // A log-in is blocked: is the blocker an interrupted conversion? 1 go on, 0 give up.
    int handleConversionLogin();
    void printResetToLog();
    int handleDupUser(TaskTableElement* row, const void* owner, bool* cancelled, std::string* message,
                      bool retry);
    int showExclusiveList(const TaskTableElement& row, const void* owner);
    bool checkUserAccess();
    void exitOnImproperReset();
    void addTaskOp(double seconds);

    // The engine switch for a granted row, and the server's stale connections.
    void switchDll(const TaskTableElement& row, bool serverInUse);
    void unblockCtreeFiles(const TaskTableElement& row);
    void checkServerSync();

    TaskTrackingServer* table() const { return m_pTable.get(); }
    bool loggedIn() const { return m_loggedIn; }
    bool improperReset() const { return m_improperReset; }
    bool exclusiveActive() const { return m_exclusiveActive; }
    bool lockoutActive() const { return m_lockoutActive; }
    bool fastMode() const { return m_fastMode; }
    int32_t multiCount() const { return m_multiCount; }
    int32_t singleCount() const { return m_singleCount; }
    int32_t opCount() const { return m_opCount; }
    int16_t programId() const { return m_programId; }

protected:
    TaskTableElement loginRow() const;
    TaskTableElement waitingRow() const;
    // Replaces the copy of the run's own rows.
    void refreshOwnRows();
    void showMessage(const std::string& text, const void* owner);
    // A refused log-in is always said, with or without an owner window.
    void showRefusal(const std::string& message);

    bool m_loggedIn = false;
    TaskCommandChannel* m_pChannel;
    std::unique_ptr<TaskTrackingServer> m_pTable;
    int16_t m_programId;
    const void* m_hOwner;
    bool m_atConflictList = false;
    bool m_lockoutActive = false;
    bool m_exclusiveActive = false;
    int32_t m_multiCount = 0;
    int32_t m_singleCount = 0;
    bool m_improperReset = false;
    int32_t m_resetNesting = -1;
    int32_t m_resetShown = 0;
    bool m_fastMode = false;
    double m_opSeconds = 0;
    int32_t m_opCount = 0;
};

class TaskTracking : public TaskTrackingClient {
    HV_DECLARE_DYNAMIC(TaskTracking)
public:
    TaskTracking(int16_t programId, const void* owner);
    ~TaskTracking() override;

    bool isCopyActive(const TaskTableElement& row) override;
    bool isUserTaskActive(int32_t login, int32_t taskId) override;
    int getUserCount(int16_t) override { return 0; }
    int getUserIDCount(int16_t systemNo, const std::string& userId) override;
    bool isSysTaskActive(int16_t systemNo, int32_t taskId) override;
    TaskTrackingServer* getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts, bool sameLogin,
                                             const TaskTableElement& filter, ReaperTable** reaper) override;
    void changeUserNameID(const TaskTableElement& row) override;

    int addRecordToTable(TaskTableElement row, bool quiet, const void* owner, std::string* message,
                         bool* handled) override;
    int delRecordInTable(TaskStartRec* endRec, bool* lastTask, int32_t taskId, char mode) override;
    bool taskRecordWritten() override;
    bool loginTaskCheck(bool tolerateDuplicate) override;
    bool isTaskActive(int32_t taskId) override;
    bool isOtherTaskActive(int16_t systemNo, int32_t taskId, std::string* message) override;
    void resetUserByLogin(int32_t login, bool force) override;

    // A run of this machine holds its login byte while it lives.
    bool isConversionRunning(const TaskTableElement& row) override;

    int handleDupUser(int16_t programId, const void* owner, TaskFileObj* taskFile, bool* cancelled,
                      std::string* message, bool retry);
    void checkReset(TaskFileObj* taskFile);
};

// The process's tracker while the wizard holds one.
TaskTrackingClient* getTaskTracking();
void setTaskTracking(TaskTrackingClient* tracker);

// The process's task flags beside those of the globals record.
struct TaskRunFlags {
    bool superExclusive = false;  // the running task is 'O'
    bool resetByOthers = false;   // the run's rows were removed by somebody else
};
TaskRunFlags& taskRunFlags();

// Whether a tracker of the server service is used: exactly when the
// install-monitor client is connected, so that all programs share one table.
// The program's start-up installs the answer; none means no server service.
void setServerServiceConnected(std::function<bool()> connected);
bool serverServiceConnected();

// Enters the task classes in the class register.
void registerTaskClasses();

// The wizard's task: creates the process's tracker (the server service's when
// the install-monitor client is connected, so that every program shares one
// table; else the local one), logs the run in and starts the conversion task
// 57346 super-exclusively. False when either fails; the tracker is gone then.
bool beginConversionTask(const void* sheet, TaskCommandChannel* channel);
// Ends the conversion task and deletes the tracker.
void endConversionTask();
