// The secured-client file "w9seccas": for each secured billing client, the
// users who may see it, one record per pair of client id and user id. The
// user id is kept scrambled, so a search by user id scrambles the id first.
// Mirrored into the practice-management secure-client file "KQSECCAS".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "billing/wbclientsync.h"
#include "records/ctrec.h"
#include "records/errlist.h"
#include "records/filedef.h"

class SecClntFileDefObj : public FileDefObj {
public:
    // Takes "<client label> Security" as its display name, then lays out.
    void addFieldsIndexes() override;
};

// The program's one secured-client definition, laid out on first use.
SecClntFileDefObj& secClntFileDef();

class SecClntRecObj : public CtRecObj {
public:
    explicit SecClntRecObj(FileDefObj& def) : CtRecObj(def) {}
};

class SecClntFileObj : public WBClientSyncFileObj {
public:
    // The client file is borrowed (none: one is opened when a mirrored write
    // needs it). The current user's id is taken now, scrambled.
    SecClntFileObj(ClientFileObj* clientFile, uint32_t flags);
    ~SecClntFileObj() override;

    SecClntRecObj* secClntRec() const { return record_.get(); }

    // Makes the pair of the client and the user current: 1; else 0. Without a
    // user id, the user current when the file was opened; a file opened raw
    // has none and finds nothing then.
    int searchClient(BaseFld& clientId, const char* userId = nullptr);

    void openMirrorFile(int index) override;
    int searchMirrorFile(int index, int mode) override;
    // The search of the practice copy by a key text ("<client id>,<user id>").
    int searchMirrorFile(int index, const std::string& keyText);
    std::string mainKeyDesc() override;
    std::string mirSrchKey() override;
    // Pairs take no part in the removal of bad records.
    int delBadData(int, int) override { return 0; }

private:
    std::unique_ptr<SecClntRecObj> record_;
    int32_t userIdLen_ = 0;
    std::string currentUser_;      // scrambled
    bool hasCurrentUser_ = false;  // not when opened raw
};

// The billing system's cache of the secured clients each user may see,
// loaded from the secured-client file.
class WBSecureClientCache : public SecureClientCache {
public:
    // Passes the user's clients on in upper case, as the client check asks
    // with the upper-case id.
    void loadCacheFromFile(const std::string& userId) override;
};

// The program's one secure-client cache.
WBSecureClientCache& getWBSecureClientCache();
