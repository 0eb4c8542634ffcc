/*
 * Converts text fields of a record to strings and back, and checks text before it is stored.
 * Fixed-length fields keep their text in the record's own bytes when bufPtr is set, closed by a
 * zero, and otherwise in the string fldStr; memo fields keep theirs in a heap buffer that grows on
 * demand. A value normally goes in through cvtFromStr to setStr and comes out through cvtToStr,
 * which gives way to a lookup source when one is in use. The validate methods answer with an FV_
 * code; the derived fields put their own rules around validateAlpha, and several end in
 * lookupResult.
 */
#include "records/textflds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "records/buildkey.h"
#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/flddef.h"
#include "records/timespan.h"
#include "runtime/hvstring.h"

HV_IMPLEMENT_DYNAMIC(AlphaFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(RelPtyFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(CalRefFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(TaskCodeFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(SysLuFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(UserFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(AopIdFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(LocationFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(MacroIdFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(PhoneFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(EmailTemplateFld, AlphaFld)
HV_IMPLEMENT_DYNAMIC(MemoFld, BaseFld)
HV_IMPLEMENT_DYNAMIC(EmailFld, MemoFld)
HV_IMPLEMENT_DYNAMIC(MemoDefDescFld, MemoFld)
HV_IMPLEMENT_DYNAMIC(TimeSpanFld, MemoFld)

namespace {

// These tests compare plain ASCII ranges, so the locale has no influence and an accented byte is
// never a letter.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes above 127 count as below the blank, as in a signed character.
bool belowBlank(char c) { return static_cast<signed char>(c) < ' '; }

}  // namespace

// Null fails, but an empty name passes; a caller that needs a name must test for that itself.
bool isShortFileName(const char* name) {
    if (!name) return false;
    const size_t n = std::strlen(name);
    if (n > 8) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isLetter(name[i]) && !isDigit(name[i]) && name[i] != '_') return false;
    return true;
}

// ================================================================ AlphaFld

AlphaFld::AlphaFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) { bindValue(bind); }

// Without a definition or record bytes the text lives in fldStr. Inside this constructor the call
// runs AlphaFld's own cvtFromStr, even when a derived field is being built.
AlphaFld::AlphaFld(const char* text) : BaseFld(nullptr) {
    if (text) cvtFromStr(text);
}

// The length counts the ending zero, so a field of length 9 holds 8 characters. A missing
// definition or a negative length gives 0.
int AlphaFld::fieldLen() const { return fldDef ? std::max(fldDef->length, 0) : 0; }

size_t AlphaFld::textRoom() const { return size_t(fieldLen()); }

bool AlphaFld::isScrambled() const { return fldDef && fldDef->encryptedSw(); }

const char* AlphaFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!bufPtr) return fldStr.c_str();
    const int len = fieldLen();
    const char* stored = reinterpret_cast<const char*>(bufPtr);
    // A field starting with a zero is empty and is not unscrambled. The plain text is copied into
    // fldStr, so the returned pointer holds only until fldStr changes again.
    if (isScrambled() && recLink && stored[0] != '\0') {
        const char* plain = recLink->encryptToAscii(stored, len);
        fldStr.assign(plain, strnlen(plain, size_t(std::max(len - 1, 0))));
        return fldStr.c_str();
    }
    const size_t room = textRoom();
    // Here the caller gets a pointer into the record itself, not a copy: a later write to the
    // field changes the text behind it.
    if (room > 0 && std::memchr(stored, 0, room)) return stored;
    // A field without its ending zero (damaged data) gives its first L - 1 bytes.
    fldStr.assign(stored, room > 0 ? room - 1 : 0);
    return fldStr.c_str();
}

// Length is an upper limit; the text may end earlier at its own zero. A negative length counts as
// 0 and so empties the field.
void AlphaFld::setStr(const char* text, int length, bool trim) {
    if (!CT_CHECK(text, "_newStr != NULL")) return;
    if (!bufPtr) {
        fldStr.assign(text, strnlen(text, size_t(std::max(length, 0))));
        if (trim)
            while (!fldStr.empty() && isWhite(fldStr.back())) fldStr.pop_back();
        return;
    }
    if (!CT_CHECK(fldDef, "fldDef != NULL")) return;
    const size_t len = size_t(fieldLen());
    if (len == 0) return;
    // The text always ends inside the field.
    size_t n = strnlen(text, std::min(size_t(std::max(length, 0)), len - 1));
    // The text may be the field's own bytes, as handed out by cvtToStr, so the copy must allow for
    // overlap.
    std::memmove(bufPtr, text, n);
    if (trim)
        while (n > 0 && bufPtr[n - 1] == ' ') --n;
    // Filling up to the end of the field writes the ending zero and wipes what is left of a longer
    // old text.
    std::memset(bufPtr + n, 0, len - n);
}

void AlphaFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "_newValue")) return;
    if (!bufPtr) {
        setStr(text, int(std::min<size_t>(std::strlen(text), INT32_MAX)), true);
        return;
    }
    if (!CT_CHECK(fldDef, "fldDef != NULL")) return;
    const int len = fieldLen();
    if (isScrambled()) {
        if (!CT_CHECK(recLink, "recPtr != NULL")) return;
        // The scrambled form is stored untrimmed: a blank at its end can be part of the data, and
        // cutting it would spoil the text when it is read back.
        setStr(recLink->asciiToEncrypt(text, len - 1, len), len, false);
        return;
    }
    const int n = int(std::min<size_t>(std::strlen(text), size_t(std::max(len - 1, 0))));
    // A field of length 2 holds a single character, and a blank there is kept as a value. Longer
    // fields lose their trailing blanks.
    setStr(text, n, len > 2);
}

void AlphaFld::cvtFromStrTrunc(const char* text) {
    if (!CT_CHECK(fldDef, "fldDef != NULL") || !text) {
        if (text) cvtFromStr(text);
        return;
    }
    const size_t len = size_t(fieldLen());
    // Text that leaves no room for the ending zero is cut first: with length 9, twelve characters
    // become the first eight.
    if (std::strlen(text) >= len) {
        const std::string cut(text, len > 0 ? len - 1 : 0);
        cvtFromStr(cut.c_str());
    } else {
        cvtFromStr(text);
    }
}

int AlphaFld::validateAlpha(const char* text) {
    if (!text) return FV_REQUIRED;
    // The ending zero needs its byte too, so with length 9 a text of 9 characters is already too
    // long.
    if (fldDef && std::strlen(text) >= size_t(fieldLen())) return FV_TOO_LONG;
    if (!checkRequired(text)) return FV_REQUIRED;
    // The option list binds only when both closed bits are set. Empty text passes here, since
    // checkRequired has already decided whether it is allowed.
    if (fldDef && (fldDef->attribs & FLD_OPTIONS_CLOSED_A) && (fldDef->attribs & FLD_OPTIONS_CLOSED_B) &&
        *text) {
        const auto& options = fldDef->options;
        if (std::find(options.begin(), options.end(), text) == options.end()) return FV_NOT_IN_LIST;
    }
    return FV_VALID;
}

int AlphaFld::validate(const char* text) { return validateAlpha(text); }

bool AlphaFld::isEmpty() {
    const char* text = cvtToStr();
    return !text || !*text;
}

void AlphaFld::setEmpty() {
    if (emptyBlocked()) return;
    setStr("", 0, true);
}

void AlphaFld::appendBko(BuildKeyObject* key) {
    if (!key) return;
    if (isScrambled() && bufPtr && recLink) {
        // Keys over a scrambled field hold its stored form.
        const size_t room = size_t(std::max(fieldLen() - 1, 0));
        const std::string stored(reinterpret_cast<const char*>(bufPtr),
                                 strnlen(reinterpret_cast<const char*>(bufPtr), room));
        *key + stored.c_str();
        return;
    }
    BaseFld::appendBko(key);
}

// ================================================================ RelPtyFld

size_t RelPtyFld::textRoom() const { return size_t(std::max(fieldLen() - 4, 0)); }

// The last four bytes of the field hold the marker. With length 54 the text area is bytes 0 to 49,
// at most 49 characters and a zero, and the marker starts at 50.
size_t RelPtyFld::markerOffset() const { return size_t(std::max(fieldLen() - 4, 0)); }

// A field that shows another field's value takes the answer from that source; a source that is no
// RelPtyFld, or is this field itself, counts as a lookup.
bool RelPtyFld::isLookup() {
    if (useLookupSrc()) {
        RelPtyFld* src = dynamic_cast<RelPtyFld*>(getLookupSrcFld());
        return src && src != this ? src->isLookup() : true;
    }
    if (!bufPtr || fieldLen() < 4) return true;
    // Only -1 means free text, so a record filled with zeros starts out as a lookup.
    return load<int32_t>(bufPtr + markerOffset()) != -1;
}

void RelPtyFld::isLookup(bool lookup) {
    if (bufPtr && fieldLen() >= 4) store(bufPtr + markerOffset(), int32_t(lookup ? 0 : -1));
}

int32_t RelPtyFld::isLookupVal() const {
    if (!bufPtr || fieldLen() < 4) return 0;
    return load<int32_t>(bufPtr + markerOffset());
}

void RelPtyFld::setStr(const char* text, int length, bool trim) {
    if (!bufPtr) {
        AlphaFld::setStr(text, length, trim);
        return;
    }
    // AlphaFld::setStr fills with zeros to the end of the field, marker included, which would turn
    // free text into a lookup. The state is therefore read before the write and put back after it.
    const bool lookup = isLookup();
    const int room = std::max(fieldLen() - 5, 0);
    AlphaFld::setStr(text, std::min(length, room), trim);
    isLookup(lookup);
}

void RelPtyFld::cvtFromStr(const char* text) {
    if (!CT_CHECK(text, "_newValue")) return;
    // Five bytes are taken off: four for the marker and one for the ending zero. A field with
    // neither record bytes nor definition takes 50 characters.
    const size_t room = bufPtr || fldDef ? size_t(std::max(fieldLen() - 5, 0)) : 50;
    const size_t n = strnlen(text, room);
    setStr(text, int(n), true);
}

int RelPtyFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    const size_t room = fldDef ? size_t(std::max(fieldLen() - 5, 0)) : 50;
    if (std::strlen(text) > room) return FV_TOO_LONG;
    // The result is held back so that a line break or, in a lookup, a leading blank is reported
    // before a missing or unlisted value.
    const int alpha = validateAlpha(text);
    if (std::strpbrk(text, "\r\n")) return FV_INVALID_FORMAT;
    const bool lookup = isLookup();
    if (lookup && text[0] == ' ') return FV_INVALID_FORMAT;
    if (alpha != FV_VALID) return alpha;
    if (!lookup) return FV_VALID;
    return lookupResult(text);
}

// Each character is replaced on its own, so the text keeps its length and a carriage return with
// line feed counts as two.
int RelPtyFld::replaceInvalidChars(char* text, char replacement) {
    if (!CT_CHECK(text, "p != NULL")) return 0;
    int count = 0;
    for (char* p = text; *p; ++p) {
        if (*p == '\r' || *p == '\n') {
            *p = replacement;
            ++count;
        }
    }
    return count;
}

int RelPtyFld::replaceInvalidChars(char replacement) {
    if (!bufPtr) return 0;
    int count = 0;
    // The loop ends with the text area, so marker bytes that happen to equal a line break are not
    // touched.
    const size_t room = textRoom();
    for (size_t i = 0; i < room && bufPtr[i]; ++i) {
        if (bufPtr[i] == '\r' || bufPtr[i] == '\n') {
            bufPtr[i] = uint8_t(replacement);
            ++count;
        }
    }
    return count;
}

// ================================================================ code fields

int UserFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    // The signed comparison also refuses every byte above 127, along with control characters, ";"
    // and "|".
    for (const char* p = text; *p; ++p)
        if (belowBlank(*p) || *p == ';' || *p == '|') return FV_INVALID_FORMAT;
    const size_t n = std::strlen(text);
    if (n && (text[0] == ' ' || text[n - 1] == ' ')) return FV_INVALID_FORMAT;
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    return lookupResult(text);
}

int TaskCodeFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    // An empty code that passed the required check is accepted without a lookup.
    if (!*text) return FV_VALID;
    const size_t n = std::strlen(text);
    // The length decides the pattern: "A101" is one capital and three digits, "AB101" two capitals
    // and three digits. Any other length is refused.
    const size_t letters = n == 4 ? 1 : n == 5 ? 2 : 0;
    if (!letters) return FV_INVALID_FORMAT;
    for (size_t i = 0; i < n; ++i) {
        const bool ok = i < letters ? isUpper(text[i]) : isDigit(text[i]);
        if (!ok) return FV_INVALID_FORMAT;
    }
    return lookupResult(text);
}

int LocationFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    // Unlike in UserFld, a blank is refused anywhere in the text, not just at its ends.
    for (const char* p = text; *p; ++p)
        if (static_cast<signed char>(*p) <= ' ') return FV_INVALID_FORMAT;
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    return lookupResult(text);
}

int MacroIdFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    for (const char* p = text; *p; ++p)
        if (!isKeywordChar(static_cast<unsigned char>(*p))) return FV_INVALID_FORMAT;
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    return lookupResult(text);
}

namespace {

// Letters, digits and "_" only.
bool isCodeText(const char* text) {
    // Empty text passes, which leaves the decision on it to the caller's validateAlpha result.
    for (const char* p = text; *p; ++p)
        if (!isLetter(*p) && !isDigit(*p) && *p != '_') return false;
    return true;
}

}  // namespace

int SysLuFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    // The character check comes before this result is returned, so text that is both too long and
    // badly formed gives FV_INVALID_FORMAT.
    const int alpha = validateAlpha(text);
    if (!isCodeText(text)) return FV_INVALID_FORMAT;
    if (alpha != FV_VALID) return alpha;
    return lookupResult(text);
}

int CalRefFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    const int alpha = validateAlpha(text);
    if (!isCodeText(text)) return FV_INVALID_FORMAT;
    if (alpha != FV_VALID) return alpha;
    return lookupResult(text);
}

int EmailTemplateFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    // "0" is accepted without a matching lookup record, but must still pass validateAlpha.
    if (std::strcmp(text, "0") == 0) return FV_VALID;
    return lookupResult(text);
}

int AopIdFld::validate(const char* text) {
    const int alpha = validateAlpha(text);
    if (alpha != FV_VALID) return alpha;
    return isShortFileName(text) ? FV_VALID : FV_INVALID_FORMAT;
}

// ================================================================ MemoFld

MemoFld::MemoFld(const FldDefObj* def, const FldBinding& bind) : BaseFld(def) { bindStep(bind); }

MemoFld::MemoFld() : BaseFld(nullptr) {}

MemoFld::~MemoFld() = default;

// The result can be null, as after setStr with null, so callers must test it before reading.
const char* MemoFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    return textPtr_;
}

void MemoFld::setStr(const char* text, bool trim) {
    if (!text) {
        ownBuf_.reset();
        ownSize_ = 0;
        textPtr_ = nullptr;
        return;
    }
    const size_t n = std::strlen(text);
    // The buffer is replaced only when text and zero do not fit. It never shrinks: after 20
    // characters, a text of 5 reuses the same 21 bytes.
    if (!ownBuf_ || ownSize_ < n + 1) {
        // Copied before the old buffer goes: the text may stand in it.
        auto fresh = std::make_unique<char[]>(n + 1);
        std::memcpy(fresh.get(), text, n);
        ownBuf_ = std::move(fresh);
        ownSize_ = n + 1;
    } else {
        // The new text may be a tail of the text already in this buffer, hence the overlapping
        // copy.
        std::memmove(ownBuf_.get(), text, n);
        ownBuf_[n] = '\0';
    }
    if (trim) strTrimRight(ownBuf_.get());
    textPtr_ = ownBuf_.get();
}

void MemoFld::cvtFromStr(const char* text) { setStr(text, true); }

int MemoFld::validate(const char* text) {
    if (!text) return FV_REQUIRED;
    if (fldDef && fldDef->length > 0) {
        size_t count = 0;
        for (const char* p = text; *p; ++p) {
            const unsigned code = static_cast<unsigned char>(*p);
            // Codes 1 to 5 and bytes above 127 are not counted, so the stored text can be longer
            // than the defined length.
            if ((code >= 1 && code <= 5) || code > 127) continue;
            ++count;
        }
        // One is added for the ending zero: length 11 allows ten counted characters.
        if (count + 1 > size_t(fldDef->length)) return FV_TOO_LONG;
    }
    if (fldDef && !checkRequired(text)) return FV_REQUIRED;
    return FV_VALID;
}

bool MemoFld::isEmpty() {
    const char* text = cvtToStr();
    return !text || !*text;
}

void MemoFld::setEmpty() {
    if (emptyBlocked()) return;
    cvtFromStr("");
}

// ================================================================ MemoDefDescFld

void MemoDefDescFld::setStr(const char* text, bool trim) {
    if (!CT_CHECK(text, "_newStr != NULL")) return;
    // A lone blank is a value of its own here and must escape the trimming; cvtToStr shows it as
    // empty text.
    if (std::strcmp(text, " ") == 0)
        MemoFld::setStr(text, false);
    else
        MemoFld::setStr(text, trim);
}

const char* MemoDefDescFld::cvtToStr() {
    if (useLookupSrc()) return lookupSrcStr();
    if (!textPtr_ || std::strcmp(textPtr_, " ") == 0) return "";
    return textPtr_;
}

void MemoDefDescFld::cvtFromStr(const char* text) { setStr(text, true); }

bool MemoDefDescFld::isEmpty() {
    if (useLookupSrc()) return *lookupSrcStr() == '\0';
    return !textPtr_ || std::strcmp(textPtr_, " ") == 0;
}

// ================================================================ TimeSpanFld

void TimeSpanFld::cvtFromStr(const char* text) {
    setStr(text, true);
    // Outside a record there are no sibling fields to fill, and only the text is kept.
    if (!recLink) return;
    DateFld dateA, dateB, dateC;
    TimeFld timeA, timeB, timeC;
    const char* list = text ? text : "";
    // The first call is given the list and yields the start in dateA and timeA. The second passes
    // no list, so it must follow the first; it yields the end in dateC and timeC and overwrites
    // dateB and timeB.
    bool valid = getDateTimeTM(0, &dateA, &timeA, &dateB, &timeB, list);
    if (valid) valid = getDateTimeTM(-1, &dateB, &timeB, &dateC, &timeC);
    // Start and end are cleared together, so a list that fails halfway does not leave a first date
    // without a last one.
    if (!valid) {
        dateA.setEmpty();
        dateC.setEmpty();
        timeA.setEmpty();
        timeC.setEmpty();
    }
    const std::string duration = valid ? std::string(getDateTimeSpanTM(list)) : std::string("0:00:00");

    // The dates go over in their four-digit form, so that no century is lost.
    if (BaseFld* f = recLink->fldByName("First_Date")) f->cvtFromStr(dateA.getDateStr4().c_str());
    // A record without one of these fields is accepted; that part is simply left out.
    if (BaseFld* f = recLink->fldByName("First_Time")) f->copyFromStr(timeA);
    if (BaseFld* f = recLink->fldByName("Last_Date")) f->cvtFromStr(dateC.getDateStr4().c_str());
    if (BaseFld* f = recLink->fldByName("Last_Time")) f->copyFromStr(timeC);
    if (BaseFld* f = recLink->fldByName("Duration")) {
        std::string padded = duration;
        const FldDefObj* def = f->getFldDef();
        const size_t width = def ? size_t(std::clamp(def->length - 1, 0, 32767)) : 0;
        // The duration is filled with blanks to one less than the field length: with length 12,
        // "0:00:00" gets four blanks. A longer one is passed on uncut.
        if (padded.size() < width) padded.append(width - padded.size(), ' ');
        f->cvtFromStr(padded.c_str());
    }
}
