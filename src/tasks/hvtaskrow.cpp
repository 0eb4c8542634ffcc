/*
 * Builds, copies, compares and archives a single task row, and sorts the mode letters that rows
 * carry into kinds. A row is filled either from start letters plus user data or from a stored task
 * record, and on both paths the connection comes from getMyServerConnection, not from the input.
 * Copying moves the data and leaves the list links alone, so a copy starts outside any list.
 * Serialize writes and reads the fields in one fixed order without marks between them.
 */
#include "tasks/hvtaskrow.h"

#include <cstring>

#include "records/ctsession.h"
#include "runtime/archive.h"
#include "runtime/globals.h"
#include "runtime/syshelp.h"
#include "tasks/hvtaskfile.h"

namespace {
HvObject* createRow() { return new TaskTableElement; }
}  // namespace

HV_IMPLEMENT_RUNTIMECLASS(TaskTableElement, HvObject, 1, createRow)

bool isExclusive(char mode) { return mode == 'E' || mode == 'O' || mode == 'P' || mode == 'C'; }
// Both letters also pass isExclusive, so a caller that must tell the kinds apart needs this
// narrower test as well.
bool isProtectedExclusive(char mode) { return mode == 'P' || mode == 'C'; }
bool isSuperExclusive(char mode) { return mode == 'O'; }
bool isLockout(char mode) { return mode == 'L' || mode == 'K'; }

TaskTableElement::TaskTableElement(const TaskStartRec& startRec, const std::string& description,
                                   int16_t systemNo, int32_t userNum, const std::string& userId,
                                   const std::string& userName, bool fastMode)
    : m_serverConn(getMyServerConnection(false)),
      m_systemNo(systemNo),
      m_userNum(userNum),
      m_userId(userId),
      m_userName(userName),
      m_computerName(hvGetComputerName()),
      m_taskDesc(description),
      m_fastMode(fastMode),
      m_taskId(startRec.taskId),
      m_multSingExcl(startRec.multSingExcl),
      m_readWrite(startRec.readWrite) {
    std::memcpy(m_interSystem, startRec.interSystem, sizeof m_interSystem);
}

TaskTableElement::TaskTableElement(TaskRecObj& record)
    : m_serverConn(getMyServerConnection(false)),
      m_systemNo(record.systemNo()),
      m_userNum(record.loginNum()),
      m_userId(record.userId()),
      m_userName(record.userName()),
      m_computerName(record.computerName()),
      m_taskDesc(record.taskDescription()),
      m_fastMode(record.fastMode()),
      m_taskId(record.taskId()),
      m_multSingExcl(record.multSingleExcl()),
      m_readWrite(record.readWrite()) {
    for (int i = 0; i < 6; ++i) m_interSystem[i] = record.interSystem(i);
}

// The links keep their null defaults because copyFields skips them, so the copy of a linked row
// belongs to no list.
TaskTableElement::TaskTableElement(const TaskTableElement& other) : HvObject(other) { copyFields(other); }

TaskTableElement& TaskTableElement::operator=(const TaskTableElement& other) {
    // Only the target's links matter; the source may be linked. Overwriting a linked row could
    // change m_userNum while the row still hangs in the chain of its old login.
    if (this != &other && m_prev == nullptr && m_next == nullptr) copyFields(other);
    return *this;
}

void TaskTableElement::copyFields(const TaskTableElement& o) {
    m_taskFileRecNo = o.m_taskFileRecNo;
    m_serverConn = o.m_serverConn;
    m_highlight = o.m_highlight;
    m_checkOnly = o.m_checkOnly;
    m_strictLockout = o.m_strictLockout;
    m_systemNo = o.m_systemNo;
    m_userNum = o.m_userNum;
    m_userId = o.m_userId;
    m_userName = o.m_userName;
    m_computerName = o.m_computerName;
    m_taskDesc = o.m_taskDesc;
    m_fastMode = o.m_fastMode;
    m_taskId = o.m_taskId;
    m_multSingExcl = o.m_multSingExcl;
    m_readWrite = o.m_readWrite;
    std::memcpy(m_interSystem, o.m_interSystem, sizeof m_interSystem);
}

// The highlight, check-only and strict-lockout flags and the links do not count. The record number
// does, so a row read from an archive, where it is 0, differs from a source row that had one.
bool TaskTableElement::operator==(const TaskTableElement& o) const {
    if (this == &o) return true;
    return m_taskFileRecNo == o.m_taskFileRecNo && m_serverConn == o.m_serverConn &&
           m_systemNo == o.m_systemNo && m_userNum == o.m_userNum && m_userId == o.m_userId &&
           m_userName == o.m_userName && m_computerName == o.m_computerName && m_taskDesc == o.m_taskDesc &&
           m_fastMode == o.m_fastMode && m_taskId == o.m_taskId && m_multSingExcl == o.m_multSingExcl &&
           m_readWrite == o.m_readWrite &&
           std::memcmp(m_interSystem, o.m_interSystem, sizeof m_interSystem) == 0;
}

// The caller owns the new row until a table accepts it.
TaskTableElement* TaskTableElement::makeCopy() const {
    auto* copy = new TaskTableElement;
    *copy = *this;
    return copy;
}

// Task id 0 with a blank mode is the pair that isMenuRow tests. The three display and check flags
// and the record number keep whatever this row had, so callers start from a fresh row.
void TaskTableElement::makeMenuRec(const TaskTableElement& source) {
    m_serverConn = source.m_serverConn;
    m_systemNo = source.m_systemNo;
    m_userNum = source.m_userNum;
    m_userId = source.m_userId;
    m_userName = source.m_userName;
    m_computerName = source.m_computerName;
    m_taskDesc = programIdToName(source.m_systemNo) + " System Menu";
    m_fastMode = false;
    m_taskId = 0;
    m_multSingExcl = ' ';
    m_readWrite = ' ';
    std::memset(m_interSystem, 0, sizeof m_interSystem);
}

void TaskTableElement::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        // The widths are part of the format: m_fastMode takes 32 bits while the other flags take
        // one byte, and the reading half below has to match field by field.
        ar << int32_t(m_serverConn) << uint8_t(m_highlight ? 1 : 0) << uint8_t(m_checkOnly ? 1 : 0)
           << uint8_t(m_strictLockout ? 1 : 0) << uint16_t(m_systemNo) << int32_t(m_userNum) << m_userId
           << m_userName << m_computerName << m_taskDesc << int32_t(m_fastMode ? 1 : 0) << int32_t(m_taskId)
           << uint8_t(m_multSingExcl) << uint8_t(m_readWrite);
        for (char c : m_interSystem) ar << uint8_t(c);
        return;
    }
    uint8_t b = 0;
    uint16_t w = 0;
    int32_t fast = 0;
    ar >> m_serverConn;
    ar >> b;
    m_highlight = b != 0;
    ar >> b;
    m_checkOnly = b != 0;
    ar >> b;
    m_strictLockout = b != 0;
    ar >> w;
    // The system number travels unsigned, and the cast restores the sign: -1 goes out as 65535 and
    // comes back as -1.
    m_systemNo = int16_t(w);
    ar >> m_userNum >> m_userId >> m_userName >> m_computerName >> m_taskDesc >> fast >> m_taskId;
    m_fastMode = fast != 0;
    ar >> b;
    m_multSingExcl = char(b);
    ar >> b;
    m_readWrite = char(b);
    for (char& c : m_interSystem) {
        ar >> b;
        c = char(b);
    }
    // Neither the links nor the record number are in the stream, so they are reset to the state of
    // a new row.
    m_prev = m_next = nullptr;
    m_taskFileRecNo = 0;
}
