// Pieces of the network tests' fixtures: the connection log in a scratch
// folder, and a connection manager at the fast pace of the tests.
#pragma once

#include <string>

#include "network/conman.h"
#include "network/connector.h"
#include "support/temp_folder.h"

namespace nettest {

// The connection log "hvnetcom.log" in a scratch folder while the object
// lives; the log folder set before comes back afterwards.
class ScratchNetLog {
public:
    ScratchNetLog() : previous_(netLogFolder()) {
        setNetLogFolder(folder_.path());
        testsupport::writeNative(folder_ / "hvnetcom.log", "");
    }
    ~ScratchNetLog() { setNetLogFolder(previous_); }
    ScratchNetLog(const ScratchNetLog&) = delete;
    ScratchNetLog& operator=(const ScratchNetLog&) = delete;

    std::string text() const { return testsupport::readNative(folder_ / "hvnetcom.log"); }

private:
    testsupport::TempFolder folder_;
    std::string previous_;
};

// Starts the manager visiting its connectors every 5 ms and stopping in steps of 10 ms.
inline void startFastManager(HvConnectionManager& manager) {
    HvManagerLimits limits;
    limits.loopMs = 5;
    limits.stopStepMs = 10;
    manager.setLimits(limits);
    manager.start();
}

}  // namespace nettest
