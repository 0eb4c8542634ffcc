// Keeping the windows alive during long work on the user-interface thread:
// DoEvents lets every pending event through, Breathe lets them through but
// swallows the user's input to every window but an allowed one (by the rules
// of ui/breathe.h). Beside them, the window-position check and the
// program-file version helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/modalgeom.h"

namespace ui {
class WaitView;
}

// Pumps pending events; true when the application was asked to quit. Only on
// the main thread: elsewhere they return false at once.
bool DoEvents();
bool DoEvents_InAnyThread();
bool Breathe(const ui::WaitView* allowed = nullptr);
bool Breathe_InAnyThread(const ui::WaitView* allowed = nullptr);
bool Breathe_IfMainThread(const ui::WaitView* allowed = nullptr);
bool isMainThread();

// True when a window rectangle is too small (under 50 pixels either way) or
// when its middle part (40 % in from left and right, below the caption, 40 %
// up from the bottom) is not wholly on the virtual screen.
bool isBadWindowPos(const hv::Rect& window, const hv::Rect& virtualScreen, int captionHeight);

// A program file's version information: the file version's two 32-bit parts.
struct FileVersionInfo {
    bool rootReadable = true;
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
};
// Reads a file's version information; nothing when the file has none. The
// application installs the reader that knows its files.
using VersionInfoReader = std::function<std::optional<FileVersionInfo>(const std::string& path)>;
void setVersionInfoReader(VersionInfoReader reader);

// "a.b.c.d"; false when the file has no version information ("" and true when
// its root block cannot be read).
bool getVersion(const std::string& path, std::string& version);
bool getThisVersion(std::string& version);
// The file's last-write date in the locale's date form; false when the file
// cannot be opened for reading.
bool getReleaseDate(const std::string& path, std::string& date);

// Adds the entries matching a wildcard path ("data\*.dat") to the list as
// folder + name, once each; names beginning with a dot are never listed.
void fillListDir(const std::string& wildcards, std::vector<std::string>& list);
