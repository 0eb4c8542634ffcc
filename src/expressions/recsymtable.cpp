/*
 * Turns field paths such as Client_ID:Name into symbols that expressions can read and write. A
 * lookup strips the table's prefix and redundant steps, reuses a symbol the table already holds,
 * and otherwise walks the path one step at a time, creating a symbol per step and linking it to
 * the step before as its parent. Reading a value later depends on that parent chain, because it
 * positions the lookup records first. When a lookup file cannot be reached, a substitute symbol
 * supplies the field's type and reads empty until the file is available. Record sequence numbers
 * are read straight from the record header.
 */
#include "expressions/recsymtable.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "expressions/ctsymbol.h"
#include "expressions/exprtypes.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/flddef.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// An empty text counts as blank too; tabs and other white space do not.
bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// The pieces are views into the caller's text, which must outlive them. Empty pieces are kept, so
// "A::B" gives "A", "" and "B", and an empty path still gives one empty piece.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        if (colon == std::string_view::npos) {
            tokens.push_back(path.substr(start));
            return tokens;
        }
        tokens.push_back(path.substr(start, colon - start));
        start = colon + 1;
    }
}

// A lookup field followed by the key field of the record it names: the second
// step reads back the first one's own value.
struct RedundantPair {
    const char* before;
    const char* dropped;
};

constexpr RedundantPair kRedundantPairs[] = {
    {"Client_ID", "Client_ID"},
    {"Calendar_Code", "Cal_Code"},
    {"Timekeeper", "Empl"},
    {"Prim_Tkpr", "Empl"},
    {"Sec_Tkpr", "Empl"},
    {"Orig_Tkpr", "Empl"},
    {"Category", "Category_Number"},
    {"Tcode", "Tcode"},
    {"Phase_Task", "Phase_Activity_ID"},
    {"Activity", "Phase_Activity_ID"},
    {"User_ID", "User_ID"},
    {"Location", "Location_ID"},
    {"Macro_Text", "Macro_Text"},
};

bool isRedundant(std::string_view before, std::string_view token) {
    for (const RedundantPair& pair : kRedundantPairs) {
        if (exprNameEquals(before, pair.before) && exprNameEquals(token, pair.dropped)) return true;
    }
    return false;
}

// The cast gives null for a null table as well as for a table of another class, and in both cases
// the bare name is returned.
std::string prefixed(const SymbolTable* table, const std::string& name) {
    const auto* recTable = dynamic_cast<const CtRecSymbolTable*>(table);
    const std::string prefix = recTable ? recTable->getPrefix() : std::string();
    return prefix.empty() ? name : prefix + ":" + name;
}

}  // namespace

// ---- CtRecSymbolTable

CtRecSymbolTable::CtRecSymbolTable(std::string prefix, CtFileObj* file, CtRecObj* record)
    : prefix_(std::move(prefix)), file_(file), record_(record ? record : (file ? file->rec() : nullptr)) {}

CtRecSymbolTable::~CtRecSymbolTable() = default;

std::string CtRecSymbolTable::getPrefix() const { return prefix_; }

// With the prefix "Client", "CLIENT:Name" gives "Name". A name that differs from the prefix gives
// nullopt, while one that ends inside it gives an empty string; find treats both as not found.
std::optional<std::string> CtRecSymbolTable::skipPrefix(std::string_view name) const {
    size_t i = 0;
    for (; i < prefix_.size(); ++i) {
        if (i >= name.size()) return std::string();  // the name ends inside the prefix
        if (lowerAscii(prefix_[i]) != lowerAscii(name[i])) return std::nullopt;
    }
    if (i < name.size() && name[i] == ':') ++i;
    return std::string(name.substr(i));
}

// Drops each step that only repeats the key of the step before, so "Timekeeper:Empl" becomes
// "Timekeeper" and "Client_ID:Client_ID:Name" becomes "Client_ID:Name".
std::string CtRecSymbolTable::stripDupLookups(std::string_view path) {
    const std::vector<std::string_view> tokens = splitPath(path);
    if (tokens.size() < 2) return std::string(path);
    std::vector<bool> keep(tokens.size(), true);
    // Each step is compared with its neighbour in the path as given, not with what is left after
    // dropping, so a run of three Client_ID steps shrinks to one. The early return for fewer than
    // two steps keeps the unsigned index from wrapping.
    for (size_t i = tokens.size() - 1; i >= 1; --i) {
        if (isRedundant(tokens[i - 1], tokens[i])) keep[i] = false;
    }
    std::string out(tokens[0]);  // the first step always stays
    for (size_t i = 1; i < tokens.size(); ++i) {
        if (!keep[i]) continue;
        out += ':';
        out += tokens[i];
    }
    return out;
}

Symbol* CtRecSymbolTable::find(std::string_view name) {
    // A table without prefix takes no names with a hyphen: those are the
    // older "table->field" form of another table.
    if (isBlank(prefix_) && name.find('-') != std::string_view::npos) return nullptr;
    // Stripping comes before the search in the table, so the long and the short spelling of a path
    // lead to the same symbol.
    const std::string path = stripDupLookups(skipPrefix(name).value_or(std::string()));
    if (isBlank(path)) return nullptr;
    if (Symbol* known = findOwn(path)) return known;
    return symbolSearch(file_, record_, nullptr, std::string(), path);
}

// Resolves one step per call: the head is looked up in the current file's definition, and the rest
// is passed to the file that the head's field points to. For "Client_ID:Name" the first call makes
// "Client_ID", and the second makes "Client_ID:Name" with the first symbol as its parent. Null
// means that the path cannot be resolved; steps already added stay in the table.
Symbol* CtRecSymbolTable::symbolSearch(CtFileObj* file, CtRecObj* record, Symbol* parent,
                                       const std::string& qualifiedSoFar, std::string_view remaining) {
    const FileDefObj* def = file ? file->fileDef() : (record ? record->getFileDef() : nullptr);
    if (!def) return nullptr;
    if (!record && file) record = file->rec();

    const size_t colon = remaining.find(':');
    const std::string_view head = remaining.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : remaining.substr(colon + 1);
    const std::string qualified =
        qualifiedSoFar.empty() ? std::string(head) : qualifiedSoFar + ":" + std::string(head);

    // Tested before the fields, since it names header data and not a field. It works at each
    // depth: "Client_ID:@recSeqNo" refers to the record that the lookup reaches.
    if (exprNameEquals(head, "@recSeqNo")) {
        // The header's sequence number; anything after it is ignored.
        if (Symbol* known = findOwn(qualified)) return known;
        auto made = std::make_unique<RecSeqNoSymbol>(qualified, file, record);
        Symbol* symbol = made.get();
        if (!addSymbol(std::move(made))) return nullptr;
        symbol->setParent(parent);
        return symbol;
    }

    const FldDefObj* fieldDef = nullptr;
    for (int32_t n = 1; n <= def->fieldCount(); ++n) {
        const FldDefObj* candidate = def->getFldDefByDefault(n);
        if (candidate && exprNameEquals(candidate->name, head)) {
            fieldDef = candidate;
            break;
        }
    }
    if (!fieldDef || !record) return nullptr;
    BaseFld* field = record->fldPtr(fieldDef->name);
    if (!field) return nullptr;

    // Steps are stored under their whole path so far, so "Client_ID:Name" and another field behind
    // Client_ID share one parent symbol.
    Symbol* symbol = findOwn(qualified);
    if (!symbol) {
        // A field type without a symbol class gives null here, and the whole path then resolves to
        // null.
        std::unique_ptr<CtSymbol> made = newSymbol(qualified, field);
        if (made) {
            // The plain pointer is taken before the move, because addSymbol receives the
            // ownership.
            symbol = made.get();
            if (!addSymbol(std::move(made))) return nullptr;
            symbol->setParent(parent);
        }
    }
    // A path that ends in a colon has an empty rest and resolves to the field itself.
    if (symbol && !rest.empty()) {
        auto* lookup = dynamic_cast<CtFileObj*>(field->getFilePtr());
        if (lookup) return symbolSearch(lookup, lookup->rec(), symbol, qualified, rest);
        // The lookup file is not there. One field of it still has a known
        // type, so the expression that names it can be read, and it reads
        // empty, as a lookup that finds no record does: a folder without
        // that file must not make every computed field naming it fail.
        FileDefObj* lookupDef = field->getLookupFileDef();
        // Only a single field behind the unreachable file can be answered. A longer path would
        // need the definition of yet another lookup, and a sequence number has no field definition
        // to take a type from.
        if (!lookupDef || rest.find(':') != std::string_view::npos || exprNameEquals(rest, "@recSeqNo"))
            return nullptr;
        const std::string name = qualified + ":" + std::string(rest);
        if (Symbol* known = findOwn(name)) return known;
        auto absent = std::make_unique<AbsentLookupSymbol>(name, *this, *field, std::string(rest), *lookupDef);
        if (!absent->usable()) return nullptr;
        Symbol* made = absent.get();
        if (!addSymbol(std::move(absent))) return nullptr;
        made->setParent(symbol);
        return made;
    }
    return symbol;
}

namespace {

template <class T>
std::unique_ptr<CtSymbol> made(const std::string& name, BaseFld* field) {
    return std::make_unique<T>(name, field);
}

}  // namespace

// Chooses the symbol class by the field's defined type. It serves the path search as well as
// AbsentLookupSymbol, which calls it for both its shape and its real symbol, so a type handled
// here works in both. A null field or one without a definition gives null, and callers must expect
// that.
std::unique_ptr<CtSymbol> CtRecSymbolTable::newSymbol(const std::string& name, BaseFld* field) {
    const FldDefObj* def = field ? field->getFldDef() : nullptr;
    if (!def) return nullptr;
    switch (def->type) {
        case CLIENTID:
            return made<CtSymbol_CaseId>(name, field);
        case RELPTY:
            return made<CtSymbol_RelPty>(name, field);
        case CALREF:
            return made<CtSymbol_CalRef>(name, field);
        case TKPR:
            return made<CtSymbol_Tkpr>(name, field);
        case CATNO:
            return made<CtSymbol_Cat>(name, field);
        case TCODE:
            return made<CtSymbol_Tcode>(name, field);
        case TASKCODE:
            return made<CtSymbol_TaskCode>(name, field);
        case SYSLU:
        case LOCATIONID:
            return made<CtSymbol_SysLu>(name, field);
        case USERID:
            return made<CtSymbol_User>(name, field);
        case AOPID:
            return made<CtSymbol_AopId>(name, field);
        case MACROID:
            return made<CtSymbol_MacroId>(name, field);
        case MONEYVAL:
            return made<CtSymbol_Money>(name, field);
        case TIMEVAL:
            return made<CtSymbol_Time>(name, field);
        case BOOLVAL:
            return made<CtSymbol_Bool>(name, field);
        case ALPHATEXT:
            return made<CtSymbol_Alpha>(name, field);
        case MEMOTEXT:
            return made<CtSymbol_Memo>(name, field);
        case DATEVAL:
            return made<CtSymbol_Date>(name, field);
        case DOUBLEVAL:
            return made<CtSymbol_Number>(name, field);
        case PHONENO:
            return made<CtSymbol_Phone>(name, field);
        case EMAILADDR:
            return made<CtSymbol_EMail>(name, field);
        case SHORTVAL:
            return made<CtSymbol_Short>(name, field);
        case LONGVAL:
            return made<CtSymbol_Long>(name, field);
        case FILENAMETEXT:
            return made<CtSymbol_File>(name, field);
        case PICTUREFILE:
            return made<CtSymbol_BMP>(name, field);
        case URLTEXT:
            return made<CtSymbol_URL>(name, field);
        case TIMESPAN:
            return made<CtSymbol_TimeSpan>(name, field);
        case CATLIST:
            return made<CtSymbol_RpCat>(name, field);
        case CHARVAL:
            return made<CtSymbol_Char>(name, field);
        default:
            return nullptr;  // no expression names the newer field types
    }
}

// ---- AbsentLookupSymbol

AbsentLookupSymbol::AbsentLookupSymbol(std::string name, CtRecSymbolTable& table, BaseFld& link,
                                       std::string fieldName, FileDefObj& lookupDef)
    : name_(std::move(name)), table_(table), link_(link), fieldName_(std::move(fieldName)) {
    lookupDef.staticFileInit();
    const FldDefObj* fd = nullptr;
    for (int32_t n = 1; n <= lookupDef.fieldCount() && !fd; ++n) {
        const FldDefObj* candidate = lookupDef.getFldDefByDefault(n);
        if (candidate && exprNameEquals(candidate->name, fieldName_)) fd = candidate;
    }
    // Without a matching field shape_ stays null, and the members that use it fall back to
    // defaults.
    if (!fd) return;
    // From here on the definition's own spelling of the name is used, not the one typed in the
    // expression.
    fieldName_ = fd->name;
    // A record built from the definition alone needs no file. The shape symbol is made on one of
    // its fields, so this record has to be kept as long as shape_ is; it serves type, description
    // and decimals, not values.
    standIn_ = std::make_unique<CtRecObj>(lookupDef);
    standIn_->initializeRecord();
    shape_ = table_.newSymbol(name_, standIn_->fldPtr(fieldName_));
}

AbsentLookupSymbol::~AbsentLookupSymbol() = default;

int AbsentLookupSymbol::rwType() const { return shape_ ? shape_->rwType() : Symbol::rwType(); }
std::string AbsentLookupSymbol::getName() const { return name_; }
std::string AbsentLookupSymbol::getDescription() const { return shape_ ? shape_->getDescription() : name_; }
std::string AbsentLookupSymbol::getFullName() const { return prefixed(getTable(), name_); }

// Tries the link's file again on each call until the field's symbol can be made, then keeps that
// symbol. A file that turns up after parsing is therefore picked up without parsing the expression
// again. The name is checked in that file's own definition before the field is fetched.
Symbol* AbsentLookupSymbol::reached() {
    if (real_) return real_.get();
    auto* file = dynamic_cast<CtFileObj*>(link_.getFilePtr());
    if (!file || !file->rec() || !file->fileDef() || !file->fileDef()->searchFldName(fieldName_)) return nullptr;
    real_ = table_.newSymbol(name_, file->rec()->fldPtr(fieldName_));
    return real_.get();
}

// The lookup of the parent chain, as a field reached through it positions it.
bool AbsentLookupSymbol::traverseParents() {
    // The chain is positioned from the outermost step inwards: the parent's own parents come
    // first, then the parent's lookup. A failure at one step stops the rest.
    Symbol* parent = getParent();
    if (!parent || !parent->traverseParents()) return false;
    return parent->seekLookup(nullptr);
}

bool AbsentLookupSymbol::traverseParents(const char* key) {
    Symbol* parent = getParent();
    if (!parent) return false;
    // The given key replaces the field value only at the outermost step. Steps further in pass
    // null, as in an ordinary read.
    if (!parent->getParent()) return parent->seekLookup(key);
    if (!parent->traverseParents(key)) return false;
    return parent->seekLookup(nullptr);
}

// Nothing can follow this symbol in a path, so there is no lookup to position from it.
bool AbsentLookupSymbol::seekLookup(const char*) { return false; }

void AbsentLookupSymbol::getValue(std::string& text) {
    // Cleared first, so that a failed lookup or a file still out of reach reads as empty and not
    // as the caller's old text.
    text.clear();
    if (!traverseParents()) return;
    // The symbol from reached() is given no parent, so the lookup must already have been
    // positioned through this symbol's own chain.
    if (Symbol* real = reached()) real->getValue(text);
}

void AbsentLookupSymbol::getValue(double& number) {
    number = 0;
    if (!traverseParents()) return;
    if (Symbol* real = reached()) real->getValue(number);
}

void AbsentLookupSymbol::getValueKeyed(const char* key, std::string& text) {
    text.clear();
    if (!traverseParents(key)) return;
    if (Symbol* real = reached()) real->getValue(text);
}

void AbsentLookupSymbol::getValueKeyed(const char* key, double& number) {
    // Zero is the numeric form of the empty result when the keyed lookup fails.
    number = 0;
    if (!traverseParents(key)) return;
    if (Symbol* real = reached()) real->getValue(number);
}

void AbsentLookupSymbol::setValue(const std::string& text) {
    // A write goes to the record that the lookup finds; if none is reached, the value is dropped
    // without a report.
    if (!traverseParents()) return;
    if (Symbol* real = reached()) real->setValue(text);
}

void AbsentLookupSymbol::setValue(double number) {
    if (!traverseParents()) return;
    if (Symbol* real = reached()) real->setValue(number);
}

int AbsentLookupSymbol::getDecimals() { return shape_ ? shape_->getDecimals() : 0; }
std::string AbsentLookupSymbol::getSampleText() { return shape_ ? shape_->getDescription() : std::string(); }

// ---- RecSeqNoSymbol

RecSeqNoSymbol::RecSeqNoSymbol(std::string name, CtFileObj* file, CtRecObj* record)
    : file_(file), record_(record), name_(std::move(name)) {}

int RecSeqNoSymbol::rwType() const { return EXPR_NUMBER; }
std::string RecSeqNoSymbol::getName() const { return name_; }
std::string RecSeqNoSymbol::getDescription() const { return "Record Sequence Number"; }
std::string RecSeqNoSymbol::getFullName() const { return prefixed(getTable(), name_); }

void RecSeqNoSymbol::getValue(double& number) {
    // Behind a lookup the parent is positioned first, so that the header read below belongs to the
    // record looked up. A symbol at the start of a path has no parent and reads its record as it
    // stands.
    if (Symbol* parent = getParent()) {
        if (parent->traverseParents()) parent->seekLookup(nullptr);
    }
    CtRecObj* record = record_ ? record_ : (file_ ? file_->rec() : nullptr);
    int32_t sequence = 0;
    // The length test keeps the four-byte read inside the buffer; a missing or shorter record
    // gives 0. Copying the bytes avoids relying on the alignment of the header offset.
    if (record && record->allocLen() >= CT_HDR_SEQUENCE_NO + int32_t(sizeof sequence))
        std::memcpy(&sequence, record->buffer() + CT_HDR_SEQUENCE_NO, sizeof sequence);
    number = sequence;
}

bool RecSeqNoSymbol::seekLookup(const char*) { return true; }
bool RecSeqNoSymbol::traverseParents(const char*) { return false; }
bool RecSeqNoSymbol::traverseParents() { return false; }
std::string RecSeqNoSymbol::dumpInfo() { return name_; }
