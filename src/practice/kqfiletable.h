// The table of the shipped practice-management files of area 0 (numbers 0 to
// 20): for each number, how its definition object is made (class, own-key
// lookup, huge-file switch, title; fields and indexes are built when a file
// opens) and how a file object is opened on it. The catalogue makes its
// definitions from it, the factory and the lookup-file opener open files from
// it. Each file's own module puts its row in; a number without a row opens
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CtFileObj;
class FileDefObj;

inline constexpr int KQ_SHIPPED_FILE_COUNT = 21;

struct KQShippedFile {
    std::function<std::unique_ptr<FileDefObj>()> makeDef;
    std::function<std::unique_ptr<CtFileObj>(uint32_t openFlags)> openFile;
};

// The row of a number; an empty row outside 0 to 20.
const KQShippedFile& kqShippedFile(int fileNo);
// Puts a row in (a number outside 0 to 20 is ignored) and returns the one it
// replaced.
KQShippedFile setKQShippedFile(int fileNo, KQShippedFile row);
