#include <gtest/gtest.h>

#include "files/wildcard.h"

namespace {

TEST(Wildcard, WindowsSearchRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        // Plain names compare without regard to case.
        {"W9CLIENT.DAT", "w9client.dat", true},
        {"w9client.dat", "w9client.da", false},
        // "*" takes any run; "*.*" every name, with or without a dot.
        {"*", "anything.at.all", true},
        {"*.*", "noextension", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"w9*", "W9CUSTOM.DAT", true},
        {"w9*", "k9log.dat", false},
        {"*custom*", "w9custom.dat", true},
        // "*" before a dot stops at the last dot of the name.
        {"*.txt", "notes.txt", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", "notes.txtx", false},
        {"*.txt", ".txt", true},
        {"*.dat", "W9LOG.DAT", true},
        // "*." lists names without an extension.
        {"*.", "README", true},
        {"*.", "readme.txt", false},
        // "?" is one character, or nothing at a dot or at the end.
        {"???", "ab", true},
        {"???", "abc", true},
        {"???", "abcd", false},
        {"???", "a.b", false},
        {"file?.txt", "file1.txt", true},
        {"file?.txt", "file.txt", true},
        {"file?.txt", "file12.txt", false},
        {"TEM?????.???", "TEMP.TXT", true},
        {"TEM?????.???", "TEMPTEMP.TXT", true},
        {"TEM?????.???", "TEMPTEMPS.TXT", false},
        {"a.?", "a", true},
        {"a.?", "a.b", true},
        {"a.?", "a.bc", false},
        // Bytes above 0x7F compare exactly.
        {"caf\xe9*", "caf\xe9.dat", true},
        {"CAF\xc9*", "caf\xe9.dat", false},
        {"*\xe9t\xe9.dat", "\xe9t\xe9.dat", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST(Wildcard, TellsPatternsFromNames) {
    EXPECT_TRUE(hasWildcards("*.dat"));
    EXPECT_TRUE(hasWildcards("w9?.dat"));
    EXPECT_FALSE(hasWildcards("w9client.dat"));
}

}  // namespace
