// The task tracker's commands to the server service's task table, and their replies.
#include "tasks/hvtask.h"

#include "tasks/hvtaskfile.h"

namespace {
// Texts for a command that brought no usable result. They reach the caller through its message
// string together with -1; commands without such a parameter show failure by their return value
// alone.
const char kMissing[] = "Missing connection to the director.";
const char kLost[] = "Network connection may have been lost.";
const char kBad[] = "Bad acknowledgement from the director.";
}  // namespace

// False also covers a missing channel and an unexpected reply, so it does not prove that the task
// is inactive.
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
    // The parameter is really a pointer, so its length is not checked here: the caller must pass
    // seven flags.
    std::copy(systems, systems + 7, cmd.systems);
    // The reply is dropped, so a caller does not learn whether the list arrived.
    m_pChannel->send(cmd);
}

// A null message is refused before anything is sent, since the reason for a refusal would have
// nowhere to go. Otherwise the result is the server's code, which taskRecordWritten reads as 0 for
// accepted, 2 for a duplicate user, and 1 or 4 for a log-in that may wait.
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
            // Set on any acknowledged reply, whatever its code. The destructor tests this flag to
            // decide whether the login has to be reset.
            m_loggedIn = true;
            *message = reply.text;
            // A row linked to neighbours in a list is left as it was. A free-standing one takes
            // the server's version, which is how taskRecordWritten gets its login number.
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

// Unlike addNewUser, this accepts a null row and sends a default one in its place. It neither
// writes the server's row back nor touches the logged-in flag.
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

// Failure has no code of its own: a missing channel or an unexpected reply gives a default-built
// row.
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
    // Starts as a failure, so only the expected reply can replace it with the server's code.
    int result = -1;
    switch (reply.kind) {
        // An error acknowledgement brings its own explanation, which is passed on in place of a
        // fixed text; the result stays -1.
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
    // The message is optional here. The text is collected locally first, so a null pointer changes
    // nothing about the result.
    if (message) *message = text;
    return result;
}

// Both pointers are required. On -1 neither the row nor the last-row flag has been written, so the
// caller must not read lastRow without checking the result.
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
    // The same rule as in addNewUser: a row linked into a list is not overwritten.
    if (!row->m_prev && !row->m_next) *row = reply.row;
    return reply.code;
}

// Failure gives 0, the same as a table without users; getUserIDCount keeps the two apart.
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
        // A reply of another class is read as a count of zero, while the null and error
        // acknowledgements and a missing reply give -1. An expected reply with code 3 gives 3.
        case TaskReply::other:
            return 0;
        default:
            return -1;
    }
}

// As with isUserTaskActive, a failed command looks the same as an inactive task.
bool TaskTrackingClient::isSysTaskActive(int16_t systemNo, int32_t taskId) {
    if (!m_pChannel) return false;
    TaskCommand cmd;
    cmd.op = TaskOp::isSysTaskActive;
    cmd.systemNo = systemNo;
    cmd.taskId = taskId;
    const TaskReply reply = m_pChannel->send(cmd);
    return reply.kind == TaskReply::expected && reply.code != 0;
}

// The caller owns both the returned table and the reaper table and must delete them. Null means
// that no table came, which is different from a table without rows.
TaskTrackingServer* TaskTrackingClient::getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts,
                                                             bool sameLogin, const TaskTableElement& filter,
                                                             ReaperTable** reaper) {
    // Cleared before the first exit, so the caller never reads an unset pointer after a failure.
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
    // The reply deletes its own reaper table on return, so the caller gets a separate copy, made
    // only when it asked for one.
    if (reply.reaper && reaper) *reaper = new ReaperTable(*reply.reaper);
    // Released from the reply, which would otherwise delete the table on return. It can be null
    // even in an expected reply.
    return reply.table.release();
}

// Nothing is reported back: a missing channel and a failed reply both pass silently.
void TaskTrackingClient::changeUserNameID(const TaskTableElement& row) {
    if (!m_pChannel) return;
    TaskCommand cmd;
    cmd.op = TaskOp::changeUserNameID;
    cmd.row = row;
    m_pChannel->send(cmd);
}
