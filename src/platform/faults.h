// Fault points: a way for tests to make the platform layer fail a chosen call
// as a full disk or a failing device would, so that the error paths of the
// engine, the flat files and the conversion run for real.
//
// Every write, flush to disk, rename, delete and byte-range lock the platform
// layer makes on a file first asks check(); the engine's SQLite files ask it
// through the engine's own VFS. Reads of whole files, of streams and of folder
// listings ask it too (Op::Read), so a test can make a file unreadable. With nothing armed, which is the case in a
// running program, a check is one atomic load and lets the call through.
//
// A fault names the kind of call, how the native path ends, which of the
// matching calls fails first and the errno it fails with; a sticky fault
// keeps failing every matching call after that one, as a full disk does. A
// failed call does nothing: no byte is written, nothing is renamed.
//
// A stop ends the process at its call, before the call is made, as a kill
// would: the process gets SIGKILL, so nothing of its own runs after it, and
// every call before it reached the disk. A stop that cuts the power also loses
// what was not yet flushed: each file written since its last flush goes back to
// what it held then (a file made since holds nothing), the way a power cut
// leaves a file whose writes were still in the system's cache. Names made,
// renamed or removed stay as they are. Crash tests arm one in a child process.
#pragma once

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::faults {

// WriteOrSync matches both writes and flushes to disk: every call that puts
// bytes on the disk.
enum class Op { Write, Sync, Rename, Remove, Lock, Read, WriteOrSync };

struct Fault {
    Op op = Op::Write;
    std::string path;     // how the native path ends ("ledger.dat"), case aside; "" matches every path
    int nth = 1;          // the first matching call that fails, counted from arming
    int error = EIO;      // the errno the call fails with
    bool sticky = false;  // every matching call from the nth on fails, not only the nth
    bool stop = false;    // the nth matching call ends the process with SIGKILL instead
    bool powerCut = false;  // with stop: the writes not yet flushed are lost first
};

// Adds a fault; faults armed together count their calls separately.
void arm(const Fault& fault);
// Removes every fault.
void disarm();
// How many calls the faults armed since the last disarm made fail.
int fired();
// How many matching calls each armed fault has seen, in the order armed: a
// fault whose nth is never reached counts the calls of a run.
std::vector<int> seen();

// Shown each call that a fault counted, once the faults have let it through,
// with how many matching calls the first fault armed has seen: a counting run
// learns where in its calls a given one falls (the first write of a log line,
// say). Called outside the faults' lock; nullptr stops it. disarm keeps it.
using Watch = void (*)(Op op, const std::string& path, int seenByFirst);
void watch(Watch w);

// Asked by the platform layer before a call on a file: 0 to make the call, or
// the errno it fails with. A rename is matched on either name.
int check(Op op, const std::string& path, const std::string& otherPath = std::string());

// Arms faults for a scope and removes every fault when it ends.
class Armed {
public:
    explicit Armed(std::initializer_list<Fault> faults);
    explicit Armed(const std::vector<Fault>& faults);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    int fired() const { return faults::fired(); }
};

}  // namespace platform::faults
