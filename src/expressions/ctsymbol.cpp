/*
 * Lets expressions read and write record fields as text or numbers, holding no value in the symbol
 * itself. A read first walks the parent chain so that the lookup files stand on the right records,
 * then asks the bound field to convert its content; a chain that fails gives a fallback instead. A
 * write positions the same way, then either hands text to the field's own conversion or narrows a
 * number and stores it through the concrete field class. The shared helpers in the base class do
 * the positioning and fallback, and the subclasses add type codes, key sizes, narrowing and sample
 * formats.
 */
#include "expressions/ctsymbol.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "expressions/exprtypes.h"
#include "expressions/recsymtable.h"
#include "files/fixedfld.h"
#include "records/address.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/flddef.h"
#include "records/numflds.h"
#include "runtime/fmt.h"

namespace {

// The longest key segment a text field gives.
constexpr int kMaxTextKeySeg = 129;
// All 32 bits set, which a double holds exactly, so the value passes through toTimeBits unchanged.
// It can't be confused with midnight, which is 0.
constexpr double kEmptyTime = 4294967295.0;

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs go; a line break at either end stays. Text of nothing but blanks lets the
// two ends meet and gives an empty string.
std::string trimBlanks(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlankChar(text[begin])) ++begin;
    while (end > begin && isBlankChar(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The low 16 bits of the number truncated to a 32-bit integer.
int16_t toInt16(double number) {
    // The narrowing wraps rather than clamps: 70000 keeps 4464 and 40000 becomes -25536.
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(exprnum::toInt32(number)) & 0xFFFFu));
}

// The number truncated to a 64-bit integer, its low 32 bits kept; a number
// beyond the 64-bit range (or no number) keeps nothing.
uint32_t toTimeBits(double number) {
    // The range test must come before the cast, because converting a double outside the 64-bit
    // range to an integer is undefined in C++. The limit sits a little under 2^63.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return 0;
    // Going through the signed 64-bit type keeps negative input defined: -1 gives 4294967295,
    // while 4294967296 wraps to 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(number)));
}

}  // namespace

// ---- CtSymbol

CtSymbol::CtSymbol(std::string name, BaseFld* field) : field_(field), name_(std::move(name)) {}
CtSymbol::~CtSymbol() = default;

int CtSymbol::rwType() const { return 0; }
std::string CtSymbol::getName() const { return name_; }

std::string CtSymbol::getDescription() const {
    const FldDefObj* def = field_ ? field_->getFldDef() : nullptr;
    return def ? def->desc : std::string();
}

// Null both when the symbol has no table and when its table is of another class, so callers must
// test the result.
CtRecSymbolTable* CtSymbol::recTable() const { return dynamic_cast<CtRecSymbolTable*>(getTable()); }

std::string CtSymbol::getFullName() const {
    const CtRecSymbolTable* table = recTable();
    const std::string prefix = table ? table->getPrefix() : std::string();
    return prefix.empty() ? name_ : prefix + ":" + name_;
}

bool CtSymbol::seekLookup(const char* key) { return field_ && field_->seekLookupRec(key) != 0; }

// The recursion reaches the outermost lookup before any seek is made, since each inner field
// belongs to a record that the lookup outside it selects. The first failed seek stops the walk. A
// symbol without a parent succeeds at once, and its own field is not examined here.
bool CtSymbol::traverseParents() {
    Symbol* parent = getParent();
    if (!parent) return true;
    if (!parent->traverseParents()) return false;
    return parent->seekLookup(nullptr);
}

// With no parent the key is ignored, so a keyed read of a field in the table's own record equals
// the plain read. For A:B:C, the symbol of A is sought with the key and then that of A:B with its
// field's own text.
bool CtSymbol::traverseParents(const char* key) {
    Symbol* parent = getParent();
    if (!parent) return true;
    // Only the outermost lookup takes the key; each later one follows its
    // field's own text.
    if (!parent->getParent()) return parent->seekLookup(key);
    if (!parent->traverseParents(key)) return false;
    return parent->seekLookup(nullptr);
}

std::string CtSymbol::dumpInfo() {
    return fmt("class CtSymbol, name = %s\nrwType = %d\n&BaseFldObj = %p", name_.c_str(), rwType(),
               static_cast<void*>(field_));
}

std::string CtSymbol::getSampleText() { return getDescription(); }

// An empty result does not tell a missing field or a failed lookup from a field that is really
// empty.
std::string CtSymbol::readText(bool keyed, const char* key) {
    if (!field_ || !(keyed ? traverseParents(key) : traverseParents())) return {};
    const char* text = field_->cvtToStr();
    return text ? text : "";
}

// The caller picks the fallback because 0 is a real value for some types; the time symbol passes
// its empty time instead.
double CtSymbol::readNumber(bool keyed, const char* key, double unpositioned) {
    if (!field_ || !(keyed ? traverseParents(key) : traverseParents())) return unpositioned;
    return field_->cvtToDouble();
}

// A length of 10 keeps at most 9 bytes, and a length of 1 keeps none. The length is tested for
// being positive before the subtraction, so the cast to size_t can't wrap.
void CtSymbol::writeText(const std::string& text, bool cut) {
    if (!field_ || !traverseParents()) return;
    const int length = fieldLength();
    if (cut && length > 0 && text.size() > size_t(length - 1)) {
        field_->cvtFromStr(text.substr(0, size_t(length - 1)).c_str());
    } else {
        field_->cvtFromStr(text.c_str());
    }
}

int CtSymbol::fieldLength() const {
    const FldDefObj* def = field_ ? field_->getFldDef() : nullptr;
    return def ? def->length : 0;
}

int CtSymbol::fieldDecimals() const {
    const FldDefObj* def = field_ ? field_->getFldDef() : nullptr;
    return def ? def->decimals : 0;
}

// The read is virtual, so a subclass that replaces the text it reads, as CtSymbol_PhoneSrc does,
// has the replacement shown as its sample too.
std::string CtSymbol::trimmedSample() {
    std::string text;
    getValue(text);
    text = trimBlanks(text);
    return text.empty() ? getDescription() : text;
}

// ---- text symbols

int CtSymbol_Alpha::rwType() const { return EXPR_TEXT; }
void CtSymbol_Alpha::getValue(std::string& text) { text = readText(false, nullptr); }
void CtSymbol_Alpha::getValueKeyed(const char* key, std::string& text) { text = readText(true, key); }
void CtSymbol_Alpha::setValue(const std::string& text) { writeText(text, true); }
// A field of length 200 gives 129 and one of 40 gives 40; without a definition the segment is 0
// long.
int CtSymbol_Alpha::getKeySegLen() { return std::min(fieldLength(), kMaxTextKeySeg); }
std::string CtSymbol_Alpha::getSampleText() { return trimmedSample(); }

// The base read is named explicitly, as a plain call would come back here without end. The field
// keeps its stored text; only the value handed out changes.
void CtSymbol_PhoneSrc::getValue(std::string& text) {
    CtSymbol_Alpha::getValue(text);
    if (!isValidPhoneField(text.c_str())) text = "Work_Phone";
}

int WBSymbol_CaseId::rwType() const { return 11; }

int CtSymbol_Char::rwType() const { return EXPR_CHAR; }
void CtSymbol_Char::getValue(std::string& text) { text = readText(false, nullptr); }
void CtSymbol_Char::getValueKeyed(const char* key, std::string& text) { text = readText(true, key); }
void CtSymbol_Char::setValue(const std::string& text) { writeText(text, false); }
int CtSymbol_Char::getKeySegLen() { return fieldLength(); }
std::string CtSymbol_Char::getSampleText() { return trimmedSample(); }

// ---- number symbols

namespace {

// Null when the field is missing or of another class, and the numeric setters then store nothing
// and report nothing.
template <class Fld>
Fld* storageOf(BaseFld* field) {
    return dynamic_cast<Fld*>(field);
}

}  // namespace

int CtSymbol_Short::rwType() const { return EXPR_INTEGER; }
void CtSymbol_Short::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Short::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

// Positioning comes first because the field belongs to whichever record is current; storing after
// a failed lookup could change the wrong one.
void CtSymbol_Short::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<ShortFld>(getField())) fld->setValue(toInt16(number));
}

int CtSymbol_Short::getKeySegLen() { return 2; }

// The value is narrowed as setValue would narrow it, so the sample shows what a 16-bit field can
// hold.
std::string CtSymbol_Short::getSampleText() {
    double number = 0;
    getValue(number);
    return fmt("%ld", long(toInt16(number)));
}

int CtSymbol_Tkpr::rwType() const { return EXPR_INTEGER; }
void CtSymbol_Tkpr::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Tkpr::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

void CtSymbol_Tkpr::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<ShortFld>(getField())) fld->setValue(toInt16(number));
}

int CtSymbol_Tkpr::getKeySegLen() { return 2; }

int CtSymbol_Long::rwType() const { return EXPR_INTEGER; }
void CtSymbol_Long::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Long::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

void CtSymbol_Long::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<LongFld>(getField())) fld->setValue(exprnum::toInt32(number));
}

int CtSymbol_Long::getKeySegLen() { return 4; }

std::string CtSymbol_Long::getSampleText() {
    double number = 0;
    getValue(number);
    return fmt("%ld", long(exprnum::toInt32(number)));
}

int CtSymbol_Money::rwType() const { return EXPR_NUMBER; }
void CtSymbol_Money::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Money::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

// Storing rounds to cents whatever decimals the field defines; those decimals affect only how the
// number is shown.
void CtSymbol_Money::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<DoubleFld>(getField())) fld->setValue(roundToCents(number));
}

int CtSymbol_Money::getKeySegLen() { return 8; }
int CtSymbol_Money::getDecimals() { return fieldDecimals(); }

// The currency sign precedes the minus: -5 with two decimals reads "$-5.00".
std::string CtSymbol_Money::getSampleText() {
    double number = 0;
    getValue(number);
    return fmt("$%.*f", getDecimals(), number);
}

int CtSymbol_Number::rwType() const { return EXPR_NUMBER; }
void CtSymbol_Number::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Number::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

void CtSymbol_Number::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<DoubleFld>(getField())) fld->setValue(number);
}

int CtSymbol_Number::getKeySegLen() { return 8; }
int CtSymbol_Number::getDecimals() { return fieldDecimals(); }

std::string CtSymbol_Number::getSampleText() {
    double number = 0;
    getValue(number);
    return fmt("%.*f", getDecimals(), number);
}

int CtSymbol_Bool::rwType() const { return EXPR_YESNO; }

namespace {

// The test is for a capital Y alone, so "y" and "T" read as no, as does the empty text of a chain
// that could not be positioned.
double yesOf(const std::string& text) { return !text.empty() && text[0] == 'Y' ? 1.0 : 0.0; }

}  // namespace

void CtSymbol_Bool::getValue(double& number) { number = yesOf(readText(false, nullptr)); }
void CtSymbol_Bool::getValueKeyed(const char* key, double& number) { number = yesOf(readText(true, key)); }

// The field is tested here because a positioned chain says nothing about the symbol's own field.
// Any nonzero number, such as 0.5 or -1, stores "Y".
void CtSymbol_Bool::setValue(double number) {
    if (!traverseParents() || !getField()) return;
    getField()->cvtFromStr(number != 0 ? "Y" : "N");
}

int CtSymbol_Bool::getKeySegLen() { return 8; }
std::string CtSymbol_Bool::getSampleText() { return "YES"; }

int CtSymbol_Date::rwType() const { return EXPR_DATE; }
void CtSymbol_Date::getValue(double& number) { number = readNumber(false, nullptr, 0); }
void CtSymbol_Date::getValueKeyed(const char* key, double& number) { number = readNumber(true, key, 0); }

void CtSymbol_Date::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<DateFld>(getField())) fld->setDayNumber(exprnum::toInt32(number));
}

void CtSymbol_Date::setValue(const std::string& text) { writeText(text, false); }
int CtSymbol_Date::getKeySegLen() { return 4; }

std::string CtSymbol_Date::getSampleText() {
    DateFld today(0);  // a detached date made from 0 holds today
    return std::string(1, ' ').append(today.getDateStr4());
}

int CtSymbol_Time::rwType() const { return EXPR_TIME; }
void CtSymbol_Time::getValue(double& number) { number = readNumber(false, nullptr, kEmptyTime); }
void CtSymbol_Time::getValueKeyed(const char* key, double& number) {
    number = readNumber(true, key, kEmptyTime);
}

// The unsigned conversion lets the empty time be written back as read; 4294967295 lies beyond a
// signed 32-bit integer.
void CtSymbol_Time::setValue(double number) {
    if (!traverseParents()) return;
    if (auto* fld = storageOf<TimeFld>(getField())) fld->setMilliseconds(toTimeBits(number));
}

void CtSymbol_Time::setValue(const std::string& text) { writeText(text, false); }
int CtSymbol_Time::getKeySegLen() { return 4; }

// The destination needs room for four bytes, written in the machine's byte order with no
// terminator. Copying bytes also works where the segment is not aligned for an integer.
void CtSymbol_Time::getKeySeg(char* destination) {
    if (!destination) return;
    double number = 0;
    getValue(number);
    const auto bits = static_cast<int32_t>(toTimeBits(number));
    std::memcpy(destination, &bits, sizeof bits);
}

std::string CtSymbol_Time::getSampleText() {
    TimeFld now;
    now.setToCurrent();
    const uint32_t ms = now.getMilliseconds();
    // Whole hours, then the minutes left over: 49530000 ms is 13 hours and 825 minutes in all, 825
    // % 60 is 45, giving "13:45". Seconds are dropped, not rounded.
    return fmt("%02u:%02u", unsigned(ms / 3600000u), unsigned(ms / 60000u % 60u));
}
