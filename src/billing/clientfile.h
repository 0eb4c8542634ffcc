// The open billing client file "w9client": one record per client (matter),
// kept in step with the practice-management client file "KQCLIENT". It finds
// clients by id, answers whether the current client is locked (the per-client
// files lock through it), and opens the files that travel with a client
// (bill-to entries, notes, secured-client entries, trust links, contacts) on
// first need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/client.h"
#include "records/ctfile.h"
#include "records/idflds.h"
#include "records/syncfile.h"

class BilltoFileObj;
class NoteFileObj;
class SecClntFileObj;
class ClientTrustFileObj;
class ContactFileObj;

// A file made on first need and ended with the client file. The deleter is
// given where the file is made, so the client file needs no more of its class
// than its name.
template <class T>
using OnDemandFile = std::unique_ptr<T, void (*)(T*)>;

template <class T>
OnDemandFile<T> makeOnDemand(T* file) {
    return OnDemandFile<T>(file, [](T* p) { delete p; });
}

class ClientFileObj : public SyncFileObj {
public:
    explicit ClientFileObj(uint32_t flags);
    ~ClientFileObj() override;

    // A second, independent open of the file with the flags.
    CtFileObj* clone(uint32_t flags) override;

    // Makes the client of the id current: true when there is one. The index
    // in use is selected again afterwards, found or not.
    bool searchClient(ClientIdFld& id);
    // The text as a client id, formatted as every client id is.
    bool searchMain(const char* text) override;
    bool isMainKeyMatch(const char* text) override;

    // Adds the client in the record object with the defaults an add gives
    // (first timekeeper and category, today's open date), its practice copy,
    // the records that hang on it and, when the products are linked, its line
    // in the link file. Opened data-only, the plain add of the record layer.
    // The client and what hangs on it are one unit of change: false when the
    // record layer refused the client or a later step failed, and then
    // nothing of the add stays.
    bool addRecordPF() override;
    // Rewrites the client, its practice copy and the records that hang on it
    // (the record argument is not used), as one unit of change: false, with
    // nothing changed, when a step failed.
    bool updateRecord(CtRecObj* record = nullptr) override;
    // The whole rewrite after another system changed the client: the update,
    // the bill-to entries and notes again, the ledger receivable-allocation
    // records of a client without a ledger record, all as one unit; then the
    // link line.
    bool updateRecordAndFiles();
    // Writes the client's bill-to entries into its bill-to file (made on
    // first need); false when a write failed.
    bool updateBillTo();
    // Writes the client's bill-to entries into the bill-to file given, under
    // the client's new state: a client made inactive, secured or unsecured
    // has its stored entries rewritten even when it holds none in memory
    // (they are read, rewritten and forgotten again), and one no longer
    // secured looks its bill-to contact up again. False when a write failed.
    bool writeBillTo(CtFileObj* billtoFile);
    // Writes the client's four notes: a text with no stored note is added,
    // a stored note rewritten. With the note file already open (the notes
    // were read) an emptied client note is deleted and an emptied other note
    // kept empty; otherwise the texts were not read and an empty one leaves
    // its stored note alone. False when the note file cannot be opened or a
    // write failed.
    bool updateNotes();
    // Appends the client's 'C' line to the link file when the products are linked.
    void updateAmicus();
    // Turns the record object, which holds a model client, into the default
    // record of a new matter of the model's client (the rate files may be
    // null).
    void createClntDefaultRec(CtFileObj* clientRateFile, CtFileObj* costRateFile, CtRecObj& settings);
    // The import hook of every add and update; nothing to do here.
    void setImportInfo(ClientRecObj&) {}

    bool isRecordLocked(int mode) override;
    // What the ledger and the other per-client files ask their client file.
    virtual bool isClientLocked();

    // ---- the mirror
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The mirror fields from one client record into the other. Into a
    // billing client, a client on progress billing takes no task-based
    // billing, and a client in a split fee stays active.
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

    // ---- steps whose files belong to other classes: the client's
    // receivable-allocation ledger records, its trust information, its
    // statement information and notes as read back.
    void addLedgerRARecords() {}
    void updateTrustInfo() {}
    void readStmtInfo() {}
    void readNotes() {}

    ClientRecObj* clientRec() const { return static_cast<ClientRecObj*>(rec_); }
    ClientRecObj* origRecord() const { return origRec.get(); }

    std::unique_ptr<ClientRecObj> record;
    // The stored form of the current record, re-read after every add; the
    // update compares against it.
    std::unique_ptr<ClientRecObj> origRec;
    OnDemandFile<BilltoFileObj> billtoFile{nullptr, nullptr};
    OnDemandFile<NoteFileObj> noteFile{nullptr, nullptr};
    OnDemandFile<SecClntFileObj> secClntFile{nullptr, nullptr};
    OnDemandFile<ClientTrustFileObj> clientTrustFile{nullptr, nullptr};
    OnDemandFile<ContactFileObj> contactFile{nullptr, nullptr};
    // Contact records an import made for the client being added.
    int32_t importContactPos[2] = {0, 0};
    int32_t allRecordsValid = 0;
    // The delete also removes the client's rate records.
    int32_t deleteRateRecords = 1;

private:
    // Whether the file was opened to copy records (data only): there an add
    // is the record layer's own.
    bool copyingRecords() const { return (openFlags() & CT_OPEN_DATA_ONLY) != 0; }
    // The records that hang on a client just added: bill-to entries, notes,
    // shared rule record, counters, ledger and trust records.
    bool addDependents();
    bool addSharedRuleRecord();
    // The last reference numbers of the client's fee, cost and payment
    // records into its counters, so that its next entries number on from
    // them; false when a file cannot be opened or the client not rewritten.
    bool carryTranCounters();
    bool carryFundCounter();
    // The trust master records of the client take its new alpha search.
    void updateTrustAlphaSearch(const std::string& before);
    bool writeClient();
};
