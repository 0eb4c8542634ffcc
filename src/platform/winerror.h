// Windows-style error codes kept per thread.
//
// The suite's callers test the codes that Windows reports (2 not found, 3 path not
// found, 33 lock violation, ...). Every platform call that fails sets the calling
// thread's last error in that form, mapped from errno, so that logic runs unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Win32 error codes (the numbers Windows uses).
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_OUTOFMEMORY = 14;
constexpr uint32_t ERROR_INVALID_DRIVE = 15;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_SEEK = 25;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_BAD_NETPATH = 53;
constexpr uint32_t ERROR_NETNAME_DELETED = 64;
constexpr uint32_t ERROR_NETWORK_ACCESS_DENIED = 65;
constexpr uint32_t ERROR_BAD_NET_NAME = 67;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_CANNOT_MAKE = 82;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_NEGATIVE_SEEK = 131;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_NOT_LOCKED = 158;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_LOCK_FAILED = 167;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_ENVVAR_NOT_FOUND = 203;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_DELETE_PENDING = 303;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_INVALID_FLAGS = 1004;
constexpr uint32_t ERROR_KEY_DELETED = 1018;
constexpr uint32_t ERROR_IO_DEVICE = 1117;
constexpr uint32_t ERROR_CANCELLED = 1223;
constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr uint32_t ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr uint32_t ERROR_TIMEOUT = 1460;
constexpr uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// Windows Sockets codes, reported by socket calls.
constexpr uint32_t WSAEINTR = 10004;
constexpr uint32_t WSAEWOULDBLOCK = 10035;
constexpr uint32_t WSAEINPROGRESS = 10036;
constexpr uint32_t WSAEADDRINUSE = 10048;
constexpr uint32_t WSAENETUNREACH = 10051;
constexpr uint32_t WSAECONNABORTED = 10053;
constexpr uint32_t WSAECONNRESET = 10054;
constexpr uint32_t WSAENOTCONN = 10057;
constexpr uint32_t WSAETIMEDOUT = 10060;
constexpr uint32_t WSAECONNREFUSED = 10061;
constexpr uint32_t WSAEHOSTUNREACH = 10065;
constexpr uint32_t WSAHOST_NOT_FOUND = 11001;

// COM result codes, as unsigned 32-bit values.
constexpr uint32_t S_OK = 0;
constexpr uint32_t S_FALSE = 1;
constexpr uint32_t E_NOTIMPL = 0x80004001u;
constexpr uint32_t E_NOINTERFACE = 0x80004002u;
constexpr uint32_t E_POINTER = 0x80004003u;
constexpr uint32_t E_ABORT = 0x80004004u;
constexpr uint32_t E_FAIL = 0x80004005u;
constexpr uint32_t E_UNEXPECTED = 0x8000FFFFu;
constexpr uint32_t E_ACCESSDENIED = 0x80070005u;
constexpr uint32_t E_HANDLE = 0x80070006u;
constexpr uint32_t E_OUTOFMEMORY = 0x8007000Eu;
constexpr uint32_t E_INVALIDARG = 0x80070057u;

// HRESULT_FROM_WIN32: a Win32 code in the Win32 facility with the failure bit set;
// 0 stays 0 and values that already look like results pass through.
constexpr uint32_t hresultFromWin32(uint32_t code) {
    return (code == 0 || (code & 0x80000000u) != 0) ? code : ((code & 0xFFFFu) | 0x80070000u);
}

// The calling thread's last error (GetLastError / SetLastError).
uint32_t getLastError();
void setLastError(uint32_t code);

// Maps an errno value to the Win32 code Windows reports for the same failure.
// errno 0 gives ERROR_SUCCESS; a value without a closer match gives
// ERROR_GEN_FAILURE, so a failure never reads as success. EEXIST gives
// ERROR_ALREADY_EXISTS; calls that create files report ERROR_FILE_EXISTS themselves
// where Windows does. Lock conflicts (EAGAIN/EACCES from a lock call) are mapped by
// the lock code to ERROR_LOCK_VIOLATION, not here.
uint32_t errorFromErrno(int err);
void setLastErrorFromErrno(int err);

// The system's message text for a Win32 code, a socket code or a COM result, worded
// as Windows words it, without the trailing line break. HRESULT_FROM_WIN32 values
// (0x8007xxxx) give the text of the Win32 code. An unknown code gives an empty text
// and *found = false.
std::string systemErrorText(uint32_t code, bool* found = nullptr);

// Sets the last error and answers false: the shape of every failing call.
inline bool failWith(uint32_t code) {
    setLastError(code);
    return false;
}

// Sets the last error from errno and answers false.
inline bool failWithErrno(int err) {
    setLastErrorFromErrno(err);
    return false;
}

// Keeps the calling thread's last error across a stretch of code that may change it
// (cleanup after a failure, for instance).
class LastErrorGuard {
public:
    LastErrorGuard() : saved_(getLastError()) {}
    ~LastErrorGuard() { setLastError(saved_); }
    LastErrorGuard(const LastErrorGuard&) = delete;
    LastErrorGuard& operator=(const LastErrorGuard&) = delete;

private:
    uint32_t saved_;
};

}  // namespace platform
