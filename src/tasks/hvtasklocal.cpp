/*
 * Tracks one run's log-in and tasks by working directly on the shared task file, with an in-memory
 * table that mirrors the run's own records. taskRecordWritten must succeed first: it sets the
 * global login number and puts the idle row in the table. addRecordToTable then checks each new
 * task against the active records and writes it, and delRecordInTable frees the record or turns it
 * back into the idle row. Both first confirm that the run's records are still its own.
 * resetUserByLogin finally clears them and gives up the login byte.
 */
#include "dialogs/hvmsgbox.h"
#include "runtime/errhandler.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskfile.h"
#include "ui/interaction.h"

HV_IMPLEMENT_DYNAMIC(TaskTracking, TaskTrackingClient)

namespace {
void checkFailed(const char* text) { assertFailed(HV_CONSISTENCY_CHK, text, __FILE__, __LINE__); }

// The open flags of the task and lock files: the fatal-error form while an
// error is being handled.
int32_t taskFileFlags() { return gv->gvInErrorHandler.load() ? 256 : 4096; }

// The record number comes from the file's current position, so this must be called before another
// record is read.
TaskTableElement rowOf(TaskFileObj& file) {
    TaskTableElement row(*file.rec());
    row.m_taskFileRecNo = file.currentRecord();
    return row;
}
}  // namespace

TaskTracking::TaskTracking(int16_t programId, const void* owner)
    : TaskTrackingClient(programId, owner, nullptr) {
    m_pTable = std::make_unique<TaskTrackingServer>();
}

TaskTracking::~TaskTracking() {
    // While an error is being handled the records are left alone here.
    if (gv->gvInErrorHandler.load() == 0) resetUserByLogin(gv->gvLoginNumber, true);
}

// m_userNum is a login number. A byte that cannot be tested also counts as running.
bool TaskTracking::isConversionRunning(const TaskTableElement& row) {
    return loginlive::isHeld(row.m_userNum);
}

// Tries to log in, and on refusal asks the user and tries once more. A duplicate is settled by
// handleDupUser, which repeats the attempt itself; a blocking task leads to the conflict list when
// there is a window. The login number and table are set only on success.
bool TaskTracking::taskRecordWritten() {
    HV_TRACE("TaskTracking::taskRecordWritten");
    if (!m_pTable) return false;
    if (!checkUserAccess()) return false;
    auto file = std::make_unique<TaskFileObj>(4096);
    std::string message;
    int result = file->addToFile(m_programId, false, &message);
    if (result == 2) {
        bool cancelled = false;
        result = handleDupUser(m_programId, m_hOwner, file.get(), &cancelled, &message, true);
        if (cancelled) return false;
    }
    if (result != 0) {
        // Without a window to wait in, the refusal is said and the log-in ends.
        if (!m_hOwner || result != 1) {
            showRefusal(message);
            return false;
        }
        // The file is closed before the dialogs, so it is not kept open while the user waits.
        file.reset();
        if (handleConversionLogin() == 0) return false;
        if (taskDialogs().conflictList(*this, waitingRow(), m_programId, 0, m_hOwner) == ui::IDCANCEL)
            return false;
        file = std::make_unique<TaskFileObj>(4096);
        // With duplicates allowed, this attempt can end only in success or in a block by another
        // task.
        if (file->addToFile(m_programId, true, &message) != 0) {
            showRefusal(message);
            return false;
        }
    }
    // addToFile leaves the run's record in the buffer, so neither value needs another read.
    gv->gvLoginNumber = file->rec()->loginNum();
    m_pTable->copyElement(rowOf(*file));
    return true;
}

// Asks the user about a duplicate log-in and, with retry, adds the run again with duplicates
// allowed. Without retry it returns 0 even after a cancel, so such callers must look at
// *cancelled.
int TaskTracking::handleDupUser(int16_t programId, const void* owner, TaskFileObj* taskFile, bool* cancelled,
                                std::string* message, bool retry) {
    if (!taskFile) {
        checkFailed("_taskFile != NULL");
        return 2;
    }
    if (!message) return 0;
    if (!cancelled) return 2;
    *cancelled = false;
    TaskTableElement row = loginRow();
    TaskTrackingClient::handleDupUser(&row, owner, cancelled, message, false);
    if (!retry) return 0;
    if (*cancelled) return 2;
    return taskFile->addToFile(programId, true, message);
}

bool TaskTracking::loginTaskCheck(bool tolerateDuplicate) {
    TaskFileObj file(4096);
    // The run's records get the present user before the check, so that other runs compare against
    // the right id.
    file.updateUserID(int16_t(getProgramId()), gv->gvLoginNumber);
    std::string message;
    int result = file.checkDupLockout(m_programId, false, &message);
    if (result == 2) {
        // Only a duplicate can be tolerated; another user's lockout still refuses.
        if (tolerateDuplicate) {
            result = 0;
        } else {
            bool cancelled = false;
            handleDupUser(m_programId, m_hOwner, &file, &cancelled, &message, false);
            if (cancelled) return false;
        }
    }
    if (result != 0) {
        showMessage(message, m_hOwner);
        return false;
    }
    return true;
}

// Confirms that each table row still has an active record of this login at its remembered number.
// If this is login 87 and record 12 now belongs to login 88, the run was reset from elsewhere and
// its slot reused. The first mismatch ends the check; callers then look at m_improperReset. The
// record buffer is overwritten.
void TaskTracking::checkReset(TaskFileObj* taskFile) {
    if (!m_pTable) {
        printResetToLog();
        return;
    }
    for (const TaskTableElement* r = m_pTable->getNextRec(nullptr); r; r = m_pTable->getNextRec(r)) {
        if (r->m_taskFileRecNo <= 0 || r->m_taskFileRecNo > taskFile->recordCount()) {
            printResetToLog();
            return;
        }
        taskFile->readRecord(r->m_taskFileRecNo);
        if (taskFile->rec()->loginNum() != gv->gvLoginNumber || !taskFile->rec()->isActive()) {
            printResetToLog();
            return;
        }
    }
}

// Returns 0 when the task may run, the kind of conflict when another bars it, and 1 when the run
// has been reset or arguments are missing.
int TaskTracking::addRecordToTable(TaskTableElement row, bool quiet, const void* owner, std::string* message,
                                   bool* handled) {
    if (!handled || !m_pTable) {
        printResetToLog();
        return 1;
    }
    TaskOpTimer timer(this);
    // Held from the check to the write: otherwise two runs could each find no conflict and both
    // start tasks that exclude each other.
    auto lock = std::make_unique<TaskFileLock>();
    auto file = std::make_unique<TaskFileObj>(4096);
    if (!m_improperReset) checkReset(file.get());
    if (m_improperReset) return 1;
    // Rows of killed runs would otherwise go on barring tasks.
    file->clearDeadRuns(m_programId);

    const int32_t count = file->recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file->readRecord(n);
        if (!file->rec()->isActive()) continue;
        TaskTableElement other(*file->rec());
        if (file->rec()->isLoginCount()) {
            other.m_systemNo = -1;
            other.m_userNum = -1;
        }
        // True means the two rows can run side by side; the first that cannot ends the scan.
        if (conflictCheck(row, other)) continue;
        // File and lock are given up before anything is shown, so an open message does not stop
        // the other machines.
        file.reset();
        lock.reset();
        const std::string text = m_errMsg;
        const int kind = m_errKind;
        if (message) *message = text;
        if (!quiet) {
            const char mode = row.m_multSingExcl;
            // The list is not opened from within the list itself. Setting *handled tells the
            // caller that the user has already been dealt with.
            if (!m_atConflictList && isExclusive(mode) && !isProtectedExclusive(mode)) {
                *handled = true;
                return showExclusiveList(row, owner);
            }
            showMessage(text, owner);
        }
        return kind;
    }
    // These rows only ask whether a task could run, so nothing is written.
    if (row.m_multSingExcl == 'F' || row.m_checkOnly) return 0;

    TaskRecObj* rec = file->rec();
    const TaskTableElement* first = m_pTable->firstRow(gv->gvLoginNumber);
    // An idle run's first task takes over its idle record: if log-in used record 5, the task goes
    // into record 5 and further tasks take other slots. Reading it first keeps the user, computer
    // and login number, which fillFromRow does not set.
    if (first && first->isMenuRow() && first->m_taskFileRecNo > 0) {
        file->readRecord(first->m_taskFileRecNo);
    } else {
        file->getNextAvailable(m_programId);
        rec->setLoginNum(gv->gvLoginNumber);
    }
    rec->fillFromRow(row);
    rec->setFastMode(m_fastMode);
    // No record number is given; the target is the current record, set by the read or by
    // getNextAvailable above.
    file->writeRecord(0);
    TaskTableElement written = rowOf(*file);
    TaskTableElement* copy = written.makeCopy();
    // The table takes over the copy when it accepts it, otherwise it is deleted here.
    if (!m_pTable->addElement(copy, true)) delete copy;
    return 0;
}

// Returns 0 when the task was ended, 1 when the run was reset or the task is not in the table, and
// -1 for missing arguments. endRec is filled from the file before the record changes, so the
// caller learns what the task had held.
int TaskTracking::delRecordInTable(TaskStartRec* endRec, bool* lastTask, int32_t taskId, char mode) {
    if (!endRec || !lastTask || !m_pTable) return -1;
    TaskOpTimer timer(this);
    *lastTask = true;
    TaskFileLock lock;
    TaskFileObj file(4096);
    if (!m_improperReset) checkReset(&file);
    if (m_improperReset) return 1;
    TaskTableElement* found = m_pTable->getElement(gv->gvLoginNumber, taskId, mode);
    if (!found) {
        printResetToLog();
        return 1;
    }
    // Saved now because the table row is removed before the record is written.
    const int32_t recNo = found->m_taskFileRecNo;
    file.readRecord(recNo);
    TaskRecObj* rec = file.rec();
    endRec->taskId = rec->taskId();
    endRec->multSingExcl = rec->multSingleExcl();
    endRec->readWrite = rec->readWrite();
    for (int i = 0; i < 6; ++i) endRec->interSystem[i] = rec->interSystem(i);

    switch (found->m_multSingExcl) {
        case 'M':
            // The counts still include the ending task, so its own kind is compared with 1 and the
            // others with 0. With m_multiCount at 2 one more task remains and this is not the
            // last; at 1 it is, if nothing else runs.
            if (m_singleCount > 0 || m_lockoutActive || m_exclusiveActive || m_multiCount > 1)
                *lastTask = false;
            break;
        case 'L':
        case 'K':
            if (m_exclusiveActive || m_singleCount > 0 || m_multiCount > 0) *lastTask = false;
            break;
        case 'S':
            if (m_singleCount > 1 || m_multiCount > 0 || m_lockoutActive) *lastTask = false;
            break;
        default:
            if (!isExclusive(found->m_multSingExcl)) checkFailed("isExclusive(pRec->m_multSingExcl)");
            if (m_lockoutActive) *lastTask = false;
            break;
    }
    m_pTable->delElement(found, false);
    // The last task's record becomes the idle row again, so the run stays visible as logged in. If
    // other tasks remain, their records show that and this slot is freed.
    if (*lastTask) {
        rec->setMultSingleExcl(' ');
        rec->setReadWrite(' ');
        rec->setFastMode(false);
        rec->setTaskId(0);
        rec->setTaskDescription(getTaskDesc(0).substr(0, 65));
        for (int i = 0; i < 6; ++i) rec->setInterSystem(i, 0);
        file.writeRecord(recNo);
        m_pTable->copyElement(rowOf(file));
    } else {
        file.resetRecord(recNo);
    }
    return 0;
}

void TaskTracking::resetUserByLogin(int32_t login, bool) {
    // Returning here keeps the login byte as well. It is freed when the process ends, and a later
    // clearDeadRuns on this machine can then remove the records.
    if (gv->gvInErrorHandler.load() && heldFileLockCount() > 0) return;
    try {
        TaskFileLock lock;
        TaskFileObj file(taskFileFlags());
        const int32_t count = file.recordCount();
        for (int32_t n = 1; n <= count; ++n) {
            file.readRecord(n);
            TaskRecObj* rec = file.rec();
            if (!rec->isActive() || rec->loginNum() != login) continue;
            // Comes before the record is blanked, since the row tells which files to unblock.
            unblockCtreeFiles(TaskTableElement(*rec));
            rec->initializeRecord();
            file.writeRecord(n);
        }
    } catch (...) {
        // Resetting is the last thing a run does; nothing is left to report to.
    }
    // Given up last: with the byte free, another run could take the remaining records for those of
    // a dead run and log a reset. Resetting a different login leaves this run's own hold in place.
    if (login > 0 && login == loginlive::heldLogin()) loginlive::release();
}

// Answers from the table in memory, for this run only; the checks below read the file and so see
// other runs too.
bool TaskTracking::isTaskActive(int32_t taskId) {
    return m_pTable && m_pTable->isUserTaskActive(gv->gvLoginNumber, taskId);
}

// A task id of 0 matches whatever the login has, including its idle row. No lock is taken, so the
// answer may be outdated as soon as it is given.
bool TaskTracking::isUserTaskActive(int32_t login, int32_t taskId) {
    TaskFileObj file(4096);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        if (r->isActive() && r->loginNum() == login && (taskId == 0 || r->taskId() == taskId)) return true;
    }
    return false;
}

bool TaskTracking::isSysTaskActive(int16_t systemNo, int32_t taskId) {
    TaskFileObj file(4096);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        if (r->isActive() && r->systemNo() == systemNo && (taskId == 0 || r->taskId() == taskId)) return true;
    }
    return false;
}

// Compares user, system, task, mode, access and all six letters but not the login number, so the
// row's own record is a match as well.
bool TaskTracking::isCopyActive(const TaskTableElement& row) {
    TaskFileObj file(4096);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        if (!r->isActive() || r->userId() != row.m_userId || r->systemNo() != row.m_systemNo ||
            r->taskId() != row.m_taskId || r->multSingleExcl() != row.m_multSingExcl ||
            r->readWrite() != row.m_readWrite)
            continue;
        bool same = true;
        for (int i = 0; i < 6; ++i) same = same && r->interSystem(i) == row.m_interSystem[i];
        if (same) return true;
    }
    return false;
}

// Passes over just the given task of the given system. This run's other records count too, as no
// login is compared. On true, message holds the user's name rather than a sentence.
bool TaskTracking::isOtherTaskActive(int16_t systemNo, int32_t taskId, std::string* message) {
    if (!message) return false;
    TaskFileLock lock;
    TaskFileObj file(4096);
    file.clearDeadRuns(m_programId);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        if (!r->isActive() || r->isLoginCount()) continue;
        if (r->systemNo() == systemNo && r->taskId() == taskId) continue;
        *message = r->userName();
        return true;
    }
    return false;
}

// Counts records, not log-ins, so a user with two running tasks in the system counts twice. Only 8
// characters are compared because the record holds no more. Cleared records have an empty id and
// cannot match.
int TaskTracking::getUserIDCount(int16_t systemNo, const std::string& userId) {
    if (userId.empty()) return 0;
    TaskFileLock lock;
    TaskFileObj file(4096);
    int n = 0;
    const int32_t count = file.recordCount();
    for (int32_t i = 1; i <= count; ++i) {
        file.readRecord(i);
        const TaskRecObj* r = file.rec();
        if (r->userId().substr(0, 8) == userId.substr(0, 8) && r->systemNo() == systemNo) ++n;
    }
    return n;
}

// The caller owns the returned table. *reaper is set to null and never filled.
TaskTrackingServer* TaskTracking::getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts,
                                                       bool sameLogin, const TaskTableElement& filter,
                                                       ReaperTable** reaper) {
    if (reaper) *reaper = nullptr;
    auto* table = new TaskTrackingServer;
    TaskOpTimer timer(this);
    std::unique_ptr<TaskFileLock> lock;
    // Only the search for conflicts clears dead runs, and that needs the lock. Declared before the
    // file, the lock is released after the file closes.
    if (conflicts) lock = std::make_unique<TaskFileLock>();
    TaskFileObj file(4096);
    if (conflicts) file.clearDeadRuns(m_programId);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        const TaskRecObj* r = file.rec();
        if (!r->isActive() || r->isLoginCount()) continue;
        TaskTableElement row(*file.rec());
        if (filterTableRec(row, filter, systemNo, anyUser, conflicts, sameLogin)) table->copyElement(row);
    }
    return table;
}

// Renames the user in all records of the row's login and system, leaving their tasks as they are.
// Only the file changes; the table in memory keeps the old names.
void TaskTracking::changeUserNameID(const TaskTableElement& row) {
    TaskFileLock lock;
    TaskFileObj file(4096);
    const int32_t count = file.recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        file.readRecord(n);
        TaskRecObj* r = file.rec();
        if (!r->isActive() || r->systemNo() != row.m_systemNo || r->loginNum() != row.m_userNum) continue;
        r->setUserId(row.m_userId);
        r->setUserName(row.m_userName);
        r->setComputerName(row.m_computerName);
        file.writeRecord(n);
    }
}
