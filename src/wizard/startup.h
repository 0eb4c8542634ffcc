// The program's data folder at start: the folder named on the command line,
// a relative name taken against the folder the program was started in, or
// without a name that folder itself.
#pragma once

#include <string>

// Makes the folder the data folder and the current folder; false when the
// named folder cannot be entered.
bool enterDataFolder(const std::string& folder);

// True when the data folder holds nothing at all (no file, no folder): the
// program then leaves it as empty as it found it (convShutDown). False when
// the folder cannot be listed.
bool dataFolderEmpty();
