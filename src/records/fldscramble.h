// The scrambled form of stored-scrambled text fields (field attribute
// 0x40000). This is obfuscation, not protection: it keeps such a value from
// being read at a glance in a raw data file or a backup archive, and anyone
// holding this program can undo it. Nothing that must stay secret may rely on it.
//
// The form preserves length: each character becomes one byte that depends on
// the character and its position and is never zero, and the bytes after the
// text stay zero. So the stored form is itself a zero-ended text of the same
// length, and index keys and searches over the field work on it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The stored form of the first n characters of the text (n must not reach
// past the text's end).
std::string scrambleFieldText(const char* text, size_t n);

// The text of a stored form: the bytes before the first zero byte, at most n.
std::string unscrambleFieldText(const char* stored, size_t n);
