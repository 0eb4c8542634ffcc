// The billing conversion's manager and readers: the file table and the reader
// chosen per file, and each reader's record rules on records made in memory
// (the old record in its version-15 layout, the new one in version 16's).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "billing/archfile.h"
#include "billing/clientfile.h"
#include "billing/client.h"
#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/stmtfiles.h"
#include "files/hvfileutil.h"
#include "records/basefld.h"
#include "records/fldscramble.h"
#include "records/textflds.h"
#include "runtime/globals.h"
#include "rules/wbconvfile.h"
#include "rules_fixtures.h"
#include "support/temp_folder.h"

namespace {

using Parts = v15::DerivedDef::Parts;

// A field's text pointer may be null, and building a std::string from null is undefined, so null
// reads as empty.
std::string text(CtRecObj& rec, const char* name) {
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}
// Numbers are set through their text as well. The value is passed by c_str() and therefore ends at
// its first zero byte, which matters for the scrambled bytes the merchant test stores.
void put(CtRecObj& rec, const char* name, const std::string& value) {
    rec.fldRef(name).cvtFromStr(value.c_str());
}

// A version-15 layout made of a version-16 definition.
std::unique_ptr<v15::DerivedDef> oldLayout(FileDefObj& v16, void (*edit)(Parts&)) {
    // The new definition needs its fields before a layout can be derived from it, and the derived
    // one is initialised only after the edit has changed its parts. Callers can then build new
    // records on the same definition.
    v16.staticFileInit();
    auto d = std::make_unique<v15::DerivedDef>(v16, edit);
    d->staticFileInit();
    return d;
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class WBConvTest : public rulestest::RulesTest {};

// ---------------------------------------------------------------- file table

TEST(WBReaderSelection, EachReaderByItsName) {
    // The match is on the whole name: neither the longer "w9clientx" nor the shorter "w9arc" finds
    // a reader. Names of billing files that have no reader of their own, such as w9billto, give
    // None too.
    const struct {
        const char* name;
        WBReader reader;
    } cases[] = {
        {"w9client", WBReader::Client},
        {"W9Client", WBReader::Client},
        {"w9ledger", WBReader::Ledger},
        {"W9LEDGER", WBReader::Ledger},
        {"w9arch", WBReader::Arch},
        {"w9strack", WBReader::StmtTrack},
        {"w9mrchnt", WBReader::Merchant},
        {"W9MRCHNT", WBReader::Merchant},
        {"w9fund", WBReader::Fund},
        // The funds file's name is compared exactly.
        {"W9FUND", WBReader::None},
        {"w9fndver", WBReader::None},
        {"w9billto", WBReader::None},
        {"w9clientx", WBReader::None},
        {"w9arc", WBReader::None},
        {"", WBReader::None},
    };
    for (const auto& c : cases) EXPECT_EQ(WBConvManager::readerFor(c.name), c.reader) << c.name;
}

// One expected row of the manager's file table. The order of the rows counts, as the test walks
// both tables side by side.
struct TableRow {
    const char* name;
    const char* title;
    bool extHeader;
    bool huge;
};
// The titles the manager gives, or the definitions' own, which follow the
// settings' client and timekeeper labels.
const std::vector<TableRow> kTable = {
    {"w9q9cost", "AP Cost Link", false, false},
    {"w9fund", "Client Funds", true, false},
    {"w9arch", "Archive", false, false},
    {"w9bfreq", "Billing Frequency", false, false},
    {"w9cat", "Category", false, false},
    {"w9catpr", "Category Productivity", false, false},
    {"w9client", "Matter", true, false},
    {"w9billto", "Bill To", false, false},
    {"w9clntct", "Matter Custom", false, false},
    {"w9clrate", "Matter Rate", false, false},
    {"w9cntact", "Contact", false, false},
    {"w9cost", "Cost", true, false},
    {"w9costrt", "Cost Rate", false, false},
    {"w9cprod", "Attorney by Category Productivity", false, false},
    {"w9empl", "Attorney", false, false},
    {"w9emplpr", "Attorney Productivity", false, false},
    {"w9emplra", "Attorney Rule", false, false},
    {"w9etmplt", "E-mail Template", false, false},
    {"w9fee", "Fee", true, false},
    {"w9glamap", "KDR Integration Setup", false, false},
    {"w9ldgal", "Ledger Allocation", false, false},
    {"w9ledger", "Ledger", true, false},
    {"w9loc", "Location", false, false},
    {"w9macro", "Text Macro", false, false},
    {"w9note", "Note", false, false},
    {"w9pymt", "Payment", true, false},
    {"w9qbpymt", "QuickBooks Pymt G/L", false, false},
    {"w9seccas", "Matter Security", false, false},
    {"w9split", "Split Fee", false, false},
    {"w9stcode", "Statement Template", false, false},
    {"w9stdtal", "Statement Detail Allocation", false, false},
    {"w9stmtdt", "Statement Detail", false, false},
    {"w9stnote", "Statement Notes", false, false},
    {"w9strack", "Pre-Bill Tracking", false, false},
    {"w9synckq", "Record History", false, true},
    {"w9f9clnt", "Matter Trust Bill", false, false},
    {"w9f9ledg", "Ledger Trust Bill", false, false},
    {"w9tbbudg", "Matter Budget", false, false},
    {"w9tbcode", "Task Code", false, false},
    {"w9tcode", "Transaction Code", false, false},
    {"w9tprod", "Attorney by Tcode Productivity", false, false},
    {"w9ccauth", "Credit Card Authorization", false, false},
    {"w9mrchnt", "Merchant", false, false},
    {"w9fndver", "Client Funds Verification", false, false},
    {"w9stracv", "E-mail Statements Verification", false, false},
    {"w9vverif", "Undo Updated Statements Verification", false, false},
    {"w9uverif", "Update Statements Verification", false, false},
    {"w9rverif", "Reverse Write Off Verification", false, false},
    {"w9overif", "Write Off Verification", false, false},
    {"w9wverif", "Write-Up/Down Verification", false, false},
    {"w9averif", "Flat Fee Verification", false, false},
    {"w9sverif", "Split Fee Verification", false, false},
    {"w9tverif", "Transfer Transactions Verification", false, false},
    {"w9feever", "Fee Verification", false, false},
    {"w9cstver", "Cost Verification", false, false},
    {"w9pytver", "Payment Verification", false, false},
};

// Name -> size and modification time of every file of the folder.
std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> folderState(
    const std::string& dir) {
    // A directory is listed in no fixed order, so the map sorts by name and two snapshots can be
    // compared directly. The modification time reveals a file that was rewritten at the same size.
    std::map<std::string, std::pair<uintmax_t, std::filesystem::file_time_type>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out[e.path().filename().string()] = {e.file_size(), e.last_write_time()};
    return out;
}

TEST_F(WBConvTest, TheTableListsThePresentBillingFilesInOrderAndTouchesNoFile) {
    // Guards the expected table itself, since the count of 55 further down is these 56 rows less
    // the ledger.
    ASSERT_EQ(kTable.size(), 56u);
    // Every billing file but the ledger, in upper case as some folders have
    // them, and a file of another product beside them.
    for (const TableRow& r : kTable)
        if (std::string(r.name) != "w9ledger") std::ofstream(native(r.name + std::string(".dat"))) << "x";
    // Neither this file nor w9custom.dat below has a row in kTable, so neither may show up in the
    // manager's table.
    std::ofstream(native("w9other.dat")) << "x";
    ASSERT_TRUE(v15::writeFlat("w9custom.dat", std::string(v15::kCustom15Length, '\0'), nullptr));
    GlobalVarsWB& wb = globalsWB();
    // The labels are global and outlive the test, so they are saved here and put back at the end.
    // The values set are the ones the expected titles are written with, as in "Matter Rate" and
    // "Attorney Rule".
    const std::string savedClient = wb.gvClientPrompt, savedTkpr = wb.gvTimekeeperPrompt;
    wb.gvClientPrompt = "Matter";
    wb.gvTimekeeperPrompt = "Attorney";
    // The log has its file in the same folder. It is opened before the snapshot so that its
    // creation does not count as a change made by the manager.
    log();
    const auto before = folderState(native(""));

    WBConvManager manager(nullptr, &log());
    manager.buildFileTable();
    ASSERT_EQ(manager.fileTable.size(), 55u);
    // The index moves only for rows that should be listed. A missing, extra or misplaced entry
    // therefore shows up as a wrong name in some row.
    size_t i = 0;
    for (const TableRow& r : kTable) {
        if (std::string(r.name) == "w9ledger") continue;
        SCOPED_TRACE(r.name);
        const ConvTableRec& row = manager.fileTable[i++];
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.aopNo, -1);
        EXPECT_EQ(row.fileNo, -1);
        // Stops the test before the definition is dereferenced below.
        ASSERT_NE(row.newDef, nullptr);
        EXPECT_EQ(row.newDef->fileDesc, r.title);
        EXPECT_EQ(row.newDef->extHdrSw, r.extHeader);
        EXPECT_EQ(row.newDef->hugeFileSw != 0, r.huge);
    }
    wb.gvClientPrompt = savedClient;
    wb.gvTimekeeperPrompt = savedTkpr;
    EXPECT_TRUE(folderState(native("")) == before);
}

// ---------------------------------------------------------------- ledger

TEST(WBWriteOffNumbers, PackedNumbersSplitIntoStatementAndTimekeeper) {
    // For a negative number take n = -(packed + 1): the timekeeper is n % 1000 and the statement n
    // / 1000 - 1. So -4003 gives n = 4002, timekeeper 2 and statement 3, and -1000 gives n = 999,
    // timekeeper 999 and statement -1. Zero and positive numbers are the statement itself, with
    // timekeeper 0.
    const struct {
        int32_t packed, statement;
        int16_t timekeeper;
    } cases[] = {
        {-4003, 3, 2},
        {-1001, 0, 0},
        {-1000, -1, 999},
        {-2, -1, 1},
        {-1, -1, 0},
        {57, 57, 0},
        {0, 0, 0},
        {-2000, 0, 999},
        {-1000000, 998, 999},
        {-2147483647 - 1, 2147482, 647},
        {-999, -1, 998},
        {-1002, 0, 1},
    };
    // The smallest 32-bit value is among the cases because its plain negation does not fit the
    // type, whereas adding 1 first does: n = 2147483647 gives statement 2147482 and timekeeper
    // 647.
    for (const auto& c : cases) {
        // Both outputs start with a value that no case expects, so a result of 0 has to be written
        // and cannot be left over.
        int32_t s = 12345;
        int16_t t = 12345;
        splitWriteOffNumber(c.packed, &s, &t);
        EXPECT_EQ(s, c.statement) << c.packed;
        EXPECT_EQ(t, c.timekeeper) << c.packed;
    }
}

void ledger15(Parts& parts) {
    // The two dropped fields are the ones the reader has to fill: the payment link from
    // WIP_PYMT_SEQNO, and the timekeeper from the packed statement number.
    v15::dropField(parts, "PYMT_LINK");
    v15::dropField(parts, "APPLYTO_TKPR_NUM");
    v15::addField(parts, "WIP_PYMT_SEQNO", LONGVAL, 4);
}

// Only type W holds a packed number: -4003 splits into statement 3 and timekeeper 2 there, but
// stays -4003 for type P. The payment link is taken over from WIP_PYMT_SEQNO for each of the types
// tried, 17 for the first row and 9 for the P row.
TEST_F(WBConvTest, LedgerRecordsGetTheirPaymentLinkAndWriteOffsTheirTimekeeper) {
    auto oldDef = oldLayout(ledgerFileDef(), &ledger15);
    const struct {
        const char* type;
        int32_t stmt;
        int32_t wip;
        const char* newStmt;
        const char* tkpr;
    } cases[] = {
        {"W", -4003, 17, "3", "2"},
        {"W", -1000, 0, "-1", "999"},
        {"W", 57, 5, "57", "0"},
        // Other types keep the number as it was and no timekeeper.
        {"P", -4003, 9, "-4003", "0"},
        {"F", -2, 0, "-2", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.stmt));
        // A new pair of records for each case keeps values of the previous one from passing a
        // check.
        LedgerRecObj15 old(*oldDef);
        old.initializeRecord();
        put(old, "RECORD_TYPE", c.type);
        put(old, "APPLYTO_STMT_NUM", std::to_string(c.stmt));
        put(old, "WIP_PYMT_SEQNO", std::to_string(c.wip));
        CtRecObj neu(ledgerFileDef());
        ASSERT_TRUE(old.convert(&neu));
        EXPECT_EQ(text(neu, "APPLYTO_STMT_NUM"), c.newStmt);
        EXPECT_EQ(text(neu, "APPLYTO_TKPR_NUM"), c.tkpr);
        EXPECT_EQ(text(neu, "PYMT_LINK"), std::to_string(c.wip));
        EXPECT_EQ(text(neu, "RECORD_TYPE"), c.type);
    }
}

// ---------------------------------------------------------------- archive, funds

void archive15(Parts& parts) {
    // Version 15 has a single COST_PYMT_SEQNO where version 16 has a payment link and a WIP
    // number. The reader decides by type and source which of the two the old number goes to.
    v15::dropField(parts, "PYMT_LINK");
    v15::dropField(parts, "WIP_SEQNO");
    v15::addField(parts, "COST_PYMT_SEQNO", LONGVAL, 4);
}

TEST_F(WBConvTest, ArchiveRecordsGetPaymentLinksAndWipNumbersAfterTheFundsCounter) {
    auto oldDef = oldLayout(archFileDef(), &archive15);
    // Types C, F and P keep the old number as WIP number, and P also gets it as its link. For type
    // U the link is set for sources A and M, while D, W and M draw a new WIP number. Source X and
    // type Z get neither. An advance of C turns into L only in the U rows; P and Z keep C.
    const struct {
        const char* type;
        const char* source;
        const char* advance;
        int32_t c;
        const char* link;  // the new record's, "" when left as copied (0)
        const char* wip;
        const char* newAdvance;
    } cases[] = {
        {"C", "D", "C", 40, "0", "40", "C"},  {"F", "W", "", 41, "0", "41", ""},
        {"P", "A", "C", 42, "42", "42", "C"}, {"U", "D", "C", 43, "0", "121", "L"},
        {"U", "W", "E", 44, "0", "122", "E"}, {"U", "A", "C", 45, "45", "0", "L"},
        {"U", "M", "", 46, "46", "123", ""},  {"U", "X", "C", 47, "0", "0", "L"},
        {"Z", "D", "C", 48, "0", "0", "C"},
    };
    // One counter serves all the records. From 120, the U rows with sources D, W and M take 121,
    // 122 and 123, and the other rows leave it alone.
    int32_t counter = 120;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + c.source);
        // The reader works on the caller's counter and not on a copy, so the numbering continues
        // although each case makes a new reader. The counter has to outlive the readers.
        ArchRecObj15 old(*oldDef, counter);
        old.initializeRecord();
        put(old, "REC_TYPE", c.type);
        put(old, "SOURCE", c.source);
        put(old, "EXPENSE_ADVANCE", c.advance);
        put(old, "COST_PYMT_SEQNO", std::to_string(c.c));
        CtRecObj neu(archFileDef());
        ASSERT_TRUE(old.convert(&neu));
        EXPECT_EQ(text(neu, "PYMT_LINK"), c.link);
        EXPECT_EQ(text(neu, "WIP_SEQNO"), c.wip);
        EXPECT_EQ(text(neu, "EXPENSE_ADVANCE"), c.newAdvance);
    }
    // Five rows are of type U, but only three of them needed a new number.
    EXPECT_EQ(counter, 123);
}

// A counter of -1 must not simply be raised by one, which would hand out 0. Both -1 and 0 lead to
// 1 as the first number, and the counter is left at the number last given.
TEST_F(WBConvTest, ArchiveNumbersWithoutAFundsCounterStartAtOne) {
    auto oldDef = oldLayout(archFileDef(), &archive15);
    for (int32_t start : {-1, 0}) {
        int32_t counter = start;
        ArchRecObj15 old(*oldDef, counter);
        old.initializeRecord();
        put(old, "REC_TYPE", "U");
        put(old, "SOURCE", "D");
        CtRecObj neu(archFileDef());
        ASSERT_TRUE(old.convert(&neu));
        EXPECT_EQ(text(neu, "WIP_SEQNO"), "1") << start;
        EXPECT_EQ(counter, 1);
    }
}

TEST_F(WBConvTest, FundsApplicationCIsNowL) {
    FundFileDefObj& def = fundFileDef();
    // oldLayout initialises the same definition again, so staticFileInit has to bear being called
    // more than once.
    def.staticFileInit();
    // The edit is empty because the old layout has the same fields; only the meaning of one stored
    // value changes.
    auto oldDef = oldLayout(def, [](Parts&) {});
    // An L that is already there stays L, and other values, the empty one included, pass through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {{"C", "L"}, {"L", "L"}, {"P", "P"}, {"", ""}};
    for (const auto& [from, to] : cases) {
        FundRecObj15 old(*oldDef);
        old.initializeRecord();
        put(old, "FUND_APPLICATION", from);
        CtRecObj neu(def);
        ASSERT_TRUE(old.convert(&neu));
        EXPECT_EQ(text(neu, "FUND_APPLICATION"), to) << from;
    }
}

// ---------------------------------------------------------------- merchant

void merchant15(Parts& parts) {
    // With its encryption switch off, the old field takes and returns its bytes as they are,
    // without scrambling or unscrambling them.
    for (FldDefObj& f : parts.fields)
        if (f.name == "PAYFUSE_PWD") f.setEncryptedSw(false);
}

// The stored bytes of a field.
std::string storedBytes(CtRecObj& rec, const char* name, size_t n) {
    // Reads the record buffer at the field's offset and so bypasses the field's own conversion,
    // which would return the plain text of an encrypted field. The caller must not ask for more
    // bytes than the field has.
    const FldDefObj* f = rec.getFileDef()->searchFldName(name);
    return std::string(reinterpret_cast<const char*>(rec.buffer()) + f->offset, n);
}

TEST_F(WBConvTest, MerchantPasswordsKeepTheirScrambledForm) {
    auto oldDef = oldLayout(merchantFileDef(), &merchant15);
    // The test means something only if the two layouts differ in this switch, so both sides are
    // checked first.
    ASSERT_FALSE(oldDef->searchFldName("PAYFUSE_PWD")->encryptedSw());
    ASSERT_TRUE(merchantFileDef().searchFldName("PAYFUSE_PWD")->encryptedSw());
    // The lengths run from nothing over one character up to 16, which with a closing zero byte
    // fills the 17 bytes compared below.
    const std::string plains[] = {"", "k", "Pay-Fuse 2015", std::string(16, 'z')};
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain.size());
        MerchantRecObj15 old(*oldDef);
        old.initializeRecord();
        // Version 15 kept the scrambled bytes in a plain text field.
        put(old, "PAYFUSE_PWD", scrambleFieldText(plain.c_str(), plain.size()));
        CtRecObj neu(merchantFileDef());
        ASSERT_TRUE(old.convert(&neu));
        // The new field must hold exactly the bytes of the old one, with zeros behind them.
        // Scrambling them a second time would fail this check, and reading the field back would no
        // longer give the plain password.
        std::string expected = scrambleFieldText(plain.c_str(), plain.size());
        expected.resize(17, '\0');
        EXPECT_TRUE(storedBytes(neu, "PAYFUSE_PWD", 17) == expected);
        EXPECT_TRUE(text(neu, "PAYFUSE_PWD") == plain);
    }
}

// When the old field is encrypted already, the reader must add no step of its own: the stored
// bytes are carried over one for one.
TEST_F(WBConvTest, AMerchantLayoutThatAlreadyScramblesIsOnlyCopied) {
    auto oldDef = oldLayout(merchantFileDef(), [](Parts&) {});
    MerchantRecObj15 old(*oldDef);
    old.initializeRecord();
    put(old, "PAYFUSE_PWD", "Pay-Fuse 2015");
    // Taken from the old record before the conversion, after the encrypted field has scrambled the
    // plain text put into it.
    const std::string stored = storedBytes(old, "PAYFUSE_PWD", 17);
    CtRecObj neu(merchantFileDef());
    ASSERT_TRUE(old.convert(&neu));
    EXPECT_TRUE(storedBytes(neu, "PAYFUSE_PWD", 17) == stored);
}

}  // namespace

// ---------------------------------------------------------------- client

namespace {

// Adapts the old client fields to the current client ID type. Where the version-16 field of the
// same name is a CLIENTID, the old field takes that type and its length, so both records hold the
// ID in one format.
void client15(Parts& parts) {
    ClientFileDefObj& v16 = clientFileDef();
    v16.staticFileInit();
    for (FldDefObj& f : parts.fields) {
        // A field that version 16 no longer has is not found and keeps its old type and length.
        const FldDefObj* now = v16.searchFldName(f.name);
        if (now && now->type == CLIENTID) {
            f.type = CLIENTID;
            f.length = now->length;
        }
    }
}

// One entry of the contact maps. The first phone name, Work_Phone2, is the one expected in
// Phone1_Src once a contact person is taken over.
ContactSelector::RelPtyResult contact(const char* key, int16_t addrNo, int16_t emailNo) {
    ContactSelector::RelPtyResult r;
    r.rpKey = key;
    r.addrNo = addrNo;
    r.emailNo = emailNo;
    r.phoneFld = {"Work_Phone2", "Home_Phone", "Work_Fax", "Cellular_Phone"};
    return r;
}

}  // namespace

// Addr_No comes from the client's own entry, and a number of 0 or below becomes 4: client 11 keeps
// 2, while clients 12 and 13 get 4. The e-mail number comes from the contact person's entry, where
// 0 becomes 1 and 2 stays, so the 3 in client 12's own entry is not used.
TEST_F(WBConvTest, ClientRecordsTakeTheirContactsAndKeepTheOldAddressInTheAltFields) {
    std::unique_ptr<FileDefObj> base = v15::clientDef15(true, true);
    auto oldDef = oldLayout(*base, &client15);
    ConvRunState run;
    // The maps are keyed by the record's sequence number, not by client ID. Number 13 is left out
    // of the second map and 15 out of both, to cover the partly and wholly unmatched client.
    run.wbClientContacts = {{11, contact("ACME CORP", 2, 0)},
                            {12, contact("DOE JANE", 0, 3)},
                            {13, contact("ROE RICK", -1, -1)},
                            {14, contact("SECRET LTD", 1, 1)}};
    run.wbContactContacts = {
        {11, contact("JONES MARY", 3, 0)}, {12, contact("DOE JANE", 1, 2)}, {14, contact("SPADE SAM", 1, 2)}};
    // The key is in upper case while the record is given "acme-1"; the page must be found all the
    // same.
    run.clientWebPages = {{"ACME-1", "https://acme.example"}};
    const struct {
        uint32_t seq;
        const char* id;
        const char* phone;
        const char* ext;
        bool secure;
        const char* name;  // the new Name, and whether it is a lookup
        bool nameLookup;
        const char* addrNo;
        const char* contactName;
        bool contactLookup;
        const char* phone1Src;
        const char* emailNo;
        const char* workPhone;
        const char* webPage;
    } cases[] = {
        {11, "acme-1", "555-1234", "12", false, "ACME CORP", true, "2", "JONES MARY", true, "Work_Phone2",
         "1", "555-1234x12", "https://acme.example"},
        {12, "doe-1", "555-1234", "   ", false, "DOE JANE", true, "4", "DOE JANE", true, "Work_Phone2", "2",
         "555-1234", ""},
        // Only the client's own contact found: the contact person's fields stay as copied.
        {13, "roe-1", "", "", false, "ROE RICK", true, "4", "Rick's Aide", false, "Work_Phone", "1", "", ""},
        // A secured client keeps its texts, whatever the maps hold.
        {14, "secret-1", "555-6000", "", true, "Secret Ltd", false, "1", "Sam Spade", false, "Work_Phone",
         "1", "555-6000", ""},
        // Not in the maps at all.
        {15, "none-1", "555-0000", "9", false, "Nobody", false, "1", "", false, "Work_Phone", "1",
         "555-0000x9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq);
        ClientRecObj15 old(*oldDef, run);
        // No practice client file is open in this test, so the results come from the record and
        // the run state alone.
        EXPECT_EQ(old.kqCaseFile, nullptr);
        old.initializeRecord();
        // The number has to be set before the conversion, because it is the key into both contact
        // maps.
        old.setSequenceNo(c.seq);
        put(old, "Client_ID", c.id);
        // "old name" must disappear wherever a contact is found. The secured client and the one
        // missing from the maps get texts that have to survive.
        put(old, "Name", c.secure ? "Secret Ltd" : (c.seq == 15 ? "Nobody" : "old name"));
        put(old, "Contact", c.seq == 13 ? "Rick's Aide" : (c.secure ? "Sam Spade" : ""));
        put(old, "Addr1", "1 Main St");
        put(old, "City", "Springfield");
        put(old, "Zip", "62701");
        put(old, "Phone", c.phone);
        // An extension is appended to the phone after an "x", as in 555-1234x12. One made only of
        // blanks counts as none, so client 12 ends up with just 555-1234.
        put(old, "Phone_Ext", c.ext);
        put(old, "Fax_Phone", "555-9999");
        put(old, "Home_Phone", "555-8888");
        put(old, "Cellular_Phone", "555-7777");
        put(old, "Email_Address", "a@b.example");
        put(old, "Secure_Client", c.secure ? "Y" : "N");
        ClientRecObj neu;
        ASSERT_TRUE(old.convert(&neu));
        EXPECT_EQ(text(neu, "Name"), c.name);
        // The lookup state is checked only for clients found in the maps; the value in the last
        // row is not used.
        if (c.seq != 15) {
            // The cast to a reference throws if the field is of another class, so it also checks
            // the field's type.
            EXPECT_EQ(dynamic_cast<RelPtyFld&>(neu.fldRef("Name")).isLookup(), c.nameLookup);
        }
        EXPECT_EQ(text(neu, "Addr_No"), c.addrNo);
        EXPECT_EQ(text(neu, "Contact"), c.contactName);
        if (c.seq != 13 && c.seq != 15) {
            EXPECT_EQ(dynamic_cast<RelPtyFld&>(neu.fldRef("Contact")).isLookup(), c.contactLookup);
        }
        EXPECT_EQ(text(neu, "Phone1_Src"), c.phone1Src);
        EXPECT_EQ(text(neu, "Email_Addr_No"), c.emailNo);
        EXPECT_EQ(text(neu, "Alt_Work_Phone"), c.workPhone);
        EXPECT_EQ(text(neu, "Alt_Web_Page"), c.webPage);
        // The old address, phones and e-mail go to the Alt fields for every client of the table,
        // whether or not a contact was found and also when the client is secured.
        EXPECT_EQ(text(neu, "Alt_Addr1"), "1 Main St");
        EXPECT_EQ(text(neu, "Alt_City"), "Springfield");
        EXPECT_EQ(text(neu, "Alt_Zip"), "62701");
        EXPECT_EQ(text(neu, "Alt_Work_Fax"), "555-9999");
        EXPECT_EQ(text(neu, "Alt_Home_Phone"), "555-8888");
        EXPECT_EQ(text(neu, "Alt_Cellular_Phone"), "555-7777");
        EXPECT_EQ(text(neu, "Alt_Email_Address"), "a@b.example");
    }
}

TEST_F(WBConvTest, APracticeClientFileStillInTheVersion15LayoutIsLeftAlone) {
    // The installed switch is global, so it is saved here and put back for the tests that follow.
    const int32_t savedKQ = gv->gvKQInstalled;
    gv->gvKQInstalled = 1;
    v15::Written written;
    std::string why;
    ASSERT_TRUE(std::filesystem::create_directories(native("KQSYSTEM")));
    ASSERT_TRUE(v15::writeContactClients("KQSYSTEM\\KQCLIENT", "", true, false, written, &why)) << why;
    // The whole content is kept, so a change of a single byte would be noticed afterwards.
    const std::string before = testsupport::readNative(native("KQSYSTEM/KQCLIENT.dat"));
    {
        // The inner block destroys the reader and both records before the file is read again, so
        // anything written while closing would be caught too.
        std::unique_ptr<FileDefObj> base = v15::clientDef15(true, true);
        auto oldDef = oldLayout(*base, &client15);
        ConvRunState run;
        ClientRecObj15 old(*oldDef, run);
        // The practice system counts as installed and its client file exists, yet the reader does
        // not hold it open, because that file is still in the old layout.
        EXPECT_EQ(old.kqCaseFile, nullptr);
        old.initializeRecord();
        put(old, "Client_ID", "100");
        ClientRecObj neu;
        // The billing record itself must still convert without the practice file.
        EXPECT_TRUE(old.convert(&neu));
    }
    gv->gvKQInstalled = savedKQ;
    EXPECT_TRUE(testsupport::readNative(native("KQSYSTEM/KQCLIENT.dat")) == before);
}
