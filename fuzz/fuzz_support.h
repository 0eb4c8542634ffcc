// What the fuzz targets share: the entry point each defines, a scratch folder
// of the process for readers that read files, and a fatal-error handler that
// turns a report the real handler would end the program with into an
// exception the target catches, so one input's report does not stop the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzzing {

// A folder of its own for this process, made on first use (below $TMPDIR).
const std::string& scratchFolder();

// Writes the bytes as a file of the scratch folder, replacing it: its native path.
std::string writeScratch(const std::string& name, const uint8_t* data, size_t size);

// Removes everything below a folder of the scratch folder (or the folder and all).
void clearFolder(const std::string& folder, bool andFolder);

// Installs the handler (once). Reports of fatal codes throw Ended.
void installHandler();
struct Ended {
    int code;
};

}  // namespace fuzzing
