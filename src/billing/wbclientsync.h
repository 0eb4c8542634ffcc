// The shape of the mirrored billing files whose records belong to a client
// and have no lock of their own (notes, secured-client pairs, bill-to
// records): a record is locked by locking its client's record in the billing
// client file, which the caller gives or the file opens itself when a
// mirrored write needs a lock and none was given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "records/syncfile.h"

class ClientFileObj;

class WBClientSyncFileObj : public SyncFileObj {
public:
    ~WBClientSyncFileObj() override;

    // With a sequence number, the record of that number is read first (gone:
    // result 4, no lock); then the client's record is locked.
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t arg = 0) override;
    // Mode 2 answers locked at once; otherwise whether the client file holds
    // the lock of this record's client.
    bool isRecordLocked(int mode) override;
    // Opens a billing client file of its own when none was given.
    void openPrimaryFileForSync() override;

    // The mirrored writes: a write that will lock through the client file
    // while record locks are in force opens one first when none was given.
    bool addRecordPF() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;

    ClientFileObj* clientFile() const { return clientFile_; }
    bool ownsClientFile() const { return ownsClientFile_ != 0; }

    // The bad-record hook: stage 1 takes part, stage 2 judges the record's
    // client id, stage 3 (with a stream) writes the log line under the title.
    int delBadData(int stage, int data) override;
    int delBadData(int stage, std::ostream& log);

protected:
    WBClientSyncFileObj(ClientFileObj* clientFile, const char* title);
    void prepareSync();

    ClientFileObj* clientFile_ = nullptr;
    int32_t ownsClientFile_ = 0;
    const char* title_;
};
