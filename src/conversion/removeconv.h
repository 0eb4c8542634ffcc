// Moving a file of the data folder out of the way: the conversion never erases
// a file it wants gone, it moves it into "HVV15OLD" (or "HVV16OLD") below the
// data folder under the same relative path, where the user can still find it.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* CONV_OLD_FOLDER = "HVV15OLD";
inline constexpr const char* CONV_OLD_FOLDER_16 = "HVV16OLD";

// Move flag: answer false instead of the file layer's fatal move error.
inline constexpr long CONV_MOVE_QUIET = 0x1;

// Moves one file, given relative to the data folder, below "HVV15OLD" (or
// "HVV16OLD" with the switch), replacing a file there. A path that is not
// inside the data folder (rooted, with a drive, or climbing with "..") is
// refused. Every folder on both ways is opened one name at a time from the
// data folder and the file moved from its folder held open: a link met on the
// way (the folder for moved files above all) is named in one message a
// process, and nothing is moved through it. True when the file was moved (or
// was not there).
bool hvRemoveConv(const std::string& relPath, long moveFlags, bool secondFolder = false);

// Moves a file of a ledger client's folder aside as hvRemoveConv does. The
// client list may name the folder by an absolute path, outside the data
// folder: then the file moves into "HVV15OLD" of the client's folder itself,
// the folder taken as the list names it and the ways below it held as above.
bool hvRemoveConvInClient(const std::string& clientFolder, const std::string& name, long moveFlags);

// The folders for moved files of root ("" for the data folder, else a folder
// named by an absolute path) that are links or reached through one: each
// link's path. Each counts as named: a move that meets it later refuses
// without saying so again.
std::vector<std::string> linkedAsideFolders(const std::string& root);
