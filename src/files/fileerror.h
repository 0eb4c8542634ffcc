// What a file object opened in throw mode throws in place of a fatal report: the
// error-table code, the call-site location, the engine's and the system's error
// numbers, the message and the traceback of the reporting call.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

class HvFileErrException : public std::exception {
public:
    HvFileErrException(int code, int16_t location, int isamError, uint32_t osError,
                       std::string message, std::string traceback);

    const char* what() const noexcept override { return what_.c_str(); }

    int code;
    int16_t location;
    int isamError;
    uint32_t osError;
    std::string message;
    std::string traceback;

private:
    std::string what_;
};

// The one place that throws it.
[[noreturn]] void throwErrException(int code, int16_t location, int isamError, uint32_t osError,
                                    const std::string& message, const std::string& traceback);
