// The general ledger's file base and its client list.
//
// Each general-ledger client keeps its data in a folder of its own. The client
// list "k9client.dat" in the data folder names every client and its folder:
// fixed 124-byte records without a header, record n being client number n.
// The list's record count is not in the data file but in the first four bytes
// of its key file "k9client.idx" (right-aligned decimal text).
//
// GLFileObj is the base of the ledger's ISAM files that take record locks: all
// of them pass their record locks through the process's "gllock.dat" lock, so
// every user's ledger record locks are taken one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/datafile.h"
#include "files/keyfile.h"
#include "records/ctfile.h"

class GLFileObj : public CtFileObj {
public:
    // Holds one reference to the ledger lock object for the object's life.
    GLFileObj();
    ~GLFileObj() override;

    bool lockRecord(int flags, int* result = nullptr, uint32_t seqNo = 0) override;
    void unlockRecord(uint32_t seqNo = 0) override;
    // Takes the ledger lock, then the record lock; the ledger lock is given
    // back at once when the record lock is not had.
    int lockEx(int flags, uint32_t seqNo = 0) override;
    void unlockEx(int ignored = 0) override;
    // Mode 2, or a thread holding the ledger lock, asks the record model;
    // otherwise no record of the ledger can be locked by this thread: false.
    bool isRecordLocked(int mode) override;
};

inline constexpr int32_t GL_CLIENT_RECORD_LENGTH = 124;
inline constexpr const char* GL_CLIENT_FILE = "k9client.dat";
inline constexpr const char* GL_CLIENT_KEY_FILE = "k9client.idx";

// One entry of the client list.
//   0  60  name, blank-padded
//  60  60  the client's folder, blank-padded
// 120   1  first switch 'Y'/'N'
// 121   1  second switch 'Y'/'N'
// 122   2  number, two zero-padded digits
// A first byte '*' marks a deleted entry.
class GLClientRecObj : public MainRecObj {
public:
    GLClientRecObj();
    void initializeRecord() override;
    void bufferToStruct() override;
    void structToBuffer() override;

    std::string name;  // up to 60 characters
    std::string path;  // up to 60 characters
    bool sw1 = false;
    bool sw2 = false;
    int16_t number = 0;
};

class GLClientFileObj : public DataFileObj {
public:
    // Opens (creating when missing) "k9client.dat" and "k9client.idx" in the
    // data folder.
    explicit GLClientFileObj(int32_t openFlags);
    ~GLClientFileObj() override;

    // The count kept in the key file; 0 when it holds fewer than four bytes.
    int32_t recordCount() override;
    void recordCount(int32_t count) override;
    // Appends the record under the ledger's lock file; the new record number.
    int32_t addRecord() override;
    // Rewrites the current record under the ledger's lock file.
    bool updateRecord() override;
    std::string lockFileName() const override { return "gllock.dat"; }

    GLClientRecObj* rec() const { return static_cast<GLClientRecObj*>(recordObject()); }
    NumKeyObj* keyFile() const { return keyFile_.get(); }

private:
    std::unique_ptr<NumKeyObj> keyFile_;
};

// Makes one client of the list the current general-ledger client: reads the
// entry `clientNo` of the ledger globals names (client 1 when that is 0, past
// the end or deleted) into clientNo, clientPath (ending in a backslash),
// clientName, clientValue, clientSw1, clientSw2 and clientMode, and the name
// into the firm name. 1 when an entry was made current; 0 after the message
// "KDR Client file is missing." when the list is empty.
int readGLClientFile();

// One client of the list as a caller outside the ledger sees it.
struct GLClientInfo {
    int32_t number = 0;    // the record number, the client's number
    bool deleted = false;  // the entry's first byte is '*'
    std::string name;      // trailing blanks cut
    std::string folder;    // as stored, trailing blanks cut (no final backslash added)
    bool sw1 = false;
    bool sw2 = false;
    int16_t value = 0;
};

// Every entry from 1 to the list's count, deleted ones included, in record
// order. Reads the list without creating or locking anything: a data folder
// without "k9client.dat" or "k9client.idx" has no clients. The backup and the
// conversion walk the clients' folders through this.
std::vector<GLClientInfo> glClientInfoList();
