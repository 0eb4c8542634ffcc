// The split-fee file "w9split": a main client whose fees, expenses and
// advances are shared and, per record, one client taking its percentages of
// them (and, where set, the remainder). A client is the split client of at
// most one record. Records are locked by locking the main client's record in
// the billing client file and stepped main client by main client.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

inline constexpr const char* SPLIT_FILE = "w9split";

class SplitFileDefObj : public FileDefObj {
public:
    SplitFileDefObj() { fileDesc = "Split Fee"; }
    void addFieldsIndexes() override;
};

SplitFileDefObj& splitFileDef();

class SplitRecObj : public CtRecObj {
public:
    SplitRecObj() : CtRecObj(splitFileDef()) {}
    void initializeRecord() override;
};

class SplitFileObj : public CtFileObj {
public:
    // The client file stays the caller's and may be null.
    SplitFileObj(CtFileObj* clientFile, uint32_t openFlags);
    ~SplitFileObj() override;

    SplitRecObj* splitRec() const { return record_.get(); }
    // The split records of the client file's current client as main client.
    bool stepByClient(int mode);
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    bool isRecordLocked(int mode) override;
    // No search by a main-key text.
    bool searchMain(const char*) override { return false; }
    int delBadData(int stage, int) override;
    int delBadData(int stage, std::ostream& out);

private:
    CtFileObj* clientFile_;
    std::unique_ptr<SplitRecObj> record_;
};
