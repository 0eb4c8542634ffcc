/*
 * Runs the loop that takes objects off a channel and passes each to the bee's handle method, and
 * implements the three handlers. Each handler owns its object from the first line, checks its
 * class and acknowledges as its last step, so an object of another class is deleted without an
 * acknowledgement. Table changes are made to the client's copy under its lock and passed on to the
 * bee watching the row's group.
 */
#include "network/noticebees.h"

#include <memory>
#include <vector>

#include "network/broadcast.h"
#include "network/hvevent.h"
#include "network/monmsgs.h"
#include "network/servicenotices.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"
#include "tasks/instmon.h"

namespace {

// Holds the shared table's lock for a scope.
class TableLock {
public:
    explicit TableLock(NetSharedTable& table) : table_(table) { table_.beginCriticalSection(); }
    ~TableLock() { table_.endCriticalSection(); }
    // A copy would leave the critical section a second time.
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    NetSharedTable& table_;
};

}  // namespace

void NoticeBee::run() {
    for (;;) {
        if (waitForObjEx(kWaitForever)) {
            if (HvObject* object = getObj()) {
                handle(object);
                continue;
            }
        }
        // The abort flag is looked at only when a pass yields no object; after a handled object
        // the loop waits again at once.
        if (isAborted()) return;
    }
}

void SimpleTextMessageBee::handle(HvObject* object) {
    std::unique_ptr<HvObject> owned(object);
    if (auto* msg = dynamic_cast<SimpleBroadcastMsg*>(object)) client_.sendBroadcastAck(msg->broadcastNo);
}

void NotifyLockoutMessageBee::handle(HvObject* object) {
    std::unique_ptr<HvObject> owned(object);
    auto* msg = dynamic_cast<SimpleBroadcastMsg*>(object);
    if (!msg) return;
    // Posted first, so the acknowledgement goes out only once the text has been handed on.
    postLockoutNotice(msg->text);
    client_.sendBroadcastAck(msg->broadcastNo);
}

void NetSharedTableBee::handle(HvObject* object) {
    std::unique_ptr<HvObject> owned(object);
    auto* change = dynamic_cast<NetSharedTableChangeMsg*>(object);
    if (!change) return;
    // The table lock ends with this call, so the acknowledgement is sent without it. A change with
    // no row or an unknown kind alters nothing but is still acknowledged.
    apply(*change);
    client_.sendBroadcastAck(change->broadcastNo);
}

void NetSharedTableBee::apply(NetSharedTableChangeMsg& change) {
    if (!change.row) return;
    NetSharedTable& table = client_.netSharedTable();
    TableLock lock(table);
    NetSharedTableRow& row = *change.row;
    switch (change.changeKind) {
        case NetSharedTableChangeMsg::rowAdded:
            // The table gets a row of its own, because the message is deleted when handle returns.
            table.addRow(new NetSharedTableRow(row));
            notifyWatcherBee(client_, &change);
            break;
        case NetSharedTableChangeMsg::rowDeleted:
            // The notice carries the data that was removed.
            row.data = table.getDataStr(row.group, row.number);
            table.deleteRow(row.group, row.number);
            notifyWatcherBee(client_, &change);
            break;
        case NetSharedTableChangeMsg::rowsOfNumberDeleted: {
            // Each removed row is offered as a deletion of its own.
            std::vector<NetSharedTableRow> removed;
            // Matches are copied first, so no notice is sent in the middle of the table's own
            // iteration. If number 5 exists in groups A and B, each group's watcher is offered one
            // deletion, and then both rows go.
            table.rewind();
            while (NetSharedTableRow* r = table.getNext())
                if (r->number == row.number) removed.push_back(*r);
            for (const NetSharedTableRow& r : removed) {
                NetSharedTableChangeMsg single(new NetSharedTableRow(r), NetSharedTableChangeMsg::rowDeleted);
                notifyWatcherBee(client_, &single);
            }
            table.deleteRows(row.number);
            break;
        }
        default:
            break;
    }
}

void NetSharedTableBee::notifyWatcherBee(NoticeBeeClient& client, const NetSharedTableChangeMsg* change) {
    // A null change is reported as a programming error, while a change without a row is quietly
    // ignored.
    if (!change) {
        setErrorSourceFile("hvinstmon");
        assertFailed(HV_CONSISTENCY_CHK, "pOrigMsg", __FILE__, __LINE__);
        return;
    }
    if (!change->row) return;
    // When apply calls this, the same thread already holds the lock, so the critical section must
    // allow nested entry.
    TableLock lock(client.netSharedTable());
    const uint32_t beeId = client.watcherBee(change->row->group);
    HvBeeHive* hive = client.watcherHive();
    // The watcher gets its own copy; the original stays with the caller.
    if (beeId != 0 && hive) hive->sendObj(beeId, new NetSharedTableChangeMsg(*change), false);
}
