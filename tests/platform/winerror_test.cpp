/*
 * Checks the layer that reports POSIX failures as Windows error codes. An errno value becomes a
 * Win32 or Winsock code, which is either returned directly or stored as the calling thread's last
 * error. A code can then be turned into its Windows wording or packed into an HRESULT. The last
 * error is the state these calls share, so a test that reads it stores a known code first.
 */
#include "platform/winerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace platform {
namespace {

TEST(ErrorFromErrno, MapsEachErrnoToTheWindowsCodeForTheSameFailure) {
    struct Case {
        int err;
        uint32_t code;
    };
    // Several errno values may share one code: EACCES, EPERM and EISDIR all give
    // ERROR_ACCESS_DENIED, so the mapping cannot be run backwards.
    const Case cases[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {EBADF, ERROR_INVALID_HANDLE},
        {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOSPC, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {EROFS, ERROR_WRITE_PROTECT},
        {EXDEV, ERROR_NOT_SAME_DEVICE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EBUSY, ERROR_BUSY},
        {EIO, ERROR_IO_DEVICE},
        {EPIPE, ERROR_BROKEN_PIPE},
        {ETXTBSY, ERROR_SHARING_VIOLATION},
        {ENOLCK, ERROR_LOCK_FAILED},
        {ENOTSUP, ERROR_NOT_SUPPORTED},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ECONNRESET, WSAECONNRESET},
        {ETIMEDOUT, WSAETIMEDOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(errorFromErrno(c.err), c.code);
        // The seed matches no expected code, so a setter that stored nothing would fail here. This
        // matters most for errno 0, which must overwrite the old value with ERROR_SUCCESS.
        setLastError(12345);
        setLastErrorFromErrno(c.err);
        EXPECT_EQ(getLastError(), c.code);
    }
}

TEST(ErrorFromErrno, AnUnmappedErrnoStillReadsAsAFailure) {
    // EDOM is a real errno without a mapping and 99999 is no errno at all. Both must give a
    // nonzero code, or a failed call would look like a success.
    EXPECT_EQ(errorFromErrno(EDOM), ERROR_GEN_FAILURE);
    EXPECT_EQ(errorFromErrno(99999), ERROR_GEN_FAILURE);
}

TEST(SystemErrorText, GivesTheWindowsWordingForWin32AndComCodes) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process."},
        {ERROR_LOCK_VIOLATION,
         "The process cannot access the file because another process has locked a portion of "
         "the file."},
        {ERROR_FILE_EXISTS, "The file exists."},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
        {ERROR_NOT_LOCKED, "The segment is already unlocked."},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
        {ERROR_CANCELLED, "The operation was canceled by the user."},
        {E_FAIL, "Unspecified error"},
        {E_NOTIMPL, "Not implemented"},
        {E_POINTER, "Invalid pointer"},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_ACCESSDENIED, "Access is denied."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        // HRESULT_FROM_WIN32 forms carry the Win32 text.
        {0x80070002u, "The system cannot find the file specified."},
        {0x80070020u, "The process cannot access the file because it is being used by another process."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Starts at the opposite of the expected answer, so the call itself has to write the flag.
        bool found = false;
        EXPECT_EQ(systemErrorText(c.code, &found), c.text);
        EXPECT_TRUE(found);
    }
}

TEST(SystemErrorText, TextsHaveNoTrailingLineBreak) {
    // The range reaches past the Winsock codes, such as 10061 for a refused connection. Codes
    // without a text are skipped because back() on an empty string is undefined.
    for (uint32_t code = 0; code < 12000; ++code) {
        std::string text = systemErrorText(code);
        if (text.empty()) continue;
        SCOPED_TRACE(code);
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), '\r');
        EXPECT_NE(text.back(), ' ');
    }
}

TEST(SystemErrorText, UnknownCodeIsEmptyAndNotFound) {
    // 0x8007FFFF has the Win32 facility but carries code 65535, so having the right facility is
    // not enough to count as found.
    for (uint32_t code : {0x20001234u, 0x7FFFFFFFu, 0x8007FFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        bool found = true;
        EXPECT_EQ(systemErrorText(code, &found), "");
        EXPECT_FALSE(found);
    }
}

TEST(HresultFromWin32, PutsWin32CodesInTheWin32FacilityAndLeavesResultsAlone) {
    // Code 2 goes into the low word under 0x8007, and 87 (0x57) gives 0x80070057, which is
    // E_INVALIDARG. Zero must stay S_OK instead of becoming 0x80070000, and E_FAIL already has the
    // failure bit, so it is not wrapped again.
    EXPECT_EQ(hresultFromWin32(ERROR_FILE_NOT_FOUND), 0x80070002u);
    EXPECT_EQ(hresultFromWin32(ERROR_INVALID_PARAMETER), E_INVALIDARG);
    EXPECT_EQ(hresultFromWin32(0), S_OK);
    EXPECT_EQ(hresultFromWin32(E_FAIL), E_FAIL);
}

TEST(LastError, IsKeptPerThread) {
    setLastError(ERROR_ACCESS_DENIED);
    // 77 is neither ERROR_SUCCESS nor the code the main thread stored, so it would show that the
    // worker never ran its first read.
    uint32_t seenByWorkerAtStart = 77;
    uint32_t seenByWorkerAfterSet = 0;
    std::thread worker([&] {
        seenByWorkerAtStart = getLastError();
        setLastError(ERROR_LOCK_VIOLATION);
        seenByWorkerAfterSet = getLastError();
    });
    // The worker writes locals captured by reference; joining first makes those writes visible to
    // the checks below.
    worker.join();
    EXPECT_EQ(seenByWorkerAtStart, ERROR_SUCCESS);
    EXPECT_EQ(seenByWorkerAfterSet, ERROR_LOCK_VIOLATION);
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, GuardRestoresTheCodeAfterCleanupChangedIt) {
    setLastError(ERROR_SHARING_VIOLATION);
    {
        // The inner block ends the guard's life before the check, and its destructor puts the
        // sharing violation back over ERROR_INVALID_HANDLE.
        LastErrorGuard guard;
        setLastError(ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(getLastError(), ERROR_SHARING_VIOLATION);
}

}  // namespace
}  // namespace platform
