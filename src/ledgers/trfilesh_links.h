// What the trust system answers to the billing client file: whether a client
// has trust accounts, and carrying a client's new alpha-search text into its
// trust masters.
#pragma once

#include <string>

#include "records/syncfile.h"

// Whether the trust master file holds an account of the client.
bool trustAccountsExistFor(const std::string& clientId);

class TrustMasterUpdater : public TrustClientUpdater {
public:
    // Every trust master of the client takes the text, each under its lock.
    void updateAlphaSearch(const std::string& clientId, const std::string& alphaSearch) override;
};

// Installs the process's TrustMasterUpdater where trust accounting is
// installed; uninstalls it otherwise.
void installTrustClientUpdater();
