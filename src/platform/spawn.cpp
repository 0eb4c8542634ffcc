/*
 * Starts child processes, waits for them or leaves them to a background reaper, and splits command
 * lines into arguments. A start first turns the program name into a native file, then builds the
 * folder change and argument array, then spawns. The pid it gives out must be reaped once, by a
 * successful waitProcess or by releaseProcess, not both. Failures leave their code as the last
 * error.
 */
#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/paths.h"
#include "platform/winerror.h"

extern char** environ;

namespace platform {

namespace {

bool fail(uint32_t code) {
    setLastError(code);
    return false;
}

bool isRunnable(const std::string& native) {
    struct stat st;
    // The regular-file test matters because a directory also passes X_OK when it may be searched.
    return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.c_str(), X_OK) == 0;
}

// The native file of the program, or "" with the last error set.
std::string findProgram(const std::string& program) {
    Resolved r = resolve(program);
    if (r.error == ERROR_SUCCESS) {
        // A file that resolves but cannot be run ends the search here; $PATH is not tried for
        // another of the same name.
        if (!isRunnable(r.path)) {
            setLastError(ERROR_ACCESS_DENIED);
            return {};
        }
        return r.path;
    }
    if (program.find('/') == std::string::npos && program.find('\\') == std::string::npos) {
        const char* pathVar = ::getenv("PATH");
        std::string dirs = pathVar ? pathVar : "/usr/bin:/bin";
        size_t pos = 0;
        // With "/usr/bin:/bin" (13 characters) pos goes 0, 9, 14, and 14 ends the loop.
        while (pos <= dirs.size()) {
            size_t end = dirs.find(':', pos);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(pos, end - pos);
            // Empty and relative entries are skipped, so the current folder is never searched
            // through $PATH.
            if (!dir.empty() && dir.front() == '/') {
                std::string candidate = dir + "/" + program;
                if (isRunnable(candidate)) return candidate;
            }
            pos = end + 1;
        }
    }
    setLastError(ERROR_FILE_NOT_FOUND);
    return {};
}

}  // namespace

bool spawnProcess(const std::string& program, const std::vector<std::string>& args,
                  const std::string& workingFolder, int* pid) {
    const std::string native = findProgram(program);
    if (native.empty()) return false;

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
    std::string folder;
    if (!workingFolder.empty()) {
        Resolved wf = resolve(workingFolder);
        if (wf.error != ERROR_SUCCESS) {
            ::posix_spawn_file_actions_destroy(&actions);
            // A missing folder gets its own code, so the caller can tell it from a missing
            // program.
            return fail(wf.error == ERROR_FILE_NOT_FOUND ? ERROR_DIRECTORY : wf.error);
        }
        folder = wf.path;
        ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }

    // The array borrows the strings' buffers, so program and args must stay unchanged until
    // posix_spawn returns. argv[0] is the name as given, not the resolved path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    const int rc = ::posix_spawn(&child, native.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error code instead of setting errno.
    if (rc != 0) return fail(rc == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(rc));
    if (pid != nullptr) *pid = child;
    setLastError(ERROR_SUCCESS);
    return true;
}

bool waitProcess(int pid, uint32_t timeoutMs, int* exitCode) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        // With WNOHANG a child still running gives 0, which falls through to the time check below.
        // A timeout of 0 therefore polls exactly once.
        const pid_t got = ::waitpid(pid, &status, timeoutMs == kWaitForever ? 0 : WNOHANG);
        if (got == pid) {
            if (exitCode != nullptr)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            setLastError(ERROR_SUCCESS);
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errorFromErrno(errno));
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(timeoutMs)) return fail(WAIT_TIMEOUT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void releaseProcess(int pid) {
    // The thread blocks until the child ends, and holds its own copy of pid because this function
    // returns at once.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> out;
    std::string current;
    // Tells an empty quoted argument from plain blanks: a "" "b c" gives three arguments, the
    // second empty.
    bool inArg = false;
    bool quoted = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        // Tested before the plain quote, so an escaped quote is added as text and leaves the
        // grouping as it was. Other backslashes are kept, as in C:\dir.
        if (c == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
            current += '"';
            inArg = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) out.push_back(std::move(current));
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    // The last argument has no blank after it; an unclosed quote also ends here.
    if (inArg) out.push_back(std::move(current));
    return out;
}

}  // namespace platform
