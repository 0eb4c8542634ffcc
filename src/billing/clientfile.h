// The open billing client file "w9client": one record per client (matter),
// kept in step with the practice-management client file "KQCLIENT". It finds
// clients by id, answers whether the current client is locked (the per-client
// files lock through it), and opens the files that travel with a client
// (bill-to entries, notes, secured-client entries, trust links, contacts) on
// first need.
#pragma once

#include <cstdint>
#include <iosfwd>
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

// The kinds of work-in-process entries named in the delete's refusal: empty
// without any, else "WIP " and the kinds joined as a sentence lists them.
std::string buildWipCPFMsg(bool costs, bool payments, bool funds);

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

    // The interactive delete of the current client: refuses a client whose
    // rate tables or rules are shared, that has trust accounts, transactions
    // that must go through the billing program or is another client's split
    // fee client; warns about what will be lost and asks; then deletes the
    // client and its records in one transaction. 1 when deleted; 0 when
    // refused, answered No, not locked or when any deletion failed (then
    // nothing is deleted).
    int deleteRecordPF();
    // Deletes the current client with its notes, secured-client pairs and
    // trust balances and, while deleteRateRecords is set, every record of
    // the client in the other billing files (card authorisations are voided
    // instead). False when a file could not be opened or a delete failed,
    // the client's own mirrored delete included.
    bool deleteRecord() override;
    struct AssocFiles;
    bool deleteAssocRecs(AssocFiles& files);

    bool isRecordLocked(int mode) override;
    // What the ledger and the other per-client files ask their client file.
    virtual bool isClientLocked();

    // Whether the current client may be seen: always for a privileged user,
    // an always-valid file or with allRecordsValid; a secured client only by
    // the users its secured-client entries name.
    bool isValidRecord() override;
    // A lock re-reads the record for the writer, whoever may see it.
    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    // The bad-record hook: stage 1 takes part, stage 2 judges the client id,
    // stage 3 writes the log line of a deleted client and answers 1.
    int delBadData(int stage, int data) override;
    int delBadData(int stage, std::ostream& log);
    // After an imported client could not be added: deletes the contacts the
    // import made for it.
    void onImportAddFail();

    // ---- the mirror
    // The billing client for a client the practice side created, modelled on
    // the billing client of the same id or the last active matter of its
    // client number (sharing that matter's rate tables); the practice record
    // takes the billing defaults it lacks. Always 1.
    int newRecord(CtRecObj& source) override;
    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The mirror fields from one client record into the other. Into a
    // billing client, a client on progress billing takes no task-based
    // billing, and a client in a split fee stays active.
    void moveMirrorFlds(CtRecObj& dest, CtRecObj& src) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;

    // ---- what travels with the client in other files
    // Turns the opening receivable of the record's work fields into ledger,
    // statement detail and allocation records, and brings the client's last
    // ledger reference number in line with its ledger. False when it wrote
    // nothing because the receivable was refused or a write failed.
    bool addLedgerRARecords();
    // Replaces the client's trust balances by bank with the record's (banks
    // 0 to 98); false when a delete or add failed.
    bool updateTrustInfo();
    // The two statement notes and the bill-to entries from their files.
    void readStmtInfo();
    // The two client notes from the note file; a missing note empties its text.
    void readNotes();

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
    // The client id's 13 key bytes.
    std::string clientKey();
    void openNoteFile();
    void readNoteType(char type, std::string& text);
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
