// The restore run: its plan and marker, the checks first, then the files back and the after-care.
#include "backup/hvbackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "backup/archive.h"
#include "backup/bkshared.h"
#include "backup/restoremarker.h"
#include "dialogs/hvmsgbox.h"
#include "engine/locks.h"
#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "platform/inside.h"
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

// Puts a backup's files back so that a stopped run can be finished later. restore() builds the
// plan, checkRestore completes it and looks for reasons to refuse, and runRestore writes the
// marker before its first deletion and deletes it only after the files, the after-care and the
// folder moves are done. A marker still present therefore means a run stopped partway:
// finishInterruptedRestore reads it and sends the same plan through runRestore again, so each step
// there must bear repeating. The archive entries are listed afresh on both paths. Failures are
// reported through crushErr, and the aborted flag is tested between steps.
struct BackupRestore::RestorePlan : BkRestoreMarker {
    std::vector<std::pair<std::string, uint64_t>> entries;
};

namespace {

// The marker is a few lines for each file of the data folder at the most.
constexpr size_t kMarkerLimit = size_t(64) << 20;

// The held folder of a named place's last name (a folder's with asFolder), the place already allowed.
int openPlace(const std::string& named, const std::vector<BkGLClient>* clients, bool create,
              platform::native::HeldFolder* folder, std::string* name, bool asFolder = false) {
    BkNamedPlace place;
    // A name outside the allowed places gives EXDEV, which the callers refuse in the same way as a
    // link, so an unknown place is never opened.
    if (!(asFolder ? bkPlaceOfNamedFolder(named, clients, &place) : bkPlaceOfNamed(named, clients, &place)))
        return EXDEV;
    return platform::inside::openParent(place.root, place.path, create, folder, name);
}

}  // namespace

// ---- the restore run

bool BackupRestore::restoreInterrupted() const { return sizeOf(join(backupPath, BK_RESTORE_MARKER)) >= 0; }

// Also called in the middle of a run, when the plan's archive moves. The write goes through a
// rename, so a reader finds either the old marker or the new one, not a mixture.
bool BackupRestore::writeRestoreMarker(const RestorePlan& plan) const {
    if (!platform::createDirectories(backupPath)) return false;
    return writeWholeFile(join(backupPath, BK_RESTORE_MARKER), formatRestoreMarker(plan));
}

// Has three outcomes: true with the plan filled, false with refused untouched (no marker, a failed
// read or text that does not parse), and false with a message in refused. The caller shows a
// message only in the last case.
bool BackupRestore::readRestoreMarker(RestorePlan& plan, std::string* refused) const {
    const std::string marker = join(backupPath, BK_RESTORE_MARKER);
    std::string text;
    const int e = platform::inside::readWhole("", marker, kMarkerLimit, &text);
    if (e == ENOENT) return false;
    // These errors mean that something stands at the marker's place but cannot serve as one, so
    // the user is told. Other read errors below just give false.
    if (e == ELOOP || e == EISDIR || e == EINVAL || e == EFBIG) {
        *refused = fmt("\nThe restore marker '%s' is %s; it is not used.", marker.c_str(),
                       e == ELOOP ? "a link or reached through one" : e == EFBIG ? "too large" : "not a file");
        return false;
    }
    if (e != 0) return false;
    if (!parseRestoreMarker(text, &plan)) return false;
    std::string why;
    // The places come from text on disk, so they are checked before the caller acts on the plan.
    // An empty why, not an empty place, means that nothing was refused.
    const std::string place = refusedRestorePlace(plan, &why);
    if (why.empty()) return true;
    *refused = fmt("\nThe restore marker '%s' names '%s', and %s: nothing was changed.", marker.c_str(),
                   place.c_str(), why.c_str());
    return false;
}

// Returns nothing: a failed open is reported and leaves the list empty, so checkRestore and
// finishInterruptedRestore look at aborted afterwards.
void BackupRestore::listArchiveEntries(std::vector<std::pair<std::string, uint64_t>>& entries) {
    entries.clear();
    ArqEntryRecord rec;
    rec.archiveHandle = arqOpenHandle(archivePath_, ARQ_READ);
    if (rec.archiveHandle < 0) {
        crushErr(rec.archiveHandle, 15, {});
        return;
    }
    // The listing ends at the first nonzero result or at an entry without a name.
    for (int rc = arqFirstEntry(rec); rc == 0 && rec.nameLength > 0; rc = arqNextEntry(rec))
        entries.emplace_back(rec.name, rec.unpackedSize);
    arqCloseHandle(rec.archiveHandle);
}

// Completes the plan and stops at the first problem, before runRestore has written the marker or
// deleted anything. It also leaves in kqArcFiles the stores that runRestore copies back.
bool BackupRestore::checkRestore(RestorePlan& plan) {
    sumSizeOfFiles(true);
    if (aborted) return false;
    listArchiveEntries(plan.entries);
    if (aborted) return false;
    std::set<std::string> names;
    uint64_t needed = 0;
    for (const auto& [entry, size] : plan.entries) {
        // Kept in upper case, because the work list and the archive may spell the same file
        // differently.
        names.insert(upper(entry));
        needed += size;
        const std::string target = targetOfEntry(entry);
        if (target.empty()) {
            crushErr(ARQ_OUTSIDE_TARGET, 15, fmt("\nEntry '%s' has no place to go.", entry.c_str()));
            return false;
        }
        const std::string native = existingNative(target);
        // A target that does not exist yet cannot be locked.
        if (native.empty()) continue;
        platform::native::Descriptor fd;
        // Opened without waiting: a pipe, device or link planted in a file's place is named, never waited on.
        if (const int e = fd.open(native, O_RDONLY); e == ELOOP || e == ENXIO) {
            crushErr(e == ELOOP ? ARQ_OUTSIDE_TARGET : ARQ_NOT_SUPPORTED, 15,
                     fmt("\nFile '%s' is %s and was not restored.", target.c_str(), openRefusal(e).c_str()));
            return false;
        } else if (e != 0) {
            continue;
        }
        // Only asks about the lock byte and takes no lock. Any nonzero answer counts as locked and
        // stops the restore while the old files are still in place.
        if (platform::native::probeRangeLock(fd.get(), engine::detail::kOpenLockByte, 1, true) != 0) {
            crushErr(ARQ_FILE_LOCKED, 15,
                     fmt("\nFile '%s' is locked and could not be updated.", target.c_str()));
            return false;
        }
    }
    // The present attachment stores go; the backup's come back beside the archive.
    for (const std::string& line : kqArcFiles) plan.deletes.push_back(line);
    // Files of the work list that the backup does not hold are deleted, so they do not stay behind
    // among older data. With "A.DAT" and "B.DAT" in the list and only "a.dat" in the archive, just
    // "B.DAT" is added. Lines without an entry and the meta file are passed over.
    for (const WorkLine& w : workList) {
        const std::string entry = entryOfLine(w);
        if (!entry.empty() && !iequals(entry, BK_META_NAME) && !names.count(upper(entry)))
            plan.deletes.push_back(w.name);
    }
    RestoreExtras extras = restoreExtras(names);
    plan.deletes.insert(plan.deletes.end(), extras.deletes.begin(), extras.deletes.end());
    plan.movesBack = std::move(extras.movesBack);
    plan.folders = std::move(extras.folders);
    // Up to here the list named the present stores, which are now in plan.deletes; from here on it
    // names the backup's. Clearing it any earlier would lose the deletions.
    kqArcFiles.clear();
    for (const platform::DirEntry& e : platform::listDirectory(plan.folder)) {
        if (e.isDirectory || !wildMatch("KQArc*.*", e.name.c_str())) continue;
        // These two are not copied back as stores. finishInterruptedRestore uses the same filter,
        // and the two must stay alike.
        if (iequals(e.name, "KQArc0.DAT") || iequals(e.name, "KQArc0.IDX")) continue;
        kqArcFiles.push_back(e.name);
        // The stores lie beside the archive, not in it, so their sizes are added to those of the
        // entries. Space that the deletions will free is not counted: 300 MB of entries and 200 MB
        // of stores ask for 500 MB whatever is deleted.
        needed += e.size;
        kqArcBytesTotal += int64_t(e.size);
        systemBytes[BK_KQ] += int64_t(e.size);
    }
    const std::string where = hvGetCWD();
    const double free = gFreeSpace ? gFreeSpace(where) : getDiskSpaceRemaining(where);
    // A negative figure means the free space is unknown, and the restore goes ahead.
    if (free >= 0 && free < double(needed)) {
        crushErr(ARQ_NO_SPACE, 15,
                 fmt("\n%s needed %s available on '%s'", sizeText(double(needed)).c_str(),
                     sizeText(free).c_str(), where.c_str()));
        return false;
    }
    return true;
}

// Carries out the plan for a new restore and for a resumed one. Every failing return after the
// marker is written leaves the marker in place, so the restore can be taken up again.
bool BackupRestore::runRestore(RestorePlan& plan) {
    // The plan names only places of the data folder and ledger client files,
    // never through a link, or nothing changes.
    std::string why;
    const std::string refused = refusedRestorePlace(plan, &why);
    if (!why.empty()) {
        crushErr(ARQ_OUTSIDE_TARGET, 15,
                 fmt("\nThe restore would change '%s', and %s: nothing was changed.", refused.c_str(), why.c_str()));
        return false;
    }
    // Must come before the first deletion: from here on a stop leaves a marker to resume from.
    if (!writeRestoreMarker(plan)) {
        crushErr(ARQ_WRITE_ERROR, 15, "\nThe restore could not be started.");
        return false;
    }
    restoring = true;
    progressDlg->setCurrentLabel("");
    progressDlg->setOverallLabel("Removing Old Files");
    // Each place is acted on from its folder held open, so that a link
    // planted since the check leads nowhere else.
    const std::vector<BkGLClient> clients = glClientList();
    platform::native::HeldFolder held, heldTo;
    std::string name, toName;
    auto linked = [&](const std::string& named) {
        crushErr(ARQ_OUTSIDE_TARGET, 15,
                 fmt("\n'%s' is reached through a link and was not changed.", named.c_str()));
        return false;
    };
    for (const std::string& d : plan.deletes) {
        const int e = openPlace(d, &clients, false, &held, &name);
        if (e == ENOENT || e == ENOTDIR) continue;  // nothing there to delete
        if (e != 0) return linked(d);
        // A folder standing under the name of a file to delete is left alone.
        const platform::inside::Kind kind = platform::inside::kindAt(held, name);
        if (kind != platform::inside::Kind::Missing && kind != platform::inside::Kind::Folder)
            platform::inside::removeFileAt(held, name);
    }
    for (const auto& [from, to] : plan.movesBack) {
        const int e = openPlace(from, &clients, false, &held, &name);
        // A missing source was moved by an earlier, stopped run or was never there, so it is no
        // error.
        if (e == ENOENT || e == ENOTDIR ||
            (e == 0 && platform::inside::kindAt(held, name) == platform::inside::Kind::Missing))
            continue;
        if (e != 0) return linked(from);
        // Only here may missing folders be created on the way, since the destination need not
        // exist yet. The source keeps its own held folder, so both ends stay open for the move.
        const int t = openPlace(to, &clients, true, &heldTo, &toName);
        if (t == ELOOP || t == EXDEV) return linked(to);
        // A file already at the destination wins: it is not overwritten, and the source stays
        // where it is.
        if (t == 0 && platform::inside::kindAt(heldTo, toName) != platform::inside::Kind::Missing) continue;
        if (t != 0 || platform::inside::moveAt(held, name, heldTo, toName) != 0) {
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
    // The extraction asks targetOfEntry for each place, the same function the checks used. The
    // resolver captures this object, so it is taken out again below before any return.
    arqSetTargetResolver([this](const std::string& entry) { return targetOfEntry(entry); });
    rc = addFileNames(false);
    if (rc < 0) crushErr(rc, 16, {});
    if (rc == 0) {
        rc = arqProcessQueue();
        if (rc < 0) crushErr(rc, 17, {});
    }
    arqSetTargetResolver(nullptr);
    // A failed close counts as a failed restore, but it is reported only when no earlier error
    // was, so the first cause is the one shown.
    if (int closed = arqCloseArchive(); closed < 0 && rc == 0) {
        rc = closed;
        crushErr(rc, 18, {});
    }
    if (rc < 0) return false;
    // The meta file describes the backup and is not restored data, so it goes and is kept out of
    // restoredFiles.
    platform::deleteFile(join(backupPath, BK_META_NAME));
    restoredFiles.clear();
    for (const auto& entry : plan.entries)
        if (!iequals(entry.first, BK_META_NAME)) restoredFiles.push_back(targetOfEntry(entry.first));
    if (!kqArcFiles.empty() && !copyKQArcFiles(plan.folder, {})) return false;
    for (const std::string& store : kqArcFiles) restoredFiles.push_back(store);
    {
        // The after-care's writes to the restored data are kept whole or not at all.
        CtTransProc unit{CtTransProc::Unit{}};
        // A negative result cancels the unit before the error is reported; otherwise the changes
        // count only once commit succeeds.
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
        // An aside already named in the marker is kept, so a rerun does not choose a second one.
        if (plan.aside.empty()) plan.aside = firstFreeAside(backupPath, BK_FINAL_FOLDER);
        if (!plan.aside.empty() && iequals(plan.folder, target)) {
            plan.archive = join(plan.aside, filename(plan.archive));
            plan.folder = plan.aside;
        }
        // The order matters: were the folders moved first, a stop in between would leave a marker
        // naming the archive's old place.
        if (!writeRestoreMarker(plan) || !moveTmpBackupFiles()) {
            crushErr(ARQ_WRITE_ERROR, 19,
                     "\nThe backup made before the restore could not be moved into place.");
            return false;
        }
    }
    for (const std::string& folder : plan.folders) {
        // One that is not empty stays.
        if (openPlace(folder, &clients, false, &held, &name, true) == 0) platform::inside::removeFolderAt(held, name);
    }
    platform::deleteFile(join(backupPath, BK_RESTORE_MARKER));
    // Flushes the folder too, so that the marker's removal lasts through a power cut and a
    // finished restore is not run again.
    platform::native::syncFolderOf(platform::resolve(join(backupPath, BK_RESTORE_MARKER), true).path);
    maxProgress();
    // Cleared only on success; the failing returns above leave it set.
    restoring = false;
    return true;
}

// Gives files already present the spelling the backup uses. A failure is reported and ends the
// loop, and the caller learns of it through aborted.
void BackupRestore::restoreNameCase(const RestorePlan& plan) {
    platform::native::HeldFolder held;
    std::string name;
    for (const auto& entry : plan.entries) {
        if (iequals(entry.first, BK_META_NAME)) continue;
        const std::string target = targetOfEntry(entry.first);
        // Entries of client folders outside the data folder keep their names.
        if (target.empty() || target.front() == '/') continue;
        // A target reached through a link is left to the extraction, which
        // refuses it by name; nothing is renamed through the link.
        if (platform::inside::openParent("", target, false, &held, &name) != 0) continue;
        if (platform::inside::kindAt(held, name) == platform::inside::Kind::Missing) continue;
        // For the target "ABC\Data.dat" the wanted name is "Data.dat", so a file standing there as
        // "DATA.DAT" is renamed. The comparison minds case on purpose.
        const size_t cut = target.find_last_of('\\');
        const std::string want = cut == std::string::npos ? target : target.substr(cut + 1);
        if (name == want) continue;
        if (held.rename(name, want) != 0) {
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
    // Set only when the temporary folder really exists, since runRestore later moves that folder
    // into the final place.
    plan.waiting = backupBeforeRestore && isFolder(join(backupPath, tmpBackupPath));
    if (checkRestore(plan)) runRestore(plan);
    restoreRun = false;
}

// Returns true only when the restore was completed without an abort. It skips checkRestore, so
// what that leaves behind for runRestore, the entries and the store list, is rebuilt here.
bool BackupRestore::finishInterruptedRestore() {
    RestorePlan plan;
    std::string refused;
    if (!readRestoreMarker(plan, &refused)) {
        if (!refused.empty() && progressDlg) crushErr(ARQ_OUTSIDE_TARGET, 15, refused);
        return false;
    }
    if (!progressDlg) return false;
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
    // beside their targets) go, each folder listed and each file removed
    // from the folder held open, never through a link.
    std::set<std::pair<std::string, std::string>> folders{{"", ""}};  // root, folder below it
    for (const auto& entry : plan.entries) {
        const std::string target = targetOfEntry(entry.first);
        if (target.empty()) continue;
        const size_t cut = target.find_last_of("\\/");
        // "/gl/one/a.dat" gives the root "/gl/one" with nothing below it, and "ABC\x.dat" gives
        // the data folder with "ABC" below it. The set keeps each folder once, however many
        // entries share it.
        if (target.front() == '/')
            folders.insert({target.substr(0, cut), ""});
        else
            folders.insert({"", cut == std::string::npos ? std::string() : target.substr(0, cut)});
    }
    platform::native::HeldFolder held;
    for (const auto& [root, folder] : folders) {
        std::vector<platform::inside::Entry> names;
        if (platform::inside::openFolder(root, folder, false, &held) != 0 ||
            platform::inside::listFolder(held, &names) != 0)
            continue;
        for (const platform::inside::Entry& n : names)
            if (n.kind != platform::inside::Kind::Folder && wildMatch("CX?????.$$$", n.name.c_str()))
                platform::inside::removeFileAt(held, n.name);
    }
    // An abort raised while the entries were listed stops here, before anything in the plan is
    // carried out, and the marker remains.
    const bool done = !aborted && runRestore(plan);
    restoreRun = false;
    return done && !aborted;
}
