// The small practice-management system files: the files of user-defined areas
// of practice (client-related files), the system lookup files, the contact
// cross-reference "KQSYSTEM\KQXREF", the contact-category links
// "KQSYSTEM\KQRELLNK" and the record history "KQSYSTEM\KQAUDIT".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "practice/kqfile.h"
#include "practice/kqrec.h"
#include "records/auditfile.h"

// ---- client-related files
class KQCaseRelFileDefObj : public KQFileDefObj {
public:
    KQCaseRelFileDefObj();
    void addFieldsIndexes() override;
};

class KQCaseRelRecObj : public KQRecObj {
public:
    KQCaseRelRecObj(FileDefObj& def, CtLookupFileObj* file) : KQRecObj(def, file) {}
    std::string recInfoMsg() override;
    BaseFld* fldClientID();

private:
    FldNoCache clientIdNo_;
};

class KQCaseRelFileObj : public KQFileObj {
public:
    KQCaseRelFileObj(int32_t aopNo, int32_t fileNo, uint32_t openFlags);
};

// ---- system lookup files
class KQSysLUFileDefObj : public KQFileDefObj {
public:
    // The file number is the definition's own catalogue number.
    explicit KQSysLUFileDefObj(int32_t fileNo = 0);
    void addFieldsIndexes() override;
    int32_t fileNo = 0;
};

class KQSysLURecObj : public KQRecObj {
public:
    KQSysLURecObj(FileDefObj& def, CtLookupFileObj* file) : KQRecObj(def, file) {}
    std::string recInfoMsg() override;
    BaseFld* fldLookupID();

private:
    FldNoCache lookupIdNo_;
};

class KQSysLUFileObj : public KQFileObj {
public:
    KQSysLUFileObj(int32_t fileNo, uint32_t openFlags);
    // Exact search of the lookup id on the first index; the index is kept.
    bool searchSysLU(const char* lookupId);
    bool searchMain(const char* text) override { return searchSysLU(text); }
};

// ---- contact cross-reference
class KQRPXrefFileDefObj : public FileDefObj {
public:
    KQRPXrefFileDefObj();
    void addFieldsIndexes() override;
};

class KQRPXrefRecObj : public CtRecObj {
public:
    explicit KQRPXrefRecObj(FileDefObj& def) : CtRecObj(def) {}
};

class KQRPXrefFileObj : public CtFileObj {
public:
    explicit KQRPXrefFileObj(uint32_t openFlags);
    ~KQRPXrefFileObj() override;

private:
    std::unique_ptr<KQRPXrefRecObj> record_;
};

// ---- contact-category links
class KQRPLinkFileDefObj : public FileDefObj {
public:
    KQRPLinkFileDefObj();
    void addFieldsIndexes() override;
};

class KQRPLinkRecObj : public CtRecObj {
public:
    explicit KQRPLinkRecObj(FileDefObj& def) : CtRecObj(def) {}
};

class KQRPLinkFileObj : public CtFileObj {
public:
    explicit KQRPLinkFileObj(uint32_t openFlags);
    ~KQRPLinkFileObj() override;

private:
    std::unique_ptr<KQRPLinkRecObj> record_;
};

// ---- record history
class KQAuditFileObj : public AuditFileObj {
public:
    explicit KQAuditFileObj(uint32_t openFlags);
};

// The program's definitions: which 0 serves files in the data folder, which 1
// files under the catalogue's data root.
KQRPXrefFileDefObj& kqRPXrefFileDef(int which);
KQRPLinkFileDefObj& kqRPLinkFileDef(int which);
AuditFileDefObj& kqAuditFileDef();
// 0 without a data root, 1 with one.
int kqDataRootDef();
