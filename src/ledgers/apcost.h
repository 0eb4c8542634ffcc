// The cost-link file "w9q9cost": one link per billing record charged from a
// payables invoice, naming the billing client, the invoice by sequence number
// and the billing record by file letter and sequence number. Links are
// protected by the lock of their billing client.
#pragma once

#include <cstdint>
#include <memory>

#include "ledgers/apfiledef.h"

class APCostFileDefObj : public APFileDefObj {
public:
    APCostFileDefObj();
};

APCostFileDefObj& apCostFileDef();
extern const APFileLayout kCostLayout;

class APCostRecObj : public APRecObj {
public:
    APCostRecObj() : APRecObj(apCostFileDef()) {}
    // No client, today's date, amount 0.
    void initializeRecord() override;
};

class APCostFileObj : public APFileObj {
public:
    // The client file stays the caller's.
    APCostFileObj(CtFileObj* clientFile, uint32_t flags);
    bool isRecordLocked(int mode) override;
    CtFileObj* clientFile = nullptr;
};

// How the payables files reach the billing client and cost files. The billing
// library opens them by name; a program that has them elsewhere installs its
// own.
class APBillingFiles {
public:
    virtual ~APBillingFiles() = default;
    virtual std::unique_ptr<CtFileObj> openClientFile(uint32_t flags);
    // The billing cost file over an open client file.
    virtual std::unique_ptr<CtFileObj> openCostFile(CtFileObj* clientFile, uint32_t flags);
};
// Installs one (null: the billing library's) and returns the one before.
APBillingFiles* setAPBillingFiles(APBillingFiles* files);
APBillingFiles& apBillingFiles();

// Installs the ledgers' side of the billing links: the billing files then ask
// the trust master file whether a client has trust accounts (where trust
// accounting is installed) and delete the payables cost links of the records
// they delete.
void installLedgerLinks();
