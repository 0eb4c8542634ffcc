// The note file "w9note": the free-text notes of the billing clients, one
// record per client and note type ('N' and 'I' client notes, 'B' and 'E'
// statement notes). The 'N' notes are kept in step with the client's
// billing-note record of the practice-management journal ("KQTIMER").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/wbclientsync.h"
#include "records/ctrec.h"
#include "records/filedef.h"

class ClientIdFld;

class NoteFileDefObj : public FileDefObj {
public:
    NoteFileDefObj() { fileDesc = "Note"; }
    void addFieldsIndexes() override;
};

// The program's one note definition, laid out on first use.
NoteFileDefObj& noteFileDef();

class NoteRecObj : public CtRecObj {
public:
    explicit NoteRecObj(FileDefObj& def) : CtRecObj(def) {}
    BaseFld& clientId();
    char getRecordType();
    void setRecordType(char type);
    // The note's text (looked up by name on every call).
    std::string getDesc();
};

class NoteFileObj : public WBClientSyncFileObj {
public:
    // The client file is borrowed (none: one is opened when a mirrored write
    // needs it). Opens (creating when missing) "w9note" with variable-length
    // records; no record object after a tolerant open (0x4000) that failed.
    NoteFileObj(ClientFileObj* clientFile, uint32_t flags);
    ~NoteFileObj() override;

    NoteRecObj* noteRec() const { return record_.get(); }

    // Makes the client's note of the type current: 1; else 0.
    int searchType(BaseFld& clientId, char type);
    // The same for the client file's current client; 0 without one.
    int searchType(char type);
    // Notes have no search by a main-key text.
    bool searchMain(const char*) override { return false; }

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // Only client notes ('N') are carried to practice management.
    bool syncFilter() override;
    int newRecord(CtRecObj& src) override;
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    // Steps the 'N' notes in client order.
    void syncStepSetup() override;
    bool stepSync() override;
    // The note's client id in upper case; keys compare byte by byte.
    void getSyncKey(std::string* key) override;
    int syncKeyCompare(const uint8_t* a, const uint8_t* b) override;

private:
    std::unique_ptr<NoteRecObj> record_;
};
