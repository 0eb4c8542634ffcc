/*
 * Turns identifier text into the fixed bytes of a record and back, and checks it against the
 * installation's format. In the text fields cvtFromStr formats and stores, while validate judges
 * the text as given and stores nothing. The old account and vendor keep a double instead and make
 * their text from it on demand, telling gOldIdReporter when that text gives another number.
 * Formats and masks are static, so setStaticVars has to run before ids are formatted or checked;
 * ids already stored are not reshaped by a later change.
 */
#include "records/idflds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "files/fixedfld.h"
#include "records/buildkey.h"
#include "records/ctassert.h"
#include "records/flddef.h"
#include "records/fldnum.h"
#include "runtime/hvtolerance.h"

HV_IMPLEMENT_DYNAMIC(ClientIdFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(MaskedIdFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(GLAccountFld, MaskedIdFld)
HV_IMPLEMENT_DYNAMIC(VendorFld, MaskedIdFld)
HV_IMPLEMENT_DYNAMIC(KDRAccount_Old, BaseFld)
HV_IMPLEMENT_DYNAMIC(VendorFld_Old, BaseFld)

uint8_t gvOldAcctWithoutMask = 0;
uint8_t gvOldVendorWithoutMask = 0;

// Until setStaticVars runs, the letter 0 counts as the mixed format, and with 0 decimals that
// format refuses any text that is not blank.
char ClientIdFld::fmtLetter_ = 0;
int32_t ClientIdFld::fmtDecimals_ = 0;
IdMask GLAccountFld::mask_;
IdMask VendorFld::mask_;
OldIdMask KDRAccountObject_Old::mask_;
OldIdMask VendorFld_Old::mask_;

namespace {

// Both sizes include a closing zero byte: 12 characters for a client id, 9 for an account or
// vendor.
constexpr size_t kClientBytes = 13;
constexpr size_t kIdBytes = 10;

OldIdChangeReporter* gOldIdReporter = nullptr;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Removes blanks only, not tabs, at both ends. Null and all-blank text both give an empty string,
// which the callers treat as no id.
std::string trimBlanks(const char* text) {
    if (!text) return std::string();
    std::string t(text);
    const size_t first = t.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = t.find_last_not_of(' ');
    return t.substr(first, last - first + 1);
}

// The decimals step shared by every id: unless the text already has a point
// (not first) followed by exactly the decimals, the fraction is filled with
// zeros up to the decimals (a longer one stays).
std::string applyDecimals(std::string text, int decimals) {
    // With 2 decimals, "12" becomes "12.00" and "12.5" becomes "12.50", while "12.345" keeps its
    // three digits, so that the later check can refuse it instead of the id being changed
    // unnoticed.
    decimals = std::max(decimals, 0);
    const size_t point = text.find('.');
    if (point != std::string::npos && point >= 1 && text.size() - point - 1 == size_t(decimals)) return text;
    const std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (fraction.size() < size_t(decimals)) fraction.append(size_t(decimals) - fraction.size(), '0');
    if (!fraction.empty()) text = whole + "." + fraction;
    return text;
}

int maskDecimals(double mask) {
    // For 9.2 this is 92 - 90 + 0.5 = 2.5, cut to 2. The added half absorbs the binary error of a
    // mask such as 9.2, which has no exact double.
    const double d = mask * 10.0 - std::trunc(mask) * 10.0 + 0.5;
    return int(std::clamp(std::trunc(d), 0.0, 40.0));
}

// Only digits and at most one point, not first; a point only when there are
// decimals, and no more fraction digits than those; no more whole digits than
// the width leaves.
bool isPlainIdNumber(const std::string& t, int decimals, int width) {
    int points = 0;
    for (char c : t) {
        if (c == '.')
            ++points;
        else if (!isDigit(c))
            return false;
    }
    if (t[0] == '.' || points > 1 || (points && decimals <= 0)) return false;
    const size_t point = t.find('.');
    const size_t fraction = point == std::string::npos ? 0 : t.size() - point - 1;
    const size_t whole = point == std::string::npos ? t.size() : point;
    if (fraction > size_t(std::max(decimals, 0))) return false;
    // The point and the decimals are reserved even when the text has none, because formatting adds
    // them. Mask 9.2 leaves 9 - 3 = 6 whole digits: "123456" passes, "1234567" does not.
    const int maxWhole = width - (decimals > 0 ? decimals + 1 : 0);
    return int(whole) <= maxWhole;
}

// Tells the reporter when the id that an old number's text gives (the 9
// characters an id keeps) is another number: "%9.*f" rounds the decimals the
// mask has no room for, and a text wider than an id loses its end.
void tellIfRewritten(const BaseFld& field, double number, const std::string& text) {
    if (!gOldIdReporter || number == 0.0) return;
    // Trimmed before it is cut, so that padding does not use up the 9 characters. With a mask of
    // 9.0, the number 1234567890 keeps "123456789", which is another number, and is reported.
    const std::string kept = trimBlanks(text.c_str()).substr(0, kIdBytes - 1);
    if (std::fabs(fldnum::readDouble(kept.c_str()) - number) > HV_AMOUNT_TOLERANCE)
        gOldIdReporter->oldIdRewritten(field, number, text);
}

}  // namespace

// The reporter is not owned and must stay alive while installed. The returned pointer lets a
// caller put the former one back.
OldIdChangeReporter* setOldIdChangeReporter(OldIdChangeReporter* reporter) {
    OldIdChangeReporter* before = gOldIdReporter;
    gOldIdReporter = reporter;
    return before;
}

// ================================================================ ClientIdFld

void ClientIdFld::setStaticVars(char formatLetter, int32_t decimals) {
    fmtLetter_ = formatLetter;
    fmtDecimals_ = decimals;
}

ClientIdFld::ClientIdFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(kClientBytes);
    bindValue(bind);
}

ClientIdFld::ClientIdFld(const char* text) : BaseFld(nullptr) {
    makeOwnValue(kClientBytes);
    if (text) cvtFromStr(text);
}

// The copy is detached: it has no definition and its own bytes, even when the source is bound to a
// record. The const_cast is needed because cvtToStr fills the source's text buffer.
ClientIdFld::ClientIdFld(const ClientIdFld& other) : BaseFld(nullptr) {
    makeOwnValue(kClientBytes);
    const std::string text = const_cast<ClientIdFld&>(other).cvtToStr();
    cvtFromStr(text.c_str());
}

// Changes the value only; the target keeps its definition and binding. The text passes through the
// formatter again, so it takes the shape of the current format.
ClientIdFld& ClientIdFld::operator=(const ClientIdFld& other) {
    if (this != &other) {
        const std::string text = const_cast<ClientIdFld&>(other).cvtToStr();
        cvtFromStr(text.c_str());
    }
    return *this;
}

ClientIdFld& ClientIdFld::operator=(const char* text) {
    cvtFromStr(text);
    return *this;
}

std::string ClientIdFld::formatClientStr(const char* text) {
    std::string t = trimBlanks(text);
    if (t.empty()) return t;
    if (fmtLetter_ == 'A') {
        // "SMITH" becomes "SMITH.". A text of 11 characters gets no point, since that would fall
        // on the twelfth place, where isValidClientText refuses it.
        if (t.size() < 11 && t.find('.') == std::string::npos) t += ".";
        return t;
    }
    t = applyDecimals(t, fmtDecimals_);
    if (fmtLetter_ == 'N') {
        // Going through the number drops leading zeros: with 2 decimals "007" becomes "007.00" and
        // then "7.00" behind eight blanks. Right alignment makes ids with the same count of
        // decimals sort as bytes in the order of their numbers.
        if (t[0] == '0')
            t = fldnum::fixed(fldnum::readDouble(t.c_str()), fmtDecimals_, 12);
        else if (t.size() < 12)
            t.insert(0, 12 - t.size(), ' ');
    }
    return t;
}

// Works on the trimmed text, so the padded form made by formatClientStr passes as well. Blank text
// is valid here; whether an id is required is decided in validate.
bool ClientIdFld::isValidClientText(const char* text, bool allowZero) {
    const std::string t = trimBlanks(text);
    if (t.empty()) return true;
    if (t.size() > 12) return false;
    int points = 0;
    for (char c : t) {
        if (c == '.')
            ++points;
        else if (!isLetter(c) && !isDigit(c))
            return false;
    }
    if (points > 1 || t[0] == '.') return false;
    const size_t point = t.find('.');
    const int decimals = fmtDecimals_;
    if (fmtLetter_ == 'A') {
        if (t.size() >= 12 && t[11] == '.') return false;
    } else if (fmtLetter_ == 'N') {
        if (!isPlainIdNumber(t, decimals, 12)) return false;
    } else {
        // In the mixed format letters may stand only before the point, and a count of decimals is
        // mandatory.
        if (decimals <= 0) return false;
        if (point != std::string::npos) {
            const std::string fraction = t.substr(point + 1);
            for (char c : fraction)
                if (!isDigit(c)) return false;
            if (fraction.size() > size_t(decimals)) return false;
            if (int(point) > 11 - decimals) return false;
        }
        const size_t whole = point == std::string::npos ? t.size() : point;
        // Room is kept for the point and the decimals that formatting will add. With 2 decimals
        // the whole part may have 12 - 3 = 9 characters.
        if (int(whole) > 12 - (decimals + 1)) return false;
    }
    if (!allowZero) {
        // Format 'N' looks at the complete number, so "0.01" is not zero there. The other formats
        // look only at the part before the point, and "0.01" is refused as a zero id.
        const std::string whole = (fmtLetter_ == 'N' || point == std::string::npos) ? t : t.substr(0, point);
        if (whole.find_first_not_of(".0") == std::string::npos) return false;
    }
    return true;
}

bool ClientIdFld::isValidClientStr(const char* text, bool allowZero) {
    if (text) return isValidClientText(text, allowZero);
    const std::string stored = cvtToStr();
    return isValidClientText(stored.c_str(), allowZero);
}

const char* ClientIdFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "";
    // The stored text is read up to 12 characters even if no zero byte ends it. The result points
    // into fldStr and holds only until that buffer is next changed.
    fldStr.assign(reinterpret_cast<const char*>(valPtr),
                  strnlen(reinterpret_cast<const char*>(valPtr), kClientBytes - 1));
    return fldStr.c_str();
}

void ClientIdFld::cvtFromStr(const char* text) { setStr(formatClientStr(text).c_str()); }

void ClientIdFld::setStr(const char* text) {
    if (!CT_CHECK(valPtr, "clientStr")) return;
    // Clears all 13 bytes first, so no rest of a longer former id remains behind the new one. The
    // text must therefore not lie in the field's own bytes.
    std::memset(valPtr, 0, kClientBytes);
    if (text) std::memcpy(valPtr, text, strnlen(text, kClientBytes - 1));
}

int ClientIdFld::setIfValid(const char* text) {
    // Formats before checking, so the check sees exactly what would be stored. Blank text is valid
    // and empties the field with a result of 1; a zero id gives 0.
    const std::string formatted = formatClientStr(text);
    if (!isValidClientText(formatted.c_str(), false)) return 0;
    setStr(formatted.c_str());
    return 1;
}

int ClientIdFld::validate(const char* text) {
    if (!text) return FV_INVALID_FORMAT;
    if (!checkRequired(text)) return FV_REQUIRED;
    // The text is judged as entered, without formatting, and the lookup is asked only after the
    // format has passed.
    if (!*text || isValidClientText(text, false)) return isValidLookup(text) ? FV_VALID : FV_NOT_FOUND;
    return FV_INVALID_FORMAT;
}

bool ClientIdFld::isEmpty() {
    if (useLookupSrc()) return *lookupSrcStr() == '\0';
    // The first byte is enough, because setStr and setEmpty clear the whole value before anything
    // is written.
    return !valPtr || valPtr[0] == 0;
}

void ClientIdFld::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    std::memset(valPtr, 0, kClientBytes);
}

std::string ClientIdFld::getUpperStr() {
    std::string out = cvtToStr();
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::string ClientIdFld::getWholeStr() {
    const std::string text = cvtToStr();
    // Without a point, find gives npos and the whole text is returned. In format 'N' the leading
    // blanks stay.
    return text.substr(0, text.find('.'));
}

int ClientIdFld::getWholeLen() {
    // Both results count the point. With 2 decimals 'N' gives 10, nine places and the point,
    // whatever is stored; otherwise "SMITH." gives 6.
    if (fmtLetter_ == 'N') return 12 - fmtDecimals_;
    const std::string text = cvtToStr();
    const size_t point = text.find('.');
    return point == std::string::npos ? int(text.size()) : int(point + 1);
}

// Has to equal what formatClientStr makes of "0" in each format, since isZero compares the stored
// text with it.
std::string ClientIdFld::zeroText() {
    if (fmtLetter_ == 'N') return fldnum::fixed(0.0, fmtDecimals_, 12);
    if (fmtLetter_ == 'A') return "0.";
    return fldnum::fixed(0.0, fmtDecimals_);
}

void ClientIdFld::setZero() {
    if (!CT_CHECK(valPtr, "clientStr")) return;
    // Stored directly, because setIfValid refuses a zero id.
    setStr(zeroText().c_str());
}

bool ClientIdFld::isZero() { return strcasecmp(cvtToStr(), zeroText().c_str()) == 0; }

// ================================================================ GLAccountFld, VendorFld

void IdMask::set(double newMask) {
    mask = newMask;
    decimals = maskDecimals(newMask);
}

MaskedIdFld::MaskedIdFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    if (needsOwnValue()) makeOwnValue(kIdBytes);
    bindValue(bind);
}

// The text is not stored here: formatting needs shape(), which is still pure virtual while this
// base is being built. The derived constructors store it once their own mask can be reached.
MaskedIdFld::MaskedIdFld(const char*) : BaseFld(nullptr) { makeOwnValue(kIdBytes); }

std::string MaskedIdFld::formatText(const char* text) const {
    std::string t = trimBlanks(text);
    if (t.empty()) return t;
    const int decimals = shape().decimals;
    t = applyDecimals(t, decimals);
    // With mask 9.2, "0042" becomes "0042.00" and then "42.00" behind four blanks. Other texts of
    // up to 8 characters are only padded; longer ones stay, and setData cuts them to 9.
    if (t[0] == '0')
        t = fldnum::fixed(fldnum::readDouble(t.c_str()), decimals, 9);
    else if (t.size() <= 8)
        t.insert(0, 9 - t.size(), ' ');
    return t;
}

bool MaskedIdFld::isValidText(const char* text) {
    const std::string t = trimBlanks(text ? text : cvtToStr());
    if (t.empty()) return true;
    return isPlainIdNumber(t, shape().decimals, shape().width());
}

void MaskedIdFld::setData(const char* text) {
    if (!CT_CHECK(valPtr, "pData")) return;
    std::memset(valPtr, 0, kIdBytes);
    // Empty text leaves zero bytes, not blanks, because isEmpty looks for a zero in the first
    // byte.
    if (!text || !*text) return;
    const size_t n = strnlen(text, kIdBytes - 1);
    std::memset(valPtr, ' ', kIdBytes - 1);
    // "42" goes to bytes 7 and 8 behind seven blanks; byte 9 stays zero and ends the text.
    std::memcpy(valPtr + (kIdBytes - 1 - n), text, n);
}

const char* MaskedIdFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "";
    fldStr.assign(reinterpret_cast<const char*>(valPtr),
                  strnlen(reinterpret_cast<const char*>(valPtr), kIdBytes - 1));
    return fldStr.c_str();
}

void MaskedIdFld::cvtFromStr(const char* text) { setData(formatText(text).c_str()); }

int MaskedIdFld::validate(const char* text) {
    if (!text) return FV_INVALID_FORMAT;
    if (!checkRequired(text)) return FV_REQUIRED;
    if (isValidText(text)) return isValidLookup(text) ? FV_VALID : FV_NOT_FOUND;
    return FV_INVALID_FORMAT;
}

bool MaskedIdFld::isEmpty() {
    if (useLookupSrc()) return *lookupSrcStr() == '\0';
    return !valPtr || valPtr[0] == 0;
}

void MaskedIdFld::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    std::memset(valPtr, 0, kIdBytes);
}

void MaskedIdFld::setFromDouble(double value) {
    if (value != 0.0)
        cvtFromStr(fldnum::fixed(value, shape().decimals, 9).c_str());
    else
        setEmpty();
}

void MaskedIdFld::setAllNines() {
    std::string nines = "999999999";
    const int decimals = shape().decimals;
    // With 2 decimals the point replaces the nine at index 6, which leaves two nines behind it.
    if (decimals > 0 && decimals <= 8) nines[size_t(8 - decimals)] = '.';
    cvtFromStr(nines.c_str());
}

std::string MaskedIdFld::getStr() { return cvtToStr(); }

GLAccountFld::GLAccountFld(const FldDefObj* def, const FldBinding& bind) : MaskedIdFld(def, bind) {}

GLAccountFld::GLAccountFld(const char* text) : MaskedIdFld(text) {
    if (text) cvtFromStr(text);
}

int GLAccountFld::setIfValid(const char* text) {
    const std::string formatted = formatText(text);
    // Zero needs a test of its own, because isValidText accepts it.
    if (!isValidText(formatted.c_str()) || fldnum::readDouble(formatted.c_str()) == 0.0) return 0;
    setData(formatted.c_str());
    return 1;
}

VendorFld::VendorFld(const FldDefObj* def, const FldBinding& bind) : MaskedIdFld(def, bind) {}

VendorFld::VendorFld(const char* text) : MaskedIdFld(text) {
    if (text) cvtFromStr(text);
}

// ================================================================ old account and vendor

void OldIdMask::set(double newMask) {
    // Hides IdMask::set without overriding it. Called through an IdMask reference, the base
    // version would set the mask and leave scale as it was.
    IdMask::set(newMask);
    scale = std::pow(10.0, decimals);
}

std::string OldIdMask::text(double number, uint8_t& withoutMaskFlag) const {
    if (number == 0.0) return std::string();
    // Tests the mask and not the decimals, so a mask of 9.0 is a real mask and gives text without
    // decimals. The flag is only ever raised here.
    if (mask != 0.0) return fldnum::fixed(number, decimals, 9);
    withoutMaskFlag = 1;
    return fldnum::fixed(number, 7);
}

bool OldIdMask::isValid(const char* text, double number) const {
    if (text) {
        const std::string t = trimBlanks(text);
        int points = 0;
        for (char c : t) {
            if (c == '.')
                ++points;
            else if (!isDigit(c))
                return false;
        }
        if ((!t.empty() && t[0] == '.') || (points && decimals <= 0) || points > 1) return false;
        number = fldnum::readDouble(t.c_str());
    }
    if (number < -HV_AMOUNT_TOLERANCE) return false;
    // The point takes one of the width's characters. Mask 9.2 gives 8 nines, and as the number is
    // compared times 100, the largest id is 999999.99. A mask of 0 leaves room for no number but
    // 0.
    const int nines = std::max(width() - (decimals > 0 ? 1 : 0), 0);
    const double largest = nines > 0 ? std::pow(10.0, nines) - 1.0 : 0.0;
    const double scaled = number * scale;
    if (scaled > largest + HV_AMOUNT_TOLERANCE) return false;
    // Refuses more decimals than the mask has: under 9.2, 1.005 scales to 100.5, which is not
    // whole. The tolerance absorbs the error of the multiplication.
    return std::fabs(scaled - ::roundToWhole(scaled)) <= HV_AMOUNT_TOLERANCE;
}

// numPtr_ is never null: it starts at the object's own number, and pointNumberAt returns it there
// when given no place. getNumber and setNumber rely on this.
KDRAccountObject_Old::KDRAccountObject_Old() : numPtr_(reinterpret_cast<uint8_t*>(&ownNumber_)) {}

KDRAccountObject_Old::~KDRAccountObject_Old() = default;

void KDRAccountObject_Old::pointNumberAt(uint8_t* place) {
    numPtr_ = place ? place : reinterpret_cast<uint8_t*>(&ownNumber_);
}

double KDRAccountObject_Old::getNumber() const {
    double value;
    // Copied as bytes, because a number inside a record need not be aligned for a double.
    std::memcpy(&value, numPtr_, sizeof value);
    return value;
}

void KDRAccountObject_Old::setNumber(double value) { std::memcpy(numPtr_, &value, sizeof value); }

std::string KDRAccountObject_Old::getAcctStr() const { return mask_.text(getNumber(), gvOldAcctWithoutMask); }

bool KDRAccountObject_Old::isValidAcctStr(const char* text) const { return mask_.isValid(text, getNumber()); }

void KDRAccountObject_Old::setFromStr(const char* text) {
    if (!text || !mask_.isValid(text, 0.0)) {
        // -1 marks text that gave no account. isValid refuses negative numbers, so isValidAcctStr
        // without a text then answers false.
        setNumber(-1.0);
        return;
    }
    setNumber(fldnum::readDouble(trimBlanks(text).c_str()));
}

KDRAccount_Old::KDRAccount_Old(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    // Named with its class because a virtual call from a constructor would not reach a derived
    // override anyway.
    KDRAccount_Old::syncToCurbuf(bind);
}

KDRAccount_Old::KDRAccount_Old() : BaseFld(nullptr) {}

void KDRAccount_Old::syncToCurbuf(const FldBinding& bind) {
    // Unbound, the account number is the object's own.
    pointNumberAt(bindStep(bind));
}

const char* KDRAccount_Old::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    fldStr = getAcctStr();
    // Told on each conversion, not once per number, so a reporter can hear of the same id
    // repeatedly.
    tellIfRewritten(*this, getNumber(), fldStr);
    return fldStr.c_str();
}

void KDRAccount_Old::cvtFromStr(const char* text) { setFromStr(text); }

namespace {

// The check shared by the old account and vendor.
int validateOldId(BaseFld& fld, const OldIdMask& mask, const char* text) {
    if (!text) return FV_INVALID_FORMAT;
    const FldDefObj* def = fld.getFldDef();
    // Only a text with no characters counts as missing here; one made of blanks goes on to the
    // mask check.
    if (!*text && def && def->requiredSw()) return FV_REQUIRED;
    if (!mask.isValid(text, 0.0)) return FV_INVALID_FORMAT;
    if (!fld.isValidLookup(text)) return FV_NOT_FOUND;
    return FV_VALID;
}

}  // namespace

int KDRAccount_Old::validate(const char* text) { return validateOldId(*this, staticMask(), text); }

void KDRAccount_Old::setEmpty() {
    if (emptyBlocked()) return;
    // An old id has no separate empty state: isEmpty stays false, and the number 0 is what shows
    // as empty text.
    setNumber(0.0);
}

// The key takes the number read back from the shown text, so it carries the mask's rounding:
// 12.346 under 9.2 enters as 12.35. With a lookup source it is that source's text that counts.
void KDRAccount_Old::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + fldnum::readDouble(cvtToStr());
}

VendorFld_Old::VendorFld_Old(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) {
    // Eight bytes hold the one double that getValue and setValue move.
    if (needsOwnValue()) makeOwnValue(8);
    bindValue(bind);
}

VendorFld_Old::VendorFld_Old(const char* text) : BaseFld(nullptr) {
    makeOwnValue(8);
    if (text) cvtFromStr(text);
}

double VendorFld_Old::getValue() const { return valPtr ? load<double>(valPtr) : 0.0; }

void VendorFld_Old::setValue(double number) {
    if (!CT_CHECK(valPtr, "strPtr != NULL")) return;
    store(valPtr, number);
}

std::string VendorFld_Old::getVendorStr() { return mask_.text(getValue(), gvOldVendorWithoutMask); }

bool VendorFld_Old::isValidVendorStr(const char* text) { return mask_.isValid(text, getValue()); }

const char* VendorFld_Old::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!valPtr) return "";
    fldStr = getVendorStr();
    tellIfRewritten(*this, getValue(), fldStr);
    return fldStr.c_str();
}

void VendorFld_Old::cvtFromStr(const char* text) {
    if (!valPtr) return;
    // Unlike setFromStr of the old account, this does not turn text the mask refuses into -1, so
    // callers that need a valid id have to run validate first.
    setValue(text ? fldnum::readDouble(trimBlanks(text).c_str()) : -1.0);
}

int VendorFld_Old::validate(const char* text) { return validateOldId(*this, staticMask(), text); }

void VendorFld_Old::setEmpty() {
    if (emptyBlocked() || !valPtr) return;
    setValue(0.0);
}

// As for the old account, the key gets the shown text's number and not the stored one, so searches
// have to build their keys the same way.
void VendorFld_Old::appendBko(BuildKeyObject* key) {
    if (!CT_CHECK(key, "bko")) return;
    *key + fldnum::readDouble(cvtToStr());
}
