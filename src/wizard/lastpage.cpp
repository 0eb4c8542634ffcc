#include "wizard/lastpage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>

#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "rules/convrun.h"
#include "rules/featureuse.h"
#include "rules/managers.h"
#include "runtime/errtable.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"
#include "ui/interaction.h"
#include "wizard/cleanup.h"
#include "wizard/completepage.h"
#include "wizard/convbackup.h"
#include "wizard/glclients.h"
#include "wizard/runcheck.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"

namespace {

constexpr const char* kBackupText =
    "Making a backup of your data is recommended before performing the conversion.  If this program is "
    "interrupted for any reason, it will be necessary to restore your data files and rerun this program.  "
    "Click Convert to start a backup automatically and convert your data.\n\nIf you are certain you already "
    "have a current backup and would like to skip the backup made by the conversion program, select the "
    "following check box and click Convert.";

constexpr const char* kSkipQuestion =
    "You have selected to skip backing up your data files.  It is strongly recommended that you have a "
    "current backup before converting.\n\nNew in Version 16: Backups have been optimized for firms with "
    "large "
    "attachment files.  Firms who previously reached the 2 GB file size limitation may now be able to use "
    "this program again.\n\nAre you sure you want to skip the backup?";

constexpr const char* kKnowledgeBase = "https://support.migrata.example/kb/conversion-messages";

// The order the systems run in.
constexpr int kRunOrder[] = {SYS_SC, SYS_KQ, SYS_GL, SYS_WB, SYS_AP, SYS_TR};

// A suite path as the run marker's inventory is compared: upper case, backslashes.
std::string upperPath(std::string s) {
    for (char& c : s) c = c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool hasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

std::string firstBytesText(const std::string& name) {
    const platform::Resolved r = platform::resolve(name);
    if (r.error != 0) return {};
    std::string bytes;
    if (platform::native::readPrefix(r.path, 20, &bytes) != 0) return {};
    return bytes.substr(0, bytes.find('\0'));
}

std::string timeText(const char* label, const platform::LocalTime& t) {
    return fmt("%s: %d-%02d-%02d %02d:%02d:%02d", label, t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace

std::string convSystemDisplayName(int system) {
    switch (system) {
        case SYS_SC:
            return "System Configuration";
        case SYS_KQ:
            return "Docketra";
        case SYS_GL:
            return "KDR";
        case SYS_WB:
            return "Vanto";
        case SYS_AP:
            return "VYB";
        case SYS_TR:
            return "FDX";
        default:
            return {};
    }
}

LastPage::LastPage(LastPageView& view, ConvSheetInfo& sheet, ConvBackupRunner& backup)
    : view_(view), sheet_(sheet), backup_(backup) {}

LastPage::~LastPage() {
    if (gvConvLog) {
        delete gvConvLog;
        gvConvLog = nullptr;
    }
    if (gvLastPage == this) gvLastPage = nullptr;
}

void LastPage::setStepText(const std::string& text) { ConvProgressPage::setStepText(text); }

bool LastPage::OnInitDialog() {
    HV_TRACE("LastPage::OnInitDialog");
    setStepText("");
    hideProgress(false);
    if (sheet_.restoredAtStart()) view_.setSkipBackupChecked(true);
    return true;
}

void LastPage::openLog() {
    HV_TRACE("LastPage::openLog");
    if (gvConvLog) return;
    // A resumed run goes on in the log of the run it finishes.
    gvConvLog =
        new ConvLog(sheet_.resumedAtStart() ? ConvLog::Start::ContinueEarlierRun : ConvLog::Start::Empty);
    if (gvConvLog->fileSize() == 0) {
        gvConvLog->writeConvLog(fmt("%s (%s)", CONV_LOG_TITLE, CURRENT_DEF_VERSION), false);
        gvConvLog->writeConvLog(std::string(25, '-'), false);
    }
    if (!gvConvLog->setAsideNote().empty()) gvConvLog->writeConvLog(gvConvLog->setAsideNote(), true);
}

void LastPage::OnSetActive() {
    view_.setWizardButtons(3);
    view_.setNextText("&Convert");
    view_.setBackupText(kBackupText);
}

int LastPage::abortWizard() {
    view_.endWizard();
    return -1;
}

bool LastPage::systemRuns(int system) const { return convSystemRuns(system); }

bool LastPage::practiceClearsSearchIndexes() const {
    if (!systemRuns(SYS_KQ) || !convSystemRules(SYS_KQ)) return false;
    std::string mark;
    int32_t skip = 0;
    return readKQCatalogueHead("wkq3lst.dat", &mark, &skip) && lower(mark.substr(0, 6)) == "hviv15";
}

bool LastPage::checkClientFieldLengths() {
    if (gvConvStatKQ != CONV_STAT_TO_CONVERT || !hvFileExists("KQSYSTEM\\KQCLIENT.DAT")) return true;
    GenericCtFileObj client("KQSYSTEM\\KQCLIENT", nullptr, 0x4000);
    if (!client.isOpen() || !client.fileDef()) return true;
    for (const char* field : {"Name", "Contact"}) {
        const FldDefObj* def = client.fileDef()->searchFldName(field);
        if (def && def->type == 15 && def->length > 51) {
            MsgBox(fmt("The conversion program cannot continue because the \"%s\" field in the Docketra "
                       "Client File "
                       "is longer than 50.  You will need to change the Docketra \"%s\" field to be 50 "
                       "characters, "
                       "which could truncate data.  Once you have changed the length of the \"%s\" field you "
                       "will "
                       "need to run MIGRAT16.EXE again to convert your data.",
                       field, field, field),
                   0x10030, "MIGRAT16 - Error");
            return false;
        }
    }
    return true;
}

bool LastPage::checkGLPaths() {
    HV_TRACE("LastPage::checkGLPaths");
    if (!gvConvLog) return false;
    if (gvConvStatGL != CONV_STAT_TO_CONVERT) return true;
    bool bad = false;
    for (const GLClientEntry& client : readGLClientList()) {
        if (client.deleted) continue;
        const std::string folder = fixPath(client.folder, true);
        globalsGL().clientPath = folder;
        std::string why;
        // A drive letter names a disk of another machine's view; here it
        // would quietly point somewhere else.
        const bool valid = !hasDrive(folder) && ValidPath(folder.empty() ? hvGetCWD() : folder, 1, why);
        if (!valid) {
            gvConvLog->writeConvLog(
                fmt("Invalid Path for KDR Client %ld in path: %s", long(client.number), folder.c_str()),
                true);
            bad = true;
        } else if (hvFileExists(folder + "k9log.dat")) {
            const std::string mark = firstBytesText(folder + "k9log.dat");
            // A client stamped 16 was finished by an earlier, interrupted run;
            // the ledger's rules pass over it.
            const std::string version = lower(mark.substr(0, 6));
            if (version != "hviv15" && version != "hviv16") {
                gvConvLog->writeConvLog(
                    fmt("KDR data for KDR client %ld is not version 15 data. Version ID = %s.",
                        long(client.number), mark.c_str()),
                    true);
                bad = true;
            }
        } else {
            gvConvLog->writeConvLog(fmt("KDR data not found for KDR client %ld in path: %s.",
                                        long(client.number), folder.c_str()),
                                    true);
            bad = true;
        }
    }
    if (!bad) return true;
    const int answer = MsgBox(
        std::string(
            "The Conversion program has encountered an invalid KDR data path for one or more KDR Clients.  "
            "Please review the MIGRAT16.LOG file to determine which KDR Client(s) have an invalid KDR Data "
            "Path.  Once you have fixed the invalid path(s), you will need to run MIGRAT16.EXE again to "
            "convert your data.") +
            "\r\n\r\nWould you like to view the log file now?",
        0x10034, "MIGRAT16 - Error");
    if (answer == ui::IDYES) openConvLog(5);
    return false;
}

void LastPage::copyTempNames() {
    HV_TRACE("LastPage::copyTempNames");
    // Program files installed while their old copies were in use wait under
    // their temporary names; each takes its own name now.
    std::string report;
    bool failed = false;
    for (int n = 0; n < ProgramFileTable::kCount; ++n) {
        if (n == ProgramFileTable::kRenameTool) continue;
        const std::string name = ProgramFileTable::fileName(n), temp = ProgramFileTable::tempName(n);
        if (temp == name || !hvFileExists(temp)) continue;
        const int error = hvMoveFile(temp, name, MOVEFILE_REPLACE | MOVEFILE_RETURN_ERRORS);
        if (error == 0) {
            report += "Renamed " + temp + " to " + name + "\r\n";
        } else {
            report += fmt("Unable to rename %s to %s (%d)\r\n", temp.c_str(), name.c_str(), error);
            failed = true;
        }
    }
    if (!platform::replaceFileWhole(platform::resolve(RENAME_LOG_NAME, true).path,
                                    report.empty() ? std::string("No program files to rename\r\n") : report,
                                    platform::kModeOfOld))
        failed = true;
    if (!gvConvLog) return;
    if (failed)
        gvConvLog->writeConvLog("Error renaming program files - see hvrename.log for details", true);
    else
        gvConvLog->writeConvLog("See hvrename.log for details about renamed program files", false);
}

void LastPage::fillFileList(std::vector<std::string>* list) {
    HV_TRACE("LastPage::fillFileList");
    if (!list) return;
    std::set<std::string> seen(list->begin(), list->end());
    for (const std::string& name : convRunFiles(phoneFields))
        if (seen.insert(name).second) list->push_back(name);
}

bool LastPage::checkRunFiles() {
    HV_TRACE("LastPage::checkRunFiles");
    // The files looked at are the run's: the backup between the check and
    // the first change changes none of them.
    runFiles_.clear();
    fillFileList(&runFiles_);
    const std::vector<std::string>& files = runFiles_;
    // Without a backup there is no list of the backup's to hold the files.
    const bool backup = !whviOptVarExists("noBkupPrompt") && !view_.skipBackupChecked();
    // Opening every file takes a while in a large office: the step text names
    // the file being looked at and the window keeps painting.
    const std::vector<RunCheckProblem> problems =
        ::checkRunFiles(files, convRunFlatFiles(), backup ? convBackupNames(&files) : BackupNameSet{},
                        [this](const std::string& file) {
                            setStepText("Checking " + file + "...");
                            ui::interaction().doEvents();
                        });
    setStepText("");
    if (problems.empty()) return true;
    for (const RunCheckProblem& p : problems)
        gvConvLog->writeConvLog("Unable to convert file: " + p.file + " (" + p.cause +
                                    (p.detail.empty() ? "" : "; " + p.detail) + ")",
                                true);
    MsgBox(runCheckMessage(problems), 0x10030, "MIGRAT16 - Error");
    return false;
}

// What the log and the error's report say when an error ends the program
// during the run: what failed, in words, and the way back.
static std::string conversionStopped(int code, const std::string& message) {
    const std::string restore =
        "The conversion stopped before it finished.  The next start of MIGRAT16.EXE offers to restore the "
        "backup made before the conversion.";
    if (gvConvLog) {
        std::string what = message;
        if (what.find_first_not_of(" \t\r\n") == std::string::npos) {
            what = fmt("Error %d (%s)", code, getErrorTableEntry(code)->message);
            if (!gv->gvErrFileName.empty()) what += " with the file \"" + gv->gvErrFileName + "\"";
            what += ".";
        }
        gvConvLog->writeConvLog(what + "  " + restore, true);
        gvConvLog->hvFlush();
    }
    return restore;
}

std::string LastPage::notConvertedSummary() const {
    std::string text;
    for (const NotConverted& n : notConverted_) {
        std::string what = n.refusal;
        for (const std::string& f : n.files) what += (what.empty() ? "" : ", ") + f;
        text += (text.empty() ? "" : "; ") + convSystemDisplayName(n.system) + " (" + what + ")";
    }
    return text;
}

void LastPage::reportNotConverted() {
    HV_TRACE("LastPage::reportNotConverted");
    std::string list;
    for (const NotConverted& n : notConverted_) {
        const std::string name = convSystemDisplayName(n.system);
        if (!n.refusal.empty()) {
            // Its log line was written when the rules refused it.
            list += "\r\n\t" + name + ": " + n.refusal;
            continue;
        }
        std::string files;
        for (const std::string& f : n.files) files += (files.empty() ? "" : ", ") + f;
        gvConvLog->writeConvLog(name + " is not marked as converted: these files did not convert: " + files,
                                true);
        list += "\r\n\t" + name + ": " + files;
    }
    notConvertedList_ = list.substr(2);
    notConvertedText_ =
        "The conversion ended with errors.  These files did not convert:\r\n" + list +
        "\r\n\r\nTheir systems are not marked as converted.  The next start of MIGRAT16.EXE offers to "
        "restore the backup made before the conversion.  See Migrat16.log for details.";
}

void LastPage::cleanupOldFiles() {
    hideProgress(false);
    CleanupContext ctx;
    ctx.log = gvConvLog;
    ctx.protectedNames.insert(runFiles_.begin(), runFiles_.end());
    ::cleanupOldFiles(ctx);
}

int LastPage::OnWizardNext() {
    HV_TRACE("LastPage::OnWizardNext");
    openLog();
    gvLastPage = this;
    // The phone page's choice for billing's four phone labels.
    phoneFields = sheet_.phoneFields();
    // Old accounts and vendors shown without their format during this run.
    gvOldAcctWithoutMask = 0;
    gvOldVendorWithoutMask = 0;
    // The files' mirroring follows the systems whose data is here, from the
    // first file any system opens.
    setInstalledSwitches();
    writeResourceToFile(466, "hverror.xsl", "XSL");

    if (!checkClientFieldLengths()) return abortWizard();
    if (!checkGLPaths()) return abortWizard();

    // A system to convert without rules is named and left alone, decided
    // before anything changes.
    refused_.clear();
    notConverted_.clear();
    notConvertedList_.clear();
    for (int system : kRunOrder)
        if (systemRuns(system) && !convSystemRules(system)) refused_.push_back(system);
    if (!refused_.empty()) {
        std::string names;
        for (int system : refused_) {
            names += "\r\n\t" + convSystemDisplayName(system);
            gvConvLog->writeConvLog(
                convSystemDisplayName(system) +
                    " will not be converted: this program has no conversion rules for it.",
                true);
        }
        MsgBox("This conversion program cannot convert the data of:" + names +
                   "\r\n\r\nIts data is left as it is; the other systems are converted.",
               0x30, "MIGRAT16");
    }

    // Every file the run will change is looked at before the first change.
    if (!checkRunFiles()) return abortWizard();

    // A marker left by a run that did not finish: this run resumes it. The
    // backup taken before that run's first change is the version-15 data and
    // stays the one to restore; a backup now would save half-converted files.
    RunMarker unfinished;
    const bool resuming = readRunMarker(&unfinished);
    if (resuming && !unfinished.whole) {
        // Planted or torn since the start: no change without a backup.
        MsgBox(unresumableRunText(unfinished), 0x10);
        return abortWizard();
    }

    // Backup.
    bool backedUp = false;
    if (!resuming && !whviOptVarExists("noBkupPrompt")) {
        bool skip = false;
        if (view_.skipBackupChecked()) {
            if (sheet_.restoredAtStart()) {
                skip = true;
            } else if (MsgBox(kSkipQuestion, 0x134, "Backup Recommended") == ui::IDYES) {
                skip = true;
            } else {
                view_.setSkipBackupChecked(false);
                OnSetActive();
                return -1;
            }
        }
        if (!skip) {
            backup_.useRunFiles(runFiles_);
            const ConvBackupRunner::Result made = backup_.run();
            if (made == ConvBackupRunner::Result::Aborted) {
                MsgBox("Conversion Aborted!", 0x10);
                return abortWizard();
            }
            if (made == ConvBackupRunner::Result::NotStarted) {
                MsgBox("A backup must be created before converting.  Conversion Aborted!", 0x10);
                return abortWizard();
            }
            backedUp = true;
        }
    }
    view_.hideBackupControls();
    if (!CheckAvailableDiskSpace()) return abortWizard();

    // The run marker goes down before the first change, naming the files
    // the check looked at.
    // A resume keeps what the interrupted run recorded, its inventory of the
    // folder before any change above all.
    RunMarker marker = unfinished;
    if (!resuming) {
        marker.backedUp = backedUp;
        takeInventory(&marker);
        marker.clearsSearchIndexes = practiceClearsSearchIndexes();
        for (int system : kRunOrder)
            if (const ConvSystemRules* rules = convSystemRules(system);
                systemRuns(system) && rules && rules->stampedBefore)
                for (const std::string& file : rules->stampedBefore()) marker.stampedBefore.push_back(file);
    }
    for (int system : kRunOrder)
        if (systemRuns(system) && convSystemRules(system) &&
            std::find(marker.systems.begin(), marker.systems.end(), system) == marker.systems.end())
            marker.systems.push_back(system);
    std::set<std::string> marked(marker.files.begin(), marker.files.end());
    for (const std::string& file : runFiles_)
        if (marked.insert(file).second) marker.files.push_back(file);
    if (!writeRunMarker(marker)) {
        MsgBox(fmt("Failed to write %s (%d)", RUN_MARKER_NAME, errno));
        return abortWizard();
    }

    view_.setWizardButtons(0);
    view_.enableCancel(false);
    view_.setTitle("Converting");
    if (gvConvLog->continuesEarlierRun()) {
        platform::LocalTime resumed;
        HVGetLocalTime(&resumed);
        gvConvLog->writeResumedLine(timeText(CONV_LOG_RESUMED_LABEL, resumed));
    }
    for (int system : {SYS_SC, SYS_KQ, SYS_WB, SYS_GL, SYS_AP, SYS_TR})
        gvConvLog->writeConvLog(sheet_.getStatStr(system), false);
    gvConvLog->writeConvLog("", false);
    HVGetLocalTime(&startTime);

    std::FILE* reindexLog = ConvLog::openReindexLog();
    if (!reindexLog) {
        MsgBox(fmt("Failed to open CVREORG.LOG (%d)", errno));
        // Nothing changed yet; a resumed run's marker still tells of the first.
        if (!resuming) removeRunMarker();
        return abortWizard();
    }
    setReindexLog(reindexLog);
    // An error that ends the program from here on is told in the log and in
    // its report, with the way back.
    fatalErrorHooks().workStopped = conversionStopped;
    const bool wasEnabled = view_.sheetEnabled();
    view_.setSheetEnabled(true);
    sheet_.setConversionRunning(true);

    std::vector<std::string> filesLeft = runFiles_;
    runState = std::make_unique<ConvRunState>();
    if (resuming) runState->stampedBefore.insert(unfinished.stampedBefore.begin(), unfinished.stampedBefore.end());
    if (resuming && unfinished.inventoried) {
        std::set<std::string> had;
        for (const std::string& f : unfinished.before) had.insert(upperPath(f));
        runState->madeByRun = [had = std::move(had)](const std::string& name) {
            return !had.count(upperPath(name));
        };
    }
    setTotFiles(int32_t(filesLeft.size()));
    startReorgProg();

    const auto runs = [&](int system) {
        return systemRuns(system) && std::find(refused_.begin(), refused_.end(), system) == refused_.end();
    };
    if (runs(SYS_SC)) HVICONFGConversion(&filesLeft);
    if (runs(SYS_KQ)) KQConversion(&filesLeft);
    if (runs(SYS_GL)) KDRConversion(&filesLeft);
    if (runs(SYS_WB)) VANTConversion(&filesLeft);
    if (runs(SYS_AP)) VYBConversion(&filesLeft);
    if (runs(SYS_TR)) FDXConversion(&filesLeft);

    sheet_.setConversionRunning(false);
    fatalErrorHooks().workStopped = nullptr;
    if (wasEnabled) view_.setSheetEnabled(false);
    setReindexLog(nullptr);
    gvConvLog->conversionsDone();
    gvConvLog->closeReindexLog(reindexLog, logMessageCount());
    copyTempNames();
    cleanupOldFiles();
    if (!notConverted_.empty()) reportNotConverted();
    // The run this one resumes may have cleared the search indexes before it
    // stopped; practice management converted now, the notice is this run's.
    const auto practiceDone = [this] {
        return std::none_of(notConverted_.begin(), notConverted_.end(),
                            [](const NotConverted& n) { return n.system == SYS_KQ; });
    };
    if (resuming && marker.clearsSearchIndexes && practiceDone()) searchIndexesCleared = true;

    if (gvOldAcctWithoutMask)
        gvConvLog->writeConvLog(
            "\r\nError:  GL account data found in data files without a k9log.dat file.  GL "
            "account data may be incorrect.",
            true);
    if (gvOldVendorWithoutMask)
        gvConvLog->writeConvLog(
            "\r\nError:  AP vendor data found in data files without an q9log.dat file.  AP "
            "vendor data may be incorrect.",
            true);
    gvConvLog->writeSummary();
    gvConvLog->writeConvLog("\r\nConversion messages are explained in the Knowledge Base article:\r\n",
                            false);
    gvConvLog->writeConvLog(kKnowledgeBase, false);
    HVGetLocalTime(&endTime);
    gvConvLog->writeConvLog("\r\n" + timeText("Conversion Started", startTime), false);
    gvConvLog->writeConvLog(timeText("Conversion Ended", endTime), false);
    messageCount = gvConvLog->errorCount;
    // The whole log is on the disk before the marker says the run is over.
    gvConvLog->hvFlush();
    // A run some of whose files did not convert keeps its marker: the next
    // start treats it as unfinished and offers the restore.
    if (notConverted_.empty()) keepRunMarkerWithBackup();
    // Its places go with the log, once the marker no longer offers a resume.
    delete gvConvLog;
    gvConvLog = nullptr;

    setStepText("");
    endReorgProg(true);
    if (notConverted_.empty())
        trackFeature(4003, "Successful MIGRAT", "");
    else
        MsgBox(notConvertedText_, 0x10030, "MIGRAT16 - Error");
    return 0;
}
