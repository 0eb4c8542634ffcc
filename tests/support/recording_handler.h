// A fatal-error handler that records each report instead of ending the process.
// It answers Ignore (or a chosen answer); for the codes it is told to end on it
// throws HandlerEnded, so that a test leaves the code the real handler would have
// ended the process in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace testsupport {

// What the end of the process becomes in a test.
struct HandlerEnded {
    int code;
    int location;
    std::string message;
};

class RecordingHandler : public FatalErrorHandler {
public:
    struct Report {
        int code;
        int16_t location;
        std::string message;
        bool interactive;
        std::string source;     // the source file the report names
        std::string fileName;   // the file the error is about (gvErrFileName)
        std::string traceback;  // the trace stack when reported
    };

    int handle(int code, int16_t location, const char* message, bool interactive) override {
        const char* src = errThreadState().errorSourceFile;
        std::string text = message ? message : "";
        {
            // Reports may come from several threads; they are read after those end.
            std::lock_guard<std::mutex> guard(mutex_);
            reports.push_back({code, location, text, interactive, src ? src : "", gv->gvErrFileName,
                               currentTraceback(0, false)});
        }
        if (ends(code)) {
            if (endOnFatal_ && !fatalExpected)
                ADD_FAILURE() << "fatal error " << code << "-" << location << " " << text << "\n"
                              << currentTraceback(0, false);
            throw HandlerEnded{code, location, text};
        }
        return answer;
    }

    // Codes the handler does not return from.
    void endOn(std::initializer_list<int> codes) { endOn_.insert(codes.begin(), codes.end()); }
    void endOnEveryCode() { endOnAll_ = true; }
    // As the real handler: returns only from consistency reports and soft
    // assertions. Such an end fails the test unless fatalExpected is set.
    void endOnFatalCodes() { endOnFatal_ = true; }

    std::vector<int> codes() const {
        std::vector<int> out;
        for (const Report& r : reports) out.push_back(r.code);
        return out;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Report& r : reports) out.push_back(r.message);
        return out;
    }
    // The failed expression of each consistency report, in order.
    std::vector<std::string> expressions() const {
        std::vector<std::string> out;
        for (const Report& r : reports) {
            const auto at = r.message.find("Failed Expression: ");
            out.push_back(at == std::string::npos ? r.message : r.message.substr(at + 19));
        }
        return out;
    }
    void clear() { reports.clear(); }

    std::vector<Report> reports;
    int answer = 5;  // Ignore
    bool fatalExpected = false;

private:
    bool ends(int code) const {
        if (endOnAll_ || endOn_.count(code) != 0) return true;
        return endOnFatal_ && code != HV_CONSISTENCY_CHK && !isSoftAssertCode(code);
    }

    std::mutex mutex_;
    std::set<int> endOn_;
    bool endOnAll_ = false;
    bool endOnFatal_ = false;
};

// The recording handler, installed as the process's handler while it lives.
class InstalledRecordingHandler : public RecordingHandler {
public:
    InstalledRecordingHandler() { setFatalErrorHandler(this); }
    ~InstalledRecordingHandler() override { setFatalErrorHandler(nullptr); }
    InstalledRecordingHandler(const InstalledRecordingHandler&) = delete;
    InstalledRecordingHandler& operator=(const InstalledRecordingHandler&) = delete;
};

}  // namespace testsupport
