// The statement detail and allocation files: layouts, records through each
// index and by ledger record, the field and record checks, the lock test's
// routes and the bad-record report line.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "billing/stmtdetail.h"
#include "billing_fixtures.h"
#include "records/errlist.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "runtime/globals.h"
#include "billing/ledger.h"
#include "standin_client.h"

namespace {

using namespace billingtest;

// A payment file whose lock test answers what it is told.
class FakePayment : public CtFileObj {
public:
    // The mode argument is ignored and no file is opened, so a test sets the answer through the
    // flag alone.
    bool isRecordLocked(int) override { return locked; }
    bool locked = false;
};

// Copies the value's raw bytes into the field, past the text conversion. T must have the stored
// size of the field: int16_t for the 2-byte RECORD_TYPE, int32_t for a reference number, double
// for an amount. A plain int put into RECORD_TYPE would run over into the field behind it. memcpy
// is used because fields lie at odd offsets, such as 23.
template <class T>
void put(CtRecObj& r, const char* name, T v) {
    std::memcpy(r.fldRef(name).getBufPtr(), &v, sizeof v);
}

// The reverse of put, with the same rule on sizes. T appears only as the result, so the caller has
// to name it.
template <class T>
T get(CtRecObj& r, const char* name) {
    T v;
    std::memcpy(&v, r.fldRef(name).getBufPtr(), sizeof v);
    return v;
}

// Gives the tests two clients, 1.00 and 2.00, and a ledger on top of the client file. The
// process-wide settings the tests change are saved first and restored at the end, so that no other
// test sees them.
class StmtDetailTest : public BillingFolderTest {
protected:
    void SetUp() override {
        BillingFolderTest::SetUp();
        savedWB_ = globalsWB();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        // Set before the first id is converted: the ids here are written with two decimals, and
        // the conversion works from these static settings.
        ClientIdFld::setStaticVars('N', 2);
        client_ = std::make_unique<StandInClient>();
        // The ledger is given a bare pointer to the client file, so the client file must be opened
        // first and closed last.
        ledger_ = std::make_unique<LedgerFileObj>(client_.get(), 0);
        for (const char* id : {"1.00", "2.00"}) ASSERT_TRUE(client_->add(id, "Client"));
        // Leaves no client current from the loop; a test that needs one searches for it.
        client_->clearRecord();
    }
    void TearDown() override {
        // The ledger goes before the client file it points to, and the settings are restored once
        // both are closed.
        ledger_.reset();
        client_.reset();
        globalsWB() = savedWB_;
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        BillingFolderTest::TearDown();
    }
    // Adds a detail with the fields the tests look at; the remaining ones keep their initialized
    // values. A failed ASSERT leaves this helper but not the calling test, which goes on and fails
    // at its own checks.
    void addDetail(StmtDetailFileObj& f, const char* client, int32_t ref, int16_t type, double amount) {
        CtRecObj& r = *f.rec();
        r.initializeRecord();
        r.fldRef("CLIENT_ID").cvtFromStr(client);
        put(r, "LEDGER_REF_NUM", ref);
        put(r, "RECORD_TYPE", type);
        put(r, "AMOUNT", amount);
        ASSERT_TRUE(f.addRecordPF());
    }
    // Adds an allocation the same way. AMOUNT is not set, and the designator and rule text are the
    // same for all records.
    void addAlloc(StmtDetailAllocFileObj& f, const char* client, int32_t ref, bool wip, char allocType,
                  int16_t type, int32_t applyTo, int32_t date) {
        CtRecObj& r = *f.rec();
        r.initializeRecord();
        r.fldRef("CLIENT_ID").cvtFromStr(client);
        put(r, "MAIN_REF_NUM", ref);
        put<uint8_t>(r, "WIP_SW", wip ? 1 : 0);
        put(r, "ALLOC_TYPE", allocType);
        put(r, "RECORD_TYPE", type);
        put(r, "APPLYTO_SEQNO", applyTo);
        put(r, "DATE", date);
        put(r, "DESIGNATOR", 'P');
        // Goes through the text conversion and not through put, because the layout test fixes no
        // offset or length for this field.
        r.fldRef("_RULE_INFO").cvtFromStr("rule 5");
        ASSERT_TRUE(f.addRecordPF());
    }

    GlobalVarsWB savedWB_;
    char savedLetter_ = 0;
    int32_t savedDecimals_ = 0;
    std::unique_ptr<StandInClient> client_;
    std::unique_ptr<LedgerFileObj> ledger_;
};

}  // namespace

// Pins the stored layout of both files. Fields follow one another without gaps from offset 10, and
// the fixed length is where the last fixed field ends: 61 + 8 = 69 for the detail, 51 + 8 = 59 for
// the allocation. A changed width therefore shows in all the offsets behind it.
TEST(StmtDetailLayout, FixedPartsFieldsAndIndexes) {
    struct Field {
        const char* name;
        // An offset or length of -1 is not compared, as for _RULE_INFO.
        int32_t offset;
        int32_t length;
    };
    struct File {
        FileDefObj& def;
        const char* title;
        int32_t fixed;
        std::vector<Field> fields;
        // One entry per index, true where equal keys are allowed: the detail file has one unique
        // index, the allocation file three that take duplicates.
        std::vector<bool> duplicates;
    };
    const File files[] = {
        {stmtDetailFileDef(),
         "Statement Detail",
         69,
         {{"CLIENT_ID", 10, 13},
          {"LEDGER_REF_NUM", 23, 4},
          {"RECORD_TYPE", 27, 2},
          {"AMOUNT", 29, 8},
          {"AMOUNT_DUE", 37, 8},
          {"BILLED_HOURS", 45, 8},
          {"WORKED_HOURS", 53, 8},
          {"WORKED_VALUE", 61, 8}},
         {false}},
        {stmtDetailAllocFileDef(),
         "Statement Detail Allocation",
         59,
         {{"CLIENT_ID", 10, 13},
          {"MAIN_REF_NUM", 23, 4},
          {"WIP_SW", 27, 1},
          {"ALLOC_TYPE", 28, 1},
          {"RECORD_TYPE", 29, 2},
          {"AMOUNT", 31, 8},
          {"APPLYTO_SEQNO", 39, 4},
          {"DATE", 43, 4},
          {"MANUAL_SW", 47, 1},
          {"SOURCE_TKPR", 48, 2},
          {"DESIGNATOR", 50, 1},
          {"NET_PAID", 51, 8},
          {"_RULE_INFO", -1, -1}},
         {true, true, true}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.title);
        EXPECT_EQ(f.def.fileDesc, f.title);
        EXPECT_FALSE(f.def.extHdrSw);
        CtRecObj rec(f.def);
        EXPECT_EQ(rec.fixedLen(), f.fixed);
        ASSERT_EQ(f.def.fieldCount(), int32_t(f.fields.size()));
        for (size_t i = 0; i < f.fields.size(); ++i) {
            // Fields and indexes are numbered from 1, hence the i + 1 here and the k + 1 below.
            const FldDefObj* d = f.def.getFldPhy(int32_t(i + 1));
            EXPECT_EQ(d->name, f.fields[i].name);
            if (f.fields[i].offset >= 0) {
                EXPECT_EQ(d->offset, f.fields[i].offset) << d->name;
            }
            if (f.fields[i].length >= 0) {
                EXPECT_EQ(d->length, f.fields[i].length) << d->name;
            }
            // DATE exists only in the allocation file, so this also says that no field of the
            // detail file is required.
            EXPECT_EQ(d->requiredSw(), d->name == "DATE") << d->name;
        }
        ASSERT_EQ(f.def.indexCount(), int32_t(f.duplicates.size()));
        for (size_t k = 0; k < f.duplicates.size(); ++k)
            EXPECT_EQ(f.def.getIndDef(int32_t(k + 1))->duplicateSw(), f.duplicates[k]) << k + 1;
    }
}

TEST_F(StmtDetailTest, RecordsReadBackThroughEachIndexAndByLedgerRecord) {
    {
        StmtDetailFileObj details(ledger_.get(), 0);
        ASSERT_TRUE(details.isOpen());
        // Type 1003 goes in before type 5, yet 100.0 is expected before 30.0: the steps follow the
        // key and not the order of adding. Reference 8 and client 2.00 differ in one key part each
        // and must be left out.
        addDetail(details, "1.00", 7, 1003, 30.0);
        addDetail(details, "1.00", 7, 5, 100.0);
        addDetail(details, "1.00", 8, 5, 999.0);
        addDetail(details, "2.00", 7, 5, 555.0);
        // Fills the ledger's record without writing it; stepByLedger takes client 1.00 and
        // reference 7 from there.
        standLedger(*ledger_, "1.00", 7);
        std::vector<double> amounts;
        for (bool more = details.stepByLedger(CT_FIRST); more; more = details.stepByLedger(CT_NEXT))
            amounts.push_back(get<double>(*details.rec(), "AMOUNT"));
        EXPECT_EQ(amounts, (std::vector<double>{100.0, 30.0}));
    }
    {
        StmtDetailAllocFileObj allocs(ledger_.get(), 0);
        ASSERT_TRUE(allocs.isOpen());
        addAlloc(allocs, "1.00", 7, false, 'P', 5, 40, 300);
        addAlloc(allocs, "1.00", 7, true, 'P', 6, 30, 100);  // work in progress: not the ledger's
        addAlloc(allocs, "1.00", 7, false, 'C', 1000, 20, 200);
        addAlloc(allocs, "2.00", 7, false, 'W', 5, 10, 400);
        standLedger(*ledger_, "1.00", 7);
        std::vector<int> types;
        for (bool more = allocs.stepByLedger(CT_FIRST); more; more = allocs.stepByLedger(CT_NEXT))
            types.push_back(get<int16_t>(*allocs.rec(), "RECORD_TYPE"));
        // Three allocations belong to client 1.00 and reference 7, but type 6 has WIP_SW set and
        // is passed over.
        EXPECT_EQ(types, (std::vector<int>{5, 1000}));
        EXPECT_EQ(std::string(allocs.rec()->fldRef("_RULE_INFO").cvtToStr()), "rule 5");

        struct ByIndex {
            int index;
            const char* field;
            std::vector<int32_t> order;
        };
        // Plain steps run over all four records, both clients and the work in progress included.
        // On index 3 the dates do not simply rise: 200 is the 'C' allocation, 100 and 300 are the
        // 'P' ones and 400 is the 'W' one, which agrees with the allocation type ranking ahead of
        // the date.
        for (const ByIndex& b :
             {ByIndex{2, "APPLYTO_SEQNO", {10, 20, 30, 40}}, ByIndex{3, "DATE", {200, 100, 300, 400}}}) {
            allocs.setIndex(b.index);
            std::vector<int32_t> seen;
            for (bool more = allocs.stepRecord(CT_FIRST); more; more = allocs.stepRecord(CT_NEXT))
                seen.push_back(get<int32_t>(*allocs.rec(), b.field));
            EXPECT_EQ(seen, b.order) << b.index;
        }
    }
    // The blocks above have closed both files. The map of generic definitions is emptied before
    // they are opened by name alone, and the definition found that way must match the one in the
    // code.
    genericFileDefMap().clearAll();
    for (auto [file, def] : {std::pair<const char*, FileDefObj*>{"w9stmtdt", &stmtDetailFileDef()},
                             std::pair<const char*, FileDefObj*>{"w9stdtal", &stmtDetailAllocFileDef()}}) {
        GenericCtFileObj stored(file, nullptr, 0);
        ASSERT_TRUE(stored.isOpen()) << file;
        ASSERT_NE(stored.fileDef(), nullptr);
        EXPECT_EQ(stored.fileDef()->compareToNew(*def), DEF_UNCHANGED) << file;
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Runs a text through the field check of both record types. A rejected text must give the expected
// code, and for the allocation the standard message of that code as well.
TEST_F(StmtDetailTest, FieldChecks) {
    struct Case {
        const char* field;
        const char* text;
        int detailCode;  // -1: the detail file has no such field
        int allocCode;
    };
    // The record types sit on the edges of the accepted ranges. Both files take 1 to 999 and 1003
    // to 1022 at these edges; 1000 passes for an allocation but not for a detail. APPLYTO_SEQNO
    // takes -1 and 1 but neither 0 nor -2.
    const Case cases[] = {
        {"RECORD_TYPE", "1", FV_VALID, FV_VALID},
        {"RECORD_TYPE", "999", FV_VALID, FV_VALID},
        {"RECORD_TYPE", "1000", FV_OUT_OF_RANGE, FV_VALID},
        {"RECORD_TYPE", "1001", FV_OUT_OF_RANGE, FV_OUT_OF_RANGE},
        {"RECORD_TYPE", "1002", FV_OUT_OF_RANGE, FV_OUT_OF_RANGE},
        {"RECORD_TYPE", "1003", FV_VALID, FV_VALID},
        {"RECORD_TYPE", "1022", FV_VALID, FV_VALID},
        {"RECORD_TYPE", "1023", FV_OUT_OF_RANGE, FV_OUT_OF_RANGE},
        {"RECORD_TYPE", "0", FV_OUT_OF_RANGE, FV_OUT_OF_RANGE},
        {"ALLOC_TYPE", "C", -1, FV_VALID},
        {"ALLOC_TYPE", "W", -1, FV_VALID},
        {"ALLOC_TYPE", "X", -1, FV_NOT_IN_LIST},
        {"APPLYTO_SEQNO", "-1", -1, FV_VALID},
        {"APPLYTO_SEQNO", "1", -1, FV_VALID},
        {"APPLYTO_SEQNO", "0", -1, FV_OUT_OF_RANGE},
        {"APPLYTO_SEQNO", "-2", -1, FV_OUT_OF_RANGE},
        {"DESIGNATOR", "F", -1, FV_VALID},
        {"DESIGNATOR", "W", -1, FV_VALID},
        {"DESIGNATOR", "X", -1, FV_NOT_IN_LIST},
        {"DESIGNATOR", "", -1, FV_NOT_IN_LIST},
    };
    StmtDetailRecObj detail;
    StmtDetailAllocRecObj alloc;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        std::string message;
        int code = FV_VALID;
        // Skips the detail for fields it lacks. This relies on the FV_ codes in the table not
        // being negative.
        if (c.detailCode >= 0) {
            code = FV_VALID;
            EXPECT_EQ(detail.validateFld(c.field, c.text, message, code, nullptr), c.detailCode == FV_VALID);
            if (c.detailCode != FV_VALID) {
                EXPECT_EQ(code, c.detailCode);
            }
        }
        // Reset so that a code left by the detail's check cannot pass for the allocation's.
        code = FV_VALID;
        EXPECT_EQ(alloc.validateFld(c.field, c.text, message, code, nullptr), c.allocCode == FV_VALID);
        if (c.allocCode != FV_VALID) {
            EXPECT_EQ(code, c.allocCode);
            EXPECT_EQ(message, fldValMsg(c.allocCode, -1));
        }
    }
}

// Checks the rules that tie the fields of one allocation together. The bad cases break one rule
// each, so a wrong result points to the rule concerned.
TEST_F(StmtDetailTest, AllocationRecordChecks) {
    struct Case {
        const char* what;
        char designator;
        char allocType;
        bool wip;
        int16_t recordType;
        int16_t tkpr;
        double amount, netPaid;
        int32_t date;
        // The complete list expected, as "FIELD: message"; an additional error fails the case just
        // as a missing one does.
        std::vector<std::string> errors;
    };
    // The designator decides which rules apply. With 'W' and the firm's type 1000, a net paid of
    // 49.99 against an amount of 50.0 is an error, while the same pair on type 5 passes. With 'W'
    // and allocation type 'C', work in progress is refused for its type, but otherwise the net
    // paid of 0.01 is what fails.
    const std::vector<Case> cases = {
        {"a timekeeper's payment", 'P', 'P', false, 5, 0, 0.0, 0.0, 100, {}},
        {"with an amount", 'P', 'P', false, 5, 0, 10.0, 0.0, 100, {"AMOUNT: Amount is not zero."}},
        {"no date", 'P', 'P', false, 5, 0, 0.0, 0.0, 0, {"DATE: Field is required."}},
        {"firm", 'F', 'P', false, 1000, 0, 0.0, 0.0, 1, {}},
        {"firm on a timekeeper", 'F', 'P', false, 5, 0, 0.0, 0.0, 1, {"RECORD_TYPE: Must be Firm."}},
        {"timekeeper on the firm",
         'S',
         'P',
         false,
         1000,
         0,
         0.0,
         0.0,
         1,
         {"RECORD_TYPE: Must be a Timekeeper."}},
        {"not a payment", 'O', 'C', false, 5, 0, 0.0, 0.0, 1, {"ALLOC_TYPE: Alloc type is not a pymt."}},
        {"work in progress, not a payment",
         'W',
         'C',
         true,
         5,
         0,
         0.0,
         0.0,
         1,
         {"ALLOC_TYPE: Alloc type is not a pymt."}},
        {"W on a timekeeper", 'W', 'P', false, 5, 3, 0.0, 0.0, 1, {"SOURCE_TKPR: Timekeeper is not zero"}},
        {"W on a negative timekeeper", 'W', 'P', false, 5, -3, 0.0, 0.0, 1, {"SOURCE_TKPR: Timekeeper is not zero"}},
        {"W, not a payment, net paid",
         'W',
         'C',
         false,
         5,
         0,
         0.0,
         0.01,
         1,
         {"NET_PAID: Amount is not zero."}},
        {"W, firm, net paid short",
         'W',
         'P',
         false,
         1000,
         0,
         50.0,
         49.99,
         1,
         {"NET_PAID: Not equal to 'AMOUNT'."}},
        {"W, firm, net paid whole", 'W', 'P', false, 1000, 0, 50.0, 50.0, 1, {}},
        {"W, timekeeper, not compared", 'W', 'P', false, 5, 0, 50.0, 49.99, 1, {}},
    };
    StmtDetailAllocRecObj r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One record serves all cases, so it is initialized again to drop the values of the case
        // before.
        r.initializeRecord();
        r.fldRef("CLIENT_ID").cvtFromStr("1.00");
        put(r, "DESIGNATOR", c.designator);
        put(r, "ALLOC_TYPE", c.allocType);
        put<uint8_t>(r, "WIP_SW", c.wip ? 1 : 0);
        // Stored raw, so the value reaches validateRec without passing the field check first.
        put(r, "RECORD_TYPE", c.recordType);
        put(r, "SOURCE_TKPR", c.tkpr);
        put(r, "AMOUNT", c.amount);
        put(r, "NET_PAID", c.netPaid);
        put(r, "DATE", c.date);
        ErrListObj errors;
        // The result must be true exactly when no error is expected.
        EXPECT_EQ(r.validateRec(errors), c.errors.empty());
        std::vector<std::string> got;
        for (int i = 0; i < errors.count(); ++i)
            got.push_back(errors.fldNames[size_t(i)] + ": " + errors.messages[size_t(i)]);
        EXPECT_EQ(got, c.errors);
    }
}

// Shows where the lock answer comes from by changing one source at a time: the ledger's client,
// then a file named for the test, then a payment. The detail and allocation records themselves are
// never locked.
TEST_F(StmtDetailTest, TheLockTestFollowsTheLedgersClientOrTheNamedFileOrThePayment) {
    StmtDetailFileObj details(ledger_.get(), 0);
    StmtDetailAllocFileObj allocs(ledger_.get(), 0);
    addDetail(details, "1.00", 7, 5, 1.0);
    addAlloc(allocs, "1.00", 7, false, 'P', 5, 1, 1);
    // Client 1.00 has to be current before lockRecord, which works on the current record.
    ASSERT_TRUE(client_->searchMain(ClientIdFld("1.00").cvtToStr()));
    EXPECT_FALSE(details.isRecordLocked(1));
    EXPECT_FALSE(allocs.isRecordLocked(1));
    ASSERT_TRUE(client_->lockRecord(0));
    EXPECT_TRUE(details.isRecordLocked(1));
    EXPECT_TRUE(allocs.isRecordLocked(1));

    // Another primary named for the test: its lock counts, not the client's.
    StandInClient other;
    // No lock is taken through the second client object, so the answer turns to false although the
    // first still holds its own.
    details.setLockTestFile(&other);
    allocs.setLockTestFile(&other);
    EXPECT_FALSE(details.isRecordLocked(1));
    EXPECT_FALSE(allocs.isRecordLocked(1));
    // Released only after the two checks above; earlier, their false could have come from the
    // missing lock.
    client_->unlockRecord();

    FakePayment payment;
    // The tag selects the constructor that takes a payment in place of a ledger. The payment is
    // declared first and so outlives the file that points to it.
    StmtDetailAllocFileObj forPayment(StmtDetailAllocFileObj::ForPayment{}, &payment, 0);
    StmtDetailFileObj noLedger(nullptr, 0);
    EXPECT_FALSE(forPayment.isRecordLocked(1));
    payment.locked = true;
    EXPECT_TRUE(forPayment.isRecordLocked(1));
    // With neither a ledger nor a named file there is nothing to ask, and the answer is false.
    EXPECT_FALSE(noLedger.isRecordLocked(2));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(StmtDetailTest, TheBadRecordTestReportsWithEachFilesLabel) {
    StmtDetailFileObj details(ledger_.get(), 0);
    StmtDetailAllocFileObj allocs(ledger_.get(), 0);
    // The ids are set in the record buffers alone; nothing is added to either file.
    details.rec()->fldRef("CLIENT_ID").cvtFromStr("2.00");
    allocs.rec()->fldRef("CLIENT_ID").cvtFromStr("12345.67");
    // The first argument selects the step: 1 and 2 answer whether the record is bad, 3 writes the
    // report line and returns 0.
    EXPECT_EQ(details.delBadData(1, 0), 1);
    EXPECT_EQ(allocs.delBadData(1, 0), 1);
    // The same record, 2.00, counts as bad at matter length 3 and as good at 2, so step 2 depends
    // on these globals. TearDown restores them.
    globalsWB().gvKeyType = 'N';
    globalsWB().gvMatterLength = 3;
    EXPECT_EQ(details.delBadData(2, 0), 1);
    globalsWB().gvMatterLength = 2;
    EXPECT_EQ(details.delBadData(2, 0), 0);
    std::ostringstream out;
    EXPECT_EQ(details.delBadData(3, out), 0);
    EXPECT_EQ(allocs.delBadData(3, out), 0);
    // Ids are padded on the left to end in the same column: ten spaces before 2.00 and six before
    // 12345.67, 14 characters in both lines.
    EXPECT_EQ(out.str(),
              "Stmt Detail File: Invalid Record has been deleted.  Client ID =          2.00\n"
              "Stmt Detail Allocation File: Invalid Record has been deleted.  Client ID =      12345.67\n");
}
