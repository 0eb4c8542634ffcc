/*
 * Keeps rows of logged-in program runs in memory and decides whether a new user or task may join
 * them. Each login has one entry that points at the head of a doubly linked chain of rows;
 * buckets_ sets the order of a walk and where_ finds an entry directly, so the two must change
 * together. A row belongs to the table once addElement returns true, and the table then deletes
 * it. Requests to add a user or task walk the rows with getNextRec, stop at the first refusal, and
 * insert only when no row objects.
 */
#include "tasks/hvtaskserver.h"

#include <algorithm>
#include <set>

#include "runtime/archive.h"
#include "tasks/reaper.h"

namespace {
HvObject* createTable() { return new TaskTrackingServer; }
}  // namespace

HV_IMPLEMENT_RUNTIMECLASS(TaskTrackingServer, BaseTaskTracking, 1, createTable)

TaskTrackingServer::~TaskTrackingServer() {
    // clearUser removes the entry as well as the rows, so each pass shortens the bucket and the
    // loop ends. This relies on the rule that an entry points at a real head row, one without
    // m_prev; for anything else clearUser returns early.
    for (auto& bucket : buckets_) {
        while (!bucket.empty()) clearUser(bucket.front().second, false);
    }
}

TaskTrackingServer::Entry* TaskTrackingServer::findEntry(int32_t login) {
    const auto it = where_.find(login);
    return it == where_.end() ? nullptr : &*it->second;
}

const TaskTrackingServer::Entry* TaskTrackingServer::findEntry(int32_t login) const {
    const auto it = where_.find(login);
    return it == where_.end() ? nullptr : &*it->second;
}

void TaskTrackingServer::removeEntry(int32_t login) {
    const auto it = where_.find(login);
    if (it == where_.end()) return;
    // The list node goes first, while the iterator that names it is still held in where_.
    buckets_[bucketOf(login)].erase(it->second);
    where_.erase(it);
}

void TaskTrackingServer::setFirst(int32_t login, TaskTableElement* row) {
    if (Entry* e = findEntry(login)) {
        e->second = row;
        return;
    }
    // A new login goes to the front, while a known one keeps its place. Login 300 falls in bucket
    // 1: 300 / 16 is 18, and 18 mod 17 is 1. List iterators survive other insertions and removals,
    // which is why where_ can keep them.
    Bucket& bucket = buckets_[bucketOf(login)];
    bucket.push_front(Entry{login, row});
    where_[login] = bucket.begin();
}

TaskTableElement* TaskTrackingServer::firstRow(int32_t login) const {
    const Entry* e = findEntry(login);
    return e ? e->second : nullptr;
}

// Puts the row at the head of its login's chain. On false the row still belongs to the caller, who
// must free it; login numbers of 0 or less and rows that are already linked are refused.
bool TaskTrackingServer::addElement(TaskTableElement* row, bool merge) {
    if (!row || row->m_userNum <= 0 || row->m_next || row->m_prev) return false;
    if (Entry* e = findEntry(row->m_userNum)) {
        TaskTableElement* first = e->second;
        if (!first || first->m_prev || first == row) return false;
        // With merge, a lone menu row gives way to the new row. Its entry is removed before the
        // row is deleted, and setFirst then enters the login anew at the front of its bucket.
        if (merge && first->isMenuRow()) {
            if (first->m_next) return false;
            removeEntry(row->m_userNum);
            delete first;
        } else {
            row->m_next = first;
            first->m_prev = row;
        }
    }
    setFirst(row->m_userNum, row);
    return true;
}

bool TaskTrackingServer::delElement(TaskTableElement* row, bool addMenu) {
    if (!row) return false;
    TaskTableElement* next = row->m_next;
    TaskTableElement* prev = row->m_prev;
    if (prev) prev->m_next = next;
    if (next) next->m_prev = prev;
    row->m_next = row->m_prev = nullptr;
    // The entry knows only the head row, so removing a row further down the chain needs no change
    // to the map.
    if (firstRow(row->m_userNum) == row) {
        if (next) {
            setFirst(row->m_userNum, next);
        } else {
            removeEntry(row->m_userNum);
            // A menu row keeps the login in the table after its last task has ended. It is built
            // before the old row is deleted because makeMenuRec reads from that row. For the user
            // id named here the login simply leaves the table.
            if (addMenu && !equalsNoCase(row->m_userId, "{EXCHNG}")) {
                auto* menu = new TaskTableElement;
                menu->makeMenuRec(*row);
                setFirst(row->m_userNum, menu);
            }
        }
    }
    delete row;
    return true;
}

// A task id of 0 or less and a mode of 0 match everything, so getElement(login, 0, 0) gives the
// head row. A menu row cannot be picked by its id 0, only by its blank mode.
TaskTableElement* TaskTrackingServer::getElement(int32_t login, int32_t taskId, char mode) const {
    for (TaskTableElement* r = firstRow(login); r; r = r->m_next) {
        if (taskId > 0 && r->m_taskId != taskId) continue;
        if (mode != 0 && r->m_multSingExcl != mode) continue;
        return r;
    }
    return nullptr;
}

TaskTableElement* TaskTrackingServer::getElement(const TaskTableElement& row) const {
    for (TaskTableElement* r = firstRow(row.m_userNum); r; r = r->m_next)
        if (*r == row) return r;
    return nullptr;
}

int TaskTrackingServer::getElementCount() const {
    int n = 0;
    for (const TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r)) ++n;
    return n;
}

// Null starts a walk. After that come the rest of the login's chain, the next login in the same
// bucket, and the first later bucket that is not empty. The position is worked out from the row
// itself, so that row must still be alive and in the table when the next step is asked for.
TaskTableElement* TaskTrackingServer::getNextRec(const TaskTableElement* row) const {
    if (!row) {
        for (const auto& bucket : buckets_)
            if (!bucket.empty()) return bucket.front().second;
        return nullptr;
    }
    if (row->m_next) return row->m_next;
    const size_t b = bucketOf(row->m_userNum);
    const auto found = where_.find(row->m_userNum);
    if (found == where_.end()) return nullptr;
    auto it = found->second;
    if (++it != buckets_[b].end()) return it->second;
    for (size_t i = b + 1; i < buckets_.size(); ++i)
        if (!buckets_[i].empty()) return buckets_[i].front().second;
    return nullptr;
}

// Returns a copy of one row to stand for the login: the first with mode 'E' or 'O', or else the
// last in the chain. Modes M, E, O give the E row; M, M gives the second. With keep set nothing is
// removed and the call only picks that row.
TaskTableElement TaskTrackingServer::clearUser(TaskTableElement* first, bool keep) {
    if (!first || first->m_prev) return TaskTableElement();
    if (!keep) removeEntry(first->m_userNum);
    TaskTableElement* representative = nullptr;
    TaskTableElement result;
    for (TaskTableElement* r = first; r;) {
        // Read now because r may be deleted at the end of this pass.
        TaskTableElement* next = r->m_next;
        if (!representative && (r->m_multSingExcl == 'E' || r->m_multSingExcl == 'O')) {
            representative = r;
            result = *r;
        }
        if (!next && !representative) result = *r;
        if (!keep) delete r;
        r = next;
    }
    return result;
}

bool TaskTrackingServer::isUserExclusive(const TaskTableElement* first) const {
    if (!first) return false;
    // A row from the middle of a chain is answered with true, since the rows before it would go
    // unexamined.
    if (first->m_prev) return true;
    for (const TaskTableElement* r = first; r; r = r->m_next)
        if (r->m_multSingExcl == 'E' || r->m_multSingExcl == 'O') return true;
    return false;
}

// A clash is the same user id, ignoring case, in the same system under another login number; rows
// of one login do not clash. A null argument also gives 2, but without a message.
int TaskTrackingServer::checkDupUser(const TaskTableElement* existing, const TaskTableElement* newUser,
                                     std::string* message) {
    if (!message || !existing || !newUser) return 2;
    if (equalsNoCase(existing->m_userId, newUser->m_userId) && existing->m_systemNo == newUser->m_systemNo &&
        existing->m_userNum != newUser->m_userNum) {
        *message = "Duplicate users not allowed.  Access Denied.";
        return 2;
    }
    return 0;
}

// Only the letter 'L' locks here, not 'K'. The user who holds the lock gets past it, by an id
// compared with case.
int TaskTrackingServer::checkLockout(const TaskTableElement* existing, const TaskTableElement* newUser,
                                     std::string* message) {
    if (!message || !existing || !newUser) return 4;
    if (existing->m_multSingExcl == 'L' && existing->m_userId != newUser->m_userId) {
        *message = rowUserText(*existing) + " has locked the system.  Access Denied.";
        return 4;
    }
    return 0;
}

bool TaskTrackingServer::copyElement(const TaskTableElement& row) {
    TaskTableElement* copy = row.makeCopy();
    if (addElement(copy, false)) return true;
    delete copy;
    return false;
}

bool TaskTrackingServer::isLoginInTable(int32_t login) const { return firstRow(login) != nullptr; }

bool TaskTrackingServer::isCopyActive(const TaskTableElement& row) { return getElement(row) != nullptr; }

// A negative task id asks whether the login has any row at all. Otherwise the first matching row
// is judged, and a menu row or a lockout row does not count as a running task.
bool TaskTrackingServer::isUserTaskActive(int32_t login, int32_t taskId) {
    const TaskTableElement* r = getElement(login, taskId, 0);
    if (taskId < 0) return r != nullptr;
    return r && r->m_multSingExcl != ' ' && !isLockout(r->m_multSingExcl);
}

void TaskTrackingServer::setSystems(const bool systems[7]) {
    // The first call wins; later ones are ignored.
    if (m_systemsSet) return;
    std::copy(systems, systems + 7, m_systems);
    m_systemsSet = true;
}

// Returns 0 when the user may enter, -1 for a null argument, 1 when an 'O' row exists, 4 for a
// lockout and 2 for a duplicate. The row passed in is only read, so it stays the caller's.
int TaskTrackingServer::addNewUser(TaskTableElement* row, bool allowDuplicate, std::string* message) {
    if (!message || !row) return -1;
    message->clear();
    for (TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r)) {
        if (r->m_multSingExcl == 'O') {
            TaskConflictFlags flags;
            flags.systemNo = row->m_systemNo;
            *message = getErrMsg(flags, *r);
            return 1;
        }
        if (int rc = checkLockout(r, row, message)) return rc;
        if (row->m_userId != "COMPUTER" && !allowDuplicate) {
            if (int rc = checkDupUser(r, row, message)) return rc;
        }
    }
    auto* menu = new TaskTableElement;
    menu->makeMenuRec(*row);
    // Merging replaces a lone menu row of the same login, so entering again does not pile up menu
    // rows.
    if (!addElement(menu, true)) delete menu;
    return 0;
}

int TaskTrackingServer::updNewUser(TaskTableElement* row, bool skipChecks, std::string* message) {
    if (!message) return -1;
    message->clear();
    if (!row || skipChecks) return 0;
    // A login entered under the placeholder id takes over the real user's details here. Only the
    // head row is looked at and changed.
    if (TaskTableElement* first = firstRow(row->m_userNum); first && first->m_userId == "COMPUTER") {
        first->m_userId = row->m_userId;
        first->m_userName = row->m_userName;
        first->m_computerName = row->m_computerName;
    }
    for (const auto& bucket : buckets_) {
        for (const Entry& e : bucket) {
            if (int rc = checkLockout(e.second, row, message)) return rc;
            if (int rc = checkDupUser(e.second, row, message)) return rc;
        }
    }
    return 0;
}

// An empty row is returned for an unknown login and for an exclusive one that is not forced. Its
// m_userNum is 0, a number addElement does not accept.
TaskTableElement TaskTrackingServer::resetUser(const TaskTableElement& row, bool keep, bool force) {
    TaskTableElement* first = firstRow(row.m_userNum);
    if (!first) return TaskTableElement();
    if (!force && isUserExclusive(first)) return TaskTableElement();
    return clearUser(first, keep);
}

int TaskTrackingServer::addTableRec(const TaskTableElement& row, bool force, std::string* message) {
    if (!message) return -1;
    if (!force && !getElement(row.m_userNum, 0, 0)) return 1;
    for (TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r)) {
        // conflictCheck leaves its text and kind in m_errMsg and m_errKind, which become the
        // message and the result.
        if (!conflictCheck(row, *r)) {
            *message = m_errMsg;
            return m_errKind;
        }
    }
    // Mode 'F' and check-only rows are tested for conflicts but not stored. What is stored is a
    // copy, and merging lets a first task take the place of the menu row.
    if (row.m_multSingExcl != 'F' && !row.m_checkOnly) {
        TaskTableElement* copy = row.makeCopy();
        if (!addElement(copy, true)) delete copy;
    }
    return 0;
}

int TaskTrackingServer::delTableRec(TaskTableElement* row, bool noMenu, bool dryRun, bool* lastRow) {
    if (!row || !lastRow) return -1;
    *lastRow = false;
    TaskTableElement* found = getElement(row->m_userNum, row->m_taskId, row->m_multSingExcl);
    if (!found) return noMenu ? -1 : 1;
    *lastRow = !found->m_prev && !found->m_next;
    // The caller may have searched with wildcards, so it gets the values of the row found. They
    // must be copied before delElement frees that row.
    row->m_taskId = found->m_taskId;
    row->m_multSingExcl = found->m_multSingExcl;
    row->m_readWrite = found->m_readWrite;
    std::copy(found->m_interSystem, found->m_interSystem + 6, row->m_interSystem);
    // A menu row built by delElement copies its connection from this row, so the caller's
    // connection has to be in place first.
    found->m_serverConn = row->m_serverConn;
    if (!dryRun) delElement(found, !noMenu);
    return 0;
}

// Counts logins, not rows: a login with three tasks adds one, and its head row decides the system.
int TaskTrackingServer::getUserCount(int16_t systemNo) {
    int n = 0;
    for (const auto& bucket : buckets_)
        for (const Entry& e : bucket)
            if (e.second && e.second->m_systemNo == systemNo) ++n;
    return n;
}

int TaskTrackingServer::getUserIDCount(int16_t systemNo, const std::string& userId) {
    int n = 0;
    for (const auto& bucket : buckets_)
        for (const Entry& e : bucket)
            if (e.second && e.second->m_systemNo == systemNo && e.second->m_userId == userId) ++n;
    return n;
}

// Task id 0 matches any row of the system, menu rows included.
bool TaskTrackingServer::isSysTaskActive(int16_t systemNo, int32_t taskId) {
    for (const TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r))
        if (r->m_systemNo == systemNo && (taskId == 0 || r->m_taskId == taskId)) return true;
    return false;
}

// The caller owns the returned table, which holds copies. Each copy goes in at the head of its
// chain, so rows A, B, C of one login come out as C, B, A.
TaskTrackingServer* TaskTrackingServer::getFilteredTaskTable(int16_t systemNo, bool anyUser, bool conflicts,
                                                             bool sameLogin, const TaskTableElement& filter,
                                                             ReaperTable** reaper) {
    if (reaper) *reaper = nullptr;
    auto* table = new TaskTrackingServer;
    for (const TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r))
        if (filterTableRec(*r, filter, systemNo, anyUser, conflicts, sameLogin)) table->copyElement(*r);
    return table;
}

void TaskTrackingServer::changeUserNameID(const TaskTableElement& row) {
    // Changes each row of the login, where updNewUser touches the head row alone.
    for (TaskTableElement* r = firstRow(row.m_userNum); r; r = r->m_next) {
        r->m_userId = row.m_userId;
        r->m_userName = row.m_userName;
        r->m_computerName = row.m_computerName;
    }
}

void TaskTrackingServer::Serialize(HvArchive& ar) {
    BaseTaskTracking::Serialize(ar);
    if (ar.isStoring()) {
        ar << int32_t(getElementCount());
        for (const TaskTableElement* r = getNextRec(nullptr); r; r = getNextRec(r)) ar.writeObject(r);
        return;
    }
    // Each row takes at least a reference's tag word.
    const uint32_t count = ar.readIntCount(2);
    std::set<const TaskTableElement*> seen;
    for (uint32_t i = 0; i < count; ++i) {
        TaskTableElement* row = ar.readObjectAs<TaskTableElement>();
        // A repeated reference names a row this table already holds.
        if (!row || !seen.insert(row).second) continue;
        // A refused row, such as one with login 0, has no owner and is freed here. Accepted rows
        // go in at the head, so reading reverses the order within a chain.
        if (!addElement(row, false)) delete row;
    }
}
