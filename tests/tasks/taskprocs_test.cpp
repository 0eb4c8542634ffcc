// Several programs on one data folder: child processes, each a local tracker
// with its own user and its engine started, log in and out and take and end
// billing tasks while others are killed holding a task or the global lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <cstring>
#include <functional>
#include <thread>

#include "records/ctsession.h"
#include "runtime/syshelp.h"
#include "task_fixture.h"
#include "tasks/hvtaskfile.h"

using namespace tasktest;

namespace {

const int kOwner = 0;
// Only the address of kOwner matters: it is the owner token handed to each TaskTracking in the
// children.
const void* const owner = &kOwner;

// A clock for the children's waits: time moves as told, each sleep also
// gives the other processes a moment.
class ChildClock : public platform::FakeClock {
public:
    // However long a wait is asked for, it costs 20 ms of real time, and the fake clock then moves
    // on by the full ms. Long waits inside the tracker therefore pass quickly, yet the other
    // processes still get real time to run.
    void sleep(uint32_t ms) override {
        ::usleep(20000);
        FakeClock::sleep(ms);
    }
};

// The parent's record of one forked process. A pid of -1 means there is nothing left to kill or
// reap, so exitCode and killChild set it after waitpid.
struct Child {
    pid_t pid = -1;
    int fromChild = -1;  // lines the child writes
    int toChild = -1;    // bytes the parent sends
    // Bytes already read from the pipe but not yet returned; they may hold several lines or a part
    // of one.
    std::string buffered;
};

// Writes straight to the pipe, because children end through _exit, which flushes no stdio buffers.
// The newline is what nextLine splits on.
void say(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// The next line from the child, or "" after the time-out (or when it ended).
std::string nextLine(Child& c, int timeoutMs = 120000) {
    // One deadline covers the whole call, so a line arriving in pieces does not restart the
    // time-out with each piece.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t nl = c.buffered.find('\n');
        if (nl != std::string::npos) {
            // Two quick calls of say can arrive in one read. With "progress\ndone\n" buffered,
            // this call returns "progress" and the next returns "done" without touching the pipe.
            std::string line = c.buffered.substr(0, nl);
            c.buffered.erase(0, nl + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{c.fromChild, POLLIN, 0};
        // Zero is the time-out and a negative value an error; both give the empty line.
        if (::poll(&p, 1, int(left.count())) <= 0) return {};
        char buf[256];
        const ssize_t n = ::read(c.fromChild, buf, sizeof buf);
        // Zero bytes means that the child's end of the pipe is closed. An unfinished line stays in
        // buffered and is not returned.
        if (n <= 0) return {};
        c.buffered.append(buf, size_t(n));
    }
}

// Blocks until the parent sends a byte. The value is ignored, and end of file or an error also
// ends the wait.
void waitByte(int fd) {
    char b = 0;
    (void)!::read(fd, &b, 1);
}

class TaskProcesses : public TaskFolderTest {
protected:
    // A failed ASSERT leaves a test early, with children still paused or waiting. They are killed
    // and reaped here before the base fixture tears down, so none is still running in the data
    // folder by then.
    void TearDown() override {
        for (Child& c : children_) {
            if (c.pid > 0) {
                ::kill(c.pid, SIGKILL);
                ::waitpid(c.pid, nullptr, 0);
            }
            ::close(c.fromChild);
            ::close(c.toChild);
        }
        TaskFolderTest::TearDown();
    }

    // Starts a child that runs `body` as user `user` and ends with its answer.
    Child& spawn(const std::string& user, std::function<int(int out, int in)> body) {
        // "up" carries the child's lines to the parent, "down" the parent's bytes to the child.
        int up[2], down[2];
        EXPECT_EQ(::pipe(up), 0);
        EXPECT_EQ(::pipe(down), 0);
        const pid_t pid = ::fork();
        // The child works on a forked copy of the parent's globals, so what it sets in gv stays
        // its own. It must not return into the test runner: body's result goes straight to _exit.
        // The body's locals, such as a tracker, are destroyed before that, which is how a child
        // logs out normally.
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            setFatalErrorHandler(nullptr);
            // Static, because setClock and setTaskDialogs are given the addresses and the objects
            // must outlive this block's calls.
            static ChildClock clock;
            platform::setClock(&clock);
            static HeadlessTaskDialogs dialogs;
            setTaskDialogs(&dialogs);
            // The identity has to stand before body creates a tracker, since login and task rows
            // are made from these globals. Login number 0 drops any number copied from the parent
            // by the fork.
            gv->gvUserId = user;
            gv->gvUserName = user + " Name";
            gv->gvLoginNumber = 0;
            gv->gvServerMode = 0;
            initializeDatabase(true);
            const int rc = body(up[1], down[0]);
            ::_exit(rc);
        }
        ::close(up[1]);
        ::close(down[0]);
        // The parent has closed its copies of the child's pipe ends by now. If it kept up[1] open,
        // nextLine would see no end of file when the child dies and would sit out its whole
        // time-out.
        children_.push_back({pid, up[0], down[1], {}});
        return children_.back();
    }

    // Blocks until the child ends by itself, so it must not be called for one that is still
    // paused.
    int exitCode(Child& c) {
        int status = 0;
        ::waitpid(c.pid, &status, 0);
        c.pid = -1;
        // Death by signal is kept apart from the bodies' own codes: SIGKILL, signal 9, reads as
        // 109, while the bodies return 12 at most.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    // SIGKILL cannot be caught, so no destructor runs and the child's rows stay in the file as
    // after a crash. Waiting for the process means it is really gone when the caller goes on.
    void killChild(Child& c) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
        c.pid = -1;
    }

    // The active records of the file: login number, user id, mode.
    std::vector<std::tuple<int32_t, std::string, char>> activeRecords() {
        // Records count from 1, and readRecord fills the one buffer that rec() gives, so the
        // fields are taken before the next read. No TaskFileLock is held: while children run, the
        // result is only a view of the moment.
        TaskFileObj file(4096);
        std::vector<std::tuple<int32_t, std::string, char>> out;
        for (int32_t n = 1; n <= file.recordCount(); ++n) {
            file.readRecord(n);
            if (file.rec()->isActive())
                out.emplace_back(file.rec()->loginNum(), file.rec()->userId(), file.rec()->multSingleExcl());
        }
        return out;
    }

    void writeOtherComputersRow() {
        TaskFileLock lock;
        TaskFileObj file(4096);
        std::string message;
        // A login of its own on the file, then rewritten as another machine's.
        const std::string user = gv->gvUserId;
        // The parent poses as "FAR" while the record is added and takes its own identity back at
        // the end, before any child is forked.
        gv->gvUserId = "FAR";
        gv->gvUserName = "Far Away";
        ASSERT_EQ(file.addToFile(1, false, &message), 0);
        // With a foreign computer name the row no longer belongs to this machine, so the clearing
        // of dead runs has to leave it alone.
        file.rec()->setComputerName("\\\\FARAWAY");
        file.writeRecord(0);
        farLogin_ = file.rec()->loginNum();
        loginlive::release();
        gv->gvUserId = user;
        gv->gvUserName = user + " Name";
    }

    // A deque, because spawn hands out references to its elements: push_back on a deque leaves
    // them valid, whereas a growing vector would move the children.
    std::deque<Child> children_;
    int32_t farLogin_ = 0;
};

// Reads the login number from gv, so the caller's tracker must have logged in first.
TaskTableElement billingTask(int32_t task, char mode) {
    TaskStartRec s;
    s.taskId = task;
    s.multSingExcl = mode;
    s.readWrite = 'W';
    s.interSystem[0] = 'S';
    return TaskTableElement(s, "Billing task", 20, gv->gvLoginNumber, gv->gvUserId, gv->gvUserName, false);
}

// Takes a billing task quietly, retrying while it is refused; 0 once granted.
int takeQuietly(TaskTrackingClient& tracker, int32_t task, char mode) {
    // A result of 1 ends the attempt at once; other refusals are tried again every 3 ms. 20000
    // tries make at least 60 seconds before 2 is returned.
    for (int tries = 0; tries < 20000; ++tries) {
        const int rc = tracker.startTask(billingTask(task, mode), true, nullptr, false, nullptr);
        if (rc == 0) return 0;
        if (rc == 1) return 1;
        ::usleep(3000);
    }
    return 2;
}

}  // namespace

TEST_F(TaskProcesses, ExclusiveBesideMultiNeverOverlapsAndDeadRunsAreCleared) {
    writeOtherComputersRow();
    // A second file that the task tracking knows nothing of. The workers lock it during their
    // tasks, which gives an independent check that the granted tasks do not overlap.
    const std::string witness = native("witness.lck");

    // One run killed while it holds its 'E' task, one while it holds "hvilock.dat".
    Child& holdsTask = spawn("KILLE", [](int out, int) {
        TaskTracking tracker(20, owner);
        if (!tracker.taskRecordWritten()) return 2;
        if (takeQuietly(tracker, 33001, 'E') != 0) return 3;
        // Sent only once the task is granted, so that the parent's kill meets a run that really
        // holds it.
        say(out, "held");
        ::pause();
        return 0;
    });
    ASSERT_EQ(nextLine(holdsTask), "held");
    Child& holdsLock = spawn("KILLL", [](int out, int) {
        TaskTracking tracker(20, owner);
        if (!tracker.taskRecordWritten()) return 2;
        // Taken after the login, so this run leaves both a login row and the held lock behind when
        // it is killed.
        TaskFileLock lock;
        say(out, "locked");
        ::pause();
        return 0;
    });
    ASSERT_EQ(nextLine(holdsLock), "locked");

    const int kWorkers = 3;
    std::vector<Child*> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(&spawn("W" + std::to_string(w), [w, witness](int out, int) {
            // Two rounds of six tasks give the 12 "progress" lines that the parent counts.
            for (int round = 0; round < 2; ++round) {
                auto tracker = std::make_unique<TaskTracking>(20, owner);
                if (!tracker->taskRecordWritten()) return 2;
                for (int t = 0; t < 6; ++t) {
                    // The exclusive turns are staggered: worker 0 takes 'E' at t = 0 and 3, worker
                    // 1 at 2 and 5, worker 2 at 1 and 4.
                    const char mode = (t + w) % 3 == 0 ? 'E' : 'M';
                    // Every worker has its own ten numbers (worker 2 at t = 5 asks for 33125), so
                    // a refusal comes from the modes and not from two workers wanting the same
                    // task.
                    const int32_t task = 33100 + w * 10 + t;
                    if (int rc = takeQuietly(*tracker, task, mode)) return 10 + rc;
                    const int fd = ::open(witness.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                    // An 'E' task locks the witness alone and an 'M' task shares it. LOCK_NB makes
                    // a clash fail at once instead of waiting, which would hide the overlap.
                    if (::flock(fd, (mode == 'E' ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
                        say(out, "overlap");
                        return 4;
                    }
                    ::usleep(2000);
                    ::flock(fd, LOCK_UN);
                    ::close(fd);
                    // Read while the task is still held, since ending it may change the engine
                    // mode. Mode 1 is expected for 'E' tasks and for no others.
                    const bool engineSingle = gv->gvEngineMode == 1;
                    tracker->endTask(task, true, 0);
                    if ((mode == 'E') != engineSingle) return 5;
                    say(out, "progress");
                }
                // Destroying the tracker logs out, which needs the login number; only then is it
                // zeroed, and the next round logs in afresh.
                tracker.reset();
                gv->gvLoginNumber = 0;
            }
            say(out, "done");
            return 0;
        }));
    }
    // The workers wait behind the held lock and the held task; then both holders die.
    ::usleep(100000);
    killChild(holdsLock);
    killChild(holdsTask);

    for (Child* c : workers) {
        // The loop stops at the first line that is not "progress": "done", "overlap", or the empty
        // line of a time-out or an early death.
        int progress = 0;
        std::string line;
        while ((line = nextLine(*c)) == "progress") ++progress;
        EXPECT_EQ(line, "done") << "after " << progress << " tasks";
        EXPECT_EQ(progress, 12);
        EXPECT_EQ(exitCode(*c), 0);
    }

    // All children are gone, so whatever is active must come from the file's own count record or
    // from "FAR". A leftover row of a killed run would raise the size above 2.
    const auto active = activeRecords();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(std::get<0>(active[0]), -1) << "the login count";
    EXPECT_EQ(std::get<1>(active[1]), "FAR") << "another computer's row stays";
    EXPECT_EQ(std::get<0>(active[1]), farLogin_);
    const std::string log = testsupport::readNative(native("reset.log"));
    EXPECT_NE(log.find("  Reset User \"KILLE\" in " + programIdToCode(20) + ".\r\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("  Reset User \"KILLL\" in " + programIdToCode(20) + ".\r\n"), std::string::npos)
        << log;
}

TEST_F(TaskProcesses, TheWizardWaitsForTheOthersAndAKilledConversionIsReset) {
    // Another program's run with a billing task.
    Child& other = spawn("BOB", [](int out, int in) {
        TaskTracking tracker(20, owner);
        if (!tracker.taskRecordWritten()) return 2;
        if (takeQuietly(tracker, 33002, 'M') != 0) return 3;
        say(out, "running");
        waitByte(in);
        tracker.endTask(33002, true, 0);
        return 0;  // logs out as the tracker goes
    });
    ASSERT_EQ(nextLine(other), "running");

    Child& wizard = spawn("ANNA", [](int out, int) {
        TaskTracking tracker(20, owner);
        if (!tracker.taskRecordWritten()) return 2;
        TaskStartRec conv;
        conv.taskId = 57346;
        conv.multSingExcl = 'O';
        conv.readWrite = 'W';
        // Asked once, without takeQuietly's loop: the waiting for BOB's task happens inside
        // startTask.
        const int rc = tracker.startTask(&conv, false, nullptr, false, nullptr);
        say(out, "granted " + std::to_string(rc) + " engine " + std::to_string(gv->gvEngineMode) + " flags " +
                     std::to_string(gv->gvExclusiveTask) + std::to_string(taskRunFlags().superExclusive));
        tracker.endTask(57346, true, 0);
        say(out, "ended flags " + std::to_string(gv->gvExclusiveTask) +
                     std::to_string(taskRunFlags().superExclusive));
        return 0;
    });
    // The wizard was refused and waits behind its lock-out row.
    bool lockRow = false;
    // Looks every 10 ms, for about a minute at most. BOB is released only after ANNA's 'L' row has
    // been seen, which proves that the wizard had to wait.
    for (int i = 0; i < 6000 && !lockRow; ++i) {
        for (const auto& r : activeRecords())
            if (std::get<1>(r) == "ANNA" && std::get<2>(r) == 'L') lockRow = true;
        if (!lockRow) ::usleep(10000);
    }
    ASSERT_TRUE(lockRow);
    say(other.toChild, "x");
    EXPECT_EQ(exitCode(other), 0);
    EXPECT_EQ(nextLine(wizard), "granted 0 engine 1 flags 11");
    EXPECT_EQ(nextLine(wizard), "ended flags 00");
    EXPECT_EQ(exitCode(wizard), 0);

    // A conversion killed while it holds its task: later runs find it.
    Child& first = spawn("CONV", [](int out, int) {
        TaskTracking tracker(20, owner);
        if (!tracker.taskRecordWritten()) return 2;
        TaskStartRec conv;
        conv.taskId = 57346;
        conv.multSingExcl = 'O';
        conv.readWrite = 'W';
        if (tracker.startTask(&conv, false, nullptr, false, nullptr) != 0) return 3;
        say(out, "converting");
        ::pause();
        return 0;
    });
    ASSERT_EQ(nextLine(first), "converting");
    // Used by both runs of "EVE", so their answers differ only by the state of the conversion. All
    // findings go into one line: logged in or not, startTask's result, the conflict lists shown
    // and the start of each message box.
    auto loginAttempt = [](int out, int) {
        ui::Headless ui;
        ui::ScopedInteraction scoped(ui);
        static HeadlessTaskDialogs dialogs;
        dialogs.cancelAfter = 3;
        setTaskDialogs(&dialogs);
        TaskTracking tracker(20, owner);
        const bool in = tracker.taskRecordWritten();
        // Stays -9 when the login fails and startTask is not reached, as in the first EVE run's
        // "out -9".
        int rc = -9;
        if (in) {
            TaskStartRec conv;
            conv.taskId = 57346;
            conv.multSingExcl = 'O';
            conv.readWrite = 'W';
            rc = tracker.startTask(&conv, false, nullptr, false, nullptr);
        }
        std::string boxes;
        for (const auto& m : ui.messages()) boxes += "[" + m.text.substr(0, 40) + "]";
        say(out, std::string(in ? "in " : "out ") + std::to_string(rc) + " waits " +
                     std::to_string(dialogs.conflictLists) + " boxes " + boxes);
        return 0;
    };
    // While the conversion runs: no box, the run waits and gives up.
    Child& early = spawn("EVE", loginAttempt);
    EXPECT_EQ(nextLine(early), "out -9 waits 1 boxes ");
    EXPECT_EQ(exitCode(early), 0);

    killChild(first);
    Child& later = spawn("EVE", loginAttempt);
    // The dead conversion's rows are cleared before the conflict check: no wait, no question.
    EXPECT_EQ(nextLine(later), "in 0 waits 0 boxes ");
    EXPECT_EQ(exitCode(later), 0);
    const std::string log = testsupport::readNative(native("reset.log"));
    EXPECT_NE(log.find("  User \"EVE\""), std::string::npos) << log;
    EXPECT_NE(log.find("  Reset User \"CONV\" in " + programIdToCode(20) + ".\r\n"), std::string::npos)
        << log;
    // EVE's second run has logged out and CONV's rows were cleared, so one record is left.
    const auto active = activeRecords();
    ASSERT_EQ(active.size(), 1u) << "only the login count";
}
