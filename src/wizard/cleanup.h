// The clean-up at the end of a conversion run: the program, data, log and help
// files of earlier versions that version 16 no longer uses are moved into
// "HVV15OLD" under their relative paths (nothing is erased), then a few
// obsolete folders, and a fixed set of files that must stay is moved back.
#pragma once

#include <set>
#include <string>
#include <vector>

class ConvLog;

// The lists of obsolete path specifications, one per system, relative to the
// data folder with wildcards in the last part. Each fill appends to the list
// on its first call only.
std::vector<std::string>& scFileDeleteList();
std::vector<std::string>& wbFileDeleteList();
std::vector<std::string>& kqFileDeleteList();
std::vector<std::string>& glFileDeleteList();
std::vector<std::string>& trFileDeleteList();
std::vector<std::string>& apFileDeleteList();
void fillSCFileDeleteList(bool kqConverting);
void fillWBFileDeleteList();
void fillKQFileDeleteList();
// The fixed entries, those of each active client folder, then the data folder's.
void fillGLFileDeleteList();
void fillTRFileDeleteList();
void fillAPFileDeleteList();
void glSubfolderFileDeleteList(const std::string& prefix);
// Empties all six (tests).
void resetFileDeleteLists();

// The obsolete folders; "VIDEO\AUDIO" only when practice management or billing converts.
std::vector<std::string> obsoleteFolderList(bool kqOrWbConverting);
// The files moved back from "HVV15OLD" after the clean-up.
std::vector<std::string> keepFileList();

struct CleanupContext {
    ConvLog* log = nullptr;
    // Base names (relative, lower case, no extension) of the files the run's
    // managers converted: never moved, whatever a list says.
    std::set<std::string> protectedNames;
};

// Moves every file named by the matches aside; failures are logged, not fatal.
// The list holds relative paths.
void deleteFoundFiles(const std::vector<std::string>& relPaths, const CleanupContext& ctx);
// The whole clean-up, by the status words of the systems that were converted.
void cleanupOldFiles(const CleanupContext& ctx);
