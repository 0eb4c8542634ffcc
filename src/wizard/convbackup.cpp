#include "wizard/convbackup.h"

#include "files/hvfileutil.h"
#include "wizard/glclients.h"
#include "wizard/status.h"

namespace {
bool converting(int system) { return (*convStatWord(system) & CONV_STAT_TO_CONVERT) != 0; }
}  // namespace

int convBackupAddFileNames(BackupRestore& dialog, bool sizing) {
    if (!sizing) {
        for (const std::string& name : dialog.fileList()) {
            const int r = dialog.addFileName(false, name);
            if (r < 0) return r;
        }
        return 0;
    }
    std::vector<std::string> names{"ARQ.TMP"};
    auto append = [&]() { return dialog.appendFiles(true, names); };
    if (converting(0)) {
        dialog.addSCBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(1)) {
        dialog.addWBBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(2)) {
        dialog.addKQBackupFileList(names, true);
        const int64_t stores = dialog.removeKQArcFilesFromList(names);
        if (const int r = append(); r < 0) return r;
        if (const int r = dialog.addFileName(true, "KQSUPPRT.DAT"); r < 0) return r;
        dialog.addToSizeTotals(stores);
    }
    if (converting(4)) {
        for (const GLClientEntry& client : readGLClientList()) {
            if (client.deleted) continue;
            const std::string folder = fixPath(client.folder, true);
            if (!hvFileExists(folder + "k9log.dat")) continue;
            dialog.addGLBackupClientFiles(folder, names);
        }
        dialog.addGLBackupCommonFiles(names, !dialog.singleGLClient());
        if (const int r = append(); r < 0) return r;
    }
    if (converting(5)) {
        dialog.addTRBackupFileList(names, true);
        if (const int r = append(); r < 0) return r;
    }
    if (converting(6)) {
        dialog.addAPBackupFileList(names);
        if (const int r = append(); r < 0) return r;
    }
    return 0;
}
