// Symbols: the named values an expression can use, and the tables and sets in
// which the parser resolves their names.
//
// A table answers for its own names; a set asks its tables in the order they
// were added and then its parent set; a pool owns the sets of one evaluator
// facade. Names are matched without regard to case (ASCII letters).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Eval;
class HtmlTag;
class SymbolTable;

class Symbol {
public:
    Symbol();
    virtual ~Symbol();
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    // The symbol's own type code (ExprTypeCode); calcType maps it to the kind
    // of value it puts on the stack. The base reports 1 (integer).
    virtual int rwType() const;
    virtual std::string getName() const;         // base: "Error"
    virtual std::string getDescription() const;  // base: "Error"
    virtual std::string getFullName() const;     // base: getName()

    // The current value. The text form fills `text` (which the caller owns);
    // the base leaves both untouched.
    virtual void getValue(std::string& text);
    virtual void getValue(double& number);
    virtual void getValueKeyed(const char* key, std::string& text);
    virtual void getValueKeyed(const char* key, double& number);

    // Positioning of the lookups a symbol depends on (record symbols).
    virtual bool seekLookup(const char* key);  // base: true
    virtual bool traverseParents(const char* key);
    virtual bool traverseParents();

    virtual void setValue(const std::string& text);
    virtual void setValue(double number);

    // Moves the value onto the evaluator's stack (getValue of the symbol's
    // kind), or off it into the symbol (setValue); both return 1.
    virtual int pushValue(Eval& eval);
    virtual int popValue(Eval& eval);

    // The value as a segment of an index key: getKeySegLen bytes (8 for a
    // number kind, 0 for text in the base). Numbers of length 2 and 4 are the
    // truncated integer's low bytes (little-endian), any other length the first
    // bytes of the double; text is copied and blank-padded.
    virtual int getKeySegLen();
    virtual void getKeySeg(char* destination);

    virtual std::string dumpInfo();  // base: getName()
    virtual int getDecimals();       // base: 0
    virtual std::string getSampleText();
    virtual SymbolTable* getTable() const;

    // The value as HTML for a template tag (the tag may be null). The base: a
    // text through HviTextToHtml (a symbol named "GROUPINFO" shows each "|" as
    // ", "); a number with six decimals.
    virtual std::string outputByTag(const HtmlTag* tag);

    // Case-insensitive comparison of the two names (<0, 0, >0).
    int cmp(const Symbol& other) const;

    // For a field reached through a lookup field, that field's symbol.
    Symbol* getParent() const { return parent_; }
    void setParent(Symbol* parent) { parent_ = parent; }

private:
    friend class SymbolTable;
    SymbolTable* table_ = nullptr;
    Symbol* parent_ = nullptr;
};

// Names compared as the expression language compares them: ASCII letters alike
// in either case, every other byte exactly.
bool exprNameEquals(std::string_view a, std::string_view b);

class SymbolTable {
public:
    SymbolTable();
    virtual ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // True when the table holds a symbol of the same name.
    virtual bool find(const Symbol& symbol) const;
    // The symbol of that name, or null. Record tables override it.
    virtual Symbol* find(std::string_view name);

    // Takes the symbol and makes this its table. When the table already holds
    // a symbol of that name (by this class's own find), the new one is deleted
    // and the result is 0; otherwise it is appended and the result is 1.
    int addSymbol(std::unique_ptr<Symbol> symbol);

    const std::string& getTableName() const { return name_; }
    void setTableName(std::string name) { name_ = std::move(name); }
    // The symbols in the order they were added.
    const std::vector<std::unique_ptr<Symbol>>& symbols() const { return symbols_; }
    int referenceCount() const { return references_; }

protected:
    Symbol* findOwn(std::string_view name) const;

private:
    friend class SymbolTableSet;
    // Hash and equality of names as exprNameEquals compares them, over views,
    // so that a lookup copies nothing.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const;
    };
    struct NameEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return exprNameEquals(a, b); }
    };
    int references_ = 0;
    std::string name_;
    std::vector<std::unique_ptr<Symbol>> symbols_;
    // Each symbol under the name it had when added (a symbol's name never changes).
    std::unordered_map<std::string, Symbol*, NameHash, NameEq> byName_;
};

// An ordered set of tables, searched first to last, then the parent set. A set
// holds a reference to each of its tables; a table goes with the last set that
// refers to it.
class SymbolTableSet {
public:
    explicit SymbolTableSet(SymbolTableSet* parent = nullptr);
    ~SymbolTableSet();
    SymbolTableSet(const SymbolTableSet&) = delete;
    SymbolTableSet& operator=(const SymbolTableSet&) = delete;

    // Appends the table (a new one, or one another set already holds) and
    // returns it.
    SymbolTable* addTable(SymbolTable* table);
    SymbolTable* addTable(std::unique_ptr<SymbolTable> table) { return addTable(table.release()); }
    Symbol* find(std::string_view name);

    SymbolTableSet* getParent() const { return parent_; }
    const std::vector<SymbolTable*>& tables() const { return tables_; }

private:
    SymbolTableSet* parent_;
    std::vector<SymbolTable*> tables_;
};

// The sets of one evaluator facade, which it owns.
class SymbolTablePool {
public:
    SymbolTablePool();
    ~SymbolTablePool();
    SymbolTablePool(const SymbolTablePool&) = delete;
    SymbolTablePool& operator=(const SymbolTablePool&) = delete;

    // Appends the set (it becomes the last) and returns it.
    SymbolTableSet* addSet(std::unique_ptr<SymbolTableSet> set);
    SymbolTableSet* firstSet() const { return sets_.empty() ? nullptr : sets_.front().get(); }
    SymbolTableSet* lastSet() const { return sets_.empty() ? nullptr : sets_.back().get(); }
    size_t size() const { return sets_.size(); }

private:
    std::vector<std::unique_ptr<SymbolTableSet>> sets_;
};
