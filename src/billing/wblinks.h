// What the billing files need of the systems built above them. Practice
// management and the ledgers link the billing library, not the other way
// round, so each installs its side here at start-up. With nothing installed a
// practice-management mirror cannot be reached (the mirror code then writes
// the change into the sync audit file), and the trust and payables steps of
// the billing files do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SyncFileObj;

class PracticeLinks {
public:
    virtual ~PracticeLinks() = default;
    // Opens the practice-management file of a mirror id ("KQCLIENT",
    // "KQRELATE", "KQFEE", ...) with the open flags; 0x80000 marks it opened
    // as the mirror of a billing file. Null when there is none to open.
    virtual std::unique_ptr<SyncFileObj> openFile(const std::string& mirrorId, uint32_t flags) = 0;
    // On an open practice journal ("KQTIMER"): positions it on the billing
    // note of the client; 1 when found.
    virtual int searchW9Case(SyncFileObj& journal, const std::string& clientId) = 0;
    // On an open secure-client file ("KQSECCAS"): 1 when the pair of client
    // and user (the current user for an empty one) was found.
    virtual int searchCase(SyncFileObj& secureCases, const std::string& clientId,
                           const std::string& userId) = 0;
    // The catalogue's archived-mirror switch.
    virtual int archivedMirror() = 0;
    virtual void setArchivedMirror(int on) = 0;
};

class LedgerLinks {
public:
    virtual ~LedgerLinks() = default;
    // Whether trust accounts exist for the billing client.
    virtual bool trustAccountsExist(const std::string& clientId) = 0;
    // Deletes the payables cost links of a billing file letter and record
    // sequence number.
    virtual void deleteCostLinks(char fileLetter, int32_t seqNo) = 0;
};

// Installs a side (null: none) and returns the one installed before.
PracticeLinks* setPracticeLinks(PracticeLinks* links);
LedgerLinks* setLedgerLinks(LedgerLinks* links);
PracticeLinks* practiceLinks();
LedgerLinks* ledgerLinks();

// The calls the billing files make: each answers as "not there" when its side
// is not installed.
std::unique_ptr<SyncFileObj> openPracticeFile(const std::string& mirrorId, uint32_t flags);
bool trustAccountsExist(const std::string& clientId);
void deletePayablesCostLinks(char fileLetter, int32_t seqNo);
