/*
 * Converts numeric key records between their 16-byte stored form and plain numbers, and orders
 * such keys. NumKeyObj hands its base a NumKeyRecObj, whose two conversions carry the key and the
 * record number between the buffer and the fields; the comparison then works on doubles, not on
 * the buffer's bytes.
 */
#include "files/keyfile.h"

#include <cmath>
#include <memory>

#include "files/fixedfld.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

NumKeyRecObj::NumKeyRecObj() : KeyRecObj(16) { keyValuePtr = &keyValue; }

void NumKeyRecObj::bufferToStruct() {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer());
    keyValue = mbfToDouble(bytes);
    // The record number is stored as a floating number, so a fraction is cut toward zero: 7.9
    // gives 7.
    recordNumber = static_cast<int32_t>(std::trunc(getClientNum(bytes + 8)));
}

void NumKeyRecObj::structToBuffer() {
    auto* bytes = reinterpret_cast<unsigned char*>(buffer());
    clientNum_ = recordNumber;
    doubleToMbf(clientNum_, bytes + 8);
    doubleToMbf(keyValue, bytes);
}

KeyFileObj::KeyFileObj(const std::string& fileName, MainFileObj* dataFile, int32_t openFlags)
    : MainFileObj(fileName, openFlags),
      dataFile_(dataFile),
      dataRecord_(dataFile ? dataFile->recordObject() : nullptr) {}

int32_t KeyFileObj::compareKeyVals(const void*, const void*, int32_t) { return 0; }

NumKeyObj::NumKeyObj(const std::string& fileName, MainFileObj* dataFile, int32_t openFlags)
    : KeyFileObj(fileName, dataFile, openFlags) {
    HV_TRACE("NumKeyObj::NumKeyObj");
    HV_ASSERT(dataFile != nullptr);
    setHeaderLength(256);
    keyLength_ = 8;
    setRecordObject(std::make_unique<NumKeyRecObj>());
    keyScratch_.assign(8, '\0');
    const int32_t dataLength = dataRecord_ != nullptr ? dataRecord_->recordLength() : 0;
    if (dataLength > 0) recordScratch_.assign(static_cast<size_t>(dataLength), '\0');
}

int32_t NumKeyObj::compareKeyVals(const void* first, const void* second, int32_t) {
    const double a = *static_cast<const double*>(first);
    const double b = *static_cast<const double*>(second);
    // A NaN is neither below nor above anything, so it compares as 0.
    if (a < b) return -1;
    if (a > b) return 1;
    return 0;
}
