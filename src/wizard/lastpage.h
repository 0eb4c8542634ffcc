// The wizard's last page: what its Convert button does. It checks that the
// data can be converted, has the data backed up, checks the free space, runs
// each system's conversion in the suite's fixed order, moves obsolete files
// aside and writes the summary into the conversion log. Its window, the
// wizard sheet and the conversion's backup dialog are reached through the
// small interfaces below, so the run works and is tested without windows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convpage.h"
#include "platform/clock.h"

struct ConvRunState;

class ConvLog;

// The page's own controls and the sheet's buttons.
class LastPageView {
public:
    virtual ~LastPageView() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setBackupText(const std::string& text) = 0;
    virtual bool skipBackupChecked() = 0;
    virtual void setSkipBackupChecked(bool checked) = 0;
    // Hides the backup text, the check box and their group box.
    virtual void hideBackupControls() = 0;
    // Back (2) and Next (1) shown; 0 locks both.
    virtual void setWizardButtons(int flags) = 0;
    virtual void setNextText(const std::string& text) = 0;
    virtual void enableCancel(bool enabled) = 0;
    virtual bool sheetEnabled() = 0;
    virtual void setSheetEnabled(bool enabled) = 0;
    // Ends the wizard as its Finish button does.
    virtual void endWizard() = 0;
};

// What the page needs of the wizard sheet.
class ConvSheetInfo {
public:
    virtual ~ConvSheetInfo() = default;
    // The status line of a system, as the installation page shows it.
    virtual std::string getStatStr(int system) = 0;
    // True only when the conversion's backup was restored, completely, when
    // the wizard started.
    virtual bool restoredAtStart() = 0;
    // True when the wizard resumes a run that was interrupted.
    virtual bool resumedAtStart() = 0;
    // While set, the sheet ignores Close.
    virtual void setConversionRunning(bool running) = 0;
    // The contact phone fields the phone page chose for billing's four phone
    // labels; an empty one keeps its default. Without a phone page: none chosen.
    virtual std::array<std::string, 4> phoneFields() { return {}; }
};

// The conversion's backup dialog, run modally.
class ConvBackupRunner {
public:
    enum class Result { Made, Aborted, NotStarted };
    virtual ~ConvBackupRunner() = default;
    virtual Result run() = 0;
    // The run's file list, as the check pass has it, before run(): the
    // backup takes every one of them without listing the systems' files again.
    virtual void useRunFiles(const std::vector<std::string>& /*files*/) {}
};

// The renaming tool's log in the data folder.
inline constexpr const char* RENAME_LOG_NAME = "hvrename.log";

class LastPage : public ConvProgressPage {
public:
    LastPage(LastPageView& view, ConvSheetInfo& sheet, ConvBackupRunner& backup);
    ~LastPage() override;

    bool OnInitDialog();
    void OnSetActive();
    // 0 goes on to the completion page; -1 stays.
    int OnWizardNext();
    // The run's log, opened when Convert is pressed (once): a new log, or the
    // interrupted run's for a resume. Until then the earlier log stays as it
    // was, so that a wizard cancelled on this page changes nothing.
    void openLog();

    void setStepText(const std::string& text) override;

    // The base names (lower case, no extension) of the files the converting
    // systems' managers will convert, each once.
    void fillFileList(std::vector<std::string>* list);
    bool checkGLPaths();
    // Gives program files waiting under their temporary names their own.
    void copyTempNames();
    void cleanupOldFiles();

    void HVICONFGConversion(std::vector<std::string>* list);
    void KQConversion(std::vector<std::string>* list);
    void KDRConversion(std::vector<std::string>* list);
    void VANTConversion(std::vector<std::string>* list);
    void VYBConversion(std::vector<std::string>* list);
    void FDXConversion(std::vector<std::string>* list);

    // The four contact phone fields the phone page chose for billing's labels.
    std::array<std::string, 4> phoneFields;

    int messageCount = 0;
    bool searchIndexesCleared = false;
    // Carried between the systems of one run; fresh for every run.
    std::unique_ptr<ConvRunState> runState;
    platform::LocalTime startTime, endTime;

    // The systems the run did not convert: their rules are missing, or refused
    // the system's data before anything of it changed.
    const std::vector<int>& refusedSystems() const { return refused_; }

    // The systems whose files did not all convert, with those files, and the
    // systems whose rules refused their data before changing any of it, with
    // why; they keep their version-15 marks and the run ends with errors.
    struct NotConverted {
        int system = 0;
        std::vector<std::string> files;
        std::string refusal;  // set when the rules refused the system's data
    };
    const std::vector<NotConverted>& notConverted() const { return notConverted_; }
    // Each such system with its files or why, for the completion page:
    // "Vanto (w9custom.dat: cut short ...)".
    std::string notConvertedSummary() const;
    // One line a system not converted, each after CR LF and a tab: the
    // system and its files, or why its rules refused it.
    const std::string& notConvertedList() const { return notConvertedList_; }

private:
    int abortWizard();
    bool checkClientFieldLengths();
    // Builds the system's manager, writes its log header, runs the rules'
    // beforeConvert, then the driver's own steps, convert, the driver's steps
    // after it and the rules' afterConvert; the steps after are told whether
    // every file of the system converted (only then do they write its marks).
    // False when the system has no rules or they refused its data (nothing of
    // the driver's runs then).
    bool runSystem(int system, const std::string& displayName, std::vector<std::string>* list,
                   bool glOnlyForAP = false, const std::function<void()>& steps = {},
                   const std::function<void(bool complete)>& stepsAfter = {});
    // Checks every file the run will change before anything changes; false
    // (after one message naming each file and why) when the run cannot start.
    bool checkRunFiles();
    // Ends a run some of whose files did not convert: says which, and keeps
    // the run marker, so that the next start offers the backup's restore.
    void reportNotConverted();
    // The new billing contact file, made from the practice contacts.
    void buildBillingContacts();
    bool systemRuns(int system) const;
    // True when practice management converts with its catalogue still of
    // version 15: its rules then clear its search indexes.
    bool practiceClearsSearchIndexes() const;

    LastPageView& view_;
    ConvSheetInfo& sheet_;
    ConvBackupRunner& backup_;
    std::vector<int> refused_;
    std::vector<NotConverted> notConverted_;
    std::string notConvertedText_;
    std::string notConvertedList_;
    std::vector<std::string> runFiles_;
};

// The name a system's driver gives it in the log.
std::string convSystemDisplayName(int system);

// Sets the installed-system switches of the process from the status words: a
// system counts as installed when its data is in the folder. The billing,
// practice and trust files decide their mirroring by these switches.
void setInstalledSwitches();
