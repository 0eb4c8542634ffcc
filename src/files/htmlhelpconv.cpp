/*
 * Turns marked-up plain text into HTML in one pass over its bytes, and HTML back into plain text
 * with a small scanner. convertHtmlToAscii() runs the scanner on text that contains an html tag
 * and trims the result. HtmlToAscii::convert() walks the input and hands tag names to tag() and
 * entity names to entity(), which append to the same out_ as the walk itself. tag() can end the
 * walk through stop_; convert() resets both members first, so an object can be used again.
 */
#include "files/htmlhelpconv.h"

#include <cctype>
#include <cstdio>

namespace {

std::string upper(std::string s) {
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

size_t findNoCase(const std::string& text, const std::string& what) { return lower(text).find(lower(what)); }

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool isWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

std::string HviTextToHtml(const char* text, int flags) {
    if (text == nullptr) return {};
    return HviTextToHtml(std::string(text), flags);
}

std::string HviTextToHtml(const std::string& text, int flags) {
    static const char* const opening[] = {"<b>", "<i>", "<u>", "<s>"};
    static const char* const closing[] = {"</b>", "</i>", "</u>", "</s>"};
    bool on[4] = {false, false, false, false};
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 1);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 1 && c <= 5) {
            if (c == 5 && (flags & 1)) continue;
            // Codes 1 to 4 map to indexes 0 to 3, and 5 shares index 3 with 4, so a 4 can open
            // strike-through and a 5 close it.
            const int which = c == 5 ? 3 : c - 1;
            out += on[which] ? closing[which] : opening[which];
            on[which] = !on[which];
        } else if (c == 10) {
            continue;
        } else if (c == 13) {
            out += "<br>";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == ' ') {
            // The first space of a run stays plain until a second arrives; then it is taken back
            // and both become non-breaking. A third finds a non-breaking space at the end and adds
            // one more, so three spaces give three of them.
            if (endsWith(out, "&nbsp;")) {
                out += "&nbsp;";
            } else if (!out.empty() && out.back() == ' ') {
                out.pop_back();
                out += "&nbsp;&nbsp;";
            } else {
                out += ' ';
            }
        } else if (c < 32 || c >= 128) {
            char ref[16];
            // The byte's own value is the number, padded to three digits: a tab gives 009 and byte
            // 228 gives 228.
            std::snprintf(ref, sizeof ref, "&#%03d;", c);
            out += ref;
        } else {
            out += ch;
        }
    }
    return out;
}

HtmlToAscii::HtmlToAscii(int growthStep, int flags) : flags_(flags), growthStep_(growthStep) {}

bool HtmlToAscii::endsWithWhite() const { return !out_.empty() && isWhite(out_.back()); }

void HtmlToAscii::tag(const std::string& rawName) {
    const std::string name = lower(rawName);
    if (name == "br") {
        out_ += "\r\n";
    } else if (name == "p") {
        out_ += "\r\n\r\n";
    } else if (name == "li" || name == "div" || name == "/div" ||
               (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') ||
               (name.size() == 3 && name[0] == '/' && name[1] == 'h' && name[2] >= '1' && name[2] <= '6')) {
        // Adds a break unless the output already ends in one, so a closing div followed by an
        // opening div gives one new line, not two. An empty output gets one as well, which
        // convertHtmlToAscii() drops again.
        if (out_.empty() || out_.back() != '\n') out_ += "\r\n";
    } else if ((flags_ & 1) && name == "/body") {
        stop_ = true;
    }
}

void HtmlToAscii::entity(const std::string& name) {
    if (name == "quot")
        out_ += '"';
    else if (name == "amp")
        out_ += '&';
    else if (name == "lt")
        out_ += '<';
    else if (name == "gt")
        out_ += '>';
    else if (name == "nbsp")
        out_ += ' ';
    else if (name == "copy")
        out_ += "(C)";
    else if (name == "reg")
        out_ += "(R)";
    else if (name == "lsquo" || name == "rsquo" || name == "#8216" || name == "#8217")
        out_ += '\'';
    else if (name == "ldquo" || name == "rdquo" || name == "#8220" || name == "#8221")
        out_ += '"';
}

std::string HtmlToAscii::convert(const std::string& text) {
    out_.clear();
    // Sets the starting capacity; a negative step counts as 0, since as a size_t it would be a
    // huge request.
    out_.reserve(size_t(growthStep_ > 0 ? growthStep_ : 0));
    stop_ = false;
    size_t i = 0;
    if (flags_ & 1) {
        const size_t body = findNoCase(text, "<body");
        // The walk starts at the body tag itself, which tag() ignores; without a body tag it
        // starts at the beginning.
        if (body != std::string::npos) i = body;
    }
    while (i < text.size() && !stop_) {
        const char c = text[i];
        if (c == '<') {
            const size_t close = text.find('>', i);
            // A tag without its closing bracket runs to the end of the text. The name stops at the
            // first character that is neither alphanumeric nor a slash, so a heading tag with
            // attributes still gives "h1", and the attributes are skipped.
            const size_t end = close == std::string::npos ? text.size() : close + 1;
            size_t n = i + 1;
            while (n < end && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '/')) ++n;
            tag(text.substr(i + 1, n - i - 1));
            i = end;
        } else if (isWhite(c)) {
            while (i < text.size() && isWhite(text[i])) ++i;
            // A run of white space becomes one space, or nothing at the start and after output
            // that already ends in white space, such as the break of a br tag.
            if (!out_.empty() && !endsWithWhite()) out_ += ' ';
        } else if (c == '&') {
            const size_t semi = text.find(';', i);
            if (semi == std::string::npos) break;  // swallows the rest
            entity(text.substr(i + 1, semi - i - 1));
            i = semi + 1;
        } else {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u == 145 || u == 146)
                out_ += '\'';
            else if (u == 147 || u == 148)
                out_ += '"';
            else
                out_ += c;
            ++i;
        }
    }
    return out_;
}

std::string convertHtmlToAscii(const std::string& text, int flags) {
    std::string out;
    if (findNoCase(text, "<html") != std::string::npos) {
        out = HtmlToAscii(4192, flags).convert(text);
        while (!out.empty() && out.back() == ' ') out.pop_back();
    } else {
        out = text;
    }
    const size_t first = out.find_first_not_of("\r\n");
    // Text made up of line breaks alone gives an empty string; substr would throw if it were
    // passed npos.
    return first == std::string::npos ? std::string() : out.substr(first);
}

void HtmlTag::setAttr(const std::string& attrName, const std::string& value) {
    // Names differing just in case share one entry, so setting "href" and then "HREF" keeps the
    // second value.
    attrs_[upper(attrName)] = value;
}

bool HtmlTag::getAttr(const std::string& attrName, std::string& value) const {
    auto it = attrs_.find(upper(attrName));
    // A missing attribute leaves the caller's value unchanged, so a default set beforehand
    // survives.
    if (it == attrs_.end()) return false;
    value = it->second;
    return true;
}
