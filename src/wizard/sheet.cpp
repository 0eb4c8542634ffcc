#include "wizard/sheet.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "conversion/hvconv.h"
#include "conversion/removeconv.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "platform/inside.h"
#include "ui/interaction.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"

namespace {

constexpr const char* kSupportPhone = "1-800-555-0116";

// Said once a restore at the start has put the data back.
constexpr const char* kBackupRestoredText =
    "The backup has been restored: the data is as it was before the earlier conversion changed it.\r\n\r\n"
    "You may now run the conversion again: click Next to go on, or Cancel to leave the data as it is.";

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// True when the folder holds a run marker of a run that was not put back.
bool runWasInterrupted() {
    RunMarker marker;
    if (!readRunMarker(&marker)) return false;
    return marker.systems.empty() || !runUndone(marker);
}

// Moves a file the run made aside into "HVV16OLD" below the data folder, as
// hvRemoveConv does, each from its folder held open: a name the marker gives
// that is reached through a link, or is no plain file, stays where it is.
void moveRunFileAside(const std::string& file) {
    namespace inside = platform::inside;
    platform::native::HeldFolder from, to;
    std::string name, toName;
    if (inside::openParent("", file, false, &from, &name) != 0 || inside::kindAt(from, name) != inside::Kind::File)
        return;
    if (inside::openParent("", std::string(CONV_OLD_FOLDER_16) + "\\" + file, true, &to, &toName) != 0) return;
    if (inside::kindAt(to, toName) == inside::Kind::File) inside::removeFileAt(to, toName);
    inside::moveAt(from, name, to, toName);
}

int askYesNo(const std::string& text, int helpId) {
    return MsgBoxEx(text, hv::MB_YESNO | hv::MB_ICONEXCLAMATION, {}, helpId, 1);
}

}  // namespace

void clearInterruptedRun(const std::vector<std::string>& restoredFiles) {
    RunMarker marker;
    if (!readRunMarker(&marker)) {
        removeRunMarker();
        return;
    }
    std::set<std::string> restored;
    for (const std::string& f : restoredFiles) restored.insert(lower(f));
    for (const std::string& name : marker.files) {
        for (const char* ext : {".dat", ".idx"}) {
            moveRunFileAside(ConvManager::getTempFileName(name) + ext);
            const std::string file = name + ext;
            if (!restored.count(lower(file))) moveRunFileAside(file);
        }
    }
    removeRunMarker();
}

ConvSheet::ConvSheet(ConvSheetView& view, ConvSheetServices services)
    : view_(view), services_(std::move(services)) {}

ConvSheet::~ConvSheet() = default;

void ConvSheet::setConversionRunning(bool running) {
    running_ = running;
    if (running) return;
    std::vector<std::function<void()>> due;
    due.swap(afterRun_);
    // The run's own finishing comes first: the waiting work goes to the next pump.
    for (auto& work : due) {
        const std::weak_ptr<int> alive = alive_;
        auto guarded = [alive, work] {
            if (alive.lock()) work();
        };
        if (!ui::interaction().post(guarded)) work();
    }
}

void ConvSheet::whenRunEnds(std::function<void()> work) {
    if (running_)
        afterRun_.push_back(std::move(work));
    else
        work();
}

std::string ConvSheet::getStatStr(int system) {
    switch (system) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
            return stat_[size_t(system)];
        default:
            return stat_[0];
    }
}

void ConvSheet::setStatStr(int system, const std::string& text) {
    if (system < 0 || system > 6 || system == 3) return;
    stat_[size_t(system)] = text;
}

void ConvSheet::endAtStart(bool taskStarted) {
    if (taskStarted && tracker_) {
        tracker_->endTask(CONV_TASK_ID, 1);
        hvRemoveConv("hvtask.dat", 0);
    }
    tracker_.reset();
    ended_ = SHEET_ENDED_AT_START;
    view_.endDialog(SHEET_ENDED_AT_START);
}

bool ConvSheet::OnInitDialog() {
    tracker_ = services_.makeTracker ? services_.makeTracker() : nullptr;
    if (!tracker_ || !tracker_->taskRecordWritten()) {
        endAtStart(false);
        return true;
    }
    if (tracker_->startTask(CONV_TASK_ID, 'O', 'W') != 0) {
        endAtStart(false);
        return true;
    }

    // A restore that stopped half-way leaves data that is neither the backup
    // nor what was there before: nothing may convert it until it is finished.
    if (services_.interruptedRestore && services_.interruptedRestore->pending()) {
        if (askYesNo(
                "Caution!\r\n\r\nA restore of a backup did not finish, so some data files may be missing "
                "or incomplete.\r\n\r\nWould you like to finish the restore now?",
                1900) != ui::IDYES) {
            endAtStart(true);
            return true;
        }
        if (!services_.interruptedRestore->finish()) {
            MsgBox(std::string("The restore could not be finished.  The conversion can't proceed.  Please "
                               "contact Technical Support at ") +
                       kSupportPhone + " for assistance.",
                   hv::MB_ICONSTOP);
            endAtStart(true);
            return true;
        }
    }

    const bool interrupted = runWasInterrupted();
    if (hvFileExists(CONV_ARCHIVE_PATH) && services_.restore) {
        const std::string question =
            interrupted
                ? "Caution!\r\n\r\nThe last conversion of this data did not finish.  Before running this "
                  "conversion again, we recommend restoring from the backup it made.\r\n\r\nWould you "
                  "like to restore this backup before running the conversion again?"
                : "Caution!\r\n\r\nA backup has been found from a prior conversion attempt.  Before "
                  "running this conversion again, we recommend restoring from this backup.\r\n\r\nWould "
                  "you like to restore this backup before running the conversion again?";
        if (askYesNo(question, 1900) == ui::IDYES) {
            const ConvRestoreRunner::Result result = services_.restore->run();
            if (result == ConvRestoreRunner::Result::Completed) {
                // The earlier run is undone and its log goes aside; the run
                // that follows starts its own. A restore that did not finish
                // leaves the log to the resume that goes on with it.
                hvRemoveConv("Migrat16.log", 0);
                // Only a whole restore lets the run skip its own backup.
                restored_ = true;
                clearInterruptedRun(services_.restore->restoredFiles());
                MsgBox(kBackupRestoredText, hv::MB_ICONINFORMATION);
            } else if (result == ConvRestoreRunner::Result::Failed) {
                MsgBox(std::string("The backup could not be restored.  The conversion can't proceed.  Please "
                                   "contact Technical Support at ") +
                           kSupportPhone + " for assistance.",
                       hv::MB_ICONSTOP);
                endAtStart(true);
                return true;
            }
        }
    }

    if (!initStats()) {
        endAtStart(true);
        return true;
    }

    if (gvInterruptedRun) {
        RunMarker marker;
        readRunMarker(&marker);
        if (!marker.whole) {
            MsgBox(unresumableRunText(marker), hv::MB_ICONSTOP);
            endAtStart(true);
            return true;
        }
        if (askYesNo(
                "Warning!\r\n\r\nThe last conversion of this data did not finish and its backup has not "
                "been restored.  The data cannot be used until the conversion is finished.\r\n\r\nWould you "
                "like to resume the conversion where it stopped?",
                1900) != ui::IDYES) {
            endAtStart(true);
            return true;
        }
        // The run's own systems convert again; their managers finish each
        // file from where it stopped.
        for (int system : marker.systems)
            if (int32_t* word = convStatWord(system)) *word = CONV_STAT_TO_CONVERT;
        gvInterruptedRun = 0;
        resumed_ = true;
    }
    return true;
}
