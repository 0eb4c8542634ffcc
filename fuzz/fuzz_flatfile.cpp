// The flat files of the data folder, here the ledger's client list: the input's
// first bytes are the key file (the count), the rest the fixed-length records,
// read as the backup and the conversion list the clients.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "ledgers/glfile.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzzing::installHandler();
        platform::setDataFolder(fuzzing::scratchFolder());
        return true;
    }();
    (void)ready;
    const size_t keyBytes = std::min<size_t>(size, 8);
    fuzzing::writeScratch("k9client.idx", data, keyBytes);
    fuzzing::writeScratch("k9client.dat", data + keyBytes, size - keyBytes);
    try {
        for (const GLClientInfo& c : listGLClients()) (void)c.folder.size();
    } catch (const fuzzing::Ended&) {
    }
    return 0;
}
