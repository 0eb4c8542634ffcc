// The backup run: the archive made in a temporary folder, checked, and moved into place.
#include "backup/hvbackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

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

// ---- the backup run

void BackupRestore::backup(bool keepTemporary) {
    if (!progressDlg) return;
    backingUp = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{backingUp};
    if (restoreInterrupted()) {
        MsgBox("A restore of the data did not finish.  Finish the restore before backing up.", 0x10);
        aborted = true;
        return;
    }
    const std::string tmpFolder = join(backupPath, tmpBackupPath);
    if (isFolder(tmpFolder)) removeBackupPath(backupPath, tmpBackupPath);
    if (!platform::createDirectories(tmpFolder)) {
        crushErr(ARQ_NO_BACKUP_FOLDER, 8, fmt("\npath '%s' could not be created", backupPath.c_str()));
        return;
    }
    if (!createARQMetaDataFile()) {
        crushErr(ARQ_NO_WORK_FILE, 97, {});
        removeBackupPath(backupPath, tmpBackupPath);
        return;
    }
    kqArcBytesDone = 0;
    sumSizeOfFiles(false);
    checkDiskSpace(hvGetCWD());
    settleJournals();

    const std::string tmpArchive = getTmpBackupFilepath();
    const std::string metaNative = existingNative(join(tmpFolder, BK_META_NAME));
    std::map<std::string, std::string> listedEntry;  // entry names the listing found, by listed name
    for (const WorkLine& w : workList)
        if (w.listed && !w.native.empty()) listedEntry.emplace(w.name, w.entry);
    arqSetEntryNamer([this, metaNative, listedEntry](const std::string& path) {
        if (iequals(path, BK_META_NAME)) return std::string(BK_META_NAME);
        if (auto it = listedEntry.find(path); it != listedEntry.end()) return it->second;
        // Each file is looked up once for both questions.
        const std::string native = existingNative(path);
        if (!metaNative.empty() && native == metaNative) return std::string(BK_META_NAME);
        return entryNameOfNative(native);
    });
    if (!aborted) {
        int rc = arqOpenArchive(tmpArchive, keepPaths ? ARQ_KEEP_PATHS : 0);
        if (rc < 0) crushErr(rc, 10, {});
    }
    if (!aborted) {
        if (int rc = addFileNames(false); rc < 0) crushErr(rc, 11, {});
    }
    if (!aborted) {
        if (int rc = arqProcessQueue(); rc < 0) crushErr(rc, 12, {});
    }
    if (int rc = arqCloseArchive(); rc < 0) crushErr(rc, 13, {});
    arqSetEntryNamer(nullptr);

    // The attachment stores travel beside the archive, each copy checked.
    if (!aborted && !kqArcFiles.empty() && kqArcBytesDone == 0) copyKQArcFiles({}, tmpFolder);

    // Every listed file must be in the archive.
    if (!aborted) {
        progressDlg->setCurrentLabel("Checking Backup Integrity");
        progressDlg->setCurrentBar(0);
        // The listed files by entry name, so each entry of the archive is found at once.
        std::unordered_map<std::string, std::vector<size_t>> listedAt;
        for (size_t i = 0; i < workList.size(); ++i) {
            workList[i].inArchive = false;
            // Looked up again: a file gone since it was listed did not get backed up.
            listedAt[upper(entryNameOf(workList[i].name))].push_back(i);
        }
        ArqEntryRecord rec;
        rec.archiveHandle = arqOpenHandle(tmpArchive, ARQ_READ);
        if (rec.archiveHandle < 0) {
            crushErr(rec.archiveHandle, 98, {});
        } else {
            for (int rc = arqFirstEntry(rec); rc == 0 && rec.nameLength > 0 && !aborted;
                 rc = arqNextEntry(rec)) {
                if (auto it = listedAt.find(upper(rec.name)); it != listedAt.end())
                    for (size_t i : it->second) workList[i].inArchive = true;
            }
            if (int rc = arqCloseHandle(rec.archiveHandle); rc < 0) crushErr(rc, 99, {});
        }
        for (const WorkLine& w : workList) {
            if (aborted || w.inArchive) continue;
            MsgBox(fmt("Backup NOT successful.  '%s' did not get backed up.", w.name.substr(0, 160).c_str()));
            aborted = true;
        }
    }
    platform::deleteFile(join(tmpFolder, BK_META_NAME));
    if (int rc = cleanUp(); rc < 0) crushErr(rc, 14, {});
    if (!aborted) {
        sumSizeOfFiles(true);
        if (!aborted) maxProgress();
    }
    if (aborted) {
        removeBackupPath(backupPath, tmpBackupPath);
    } else if (!keepTemporary && !moveTmpBackupFiles()) {
        // The previous backup stays where it is; the new one goes.
        MsgBox(fmt("Backup NOT successful.  '%s' could not be replaced.",
                   join(backupPath, BK_FINAL_FOLDER).c_str()));
        aborted = true;
        removeBackupPath(backupPath, tmpBackupPath);
    }
}

void BackupRestore::settleJournals() {
    engine::Session* session = ctSession();
    if (!session || !session->started()) return;
    std::set<std::string> settled;
    for (const WorkLine& w : workList) {
        const std::string native = w.listed ? w.native : existingNative(w.name);
        if (native.size() < 5) continue;
        const std::string ext = upper(native.substr(native.size() - 4));
        if (ext != ".DAT" && ext != ".IDX") continue;
        if (platform::native::status(native + "-journal", nullptr) != 0) continue;
        const std::string base = w.name.substr(0, w.name.size() - 4);
        if (!settled.insert(upper(base)).second) continue;
        // Opened alone, the engine rolls back what the stopped program left
        // half-done and drops the journal at the close. A file it cannot open
        // keeps its journal, and the archive refuses it.
        const engine::Paths paths = engine::Paths::forBase(base);
        std::unique_ptr<engine::DataFile> file;
        if (session->open(paths, engine::OpenOptions{.exclusive = true}, &file) != engine::kOk) {
            file.reset();
            session->open(paths, engine::OpenOptions{.exclusive = true, .raw = true}, &file);
        }
        if (file) file->close();
        session->clearErrors();
    }
}
