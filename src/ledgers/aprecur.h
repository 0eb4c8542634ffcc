// The payables recurring entries "q9recur" and their general-ledger
// distribution lines "q9recgl". Entries lock one by one; a line counts as
// locked while its entry is current and locked.
#pragma once

#include <iosfwd>

#include "ledgers/apfiledef.h"

class APRecurFileDefObj : public APFileDefObj {
public:
    APRecurFileDefObj();
};

class APRecurGLFileDefObj : public APFileDefObj {
public:
    APRecurGLFileDefObj();
};

APRecurFileDefObj& apRecurFileDef();
APRecurGLFileDefObj& apRecurGLFileDef();
extern const APFileLayout kRecurLayout;
extern const APFileLayout kRecurGLLayout;

class APRecurRecObj : public APRecObj {
public:
    APRecurRecObj() : APRecObj(apRecurFileDef()) {}
    // No vendor, the first payables bank (none looked up for a data-only
    // file), hold 'N', amount 0.
    void initializeRecord() override;
    void setDataOnly(bool on) { dataOnly_ = on; }

private:
    bool dataOnly_ = false;
};

class APRecurFileObj : public APFileObj {
public:
    explicit APRecurFileObj(uint32_t flags);
    APRecurRecObj* recurRec() const { return static_cast<APRecurRecObj*>(rec_); }
    // Deletes the current entry and, with the general-ledger link on, its
    // lines. The caller holds the entry's lock.
    bool deleteRecord() override;
    int delBadData(int request, int) override;
    int delBadData(int request, std::ostream& log);
};

class APRecurGLFileObj : public APFileObj {
public:
    APRecurGLFileObj(APRecurFileObj* recurFile, uint32_t flags);
    bool isRecordLocked(int mode) override;
    APRecurFileObj* recurFile = nullptr;
};
