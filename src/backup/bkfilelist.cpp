// The files a backup takes: listing each system's files, their sizes, and the disk space they need.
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

// ---- file lists

int BackupRestore::addFileName(bool listMode, const std::string& name) {
    if (name.empty()) return ARQ_NO_FILE;
    // The work list holds the metadata member under its bare name, so the queue gets the path in
    // the work folder where createARQMetaDataFile writes it. Other names are queued as they stand.
    if (!listMode) {
        const std::string spec =
            iequals(name, BK_META_NAME) ? join(join(backupPath, tmpBackupPath), BK_META_NAME) : name;
        lastError = int16_t(arqQueueAdd(spec));
        return lastError < 0 ? lastError : 0;
    }
    // Each file is looked up once here; the run keeps where it lay, its entry
    // name and its size.
    std::vector<WorkLine> lines;
    std::vector<int64_t> sizes;
    auto found = [&](const std::string& line, const std::string& native, int64_t size) {
        // The metadata line carries no native path, and that empty path is what selects
        // BK_META_NAME as its entry name.
        lines.push_back({line, false, true, native, native.empty() ? std::string(BK_META_NAME) : entryNameOfNative(native)});
        sizes.push_back(size);
    };
    if (iequals(name, BK_META_NAME)) {
        found(BK_META_NAME, {}, sizeOf(join(join(backupPath, tmpBackupPath), BK_META_NAME)));
    } else if (!hasWildcard(name)) {
        // A plain name that does not resolve, has no file or is a folder adds no line and is no
        // error, so the lists may name files that a system does not have.
        platform::native::Status st;
        const platform::Resolved r = platform::resolve(name);
        if (r.error == platform::ERROR_SUCCESS && platform::native::status(r.path, &st) == 0 && !st.directory)
            found(name, r.path, st.size);
    } else {
        // The folder part is kept with its separator: "KQREPORT\*.RW" splits into "KQREPORT\" and
        // "*.RW", and a match A.RW is listed as "KQREPORT\A.RW". A pattern without a folder is
        // looked up in ".".
        const size_t cut = name.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
        const std::string pattern = cut == std::string::npos ? name : name.substr(cut + 1);
        const std::string where = folder.empty() ? std::string(".") : folder;
        std::string folderNative;
        const auto matches = [&pattern](const std::string& n) {
            return wildMatch(pattern.c_str(), n.c_str());
        };
        for (const platform::DirEntry& e : platform::listDirectory(where, nullptr, matches)) {
            if (e.isDirectory) continue;
            // The folder is resolved at the first match and the result reused for the rest.
            if (folderNative.empty()) folderNative = platform::resolve(where).path;
            found(folder + e.name, folderNative + "/" + e.name, int64_t(e.size));
        }
    }
    // The entry names listed so far, rebuilt when the list changed elsewhere.
    if (listedEntries_.size() != workList.size()) {
        listedEntries_.clear();
        for (const WorkLine& w : workList) listedEntries_.insert(upper(entryOfLine(w)));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A file that two patterns reach is listed once, whatever its case. "W9*.DAT" comes from
        // both the WB and the TR list, so the second time it adds neither a line nor its bytes.
        if (!listedEntries_.insert(upper(lines[i].entry)).second) continue;
        workList.push_back(std::move(lines[i]));
        if (sizes[i] > 0) kqArcBytesTotal += sizes[i];
    }
    listedCount = int32_t(workList.size());
    return 0;
}

int BackupRestore::appendFiles(bool listMode, BkNames& names, int64_t* systemTotal) {
    // The growth of the running total is this system's share, so a file already listed for an
    // earlier system counts for that one alone.
    const int64_t before = kqArcBytesTotal;
    int rc = 0;
    for (const std::string& name : names) {
        rc = addFileName(listMode, name);
        if (rc < 0) break;
    }
    // Emptied after a failure too, so that the next system starts from an empty list.
    names.clear();
    if (listMode && systemTotal) *systemTotal += kqArcBytesTotal - before;
    return rc;
}

// Leaves the first KQArc pair in the list and moves the other stores to kqArcFiles, which
// copyKQArcFiles later copies one by one. The answer is the size of those others in bytes.
int64_t BackupRestore::removeKQArcFilesFromList(BkNames& names) {
    int64_t size = 0;
    // The comparison is exact, so these patterns must be spelt as addKQBackupFileList spells them.
    for (std::string& n : names) {
        if (n == std::string("KQArc") + "*.DAT") n = std::string("KQArc") + "0.DAT";
        if (n == std::string("KQArc") + "*.IDX") n = std::string("KQArc") + "0.IDX";
    }
    kqArcFiles.clear();
    for (const char* ext : {"DAT", "IDX"}) {
        const std::string pattern = std::string("KQArc*.") + ext;
        const std::string first = std::string("KQArc0.") + ext;
        // The pattern matches the first store as well. It stays in the archive list and would be
        // taken twice if it were not left out here.
        const auto matches = [&](const std::string& n) {
            return wildMatch(pattern.c_str(), n.c_str()) && !iequals(n, first);
        };
        for (const platform::DirEntry& e : platform::listDirectory(".", nullptr, matches))
            if (!e.isDirectory) kqArcFiles.push_back(e.name);
    }
    // A size below zero counts as nothing, so it cannot lower the sum.
    for (const std::string& f : kqArcFiles) size += std::max<int64_t>(sizeOf(f), 0);
    std::erase_if(names, [](const std::string& n) {
        return iequals(n, "KQSYSTEM\\KQOLLOG.DAT") || iequals(n, "KQSYSTEM\\KQOLLOG.IDX");
    });
    return size;
}

int BackupRestore::addFileNames(bool listMode) {
    if (restoreRun && restoring) {
        // The restore proper: every entry back into its place.
        lastError = int16_t(arqQueueExtract("*.*", ""));
        return lastError < 0 ? lastError : 0;
    }
    if (!listMode) {
        // The queue is filled from the work list, so a pass in list mode must have come first.
        for (const WorkLine& line : workList)
            if (int rc = addFileName(false, line.name); rc < 0) return rc;
        return 0;
    }
    // The metadata member heads the list, so its bytes count towards whichever system is taken
    // first.
    BkNames names{BK_META_NAME};
    auto take = [&](int slot) {
        lastError = int16_t(appendFiles(true, names, &systemBytes[size_t(slot)]));
        return lastError;
    };
    if (!glClientScope) {
        addSCBackupFileList(names);
        if (take(BK_SC) < 0) return lastError;
        if (gv->gvWBInstalled) {
            addWBBackupFileList(names);
            if (take(BK_WB) < 0) return lastError;
        }
        if (gv->gvKQInstalled) {
            KQFileListObj catalogue;
            addKQBackupFileList(names, &catalogue, false);
            // This has to come before the take: the wildcards would otherwise bring all the stores
            // into the work list.
            const int64_t stores = removeKQArcFilesFromList(names);
            if (take(BK_KQ) < 0) return lastError;
            kqArcBytesDone = 0;
            // The stores are not in the work list, so their bytes are added by hand to both
            // totals. With 200 bytes listed and 800 in stores, the system counts 1000.
            kqArcBytesTotal += stores;
            systemBytes[BK_KQ] += stores;
        }
    }
    bool anyClient = false;
    // The numbers are taken by reference: one whose client is gone, deleted or without data is set
    // to 0, which later loops pass over.
    for (int32_t& number : glClients) {
        if (number <= 0) continue;
        bool found = false;
        for (const BkGLClient& c : glClientList()) {
            if (c.number != number || c.deleted || !glClientHasData(c.folder)) continue;
            addGLBackupClientFiles(fixPath(c.folder, true), names);
            found = anyClient = true;
            break;
        }
        if (!found) number = 0;
    }
    if (anyClient) {
        // The files common to all clients are added once, after the clients' own, and not at all
        // when no client is left.
        addGLBackupCommonFiles(names, !glClientScope);
        if (take(BK_GL) < 0) return lastError;
    }
    if (!glClientScope) {
        if (gv->gvTRInstalled) {
            addTRBackupFileList(names, true);
            if (take(BK_TR) < 0) return lastError;
        }
        if (gv->gvAPInstalled) {
            addAPBackupFileList(names);
            if (take(BK_AP) < 0) return lastError;
        }
    }
    return 0;
}

void BackupRestore::checkDiskSpace(const std::string& path) {
    const double free = gFreeSpace ? gFreeSpace(path) : getDiskSpaceRemaining(path);
    // A negative figure brings the message even when nothing is needed. The caller gets no answer
    // from here and goes on either way.
    if (free < 0 || free < double(spaceNeeded))
        MsgBox(fmt("Not enough free disk space available. %s needed %s available on '%s'",
                   sizeText(double(spaceNeeded)).c_str(), sizeText(free).c_str(), path.c_str()));
}

// Runs in two modes: without archiveMode it lists the files and adds up their sizes before the
// work, with it each entry of the archive is tested and the unpacked sizes are added up.
void BackupRestore::sumSizeOfFiles(bool archiveMode) {
    if (!progressDlg) return;
    gCounters.main = gCounters.aux = 0;
    if (!archiveMode) {
        kqArcBytesTotal = 0;
        listedCount = 0;
        // Emptying the work list also makes its count differ from listedEntries_, so addFileName
        // drops the names of the former pass.
        workList.clear();
        addFileNames(true);
        progressDlg->setCurrentBar(0);
        progressDlg->setOverallBar(0);
        // Zero here tells stepProgress that a backup is still packing; the archive's size, set
        // below, turns it to the integrity check.
        if (!restoreRun) systemBytes[BK_NONE] = 0;
        gCounters.main = 0;
        spaceNeeded = kqArcBytesTotal;
        return;
    }
    // setRestoreTotals fills in a system's size only where it finds zero, so old sizes must go
    // first.
    if (restoreRun) systemBytes.fill(0);
    const std::string archive = restoreRun ? archivePath_ : getTmpBackupFilepath();
    systemBytes[BK_NONE] = std::max<int64_t>(sizeOf(archive), 0);
    if (!restoreRun) {
        progressDlg->setCurrentBar(0);
        const int64_t all = systemBytes[BK_NONE] + kqArcBytesTotal;
        // The files are done and the archive is still to be read: 300 bytes of files and an
        // archive of 100 put the bar at 75.
        progressDlg->setOverallBar(all > 0 ? int(kqArcBytesTotal * 100 / all) : 0);
    }
    int64_t sum = 0;
    ArqEntryRecord rec;
    rec.archiveHandle = arqOpenHandle(archive, ARQ_READ);
    if (rec.archiveHandle < 0) {
        crushErr(rec.archiveHandle, 5, {});
        return;
    }
    // An entry without a name ends the walk, as do a damaged entry and an abort; the sum then
    // covers the entries tested up to there.
    for (int rc = arqFirstEntry(rec); rc == 0 && !aborted; rc = arqNextEntry(rec)) {
        if (rec.nameLength == 0) break;
        lastError = int16_t(arqTestEntry(rec));
        if (lastError < 0) {
            crushErr(lastError, 6, fmt("\nEntry '%s' is damaged.", rec.name.c_str()));
            break;
        }
        sum += rec.unpackedSize;
    }
    if (int rc = arqCloseHandle(rec.archiveHandle); rc < 0) crushErr(rc, 7, {});
    if (restoreRun) {
        gCounters.aux = 0;
        // Without a name this closes the last system, which has no following entry to do so. It
        // also moves restoreCheckMark, so the assignment below must come after it.
        setRestoreTotals(nullptr, sum);
        kqArcBytesTotal = sum;
        progressDlg->setCurrentBar(0);
        progressDlg->setOverallBar(0);
        // Making the two equal ends the checking phase for stepProgress, which from here on shows
        // the restore by system.
        restoreCheckMark = systemBytes[BK_NONE];
    }
    spaceNeeded = sum;
}
