// The general ledger's eight file definitions, built once for the process in
// a fixed order and destroyed in the reverse order; and the five small files
// of each client that only the conversion opens (through the generic record
// model): the journal master, departments, deposits, recurring entries and
// accrual postings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/filedef.h"

class JrnlNameFileDefObj : public FileDefObj {
public:
    JrnlNameFileDefObj() { fileDesc = "Journal Master"; }
    void addFieldsIndexes() override;
};
class DeptFileDefObj : public FileDefObj {
public:
    DeptFileDefObj() { fileDesc = "Department"; }
    void addFieldsIndexes() override;
};
class JrnlDepFileDefObj : public FileDefObj {
public:
    JrnlDepFileDefObj() { fileDesc = "Deposit"; }
    void addFieldsIndexes() override;
};
class RecurFileDefObj : public FileDefObj {
public:
    RecurFileDefObj() { fileDesc = "Recurring Entry"; }
    void addFieldsIndexes() override;
};
class GLAccrualFileDefObj : public FileDefObj {
public:
    GLAccrualFileDefObj() { fileDesc = "Accrual Posting"; }
    void addFieldsIndexes() override;
};

// One general-ledger definition: its base name in the client folder and the
// program's object.
struct GLDefinition {
    const char* baseName;
    FileDefObj* def;
};
// The eight in their order: k9jrmstr, k9dept, k9mstr, k9jnldep, k9trans,
// k9verif, k9recur, k9accrul.
std::vector<GLDefinition> glDefinitions();

JrnlNameFileDefObj& jrnlNameFileDef();
DeptFileDefObj& deptFileDef();
JrnlDepFileDefObj& jrnlDepFileDef();
RecurFileDefObj& recurFileDef();
GLAccrualFileDefObj& glAccrualFileDef();
