// Captures consistency failures instead of ending the test program.
#pragma once

#include <string>
#include <vector>

#include "runtime/errhandler.h"

namespace runtime_test {

// Receives reports from construction to destruction. The destructor sets null, not an earlier
// handler, so lifetimes must not overlap.
class AssertCapture : public FatalErrorHandler {
public:
    AssertCapture() { setFatalErrorHandler(this); }
    ~AssertCapture() override { setFatalErrorHandler(nullptr); }
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    int handle(int code, int16_t, const char* message, bool) override {
        codes.push_back(code);
        // A null message is kept as empty text, so codes and messages stay paired by position.
        messages.emplace_back(message ? message : "");
        return 5;
    }

    // The expression texts of the reports, in order.
    std::vector<std::string> expressions() const {
        std::vector<std::string> out;
        for (const std::string& m : messages) {
            // The label is 19 characters long; a message without it is returned whole.
            const auto at = m.find("Failed Expression: ");
            out.push_back(at == std::string::npos ? m : m.substr(at + 19));
        }
        return out;
    }

    std::vector<int> codes;
    std::vector<std::string> messages;
};

}  // namespace runtime_test
