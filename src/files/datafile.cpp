#include "files/datafile.h"

#include "runtime/errhandler.h"
#include "runtime/trace.h"

DataFileObj::DataFileObj(const std::string& fileName, int32_t openFlags) : MainFileObj(fileName, openFlags) {}

DataFileObj::~DataFileObj() {
    // Uses still held go back with the object, so the lock file is not kept
    // locked (and the count not kept up) by an object that is gone.
    if (holder_ != nullptr && uses_ > 0) holder_->giveBack(round_, uses_);
}

void DataFileObj::lockSystemFile() {
    HV_TRACE("DataFileObj::lockSystemFile");
    SystemLockHolder* holder = SystemLockHolder::forName(lockFileName());
    HV_ASSERT(holder != nullptr);
    if (holder == nullptr) return;
    if (holder_ != nullptr && (holder_ != holder || !holder_->current(round_))) {
        // Uses of an ended round were given back already.
        if (holder_ != holder && uses_ > 0) holder_->giveBack(round_, uses_);
        uses_ = 0;
    }
    holder_ = holder;
    round_ = holder->take();
    ++uses_;
}

void DataFileObj::unlockSystemFile() {
    HV_TRACE("DataFileObj::unlockSystemFile");
    if (holder_ == nullptr || uses_ <= 0) return;
    --uses_;
    holder_->giveBack(round_, 1);
}

MainFileObj* DataFileObj::lockFile() const {
    if (holder_ == nullptr || uses_ <= 0 || !holder_->current(round_)) return nullptr;
    return holder_->lockFile();
}

bool DataFileObj::updateRecord() {
    HV_TRACE("DataFileObj::updateRecord");
    writeRecord();
    return true;
}
