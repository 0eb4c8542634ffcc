// The conflict rules of the task table: whether a task may start beside a row
// already in the table and, when it may not, the message that tells the user
// why. Every tracker checks a new task against each row; the first refusal wins.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"
#include "tasks/hvtaskrow.h"

class TaskTrackingServer;
class ReaperTable;

struct TaskConflictFlags {
    bool conflict = false;
    bool newFast = false;  // the new task asked for fast access
    bool rowFast = false;  // the table row runs in fast access
    int16_t systemNo = 0;  // the new task's system
};

// The installed systems, by program number 0 to 6, as the trackers see them.
// Set at start-up from the installation; [0] is always true and [3] false.
struct InstalledSystems {
    bool billing = false;
    bool practice = false;
    bool ledger = false;
    bool trust = false;
    bool payables = false;
};
InstalledSystems& installedSystems();
void systemsFromInstallation(bool systems[7]);

class BaseTaskTracking : public HvObject {
    HV_DECLARE_DYNAMIC(BaseTaskTracking)
public:
    BaseTaskTracking();

    bool conflictCheck(const TaskTableElement& newRow, const TaskTableElement& tableRow);
    bool lockoutSuperConflictCheck(const TaskTableElement& newRow, const TaskTableElement& tableRow);
    bool lockoutSelectiveConflictCheck(const TaskTableElement& newRow, const TaskTableElement& tableRow);
    static void getSysTaskEntries(const TaskTableElement& newRow, const TaskTableElement& tableRow, int index,
                                  char newEntry[4], char rowEntry[4]);
    bool sysConflictCheck(const char* newEntry, const char* rowEntry, bool sameRun, TaskConflictFlags* flags);
    bool conflictCheckXtd(const TaskTableElement& newRow, const TaskTableElement& tableRow);
    static std::string getErrMsg(const TaskConflictFlags& flags, const TaskTableElement& tableRow);

    virtual bool isCopyActive(const TaskTableElement& row) = 0;
    virtual bool filterTableRec(const TaskTableElement& row, const TaskTableElement& filter, int16_t systemNo,
                                bool anyUser, bool conflicts, bool sameLogin);
    virtual bool isUserTaskActive(int32_t login, int32_t taskId) = 0;
    virtual void setSystems(const bool systems[7]) = 0;
    virtual int addNewUser(TaskTableElement* row, bool allowDuplicate, std::string* message) = 0;
    virtual int updNewUser(TaskTableElement* row, bool skipChecks, std::string* message) = 0;
    virtual TaskTableElement resetUser(const TaskTableElement& row, bool keep, bool force) = 0;
    virtual int addTableRec(const TaskTableElement& row, bool force, std::string* message) = 0;
    virtual int delTableRec(TaskTableElement* row, bool noMenu, bool dryRun, bool* lastRow) = 0;
    virtual int getUserCount(int16_t systemNo) = 0;
    virtual int getUserIDCount(int16_t systemNo, const std::string& userId) = 0;
    virtual bool isSysTaskActive(int16_t systemNo, int32_t taskId) = 0;
    virtual TaskTrackingServer* getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts,
                                                     bool sameLogin, const TaskTableElement& filter,
                                                     ReaperTable** reaper) = 0;
    virtual void changeUserNameID(const TaskTableElement& row) = 0;

    void Serialize(HvArchive& ar) override;

    std::string m_errMsg;
    int32_t m_errKind = 0;
    bool m_systems[7] = {true, false, false, false, false, false, false};
    bool m_systemsSet = false;
};

// The text's owner as messages name it: the user name, else the user id.
std::string rowUserText(const TaskTableElement& row);
bool equalsNoCase(const std::string& a, const std::string& b);
