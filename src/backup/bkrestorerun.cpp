// The restore run: its plan and marker, the checks first, then the files back and the after-care.
#include "backup/hvbackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "backup/archive.h"
#include "backup/bkshared.h"
#include "dialogs/hvmsgbox.h"
#include "engine/locks.h"
#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "practice/catalogue.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "runtime/archive.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/memfile.h"
#include "runtime/trace.h"

using namespace bkdetail;

struct BackupRestore::RestorePlan {
    std::string archive;   // suite path
    std::string folder;    // the backup's folder
    bool waiting = false;  // a backup made before the restore waits in the temporary folder
    std::string aside;     // where the replaced backup folder goes (set once known)
    std::vector<std::string> deletes;
    std::vector<std::pair<std::string, std::string>> movesBack;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, uint64_t>> entries;
};

// ---- the restore run

bool BackupRestore::restoreInterrupted() const { return sizeOf(join(backupPath, BK_RESTORE_MARKER)) >= 0; }

bool BackupRestore::writeRestoreMarker(const RestorePlan& plan) const {
    std::string text = "archive=" + plan.archive + "\nfolder=" + plan.folder +
                       "\nwaiting=" + (plan.waiting ? "1" : "0") + "\naside=" + plan.aside + "\n";
    for (const std::string& d : plan.deletes) text += "delete=" + d + "\n";
    for (const auto& [from, to] : plan.movesBack) text += "moveback=" + from + "\t" + to + "\n";
    for (const std::string& f : plan.folders) text += "rmdir=" + f + "\n";
    if (!platform::createDirectories(backupPath)) return false;
    return writeWholeFile(platform::resolve(join(backupPath, BK_RESTORE_MARKER), true).path, text);
}

bool BackupRestore::readRestoreMarker(RestorePlan& plan) const {
    const std::string native = existingNative(join(backupPath, BK_RESTORE_MARKER));
    std::string text;
    if (native.empty() || platform::native::readWhole(native, &text) != 0) return false;
    for (const std::string& line : splitLines(text)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "archive") plan.archive = value;
        if (key == "folder") plan.folder = value;
        if (key == "waiting") plan.waiting = value == "1";
        if (key == "aside") plan.aside = value;
        if (key == "delete") plan.deletes.push_back(value);
        if (key == "rmdir") plan.folders.push_back(value);
        if (key == "moveback" && value.find('\t') != std::string::npos)
            plan.movesBack.emplace_back(value.substr(0, value.find('\t')), value.substr(value.find('\t') + 1));
    }
    return !plan.archive.empty();
}

void BackupRestore::listArchiveEntries(std::vector<std::pair<std::string, uint64_t>>& entries) {
    entries.clear();
    ArqEntryRecord rec;
    rec.archiveHandle = arqOpenHandle(archivePath_, ARQ_READ);
    if (rec.archiveHandle < 0) {
        crushErr(rec.archiveHandle, 15, {});
        return;
    }
    for (int rc = arqFirstEntry(rec); rc == 0 && rec.nameLength > 0; rc = arqNextEntry(rec))
        entries.emplace_back(rec.name, rec.unpackedSize);
    arqCloseHandle(rec.archiveHandle);
}

bool BackupRestore::checkRestore(RestorePlan& plan) {
    sumSizeOfFiles(true);
    if (aborted) return false;
    listArchiveEntries(plan.entries);
    if (aborted) return false;
    std::set<std::string> names;
    uint64_t needed = 0;
    for (const auto& [entry, size] : plan.entries) {
        names.insert(upper(entry));
        needed += size;
        const std::string target = targetOfEntry(entry);
        if (target.empty()) {
            crushErr(ARQ_OUTSIDE_TARGET, 15, fmt("\nEntry '%s' has no place to go.", entry.c_str()));
            return false;
        }
        const std::string native = existingNative(target);
        if (native.empty()) continue;
        platform::native::Descriptor fd;
        if (fd.open(native, O_RDONLY) != 0) continue;
        if (platform::native::probeRangeLock(fd.get(), engine::detail::kOpenLockByte, 1, true) != 0) {
            crushErr(ARQ_FILE_LOCKED, 15,
                     fmt("\nFile '%s' is locked and could not be updated.", target.c_str()));
            return false;
        }
    }
    // The present attachment stores go; the backup's come back beside the archive.
    for (const std::string& line : kqArcFiles) plan.deletes.push_back(line);
    for (const WorkLine& w : workList) {
        const std::string entry = entryOfLine(w);
        if (!entry.empty() && !iequals(entry, BK_META_NAME) && !names.count(upper(entry)))
            plan.deletes.push_back(w.name);
    }
    RestoreExtras extras = restoreExtras(names);
    plan.deletes.insert(plan.deletes.end(), extras.deletes.begin(), extras.deletes.end());
    plan.movesBack = std::move(extras.movesBack);
    plan.folders = std::move(extras.folders);
    kqArcFiles.clear();
    for (const platform::DirEntry& e : platform::listDirectory(plan.folder)) {
        if (e.isDirectory || !wildMatch("KQArc*.*", e.name.c_str())) continue;
        if (iequals(e.name, "KQArc0.DAT") || iequals(e.name, "KQArc0.IDX")) continue;
        kqArcFiles.push_back(e.name);
        needed += e.size;
        kqArcBytesTotal += int64_t(e.size);
        systemBytes[BK_KQ] += int64_t(e.size);
    }
    const std::string where = hvGetCWD();
    const double free = gFreeSpace ? gFreeSpace(where) : getDiskSpaceRemaining(where);
    if (free >= 0 && free < double(needed)) {
        crushErr(ARQ_NO_SPACE, 15,
                 fmt("\n%s needed %s available on '%s'", sizeText(double(needed)).c_str(),
                     sizeText(free).c_str(), where.c_str()));
        return false;
    }
    return true;
}

bool BackupRestore::runRestore(RestorePlan& plan) {
    if (!writeRestoreMarker(plan)) {
        crushErr(ARQ_WRITE_ERROR, 15, "\nThe restore could not be started.");
        return false;
    }
    restoring = true;
    progressDlg->setCurrentLabel("");
    progressDlg->setOverallLabel("Removing Old Files");
    for (const std::string& d : plan.deletes) {
        const std::string native = existingNative(d);
        if (!native.empty()) platform::native::remove(native);
    }
    for (const auto& [from, to] : plan.movesBack) {
        if (existingNative(from).empty() || !existingNative(to).empty()) continue;
        const size_t cut = to.find_last_of('\\');
        if (cut != std::string::npos) platform::createDirectories(to.substr(0, cut));
        if (!platform::moveFile(from, to, false)) {
            crushErr(ARQ_WRITE_ERROR, 15, fmt("\nFile '%s' could not be moved back to '%s'.", from.c_str(), to.c_str()));
            return false;
        }
    }
    restoreNameCase(plan);
    if (aborted) return false;
    progressDlg->setOverallLabel("Restoring Data");
    int rc = arqOpenArchive(plan.archive, ARQ_READ_ONLY | (keepPaths ? ARQ_KEEP_PATHS : 0));
    if (rc < 0) {
        crushErr(rc, 15, {});
        arqCloseArchive();
        return false;
    }
    arqSetTargetResolver([this](const std::string& entry) { return targetOfEntry(entry); });
    rc = addFileNames(false);
    if (rc < 0) crushErr(rc, 16, {});
    if (rc == 0) {
        rc = arqProcessQueue();
        if (rc < 0) crushErr(rc, 17, {});
    }
    arqSetTargetResolver(nullptr);
    if (int closed = arqCloseArchive(); closed < 0 && rc == 0) {
        rc = closed;
        crushErr(rc, 18, {});
    }
    if (rc < 0) return false;
    platform::deleteFile(join(backupPath, BK_META_NAME));
    restoredFiles.clear();
    for (const auto& entry : plan.entries)
        if (!iequals(entry.first, BK_META_NAME)) restoredFiles.push_back(targetOfEntry(entry.first));
    if (!kqArcFiles.empty() && !copyKQArcFiles(plan.folder, {})) return false;
    for (const std::string& store : kqArcFiles) restoredFiles.push_back(store);
    {
        // The after-care's writes to the restored data are kept whole or not at all.
        CtTransProc unit{CtTransProc::Unit{}};
        if (int r = cleanUp(); r < 0) {
            unit.cancel();
            crushErr(r, 19, {});
            return false;
        }
        if (!unit.commit()) {
            crushErr(ARQ_WRITE_ERROR, 19, "\nThe restored settings could not be written.");
            return false;
        }
    }
    if (plan.waiting && isFolder(join(backupPath, tmpBackupPath))) {
        // The backup made before the restore moves into place; the marker first
        // names where the restored backup goes, so a rerun still finds it.
        const std::string target = join(backupPath, BK_FINAL_FOLDER);
        if (plan.aside.empty()) plan.aside = firstFreeAside(backupPath, BK_FINAL_FOLDER);
        if (!plan.aside.empty() && iequals(plan.folder, target)) {
            plan.archive = join(plan.aside, filename(plan.archive));
            plan.folder = plan.aside;
        }
        if (!writeRestoreMarker(plan) || !moveTmpBackupFiles()) {
            crushErr(ARQ_WRITE_ERROR, 19,
                     "\nThe backup made before the restore could not be moved into place.");
            return false;
        }
    }
    for (const std::string& folder : plan.folders)
        if (isFolder(folder)) platform::removeDirectory(folder);  // one that is not empty stays
    platform::deleteFile(join(backupPath, BK_RESTORE_MARKER));
    platform::native::syncFolderOf(platform::resolve(join(backupPath, BK_RESTORE_MARKER), true).path);
    maxProgress();
    restoring = false;
    return true;
}

void BackupRestore::restoreNameCase(const RestorePlan& plan) {
    for (const auto& entry : plan.entries) {
        if (iequals(entry.first, BK_META_NAME)) continue;
        const std::string target = targetOfEntry(entry.first);
        // Entries of client folders outside the data folder keep their names.
        if (target.empty() || target.front() == '/') continue;
        const std::string native = existingNative(target);
        if (native.empty()) continue;
        const size_t cut = target.find_last_of('\\');
        const std::string want = cut == std::string::npos ? target : target.substr(cut + 1);
        if (native.substr(native.rfind('/') + 1) == want) continue;
        if (!platform::moveFile(target, target, true)) {
            crushErr(ARQ_WRITE_ERROR, 15, fmt("\nFile '%s' could not be renamed.", target.c_str()));
            return;
        }
    }
}

void BackupRestore::restore() {
    if (!progressDlg) return;
    restoreRun = true;
    archivePath_ = getBackupFilepath();
    progressDlg->enableAbort(false);
    RestorePlan plan;
    plan.archive = archivePath_;
    plan.folder = getSelectedBackupFolderPath();
    plan.waiting = backupBeforeRestore && isFolder(join(backupPath, tmpBackupPath));
    if (checkRestore(plan)) runRestore(plan);
    restoreRun = false;
}

bool BackupRestore::finishInterruptedRestore() {
    RestorePlan plan;
    if (!readRestoreMarker(plan) || !progressDlg) return false;
    // Stopped after naming where the restored backup goes but before it went:
    // it is still in its own folder.
    if (sizeOf(plan.archive) < 0 && plan.waiting && isFolder(join(backupPath, tmpBackupPath))) {
        const std::string target = join(backupPath, BK_FINAL_FOLDER);
        plan.archive = join(target, filename(plan.archive));
        plan.folder = target;
        plan.aside.clear();
    }
    restoreRun = true;
    archivePath_ = plan.archive;
    aborted = false;
    // The stores named in the marker are the backup's; they come back again.
    kqArcFiles.clear();
    for (const platform::DirEntry& e : platform::listDirectory(plan.folder))
        if (!e.isDirectory && wildMatch("KQArc*.*", e.name.c_str()) && !iequals(e.name, "KQArc0.DAT") &&
            !iequals(e.name, "KQArc0.IDX"))
            kqArcFiles.push_back(e.name);
    progressDlg->enableAbort(false);
    listArchiveEntries(plan.entries);
    // The stopped restore's half-written files ("CX" + five digits + ".$$$"
    // beside their targets) go.
    std::set<std::string> folders{dataRootNative()};
    for (const auto& entry : plan.entries) {
        const std::string target = targetOfEntry(entry.first);
        if (!target.empty())
            folders.insert(platform::toNative(target).substr(0, platform::toNative(target).rfind('/')));
    }
    for (const std::string& folder : folders) {
        std::vector<std::string> names;
        if (platform::native::listFolder(folder, &names) != 0) continue;
        for (const std::string& n : names)
            if (wildMatch("CX?????.$$$", n.c_str())) platform::native::remove(folder + "/" + n);
    }
    const bool done = !aborted && runRestore(plan);
    restoreRun = false;
    return done && !aborted;
}
