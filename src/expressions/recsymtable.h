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
class FileDefObj;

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

// A field of the file a lookup field reads through, named while that file
// could not be opened (a folder without a contact file). Reading it while the
// file is still missing gives the empty value (0 for numbers), as a lookup
// that finds no record does; once the file opens, it reads the field there.
// So an expression that names it fails only where it reads it, not as a whole.
// Its type is that of the field in the lookup file's definition.
class AbsentLookupSymbol : public Symbol {
public:
    // The qualified name, the table that resolves the field once the file is
    // there, the lookup field, and the field's name in the lookup file, whose
    // definition is given.
    AbsentLookupSymbol(std::string name, CtRecSymbolTable& table, BaseFld& link, std::string fieldName,
                       FileDefObj& lookupDef);
    ~AbsentLookupSymbol() override;

    // Null when the definition has no such field or no symbol class takes it.
    bool usable() const { return shape_ != nullptr; }

    int rwType() const override;
    std::string getName() const override;
    std::string getDescription() const override;
    std::string getFullName() const override;
    void getValue(std::string& text) override;
    void getValue(double& number) override;
    void getValueKeyed(const char* key, std::string& text) override;
    void getValueKeyed(const char* key, double& number) override;
    bool seekLookup(const char* key) override;
    bool traverseParents(const char* key) override;
    bool traverseParents() override;
    void setValue(const std::string& text) override;
    void setValue(double number) override;
    int getDecimals() override;
    std::string getSampleText() override;

private:
    // The field's symbol in the lookup file's current record, once the file
    // is open; null before.
    Symbol* reached();

    std::string name_;
    CtRecSymbolTable& table_;
    BaseFld& link_;
    std::string fieldName_;
    std::unique_ptr<CtRecObj> standIn_;  // an empty record of the definition, for the field's type
    std::unique_ptr<CtSymbol> shape_;
    std::unique_ptr<CtSymbol> real_;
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
