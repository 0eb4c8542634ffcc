// Fonts as the suite describes them, and the toolkit's font system that makes
// real fonts from those descriptions. The toolkit installs its font system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A logical font, as the suite describes fonts.
struct LogFont {
    int32_t height = 0;  // negative: character height in pixels; positive: cell height
    int32_t width = 0;
    int32_t escapement = 0;  // tenths of a degree
    int32_t orientation = 0;
    int32_t weight = 0;  // 400 normal, 700 bold
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;  // 0 ANSI, 1 default, 2 symbol, 255 OEM
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;  // bit 0x01: fixed pitch
    std::string faceName;

    friend bool operator==(const LogFont&, const LogFont&) = default;
};

constexpr uint8_t FIXED_PITCH = 1;

// A created font.
class FontObject {
public:
    virtual ~FontObject() = default;
    virtual const LogFont& logFont() const = 0;
    // The face the system really gave.
    virtual std::string realFace() const = 0;
    virtual int averageCharWidth() const = 0;  // pixels
    virtual int charHeight() const = 0;        // pixels
};

// The toolkit's fonts. Without one installed no font can be created.
class FontSystem {
public:
    virtual ~FontSystem() = default;
    // Null when the font cannot be created.
    virtual std::unique_ptr<FontObject> createFont(const LogFont& font) = 0;
    virtual int displayPixelsPerInchY() = 0;
};
void setFontSystem(FontSystem* fonts);
FontSystem* fontSystem();
