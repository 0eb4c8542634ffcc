// The error table: every reported error code with its symbolic name, the flag
// bits that decide what the fatal-error handler shows and logs, and its text.
#pragma once

#include <cstdint>

struct ErrorTableEntry {
    int32_t code;
    const char* name;  // null only in the terminator row
    uint32_t flags;
    const char* message;
};

// Flag bits of a row.
enum ErrorFlags : uint32_t {
    ERRF_ISAM = 0x0040,          // show and log the engine's error values
    ERRF_NO_FUNCTION = 0x0080,   // the reporting function is not shown
    ERRF_TASK_ID = 0x0100,       // the thread's task id is shown and logged
    ERRF_NO_SOURCE = 0x0200,     // the source file is not shown or logged
    ERRF_RETRY_IGNORE = 0x0400,  // the detailed dialog offers Retry and Ignore
    ERRF_NO_WINERR = 0x1000,     // the Windows error is left out
    ERRF_FILE_NAME = 0x2000,     // the global error file name is shown and logged
    ERRF_WARNING = 0x4000,       // a warning, not a fatal error
    ERRF_EXCEPTION = 0x8000,     // the thread's exception code is shown in hexadecimal
};

// The row of the code, or row 0 (UNKNOWN_ERR) when no row has it.
const ErrorTableEntry* getErrorTableEntry(int code);

// All rows in order, row 0 first, ending with the terminator row (null name).
const ErrorTableEntry* errorTableRows();

// The codes callers report, named as in the table. Where two rows share a name
// (or differ only in its spelling), the engine file's row, the one flagged
// ERRF_ISAM, takes the prefix ISAM_; of the three soft-assertion rows named
// ASSERT, the record locks report the second.
namespace hverr {
inline constexpr int FILE_IDXVAL = 1000;
inline constexpr int FILE_SIZE = 1010;
inline constexpr int FILE_OPEN = 1020;
inline constexpr int FILE_ACCESS = 1030;
inline constexpr int FILE_TEMP = 1040;
inline constexpr int FILE_MOVE = 1050;
inline constexpr int FILE_SET_EOF = 1060;
inline constexpr int FILE_LOCK_TIMEOUT = 1070;
inline constexpr int FILE_LOCK_ERR = 1080;
inline constexpr int FILE_UNLOCK_ERR = 1090;
inline constexpr int FILE_CLOSE = 1100;
inline constexpr int FILE_EOF = 1110;
inline constexpr int FILE_READ = 1120;
inline constexpr int FILE_WRITE = 1130;
inline constexpr int FILE_SEEK = 1140;
inline constexpr int FILE_REMOVE = 1150;
inline constexpr int FILE_GET_TIME = 1170;
inline constexpr int BAD_TEMP_PATH = 1180;
inline constexpr int BAD_CWD = 1210;
inline constexpr int DB_CLOSE = 1300;
inline constexpr int ISAM_FILE_OPEN = 1310;
inline constexpr int FILE_CREATE = 1320;
inline constexpr int ISAM_FILE_CLOSE = 1330;
inline constexpr int FILE_ADD = 1340;
inline constexpr int ISAM_FILE_READ = 1350;
inline constexpr int ISAM_FILE_WRITE = 1360;
inline constexpr int FILE_DELETE = 1370;
inline constexpr int FILE_TXN_ERR = 1375;
inline constexpr int ISAM_FILE_LOCK_ERR = 1380;
inline constexpr int ISAM_FILE_LOCK_TIMEOUT = 1385;  // the table's FILE_LOCK_TIMOUT
inline constexpr int FILE_SEARCH = 1390;
inline constexpr int FILE_STEP = 1400;
inline constexpr int FILE_COUNT = 1410;
inline constexpr int GET_KEY = 1430;
inline constexpr int FILE_SETS = 1440;
inline constexpr int REBUILD = 1460;
inline constexpr int READ_RES = 1470;
inline constexpr int UPDATE_RES = 1480;
inline constexpr int CONSISTENCY_CHK = 2005;
inline constexpr int ASSERT = 2013;
inline constexpr int ASSERT_LOCK = 2014;
inline constexpr int ASSERT_LAST = 2015;
inline constexpr int OFFLINE_FILES = 2019;
inline constexpr int CTDLL_FAILURE = 2020;
inline constexpr int INITISAM = 2060;
inline constexpr int TRANSACTION_ERR = 2070;
inline constexpr int PROGRAM_EXCEPTION = 3000;
inline constexpr int ACCESS_VIOLATION = 3001;
inline constexpr int ERR_INSTMON_LOSTCONNECT = 5207;
inline constexpr int ERR_INSTMON_TIMEOUT = 5208;
inline constexpr int ERR_INSTMON_UNRESPONSIVE = 5209;
inline constexpr int ERR_INSTMON_CONNECTTEST = 5210;
inline constexpr int ERR_TRANS_TIMEOUT = 5220;
}  // namespace hverr
