// What a data file's own header says of its length. A data file that is
// shorter than its header says was cut short (a copy that stopped, a disk
// that filled up); an open can only call it damaged.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The length in bytes that the header of the data file (native path)
// declares, or -1 when it has no readable header or declares none.
int64_t declaredLength(const std::string& dataPath);

}  // namespace engine
