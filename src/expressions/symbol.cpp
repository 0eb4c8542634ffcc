/*
 * Gives symbols their default behaviour and resolves names through tables, sets and parent sets. A
 * symbol's type code, passed through calcType, decides whether its value travels as a number or as
 * text, and the stack, index-key and HTML methods all branch on that before calling the virtual
 * getValue or setValue. Tables own their symbols and index them by name without regard to case.
 * Sets share tables through a reference count, and a pool owns its sets.
 */
#include "expressions/symbol.h"

#include <algorithm>
#include <cstring>

#include "expressions/eval.h"
#include "expressions/exprtypes.h"
#include "files/htmlhelpconv.h"
#include "records/fldnum.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Bytes are compared unsigned after folding to lower case, so bytes above 127 sort after ASCII and
// "_" (95) sorts before every letter. When one name begins the other, the shorter comes first:
// "Fee" before "FEES".
int compareNames(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool exprNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareNames(a, b) == 0;
}

// ---- Symbol

Symbol::Symbol() = default;
Symbol::~Symbol() = default;

int Symbol::rwType() const { return EXPR_INTEGER; }
std::string Symbol::getName() const { return "Error"; }
std::string Symbol::getDescription() const { return "Error"; }
std::string Symbol::getFullName() const { return getName(); }
// The empty getters leave the argument as the caller set it, so callers in this file start from 0
// or an empty string.
void Symbol::getValue(std::string&) {}
void Symbol::getValue(double&) {}
void Symbol::getValueKeyed(const char*, std::string&) {}
void Symbol::getValueKeyed(const char*, double&) {}
bool Symbol::seekLookup(const char*) { return true; }
bool Symbol::traverseParents(const char*) { return false; }
bool Symbol::traverseParents() { return false; }
void Symbol::setValue(const std::string&) {}
void Symbol::setValue(double) {}

// A derived symbol has to override the getValue form that its rwType selects; with only the other
// form overridden, 0 or an empty text is pushed.
int Symbol::pushValue(Eval& eval) {
    if (calcType(rwType()) == EXPR_NUMBER) {
        double number = 0;
        getValue(number);
        eval.pushValue(number);
    } else {
        std::string text;
        getValue(text);
        eval.pushValueNoDup(std::move(text));
    }
    return 1;
}

int Symbol::popValue(Eval& eval) {
    if (calcType(rwType()) == EXPR_NUMBER) {
        double number = 0;
        eval.popValue(number);
        setValue(number);
    } else {
        std::string text;
        eval.popValue(text);
        setValue(text);
    }
    return 1;
}

int Symbol::getKeySegLen() { return calcType(rwType()) == EXPR_NUMBER ? 8 : 0; }

void Symbol::getKeySeg(char* destination) {
    const int length = getKeySegLen();
    // The base length for text is 0, so text gets past this point only in a class that overrides
    // getKeySegLen. The destination needs room for that many bytes, and no terminator is added.
    if (!destination || length <= 0) return;
    if (calcType(rwType()) == EXPR_NUMBER) {
        double number = 0;
        getValue(number);
        // With length 2, 258.7 is truncated to 258 (0x0102) and stored as the bytes 02 01.
        if (length == 2 || length == 4) {
            // Little-endian low bytes of the truncated integer.
            const auto bits = static_cast<uint32_t>(exprnum::toInt32(number));
            for (int i = 0; i < length; ++i) destination[i] = char((bits >> (8 * i)) & 0xFF);
        } else {
            unsigned char bytes[sizeof number];
            std::memcpy(bytes, &number, sizeof number);
            // A length above eight is filled up with zero bytes.
            for (int i = 0; i < length; ++i) destination[i] = i < int(sizeof number) ? char(bytes[i]) : 0;
        }
    } else {
        std::string text;
        getValue(text);
        const size_t n = std::min(text.size(), size_t(length));
        std::memcpy(destination, text.data(), n);
        std::memset(destination + n, ' ', size_t(length) - n);
    }
}

std::string Symbol::dumpInfo() { return getName(); }
int Symbol::getDecimals() { return 0; }
std::string Symbol::getSampleText() { return {}; }
SymbolTable* Symbol::getTable() const { return table_; }

std::string Symbol::outputByTag(const HtmlTag*) {
    if (calcType(rwType()) == EXPR_TEXT) {
        std::string text;
        getValue(text);
        std::string html = HviTextToHtml(text, 0);
        // This match is case-sensitive, unlike name lookups in the tables.
        if (getName() == "GROUPINFO") {
            std::string out;
            out.reserve(html.size());
            for (char c : html) {
                if (c == '|')
                    out += ", ";
                else
                    out += c;
            }
            html = std::move(out);
        }
        return html;
    }
    double number = 0;
    getValue(number);
    return HviTextToHtml(fldnum::fixed(number, 6), 0);
}

int Symbol::cmp(const Symbol& other) const { return compareNames(getName(), other.getName()); }

// ---- SymbolTable

SymbolTable::SymbolTable() = default;
SymbolTable::~SymbolTable() = default;

// Letters are folded before hashing because names that compare equal must hash alike; otherwise
// "Name" and "NAME" could land in different buckets and a lookup would miss.
size_t SymbolTable::NameHash::operator()(std::string_view name) const {
    size_t h = 1469598103934665603ull;
    for (char c : name) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
    return h;
}

Symbol* SymbolTable::findOwn(std::string_view name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

bool SymbolTable::find(const Symbol& symbol) const { return findOwn(symbol.getName()) != nullptr; }

Symbol* SymbolTable::find(std::string_view name) { return findOwn(name); }

int SymbolTable::addSymbol(std::unique_ptr<Symbol> symbol) {
    if (!symbol) return 0;
    symbol->table_ = this;
    std::string name = symbol->getName();
    // findOwn is used rather than the virtual find, since a derived find may itself make and add
    // symbols. After a result of 0, a raw pointer kept to the rejected symbol is dangling.
    if (findOwn(name)) return 0;  // the new one goes with the unique_ptr
    byName_.emplace(std::move(name), symbol.get());
    symbols_.push_back(std::move(symbol));
    return 1;
}

// ---- SymbolTableSet

SymbolTableSet::SymbolTableSet(SymbolTableSet* parent) : parent_(parent) {}

SymbolTableSet::~SymbolTableSet() {
    // A table added twice to one set is counted twice and listed twice, so it is deleted only at
    // its last entry.
    for (SymbolTable* table : tables_) {
        if (--table->references_ <= 0) delete table;
    }
}

SymbolTable* SymbolTableSet::addTable(SymbolTable* table) {
    if (!table) return nullptr;
    // The count starts at 0, so the first set to take a table becomes its owner.
    ++table->references_;
    tables_.push_back(table);
    return table;
}

Symbol* SymbolTableSet::find(std::string_view name) {
    // A set's own tables hide its parent's; an earlier table hides a later one.
    for (SymbolTableSet* set = this; set; set = set->parent_) {
        for (SymbolTable* table : set->tables_) {
            if (Symbol* symbol = table->find(name)) return symbol;
        }
    }
    return nullptr;
}

// ---- SymbolTablePool

SymbolTablePool::SymbolTablePool() = default;

SymbolTablePool::~SymbolTablePool() {
    // The standard leaves a vector's destruction order open, hence the explicit loop. A set's
    // destructor does not touch its parent, so a parent may go first.
    for (auto& set : sets_) set.reset();  // first to last
}

SymbolTableSet* SymbolTablePool::addSet(std::unique_ptr<SymbolTableSet> set) {
    if (!set) return nullptr;
    sets_.push_back(std::move(set));
    return sets_.back().get();
}
