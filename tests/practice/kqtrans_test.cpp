// The fee and cost files: layouts, record rules, the billing mirror (link
// numbers, which side wins, archived copies) and the handling of transactions
// entered before the link, against stand-in billing files.
#include <gtest/gtest.h>

#include "kqfile_checks.h"
#include "practice/kqtrans.h"
#include "practice_fixtures.h"
#include "records/errlist.h"

namespace practicetest {
namespace {

constexpr int kFeeNo = 21, kCostNo = 22, kArchNo = 23;

// Fee and cost files share these rows; only fees have hours. SOURCE and MIRROR_SEQ_NO are the two
// rows without attribute 0x4000.
std::vector<FldRow> billingTranFields(bool fee) {
    std::vector<FldRow> rows = {
        {.name = "CLIENT_ID", .desc = "", .type = CLIENTID, .attribs = 0x4000},
        {.name = "DATE", .desc = "", .type = DATEVAL, .attribs = 0x4000},
        {.name = "TCODE", .desc = "", .type = SHORTVAL, .attribs = 0x4000},
        {.name = "HOLD", .desc = "", .type = CHARVAL, .attribs = 0x4000},
        {.name = "AMOUNT", .desc = "", .type = MONEYVAL, .attribs = 0x4000},
        {.name = "RATE", .desc = "", .type = DOUBLEVAL, .attribs = 0x4000},
        {.name = "DESCRIPTION", .desc = "", .type = MEMOTEXT, .length = 2001, .attribs = 0x4000},
        {.name = "SOURCE", .desc = "", .type = CHARVAL},
        {.name = "MIRROR_SEQ_NO", .desc = "", .type = LONGVAL},
    };
    if (fee) rows.push_back({.name = "HOURS", .desc = "", .type = DOUBLEVAL, .attribs = 0x4000});
    return rows;
}

// A billing transaction file whose adds can be made to fail.
class BillingTranFile : public KeyedFile<KQFileObj> {
public:
    BillingTranFile(int no) : KeyedFile<KQFileObj>(0, no, KQ_OPEN_NO_SIDE_FILES | KQ_OPEN_NO_SYNC) {}
    // A refused add returns before the base class is reached, so nothing is written.
    bool addRecordPF() override { return refuseAdds ? false : KeyedFile<KQFileObj>::addRecordPF(); }
    // Static because the link creates these objects deep inside the call under test, where a test
    // cannot reach the single object. The value outlives a test, so TearDown has to clear it.
    static inline bool refuseAdds = false;
};

class FakeTranLink : public KQBillingTranLink {
public:
    // Kind 'F' gives the fee file and any other kind the cost file. The clients argument may be
    // null; when given, it is emptied, so the caller gets no client file.
    std::unique_ptr<SyncFileObj> openTranFile(char kind, std::unique_ptr<CtFileObj>* clients) override {
        if (clients) clients->reset();
        return std::make_unique<BillingTranFile>(kind == 'F' ? kFeeNo : kCostNo);
    }
    bool setInvalidFields(SyncFileObj&, CtRecObj& pmRec) override {
        ++corrections;
        // The practice-management record is changed in place, before the caller goes on with it.
        pmRec.fldRef("Rate").cvtFromStr("75.00");  // the billing side's corrected rate
        return true;
    }
    std::unique_ptr<CtFileObj> openArchiveFile() override {
        return std::make_unique<KeyedFile<KQFileObj>>(0, kArchNo, KQ_OPEN_NO_SIDE_FILES | KQ_OPEN_NO_SYNC);
    }
    int corrections = 0;
};

// Keeps each phase as "title:total", so one comparison of strings checks the order of the phases
// and the number of records announced for each.
class RecordingProgress : public KQSyncProgress {
public:
    void startPhase(const std::string& title, int64_t total) override {
        phases.push_back(title + ":" + std::to_string(total));
    }
    void advance(int64_t count) override { last = count; }
    std::vector<std::string> phases;
    int64_t last = 0;
};

class KQTransTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        empl_ = std::make_unique<ScopedStandIn>(
            KQ_FILE_EMPL, "Timekeeper", std::vector<FldRow>{{.name = "Empl", .desc = "Empl", .type = TKPR}},
            std::vector<IdxRow>{{.name = "Empl", .desc = "Empl", .segs = {{"Empl"}}}});
        cat_ = std::make_unique<ScopedStandIn>(
            KQ_FILE_CAT, "Category",
            std::vector<FldRow>{{.name = "Category_Number", .desc = "Category", .type = CATNO},
                                {.name = "Code_Set", .desc = "Code Set", .type = ALPHATEXT, .length = 5}},
            std::vector<IdxRow>{{.name = "Cat", .desc = "Cat", .segs = {{"Category_Number"}}}});
        tcode_ = std::make_unique<ScopedStandIn>(
            KQ_FILE_TCODE, "Transaction Code",
            std::vector<FldRow>{{.name = "Tcode", .desc = "Tcode", .type = TCODE},
                                {.name = "Tcode_Type", .desc = "Type", .type = SHORTVAL},
                                {.name = "Exp_Adv_Fee_Type", .desc = "Kind", .type = ALPHATEXT, .length = 2}},
            std::vector<IdxRow>{{.name = "Tcode", .desc = "Tcode", .segs = {{"Tcode"}}}});
        for (int no : {KQ_FILE_EMPL, KQ_FILE_CAT, KQ_FILE_TCODE}) catalog_->renewDef(no);
        // This refers to the vector itself and not to an element, so it stays valid when push_back
        // moves the entries. The order of the three pushes fixes the file numbers 21, 22 and 23.
        auto& area = catalog_->areas[0].files;
        area.push_back({"W9FEE", "Fee", 0,
                        std::make_unique<TableDef>("Fee", billingTranFields(true), billingIdx(), false)});
        area.push_back({"W9COST", "Cost", 0,
                        std::make_unique<TableDef>("Cost", billingTranFields(false), billingIdx(), false)});
        area.push_back({"W9ARCH", "Archive", 0,
                        std::make_unique<TableDef>("Archive", archiveFields(), archiveIdx(), false)});
        // The setter returns the link that was installed before, which TearDown puts back.
        savedLink_ = setKQBillingTranLink(&link_);
        savedWB_ = gv->gvWBInstalled;
        savedQB_ = globalsWB().gvQBIntegration;
        kqGet1stTcode('F', true);
        addClient("100", false, false);
        addClient("200", false, false);
    }
    void TearDown() override {
        BillingTranFile::refuseAdds = false;
        // link_ is a member of the fixture, so the global pointer must stop referring to it before
        // the fixture is destroyed.
        setKQBillingTranLink(savedLink_);
        gv->gvWBInstalled = savedWB_;
        globalsWB().gvQBIntegration = savedQB_;
        kqGet1stTcode('F', true);
        tcode_.reset();
        cat_.reset();
        empl_.reset();
        PracticeFolderTest::TearDown();
    }
    // Many transactions may belong to one client, so the index has to allow duplicates.
    static std::vector<IdxRow> billingIdx() {
        return {{.name = "Client", .desc = "Client", .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}}}};
    }
    static std::vector<FldRow> archiveFields() {
        return {{.name = "REC_TYPE", .desc = "", .type = ALPHATEXT, .length = 2},
                {.name = "TIMEKEEPER", .desc = "", .type = SHORTVAL},
                {.name = "DATE", .desc = "", .type = DATEVAL, .attribs = 0x4000},
                {.name = "TCODE_TYPE", .desc = "", .type = SHORTVAL},
                {.name = "CATEGORY_COST_TYPE", .desc = "", .type = SHORTVAL},
                {.name = "STATEMENT_NUMBER", .desc = "", .type = LONGVAL},
                {.name = "STATEMENT_DATE", .desc = "", .type = DATEVAL},
                {.name = "DESCRIPTION", .desc = "", .type = MEMOTEXT, .length = 2001},
                {.name = "CLIENT_ID", .desc = "", .type = CLIENTID, .attribs = 0x4000},
                {.name = "AMOUNT", .desc = "", .type = MONEYVAL, .attribs = 0x4000}};
    }
    // The archive is read by type through its third index. "One" and "Two" are copies that only
    // fill the first two places, so that "Type" lands on number 3.
    static std::vector<IdxRow> archiveIdx() {
        const IdxRow byType = {.name = "Type",
                               .desc = "Type",
                               .segs = {{"REC_TYPE"}, {"TIMEKEEPER"}, {"DATE"}, {ENTRY_ORDER_SEG}}};
        IdxRow one = byType, two = byType;
        one.name = "One";
        two.name = "Two";
        return {one, two, byType};
    }

    // Adds one transaction and returns its sequence number. The status defaults to "P", which is
    // not billed. A failed add is reported by EXPECT, and the function still returns.
    uint32_t addTran(KQTranFileObj& file, const char* client, const char* amount, const char* hold = "P") {
        CtRecObj& r = *file.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr(client);
        r.fldRef("Date").cvtFromStr("03/02/2026");
        r.fldRef("Amount").cvtFromStr(amount);
        r.fldRef("Hold").cvtFromStr(hold);
        r.fldRef("Timekeeper").cvtFromStr("1");
        // The trailing blanks are deliberate: a test checks that they are gone on both sides after
        // the record is carried to billing.
        r.fldRef("Description").cvtFromStr("Research   ");
        EXPECT_TRUE(file.addRecordPF());
        return file.getCurrSeqNo();
    }
    // Only the record type, transaction code type and amount vary, as the first two decide whether
    // a record is brought in. The fixed values, such as statement 77 and category 4, are what the
    // archive test looks for in the copy.
    uint32_t addArchive(const char* type, int tcodeType, const char* amount) {
        // The archive is opened for this one add and closed on return, so it is not held open when
        // a pass opens it through the link.
        KeyedFile<KQFileObj> arch(0, kArchNo, KQ_OPEN_NO_SIDE_FILES | KQ_OPEN_NO_SYNC);
        CtRecObj& a = *arch.rec();
        a.initializeRecord();
        a.fldRef("REC_TYPE").cvtFromStr(type);
        a.fldRef("TCODE_TYPE").cvtFromStr(std::to_string(tcodeType).c_str());
        a.fldRef("CATEGORY_COST_TYPE").cvtFromStr("4");
        a.fldRef("STATEMENT_NUMBER").cvtFromStr("77");
        a.fldRef("STATEMENT_DATE").cvtFromStr("02/28/2026");
        a.fldRef("DESCRIPTION").cvtFromStr("billed work");
        a.fldRef("CLIENT_ID").cvtFromStr("100");
        a.fldRef("AMOUNT").cvtFromStr(amount);
        EXPECT_TRUE(arch.addRecordPF());
        return arch.getCurrSeqNo();
    }

    FakeTranLink link_;
    std::unique_ptr<ScopedStandIn> empl_, cat_, tcode_;

private:
    KQBillingTranLink* savedLink_ = nullptr;
    int32_t savedWB_ = 0;
    int32_t savedQB_ = 0;
};

// Pins the stored layout: a field added, resized or moved shifts the offsets after it. In both
// files Create_Time is 4 bytes from the end, at 226 of 230 for fees and at 290 of 294 for costs.
TEST_F(KQTransTest, LayoutsHaveTheirLengthsOffsetsAndIndexes) {
    struct Spot {
        const char* field;
        int32_t offset;
    };
    struct Case {
        std::function<std::unique_ptr<FileDefObj>()> make;
        int32_t recLen;
        std::vector<Spot> spots;
    };
    const Case cases[] = {
        {[] { return std::make_unique<KQFeeFileDefObj>(); },
         230,
         {{"Client_ID", 48},
          {"Hold", 87},
          {"Archived", 112},
          {"Worked_Hours", 121},
          {"User_ID", 213},
          {"Create_Time", 226}}},
        {[] { return std::make_unique<KQCostFileDefObj>(); },
         294,
         {{"Client_ID", 48},
          {"Hold", 85},
          {"Archived", 94},
          {"Rate", 111},
          {"QBAcct", 245},
          {"Create_Time", 290}}},
    };
    for (const Case& c : cases) {
        auto def = c.make();
        // Lengths and offsets are read only after the definition has been initialised.
        def->staticFileInit();
        SCOPED_TRACE(def->fileDesc);
        EXPECT_EQ(def->recLen, c.recLen);
        for (const Spot& s : c.spots) EXPECT_EQ(def->searchFldName(s.field)->offset, s.offset) << s.field;
        // The next test steps through indexes 1 to 8 and relies on this count.
        EXPECT_EQ(def->indexCount(), 8);
    }
}

TEST_F(KQTransTest, EachFileIsFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    struct Case {
        std::function<std::unique_ptr<KQTranFileObj>()> open;
        const char* stored;
        std::function<std::unique_ptr<FileDefObj>()> fresh;
    };
    const Case cases[] = {
        {[] { return std::make_unique<KQFeeFileObj>(0); }, "KQSYSTEM\\KQFEE",
         [] { return std::make_unique<KQFeeFileDefObj>(); }},
        {[] { return std::make_unique<KQCostFileObj>(0); }, "KQSYSTEM\\KQCOST",
         [] { return std::make_unique<KQCostFileDefObj>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::set<uint32_t> added;
        {
            auto file = c.open();
            ASSERT_TRUE(file->isOpen());
            added.insert(addTran(*file, "100", "10.00"));
            // A negative amount is accepted by the add, as nothing here marks the transaction as
            // non-printable or non-billable.
            added.insert(addTran(*file, "200", "-5.00"));
            EXPECT_EQ(text(*file->rec(), "User_ID"), "ANNA");
            EXPECT_EQ(text(*file->rec(), "Mirror_Seq_No"), "0");  // billing not installed
        }
        // The file is opened again after the block above closed it, so the indexes are read as
        // stored.
        auto file = c.open();
        for (int k = 1; k <= 8; ++k) EXPECT_EQ(seqNosOn(*file, k), added) << k;
        // Closed before the stored definition is checked, since that check opens the file by its
        // stored name.
        file.reset();
        expectStoredDefUnchanged(c.stored, c.fresh());
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Each row starts from the same valid record and changes a few fields. The messages must match in
// text and order, and an empty list means that the record is valid.
TEST_F(KQTransTest, RecordRulesTable) {
    struct Case {
        const char* label;
        char kind;
        std::vector<std::pair<const char*, const char*>> values;
        bool importing;
        std::vector<std::string> messages;
    };
    // One wrong value can give more than one message: Tcode 0 breaks the field's own check and the
    // record's rule, so two lines are expected in that order.
    const Case cases[] = {
        {"fee ok", 'F', {{"Amount", "10"}}, false, {}},
        {"non-printable credit",
         'F',
         {{"Amount", "-1"}, {"Bill_Code", "3"}},
         false,
         {"Non-printable credits are not allowed."}},
        {"non-billable credit",
         'C',
         {{"Amount", "-1"}, {"Bill_Code", "2"}},
         false,
         {"Non-billable credits are not allowed."}},
        {"archived import", 'F', {{"Archived", "Y"}}, true, {"Archived records are not allowed."}},
        {"no tcode", 'F', {{"Tcode", "0"}}, false, {"Field is required.", "Tcode is required."}},
        {"fee tcode on a cost", 'C', {{"Tcode", "9"}}, false, {"Fee Tcode not allowed."}},
        // A task-based client's phase may be of no code set A or E.
        {"task-based, phase of code set B",
         'F',
         {{"Client_ID", "300"}, {"Phase_Task", "B123"}, {"Activity", "A100"}},
         false,
         {}},
        {"task-based, phase of code set A",
         'F',
         {{"Client_ID", "300"}, {"Phase_Task", "A123"}, {"Activity", "A100"}},
         false,
         {"Task Code is not a valid Phase/Task code."}},
        {"task-based, phase of code set E",
         'C',
         {{"Client_ID", "300"}, {"Phase_Task", "E123"}, {"Activity", "E100"}},
         false,
         {"Task Code is not a valid Phase/Task code."}},
    };
    // The last argument makes client 300 task-based. Clients 100 and 200 are not, so the phase
    // rules apply only to the rows that name 300.
    addClient("300", false, false, true);
    {
        ScopedStandIn* keep = tcode_.get();
        (void)keep;
        // Code 9 is stored as kind "F", which is what makes the cost row with Tcode 9 fail. The
        // code file is closed before the fee and cost files are opened.
        std::unique_ptr<CtFileObj> tcodes = newKQFileObj(0, KQ_FILE_TCODE, 0);
        tcodes->rec()->initializeRecord();
        tcodes->rec()->fldRef("Tcode").cvtFromStr("9");
        tcodes->rec()->fldRef("Exp_Adv_Fee_Type").cvtFromStr("F");
        ASSERT_TRUE(tcodes->addRecordPF());
    }
    KQFeeFileObj fees(0);
    KQCostFileObj costs(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The two operands have different classes, so one is cast to the common base to give the
        // conditional a single type.
        KQTranFileObj& file = c.kind == 'F' ? static_cast<KQTranFileObj&>(fees) : costs;
        KQRecObj& r = *file.kqRec();
        // The two record objects serve many rows, so each row starts from a cleared record and
        // nothing carries over from the row before.
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr("100");
        r.fldRef("Date").cvtFromStr("03/02/2026");
        r.fldRef("Timekeeper").cvtFromStr("1");
        // The row's values are set after the defaults and replace them: the rows for client 300
        // overwrite the 100 set above.
        for (const auto& [name, value] : c.values) r.fldRef(name).cvtFromStr(value);
        // Set for each row, to 0 as well as to 1, since the switch belongs to the record object
        // and would otherwise keep its value from an earlier row.
        r.importSw = c.importing ? 1 : 0;
        ErrListObj errors;
        EXPECT_EQ(r.validateRec(errors), c.messages.empty());
        EXPECT_EQ(errors.messages, c.messages);
    }
    // Field checks: status letters and bill codes.
    std::string message;
    int code = 0;
    KQRecObj& r = *fees.kqRec();
    // An empty status is allowed, and the letters are accepted in either case.
    for (const char* ok : {"", "P", "s", "U", "h"})
        EXPECT_TRUE(r.validateFld("Hold", ok, message, code, nullptr)) << ok;
    EXPECT_FALSE(r.validateFld("Hold", "X", message, code, nullptr));
    EXPECT_EQ(code, FV_NOT_IN_LIST);
    // 5 is refused and 4 accepted, so the highest bill code is 4.
    EXPECT_FALSE(r.validateFld("Bill_Code", "5", message, code, nullptr));
    EXPECT_EQ(code, FV_OUT_OF_RANGE);
    EXPECT_TRUE(r.validateFld("Bill_Code", "4", message, code, nullptr));
}

TEST_F(KQTransTest, BilledTransactionsAreFrozenAndCostsAreBrowseOnlyWithQuickBooks2First) {
    KQFeeFileObj fees(0);
    KQCostFileObj costs(0);
    // Lower-case "s" and "U" are the statuses that count as billed here; the end of the test shows
    // that upper-case "S" does not.
    addTran(fees, "100", "10", "s");
    addTran(costs, "100", "10", "U");
    // The casts give both list elements the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (KQTranFileObj* file : {static_cast<KQTranFileObj*>(&fees), static_cast<KQTranFileObj*>(&costs)}) {
        ErrListObj errors;
        // Both refusals go into the same list, so the two messages appear in the order of the
        // calls.
        EXPECT_FALSE(file->checkFileOp('C', &errors));
        EXPECT_FALSE(file->checkFileOp('D', &errors));
        EXPECT_EQ(errors.messages, (std::vector<std::string>{"Update of a billed trans. not allowed.",
                                                             "Deletion of a billed trans. not allowed."}));
    }
    // Only QuickBooks setting 2 makes costs browse only.
    addTran(costs, "100", "10", "P");
    // The cost just added has status "P", so a refusal could not come from the billed rule. The
    // error list may be null when only the answer is wanted.
    for (int qb : {0, 1, 3}) {
        globalsWB().gvQBIntegration = qb;
        EXPECT_TRUE(costs.checkFileOp('C', nullptr)) << qb;
    }
    globalsWB().gvQBIntegration = 2;
    ErrListObj errors;
    EXPECT_FALSE(costs.checkFileOp('C', &errors));
    // Adding is refused as well as changing, with the same message, so setting 2 stops new costs
    // too.
    EXPECT_FALSE(costs.checkFileOp('A', &errors));
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Costs browse only when integ. with QB.",
                                                         "Costs browse only when integ. with QB."}));
    addTran(fees, "100", "10", "S");  // upper-case S is not billed
    // The QuickBooks setting is still 2 here, so this also shows that the browse-only rule does
    // not touch fees.
    EXPECT_TRUE(fees.checkFileOp('C', nullptr));
}

TEST_F(KQTransTest, AFeeIsCarriedToBillingAndLinkedBothWays) {
    // Set before the fee file is opened, so that the add below is carried to billing.
    gv->gvWBInstalled = 1;
    KQFeeFileObj fees(0);
    const uint32_t seq = addTran(fees, "100", "12.50");
    // The record is read back from the file, so the partner number checked next is the stored one
    // and not just a value in the buffer.
    ASSERT_TRUE(fees.readSeqNo(seq));
    const long partner = std::atol(text(*fees.rec(), "Mirror_Seq_No").c_str());
    // 0 and 1 do not stand for a partner, so a real link number is above 1.
    EXPECT_GT(partner, 1);
    BillingTranFile billing(kFeeNo);
    ASSERT_TRUE(billing.readSeqNo(uint32_t(partner)));
    EXPECT_EQ(text(*billing.rec(), "AMOUNT"), text(*fees.rec(), "Amount"));
    // The trailing blanks given by addTran are gone from billing's copy and, on the next line,
    // from the fee itself.
    EXPECT_EQ(text(*billing.rec(), "DESCRIPTION"), "Research");
    EXPECT_EQ(text(*fees.rec(), "Description"), "Research");

    // A change of a field that is not mirrored is not carried.
    ASSERT_TRUE(fees.lockRecord(0));
    fees.rec()->fldRef("Stmt_Num").cvtFromStr("5");
    ASSERT_TRUE(fees.updateRecord());
    fees.unlockRecord();
    // Still zero after the add and after the change to Stmt_Num, so neither of them asked billing
    // for corrections.
    EXPECT_EQ(link_.corrections, 0);
    // A mirrored change goes to the partner, corrected by billing.
    ASSERT_TRUE(fees.lockRecord(0));
    fees.rec()->fldRef("Amount").cvtFromStr("20.00");
    ASSERT_TRUE(fees.updateRecord());
    fees.unlockRecord();
    // The billing object has its own record buffer, which still holds the old amount until the
    // partner is read again.
    ASSERT_TRUE(billing.readSeqNo(uint32_t(partner)));
    EXPECT_EQ(text(*billing.rec(), "AMOUNT"), "20.00");
    EXPECT_EQ(link_.corrections, 1);
    // Prints each report in full first, as the check that follows would only say that the list is
    // not empty.
    for (const auto& r : handler_.reports) ADD_FAILURE() << r.code << " " << r.message << " " << r.traceback;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQTransTest, TheMirrorSearchFindsOnlyRealPartnersAndNeverForArchivedCopies) {
    std::vector<uint32_t> seqs;
    {
        // The billing file is filled and closed before the fee file opens its own mirror on it.
        BillingTranFile billing(kFeeNo);
        for (int i = 0; i < 2; ++i) {
            billing.rec()->initializeRecord();
            billing.rec()->fldRef("CLIENT_ID").cvtFromStr("100");
            ASSERT_TRUE(billing.addRecordPF());
            seqs.push_back(billing.getCurrSeqNo());
        }
    }
    struct Case {
        std::string mirrorSeqNo;
        const char* archived;
        int found;
        uint32_t partnerSeq;
    };
    const std::string partner = std::to_string(seqs[1]);
    // Only two records were added and this number is ten past the second, so it is positive but
    // names no record.
    const std::string missing = std::to_string(seqs[1] + 10);
    // Numbers 0 and 1 find nothing. An archived copy is different: the search answers 1, but the
    // mirror file has no current record, even though the number would match a billing record. Its
    // number belongs to the archive, so following it would reach an unrelated transaction.
    const Case cases[] = {{"0", "N", 0, 0},
                          {"1", "N", 0, 0},
                          {partner, "N", 1, seqs[1]},
                          {missing, "N", 0, 0},
                          {partner, "Y", 1, 0}};
    KQFeeFileObj fees(0);
    fees.openMirrorFile(0);
    ASSERT_NE(fees.getMirrorFile(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirrorSeqNo + c.archived);
        fees.rec()->fldRef("Mirror_Seq_No").cvtFromStr(c.mirrorSeqNo.c_str());
        fees.rec()->fldRef("Archived").cvtFromStr(c.archived);
        // Puts the mirror file on the other record first, so a search that leaves the position
        // untouched cannot pass for one that found the partner or cleared the record.
        fees.getMirrorFile()->readSeqNo(seqs[0]);
        EXPECT_EQ(fees.searchMirrorFile(0, 0), c.found);
        if (c.found) {
            EXPECT_EQ(fees.getMirrorFile()->getCurrSeqNo(), c.partnerSeq);
        }
    }
    // The search by key takes the number as text and finds the partner even though the record
    // still has Archived "Y" from the last row.
    EXPECT_EQ(fees.searchMirrorKey(0, partner), 1);
    fees.closeMirrorFile(0);
}

TEST_F(KQTransTest, BillingsValuesWinWhenExactlyOneSideIsBilled) {
    struct Case {
        const char* pmHold;
        const char* billingHold;
        bool billingExists;
        bool billingWins;
    };
    // Billing wins when one side alone is billed: P against U, or s against P. With both open or
    // both billed the practice-management values win, and so they do when the billing record is
    // new, whatever status it shows.
    const Case cases[] = {{"P", "P", true, false},
                          {"P", "U", true, true},
                          {"s", "P", true, true},
                          {"s", "U", true, false},
                          {"P", "U", false, false}};
    KQFeeFileObj fees(0);
    fees.openMirrorFile(0);
    SyncFileObj& billing = *fees.getMirrorFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pmHold) + "/" + c.billingHold + (c.billingExists ? "" : " new"));
        CtRecObj& pm = *fees.rec();
        CtRecObj& b = *billing.rec();
        pm.initializeRecord();
        pm.fldRef("Amount").cvtFromStr("10.00");
        pm.fldRef("Hold").cvtFromStr(c.pmHold);
        pm.fldRef("Description").cvtFromStr("pm text  ");
        b.initializeRecord();
        b.fldRef("AMOUNT").cvtFromStr("99.00");
        b.fldRef("HOLD").cvtFromStr(c.billingHold);
        b.fldRef("DESCRIPTION").cvtFromStr("billing text ");
        // A sequence number of 0 marks a billing record not stored yet; any other number, here 7,
        // an existing one.
        b.setSequenceNo(c.billingExists ? 7 : 0);
        // Works in both directions: the losing side is overwritten, so afterwards both records
        // hold the same amount and description. With P against U, both end at 99.00.
        fees.moveMirrorFlds(b, pm);
        const char* want = c.billingWins ? "99.00" : "10.00";
        EXPECT_EQ(text(pm, "Amount"), want);
        EXPECT_EQ(text(b, "AMOUNT"), want);
        const char* desc = c.billingWins ? "billing text" : "pm text";
        // The winning text started with trailing blanks, so both sides are also checked for having
        // them removed.
        EXPECT_EQ(text(pm, "Description"), desc);
        EXPECT_EQ(text(b, "DESCRIPTION"), desc);
    }
}

// A previous transaction is one with no billing partner. Each case makes two of these and one
// linked fee, runs the pass, and then empties the files so that the next case starts with the same
// counts.
TEST_F(KQTransTest, PreviousTransactionsAreDeletedSavedOrAddedToBillingPerMode) {
    struct Case {
        const char* label;
        bool save;
        int mode;
        std::vector<std::string> phases;
        int64_t billingAdds;
        bool savedFile;
    };
    // Saving takes precedence in the second row: the records are copied and then deleted, so
    // nothing is added to billing although the mode is 0, the same as in the third row.
    const Case cases[] = {
        {"delete", false, 1, {"Deleting Previous Time Records:2"}, 0, false},
        {"save", true, 0, {"Saving Previous Time Records:2", "Deleting Previous Time Records:2"}, 0, true},
        {"add to billing", false, 0, {"Adding Previous Time Records to Vanto.:2"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t linked;
        {
            KQFeeFileObj fees(0);
            addTran(fees, "100", "1.00");
            addTran(fees, "200", "2.00");
        }
        {
            // Billing is switched on for this one add only. The fee gets a partner number, so the
            // pass must leave it alone, and the switch is off again before the pass runs.
            gv->gvWBInstalled = 1;
            KQFeeFileObj fees(0);
            linked = addTran(fees, "100", "3.00");  // carried: not a previous fee
            gv->gvWBInstalled = 0;
        }
        KQFeeFileObj fees(0);
        // An index the pass has to put back; the check after the call expects 5 again.
        fees.setIndex(5);
        RecordingProgress progress;
        std::vector<std::string> log;
        int64_t counted = 0;
        // counted and log are locals that the run refers to, so they have to outlive the call
        // below.
        KQSyncRun run{.savePrevFees = c.save,
                      .mode = c.mode,
                      .recordCount = &counted,
                      .logMsg = [&](const std::string& line) { log.push_back(line); }};
        EXPECT_EQ(fees.specialUpdateSync(progress, run), 1);
        EXPECT_EQ(progress.phases, c.phases);
        EXPECT_EQ(fees.currentIndex(), 5);
        // The pass started with no mirror open and must leave none behind.
        EXPECT_EQ(fees.getMirrorFile(), nullptr);
        // No previous fee is left; the carried one is untouched.
        fees.setIndex(2);
        std::set<uint32_t> left = seqNosOn(fees, 2);
        EXPECT_EQ(left.count(linked), 1u);
        // After adding to billing the two previous fees stay, now linked, which with the carried
        // one makes 3. After deleting or saving only the carried one is left.
        EXPECT_EQ(left.size(), c.billingAdds ? 3u : 1u);
        for (uint32_t s : left) {
            ASSERT_TRUE(fees.readSeqNo(s));
            EXPECT_GT(std::atol(text(*fees.rec(), "Mirror_Seq_No").c_str()), 1);
        }
        // Saving counts each record twice, once when copied and once when deleted: 2 + 2 = 4. The
        // other two cases make a single pass over 2 records.
        EXPECT_EQ(counted, c.save ? 4 : 2);
        ASSERT_FALSE(log.empty());
        // rfind with position 0 can match only at the start, so this checks that the last log line
        // begins with three blanks.
        EXPECT_EQ(log.back().rfind("   ", 0), 0u);
        // The catalogue gains a KQFEEO entry only when the records are saved; in the other cases
        // the name must not be found.
        EXPECT_EQ(catalog_->aopFileNo(0, "KQFEEO") >= 0, c.savedFile);
        if (c.savedFile) {
            {
                // The saved file is closed at the end of this block, before its catalogue entry is
                // removed.
                std::unique_ptr<CtFileObj> previous = newKQFileObj(0, catalog_->aopFileNo(0, "KQFEEO"), 0);
                EXPECT_EQ(previous->recordCount(), 2);
            }
            // The saved file's entry is the last one in the area. Without removing it, the next
            // case would find KQFEEO although it saved nothing.
            catalog_->areas[0].files.pop_back();
        }
        // Start the next case from empty files.
        fees.setIndex(1);
        // Each round goes back to the first record, since the one just read has been deleted; the
        // loop ends when the file is empty.
        for (bool more = fees.stepRecord(CT_FIRST); more; more = fees.stepRecord(CT_FIRST)) {
            fees.syncCount = 0;
            ASSERT_TRUE(fees.deleteRecord());
        }
        // The billing file still holds the partners, three after the last case, and is emptied
        // separately.
        BillingTranFile billing(kFeeNo);
        for (bool more = billing.stepRecord(CT_FIRST); more; more = billing.stepRecord(CT_FIRST))
            ASSERT_TRUE(billing.deleteRecord());
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQTransTest, AFailingBillingAddStopsThePassAndGivesTheCallerItsMirrorAndIndexBack) {
    KQCostFileObj costs(0);
    addTran(costs, "100", "1.00");
    addTran(costs, "200", "2.00");
    // The caller has its own mirror open before the pass, unlike in the test above, so the pass
    // must give back this very object and not a new one.
    costs.openMirrorFile(0);
    SyncFileObj* own = costs.getMirrorFile();
    ASSERT_NE(own, nullptr);
    costs.setIndex(4);
    // Set after the costs are stored, so it affects only the adds made by the pass.
    BillingTranFile::refuseAdds = true;
    RecordingProgress progress;
    // A run with default values adds the previous records to billing, as the expected phase title
    // shows.
    KQSyncRun run;
    // 0 reports the failure, where a completed pass gives 1. The index and mirror are given back
    // all the same.
    EXPECT_EQ(costs.specialUpdateSync(progress, run), 0);
    EXPECT_EQ(costs.getMirrorFile(), own);
    EXPECT_EQ(costs.currentIndex(), 4);
    // The total of 2 is announced at the start of the phase, so it appears even though no add
    // succeeds.
    EXPECT_EQ(progress.phases, (std::vector<std::string>{"Adding Previous Cost Records to Vanto.:2"}));
    costs.setIndex(2);
    EXPECT_EQ(seqNosOn(costs, 2).size(), 2u);  // nothing was lost
    costs.closeMirrorFile(0);
}

// An archived copy keeps the archive record's number in Mirror_Seq_No and is marked with Archived.
// The number lets a second pass recognise the copy, and the mark keeps later changes away from
// billing.
TEST_F(KQTransTest, ArchivedFeesAreBroughtInOnceAndNeverCarriedBack) {
    // Of the three archive records only this one qualifies: the second is a fee with transaction
    // code type 2 and the third is a cost.
    const uint32_t fee = addArchive("F", 0, "40.00");
    addArchive("F", 2, "41.00");  // not a fee transaction code type that qualifies
    addArchive("C", 0, "42.00");  // a cost
    gv->gvWBInstalled = 1;
    KQFeeFileObj fees(0);
    // The second pass meets the same archive again and must not add a second copy.
    for (int pass = 0; pass < 2; ++pass) {
        fees.syncStepSetup();
        RecordingProgress progress;
        KQSyncRun run{.mode = 1, .bringInArchived = true};
        EXPECT_EQ(fees.specialUpdateSync(progress, run), 1);
        // The total counts both archive records of type "F", including the one then passed over
        // for its transaction code type; the cost is not counted.
        EXPECT_EQ(progress.phases.back(), "Fee Archive File:2");
    }
    fees.setIndex(3);
    // One copy after two passes shows both that the type 2 record was left out and that nothing
    // was brought in twice.
    ASSERT_EQ(seqNosOn(fees, 3).size(), 1u);
    ASSERT_TRUE(fees.stepRecord(CT_FIRST));
    CtRecObj& r = *fees.rec();
    EXPECT_EQ(text(r, "Archived"), "Y");
    // This is the sequence number in the archive file, not in the billing fee file.
    EXPECT_EQ(text(r, "Mirror_Seq_No"), std::to_string(fee));
    EXPECT_EQ(text(r, "Category"), "4");
    EXPECT_EQ(text(r, "Stmt_Num"), "77");
    EXPECT_EQ(text(r, "Description"), "billed work");
    EXPECT_EQ(text(r, "Amount"), "40.00");
    // A change to the archived copy is not written to billing.
    ASSERT_TRUE(fees.lockRecord(0));
    r.fldRef("Amount").cvtFromStr("45.00");
    ASSERT_TRUE(fees.updateRecord());
    fees.unlockRecord();
    // Billing is installed here, so an ordinary fee would be carried over; the empty billing file
    // shows that neither the copy nor its change was.
    EXPECT_EQ(BillingTranFile(kFeeNo).recordCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest
