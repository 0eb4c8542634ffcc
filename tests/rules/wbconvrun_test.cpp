// The billing files converted through the billing manager: the builder's
// billing folder end to end (every file to version 16, the readers' records
// field by field, the archive numbers continuing the funds counter, the log),
// a second run that changes nothing, and the forced copy of the merchant file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "platform/faults.h"
#include "records/deftable.h"
#include "records/fldscramble.h"
#include "records/textflds.h"
#include "rules/wbconvfile.h"
#include "rules_fixtures.h"
#include "runtime/globals.h"
#include "stop_fixtures.h"
#include "support/temp_folder.h"

namespace {

using rulestest::rawRecords;
using rulestest::storedVersion;

using Record = std::map<std::string, std::string>;

// Every record of a file in physical order, each field by name.
std::vector<Record> readAll(const std::string& name) {
    std::vector<Record> out;
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        EXPECT_TRUE(f.isOpen()) << name;
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            Record r;
            const FileDefObj& def = *f.fileDef();
            for (int32_t i = 1; i <= def.fieldCount(); ++i) {
                const FldDefObj* fd = def.getFldPhy(i);
                if (!fd->isStored()) continue;
                std::string key = fd->name;
                for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
                r[key] = f.text(fd->name.c_str());
            }
            r["#seq"] = std::to_string(f.rec()->sequenceNo());
            out.push_back(std::move(r));
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

int64_t serialCounter(const std::string& name) {
    int64_t counter = -99;
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        if (f.isOpen()) f.engineFile()->getHeaderValue(engine::kHeaderSerial, &counter);
    }
    genericFileDefMap().clearAll();
    return counter;
}

// The raw stored bytes of a field in a record of a file, by sequence number.
std::string storedField(const std::string& name, uint32_t seq, const char* field, size_t n) {
    std::string bytes;
    {
        testsupport::OpenFile f(name, nullptr, CT_OPEN_DATA_ONLY);
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT))
            if (f.rec()->sequenceNo() == seq) {
                const FldDefObj* fd = f.fileDef()->searchFldName(field);
                bytes.assign(reinterpret_cast<const char*>(f.rec()->buffer()) + fd->offset, n);
            }
    }
    genericFileDefMap().clearAll();
    return bytes;
}

// A manager that, before each file, checks that the files after it are
// still in their version-15 layout.
class CheckingManager : public WBConvManager {
public:
    using WBConvManager::WBConvManager;
    DefCompareResult convertFile(ConvTableRec& row) override {
        bool later = false;
        for (const ConvTableRec& r : fileTable) {
            if (&r == &row) {
                later = true;
                continue;
            }
            // The client file's contact pass writes the new bill-to file.
            if (later && !(r.name == "w9billto" && clientDone)) {
                EXPECT_EQ(storedVersion(r.name), v15::kV15Version) << r.name << " while " << row.name;
            }
        }
        const DefCompareResult result = WBConvManager::convertFile(row);
        if (row.name == "w9client") clientDone = true;
        return result;
    }
    bool clientDone = false;
};

class WBConvRunTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        savedKQ_ = gv->gvKQInstalled;
        savedWB_ = gv->gvWBInstalled;
        gv->gvKQInstalled = 0;
        gv->gvWBInstalled = 1;
    }
    void TearDown() override {
        gv->gvKQInstalled = savedKQ_;
        gv->gvWBInstalled = savedWB_;
        RulesTest::TearDown();
    }
    void buildBilling(int clients, std::set<std::string> omit = {}, std::map<std::string, int> result = {}) {
        v15::Options o;
        o.systems = {"Vanto"};
        o.clientCount = clients;
        o.omit = std::move(omit);
        o.result = std::move(result);
        written_ = build(o);
    }
    // The folder as it is now, kept aside.
    void keepFolder(testsupport::TempFolder& saved) {
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        std::filesystem::copy(tmp_.path(), saved.path(), std::filesystem::copy_options::recursive);
        initializeDatabase(false);
    }
    // One start of the billing conversion, with a log of its own.
    void convertAfresh() {
        delete gvConvLog;
        gvConvLog = nullptr;
        ConvRunState run;
        WBConvManager manager(nullptr, &log(), &run);
        manager.convert();
    }
    // The uninterrupted run, its writes counted: `window` sees each step
    // with the count reached, to note where a stretch of the run begins and ends.
    stoptest::Counted countRun(void (*window)(const char* step, int n)) {
        static void (*seen)(const char*, int);
        seen = window;
        return stoptest::countWrites([&] {
            gvConvStepHook = [](const char* step) { seen(step, platform::faults::seen()[0]); };
            convertAfresh();
        });
    }
    v15::Written written_;
    ConvRunState run_;

private:
    int32_t savedKQ_ = 0, savedWB_ = 0;
};

TEST_F(WBConvRunTest, TheBillingFolderConvertsFileByFileAndASecondRunChangesNothing) {
    buildBilling(6, {}, {{"w9empl", 0}});
    std::string why;
    ASSERT_TRUE(v15::writeBillingClients(written_, &why)) << why;
    run_.clientWebPages["100"] = "https://acme.example/practice";
    const auto emplBefore = rawRecords("w9empl");
    {
        CheckingManager manager(nullptr, &log(), &run_);
        manager.convert();
    }
    // Each file present in table order under its title; the readers' files
    // copied record by record (the tracking record without a client left
    // out), the others restamped, the version-16 layout unchanged.
    const std::vector<std::string> expectedLog = {"AP Cost Link (w9q9cost):",
                                                  "Client Funds (w9fund):",
                                                  "   --- Data changed ---",
                                                  "Archive (w9arch):",
                                                  "   --- Data changed ---",
                                                  "Billing Frequency (w9bfreq):",
                                                  "Category (w9cat):",
                                                  "Category Productivity (w9catpr):",
                                                  "CLIENT (w9client):",
                                                  "   --- Data changed ---",
                                                  "Bill To (w9billto):",
                                                  "CLIENT Custom (w9clntct):",
                                                  "CLIENT Rate (w9clrate):",
                                                  "Cost (w9cost):",
                                                  "Cost Rate (w9costrt):",
                                                  "TIMEKEEPER by Category Productivity (w9cprod):",
                                                  "TIMEKEEPER (w9empl):",
                                                  "TIMEKEEPER Productivity (w9emplpr):",
                                                  "TIMEKEEPER Rule (w9emplra):",
                                                  "E-mail Template (w9etmplt):",
                                                  "   --- File definition changed ---",
                                                  "Fee (w9fee):",
                                                  "KDR Integration Setup (w9glamap):",
                                                  "Ledger Allocation (w9ldgal):",
                                                  "Ledger (w9ledger):",
                                                  "   --- Data changed ---",
                                                  "Location (w9loc):",
                                                  "Text Macro (w9macro):",
                                                  "Note (w9note):",
                                                  "Payment (w9pymt):",
                                                  "   --- File definition changed ---",
                                                  "QuickBooks Pymt G/L (w9qbpymt):",
                                                  "CLIENT Security (w9seccas):",
                                                  "Split Fee (w9split):",
                                                  "Statement Template (w9stcode):",
                                                  "Statement Detail Allocation (w9stdtal):",
                                                  "Statement Detail (w9stmtdt):",
                                                  "Statement Notes (w9stnote):",
                                                  "Pre-Bill Tracking (w9strack):",
                                                  "*** 1 record(s) of w9strack were not copied to "
                                                  "the new file ***",
                                                  "   --- Data changed ---",
                                                  "CLIENT Trust Bill (w9f9clnt):",
                                                  "Ledger Trust Bill (w9f9ledg):",
                                                  "CLIENT Budget (w9tbbudg):",
                                                  "Task Code (w9tbcode):",
                                                  "Transaction Code (w9tcode):",
                                                  "TIMEKEEPER by Tcode Productivity (w9tprod):",
                                                  "Credit Card Authorization (w9ccauth):",
                                                  "Merchant (w9mrchnt):",
                                                  "   --- Data changed ---",
                                                  "Client Funds Verification (w9fndver):",
                                                  "   --- File definition changed ---",
                                                  "E-mail Statements Verification (w9stracv):",
                                                  "   --- File definition changed ---",
                                                  "Undo Updated Statements Verification (w9vverif):",
                                                  "Update Statements Verification (w9uverif):",
                                                  "Reverse Write Off Verification (w9rverif):",
                                                  "Write Off Verification (w9overif):",
                                                  "Write-Up/Down Verification (w9wverif):",
                                                  "Flat Fee Verification (w9averif):",
                                                  "Split Fee Verification (w9sverif):",
                                                  "Transfer Transactions Verification (w9tverif):",
                                                  "Fee Verification (w9feever):",
                                                  "Cost Verification (w9cstver):",
                                                  "Payment Verification (w9pytver):",
                                                  "Complete"};
    EXPECT_EQ(logLines(), expectedLog);
    // Every billing file written is in the version-16 layout, none left aside.
    for (const auto& [name, records] : written_.isam) {
        EXPECT_EQ(storedVersion(name), CURRENT_DEF_VERSION) << name;
        EXPECT_FALSE(exists(name + "_15.dat")) << name;
    }
    // A file whose layout was already version 16 is only restamped.
    EXPECT_EQ(rawRecords("w9empl"), emplBefore);

    // Ledger: the payment link and the write-offs' split.
    {
        const auto ledger = readAll("w9ledger");
        ASSERT_EQ(ledger.size(), 6u);
        const char* const statement[] = {"3", "0", "-1", "-1", "-1", "57"};
        const char* const tkpr[] = {"2", "0", "999", "1", "0", "0"};
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ledger[i].at("RECORD_TYPE"), "W");
            EXPECT_EQ(ledger[i].at("APPLYTO_STMT_NUM"), statement[i]);
            EXPECT_EQ(ledger[i].at("APPLYTO_TKPR_NUM"), tkpr[i]);
            EXPECT_EQ(ledger[i].at("PYMT_LINK"), std::to_string(500 + i));
        }
    }
    // Archive: C/W, F/D, P/A, U/D, U/M, U/A after a funds counter of 120.
    {
        const auto arch = readAll("w9arch");
        ASSERT_EQ(arch.size(), 6u);
        const struct {
            const char* link;
            const char* wip;
            const char* advance;
        } want[] = {{"0", "300", "C"}, {"0", "301", "C"},   {"302", "302", "C"},
                    {"0", "121", "L"}, {"304", "122", "L"}, {"305", "0", "L"}};
        for (size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(arch[i].at("PYMT_LINK"), want[i].link);
            EXPECT_EQ(arch[i].at("WIP_SEQNO"), want[i].wip);
            EXPECT_EQ(arch[i].at("EXPENSE_ADVANCE"), want[i].advance);
        }
    }
    EXPECT_EQ(serialCounter("w9fund"), 123);
    EXPECT_EQ(run_.archSeqCounter, 122);
    {
        const auto funds = readAll("w9fund");
        ASSERT_EQ(funds.size(), 6u);
        EXPECT_EQ(funds[0].at("FUND_APPLICATION"), "L");
        for (size_t i = 0; i < funds.size(); ++i) {
            const auto& old = written_.isam.at("w9fund")[i];
            const auto it = old.find("FUND_APPLICATION");
            const std::string was = it == old.end() ? "" : it->second;
            EXPECT_EQ(funds[i].at("FUND_APPLICATION"), was == "C" ? "L" : was) << i;
        }
    }
    // Pre-bill tracking: client 100's final statement number, the record of
    // client zero left out, client 200 (no final run) keeps its number.
    {
        const auto track = readAll("w9strack");
        ASSERT_EQ(track.size(), 5u);
        EXPECT_EQ(track[0].at("CLIENT_ID"), "100");
        EXPECT_EQ(track[0].at("STATEMENT_NUMBER"), "42");
        EXPECT_EQ(track[1].at("CLIENT_ID"), "200");
        EXPECT_EQ(track[1].at("STATEMENT_NUMBER"), "9");
        EXPECT_EQ(track[1].at("#seq"), std::to_string(written_.seqNos.at("w9strack")[2]));
    }
    // Merchant: the scrambled bytes version 15 kept, now in a field that says so.
    {
        const auto& records = written_.isam.at("w9mrchnt");
        const auto& seqs = written_.seqNos.at("w9mrchnt");
        ASSERT_EQ(rawRecords("w9mrchnt").size(), records.size());
        int empty = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            const auto it = records[i].find("PAYFUSE_PWD");
            const std::string plain = it == records[i].end() ? "" : it->second;
            if (plain.empty()) ++empty;
            std::string expected = scrambleFieldText(plain.c_str(), plain.size());
            expected.resize(17, '\0');
            EXPECT_TRUE(storedField("w9mrchnt", seqs[i], "PAYFUSE_PWD", 17) == expected);
        }
        EXPECT_EQ(empty, 1);
    }
    // Clients: the contacts found for them, the old address in the Alt_ fields.
    {
        const auto clients = readAll("w9client");
        ASSERT_EQ(clients.size(), 9u);
        std::map<std::string, Record> byId;
        for (const Record& r : clients) byId[r.at("CLIENT_ID")] = r;
        const Record& acme = byId.at("100");
        // Its name is the key of the contact made for it.
        const auto contacts = readAll("w9cntact");
        const auto contact = std::find_if(contacts.begin(), contacts.end(),
                                          [&](const Record& c) { return c.at("RP_KEY") == acme.at("NAME"); });
        ASSERT_NE(contact, contacts.end()) << acme.at("NAME");
        EXPECT_EQ(contact->at("NAME"), "Acme Corp");
        EXPECT_EQ(acme.at("_FIN_STMT_RUN"), "Y");
        EXPECT_EQ(acme.at("STATEMENT_NUM"), "42");
        EXPECT_EQ(acme.at("ALT_ADDR1"), "1 Main St");
        EXPECT_EQ(acme.at("ALT_CITY"), "Springfield");
        // The version-16 field holds three characters of the state.
        EXPECT_EQ(acme.at("ALT_STATE"), "Ill");
        EXPECT_EQ(acme.at("ALT_WORK_PHONE"), "555-1000x12");
        EXPECT_EQ(acme.at("ALT_WORK_FAX"), "555-1001");
        EXPECT_EQ(acme.at("ALT_EMAIL_ADDRESS"), "mary@acme.com");
        EXPECT_EQ(acme.at("ALT_WEB_PAGE"), "https://acme.example/practice");
        const Record& only = byId.at("900");
        EXPECT_EQ(only.at("ALT_WORK_PHONE"), "555-9000");
        EXPECT_EQ(only.at("ALT_CELLULAR_PHONE"), "555-9009");
        EXPECT_EQ(only.at("ALT_ADDR1"), "77 Quay Rd");
        const Record& secret = byId.at("600");
        EXPECT_EQ(secret.at("NAME"), "Secret Ltd");
        EXPECT_EQ(secret.at("CONTACT"), "Sam Spade");
        EXPECT_EQ(secret.at("ALT_WORK_PHONE"), "555-6000");
        EXPECT_EQ(byId.at("700").at("ALT_WORK_FAX"), "555-7000x3");
    }

    // A second run: nothing changes, the funds counter stays.
    std::map<std::string, std::map<uint32_t, std::string>> before;
    for (const auto& [name, records] : written_.isam) before[name] = rawRecords(name);
    before["w9cntact"] = rawRecords("w9cntact");
    {
        ConvRunState again;
        WBConvManager manager(nullptr, &log(), &again);
        manager.convert();
        EXPECT_EQ(again.archSeqCounter, 123);
    }
    for (const auto& [name, records] : before) EXPECT_TRUE(rawRecords(name) == records) << name;
    EXPECT_EQ(serialCounter("w9fund"), 123);
}

// Whether a contact field is one of the phone types ("PHONE1" to "PHONE4"
// show the phones by label, whichever type holds them).
bool isPhoneField(const std::string& name) {
    if (name.size() == 6 && name.compare(0, 5, "PHONE") == 0) return false;
    return name.find("PHONE") != std::string::npos || name.find("FAX") != std::string::npos || name == "PAGER";
}

// The phone types chosen for billing's four phone labels decide where a
// client's phones land in its contact: its main phone, fax, home and cellular
// phones go to the types of labels 1, 3, 2 and 4. None chosen keeps the
// builder's own; the program always passes the page's four names, its
// defaults when the user changed nothing.
TEST_F(WBConvRunTest, TheChosenPhoneTypesHoldTheClientsPhonesInItsContact) {
    const rulestest::PhoneChoice cases[] = {
        {{"", "", "", ""}, "WORK_PHONE", "WORK_FAX", "HOME_PHONE", "CELLULAR_PHONE"},
        {{"Work_Phone", "Home_Phone", "Work_Fax", "Cellular_Phone"},
         "WORK_PHONE",
         "WORK_FAX",
         "HOME_PHONE",
         "CELLULAR_PHONE"},
        {{"Company_Phone", "Home_Phone", "Work_Fax", "Car_Phone"}, "COMPANY_PHONE", "WORK_FAX", "HOME_PHONE",
         "CAR_PHONE"},
        {{"Company_Phone", "Other_Phone", "Other_Fax", "Pager"}, "COMPANY_PHONE", "OTHER_FAX", "OTHER_PHONE",
         "PAGER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.phone) + " " + c.fax + " " + c.home + " " + c.cellular);
        genericFileDefMap().clearAll();
        for (const auto& e : std::filesystem::directory_iterator(native("")))
            std::filesystem::remove_all(e.path());
        buildBilling(2);
        std::string why;
        ASSERT_TRUE(v15::writeBillingClients(written_, &why)) << why;
        {
            ConvRunState run;
            WBConvManager manager(nullptr, &log(), &run, c.chosen);
            manager.convert();
        }
        // Client 900's main and cellular phones, client 100's fax and client
        // 101's home phone, each in the one phone field of the contacts that
        // it belongs in.
        rulestest::expectPhonesIn(readAll("w9cntact"), c, {"555-9000", "555-1001", "555-1999", "555-9009"},
                                  isPhoneField);
    }
}

TEST_F(WBConvRunTest, WithoutAFundsFileTheArchiveNumbersStartAtOneAndNoFundsFileIsMade) {
    buildBilling(6, {"w9fund"});
    {
        WBConvManager manager(nullptr, &log(), &run_);
        manager.convert();
    }
    EXPECT_FALSE(exists("w9fund.dat"));
    const auto arch = readAll("w9arch");
    ASSERT_EQ(arch.size(), 6u);
    EXPECT_EQ(arch[3].at("WIP_SEQNO"), "1");
    EXPECT_EQ(arch[4].at("WIP_SEQNO"), "2");
    EXPECT_EQ(run_.archSeqCounter, 2);
}

TEST_F(WBConvRunTest, TheMerchantFileIsMovedAsideOnceWhateverItsComparisonGave) {
    // As version 15 laid it out (the comparison asks for a copy anyway), and
    // in the version-16 layout still stamped 15 (nothing to copy by layout).
    for (bool asVersion16 : {false, true}) {
        SCOPED_TRACE(asVersion16);
        for (const auto& e : std::filesystem::directory_iterator(native("")))
            std::filesystem::remove_all(e.path());
        std::map<std::string, int> result;
        if (asVersion16) result["w9mrchnt"] = 0;
        std::set<std::string> omit;
        for (const char* n :
             {"w9fund", "w9arch", "w9ledger", "w9strack", "w9empl", "w9fee", "w9cost", "w9pymt"})
            omit.insert(n);
        buildBilling(3, omit, result);
        static int moves;
        moves = 0;
        gvConvStepHook = [](const char* step) {
            if (std::string(step) == "data moved aside") ++moves;
        };
        std::vector<std::string> left;
        {
            WBConvManager manager(&left, &log(), &run_);
            manager.buildFileTable();
            ConvTableRec* merchant = nullptr;
            for (ConvTableRec& row : manager.fileTable)
                if (row.name == "w9mrchnt") merchant = &row;
            ASSERT_NE(merchant, nullptr);
            moves = 0;
            manager.convertFile(*merchant);
            EXPECT_EQ(merchant->result, DATA_CHANGED);
            EXPECT_TRUE(merchant->copyDone);
        }
        gvConvStepHook = nullptr;
        EXPECT_EQ(moves, 1);
        EXPECT_EQ(rawRecords("w9mrchnt").size(), written_.isam.at("w9mrchnt").size());
        EXPECT_EQ(storedVersion("w9mrchnt"), CURRENT_DEF_VERSION);
    }
}

// Every bill-to record by client id and record number, each field by name.
std::map<std::string, Record> billtoRecords() {
    std::map<std::string, Record> out;
    for (Record r : readAll("w9billto")) {
        r.erase("#seq");
        out[r.at("CLIENT_ID") + "/" + r.at("RECORD_NO")] = r;
    }
    return out;
}

// The client pass sets the version-15 bill-to file aside and writes the new
// one; a run stopped anywhere from there until the client records are copied
// resumes to every bill-to record an uninterrupted run writes, the old file
// gone only at the end.
// A disk failing while the files of the client file's contact pass are kept
// aside: the log names the disk error, the client file is not converted, and
// the bill-to file that pass builds stays as it was instead of being converted
// against the version-15 client file.
TEST_F(WBConvRunTest, AContactPassWhoseCopiesFailOnTheDiskStopsTheClientAndBilltoFiles) {
    buildBilling(3);
    std::string why;
    ASSERT_TRUE(v15::writeBillingClients(written_, &why)) << why;
    // A contact file for the pass to keep: any pair of the engine will do.
    for (const char* ext : {".dat", ".idx"})
        std::filesystem::copy_file(native(std::string("w9client") + ext), native(std::string("w9cntact") + ext));
    std::vector<std::string> failed;
    {
        platform::faults::Armed failing({{platform::faults::Op::Write, "w9cntact.idx.copying", 1, EIO}});
        WBConvManager manager(nullptr, &log(), &run_);
        manager.convert();
        EXPECT_EQ(failing.fired(), 1);
        failed = manager.failedFiles;
    }
    for (const char* name : {"w9client", "w9billto"}) {
        EXPECT_NE(std::find(failed.begin(), failed.end(), name), failed.end()) << name;
        EXPECT_EQ(storedVersion(name), v15::kV15Version) << name;
    }
    const std::vector<std::string> lines = logLines();
    const auto said = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    // The message runs on over the log's next line.
    EXPECT_TRUE(said("Unable to copy file: w9cntact.idx"));
    EXPECT_TRUE(said("I/O"));
    EXPECT_TRUE(said("w9billto.dat is built with w9client.dat, which did not convert"));
    EXPECT_FALSE(said("Consistency"));
}

TEST_F(WBConvRunTest, AResumeAfterAStopInTheBilltoPassKeepsEveryBilltoRecord) {
    buildBilling(3);
    std::string why;
    ASSERT_TRUE(v15::writeBillingClients(written_, &why)) << why;
    testsupport::TempFolder saved;
    keepFolder(saved);
    const auto convert = [this] { convertAfresh(); };

    // The uninterrupted run: from the old bill-to file set aside to the old
    // client file deleted after its copy.
    static int first, last;
    first = last = 0;
    const stoptest::Counted counted = countRun([](const char*, int n) {
        if (!first && hvFileExists("w9billto_15.dat")) first = n;
        if (first && !last && !hvFileExists("w9client_15.dat")) last = n;
    });
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first + 10);
    const std::map<std::string, Record> expected = billtoRecords();
    const int errors = log().errorCount;  // the tracking record of client zero left out
    // Records made from the old bill-to file among them.
    ASSERT_GE(std::count_if(expected.begin(), expected.end(),
                            [](const auto& e) { return e.second.at("RECORD_NO") == "1"; }),
              2);
    EXPECT_FALSE(exists("w9billto_15.dat"));
    EXPECT_LE(last, counted.total);

    for (int n : stoptest::spread(first + 1, last, 8)) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(counted.total));
        stoptest::copyFolder(saved.path(), tmp_.path());
        delete gvConvLog;
        gvConvLog = nullptr;
        ASSERT_TRUE(stoptest::stoppedAt(n, convert));
        convert();
        EXPECT_EQ(billtoRecords(), expected);
        EXPECT_EQ(storedVersion("w9billto"), CURRENT_DEF_VERSION);
        EXPECT_FALSE(exists("w9billto_15.dat"));
        EXPECT_FALSE(exists("w9billto_15.idx"));
        EXPECT_EQ(log().errorCount, errors);
    }
}

// Stopped after the archive's copy was marked finished, before the funds
// file's counter was moved past the numbers the copy handed out: the resume
// takes the copy, and the counter ends where the uninterrupted run leaves it.
TEST_F(WBConvRunTest, AResumeAfterTheArchiveCopyMovesTheFundsCounterAsTheRun) {
    buildBilling(6);
    testsupport::TempFolder saved;
    keepFolder(saved);
    const auto convert = [this] { convertAfresh(); };
    // From the archive's copy marked finished to its old data deleted.
    static int first, last;
    first = last = 0;
    const stoptest::Counted counted = countRun([](const char* step, int n) {
        if (!first && std::strcmp(step, "records copied") == 0 && hvFileExists("w9arch_15.dat")) first = n;
        if (first && !last && std::strcmp(step, "old data deleted") == 0) last = n;
    });
    ASSERT_GT(first, 0);
    ASSERT_GT(last, first);
    // Each archive record's number and payment link, by its own number.
    const auto numbers = [] {
        std::vector<std::string> out;
        for (const Record& r : readAll("w9arch")) out.push_back(r.at("#seq") + "|" + r.at("WIP_SEQNO") + "|" + r.at("PYMT_LINK"));
        return out;
    };
    const int64_t counter = serialCounter("w9fund");
    const auto arch = numbers();
    ASSERT_GT(counter, 120) << "the copy hands out numbers";

    for (int n = first + 1; n <= last; ++n) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(counted.total));
        stoptest::copyFolder(saved.path(), tmp_.path());
        ASSERT_TRUE(stoptest::stoppedAt(n, convert));
        convert();
        EXPECT_EQ(serialCounter("w9fund"), counter);
        EXPECT_EQ(numbers(), arch);
    }
}

}  // namespace
