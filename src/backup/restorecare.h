// What a restore leaves stale in the running program: the settings file and
// the practice-management catalogue it holds loaded (the restore overwrites
// both files), the search indexes whose files or settings the restore took
// back to an older state, and the firm name read from the firm file. The
// restore dialog and the conversion's restore both take this care.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct ARQMetaData;

class RestoreAftercare {
public:
    // Practice management counts as installed when the program says so or
    // has its catalogue loaded.
    static bool practiceInstalled();

    // Before anything changes: with practice management installed, when the
    // data is checked out to travelling copies the user must agree that
    // their status is cleared (false: refused); then the search indexes'
    // rebuild dates and which of them are switched off are noted.
    bool checkBeforeRestore();
    // Just before the archive is extracted: the catalogue is let go and the
    // settings file noted, both to be read again afterwards.
    void releaseFiles();
    // After the extraction: the settings file and the catalogue loaded again;
    // each search index that the restore made stale (rebuilt after the
    // backup was made, or switched off now) is switched off, with a warning
    // through `warn` when that changes what the user had; the firm name read
    // again. `backup` is the restored backup's metadata (null: unknown).
    void afterRestore(const ARQMetaData* backup, const std::function<void(const char*)>& warn);
    // Loads again what releaseFiles let go when the restore stopped before
    // its clean-up; nothing when there is nothing to load.
    void reloadReleased();

    // Set for a restore that must give back the backed-up folder exactly (the
    // conversion's): the after-care then reads and reloads but writes nothing
    // into the restored files, leaving the search indexes as the backup has
    // them.
    bool writeNothing = false;

    // The warning's text.
    static const char* const kSearchWarning;

private:
    // The rebuild dates as they were before the restore; none when they were
    // not noted (every index is then taken as stale).
    std::optional<std::array<int64_t, 3>> rebuildDates_;
    std::array<bool, 3> wasOff_{};
    bool reopenSettingsFile_ = false;
    bool reopenCatalogue_ = false;
};
