// Shared fixtures of the billing tests: a data folder with the engine started
// (single-user, as this program runs), a recording fatal-error handler, a fake
// clock and a headless user interface; and readers of the folder's files that
// do not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "billing/wbglobals.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace billingtest {

using testsupport::readNative;
using testsupport::writeNative;

class BillingFolderTest : public testsupport::EngineFolderTest {
protected:
    // Each test's folder starts without the first codes an earlier folder gave.
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        forgetFirstCodes();
    }
    std::string fileBytes(const std::string& name) const { return readNative(native(name)); }
    void putFile(const std::string& name, const std::string& bytes) const {
        writeNative(native(name), bytes);
    }
};

template <class T>
void putNumber(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

}  // namespace billingtest
