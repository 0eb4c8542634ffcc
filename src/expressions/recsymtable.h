// The record symbol table: the fields of one record as named values of
// expressions.
//
// An expression names a field by its field name, optionally after the table's
// prefix and a colon (P:Name), and may follow lookup fields into the records
// they name: Client_ID:Name reads the name of the client whose id is in the
// record's client-id field. The table makes the symbol of a name the first
// time it is asked for and keeps it; later requests reuse it. Every step of a
// lookup path gets its own symbol, stored under its qualified name (Client_ID,
// then Client_ID:Name), whose parent is the symbol of the step before.
//
// Besides the fields, "@recSeqNo" names the sequence number in the record's
// header.
//
// The practice-management and billing systems derive their own tables, which
// claim some field types for their own symbol classes in newSymbol and leave
// the rest to this table's factory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "expressions/symbol.h"

class BaseFld;
class CtFileObj;
class CtRecObj;
class CtSymbol;

class CtRecSymbolTable : public SymbolTable {
public:
    // The record is the file's current record when none is given. The table
    // owns neither; both must outlive it.
    CtRecSymbolTable(std::string prefix, CtFileObj* file, CtRecObj* record);
    ~CtRecSymbolTable() override;

    using SymbolTable::find;
    // The symbol of a name as written in an expression (found or newly made),
    // or null when the name is none of this table's.
    Symbol* find(std::string_view name) override;

    // A new symbol of the class of the field's type code, named with the
    // qualified name, or null for a type no symbol class takes (above 28). The
    // table has not taken it yet. Derived tables claim their types first and
    // fall back to this one.
    virtual std::unique_ptr<CtSymbol> newSymbol(const std::string& name, BaseFld* field);
    virtual std::string getPrefix() const;

    // ---- the steps of find
    // The field path after this table's prefix (matched ignoring case), or
    // none when the name does not begin with it.
    std::optional<std::string> skipPrefix(std::string_view name) const;
    // The path without the steps that repeat a lookup field's own key
    // (Client_ID:Client_ID:Name is Client_ID:Name).
    static std::string stripDupLookups(std::string_view path);
    // The symbol of the remaining path in that file's record (or the record
    // alone), reached from the parent under the qualified name so far.
    Symbol* symbolSearch(CtFileObj* file, CtRecObj* record, Symbol* parent, const std::string& qualifiedSoFar,
                         std::string_view remaining);

    CtFileObj* file() const { return file_; }
    CtRecObj* record() const { return record_; }

private:
    std::string prefix_;
    CtFileObj* file_;
    CtRecObj* record_;
};

// "@recSeqNo": the signed 32-bit sequence number in the record's header. Its
// name is the qualified name it was found under ("@recSeqNo", or a lookup path
// followed by ":@recSeqNo").
class RecSeqNoSymbol : public Symbol {
public:
    RecSeqNoSymbol(std::string name, CtFileObj* file, CtRecObj* record);

    int rwType() const override;  // 3
    std::string getName() const override;
    std::string getDescription() const override;  // "Record Sequence Number"
    std::string getFullName() const override;
    // The parent chain is positioned first; the number is read whatever the
    // outcome.
    void getValue(double& number) override;
    bool seekLookup(const char* key) override;  // true
    bool traverseParents(const char* key) override;
    bool traverseParents() override;
    std::string dumpInfo() override;  // the name

private:
    CtFileObj* file_;
    CtRecObj* record_;
    std::string name_;
};
