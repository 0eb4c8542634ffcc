// Shared fixtures of the general-ledger and trust tests: a data folder with the
// engine started (single-user, as this program runs), a recording fatal-error
// handler, a fake clock and a headless user interface; the ledger and trust
// globals and the account masks are put back afterwards. Readers and writers of
// the folder's files do not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "records/idflds.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/temp_folder.h"

namespace ledgertest {

using testsupport::readNative;
using testsupport::writeNative;

class LedgerFolderTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        testsupport::EngineFolderTest::SetUp();
        savedGL_ = globalsGL();
        savedTR_ = globalsTR();
        savedFirm_ = gv->gvCN;
        savedOldMain_ = gvOldAcctMainDigits;
        savedOldDecimals_ = gvOldAcctDecimals;
        savedAcctMask_ = GLAccountFld::staticMask().mask;
        savedOldMask_ = KDRAccountObject_Old::staticMask().mask;
    }
    void TearDown() override {
        globalsGL() = savedGL_;
        globalsTR() = savedTR_;
        gv->gvCN = savedFirm_;
        gvOldAcctMainDigits = savedOldMain_;
        gvOldAcctDecimals = savedOldDecimals_;
        GLAccountFld::setStaticVars(savedAcctMask_);
        KDRAccountObject_Old::setStaticVars(savedOldMask_);
        testsupport::EngineFolderTest::TearDown();
    }

    std::string fileBytes(const std::string& name) const { return readNative(native(name)); }
    void putFile(const std::string& name, const std::string& bytes) const {
        writeNative(native(name), bytes);
    }
    // The texts of the message boxes shown since the test began.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& m : ui_.messages()) out.push_back(m.text);
        return out;
    }

private:
    GlobalVarsGL savedGL_;
    GlobalVarsTR savedTR_;
    std::string savedFirm_;
    int32_t savedOldMain_ = 0, savedOldDecimals_ = 0;
    double savedAcctMask_ = 0, savedOldMask_ = 0;
};

// A blank-padded text field of a flat record.
inline std::string padded(const std::string& text, size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

template <class T>
void putNumber(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

}  // namespace ledgertest
