#include "expressions/recsymtable.h"

#include "records/ctfile.h"

CtRecSymbolTable::CtRecSymbolTable(std::string prefix, CtFileObj* file, CtRecObj* record)
    : prefix_(std::move(prefix)), file_(file), record_(record ? record : (file ? file->rec() : nullptr)) {}

CtRecSymbolTable::~CtRecSymbolTable() = default;

std::string CtRecSymbolTable::getPrefix() const { return prefix_; }
