// A process locale whose decimal point is a comma, as the Qt application may
// set from the environment, for tests that number texts ignore it. scripts/setup
// generates de_DE.UTF-8; a test skips only when no such locale is installed.
#pragma once

#include <clocale>
#include <string>

namespace testsupport {

class CommaDecimalLocale {
public:
    CommaDecimalLocale() {
        const char* old = std::setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_ALL, previous_.c_str());
    }
    ~CommaDecimalLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // True when a comma-decimal locale is in force.
    bool active() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    std::string previous_;
    std::string name_;
};

}  // namespace testsupport

// Skips the calling test when no comma-decimal locale is installed.
#define REQUIRE_COMMA_LOCALE(scope)                                                                    \
    if (!(scope).active())                                                                             \
    GTEST_SKIP() << "no comma-decimal locale installed (scripts/setup generates de_DE.UTF-8 with the " \
                    "package locales)"
