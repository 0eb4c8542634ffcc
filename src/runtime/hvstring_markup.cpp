// The marker text of the list control's printed output: marking, its RTF form, the buffers it grows.
#include "runtime/hvstring.h"

#include <cstdlib>
#include <cstring>

#include "runtime/hvargs.h"
#include "runtime/trace.h"

namespace {
// The two extra bytes reserved are the opening and closing marker. Both are the same character,
// which is why HVIToRTF has to treat a marker as a switch.
HVString marked(char marker, std::string_view text) {
    HVString out;
    out.reserve(text.size() + 2);
    out += marker;
    out += text.substr(0, text.find('\0'));  // the text ends at a zero byte, as "%s" takes it
    out += marker;
    return out;
}
}  // namespace

HVString bold(std::string_view text) { return marked(HV_MARK_BOLD, text); }
HVString underline(std::string_view text) { return marked(HV_MARK_UNDERLINE, text); }
HVString exclude(std::string_view text) { return marked(HV_MARK_EXCLUDE, text); }

// Walks the text once, each marker flipping its attribute and writing the matching control word.
// Bold markers around "hi" give "\b hi\b0 ", where the blanks only end the control words.
HVString HVIToRTF(const char* inText) {
    HV_TRACE("HVIToRTF");
    if (!HV_CHECK_ARG(inText)) return {};
    struct Attr {
        char marker;
        const char* word;
        bool on;
    };
    Attr attrs[] = {{HV_MARK_BOLD, "\\b", false},
                    {HV_MARK_ITALIC, "\\i", false},
                    {HV_MARK_UNDERLINE, "\\ul", false},
                    {HV_MARK_EXCLUDE, "\\cf", false}};
    HVString out;
    out.reserve(std::strlen(inText) * 3 / 2 + 1);
    // A control word needs a delimiter, or the next letter would read as part of its name. The
    // blank is held back until a character follows, so several control words in a row share one.
    bool pendingBlank = false;
    for (const char* p = inText; *p; ++p) {
        const char c = *p;
        Attr* attr = nullptr;
        for (Attr& a : attrs) {
            if (a.marker == c) attr = &a;
        }
        if (attr) {
            attr->on = !attr->on;
            out += attr->word;
            // "\cf1" turns the exclude colour on, "\cf0" off; the others add "0" to turn off.
            if (attr->marker == HV_MARK_EXCLUDE) {
                out += attr->on ? "1" : "0";
            } else if (!attr->on) {
                out += "0";
            }
            pendingBlank = true;
        } else if (c == '\r') {
            // A carriage return alone or with its line feed makes one paragraph; the line feed is
            // skipped here so the pair counts once.
            out += "\r\n\\par";
            if (p[1] == '\n') ++p;
            pendingBlank = true;
        } else if (c == '\n') {
            // a line feed without its carriage return is dropped
        } else {
            if (pendingBlank) {
                out += ' ';
                pendingBlank = false;
            }
            // Backslash and braces are RTF syntax and need a backslash in front to print as
            // themselves.
            if (c == '\\' || c == '{' || c == '}') out += '\\';
            out += c;
        }
    }
    // Attributes the text left open are switched off here, so they do not run on into whatever
    // follows this piece.
    for (Attr& a : attrs) {
        if (a.on) {
            out += a.word;
            out += "0";
        }
    }
    if (pendingBlank) out += ' ';
    return out;
}

// Adds 4096 bytes and keeps the old content; the new part is uninitialised. *buffer must be null
// or come from malloc, since it is freed here, and other pointers into it become invalid. If
// memory runs out, both arguments are still as they were.
void expandBuffer(char** buffer, size_t* size) {
    if (!HV_CHECK_ARG(buffer) || !HV_CHECK_ARG(size)) return;
    const size_t bigger = *size + 4096;
    char* fresh = static_cast<char*>(std::malloc(bigger));
    if (!fresh) throw std::bad_alloc();
    if (*buffer && *size) std::memcpy(fresh, *buffer, *size);
    std::free(*buffer);
    *buffer = fresh;
    *size = bigger;
}

bool isMacroWhitespaceChar(int code) {
    static const char table[] = " ,.?;:[]{}!)(`\"\r";
    // strchr would also find the table's terminator, so 0 is ruled out first. The range takes
    // codes from signed and unsigned char alike; without it the cast would fold 300 onto 44, a
    // comma.
    return code != 0 && code >= -128 && code <= 255 && std::strchr(table, char(code)) != nullptr;
}

bool isKeywordChar(int code) {
    if (isMacroWhitespaceChar(code)) return false;
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
        code == '\'') {
        return true;
    }
    static const char punctuation[] = "$%^&*-_+=~@#<>|/\\";
    // Codes from 128 up are not keyword characters, and the test for > 0 keeps strchr from
    // matching the terminator.
    return code > 0 && code < 128 && std::strchr(punctuation, char(code)) != nullptr;
}
