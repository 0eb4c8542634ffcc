/*
 * Keeps one Windows-style error code for each thread and translates in two steps: from an errno
 * value to a code, and from a code to its English text. A failing call hands its errno to
 * setLastErrorFromErrno, which looks it up in kErrnoMap and stores the result; the caller reads it
 * back with getLastError and can pass it to systemErrorText for display. The two tables are
 * constant, so the thread-local code is the sole mutable state and needs no lock.
 */
#include "platform/winerror.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

namespace platform {

namespace {

// A thread starts at success and sees only codes set on that same thread. Nothing here clears the
// value when a call succeeds, so read it after a call has reported failure.
thread_local uint32_t tLastError = ERROR_SUCCESS;

// One message row; the text is a string literal, which lives as long as the program, so
// findMessage can hand out the pointer without copying.
struct MessageRow {
    // Unsigned matters for the sort order: 0x80004001 has to come after 11001, while as a signed
    // number it would be negative and sort first.
    uint32_t code;
    const char* text;
};

// Sorted by code: looked up with a binary search.
constexpr MessageRow kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {25, "The drive cannot locate a specific area or track on the disk."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {64, "The specified network name is no longer available."},
    {65, "Network access is denied."},
    {67, "The network name cannot be found."},
    {80, "The file exists."},
    {82, "The directory or file cannot be created."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {120, "This function is not supported on this system."},
    {121, "The semaphore timeout period has expired."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {158, "The segment is already unlocked."},
    {161, "The specified path is invalid."},
    {167, "Unable to lock a region of a file."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {203, "The system could not find the environment option that was entered."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {303, "The file cannot be opened because it is in the process of being deleted."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, "Overlapped I/O operation is in progress."},
    {998, "Invalid access to memory location."},
    {1004, "Invalid flags."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1131, "A potential deadlock condition has been detected."},
    {1223, "The operation was canceled by the user."},
    {1314, "A required privilege is not held by the client."},
    {1326, "The user name or password is incorrect."},
    {1450, "Insufficient system resources exist to complete the requested service."},
    {1460, "This operation returned because the timeout period expired."},
    {1921, "The name of the file cannot be resolved by the system."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055,
     "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
     "because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending "
     "on a datagram socket using a sendto call) no address was supplied."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of "
     "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
};

// Gives null for an unknown code, so that systemErrorText can try a second lookup. A row inserted
// out of order would make some codes unfindable without any error being raised.
const char* findMessage(uint32_t code) {
    // lower_bound stops at the first row whose code is not below the wanted one. Code 7 has no
    // row, so it stops at 8 and the equality test below rejects it.
    auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                               [](const MessageRow& row, uint32_t c) { return row.code < c; });
    // The end test must come first: 0x80070005 is greater than the last row, 0x8000FFFF, so the
    // search gives the end, which must not be dereferenced.
    if (it != std::end(kMessages) && it->code == code) return it->text;
    return nullptr;
}

// Scanned from the top with the first match winning, so the rows need no numeric order. Several
// errno values share one code (EPERM, EACCES and EISDIR all give 5), so the mapping cannot be
// reversed. EAGAIN gives ERROR_BUSY; socket code that wants WSAEWOULDBLOCK has to set it itself.
constexpr std::pair<int, uint32_t> kErrnoMap[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_NOT_READY},
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_BUSY},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, 998},  // ERROR_NOACCESS
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_NOT_READY},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_SEEK},
    {EROFS, ERROR_WRITE_PROTECT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EDEADLK, 1131},  // ERROR_POSSIBLE_DEADLOCK
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOLCK, ERROR_LOCK_FAILED},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOBUFS, 10055},  // WSAENOBUFS
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, 10049},  // WSAEADDRNOTAVAIL
    {ENETDOWN, 10050},       // WSAENETDOWN
    {ENETUNREACH, WSAENETUNREACH},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EISCONN, 10056},  // WSAEISCONN
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {EINPROGRESS, WSAEINPROGRESS},
    {ESTALE, ERROR_NETNAME_DELETED},
    {EDQUOT, ERROR_DISK_FULL},
    {ECANCELED, ERROR_OPERATION_ABORTED},
};

}  // namespace

// Reading does not reset the code; repeated calls give the same value until the thread sets
// another.
uint32_t getLastError() { return tLastError; }

// Stores the value unchecked, 0 included, which lets LastErrorGuard put back exactly what it
// saved.
void setLastError(uint32_t code) { tLastError = code; }

// The two number ranges overlap, so an errno must not be stored unmapped: on Linux EACCES is 13,
// which as a Win32 code means invalid data, while the table turns it into 5.
uint32_t errorFromErrno(int err) {
    // EWOULDBLOCK and EOPNOTSUPP share their values with EAGAIN and ENOTSUP on Linux.
    for (const auto& [e, code] : kErrnoMap)
        if (e == err) return code;
    // Negative values end here too. Code 31 has a row in kMessages, so the fallback still has a
    // text to show.
    return ERROR_GEN_FAILURE;
}

// Takes errno as an argument so that a caller can save it before cleanup overwrites it. Passing 0
// stores ERROR_SUCCESS.
void setLastErrorFromErrno(int err) { tLastError = errorFromErrno(err); }

// For 0x80070005 the first lookup fails, the upper half matches and the low half, 5, gives "Access
// is denied." For 0x80070007 both lookups fail, as 7 has no row, and the text is empty.
std::string systemErrorText(uint32_t code, bool* found) {
    // The full code is tried first because COM results such as 0x80004005 have rows of their own
    // and must not be cut down to their low half.
    const char* text = findMessage(code);
    // The system's message table answers HRESULT_FROM_WIN32 values with the text of
    // the Win32 code they carry.
    if (text == nullptr && (code & 0xFFFF0000u) == 0x80070000u) text = findMessage(code & 0xFFFFu);
    // Written for both outcomes, so the caller need not initialise the flag.
    if (found != nullptr) *found = text != nullptr;
    // A std::string must not be built from a null pointer, hence the test.
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace platform
