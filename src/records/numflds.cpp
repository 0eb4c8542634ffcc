/*
 * Implements the record fields that hold numbers, yes/no values and single characters. The numeric
 * and yes/no types keep raw bytes at valPtr, which may be null; CharFld uses a buffer byte or its
 * own string. Text should pass validate, which stores nothing, before cvtFromStr, which does not
 * check the range. Each cvtToStr asks for a lookup source first and falls back to the stored
 * value; a text built from that value lives in fldStr and lasts until the next conversion. Setters
 * and getValue go straight to the stored bytes.
 */
#include "records/numflds.h"

#include <cmath>
#include <cstring>

#include "files/fixedfld.h"
#include "records/buildkey.h"
#include "records/ctassert.h"
#include "records/flddef.h"
#include "records/fldnum.h"
#include "runtime/archive.h"
#include "runtime/hvtolerance.h"

HV_IMPLEMENT_DYNAMIC(DoubleFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(MoneyFld, DoubleFld)
HV_IMPLEMENT_DYNAMIC(ShortFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(TkprFld, ShortFld)
HV_IMPLEMENT_DYNAMIC(CatFld, ShortFld)
HV_IMPLEMENT_DYNAMIC(TcodeFld, ShortFld)
HV_IMPLEMENT_DYNAMIC(LongFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(BoolFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(CharFld, BaseFld)

namespace {

std::string withoutCommas(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != ',') out.push_back(*p);
    return out;
}

const char* skipRun(const char* text, char c) {
    while (*text == c) ++text;
    return text;
}

bool hasRange(const FldDefObj* def) { return def && (!def->minText.empty() || !def->maxText.empty()); }

}  // namespace

// ================================================================ DoubleFld

DoubleFld::DoubleFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(8);
    bindValue(bind);
}

DoubleFld::DoubleFld() : BaseFld(nullptr) { makeOwnValue(8); }

DoubleFld::DoubleFld(double value) : BaseFld(nullptr) {
    makeOwnValue(8);
    setValue(value);
}

// The raw value is copied, so an empty field stays empty. The definition is not taken over, so the
// copy prints with six decimals.
DoubleFld::DoubleFld(const DoubleFld& other) : BaseFld(nullptr) {
    makeOwnValue(8);
    setValue(other.getValue());
}

// Unlike the copy constructor this goes through cvtToDouble: a lookup source is followed, and an
// empty source arrives as 0.
DoubleFld& DoubleFld::operator=(const DoubleFld& other) {
    if (this != &other) setValue(const_cast<DoubleFld&>(other).cvtToDouble());
    return *this;
}

DoubleFld& DoubleFld::operator=(BaseFld& other) {
    if (this != &other) setValue(other.cvtToDouble());
    return *this;
}

DoubleFld DoubleFld::operator*(double factor) { return DoubleFld(cvtToDouble() * factor); }

// Gives the stored number as it is, which may be the empty number; cvtToDouble turns that into 0.
double DoubleFld::getValue() const { return valPtr ? load<double>(valPtr) : 0.0; }

void DoubleFld::setValue(double value) {
    if (valPtr) store(valPtr, value);
}

double DoubleFld::readText(const char* text) const {
    const double value = fldnum::readDouble(withoutCommas(text).c_str());
    // A text that is not empty never gives the empty value: "-0" is the number 0.
    return value == 0.0 ? 0.0 : value;
}

const char* DoubleFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "";
    const double value = load<double>(valPtr);
    if (fldnum::isEmptyNumber(value)) return "";
    fldStr = fldnum::fixed(value, fldDef ? fldDef->decimals : 6);
    return fldStr.c_str();
}

void DoubleFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "newValue")) return;
    if (!*text) {
        setEmpty();
        return;
    }
    if (valPtr) store(valPtr, readText(text));
}

// Serves DoubleFld and MoneyFld; the money form also accepts leading dollar signs. The range test
// reads the full text, not work, because work has lost its leading minus signs.
int DoubleFld::validateNumber(const char* text, bool money) {
    if (!text) return FV_REQUIRED;
    if (!checkRequired(text)) return FV_REQUIRED;
    const char* p = money ? skipRun(text, '$') : text;
    // Commas and leading signs are gone before the length is measured. The position of the point
    // decides: "123456789.25" has it at 9 and passes, "1234567890.5" has it at 10 and fails. Ten
    // digits without a point fail too, since find then returns npos, the largest size_t.
    const std::string work = withoutCommas(skipRun(p, '-'));
    for (char c : work) {
        const unsigned code = static_cast<unsigned char>(c);
        // Codes 58 to 127 take in the letters, so "1e5" fails on 'e' (101), while '.' (46) and '-'
        // (45) pass.
        if (code >= 58 && code <= 127) return FV_INVALID_FORMAT;
    }
    // At most nine digits stand before the point.
    if (work.size() > 9 && work.find('.') > 9) return FV_TOO_LONG;
    if (hasRange(fldDef) && *text) {
        const double value = readText(text);
        // The tolerance widens both limits, so that an amount equal to a limit is not refused for
        // a tiny binary rounding difference.
        if (!fldDef->minText.empty() &&
            value < fldnum::readDouble(fldDef->minText.c_str()) - HV_AMOUNT_TOLERANCE)
            return FV_OUT_OF_RANGE;
        if (!fldDef->maxText.empty() &&
            value > fldnum::readDouble(fldDef->maxText.c_str()) + HV_AMOUNT_TOLERANCE)
            return FV_OUT_OF_RANGE;
    }
    return FV_VALID;
}

int DoubleFld::validate(const char* text) { return validateNumber(text, false); }

bool DoubleFld::isEmpty() {
    if (useLookupSrc()) return *lookupSrcStr() == '\0';
    return !valPtr || fldnum::isEmptyNumber(load<double>(valPtr));
}

void DoubleFld::setEmpty() {
    if (emptyBlocked()) return;
    if (!CT_CHECK(valPtr, "pVal")) return;
    store(valPtr, fldnum::emptyNumber());
}

// The number goes through its text, so the key holds it as rounded for display: with two decimals,
// 1.239 is entered as 1.24. A lookup source is followed too.
void DoubleFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + fldnum::readDouble(cvtToStr());
}

double DoubleFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    if (!valPtr) return 0.0;
    const double value = load<double>(valPtr);
    return fldnum::isEmptyNumber(value) ? 0.0 : value;
}

// The raw double is written, empty number included. A field without storage neither reads nor
// writes, so the saving and the loading field must agree on having one.
void DoubleFld::serializeValue(HvArchive& ar) {
    if (!valPtr) return;
    if (ar.IsLoading()) {
        double value = 0.0;
        ar >> value;
        store(valPtr, value);
    } else {
        ar << load<double>(valPtr);
    }
}

// ================================================================ MoneyFld

MoneyFld::MoneyFld(const FldDefObj* def, const FldBinding& bind) : DoubleFld(def, bind) {}

MoneyFld::MoneyFld() : DoubleFld() {}

// The value is rounded to cents before it is stored: 2.347 becomes 2.35.
MoneyFld::MoneyFld(double value) : DoubleFld(::roundToCents(value)) {}

MoneyFld::MoneyFld(BaseFld& other) : DoubleFld(::roundToCents(other.cvtToDouble())) {}

MoneyFld::MoneyFld(const MoneyFld& other)
    : DoubleFld(::roundToCents(const_cast<MoneyFld&>(other).cvtToDouble())) {}

MoneyFld& MoneyFld::operator=(const MoneyFld& other) {
    if (this != &other) setValue(::roundToCents(const_cast<MoneyFld&>(other).cvtToDouble()));
    return *this;
}

MoneyFld& MoneyFld::operator=(BaseFld& other) {
    if (this != &other) setValue(::roundToCents(other.cvtToDouble()));
    return *this;
}

// Dollar signs are dropped only at the front, then commas anywhere: "$1,234.567" is read as
// 1234.57.
double MoneyFld::readText(const char* text) const {
    const std::string digits = withoutCommas(skipRun(text, '$'));
    return ::roundToCents(fldnum::readDouble(digits.c_str()));
}

const char* MoneyFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "";
    const double value = load<double>(valPtr);
    if (fldnum::isEmptyNumber(value)) return "";
    // Two decimals are fixed here, whatever the definition says.
    fldStr = fldnum::fixed(value, 2);
    return fldStr.c_str();
}

void MoneyFld::cvtFromStr(const char* text) { DoubleFld::cvtFromStr(text); }

int MoneyFld::validate(const char* text) { return validateNumber(text, true); }

void MoneyFld::appendBko(BuildKeyObject* key) {
    if (!key) return;
    *key + fldnum::readDouble(cvtToStr());
}

// Amounts closer to zero than the tolerance read as exactly 0, so leftovers of binary arithmetic
// do not count as money.
double MoneyFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    const double value = valPtr ? load<double>(valPtr) : 0.0;
    return std::fabs(value) < HV_AMOUNT_TOLERANCE ? 0.0 : value;
}

void MoneyFld::serializeValue(HvArchive& ar) {
    if (!valPtr) return;
    if (ar.IsLoading()) {
        double value = 0.0;
        ar >> value;
        store(valPtr, ::roundToCents(value));
    } else {
        ar << load<double>(valPtr);
    }
}

MoneyFld operator+(MoneyFld& a, MoneyFld& b) { return MoneyFld(a.cvtToDouble() + b.cvtToDouble()); }
MoneyFld operator-(MoneyFld& a, MoneyFld& b) { return MoneyFld(a.cvtToDouble() - b.cvtToDouble()); }
MoneyFld operator*(MoneyFld& a, double factor) { return MoneyFld(a.cvtToDouble() * factor); }

// ================================================================ ShortFld

ShortFld::ShortFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(2);
    bindValue(bind);
}

ShortFld::ShortFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(2);
    if (text) cvtFromStr(text);
}

int16_t ShortFld::getValue() const { return valPtr ? load<int16_t>(valPtr) : int16_t(0); }

void ShortFld::setValue(int16_t value) {
    if (valPtr) store(valPtr, value);
}

const char* ShortFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "0";
    fldStr = std::to_string(load<int16_t>(valPtr));
    return fldStr.c_str();
}

void ShortFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "newValue")) return;
    // The value is cut to its low 16 bits, as the stored form holds.
    if (valPtr) store(valPtr, int16_t(uint16_t(uint32_t(fldnum::readInt32(text)))));
}

// A text of exactly "0" skips the range test. The test uses the full 32-bit number, before the cut
// in cvtFromStr: 65541 is compared as 65541 and not as the 5 it would be stored as.
int ShortFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    if (!checkRequired(text, "0")) return FV_REQUIRED;
    if (hasRange(fldDef) && *text && std::strcmp(text, "0") != 0) {
        const int32_t value = fldnum::readInt32(text);
        if (!fldDef->minText.empty() && value < fldnum::readInt32(fldDef->minText.c_str()))
            return FV_OUT_OF_RANGE;
        if (!fldDef->maxText.empty() && value > fldnum::readInt32(fldDef->maxText.c_str()))
            return FV_OUT_OF_RANGE;
    }
    return FV_VALID;
}

// The plain checks run first, so a code that fails them is not looked up. "0" stands for no code
// and passes without a lookup. The qualified call keeps a derived validate from being entered,
// which would recurse if that one calls this method.
int ShortFld::validateLookupCode(const char* text) {
    if (!text) return FV_REQUIRED;
    const int result = ShortFld::validate(text);
    if (result != FV_VALID) return result;
    if (std::strcmp(text, "0") == 0) return FV_VALID;
    return isValidLookup(text) ? FV_VALID : FV_NOT_FOUND;
}

bool ShortFld::isEmpty() {
    if (useLookupSrc()) return fldnum::readInt32(lookupSrcStr()) == 0;
    return !valPtr || load<int16_t>(valPtr) == 0;
}

void ShortFld::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    store(valPtr, int16_t(0));
}

// Makes the same cut to 16 bits as cvtFromStr, so key and stored value agree: 70000 gives 4464 in
// both.
void ShortFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + int16_t(uint16_t(uint32_t(fldnum::readInt32(cvtToStr()))));
}

double ShortFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    return valPtr ? double(load<int16_t>(valPtr)) : 0.0;
}

// ================================================================ LongFld

LongFld::LongFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(4);
    bindValue(bind);
}

LongFld::LongFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(4);
    if (text) cvtFromStr(text);
}

int32_t LongFld::getValue() const { return valPtr ? load<int32_t>(valPtr) : 0; }

void LongFld::setValue(int32_t value) {
    if (valPtr) store(valPtr, value);
}

const char* LongFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "0";
    fldStr = std::to_string(load<int32_t>(valPtr));
    return fldStr.c_str();
}

void LongFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "newValue")) return;
    if (valPtr) store(valPtr, fldnum::readInt32(text));
}

// Unlike in ShortFld, "0" is an ordinary number here and has to lie in the range.
int LongFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    if (!checkRequired(text)) return FV_REQUIRED;
    if (hasRange(fldDef) && *text) {
        const int32_t value = fldnum::readInt32(text);
        if (!fldDef->minText.empty() && value < fldnum::readInt32(fldDef->minText.c_str()))
            return FV_OUT_OF_RANGE;
        if (!fldDef->maxText.empty() && value > fldnum::readInt32(fldDef->maxText.c_str()))
            return FV_OUT_OF_RANGE;
    }
    return FV_VALID;
}

// Zero is a real value for this type, so even after setEmpty, which stores 0, the field does not
// report itself empty.
bool LongFld::isEmpty() { return false; }

void LongFld::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    store(valPtr, int32_t(0));
}

void LongFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + fldnum::readInt32(cvtToStr());
}

double LongFld::cvtToDouble() {
    if (useLookupSrc()) return lookupSrcDouble();
    return valPtr ? double(load<int32_t>(valPtr)) : 0.0;
}

// ================================================================ BoolFld

namespace {
bool isYesChar(char c) { return c == 'Y' || c == 'y' || c == '1' || c == 'T' || c == 't'; }
// A character in neither set is refused by validate, but cvtFromStr takes it as no.
bool isNoChar(char c) { return c == 'N' || c == 'n' || c == '0' || c == 'F' || c == 'f'; }
}  // namespace

BoolFld::BoolFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(1);
    bindValue(bind);
}

BoolFld::BoolFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(1);
    if (text) cvtFromStr(text);
}

const char* BoolFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    fldStr.assign(1, (valPtr && *valPtr != 0) ? 'Y' : 'N');
    return fldStr.c_str();
}

void BoolFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "newValue")) return;
    if (valPtr) *valPtr = isYesChar(text[0]) ? 1 : 0;
}

// Five characters leave room for "false"; after that the first one alone decides, so "Yes" and
// "true" pass and "maybe" fails.
int BoolFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    if (std::strlen(text) > 5) return FV_TOO_LONG;
    if (!*text || isYesChar(text[0]) || isNoChar(text[0])) return FV_VALID;
    return FV_INVALID_FORMAT;
}

// No byte value is set aside for empty: setEmpty stores 0, which reads as N.
bool BoolFld::isEmpty() { return false; }

void BoolFld::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    *valPtr = 0;
}

void BoolFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    const char* text = cvtToStr();
    *key + uint8_t(text && text[0] == 'Y' ? 1 : 0);
}

double BoolFld::cvtToDouble() { return 0.0; }

void BoolFld::setBool(bool yes) {
    if (valPtr) *valPtr = yes ? 1 : 0;
}

// Exactly 1 is asked for, the value that cvtFromStr and setBool store for yes.
bool BoolFld::isTrue() const { return valPtr && *valPtr == 1; }

// ================================================================ CharFld

CharFld::CharFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) { bindStep(bind); }

CharFld::CharFld() : BaseFld(nullptr) {}

const char* CharFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    // With a buffer, fldStr is refreshed from it; without one, fldStr already is the value. A zero
    // byte becomes an empty string, not a string holding a NUL.
    if (bufPtr) fldStr = *bufPtr ? std::string(1, char(*bufPtr)) : std::string();
    return fldStr.c_str();
}

void CharFld::cvtFromStr(const char* text) {
    if (text) setChar(text[0]);
}

void CharFld::setChar(char c) {
    if (bufPtr)
        *bufPtr = uint8_t(c);
    else
        fldStr = c ? std::string(1, c) : std::string();
}

char CharFld::getChar() const {
    if (bufPtr) return char(*bufPtr);
    return fldStr.empty() ? '\0' : fldStr[0];
}

// The accepted codes 32 to 126 are printable ASCII. Length is counted in bytes, so an accented
// letter in UTF-8 has two and is too long.
int CharFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    const size_t len = std::strlen(text);
    if (len > 1) return FV_TOO_LONG;
    if (len == 0) return FV_VALID;
    const unsigned code = static_cast<unsigned char>(text[0]);
    return code >= 32 && code <= 126 ? FV_VALID : FV_INVALID_FORMAT;
}

bool CharFld::isEmpty() {
    if (useLookupSrc()) return *lookupSrcStr() == '\0';
    return bufPtr ? *bufPtr == 0 : fldStr.empty();
}

void CharFld::setEmpty() {
    if (emptyBlocked()) return;
    setChar('\0');
}

// The byte is taken from the buffer directly, so a field without a buffer cannot enter a key, and
// a lookup source is not followed.
void CharFld::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key && bufPtr, "bufOffset")) return;
    *key + uint8_t(*bufPtr);
}

double CharFld::cvtToDouble() { return 0.0; }
