// The version-15 folder builder: what it writes reads back through a generic
// open exactly as its tables say, with the version-15 definitions it claims,
// and it never writes into a folder that holds anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "billing/ledger.h"
#include "conversion/hvconv.h"
#include "ledgers/apconfig.h"
#include "ledgers/apvendor.h"
#include "ledgers/trfilesh.h"
#include "ledgers/glaccount.h"
#include "practice/catalogue.h"
#include "practice/kqfiletable.h"
#include "records/fldscramble.h"
#include "rules_fixtures.h"
#include "settings/hvaccess.h"
#include "settings/hvfirm.h"
#include "settings/hvuser.h"
#include "settings/settingstree.h"

namespace {

using rulestest::RulesTest;

class BuilderTest : public RulesTest {};

// The stored text of every field the table names, in the order added, with
// the gaps as deleted records.
TEST_F(BuilderTest, IsamFilesReadBackAsTheirTables) {
    v15::Options all;
    all.clientCount = 2;
    const v15::Written written = build(all);
    ASSERT_EQ(written.systems,
              (std::vector<std::string>{"System Configuration", "Docketra", "Vanto", "General Ledger",
                                        "Accounts Payable", "Trust Accounting"}));
    EXPECT_GE(written.isam.size(), 80u);
    const v15::OldNumberMasks masks;
    for (const auto& [name, records] : written.isam) {
        SCOPED_TRACE(name);
        const std::vector<v15::Values>& table = written.isam.at(name);
        {
            testsupport::OpenFile f(name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
            f.setIndex(0);
            f.clearRecord();
            size_t at = 0;
            while (f.stepRecord(CT_NEXT)) {
                while (at < table.size() && table[at].empty()) ++at;
                ASSERT_LT(at, table.size());
                EXPECT_EQ(f.rec()->sequenceNo(), written.seqNos.at(name).at(at));
                for (const auto& [field, value] : table[at]) {
                    std::string stored = f.text(field.c_str());
                    // The access groups and the merchant password are kept
                    // scrambled in fields that do not say so.
                    if (field.rfind("ACCESS", 0) == 0 && name == "hvuser")
                        stored = unscrambleFieldText(stored.c_str(), 8);
                    if (field == "PAYFUSE_PWD" && name == "w9mrchnt")
                        stored = unscrambleFieldText(stored.c_str(), 16);
                    EXPECT_EQ(stored, value) << field;
                }
                ++at;
            }
            EXPECT_EQ(at, table.size());
            // The gap is a sequence number used up.
            const std::vector<uint32_t>& seq = written.seqNos.at(name);
            for (size_t i = 1; i < seq.size(); ++i)
                if (seq[i] && seq[i - 1]) {
                    EXPECT_EQ(seq[i], seq[i - 1] + 1);
                }
            if (name == "hvaccess" || name == "hvuser") {
                EXPECT_NE(std::find(seq.begin(), seq.end(), 0u), seq.end());
            }
        }
        genericFileDefMap().clearAll();
    }
}

// Version 15 is what version 16 must copy: shorter access arrays, an Outlook
// switch and access groups not marked scrambled; a file asked for as result 0
// carries the version-16 layout.
TEST_F(BuilderTest, DefinitionsCompareWithVersion16AsIntended) {
    build(rulestest::options({"hvsupprt"}, {{"hvaccess", 0}}));
    struct Case {
        const char* name;
        std::unique_ptr<FileDefObj> v16;
        DefCompareResult expected;
    };
    std::vector<Case> cases;
    cases.push_back({"hvaccess", std::make_unique<AccessFileDefObj>(), DEF_UNCHANGED});
    cases.push_back({"hvuser", std::make_unique<UserFileDefObj>(), DATA_CHANGED});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.v16->staticFileInit();
        c.v16->defVersion = CURRENT_DEF_VERSION;
        {
            testsupport::OpenFile f(c.name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->compareToNew(*c.v16), c.expected);
            const FldDefObj* access1 = f.fileDef()->searchFldName("ACCESS1");
            if (access1) {
                EXPECT_FALSE(access1->attribs & FLD_ENCRYPTED);
            }
        }
        genericFileDefMap().clearAll();
    }
    EXPECT_FALSE(exists("hvsupprt.dat"));
}

// The shipped practice files keep the program's indexes as the program's:
// each stored index equals version 16's of its name, its flags and
// description included, so the conversion takes none of them for the firm's.
TEST_F(BuilderTest, ShippedPracticeFilesKeepTheProgramsIndexes) {
    v15::Options options;
    options.systems = {"Docketra"};
    build(options);
    const struct {
        const char* name;
        int fileNo;
    } files[] = {{"KQJRNL", 1}, {"KQCAL", 2}, {"KQFEE", 4}, {"KQEMPL", 8}, {"KQAUDIT", 16}, {"KQENOTE", 17}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::unique_ptr<FileDefObj> v16 = kqShippedFile(file.fileNo).makeDef();
        v16->staticFileInit();
        {
            testsupport::OpenFile f(std::string("KQSYSTEM\\") + file.name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            const std::vector<IndexDefObj>& stored = f.fileDef()->indexes();
            ASSERT_EQ(stored.size(), v16->indexes().size());
            for (size_t i = 0; i < stored.size(); ++i) {
                SCOPED_TRACE(stored[i].name);
                EXPECT_EQ(stored[i].compare(v16->indexes()[i]), 0);
            }
        }
        genericFileDefMap().clearAll();
    }
}

// The fields whose meaning version 16 changed are stored as version 15 had
// them: the readers of those files find their old fields, and the comparison
// with version 16 asks for a copy record by record (the merchant file differs
// only in an attribute: its manager copies it record by record anyway).
TEST_F(BuilderTest, ChangedFieldsAreStoredInTheirVersion15Form) {
    v15::Options options;
    options.clientCount = 2;
    options.systems = {"Vanto", "General Ledger", "Accounts Payable", "Trust Accounting"};
    build(options);
    const struct {
        const char* file;
        const char* field;
        int type;  // -1: the field is not there
        bool scrambledAttribute;
    } cases[] = {
        {"w9ledger", "WIP_PYMT_SEQNO", LONGVAL, false},
        {"w9ledger", "PYMT_LINK", -1, false},
        {"w9ledger", "APPLYTO_TKPR_NUM", -1, false},
        {"w9ledger", "APPLYTO_STMT_NUM", LONGVAL, false},
        {"w9arch", "COST_PYMT_SEQNO", LONGVAL, false},
        {"w9arch", "PYMT_LINK", -1, false},
        {"w9arch", "WIP_SEQNO", -1, false},
        {"w9strack", "FINAL_BILL_SW", BOOLVAL, false},
        {"w9mrchnt", "PAYFUSE_PWD", ALPHATEXT, false},
        {"gl01\\k9mstr", "ACCT", KDRACCT_OLD, false},
        {"gl03\\k9trans", "ACCT", KDRACCT_OLD, false},
        {"q9vendor", "VENDOR", VENDOR_OLD, false},
        {"q9bank", "GL_CASH_ACCT", KDRACCT_OLD, false},
        {"f9bank", "GL_DEBIT_ACCT", KDRACCT_OLD, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field);
        {
            testsupport::OpenFile f(c.file, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            const FldDefObj* field = f.fileDef()->searchFldName(c.field);
            if (c.type < 0) {
                EXPECT_EQ(field, nullptr);
            } else {
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->type, c.type);
                EXPECT_EQ(field->encryptedSw(), c.scrambledAttribute);
            }
        }
        genericFileDefMap().clearAll();
    }
    const struct {
        const char* file;
        FileDefObj& (*def)();
    } compared[] = {
        {"w9ledger", []() -> FileDefObj& { return ledgerFileDef(); }},
        {"gl01\\k9mstr", []() -> FileDefObj& { return accountFileDef(); }},
        {"q9vendor", []() -> FileDefObj& { return vendorFileDef(); }},
    };
    for (const auto& c : compared) {
        SCOPED_TRACE(c.file);
        FileDefObj& source = c.def();
        source.staticFileInit();
        FileDefObj v16;
        v16 = source;
        v16.staticFileInit();
        v16.defVersion = CURRENT_DEF_VERSION;
        {
            testsupport::OpenFile f(c.file, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            EXPECT_EQ(f.fileDef()->compareToNew(v16), DATA_CHANGED);
        }
        genericFileDefMap().clearAll();
    }
}

// The general ledger's flat files, byte by byte from their layouts: the
// client list of 124-byte entries (a deleted one marked '*'), its count in
// the key file, the 52-byte log of each client (the last one's already marked
// version 16), the 120-byte report configuration of client 1, a configuration
// file of another size and two report definitions; the deleted client gets
// no folder.
TEST_F(BuilderTest, GeneralLedgerFlatFilesAreTheirLayouts) {
    v15::Options options;
    options.systems = {"General Ledger"};
    const v15::Written written = build(options);
    auto padded = [](std::string text, size_t width, char fill) {
        text.resize(width, fill);
        return text;
    };
    const std::string list = padded("Main Ledger", 60, ' ') + padded("gl01", 60, ' ') + "YN01" +
                             padded("*Old Ledger", 60, ' ') + padded("gl02", 60, ' ') + "NN02" +
                             padded("Caf\xE9 Holdings", 60, ' ') + padded("gl03", 60, ' ') + "NY03";
    const std::string logRest = std::string(2, '\0') + "0609" + "01/01/09" + "01" + "82" +
                                std::string(4, '\0') + std::string(8, ' ') + std::string(16, '\0');
    const std::string log = "HVIV15" + logRest;
    const std::string config = padded("Balance sheet by department", 60, ' ') + "123" + std::string(57, ' ');
    // Report definitions: signature, name, 72 kept bytes, user, 2 bytes, seven blanks CR LF.
    auto repDef = [&](const std::string& name, const std::string& user) {
        return padded("WGLREPDEF 01", 13, '\0') + padded(name, 9, '\0') +
               padded("Report kept as saved", 72, '\0') + padded(user, 9, '\0') + std::string(2, '\0') +
               "       \r\n" + "Title Trial balance\r\n" + "AcctDept:BegAcctNo KEY  82       100.00\r\n" +
               "AcctDept:EndAcctNo KEY  82     99999.99\r\n";
    };
    const std::map<std::string, std::string> expected = {
        {"k9client.dat", list},
        {"k9client.idx", "   3"},
        {"k9config.dat", "HVIV15\r\nY,N,N\r\n"},
        {"gl01\\k9log.dat", log},
        {"gl03\\k9log.dat", "HVIV16" + logRest},
        {"gl01\\K9ASCCFG.DAT", config},
        {"gl01\\K9PENCFG.DAT", padded("Pending entries", 60, ' ') + "040" + std::string(57, ' ')},
        {"gl01\\BAL.gld", repDef("BAL", "")},
        {"gl01\\LONGNAME9.gld", repDef("LONGNAME", "JANE")},
    };
    EXPECT_EQ(written.flat, expected);
    ASSERT_EQ(list.size(), 3u * 124u);
    ASSERT_EQ(log.size(), 52u);
    ASSERT_EQ(config.size(), 120u);
    ASSERT_EQ(repDef("BAL", "").size(), 114u + 21u + 2u * 41u);
    for (const auto& [name, bytes] : expected) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(testsupport::readNative(native(path)), bytes) << name;
    }
    EXPECT_FALSE(testsupport::existsNative(native("gl02")));
    EXPECT_FALSE(exists("gl03/K9ASCCFG.DAT"));
    EXPECT_TRUE(exists("gl03/k9trans.dat"));
}

// The payables and trust settings and logs, byte by byte from their layouts
// in the version-15 form, each read back through the class that reads it;
// a file left out by the options is not written.
TEST_F(BuilderTest, PayablesAndTrustFlatFilesAreTheirLayouts) {
    v15::Options options;
    options.systems = {"Accounts Payable", "Trust Accounting"};
    const v15::Written written = build(options);
    auto at = [](size_t length, char fill, std::vector<std::pair<size_t, std::string>> fields) {
        std::string bytes(length, fill);
        for (const auto& [offset, text] : fields) bytes.replace(offset, text.size(), text);
        return bytes;
    };
    // Mark, two blanks, dates 1 and 2, the flag, dates 3 to 7 (mmddyy, the
    // letters for an empty one), blanks to 128.
    const std::string apLog = at(128, ' ',
                                 {{0, "HVIV15"},
                                  {8, "063009"},
                                  {14, "070109"},
                                  {20, "Y"},
                                  {21, "mmddyy"},
                                  {27, "123108"},
                                  {33, "mmddyy"},
                                  {39, "mmddyy"},
                                  {45, "mmddyy"}});
    // Mark in seven bytes, a blank, three dates of eight, blanks, CR LF.
    const std::string trLog = at(128, ' ', {{0, "HVIV15"}, {8, "06/30/09"}, {16, "07/01/09"}, {126, "\r\n"}});
    const std::map<std::string, std::string> expected = {
        {"q9config.dat", "HVIV15\r\n120,90,60,30,0\r\n60,Y,N,Y,N\r\nN,N\r\nY,1,N,D,D,0,C,N\r\n7,Y\r\n"},
        {"q9log.dat", apLog},
        {"f9config.dat", "HVIV15\r\nN,2,Y,N,Y,T,3\r\nN,Y,1,N\r\n"},
        {"f9log.dat", trLog},
    };
    std::map<std::string, std::string> flat = written.flat;
    EXPECT_EQ(flat.erase("AP1.APD"), 1u);
    EXPECT_EQ(flat, expected);
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(testsupport::readNative(native(name)), bytes) << name;
    {
        APConfigFileObj config(0x1000);
        config.readRecord();
        const APConfigRecObj& r = *config.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_EQ(r.periods, (std::array<int16_t, 5>{120, 90, 60, 30, 0}));
        EXPECT_DOUBLE_EQ(r.vendorFormat, v15::kOldVendorFormat);
        EXPECT_EQ(r.optionFlags, (std::array<bool, 4>{true, false, true, false}));
        EXPECT_FALSE(r.billingLinkSw);
        EXPECT_TRUE(r.glLinkSw);
        EXPECT_EQ(r.glClientNo, 1);
        EXPECT_EQ(r.line5Number, 7);
        EXPECT_TRUE(r.line5Flag);
    }
    {
        APLogFileObj log(0x1000);
        log.readRecord();
        APLogRecObj& r = *log.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_TRUE(r.logFlag);
        EXPECT_EQ(std::string(r.logDates[0].cvtToStr()), "06/30/2009");
        EXPECT_EQ(std::string(r.logDates[3].cvtToStr()), "12/31/2008");
        EXPECT_TRUE(r.logDates[2].isEmpty());
        EXPECT_TRUE(r.logDates[6].isEmpty());
    }
    {
        FDXCustomFileObj config(0x1000);
        config.readRecord();
        const FDXCustomRecObj& r = *config.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_EQ(r.keyType, 'N');
        EXPECT_EQ(r.keyLength, 2);
        EXPECT_TRUE(r.optSw1 && !r.optSw2 && r.optSw3);
        EXPECT_EQ(r.optNumber, 3);
        EXPECT_TRUE(r.glDirectSw);
        EXPECT_FALSE(r.glViaBillingSw);
    }
    {
        FDXLogFileObj log(0x1000);
        log.readRecord();
        FDXLogRecObj& r = *log.rec();
        EXPECT_EQ(r.versionMark, "HVIV15");
        EXPECT_EQ(std::string(r.date2.cvtToStr()), "07/01/2009");
        EXPECT_TRUE(r.date3.isEmpty());
    }

    testsupport::TempFolder other;
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(other.path());
    options.omit = {"q9log", "f9config"};
    v15::Written without;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &without, &why)) << why;
    platform::setDataFolder(saved);
    genericFileDefMap().clearAll();
    EXPECT_EQ(without.flat.count("q9log.dat") + without.flat.count("f9config.dat"), 0u);
    EXPECT_EQ(without.flat.count("q9config.dat") + without.flat.count("f9log.dat"), 2u);
    EXPECT_FALSE(testsupport::existsNative(other / "q9log.dat"));
    EXPECT_FALSE(testsupport::existsNative(other / "f9config.dat"));
}

// The billing settings of version 15 and the firm file, byte by byte: each
// value at its offset and width, the rest zero; the firm file reads back
// field by field through its own record.
TEST_F(BuilderTest, BillingFlatFilesAreTheirLayouts) {
    v15::Options options;
    options.systems = {"Vanto"};
    options.omit = {"hvfirm"};
    v15::Written written = build(options);
    EXPECT_FALSE(exists("hvfirm.dat"));
    ASSERT_EQ(written.flat.count("w9custom.dat"), 1u);
    auto real = [](double value) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &value, 8);
        return bytes;
    };
    const struct {
        size_t offset;
        std::string bytes;
    } fields[] = {
        {0, std::string("HVIV15\0\0\0", 9)},
        {9, "N"},
        {10, std::string("\x02\0", 2)},
        {12, std::string("\x07\0", 2)},
        {14, std::string("Matter\0\0\0\0\0", 11)},
        {25, std::string("Attorney\0\0\0", 11)},
        {36, std::string("Office", 6)},
        {49, std::string("Home", 4)},
        {62, std::string("Fax", 3)},
        {75, std::string("Cellular", 8)},
        {88, std::string("E-mail", 6)},
        {101, "\x01"},
        {113, real(0.25)},
        {143, real(7.125)},
        {270, real(1.5)},
        {282, std::string("DRAFT", 5)},
        {291, std::string("FINAL", 5)},
        {336, std::string("\x0C\0", 2)},
        {348, std::string("M\xFCller & S\xF8rensen")},
        {8680, std::string("January")},
        {9086, "\x01"},
    };
    std::string expected(9087, '\0');
    for (const auto& f : fields) expected.replace(f.offset, f.bytes.size(), f.bytes);
    EXPECT_EQ(written.flat.at("w9custom.dat"), expected);
    EXPECT_EQ(testsupport::readNative(native("w9custom.dat")), expected);

    testsupport::TempFolder other;
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(other.path());
    options.omit.clear();
    std::string why;
    ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
    genericFileDefMap().clearAll();
    const std::string firm = testsupport::readNative(other / "hvfirm.dat");
    EXPECT_EQ(firm, written.flat.at("hvfirm.dat"));
    ASSERT_EQ(firm.size(), 1381u);
    {
        FirmFileObj file(0x1000);
        file.readRecord();
        const struct {
            const char* field;
            std::string text;
        } texts[] = {{"FIRM_NAME", "M\xFCller & S\xF8rensen LLP"},
                     {"STATE_FULLNAME", "Colorado"},
                     {"ADDRESS3", ""},
                     {"COUNTY", "Denver"},
                     {"FAX_PHONE", "303-555-0101"},
                     {"STATE_ID", "CO-99812"},
                     {"EMAIL", "office@example.com"},
                     {"WEBSITE", std::string(1000, 'w')}};
        for (const auto& t : texts) {
            const char* stored = file.firmRec()->fldPtr(t.field)->cvtToStr();
            EXPECT_EQ(stored ? std::string(stored) : std::string(), t.text) << t.field;
        }
    }
    platform::setDataFolder(saved);
}

// The version-15 practice catalogue, byte by byte: its mark, the areas with
// their files, the settings up to the spare text with the record-history
// limit in bytes, and nothing after. The catalogue reads it as a catalogue
// to upgrade, gaining the three files of version 16 in area 0; every file it
// lists but the client and contact files was written in its area's folder.
TEST_F(BuilderTest, PracticeCatalogueIsTheVersion15Layout) {
    v15::Options options;
    options.systems = {"Docketra"};
    const v15::Written written = build(options);
    std::string expected = std::string("HVIV15\0\x02\0\0\0", 11);
    auto text = [&](const std::string& t) { expected += t + '\0'; };
    auto number = [&](uint32_t n) {
        for (int i = 0; i < 4; ++i) expected += char(n >> (8 * i) & 0xFF);
    };
    size_t files = 0;
    for (const v15::CatalogueArea& area : v15::catalogue15()) {
        text(area.name);
        text(area.title);
        text(area.path);
        number(uint32_t(area.files.size()));
        for (const v15::CatalogueFile& file : area.files) {
            text(file.name);
            text(file.title);
            number(uint32_t(file.flags));
            ++files;
        }
    }
    EXPECT_EQ(files, 20u);
    expected += 'N';
    number(2);
    text("Matter");
    text("Attorney");
    number(0);
    number(1);
    number(52428800);
    text("");
    ASSERT_EQ(written.flat.count("wkq3lst.dat"), 1u);
    EXPECT_EQ(written.flat.at("wkq3lst.dat"), expected);
    EXPECT_EQ(testsupport::readNative(native("wkq3lst.dat")), expected);
    {
        KQFileListObj catalogue;
        EXPECT_TRUE(catalogue.isValid());
        EXPECT_TRUE(catalogue.isUpgraded());
        ASSERT_EQ(catalogue.aopCount(), 2);
        EXPECT_EQ(catalogue.getInsertedFileCnt(), 3);
        EXPECT_EQ(catalogue.aopFileCnt(0), 22);
        EXPECT_EQ(catalogue.getAuditLimitMb(), 50);
        EXPECT_EQ(catalogue.getClientLabel(), "Matter");
        EXPECT_EQ(catalogue.getTimekeeperLabel(), "Attorney");
        EXPECT_EQ(catalogue.aopFullName(1, 0), "LITIG\\LITCASE");
        for (int32_t area = 0; area < catalogue.aopCount(); ++area)
            for (int32_t no = 0; no < catalogue.aopFileCnt(area); ++no) {
                const std::string name = catalogue.aopFileName(area, no);
                const bool v16Only = name == "KQWKFLOW" || name == "KQBILLTO" || name == "KQOLLOG";
                const bool elsewhere = name == "KQCLIENT" || name == "KQRELATE";
                EXPECT_EQ(written.isam.count(catalogue.aopFullName(area, no)), v16Only || elsewhere ? 0u : 1u)
                    << name;
            }
    }
    // The firm's own fields of its client-related file are in its definition.
    {
        testsupport::OpenFile f("LITIG\\LITCASE", nullptr, 0);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
        for (const char* field : {"Court_Name", "Filed_Date", "Claim_Amount"})
            EXPECT_NE(f.fileDef()->searchFldName(field), nullptr) << field;
        EXPECT_EQ(f.recordCount(), 3);
    }
    genericFileDefMap().clearAll();
}

TEST_F(BuilderTest, AccessArraysAreAsShortAsVersion15HadThem) {
    build();
    {
        testsupport::OpenFile f("hvaccess", nullptr, 0);
        ASSERT_TRUE(f.isOpen());
        const struct {
            const char* field;
            int length;
        } lengths[] = {{"SM_ACCESS_FLAGS", 21}, {"W9_ACCESS_FLAGS", 171}, {"KQ_ACCESS_FLAGS", 101},
                       {"GL_ACCESS_FLAGS", 71}, {"AP_ACCESS_FLAGS", 71},  {"TR_ACCESS_FLAGS", 46}};
        for (const auto& l : lengths) EXPECT_EQ(f.fileDef()->getFldLen(l.field), l.length) << l.field;
    }
    genericFileDefMap().clearAll();
}

TEST_F(BuilderTest, RefusesAFolderThatHoldsAnythingAndWritesNothing) {
    testsupport::writeNative(native("notes.txt"), "mine");
    const auto before = testsupport::namesIn(tmp_.path());
    v15::Written written;
    std::string why;
    EXPECT_FALSE(v15::buildFolder({}, &written, &why));
    EXPECT_NE(why.find("not empty"), std::string::npos) << why;
    EXPECT_EQ(testsupport::namesIn(tmp_.path()), before);
    EXPECT_TRUE(written.isam.empty());
}

TEST_F(BuilderTest, SameOptionsGiveTheSameTables) {
    const v15::Written first = build(rulestest::options({"hvconfig"}));
    EXPECT_FALSE(exists("hvconfig.dat"));
    EXPECT_EQ(first.isam.count("hvconfig"), 0u);
    testsupport::TempFolder other;
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(other.path());
    v15::Written second;
    std::string why;
    EXPECT_TRUE(v15::buildFolder(rulestest::options({"hvconfig"}), &second, &why)) << why;
    platform::setDataFolder(saved);
    genericFileDefMap().clearAll();
    EXPECT_EQ(first.isam, second.isam);
}

// The billing files: one record per client, a file left out when asked, texts
// at their maximum length and empty ones among the records.
TEST_F(BuilderTest, BillingFilesFollowTheClientCountAndTheFilesLeftOut) {
    v15::Options billing;
    billing.systems = {"Vanto"};
    billing.clientCount = 3;
    billing.omit = {"w9fund"};
    const v15::Written written = build(billing);
    EXPECT_EQ(written.systems, std::vector<std::string>{"Vanto"});
    EXPECT_FALSE(exists("w9fund.dat"));
    EXPECT_FALSE(exists("hvuser.dat"));
    EXPECT_EQ(written.isam.count("w9fund"), 0u);
    ASSERT_EQ(written.isam.count("w9ledger"), 1u);
    const std::vector<v15::Values>& ledger = written.isam.at("w9ledger");
    ASSERT_EQ(ledger.size(), 3u);
    {
        testsupport::OpenFile f("w9ledger", nullptr, 0);
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.recordCount(), 3);
        EXPECT_EQ(f.fileDef()->defVersion, v15::kV15Version);
    }
    genericFileDefMap().clearAll();
    // In every file the second record's texts fill their fields and the
    // third record's are empty.
    int full = 0;
    for (const auto& [name, records] : written.isam) {
        SCOPED_TRACE(name);
        {
            testsupport::OpenFile f(name, nullptr, 0);
            ASSERT_TRUE(f.isOpen());
            for (const auto& [field, value] : records[1]) {
                const FldDefObj* def = f.fileDef()->searchFldName(field);
                if (def && def->type == ALPHATEXT && int(value.size()) == def->length - 1) ++full;
            }
            // Only the fields of a unique index keep a text, so the record can be found.
            std::set<std::string> keys;
            for (const IndexDefObj& index : f.fileDef()->indexes())
                if (!index.duplicateSw())
                    for (const IndexDefObj::SegInfo& seg : index.segs) keys.insert(seg.fldName);
            for (const auto& [field, value] : records[2]) {
                const FldDefObj* def = f.fileDef()->searchFldName(field);
                EXPECT_FALSE(def && def->type == ALPHATEXT && !keys.count(field)) << field;
            }
        }
        genericFileDefMap().clearAll();
    }
    EXPECT_GT(full, 0);
}

// The settings tree's text form, byte by byte from its layout: the root
// folder's name, its count, then each child's type code and record.
TEST(TreeHex, GoldenBytesAndReadBack) {
    v15::TreeFolder root{"R", {{"a", "b"}}, {{"F", {}, {}}}};
    const std::string expected =
        "02000000"
        "5200"      // name "R"
        "02000000"  // two children
        "01000000"
        "02000000"
        "6100"
        "02000000"
        "6200"  // string a = b
        "00000000"
        "02000000"
        "4600"
        "00000000";  // folder F, empty
    EXPECT_EQ(v15::treeHex(root), expected);

    RootFolder* tree = RootFolder::createFromRegistryStr(v15::managerRegistry());
    Folder kq3("KQ3"), simple("SimpleParms"), email("Email Prefs");
    std::unique_ptr<Folder> prefs(tree->openSubFolder(kq3 + simple + email));
    ASSERT_TRUE(prefs);
    Folder child;
    ASSERT_EQ(prefs->firstChild(child), 1);
    ASSERT_EQ(prefs->nextChild(child, 0), 1);
    std::string server;
    child.get("smtpServer", server, nullptr);
    EXPECT_EQ(server, "mail.example.com");
    delete tree->getNode();
    delete tree;
}

// The demo program writes a whole folder into an empty one and refuses one
// that holds anything, leaving it as it was.
TEST(DemoFolder, WritesAnEmptyFolderAndRefusesAFullOne) {
    testsupport::TempFolder tmp;
    const std::string folder = tmp / "demo";
    const std::string command =
        std::string("cd / && ") + MIGRATA_DEMO_FOLDER + " '" + folder + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    for (const char* file :
         {"hvaccess.dat",      "hvaccess.idx", "hvuser.dat",      "hvconfig.dat",   "w9ledger.dat",
          "w9fund.dat",        "w9custom.dat", "hvfirm.dat",      "wkq3lst.dat",    "KQSYSTEM/KQJRNL.dat",
          "LITIG/LITCASE.dat", "k9client.dat", "gl01/k9mstr.dat", "gl03/k9log.dat", "q9vendor.dat",
          "q9config.dat",      "q9log.dat",    "f9mstr.dat",      "f9config.dat",   "f9log.dat"})
        EXPECT_TRUE(testsupport::existsNative(folder + "/" + file)) << file;
    const auto before = testsupport::namesIn(folder);
    const std::string access = testsupport::readNative(folder + "/hvaccess.dat");
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_EQ(testsupport::namesIn(folder), before);
    EXPECT_EQ(testsupport::readNative(folder + "/hvaccess.dat"), access);
}

}  // namespace
