#include "wizard/glclients.h"

#include "ledgers/glfile.h"

// The ledger's own reader of the list: one reading of its layout for every
// program part.
std::vector<GLClientEntry> readGLClientList() {
    std::vector<GLClientEntry> clients;
    for (const GLClientInfo& c : listGLClients()) clients.push_back({c.number, c.deleted, c.folder});
    return clients;
}

std::vector<BkGLClient> ListedGLClients::clients() {
    std::vector<BkGLClient> out;
    for (const GLClientEntry& e : readGLClientList()) out.push_back({e.number, e.deleted, {}, e.folder});
    return out;
}
