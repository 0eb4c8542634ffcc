// A trust data folder: client ids of format 'N' with 2 matter digits, the user
// ALICE, and helpers that put banks, masters and transactions on file with the
// plain add (as a restore or the conversion leaves them) and read them back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "gl_fixtures.h"
#include "ledgers/trbank.h"
#include "ledgers/trfilesh_master.h"
#include "ledgers/trtrans.h"
#include "records/ctengine.h"
#include "records/idflds.h"

namespace ledgertest {

// Carries a transaction's values from a test into its stored record, and gives tests a folder in
// which to place and inspect trust data. The add helpers call the base class's add by name, which
// passes by any override in the trust file classes; balances and last check numbers are therefore
// the caller's to supply. Helpers open file objects of their own for a call, so reading back goes
// to the files and not to a record a test still holds. fill() serves both new and already stored
// transactions.
struct TrTrans {
    // Borrowed text: the string must live as long as this struct is used.
    const char* client;
    int16_t bank;
    int32_t ref;
    char type;
    int32_t check;
    double amount;
    char savePurge = 'S';
    char recon = 'N';
};

class TrustFolderTest : public LedgerFolderTest {
protected:
    void SetUp() override {
        LedgerFolderTest::SetUp();
        // The id format is static and outlives a test, so it is saved before being replaced and
        // put back in TearDown.
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        ClientIdFld::setStaticVars('N', 2);
        gv->gvUserId = "ALICE";
    }
    void TearDown() override {
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        LedgerFolderTest::TearDown();
    }
    // Stored ids and searched ids both pass through here, otherwise they would not match.
    static std::string id(const char* text) { return ClientIdFld::formatClientStr(text); }
    // Two fixed decimals: 12.5 becomes "12.50".
    static std::string money(double v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.2f", v);
        return t;
    }
    void addBank(int16_t bank, double balance, int32_t lastCheck) {
        BankFileObj file(0);
        file.bankRec()->initializeRecord();
        file.bankRec()->setShort("BANK", bank);
        file.bankRec()->setMoney("CURR_BAL", balance);
        file.bankRec()->setLong("LAST_CHECK", lastCheck);
        // A failed ASSERT leaves only this helper; the test itself runs on with the failure
        // recorded.
        ASSERT_TRUE(file.CtFileObj::addRecordPF());
    }
    void addMaster(const char* client, int16_t bank, double balance) {
        MasterFileObj file(0);
        CtRecObj& r = *file.masterRec();
        r.initializeRecord();
        r.fldRef("CASE_ID").cvtFromStr(id(client).c_str());
        r.fldRef("BANK").cvtFromStr(std::to_string(bank).c_str());
        r.fldRef("ALPHA_SEARCH").cvtFromStr(client);
        r.fldRef("CURR_BAL").cvtFromStr(money(balance).c_str());
        ASSERT_TRUE(file.CtFileObj::addRecordPF());
    }
    // Sets these eight fields and leaves the rest of the record as it was, so a locked record can
    // be refilled for an update.
    static void fill(CtRecObj& r, const TrTrans& t) {
        r.fldRef("CASE_ID").cvtFromStr(id(t.client).c_str());
        r.fldRef("BANK").cvtFromStr(std::to_string(t.bank).c_str());
        r.fldRef("REF_NUM").cvtFromStr(std::to_string(t.ref).c_str());
        r.fldRef("REC_TYPE").cvtFromStr(std::string(1, t.type).c_str());
        r.fldRef("CHECK_NUM").cvtFromStr(std::to_string(t.check).c_str());
        r.fldRef("AMOUNT").cvtFromStr(money(t.amount).c_str());
        r.fldRef("SAVE_PURGE").cvtFromStr(std::string(1, t.savePurge).c_str());
        r.fldRef("RECON").cvtFromStr(std::string(1, t.recon).c_str());
    }
    // The transaction's record number.
    uint32_t addTrans(const TrTrans& t) {
        // Declared before the transaction file, which is given its address, so that it is
        // destroyed after it.
        MasterFileObj masters(0);
        ChkDepFileObj file(&masters, 0);
        file.trRec()->initializeRecord();
        fill(*file.trRec(), t);
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(file.CtFileObj::addRecordPF());
        return file.getCurrSeqNo();
    }
    double masterBalance(const char* client, int16_t bank) {
        MasterFileObj file(0);
        ClientIdFld c(id(client).c_str());
        // -1e9 tells a missing account from one whose balance is zero.
        return file.searchTrustBank(c, bank) ? file.masterRec()->fldRef("CURR_BAL").cvtToDouble() : -1e9;
    }
    double bankBalance(int16_t bank) {
        BankFileObj file(0);
        return file.searchBank(bank) ? file.bankRec()->getMoney("CURR_BAL") : -1e9;
    }
    int32_t lastCheck(int16_t bank) {
        BankFileObj file(0);
        // -1 marks a missing bank, since 0 is a possible last check.
        return file.searchBank(bank) ? file.bankRec()->getLong("LAST_CHECK") : -1;
    }
    // Every record of a file of the folder as stored, in record order.
    std::vector<std::string> records(const std::string& base) {
        std::unique_ptr<engine::DataFile> f;
        if (ctSession()->open(engine::Paths::forBase(native(base)), {}, &f) != engine::kOk) return {};
        std::vector<std::string> out;
        std::string bytes;
        for (int rc = f->step(0, engine::Step::First, &bytes); rc == engine::kOk;
             rc = f->step(0, engine::Step::Next, &bytes))
            out.push_back(bytes);
        return out;
    }
    // Compares stored bytes, so two equal snapshots mean the four files hold the same records in
    // the same order.
    std::vector<std::vector<std::string>> snapshot() {
        return {records("f9trans"), records("f9mstr"), records("f9bank"), records("f9verif")};
    }

private:
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
};

}  // namespace ledgertest
