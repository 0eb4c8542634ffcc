// The journal file "KQJRNL": dated entries per client (timers, phone calls,
// research, notes, e-mail) and the client's billing note, which is kept in step
// with the billing note file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"

class KQTimerFileDefObj : public KQFileDefObj {
public:
    KQTimerFileDefObj();
    void addFieldsIndexes() override;
};

// The billing side of the billing-note mirror: opens the billing note file
// (with the billing client file it needs beside it) and finds a client's note
// of a type. The billing module installs it once its note file exists; without
// one the journal keeps its billing notes to itself.
class KQBillingNoteLink {
public:
    virtual ~KQBillingNoteLink() = default;
    // The note file, opened with its own mirroring into practice management
    // off; the client file it is built over goes into *clients.
    virtual std::unique_ptr<SyncFileObj> openNoteFile(std::unique_ptr<CtFileObj>* clients) = 0;
    virtual bool searchType(SyncFileObj& notes, const std::string& clientId, char noteType) = 0;
};
// Returns the link installed before.
KQBillingNoteLink* setKQBillingNoteLink(KQBillingNoteLink* link);

class KQTimerFileObj : public KQFileObj {
public:
    explicit KQTimerFileObj(uint32_t openFlags);
    ~KQTimerFileObj() override;

    // Finds the client's billing-note record: 1 found and current, else 0.
    int searchW9Case(const char* clientId);

    bool addRecordPF() override;
    bool addRecord() override;
    bool updateRecord(CtRecObj* record = nullptr) override;
    bool deleteRecord() override;

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The same for the client of a key text (a client id) when one is given.
    int searchMirrorFile(int index, const std::string& keyText);
    int newRecord(CtRecObj& src) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    void syncStepSetup() override;
    bool stepSync() override;
    bool syncFilter() override;
    void getSyncKey(std::string* key) override;
    int syncKeyCompare(const uint8_t* a, const uint8_t* b) override;

    KQTimerRecObj* timerRec() const;

private:
    void setStatusFromFeeSeqNo(CtRecObj& rec);
};

// The billing-note search the billing module asks for through its practice
// links: 0 when the file is not the journal.
int kqSearchW9Case(SyncFileObj& journal, const std::string& clientId);

// The text of a journal record type: "Vanto", "E-mail", "Note", "Phone",
// "Research", "Timer"; empty for any other.
std::string kqJournalTypeText(const std::string& type);
