// The shared task file "hvtask.dat": one 157-byte record per logged-in program
// run, per running task, and one login-count record, behind a 4-byte header
// (-15). Every program of the suite on every machine reads and changes it under
// the lock of "hvilock.dat".
//
// Dead runs: from log-in until its login is reset, a run holds an exclusive
// lock on byte 2^40 + login number of "hvtask.dat" on an open file of its own.
// A killed process loses it, so an active record of this machine whose byte is
// free belongs to a run that is gone. Records of other machines are never
// judged: the suite's Windows programs take no such lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "files/datafile.h"
#include "runtime/globals.h"

class TaskTableElement;
class TaskTrackingClient;

// Record layout.
namespace taskfile {
constexpr int32_t kRecordLength = 157;
constexpr int32_t kHeaderLength = 4;
constexpr int32_t kVersion = 15;
constexpr int kSystemNo = 0, kActive = 2, kUserId = 3, kUserName = 12, kComputerName = 43, kTaskDesc = 74,
              kTaskId = 140, kMode = 144, kReadWrite = 145, kFastMode = 146, kInterSystem = 147,
              kLoginNum = 153;
constexpr int kUserIdWidth = 9, kUserNameWidth = 31, kComputerNameWidth = 31, kTaskDescWidth = 66;
}  // namespace taskfile

class TaskRecObj : public MainRecObj {
public:
    TaskRecObj();
    void initializeRecord() override;

    int16_t systemNo() const;
    void setSystemNo(int16_t v);
    bool isActive() const;
    void setActive(bool v);
    std::string userId() const;
    void setUserId(const std::string& v);
    std::string userName() const;
    void setUserName(const std::string& v);
    std::string computerName() const;
    void setComputerName(const std::string& v);
    std::string taskDescription() const;
    void setTaskDescription(const std::string& v);
    int32_t taskId() const;
    void setTaskId(int32_t v);
    char multSingleExcl() const;
    void setMultSingleExcl(char v);
    char readWrite() const;
    void setReadWrite(char v);
    bool fastMode() const;
    void setFastMode(bool v);
    // The six inter-system letters: billing, practice, ledger, trust, payables, configuration.
    char interSystem(int index) const;
    void setInterSystem(int index, char v);
    int32_t loginNum() const;
    void setLoginNum(int32_t v);

    bool isLoginCount() const { return systemNo() == -1 && loginNum() == -1; }
    // The record of a row: its letters, identity and description (cut to 65).
    void fillFromRow(const TaskTableElement& row);

private:
    std::string text(int offset, int width) const;
    void setText(int offset, int width, const std::string& v);
    int32_t int32At(int offset) const;
    void setInt32At(int offset, int32_t v);
};

class TaskFileObj : public DataFileObj {
public:
    explicit TaskFileObj(int32_t openFlags = 0x1000);
    ~TaskFileObj() override;

    void recordCount(int32_t) override {}
    int32_t recordCount() override;
    std::string lockFileName() const override { return {}; }

    TaskRecObj* rec() const { return static_cast<TaskRecObj*>(recordObject()); }

    int addToFile(int16_t programId, bool allowDuplicate, std::string* message);
    int checkDupLockout(int16_t programId, bool allowDuplicate, std::string* message);
    bool addLoginRecord(int32_t* freeRecord, int32_t* loginRecord, std::string* message);
    void updateUserID(int16_t programId, int32_t loginNumber);
    void resetRecord(int32_t recordNumber);
    int32_t getNextAvailable(int16_t programId);

    // Clears the records of this machine's dead runs (one "  Reset User" line
    // each in "reset.log"). A dead conversion's 'O' row is cleared only when the
    // conversion itself asks (askingProgram 20): its next start offers to put
    // the data back, while the suite's other programs stay out of data that
    // may be half converted. The caller holds the lock.
    void clearDeadRuns(int16_t askingProgram);
};

// The scoped hold of "hvilock.dat" (nested within the process).
class TaskFileLock {
public:
    TaskFileLock();
    ~TaskFileLock();
    TaskFileLock(const TaskFileLock&) = delete;
    TaskFileLock& operator=(const TaskFileLock&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The run's own hold on its login byte.
namespace loginlive {
constexpr uint64_t kBase = uint64_t(1) << 40;
// Takes the byte of the login (giving up one held before); false when it could not.
bool hold(int32_t login);
// Gives the held byte up.
void release();
int32_t heldLogin();
// True when some open file holds the login's byte (this process's own hold counts).
bool isHeld(int32_t login);
// True when the record's computer is this machine and its login's byte is free.
bool isDeadHere(const std::string& computerName, int32_t login);
}  // namespace loginlive

// One line of "reset.log", ended by CR LF as the suite's text-mode writers end it.
void appendResetLog(const std::string& line);
// "  System: SC Date: ...  User ...  Computer: ...  Reset User ..." for a reset login.
std::string resetUserLine(int32_t blockerConn, const std::string& blockerUserId, int16_t blockerSystem);
// " Date: %02d-%02d-%d  Time: %02d:%02d:%02d" now.
std::string resetLogDateTime();
// The user text of a "reset.log" line: "conn:" with a database server, then the quoted id.
std::string resetLogUser(int32_t conn, const std::string& userId);

// Times a tracker operation and adds it to the tracker's total when it ends.
class TaskOpTimer {
public:
    explicit TaskOpTimer(TaskTrackingClient* tracker);
    ~TaskOpTimer();

private:
    TaskTrackingClient* tracker_;
    CodeTimer timer_;
};

// Blocks (or releases) an exclusive task's files on the database server; does
// nothing unless the program is a client of one and the row is 'E' or 'O'.
void blockServerFileList(const TaskTableElement& row, bool block);
