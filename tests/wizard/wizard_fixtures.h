// Shared pieces of the wizard's tests: a data folder with the engine started,
// program files carrying a version block, flat mark files, the user file's
// signature and the practice-management catalogue in their stored forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "records/genericfile.h"
#include "settings/hvuser.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"
#include "wizard/status.h"

namespace wiztest {

inline void put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

// A program file whose fixed version block starts at the given offset.
inline std::string exeBytes(uint16_t major, uint16_t minor, uint16_t build = 0, uint16_t revision = 0,
                            size_t at = 64) {
    std::string b = "MZ";
    b.resize(at, '\0');
    put32(b, 0xFEEF04BDu);
    put32(b, 0x00010000u);
    put32(b, uint32_t(major) << 16 | minor);
    put32(b, uint32_t(build) << 16 | revision);
    b.append(32, '\0');
    return b;
}

// A practice-management catalogue: one area with no files and the tail block.
inline std::string catalogueBytes(const std::string& mark, int32_t skipStatus) {
    std::string b = mark + '\0';
    put32(b, 1);
    b += std::string("KQSYSTEM") + '\0' + "System Files" + '\0' + "KQSYSTEM\\DOCS\\" + '\0';
    put32(b, 0);
    b.push_back('N');
    put32(b, 2);
    b += std::string("Client") + '\0' + "Timekeeper" + '\0';
    put32(b, 0);
    put32(b, 1);
    put32(b, 50);
    b.push_back('\0');
    put32(b, 0);
    std::string tail(1, '\0');
    put32(tail, uint32_t(skipStatus));
    tail.resize(392, '\0');
    return b + tail;
}

// Creates the user file when missing and writes its version signature.
inline void signUserFile(const std::string& signature) {
    { UserFileObj create; }
    GenericCtFileObj user("hvuser", nullptr, 0);
    ASSERT_TRUE(user.isOpen());
    user.readResRec(USER_SIG_RES_TYPE, 1);
    size_t len = 0;
    if (!user.getResBuffer(&len) || len < 16) user.setResBufferSize(16);
    uint8_t* data = user.getResBuffer(&len);
    std::memcpy(data + 6, signature.data(), 6);
    const int32_t marker = 1999;
    std::memcpy(data + 12, &marker, 4);
    ASSERT_TRUE(user.updateResRec(USER_SIG_RES_TYPE, 1));
}

class WizardTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        EngineFolderTest::SetUp();
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        gvIncompatibleExe = 0;
        gvInterruptedRun = 0;
    }
    void TearDown() override {
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NONE;
        gvIncompatibleExe = 0;
        gvInterruptedRun = 0;
        EngineFolderTest::TearDown();
    }
    void write(const std::string& rel, const std::string& bytes) {
        testsupport::writeNative(native(rel), bytes);
    }
    bool exists(const std::string& rel) { return testsupport::existsNative(native(rel)); }
};

}  // namespace wiztest
