// A typed setting kept as a key of an INI file. The file "HVI.INI" is the suite's
// profile in the user's folder; any other name is taken from the data folder.
//
// Every value is the key's text. Numbers are written in decimal, with a sign when
// negative, and read by the run-time library's atoi rule, then cut to the type's
// width: a DWORD is written as its 32 bits read as signed (4294967295 as -1), a char
// as its code read as signed (A as 65, the byte 255 as -1). A bool is "true" or
// "false" and reads true only from "true" in any letter case. Text is read up to 255
// characters. A key that is missing or empty leaves the value as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winerror.h"
#include "runtime/syshelp.h"
#include "settings/basewrap.h"

namespace iniform {

// The run-time library's atoi: leading white space, an optional sign, the digits
// up to the first other character; no digits give 0, and a number beyond the
// range of int gives the nearest end of it.
int atoiRule(const char* text);

std::string toText(int value);
std::string toText(uint32_t value);
std::string toText(char value);
std::string toText(short value);
std::string toText(bool value);
std::string toText(const std::string& value);

void fromText(const std::string& text, int* value);
void fromText(const std::string& text, uint32_t* value);
void fromText(const std::string& text, char* value);
void fromText(const std::string& text, short* value);
void fromText(const std::string& text, bool* value);
void fromText(const std::string& text, std::string* value);

}  // namespace iniform

template <class ExtT, class IntT = ExtT, class ValidateT = DV<ExtT>>
class HvIniWrap : public HvBaseWrap<ExtT, IntT, ValidateT> {
public:
    using HvBaseWrap<ExtT, IntT, ValidateT>::operator=;

    // The key is the wrapper's name.
    HvIniWrap(const std::string& section, const std::string& key, const ExtT& defaultValue,
              const std::string& file)
        : HvBaseWrap<ExtT, IntT, ValidateT>(key, defaultValue), file_(file), section_(section) {}

    RVal write() override {
        RVal result = writeInternal(this->value_);
        if (result) return RVal(true);
        result.prependMsg("Unable to save " + this->name_ + ".\nwriteInternal() failed.\nReason: ");
        return result;
    }

    // A value that the validator refuses is not taken: the previous one is put
    // back and the validator's failure is the answer.
    RVal read() override {
        const IntT previous = this->value_;
        readInternal(&this->value_);
        RVal verdict = this->validate();
        if (verdict) return RVal(true);
        this->value_ = previous;
        return verdict;
    }

    // Writes the value's text (and flushes the file): success, or a failure
    // carrying the Windows code of the failed write.
    RVal writeInternal(const IntT& value) {
        const std::string text = iniform::toText(value);
        if (hvWriteProfile(section_.c_str(), this->name_.c_str(), text.c_str(), file_.c_str()) != 0)
            return RVal(true);
        return RVal(RVal::Windows, int32_t(platform::getLastError()), nullptr);
    }

    void readInternal(IntT* value) {
        char buffer[256];
        const uint32_t count =
            hvGetProfile(section_.c_str(), this->name_.c_str(), "", buffer, sizeof buffer, file_.c_str());
        if (count == 0) return;
        iniform::fromText(std::string(buffer, count), value);
    }

    const std::string& file() const { return file_; }
    const std::string& section() const { return section_; }

private:
    std::string file_;
    std::string section_;
};
