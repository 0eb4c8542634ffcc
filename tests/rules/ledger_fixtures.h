// The ledger rules' tests: the conversion fixture with the ledgers' globals
// and number masks put back afterwards, and the check of a converted file
// against the records the version-15 builder wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversion/convlog.h"
#include "records/fldtypes.h"
#include "records/idflds.h"
#include "rules_fixtures.h"
#include "runtime/globals.h"
#include "support/v15_file.h"

namespace ledgertest {

inline std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

class LedgerRulesTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        masks_ = {GLAccountFld::staticMask().mask, VendorFld::staticMask().mask,
                  KDRAccountObject_Old::staticMask().mask, VendorFld_Old::staticMask().mask};
        gl_ = globalsGL();
        ap_ = globalsAP();
        tr_ = globalsTR();
        digits_ = {oldVendorIntDigits, oldVendorDecimals, gvOldAcctMainDigits, gvOldAcctDecimals};
    }
    void TearDown() override {
        GLAccountFld::setStaticVars(masks_[0]);
        VendorFld::setStaticVars(masks_[1]);
        KDRAccountObject_Old::setStaticVars(masks_[2]);
        VendorFld_Old::setStaticVars(masks_[3]);
        globalsGL() = gl_;
        globalsAP() = ap_;
        globalsTR() = tr_;
        oldVendorIntDigits = digits_[0];
        oldVendorDecimals = digits_[1];
        gvOldAcctMainDigits = digits_[2];
        gvOldAcctDecimals = digits_[3];
        RulesTest::TearDown();
    }

    // Each record of the file in physical order, read with the definition:
    // its fields' texts and "#seq".
    std::vector<v15::Values> records(const std::string& name, FileDefObj& def) {
        genericFileDefMap().clearAll();
        def.staticFileInit();
        std::vector<v15::Values> out;
        {
            testsupport::OpenFile f(name, &def, 0);
            EXPECT_TRUE(f.isOpen()) << name;
            if (!f.isOpen()) return out;
            f.setIndex(-1);
            f.clearRecord();
            while (f.stepRecord(CT_NEXT)) {
                v15::Values v;
                for (int32_t i = 1; i <= def.fieldCount(); ++i) {
                    const FldDefObj* fld = def.getFldPhy(i);
                    v[fld->name] = f.text(fld->name.c_str());
                }
                v["#seq"] = std::to_string(f.rec()->sequenceNo());
                out.push_back(v);
            }
        }
        genericFileDefMap().clearAll();
        return out;
    }

    // The converted file holds every written record (the gaps stay gaps) with
    // each field as written: numbers of the version-16 id types by value, the
    // rest as text. `expect` may change what a record is expected to hold.
    void expectConverted(const v15::Written& written, const std::string& name, FileDefObj& def,
                         const std::function<void(size_t, v15::Values&)>& expect = nullptr) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(written.isam.count(name));
        const std::vector<v15::Values>& was = written.isam.at(name);
        const std::vector<uint32_t>& seqNos = written.seqNos.at(name);
        const std::vector<v15::Values> now = records(name, def);
        size_t at = 0;
        for (size_t i = 0; i < was.size(); ++i) {
            if (seqNos[i] == 0) continue;
            ASSERT_LT(at, now.size()) << "record " << i << " is missing";
            v15::Values expected = was[i];
            if (expect) expect(i, expected);
            const v15::Values& got = now[at++];
            EXPECT_EQ(got.at("#seq"), std::to_string(seqNos[i]));
            for (const auto& [field, value] : expected) {
                SCOPED_TRACE(field);
                const FldDefObj* fld = def.searchFldName(field);
                ASSERT_NE(fld, nullptr);
                if (fld->type == GLACCOUNT || fld->type == VENDORID)
                    EXPECT_DOUBLE_EQ(std::atof(got.at(field).c_str()), std::atof(value.c_str()))
                        << "\"" << got.at(field) << "\" / \"" << value << "\"";
                else
                    EXPECT_EQ(got.at(field), value);
            }
        }
        EXPECT_EQ(at, now.size()) << "records more than written";
    }

    // Every flat file below the data folder with its bytes, but the
    // conversion's logs. The engine's files are left out: a conversion
    // restamps a file already converted, so their records are compared.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(native(""))) {
            if (!e.is_regular_file()) continue;
            const std::string rel = std::filesystem::relative(e.path(), native("")).string();
            if (rel == "Migrat16.log" || rel == CONV_LOG_PLACES_NAME || rel == "cvreorg.log") continue;
            std::string bytes = testsupport::readNative(e.path().string());
            if (bytes.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0) continue;
            files[rel] = std::move(bytes);
        }
        return files;
    }

    // The names of the files that differ between two snapshots.
    static std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                            const std::map<std::string, std::string>& after) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : before)
            if (!after.count(name) || after.at(name) != bytes) names.push_back(name);
        for (const auto& [name, bytes] : after)
            if (!before.count(name)) names.push_back(name);
        return names;
    }

    // A new, empty conversion log.
    void freshLog() {
        delete gvConvLog;
        gvConvLog = nullptr;
        std::filesystem::remove(native("Migrat16.log"));
    }

    std::vector<double> masks_;
    GlobalVarsGL gl_;
    GlobalVarsAP ap_;
    GlobalVarsTR tr_;
    std::vector<int32_t> digits_;
};

}  // namespace ledgertest
