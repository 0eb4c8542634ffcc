// What the program installs once it is connected to the server service: the
// service's orders outside every channel go to the notices (nothing a peer
// sends ends or starts a process), and the task windows' lock-out broadcasts
// go out through the install-monitor client.
#pragma once

#include <string>

#include "network/servicenotices.h"
#include "tasks/tasklistrows.h"

class InstallationMonitorClient;

class InstMonNoticeLink : public LockoutNotifier {
public:
    // Installs the command handler on the client and the process's lock-out notifier.
    explicit InstMonNoticeLink(InstallationMonitorClient& client);
    // Takes both away again.
    ~InstMonNoticeLink() override;
    InstMonNoticeLink(const InstMonNoticeLink&) = delete;
    InstMonNoticeLink& operator=(const InstMonNoticeLink&) = delete;

    void notifyLockout(const std::string& userList, const std::string& activity) override;

private:
    InstallationMonitorClient& client_;
    ServiceNotices notices_;
    LockoutNotifier* previous_;
};
