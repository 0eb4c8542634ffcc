// The error table: every reported error code with its symbolic name, the flag
// bits that decide what the fatal-error handler shows and logs, and its text.
#pragma once

#include <cstdint>

struct ErrorTableEntry {
    int32_t code;
    const char* name;     // null only in the terminator row
    uint32_t flags;
    const char* message;
};

// Flag bits of a row.
enum ErrorFlags : uint32_t {
    ERRF_ISAM = 0x0040,           // show and log the engine's error values
    ERRF_NO_FUNCTION = 0x0080,    // the reporting function is not shown
    ERRF_TASK_ID = 0x0100,        // the thread's task id is shown and logged
    ERRF_NO_SOURCE = 0x0200,      // the source file is not shown or logged
    ERRF_RETRY_IGNORE = 0x0400,   // the detailed dialog offers Retry and Ignore
    ERRF_NO_WINERR = 0x1000,      // the Windows error is left out
    ERRF_FILE_NAME = 0x2000,      // the global error file name is shown and logged
    ERRF_WARNING = 0x4000,        // a warning, not a fatal error
    ERRF_EXCEPTION = 0x8000,      // the thread's exception code is shown in hexadecimal
};

// The row of the code, or row 0 (UNKNOWN_ERR) when no row has it.
const ErrorTableEntry* getErrorTableEntry(int code);

// All rows in order, row 0 first, ending with the terminator row (null name).
const ErrorTableEntry* errorTableRows();
