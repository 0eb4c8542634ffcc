// The sync audit file ("Record History"): when a change to a mirrored file
// cannot be replayed on the other system's file, it is written here instead,
// one record per added, deleted or changed record (one per changed field), so
// that the other system can catch up later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

// Audit types.
inline constexpr const char* AUDIT_DELETE = "1";
inline constexpr const char* AUDIT_ADD = "2";
inline constexpr const char* AUDIT_FIELD = "3";
inline constexpr const char* AUDIT_ARCHIVE_FIELD = "6";

class AuditFileDefObj : public FileDefObj {
public:
    AuditFileDefObj();
    void addFieldsIndexes() override;
};

class AuditRecObj : public CtRecObj {
public:
    explicit AuditRecObj(FileDefObj& def) : CtRecObj(def) {}

    BaseFld& aopId() { return fldRef("AOP_ID"); }
    BaseFld& fileId() { return fldRef("File_ID"); }
    BaseFld& fileSeqNo() { return fldRef("File_Seq_No"); }
    BaseFld& userId() { return fldRef("User_ID"); }
    BaseFld& date() { return fldRef("Date"); }
    BaseFld& time() { return fldRef("Time"); }
    BaseFld& auditType() { return fldRef("Audit_Type"); }
    BaseFld& fieldName() { return fldRef("Field_Name"); }
    BaseFld& oldValue() { return fldRef("Old_Value"); }
};

class AuditFileObj : public CtFileObj {
public:
    // Opens the audit file at the path (created when missing) over the
    // definition; no record object after a tolerant open that failed or a raw
    // open.
    AuditFileObj(const std::string& path, FileDefObj* def, uint32_t flags);
    ~AuditFileObj() override;

    AuditRecObj* auditRec() const { return record_.get(); }

    // While on, audit records get no AOP_ID.
    int32_t skipAopIdSw = 1;

private:
    std::unique_ptr<AuditRecObj> record_;
};
