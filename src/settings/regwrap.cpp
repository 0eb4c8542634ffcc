/*
 * Turns settings values into the bytes of a registry value and back, and words the failure
 * messages. On the writing side each overload builds a byte string for its type, and one helper
 * makes the registry call and returns its Windows code as it is. The reading side works on a
 * buffer the caller has already filled and reports no errors: short or odd data still gives a
 * value. HvRegWrap reaches these overloads through the type it holds and validates after the read,
 * so range checks belong there.
 */
#include "settings/regwrap.h"

#include <cstdio>

#include "platform/process.h"
#include "runtime/errtext.h"

namespace regform {

namespace {

// Exactly the bytes given are stored, so a terminating zero has to be in the string already.
uint32_t setValue(platform::HKEY key, const std::string& name, uint32_t type, const std::string& bytes) {
    return platform::regSetValueEx(key, name.c_str(), type,
                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                   uint32_t(bytes.size()));
}

// The width's bytes, least significant first.
std::string littleEndian(uint32_t value, int width) {
    std::string bytes;
    // With width 4, 300 (0x012C) becomes the bytes 2C 01 00 00.
    for (int i = 0; i < width; ++i) bytes += char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The first bytes of the width, least significant first; bytes the data lacks are 0.
uint32_t fromLittleEndian(const unsigned char* data, uint32_t size, uint32_t width) {
    uint32_t value = 0;
    // Testing the size as well as the width keeps the loop inside the buffer; a size of 0 gives 0.
    for (uint32_t i = 0; i < width && i < size; ++i) value |= uint32_t(data[i]) << (8 * i);
    return value;
}

// Stored text: up to its first zero or the end of the data.
std::string storedText(const unsigned char* data, uint32_t size) {
    uint32_t n = 0;
    while (n < size && data[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

uint32_t write(platform::HKEY key, const std::string& name, int value) {
    // The cast keeps the bit pattern: -1 is stored as FF FF FF FF and reads back as -1.
    return setValue(key, name, platform::REG_DWORD, littleEndian(uint32_t(value), 4));
}

uint32_t write(platform::HKEY key, const std::string& name, uint32_t value) {
    return setValue(key, name, platform::REG_DWORD, littleEndian(value, 4));
}

uint32_t write(platform::HKEY key, const std::string& name, char value) {
    return setValue(key, name, platform::REG_DWORD, std::string(1, value));
}

uint32_t write(platform::HKEY key, const std::string& name, short value) {
    return setValue(key, name, platform::REG_DWORD, littleEndian(uint16_t(value), 2));
}

uint32_t write(platform::HKEY key, const std::string& name, bool value) {
    return setValue(key, name, platform::REG_SZ, value ? "true" : "false");
}

uint32_t write(platform::HKEY key, const std::string& name, const std::string& value) {
    // A zero inside the text is stored too, but reading stops at it.
    return setValue(key, name, platform::REG_SZ, value + '\0');
}

void read(int* value, const unsigned char* data, uint32_t size, uint32_t) {
    *value = int(fromLittleEndian(data, size, 4));
}

void read(uint32_t* value, const unsigned char* data, uint32_t size, uint32_t) {
    *value = fromLittleEndian(data, size, 4);
}

void read(char* value, const unsigned char* data, uint32_t size, uint32_t) {
    *value = char(fromLittleEndian(data, size, 1));
}

void read(short* value, const unsigned char* data, uint32_t size, uint32_t) {
    *value = short(fromLittleEndian(data, size, 2));
}

void read(bool* value, const unsigned char* data, uint32_t size, uint32_t) {
    const std::string text = storedText(data, size);
    // The length test comes first, so "true " and "1" are false and the loop never indexes past
    // the text.
    bool same = text.size() == 4;
    for (size_t i = 0; same && i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        same = c == "true"[i];
    }
    *value = same;
}

void read(std::string* value, const unsigned char* data, uint32_t size, uint32_t type) {
    const std::string text = storedText(data, size);
    *value = type == platform::REG_EXPAND_SZ ? platform::expandEnvironmentStrings(text) : text;
}

RVal failure(uint32_t code, const char* format, const std::string& name) {
    const std::string reason = getErrorString(code, false);
    // The first call only measures. The format must take exactly two strings, the name and then
    // the reason.
    const int n = std::snprintf(nullptr, 0, format, name.c_str(), reason.c_str());
    std::string message(size_t(n > 0 ? n : 0), '\0');
    // The extra byte is for the terminating zero, which lands on the string's own terminator.
    std::snprintf(message.data(), message.size() + 1, format, name.c_str(), reason.c_str());
    return RVal(RVal::Windows, int32_t(code), message.c_str());
}

}  // namespace regform
