#include "wizard/startup.h"

#include "files/hvfileutil.h"

bool enterDataFolder(const std::string& folder) {
    // The start folder first: a relative name is taken against it.
    setHviPath();
    if (folder.empty()) return true;
    return hvchdir(folder);
}
