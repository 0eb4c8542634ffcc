/*
 * Carries a task operation over its channel and back: send turns the TaskCommand into a numbered
 * TaskCmd, sendTaskTrackMsg posts it and waits for the acknowledgement with the same number, and
 * readTaskReply turns that into the TaskReply. The channel must be open and m_directorAvailable
 * set before a command goes out. Once a command stays unanswered, m_directorAvailable is cleared
 * and later calls get a NullTaskCmdAck without traffic.
 */
#include "network/taskchannel.h"

#include <string>

#include "network/boundedwait.h"
#include "network/connector.h"
#include "network/netprocs.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

// An object of another class never matches, and neither does the acknowledgement of another
// command, say number 6 while 7 is awaited.
bool TaskMsgFilter::isMatch(HvObject* object) {
    auto* ack = dynamic_cast<TaskCmdAck*>(object);
    return ack && ack->msgId == msgId;
}

void TaskTrackingChannelClient::openChannel_taskTrackProc() {
    channelNo_taskTrackProc = openChannel(new TaskTrackProc);
}

void TaskTrackingChannelClient::closeChannel_taskTrackProc() {
    if (channelNo_taskTrackProc != -1) closeChannel(channelNo_taskTrackProc);
    channelNo_taskTrackProc = -1;
}

std::unique_ptr<TaskCmdAck> TaskTrackingChannelClient::sendTaskTrackMsg(std::unique_ptr<TaskCmd> command) {
    HV_TRACE("TaskTrackingChannelClient::sendTaskTrackMsg");
    if (!command) return nullptr;
    // Read the number now: the command is released to sendMsg below, and the filter still needs
    // it.
    const int32_t msgId = command->msgId;
    if (!m_directorAvailable) {
        // Task tracking is not available: no result, at once and without traffic.
        auto none = std::make_unique<NullTaskCmdAck>();
        none->msgId = msgId;
        return none;
    }
    TaskMsgFilter filter(msgId);
    if (!consistencyCheck(channelNo_taskTrackProc != -1, "channelNo_taskTrackProc != -1", "hvchannel",
                          __LINE__))
        return nullptr;

    sendMsg(channelNo_taskTrackProc, command.release());
    if (HvConnector* connection = connector()) connection->sendFillerMsg(kFillerSize);

    BoundedWaitParms parms;
    parms.dialogText = getProgramName() + " is attempting to communicate with the task tracking system.";
    parms.filter = &filter;
    parms.stopWhenClosed = true;
    // Only an acknowledgement answers a command; anything else on the channel
    // is dropped rather than ending the program.
    parms.accept = [](const HvObject& object) { return object.IsKindOf(TaskCmdAck::GetThisClass()); };
    parms.noteConnected = "InstallationMonitorClient::sendTaskTrackMsg";
    parms.noteAfter = "InstallationMonitorClient::sendTaskTrackMsgw";
    parms.onUnanswered = [this] { m_directorAvailable = false; };
    parms.sourceFile = "hvchannel";
    parms.lostText = "Task tracking lost network connection";
    parms.unresponsiveText = "Task tracking unresponsive";
    parms.connectTestText = "Task tracking connection test";

    EndpointWaitSource source(*this, channelNo_taskTrackProc);
    BoundedWaitResult result = boundedWait(source, parms);
    if (result.outcome != BoundedWaitResult::answered) return nullptr;
    // The static cast rests on the accept test above, which lets only TaskCmdAck kinds through as
    // an answer.
    return std::unique_ptr<TaskCmdAck>(static_cast<TaskCmdAck*>(result.object.release()));
}

TaskReply TaskTrackingChannelClient::send(const TaskCommand& command) {
    std::unique_ptr<TaskCmdAck> ack = sendTaskTrackMsg(makeTaskCmd(command));
    return readTaskReply(command.op, std::move(ack));
}
