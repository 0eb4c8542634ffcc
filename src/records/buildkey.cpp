/*
 * Builds a key in a zeroed buffer as long as the definition's extended index size. The typed
 * operators and addBuffer all end in append, which steps the cursor and the segment number
 * together. setIndexStruct comes first, as an unbound builder has an empty buffer and zero-length
 * segments. Call reset between keys, because short values count on the bytes after them still
 * being zero.
 */
#include "records/buildkey.h"

#include <algorithm>
#include <cstring>

#include "records/filedef.h"
#include "runtime/trace.h"

void BuildKeyObject::setIndexStruct(FileDefObj* def, const int32_t* currentIndex) {
    HV_TRACE("BuildKeyObject::setIndexStruct");
    def_ = def;
    currentIndex_ = currentIndex;
    buffer_.assign(def ? def->getIfil().idxExtSize : 0, 0);
    cursor_ = 0;
    nextSeg_ = 1;
}

void BuildKeyObject::reset() {
    cursor_ = 0;
    std::fill(buffer_.begin(), buffer_.end(), uint8_t(0));
    nextSeg_ = 1;
}

BuildKeyObject& BuildKeyObject::operator=(const BuildKeyObject& other) {
    if (this == &other) return *this;
    buffer_ = other.buffer_;
    cursor_ = other.cursor_;
    nextSeg_ = other.nextSeg_;
    return *this;
}

int32_t BuildKeyObject::currentSegmentLen() const {
    if (!def_ || !currentIndex_) return 0;
    // A negative length must not reach append, where the cast to size_t would make it huge.
    return std::max(def_->segmentLen(*currentIndex_, nextSeg_), 0);
}

BuildKeyObject& BuildKeyObject::append(const void* bytes, size_t width) {
    const size_t segLen = size_t(currentSegmentLen());
    if (cursor_ < buffer_.size())
        std::memcpy(buffer_.data() + cursor_, bytes, std::min(width, buffer_.size() - cursor_));
    // The copy stops at the buffer's end, and so does the cursor: at 8 of 10 bytes, a 4-byte value
    // writes 2 and leaves the cursor at 10.
    cursor_ = std::min(cursor_ + segLen, buffer_.size());
    ++nextSeg_;
    return *this;
}

BuildKeyObject& BuildKeyObject::operator+(const char* text) {
    const int32_t segLen = currentSegmentLen();
    // At most L - 1 characters and a zero byte; the rest keeps the zeros of reset.
    std::string bytes;
    if (segLen > 0) {
        // In a segment of 5, "ABCDEFG" becomes "ABCD" and a zero byte; a null text gives just the
        // zero byte.
        const size_t n = text ? strnlen(text, size_t(segLen - 1)) : 0;
        bytes.assign(text ? text : "", n);
        bytes.push_back('\0');
    }
    return append(bytes.data(), bytes.size());
}

BuildKeyObject& BuildKeyObject::operator+(int32_t value) { return append(&value, 4); }
BuildKeyObject& BuildKeyObject::operator+(uint32_t value) { return append(&value, 4); }
BuildKeyObject& BuildKeyObject::operator+(int16_t value) { return append(&value, 2); }
BuildKeyObject& BuildKeyObject::operator+(uint8_t value) { return append(&value, 1); }
BuildKeyObject& BuildKeyObject::operator+(double value) { return append(&value, 8); }

BuildKeyObject& BuildKeyObject::addBuffer(const void* bytes) {
    const size_t segLen = size_t(currentSegmentLen());
    // A null source writes nothing but still steps over its segment, so later values land in their
    // own places.
    if (!bytes) return append("", 0);
    return append(bytes, segLen);
}
