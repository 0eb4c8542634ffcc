// The general-ledger client list "k9client.dat" as the conversion run reads
// it: which clients exist and where each keeps its data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/bklists.h"

struct GLClientEntry {
    int32_t number = 0;    // the record number
    bool deleted = false;  // first byte "*"
    std::string folder;    // the client's folder prefix, blanks and zeros cut off
};

// Every record from 1 to the list's count (kept as text in the first four
// bytes of "k9client.idx"), deleted ones included; empty without the list.
std::vector<GLClientEntry> readGLClientList();

// The backup runs' view of the same list.
class ListedGLClients : public GLClientProvider {
public:
    std::vector<BkGLClient> clients() override;
};
