// The task table held in memory: rows of logged-in program runs grouped by
// login number. It is the form in which a table travels (the server service's
// answer to a filter request) and in which a tracker keeps its own rows.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tasks/hvtaskbase.h"

class TaskTrackingServer : public BaseTaskTracking {
    HV_DECLARE_SERIAL(TaskTrackingServer)
public:
    TaskTrackingServer() = default;
    ~TaskTrackingServer() override;
    TaskTrackingServer(const TaskTrackingServer&) = delete;
    TaskTrackingServer& operator=(const TaskTrackingServer&) = delete;

    bool addElement(TaskTableElement* row, bool merge);
    bool delElement(TaskTableElement* row, bool addMenu);
    TaskTableElement* getElement(int32_t login, int32_t taskId, char mode) const;
    TaskTableElement* getElement(const TaskTableElement& row) const;
    int getElementCount() const;
    TaskTableElement* getNextRec(const TaskTableElement* row) const;
    TaskTableElement clearUser(TaskTableElement* first, bool keep);
    bool isUserExclusive(const TaskTableElement* first) const;
    int checkDupUser(const TaskTableElement* existing, const TaskTableElement* newUser, std::string* message);
    int checkLockout(const TaskTableElement* existing, const TaskTableElement* newUser, std::string* message);
    bool copyElement(const TaskTableElement& row);
    virtual bool isLoginInTable(int32_t login) const;
    // The login's first row, or null.
    TaskTableElement* firstRow(int32_t login) const;

    bool isCopyActive(const TaskTableElement& row) override;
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

    void Serialize(HvArchive& ar) override;

private:
    // The keyed map: 17 buckets by (login / 16) mod 17, the newest login of a
    // bucket first; each entry holds the login's first row. A table of many
    // logins (an answer from the service) finds, adds and steps each login
    // through `where_` in constant time.
    using Entry = std::pair<int32_t, TaskTableElement*>;
    using Bucket = std::list<Entry>;
    static size_t bucketOf(int32_t login) { return (uint32_t(login) / 16) % 17; }
    Entry* findEntry(int32_t login);
    const Entry* findEntry(int32_t login) const;
    void removeEntry(int32_t login);
    void setFirst(int32_t login, TaskTableElement* row);

    std::array<Bucket, 17> buckets_;  // each bucket newest first
    std::unordered_map<int32_t, Bucket::iterator> where_;
};
