/*
 * Holds the interfaces' destructors and default behaviour. The scrambling pair reads a null text
 * as empty and a negative size as zero.
 */
#include "records/fldlinks.h"

#include <algorithm>
#include <cstring>

#include "records/fldscramble.h"

FldRecord::~FldRecord() = default;
FldLookupFile::~FldLookupFile() = default;
FldLookupOwner::~FldLookupOwner() = default;

FileDefObj* FldLookupOwner::getLUFileDef(int32_t, int32_t) { return nullptr; }
FldParsedExpr::~FldParsedExpr() = default;
FldEvaluator::~FldEvaluator() = default;

const char* FldRecord::asciiToEncrypt(const char* text, int length, int width) {
    const size_t room = size_t(std::max(width, 0));
    const size_t chars = std::min(size_t(std::max(length, 0)), room);
    const std::string stored = scrambleFieldText(text ? text : "", chars);
    // Zero-filling pads short texts. With width 5, length 9 and "ab", two scrambled bytes are
    // followed by four zeros, the last one beyond the width.
    scrambleWork_.assign(room + 1, '\0');
    std::memcpy(scrambleWork_.data(), stored.data(), stored.size());
    return scrambleWork_.c_str();
}

const char* FldRecord::encryptToAscii(const char* stored, int length) {
    scrambleWork_ = unscrambleFieldText(stored ? stored : "", size_t(std::max(length, 0)));
    return scrambleWork_.c_str();
}
