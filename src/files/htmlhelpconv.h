// Text and HTML: plain text with the suite's in-line markup turned into HTML,
// and HTML turned back into plain text, as the expression language and the
// practice-management files keep them.
#pragma once

#include <map>
#include <string>

// Plain text to HTML. The control characters 1 to 4 toggle bold, italic,
// underline and strike-through (5 as 4, or dropped with flag bit 0); CR gives a
// line break, LF is dropped, the four HTML specials become entities, runs of
// spaces become non-breaking spaces, other control characters and every byte
// above 127 become numeric references.
std::string HviTextToHtml(const char* text, int flags);
std::string HviTextToHtml(const std::string& text, int flags);

// HTML to plain text; a text without "<html" is taken as it is. Leading line
// breaks are dropped, and trailing blanks of a converted text.
std::string convertHtmlToAscii(const std::string& text, int flags);

// The conversion engine. Flag bit 0: start at "<body" and stop at its closing tag.
class HtmlToAscii {
public:
    explicit HtmlToAscii(int growthStep = 4192, int flags = 0);
    std::string convert(const std::string& text);

private:
    void tag(const std::string& name);
    void entity(const std::string& name);
    bool endsWithWhite() const;

    int flags_;
    int growthStep_;
    std::string out_;
    bool stop_ = false;
};

// A parsed tag; attributes are kept under their upper-case names.
class HtmlTag {
public:
    void setAttr(const std::string& name, const std::string& value);
    // False when the tag has no such attribute.
    bool getAttr(const std::string& name, std::string& value) const;

    std::string name;

private:
    std::map<std::string, std::string> attrs_;
};
