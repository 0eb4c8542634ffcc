/*
 * Turns a font description into a font from the installed font system, and fills the printer
 * profile with its defaults. A description starts from fixed values, may be overwritten from a
 * comma-separated profile line, becomes a LogFont and then goes to the font system. The profile
 * reader is shared by the whole process behind a mutex; until one is installed, a read gives back
 * the default passed in.
 */
#include "dialogs/fonts.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <mutex>

#include "runtime/trace.h"

namespace {

std::mutex readerMutex;
ProfileReader& profileReader() {
    static ProfileReader reader;
    return reader;
}

std::string readProfile(const std::string& section, const std::string& key, const std::string& def) {
    ProfileReader reader;
    {
        // The reader is copied under the lock and called after its release, so a reader may itself
        // call setProfileReader without deadlock.
        std::lock_guard lock(readerMutex);
        reader = profileReader();
    }
    return reader ? reader(section, key, def) : def;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Position is the only key to these values: value(), setValue() and the archive all go by index,
// so reordering them changes what a stored profile means.
constexpr int32_t kPrinterDefaults[PrinterProfile::kCount] = {1, 4, 1, 1, 0,  1,  0,    1,   1,
                                                              1, 1, 0, 1, 20, 40, 1000, 1000};

}  // namespace

void setProfileReader(ProfileReader reader) {
    std::lock_guard lock(readerMutex);
    profileReader() = std::move(reader);
}

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    long long magnitude = (product < 0 ? -product : product);
    const long long divisor = c < 0 ? -static_cast<long long>(c) : c;
    // Half the divisor is added to the magnitude and the sign put back later: 96 × 80 ÷ 720 gives
    // (7680 + 360) / 720 = 11, and with -80 it gives -11.
    magnitude = (magnitude + divisor / 2) / divisor;
    const bool negative = (product < 0) != (c < 0);
    const long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX || result < INT_MIN) return -1;
    return static_cast<int>(result);
}

PickFontObject::PickFontObject(const std::string& section_, const std::string& key_, int pickerFlags_,
                               int fontFlags_)
    : pickerFlags(pickerFlags_), fontFlags(fontFlags_), section(section_), key(key_) {
    if (section_.empty() && key_.empty()) {
        section = "RORER Options";
        key = "DialogFont";
        pickerFlags = kDefaultPickerFlags;
        fontFlags = 0;
        // SetToDefault must run first, since it would overwrite the size and face set below with
        // 100 and "Arial".
        SetToDefault();
        size = 80;
        faceName = "MS Sans Serif";
    } else {
        SetToDefault();
    }
}

// Copies field by field, so a new member must be added here by hand, while the defaulted copy
// constructor picks it up by itself.
PickFontObject& PickFontObject::operator=(const PickFontObject& other) {
    pickerFlags = other.pickerFlags;
    fontFlags = other.fontFlags;
    section = other.section;
    key = other.key;
    size = other.size;
    bold = other.bold;
    underline = other.underline;
    italic = other.italic;
    colour = other.colour;
    extra = other.extra;
    faceName = other.faceName;
    return *this;
}

void PickFontObject::SetToDefault() {
    size = 100;
    bold = underline = italic = 0;
    colour = 0;
    extra = 0;
    faceName = "Arial";
}

std::string PickFontObject::profileValue() const {
    char text[200];
    // The untouched dialog font gives "80,0,0,0,0,0,0,MS Sans Serif"; ReadProfile parses the same
    // order.
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%s", size, bold, underline, italic, colour & 0xFF,
                  (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, faceName.c_str());
    return text;
}

bool PickFontObject::ReadProfile() {
    HV_TRACE("PickFontObject::ReadProfile");
    // The current values serve as the default, so a missing entry parses back to what the object
    // already holds.
    std::string value = readProfile(section, key, profileValue());
    if (value.size() > 160) value.resize(160);  // the profile is read into 161 characters
    int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    char face[33] = {};
    // A value that stops short still changes the object: numbers read so far are stored, later
    // ones stay, and the face becomes empty. The width 32 leaves room for the terminator in face.
    const int fields = std::sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d,%d,%32[^,]", &size, &bold, &underline,
                                   &italic, &red, &green, &blue, face);
    faceName = face;
    colour = (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
    return fields == 8;
}

LogFont PickFontObject::ToLogFont(const DeviceContext* dc) const {
    LogFont f;
    if (dc && !dc->textMapping) {
        // Tenths of a point become thousandths of an inch, cut toward zero: size 100 gives 10000 /
        // -72 = -138.
        f.height = size * 100 / -72;
    } else {
        const int dpi = dc ? dc->pixelsPerInchY : (fontSystem() ? fontSystem()->displayPixelsPerInchY() : 96);
        // 720 is the number of tenths of a point in an inch: size 80 at 96 pixels per inch gives
        // -11.
        f.height = -mulDiv(dpi, size, 720);
    }
    f.weight = bold ? 700 : 400;
    f.italic = uint8_t(italic & 0xFF);
    f.underline = uint8_t(underline & 0xFF);
    f.faceName = faceName.substr(0, 32);
    return f;
}

std::unique_ptr<FontObject> PickFontObject::CreateFont_charSet(const DeviceContext& dc, uint8_t charSet,
                                                               bool& matched, int height) const {
    matched = false;
    LogFont f = ToLogFont(&dc);
    f.charSet = charSet;
    if (fontFlags & kFixedPitchFlag) f.pitchAndFamily |= FIXED_PITCH;
    // A height of -1 means "keep the height from the description", so that one value cannot be
    // requested.
    if (height != -1) f.height = height;
    FontSystem* fonts = fontSystem();
    std::unique_ptr<FontObject> font = fonts ? fonts->createFont(f) : nullptr;
    if (!font) return nullptr;
    // A font system may substitute another face, so the face really delivered is compared with the
    // one requested, ignoring case.
    matched = equalNoCase(font->realFace().substr(0, 256), f.faceName);
    return font;
}

std::unique_ptr<FontObject> PickFontObject::CreateFont(const DeviceContext* dc) const {
    HV_TRACE("PickFontObject::CreateFont");
    if (dc) {
        for (uint8_t charSet : {uint8_t(0), uint8_t(255), uint8_t(2), uint8_t(1)}) {
            bool matched = false;
            std::unique_ptr<FontObject> font = CreateFont_charSet(*dc, charSet, matched);
            if (font && matched) return font;
        }
        // No character set brought the requested face, so the last one is asked for again and its
        // font accepted whatever its face.
        bool matched = false;
        return CreateFont_charSet(*dc, 1, matched);
    }
    LogFont f = ToLogFont(nullptr);
    if (fontFlags & kFixedPitchFlag) f.pitchAndFamily |= FIXED_PITCH;
    FontSystem* fonts = fontSystem();
    return fonts ? fonts->createFont(f) : nullptr;
}

std::unique_ptr<FontObject> CreateDialogFont(int* averageWidth, int* height) {
    HV_TRACE("CreateDialogFont");
    std::unique_ptr<FontObject> font;
    {
        PickFontObject description;
        description.ReadProfile();
        font = description.CreateFont(nullptr);
    }
    if (!font) return nullptr;
    // With an average width of 6 the caller gets 690 / 100 rounded, 7. Without a font the function
    // has already returned and both outputs are untouched.
    if (averageWidth) *averageWidth = mulDiv(font->averageCharWidth(), 115, 100);
    if (height) *height = mulDiv(font->charHeight(), 115, 100);
    return font;
}

std::unique_ptr<FontObject> CreateAttributedDialogFont(bool bold, bool italic, bool underline,
                                                       const PickFontObject* source) {
    HV_TRACE("CreateAttributedDialogFont");
    PickFontObject description;
    if (source)
        description = *source;
    else
        description.ReadProfile();
    // Set after the profile is read, because ReadProfile writes the same three fields.
    description.bold = bold;
    description.underline = underline;
    description.italic = italic;
    return description.CreateFont(nullptr);
}

void PrinterProfile::reset() {
    for (int i = 0; i < kCount; ++i) values_[i] = kPrinterDefaults[i];
}
