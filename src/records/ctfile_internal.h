// What the parts of CtFileObj's implementation share: the wait between two
// attempts on a busy file, the key-set slots of the process and the record
// each file object holds the engine lock of.
#pragma once

#include <cstdint>
#include <map>

class CtFileObj;
class FileDefObj;

namespace ctfile {

inline constexpr uint32_t kBusySleepMs = 50;

// The key sets taken by the file objects of this process (a file object keeps
// slot + 1), and the one in use.
extern bool gSetSlots[1000];
extern int gCurrentSet;

// The record each file object of this process holds the engine lock of, per definition.
std::map<const FileDefObj*, std::map<uint32_t, CtFileObj*>>& lockOwners();

}  // namespace ctfile
