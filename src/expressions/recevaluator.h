// The evaluator a record owns for its computed fields: the facade with the
// record symbol tables of the files and records it is given, offered to the
// record layer as its evaluator (CtRecEvaluator).
//
// A record makes itself known with addFile("", record), so its computed
// fields name its own fields without a prefix and follow its lookup fields
// (Client_ID:Name). Each system's facade derives from this one and may give
// its own table class (createTable), whose newSymbol claims field types first.
#pragma once

#include <memory>
#include <string>

#include "expressions/ezeval.h"
#include "records/lookupfile.h"

class CtRecSymbolTable;

class RecEzEval : public EzEval, public CtRecEvaluator {
public:
    RecEzEval();
    ~RecEzEval() override;

    // ---- the facade's hooks
    // The file's fields for every expression: a table in the pool's first set.
    void addGlobalFile(const std::string& prefix, CtFileObj* file) override;
    // A file's or a record's fields under the prefix: a table in the last set,
    // unless that set has a table of the prefix already (then null). Without
    // file and record nothing is added.
    SymbolTable* addFile(const std::string& prefix, CtFileObj* file, CtRecObj* record) override;
    // The table for a file or a record; a system's facade gives its own class.
    virtual std::unique_ptr<CtRecSymbolTable> createTable(const std::string& prefix, CtFileObj* file,
                                                          CtRecObj* record);

    // ---- what the record layer asks of its evaluator
    void addFile(const std::string& prefix, CtRecObj* record) override;
    using EzEval::evaluate;
    bool parseExpression(const char* text, bool freeLeft) override;
    std::unique_ptr<FldParsedExpr> grabEvalRecSet() override;
    bool evaluate(FldParsedExpr* parsed) override;
    std::string getStringValue() override;
    void freeStack() override;
};

// Makes RecEzEval the evaluator of the records whose definitions have no
// facade of their own (CtLookupFileDefObj::createEzEval). Called once at
// start-up.
void installRecEvaluators();
