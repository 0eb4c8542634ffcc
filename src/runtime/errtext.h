// Readable texts of Windows error codes and COM results.
#pragma once

#include <cstdint>
#include <string>

// The text of a Windows error or COM result; with withNumber the code leads,
// as "(0x%X) %s" (hex) or "(%d) %s". Quiet gives "" for unknown codes instead
// of "Unknown error".
std::string getErrorString(uint32_t code, bool withNumber, bool quiet = false, bool hex = false);

// getErrorString of the calling thread's last error.
std::string getLastErrorString(bool withNumber);
