// The task channel: when the installation has a server service, every question
// and change of the task tracker travels to the service's task table as one
// command on this channel, and the service answers with one acknowledgement
// that repeats the command's number. A service that stops answering is noticed
// by the bounded wait, shown as a wait dialog and reported as a fatal error
// with the most precise cause available.
#pragma once

#include <cstdint>
#include <memory>

#include "network/channelmap.h"
#include "network/chnlendpoint.h"
#include "network/taskcmd.h"
#include "tasks/hvtask.h"

// Picks the acknowledgement of one command out of the task channel's queue.
class TaskMsgFilter : public ChannelMsgFilter {
public:
    explicit TaskMsgFilter(int32_t id) : msgId(id) {}
    bool isMatch(HvObject* object) override;

    int32_t msgId;
};

class TaskTrackingChannelClient : public ChannelClientEndpoint, public TaskCommandChannel {
public:
    // The filler that follows every command on the connection.
    static constexpr uint32_t kFillerSize = 1500;

    explicit TaskTrackingChannelClient(HvBeeManager* bees = nullptr) : ChannelClientEndpoint(bees) {}

    // Opens the task channel with a TaskTrackProc as its procedure.
    void openChannel_taskTrackProc();
    void closeChannel_taskTrackProc();

    // Sends the command (consumed) and waits for its acknowledgement, which the
    // caller owns. None only when the fatal-error handler was already at work
    // (or returned from the report of an unanswered command).
    std::unique_ptr<TaskCmdAck> sendTaskTrackMsg(std::unique_ptr<TaskCmd> command);

    // The tracker's table operation: its command through the wait, and the
    // reply read from the acknowledgement's class.
    TaskReply send(const TaskCommand& command) override;

    // True while commands may be sent; false for good after one went unanswered.
    bool m_directorAvailable = false;
    int32_t channelNo_taskTrackProc = -1;
};
