// The record symbol table: the fields of one record as named values of
// expressions.
#pragma once

#include <string>

#include "expressions/symbol.h"

class CtFileObj;
class CtRecObj;

class CtRecSymbolTable : public SymbolTable {
public:
    // The record is the file's current record when none is given.
    CtRecSymbolTable(std::string prefix, CtFileObj* file, CtRecObj* record);
    ~CtRecSymbolTable() override;

    virtual std::string getPrefix() const;
    CtFileObj* file() const { return file_; }
    CtRecObj* record() const { return record_; }

private:
    std::string prefix_;
    CtFileObj* file_;
    CtRecObj* record_;
};
