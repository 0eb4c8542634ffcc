// The fee file "KQFEE" and the cost file "KQCOST": the practice-management
// copies of billing's fee and cost transactions. Both keep their billing
// partner's sequence number in Mirror_Seq_No (0 never carried, 1 carrying
// failed, above 1 linked), take copies of billing's archived transactions, and
// offer the steps with which a synchronisation pass re-aligns the two sides,
// including the one-time handling of transactions entered before the link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class KQFeeFileDefObj : public KQFileDefObj {
public:
    KQFeeFileDefObj();
    void addFieldsIndexes() override;
};

class KQCostFileDefObj : public KQFileDefObj {
public:
    KQCostFileDefObj();
    void addFieldsIndexes() override;
};

// The layouts of the previous-transaction files: the fee or cost layout with
// the codes as texts and no locked, mirror or program-required bits.
class KQPrevTranFileDefObj : public KQFileDefObj {
public:
    explicit KQPrevTranFileDefObj(char kind);
    void addFieldsIndexes() override;
    char kind;
};

// The billing side of the fee and cost mirror. The billing module installs it
// once its fee, cost and archive files exist.
class KQBillingTranLink {
public:
    virtual ~KQBillingTranLink() = default;
    // The billing fee ('F') or cost ('C') file over a billing client file
    // (into *clients), with its mirroring into practice management off.
    virtual std::unique_ptr<SyncFileObj> openTranFile(char kind, std::unique_ptr<CtFileObj>* clients) = 0;
    // Corrects the billing file's current record and writes each corrected
    // value into the practice-management record; false when its client is unknown.
    virtual bool setInvalidFields(SyncFileObj& billing, CtRecObj& pmRec) = 0;
    // The billing archive file; index 3 is (record type, timekeeper, date).
    virtual std::unique_ptr<CtFileObj> openArchiveFile() = 0;
};
// Returns the link installed before.
KQBillingTranLink* setKQBillingTranLink(KQBillingTranLink* link);

// What a synchronisation pass hands to specialUpdateSync.
class KQSyncProgress {
public:
    virtual ~KQSyncProgress() = default;
    virtual void startPhase(const std::string& title, int64_t total) = 0;
    virtual void advance(int64_t count) = 0;
};

struct KQSyncRun {
    bool savePrevFees = false;
    bool savePrevCosts = false;
    int mode = 0;  // without saving: 1 delete the previous transactions, else add them to billing
    bool bringInArchived = false;
    int64_t* recordCount = nullptr;
    std::function<void(const std::string&)> logMsg = {};
};

// The customer whose archived fees of transaction-code type 6 are brought in
// too; none by default.
inline constexpr const char* KQ_ARCHIVE_TYPE6_CUSTOMER = "";

class KQTranFileObj : public KQFileObj {
public:
    // kind 'F' fee (file 4) or 'C' cost (file 5).
    KQTranFileObj(char kind, int32_t fileNo, uint32_t openFlags);
    ~KQTranFileObj() override;

    bool addRecordPF() override;
    bool addRecord() override;
    bool isValidRecord() override;
    // 'C' change or 'D' delete of the current record: allowed or refused with
    // the reason in the list.
    using KQFileObj::specialUpdateSync;
    bool checkFileOp(int op, int, int, int) override { return checkFileOp(char(op), nullptr); }
    bool checkFileOp(char op, ErrListObj* errors);

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The same with a key from the sync audit file (the mirSrchKey text).
    int searchMirrorKey(int index, const std::string& key);
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    int newRecord(CtRecObj& src) override;
    void afterAddUpdate(CtRecObj* mirrorRec) override;
    void syncStepSetup() override;
    bool stepSync() override;
    void getSyncKey(std::string* key) override;
    int32_t getSyncKeyValue();
    bool syncFilter() override { return true; }
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    int specialUpdateSync(KQSyncProgress& progress, KQSyncRun& run);

    char kind() const { return kind_; }

protected:
    bool isBillingRecord(CtRecObj& rec) const;
    // The archive copy's fields from an archive record.
    void fillFromArchive(CtRecObj& archiveRec);
    int savePrevious(KQSyncProgress& progress, KQSyncRun& run);
    int bringInArchived(KQSyncProgress& progress, KQSyncRun& run);

    char kind_;
};

class KQFeeFileObj : public KQTranFileObj {
public:
    explicit KQFeeFileObj(uint32_t openFlags, int32_t fileNo = KQ_FILE_FEE)
        : KQTranFileObj('F', fileNo, openFlags) {}
};

class KQCostFileObj : public KQTranFileObj {
public:
    explicit KQCostFileObj(uint32_t openFlags, int32_t fileNo = KQ_FILE_COST)
        : KQTranFileObj('C', fileNo, openFlags) {}
};
