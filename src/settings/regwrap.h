// A typed setting kept as a value of a registry key (platform/registry.h).
//
// Stored forms: int and DWORD as REG_DWORD of 4 bytes, least significant first; a
// char as REG_DWORD of its 1 byte; a short as REG_DWORD of 2 bytes; a bool as
// REG_SZ "true" or "false" without a terminating zero; text as REG_SZ with its
// terminating zero. Reading, the numbers and bool take the stored bytes whatever
// their type: the first bytes of the value's width, least significant first, where
// data shorter than the width gives 0 for the bytes it lacks. Stored text is taken
// up to its first zero or the end of the data; REG_EXPAND_SZ text has each
// %VARIABLE% replaced by the variable's value.
//
// A key or value that does not exist reads as success carrying the code 2
// (ERROR_FILE_NOT_FOUND) and leaves the value as it was.
#pragma once

#include <cstdint>
#include <string>

#include "files/hvcryptres.h"
#include "platform/registry.h"
#include "platform/winerror.h"
#include "settings/basewrap.h"

namespace regform {

// Writes the value in its stored form: the Windows result of the value write.
uint32_t write(platform::HKEY key, const std::string& name, int value);
uint32_t write(platform::HKEY key, const std::string& name, uint32_t value);
uint32_t write(platform::HKEY key, const std::string& name, char value);
uint32_t write(platform::HKEY key, const std::string& name, short value);
uint32_t write(platform::HKEY key, const std::string& name, bool value);
uint32_t write(platform::HKEY key, const std::string& name, const std::string& value);

// Takes the value from the stored data.
void read(int* value, const unsigned char* data, uint32_t size, uint32_t type);
void read(uint32_t* value, const unsigned char* data, uint32_t size, uint32_t type);
void read(char* value, const unsigned char* data, uint32_t size, uint32_t type);
void read(short* value, const unsigned char* data, uint32_t size, uint32_t type);
void read(bool* value, const unsigned char* data, uint32_t size, uint32_t type);
void read(std::string* value, const unsigned char* data, uint32_t size, uint32_t type);

// A failure carrying the Windows code, its message the format with the value name
// and the code's text.
RVal failure(uint32_t code, const char* format, const std::string& name);

}  // namespace regform

template <class ExtT, class IntT = ExtT, class ValidateT = DV<ExtT>>
class HvRegWrap : public HvBaseWrap<ExtT, IntT, ValidateT> {
public:
    using HvBaseWrap<ExtT, IntT, ValidateT>::operator=;

    // The value name is the wrapper's name.
    HvRegWrap(platform::HKEY root, const std::string& subKey, const std::string& valueName,
              const ExtT& defaultValue)
        : HvBaseWrap<ExtT, IntT, ValidateT>(valueName, defaultValue), root_(root), subKey_(subKey) {}

    RVal write() override {
        platform::HKEY key = nullptr;
        const uint32_t opened =
            platform::regCreateKeyEx(root_, subKey_.c_str(), platform::REG_OPTION_NON_VOLATILE,
                                     platform::KEY_ALL_ACCESS, &key, nullptr);
        ResRegistryKey held(key, __FILE__, __LINE__);
        if (opened != platform::ERROR_SUCCESS)
            return regform::failure(opened, "Unable to save %s.\nRegCreateKeyEx() failed.\nReason: %s",
                                    this->name_);
        const uint32_t written = writeInternal(key, this->value_);
        if (written != platform::ERROR_SUCCESS)
            return regform::failure(written, "Unable to save %s.\nwriteInternal() failed.\nReason: %s",
                                    this->name_);
        return RVal(true);
    }

    RVal read() override {
        platform::HKEY key = nullptr;
        uint32_t err = platform::regOpenKeyEx(root_, subKey_.c_str(), platform::KEY_READ, &key);
        if (err == platform::ERROR_FILE_NOT_FOUND) return RVal(RVal::Success, int32_t(err), nullptr);
        ResRegistryKey held(key, __FILE__, __LINE__);
        if (err != platform::ERROR_SUCCESS)
            return regform::failure(err, "Unable to load %s.\nRegOpenKeyEx() failed.\nReason: %s",
                                    this->name_);
        uint32_t size = 0;
        err = platform::regQueryValueEx(key, this->name_.c_str(), nullptr, nullptr, &size);
        if (err == platform::ERROR_FILE_NOT_FOUND) return RVal(RVal::Success, int32_t(err), nullptr);
        if (err != platform::ERROR_SUCCESS)
            return regform::failure(err, "Unable to load %s.\nRegQueryValueEx() failed.\nReason: %s",
                                    this->name_);
        LocalBufferM<unsigned char> buffer(size);
        if (buffer.data() == nullptr)
            return RVal(RVal::Windows, int32_t(platform::ERROR_NOT_ENOUGH_MEMORY),
                        ("Unable to load " + this->name_ + ".\nReason: Out of memory").c_str());
        uint32_t type = platform::REG_NONE;
        err = platform::regQueryValueEx(key, this->name_.c_str(), &type, buffer.data(), &size);
        if (err != platform::ERROR_SUCCESS)
            return regform::failure(err, "Unable to load %s.\nRegQueryValueEx() failed.\nReason: %s",
                                    this->name_);
        const IntT previous = this->value_;
        readInternal(&this->value_, buffer.data(), size, type);
        RVal verdict = this->validate();
        if (verdict) return RVal(true);
        this->value_ = previous;
        return verdict;
    }

    // The Windows result of the value write.
    uint32_t writeInternal(platform::HKEY key, const IntT& value) {
        return regform::write(key, this->name_, value);
    }
    void readInternal(IntT* value, const unsigned char* data, uint32_t size, uint32_t type) {
        regform::read(value, data, size, type);
    }

    platform::HKEY root() const { return root_; }
    const std::string& subKey() const { return subKey_; }

protected:
    // For a setting whose key is known only after it is made.
    void setKey(platform::HKEY root, const std::string& subKey) {
        root_ = root;
        subKey_ = subKey;
    }

private:
    platform::HKEY root_;
    std::string subKey_;
};
