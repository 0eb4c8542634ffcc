// The billing client reader with practice management installed: the practice
// client of the same id takes the billing client's links only once the
// practice client file is in its version-16 layout, with its mirroring off;
// every other field of it stays, and a second run changes neither side.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "files/hvfileutil.h"
#include "kqconv_fixtures.h"
#include "rules/convrun.h"
#include "rules/wbconvfile.h"
#include "runtime/globals.h"
#include "support/v15_file.h"

namespace {

using rulestest::rawRecords;
using rulestest::storedVersion;

using Record = std::map<std::string, std::string>;

// The fields the billing reader keeps in step in the practice client.
const char* const kTwinFields[] = {"NAME",       "CONTACT",    "ADDR_NO",    "EMAIL_ADDR_NO",
                                   "PHONE1_SRC", "PHONE2_SRC", "PHONE3_SRC", "PHONE4_SRC"};

// Every stored field of every record of a file by client id, but those
// computed from other fields, by their names in capitals (billing names its
// fields so).
std::map<std::string, Record> byClient(const std::string& name) {
    std::map<std::string, Record> out;
    genericFileDefMap().clearAll();
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        EXPECT_TRUE(f.isOpen()) << name;
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            Record r;
            for (int32_t i = 1; i <= f.fileDef()->fieldCount(); ++i) {
                const FldDefObj* fd = f.fileDef()->getFldPhy(i);
                // Fields computed from the linked contacts follow the links.
                if (!fd->isStored() || fd->isVirtual()) continue;
                std::string key = fd->name;
                for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
                r[key] = f.text(fd->name.c_str());
            }
            out[r.at("CLIENT_ID")] = r;
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

class WBTwinTest : public kqtest::KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        savedKQ_ = gv->gvKQInstalled;
        savedWB_ = gv->gvWBInstalled;
        gv->gvKQInstalled = 1;
        gv->gvWBInstalled = 1;
        v15::Options options;
        options.systems = {"Docketra", "Vanto"};
        options.practiceConversion = true;
        written_ = build(options);
        std::string why;
        ASSERT_TRUE(v15::writeBillingClients(written_, &why)) << why;
        ASSERT_TRUE(startPracticeLayer(""));
    }
    void TearDown() override {
        gv->gvKQInstalled = savedKQ_;
        gv->gvWBInstalled = savedWB_;
        KQConvTest::TearDown();
    }
    void convertPractice() {
        KQConvManager manager(&left_, &log(), &run_);
        manager.convert();
    }
    void convertBilling() {
        WBConvManager manager(nullptr, &log(), &run_);
        manager.convert();
    }

    v15::Written written_;
    std::vector<std::string> left_;
    ConvRunState run_;

private:
    int32_t savedKQ_ = 0, savedWB_ = 0;
};

TEST_F(WBTwinTest, AVersion16PracticeClientTakesTheBillingLinksAndKeepsTheRest) {
    // The practice run, first as in the wizard, mirrors nothing into billing's
    // files, still of version 15: their clients and contacts are billing's
    // own run's to convert.
    const auto billingBefore = rawRecords("w9client");
    ASSERT_FALSE(billingBefore.empty());
    const bool contactsBefore = hvFileExists("w9cntact.dat");
    // Nor does it leave entries for billing in its mirror's history.
    const auto historyBefore = rawRecords("KQSYSTEM\\KQSYNCW9");
    convertPractice();
    EXPECT_TRUE(rawRecords("KQSYSTEM\\KQSYNCW9") == historyBefore);
    EXPECT_TRUE(rawRecords("w9client") == billingBefore);
    EXPECT_EQ(storedVersion("w9client"), v15::kV15Version);
    EXPECT_EQ(hvFileExists("w9cntact.dat"), contactsBefore);
    ASSERT_EQ(storedVersion("KQSYSTEM\\KQCLIENT"), CURRENT_DEF_VERSION);
    const std::map<std::string, Record> practiceBefore = byClient("KQSYSTEM\\KQCLIENT");
    convertBilling();
    const std::map<std::string, Record> billing = byClient("w9client");
    const std::map<std::string, Record> practice = byClient("KQSYSTEM\\KQCLIENT");
    ASSERT_EQ(practice.size(), practiceBefore.size());
    EXPECT_EQ(storedVersion("KQSYSTEM\\KQCLIENT"), CURRENT_DEF_VERSION);
    int twins = 0, changed = 0;
    for (const auto& [id, after] : practice) {
        SCOPED_TRACE(id);
        const Record& before = practiceBefore.at(id);
        const auto bill = billing.find(id);
        Record expected = before;
        if (bill != billing.end()) {
            ++twins;
            for (const char* f : kTwinFields) expected[f] = bill->second.at(f);
        }
        // Only the linked fields follow billing; every other field is as the
        // practice conversion left it.
        EXPECT_EQ(after, expected);
        changed += after != before;
    }
    // The practice clients with a billing client of their id, and at least one
    // whose links billing's contact pass chose otherwise.
    EXPECT_GE(twins, 3);
    EXPECT_GE(changed, 1);
    // Nothing of the practice client went back into billing: the client of
    // billing alone kept its own opening date, which the practice client of
    // its id does not share.
    EXPECT_EQ(practice.at("900").at("DATE_OPEN"), "12/31/2020");
    EXPECT_NE(billing.at("900").at("DATE_OPEN"), "12/31/2020");
    // What the reader wrote on either side stays: a second billing run
    // changes neither file.
    const auto billingRaw = rawRecords("w9client");
    const auto practiceRaw = rawRecords("KQSYSTEM\\KQCLIENT");
    {
        ConvRunState again;
        WBConvManager manager(nullptr, &log(), &again);
        manager.convert();
    }
    EXPECT_TRUE(rawRecords("w9client") == billingRaw);
    EXPECT_TRUE(rawRecords("KQSYSTEM\\KQCLIENT") == practiceRaw);
}

TEST_F(WBTwinTest, AVersion15PracticeClientFileIsLeftAlone) {
    const auto before = rawRecords("KQSYSTEM\\KQCLIENT");
    ASSERT_FALSE(before.empty());
    convertBilling();
    EXPECT_EQ(storedVersion("w9client"), CURRENT_DEF_VERSION);
    EXPECT_TRUE(rawRecords("KQSYSTEM\\KQCLIENT") == before);
    EXPECT_EQ(storedVersion("KQSYSTEM\\KQCLIENT"), v15::kV15Version);
}

}  // namespace
