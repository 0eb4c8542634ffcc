/*
 * Shows how far a backup or restore has come and copies the KQArc stores that travel outside the
 * archive. Archive events reach backupProgress, which adds up bytes in the shared counters and
 * passes the position to stepProgress. That turns the position into a label, two bars and check
 * marks, using the sizes per system that the listing or the integrity check found. The display and
 * the counters are therefore only as good as those sizes, which must be set before the run.
 * HeadlessBackupProgress stands in for a dialog and records what it is told.
 */
#include "backup/bkprogress.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include "backup/archive.h"
#include "backup/bkshared.h"
#include "backup/hvbackup.h"
#include "files/hvfileutil.h"
#include "platform/clock.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "ui/interaction.h"
#include <sys/stat.h>
#include <cstring>
#include <functional>

void HeadlessBackupProgress::setCurrentLabel(const std::string& text) {
    current_ = text;
    // A new label makes the next value of both bars count as a change, even when the number is the
    // same. Bar 5 set twice is recorded once; with a label in between, twice.
    barNew_ = totalNew_ = true;
    events.push_back("label " + text);
}

// A bar set again to the value it shows, with the label unchanged, is no
// change: the runs set the bars at every progress event, and recording each
// would make the record grow with the bytes backed up.
void HeadlessBackupProgress::setCurrentBar(int percent) {
    if (percent == currentBar && !barNew_) return;
    currentBar = percent;
    barNew_ = false;
    events.push_back("bar " + std::to_string(percent));
}

void HeadlessBackupProgress::setOverallLabel(const std::string& text) {
    overall = text;
    // The overall label concerns the overall bar alone, so the current bar still drops a repeated
    // value.
    totalNew_ = true;
    events.push_back("overall " + text);
}

void HeadlessBackupProgress::setOverallBar(int percent) {
    if (percent == overallBar && !totalNew_) return;
    overallBar = percent;
    totalNew_ = false;
    events.push_back("total " + std::to_string(percent));
}

void HeadlessBackupProgress::setProgCheck(int system, bool restoreColumn) {
    // The number is an index into the check arrays, so anything outside 0 to 6 is dropped before
    // it is used.
    if (system < 0 || system > 6) return;
    (restoreColumn ? restoreChecks : backupChecks)[size_t(system)] = true;
    events.push_back(std::string(restoreColumn ? "restore check " : "check ") + std::to_string(system));
}

void HeadlessBackupProgress::pump() {
    ++pumps;
    ui::interaction().doEvents();
}

void HeadlessBackupProgress::hideCurrent() {
    currentShown = false;
    events.push_back("current hidden");
}

void HeadlessBackupProgress::enableAbort(bool enable) {
    abortEnabled = enable;
    events.push_back(enable ? "abort on" : "abort off");
}

// ---- the progress accounting of the runs

namespace {

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Number 3 has no name here, and the loops over the systems leave it out too.
const char* programName(int id) {
    switch (id) {
        case 0:
            return "System Configuration";
        case 1:
            return "Vanto";
        case 2:
            return "Docketra";
        case 4:
            return "General Ledger";
        case 5:
            return "Trust Accounting";
        case 6:
            return "Accounts Payable";
        default:
            return "Unknown";
    }
}

constexpr size_t kCopyChunk = 1 << 16;

// Copies a file whole beside its target, compares it with the source and only
// then gives it the target's name, with the source's mode and time. Both are
// suite paths below the data folder, each opened from its folder held open:
// a link in either place or on the way, or anything but a regular file, is
// refused and nothing is written through it. Empty, or the reason it failed,
// naming the file.
std::string copyChecked(const std::string& from, const std::string& to,
                        const std::function<bool(uint64_t)>& progress) {
    namespace inside = platform::inside;
    // Both folders stay open to the end, so the work file is created, renamed or removed in the
    // very folder that was checked.
    platform::native::HeldFolder fromFolder, toFolder;
    std::string fromName, toName;
    platform::native::Descriptor in;
    int e = inside::openParent("", from, false, &fromFolder, &fromName);
    if (e == 0) e = in.openAt(fromFolder, fromName, O_RDONLY);
    if (e != 0) return fmt("'%s' is %s", from.c_str(), bkdetail::openRefusal(e).c_str());
    // Mode and times come from the opened file, not from its name, so they belong to the bytes
    // that are copied.
    struct stat sb;
    if (::fstat(in.get(), &sb) != 0) return std::strerror(errno);
    if (int t = inside::openParent("", to, true, &toFolder, &toName))
        return fmt("'%s' is %s", to.c_str(), bkdetail::openRefusal(t).c_str());
    const std::string tmp = toName + ".copy";
    // The work file is made afresh: whatever stands under its name goes, a link itself, never followed.
    if (inside::kindAt(toFolder, tmp) != inside::Kind::Missing) inside::removeFileAt(toFolder, tmp);
    platform::native::Descriptor out;
    // Opened for reading as well, since the copy is read back below. O_EXCL makes the call fail if
    // something has taken the name since it was cleared.
    if (int o = out.openAt(toFolder, tmp, O_RDWR | O_CREAT | O_EXCL))
        return fmt("'%s.copy' is %s", to.c_str(), bkdetail::openRefusal(o).c_str());
    // Every failure from here on goes through this, so the work file is removed and a target that
    // already exists keeps its content.
    const auto fail = [&](const std::string& why) {
        out.close();
        inside::removeFileAt(toFolder, tmp);
        return why;
    };
    std::vector<char> buf(kCopyChunk);
    uint64_t done = 0;
    for (;;) {
        size_t n = 0;
        if (int r = platform::native::read(in.get(), in.path(), buf.data(), buf.size(), &n))
            return fail(std::strerror(r));
        if (n == 0) break;
        if (int w = platform::native::write(out.get(), out.path(), buf.data(), n)) return fail(std::strerror(w));
        done += uint64_t(n);
        if (progress && !progress(done)) return fail("cancelled");
    }
    // Flushed before the comparison, so that a write error shows up before the copy gets its final
    // name.
    if (int f = platform::native::flush(out.get(), out.path())) return fail(std::strerror(f));
    // The copy must read back as the source does.
    std::vector<char> a(kCopyChunk), b(kCopyChunk);
    off_t at = 0;
    for (;;) {
        // Compares by offset, block by block, until both give nothing: a file of 70000 bytes is
        // read as 65536, 4464 and 0. The lengths are compared before the bytes, so a copy that is
        // too short or too long fails as well.
        size_t na = 0, nb = 0;
        const int ea = platform::native::readAt(in.get(), in.path(), uint64_t(at), a.data(), a.size(), &na);
        const int eb = platform::native::readAt(out.get(), out.path(), uint64_t(at), b.data(), b.size(), &nb);
        if (ea != 0 || eb != 0 || na != nb || std::memcmp(a.data(), b.data(), na) != 0)
            return fail("the copy differs from its source");
        if (na == 0) break;
        at += off_t(na);
    }
    ::fchmod(out.get(), sb.st_mode & 07777);
    // Set after the last write, which would otherwise move the modification time again.
    const struct timespec times[2] = {sb.st_atim, sb.st_mtim};
    ::futimens(out.get(), times);
    out.close();
    // The target changes in this one step, after the copy has been found equal.
    if (int r = toFolder.rename(tmp, toName)) return fail(std::strerror(r));
    toFolder.sync();
    return {};
}

}  // namespace

// The counters outlive the call: main holds the bytes of finished entries, current those of the
// entry in work. The result is 0 for every event; an abort is passed on through the entry's status
// instead.
int backupProgress(ArqEntryRecord& entry, int event, int64_t value) {
    BkProgressCounters& c = bkProgressCounters();
    BackupRestore* dlg = activeBackupDialog();
    switch (event) {
        case ARQ_EV_ADDING:
        case ARQ_EV_UNPACKING:
            c.current = value;
            if (dlg) dlg->stepProgress(c.main + c.current, entry.name, c.aux);
            break;
        case ARQ_EV_ADDED:
        case ARQ_EV_EXTRACTED:
            // While packing, main counts unpacked and aux packed bytes: a file of 1000 packed to
            // 400 adds 1000 and 400. Clearing current keeps the finished entry from being counted
            // twice.
            c.aux += entry.packedSize;
            c.main += entry.unpackedSize;
            c.current = 0;
            if (dlg) dlg->stepProgress(c.main, entry.name, c.aux);
            break;
        case ARQ_EV_TESTED:
            // The check is measured against the archive's size, so here main grows by packed
            // bytes. A restore also needs the unpacked bytes in aux to work out each system's
            // share.
            c.main += entry.packedSize;
            if (dlg && dlg->restoreRun) c.aux += entry.unpackedSize;
            if (dlg) dlg->stepProgress(c.main, entry.name, c.aux);
            break;
        case ARQ_EV_LINK_SKIPPED:
        case ARQ_EV_NOT_A_FILE_SKIPPED: {
            // The backup goes on without it; the error log says which file was left out.
            const bool link = event == ARQ_EV_LINK_SKIPPED;
            setErrorSourceFile(".\\bkprogress");
            const std::string text = fmt("File '%s' was not backed up: it is %s.", entry.name.c_str(),
                                         link ? "a link to a place outside the data folder"
                                              : "a pipe, a device or a socket, not a file");
            // Logged without a dialog too, since the log is the record of what the backup lacks.
            errorHandlerBase(hverr::ASSERT, link ? 1 : 2, text.c_str(), false);
            break;
        }
        case ARQ_EV_NOT_WRITABLE:
        case ARQ_EV_RENAME_FAILED:
            if (dlg)
                dlg->crushErr(ARQ_FILE_LOCKED, 0,
                              fmt("\nFile '%s' is locked and could not be updated.", entry.name.c_str()));
            break;
        default:
            // The event itself is the error code here. Cases with their own text come first, then
            // any other negative code; a cancel is left out because it is not an error.
            if (event == ARQ_OUTSIDE_TARGET && dlg) {
                dlg->crushErr(ARQ_OUTSIDE_TARGET, 0,
                              fmt("\nEntry '%s' would be written through a link out of its folder.",
                                  entry.name.c_str()));
            } else if (event == ARQ_BAD_ARGUMENT && dlg && !entry.name.empty()) {
                dlg->crushErr(event, 0, "\n" + arqEntryRefusal(entry.name));
            } else if (event == ARQ_FILE_LOCKED && dlg) {
                dlg->crushErr(ARQ_FILE_LOCKED, 0,
                              fmt("\nFile '%s' is in use and could not be backed up.", entry.name.c_str()));
            } else if (event < 0 && event != ARQ_CANCELLED && dlg) {
                dlg->crushErr(event, 0, {});
            }
            break;
    }
    if (dlg) {
        // The abort flag is read at each event, so a running archive job learns of it at the next
        // one.
        if (dlg->aborted) entry.status = 30;
        dlg->updateScreen();
    }
    return 0;
}

void BackupRestore::updateScreen() {
    if (!progressDlg) return;
    const uint64_t now = platform::clock().tickCount64();
    // The first call pumps at once, later ones at most every 300 milliseconds, so that frequent
    // events do not slow the work.
    if (pumpStarted_ && now - lastPumpMs_ < 300) return;
    pumpStarted_ = true;
    lastPumpMs_ = now;
    progressDlg->pump();
}

void BackupRestore::setProgCheck(int system) {
    if (!progressDlg || system < 0 || system > 6 || system == BK_NONE) return;
    const ARQMetaData* meta = restoring ? getSelectedMetaData() : newBackupInfo.get();
    // A system without a version in the metadata is not part of this backup and gets no mark.
    if (!meta || meta->progVers(system).empty()) return;
    // The marks are kept for one direction at a time; going from backup to restore or back starts
    // them afresh.
    if (checkedRestore_ != restoring) {
        checked_.fill(false);
        checkedRestore_ = restoring;
    }
    if (checked_[size_t(system)]) return;
    checked_[size_t(system)] = true;
    progressDlg->setProgCheck(system, restoring);
}

void BackupRestore::maxProgress() {
    if (!progressDlg) return;
    progressDlg->setCurrentBar(100);
    progressDlg->setOverallBar(100);
    // Catches systems that stepProgress did not tick, such as the last one, which no later system
    // follows.
    for (int id : {0, 1, 2, 4, 5, 6}) setProgCheck(id);
}

void BackupRestore::stepProgress(int64_t pos, const std::string& name, int64_t aux) {
    if (!progressDlg) return;
    std::string text;
    int64_t start = 0, end = 0;
    // A restore reads the archive once and then writes the files. A backup adds the packed bytes
    // so far, standing for the check still to come.
    int64_t total = restoreRun ? kqArcBytesTotal + systemBytes[BK_NONE] : aux + kqArcBytesTotal;
    const ARQMetaData* meta = restoreRun ? getSelectedMetaData() : newBackupInfo.get();
    if (!meta) return;
    // For a restore the phase lies in restoreCheckMark, which sumSizeOfFiles sets equal to the
    // archive's size once the check is over.
    const bool checking = restoreRun ? systemBytes[BK_NONE] != restoreCheckMark : systemBytes[BK_NONE] != 0;
    if (checking) {
        if (restoreRun) {
            setRestoreTotals(&name, aux);
            end = systemBytes[BK_NONE];
            // The unpacked total is not known yet, so it is projected from the ratio so far. With
            // an archive of 1000 bytes, 250 of them checked and 1000 unpacked, the total is 4000.
            // At position 0 it is 0, which leaves the overall bar alone.
            total = pos > 0 ? int64_t(double(systemBytes[BK_NONE]) * double(aux) / double(pos)) : 0;
        } else {
            for (int id : {0, 1, 2, 4, 5, 6}) setProgCheck(id);
            total = kqArcBytesTotal + systemBytes[BK_NONE];
            // The check follows the packing on one scale: with 800 bytes of files, an archive of
            // 200 and 50 bytes checked, the position is 850 of 1000. The bars show 25 and 85.
            pos += kqArcBytesTotal;
            start = kqArcBytesTotal;
            end = kqArcBytesTotal + systemBytes[BK_NONE];
        }
        text = "Checking Backup Integrity";
    } else {
        // Stores already copied by copyKQArcFiles are part of their system's size, so they must
        // count in the position too.
        pos += kqArcBytesDone;
        start = 0;
        end = systemBytes[BK_SC];
        if (restoreRun) {
            start += systemBytes[BK_NONE];
            end += systemBytes[BK_NONE];
        }
        text = programName(0);
        int previous = 0;
        // Walks the systems in packing order until the position falls inside one. With sizes 100,
        // 300 and 600 and position 250, system 0 is ticked, the range is 100 to 400 and the bar
        // shows 50. Reordering the work list would break this.
        for (int k : {1, 2, 4, 5, 6}) {
            if (pos >= end) {
                setProgCheck(previous);
                start = end;
                end += systemBytes[size_t(k)];
                // An absent system leaves the previous label standing.
                if (!meta->progVers(k).empty()) text = programName(k);
            }
            previous = k;
        }
        if (!name.empty()) text += " - " + name;
        // The files packed ahead have read part of what comes after the file
        // being written: counted within the system being written, the bars
        // follow all the work and not the one file alone. Packing and writing
        // each count for half of a byte, so that the bars still move while the
        // pass writes what was packed before it got there.
        if (!restoreRun) pos = std::max(pos, std::min(pos + int64_t(arqBytesPackedAhead() / 2), end - 1));
    }
    // Setting the label again would make both bars count as changed, so it is done only when the
    // text differs.
    if (!sameText(text, progressDlg->currentLabel())) progressDlg->setCurrentLabel(text);
    if (end != start) progressDlg->setCurrentBar(int(double(pos - start) / double(end - start) * 100));
    // A position beyond the total would show more than 100, so the bar then keeps its value.
    if (total >= pos && total != 0) progressDlg->setOverallBar(int(double(pos) / double(total) * 100));
}

// Finds each system's unpacked size during the check. The first entry of a later system shows that
// the earlier ones are complete, and restoreCheckMark still holds the position before that entry.
// If system 0 ends at 100 and system 1 opens with 40 bytes, the call at 140 gives system 0 its
// 100.
void BackupRestore::setRestoreTotals(const std::string* name, int64_t position) {
    const ARQMetaData* meta = getSelectedMetaData();
    if (!restoreRun || !meta) return;
    int limit = 7;
    if (name) {
        const int slot = bkSystemOfName(*name);
        if (slot < 0) {
            // The entry belongs to no system, so just the mark moves on.
            restoreCheckMark = position;
            return;
        }
        limit = slot;
    }
    int64_t sum = 0;
    for (int slot = 0; slot < limit; ++slot) {
        if (slot == BK_NONE || meta->progVers(slot).empty()) continue;
        // What the systems before this one hold is taken off the mark. A size already found is
        // kept, since the mark has moved on since.
        if (systemBytes[size_t(slot)] == 0) systemBytes[size_t(slot)] = restoreCheckMark - sum;
        sum += systemBytes[size_t(slot)];
    }
    restoreCheckMark = position;
}

// Copies the stores that removeKQArcFilesFromList set apart, so that must have filled kqArcFiles.
// The first failure or an abort ends the loop, and files copied by then stay.
bool BackupRestore::copyKQArcFiles(const std::string& source, const std::string& target) {
    if (!progressDlg) return false;
    for (const std::string& name : kqArcFiles) {
        progressDlg->setCurrentLabel("Docketra - " + name);
        const std::string from = source.empty() ? name : bkdetail::join(source, name);
        const std::string to = target.empty() ? name : bkdetail::join(target, name);
        // At least 1, because both figures are divisors below.
        const int64_t share = systemBytes[BK_KQ] > 0 ? systemBytes[BK_KQ] : 1;
        const int64_t total = kqArcBytesTotal > 0 ? kqArcBytesTotal : 1;
        // Bytes of the files before this one. With 400 of them, 100 done in this file and a share
        // of 1000, the bar shows 50.
        const int64_t base = kqArcBytesDone;
        const std::string why = copyChecked(from, to, [&](uint64_t done) {
            progressDlg->setCurrentBar(int((int64_t(done) + base) * 100 / share));
            progressDlg->setOverallBar(int((int64_t(done) + base) * 100 / total));
            updateScreen();
            return !aborted;
        });
        if (!why.empty()) {
            crushErr(ARQ_COPY_FAILED, 0, fmt("Copy Error: %s", why.c_str()));
            return false;
        }
        // Added once the file is complete, as the callback counts the running file on top of base.
        kqArcBytesDone += std::max<int64_t>(bkdetail::sizeOf(to), 0);
    }
    return true;
}
