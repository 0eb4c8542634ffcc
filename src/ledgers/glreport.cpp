/*
 * Converts the one 270-byte report-configuration record between its fixed columns and the fields
 * number, digit and text, and counts a file as holding a record only when it has exactly that
 * length.
 */
#include "ledgers/glreport.h"

#include <cstdlib>
#include <cstring>

#include "files/fixedfld.h"

namespace {
constexpr size_t kTextAt = 3, kTextWidth = 267;
}

void ConfigRecObj::bufferToStruct() {
    const char* b = buffer();
    // The digits stand in the record without a terminator, so they are copied out before atoi;
    // "07" gives 7.
    const char two[3] = {b[0], b[1], '\0'};
    const char one[2] = {b[2], '\0'};
    number = int16_t(std::atoi(two));
    digit = int16_t(std::atoi(one));
    char text_[kTextWidth + 1];
    text = fixedFldToStr(text_, b + kTextAt, int(kTextWidth));
}

void ConfigRecObj::structToBuffer() {
    char* b = buffer();
    std::memset(b, ' ', size_t(GL_REPORT_CONFIG_LENGTH));
    numToFixedFld(b, number, 2);
    numToFixedFld(b + 2, digit, 1);
    strToFixedFld(b + kTextAt, text.c_str(), unsigned(kTextWidth));
}

ConfigFileObj::ConfigFileObj(const std::string& fileName, int32_t openFlags)
    : DataFileObj(fileName, openFlags) {
    setRecordObject(std::make_unique<ConfigRecObj>());
    setIndex(2);
}

int32_t ConfigFileObj::recordCount() { return fileSize() == GL_REPORT_CONFIG_LENGTH ? 1 : 0; }
