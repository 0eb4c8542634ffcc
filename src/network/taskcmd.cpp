/*
 * Gives the task commands and acknowledgements their wire form and converts them from and to the
 * tracker's own TaskCommand and TaskReply. makeTaskCmd builds a command, whose constructor draws
 * the next number from one counter shared by the process; its Serialize then writes the number
 * followed by the arguments. An arriving object starts from its default constructor and is filled
 * by the same Serialize, so the order and width of the fields are the format both sides must
 * share. readTaskReply sorts an acknowledgement by class and copies out its results.
 */
#include "network/taskcmd.h"

#include <algorithm>
#include <atomic>

#include "network/netarchive.h"
#include "runtime/archive.h"

#define TASKCMD_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

TASKCMD_SERIAL(BaseTaskTrackMessageObj, HvObject)
TASKCMD_SERIAL(TaskCmd, BaseTaskTrackMessageObj)
TASKCMD_SERIAL(TaskCmd_GetFilteredTaskTable, TaskCmd)
TASKCMD_SERIAL(TaskCmd_ChangeUserNameID, TaskCmd)
TASKCMD_SERIAL(TaskCmd_AddNewUser, TaskCmd)
TASKCMD_SERIAL(TaskCmd_UpdNewUser, TaskCmd)
TASKCMD_SERIAL(TaskCmd_ResetUser, TaskCmd)
TASKCMD_SERIAL(TaskCmd_SetSystems, TaskCmd)
TASKCMD_SERIAL(TaskCmd_IsTaskActive, TaskCmd)
TASKCMD_SERIAL(TaskCmd_IsSysTaskActive, TaskCmd)
TASKCMD_SERIAL(TaskCmd_AddTableRec, TaskCmd)
TASKCMD_SERIAL(TaskCmd_DelTableRec, TaskCmd)
TASKCMD_SERIAL(TaskCmd_GetUserCount, TaskCmd)
TASKCMD_SERIAL(TaskCmd_GetIDCount, TaskCmd)
TASKCMD_SERIAL(TaskCmdAck, BaseTaskTrackMessageObj)
TASKCMD_SERIAL(NullTaskCmdAck, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdError, NullTaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_TaskTrackingServerPtr, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_AddUpdNewUser, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_ResetUser, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_Bool, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_AddTableRec, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_DelTableRec, TaskCmdAck)
TASKCMD_SERIAL(TaskCmdAck_GetInt, TaskCmdAck)

void registerTaskCmdClasses() {
    // The list names the same classes as the TASKCMD_SERIAL lines above; a new command or
    // acknowledgement has to be entered in both.
    for (const HvRuntimeClass* cls : {
             BaseTaskTrackMessageObj::GetThisClass(),
             TaskCmd::GetThisClass(),
             TaskCmd_GetFilteredTaskTable::GetThisClass(),
             TaskCmd_ChangeUserNameID::GetThisClass(),
             TaskCmd_AddNewUser::GetThisClass(),
             TaskCmd_UpdNewUser::GetThisClass(),
             TaskCmd_ResetUser::GetThisClass(),
             TaskCmd_SetSystems::GetThisClass(),
             TaskCmd_IsTaskActive::GetThisClass(),
             TaskCmd_IsSysTaskActive::GetThisClass(),
             TaskCmd_AddTableRec::GetThisClass(),
             TaskCmd_DelTableRec::GetThisClass(),
             TaskCmd_GetUserCount::GetThisClass(),
             TaskCmd_GetIDCount::GetThisClass(),
             TaskCmdAck::GetThisClass(),
             NullTaskCmdAck::GetThisClass(),
             TaskCmdError::GetThisClass(),
             TaskCmdAck_TaskTrackingServerPtr::GetThisClass(),
             TaskCmdAck_AddUpdNewUser::GetThisClass(),
             TaskCmdAck_ResetUser::GetThisClass(),
             TaskCmdAck_Bool::GetThisClass(),
             TaskCmdAck_AddTableRec::GetThisClass(),
             TaskCmdAck_DelTableRec::GetThisClass(),
             TaskCmdAck_GetInt::GetThisClass(),
         })
        AfxClassInit(cls);
}

using netarchive::field;
using netarchive::flag;
using netarchive::FlagRead;
using netarchive::word;

namespace {
// Atomic, so that commands built on different threads at once still get different numbers.
std::atomic<int32_t> g_nextMsgId{1};
}  // namespace

// Only a look: another thread may take this number before the caller builds its command.
int32_t TaskCmd::peekNextMsgId() { return g_nextMsgId.load(); }

// Going back to the number of a command still awaiting its answer would give two commands one
// number, and TaskMsgFilter compares nothing else but the class.
void TaskCmd::restartNumbering(int32_t next) { g_nextMsgId.store(next); }

// fetch_add returns the value before the increment: with the counter at 1 this command gets 1 and
// the next one 2. The Numbered tag keeps this apart from the default constructor, which leaves
// msgId at -1 and uses up no number.
TaskCmd::TaskCmd(Numbered) { msgId = g_nextMsgId.fetch_add(1); }

// The overrides below call their base first, so the number leads each message, and the same call
// stores or loads depending on the archive's direction. A class without its own override, such as
// NullTaskCmdAck, travels as the number alone.
void BaseTaskTrackMessageObj::Serialize(HvArchive& ar) { field(ar, msgId); }

// ---------------------------------------------------------------------------

TaskCmd_GetFilteredTaskTable::TaskCmd_GetFilteredTaskTable(int32_t s, bool any, bool conflicts, bool same,
                                                           const TaskTableElement& r)
    : TaskCmd(Numbered{}), systemNo(s), anyUser(any), conflictsOnly(conflicts), sameLogin(same), row(r) {}

void TaskCmd_GetFilteredTaskTable::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    // The system number is 32 bits wide here and goes through field; the commands that hold it in
    // 16 bits use word, so the two forms are not interchangeable.
    field(ar, systemNo);
    flag(ar, anyUser);
    flag(ar, conflictsOnly);
    flag(ar, sameLogin);
    row.Serialize(ar);
}

TaskCmd_ChangeUserNameID::TaskCmd_ChangeUserNameID(const TaskTableElement& r) : TaskCmd(Numbered{}), row(r) {}

void TaskCmd_ChangeUserNameID::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
}

TaskCmd_AddNewUser::TaskCmd_AddNewUser(const TaskTableElement& r, bool allow, const std::string& t)
    : TaskCmd(Numbered{}), row(r), allowDuplicate(allow), text(t) {}

void TaskCmd_AddNewUser::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
    flag(ar, allowDuplicate, FlagRead::onlyOne);
    field(ar, text);
}

TaskCmd_UpdNewUser::TaskCmd_UpdNewUser(const TaskTableElement& r, bool skip, const std::string& t)
    : TaskCmd(Numbered{}), row(r), skipChecks(skip), text(t) {}

void TaskCmd_UpdNewUser::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
    flag(ar, skipChecks);
    field(ar, text);
}

TaskCmd_ResetUser::TaskCmd_ResetUser(const TaskTableElement& r, bool k, bool f)
    : TaskCmd(Numbered{}), row(r), keep(k), force(f) {}

void TaskCmd_ResetUser::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
    // The flags travel with force first, though the constructor takes keep first. For keep true
    // and force false, the row is followed by false, then true.
    flag(ar, force);
    flag(ar, keep);
}

TaskCmd_SetSystems::TaskCmd_SetSystems(const bool s[7]) : TaskCmd(Numbered{}) {
    // The parameter is a plain pointer despite its [7], so the caller must supply seven values; a
    // shorter array would be read past its end.
    std::copy(s, s + 7, systems);
}

void TaskCmd_SetSystems::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    // Seven flags in index order, with no count in front: changing the array's size changes the
    // format.
    for (bool& s : systems) flag(ar, s, FlagRead::onlyOne);
}

TaskCmd_IsTaskActive::TaskCmd_IsTaskActive(int32_t login, int32_t task)
    : TaskCmd(Numbered{}), loginNo(login), taskId(task) {}

void TaskCmd_IsTaskActive::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    field(ar, loginNo);
    field(ar, taskId);
}

TaskCmd_IsSysTaskActive::TaskCmd_IsSysTaskActive(int16_t s, int32_t task)
    : TaskCmd(Numbered{}), systemNo(s), taskId(task) {}

void TaskCmd_IsSysTaskActive::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    word(ar, systemNo);
    field(ar, taskId);
}

TaskCmd_AddTableRec::TaskCmd_AddTableRec(const TaskTableElement& r, bool f)
    : TaskCmd(Numbered{}), row(r), force(f) {}

void TaskCmd_AddTableRec::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
    flag(ar, force);
}

TaskCmd_DelTableRec::TaskCmd_DelTableRec(const TaskTableElement& r, bool menu, bool dry)
    : TaskCmd(Numbered{}), row(r), noMenu(menu), dryRun(dry) {}

void TaskCmd_DelTableRec::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    row.Serialize(ar);
    flag(ar, noMenu);
    flag(ar, dryRun);
}

TaskCmd_GetUserCount::TaskCmd_GetUserCount(int16_t s) : TaskCmd(Numbered{}), systemNo(s) {}

void TaskCmd_GetUserCount::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    word(ar, systemNo);
}

TaskCmd_GetIDCount::TaskCmd_GetIDCount(int16_t s, const std::string& id)
    : TaskCmd(Numbered{}), systemNo(s), userId(id) {}

void TaskCmd_GetIDCount::Serialize(HvArchive& ar) {
    TaskCmd::Serialize(ar);
    word(ar, systemNo);
    field(ar, userId);
}

// ---------------------------------------------------------------------------

void TaskCmdError::Serialize(HvArchive& ar) {
    NullTaskCmdAck::Serialize(ar);
    field(ar, text);
}

TaskCmdAck_TaskTrackingServerPtr::~TaskCmdAck_TaskTrackingServerPtr() = default;

void TaskCmdAck_TaskTrackingServerPtr::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    if (ar.isStoring()) {
        // The table is written without a mark of its own, while a byte of 1 or 0 tells the reader
        // whether a ReaperTable follows. Without that byte the loading side could not know when to
        // stop. The raw pointers are only lent; the acknowledgement keeps both objects.
        ar.writeObject(table.get());
        ar << uint8_t(reaper ? 1 : 0);
        if (reaper) ar.writeObject(reaper.get());
        return;
    }
    table = netarchive::readOwned<TaskTrackingServer>(ar);
    uint8_t present = 0;
    ar >> present;
    if (present != 0) reaper = netarchive::readOwned<ReaperTable>(ar);
}

void TaskCmdAck_AddUpdNewUser::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    field(ar, result);
    field(ar, text);
    row.Serialize(ar);
}

void TaskCmdAck_ResetUser::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    row.Serialize(ar);
}

void TaskCmdAck_Bool::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    flag(ar, value);
}

void TaskCmdAck_AddTableRec::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    field(ar, result);
    field(ar, text);
}

void TaskCmdAck_DelTableRec::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    // Here the row comes before the result, the reverse of TaskCmdAck_AddUpdNewUser, which ends
    // with its row.
    row.Serialize(ar);
    field(ar, result);
    flag(ar, lastRow);
}

void TaskCmdAck_GetInt::Serialize(HvArchive& ar) {
    TaskCmdAck::Serialize(ar);
    field(ar, value);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TaskCmd> makeTaskCmd(const TaskCommand& c) {
    // flag1 to flag3 take their meaning from the operation: flag1 is allowDuplicate for
    // addNewUser, keep for resetUser and noMenu for delTableRec. The arguments must follow each
    // constructor's order, since swapped bools compile without complaint.
    switch (c.op) {
        case TaskOp::isUserTaskActive:
            return std::make_unique<TaskCmd_IsTaskActive>(c.login, c.taskId);
        case TaskOp::setSystems:
            return std::make_unique<TaskCmd_SetSystems>(c.systems);
        case TaskOp::addNewUser:
            return std::make_unique<TaskCmd_AddNewUser>(c.row, c.flag1, std::string());
        case TaskOp::updNewUser:
            return std::make_unique<TaskCmd_UpdNewUser>(c.row, c.flag1, std::string());
        case TaskOp::resetUser:
            return std::make_unique<TaskCmd_ResetUser>(c.row, c.flag1, c.flag2);
        case TaskOp::addTableRec:
            return std::make_unique<TaskCmd_AddTableRec>(c.row, c.flag1);
        case TaskOp::delTableRec:
            return std::make_unique<TaskCmd_DelTableRec>(c.row, c.flag1, c.flag2);
        case TaskOp::getUserCount:
            return std::make_unique<TaskCmd_GetUserCount>(c.systemNo);
        case TaskOp::getUserIDCount:
            return std::make_unique<TaskCmd_GetIDCount>(c.systemNo, c.userId);
        case TaskOp::isSysTaskActive:
            return std::make_unique<TaskCmd_IsSysTaskActive>(c.systemNo, c.taskId);
        case TaskOp::getFilteredTaskTable:
            return std::make_unique<TaskCmd_GetFilteredTaskTable>(c.systemNo, c.flag1, c.flag2, c.flag3,
                                                                  c.row);
        case TaskOp::changeUserNameID:
            return std::make_unique<TaskCmd_ChangeUserNameID>(c.row);
    }
    // Reached only for an operation without a case above. sendTaskTrackMsg answers the null
    // command with no acknowledgement, and readTaskReply reports that as TaskReply::none.
    return nullptr;
}

const HvRuntimeClass* expectedAckClass(TaskOp op) {
    switch (op) {
        case TaskOp::isUserTaskActive:
        case TaskOp::isSysTaskActive:
            return TaskCmdAck_Bool::GetThisClass();
        case TaskOp::addNewUser:
        case TaskOp::updNewUser:
            return TaskCmdAck_AddUpdNewUser::GetThisClass();
        case TaskOp::resetUser:
            return TaskCmdAck_ResetUser::GetThisClass();
        case TaskOp::addTableRec:
            return TaskCmdAck_AddTableRec::GetThisClass();
        case TaskOp::delTableRec:
            return TaskCmdAck_DelTableRec::GetThisClass();
        case TaskOp::getUserCount:
        case TaskOp::getUserIDCount:
            return TaskCmdAck_GetInt::GetThisClass();
        case TaskOp::getFilteredTaskTable:
            return TaskCmdAck_TaskTrackingServerPtr::GetThisClass();
        // These two have no result to read, so the base class is enough: any acknowledgement that
        // gets as far as the class test in readTaskReply passes it.
        case TaskOp::setSystems:
        case TaskOp::changeUserNameID:
            break;
    }
    return TaskCmdAck::GetThisClass();
}

TaskReply readTaskReply(TaskOp op, std::unique_ptr<HvObject> ack) {
    TaskReply reply;
    if (!ack) {
        reply.kind = TaskReply::none;
        return reply;
    }
    // TaskCmdError derives from NullTaskCmdAck, so it has to be tested first; the other way round
    // it would end as nullAck and its text would be lost.
    if (auto* error = dynamic_cast<TaskCmdError*>(ack.get())) {
        reply.kind = TaskReply::error;
        reply.text = error->text;
        return reply;
    }
    if (ack->IsKindOf(NullTaskCmdAck::GetThisClass())) {
        reply.kind = TaskReply::nullAck;
        return reply;
    }
    // An acknowledgement of the wrong class yields nothing but the kind, so the caller does not
    // see, for instance, a count from TaskCmdAck_GetInt as the answer to addTableRec.
    if (!ack->IsKindOf(expectedAckClass(op))) {
        reply.kind = TaskReply::other;
        return reply;
    }
    reply.kind = TaskReply::expected;
    HvObject* a = ack.get();
    // The branches go by the object's own class, not by op. A plain TaskCmdAck matches none of
    // them and leaves the other reply fields as they were made.
    if (auto* r = dynamic_cast<TaskCmdAck_AddUpdNewUser*>(a)) {
        reply.code = r->result;
        reply.text = r->text;
        reply.row = r->row;
    } else if (auto* r = dynamic_cast<TaskCmdAck_ResetUser*>(a)) {
        reply.row = r->row;
    } else if (auto* r = dynamic_cast<TaskCmdAck_Bool*>(a)) {
        reply.code = r->value ? 1 : 0;
    } else if (auto* r = dynamic_cast<TaskCmdAck_AddTableRec*>(a)) {
        reply.code = r->result;
        reply.text = r->text;
    } else if (auto* r = dynamic_cast<TaskCmdAck_DelTableRec*>(a)) {
        reply.row = r->row;
        reply.code = r->result;
        reply.flag = r->lastRow;
    } else if (auto* r = dynamic_cast<TaskCmdAck_GetInt*>(a)) {
        reply.code = r->value;
    } else if (auto* r = dynamic_cast<TaskCmdAck_TaskTrackingServerPtr*>(a)) {
        // The table moves out here because the acknowledgement is destroyed on return and would
        // take it along.
        reply.table = r->takeTable();
        reply.reaper = std::move(r->reaper);
    }
    return reply;
}
