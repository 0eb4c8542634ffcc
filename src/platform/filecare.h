// What a file's owner keeps beside it (a database's journals, a commit in
// progress) must not outlive the file nor meet the next file of its name: a
// journal left behind would be played into that file at its first read. The
// owner installs a care that deleteFile, moveFile, copyFile and replaceWithCopy
// (platform/paths.h) hand each file they remove, move away or write over:
// before, to settle what is pending on it (a rollback, a commit over several
// files), after, to clear its companions. Native paths; null removes it. One
// care a process.
#pragma once

#include <string>

namespace platform {

struct FileCare {
    virtual ~FileCare() = default;
    virtual void beforeGoing(const std::string& native) = 0;
    virtual void afterGone(const std::string& native) = 0;
};
void setFileCare(FileCare* care);

}  // namespace platform
