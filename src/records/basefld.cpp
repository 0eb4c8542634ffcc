/*
 * Gives record fields their common behaviour: binding to a record buffer, copying, and working out
 * virtual fields. A stored field lives at bufPtr in a buffer it does not own, while an unbuffered
 * virtual field has no place there. A lookup virtual goes through its link field to a record of
 * the lookup file and reads the source field there; an expression virtual is parsed, then
 * evaluated on each calculation. virtWriteSw is on while a virtual field is being filled, and
 * inVirtualRead_ stops definitions that lead back to themselves.
 */
#include "records/basefld.h"

#include <algorithm>
#include <strings.h>

#include "platform/clock.h"
#include "records/buildkey.h"
#include "records/ctassert.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "records/fldtypes.h"
#include "runtime/trace.h"

HV_IMPLEMENT_DYNAMIC(BaseFld, HvObject)

namespace {

struct ValMsg {
    const char* sentence;
    const char* tag;
};

// Indexed directly by the validation code, so the rows must keep the order of the codes, and the
// limit of 8 in fldValMsg() must follow the table's size.
constexpr ValMsg kValMsgs[] = {
    {"Validation passed.", "VALID"},
    {"Field ID doesn't exist.", "MISSING FLD ID"},
    {"Length is too long.", "TOO LONG"},
    {"Required field cannot be blank.", "REQUIRED FIELD"},
    {"Invalid format or invalid characters.", "INVALID FORMAT"},
    {"Out of range.", "OUT OF RANGE"},
    {"Not found in lookup file.", "NOT FOUND"},
    {"Not found in the list of valid options.", "NOT IN LIST"},
    {"Roamkit can't update this field", "PROTECTED FLD"},
};

// Marks a field as reading through its lookup or expression for the length of
// a scope, so that a definition whose lookup or expression leads back to the
// same field ends instead of recursing without end.
class VirtualReadGuard {
public:
    // entered_ takes the old state before the body sets the flag. A nested guard finds the flag
    // already on, so it reports false and leaves the clearing to the outer one.
    explicit VirtualReadGuard(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
    ~VirtualReadGuard() {
        if (entered_) flag_ = false;
    }
    bool entered() const { return entered_; }

private:
    bool& flag_;
    bool entered_;
};

}  // namespace

std::string fldValMsg(int code, int room, const char* lowText, const char* highText) {
    if (code < 0 || code > 8) return std::string();
    if (room == -1) room = 10000;
    // The longest tags have 14 characters. For an out-of-range value with limits "1" and "10", a
    // room of 14 gives "OUT OF RANGE", and -1 gives the sentence plus "Value must be between 1 and
    // 10."
    if (room <= 14) return kValMsgs[code].tag;
    std::string out = kValMsgs[code].sentence;
    if (code == FV_OUT_OF_RANGE && lowText && highText) {
        if (!*lowText)
            out += std::string("  Value must be less than ") + highText + ".";
        else if (!*highText)
            out += std::string("  Value must be greater than ") + lowText + ".";
        else
            out += std::string("  Value must be between ") + lowText + " and " + highText + ".";
    }
    return out;
}

bool isLookupField(int32_t type) { return (type >= 0 && type <= 11) || type == 39; }

BaseFld::BaseFld(const FldDefObj* def) : fldDef(def) {}

BaseFld::~BaseFld() = default;

// Copies the value through its text form; definition and binding stay as they are.
BaseFld& BaseFld::operator=(const BaseFld& src) {
    if (this != &src) copyFromStr(const_cast<BaseFld&>(src));
    return *this;
}

bool BaseFld::isVirtualFld() const { return fldDef && fldDef->isVirtual(); }

// True for fields with no place in a record buffer to keep a value: those without a definition and
// unbuffered expression fields.
bool BaseFld::needsOwnValue() const {
    return !fldDef || (fldDef->isExprVirtual() && !fldDef->isBufferedVirtual());
}

bool BaseFld::emptyBlocked() const { return isVirtualFld() && !virtWriteSw; }

uint8_t* BaseFld::makeOwnValue(size_t bytes) {
    // Frees any earlier storage, so pointers into the old value end here.
    ownValue_ = std::make_unique<uint8_t[]>(bytes);  // value-initialised: zeros
    valPtr = ownValue_.get();
    return valPtr;
}

uint8_t* BaseFld::bindStep(const FldBinding& bind) {
    if (!fldDef || !bind.buffer) return nullptr;
    if (bind.bufferLen != 0 && fldDef->isStored()) {
        // A field must lie inside the buffer it is bound to.
        const int64_t end = int64_t(fldDef->offset) + std::max(fldDef->length, 0);
        if (!CT_CHECK(fldDef->offset >= 0 && (isMemoType(fldDef->type) || end <= int64_t(bind.bufferLen)),
                      "fldDef->offset + fldDef->length <= recLen"))
            return nullptr;
    }
    recPtr = bind.rec;
    recLink = bind.link;
    if (fldDef->isVirtual() && !fldDef->isBufferedVirtual())
        bufPtr = nullptr;
    else
        bufPtr = bind.buffer + fldDef->offset;
    return bufPtr;
}

void BaseFld::bindValue(const FldBinding& bind) {
    uint8_t* place = bindStep(bind);
    // Without a place in the buffer, a field with its own storage keeps pointing there; others
    // become null instead of staying on the previous record.
    if (place || !ownsValue()) valPtr = place;
}

void BaseFld::syncToCurbuf(const FldBinding& bind) { bindValue(bind); }

void BaseFld::setDefault() {
    if (!fldDef) return;
    if (!fldDef->defaultText.empty())
        cvtFromStr(fldDef->defaultText.c_str());
    else
        setEmpty();
}

void BaseFld::cvtFromStr(const char*) {}

int BaseFld::validate(const char*) { return FV_VALID; }

bool BaseFld::isEmpty() { return false; }

void BaseFld::appendBko(BuildKeyObject* key) {
    if (!key) return;
    const char* text = cvtToStr();
    *key + (text ? text : "");
}

double BaseFld::cvtToDouble() { return 0.0; }

// Drops leading blanks only: "  12 " becomes "12 ".
std::string BaseFld::getTrimmedStr() {
    const char* text = cvtToStr();
    if (!text) return std::string();
    while (*text == ' ') ++text;
    return text;
}

bool BaseFld::checkRequired(const char* text, const char* blankMask) const {
    if (!fldDef || !fldDef->requiredSw()) return true;
    if (!text || !*text) return false;
    // A text that begins with the mask, ignoring case, counts as blank.
    if (blankMask && *blankMask && strncasecmp(text, blankMask, std::strlen(blankMask)) == 0) return false;
    return true;
}

bool BaseFld::copyFromStr(BaseFld& src) {
    if (isVirtualFld() && !bufPtr) return false;
    // A memo without text reads as the empty text.
    const char* text = src.cvtToStr();
    // Copied before the conversion, so writing this field cannot disturb the text being read. The
    // result true means that the text was handed over, not that it was valid.
    const std::string copy = text ? text : "";
    cvtFromStr(copy.c_str());
    return true;
}

bool BaseFld::copyFrom(BaseFld& src) {
    HV_TRACE("BaseFld::copyFrom");
    const FldDefObj* srcDef = src.fldDef;
    // Scrambled text goes through its text form: its stored bytes are no text
    // whose trailing blanks could be dropped.
    if (!fldDef || !srcDef || isMemoType(fldDef->type) || fldDef->type != srcDef->type || !src.bufPtr ||
        fldDef->encryptedSw() || srcDef->encryptedSw())
        return copyFromStr(src);
    if (!bufPtr) return false;
    // From length 9 to 21, 9 bytes are copied and 12 zeroed; from 21 to 9 only 9 are copied, and
    // for text the last of them then becomes the terminator.
    const size_t len = size_t(std::max(fldDef->length, 0));
    const size_t srcLen = std::min(len, size_t(std::max(srcDef->length, 0)));
    std::memmove(bufPtr, src.bufPtr, srcLen);
    std::memset(bufPtr + srcLen, 0, len - srcLen);
    if (fldDef->type == ALPHATEXT && len > 2) {
        size_t textLen = strnlen(reinterpret_cast<const char*>(bufPtr), len);
        while (textLen > 0 && bufPtr[textLen - 1] == ' ') --textLen;
        std::memset(bufPtr + textLen, 0, len - textLen);
        bufPtr[len - 1] = 0;
    }
    return true;
}

void BaseFld::allowVirtWrite(bool on, bool recompute) {
    if (!isVirtualFld()) return;
    if (on) {
        virtWriteSw = 1;
        return;
    }
    virtWriteSw = 0;
    // For a buffered field the recalculation replaces whatever was written while writing was
    // allowed.
    if (recompute && fldDef->isBufferedVirtual()) updateVirtBuf();
}

void BaseFld::updateVirtBuf() {
    if (!CT_CHECK(fldDef, "fldDef")) return;
    if (!fldDef->isBufferedVirtual()) return;
    virtWriteSw = 1;
    if (fldDef->isExprVirtual()) {
        calcVirtFld();
    } else if (fldDef->isLookupVirtual()) {
        BaseFld* src = getLookupSrcFld();
        if (src && src != this) copyFromStr(*src);
    }
    virtWriteSw = 0;
}

FldLookupFile* BaseFld::getFilePtr() {
    if (!luFileCell) return nullptr;
    // The file is opened at first need and kept in the cell, where later calls find it. A failed
    // open stores nothing, so the next call tries again.
    if (!*luFileCell && luOwner && fldDef && fldDef->owner && fldDef->owner->lookupSw) {
        if (FldLookupFile* file = luOwner->getNewLUFile(fldDef->type, fldDef->lookupNo)) *luFileCell = file;
    }
    return *luFileCell;
}

FileDefObj* BaseFld::getLookupFileDef() const {
    if (!luFileCell || !luOwner || !fldDef) return nullptr;
    return luOwner->getLUFileDef(fldDef->type, fldDef->lookupNo);
}

int BaseFld::seekLookupRec(const char* text) {
    std::string own;
    if (!text) {
        const char* mine = cvtToStr();
        own = mine ? mine : "";
        text = own.c_str();
    }
    if (!*text) return 0;
    FldLookupFile* file = getFilePtr();
    if (!file) return 0;
    // The record just read serves again when it is the one asked for: several
    // lookups over one link field, or a check right after a display.
    platform::Clock& clock = platform::clock();
    const int64_t elapsed = clock.perfCounter() - file->getLastReadTime();
    // Reuse lasts half a second: at 1000 ticks per second a matching record read 300 ticks ago
    // serves again, one read 500 ticks ago is searched anew. A negative difference also forces a
    // search.
    if (elapsed >= 0 && elapsed < clock.perfFrequency() / 2 && file->isMainKeyMatch(text)) return 1;
    return file->searchMain(text);
}

// Fails a text only when there is a lookup to test it against: an empty text, a missing file or a
// lookup into the field's own file definition passes. A null text is refused only after those last
// two cases.
bool BaseFld::isValidLookup(const char* text) {
    if (text && !*text) return true;
    FldLookupFile* file = getFilePtr();
    if (!file || !fldDef) return true;
    if (file->getLookupDef() == fldDef->owner) return true;
    if (!text) return false;
    return file->searchMain(text) != 0;
}

BaseFld* BaseFld::getLookupSrcFld() {
    if (!recLink || !fldDef || fldDef->isExprVirtual() || fldDef->linkFld.empty() || fldDef->srcFld.empty())
        return nullptr;
    // The link field may itself be virtual and lead back here; the second entry then gets null.
    VirtualReadGuard guard(inVirtualRead_);
    if (!guard.entered()) return nullptr;
    BaseFld* link = recLink->fldByName(fldDef->linkFld);
    if (!link || link == this) return nullptr;
    // The seek must come before the read below, as it puts the wanted record into the lookup file.
    // The field returned belongs to that file's record, so another seek can change its value.
    if (!link->seekLookupRec()) return nullptr;
    FldLookupFile* file = link->getFilePtr();
    if (!CT_CHECK(file, "luFile")) return nullptr;
    const FileDefObj* def = file->getLookupDef();
    if (!def || !def->searchFldName(fldDef->srcFld)) return nullptr;
    return file->getRecFld(fldDef->srcFld);
}

// Returns whether this is an expression field, not whether a value was worked out.
bool BaseFld::calcVirtFld() {
    const bool isExpr = fldDef && fldDef->isExprVirtual();
    if (!isExpr || !ezEval) return isExpr;
    if (bufPtr && !fldDef->isBufferedVirtual()) return isExpr;
    VirtualReadGuard guard(inVirtualRead_);
    if (!guard.entered()) return isExpr;
    // A successful parse is kept for later calls; after a failed one the field is emptied and the
    // next call parses again.
    if (!evalRecs && ezEval->parseExpression(fldDef->expr.c_str(), true)) evalRecs = ezEval->grabEvalRecSet();
    virtWriteSw = 1;
    if (!evalRecs) {
        setEmpty();
    } else if (ezEval->evaluate(evalRecs.get())) {
        // The result is taken as a string of its own before the evaluator's stack is freed.
        const std::string result = ezEval->getStringValue();
        cvtFromStr(result.c_str());
        ezEval->freeStack();
    } else {
        setEmpty();
    }
    virtWriteSw = 0;
    return true;
}

// Tells a reader where the value is. True sends it to lookupSrcStr() or lookupSrcDouble(); false
// means the field's own value, which for an unbuffered expression has just been recalculated.
bool BaseFld::useLookupSrc() {
    if (!fldDef || fldDef->isBufferedVirtual()) return false;
    if (fldDef->isExprVirtual()) {
        calcVirtFld();
        return false;
    }
    return fldDef->isVirtual();
}

const char* BaseFld::lookupSrcStr() {
    BaseFld* src = getLookupSrcFld();
    // A lookup that finds no record reads as empty text here and as 0.0 in lookupSrcDouble().
    if (!src || src == this) return "";
    const char* text = src->cvtToStr();
    return text ? text : "";
}

double BaseFld::lookupSrcDouble() {
    BaseFld* src = getLookupSrcFld();
    return src && src != this ? src->cvtToDouble() : 0.0;
}
