// The client-related pass: when a client's header flags change or the client
// is deleted, every record of that client in the other practice-management
// files follows in one silent pass (a wait dialog appears once it has run for
// five seconds). Also the secured-client cache: which secured clients the
// current user may see, from the secure-client file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "practice/kqclient.h"
#include "records/errlist.h"

class CtFileObj;
class TickTimer;
class WaitDlg;

class SilentCaseRelatedProcess {
public:
    // With the always-valid flag the related files skip the private-record
    // checks.
    SilentCaseRelatedProcess(KQCaseFileObj& clients, bool alwaysValid);
    virtual ~SilentCaseRelatedProcess();

    // True when every related record was processed.
    virtual bool run();
    virtual bool includeSecureClients() { return false; }
    virtual bool processAssocFileRecs(int32_t aopNo, int32_t fileNo, const std::string& clientId);
    virtual bool processAssocRec(CtFileObj&) { return true; }
    virtual bool lockRecord(CtFileObj& file);
    virtual void unlockRecord(CtFileObj& file);

    void startProcess();
    void pollProcess();
    void stopProcess();
    bool waitShown() const { return waitShown_; }

protected:
    bool alwaysValid_;
    KQCaseFileObj& clients_;

private:
    std::unique_ptr<TickTimer> timer_;
    std::unique_ptr<WaitDlg> wait_;
    bool waitShown_ = false;
};

class SilentCRP_HeaderFlag : public SilentCaseRelatedProcess {
public:
    SilentCRP_HeaderFlag(KQCaseFileObj& clients, int32_t hdrFlags, bool alwaysValid);
    bool processAssocRec(CtFileObj& file) override;

private:
    int32_t hdrFlags_;
};

class SilentCRP_Delete : public SilentCaseRelatedProcess {
public:
    SilentCRP_Delete(KQCaseFileObj& clients, bool alwaysValid);
    bool includeSecureClients() override { return true; }
    bool processAssocRec(CtFileObj& file) override;
};

// The client file's pass: runs the two processes above.
class KQSilentCaseRelatedPass : public KQCaseRelatedPass {
public:
    void headerFlagsChanged(KQCaseFileObj& clients, int32_t hdrFlags) override;
    void clientDeleted(KQCaseFileObj& clients) override;
};
KQSilentCaseRelatedPass& kqSilentCaseRelatedPass();

class KQSecureClientCache : public SecureClientCache {
public:
    // The client ids of the user's pairs in the secure-client file.
    void loadCacheFromFile(const std::string& userId) override;
};
KQSecureClientCache& getKQSecureClientCache();
