/*
 * Moves a monitoring state through an archive and keeps the sorted table of shared rows that is
 * part of it. InstMonState::Serialize calls its parts in one fixed order, and the same function
 * serves both directions. The shared table is walked through a single cursor stored in the table,
 * so two walks cannot run at once, and lookups and archiving move it too. Rows and
 * acknowledgements read by reference pass through readOwned on the way to their owners.
 */
#include "tasks/instmon.h"

#include "runtime/archive.h"

namespace {
// An object read for an owner: a repeated reference to one already held would
// be owned twice, so it is refused as a broken archive.
template <class T, class Held>
std::unique_ptr<T> readOwned(HvArchive& ar, const Held& held) {
    // The check comes before the unique_ptr takes the object: a throw after that would delete an
    // object its first owner still holds. A null reference passes through as an empty pointer.
    T* object = ar.readObjectAs<T>();
    if (object && held(object))
        throw HvArchiveException(HvArchiveException::badIndex, {}, "an object referred to twice");
    return std::unique_ptr<T>(object);
}
}  // namespace

#define INSTMON_SERIAL(cls, base) HV_IMPLEMENT_RUNTIMECLASS(cls, base, 1, hvCreatorFor<cls>())

INSTMON_SERIAL(InstallationId, HvObject)
INSTMON_SERIAL(BackupHistory, HvObject)
INSTMON_SERIAL(NetSharedTableRow, HvObject)
INSTMON_SERIAL(NetSharedTable, HvObject)
INSTMON_SERIAL(InstMonState, HvObject)

void registerInstMonClasses() {
    for (const HvRuntimeClass* cls :
         {InstallationId::GetThisClass(), BackupHistory::GetThisClass(), NetSharedTableRow::GetThisClass(),
          NetSharedTable::GetThisClass(), InstMonState::GetThisClass()})
        AfxClassInit(cls);
}

void InstallationId::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << id_;
    else
        ar >> id_;
}

void BackupHistory::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << date << userId << processTime << nextBackup;
    else
        ar >> date >> userId >> processTime >> nextBackup;
}

// ---------------------------------------------------------------------------

void NetSharedTableRow::Serialize(HvArchive& ar) {
    if (ar.isStoring())
        ar << group << number << data;
    else
        ar >> group >> number >> data;
}

// Orders by group, then by rising number, and reduces the result to -1, 0 or 1. Comparing the
// numbers instead of subtracting them avoids overflow when they lie far apart.
int NetSharedTableRow::compare(const NetSharedTableRow& other) const {
    const int byGroup = group.compare(other.group);
    if (byGroup != 0) return byGroup < 0 ? -1 : 1;
    if (number == other.number) return 0;
    return number > other.number ? 1 : -1;
}

// Takes ownership and keeps the list sorted. Adding (A,3) to (A,1), (A,5) passes the first with
// order 1, meets the second with -1 and goes in between.
void NetSharedTable::addRow(NetSharedTableRow* row) {
    std::unique_ptr<NetSharedTableRow> owned(row);
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        const int order = owned->compare(**it);
        if (order < 0) {
            rows_.insert(it, std::move(owned));
            return;
        }
        // Same group and number: the new row replaces the old one in the same list node, so a
        // cursor resting there stays valid.
        if (order == 0) {
            *it = std::move(owned);
            return;
        }
    }
    rows_.push_back(std::move(owned));
}

void NetSharedTable::deleteRow(const std::string& group, int32_t number) {
    rows_.remove_if([&](const auto& r) { return r->group == group && r->number == number; });
    // The cursor may have stood on a removed node, so it is parked at the end; a walk has to start
    // again with a rewind.
    cursor_ = rows_.end();
}

// Removes the number from every group and tells whether any row went.
bool NetSharedTable::deleteRows(int32_t number) {
    const size_t before = rows_.size();
    rows_.remove_if([&](const auto& r) { return r->number == number; });
    cursor_ = rows_.end();
    return rows_.size() != before;
}

void NetSharedTable::deleteAll() {
    rows_.clear();
    cursor_ = rows_.end();
}

void NetSharedTable::rewind() { cursor_ = rows_.begin(); }

// The cursor moves on before the row is handed out. The row still belongs to the table.
NetSharedTableRow* NetSharedTable::getNext() {
    if (cursor_ == rows_.end()) return nullptr;
    NetSharedTableRow* row = cursor_->get();
    ++cursor_;
    return row;
}

// Leaves the cursor on the group's first row, or at the end when there is none, so that
// getNextGroup then returns null at once.
void NetSharedTable::rewindGroup(const std::string& group) {
    currentGroup_ = group;
    cursor_ = rows_.end();
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        const int order = group.compare((*it)->group);
        if (order < 0) return;  // sorted: the group has no rows
        if (order == 0) {
            cursor_ = it;
            return;
        }
    }
}

NetSharedTableRow* NetSharedTable::getNextGroup() {
    if (cursor_ == rows_.end()) return nullptr;
    NetSharedTableRow* row = cursor_->get();
    ++cursor_;
    // Rows of a group lie together, so the first row of another group ends the walk. Parking the
    // cursor at the end makes further calls return null too.
    if (row->group != currentGroup_) {
        cursor_ = rows_.end();
        return nullptr;
    }
    return row;
}

// Uses the shared cursor and current group, so it breaks off a walk in progress. An empty result
// can mean a missing row or a row with empty data.
std::string NetSharedTable::getDataStr(const std::string& group, int32_t number) {
    rewindGroup(group);
    while (NetSharedTableRow* row = getNextGroup())
        if (row->number == number) return row->data;
    return {};
}

void NetSharedTable::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << int32_t(rows_.size());
        rewind();
        while (NetSharedTableRow* row = getNext()) ar.writeObject(row);
        return;
    }
    // Each row takes at least a reference's tag word.
    const uint32_t count = ar.readIntCount(2);
    // The serving side sends its rows in order: they are kept as they come.
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<NetSharedTableRow> row =
            readOwned<NetSharedTableRow>(ar, [&](const NetSharedTableRow* r) {
                for (const auto& held : rows_)
                    if (held.get() == r) return true;
                return false;
            });
        // Rows are appended without sorting, so the early stop in rewindGroup depends on the
        // sender's order.
        if (row) rows_.push_back(std::move(row));
    }
    cursor_ = rows_.end();
}

// ---------------------------------------------------------------------------

void TransactionMonitorMap::removeAll() {
    nodes.clear();
    senderRefs.clear();
}

void TransactionMonitorMap::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        // Our own reference to a node is its place among the nodes held; a
        // reference read from another sender goes back as it came.
        std::map<int32_t, int32_t> refs = senderRefs;
        int32_t place = 0;
        // Our own nodes override a sender's reference for the same key. With nodes visited as 4, 9
        // and sender references 9:7 and 12:3, the stream gets 4:1, 9:2 and 12:3.
        for (const auto& [key, node] : nodes) refs[key] = ++place;
        ar.writeCount(uint32_t(refs.size()));
        for (const auto& [key, ref] : refs) ar << key << ref;
        return;
    }
    const uint32_t count = ar.readCount(8);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0, ref = 0;
        ar >> key >> ref;
        // What is read goes to senderRefs alone; nodes is left as it was.
        senderRefs[key] = ref;
    }
}

InstMonState::~InstMonState() {
    // The nodes first, then the reaper's table, as the service tears it down.
    monitorsA.removeAll();
    monitorsB.removeAll();
    monitorsC.removeAll();
    acks.clear();
    reaperTable.removeAll();
}

namespace {
// A flag takes 32 bits in the stream, and any value but 0 reads as true.
void flagAsInt(HvArchive& ar, bool& flag) {
    if (ar.isStoring()) {
        ar << int32_t(flag ? 1 : 0);
    } else {
        int32_t v = 0;
        ar >> v;
        flag = v != 0;
    }
}
void number(HvArchive& ar, int32_t& v) {
    if (ar.isStoring())
        ar << v;
    else
        ar >> v;
}
}  // namespace

void InstMonState::Serialize(HvArchive& ar) {
    flagAsInt(ar, flag1);
    flagAsInt(ar, flag2);
    // The numbers do not travel in the order of their names. The stream carries no field marks, so
    // a swap on one side would put values into the wrong fields without an error.
    number(ar, num1);
    number(ar, num3);
    number(ar, num2);
    number(ar, num4);
    number(ar, num7);
    number(ar, num6);
    history.Serialize(ar);
    reaperTable.Serialize(ar);
    installationId.Serialize(ar);
    monitorsC.Serialize(ar);
    monitorsA.Serialize(ar);
    monitorsB.Serialize(ar);
    sharedTable.Serialize(ar);
    if (ar.isStoring()) {
        ar << int32_t(acks.size());
        for (const auto& [key, ack] : acks) {
            ar << key;
            ar.writeObject(ack.get());
        }
        return;
    }
    // An entry takes at least its key and a reference's tag word.
    const uint32_t count = ar.readIntCount(6);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0;
        ar >> key;
        std::unique_ptr<AsyncAckMapData> ack = readOwned<AsyncAckMapData>(ar, [&](const AsyncAckMapData* a) {
            for (const auto& [k, held] : acks)
                if (held.get() == a) return true;
            return false;
        });
        // A key that comes twice keeps the later object and frees the earlier one.
        acks[key] = std::move(ack);
    }
}
