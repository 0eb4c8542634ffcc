// Private-profile (INI) files, read and written as Windows reads and writes them.
//
// A file holds sections "[name]" with lines "key=value". Section and key names are
// matched without regard to ASCII case and with surrounding blanks ignored; a value
// loses its surrounding blanks and one pair of enclosing quotes ('...' or "...").
// Lines that are neither a section nor a key (comments starting with ";", blank
// lines) are kept as they are when the file is rewritten. Files are named as the
// other platform calls name them (paths.h): suite paths relative to the data folder,
// or absolute paths, matched without regard to case.
//
// A write replaces the whole file at once (a new file renamed over the old one), so a
// crash never leaves half a file; the replaced file keeps its permissions. Writes
// hold the file's write lock (storelock.h, the file "<name>.lock" beside it) from
// their read to their rename, so two programs writing one file at once lose no key;
// a write that finds the lock held for the whole wait fails with ERROR_LOCK_VIOLATION.
// Reads take no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// GetPrivateProfileString. Copies into buffer (size characters, the terminating NUL
// included) and returns the count copied without the NUL:
// - section and key given: the value, or the default (trailing blanks removed) when
//   the key or the file is missing; a longer value is cut to size - 1 characters;
// - key null: every key name of the section, each followed by a NUL, and one more
//   NUL at the end; a list that does not fit is cut and returns size - 2;
// - section null: every section name in the same form.
// A null or empty buffer returns 0. A missing file sets ERROR_FILE_NOT_FOUND.
uint32_t getPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size, const std::string& file);

// WritePrivateProfileString. Sets the key to the value (adding the section and the
// key at the ends of the file and the section when missing); a null value deletes the
// key; a null key deletes the section with its keys. With section, key and value all
// null nothing is written (every write already reached the disk) and the result is
// true. Creates the file, but not its folder. False with the last error set when the
// file cannot be read or written. ERROR_INVALID_PARAMETER, with nothing written, for a
// section null with a key or value given, and for names or values that would change
// the file beyond the one key: a line break anywhere, "]" in a section name, "=" in a
// key, or a key that is empty or reads as a section or a comment.
bool writePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

// Convenience forms: the value of a key, or nothing when the key or the file is missing.
std::optional<std::string> readProfileValue(const std::string& section, const std::string& key,
                                            const std::string& file);
std::vector<std::string> profileSections(const std::string& file);
std::vector<std::string> profileKeys(const std::string& section, const std::string& file);

}  // namespace platform
