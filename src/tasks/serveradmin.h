// What the task tracking asks of a database server: its connection list, one
// connection's information, dropping connections, and blocking an exclusive
// task's files. This program's engine keeps its files itself, so the default
// answers are the engine's, which report no server; the calls stay in one
// place so that a server's administration can be put behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TaskTableElement;

struct ServerConnectionInfo {
    bool inUse = false;
    std::string userName;
    std::string nodeName;
};

class TaskServerAdmin {
public:
    virtual ~TaskServerAdmin() = default;
    // The program is a client of a database server.
    virtual bool serverInUse() = 0;
    virtual int connectionCount() = 0;
    virtual bool connectionInfo(int16_t connection, ServerConnectionInfo* info) = 0;
    // Drops a connection through the engine; false when it failed.
    virtual bool dropConnection(int16_t connection) = 0;
    // Drops a connection after checking that its node name carries the login.
    virtual void killServerConnection(int16_t connection, int32_t login) = 0;
    // The data and index files of one system (with billing's for trust accounting when asked).
    virtual std::vector<std::string> systemFiles(int16_t system, bool withBilling) = 0;
    // 0 done, 454 the server asks to wait.
    virtual int blockFile(const std::string& path, bool block) = 0;
    virtual void flushAll() = 0;
    virtual void waitForQuietServer() = 0;
};

// Installs the administration (not owned); null restores the engine's.
void setTaskServerAdmin(TaskServerAdmin* admin);
TaskServerAdmin& taskServerAdmin();
