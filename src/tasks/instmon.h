// The server service's install-monitor state and the records it holds by
// value: the installation id, the last live backup's history and the shared
// network table. The state is registered so that an incoming object of its
// class reads; the program copies it and reads none of its numbered fields.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/hvobject.h"
#include "tasks/reaper.h"

// The id of an installation (a data folder as registered with the service).
class InstallationId : public HvObject {
    HV_DECLARE_SERIAL(InstallationId)
public:
    InstallationId() = default;
    explicit InstallationId(std::string text) : id_(std::move(text)) {}
    InstallationId(const InstallationId&) = default;
    InstallationId& operator=(const InstallationId&) = default;
    void Serialize(HvArchive& ar) override;
    const std::string& toString() const { return id_; }

private:
    std::string id_;
};

// The last completed live backup.
class BackupHistory : public HvObject {
    HV_DECLARE_SERIAL(BackupHistory)
public:
    void Serialize(HvArchive& ar) override;

    std::string date;
    std::string userId;
    std::string processTime;
    std::string nextBackup;
};

// One named value of the shared network table.
class NetSharedTableRow : public HvObject {
    HV_DECLARE_SERIAL(NetSharedTableRow)
public:
    NetSharedTableRow() = default;
    NetSharedTableRow(std::string g, int32_t n, std::string d)
        : group(std::move(g)), number(n), data(std::move(d)) {}
    NetSharedTableRow(const NetSharedTableRow&) = default;
    void Serialize(HvArchive& ar) override;
    std::string getGroup() const { return group; }
    std::string getData() const { return data; }
    // The row order: group byte by byte, then number; -1, 0 or 1 (the group's
    // comparison keeps its own sign).
    int compare(const NetSharedTableRow& other) const;

    std::string group;
    int32_t number = 0;
    std::string data;
};

// The shared network table, sorted by group and number, at most one row per
// pair. It does not lock by itself: the cursor is shared, so every walk runs
// between beginCriticalSection and endCriticalSection.
class NetSharedTable : public HvObject {
    HV_DECLARE_SERIAL(NetSharedTable)
public:
    NetSharedTable() = default;
    void Serialize(HvArchive& ar) override;

    void addRow(NetSharedTableRow* row);  // takes ownership
    void deleteRow(const std::string& group, int32_t number);
    bool deleteRows(int32_t number);
    void deleteAll();
    std::string getDataStr(const std::string& group, int32_t number);
    void rewind();
    NetSharedTableRow* getNext();
    void rewindGroup(const std::string& group);
    NetSharedTableRow* getNextGroup();
    void beginCriticalSection() { lock_.lock(); }
    void endCriticalSection() { lock_.unlock(); }
    size_t size() const { return rows_.size(); }

private:
    using Rows = std::list<std::unique_ptr<NetSharedTableRow>>;
    Rows rows_;
    Rows::iterator cursor_ = rows_.end();
    std::string currentGroup_;
    std::recursive_mutex lock_;
};

// The monitor nodes of one kind by key. The nodes held are the holder's; what
// an archive brings is only the sender's own reference per key, never a node,
// so it is kept apart as a number and never taken for a node.
class TransactionMonitorMap {
public:
    void Serialize(HvArchive& ar);
    void removeAll();

    std::map<int32_t, std::unique_ptr<TransactionMonitorNode>> nodes;
    std::map<int32_t, int32_t> senderRefs;
};

// The install monitor's state as the service sends it.
class InstMonState : public HvObject {
    HV_DECLARE_SERIAL(InstMonState)
public:
    InstMonState() = default;
    ~InstMonState() override;
    InstMonState(const InstMonState&) = delete;
    InstMonState& operator=(const InstMonState&) = delete;
    void Serialize(HvArchive& ar) override;

    std::map<int32_t, int32_t> valueMap;
    ReaperTable reaperTable;
    NetSharedTable sharedTable;
    InstallationId installationId;
    int32_t num1 = 1;
    int32_t num2 = 1;
    int32_t num3 = 1;
    bool flag1 = true;
    bool flag2 = true;
    TransactionMonitorMap monitorsA;
    TransactionMonitorMap monitorsB;
    TransactionMonitorMap monitorsC;
    int32_t num4 = 0;
    int32_t num5 = 1;
    std::vector<RunBossStatusNode> runBossNodes;
    std::map<int32_t, std::unique_ptr<AsyncAckMapData>> acks;
    std::string texts[7];
    int64_t wide1 = 0;
    int64_t wide2 = 0;
    bool flag3 = false;
    BackupHistory history;
    int32_t num6 = 0;
    int32_t num7 = 0;
};

// Enters the state and the records it holds in the class register.
void registerInstMonClasses();
