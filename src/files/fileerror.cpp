#include "files/fileerror.h"

HvFileErrException::HvFileErrException(int code, int16_t location, int isamError,
                                       uint32_t osError, std::string message,
                                       std::string traceback)
    : code(code),
      location(location),
      isamError(isamError),
      osError(osError),
      message(std::move(message)),
      traceback(std::move(traceback)),
      what_("error " + std::to_string(code) + "-" + std::to_string(location) +
            (this->message.empty() ? std::string() : ": " + this->message)) {}

void throwErrException(int code, int16_t location, int isamError, uint32_t osError,
                       const std::string& message, const std::string& traceback) {
    throw HvFileErrException(code, location, isamError, osError, message, traceback);
}
