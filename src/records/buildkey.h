// The key builder each open file object owns: assembles a search key for the
// file's current index, one segment per appended value, in the program form of
// the key (native values, texts zero-padded to their segment). Each append fills
// exactly the next segment, whose length comes from the definition's engine
// segment descriptors; the cursor always moves by the segment length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileDefObj;

class BuildKeyObject {
public:
    BuildKeyObject() = default;
    BuildKeyObject(const BuildKeyObject&) = delete;
    // Takes the other's key bytes, cursor and next segment; keeps its own binding.
    BuildKeyObject& operator=(const BuildKeyObject& other);

    // Binds the builder to a definition and to its owner's current-index member,
    // which is read again at every append.
    void setIndexStruct(FileDefObj* def, const int32_t* currentIndex);
    void reset();

    BuildKeyObject& operator+(const char* text);
    BuildKeyObject& operator+(const std::string& text) { return *this + text.c_str(); }
    BuildKeyObject& operator+(int32_t value);
    BuildKeyObject& operator+(uint32_t value);
    BuildKeyObject& operator+(int16_t value);
    BuildKeyObject& operator+(uint8_t value);
    BuildKeyObject& operator+(char value) { return *this + uint8_t(value); }
    BuildKeyObject& operator+(bool value) { return *this + uint8_t(value ? 1 : 0); }
    BuildKeyObject& operator+(double value);
    // Copies exactly the segment's length of bytes.
    BuildKeyObject& addBuffer(const void* bytes);

    const uint8_t* getKey() const { return buffer_.data(); }
    // Bytes from the start of the key to the cursor.
    int32_t keyLength() const { return int32_t(cursor_); }
    int32_t nextSegment() const { return nextSeg_; }
    size_t bufferSize() const { return buffer_.size(); }

private:
    int32_t currentSegmentLen() const;
    // Writes at the cursor (as much as the buffer holds), then moves the cursor
    // on by the segment length.
    BuildKeyObject& append(const void* bytes, size_t width);

    std::vector<uint8_t> buffer_;
    FileDefObj* def_ = nullptr;
    const int32_t* currentIndex_ = nullptr;
    size_t cursor_ = 0;
    int32_t nextSeg_ = 1;
};
