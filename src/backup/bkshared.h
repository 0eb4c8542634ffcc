// What the backup and restore runs share: name and path helpers, small whole-file writes, the run's globals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/hvbackup.h"

namespace bkdetail {

extern BackupRestore* gActive;
extern BkProgressCounters gCounters;
extern bool gEngineStarted;
extern BkFreeSpaceProbe gFreeSpace;

std::string upper(std::string s);
bool iequals(const std::string& a, const std::string& b);
bool hasWildcard(const std::string& s);
// '*' and '?' without regard to case.
bool wildMatch(const char* p, const char* n);
std::string dataRootNative();
// Where a suite path lies, or "" when it does not exist.
std::string existingNative(const std::string& suite);
bool isFolder(const std::string& suite);
int64_t sizeOf(const std::string& suite);
std::string join(const std::string& folder, const std::string& name);
std::string slashesToBack(std::string s);
// The first "<folder>_<n>" (n from 1 to 9999) that no entry of the parent
// takes, ignoring case; "" when all are taken.
std::string firstFreeAside(const std::string& parent, const std::string& folder);
// Writes a small file of the data folder whole: beside it first, flushed, then
// renamed over it, from its folder held open; nothing is written through a
// link, in its place or on its way.
bool writeWholeFile(const std::string& suitePath, const std::string& content);
// Why an open of a file of the data folder was refused, in words that follow
// "is": a link (ELOOP), a pipe, device or socket (ENXIO), a folder, else not usable and the errno's text.
std::string openRefusal(int e);
std::vector<std::string> splitLines(const std::string& s);
// A size as people read it: "512 bytes", "3.5 KB", "7.0 MB", "1.2 GB" (1 KB =
// 1024 bytes); a negative size, which a free-space probe gives when it cannot
// tell, is "an unknown amount".
std::string sizeText(double bytes);

extern const char* const kRestoreAdvice;

}  // namespace bkdetail
