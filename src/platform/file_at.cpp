// File's opening relative to a folder held open by its descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/winerror.h"

namespace platform {

bool File::createNewIn(const native::HeldFolder& folder, const std::string& name, unsigned access) {
    close();
    createdNew_ = false;
    if (folder.get() < 0 || name.empty() || name.find('/') != std::string::npos)
        return failWith(ERROR_INVALID_PARAMETER);
    // O_EXCL makes a new entry or fails: a link of that name is never followed.
    const int fd = ::openat(folder.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return failWith(errno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(errno));
    fd_ = fd;
    access_ = access;
    share_ = ShareNone;
    path_ = (folder.path() == "/" ? "/" : folder.path() + "/") + name;
    createdNew_ = true;
    setLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace platform
