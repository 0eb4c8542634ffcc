// A data folder for the backup and restore runs: the engine started in it, the
// installed systems switched on, a fake client list and runs whose progress is
// recorded. Snapshots compare whole folders: every file's bytes, mode and time.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "backup/hvbackup.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace bktest {

namespace fs = std::filesystem;

struct FileState {
    std::string bytes;
    unsigned mode = 0;
    int64_t mtime = 0;
    bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

inline std::ostream& operator<<(std::ostream& os, const FileState& f) {
    return os << "{" << f.bytes.size() << " bytes, mode " << std::oct << f.mode << std::dec << ", time "
              << f.mtime << "}";
}

// Every file below the folder by relative path; its "backup" folder and the
// catalogue's lock file (which reading the catalogue writes) left out.
inline Snapshot snapshot(const std::string& folder, const std::string& prefix = {}) {
    Snapshot out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_directory()) {
            if (rel == "backup") it.disable_recursion_pending();
            continue;
        }
        if (rel == "hvilock.dat") continue;
        struct stat sb;
        ::stat(it->path().c_str(), &sb);
        out[prefix + rel] = {testsupport::readNative(it->path().string()), unsigned(sb.st_mode & 07777),
                             int64_t(sb.st_mtime)};
    }
    return out;
}

class FakeClients : public GLClientProvider {
public:
    std::vector<BkGLClient> clients() override { return list; }
    std::vector<BkGLClient> list;
};

// The conversion's names: "MIGRAT16" written, "migrat16" read back.
class TestBackup : public BackupRestore {
public:
    TestBackup() : BackupRestore(false) {}
    void setBackupFileName(std::string& name) override { name = "MIGRAT16"; }
    void setBackupPath(std::string& path) override { path = "backup"; }
    int cleanUp() override { return cleanUpResult; }
    std::string description() override { return "test backup"; }
    int cleanUpResult = 0;
};

class TestRestore : public BackupRestore {
public:
    TestRestore() : BackupRestore(true) {}
    void setBackupFileName(std::string& name) override { name = "migrat16"; }
    void setBackupPath(std::string& path) override { path = "backup"; }
    int cleanUp() override { return 0; }
    // Chooses the conversion's backup folder; false when none was found.
    bool selectConversionBackup() {
        for (size_t i = 0; i < backupFolders.size(); ++i)
            if (backupFolders[i] == "MIGRAT16") selectedBackup = int32_t(i);
        return selectedBackup >= 0;
    }
};

class BackupTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        saved_ = {gv->gvWBInstalled, gv->gvKQInstalled, gv->gvAPInstalled, gv->gvTRInstalled};
        gv->gvWBInstalled = gv->gvKQInstalled = gv->gvAPInstalled = gv->gvTRInstalled = 1;
        previous_ = setGLClientProvider(&clients_);
        handler_.endOn({1510});
    }
    void TearDown() override {
        setGLClientProvider(previous_);
        setBkFreeSpaceProbe(nullptr);
        gv->gvWBInstalled = saved_[0];
        gv->gvKQInstalled = saved_[1];
        gv->gvAPInstalled = saved_[2];
        gv->gvTRInstalled = saved_[3];
        EngineFolderTest::TearDown();
    }

    void write(const std::string& rel, const std::string& bytes) {
        testsupport::writeNative(native(rel), bytes);
    }

    // A backup run with a recorded progress window; true when it was made.
    bool backUp(HeadlessBackupProgress* progress = nullptr) {
        TestBackup b;
        b.init();
        HeadlessBackupProgress own;
        b.progressDlg = progress ? progress : &own;
        b.backup(false);
        return !b.aborted;
    }
    bool restore(bool backupFirst, HeadlessBackupProgress* progress = nullptr) {
        TestRestore r;
        r.init();
        if (!r.selectConversionBackup()) return false;
        HeadlessBackupProgress own;
        r.progressDlg = progress ? progress : &own;
        if (backupFirst) {
            r.backupBeforeRestore = true;
            r.backup(true);
            if (r.aborted) return false;
        }
        r.restore();
        return !r.aborted;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& m : ui_.messages()) out.push_back(m.text);
        return out;
    }

    FakeClients clients_;

private:
    std::array<int32_t, 4> saved_{};
    GLClientProvider* previous_ = nullptr;
};

}  // namespace bktest
