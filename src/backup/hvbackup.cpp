#include "backup/hvbackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

#include "backup/archive.h"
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

namespace {

BackupRestore* gActive = nullptr;
BkProgressCounters gCounters;
bool gEngineStarted = false;
BkFreeSpaceProbe gFreeSpace;

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool iequals(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// '*' and '?' without regard to case.
bool wildMatch(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            for (const char* t = n; *t; ++t)
                if (wildMatch(p + 1, t)) return true;
            return false;
        }
        if (!*n) return false;
        if (*p != '?' &&
            std::toupper(static_cast<unsigned char>(*p)) != std::toupper(static_cast<unsigned char>(*n)))
            return false;
    }
    return *n == 0;
}

std::string dataRootNative() { return platform::toNative("."); }

// Where a suite path lies, or "" when it does not exist.
std::string existingNative(const std::string& suite) {
    platform::Resolved r = platform::resolve(suite);
    return r.error == platform::ERROR_SUCCESS ? r.path : std::string();
}

bool isFolder(const std::string& suite) {
    platform::DirEntry e;
    return platform::getEntry(suite, &e) && e.isDirectory;
}

int64_t sizeOf(const std::string& suite) {
    platform::DirEntry e;
    return platform::getEntry(suite, &e) && !e.isDirectory ? int64_t(e.size) : -1;
}

std::string join(const std::string& folder, const std::string& name) { return fixPath(folder, true) + name; }

std::string slashesToBack(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The first "<folder>_<n>" (n from 1 to 9999) that no entry of the parent
// takes, ignoring case; "" when all are taken.
std::string firstFreeAside(const std::string& parent, const std::string& folder) {
    std::set<std::string> taken;
    for (const platform::DirEntry& e : platform::listDirectory(parent)) taken.insert(upper(e.name));
    for (int n = 1; n <= 9999; ++n) {
        const std::string name = folder + "_" + std::to_string(n);
        if (!taken.count(upper(name))) return join(parent, name);
    }
    return {};
}

// Writes a small file whole: beside it first, flushed, then renamed over it.
bool writeWholeFile(const std::string& nativePath, const std::string& content) {
    const std::string tmp = nativePath + ".new";
    {
        platform::native::Descriptor fd;
        if (fd.open(tmp, O_WRONLY | O_CREAT | O_TRUNC) != 0) return false;
        if (platform::native::writeAndFlush(fd.get(), tmp, content) != 0) return false;
    }
    if (platform::native::rename(tmp, nativePath) != 0) return false;
    return platform::native::syncFolderOf(nativePath) == 0;
}

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t nl = s.find('\n', at);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

const char* const kRestoreAdvice =
    "\nTry to run the program again to restore your data, AND DO NOT USE ANY OTHER \nFEATURES UNTIL A "
    "SUCCESSFUL RESTORE HAS BEEN COMPLETED!";

}  // namespace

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

BkFreeSpaceProbe setBkFreeSpaceProbe(BkFreeSpaceProbe probe) {
    BkFreeSpaceProbe old = std::move(gFreeSpace);
    gFreeSpace = std::move(probe);
    return old;
}

int bkSystemOfName(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    const std::string file = upper(cut == std::string::npos ? name : name.substr(cut + 1));
    if (file.size() < 5) return -1;
    const std::string tail = file.substr(file.size() - 3);
    if (tail != "DAT" && tail != "IDX") return -1;
    const std::string head = file.substr(0, 2);
    if (head == "HV") return BK_SC;
    if (head == "W9") return BK_WB;
    if (head == "KQ") return BK_KQ;
    if (head == "K9") return BK_GL;
    if (head == "F9") return BK_TR;
    if (head == "Q9") return BK_AP;
    return -1;
}

bool isBackupFolder(const std::string& parent, const std::string& name) {
    if (name.size() != 10) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    const std::string folder = join(parent, name);
    for (const platform::DirEntry& e : platform::listDirectory(folder))
        if (!e.isDirectory && wildMatch("*BACK.ARQ", e.name.c_str())) return true;
    return false;
}

BackupRestore* activeBackupDialog() { return gActive; }
void setActiveBackupDialog(BackupRestore* dialog) { gActive = dialog; }
BkProgressCounters& bkProgressCounters() { return gCounters; }

// ---- the object

BackupRestore::BackupRestore(bool restoreDialog) : isRestoreDialog(restoreDialog) {}

BackupRestore::~BackupRestore() {
    if (gActive == this) {
        gActive = nullptr;
        gEngineStarted = false;
        arqSetCallback(kArqEventCallback, nullptr);
        arqCleanup();
    }
}

void BackupRestore::init() {
    setBackupFileName(backupFileName);
    setBackupPath(backupPath);
    setTmpBackupPath(tmpBackupPath);
    // Every client whose folder holds version data is in the backup.
    int n = 0;
    glClients.fill(0);
    for (const BkGLClient& c : glClientList())
        if (!c.deleted && n < int(glClients.size()) && glClientHasData(c.folder))
            glClients[size_t(n++)] = c.number;
    initBackupMetaDeta();
    gActive = this;
    gEngineStarted = true;
    arqSetCallback(kArqEventCallback, backupProgress);
    if (int rc = arqInit(); rc < 0) crushErr(rc, 2, {});
}

// ---- names and folders

std::string BackupRestore::getBackupFilepath() const {
    const std::string folder = selectedBackup >= 0 ? getSelectedBackupFolderPath() : backupPath;
    return join(folder, backupFileName + ".arq");
}

std::string BackupRestore::getTmpBackupFilepath() const {
    return join(join(backupPath, tmpBackupPath), backupFileName + ".tmp");
}

std::string BackupRestore::getSelectedBackupFolderPath() const {
    if (selectedBackup < 0 || size_t(selectedBackup) >= backupFolders.size()) return {};
    return join(backupPath, backupFolders[size_t(selectedBackup)]);
}

ARQMetaData* BackupRestore::getSelectedMetaData() const {
    if (selectedBackup < 0 || size_t(selectedBackup) >= backupInfos.size()) return nullptr;
    return backupInfos[size_t(selectedBackup)].get();
}

void BackupRestore::getBackupFolderList(const std::string& folder, std::vector<std::string>* list) {
    if (!list) return;
    list->clear();
    for (const platform::DirEntry& e : platform::listDirectory(folder.empty() ? std::string(".") : folder))
        if (e.isDirectory && isBackupFolder(folder, e.name)) list->push_back(e.name);
}

void BackupRestore::removeBackupPath(const std::string& parent, const std::string& nameIn) {
    std::string name = nameIn;
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
    if (name.find(BK_TMP_FOLDER) == std::string::npos && name.find(BK_FINAL_FOLDER) == std::string::npos &&
        !isBackupFolder(parent, name))
        return;
    const std::string folder = join(parent, name);
    for (const platform::DirEntry& e : platform::listDirectory(folder))
        if (!e.isDirectory) platform::deleteFile(join(folder, e.name));
    platform::removeDirectory(folder);
}

bool BackupRestore::moveTmpBackupFiles() {
    const std::string tmpFolder = join(backupPath, tmpBackupPath);
    const std::string target = join(backupPath, BK_FINAL_FOLDER);
    // The archive takes its final name inside the temporary folder first.
    const std::string tmpArchive = existingNative(getTmpBackupFilepath());
    if (!tmpArchive.empty()) {
        const std::string named = platform::resolve(join(tmpFolder, backupFileName + ".arq"), true).path;
        if (platform::native::rename(tmpArchive, named) != 0) return false;
        platform::native::syncFolderOf(named);
    }
    const std::string tmpNative = existingNative(tmpFolder);
    if (tmpNative.empty()) return false;
    const std::string targetNative = existingNative(target);
    if (targetNative.empty()) {
        // First backup: the folder arrives by one rename.
        const std::string to = platform::resolve(target, true).path;
        if (platform::native::rename(tmpNative, to) != 0) return false;
        platform::native::syncFolderOf(to);
        return true;
    }
    const std::string aside = firstFreeAside(backupPath, BK_FINAL_FOLDER);
    if (aside.empty()) return false;
    const std::string asideNative = platform::resolve(aside, true).path;
    // The new folder and the old one change places at once; the old one then
    // moves aside. Should that fail they change back.
    if (platform::native::exchange(tmpNative, targetNative) != 0) return false;
    if (platform::native::rename(tmpNative, asideNative) != 0) {
        platform::native::exchange(tmpNative, targetNative);
        return false;
    }
    platform::native::syncFolderOf(targetNative);
    for (size_t j = size_t(std::max(keepCount - 1, 0)); j < backupFolders.size(); ++j)
        removeBackupPath(backupPath, backupFolders[j]);
    return true;
}

std::string BackupRestore::entryNameOf(const std::string& listed) const {
    if (iequals(listed, BK_META_NAME)) return BK_META_NAME;
    return entryNameOfNative(existingNative(listed));
}

std::string BackupRestore::entryNameOfNative(const std::string& abs) const {
    if (abs.empty()) return {};
    const std::string root = dataRootNative() + "/";
    if (abs.compare(0, root.size(), root) == 0) return slashesToBack(abs.substr(root.size()));
    return slashesToBack(abs);
}

// Where an entry goes back: inside the data folder by its name; an entry of a
// ledger client folder outside it only into a folder the client list names now.
std::string BackupRestore::targetOfEntry(const std::string& entry) const {
    if (iequals(entry, BK_META_NAME)) return join(backupPath, BK_META_NAME);
    if (entry.empty()) return {};
    if (entry.front() == '\\') {
        const size_t cut = entry.find_last_of('\\');
        const std::string folder = entry.substr(0, cut + 1);
        for (const BkGLClient& c : glClientList()) {
            if (c.deleted || c.folder.empty()) continue;
            const std::string native = slashesToBack(platform::toNative(c.folder)) + "\\";
            if (iequals(native, folder)) return platform::toNative(c.folder) + "/" + entry.substr(cut + 1);
        }
        return {};
    }
    if (entry.find(':') != std::string::npos) return {};
    size_t at = 0;
    while (at <= entry.size()) {
        size_t next = entry.find('\\', at);
        if (next == std::string::npos) next = entry.size();
        const std::string part = entry.substr(at, next - at);
        if (part.empty() || part == "." || part == "..") return {};
        at = next + 1;
    }
    return entry;
}

// ---- file lists

int BackupRestore::addFileName(bool listMode, const std::string& name) {
    if (name.empty()) return ARQ_NO_FILE;
    if (!listMode) {
        const std::string spec =
            iequals(name, BK_META_NAME) ? join(join(backupPath, tmpBackupPath), BK_META_NAME) : name;
        lastError = int16_t(arqQueueAdd(spec));
        return lastError < 0 ? lastError : 0;
    }
    std::vector<std::string> lines;
    if (iequals(name, BK_META_NAME)) {
        lines.push_back(BK_META_NAME);
    } else if (!hasWildcard(name)) {
        if (sizeOf(name) >= 0) lines.push_back(name);
    } else {
        const size_t cut = name.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
        const std::string pattern = cut == std::string::npos ? name : name.substr(cut + 1);
        for (const platform::DirEntry& e :
             platform::listDirectory(folder.empty() ? std::string(".") : folder))
            if (!e.isDirectory && wildMatch(pattern.c_str(), e.name.c_str()))
                lines.push_back(folder + e.name);
    }
    // The entry names listed so far, rebuilt when the list changed elsewhere.
    if (listedEntries_.size() != workList.size()) {
        listedEntries_.clear();
        for (const WorkLine& w : workList) listedEntries_.insert(upper(entryNameOf(w.name)));
    }
    for (const std::string& line : lines) {
        if (!listedEntries_.insert(upper(entryNameOf(line))).second) continue;
        workList.push_back({line, false});
        const int64_t size = iequals(line, BK_META_NAME)
                                 ? sizeOf(join(join(backupPath, tmpBackupPath), BK_META_NAME))
                                 : sizeOf(line);
        if (size > 0) kqArcBytesTotal += size;
    }
    listedCount = int32_t(workList.size());
    return 0;
}

int BackupRestore::appendFiles(bool listMode, BkNames& names, int64_t* systemTotal) {
    const int64_t before = kqArcBytesTotal;
    int rc = 0;
    for (const std::string& name : names) {
        rc = addFileName(listMode, name);
        if (rc < 0) break;
    }
    names.clear();
    if (listMode && systemTotal) *systemTotal += kqArcBytesTotal - before;
    return rc;
}

int64_t BackupRestore::removeKQArcFilesFromList(BkNames& names) {
    int64_t size = 0;
    for (std::string& n : names) {
        if (n == std::string("KQArc") + "*.DAT") n = std::string("KQArc") + "0.DAT";
        if (n == std::string("KQArc") + "*.IDX") n = std::string("KQArc") + "0.IDX";
    }
    kqArcFiles.clear();
    for (const char* ext : {"DAT", "IDX"}) {
        const std::string pattern = std::string("KQArc*.") + ext;
        const std::string first = std::string("KQArc0.") + ext;
        for (const platform::DirEntry& e : platform::listDirectory("."))
            if (!e.isDirectory && wildMatch(pattern.c_str(), e.name.c_str()) && !iequals(e.name, first))
                kqArcFiles.push_back(e.name);
    }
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
        for (const WorkLine& line : workList)
            if (int rc = addFileName(false, line.name); rc < 0) return rc;
        return 0;
    }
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
            const int64_t stores = removeKQArcFilesFromList(names);
            if (take(BK_KQ) < 0) return lastError;
            kqArcBytesDone = 0;
            kqArcBytesTotal += stores;
            systemBytes[BK_KQ] += stores;
        }
    }
    bool anyClient = false;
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
    if (free < 0 || free < double(spaceNeeded))
        MsgBox(fmt("Not enough free disk space available. %.1f bytes needed %.1f bytes available on '%s'",
                   double(spaceNeeded), free, path.c_str()));
}

void BackupRestore::sumSizeOfFiles(bool archiveMode) {
    if (!progressDlg) return;
    gCounters.main = gCounters.aux = 0;
    if (!archiveMode) {
        kqArcBytesTotal = 0;
        listedCount = 0;
        workList.clear();
        addFileNames(true);
        progressDlg->setCurrentBar(0);
        progressDlg->setOverallBar(0);
        if (!restoreRun) systemBytes[BK_NONE] = 0;
        gCounters.main = 0;
        spaceNeeded = kqArcBytesTotal;
        return;
    }
    if (restoreRun) systemBytes.fill(0);
    const std::string archive = restoreRun ? archivePath_ : getTmpBackupFilepath();
    systemBytes[BK_NONE] = std::max<int64_t>(sizeOf(archive), 0);
    if (!restoreRun) {
        progressDlg->setCurrentBar(0);
        const int64_t all = systemBytes[BK_NONE] + kqArcBytesTotal;
        progressDlg->setOverallBar(all > 0 ? int(kqArcBytesTotal * 100 / all) : 0);
    }
    int64_t sum = 0;
    ArqEntryRecord rec;
    rec.archiveHandle = arqOpenHandle(archive, ARQ_READ);
    if (rec.archiveHandle < 0) {
        crushErr(rec.archiveHandle, 5, {});
        return;
    }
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
        setRestoreTotals(nullptr, sum);
        kqArcBytesTotal = sum;
        progressDlg->setCurrentBar(0);
        progressDlg->setOverallBar(0);
        restoreCheckMark = systemBytes[BK_NONE];
    }
    spaceNeeded = sum;
}

// ---- metadata

ARQMetaData BackupRestore::fillBackupInfo(ARQMetaData info) {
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
            m.clients[i] = {c.number, c.name, fixPath(c.folder, true)};
            kept = anyClient = true;
        }
        if (!kept) glClients[i] = 0;
    }
    if (!glClientScope) {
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
    if (newBackupInfo) *newBackupInfo = m;
    const std::string path =
        platform::resolve(join(join(backupPath, tmpBackupPath), BK_META_NAME), true).path;
    try {
        HvMemFile file;
        {
            HvArchive ar(file, HvArchive::store);
            ar.writeObject(&m);
            ar.Close();
        }
        return writeWholeFile(path,
                              std::string(reinterpret_cast<const char*>(file.data()), file.GetLength()));
    } catch (const HvException&) {
        platform::native::remove(path);
        return false;
    }
}

std::unique_ptr<ARQMetaData> BackupRestore::getBackupInfo(const std::string& archive, std::string& error) {
    if (archive.empty()) {
        error = getErrMsg(ARQ_NO_FILE);
        return nullptr;
    }
    if (sizeOf(archive) < 0) return nullptr;
    BackupRestore* active = gActive;
    gActive = nullptr;
    error.clear();
    const std::string scratch = join(backupPath, BK_META_NAME);
    int rc = arqOpenArchive(archive, ARQ_READ_ONLY | (keepPaths ? ARQ_KEEP_PATHS : 0));
    if (rc == 0) {
        arqSetTargetResolver(
            [&](const std::string& entry) { return iequals(entry, BK_META_NAME) ? scratch : std::string(); });
        rc = arqQueueExtract(BK_META_NAME, "");
        if (rc == 0) rc = arqProcessQueue();
        arqSetTargetResolver(nullptr);
    }
    if (int closed = arqCloseArchive(); rc == 0) rc = closed;
    gActive = active;
    if (rc < 0) error = getErrMsg(rc);
    const std::string native = existingNative(scratch);
    std::string bytes;
    if (rc == 0 && (native.empty() || platform::native::readWhole(native, &bytes) != 0)) {
        error = getErrMsg(ARQ_READ_ERROR);
        rc = ARQ_READ_ERROR;
    }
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
        size_t at = 0;
        while (at < backupInfos.size() && backupInfos[at]->creationTime >= info->creationTime) ++at;
        backupInfos.insert(backupInfos.begin() + long(at), std::move(info));
        backupFolders.insert(backupFolders.begin() + long(at), BK_FINAL_FOLDER);
    }
    haveBackups = !backupInfos.empty();
    newBackupInfo = std::make_unique<ARQMetaData>(fillBackupInfo(ARQMetaData{}));
}

// ---- errors

std::string BackupRestore::getErrMsg(int code) {
    if (code == -2 || code > -1 || code < -37) return "Unknown Error";
    if (code == ARQ_FILE_LOCKED) return "File Locked";
    if (code == ARQ_COPY_FAILED) return "KqArc* Copy failed";
    return arqErrorText(code);
}

void BackupRestore::crushErr(int code, int step, const std::string& extra) {
    if (restoring) {
        setErrorSourceFile(".\\hvbackup");
        const std::string text = fmt("Error %d,%d (%s) occurred while restoring. %s", code, step,
                                     getErrMsg(code).c_str(), extra.c_str()) +
                                 kRestoreAdvice;
        errorHandlerBase(1510, 0, text.c_str(), true);
        aborted = true;
        return;
    }
    const std::string text =
        fmt("The data compression utility returned error code %d,%d (%s).  %s aborted.", code, step,
            getErrMsg(code).c_str(), isRestoreDialog ? "Restoration" : "Backup") +
        extra;
    if (!aborted) MsgBox(text);
    aborted = true;
}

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
    arqSetEntryNamer([this, metaNative](const std::string& path) {
        if (iequals(path, BK_META_NAME)) return std::string(BK_META_NAME);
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
        std::vector<std::string> entries;
        for (WorkLine& w : workList) {
            w.inArchive = false;
            entries.push_back(upper(entryNameOf(w.name)));
        }
        ArqEntryRecord rec;
        rec.archiveHandle = arqOpenHandle(tmpArchive, ARQ_READ);
        if (rec.archiveHandle < 0) {
            crushErr(rec.archiveHandle, 98, {});
        } else {
            for (int rc = arqFirstEntry(rec); rc == 0 && rec.nameLength > 0 && !aborted;
                 rc = arqNextEntry(rec)) {
                const std::string name = upper(rec.name);
                for (size_t i = 0; i < workList.size(); ++i)
                    if (entries[i] == name) workList[i].inArchive = true;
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
        const std::string native = existingNative(w.name);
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
        const std::string entry = entryNameOf(w.name);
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
        crushErr(
            ARQ_NO_SPACE, 15,
            fmt("\n%.1f bytes needed %.1f bytes available on '%s'", double(needed), free, where.c_str()));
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
