// The base of the billing system's lookup-capable definitions (WBFileDefObj),
// the construction settings of the fee, cost and payment definitions built on
// it, and the billing log layout. The fields of the fee, cost and payment
// files belong to those files' own classes; what is fixed here is how each
// definition is constructed: whether its first field looks up its own file,
// whether its records carry the extended header, and the name the conversion
// log shows for it.
#pragma once

#include <cstdint>
#include <memory>

#include "records/filedef.h"
#include "records/lookupfile.h"

class WBFileDefObj : public CtLookupFileDefObj {
public:
    explicit WBFileDefObj(bool selfLookup = false) : CtLookupFileDefObj(selfLookup) {}

    // The billing evaluator of computed fields (WBEzEval).
    std::unique_ptr<CtRecEvaluator> createEzEval() override;
    // The file that holds the codes of a lookup field's type, opened with the
    // open flags that `extra` points at (an int32_t; none: 0); null for a type
    // the billing system has no file for. The definition keeps and closes it.
    CtLookupFileObj* openLUFile(int32_t type, int32_t lookupNo, void* extra) override;
    // The definition of the file openLUFile opens for the type.
    FileDefObj* getLUFileDef(int32_t type, int32_t lookupNo) override;
};

// The billing fee, cost and payment definitions: no own-key lookup, records
// with the extended header, and their display names.
class FeeFileDefObj : public WBFileDefObj {
public:
    FeeFileDefObj();
    // The layout (its own file's source builds it) and the interface marks.
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

class CostFileDefObj : public WBFileDefObj {
public:
    CostFileDefObj();
    // The layout (its own file's source builds it) and the interface marks.
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

class PymtFileDefObj : public WBFileDefObj {
public:
    PymtFileDefObj();
    // The layout (its own file's source builds it) and the interface marks.
    void addFieldsIndexes() override;
    void setApiInfo() override;
};

// The billing log record: the month and year being billed, the update and
// un-update switches, the clearing and productivity dates and the statement
// numbers of the last run. It has no index, so its fields start at byte 0.
class LogFileDefObj : public FileDefObj {
public:
    void addFieldsIndexes() override;
};

// The program's one billing log definition, laid out on first use.
LogFileDefObj& logFileDef();
