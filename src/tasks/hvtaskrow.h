// One row of the suite's task table: a logged-in program run, at its menu or
// running one task, with the mode letters that the conflict rules compare.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class TaskRecObj;

// The mode letters of a task.
bool isExclusive(char mode);           // 'E', 'O', 'P', 'C'
bool isProtectedExclusive(char mode);  // 'P', 'C'
bool isSuperExclusive(char mode);      // 'O'
bool isLockout(char mode);             // 'L', 'K'

// The letters a task starts with; callers clear what they do not set.
struct TaskStartRec {
    int32_t taskId = 0;
    char multSingExcl = 0;
    char readWrite = 0;
    char interSystem[6] = {0, 0, 0, 0, 0, 0};  // billing, practice, ledger, trust, payables, configuration
};

class TaskTableElement : public HvObject {
    HV_DECLARE_SERIAL(TaskTableElement)
public:
    TaskTableElement() = default;
    TaskTableElement(const TaskStartRec& startRec, const std::string& description, int16_t systemNo,
                     int32_t userNum, const std::string& userId, const std::string& userName, bool fastMode);
    // The row a task-file record holds; m_taskFileRecNo stays 0.
    explicit TaskTableElement(TaskRecObj& record);
    TaskTableElement(const TaskTableElement& other);
    // Copies into an unlinked row only; a linked row, or the row itself, is left alone.
    TaskTableElement& operator=(const TaskTableElement& other);

    bool operator==(const TaskTableElement& other) const;
    TaskTableElement* makeCopy() const;
    // Turns this row into the menu row of the source's user.
    void makeMenuRec(const TaskTableElement& source);
    bool isMenuRow() const { return m_taskId == 0 && m_multSingExcl == ' '; }

    void Serialize(HvArchive& ar) override;

    TaskTableElement* m_prev = nullptr;
    TaskTableElement* m_next = nullptr;
    int32_t m_taskFileRecNo = 0;
    int32_t m_serverConn = 0;
    bool m_highlight = false;
    bool m_checkOnly = false;
    bool m_strictLockout = false;
    int16_t m_systemNo = 0;
    int32_t m_userNum = 0;
    std::string m_userId;
    std::string m_userName;
    std::string m_computerName;
    std::string m_taskDesc;
    bool m_fastMode = false;
    int32_t m_taskId = 0;
    char m_multSingExcl = 'M';
    char m_readWrite = 'R';
    char m_interSystem[6] = {0, 0, 0, 0, 0, 0};

private:
    void copyFields(const TaskTableElement& other);
};

// Enters the task classes in the class register (called at start-up; a static
// library's registrars would vanish when nothing references them).

// The description of a task id: the program's string of that number, cut
// before its first line feed; for 0 the program's name and " System Menu".
std::string getTaskDescText(int32_t taskId);
