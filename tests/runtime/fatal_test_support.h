// Fixtures for the fatal-error handler, the error log and the settings and
// per-user files: a scratch data folder and XDG folders, the process globals put
// back after each test, a headless user interface, a fake clock, and XML queries
// over the error log.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/temp_folder.h"
#include "runtime/errlog.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/headless.h"

namespace runtime_test {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value)
        : name_(name), saved_(platform::getEnv(name)) {
        if (value)
            platform::setEnv(name, *value);
        else
            platform::unsetEnv(name);
    }
    ~ScopedEnv() {
        if (saved_)
            platform::setEnv(name_, *saved_);
        else
            platform::unsetEnv(name_);
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The fields of the process globals these tests change, put back afterwards.
class GlobalsGuard {
public:
    GlobalsGuard()
        : programId_(gv->gvProgramId),
          userId_(gv->gvUserId),
          dataDirId_(gv->gvDataDirId),
          errFile_(gv->gvErrFileName),
          release_(gv->gvReleaseDate),
          version_(gv->gvVersionNumber),
          server_(gv->gvServerName),
          cn_(gv->gvCN),
          engineMode_(gv->gvEngineMode),
          tempPath_(gv->gvTempPath),
          cfg_(gv->gvCfg),
          dateOverride_(gv->gvDateOverride) {}
    ~GlobalsGuard() {
        gv->gvProgramId = programId_;
        gv->gvUserId = userId_;
        gv->gvDataDirId = dataDirId_;
        gv->gvErrFileName = errFile_;
        gv->gvReleaseDate = release_;
        gv->gvVersionNumber = version_;
        gv->gvServerName = server_;
        gv->gvCN = cn_;
        gv->gvEngineMode = engineMode_;
        gv->gvTempPath = tempPath_;
        gv->gvCfg = cfg_;
        gv->gvDateOverride = dateOverride_;
        gv->gvExitStarted = 0;
        gv->gvInErrorHandler = 0;
        gv->gvGlobalLockCount = 0;
        gv->gvLockWaitCount = 0;
        gv->gvInProgressTimer = 0;
    }

private:
    int32_t programId_;
    std::string userId_, dataDirId_, errFile_, release_, version_, server_, cn_;
    int32_t engineMode_;
    std::string tempPath_;
    HvCfg* cfg_;
    uint8_t dateOverride_;
};

// What the handler's end of the process throws in these tests.
struct ProcessEnded {
    int code;
    bool immediately;
};

// A data folder, XDG folders, the program's identity, a headless user interface,
// a fake clock at 2024-03-05 14:07:09, and the full handler reporting.
class FatalFixture : public ::testing::Test {
protected:
    FatalFixture()
        : clock_(0, platform::LocalTime{2024, 3, 2, 5, 14, 7, 9, 0}),
          scopedClock_(clock_),
          ui_(headless_),
          state_("XDG_STATE_HOME", tmp_ / "state"),
          config_("XDG_CONFIG_HOME", tmp_ / "config"),
          options_("whviOpt", std::nullopt) {}

    void SetUp() override {
        std::filesystem::create_directories(dataFolder());
        savedDataFolder_ = platform::dataFolder();
        platform::setDataFolder(dataFolder());
        gv->gvProgramId = 20;
        gv->gvUserId = "MIGRAT16";
        gv->gvDataDirId = "ABCDE";
        gv->gvReleaseDate = "03/01/2024";
        gv->gvVersionNumber = "16.0.0";
        gv->gvEngineMode = 0;
        gv->gvServerName.clear();
        gv->gvErrFileName.clear();
        savedHooks_ = fatalErrorHooks();
        fatalErrorHooks() = FatalErrorHooks{};
        fatalErrorHooks().endProcess = [](int code, bool immediately) {
            throw ProcessEnded{code, immediately};
        };
        fullErrorHandler().setAppName("Migrata");
        setFatalErrorHandler(&fullErrorHandler());
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(sig, nullptr, &savedSignals_[sig]);
    }

    void TearDown() override {
        setFatalErrorHandler(nullptr);
        fatalErrorHooks() = savedHooks_;
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            sigaction(sig, &savedSignals_[sig], nullptr);
        errThreadState().exceptionCode = 0;
        errThreadState().errorSourceFile = nullptr;
        platform::setDataFolder(savedDataFolder_);
    }

    std::string dataFolder() const { return tmp_ / "data"; }
    // The data folder as the suite's code names it: "\tmp\...\data\".
    std::string suiteDataFolder() const {
        std::string folder = dataFolder();
        std::replace(folder.begin(), folder.end(), '/', '\\');
        return folder + "\\";
    }
    std::string logPath() const { return dataFolder() + "/hverror.xml"; }
    std::string log() const { return testsupport::readNative(logPath()); }

    // Runs a report that ends the process; the code it ended with.
    std::optional<ProcessEnded> reportEnding(int code, int16_t location, const char* message,
                                             bool interactive) {
        try {
            errorHandlerBase(code, location, message, interactive);
        } catch (const ProcessEnded& ended) {
            return ended;
        }
        return std::nullopt;
    }

    testsupport::TempFolder tmp_;
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_;
    ui::Headless headless_;
    ui::ScopedInteraction ui_;
    ScopedEnv state_, config_, options_;
    GlobalsGuard globals_;
    std::string savedDataFolder_;
    FatalErrorHooks savedHooks_;
    struct sigaction savedSignals_[32] = {};
};

// An XML document parsed from bytes; the queries use XPath.
class XmlDoc {
public:
    explicit XmlDoc(const std::string& bytes) {
        doc_ = xmlReadMemory(bytes.data(), int(bytes.size()), "hverror.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlDoc() {
        if (doc_) xmlFreeDoc(doc_);
    }
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    bool ok() const { return doc_ != nullptr; }

    // The string values of the nodes the expression selects.
    std::vector<std::string> texts(const std::string& xpath) const {
        std::vector<std::string> out;
        if (!doc_) return out;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
        xmlXPathObjectPtr result =
            xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx);
        if (result && result->nodesetval) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlChar* s = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
                out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
                xmlFree(s);
            }
        }
        if (result) xmlXPathFreeObject(result);
        xmlXPathFreeContext(ctx);
        return out;
    }
    size_t count(const std::string& xpath) const { return texts(xpath).size(); }
    std::string text(const std::string& xpath) const {
        const std::vector<std::string> all = texts(xpath);
        return all.empty() ? std::string("<none>") : all.front();
    }

private:
    xmlDocPtr doc_ = nullptr;
};

}  // namespace runtime_test
