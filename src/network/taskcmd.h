// The task table's commands and acknowledgements as they travel on the task
// channel: each table operation of a tracker goes to the server service as one
// command object carrying the operation's arguments, and the service answers
// with one acknowledgement that repeats the command's number and carries the
// operation's results. The serving side runs the commands; here they only
// travel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/hvobject.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskrow.h"
#include "tasks/hvtaskserver.h"
#include "tasks/instmon.h"
#include "tasks/reaper.h"

class BaseTaskTrackMessageObj : public HvObject {
    HV_DECLARE_SERIAL(BaseTaskTrackMessageObj)
public:
    void Serialize(HvArchive& ar) override;

    int32_t msgId = -1;  // -1 in an object made for loading
};

class TaskCmd : public BaseTaskTrackMessageObj {
    HV_DECLARE_SERIAL(TaskCmd)
public:
    // Runs on the serving side; nothing here.
    virtual void execute(HvObject*) {}
    virtual bool execCmd() { return true; }

    // The number the next command built with its fields takes, from 1.
    static int32_t peekNextMsgId();
    static void restartNumbering(int32_t next);

    // The serving side's own members; they stay as made and never travel.
    int32_t sourceNo = -1;
    InstallationId installationId;
    int32_t spare = 0;

    TaskCmd() = default;

protected:
    // A command being sent: the next number of the process.
    struct Numbered {};
    explicit TaskCmd(Numbered);
};

class TaskCmd_GetFilteredTaskTable : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_GetFilteredTaskTable)
public:
    TaskCmd_GetFilteredTaskTable() = default;
    TaskCmd_GetFilteredTaskTable(int32_t systemNo, bool anyUser, bool conflictsOnly, bool sameLogin,
                                 const TaskTableElement& row);
    void Serialize(HvArchive& ar) override;

    int32_t systemNo = -1;
    bool anyUser = false;
    bool conflictsOnly = false;
    bool sameLogin = false;
    TaskTableElement row;
};

class TaskCmd_ChangeUserNameID : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_ChangeUserNameID)
public:
    TaskCmd_ChangeUserNameID() = default;
    explicit TaskCmd_ChangeUserNameID(const TaskTableElement& row);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
};

class TaskCmd_AddNewUser : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_AddNewUser)
public:
    TaskCmd_AddNewUser() = default;
    TaskCmd_AddNewUser(const TaskTableElement& row, bool allowDuplicate, const std::string& text);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    bool allowDuplicate = false;
    std::string text;
};

class TaskCmd_UpdNewUser : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_UpdNewUser)
public:
    TaskCmd_UpdNewUser() = default;
    TaskCmd_UpdNewUser(const TaskTableElement& row, bool skipChecks, const std::string& text);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    bool skipChecks = false;
    std::string text;
};

class TaskCmd_ResetUser : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_ResetUser)
public:
    TaskCmd_ResetUser() = default;
    TaskCmd_ResetUser(const TaskTableElement& row, bool keep, bool force);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    bool keep = false;
    bool force = false;
};

class TaskCmd_SetSystems : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_SetSystems)
public:
    TaskCmd_SetSystems() = default;
    explicit TaskCmd_SetSystems(const bool systems[7]);
    void Serialize(HvArchive& ar) override;

    bool systems[7] = {};
};

class TaskCmd_IsTaskActive : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_IsTaskActive)
public:
    TaskCmd_IsTaskActive() = default;
    TaskCmd_IsTaskActive(int32_t loginNo, int32_t taskId);
    void Serialize(HvArchive& ar) override;

    int32_t loginNo = 0;
    int32_t taskId = 0;
};

class TaskCmd_IsSysTaskActive : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_IsSysTaskActive)
public:
    TaskCmd_IsSysTaskActive() = default;
    TaskCmd_IsSysTaskActive(int16_t systemNo, int32_t taskId);
    void Serialize(HvArchive& ar) override;

    int16_t systemNo = -1;
    int32_t taskId = 0;  // 0: any task of the system
};

class TaskCmd_AddTableRec : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_AddTableRec)
public:
    TaskCmd_AddTableRec() = default;
    TaskCmd_AddTableRec(const TaskTableElement& row, bool force);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    bool force = false;
};

class TaskCmd_DelTableRec : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_DelTableRec)
public:
    TaskCmd_DelTableRec() = default;
    TaskCmd_DelTableRec(const TaskTableElement& row, bool noMenu, bool dryRun);
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    bool noMenu = false;
    bool dryRun = false;
};

class TaskCmd_GetUserCount : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_GetUserCount)
public:
    TaskCmd_GetUserCount() = default;
    explicit TaskCmd_GetUserCount(int16_t systemNo);
    void Serialize(HvArchive& ar) override;

    int16_t systemNo = -1;
};

class TaskCmd_GetIDCount : public TaskCmd {
    HV_DECLARE_SERIAL(TaskCmd_GetIDCount)
public:
    TaskCmd_GetIDCount() = default;
    TaskCmd_GetIDCount(int16_t systemNo, const std::string& userId);
    void Serialize(HvArchive& ar) override;

    int16_t systemNo = -1;
    std::string userId;
};

// ---------------------------------------------------------------------------
// Acknowledgements.

class TaskCmdAck : public BaseTaskTrackMessageObj {
    HV_DECLARE_SERIAL(TaskCmdAck)
};

// No result: the service had none, or task tracking is not available.
class NullTaskCmdAck : public TaskCmdAck {
    HV_DECLARE_SERIAL(NullTaskCmdAck)
};

// No result, with the service's error text.
class TaskCmdError : public NullTaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdError)
public:
    void Serialize(HvArchive& ar) override;

    std::string text;
};

class TaskCmdAck_TaskTrackingServerPtr : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_TaskTrackingServerPtr)
public:
    TaskCmdAck_TaskTrackingServerPtr() = default;
    ~TaskCmdAck_TaskTrackingServerPtr() override;
    TaskCmdAck_TaskTrackingServerPtr(const TaskCmdAck_TaskTrackingServerPtr&) = delete;
    TaskCmdAck_TaskTrackingServerPtr& operator=(const TaskCmdAck_TaskTrackingServerPtr&) = delete;
    void Serialize(HvArchive& ar) override;

    // The table passes to whoever takes it; one nobody took goes with the
    // acknowledgement.
    std::unique_ptr<TaskTrackingServer> takeTable() {
        return std::unique_ptr<TaskTrackingServer>(table.release());
    }

    std::unique_ptr<TaskTrackingServer> table;
    std::unique_ptr<ReaperTable> reaper;
};

class TaskCmdAck_AddUpdNewUser : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_AddUpdNewUser)
public:
    void Serialize(HvArchive& ar) override;

    int32_t result = 0;
    std::string text;
    TaskTableElement row;
};

class TaskCmdAck_ResetUser : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_ResetUser)
public:
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
};

class TaskCmdAck_Bool : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_Bool)
public:
    void Serialize(HvArchive& ar) override;

    bool value = false;
};

class TaskCmdAck_AddTableRec : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_AddTableRec)
public:
    void Serialize(HvArchive& ar) override;

    int32_t result = 0;
    std::string text;
};

class TaskCmdAck_DelTableRec : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_DelTableRec)
public:
    void Serialize(HvArchive& ar) override;

    TaskTableElement row;
    int32_t result = 0;
    bool lastRow = false;
};

class TaskCmdAck_GetInt : public TaskCmdAck {
    HV_DECLARE_SERIAL(TaskCmdAck_GetInt)
public:
    void Serialize(HvArchive& ar) override;

    int32_t value = 0;
};

// ---------------------------------------------------------------------------
// Between the tracker's table operations and the objects on the channel.

// The command of a table operation, numbered.
std::unique_ptr<TaskCmd> makeTaskCmd(const TaskCommand& command);
// The acknowledgement class that answers an operation (TaskCmdAck where any
// acknowledgement will do).
const HvRuntimeClass* expectedAckClass(TaskOp op);
// The reply that an acknowledgement (or none) gives the operation: its kind
// by class and what it carries.
TaskReply readTaskReply(TaskOp op, std::unique_ptr<HvObject> ack);

void registerTaskCmdClasses();
