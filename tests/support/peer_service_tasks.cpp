/*
 * Answers task-tracking commands by running them on a task table the peer keeps itself. The
 * handler for TaskTrackProc notes the class of each arriving object, passes it to runCommand,
 * which picks the table call by the command's class, and returns the acknowledgement for
 * PeerChannels to send. The table, the login counter and the logs sit in one State, so all
 * connections work on the same table.
 */
#include "support/peer_service_tasks.h"

#include "network/taskcmd.h"

namespace peer {

namespace {

// Each command's acknowledgement starts here, so that it carries the msgId of the command it
// answers.
template <class Ack>
std::unique_ptr<Ack> ackOf(const TaskCmd& command) {
    auto ack = std::make_unique<Ack>();
    ack->msgId = command.msgId;
    return ack;
}

// Runs one command on the table; its acknowledgement, or none for an object
// that is not a command.
std::unique_ptr<TaskCmdAck> runCommand(TaskTrackingServer& table, int32_t& nextLogin,
                                       std::vector<TaskTableElement>& added, HvObject* object) {
    if (auto* c = dynamic_cast<TaskCmd_GetFilteredTaskTable*>(object)) {
        auto ack = ackOf<TaskCmdAck_TaskTrackingServerPtr>(*c);
        ReaperTable* reaper = nullptr;
        // The ack takes ownership of both tables, the one returned and the one handed out through
        // reaper, which stays null if the call sets none.
        ack->table.reset(table.getFilteredTaskTable(int16_t(c->systemNo), c->anyUser, c->conflictsOnly,
                                                    c->sameLogin, c->row, &reaper));
        ack->reaper.reset(reaper);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_ChangeUserNameID*>(object)) {
        table.changeUserNameID(c->row);
        return ackOf<TaskCmdAck>(*c);
    }
    if (auto* c = dynamic_cast<TaskCmd_AddNewUser*>(object)) {
        auto ack = ackOf<TaskCmdAck_AddUpdNewUser>(*c);
        // The table works on the ack's copy of the row, so c->row keeps the number the client sent
        // and can be tested again below.
        ack->row = c->row;
        // The service numbers the logins it takes.
        if (ack->row.m_userNum == 0) ack->row.m_userNum = nextLogin;
        ack->result = table.addNewUser(&ack->row, c->allowDuplicate, &ack->text);
        // The counter moves on only when the table took the row under a number given here: with
        // nextLogin at 5, a refused add leaves 5 for the next one, an accepted add makes it 6.
        if (ack->result == 0 && c->row.m_userNum == 0) ++nextLogin;
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_UpdNewUser*>(object)) {
        auto ack = ackOf<TaskCmdAck_AddUpdNewUser>(*c);
        ack->row = c->row;
        ack->result = table.updNewUser(&ack->row, c->skipChecks, &ack->text);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_ResetUser*>(object)) {
        auto ack = ackOf<TaskCmdAck_ResetUser>(*c);
        ack->row = table.resetUser(c->row, c->keep, c->force);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_SetSystems*>(object)) {
        table.setSystems(c->systems);
        return ackOf<TaskCmdAck>(*c);
    }
    if (auto* c = dynamic_cast<TaskCmd_IsTaskActive*>(object)) {
        auto ack = ackOf<TaskCmdAck_Bool>(*c);
        ack->value = table.isUserTaskActive(c->loginNo, c->taskId);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_IsSysTaskActive*>(object)) {
        auto ack = ackOf<TaskCmdAck_Bool>(*c);
        ack->value = table.isSysTaskActive(c->systemNo, c->taskId);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_AddTableRec*>(object)) {
        auto ack = ackOf<TaskCmdAck_AddTableRec>(*c);
        ack->result = table.addTableRec(c->row, c->force, &ack->text);
        // Only rows the table accepted are kept for addedRows.
        if (ack->result == 0) added.push_back(c->row);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_DelTableRec*>(object)) {
        auto ack = ackOf<TaskCmdAck_DelTableRec>(*c);
        ack->row = c->row;
        ack->result = table.delTableRec(&ack->row, c->noMenu, c->dryRun, &ack->lastRow);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_GetUserCount*>(object)) {
        auto ack = ackOf<TaskCmdAck_GetInt>(*c);
        ack->value = table.getUserCount(c->systemNo);
        return ack;
    }
    if (auto* c = dynamic_cast<TaskCmd_GetIDCount*>(object)) {
        auto ack = ackOf<TaskCmdAck_GetInt>(*c);
        ack->value = table.getUserIDCount(c->systemNo, c->userId);
        return ack;
    }
    // Also reached for a null object, as every dynamic_cast above then gives null.
    return nullptr;
}

}  // namespace

PeerTaskTable::PeerTaskTable(PeerChannels& channels) : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    channels.onProcedure("TaskTrackProc", [state](PeerChannels::Arrival& arrival) {
        PeerChannels::Answers answers;
        // Held while the command runs, so commands from several connections reach the table one at
        // a time; PeerChannels sends the answers after it is released.
        std::lock_guard<std::mutex> guard(state->lock);
        state->commands.push_back(arrival.object ? arrival.object->GetRuntimeClass()->className : "");
        std::unique_ptr<TaskCmdAck> ack = runCommand(state->table, state->nextLogin, state->added, arrival.object.get());
        // Leaving here keeps a requested stale ack pending until an object that is a command
        // arrives.
        if (!ack) return answers;
        // The stale ack goes ahead of the real one in the same batch, whatever the command was,
        // and is used up by it.
        if (state->stalePending) {
            auto stale = std::make_unique<TaskCmdAck_Bool>();
            stale->msgId = state->staleMsgId;
            stale->value = true;
            answers.push_back(std::move(stale));
            state->stalePending = false;
        }
        answers.push_back(std::move(ack));
        return answers;
    });
}

std::vector<std::string> PeerTaskTable::commands() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->commands;
}

std::vector<TaskTableElement> PeerTaskTable::addedRows() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->added;
}

// Holds one id: a second call before the next command replaces the first.
void PeerTaskTable::sendStaleAckFirst(int32_t msgId) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->staleMsgId = msgId;
    state_->stalePending = true;
}

}  // namespace peer
