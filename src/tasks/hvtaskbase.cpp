/*
 * Decides whether a new task may stand beside one row of the task table, and words the refusal.
 * conflictCheck leads: it settles super-exclusive tasks, reindexing and lockouts first, then the
 * same task, the same run and the six file systems, and last the fixed task pairs. The lockout
 * checks count on the earlier refusals, so the order matters. Text and kind of a refusal stay in
 * m_errMsg and m_errKind until the next check overwrites them, so read them before checking
 * another row.
 */
#include "tasks/hvtaskbase.h"

#include <strings.h>

#include "files/hvfileutil.h"
#include "runtime/archive.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"

HV_IMPLEMENT_DYNAMIC(BaseTaskTracking, HvObject)

namespace {

// One entry of the task pairs: the new task (system, task) may not start while
// the other task runs; a sync entry instead refuses while a billing/practice
// synchronisation is pending.
struct TaskPair {
    bool sync;
    int16_t system;
    int32_t task;
    // A sync entry leaves this and the next field at 0, and they are not read for it.
    int16_t otherSystem;
    int32_t otherTask;
};

#define PAIR(s, t, os, ot) \
    { false, s, t, os, ot }
#define SYNC(s, t) \
    { true, s, t, 0, 0 }
// Entries work one way, matching the new task on the left and the running one on the right. Tasks
// that exclude each other need both orders, as 33215 and 33216 have; 35085 with 35086 is listed
// once, so this table does not stop 35086 from starting beside 35085. The scan ends at the first
// task number 0, so new entries go before the end mark.
const TaskPair kTaskPairs[] = {
    PAIR(6, 33215, 6, 33216),
    PAIR(6, 33215, 6, 33217),
    PAIR(6, 33215, 6, 33218),
    PAIR(6, 33216, 6, 33215),
    PAIR(6, 33216, 6, 33217),
    PAIR(6, 33216, 6, 33218),
    PAIR(6, 33217, 6, 33215),
    PAIR(6, 33217, 6, 33216),
    PAIR(6, 33217, 6, 33218),
    PAIR(6, 33218, 6, 33215),
    PAIR(6, 33218, 6, 33216),
    PAIR(6, 33218, 6, 33217),
    PAIR(6, 32817, 6, 32818),
    PAIR(6, 32818, 6, 32817),
    PAIR(1, 33219, 1, 33220),
    PAIR(1, 33219, 1, 33221),
    PAIR(1, 33220, 1, 33219),
    PAIR(1, 33220, 1, 33221),
    PAIR(1, 33221, 1, 33219),
    PAIR(1, 33221, 1, 33220),
    PAIR(1, 33034, 2, 33034),
    PAIR(2, 33034, 1, 33034),
    PAIR(2, 33222, 2, 33223),
    PAIR(2, 33223, 2, 33222),
    PAIR(10, 33228, 10, 33229),
    PAIR(10, 33229, 10, 33228),
    SYNC(1, 33045),
    SYNC(1, 33226),
    SYNC(1, 33225),
    SYNC(1, 33224),
    SYNC(1, 33248),
    SYNC(1, 35105),
    SYNC(1, 33227),
    SYNC(2, 33045),
    SYNC(2, 33226),
    SYNC(2, 33225),
    SYNC(2, 33224),
    SYNC(2, 33248),
    SYNC(2, 35105),
    SYNC(2, 33227),
    SYNC(5, 32821),
    SYNC(5, 32820),
    SYNC(5, 32819),
    SYNC(5, 33248),
    SYNC(5, 35105),
    SYNC(5, 33227),
    PAIR(1, 33045, 2, 35049),
    PAIR(2, 33045, 2, 35049),
    PAIR(2, 35049, 1, 33045),
    PAIR(2, 35049, 2, 33045),
    PAIR(2, 35020, 2, 33248),
    PAIR(2, 35020, 1, 33248),
    PAIR(2, 35020, 5, 33248),
    PAIR(2, 35020, 2, 35105),
    PAIR(2, 33248, 2, 35020),
    PAIR(1, 33248, 2, 35020),
    PAIR(5, 33248, 2, 35020),
    PAIR(2, 35105, 2, 35020),
    PAIR(2, 35049, 2, 33248),
    PAIR(2, 35049, 1, 33248),
    PAIR(2, 35049, 5, 33248),
    PAIR(2, 35049, 2, 35105),
    PAIR(2, 33248, 2, 35049),
    PAIR(1, 33248, 2, 35049),
    PAIR(5, 33248, 2, 35049),
    PAIR(2, 35105, 2, 35049),
    PAIR(2, 35049, 2, 33227),
    PAIR(2, 35049, 2, 33226),
    PAIR(2, 35049, 2, 33225),
    PAIR(2, 35049, 2, 33224),
    PAIR(2, 33227, 2, 35049),
    PAIR(2, 33226, 2, 35049),
    PAIR(2, 33225, 2, 35049),
    PAIR(2, 33224, 2, 35049),
    PAIR(2, 35049, 1, 33227),
    PAIR(2, 35049, 1, 33226),
    PAIR(2, 35049, 1, 33225),
    PAIR(2, 35049, 1, 33224),
    PAIR(1, 33227, 2, 35049),
    PAIR(1, 33226, 2, 35049),
    PAIR(1, 33225, 2, 35049),
    PAIR(1, 33224, 2, 35049),
    PAIR(2, 35049, 5, 33227),
    PAIR(2, 35049, 5, 32821),
    PAIR(2, 35049, 5, 32819),
    PAIR(5, 33227, 2, 35049),
    PAIR(5, 32821, 2, 35049),
    PAIR(5, 32819, 2, 35049),
    PAIR(2, 35085, 2, 35086),
    PAIR(2, 35085, 2, 35087),
    PAIR(2, 35085, 2, 35088),
    PAIR(2, 35085, 0, 32798),
    {false, 0, 0, 0, 0},  // end mark
};
#undef PAIR
#undef SYNC

// The system of each access letter's index: billing, practice, ledger, trust,
// payables, configuration.
constexpr int16_t kIndexSystem[6] = {1, 2, 4, 5, 6, 0};

// The file and line reported are those of this helper, so the text alone tells which condition
// failed.
void checkFailed(const char* text) { assertFailed(HV_CONSISTENCY_CHK, text, __FILE__, __LINE__); }

}  // namespace

int taskPairCount() { return int(sizeof kTaskPairs / sizeof kTaskPairs[0]) - 1; }

InstalledSystems& installedSystems() {
    static InstalledSystems systems;
    return systems;
}

// The index is the system number, not the order of the fields: ledger goes to 4, trust to 5 and
// payables to 6. The caller must supply seven elements, since the size is not checked.
void systemsFromInstallation(bool systems[7]) {
    const InstalledSystems& s = installedSystems();
    systems[0] = true;
    systems[1] = s.billing;
    systems[2] = s.practice;
    systems[3] = false;
    systems[4] = s.ledger;
    systems[5] = s.trust;
    systems[6] = s.payables;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string rowUserText(const TaskTableElement& row) {
    return row.m_userName.empty() ? row.m_userId : row.m_userName;
}

// Copies the installed systems, so a later change to installedSystems() does not reach a tracker
// that already exists.
BaseTaskTracking::BaseTaskTracking() {
    systemsFromInstallation(m_systems);
    m_systemsSet = true;
}

// Returns true when both may run together. The message is cleared and the kind set to 4 on entry,
// so the kind means something only after a refusal.
bool BaseTaskTracking::conflictCheck(const TaskTableElement& newRow, const TaskTableElement& row) {
    m_errMsg.clear();
    m_errKind = 4;
    TaskConflictFlags flags;
    flags.systemNo = newRow.m_systemNo;

    // A row with both numbers at -1 stands for no running task and conflicts with nothing.
    if (row.m_systemNo == -1 && row.m_userNum == -1) return true;
    const char newMode = newRow.m_multSingExcl;
    const char rowMode = row.m_multSingExcl;
    // This holds for the same user too, while a new 'O' task is refused below only by rows of
    // another user number. It must come before the lockout checks, which assert that the row is
    // not 'O'.
    if (rowMode == 'O') {
        m_errMsg = "No other tasks can start while a super-exclusive task is active.";
        return false;
    }
    if (newMode == 'O' && row.m_userNum != newRow.m_userNum) {
        m_errMsg = "All other users must exit before this task can be run.";
        return false;
    }
    // The match is on the description text and is case-sensitive, so rewording a description
    // changes the rule. Lockouts are exempt because showExclusiveList copies the description into
    // its lock row, which would otherwise block the very task it was made for.
    if (newRow.m_taskDesc.find("Reindex") != std::string::npos &&
        row.m_taskDesc.find("Reindex") != std::string::npos && !isLockout(newMode) && !isLockout(rowMode)) {
        m_errMsg = fmt("%s is running Reindex in %s. Only one Reindex task can be run at a time.",
                       rowUserText(row).c_str(), programIdToShortName(row.m_systemNo).c_str());
        return false;
    }
    bool decided = false;
    bool result = true;
    // 'L' is tested before 'K', so a pair holding both goes to the super check, and the selective
    // check can assert that no 'L' reaches it.
    if (newMode == 'L' || rowMode == 'L') {
        decided = true;
        result = lockoutSuperConflictCheck(newRow, row);
    } else if (newMode == 'K' || rowMode == 'K') {
        decided = true;
        result = lockoutSelectiveConflictCheck(newRow, row);
    } else if (newMode == ' ' || rowMode == ' ') {
        decided = true;
    }
    // Lockouts and blank modes skip the same-task and per-system checks but not the task pairs. A
    // lock row keeps the task id it was copied from, so a pair can refuse the lock as well.
    if (decided) return result ? conflictCheckXtd(newRow, row) : false;

    bool conflict = false;
    // One side being 'S' or 'C' is enough: a running 'S' task refuses a new 'M' start of the same
    // task in the same system, whoever asks, while two 'M' rows pass.
    if ((newMode == 'S' || newMode == 'C' || rowMode == 'S' || rowMode == 'C') &&
        newRow.m_taskId == row.m_taskId && newRow.m_systemNo == row.m_systemNo) {
        conflict = true;
        m_errKind = 5;
    }
    // The same program under the same login. It makes protected exclusive tasks clash below and
    // exempts the rows from the fast access rules in sysConflictCheck.
    const bool sameRun = newRow.m_systemNo == row.m_systemNo && newRow.m_userNum == row.m_userNum;
    if (sameRun) {
        if (isProtectedExclusive(newMode)) {
            conflict = true;
            m_errKind = 3;
        }
        // Tested second, so when both rows are protected the kind ends as 2, not 3.
        if (isProtectedExclusive(rowMode)) {
            conflict = true;
            m_errKind = 2;
        }
    }
    if (!conflict) {
        for (int i = 0; i < 6; ++i) {
            char newEntry[4], rowEntry[4];
            getSysTaskEntries(newRow, row, i, newEntry, rowEntry);
            if (!sysConflictCheck(newEntry, rowEntry, sameRun, &flags)) {
                conflict = true;
                break;
            }
        }
    }
    // conflictCheckXtd has written its own message, so this returns before getErrMsg could replace
    // it.
    if (!conflict && !conflictCheckXtd(newRow, row)) return false;
    if (conflict) {
        m_errMsg = getErrMsg(flags, row);
        return false;
    }
    return true;
}

// Packs each row for one system into four characters: mode, access letter, read/write letter and
// fast flag. An index outside 0 to 5 leaves the buffers untouched, so callers must stay in range.
void BaseTaskTracking::getSysTaskEntries(const TaskTableElement& newRow, const TaskTableElement& row,
                                         int index, char newEntry[4], char rowEntry[4]) {
    if (index < 0 || index > 5) return;
    auto fill = [index](const TaskTableElement& r, char* e) {
        if (!e) return;
        e[0] = r.m_multSingExcl;
        e[1] = r.m_interSystem[index];
        // A task always counts as using its own system. For a row of system 4, index 2 becomes 'S'
        // whatever m_interSystem[2] holds, unless the mode is blank.
        if (kIndexSystem[index] == r.m_systemNo && r.m_multSingExcl != ' ') e[1] = 'S';
        e[2] = r.m_readWrite;
        e[3] = r.m_fastMode ? 1 : 0;
    };
    fill(newRow, newEntry);
    fill(row, rowEntry);
}

// Returns true when the two entries can share this system. A null pointer counts as a conflict but
// sets no flag.
bool BaseTaskTracking::sysConflictCheck(const char* n, const char* r, bool sameRun,
                                        TaskConflictFlags* flags) {
    if (!n || !r || !flags) return false;
    // Access 0 on either side means that task does not touch the system.
    if (n[1] == 0 || r[1] == 0) return true;
    if (n[0] == 'E' || n[0] == 'K' || r[0] == 'E' || r[0] == 'K') {
        // With an 'E' or 'K' mode on either side, 'S' tolerates only 'M' opposite it. 'S' against
        // 'S' is refused and 'S' against 'M' passes this step, in the same run as well.
        if ((n[1] == 'S' && r[1] != 'M') || (r[1] == 'S' && n[1] != 'M')) {
            flags->conflict = true;
            m_errKind = 4;
            return false;
        }
    }
    const bool writing = n[2] == 'W' || r[2] == 'W';
    const bool noneShared = n[1] != 'M' && r[1] != 'M';
    // Fast access needs the files unwritten by other runs. A fast new 'R' entry against a 'W' row,
    // both with access 'S', is refused; with 'R' on both sides, or 'M' on either, it passes. The
    // new side is tested first, so when both are fast only newFast is set.
    if (!sameRun && (n[0] == 'F' || n[3]) && writing && noneShared) {
        flags->newFast = true;
        flags->conflict = true;
        m_errKind = 5;
        return false;
    }
    if (!sameRun && (r[0] == 'F' || r[3]) && writing && noneShared) {
        flags->rowFast = true;
        flags->conflict = true;
        m_errKind = 5;
        return false;
    }
    return true;
}

bool BaseTaskTracking::lockoutSuperConflictCheck(const TaskTableElement& newRow,
                                                 const TaskTableElement& row) {
    if (row.m_multSingExcl == 'L') {
        // Another user is refused unless a copy is active and the new task is not under strict
        // lockout. The same user id passes below, which lets showExclusiveList start its 'O' task
        // beside its own 'L' row.
        if (!equalsNoCase(newRow.m_userId, row.m_userId)) {
            if (!newRow.m_strictLockout && isCopyActive(newRow)) return true;
            m_errMsg = rowUserText(row) + " has locked the system.  Please exit the program.";
            return false;
        }
        if (newRow.m_multSingExcl == 'L') {
            m_errMsg = fmt("You have already locked the system from %s.  Access Denied.",
                           programIdToShortName(row.m_systemNo).c_str());
            return false;
        }
        return true;
    }
    // From here the new task is the 'L' lock. Apart from a 'K' row, running tasks do not refuse
    // it: it bars later starts and does not wait for present tasks to end.
    if (newRow.m_multSingExcl != 'L') checkFailed("_startRec.m_multSingExcl == 'L'");
    if (row.m_multSingExcl == 'O') checkFailed("_tableRec.m_multSingExcl != 'O'");
    if (row.m_multSingExcl == 'L') checkFailed("_tableRec.m_multSingExcl != 'L'");
    if (row.m_multSingExcl == 'K') {
        m_errMsg = rowUserText(row) + " has locked the system.  Access Denied.";
        return false;
    }
    return true;
}

bool BaseTaskTracking::lockoutSelectiveConflictCheck(const TaskTableElement& newRow,
                                                     const TaskTableElement& row) {
    if (row.m_multSingExcl == 'K') {
        if (!equalsNoCase(newRow.m_userId, row.m_userId)) {
            if (newRow.m_multSingExcl == 'O') checkFailed("_startRec.m_multSingExcl != 'O'");
            if (newRow.m_multSingExcl == 'L') checkFailed("_startRec.m_multSingExcl != 'L'");
            TaskConflictFlags flags;
            flags.systemNo = newRow.m_systemNo;
            const bool sameRun = newRow.m_systemNo == row.m_systemNo && newRow.m_userNum == row.m_userNum;
            bool clash = false;
            // Unlike 'L', a 'K' row blocks another user only where systems clash. If it has 'S' at
            // index 0, a new task with access 0 or 'M' there passes that slot, and any other
            // letter is refused.
            for (int i = 0; i < 6 && !clash; ++i) {
                char newEntry[4], rowEntry[4];
                getSysTaskEntries(newRow, row, i, newEntry, rowEntry);
                clash = !sysConflictCheck(newEntry, rowEntry, sameRun, &flags);
            }
            if (!clash) return true;
            if (!newRow.m_strictLockout && isCopyActive(newRow)) return true;
            m_errMsg = getErrMsg(flags, row);
            return false;
        }
        if (newRow.m_multSingExcl == 'K') {
            m_errMsg = fmt("You have already locked the system from %s.  Access Denied.",
                           programIdToShortName(row.m_systemNo).c_str());
            return false;
        }
        return true;
    }
    // A new 'K' lock is accepted beside ordinary rows without comparing systems, so it can be in
    // place while the conflicting tasks are still running.
    if (newRow.m_multSingExcl != 'K') checkFailed("_startRec.m_multSingExcl == 'K'");
    if (row.m_multSingExcl == 'O') checkFailed("_tableRec.m_multSingExcl != 'O'");
    if (row.m_multSingExcl == 'L') checkFailed("_tableRec.m_multSingExcl != 'L'");
    if (row.m_multSingExcl == 'K') checkFailed("_tableRec.m_multSingExcl != 'K'");
    return true;
}

bool BaseTaskTracking::conflictCheckXtd(const TaskTableElement& newRow, const TaskTableElement& row) {
    bool clash = false;
    for (const TaskPair* p = kTaskPairs; p->task != 0; ++p) {
        if (p->system != newRow.m_systemNo || p->task != newRow.m_taskId) continue;
        // A sync entry ignores the table row; what refuses the start is either marker file being
        // on disk at that moment. For systems 1 and 2 it applies only if the other of the two is
        // installed, while system 5 has no such condition.
        if (p->sync) {
            if ((newRow.m_systemNo == 1 && !m_systems[2]) || (newRow.m_systemNo == 2 && !m_systems[1]))
                continue;
            if (hvFileExists(hviPath() + "w9synckq.dat") ||
                hvFileExists(hviPath() + "kqsystem\\kqsyncw9.dat")) {
                m_errMsg =
                    "Vanto/Docketra synchronization pending, " + newRow.m_taskDesc + " cannot be started.";
                return false;
            }
            continue;
        }
        if (row.m_systemNo == p->otherSystem && row.m_taskId == p->otherTask) {
            clash = true;
            break;
        }
    }
    if (!clash) return true;
    // This comparison is case-sensitive, unlike the one in the lockout checks. Equal ids get the
    // wording that asks the user to close the other task first.
    if (newRow.m_userId != row.m_userId)
        m_errMsg = fmt("Cannot start \"%s\" while user %s is running \"%s\".", newRow.m_taskDesc.c_str(),
                       row.m_userId.c_str(), row.m_taskDesc.c_str());
    else
        m_errMsg = fmt("\"%s\" must be closed before running \"%s\".", row.m_taskDesc.c_str(),
                       newRow.m_taskDesc.c_str());
    return false;
}

// flags.systemNo is the new task's system, so the row's program is named only when it differs.
// With rowFast set, fast access is named in place of the row's task; newFast adds a line saying
// the new task cannot use it.
std::string BaseTaskTracking::getErrMsg(const TaskConflictFlags& flags, const TaskTableElement& row) {
    std::string text = rowUserText(row);
    if (flags.systemNo == row.m_systemNo) {
        text += " is accessing files using\n";
    } else {
        text += row.m_systemNo == 6 ? ", an " : ", a ";
        text += programIdToShortName(row.m_systemNo) + " user, is currently using\n";
    }
    text += flags.rowFast ? std::string("Fast Access Mode") : row.m_taskDesc;
    if (flags.newFast) text += "\nFast access mode cannot be used";
    return text + ".";
}

// The first rule that applies decides alone. With systemNo 1 the conflicts flag is not looked at;
// with 0, anyUser true and the other flags false, as checkServerSync asks, each row passes.
bool BaseTaskTracking::filterTableRec(const TaskTableElement& row, const TaskTableElement& filter,
                                      int16_t systemNo, bool anyUser, bool conflicts, bool sameLogin) {
    if (sameLogin) return row.m_userNum == filter.m_userNum;
    if (systemNo == -1 && !anyUser) return row.m_userId == filter.m_userId;
    if (systemNo > 0) return row.m_systemNo == systemNo;
    // The filter plays the new task here, and the check overwrites m_errMsg and m_errKind.
    if (conflicts) return !conflictCheck(filter, row);
    return true;
}

// Both branches must keep the same order of fields. The installed systems are not carried, so
// loading leaves m_systems as it was.
void BaseTaskTracking::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << m_errMsg << int32_t(m_errKind);
    else
        ar >> m_errMsg >> m_errKind;
}
