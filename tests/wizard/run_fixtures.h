// The conversion run without windows: doubles of the page's view, the wizard
// sheet and the backup dialog, a last page with plenty of disk space, and
// system rules whose managers convert the small test files of the conversion
// engine's own tests.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backup/bkprogress.h"
#include "conversion/conv_fixtures.h"
#include "records/idflds.h"
#include "rules/managers.h"
#include "wizard/convbackup.h"
#include "wizard/cleanup.h"
#include "wizard/lastpage.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"
#include "wizard_fixtures.h"

namespace wiztest {

struct FakeView : LastPageView {
    void setTitle(const std::string& text) override { title = text; }
    void setBackupText(const std::string& text) override { backupText = text; }
    bool skipBackupChecked() override { return skipChecked; }
    void setSkipBackupChecked(bool checked) override { skipChecked = checked; }
    void hideBackupControls() override { backupHidden = true; }
    void setWizardButtons(int flags) override { buttons = flags; }
    void setNextText(const std::string& text) override { nextText = text; }
    void enableCancel(bool enabled) override { cancelEnabled = enabled; }
    bool sheetEnabled() override { return enabled; }
    void setSheetEnabled(bool on) override { enabled = on; }
    void endWizard() override { ++ended; }

    std::string title, backupText, nextText;
    bool skipChecked = false, backupHidden = false, cancelEnabled = true, enabled = false;
    int buttons = -1, ended = 0;
};

struct FakeSheet : ConvSheetInfo {
    std::string getStatStr(int system) override { return "status of system " + std::to_string(system); }
    bool restoredAtStart() override { return restored; }
    bool resumedAtStart() override { return resumed; }
    void setConversionRunning(bool on) override {
        running = on;
        everRunning = everRunning || on;
    }
    std::array<std::string, 4> phoneFields() override { return phones; }
    bool restored = false, resumed = false, running = false, everRunning = false;
    std::array<std::string, 4> phones{};  // the phone page's four contact fields
};

struct FakeBackup : ConvBackupRunner {
    Result run() override {
        ++runs;
        if (onRun) onRun();
        return result;
    }
    Result result = Result::Made;
    int runs = 0;
    std::function<void()> onRun;  // what happens while the backup runs
};

class TestLastPage : public LastPage {
public:
    using LastPage::LastPage;

protected:
    double freeDiskBytes() override { return 1e15; }
};

// A progress window that ends the process when the restore starts extracting:
// the second "Restoring Data" (the first is shown before anything changes).
class DyingProgress : public HeadlessBackupProgress {
public:
    void setOverallLabel(const std::string& text) override {
        HeadlessBackupProgress::setOverallLabel(text);
        if (text == "Restoring Data" && ++seen_ == 2) ::raise(SIGKILL);
    }

private:
    int seen_ = 0;
};

// A data file opened with the definition stored in it, with a record of its own.
class StoredFile : public GenericCtFileObj {
public:
    explicit StoredFile(const std::string& name) : GenericCtFileObj(name, nullptr, 0x4000) {
        if (!fileDef()) return;
        ownRec_ = std::make_unique<CtRecObj>(*fileDef());
        rec_ = ownRec_.get();
    }
};

// The wizard's restore of the run's backup killed as it starts extracting, in
// a process of its own, then finished here as the next start finishes it.
inline void restoreKilledThenFinished() {
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    const pid_t child = ::fork();
    if (child == 0) {
        initializeDatabase(false);
        ConvRestoreRun dying([](bool) { return std::make_unique<DyingProgress>(); });
        dying.run();
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    initializeDatabase(false);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ConvRestoreRun again;
    ASSERT_TRUE(again.pending());
    ASSERT_TRUE(again.finish());
}

// Registers rules for a system whose manager converts the given files.
inline void registerTestSystem(int system,
                               std::vector<std::pair<std::string, convtest::TestManager::Maker>> files,
                               std::vector<std::string>* calls = nullptr,
                               std::function<void(const ConvManagerArgs&)> after = {}) {
    ConvSystemRules rules;
    rules.makeManager = [files](const ConvManagerArgs& a) {
        auto m = std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
        m->files = files;
        return m;
    };
    if (calls)
        rules.beforeConvert = [calls, system](const ConvManagerArgs& a) {
            std::string call = std::to_string(system);
            if (a.glOnlyForAP) call += " only for AP";
            calls->push_back(call);
            return true;
        };
    rules.afterConvert = std::move(after);
    registerConvSystem(system, std::move(rules));
}

// The old account and vendor formats, and the flags their texts set, as they were.
struct OldMasksKept {
    OldMasksKept()
        : acct(KDRAccountObject_Old::staticMask().mask),
          vendor(VendorFld_Old::staticMask().mask),
          acctFlag(gvOldAcctWithoutMask),
          vendorFlag(gvOldVendorWithoutMask) {}
    ~OldMasksKept() {
        KDRAccountObject_Old::setStaticVars(acct);
        VendorFld_Old::setStaticVars(vendor);
        gvOldAcctWithoutMask = acctFlag;
        gvOldVendorWithoutMask = vendorFlag;
    }
    double acct, vendor;
    uint8_t acctFlag, vendorFlag;
};

// The log's lines for accounts and vendors converted without their formats.
inline constexpr const char* kAccountsWithoutFormatLine =
    "Error:  GL account data found in data files without a k9log.dat file.  GL account data may be "
    "incorrect. ***";
inline constexpr const char* kVendorsWithoutFormatLine =
    "Error:  AP vendor data found in data files without an q9log.dat file.  AP vendor data may be "
    "incorrect. ***";

class RunTest : public WizardTest {
protected:
    void SetUp() override {
        handler_.endOnFatalCodes();
        WizardTest::SetUp();
        ::unsetenv("whviOpt");
        clearConvSystems();
        resetFileDeleteLists();
        gv->gvUserName = "Migrata";
    }
    void TearDown() override {
        page_.reset();
        clearConvSystems();
        resetFileDeleteLists();
        ::unsetenv("whviOpt");
        WizardTest::TearDown();
    }
    void enterDataFolder() override {
        gv->gvUserId = "MIGRAT16";
        ASSERT_TRUE(hvchdir(tmp_.path()));
    }
    // A fresh page's run as it goes after a whole restore at the start (no
    // backup of its own), resuming the interrupted run or not.
    int convertAfterRestore(bool resumed) {
        page_.reset();
        view_ = FakeView();
        view_.skipChecked = true;
        sheet_.restored = true;
        sheet_.resumed = resumed;
        return page().OnWizardNext();
    }
    LastPage& page() {
        if (!page_) {
            page_ = std::make_unique<TestLastPage>(view_, sheet_, backup_);
            page_->OnInitDialog();
            page_->OnSetActive();
            page_->openLog();
        }
        return *page_;
    }
    std::string readFile(const std::string& rel) const { return testsupport::readNative(native(rel)); }
    std::vector<std::string> logLines() const {
        const std::string all = readFile("Migrat16.log");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(all.substr(start, at - start));
        return lines;
    }
    bool logHas(const std::string& line) const {
        for (const std::string& l : logLines())
            if (l == line) return true;
        return false;
    }

    FakeView view_;
    FakeSheet sheet_;
    FakeBackup backup_;
    std::unique_ptr<TestLastPage> page_;
};

}  // namespace wiztest
