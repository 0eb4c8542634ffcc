// The rules' tests: the conversion fixture (engine, data folder, log), a
// feature recorder in place of the reporting, a key file for the settings'
// passwords outside the data folder, and the version-15 folder builder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/conv_fixtures.h"
#include "files/hvcrypt.h"
#include "platform/process.h"
#include "rules/featureuse.h"
#include "rules/scconvfile.h"
#include "support/v15_file.h"
#include "support/v15folder.h"

namespace rulestest {

// Options of the system configuration alone, with files left out and files
// given a version-16 layout.
inline v15::Options options(std::set<std::string> omit = {}, std::map<std::string, int> result = {}) {
    v15::Options o;
    o.systems = {"System Configuration"};
    o.omit = std::move(omit);
    o.result = std::move(result);
    return o;
}

// The raw records of a data file by sequence number, for proving that a run
// changed nothing, and the version text its stored definition carries.
inline std::map<uint32_t, std::string> rawRecords(const std::string& name) {
    std::map<uint32_t, std::string> out;
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out[f.rec()->sequenceNo()] = std::string(f.rec()->bytes());
    }
    genericFileDefMap().clearAll();
    return out;
}

inline std::string storedVersion(const std::string& name) {
    std::string version;
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        if (f.isOpen()) version = f.fileDef()->defVersion;
    }
    genericFileDefMap().clearAll();
    return version;
}

// A choice of contact phone types for the four phone labels, and the field a
// client's main phone, fax, home and cellular phones land in with it (labels
// 1, 3, 2 and 4).
struct PhoneChoice {
    std::array<std::string, 4> chosen;
    const char* phone;
    const char* fax;
    const char* home;
    const char* cellular;
};

// Each of a client's four numbers (main, fax, home, cellular) is in the one
// field the choice gives it, among the records' phone fields.
inline void expectPhonesIn(const std::vector<std::map<std::string, std::string>>& records, const PhoneChoice& c,
                           const std::array<const char*, 4>& numbers,
                           const std::function<bool(const std::string&)>& isPhoneField) {
    const char* const fields[4] = {c.phone, c.fax, c.home, c.cellular};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(numbers[i]);
        std::set<std::string> holders;
        for (const auto& r : records)
            for (const auto& [name, value] : r)
                if (isPhoneField(name) && value.find(numbers[i]) != std::string::npos) holders.insert(name);
        EXPECT_EQ(holders, std::set<std::string>{fields[i]});
    }
}

class FeatureRecorder : public FeatureUse {
public:
    void trackFeature(const FeatureInfo& info) override { records.push_back(info); }
    std::vector<FeatureInfo> with(int id) const {
        std::vector<FeatureInfo> out;
        for (const FeatureInfo& f : records)
            if (f.featureId == id) out.push_back(f);
        return out;
    }
    std::vector<FeatureInfo> records;
};

class RulesTest : public convtest::ConvTest {
protected:
    void SetUp() override {
        ConvTest::SetUp();
        savedKey_ = platform::getEnv(hvcrypt::kKeyFileVariable);
        platform::setEnv(hvcrypt::kKeyFileVariable, keys_ / "hvcrypt.key");
        before_ = setFeatureUse(&features_);
        oldUserCount = -1;
        worldoxUserCount = 0;
        gvSCConvLog = nullptr;
    }
    void TearDown() override {
        setFeatureUse(before_);
        gvSCConvLog = nullptr;
        if (savedKey_)
            platform::setEnv(hvcrypt::kKeyFileVariable, *savedKey_);
        else
            platform::unsetEnv(hvcrypt::kKeyFileVariable);
        ConvTest::TearDown();
    }

    // Builds the version-15 folder; the test fails when it cannot.
    v15::Written build(const v15::Options& options = rulestest::options()) {
        v15::Written written;
        std::string why;
        EXPECT_TRUE(v15::buildFolder(options, &written, &why)) << why;
        return written;
    }

    // Runs the system-configuration conversion once, as the run does.
    void convertSystemConfiguration() {
        oldUserCount = -1;
        worldoxUserCount = 0;
        SCConvManager manager(nullptr, &log());
        manager.convert();
    }

    FeatureRecorder features_;
    testsupport::TempFolder keys_;

private:
    FeatureUse* before_ = nullptr;
    std::optional<std::string> savedKey_;
};

}  // namespace rulestest
