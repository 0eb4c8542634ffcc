// HTML output of record-field symbols: the option syntax of template tags and
// the helpers the symbol classes' outputByTag share.
//
// A template tag carries options for the field it stands for: for each kind
// name of the symbol's class, the attribute <kind>Format (moneyFormat,
// phoneFormat, ...), then the attribute #<symbol name>#Format for that one
// field, whose options replace those of the same name. An attribute's value is
// a list of options separated by "|", each a name, "=" and a value
// (cents=no|commas=no); names and values are kept upper-cased.
#pragma once

#include <map>
#include <string>
#include <vector>

class CtSymbol;
class HtmlTag;

// Option name to option value, both upper-cased.
using FormatOptions = std::map<std::string, std::string>;

// Clears the map and fills it from the tag (nothing without a tag). `kinds` are
// the kind names joined by "|"; an empty kind reads the attribute "Format".
void parseHTMLTag(const HtmlTag* tag, const std::string& kinds, const std::string& symbolName,
                  FormatOptions& options);

// A yes/no option: "no", "false" and "0" are off; "yes", "true", "1" and an
// empty value are on; anything else, and an absent option, the default.
bool getFormatSpec(const FormatOptions& options, const char* name, bool defaultOn);
// A number option: the number at the start of its value (0 when none).
double getFormatSpec(const FormatOptions& options, const char* name, double defaultNumber);
// The number option truncated to an integer.
int getFormatSpec(const FormatOptions& options, const char* name, int defaultNumber);

// One part of a joined output: used when on and not empty.
struct OutputPart {
    bool on;
    std::string text;
};
// The used parts separated by two blanks, made HTML-safe.
std::string catOutput(const std::vector<OutputPart>& parts);

// A client id, optionally with the client's name and description.
std::string formatCaseOutput(CtSymbol& symbol, const HtmlTag* tag);
// A number through the options of the kinds "number" and `secondKind`.
std::string formatNumberOutput(const HtmlTag* tag, const char* secondKind, const std::string& symbolName,
                               double value, int decimals);

// A text made safe to stand inside a double-quoted attribute value: the
// ampersand, both quotes and the angle brackets become entities and control
// characters numeric references; the rest is kept as it is.
std::string htmlAttrSafe(const std::string& text);
// An e-mail address as it goes into a link's query: "&", "?", "#", "%", "=",
// blanks and control characters percent-encoded, everything else unchanged.
std::string mailLinkEncode(const std::string& address);
// The link of a web address: the address itself when it begins with "http://"
// or "https://" (any case), else "http://" in front of it.
std::string webLink(const std::string& address);
