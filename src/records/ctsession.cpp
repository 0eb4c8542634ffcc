/*
 * Starts and stops the ISAM engine for the process and keeps the single session state that the
 * other functions here share. initializeDatabase reads the server file, derives the library names
 * and start mode from it, gets an engine from the installed loader, starts it and marks the
 * database open as its last main step. closeDatabase goes the other way after looking through the
 * registry of open file objects. ctEngine hands out the engine only between those two points. The
 * server functions branch on serverOperation, which reads the two mode globals that
 * initializeDatabase sets, so they take their no-server path before a start and after a close.
 */
#include "records/ctsession.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/ctassert.h"
#include "records/ctengine.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {

constexpr const char* kLibraryPrefix = "ct930";
constexpr const char* kSingleSuffix = "s";
constexpr const char* kMultiSuffix = "m";
constexpr const char* kClientSuffix = "c";
constexpr const char* kServerFile = "hvsrvr.cfg";
constexpr int kMaxFiles = 1019;
constexpr size_t kTempPathBuffer = 260;
constexpr size_t kNodeNameMax = 31;

// The session of the process. An engine can exist while dbOpen is false: after a failed start, or
// after a close that did not unload it. Code that needs a running engine must therefore test
// dbOpen, not the pointer.
struct SessionState {
    CtEngineLoader loader = makeEngineSession;
    std::unique_ptr<CtEngine> engine;
    bool dbOpen = false;
    std::string nodeName;
    int16_t myConnection = 0;
    std::string singleLibrary;
    std::string multiLibrary;
    std::string tempPath;
    std::string defaultUser;
    std::string defaultPassword;

    // One registered file object. The pointer serves as a key and is printed in the dump, but it
    // is never dereferenced here, so an entry does not keep its object alive.
    struct OpenFile {
        const void* object;
        std::string name;
        std::string traceback;
    };
    std::vector<OpenFile> openFiles;
};

// All ISAM work of the process runs on one thread; this state takes no lock.
SessionState& state() {
    // Built on the first call, so it is ready for callers that run before main as well.
    static SessionState s;
    return s;
}

void reportFatal(int code, int16_t location, const std::string& message) {
    setErrorSourceFile("hvisam");
    errorHandlerBase(code, location, message.c_str(), true);
}

void showMessage(const std::string& text, int icon) {
    HV_TRACE("hvisam::showMessage");
    ui::MessageRequest request;
    request.text = text;
    request.caption = getProgramName();
    request.icon = icon;
    request.buttons = {ui::Button{"OK", ui::IDOK}};
    ui::interaction().showMessage(request);
}

// An integer setting from the environment, read as a decimal number.
std::optional<int> envInt(const char* name) {
    const std::optional<std::string> value = platform::getEnv(name);
    if (!value) return std::nullopt;
    // atoi gives 0 for text that does not start with a number, so the callers' value_or defaults
    // apply only when the variable is not set: "64k" reads as 64, "abc" as 0.
    return std::atoi(value->c_str());
}

std::string envText(const char* name, const std::string& fallback) {
    const std::optional<std::string> value = platform::getEnv(name);
    return value ? *value : fallback;
}

// The lines of a text file as the suite's line reader gives them: a carriage
// return is skipped, a line ends at a line feed or after width - 1 characters
// (its rest is the next line).
std::vector<std::string> readTextLines(const std::string& path, size_t width, size_t maxLines) {
    std::vector<std::string> lines;
    platform::File file;
    // A file that cannot be opened gives the same empty list as an empty file.
    if (!file.open(path, platform::File::Read, platform::File::ShareRead | platform::File::ShareWrite,
                   platform::File::Disposition::OpenExisting))
        return lines;
    std::string block(1024, '\0');
    std::string line;
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        // A failed read ends the loop just as the end of the file does; the lines gathered so far
        // are kept.
        if (!file.readAt(offset, block.data(), block.size(), &got) || got == 0) break;
        offset += got;
        for (size_t i = 0; i < got; ++i) {
            const char c = block[i];
            // The length is tested before the character is looked at, so a line of exactly width -
            // 1 characters is closed first and its line feed then adds an empty line. With width
            // 4, "abc" and a line feed give "abc" and "". The width must be at least 2.
            if (line.size() == width - 1) {
                lines.push_back(line);
                line.clear();
                if (lines.size() == maxLines) return lines;
            }
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
                if (lines.size() == maxLines) return lines;
                continue;
            }
            line.push_back(c);
        }
    }
    // A last line without a line feed still counts, while a file that ends in a line feed gets no
    // extra empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// An empty line counts as blank too, since nothing other than a space or tab is found in it.
bool blankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Asks the installed loader for the engine, a second time when retry is set and the first answer
// was null. An empty loader is caught first, because calling an empty std::function throws.
std::unique_ptr<CtEngine> loadEngine(const std::string& libraryName, bool retry) {
    SessionState& s = state();
    if (!s.loader) return nullptr;
    std::unique_ptr<CtEngine> engine = s.loader(libraryName);
    if (!engine && retry) engine = s.loader(libraryName);
    return engine;
}

}  // namespace

// The new loader takes effect at the next initializeDatabase; an engine already made stays in use.
// The returned loader lets the caller put the old one back.
CtEngineLoader setCtEngineLoader(CtEngineLoader loader) {
    CtEngineLoader previous = std::move(state().loader);
    state().loader = std::move(loader);
    return previous;
}

void setDefaultServerLogin(const std::string& user, const std::string& password) {
    state().defaultUser = user;
    state().defaultPassword = password;
}

bool databaseOpen() { return state().dbOpen; }
CtEngine* ctEngine() { return state().dbOpen ? state().engine.get() : nullptr; }
std::string singleUserLibraryName() { return state().singleLibrary; }
std::string multiUserLibraryName() { return state().multiLibrary; }

// The order matters: the server file decides the server mode, the server mode decides the library
// and the start parameters, and both mode globals must be set before updateNodeName runs. When the
// engine cannot be loaded or started, dbOpen is not set.
void initializeDatabase(bool multiUser, int sectors) {
    HV_TRACE("initializeDatabase");
    SessionState& s = state();

    // The server file: line 1 names the database server; a usable line 2
    // configures the suite's server service.
    gv->gvUseDirector = 0;
    // Cleared first, so that names from an earlier start do not survive when the file is gone or
    // empty.
    gv->gvServerName.clear();
    gv->gvServerName2.clear();
    if (platform::fileExists(kServerFile)) {
        const std::vector<std::string> lines = readTextLines(kServerFile, 256, 2);
        if (!lines.empty()) {
            gv->gvServerName = lines[0];
            gv->gvServerName2 = lines[0];
        }
        // Only the first character is tested for the semicolon that disables the line. The blank
        // test comes first and also covers an empty line.
        if (lines.size() > 1 && !blankLine(lines[1]) && lines[1][0] != ';') gv->gvUseDirector = 1;
    }
    gv->gvServerMode = gv->gvServerName.empty() ? 0 : 1;

    // Without a server name these become "ct930s.dll" and "ct930m.dll"; with one, the second is
    // "ct930c.dll".
    s.singleLibrary = std::string(kLibraryPrefix) + kSingleSuffix + ".dll";
    s.multiLibrary =
        std::string(kLibraryPrefix) + (gv->gvServerMode == 1 ? kClientSuffix : kMultiSuffix) + ".dll";

    int indexBuffers = 0;
    const std::string& library = multiUser ? s.multiLibrary : s.singleLibrary;
    if (multiUser) {
        indexBuffers = 3;
    } else {
        indexBuffers = envInt("CTBufs").value_or(180);
    }
    // The second try is made only without a server name. The assignment destroys an engine left
    // from an earlier start, but only after the loader has answered.
    s.engine = loadEngine(library, gv->gvServerMode == 0);
    if (!s.engine) {
        reportFatal(hverr::CTDLL_FAILURE, 0, "DLL File Name: " + library);
        return;
    }
    // This global only borrows the engine that the session state owns, so closeDatabase must null
    // it when it destroys the engine.
    gv->gvEngineLibrary = s.engine.get();
    gv->gvEngineMode = multiUser ? 2 : 1;

    int sectorCount = envInt("CTSects").value_or(64);
    // An explicit argument wins over the environment: with CTSects at 128, a call with 32 starts
    // with 32, and a call with -1 starts with 128.
    if (sectors != -1) sectorCount = sectors;

    const bool client = multiUser && gv->gvServerMode == 1;
    CtEngine::StartParams params;
    params.maxFiles = kMaxFiles;
    params.sectors = sectorCount;
    int result = 0;
    if (client) {
        params.mode = CtEngine::Mode::Client;
        // A client start asks for no local buffers; the count of 3 chosen above reaches only a
        // multi-user start without a server.
        params.indexBuffers = 0;
        params.dataBuffers = 0;
        params.userProfile = 1;
        params.user = envText("SvrUser", s.defaultUser).substr(0, 32);
        params.password = envText("SvrPassword", s.defaultPassword).substr(0, 10);
        params.server = gv->gvServerName.substr(0, 256);
        result = s.engine->start(params);
        if (result == 0) {
            CT_CHECK(checkServerVers(), "success");
            s.engine->configure(40, 256);
        }
    } else {
        params.mode = multiUser ? CtEngine::Mode::MultiUser : CtEngine::Mode::SingleUser;
        params.indexBuffers = indexBuffers;
        params.dataBuffers = indexBuffers;
        params.userProfile = 33;
        result = s.engine->start(params);
    }
    updateNodeName();
    // Names the server to the user before the general start failure, which is still reported below
    // because the result is not 0.
    if (client && result == 133)
        showMessage("The server: '" + gv->gvServerName + "' can't be found.", ui::IconExclamation);

    int version[4] = {0, 0, 0, 0};
    const bool current = s.engine->compileVersion(version) && version[0] > 8 && version[1] > 2 &&
                         version[2] >= 0 && version[3] > 6;
    // An old library, or one that gives no version, only brings up a message. Whether the start
    // goes on depends on the result alone.
    if (!current)
        showMessage("The software has not been installed correctly - '" + library + "' is an old version.",
                    ui::IconExclamation);

    if (result != 0) {
        reportFatal(hverr::INITISAM, 0, "");
        return;
    }
    s.engine->configure(1, 2);
    s.engine->configure(0x2000000, 2);
    s.dbOpen = true;
    if (!client) {
        // Cut to 259 characters, one less than the buffer size. A client start skips this, so
        // tempPath keeps its earlier value then.
        s.tempPath = gv->gvTempPath.substr(0, kTempPathBuffer - 1);
        s.engine->setTempPath(s.tempPath, multiUser);
    }
}

// Closing a database that is not open succeeds at once. Without unload the engine object is kept,
// but ctEngine still answers null because dbOpen is false.
bool closeDatabase(bool force, bool unload) {
    HV_TRACE("closeDatabase");
    SessionState& s = state();
    if (!s.dbOpen) return true;
    const std::string stillOpen = dumpOpenFileMap(true);
    if (!stillOpen.empty() && !force) {
        reportFatal(HV_CONSISTENCY_CHK, 0, stillOpen);
        return false;
    }
    // On a failed close dbOpen stays true and the engine stays loaded. A forced close only answers
    // false, without a report of its own.
    if (s.engine->close(force) != 0) {
        if (force) return false;
        reportFatal(hverr::DB_CLOSE, 0, "");
        return false;
    }
    if (unload) {
        s.engine.reset();
        gv->gvEngineLibrary = nullptr;
    }
    s.dbOpen = false;
    gv->gvEngineMode = 0;
    gv->gvServerVersion.clear();
    return true;
}

// ---------------------------------------------------------------- open files

void registerOpenFile(const void* fileObject, const std::string& fileName) {
    // The traceback is taken now because the opening call will have returned by the time the dump
    // is written.
    state().openFiles.push_back({fileObject, fileName, currentTraceback(0, false)});
}

// Removes the first entry for the object, so an object registered twice needs two calls. An
// unknown object changes nothing.
void unregisterOpenFile(const void* fileObject) {
    auto& files = state().openFiles;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->object == fileObject) {
            files.erase(it);
            return;
        }
    }
}

std::string dumpOpenFileMap(bool clear) {
    auto& files = state().openFiles;
    std::string out;
    char address[64];
    for (const auto& f : files) {
        std::snprintf(address, sizeof address, "  [%p]", f.object);
        out += address;
        out += "[" + f.name + "]  Traceback when file was opened:\n" + f.traceback + "\n";
    }
    if (clear) files.clear();
    return out;
}

// ---------------------------------------------------------------- server

bool decodeServerVersion(uint32_t word, ServerVersion* out) {
    if ((word >> 28) != 0xA) return false;
    int digits[7];
    for (int i = 0; i < 7; ++i) {
        const int digit = int((word >> (4 * (6 - i))) & 0xF);
        if (digit > 9) return false;
        digits[i] = digit;
    }
    out->major = digits[0];
    out->minor = digits[1];
    out->build = digits[2] * 10000 + digits[3] * 1000 + digits[4] * 100 + digits[5] * 10 + digits[6];
    return true;
}

// The first part that differs decides: 9.4.0 passes although its build is below 37059, and
// 8.9.99999 does not.
bool serverVersionCurrent(const ServerVersion& v) {
    if (v.major != 9) return v.major > 9;
    if (v.minor != 3) return v.minor > 3;
    return v.build >= 37059;
}

bool checkServerVersWord(uint32_t word) {
    HV_TRACE("checkServerVers");
    ServerVersion version;
    if (decodeServerVersion(word, &version) && serverVersionCurrent(version)) {
        char text[48];
        std::snprintf(text, sizeof text, "%d.%d.%d", version.major, version.minor, version.build);
        gv->gvServerVersion = text;
        return true;
    }
    showMessage("The HVI Server must be at least version 9.3.37059", ui::IconStop);
    return false;
}

bool checkServerVers() {
    // The engine of this program has no server to report a version: the word
    // reads as 0, which is not a valid version.
    return checkServerVersWord(0);
}

// Login 12 on PC01 with user ann gives "12 | PC01 | ann". The cut takes from the end, so a long
// computer name costs the user id first.
std::string buildNodeName(int32_t loginNumber, const std::string& computerName, const std::string& userId) {
    std::string name = std::to_string(loginNumber) + " | " + computerName;
    if (!userId.empty()) name += " | " + userId;
    if (name.size() > kNodeNameMax) name.resize(kNodeNameMax);
    return name;
}

bool serverOperation() { return gv->gvEngineMode == 2 && gv->gvServerMode == 1; }

// Outside server operation only the connection number is reset; the node name keeps its last text.
void updateNodeName() {
    HV_TRACE("updateNodeName");
    SessionState& s = state();
    if (!serverOperation()) {
        s.myConnection = 0;
        return;
    }
    s.nodeName = buildNodeName(gv->gvLoginNumber, platform::computerName(), gv->gvUserId);
    getMyServerConnection(true);
}

const std::string& nodeName() { return state().nodeName; }

// Nothing is ever written to list, so its contents mean nothing after the call.
bool getServerConnectionList(int16_t* list) {
    // Not available without a server.
    if (!serverOperation() || !list) return false;
    return false;
}

bool getServerConnectionInfo(int16_t, void*) {
    if (!serverOperation()) return false;
    return false;
}

int16_t getMyServerConnection(bool refresh) {
    SessionState& s = state();
    if (!serverOperation()) {
        s.myConnection = 0;
        return 0;
    }
    if (!refresh && s.myConnection > 0) return s.myConnection;
    // No connection list is available: no connection reports this node.
    s.myConnection = 0;
    return 0;
}

void killServerConnection(int16_t connection, int32_t) {
    if (!serverOperation() || connection <= 0) return;
    // No connection list is available: nothing to drop.
}

void waitForQuietServer() {
    // Without a server there is no housekeeping to wait for.
}

int blockServerFile(int, const char* path, bool) {
    if (!serverOperation() || !path || !*path) return 0;
    // No server holds the file: blocking it succeeds trivially.
    return 0;
}

int blockServerFileByName(const char* path, bool block) { return blockServerFile(8, path, block); }

void flushAllCtreeFiles() {
    if (CtEngine* engine = ctEngine()) engine->flushAll();
}

void clearCtErrs() {
    // Tests the engine itself rather than dbOpen, so errors can also be cleared on an engine that
    // is loaded but not open.
    if (state().engine) state().engine->clearErrors();
}
