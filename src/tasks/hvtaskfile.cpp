/*
 * Keeps the shared list of logged-in runs and their tasks as fixed-length records. One record
 * buffer, reached through rec(), carries data both ways: readRecord fills it, the accessors decode
 * or change its bytes, and writeRecord or addRecord stores it, so a later read discards unsaved
 * changes. Log-in runs through addToFile, which clears dead runs, looks for blockers and
 * duplicates, draws a login number, writes the run's record and then locks the login's byte.
 * clearDeadRuns later tests such bytes to tell killed runs from live ones. The last part picks a
 * database server administrator and blocks an exclusive task's files through it.
 */
#include "tasks/hvtaskfile.h"

#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/file.h"
#include "records/ctsession.h"
#include "records/cttrans.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "tasks/hvtask.h"
#include "tasks/hvtaskrow.h"
#include "tasks/serveradmin.h"

using namespace taskfile;

namespace {
const char kSourceFile[] = "hvtask";
constexpr int kFileBadVersion = 1190;
constexpr int16_t kConversionProgram = 20;
}  // namespace

// ---------------------------------------------------------------------------
// The record.

TaskRecObj::TaskRecObj() : MainRecObj(kRecordLength) { initializeRecord(); }

// An all-zero record is an inactive one, because isActive looks for the value 1. Writing a freshly
// initialized buffer over a record therefore frees its slot for reuse. The two letters are blank
// rather than zero, which is also how an idle run's record carries them.
void TaskRecObj::initializeRecord() {
    std::memset(buffer_.data(), 0, buffer_.size());
    buffer_[kMode] = ' ';
    buffer_[kReadWrite] = ' ';
}

// The length is bounded by the field width, so a field without a terminating zero does not run on
// into its neighbour.
std::string TaskRecObj::text(int offset, int width) const {
    const char* p = buffer_.data() + offset;
    return std::string(p, strnlen(p, size_t(width)));
}

// At most width - 1 characters are kept, which leaves room for a terminating zero: a ten-character
// user id in the 9-byte field is cut to 8. Trailing blanks are dropped, so ids compare equal
// however they were padded. The field is zeroed first so that no tail of a longer old value stays
// behind in the file.
void TaskRecObj::setText(int offset, int width, const std::string& v) {
    std::string t = v.substr(0, size_t(width - 1));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::memset(buffer_.data() + offset, 0, size_t(width));
    std::memcpy(buffer_.data() + offset, t.data(), t.size());
}

// Assembled byte by byte, low byte first, because fields such as the login number at offset 153
// are not aligned and the layout must not depend on the machine. The unsigned pointer keeps bytes
// above 127 from being sign-extended into the higher ones.
int32_t TaskRecObj::int32At(int offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset);
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void TaskRecObj::setInt32At(int offset, int32_t v) {
    for (int i = 0; i < 4; ++i) buffer_[size_t(offset + i)] = char(uint32_t(v) >> (8 * i));
}

int16_t TaskRecObj::systemNo() const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + kSystemNo);
    return int16_t(uint16_t(p[0] | p[1] << 8));
}
// Stored low byte first; -1, the mark of the login-count record, becomes two bytes of 255 and
// reads back as -1.
void TaskRecObj::setSystemNo(int16_t v) {
    buffer_[kSystemNo] = char(uint16_t(v) & 0xFF);
    buffer_[kSystemNo + 1] = char(uint16_t(v) >> 8);
}
bool TaskRecObj::isActive() const { return buffer_[kActive] == 1; }
void TaskRecObj::setActive(bool v) { buffer_[kActive] = v ? 1 : 0; }
std::string TaskRecObj::userId() const { return text(kUserId, kUserIdWidth); }
void TaskRecObj::setUserId(const std::string& v) { setText(kUserId, kUserIdWidth, v); }
std::string TaskRecObj::userName() const { return text(kUserName, kUserNameWidth); }
void TaskRecObj::setUserName(const std::string& v) { setText(kUserName, kUserNameWidth, v); }
std::string TaskRecObj::computerName() const { return text(kComputerName, kComputerNameWidth); }
void TaskRecObj::setComputerName(const std::string& v) { setText(kComputerName, kComputerNameWidth, v); }
std::string TaskRecObj::taskDescription() const { return text(kTaskDesc, kTaskDescWidth); }
void TaskRecObj::setTaskDescription(const std::string& v) { setText(kTaskDesc, kTaskDescWidth, v); }
int32_t TaskRecObj::taskId() const { return int32At(kTaskId); }
void TaskRecObj::setTaskId(int32_t v) { setInt32At(kTaskId, v); }
char TaskRecObj::multSingleExcl() const { return buffer_[kMode]; }
void TaskRecObj::setMultSingleExcl(char v) { buffer_[kMode] = v; }
char TaskRecObj::readWrite() const { return buffer_[kReadWrite]; }
void TaskRecObj::setReadWrite(char v) { buffer_[kReadWrite] = v; }
bool TaskRecObj::fastMode() const { return buffer_[kFastMode] == 1; }
void TaskRecObj::setFastMode(bool v) { buffer_[kFastMode] = v ? 1 : 0; }
char TaskRecObj::interSystem(int index) const { return buffer_[size_t(kInterSystem + index)]; }
void TaskRecObj::setInterSystem(int index, char v) { buffer_[size_t(kInterSystem + index)] = v; }
int32_t TaskRecObj::loginNum() const { return int32At(kLoginNum); }
void TaskRecObj::setLoginNum(int32_t v) { setInt32At(kLoginNum, v); }

// Sets only what describes the task. The active flag, system, user, computer, login number and
// fast mode stay as they are in the buffer, so the caller must have read or prepared the record
// first.
void TaskRecObj::fillFromRow(const TaskTableElement& row) {
    setMultSingleExcl(row.m_multSingExcl);
    setReadWrite(row.m_readWrite);
    setTaskId(row.m_taskId);
    setTaskDescription(getTaskDescText(row.m_taskId).substr(0, 65));
    for (int i = 0; i < 6; ++i) setInterSystem(i, row.m_interSystem[i]);
}

// ---------------------------------------------------------------------------
// The lock of "hvilock.dat".

struct TaskFileLock::Impl {
    GlobalLockFile file;
};

// The lock lives exactly as long as the object. Methods that take it call one another, which works
// because holds nest within the process.
TaskFileLock::TaskFileLock() : impl_(std::make_unique<Impl>()) { impl_->file.lockRecord(); }
TaskFileLock::~TaskFileLock() { impl_->file.unlockRecord(); }

// ---------------------------------------------------------------------------
// Login bytes.

namespace loginlive {
namespace {
// Guards the open file and login number below, which must change together: a nonzero gLogin means
// gHold is open and has that login's byte locked.
std::mutex gMutex;
platform::File gHold;
int32_t gLogin = 0;
}  // namespace

// An earlier hold is given up before the new one is tried, so a failed call leaves the run holding
// nothing.
bool hold(int32_t login) {
    std::lock_guard<std::mutex> guard(gMutex);
    if (gHold.isOpen()) gHold.close();
    gLogin = 0;
    if (login <= 0) return false;
    if (!gHold.open("hvtask.dat", platform::File::Read | platform::File::Write,
                    platform::File::ShareRead | platform::File::ShareWrite,
                    platform::File::Disposition::OpenAlways))
        return false;
    // The byte lies far beyond the records, so locking it never hinders reading or writing them.
    // Login 7, for instance, uses byte 1099511627783. The file stays open after success, since
    // closing it would drop the lock.
    if (!gHold.lockRange(kBase + uint64_t(login), 1, true)) {
        gHold.close();
        return false;
    }
    gLogin = login;
    return true;
}

void release() {
    std::lock_guard<std::mutex> guard(gMutex);
    gHold.close();
    gLogin = 0;
}

int32_t heldLogin() {
    std::lock_guard<std::mutex> guard(gMutex);
    return gLogin;
}

// A login of zero or less counts as not held, which isDeadHere would turn into "dead" for a record
// of this machine. clearDeadRuns skips such records before asking.
bool isHeld(int32_t login) {
    if (login <= 0) return false;
    platform::File probe;
    if (!probe.open("hvtask.dat", platform::File::Read | platform::File::Write,
                    platform::File::ShareRead | platform::File::ShareWrite,
                    platform::File::Disposition::OpenAlways))
        return true;  // cannot tell: never judge a run dead on a guess
    // The test goes through a file opened just for it, and a byte that cannot be had means that
    // some run still holds it.
    return !probe.testRange(kBase + uint64_t(login), 1, true);
}

// An unknown own computer name gives false, as does a record of another machine; in both cases the
// lock says nothing about the run.
bool isDeadHere(const std::string& computerName, int32_t login) {
    const std::string here = hvGetComputerName();
    if (here.empty() || !equalsNoCase(computerName, here)) return false;
    return !isHeld(login);
}
}  // namespace loginlive

// ---------------------------------------------------------------------------
// "reset.log".

void appendResetLog(const std::string& line) {
    // Logging is best effort: when the log cannot be opened the line is dropped and the caller
    // carries on.
    platform::File log;
    if (!log.open("reset.log", platform::File::Read | platform::File::Write,
                  platform::File::ShareRead | platform::File::ShareWrite,
                  platform::File::Disposition::OpenAlways))
        return;
    std::string text = line;
    // A line feed at the end, such as the one resetUserLine adds, is taken off first so that the
    // line does not end in two breaks.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    text += "\r\n";
    log.seek(0, SEEK_END);
    log.write(text.data(), text.size());
}

std::string resetLogDateTime() {
    platform::LocalTime t;
    HVGetLocalTime(&t);
    return fmt(" Date: %02d-%02d-%d  Time: %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
               t.second);
}

std::string resetLogUser(int32_t conn, const std::string& userId) {
    std::string text = serverOperation() ? fmt("%d:", conn) : std::string();
    return text + "\"" + userId + "\"";
}

std::string resetUserLine(int32_t blockerConn, const std::string& blockerUserId, int16_t blockerSystem) {
    std::string line = "  System: " + getProgramCode() + resetLogDateTime();
    // The first user and the computer are those of the run doing the reset; the blocker's
    // connection, id and system follow after "Reset User". The widths are minimums, so a longer
    // name pushes the rest to the right instead of being cut.
    line += fmt("  User %-14s", resetLogUser(getMyServerConnection(false), gv->gvUserId).c_str());
    line += fmt("  Computer: %-*s", 15, hvGetComputerName().c_str());
    const std::string conn = serverOperation() ? fmt("%d:", blockerConn) : std::string();
    line += fmt("  Reset User %s\"%s\" in %s.\n", conn.c_str(), blockerUserId.c_str(),
                programIdToCode(blockerSystem).c_str());
    return line;
}

// ---------------------------------------------------------------------------
// The file.

TaskFileObj::TaskFileObj(int32_t openFlags) : DataFileObj("hvtask.dat", openFlags) {
    HV_TRACE("TaskFileObj::TaskFileObj");
    setRecordObject(std::make_unique<TaskRecObj>());
    int32_t header = 0;
    unsigned char bytes[4] = {};
    // A file too short to hold a header is taken as new and gets one at once. The value -15 is
    // written as the bytes F1 FF FF FF.
    if (fileSize() < kHeaderLength) {
        header = -kVersion;
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(uint32_t(header) >> (8 * i));
        hvSeek(0, FILE_BEGIN);
        hvWrite(bytes, 4);
    } else {
        hvSeek(0, FILE_BEGIN);
        hvRead(bytes, 4);
        header = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24);
    }
    hvSeek(0, FILE_BEGIN);
    // The sign tells whether the header takes up space: a negative number puts the records after 4
    // bytes, any other puts them at byte 0.
    setHeaderLength(header < 0 ? kHeaderLength : 0);
    // The version is compared without its sign, so 15 and -15 both pass. Widening before negating
    // keeps the smallest 32-bit number from overflowing.
    if ((header < 0 ? -int64_t(header) : int64_t(header)) != kVersion) {
        gv->gvErrFileName = "HVTASK.DAT";
        setErrorSourceFile(kSourceFile);
        errorHandlerBase(kFileBadVersion, 2, "HVTASK.DAT", true);
    }
    setIndex(2);
}

TaskFileObj::~TaskFileObj() = default;

// The division drops the 4 header bytes as a remainder: three records make 4 + 3 * 157 = 475
// bytes, and 475 / 157 gives 3.
int32_t TaskFileObj::recordCount() { return int32_t(fileSize() / kRecordLength); }

// Scans the file without adding anything, and returns true when a record bars the log-in. The two
// record numbers are written only when a match turns up, so the caller must preset them to "none".
// Missing pointers count as blocked. With several free slots or blockers, the last one read is
// reported.
bool TaskFileObj::addLoginRecord(int32_t* freeRecord, int32_t* loginRecord, std::string* message) {
    if (!freeRecord || !loginRecord) return true;
    TaskFileLock lock;
    bool blocked = false;
    const int32_t count = recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        readRecord(n);
        TaskRecObj* r = rec();
        if (!r->isActive()) {
            *freeRecord = n;
            continue;
        }
        const char mode = r->multSingleExcl();
        // An 'O' row bars everybody, including its own user, while an 'L' row lets the user who
        // set it in.
        if (mode == 'O' || (mode == 'L' && r->userId() != gv->gvUserId)) {
            blocked = true;
            if (message) {
                TaskConflictFlags flags;
                flags.systemNo = int16_t(getProgramId());
                *message = BaseTaskTracking::getErrMsg(flags, TaskTableElement(*r));
            }
        }
        if (r->systemNo() == -1) *loginRecord = n;
    }
    return blocked;
}

// Returns 0 when the log-in may go on, 2 for a duplicate and 4 for another user's lockout. The
// first record that matches decides, and an empty user id skips the scan.
int TaskFileObj::checkDupLockout(int16_t programId, bool allowDuplicate, std::string* message) {
    if (gv->gvUserId.empty()) return 0;
    TaskFileLock lock;
    int result = 0;
    const int32_t count = recordCount();
    for (int32_t n = 1; n <= count && result == 0; ++n) {
        readRecord(n);
        TaskRecObj* r = rec();
        if (!r->isActive()) continue;
        if (r->multSingleExcl() == 'L' && r->userId() != gv->gvUserId) {
            const std::string name = r->userName().empty() ? r->userId() : r->userName();
            if (message) *message = name + " has locked the system.  Access Denied.";
            // The run's own records are left out by login number, so a run that is already logged
            // in does not count as its own duplicate.
            result = 4;
        } else if (r->userId() == gv->gvUserId && r->systemNo() == programId &&
                   r->loginNum() != gv->gvLoginNumber && !allowDuplicate) {
            if (message) *message = "Duplicate users not allowed.  Access Denied.";
            result = 2;
        }
    }
    return result;
}

// Returns 0 when logged in, 1 when a task bars the log-in and 2 for a duplicate user. The lock
// spans the whole method: otherwise two runs could draw the same login number or pick the same
// free slot.
int TaskFileObj::addToFile(int16_t programId, bool allowDuplicate, std::string* message) {
    HV_TRACE("TaskFileObj::addToFile");
    TaskFileLock lock;
    // Done before the checks so that records left by a killed run cannot bar this log-in or pass
    // for a duplicate.
    clearDeadRuns(programId);
    if (message) message->clear();
    int32_t freeRecord = 0;
    int32_t loginRecord = -1;
    const bool blocked = addLoginRecord(&freeRecord, &loginRecord, message);
    if (!blocked && !gv->gvUserId.empty()) {
        // Only a duplicate needs testing here. Another user's lockout has already set blocked
        // during the scan, under the same lock.
        if (checkDupLockout(programId, allowDuplicate, message) == 2) return 2;
    }
    if (blocked) return 1;

    TaskRecObj* r = rec();
    int32_t countRecord = loginRecord;
    if (countRecord > 0) {
        // Reading fills the same buffer r points to, so both branches leave the count record in
        // it.
        readRecord(countRecord);
    } else {
        r->initializeRecord();
        r->setActive(true);
        r->setSystemNo(-1);
        r->setUserName("Login Count");
        r->setLoginNum(-1);
        r->setTaskId(0);
        // The count record is appended even when a free slot was found, which keeps that slot for
        // the run's own record.
        countRecord = addRecord();
    }
    if (r->loginNum() != -1) {
        setErrorSourceFile(kSourceFile);
        assertFailed(HV_CONSISTENCY_CHK, "rec()->loginNum() == -1", kSourceFile, __LINE__);
    }
    // In the count record the task id field holds the last login number given out: 41 there makes
    // this login 42. A new or unusable count restarts at 1, and so does one above 2000000000, well
    // before the 32-bit limit.
    int32_t last = r->taskId();
    if (last > 2000000000 || last < 1) last = 0;
    const int32_t login = last + 1;
    r->setTaskId(login);
    // The count is stored before the buffer is reused for the run's record below.
    writeRecord(countRecord);

    const std::string computer = hvGetComputerName();
    // Without a user the run is known by its machine. This changes the global user, so later
    // duplicate and lockout checks compare against "COMPUTER" too. The 30 characters are what the
    // name field can hold.
    if (gv->gvUserId.empty() && gv->gvUserName.empty() && !computer.empty()) {
        gv->gvUserId = "COMPUTER";
        gv->gvUserName = computer.substr(0, 30);
    }
    r->initializeRecord();
    r->setSystemNo(programId);
    r->setActive(true);
    r->setUserId(gv->gvUserId);
    r->setUserName(gv->gvUserName);
    r->setComputerName(computer);
    r->setLoginNum(login);
    r->setTaskDescription(getTaskDescText(0));
    // The buffer still holds this record on return, and taskRecordWritten takes the new login
    // number from it.
    if (freeRecord > 0)
        writeRecord(freeRecord);
    else
        addRecord();
    // The run's hold on its login byte, taken while the lock that wrote its row is held.
    loginlive::hold(login);
    return 0;
}

// A run can own several records, one per running task, so the scan goes on after a match.
void TaskFileObj::updateUserID(int16_t programId, int32_t loginNumber) {
    TaskFileLock lock;
    const std::string computer = hvGetComputerName();
    const int32_t count = recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        readRecord(n);
        TaskRecObj* r = rec();
        if (!r->isActive() || r->systemNo() != programId || r->loginNum() != loginNumber) continue;
        r->setUserId(gv->gvUserId);
        r->setUserName(gv->gvUserName);
        r->setComputerName(computer);
        writeRecord(n);
    }
}

// The slot is freed by blanking it; the file does not shrink, so the record numbers other runs
// remember stay valid. The contents of rec() are lost.
void TaskFileObj::resetRecord(int32_t recordNumber) {
    TaskFileLock lock;
    rec()->initializeRecord();
    writeRecord(recordNumber);
}

// Takes no lock itself, so the caller must hold it from here until the record is written, or
// another run could choose the same slot. The login number is left at 0 for the caller to set.
int32_t TaskFileObj::getNextAvailable(int16_t programId) {
    int32_t found = 0;
    const int32_t count = recordCount();
    for (int32_t n = 1; n <= count; ++n) {
        readRecord(n);
        if (!rec()->isActive()) {
            found = n;
            break;
        }
    }
    TaskRecObj* r = rec();
    r->initializeRecord();
    r->setSystemNo(programId);
    r->setActive(true);
    r->setUserId(gv->gvUserId);
    r->setUserName(gv->gvUserName);
    r->setComputerName(hvGetComputerName());
    // A reused slot is only made current and remains free in the file until the caller writes it.
    // A new one is appended at once.
    if (found > 0) {
        setCurrentRecord(found);
        return found;
    }
    return addRecord();
}

void TaskFileObj::clearDeadRuns(int16_t askingProgram) {
    TaskFileLock lock;
    const int32_t count = recordCount();
    struct Dead {
        int32_t login;
        int32_t conn;
        std::string userId;
        int16_t system;
        bool conversion;
    };
    // Dead logins are collected in a first pass and cleared in a second, because a conversion's
    // 'O' row may come after other rows of the same login. Clearing on the way would have removed
    // those rows before the exception was known.
    std::vector<Dead> dead;
    auto find = [&dead](int32_t login) -> Dead* {
        for (Dead& d : dead)
            if (d.login == login) return &d;
        return nullptr;
    };
    std::vector<int32_t> deadLiveChecked;
    for (int32_t n = 1; n <= count; ++n) {
        readRecord(n);
        TaskRecObj* r = rec();
        if (!r->isActive() || r->isLoginCount() || r->loginNum() <= 0) continue;
        // A login already found dead is not tested again for its further records.
        Dead* d = find(r->loginNum());
        if (!d) {
            if (!loginlive::isDeadHere(r->computerName(), r->loginNum())) continue;
            dead.push_back({r->loginNum(), 0, r->userId(), r->systemNo(), false});
            // This pointer is good only for the current record, since a later push_back can move
            // the elements.
            d = &dead.back();
        }
        if (r->multSingleExcl() == 'O' && r->taskId() == 57346) d->conversion = true;
    }
    for (const Dead& d : dead) {
        // All rows of the dead conversion stay, not just its 'O' row, and nothing is logged for
        // it.
        if (d.conversion && askingProgram != kConversionProgram) continue;
        for (int32_t n = 1; n <= count; ++n) {
            readRecord(n);
            TaskRecObj* r = rec();
            if (!r->isActive() || r->loginNum() != d.login || r->isLoginCount()) continue;
            r->initializeRecord();
            writeRecord(n);
        }
        // Written once per login, however many records it had.
        appendResetLog(resetUserLine(d.conn, d.userId, d.system));
    }
}

// ---------------------------------------------------------------------------

TaskOpTimer::TaskOpTimer(TaskTrackingClient* tracker) : tracker_(tracker), timer_("TaskOpTimer", false) {
    if (!tracker_) assertFailed(HV_CONSISTENCY_CHK, "m_pTaskTracker", __FILE__, __LINE__);
    timer_.start();
}

// Being a destructor, this also counts operations that return early. The tracker has to outlive
// the timer.
TaskOpTimer::~TaskOpTimer() {
    timer_.stop();
    if (tracker_) tracker_->addTaskOp(timer_.elapsed());
}

void blockServerFileList(const TaskTableElement& row, bool block) {
    TaskServerAdmin& admin = taskServerAdmin();
    if (!admin.serverInUse()) return;
    if (row.m_multSingExcl != 'E' && row.m_multSingExcl != 'O') return;
    const bool super = row.m_multSingExcl == 'O';
    const InstalledSystems& installed = installedSystems();
    // The systems in the order their lists are built; the configuration is always there.
    struct Sys {
        int16_t system;
        bool installed;
        int letter;
    };
    // The last number is an index into the row's inter-system letters and differs from the system
    // number: payables is system 6 but letter 4.
    const Sys order[] = {{0, true, 5},
                         {6, installed.payables, 4},
                         {2, installed.practice, 1},
                         {4, installed.ledger, 2},
                         {1, installed.billing, 0},
                         {5, installed.trust, 3}};
    std::vector<std::string> files;
    for (const Sys& s : order) {
        if (!s.installed) continue;
        // A system counts when it is the row's own, when its letter is 'S', or when the row is
        // 'O', which takes in all installed systems.
        if (row.m_systemNo != s.system && row.m_interSystem[s.letter] != 'S' && !super) continue;
        const bool withBilling = s.system == 5 && (row.m_interSystem[0] == 'S' || super);
        for (std::string& f : admin.systemFiles(s.system, withBilling)) files.push_back(std::move(f));
    }
    bool waitAsked = false;
    for (const std::string& path : files) {
        if (admin.blockFile(path, block) == 454) {
            waitAsked = true;
            break;
        }
    }
    // Only blocking waits for the server; releasing files has nothing to wait for.
    if (waitAsked && block) {
        admin.flushAll();
        admin.waitForQuietServer();
    }
}

// ---------------------------------------------------------------------------
// The engine's own administration.

namespace {
class EngineServerAdmin : public TaskServerAdmin {
public:
    bool serverInUse() override { return serverOperation(); }
    int connectionCount() override {
        // Element 0 receives the number of connections, which leaves room for 8192 entries after
        // it.
        int16_t list[8193] = {};
        return getServerConnectionList(list) ? list[0] : 0;
    }
    bool connectionInfo(int16_t connection, ServerConnectionInfo*) override {
        return getServerConnectionInfo(connection, nullptr);
    }
    bool dropConnection(int16_t) override { return false; }
    void killServerConnection(int16_t connection, int32_t login) override {
        ::killServerConnection(connection, login);
    }
    std::vector<std::string> systemFiles(int16_t, bool) override { return {}; }
    int blockFile(const std::string& path, bool block) override {
        return blockServerFileByName(path.c_str(), block);
    }
    void flushAll() override { flushAllCtreeFiles(); }
    // The leading colons pick the global function; without them the method would call itself.
    void waitForQuietServer() override { ::waitForQuietServer(); }
};
EngineServerAdmin gEngineAdmin;
TaskServerAdmin* gAdmin = nullptr;
}  // namespace

// The administrator is borrowed, not owned, and must stay alive while installed. Passing null
// brings back the engine's own.
void setTaskServerAdmin(TaskServerAdmin* admin) { gAdmin = admin; }
TaskServerAdmin& taskServerAdmin() { return gAdmin ? *gAdmin : gEngineAdmin; }
