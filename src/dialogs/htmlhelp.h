// Help topics. The program's help is a set of topics that the installed
// ui::Interaction shows; DisplayHelpTopic turns the suite's help commands into
// the viewer's, warns once when the help would be read from a network share,
// falls back to the default topic for a topic the help does not know, and
// reports a help that cannot be opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The help commands the suite passes.
enum HelpCommand : int { HELP_CONTEXT = 1, HELP_QUIT = 2, HELP_INDEX = 3, HELP_FINDER = 11 };

// Opens a topic (1), the index (3) or the contents (11) of a help file for a
// window; any other command, and a call without a window, opens nothing.
// Without a file name the program's own help is meant; with a name alone, a
// file of that name beside the program. Returns the help window, or 0.
int64_t DisplayHelpTopic(const void* window, int helpId, int command, const char* helpFile = nullptr,
                         bool fullPath = false);

// The help file a call names, as DisplayHelpTopic builds it.
std::string helpFilePath(const char* helpFile, bool fullPath);
// The folder of the running program, with a trailing slash, and its file name
// without folder and extension.
std::string programFolder();
std::string programBaseName();

// Whether a path lies on a network file system; replaceable for tests.
bool isNetworkPath(const std::string& path);
void setNetworkPathProbe(std::function<bool(const std::string&)> probe);

// The notice shown before help is read from a network share.
std::string helpNotLocalText();
extern const char* const kHelpNotLocalCaption;
// Shown when the viewer could not open help and gave no reason.
extern const char* const kHelpFailedText;
