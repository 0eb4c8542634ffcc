// The program's life around the wizard: the start-up (fatal-error handling,
// the layers' hooks, data folder, settings, engine, server connection, task
// tracking, practice layer), the wizard run modally, and the shut-down in the
// order the wizard's end asks for. The windows are the caller's: the program
// gives its Qt wizard and progress windows, a run without windows gives the
// headless wizard below, so both go through exactly the same start and end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "wizard/convbackup.h"
#include "wizard/firstpage.h"
#include "wizard/sheet.h"

class TaskDialogs;

// The wizard as the start-up runs it.
class AppWizard {
public:
    virtual ~AppWizard() = default;
    virtual ConvSheet& sheet() = 0;
    // The sheet's own window, where the server service's notices go.
    virtual ConvSheetView& sheetView() = 0;
    // The window that owns the task tracking's messages and dialogs: the log-in
    // wait, the reset of a conversion that died elsewhere, the exit of a run
    // others reset. Null: the tracker says a blocked log-in and ends it.
    virtual const void* ownerWindow() = 0;
    // The sheet's start; false when it ended itself.
    virtual bool start() = 0;
    // Shows the wizard and runs it to its end; the modal result.
    virtual int exec() = 0;
};

using AppWizardMaker = std::function<std::unique_ptr<AppWizard>(
    ConvSheetServices services, std::shared_ptr<UpdateCheck> check, ConvBackupRunner& backup)>;

struct AppFrontEnd {
    AppWizardMaker makeWizard;
    // The backup and restore progress windows; none: the runs show nothing.
    BackupViewMaker progressView;
    // The task windows; null: the headless ones.
    TaskDialogs* taskDialogs = nullptr;
    // The program's version text and the release date error reports show.
    std::string version;
    std::string releaseDate;
};

// Runs the program on the data folder (empty: the current folder); the
// process's exit status. The caller has set up its user interface.
int runConversionApp(const std::string& dataFolder, const AppFrontEnd& front);

// The wizard without windows: it walks the five pages as a user who presses
// Next on each would, answering nothing itself (message boxes go to the
// installed interaction, which answers them).
class HeadlessWizard : public AppWizard, public ConvSheetView {
public:
    HeadlessWizard(ConvSheetServices services, std::shared_ptr<UpdateCheck> check, ConvBackupRunner& backup);
    ~HeadlessWizard() override;

    ConvSheet& sheet() override { return sheet_; }
    ConvSheetView& sheetView() override { return *this; }
    // The wizard stands for its window: the task dialogs it meets are the
    // installed headless ones.
    const void* ownerWindow() override { return static_cast<const ConvSheetView*>(this); }
    bool start() override;
    int exec() override;
    void endDialog(int result) override;

    // The pages in their order, as the user meets them.
    enum Page { First = 0, Install = 1, Phone = 2, Last = 3, Complete = 4 };
    // The user presses Cancel as soon as this page shows (none: never).
    void cancelAt(int page) { cancelAt_ = page; }

private:
    struct Pages;
    ConvSheet sheet_;
    std::shared_ptr<UpdateCheck> check_;
    ConvBackupRunner& backup_;
    std::unique_ptr<Pages> pages_;
    int result_ = -1;  // set once the wizard was told to end
    int cancelAt_ = -1;
};
