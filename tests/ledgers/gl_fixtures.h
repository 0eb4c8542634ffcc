// Shared fixtures of the general-ledger and trust tests: a data folder with the
// engine started (single-user, as this program runs), a recording fatal-error
// handler, a fake clock and a headless user interface; the ledger and trust
// globals and the account masks are put back afterwards. Readers and writers of
// the folder's files do not go through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include <string>

#include "ledgers/glaccount.h"
#include "ledgers/glconfig.h"
#include "ledgers/gljournal.h"
#include "records/dateflds.h"
#include "platform/process.h"
#include "records/idflds.h"
#include "ui/headless.h"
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
        savedMainThread_ = gv->gvMainThreadId;
        gv->gvMainThreadId = platform::currentThreadId();
        savedFirm_ = gv->gvCN;
        savedOldMain_ = gvOldAcctMainDigits;
        savedOldDecimals_ = gvOldAcctDecimals;
        savedAcctMask_ = GLAccountFld::staticMask().mask;
        savedOldMask_ = KDRAccountObject_Old::staticMask().mask;
    }
    void TearDown() override {
        globalsGL() = savedGL_;
        globalsTR() = savedTR_;
        gv->gvMainThreadId = savedMainThread_;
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
    uint32_t savedMainThread_ = 0;
    int32_t savedOldMain_ = 0, savedOldDecimals_ = 0;
    double savedAcctMask_ = 0, savedOldMask_ = 0;
};

// A user interface whose waits let time pass on the fake clock, so a wait for a
// record another program holds ends with the user's Cancel.
class TimePassingUi : public ui::Headless {
public:
    explicit TimePassingUi(platform::FakeClock& clock) : clock_(clock) { setWaitCancelAfter(0); }
    void breathe(const ui::WaitView* allowed) override {
        Headless::breathe(allowed);
        clock_.advance(100);
    }

private:
    platform::FakeClock& clock_;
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

// ----------------------------------------------------------------------------
// A general-ledger client in the folder "gl1": its log (account format 8.2,
// the period closed through `periodMonth`/`periodYear`, the fiscal year
// starting in `fiscalStart`) loaded into the globals, and helpers over its
// account and journal files.

namespace ledgertest {

class GLClientFolderTest : public LedgerFolderTest {
protected:
    void SetUp() override {
        LedgerFolderTest::SetUp();
        std::filesystem::create_directories(native("gl1"));
        globalsGL().clientPath = "gl1\\";
        gv->gvUserId = "ALICE";
    }
    // Writes the client's log and loads it.
    void loadLog(int periodMonth, int periodYear, int fiscalStart, int32_t retained = 0) {
        {
            GLLogFileObj log(0x1000);
            log.rec()->initializeRecord();
            log.rec()->mark = GL_VERSION_MARK;
            log.rec()->periodMonth = int16_t(periodMonth);
            log.rec()->periodYear = int16_t(periodYear);
            log.rec()->fiscalStartMonth = int16_t(fiscalStart);
            log.rec()->retainedSeqNo = retained;
            log.writeRecord();
        }
        ASSERT_EQ(readGLLogFile(true), 1);
    }
    int32_t logRetained() {
        GLLogFileObj log(0x1000);
        log.readRecord();
        return log.rec()->retainedSeqNo;
    }
    // Adds an account; its record number.
    uint32_t addAccount(const std::string& acct, char type, char balType, const std::string& desc = "") {
        AccountFileObj file(0);
        AccountRecObj& r = *file.acctRec();
        r.initializeRecord();
        r.fldRef("ACCT").cvtFromStr(acct.c_str());
        r.fldRef("TYPE").cvtFromStr(std::string(1, type).c_str());
        r.fldRef("BAL_TYPE").cvtFromStr(std::string(1, balType).c_str());
        r.fldRef("DESC").cvtFromStr((desc.empty() ? "Account " + acct : desc).c_str());
        EXPECT_TRUE(file.addRecordPF());
        return file.getCurrSeqNo();
    }
    std::vector<double> balances(const std::string& acct) {
        AccountFileObj file(0);
        std::vector<double> out;
        if (!file.searchAcct(acct)) return out;
        for (int k = 1; k <= 36; ++k) out.push_back(file.acctRec()->balance(k));
        return out;
    }
    static int32_t day(int month, int dayOfMonth, int year) {
        DateFld d;
        d.setDateFromInts(month, dayOfMonth, year);
        return d.getDayNumber();
    }
    static void fillEntry(JournalRecObj& r, const std::string& acct, int32_t date, char dbcr, double amount,
                          const std::string& desc = "") {
        r.initializeRecord();
        r.fldRef("ACCT").cvtFromStr(acct.c_str());
        static_cast<DateFld&>(r.fldRef("DATE")).setDayNumber(date);
        r.fldRef("DBCR").cvtFromStr(std::string(1, dbcr).c_str());
        char amt[32];
        std::snprintf(amt, sizeof amt, "%.2f", amount);
        r.fldRef("AMT").cvtFromStr(amt);
        r.fldRef("DESC").cvtFromStr(desc.c_str());
    }
    // Adds an entry; its record number, 0 when refused.
    uint32_t addEntry(const std::string& acct, int32_t date, char dbcr, double amount,
                      const std::string& desc = "") {
        JournalFileObj file(0);
        fillEntry(*file.jrnlRec(), acct, date, dbcr, amount, desc);
        return file.addRecord() ? file.getCurrSeqNo() : 0;
    }
};

}  // namespace ledgertest
