// The practice-management layer over the expression language: the evaluator
// the practice-management definitions give their computed fields (KQEzEval),
// and the record symbol table whose factory gives client ids, contacts, system
// lookups, the phone-source fields, the journal's record type and the calendar
// entry's type symbols of their own.
#pragma once

#include <memory>
#include <string>

#include "expressions/ctsymbol.h"
#include "expressions/recevaluator.h"
#include "expressions/recsymtable.h"

class KQRecSymbolTable : public CtRecSymbolTable {
public:
    using CtRecSymbolTable::CtRecSymbolTable;
    std::unique_ptr<CtSymbol> newSymbol(const std::string& name, BaseFld* field) override;
};

// The journal record's type, shown by its name ("t" is "Timer").
class KQSymbol_Journal_RecordType : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

// The calendar entry's type, shown by its name ("e" is "Event").
class KQSymbol_Calendar_Type : public CtSymbol_Alpha {
public:
    using CtSymbol_Alpha::CtSymbol_Alpha;
    std::string outputByTag(const HtmlTag* tag) override;
};

class KQEzEval : public RecEzEval {
public:
    KQEzEval();
    ~KQEzEval() override;
    std::unique_ptr<CtRecSymbolTable> createTable(const std::string& prefix, CtFileObj* file,
                                                  CtRecObj* record) override;
};

// Makes KQEzEval the evaluator of the practice-management definitions. Called
// once at start-up.
void installKQEzEval();
