// The program's data folder at start: the folder named on the command line,
// a relative name taken against the folder the program was started in, or
// without a name that folder itself.
#pragma once

#include <string>

// Why the program cannot work in the folder named on the command line (empty:
// the current folder), for the user who started it: the folder as the file
// system names it, what is wrong with it (it does not exist, is not a folder,
// cannot be read or cannot be written) and what to do. Empty when it can.
std::string dataFolderProblem(const std::string& folder);

// Makes the folder the data folder and the current folder; false when the
// named folder cannot be entered.
bool enterDataFolder(const std::string& folder);

// True when the data folder holds nothing at all (no file, no folder): the
// program then leaves it as empty as it found it (convShutDown). False when
// the folder cannot be listed.
bool dataFolderEmpty();
