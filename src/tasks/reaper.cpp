/*
 * Reads and writes the status records in a fixed field order. Each Serialize serves both
 * directions and asks the archive which one applies, so its two branches must list the fields
 * alike. Derived records send their base part first, and ReaperTable nests its entries and records
 * in its own stream. The classes must also be registered through registerStatusRecordClasses.
 */
#include "tasks/reaper.h"

#include <cstring>
#include <ostream>

#include "platform/clock.h"
#include "runtime/archive.h"

// Pasting the class name into the create function keeps the names apart (createReaperRec,
// createReaperTable), so all the uses can share one source file.
#define TASKS_SERIAL(cls, base)                 \
    namespace {                                 \
    HvObject* create##cls() { return new cls; } \
    }                                           \
    HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, create##cls)

TASKS_SERIAL(ClientDebugInfo, HvObject)
TASKS_SERIAL(ReaperStatusRec, HvObject)
TASKS_SERIAL(ReaperRec, HvObject)
TASKS_SERIAL(ReaperTable, HvObject)
TASKS_SERIAL(AsyncAckData, HvObject)
TASKS_SERIAL(AsyncAckMapData, AsyncAckData)
TASKS_SERIAL(RunBossStatusNode, HvObject)
TASKS_SERIAL(TransactionMonitorNode, HvObject)
TASKS_SERIAL(CriticalProcessMonitorNode, TransactionMonitorNode)

void registerStatusRecordClasses() {
    // This list is kept by hand beside the macro uses above; a class added there has to be added
    // here as well.
    for (const HvRuntimeClass* cls :
         {ClientDebugInfo::GetThisClass(), ReaperStatusRec::GetThisClass(), ReaperRec::GetThisClass(),
          ReaperTable::GetThisClass(), AsyncAckData::GetThisClass(), AsyncAckMapData::GetThisClass(),
          RunBossStatusNode::GetThisClass(), TransactionMonitorNode::GetThisClass(),
          CriticalProcessMonitorNode::GetThisClass()})
        AfxClassInit(cls);
}

namespace {
int64_t now() { return platform::clock().unixTime(); }
// A flag travels as one byte; any value but 0 reads as true, while writeFlag puts out just 0 or 1.
bool readFlag(HvArchive& ar) {
    uint8_t b = 0;
    ar >> b;
    return b != 0;
}
void writeFlag(HvArchive& ar, bool v) { ar << uint8_t(v ? 1 : 0); }
}  // namespace

void ClientDebugInfo::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << sysId << userId << tracePath << spareText << spareNum << threadId;
        ar.writeTime(time);
    } else {
        ar >> sysId >> userId >> tracePath >> spareText >> spareNum >> threadId;
        time = ar.readTime();
    }
}

void ClientDebugInfo::Dump(std::ostream& out) const {
    out << "sysId: " << sysId << "  userId: " << userId << "  tracePath: " << tracePath << "\n";
}

// Copying firstTime instead of asking the clock twice makes both times equal. It relies on
// firstTime being declared before secondTime.
ReaperStatusRec::ReaperStatusRec() : firstTime(now()), secondTime(firstTime) {}

void ReaperStatusRec::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        writeFlag(ar, firstFlag);
        writeFlag(ar, secondFlag);
        ar.writeTime(firstTime);
        ar.writeTime(secondTime);
        // The fourth flag goes before the third here, whereas writeBlock puts the third first; the
        // two forms are not interchangeable.
        writeFlag(ar, fourthFlag);
        writeFlag(ar, thirdFlag);
    } else {
        firstFlag = readFlag(ar);
        secondFlag = readFlag(ar);
        firstTime = ar.readTime();
        secondTime = ar.readTime();
        fourthFlag = readFlag(ar);
        thirdFlag = readFlag(ar);
    }
}

// Flags sit at 4, 5, 24 and 25, the times at 8 to 15 and 16 to 23; the remaining bytes stay 0.
// Shifting the times out byte by byte, lowest first, makes the block independent of the machine's
// byte order and of struct padding: a time of 0x0102 puts 02 at 8 and 01 at 9.
void ReaperStatusRec::writeBlock(HvArchive& ar) const {
    unsigned char block[28] = {};
    block[4] = firstFlag ? 1 : 0;
    block[5] = secondFlag ? 1 : 0;
    for (int i = 0; i < 8; ++i) {
        block[8 + i] = static_cast<unsigned char>(uint64_t(firstTime) >> (8 * i));
        block[16 + i] = static_cast<unsigned char>(uint64_t(secondTime) >> (8 * i));
    }
    block[24] = thirdFlag ? 1 : 0;
    block[25] = fourthFlag ? 1 : 0;
    ar.write(block, sizeof block);
}

void ReaperStatusRec::readBlock(HvArchive& ar) {
    unsigned char block[28];
    ar.read(block, sizeof block);
    uint64_t t1 = 0, t2 = 0;
    // Starts at the highest byte, so that each shift moves it up and byte 8 or 16 ends lowest,
    // undoing writeBlock.
    for (int i = 7; i >= 0; --i) {
        t1 = (t1 << 8) | block[8 + i];
        t2 = (t2 << 8) | block[16 + i];
    }
    firstFlag = block[4] != 0;
    secondFlag = block[5] != 0;
    firstTime = int64_t(t1);
    secondTime = int64_t(t2);
    thirdFlag = block[24] != 0;
    fourthFlag = block[25] != 0;
}

ReaperRec::ReaperRec() : stamp(now()) {}

void ReaperRec::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << num1 << num2;
        writeFlag(ar, flag);
        ar << text1 << text2;
        ar.writeTime(stamp);
        // num4 precedes num3 in the stream, against the order of declaration; the loading branch
        // does the same.
        ar << num4 << num3;
    } else {
        ar >> num1 >> num2;
        flag = readFlag(ar);
        ar >> text1 >> text2;
        stamp = ar.readTime();
        ar >> num4 >> num3;
    }
}

ReaperTable::ReaperTable() : stamp(now()) {}

// The stamp is left as it was.
void ReaperTable::removeAll() {
    records.clear();
    statusByKey.clear();
}

// The map goes first, then the stamp, then the records. The map's size uses writeCount and the
// records' size a plain 32-bit integer, so each needs its matching read call. Loading adds to what
// the table already holds.
void ReaperTable::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar.writeCount(uint32_t(statusByKey.size()));
        for (const auto& [key, status] : statusByKey) {
            ar << int32_t(key);
            status.writeBlock(ar);
        }
        ar.writeTime(stamp);
        ar << int32_t(records.size());
        for (ReaperRec& rec : records) rec.Serialize(ar);
        return;
    }
    // An entry takes 32 bytes: four for the key and 28 for the block.
    const uint32_t count = ar.readCount(32);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0;
        ar >> key;
        ReaperStatusRec fresh;
        fresh.readBlock(ar);
        // A key that is already present takes the newer status.
        statusByKey[key] = fresh;
    }
    stamp = ar.readTime();
    // A record takes at least 27 bytes: two ints, a flag, two lengths, a time, two ints.
    const uint32_t n = ar.readIntCount(27);
    for (uint32_t i = 0; i < n; ++i) {
        ReaperRec rec;
        rec.Serialize(ar);
        records.push_back(rec);
    }
}

namespace {
void serializeIntMap(HvArchive& ar, std::map<int32_t, int32_t>& values) {
    if (ar.isStoring()) {
        ar.writeCount(uint32_t(values.size()));
        for (const auto& [key, value] : values) ar << key << value;
        return;
    }
    // Each pair takes 8 bytes, two 32-bit integers.
    const uint32_t count = ar.readCount(8);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0, value = 0;
        ar >> key >> value;
        values[key] = value;
    }
}
}  // namespace

void AsyncAckData::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << num1 << num2 << num3 << num4;
    else
        ar >> num1 >> num2 >> num3 >> num4;
    // Stands outside the branches because the helper tells the direction itself.
    serializeIntMap(ar, values);
}

void AsyncAckMapData::Serialize(HvArchive& ar) {
    // The base part includes the map, so num5 follows the map's pairs in the stream.
    AsyncAckData::Serialize(ar);
    if (ar.isStoring())
        ar << num5;
    else
        ar >> num5;
}

void RunBossStatusNode::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << num1 << num2;
    else
        ar >> num1 >> num2;
}

void TransactionMonitorNode::Serialize(HvArchive& ar) {
    // The debug record comes ahead of this node's own numbers, in both directions.
    debugInfo.Serialize(ar);
    if (ar.isStoring()) {
        ar << num1 << num2 << num3;
        ar.writeTime(time);
    } else {
        ar >> num1 >> num2 >> num3;
        time = ar.readTime();
    }
}

void CriticalProcessMonitorNode::Serialize(HvArchive& ar) {
    TransactionMonitorNode::Serialize(ar);
    if (ar.isStoring())
        ar << processName;
    else
        ar >> processName;
}
