// The server service's status records that reach this program inside other
// messages: the reaper table that rides with a filtered task table, the
// caller's debug record of protected transactions, and the acknowledgement and
// monitor records, registered so that an incoming object of their class reads.
// The program copies them and reads none of their numbered fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/hvobject.h"

class ClientDebugInfo : public HvObject {
    HV_DECLARE_SERIAL(ClientDebugInfo)
public:
    void Serialize(HvArchive& ar) override;
    void Dump(std::ostream& out) const override;

    int32_t sysId = 0;
    std::string userId;
    std::string tracePath;
    std::string spareText;
    int32_t spareNum = 0;
    int32_t threadId = 0;
    int64_t time = 0;
};

class ReaperStatusRec : public HvObject {
    HV_DECLARE_SERIAL(ReaperStatusRec)
public:
    ReaperStatusRec();
    ReaperStatusRec(const ReaperStatusRec&) = default;
    ReaperStatusRec& operator=(const ReaperStatusRec&) = default;
    void Serialize(HvArchive& ar) override;
    // The 28-byte block in which the reaper table's map carries an entry.
    void writeBlock(HvArchive& ar) const;
    void readBlock(HvArchive& ar);

    bool firstFlag = false;
    bool secondFlag = false;
    int64_t firstTime = 0;
    int64_t secondTime = 0;
    bool thirdFlag = true;
    bool fourthFlag = false;
};

class ReaperRec : public HvObject {
    HV_DECLARE_SERIAL(ReaperRec)
public:
    ReaperRec();
    ReaperRec(const ReaperRec&) = default;
    ReaperRec& operator=(const ReaperRec&) = default;
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0;
    int32_t num2 = 0;
    bool flag = false;
    int32_t num3 = 0;
    std::string text1;
    std::string text2;
    int64_t stamp = 0;
    int32_t num4 = 0;
};

class ReaperTable : public HvObject {
    HV_DECLARE_SERIAL(ReaperTable)
public:
    ReaperTable();
    ReaperTable(const ReaperTable&) = default;
    ReaperTable& operator=(const ReaperTable&) = default;
    void Serialize(HvArchive& ar) override;
    void removeAll();

    std::vector<ReaperRec> records;
    std::map<int32_t, ReaperStatusRec> statusByKey;
    int64_t stamp = 0;
};

class AsyncAckData : public HvObject {
    HV_DECLARE_SERIAL(AsyncAckData)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0, num2 = 0, num3 = 0, num4 = 0;
    std::map<int32_t, int32_t> values;
};

class AsyncAckMapData : public AsyncAckData {
    HV_DECLARE_SERIAL(AsyncAckMapData)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num5 = 0;
};

class RunBossStatusNode : public HvObject {
    HV_DECLARE_SERIAL(RunBossStatusNode)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num1 = -1;
    int32_t num2 = -1;
};

class TransactionMonitorNode : public HvObject {
    HV_DECLARE_SERIAL(TransactionMonitorNode)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0, num2 = 0, num3 = 0;
    int64_t time = 0;
    ClientDebugInfo debugInfo;
};

class CriticalProcessMonitorNode : public TransactionMonitorNode {
    HV_DECLARE_SERIAL(CriticalProcessMonitorNode)
public:
    void Serialize(HvArchive& ar) override;

    std::string processName = "unknown";
};

// Enters the status records in the class register.
void registerStatusRecordClasses();
