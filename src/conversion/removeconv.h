// Moving a file of the data folder out of the way: the conversion never erases
// a file it wants gone, it moves it into "HVV15OLD" (or "HVV16OLD") below the
// data folder under the same relative path, where the user can still find it.
#pragma once

#include <string>

inline constexpr const char* CONV_OLD_FOLDER = "HVV15OLD";
inline constexpr const char* CONV_OLD_FOLDER_16 = "HVV16OLD";

// Move flag: answer false instead of the file layer's fatal move error.
inline constexpr long CONV_MOVE_QUIET = 0x1;

// Moves one file, given relative to the data folder, below "HVV15OLD" (or
// "HVV16OLD" with the switch), replacing a file there. A path that is not
// inside the data folder (rooted, with a drive, or climbing with "..") is
// refused. True when the file was moved (or was not there).
bool hvRemoveConv(const std::string& relPath, long moveFlags, bool secondFolder = false);
