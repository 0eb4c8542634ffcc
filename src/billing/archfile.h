// The archive file "w9arch": the billing system's history of billed fees,
// costs and other transactions, each with the statement that billed it. Fee
// records ('F') are mirrored into archived records of the practice-management
// fee file "KQFEE", cost records ('C') into archived records of the cost file
// "KQCOST"; the link is the archive record's sequence number.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/syncfile.h"

class ClientFileObj;

class ArchFileDefObj : public FileDefObj {
public:
    ArchFileDefObj() { fileDesc = "Archive"; }
    void addFieldsIndexes() override;
};

// The program's one archive definition, laid out on first use.
ArchFileDefObj& archFileDef();

class ArchRecObj : public CtRecObj {
public:
    explicit ArchRecObj(FileDefObj& def) : CtRecObj(def) {}
    // The record model's defaults, then hold 'P', source 'B', the first
    // timekeeper the user may use and a receipt type of -1.
    void initializeRecord() override;
    int16_t tcodeType();
};

class ArchFileObj : public SyncFileObj {
public:
    // The client file is borrowed for the lock test (none: never locked).
    // Opens (creating when missing) "w9arch" with variable-length records.
    ArchFileObj(ClientFileObj* clientFile, uint32_t flags);
    ~ArchFileObj() override;

    ArchRecObj* archRec() const { return record_.get(); }

    // The records of a record type over all clients whose timekeeper lies
    // from 0 to 4095.
    int32_t typeRecordCount(char recType);

    // Adds without mirroring; a refused add through addRecord is the fatal
    // "Duplicate Key".
    bool addRecordPF() override;
    bool addRecord() override;
    // Carries changed mirror fields to the practice copy; a copy that cannot
    // be reached leaves update entries in the sync audit file. The archive
    // record is rewritten in every case.
    bool updateRecord(CtRecObj* record = nullptr) override;
    using SyncFileObj::deleteRecord;
    // The client delete: with 0 only the record; with 1 also its payables
    // links (records from payables) and its practice copy of the same client.
    void deleteRecord(int32_t withLinks);

    bool isRecordLocked(int mode) override;
    bool isValidRecord() override;
    int setAlwaysValid(int on) override;
    int delBadData(int stage, int data) override;
    int delBadData(int stage, std::ostream& log);

    // The practice copy follows the record type: fees, costs, or none.
    void openMirrorFile(int index) override;
    void closeMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    int searchMirrorBySeqNo(int index, uint32_t seqNo);
    // Never 'U' records; others only of transaction-code types 0 and 5.
    bool syncFilter() override;
    void syncStepSetup() override;
    void getSyncKey(std::string* key) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

private:
    char recType();
    void takeMirror(char type);

    ClientFileObj* clientFile_ = nullptr;
    std::unique_ptr<ArchRecObj> record_;
    std::unique_ptr<SyncFileObj> feeMirror_;
    std::unique_ptr<SyncFileObj> costMirror_;
    char mirrorType_ = '\0';  // which cached copy is in the mirror slot
    int alwaysValid_ = 0;
};
