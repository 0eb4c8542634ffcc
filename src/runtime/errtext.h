// Readable texts of Windows error codes, COM results and MAPI codes, and of the
// exceptions the program catches.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The text of a Windows error, COM result or MAPI code; with withNumber the code
// leads, as "(0x%X) %s" (hex, always for a MAPI code) or "(%d) %s". A MAPI code reads
// as its symbolic name followed by ": " and its meaning. Quiet gives "" for unknown
// codes instead of "Unknown error".
std::string getErrorString(uint32_t code, bool withNumber, bool quiet = false, bool hex = false);

// getErrorString of the calling thread's last error.
std::string getLastErrorString(bool withNumber);

// 1 with the symbolic name (describe off) or the meaning (describe on) of a MAPI
// code; 0 with the text untouched for any other code.
int getMAPIErrorString(uint32_t code, bool describe, std::string& text);

// The text of a caught exception: its own message (at most 1,023 characters), else
// "Unknown memory error" for a failed allocation, "Unknown file error" for a file
// or stream error, "Unknown error" for the rest.
std::string getErrorMessage(const std::exception& e);
