/*
 * Moves one resource at a time between the engine's data file and a buffer made of a 9-byte prefix
 * (type in bytes 0 to 3, number in 4 to 7, then a zero byte) and the data. Reading fills the
 * buffer and remembers the record's offset, which the locked re-read depends on, so that one has
 * to come second. Updating writes whatever data the buffer holds at that moment, under the type
 * and number it is given.
 */
#include "records/ctfile.h"

#include <cstdio>
#include <cstring>

#include "engine/errors.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"

// The resource records of a data file: read, re-read under lock, written.

uint8_t* CtFileObj::getResBuffer(size_t* length) {
    if (length) *length = resDataLen_;
    return resBuf_.size() < 9 ? nullptr : resBuf_.data() + 9;
}

void CtFileObj::setResBufferSize(size_t n) {
    // The buffer grows but never shrinks: after 100 bytes of data and then 20 it still has 109
    // bytes, and resDataLen_ alone tells that 20 count.
    if (resBuf_.size() < n + 9) resBuf_.resize(n + 9, 0);
    resDataLen_ = n;
}

uint32_t CtFileObj::getResNo() const {
    uint32_t no = 0;
    if (resBuf_.size() >= 8) std::memcpy(&no, resBuf_.data() + 4, 4);
    return no;
}

bool CtFileObj::readResRec(int32_t type, int32_t number) {
    engine::Resource res;
    const int rc = file_->readResource(uint32_t(type), uint32_t(number), &res);
    // An absent resource is an ordinary answer: it is not reported, and the buffer keeps its
    // earlier content.
    if (rc == engine::kResourceNotFound) {
        lastError_ = rc;
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        char msg[64];
        std::snprintf(msg, sizeof msg, "resType = %d, resNo = %d", type, number);
        reportError(hverr::READ_RES, 1, msg);
        return false;
    }
    setResBufferSize(res.data.size());
    std::memcpy(resBuf_.data(), &type, 4);
    std::memcpy(resBuf_.data() + 4, &number, 4);
    resBuf_[8] = 0;
    if (!res.data.empty()) std::memcpy(resBuf_.data() + 9, res.data.data(), res.data.size());
    resOffset_ = res.offset;
    return true;
}

bool CtFileObj::lockRereadResRec() {
    HV_TRACE("CtFileObj::lockRereadResRec");
    engine::Resource res;
    const int rc =
        resOffset_ == 0 ? engine::kResourceNotFound : file_->readResourceAt(resOffset_, &res, true);
    // Offset 0 means no record was located yet. Like a lock held elsewhere, it returns false
    // without a report.
    if (rc == engine::kResourceNotFound || rc == engine::kLocked) {
        lastError_ = rc;
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::READ_RES, 2, "");
        return false;
    }
    setResBufferSize(res.data.size());
    std::memcpy(resBuf_.data(), &res.type, 4);
    std::memcpy(resBuf_.data() + 4, &res.number, 4);
    resBuf_[8] = 0;
    if (!res.data.empty()) std::memcpy(resBuf_.data() + 9, res.data.data(), res.data.size());
    resOffset_ = res.offset;
    return true;
}

bool CtFileObj::updateResRec(int32_t type, int32_t number) {
    if (resBuf_.size() < 9) setResBufferSize(0);
    std::memcpy(resBuf_.data(), &type, 4);
    std::memcpy(resBuf_.data() + 4, &number, 4);
    const std::string_view data(reinterpret_cast<const char*>(resBuf_.data() + 9), resDataLen_);
    int rc = file_->updateResource(uint32_t(type), uint32_t(number), "", data);
    int16_t where = 2;
    // The first write of a resource finds nothing to update, so it is added and its new offset
    // kept.
    if (rc == engine::kResourceMissing) {
        rc = file_->addResource(uint32_t(type), uint32_t(number), "", data, &resOffset_);
        where = 1;
    }
    if (rc == engine::kTransactionRefused) {
        reportError(hverr::FILE_TXN_ERR, 0, "");
        return false;
    }
    if (rc != engine::kOk) {
        lastError_ = rc;
        reportError(hverr::UPDATE_RES, where, "");
        return false;
    }
    return true;
}
