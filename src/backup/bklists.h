// Each system's files as the backup takes them: the backup lists (names and
// wildcard patterns relative to the data folder, or to a general-ledger
// client's folder) and the ISAM lists (the bare names of each system's data
// and index files). The general-ledger clients come from a provider that the
// ledger library installs; without one there are none.
#pragma once

#include <string>
#include <vector>

#include "files/fileiter.h"

class KQFileListObj;

using BkNames = std::vector<std::string>;

// One entry of the general-ledger client list.
struct BkGLClient {
    int number = 0;  // the record number, 1 to 999
    bool deleted = false;
    std::string name;
    std::string folder;  // the client's data folder as the list keeps it
};

class GLClientProvider {
public:
    virtual ~GLClientProvider() = default;
    // Every record of the client list in record order, deleted ones included;
    // empty when there is no list.
    virtual std::vector<BkGLClient> clients() = 0;
};

// Installs the provider (null removes it) and answers the one it replaces.
GLClientProvider* setGLClientProvider(GLClientProvider* provider);
// The installed clients, or none.
std::vector<BkGLClient> glClientList();
// True when the client's folder holds "k9log.dat" (its version data), a plain
// file, and no link leads to it.
bool glClientHasData(const std::string& folder);

void addSCBackupFileList(BkNames& list);
void addWBBackupFileList(BkNames& list);
// Nothing at all without a catalogue.
void addKQBackupFileList(BkNames& list, KQFileListObj* catalogue, bool leaveOutReports);
void addKQNonBackupFileList(BkNames& list);
void addGLBackupCommonFiles(BkNames& list, bool withClientList);
void addGLBackupClientFiles(const std::string& folder, BkNames& list);
void addGLBackupFileList(BkNames& list);
void addTRBackupFileList(BkNames& list, bool withBillingFiles);
void addAPBackupFileList(BkNames& list);

void APCtreeFiles(BkNames& list);
void KQCtreeFiles(BkNames& list, KQFileListObj* catalogue);
void GLCtreeFiles(BkNames& list);
void SCCtreeFiles(BkNames& list);
void WBCtreeFiles(BkNames& list);
void TRCtreeFiles(BkNames& list);

// Rebuilds the process-wide ISAM list from every system's.
void getCtreeFileList();
const BkNames& ctreeFileList();

// Takes a file only when its name (ignoring case) is in the ISAM list.
class FileIterFilter_Ctree : public HVFileIterFilter {
public:
    bool isMatch(const std::string& folder, const std::string& name, const FindData& data) override;
};
