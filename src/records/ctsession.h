// Starting and closing the ISAM engine for the process, and the few process-level
// services the record layer needs of it.
//
// The engine is reached through CtEngine. Obtaining one for an operation mode
// takes the place of loading the engine's library: the loader answers the
// engine for a library name, or null when it cannot be had. The program's own
// engine is the loader from the start; setCtEngineLoader replaces it. The server-only services (connection
// list, node name on the server, blocking files, the housekeeping wait) exist only in client-server
// operation; the engine of this program has no server, so they answer "not
// available" and their callers take the no-server path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CtEngine {
public:
    enum class Mode { SingleUser, MultiUser, Client };
    struct StartParams {
        Mode mode = Mode::SingleUser;
        int indexBuffers = 0;
        int maxFiles = 1019;
        int sectors = 64;
        int dataBuffers = 0;
        int userProfile = 0;
        std::string user;  // client operation: the server login
        std::string password;
        std::string server;
    };

    virtual ~CtEngine() = default;
    // The engine's four version numbers; false when it gives none.
    virtual bool compileVersion(int version[4]) = 0;
    // 0, or the engine's answer (133: the server cannot be found).
    virtual int start(const StartParams& params) = 0;
    virtual int close(bool force) = 0;
    virtual void configure(int option, int value) = 0;
    virtual void setTempPath(const std::string& path, bool multiUser) = 0;
    virtual int flushAll() = 0;
    virtual void clearErrors() = 0;
};

using CtEngineLoader = std::function<std::unique_ptr<CtEngine>(const std::string& libraryName)>;
// Installs the loader (an empty one: no engine can be had); returns the previous.
CtEngineLoader setCtEngineLoader(CtEngineLoader loader);

// The installation's default server login, used when "SvrUser" and
// "SvrPassword" are not set. Empty until the installation sets it.
void setDefaultServerLogin(const std::string& user, const std::string& password);

// Starts the engine; every failure is fatal (2020, 2060).
void initializeDatabase(bool multiUser, int sectors = -1);
// Shuts the engine down: with files still open fatal 2005 unless forced; a failed
// engine close is fatal 1300 unless forced, when it answers false.
bool closeDatabase(bool force, bool unload);
bool databaseOpen();
// The engine in use while the database is open (null otherwise).
CtEngine* ctEngine();
// The library names of the last start: single-user, and multi-user or client.
std::string singleUserLibraryName();
std::string multiUserLibraryName();

// The registry of open file objects, each with the trace stack of its opening.
void registerOpenFile(const void* fileObject, const std::string& fileName);
void unregisterOpenFile(const void* fileObject);
// "  [<address>][<file name>]  Traceback when file was opened:\n<traceback>\n" per
// file still open, in the order they were opened; "" when none is.
std::string dumpOpenFileMap(bool clear);

// The server's version word: seven decimal digits as 4-bit groups under a top
// group of 0xA. Invalid words give false.
struct ServerVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};
bool decodeServerVersion(uint32_t word, ServerVersion* out);
// Valid and at least 9.3.37059.
bool serverVersionCurrent(const ServerVersion& version);
// Checks the version the server reports; a valid one is kept as "%d.%d.%d" in
// gvServerVersion, an invalid or too old one is reported to the user.
bool checkServerVers();
bool checkServerVersWord(uint32_t word);

// "%d | %s" (login number, computer name), with " | %s" (user id) when there is
// one, cut to 31 characters.
std::string buildNodeName(int32_t loginNumber, const std::string& computerName, const std::string& userId);
void updateNodeName();
const std::string& nodeName();

// Client-server operation only; this program's engine has no server.
bool serverOperation();
bool getServerConnectionList(int16_t* list);
bool getServerConnectionInfo(int16_t connection, void* info);
int16_t getMyServerConnection(bool refresh);
void killServerConnection(int16_t connection, int32_t loginNumber);
void waitForQuietServer();
int blockServerFile(int mode, const char* path, bool block);
int blockServerFileByName(const char* path, bool block);

void flushAllCtreeFiles();
void clearCtErrs();
