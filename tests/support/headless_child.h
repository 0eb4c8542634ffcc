// The program's own start-up without windows (migrata_headless) in a child
// process, as the wizard's tests run it: a home of its own (settings,
// temporary files), no error reports sent, standard output and error taken
// together.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records/idflds.h"
#include "support/v15folder.h"
#include "support/v16programs.h"

namespace testsupport {

// Builds the small demo version-15 folder (one client, or clients; with
// officeClients, the office's clients and contacts too, madeClients of them
// at the least beside the fixed ones) with the version-16 programs beside it, in a child so that the
// caller keeps no engine state.
// With outsideLedger, a ledger client is kept in that native folder outside
// the data folder (v15::Options::outsideLedger).
inline bool buildDemoFolderApart(const std::string& folder, bool officeClients = false,
                                 int madeClients = v15::Options().minMadeClients, int clients = 1,
                                 const std::string& outsideLedger = {}) {
    const pid_t builder = ::fork();
    if (builder == 0) {
        // The client-id form is the process's: a conversion that ran earlier
        // in this test program left its systems' form (numbers with places,
        // say). The folder's ids are written as a fresh process writes them,
        // whatever ran before.
        ClientIdFld::setStaticVars(0, 0);
        v15::Options options;
        options.clientCount = clients;
        options.officeClients = officeClients;
        options.minMadeClients = madeClients;
        options.outsideLedger = outsideLedger;
        v15::Written written;
        std::string why;
        const bool ok = v15::buildDemoFolder(folder, options, &written, &why) &&
                        v15::writeV16Programs(folder, written.systems, &why);
        if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
        ::_exit(ok ? 0 : 1);
    }
    int status = -1;
    ::waitpid(builder, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct HeadlessChild {
    int status = -1;
    std::string out;  // standard output and error together

    bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
    bool exited() const { return WIFEXITED(status); }
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    // The lines of a kind the headless program prints ("message", "error", ...), without the kind.
    std::vector<std::string> lines(const std::string& kind) const {
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(kind + ": ", 0) == 0) found.push_back(line.substr(kind.size() + 2));
        return found;
    }
    bool said(const std::string& kind, const std::string& part) const {
        for (const std::string& l : lines(kind))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::string describe() const {
        std::string what = killed() ? "killed" : exited() ? "exit " + std::to_string(code()) : "status " + std::to_string(status);
        return what + "\n" + out;
    }
};

// Runs the program with the arguments; its home is the folder home (made by
// the caller, with "tmp" in it), env is added to the environment after the
// headless program's own settings are cleared.
inline HeadlessChild runHeadless(const std::string& program, const std::string& home,
                                 const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {}) {
    int pipeFd[2];
    HeadlessChild c;
    if (::pipe(pipeFd) != 0) return c;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        ::dup2(pipeFd[1], 2);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        for (const char* name : {"MIGRATA_FAULT", "MIGRATA_ANSWERS", "MIGRATA_CANCEL_AT", "MIGRATA_TASK_WAIT",
                                 "MIGRATA_WATCH", "whviOpt", "logfilters"})
            ::unsetenv(name);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (home + "/xdg").c_str(), 1);
        ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
        ::setenv("noErrorReporting", "1", 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string path = program;
        argv.push_back(path.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        c.out.append(buffer, size_t(n));
    }
    ::close(pipeFd[0]);
    ::waitpid(pid, &c.status, 0);
    return c;
}

}  // namespace testsupport
