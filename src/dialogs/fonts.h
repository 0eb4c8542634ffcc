// The user's dialog font and the printer profile. A font description is kept
// as one line of the per-user profile "HVI.INI"; PickFontObject reads it, turns
// it into a logical font and asks the installed font system for the face,
// falling back through character sets until the face really comes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/fontsystem.h"

// Where a drawing goes: its resolution and whether it maps one unit to a pixel.
struct DeviceContext {
    int pixelsPerInchY = 96;
    bool textMapping = true;
};

// Reads a value of the profile: (section, key, default) → the value, or the
// default when there is none. The application installs the reader of "HVI.INI".
using ProfileReader =
    std::function<std::string(const std::string& section, const std::string& key, const std::string& def)>;
void setProfileReader(ProfileReader reader);

// The multiply-divide of the system: a × b ÷ c rounded half away from zero;
// -1 when c is 0 or the result does not fit.
int mulDiv(int a, int b, int c);

class PickFontObject {
public:
    static constexpr int kDefaultPickerFlags = 0x101;
    static constexpr int kFixedPitchFlag = 0x4000;

    // Empty section and key: the dialog font's section, key and flags, 8-point
    // "MS Sans Serif". Otherwise the given section, key and flags, with the
    // defaults of SetToDefault.
    explicit PickFontObject(const std::string& section = {}, const std::string& key = {},
                            int pickerFlags = kDefaultPickerFlags, int fontFlags = 0);
    PickFontObject(const PickFontObject& other) = default;
    PickFontObject& operator=(const PickFontObject& other);

    void SetToDefault();
    // True when all eight fields of the profile value were read.
    bool ReadProfile();
    // The profile form of the current values.
    std::string profileValue() const;
    LogFont ToLogFont(const DeviceContext* dc) const;
    std::unique_ptr<FontObject> CreateFont_charSet(const DeviceContext& dc, uint8_t charSet, bool& matched,
                                                   int height = -1) const;
    std::unique_ptr<FontObject> CreateFont(const DeviceContext* dc) const;

    int pickerFlags;
    int fontFlags;
    std::string section;
    std::string key;
    int size = 100;  // tenths of a point
    int bold = 0;
    int underline = 0;
    int italic = 0;
    int colour = 0;        // red | green << 8 | blue << 16
    std::string faceName;  // at most 32 characters
    int extra = 0;         // carried along by the copy operator only
};

// The user's dialog font; the average character width and the character height
// come back grown by 15 %. Null without a font system.
std::unique_ptr<FontObject> CreateDialogFont(int* averageWidth, int* height);
// The dialog font (or a copy of the given description) with the given attributes.
std::unique_ptr<FontObject> CreateAttributedDialogFont(bool bold, bool italic, bool underline,
                                                       const PickFontObject* source = nullptr);

// Seventeen printing settings with fixed defaults, stored in the class
// library's archive under the name "PrinterProfile", schema 1.
class PrinterProfile {
public:
    static constexpr int kCount = 17;
    static constexpr const char* kClassName = "PrinterProfile";
    static constexpr int kSchema = 1;

    PrinterProfile() { reset(); }
    void reset();
    int32_t value(int i) const { return values_[i]; }
    void setValue(int i, int32_t v) { values_[i] = v; }

    // Loads or stores the seventeen values in order, each a 32-bit integer.
    template <class Archive>
    void Serialize(Archive& ar) {
        for (int32_t& v : values_) {
            if (ar.isStoring())
                ar << v;
            else
                ar >> v;
        }
    }

private:
    int32_t values_[kCount];
};
