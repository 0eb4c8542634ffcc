#include "files/datafile.h"

#include "runtime/errhandler.h"
#include "runtime/trace.h"

DataFileObj::DataFileObj(const std::string& fileName, int32_t openFlags)
    : MainFileObj(fileName, openFlags) {}

void DataFileObj::lockSystemFile() {
    HV_TRACE("DataFileObj::lockSystemFile");
    const std::string name = lockFileName();
    std::atomic<int32_t>* count = systemLockUseCount(name);
    HV_ASSERT(count != nullptr);
    if (count == nullptr) return;
    useCount_ = count;
    if (count->load() == 0) {
        lockFile_ = std::make_unique<MainFileObj>(name, 0x1000);
        lockFile_->hvLockFile();
    }
    count->fetch_add(1);
}

void DataFileObj::unlockSystemFile() {
    HV_TRACE("DataFileObj::unlockSystemFile");
    if (useCount_ == nullptr) useCount_ = systemLockUseCount(lockFileName());
    if (useCount_ == nullptr || useCount_->load() <= 0) return;
    if (useCount_->fetch_sub(1) - 1 > 0) return;
    HV_ASSERT(lockFile_ != nullptr);
    if (!lockFile_) return;
    lockFile_->hvUnlockFile();
    lockFile_.reset();
}

bool DataFileObj::updateRecord() {
    HV_TRACE("DataFileObj::updateRecord");
    writeRecord();
    return true;
}
