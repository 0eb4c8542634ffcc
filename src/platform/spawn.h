// Starting other programs of the suite. Never through a shell: the arguments go
// to the program as they are, so no text in them can change what runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// Starts `program` with `args` (argv[1] on) in `workingFolder` ("" = the
// current folder). The program is a suite path; a bare name without a separator
// that is not found relative to the data folder is looked up in $PATH. Sets
// *pid. Fails with ERROR_FILE_NOT_FOUND for a missing program and
// ERROR_ACCESS_DENIED for one that cannot be run.
bool spawnProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workingFolder, int* pid);

// Waits for a started process. True when it ended within the time; *exitCode is
// its exit status, or 128 + the signal number when a signal ended it. A process
// still running gives false with WAIT_TIMEOUT.
bool waitProcess(int pid, uint32_t timeoutMs, int* exitCode);

// Lets a started process run on without a waiter: it is reaped when it ends.
void releaseProcess(int pid);

// Splits a Windows command line into arguments: blanks separate arguments,
// double quotes group, and a backslash only escapes a double quote.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

}  // namespace platform
