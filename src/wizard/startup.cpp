/*
 * Tests the chosen data folder, enters it and tells whether it is empty. The test builds its path
 * from the current folder, so it belongs before the entering, which changes what a relative name
 * means; the emptiness check lists "." and belongs after it.
 */
#include "wizard/startup.h"

#include <cerrno>

#include "files/hvfileutil.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "runtime/fmt.h"

std::string dataFolderProblem(const std::string& folder) {
    // A relative name is taken against the folder the program was started in.
    const std::string path = folder.empty()          ? platform::currentFolderPath()
                             : folder.front() == '/' ? folder
                                                     : platform::currentFolderPath() + "/" + folder;
    const char* const again =
        "start Migrata again on the folder that holds the suite's data (migrata --data <folder>).";
    platform::native::Status st;
    const int error = platform::native::status(path, &st);
    // ENOTDIR means a parent in the path is a file, as in "notes.txt/data"; a path that itself
    // names a file normally passes on to the next test.
    if (error == ENOENT || error == ENOTDIR)
        return fmt("The data folder \"%s\" does not exist.\r\n\r\nCheck the folder's name, then %s",
                   path.c_str(), again);
    if (error == 0 && !st.directory)
        return fmt("\"%s\" is not a folder%s.\r\n\r\nMigrata converts a whole data folder: %s", path.c_str(),
                   st.regular ? ": it is a file" : "", again);
    // Any other status error, such as a parent folder that may not be searched, is reported as
    // unreadable without trying the access check.
    if (error != 0 || !platform::checkAccess(path, true, false, true))
        return fmt(
            "The data folder \"%s\" cannot be read.\r\n\r\nGive your user permission to read the folder "
            "(or start Migrata as a user who has it), then start Migrata again.",
            path.c_str());
    if (!platform::checkAccess(path, false, true, false))
        return fmt(
            "The data folder \"%s\" cannot be written: Migrata writes its backup, its log and the "
            "converted files in it.\r\n\r\nGive your user permission to write in the folder (or start "
            "Migrata as a user who has it), then start Migrata again.",
            path.c_str());
    return {};
}

bool enterDataFolder(const std::string& folder) {
    // The start folder first: a relative name is taken against it.
    setHviPath();
    if (folder.empty()) return true;
    return hvchdir(folder);
}

bool dataFolderEmpty() {
    // A failed listing must not count as empty: convShutDown deletes the settings and lock files
    // of a folder reported empty.
    bool ok = false;
    const bool empty = platform::listNames(".", &ok).empty();
    return ok && empty;
}
