// File-name patterns as the Windows folder search reads them.
//
// "*" matches any run of characters and "?" any one; beside that the search keeps
// the old MS-DOS rules: a "*" right before a "." stops at the name's last dot, so
// "*.txt" does not match "a.txt.bak"; a "." before a wildcard or at the end may
// also match the end of a name, so "*." lists names without an extension and
// "*.*" lists every name; a "?" matches nothing at a dot or at the end, so
// "file?.txt" also matches "file.txt". Letters compare without regard to ASCII
// case.
#pragma once

#include <string>
#include <string_view>

// True when the pattern has "*" or "?" in it.
bool hasWildcards(std::string_view pattern);

// True when the file name matches the pattern by the rules above.
bool wildcardMatch(std::string_view pattern, std::string_view name);
