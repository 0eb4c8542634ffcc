#include "wizard/startup.h"

#include "files/hvfileutil.h"
#include "platform/paths.h"

bool enterDataFolder(const std::string& folder) {
    // The start folder first: a relative name is taken against it.
    setHviPath();
    if (folder.empty()) return true;
    return hvchdir(folder);
}

bool dataFolderEmpty() {
    bool ok = false;
    const bool empty = platform::listDirectory(".", &ok).empty();
    return ok && empty;
}
