/*
 * Renders record-field symbols as HTML fragments for the template tag that names them. An
 * outputByTag method typically has parseHTMLTag collect the tag's options in a map, reads them
 * through getFormatSpec with its own defaults, then fetches the value and formats it. Symbols that
 * point to a record in another file also call lookupRecord to position that file, read the wanted
 * columns at once and join them with catOutput. Values stay raw until the last step, where
 * HviTextToHtml treats shown text and htmlAttrSafe treats names and paths placed in attributes.
 */
#include "expressions/symoutput.h"

#include <cstdio>
#include <string_view>

#include "expressions/ctsymbol.h"
#include "expressions/exprtypes.h"
#include "files/hvfileutil.h"
#include "files/htmlhelpconv.h"
#include "platform/paths.h"
#include "records/basefld.h"
#include "records/dateflds.h"
#include "records/fldlinks.h"
#include "records/timespan.h"
#include "runtime/fmt.h"

namespace {

// Works on the ASCII range alone and ignores the locale, so bytes of 128 and above pass through
// unchanged.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Option names go through this both when addOptions stores them and when getFormatSpec looks them
// up; folding on one side only would make every lookup of a lower-case name miss.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Folds only the first head.size() characters, so a long text is not copied whole for the test.
bool startsWithNoCase(std::string_view text, std::string_view head) {
    return text.size() >= head.size() && upper(text.substr(0, head.size())) == upper(head);
}

// Options of one attribute value: "name=value|name=value"; the value is what
// stands between the first and the second "=".
void addOptions(const std::string& value, FormatOptions& options) {
    size_t start = 0;
    // The "<=" gives an empty value one harmless pass. After the last option bar equals the size,
    // so start becomes size + 1 and the loop ends.
    while (start <= value.size()) {
        size_t bar = value.find('|', start);
        if (bar == std::string::npos) bar = value.size();
        // The view points into value, which stays unchanged during the loop; upper() makes the
        // copies that are stored.
        const std::string_view option(value.data() + start, bar - start);
        const size_t eq = option.find('=');
        // Without "=" eq is npos and the whole option is the name with an empty text, which a
        // yes/no option reads as on: "percent" alone equals "percent=yes".
        const std::string_view name = option.substr(0, eq);
        std::string_view text;
        if (eq != std::string_view::npos) {
            text = option.substr(eq + 1);
            // Cuts at a second "=", so "a=b=c" stores A with the value B.
            text = text.substr(0, text.find('='));
        }
        // Assigning overwrites an earlier entry, so in "cents=no|cents=yes" the last one counts.
        // An option without a name, as between two bars, is dropped. Blanks are not trimmed and
        // become part of the key.
        if (!name.empty()) options[upper(name)] = upper(text);
        start = bar + 1;
    }
}

// Strips blanks only, not tabs. A text of nothing but blanks becomes empty, so catOutput leaves
// the part out instead of printing a gap.
std::string trimLeadingBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The argument's type selects the getValue overload: a string here, a double in numberValue. The
// result starts out empty, so that is what remains if getValue stores nothing.
std::string textValue(Symbol& symbol) {
    std::string text;
    symbol.getValue(text);
    return text;
}

// Starts at 0, so a symbol that stores nothing counts as zero, which the blankIfZero option and
// the date placeholder test for.
double numberValue(Symbol& symbol) {
    double number = 0;
    symbol.getValue(number);
    return number;
}

// A number with no decimals, no separators and no currency symbol.
std::string plainNumber(double number) { return fmt(number, 0, false, false); }

// The record of the symbol field's lookup file, positioned on the record the
// field names; null when it cannot be positioned.
FldLookupFile* lookupRecord(CtSymbol& symbol) {
    // The order matters: each test runs only if the one before it succeeded, so the parents are
    // traversed before the lookup is sought, and the field is known to exist when the next line
    // uses it. The caller gets the field's own file and must not delete it.
    if (!symbol.getField() || !symbol.traverseParents() || !symbol.seekLookup(nullptr)) return nullptr;
    return symbol.getField()->getFilePtr();
}

// Passes a null file on as a null field, so callers need no check of their own after a failed
// lookup.
BaseFld* lookupField(FldLookupFile* file, const char* name) { return file ? file->getRecFld(name) : nullptr; }

// A missing file, field or text ends as an empty string, which catOutput skips. The text is copied
// at once, so no pointer into the field is kept.
std::string lookupText(FldLookupFile* file, const char* name) {
    BaseFld* field = lookupField(file, name);
    const char* text = field ? field->cvtToStr() : nullptr;
    return text ? text : "";
}

// Keeps absent and zero apart: a missing field gives an empty text and vanishes from the output,
// while a stored 0 is shown as "0".
std::string lookupNumber(FldLookupFile* file, const char* name) {
    BaseFld* field = lookupField(file, name);
    return field ? plainNumber(field->cvtToDouble()) : std::string();
}

// The part of a dial or e-mail link that names the record: its client id or,
// in a contact's record, its key.
std::string recordIdPart(CtSymbol& symbol) {
    SymbolTable* table = symbol.getTable();
    if (!table) return {};
    // client_id is tried first and wins in a table that has both fields. The trailing "&" lets the
    // caller append its next parameter directly; with neither field the part is empty and the
    // query starts with that parameter.
    if (table->find(std::string_view("client_id"))) return "idfld=client_id&";
    if (table->find(std::string_view("rp_key"))) return "idfld=rp_key&";
    return {};
}

// Does two jobs for its callers: it fills their options map, from which they read noLink
// afterwards, and returns the value already converted to HTML.
std::string hyperlinkedText(const HtmlTag* tag, const char* kinds, CtSymbol& symbol, FormatOptions& options) {
    parseHTMLTag(tag, kinds, symbol.getName(), options);
    return HviTextToHtml(textValue(symbol), 0);
}

// The image element of a file or a picture; pictures close it XML-style.
std::string imageElement(const std::string& source, const std::string& alt, int width, int height,
                         bool closed) {
    // Only source is escaped here. The alt text is inserted as it stands, so the caller must pass
    // one already converted, as fileOutput does.
    std::string out = "<img src=\"" + htmlAttrSafe(source) + "\"";
    // -1 means that no size was given; a width of 0 is still written as width="0".
    if (width != -1) out += " width=\"" + std::to_string(width) + "\"";
    if (height != -1) out += " height=\"" + std::to_string(height) + "\"";
    out += " alt=\"" + alt + "\"";
    out += closed ? "/>" : ">";
    return out;
}

// The output of a file name or a picture.
std::string fileOutput(CtSymbol& symbol, const HtmlTag* tag, bool picture) {
    FormatOptions options;
    // Later kinds override earlier ones: fileFormat beats hyperlinkFormat, and for pictures
    // bmpFormat beats both.
    parseHTMLTag(tag, picture ? "hyperlink|file|bmp" : "hyperlink|file", symbol.getName(), options);
    const bool noLink = getFormatSpec(options, "noLink", false);
    const bool fullPath = getFormatSpec(options, "fullPath", false);
    const bool noShowImage = getFormatSpec(options, "noShowImage", false);
    const int width = getFormatSpec(options, "width", -1);
    const int height = getFormatSpec(options, "height", -1);

    const std::string value = textValue(symbol);
    // The file as this machine names it: absolute, with the case the disk has.
    std::string path;
    // An empty value must not reach prependCWD, which works on a file name; path then simply stays
    // empty.
    if (!value.empty()) {
        const std::string absolute = prependCWD(value);
        path = platform::resolve(absolute).path;
        // When resolve finds no path, the name is only converted to its native form, so there is
        // still something to show.
        if (path.empty()) path = platform::toNative(absolute);
    }
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
    // kept. With one, "/data/scan.jpg" gives "scan.jpg".
    const std::string shown = fullPath ? path : path.substr(path.find_last_of('/') + 1);
    std::string out = HviTextToHtml(shown, 0);

    if (!noShowImage) {
        static const char* const kImageExtensions[] = {".wmf", ".emf", ".png", ".xbm",
                                                       ".gif", ".jpg", ".bmp"};
        // A picture symbol is shown as an image whatever its extension; a file symbol must match
        // the list, with upper-case extensions lowered first.
        bool image = picture;
        if (!image) {
            const std::string ext = lower(extension(shown));
            for (const char* known : kImageExtensions) image = image || ext == known;
        }
        // The text built so far becomes the alt text and is replaced by the image element, which
        // the link below then encloses.
        if (image) out = imageElement(path, out, width, height, picture);
    }
    if (noLink) return out;
    // The link carries the field's name, not the path, so the path appears only in the shown text
    // or the image source.
    return "<a href=\"hvi:@launch?field=" + htmlAttrSafe(symbol.getName()) + "\">" + out + "</a>";
}

// Indexed by DateFld::dayOfWeek, with 0 for Sunday; the short names below must keep the same
// order.
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

// ---- options

void parseHTMLTag(const HtmlTag* tag, const std::string& kinds, const std::string& symbolName,
                  FormatOptions& options) {
    // Cleared even when there is no tag, so a map used before cannot leak old options and every
    // lookup falls back to its default.
    options.clear();
    if (!tag) return;
    size_t start = 0;
    while (start <= kinds.size()) {
        size_t bar = kinds.find('|', start);
        if (bar == std::string::npos) bar = kinds.size();
        std::string value;
        // Kinds are read in the order listed and share one map, so the most specific kind belongs
        // last: "number|short" lets shortFormat override numberFormat.
        if (tag->getAttr(kinds.substr(start, bar - start) + "Format", value)) addOptions(value, options);
        start = bar + 1;
    }
    std::string value;
    if (tag->getAttr("#" + symbolName + "#Format", value)) addOptions(value, options);
}

bool getFormatSpec(const FormatOptions& options, const char* name, bool defaultOn) {
    const auto it = options.find(upper(name));
    if (it == options.end()) return defaultOn;
    const std::string& value = it->second;
    // Stored values are already upper-cased, so comparing with the upper-case spellings covers any
    // case in the template.
    if (value == "NO" || value == "FALSE" || value == "0") return false;
    if (value == "YES" || value == "TRUE" || value == "1" || value.empty()) return true;
    return defaultOn;
}

double getFormatSpec(const FormatOptions& options, const char* name, double defaultNumber) {
    const auto it = options.find(upper(name));
    if (it == options.end()) return defaultNumber;
    // The default serves only an absent option. A present one without a number yields 0, so
    // "width=abc" gives 0 and not the -1 that means unset.
    return exprnum::readNumber(it->second.c_str());
}

int getFormatSpec(const FormatOptions& options, const char* name, int defaultNumber) {
    // The cast selects the double overload; with a plain int this function would call itself
    // without end.
    return exprnum::toInt32(getFormatSpec(options, name, double(defaultNumber)));
}

// The separator is written only before a second or later used part, so "12", "" and "Smith" give
// "12  Smith" with no extra gap for the empty one.
std::string catOutput(const std::vector<OutputPart>& parts) {
    std::string joined;
    bool first = true;
    for (const OutputPart& part : parts) {
        if (!part.on || part.text.empty()) continue;
        if (!first) joined += "  ";
        joined += part.text;
        first = false;
    }
    // Converts the joined text once, so parts must arrive raw; one already converted would be
    // converted again.
    return HviTextToHtml(joined, 0);
}

std::string formatCaseOutput(CtSymbol& symbol, const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "case", symbol.getName(), options);
    const bool id = getFormatSpec(options, "id", true);
    const bool name = getFormatSpec(options, "name", false);
    const bool description = getFormatSpec(options, "description", false);
    const std::string idText = trimLeadingBlanks(textValue(symbol));
    // The lookup is sought only if a column from it is wanted, so the default output, the id
    // alone, costs no record access. If it fails, the id still appears.
    FldLookupFile* lookup = name || description ? lookupRecord(symbol) : nullptr;
    return catOutput({{id, idText},
                      {name, lookupText(name ? lookup : nullptr, "name")},
                      {description, lookupText(description ? lookup : nullptr, "desc")}});
}

std::string formatNumberOutput(const HtmlTag* tag, const char* secondKind, const std::string& symbolName,
                               double value, int decimals) {
    FormatOptions options;
    // An empty secondKind leaves "number|", whose empty second kind reads the attribute "Format".
    parseHTMLTag(tag, std::string("number|") + secondKind, symbolName, options);
    const bool commas = getFormatSpec(options, "commas", true);
    const bool blankIfZero = getFormatSpec(options, "blankIfZero", false);
    const bool percent = getFormatSpec(options, "percent", false);
    // Tests the value before rounding: 0.004 at two decimals is not zero and is still formatted.
    if (value == 0 && blankIfZero) return {};
    std::string out = fmt(value, decimals, commas, false);
    // Appends the sign without scaling, so the field must hold the percentage itself: 7.5 is
    // output as 7.5%, not 750%.
    if (percent) out += "%";
    return out;
}

// ---- the mends of the links' attribute values

std::string htmlAttrSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Plain char may be signed; without the cast bytes of 128 and above could be negative,
        // pass the "< 0x20" test and be escaped as control characters.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    // The longest reference is "&#127;", six characters and the terminator, so
                    // eight bytes are enough. A line feed becomes "&#010;".
                    char ref[8];
                    std::snprintf(ref, sizeof ref, "&#%03d;", int(byte));
                    out += ref;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string mailLinkEncode(const std::string& address) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // "%" is in the list so that decoding restores the address: a literal "%26" goes out as
        // "%2526" and does not turn into "&".
        if (c == '&' || c == '?' || c == '#' || c == '%' || c == '=' || c == ' ' || byte < 0x20 ||
            byte == 0x7F) {
            out += '%';
            // High half first, then the low half: "&" is 0x26 and becomes "%26".
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string webLink(const std::string& address) {
    // Case is ignored for the comparison only; a matching address is returned in its own spelling.
    if (startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://")) return address;
    return "http://" + address;
}

// ---- the classes' output

std::string CtSymbol_Money::outputByTag(const HtmlTag* tag) {
    // Without options the amount has separators, a currency sign and two decimals. With cents off
    // it is formatted with no decimals, but blankIfZero still looks at the full value, so 0.25 is
    // not blanked.
    FormatOptions options;
    parseHTMLTag(tag, "money", getName(), options);
    const bool commas = getFormatSpec(options, "commas", true);
    const bool blankIfZero = getFormatSpec(options, "blankIfZero", false);
    const bool dollarSign = getFormatSpec(options, "dollarSign", true);
    const bool cents = getFormatSpec(options, "cents", true);
    const double value = numberValue(*this);
    if (value == 0 && blankIfZero) return {};
    return fmt(value, cents ? 2 : 0, commas, dollarSign);
}

std::string CtSymbol_Number::outputByTag(const HtmlTag* tag) {
    // The decimals come from the symbol; the short and long variants below are whole numbers and
    // pass 0.
    return formatNumberOutput(tag, "", getName(), numberValue(*this), getDecimals());
}

std::string CtSymbol_Short::outputByTag(const HtmlTag* tag) {
    return formatNumberOutput(tag, "short", getName(), numberValue(*this), 0);
}

std::string CtSymbol_Long::outputByTag(const HtmlTag* tag) {
    return formatNumberOutput(tag, "long", getName(), numberValue(*this), 0);
}

std::string CtSymbol_Bool::outputByTag(const HtmlTag* tag) {
    // The defaults survive only because getAttr is expected to leave the string alone when the
    // attribute is missing; its result is not checked.
    std::string yes = "Yes";
    std::string no = "No";
    if (tag) {
        tag->getAttr("truestr", yes);
        tag->getAttr("falsestr", no);
    }
    return numberValue(*this) == 0 ? no : yes;
}

std::string CtSymbol_Time::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "time", getName(), options);
    const bool seconds = getFormatSpec(options, "seconds", false);
    const bool ampm = getFormatSpec(options, "ampm", true);
    const double value = numberValue(*this);
    // The upper bound is 24 * 60 * 60 * 1000 - 1. Written as a negated range, the test also
    // rejects NaN, so the cast to uint32_t below gets a value that fits.
    if (!(value >= 0 && value <= 86399999.0)) return {};  // the empty time among them
    TimeFld time(static_cast<uint32_t>(value));
    time.displayFlags = (seconds ? TimeFld::SHOW_SECONDS : 0) | (ampm ? TimeFld::TWELVE_HOUR : 0);
    const char* text = time.cvtToStr();
    return text ? text : "";
}

std::string CtSymbol_Date::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "date", getName(), options);
    const bool asText = getFormatSpec(options, "text", false);
    const bool fourDigitYear = getFormatSpec(options, "fourDigitYear", false);
    const bool dayOfWeek = getFormatSpec(options, "dayOfWeek", false);
    const bool abbreviated = getFormatSpec(options, "dayOfWeekAbbreviated", false);
    const double value = numberValue(*this);
    // A zero date shows the entry pattern instead of a blank. The upper limit is the largest
    // signed 32-bit value, which keeps the conversion below in range.
    if (value == 0 || value > 2147483647.0) return "mm/dd/yyyy";

    DateFld date(exprnum::toInt32(value));
    std::string dayName;
    if (dayOfWeek) {
        const int day = date.dayOfWeek();
        // The range check protects the table index; for any other result the name stays empty.
        if (day >= 0 && day <= 6) dayName = abbreviated ? kShortDayNames[day] : kDayNames[day];
    }
    std::string out;
    if (asText) {
        int year = 0;
        int month = 0;
        int day = 0;
        if (fourDigitYear)
            date.dateToInts4(&year, &month, &day);
        else
            date.dateToInts(&year, &month, &day);
        char monthText[16];
        monthName(month, monthText, 0);
        // The written form puts the weekday in front with a comma, the numeric form puts it behind
        // after two blanks.
        if (dayOfWeek) out = dayName + ", ";
        out += fmt("%s %d, %d", monthText, day, year);
    } else {
        out = fourDigitYear ? date.getDateStr4() : date.getDateStr();
        if (dayOfWeek) out += "  " + dayName;
    }
    return HviTextToHtml(out, 0);
}

std::string CtSymbol_Memo::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "memo", getName(), options);
    const int maxLength = getFormatSpec(options, "maxLength", -1);
    std::string text = textValue(*this);
    // Cuts the raw text, before conversion, so an entity is never split and does not count towards
    // the limit. The limit is in bytes; 0 gives an empty text and a negative one means no limit.
    if (maxLength >= 0 && text.size() > size_t(maxLength)) text.resize(size_t(maxLength));
    return HviTextToHtml(text, 0);
}

std::string CtSymbol_Phone::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    // Must run before noLink is read, because this call fills options.
    const std::string safe = hyperlinkedText(tag, "hyperlink|phone", *this, options);
    if (getFormatSpec(options, "noLink", false)) return safe;
    // The link names the record and the field and leaves the number itself out; the email link
    // instead carries the address.
    return "<a href=\"hvi:@dial?" + recordIdPart(*this) + "numfld=" + htmlAttrSafe(getName()) + "\">" + safe +
           "</a>";
}

std::string CtSymbol_EMail::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "hyperlink|email", getName(), options);
    // Kept raw because it is encoded in two ways. Percent-encoding the converted text would spoil
    // it: an "&" already turned into "&amp;" would go out as "%26amp;".
    const std::string address = textValue(*this);
    const std::string safe = HviTextToHtml(address, 0);
    if (getFormatSpec(options, "noLink", false)) return safe;
    // The address is a value in the link's query: its own "&", "=", "#" ...
    // must not end it or start another.
    return "<a href=\"hvi:@email?" + recordIdPart(*this) +
           "emailfld=" + HviTextToHtml(mailLinkEncode(address), 0) + "\">" + safe + "</a>";
}

std::string CtSymbol_URL::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    const std::string safe = hyperlinkedText(tag, "hyperlink|url", *this, options);
    if (getFormatSpec(options, "noLink", false)) return safe;
    // The text is already converted, so it serves both as the link's target and as its label
    // without a second conversion.
    return "<a href=\"" + webLink(safe) + "\">" + safe + "</a>";
}

// Files and pictures share fileOutput; the flag adds the bmp options, forces an image and selects
// the closing style.
std::string CtSymbol_File::outputByTag(const HtmlTag* tag) { return fileOutput(*this, tag, false); }
std::string CtSymbol_BMP::outputByTag(const HtmlTag* tag) { return fileOutput(*this, tag, true); }

std::string CtSymbol_TimeSpan::outputByTag(const HtmlTag*) {
    // Held in a named variable so that the buffer given to getDateTimeSpanTM is still alive when
    // its result is copied.
    const std::string spans = textValue(*this);
    const char* total = getDateTimeSpanTM(spans.c_str());
    return total ? total : "";
}

std::string CtSymbol_RpCat::outputByTag(const HtmlTag*) {
    std::string listed;
    // The bars of the stored list become commas, so "A|B" is shown as "A, B"; the conversion to
    // HTML follows on the whole list.
    for (char c : textValue(*this)) {
        if (c == '|')
            listed += ", ";
        else
            listed += c;
    }
    return HviTextToHtml(listed, 0);
}

std::string CtSymbol_CaseId::outputByTag(const HtmlTag* tag) { return formatCaseOutput(*this, tag); }

std::string CtSymbol_Tkpr::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "timekeeper", getName(), options);
    // All three parts are on by default, so unlike a case id this output seeks the lookup record
    // unless the template turns both initials and name off.
    const bool id = getFormatSpec(options, "id", true);
    const bool initials = getFormatSpec(options, "initials", true);
    const bool name = getFormatSpec(options, "name", true);
    const std::string idText = id ? plainNumber(numberValue(*this)) : std::string();
    FldLookupFile* lookup = initials || name ? lookupRecord(*this) : nullptr;
    return catOutput({{id, idText},
                      {initials, lookupText(initials ? lookup : nullptr, "initials")},
                      {name, lookupText(name ? lookup : nullptr, "name")}});
}

std::string CtSymbol_User::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "user", getName(), options);
    const bool id = getFormatSpec(options, "id", true);
    const bool initials = getFormatSpec(options, "initials", true);
    const bool name = getFormatSpec(options, "name", true);
    // A user id is text and may be padded with blanks in front; the timekeeper's id is a number
    // and needs no trimming.
    const std::string idText = trimLeadingBlanks(textValue(*this));
    FldLookupFile* lookup = initials || name ? lookupRecord(*this) : nullptr;
    return catOutput({{id, idText},
                      {initials, lookupText(initials ? lookup : nullptr, "user_init")},
                      {name, lookupText(name ? lookup : nullptr, "user_name")}});
}

std::string CtSymbol_MacroId::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "macro", getName(), options);
    const bool macro = getFormatSpec(options, "macro", true);
    const bool full = getFormatSpec(options, "full", false);
    const std::string macroText = macro ? textValue(*this) : std::string();
    // The full text is off by default, so a plain macro id is shown without a lookup.
    FldLookupFile* lookup = full ? lookupRecord(*this) : nullptr;
    return catOutput({{macro, macroText}, {full, lookupText(full ? lookup : nullptr, "full_text")}});
}

std::string CtSymbol_Cat::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "category", getName(), options);
    const bool number = getFormatSpec(options, "number", true);
    const bool description = getFormatSpec(options, "description", false);
    const bool code = getFormatSpec(options, "code", false);
    const std::string numberText = number ? plainNumber(numberValue(*this)) : std::string();
    FldLookupFile* lookup = description || code ? lookupRecord(*this) : nullptr;
    // The order of this list fixes the order of the output, whatever order the template names the
    // options in.
    return catOutput({{number, numberText},
                      {code, lookupText(code ? lookup : nullptr, "code_set")},
                      {description, lookupText(description ? lookup : nullptr, "description")}});
}

std::string CtSymbol_Tcode::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "tcode", getName(), options);
    const bool code = getFormatSpec(options, "code", true);
    const bool alpha = getFormatSpec(options, "alpha", false);
    const bool type = getFormatSpec(options, "type", false);
    const std::string codeText = code ? plainNumber(numberValue(*this)) : std::string();
    FldLookupFile* lookup = alpha || type ? lookupRecord(*this) : nullptr;
    return catOutput({{code, codeText},
                      {alpha, lookupText(alpha ? lookup : nullptr, "alpha_code")},
                      {type, lookupNumber(type ? lookup : nullptr, "tcode_type")}});
}

std::string CtSymbol_TaskCode::outputByTag(const HtmlTag* tag) {
    FormatOptions options;
    parseHTMLTag(tag, "taskCode", getName(), options);
    const bool code = getFormatSpec(options, "code", true);
    const bool description = getFormatSpec(options, "description", false);
    const int maxLength = getFormatSpec(options, "descriptionMaxLength", -1);
    const bool translation = getFormatSpec(options, "translation", false);
    const std::string codeText = code ? textValue(*this) : std::string();
    FldLookupFile* lookup = description || translation ? lookupRecord(*this) : nullptr;
    std::string descriptionText = lookupText(description ? lookup : nullptr, "description");
    // The limit applies to the description alone, before joining, so the code and the translation
    // are never shortened.
    if (maxLength >= 0 && descriptionText.size() > size_t(maxLength))
        descriptionText.resize(size_t(maxLength));
    return catOutput({{code, codeText},
                      {description, descriptionText},
                      {translation, lookupNumber(translation ? lookup : nullptr, "tcode_translation")}});
}
