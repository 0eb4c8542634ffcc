// The billing system's expression evaluator: records of the billing files
// evaluate their computed fields through it, and it exposes billing records to
// expressions through the billing symbol table, which gives client ids their
// own symbol and reads the numbered phone kinds of a client as phone kinds.
#pragma once

#include <memory>
#include <string>

#include "expressions/recevaluator.h"
#include "expressions/recsymtable.h"

class WBRecSymbolTable : public CtRecSymbolTable {
public:
    using CtRecSymbolTable::CtRecSymbolTable;
    // A client-id field: a billing client-id symbol; a text field named
    // Phone1_Src to Phone4_Src (any letter case): a phone-kind symbol; any
    // other field: the record table's own symbol.
    std::unique_ptr<CtSymbol> newSymbol(const std::string& name, BaseFld* field) override;
};

class WBEzEval : public RecEzEval {
public:
    std::unique_ptr<CtRecSymbolTable> createTable(const std::string& prefix, CtFileObj* file,
                                                  CtRecObj* record) override;
};
