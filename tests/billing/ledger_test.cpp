// The billing ledger and its allocations: layout, the trust links written at
// each add, the dependants deleted with a ledger record, and the allocation
// checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/funds.h"
#include "billing/ledger.h"
#include "billing/stmtdetail.h"
#include "billing/trustlink.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "standin_client.h"

namespace {

using billingtest::StandInClient;

// The name must be a field of the record, because the pointer fldPtr returns is dereferenced
// unchecked. rows relies on fldPtr giving null for a field that is not there.
std::string text(CtRecObj& r, const char* name) { return r.fldPtr(name)->cvtToStr(); }
void put(CtRecObj& r, const char* name, const std::string& value) {
    r.fldPtr(name)->cvtFromStr(value.c_str());
}

// A file hanging off ledger records, keyed on index 1 by client id, (for the
// statement-detail allocations the WIP switch,) reference number and a
// number of its own. `refuses` makes its records invalid, so that only an
// always-valid file finds (and deletes) them.
class DependantDef : public FileDefObj {
public:
    DependantDef(const char* refField, bool wipSw) : refField_(refField), wipSw_(wipSw) {}
    // The order of the segments sets the order in which rows lists the records: client, then the
    // WIP switch if there is one, then reference number, then BANK. BANK comes last so that two
    // records with the same reference still have different keys.
    void addFieldsIndexes() override {
        std::vector<FldRow> fields = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13}};
        std::vector<SegRow> segs = {{"CLIENT_ID"}};
        // The switch goes in ahead of the reference number, so within a client the non-WIP records
        // of every reference come before the WIP ones.
        if (wipSw_) {
            fields.push_back({.name = "WIP_SW", .desc = "WIP Sw", .type = BOOLVAL});
            segs.push_back({"WIP_SW"});
        }
        fields.push_back({.name = refField_, .desc = "Reference", .type = LONGVAL});
        fields.push_back({.name = "BANK", .desc = "Bank", .type = SHORTVAL});
        fields.push_back({.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2});
        segs.push_back({refField_});
        segs.push_back({"BANK"});
        addFieldTable(*this, fields);
        std::vector<IdxRow> idx = {{.name = "MAIN", .segs = segs}};
        addIndexTable(*this, idx);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive the definition. The fixture
    // passes string literals.
    const char* refField_;
    bool wipSw_;
};

class DependantFile : public CtFileObj {
public:
    // The file owns its record through own_, and rec_ is just the base class's view of it. The
    // definition is held by pointer and must outlive the file.
    DependantFile(FileDefObj& def, const char* name, bool refuses) : refuses_(refuses) {
        def_ = &def;
        openFile(name, 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // own_ is destroyed before the base destructor runs, so rec_ is cleared here to keep the base
    // from seeing a pointer to a freed record.
    ~DependantFile() override { rec_ = nullptr; }
    bool isValidRecord() override { return !refuses_; }
    int setAlwaysValid(int on) override {
        alwaysValidSeen_ |= on != 0;
        return CtFileObj::setAlwaysValid(on);
    }
    bool alwaysValidSeen_ = false;

private:
    bool refuses_;
    std::unique_ptr<CtRecObj> own_;
};

// Every record of a file as "client/reference/bank amount", in index-1 order.
std::vector<std::string> rows(CtFileObj& f, const char* refField) {
    std::vector<std::string> out;
    // Without this the records of a file built with `refuses` would not be listed. The setting and
    // the choice of index 1 stay on the file after the return.
    f.setAlwaysValid(1);
    f.setIndex(1);
    for (bool more = f.stepRecord(CT_FIRST); more; more = f.stepRecord(CT_NEXT)) {
        std::string row = text(*f.rec(), "CLIENT_ID") + "/" + text(*f.rec(), refField);
        // A file without a BANK field gives rows of client and reference only.
        if (f.rec()->fldPtr("BANK")) row += "/" + text(*f.rec(), "BANK") + " " + text(*f.rec(), "AMOUNT");
        out.push_back(row);
    }
    return out;
}

class LedgerTest : public billingtest::BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        // The definitions are initialised before any opener can build a file on them.
        for (DependantDef* d : {&trustDef_, &detailDef_, &detailAllocDef_}) d->staticFileInit();
        // The openers capture this fixture, so they must not stay installed after it is gone;
        // TearDown replaces them with empty ones.
        setLedgerDependantOpeners(
            {.trustLinks =
                 [this](LedgerFileObj&, uint32_t) {
                     return std::make_unique<DependantFile>(trustDef_, "w9f9ledg", false);
                 },
             .stmtDetails =
                 [this](LedgerFileObj&, uint32_t) {
                     // Statement details refuse their own records, so a ledger delete removes them
                     // only if it first turns always-valid on.
                     auto f = std::make_unique<DependantFile>(detailDef_, "w9stmtdt", true);
                     // A plain pointer to a file that the caller owns. It may dangle once the
                     // caller is done with it, so the tests only compare it with null to learn
                     // whether the opener ran.
                     details_ = f.get();
                     return f;
                 },
             .stmtDetailAllocs =
                 [this](LedgerFileObj&, uint32_t) {
                     auto f = std::make_unique<DependantFile>(detailAllocDef_, "w9stdtal", true);
                     detailAllocs_ = f.get();
                     return f;
                 }});
        client_ = std::make_unique<StandInClient>();
        ASSERT_TRUE(client_->add("1001.01"));
        ASSERT_TRUE(client_->add("1002.01"));
    }
    void TearDown() override {
        // The client file goes first, while the folder set up by the base fixture is still there.
        client_.reset();
        setLedgerDependantOpeners({});
        BillingFolderTest::TearDown();
    }
    // Adds a statement of the client, made current in the client file as the
    // billing screens have it, with the given bank amounts.
    void addLedger(LedgerFileObj& l, const char* client, std::vector<std::pair<int, double>> banks = {}) {
        // A failed ASSERT returns from this helper only, not from the test that called it, so the
        // test would carry on without its entry.
        ASSERT_TRUE(client_->searchMain(client));
        // The same record object serves each add, so it is reset before filling; otherwise bank
        // amounts of the entry before could turn up as links of this one.
        l.rec()->initializeRecord();
        put(*l.rec(), "CLIENT_ID", client);
        put(*l.rec(), "DATE", "03/01/2024");
        for (auto [bank, amount] : banks) l.ledgerRec()->setTrustAmount(bank, amount);
        ASSERT_TRUE(l.addRecordOrFail());
    }

    DependantDef trustDef_{"REFERENCE_NUMBER", false};
    DependantDef detailDef_{"LEDGER_REF_NUM", false};
    // The only one of the three with the WIP switch in its key, since a payment and a ledger
    // record can carry the same reference number.
    DependantDef detailAllocDef_{"MAIN_REF_NUM", true};
    DependantFile* details_ = nullptr;
    DependantFile* detailAllocs_ = nullptr;
    std::unique_ptr<StandInClient> client_;
};

// Adds three entries whose field values are chosen so that the indexes give different orders,
// walks the ledger and its allocations through each index, then reopens both files by name alone
// to compare the stored layout with the program's.
TEST_F(LedgerTest, EntriesAreNumberedPerClientFoundThroughEveryIndexAndTheStoredLayoutIsTheProgramOne) {
    EXPECT_EQ(ledgerFileDef().fileDesc, "Ledger");
    EXPECT_EQ(ledgerAllocFileDef().fileDesc, "Ledger Allocation");
    EXPECT_TRUE(ledgerFileDef().extHdrSw);
    EXPECT_FALSE(ledgerAllocFileDef().extHdrSw);
    {
        LedgerFileObj l(client_.get(), 0);
        ASSERT_TRUE(l.isOpen());
        EXPECT_EQ(l.fileDef()->fieldCount(), 71);
        l.rec()->initializeRecord();
        EXPECT_EQ(text(*l.rec(), "RECORD_TYPE"), "S");
        EXPECT_EQ(text(*l.rec(), "STATEMENT_TYPE"), " ");
        EXPECT_EQ(text(*l.rec(), "PAYMENT_TYPE"), " ");
        const struct {
            const char* client;
            const char* type;
            const char* stmt;
            const char* stmtId;
            const char* date;
            const char* fundSw;
            const char* link;
        } adds[] = {{"1001.01", "S", "7", "30", "03/02/2024", "Y", "9"},
                    {"1002.01", "P", "5", "10", "01/02/2024", "N", "0"},
                    {"1001.01", "P", "6", "20", "02/02/2024", "Y", "4"}};
        for (const auto& a : adds) {
            ASSERT_TRUE(client_->searchMain(a.client));
            l.rec()->initializeRecord();
            put(*l.rec(), "CLIENT_ID", a.client);
            put(*l.rec(), "RECORD_TYPE", a.type);
            put(*l.rec(), "STATEMENT_NUMBER", a.stmt);
            put(*l.rec(), "STATEMENT_ID", a.stmtId);
            put(*l.rec(), "DATE", a.date);
            put(*l.rec(), "FUND_SW", a.fundSw);
            put(*l.rec(), "PYMT_LINK", a.link);
            ASSERT_TRUE(l.addRecordOrFail());
        }
        ASSERT_TRUE(client_->searchMain("1001.01"));
        // The client record holds the last number given out. Two adds for 1001.01 leave it at 2,
        // and the add for 1002.01 between them does not move it.
        EXPECT_EQ(text(*client_->rec(), "Ledg_Reference_Num"), "2");
        // Walks the whole file and leaves it on the chosen index with its current record moved, so
        // later steps must position the ledger again.
        auto order = [&](int index) {
            std::vector<std::string> seen;
            l.setIndex(index);
            for (bool more = l.stepRecord(CT_FIRST); more; more = l.stepRecord(CT_NEXT))
                seen.push_back(text(*l.rec(), "CLIENT_ID") + "/" + text(*l.rec(), "REFERENCE_NUMBER"));
            return seen;
        };
        using V = std::vector<std::string>;
        EXPECT_EQ(order(1), (V{"1001.01/1", "1001.01/2", "1002.01/1"}));
        EXPECT_EQ(order(2), (V{"1001.01/2", "1001.01/1", "1002.01/1"}));
        EXPECT_EQ(order(3), (V{"1002.01/1", "1001.01/2", "1001.01/1"}));
        EXPECT_EQ(order(4), (V{"1001.01/2", "1001.01/1", "1002.01/1"}));
        EXPECT_EQ(order(5), (V{"1002.01/1", "1001.01/2", "1001.01/1"}));
        EXPECT_EQ(order(6), (V{"1002.01/1", "1001.01/2", "1001.01/1"}));

        // The client walk follows the client file's current record, so that is set first. The last
        // call of order left index 6 selected, where entry 2 comes before 1, yet this walk must
        // give 1 and then 2.
        ASSERT_TRUE(client_->searchMain("1001.01"));
        std::vector<std::string> mine;
        for (bool more = l.stepByClient(CT_FIRST); more; more = l.stepByClient(CT_NEXT))
            mine.push_back(text(*l.rec(), "REFERENCE_NUMBER"));
        EXPECT_EQ(mine, (V{"1", "2"}));

        // Allocations: found by ledger record, payment, and client and type.
        LedgerAllocFileObj a(&l, 0);
        const struct {
            const char* ref;
            const char* wip;
            const char* type;
            const char* applyTo;
            // Added out of order on purpose, so that no expected order below is simply the order
            // of adding.
            const char* recType;
        } allocs[] = {{"2", "N", "P", "5", "1"}, {"1", "N", "C", "7", "1003"}, {"1", "Y", "P", "3", "1"}};
        for (const auto& x : allocs) {
            a.rec()->initializeRecord();
            put(*a.rec(), "CLIENT_ID", "1001.01");
            put(*a.rec(), "MAIN_REF_NUM", x.ref);
            put(*a.rec(), "WIP_SW", x.wip);
            put(*a.rec(), "ALLOC_TYPE", x.type);
            put(*a.rec(), "APPLYTO_SEQNO", x.applyTo);
            put(*a.rec(), "RECORD_TYPE", x.recType);
            put(*a.rec(), "DATE", "03/01/2024");
            ASSERT_TRUE(a.addRecordPF());
        }
        auto allocOrder = [&](int index) {
            std::vector<std::string> seen;
            a.setIndex(index);
            for (bool more = a.stepRecord(CT_FIRST); more; more = a.stepRecord(CT_NEXT))
                seen.push_back(text(*a.rec(), "MAIN_REF_NUM") + text(*a.rec(), "WIP_SW"));
            return seen;
        };
        // The WIP switch ranks above the reference number: 1Y comes after 2N although its number
        // is lower.
        EXPECT_EQ(allocOrder(1), (V{"1N", "2N", "1Y"}));
        // This order agrees with the apply-to numbers 3, 5 and 7.
        EXPECT_EQ(allocOrder(2), (V{"1Y", "2N", "1N"}));
        // Type C comes before the two of type P, and of those the non-WIP one is first.
        EXPECT_EQ(allocOrder(3), (V{"1N", "2N", "1Y"}));
        // By ledger record: only the non-WIP allocations of that record.
        l.setIndex(1);
        // stepByLedger works from the ledger's current record, here 1001.01/1. Allocation 2N has
        // another number and 1Y is WIP, which leaves 1N with its type C.
        ASSERT_TRUE(l.stepRecord(CT_FIRST));
        std::vector<std::string> ofFirst;
        for (bool more = a.stepByLedger(CT_FIRST); more; more = a.stepByLedger(CT_NEXT))
            ofFirst.push_back(text(*a.rec(), "ALLOC_TYPE"));
        EXPECT_EQ(ofFirst, (V{"C"}));
    }
    // The block above has closed both files. The map is emptied so that the layouts compared below
    // are not definitions left in it from earlier.
    genericFileDefMap().clearAll();
    {
        GenericCtFileObj stored("w9ledger", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->compareToNew(ledgerFileDef()), DEF_UNCHANGED);
    }
    {
        GenericCtFileObj stored("w9ldgal", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        EXPECT_EQ(stored.fileDef()->compareToNew(ledgerAllocFileDef()), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Through the dependant files' own classes: an add writes trust links that
// the ledger trust file finds by entry, and a delete takes the entry's trust
// links, statement details and their allocations, and its allocations, with
// it, leaving those of the client's other entry.
TEST_F(LedgerTest, AnEntrysOwnTrustLinksDetailsAndAllocationsGoWithIt) {
    setLedgerDependantOpeners({});
    LedgerFileObj l(client_.get(), 0);
    addLedger(l, "1001.01", {{3, 125.00}, {99, 7.5}});
    addLedger(l, "1001.01", {{3, 40.00}});
    LedgerTrustFileObj links(&l, 0);
    StmtDetailFileObj details(&l, 0);
    StmtDetailAllocFileObj detailAllocs(&l, 0);
    LedgerAllocFileObj allocs(&l, 0);
    for (int32_t ref : {1, 2}) {
        SCOPED_TRACE(ref);
        // Two details for each entry, told apart by record type, so the delete has to take more
        // than one and must leave both of the other entry's.
        for (int16_t type : {5, 1003}) {
            details.rec()->initializeRecord();
            put(*details.rec(), "CLIENT_ID", "1001.01");
            put(*details.rec(), "LEDGER_REF_NUM", std::to_string(ref));
            put(*details.rec(), "RECORD_TYPE", std::to_string(type));
            ASSERT_TRUE(details.addRecordPF());
        }
        // The casts give the braced list one element type, which the range-for needs. One loop
        // serves both files because the fields set here have the same names in each.
        for (CtFileObj* f : {static_cast<CtFileObj*>(&detailAllocs), static_cast<CtFileObj*>(&allocs)}) {
            f->rec()->initializeRecord();
            put(*f->rec(), "CLIENT_ID", "1001.01");
            put(*f->rec(), "MAIN_REF_NUM", std::to_string(ref));
            put(*f->rec(), "WIP_SW", "N");
            put(*f->rec(), "ALLOC_TYPE", "P");
            put(*f->rec(), "RECORD_TYPE", "1");
            put(*f->rec(), "DATE", "03/01/2024");
            ASSERT_TRUE(f->addRecordPF());
        }
    }
    using V = std::vector<std::string>;
    // The first entry current: its links, by bank.
    l.setIndex(1);
    // Both the links walk and the delete further down act on this current entry, number 1. Walking
    // the links does not move the ledger.
    ASSERT_TRUE(l.stepRecord(CT_FIRST));
    V ofFirst;
    for (bool more = links.stepByLedger(CT_FIRST); more; more = links.stepByLedger(CT_NEXT))
        ofFirst.push_back(text(*links.rec(), "BANK") + " " + text(*links.rec(), "AMOUNT"));
    EXPECT_EQ(ofFirst, (V{"3 125.00", "99 7.50"}));

    ASSERT_TRUE(l.deleteRecord());
    // Reads with always-valid on, so that a record left behind would show up even if its file held
    // it to be invalid.
    const auto refs = [](CtFileObj& f, const char* refField) {
        V seen;
        f.setAlwaysValid(1);
        f.setIndex(1);
        for (bool more = f.stepRecord(CT_FIRST); more; more = f.stepRecord(CT_NEXT))
            seen.push_back(text(*f.rec(), refField));
        return seen;
    };
    EXPECT_EQ(refs(links, "REFERENCE_NUMBER"), (V{"2"}));
    // Two details per entry were added, so entry 2 keeps both of its own.
    EXPECT_EQ(refs(details, "LEDGER_REF_NUM"), (V{"2", "2"}));
    EXPECT_EQ(refs(detailAllocs, "MAIN_REF_NUM"), (V{"2"}));
    EXPECT_EQ(refs(allocs, "MAIN_REF_NUM"), (V{"2"}));
    EXPECT_EQ(refs(l, "REFERENCE_NUMBER"), (V{"2"}));
    EXPECT_TRUE(handler_.reports.empty());
}

// All four cases add to the same client and file, so the reference numbers run on from 1 to 4 and
// the expected links depend on the order of the cases.
TEST_F(LedgerTest, EachBankAmountOfAnAddedEntryBecomesOneTrustLink) {
    struct Case {
        std::vector<std::pair<int, double>> banks;
        std::vector<std::string> links;  // client/reference/bank amount
    } cases[] = {
        {{{3, 125.00}}, {"1001.01/1/3 125.00"}},
        {{{3, 0.000001}}, {}},
        {{{99, 7.5}}, {"1001.01/3/99 7.50"}},
        {{{0, 1.004}, {42, -2.00}}, {"1001.01/4/0 1.00", "1001.01/4/42 -2.00"}},
    };
    LedgerFileObj l(client_.get(), 0);
    for (Case& c : cases) {
        SCOPED_TRACE(c.links.empty() ? std::string("none") : c.links[0]);
        addLedger(l, "1001.01", c.banks);
        DependantFile links(trustDef_, "w9f9ledg", false);
        std::vector<std::string> mine;
        // The ledger record still holds the entry just added, so its number picks out this case's
        // links. The slash at the end of the prefix keeps entry 1 from matching an entry 10.
        for (const std::string& row : rows(links, "REFERENCE_NUMBER"))
            if (row.rfind("1001.01/" + text(*l.rec(), "REFERENCE_NUMBER") + "/", 0) == 0) mine.push_back(row);
        EXPECT_EQ(mine, c.links);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Fills the dependant files for two clients and two references each, deletes 1001.01/1, and checks
// that records sharing only the client or only the number remain. A second delete repeats this
// with the dependant delete switched off.
TEST_F(LedgerTest, DeletingAnEntryDeletesItsLinksAllocationsAndStatementDetailsOnly) {
    LedgerFileObj l(client_.get(), 0);
    addLedger(l, "1001.01", {{3, 10.0}, {5, 20.0}});
    addLedger(l, "1001.01", {{3, 30.0}});
    addLedger(l, "1002.01", {{3, 40.0}});
    {
        // These files live in a block of their own, so they are closed before the delete opens the
        // same names through the openers.
        DependantFile details(detailDef_, "w9stmtdt", true);
        DependantFile detailAllocs(detailAllocDef_, "w9stdtal", true);
        LedgerAllocFileObj allocs(&l, 0);
        for (const char* client : {"1001.01", "1002.01"}) {
            // Two clients, two references and two numbers make eight records in each file. Client
            // 1002.01 has no ledger entry 2, so its records under that number must stay untouched
            // as well.
            for (const char* ref : {"1", "2"}) {
                for (const char* n : {"1", "2"}) {
                    CtRecObj& d = *details.rec();
                    d.initializeRecord();
                    put(d, "CLIENT_ID", client);
                    put(d, "LEDGER_REF_NUM", ref);
                    put(d, "BANK", n);
                    ASSERT_TRUE(details.addRecordPF());
                    CtRecObj& da = *detailAllocs.rec();
                    da.initializeRecord();
                    put(da, "CLIENT_ID", client);
                    put(da, "MAIN_REF_NUM", ref);
                    put(da, "BANK", n);
                    ASSERT_TRUE(detailAllocs.addRecordPF());
                    CtRecObj& a = *allocs.rec();
                    a.initializeRecord();
                    put(a, "CLIENT_ID", client);
                    put(a, "MAIN_REF_NUM", ref);
                    put(a, "RECORD_TYPE", n);
                    put(a, "DATE", "03/01/2024");
                    ASSERT_TRUE(allocs.addRecordPF());
                }
            }
            // A WIP allocation of the same number belongs to a payment, not to the ledger record.
            CtRecObj& a = *allocs.rec();
            a.initializeRecord();
            put(a, "CLIENT_ID", client);
            put(a, "MAIN_REF_NUM", "1");
            put(a, "WIP_SW", "Y");
            put(a, "DATE", "03/01/2024");
            ASSERT_TRUE(allocs.addRecordPF());
        }
    }
    l.setIndex(1);
    ASSERT_TRUE(l.stepRecord(CT_FIRST));
    // Makes sure the delete hits the entry that the expected lists below are built on.
    ASSERT_EQ(text(*l.rec(), "REFERENCE_NUMBER"), "1");
    ASSERT_TRUE(l.deleteRecord());
    // Not null means that the delete, or an add before it, asked the opener for the file.
    ASSERT_NE(details_, nullptr);
    ASSERT_NE(detailAllocs_, nullptr);

    using V = std::vector<std::string>;
    DependantFile links(trustDef_, "w9f9ledg", false);
    // Entry 1001.01/1 had links for banks 3 and 5, and both are gone. The amounts 30.00 and 40.00
    // identify the entries that the remaining links belong to.
    EXPECT_EQ(rows(links, "REFERENCE_NUMBER"), (V{"1001.01/2/3 30.00", "1002.01/1/3 40.00"}));
    DependantFile details(detailDef_, "w9stmtdt", true);
    EXPECT_EQ(rows(details, "LEDGER_REF_NUM"),
              (V{"1001.01/2/1 0.00", "1001.01/2/2 0.00", "1002.01/1/1 0.00", "1002.01/1/2 0.00",
                 "1002.01/2/1 0.00", "1002.01/2/2 0.00"}));
    DependantFile detailAllocs(detailAllocDef_, "w9stdtal", true);
    // Eight were added and the two of 1001.01/1 deleted.
    EXPECT_EQ(rows(detailAllocs, "MAIN_REF_NUM").size(), 6u);
    LedgerAllocFileObj allocs(&l, 0);
    allocs.setIndex(1);
    V left;
    for (bool more = allocs.stepRecord(CT_FIRST); more; more = allocs.stepRecord(CT_NEXT))
        left.push_back(text(*allocs.rec(), "CLIENT_ID") + "/" + text(*allocs.rec(), "MAIN_REF_NUM") +
                       text(*allocs.rec(), "WIP_SW"));
    // Ten allocations were added, eight non-WIP and two WIP, and two went with the entry.
    // 1001.01/1Y survives although it shares client and number with the deleted entry.
    EXPECT_EQ(left, (V{"1001.01/2N", "1001.01/2N", "1001.01/1Y", "1002.01/1N", "1002.01/1N", "1002.01/2N",
                       "1002.01/2N", "1002.01/1Y"}));
    EXPECT_EQ(l.recordCount(), 2);
    EXPECT_TRUE(handler_.reports.empty());

    // With the dependant delete off only the trust links go with the entry.
    l.setDependantDelete(false);
    // Cleared so that a value found here after the next delete could only come from the opener
    // being called again.
    details_ = nullptr;
    l.setIndex(1);
    // The first record is now 1001.01/2, since entry 1 is already gone.
    ASSERT_TRUE(l.stepRecord(CT_FIRST));
    ASSERT_TRUE(l.deleteRecord());
    EXPECT_EQ(details_, nullptr);
    // Still six, including the two of the entry just deleted.
    EXPECT_EQ(rows(details, "LEDGER_REF_NUM").size(), 6u);
    EXPECT_EQ(rows(links, "REFERENCE_NUMBER"), (V{"1002.01/1/3 40.00"}));
}

// A ledger record not yet filled in counts as locked, in lock mode 2, exactly
// while its client record is; a filled one follows its own client's lock.
TEST_F(LedgerTest, ALedgerRecordNotYetFilledInFollowsItsClientsLockInMode2) {
    // The ledger file is given the client file itself, so it sees a lock taken through client_
    // without one being taken on the ledger.
    LedgerFileObj l(client_.get(), 0);
    ASSERT_TRUE(client_->searchMain("1001.01"));
    // After this the record has no client id, so the client file's current record decides.
    l.rec()->initializeRecord();
    EXPECT_FALSE(l.isRecordLocked(2));
    ASSERT_TRUE(client_->lockRecord(0));
    EXPECT_TRUE(l.isRecordLocked(2));
    EXPECT_FALSE(l.isRecordLocked(1));  // only mode 2 takes the empty record
    put(*l.rec(), "CLIENT_ID", "1002.01");
    EXPECT_FALSE(l.isRecordLocked(2));  // another client's record
    put(*l.rec(), "CLIENT_ID", "1001.01");
    EXPECT_TRUE(l.isRecordLocked(2));
    client_->unlockRecord();
    // Emptied again after the unlock, to show that the empty record follows the lock in both
    // directions.
    l.rec()->initializeRecord();
    EXPECT_FALSE(l.isRecordLocked(2));
}

// Checks single fields first, by code and by message, then whole records, where the error list
// must name exactly the fields at fault.
TEST_F(LedgerTest, AllocationChecksRefuseWithTheirCodes) {
    LedgerFileObj l(client_.get(), 0);
    LedgerAllocFileObj a(&l, 0);
    struct Case {
        const char* field;
        const char* value;
        int code;
    } cases[] = {
        {"ALLOC_TYPE", "C", 0},     {"ALLOC_TYPE", "P", 0},     {"ALLOC_TYPE", "W", 0},
        {"ALLOC_TYPE", "X", 7},     {"ALLOC_TYPE", "", 7},      {"RECORD_TYPE", "1", 0},
        {"RECORD_TYPE", "1003", 0}, {"RECORD_TYPE", "1013", 0}, {"RECORD_TYPE", "1023", 0},
        {"RECORD_TYPE", "1026", 0}, {"RECORD_TYPE", "1002", 5}, {"RECORD_TYPE", "1027", 5},
        {"RECORD_TYPE", "1022", 5}, {"APPLYTO_SEQNO", "-1", 0}, {"APPLYTO_SEQNO", "1", 0},
        {"APPLYTO_SEQNO", "0", 5},  {"APPLYTO_SEQNO", "-2", 5},
    };
    for (const Case& c : cases) {
        // Without a field object the message is the whole sentence; with one,
        // the short upper-case tag that fits beside the field.
        for (const bool withField : {false, true}) {
            SCOPED_TRACE(std::string(c.field) + "=" + c.value + (withField ? " with its field" : ""));
            BaseFld* fld = withField ? a.rec()->fldPtr(c.field) : nullptr;
            // If the field were not found, the second pass would silently repeat the first one.
            ASSERT_EQ(fld != nullptr, withField);
            std::string message;
            int code = 0;
            EXPECT_EQ(a.rec()->validateFld(c.field, c.value, message, code, fld), c.code == 0);
            // For an accepted value only the return value is checked, not the code or the message.
            if (!c.code) continue;
            EXPECT_EQ(code, c.code);
            if (withField)
                EXPECT_EQ(message, c.code == 5 ? "OUT OF RANGE" : "NOT IN LIST");
            else
                EXPECT_EQ(message, c.code == 5 ? "Out of range." : "Not found in the list of valid options.");
        }
    }
    struct RecCase {
        const char* wip;
        const char* type;
        const char* date;
        std::vector<std::string> errorFields;
    } recs[] = {
        {"Y", "C", "03/01/2024", {"ALLOC_TYPE"}},
        {"Y", "P", "03/01/2024", {}},
        {"N", "C", "03/01/2024", {}},
        {"N", "C", "", {"DATE"}},
    };
    for (const RecCase& r : recs) {
        SCOPED_TRACE(std::string(r.wip) + r.type + r.date);
        a.rec()->initializeRecord();
        put(*a.rec(), "WIP_SW", r.wip);
        put(*a.rec(), "ALLOC_TYPE", r.type);
        put(*a.rec(), "DATE", r.date);
        ErrListObj errors;
        EXPECT_EQ(a.rec()->validateRec(errors), r.errorFields.empty());
        // Compares the whole list, so an extra error fails the test just as a missing one does.
        EXPECT_EQ(errors.fldNames, r.errorFields);
        if (!r.errorFields.empty() && r.errorFields[0] == "ALLOC_TYPE") {
            EXPECT_EQ(errors.messages[0], "Alloc type is not a pymt.");
        }
    }
}

TEST_F(LedgerTest, WithoutAClientFileAnAddIsRefusedAndAddOrFailReportsIt) {
    LedgerFileObj l(nullptr, 0);
    l.rec()->initializeRecord();
    put(*l.rec(), "CLIENT_ID", "1001.01");
    // The plain add fails quietly, leaving it to the caller to tell the user; the same refusal
    // through addRecordOrFail leaves one report.
    EXPECT_FALSE(l.addRecordPF());
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_FALSE(l.addRecordOrFail());
    // An ASSERT, because the next lines read element 0.
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1340);
    EXPECT_NE(handler_.reports[0].message.find("Unable to lock Client Record"), std::string::npos);
    // Neither attempt left a record behind.
    EXPECT_EQ(l.recordCount(), 0);
    EXPECT_FALSE(l.stepByClient(CT_FIRST));
}

TEST_F(LedgerTest, BadClientIdsAreMarkedAndReportedByBothFiles) {
    LedgerFileObj l(client_.get(), 0);
    LedgerAllocFileObj a(&l, 0);
    // The client id format is process-wide state. It is saved here and put back at the end, so
    // that later tests are not run under these settings. Everything between is an EXPECT, since a
    // failed ASSERT would return before the settings were restored.
    const char savedLetter = ClientIdFld::formatLetter();
    const int32_t savedDecimals = ClientIdFld::formatDecimals();
    ClientIdFld::setStaticVars('N', 2);
    const char savedKeyType = globalsWB().gvKeyType;
    const int32_t savedMatterLength = globalsWB().gvMatterLength;
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 2;
    struct Case {
        ClientBadDataFileObj* file;
        const char* line;
    } cases[] = {
        {&l, "Client Ledger File: Invalid Record has been deleted.  Client ID =        1001.1\n"},
        {&a, "Ledger Alloc File: Invalid Record has been deleted.  Client ID =        1001.1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The first argument selects the step: 1 answers 1 here, 2 judges the current record and
        // answers 1 for a bad id, and 3 writes the report line to the stream.
        EXPECT_EQ(c.file->delBadData(1, 0), 1);
        c.file->rec()->initializeRecord();
        static_cast<ClientIdFld&>(c.file->rec()->fldRef("CLIENT_ID")).setStr("1001.01");
        EXPECT_EQ(c.file->delBadData(2, 0), 0);
        // With two decimals set, 1001.01 is a good id and 1001.1, with a single digit after the
        // point, is a bad one.
        static_cast<ClientIdFld&>(c.file->rec()->fldRef("CLIENT_ID")).setStr("  1001.1");
        EXPECT_EQ(c.file->delBadData(2, 0), 1);
        std::ostringstream out;
        EXPECT_EQ(c.file->delBadData(3, out), 0);
        // The id is set with two leading spaces but reported right-aligned in 13 places: seven
        // spaces and the six characters of 1001.1, after the space that follows the equals sign.
        EXPECT_EQ(out.str(), c.line);
    }
    globalsWB().gvKeyType = savedKeyType;
    globalsWB().gvMatterLength = savedMatterLength;
    ClientIdFld::setStaticVars(savedLetter, savedDecimals);
}

}  // namespace
