// The suite's text helpers. Text is bytes in the suite's single-byte code page.
#pragma once

#include <string>
#include <string_view>

// Ampersand, less-than, greater-than, double quote and apostrophe become entities.
std::string xmlEscape(std::string_view text);
