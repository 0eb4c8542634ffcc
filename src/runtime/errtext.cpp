#include "runtime/errtext.h"

#include <cstdio>

#include "platform/winerror.h"

namespace {
std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}
}  // namespace

std::string getErrorString(uint32_t code, bool withNumber, bool quiet, bool hex) {
    char buf[64];
    std::string text = "Unknown error";
    if (!withNumber) {
        if (hex)
            std::snprintf(buf, sizeof buf, ": 0x%X", code);
        else
            std::snprintf(buf, sizeof buf, ": %d", int32_t(code));
        text += buf;
    }
    bool found = false;
    std::string system = platform::systemErrorText(code, &found);
    if (found) {
        text = system;
    } else if (quiet) {
        text.clear();
    } else {
        // Codes of a facility are also known by their plain failure form.
        std::string retry = getErrorString((code & 0xFFFFF) | 0x80000000u, false, true, false);
        if (!retry.empty()) text = retry;
    }
    text = trimRight(text);
    if (withNumber) {
        if (hex)
            std::snprintf(buf, sizeof buf, "(0x%X) ", code);
        else
            std::snprintf(buf, sizeof buf, "(%d) ", int32_t(code));
        return buf + text;
    }
    return text;
}

std::string getLastErrorString(bool withNumber) {
    return getErrorString(platform::getLastError(), withNumber, false, false);
}
