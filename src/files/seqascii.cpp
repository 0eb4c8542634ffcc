/*
 * Reads text a line at a time through a 1024-byte block buffer, splits a line into comma-separated
 * values, and appends lines at the end of the file. The record buffer holds the current line and
 * is shared: readLine fills it, setLine replaces it, and writeLine and getNextValue work from it.
 * Call readLine before getNextValue, as it sets the value position back to the start.
 */
#include "files/seqascii.h"

#include <cstring>
#include <memory>

#include "runtime/trace.h"

SeqAsciiFileObj::SeqAsciiFileObj(const std::string& fileName, int32_t lineWidth, int32_t openFlags)
    : MainFileObj(fileName, openFlags),
      // Room for one character and the terminator at least, so reading always
      // moves on.
      lineWidth_(lineWidth < 2 ? 2 : lineWidth),
      readBuffer_(kBlock),
      valueBuffer_(static_cast<size_t>(lineWidth_) + 1) {
    HV_TRACE("SeqAsciiFileObj::SeqAsciiFileObj");
    setRecordObject(std::make_unique<SeqAsciiRecObj>(lineWidth_));
    if (isOpen()) moreData_ = fileSize() > 0;
}

const char* SeqAsciiFileObj::line() const { return recordObject()->buffer(); }

void SeqAsciiFileObj::setLine(const std::string& text) {
    char* out = recordObject()->buffer();
    const size_t n = std::min(text.size(), static_cast<size_t>(lineWidth_ - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool SeqAsciiFileObj::readLine() {
    HV_TRACE("SeqAsciiFileObj::readLine");
    char* out = recordObject()->buffer();
    int32_t stored = 0;
    while (stored < lineWidth_ - 1) {
        if (readPos_ >= filled_) {
            // A block that came back short was the last one, so no further read is tried. Both
            // positions start at kBlock, which makes the first call read a block.
            if (filled_ < kBlock) {
                moreData_ = false;
                break;
            }
            filled_ = static_cast<int32_t>(hvRead(readBuffer_.data(), kBlock));
            readPos_ = 0;
            if (filled_ == 0) {
                moreData_ = false;
                break;
            }
        }
        const char c = readBuffer_[static_cast<size_t>(readPos_++)];
        if (c == '\n') break;
        if (c == '\r') continue;
        out[stored++] = c;
    }
    out[stored] = '\0';
    valuePos_ = 0;
    return moreData_ || stored > 0;
}

void SeqAsciiFileObj::writeLine() {
    HV_TRACE("SeqAsciiFileObj::writeLine");
    const char* text = recordObject()->buffer();
    hvSeekEx(0, FILE_END);
    hvWrite(text, strnlen(text, static_cast<size_t>(lineWidth_)));
    hvWrite("\r\n", 2);
}

void SeqAsciiFileObj::gotoBeginning() {
    HV_TRACE("SeqAsciiFileObj::gotoBeginning");
    filled_ = kBlock;
    readPos_ = kBlock;
    moreData_ = fileSize() > 0;
    hvSeekEx(0, FILE_BEGIN);
}

// The value is copied to valueBuffer_, which the next call overwrites. For "a,b",c the first call
// gives a,b and steps over the closing quote and the comma, the second gives c and the third null.
// In a,,b the middle value is an empty text.
const char* SeqAsciiFileObj::getNextValue() {
    const char* text = recordObject()->buffer();
    const size_t length = strnlen(text, static_cast<size_t>(lineWidth_));
    size_t pos = static_cast<size_t>(valuePos_);
    if (pos >= length) return nullptr;
    char ending = ',';
    const bool quoted = text[pos] == '"';
    if (quoted) {
        ending = '"';
        ++pos;
    }
    size_t n = 0;
    while (pos < length && text[pos] != ending && text[pos] != '\r') valueBuffer_[n++] = text[pos++];
    valueBuffer_[n] = '\0';
    if (pos < length && text[pos] == ending) ++pos;
    // After a closing quote comes the comma that ends the value.
    if (quoted && pos < length && text[pos] != '\r') ++pos;
    if (pos < length && text[pos] == '\n') ++pos;
    valuePos_ = static_cast<int32_t>(pos);
    return valueBuffer_.data();
}
