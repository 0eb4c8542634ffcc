// The backup's metadata member: what it records, writing it, and reading it back from an archive.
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

// ---- metadata

ARQMetaData BackupRestore::fillBackupInfo(ARQMetaData info) {
    // Starts from an empty record: of what is passed in, the description alone is carried over.
    ARQMetaData m;
    m.creationTime = platform::clock().unixTime();
    m.creator = gv->gvUserId;
    bool anyClient = false;
    const std::vector<BkGLClient> clients = glClientList();
    for (size_t i = 0; i < glClients.size(); ++i) {
        if (glClients[i] <= 0) continue;
        bool kept = false;
        for (const BkGLClient& c : clients) {
            if (c.number != glClients[i] || c.deleted || !glClientHasData(c.folder)) continue;
            // The client keeps the slot its number has in glClients, so both arrays go by the same
            // index.
            m.clients[i] = {c.number, c.name, fixPath(c.folder, true)};
            kept = anyClient = true;
        }
        // A chosen client that is gone, deleted or without data is struck from the selection
        // itself, not just left out of the record.
        if (!kept) glClients[i] = 0;
    }
    if (!glClientScope) {
        // A version text marks a system as part of this backup. The progress code takes an empty
        // one to mean that the system is absent and gives it neither label nor check mark.
        m.progVers(BK_SC, "HVIV16");
        if (gv->gvWBInstalled) m.progVers(BK_WB, "HVIV16A");
        if (gv->gvKQInstalled) m.progVers(BK_KQ, "HVIV16A");
        if (gv->gvTRInstalled) m.progVers(BK_TR, "HVIV16A");
        if (gv->gvAPInstalled) m.progVers(BK_AP, "HVIV16");
    }
    if (anyClient) m.progVers(BK_GL, "HVIV16");
    m.description = info.description;
    return m;
}

bool BackupRestore::createARQMetaDataFile() {
    ARQMetaData seed;
    seed.description = isRestoreDialog ? "Backup prior to Restore Data Files" : description();
    ARQMetaData m = fillBackupInfo(seed);
    // The progress display reads newBackupInfo during the run, so it gets the same record that is
    // written.
    if (newBackupInfo) *newBackupInfo = m;
    // addFileName queues the metadata member from this same path.
    const std::string path = join(join(backupPath, tmpBackupPath), BK_META_NAME);
    try {
        HvMemFile file;
        {
            HvArchive ar(file, HvArchive::store);
            ar.writeObject(&m);
            // The archive is closed before the memory file's bytes are taken, so that nothing is
            // left in its buffer.
            ar.Close();
        }
        return writeWholeFile(path,
                              std::string(reinterpret_cast<const char*>(file.data()), file.GetLength()));
    } catch (const HvException&) {
        // No half-written metadata file stays behind for the backup to pick up.
        platform::deleteFile(path);
        return false;
    }
}

std::unique_ptr<ARQMetaData> BackupRestore::getBackupInfo(const std::string& archive, std::string& error) {
    if (archive.empty()) {
        error = getErrMsg(ARQ_NO_FILE);
        return nullptr;
    }
    // A missing archive is told apart from an unreadable one: the answer is null and the error
    // text is left as it was.
    if (sizeOf(archive) < 0) return nullptr;
    BackupRestore* active = gActive;
    // Put aside while the member is extracted and put back before the result is looked at.
    gActive = nullptr;
    error.clear();
    const std::string scratch = join(backupPath, BK_META_NAME);
    int rc = arqOpenArchive(archive, ARQ_READ_ONLY | (keepPaths ? ARQ_KEEP_PATHS : 0));
    if (rc == 0) {
        arqSetTargetResolver(
            [&](const std::string& entry) { return iequals(entry, BK_META_NAME) ? scratch : std::string(); });
        rc = arqQueueExtract(BK_META_NAME, "");
        if (rc == 0) rc = arqProcessQueue();
        // The resolver refers to the local scratch path, so it must be removed before this
        // function ends.
        arqSetTargetResolver(nullptr);
    }
    // Closing comes after a failed open too. Its code counts only when nothing failed earlier, so
    // the first error is the one reported.
    if (int closed = arqCloseArchive(); rc == 0) rc = closed;
    gActive = active;
    if (rc < 0) error = getErrMsg(rc);
    const std::string native = existingNative(scratch);
    std::string bytes;
    if (rc == 0 && (native.empty() || platform::native::readWhole(native, &bytes) != 0)) {
        error = getErrMsg(ARQ_READ_ERROR);
        rc = ARQ_READ_ERROR;
    }
    // The scratch file goes whether or not it could be read; its bytes are already in memory.
    if (!native.empty()) platform::native::remove(native);
    if (rc != 0) return nullptr;
    try {
        HvMemFile file(bytes.data(), bytes.size());
        HvArchive ar(file, HvArchive::load);
        return std::unique_ptr<ARQMetaData>(ar.readObjectAs<ARQMetaData>());
    } catch (const HvException&) {
        error = "Exception reading header information";
        return nullptr;
    }
}

void BackupRestore::initBackupMetaDeta() {
    backupInfos.clear();
    backupFolders.clear();
    std::string error;
    const std::string archive = join(join(backupPath, BK_FINAL_FOLDER), backupFileName + ".arq");
    if (std::unique_ptr<ARQMetaData> info = getBackupInfo(archive, error)) {
        // Keeps the newest first: the place is after the records that are as new or newer. Both
        // lists are inserted at the same index and must stay in step.
        size_t at = 0;
        while (at < backupInfos.size() && backupInfos[at]->creationTime >= info->creationTime) ++at;
        backupInfos.insert(backupInfos.begin() + long(at), std::move(info));
        backupFolders.insert(backupFolders.begin() + long(at), BK_FINAL_FOLDER);
    }
    haveBackups = !backupInfos.empty();
    newBackupInfo = std::make_unique<ARQMetaData>(fillBackupInfo(ARQMetaData{}));
}
