// The client funds file and its verification journal: layout, checks, the
// balance rule, the journal's entries, and the client lock a fund write holds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "billing/funds.h"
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

std::string text(CtRecObj& r, const char* name) { return r.fldPtr(name)->cvtToStr(); }
// Sets a field from text through cvtFromStr(), the same conversion for dates, amounts and codes.
// It checks nothing; the validate calls do that.
void put(CtRecObj& r, const char* name, const std::string& value) {
    r.fldPtr(name)->cvtFromStr(value.c_str());
}

// Transaction codes as validation looks them up: code and type.
class TcodeDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        static const FldRow fields[] = {{.name = "TCODE", .desc = "Tcode", .type = SHORTVAL},
                                        {.name = "TCODE_TYPE", .desc = "Type", .type = SHORTVAL}};
        static const IdxRow indexes[] = {{.name = "TCODE", .segs = {{"TCODE"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

// A small lookup file that owns its record. FundFileObj gets a pointer to it through
// setCodeFiles() and searches it by code, so in the tests it is declared before the fund file and
// outlives it.
class TcodeFile : public CtFileObj {
public:
    explicit TcodeFile(FileDefObj& def) {
        def_ = &def;
        openFile("w9tcode", 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // Clears the base class's pointer before own_ frees the record; members are destroyed before
    // the base class is.
    ~TcodeFile() override { rec_ = nullptr; }
    // The ASSERT leaves just this helper when an add fails. The calling test is marked failed but
    // runs on.
    void add(int code, int type) {
        rec_->initializeRecord();
        put(*rec_, "TCODE", std::to_string(code));
        put(*rec_, "TCODE_TYPE", std::to_string(type));
        ASSERT_TRUE(addRecordPF());
    }
    // Builds the key for index 1 from the text. The cast gives the key part the short type of
    // TCODE, and atoi() turns text without leading digits into 0, which then is searched like a
    // code.
    bool searchMain(const char* t) override {
        setIndex(1);
        bko.reset();
        bko + int16_t(std::atoi(t));
        return searchRecord(0);
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

class FundsTest : public billingtest::BillingFolderTest {
protected:
    // The base class comes first, as the client file needs its folder. Verification is switched on
    // for the process, so a fund file opened in a test journals unless the test turns it off.
    // Client 1001.01 starts with a balance of 0 and 1002.01 with 100.00; the balance cases rely on
    // both.
    void SetUp() override {
        BillingFolderTest::SetUp();
        gv->gvUserId = "JANE";
        setFundVerification(true);
        client_ = std::make_unique<StandInClient>();
        ASSERT_TRUE(client_->add("1001.01", "Client Name", "0"));
        ASSERT_TRUE(client_->add("1002.01", "Client Name", "100.00"));
    }
    // Undoes SetUp in reverse: the client file closes before the base class clears up, and the
    // process-wide verification switch goes back off for other tests.
    void TearDown() override {
        client_.reset();
        setFundVerification(false);
        BillingFolderTest::TearDown();
    }
    // Fills an entry of the client; the caller adds it.
    static void fill(FundFileObj& f, const char* client, char type, const char* amount) {
        CtRecObj& r = *f.rec();
        r.initializeRecord();
        put(r, "CLIENT_ID", client);
        put(r, "RECORD_TYPE", std::string(1, type));
        put(r, "TCODE", "5");
        put(r, "AMOUNT", amount);
        put(r, "DESCRIPTION", "Retainer");
    }
    // Runs the add checks, then adds: as a screen of the billing system does.
    bool addChecked(FundFileObj& f, ErrListObj& errors) {
        return f.rec()->preAddRecord(errors) && f.addRecordPF();
    }
    // Every verification entry, in entry order: mode, status, amount, description.
    std::vector<std::string> journal() {
        std::vector<std::string> rows;
        FundVerFileObj ver(client_.get(), 0);
        ver.setIndex(1);
        for (bool more = ver.stepRecord(CT_FIRST); more; more = ver.stepRecord(CT_NEXT)) {
            CtRecObj& v = *ver.rec();
            rows.push_back(text(v, "MODE") + " " + text(v, "STATUS") + " " + text(v, "AMOUNT") + " " +
                           text(v, "DESCRIPTION") + "|" + text(v, "CLIENT_NAME"));
        }
        return rows;
    }

    std::unique_ptr<StandInClient> client_;
};

TEST_F(FundsTest, EntriesAreNumberedPerClientFoundThroughEveryIndexAndTheStoredLayoutIsTheProgramOne) {
    // The noun in the description is a constructor argument; the shared definitions use "Client".
    EXPECT_EQ(fundFileDef().fileDesc, "Client Funds");
    EXPECT_EQ(fundVerFileDef().fileDesc, "Client Funds Verification");
    EXPECT_EQ(FundFileDefObj("Matter").fileDesc, "Matter Funds");
    EXPECT_EQ(FundVerFileDefObj("Matter").fileDesc, "Matter Funds Verification");
    {
        FundFileObj f(client_.get(), 0);
        ASSERT_TRUE(f.isOpen());
        EXPECT_TRUE(fundFileDef().extHdrSw);
        EXPECT_FALSE(fundVerFileDef().extHdrSw);
        ErrListObj errors;
        // The rows are picked so that the four indexes give four different orders. Dates run
        // against the order of adding, and the codes are 7, 5, 5.
        const struct {
            const char* client;
            char type;
            const char* amount;
            const char* date;
            const char* tcode;
        } adds[] = {{"1001.01", 'D', "50.00", "03/02/2024", "7"},
                    {"1002.01", 'P', "20.00", "01/02/2024", "5"},
                    {"1001.01", 'D', "30.00", "02/02/2024", "5"}};
        for (const auto& a : adds) {
            fill(f, a.client, a.type, a.amount);
            put(*f.rec(), "DATE", a.date);
            put(*f.rec(), "TCODE", a.tcode);
            ASSERT_TRUE(addChecked(f, errors)) << a.client;
            // Moves the test clock on, so the entries are not all made at the same moment.
            clock_.advance(1000);
        }
        EXPECT_EQ(errors.count(), 0);
        // fill() does not set GL_REF, so its value was supplied on the way through the checks and
        // the add; here it equals the client id.
        EXPECT_EQ(text(*f.rec(), "GL_REF"), "1001.01");
        ASSERT_TRUE(client_->searchMain("1001.01"));
        // The client record holds the last reference number given out. 1001.01 received two
        // entries, so it stands at 2, while 1002.01 counts on its own from 1.
        EXPECT_EQ(text(*client_->rec(), "Fund_Reference_Num"), "2");

        auto order = [&](int index) {
            std::vector<std::string> seen;
            f.setIndex(index);
            for (bool more = f.stepRecord(CT_FIRST); more; more = f.stepRecord(CT_NEXT))
                seen.push_back(text(*f.rec(), "CLIENT_ID") + "/" + text(*f.rec(), "REFERENCE_NUMBER"));
            return seen;
        };
        using V = std::vector<std::string>;
        // Index 1 sorts by client and number, and index 2 gives the order of adding. Index 3
        // follows the date: 01/02, 02/02, 03/02. Index 4 follows the code: both code 5 entries
        // precede code 7, and between them 1001.01 comes before 1002.01 although its date is
        // later.
        EXPECT_EQ(order(1), (V{"1001.01/1", "1001.01/2", "1002.01/1"}));
        EXPECT_EQ(order(2), (V{"1001.01/1", "1002.01/1", "1001.01/2"}));
        EXPECT_EQ(order(3), (V{"1002.01/1", "1001.01/2", "1001.01/1"}));
        EXPECT_EQ(order(4), (V{"1001.01/2", "1002.01/1", "1001.01/1"}));

        // Stepping by client stays within the client file's current client.
        ASSERT_TRUE(client_->searchMain("1001.01"));
        // stepByClient() takes its client from the client file's current record, so the search
        // above must succeed first. The entry of 1002.01 is left out.
        std::vector<std::string> mine;
        for (bool more = f.stepByClient(CT_FIRST); more; more = f.stepByClient(CT_NEXT))
            mine.push_back(text(*f.rec(), "REFERENCE_NUMBER"));
        EXPECT_EQ(mine, (V{"1", "2"}));
    }
    // Clears the definitions kept in memory, so the generic opens below have to work from the
    // layouts stored in the files. The journal file exists because the three adds above were
    // journalled.
    genericFileDefMap().clearAll();
    for (const char* name : {"w9fund", "w9fndver"}) {
        SCOPED_TRACE(name);
        GenericCtFileObj stored(name, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        // The two definitions have different types, so one branch is cast to the common base;
        // otherwise the conditional would have no single type.
        const FileDefObj& mine =
            std::string(name) == "w9fund" ? static_cast<FileDefObj&>(fundFileDef()) : fundVerFileDef();
        EXPECT_EQ(stored.fileDef()->compareToNew(mine), DEF_UNCHANGED);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FundsTest, FieldChecksRefuseWithTheirCodes) {
    FundFileObj f(client_.get(), 0);
    // Code 3 answers a value left out, and also TCODE 0. Code 4 answers a letter outside the
    // field's set, including an empty RECORD_TYPE. Code 5 answers a number out of range. The
    // limits are tested on both sides: 999 passes and 1000 fails, 9999999.99 passes and 10000000
    // fails.
    struct Case {
        const char* field;
        const char* value;
        int code;  // 0: accepted
    } cases[] = {
        {"Client_ID", "", 3},
        {"REFERENCE_NUMBER", "-1", 5},
        {"REFERENCE_NUMBER", "0", 0},
        {"RECORD_TYPE", "X", 4},
        {"RECORD_TYPE", "", 4},
        {"RECORD_TYPE", "W", 0},
        {"FUND_APPLICATION", "Q", 4},
        {"FUND_APPLICATION", "E", 0},
        {"DATE", "", 3},
        {"TCODE", "0", 3},
        {"TCODE", "1000", 5},
        {"TCODE", "999", 0},
        {"AMOUNT", "0", 5},
        {"AMOUNT", "10000000", 5},
        {"AMOUNT", "9999999.99", 0},
        {"STATUS", "U", 0},
        {"STATUS", "X", 4},
        {"USER_ID", "", 3},
        {"CREATE_DATE", "", 3},
        {"DATE", "01/02/2024", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        std::string message;
        int code = 0;
        // The last argument picks the wording: null asks for the full sentence, a field object for
        // the short tag. The code must be the same both ways.
        const bool ok = f.rec()->validateFld(c.field, c.value, message, code, nullptr);
        EXPECT_EQ(ok, c.code == 0);
        if (c.code) {
            EXPECT_EQ(code, c.code);
            // A field named by the caller gets the sentence.
            EXPECT_EQ(message, fldValMsg(c.code, -1));
            // A field object given gets the short tag that fits beside it.
            std::string tag;
            int tagCode = 0;
            EXPECT_FALSE(f.rec()->validateFld(c.field, c.value, tag, tagCode, f.rec()->fldPtr(c.field)));
            EXPECT_EQ(tagCode, c.code);
            EXPECT_EQ(tag, fldValMsg(c.code, 14));
            EXPECT_NE(tag, message);
        }
    }
}

TEST_F(FundsTest, RecordChecksLookTheCodeUpAndHoldDepositsToTheLedger) {
    TcodeDef tdef;
    tdef.staticFileInit();
    TcodeFile tcodes(tdef);
    tcodes.add(5, 1);  // a payment code
    tcodes.add(7, 4);  // not a payment code
    FundFileObj f(client_.get(), 0);
    // The null second argument means there is no payment file, so an entry with a payment number
    // cannot be confirmed.
    f.setCodeFiles(&tcodes, nullptr);
    // Fund application F passes for a payment and is refused for a deposit. Code 7 is no payment
    // code: a deposit may use it, a payment may not. Code 8 is not in the file. A withdrawal with
    // payment number 3 fails, as does a payment with one, here for want of a payment file.
    struct Case {
        char type;
        char application;
        const char* tcode;
        const char* pymtSeq;
        const char* errorField;  // "": passes
    } cases[] = {
        {'P', 'F', "5", "0", ""},           {'D', 'F', "5", "0", "FUND_APPLICATION"},
        {'D', 'L', "7", "0", ""},           {'P', 'L', "7", "0", "TCODE"},
        {'P', 'L', "8", "0", "TCODE"},      {'W', 'L', "5", "3", "PYMT_SEQNO"},
        {'P', 'L', "5", "3", "PYMT_SEQNO"},  // no payment file to hold the link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + c.application + c.tcode + "/" + c.pymtSeq);
        fill(f, "1001.01", c.type, "10");
        put(*f.rec(), "FUND_APPLICATION", std::string(1, c.application));
        put(*f.rec(), "TCODE", c.tcode);
        put(*f.rec(), "PYMT_SEQNO", c.pymtSeq);
        ErrListObj errors;
        const bool ok = f.rec()->validateRec(errors);
        EXPECT_EQ(ok, *c.errorField == '\0');
        if (*c.errorField) {
            // Exactly one error is required, so a case cannot pass because some other field was
            // refused as well.
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.fldNames[0], c.errorField);
        }
    }
    // A code the file does not hold is named in a sentence.
    fill(f, "1001.01", 'P', "10");
    put(*f.rec(), "TCODE", "8");
    ErrListObj errors;
    EXPECT_FALSE(f.rec()->validateRec(errors));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.messages[0], "Not found in lookup file.");
}

// Payments as a linked fund entry is checked against them.
class PymtDef : public FileDefObj {
public:
    // Set in the constructor so that it is in place before staticFileInit() is called on the
    // definition.
    PymtDef() { extHdrSw = true; }
    void addFieldsIndexes() override {
        static const FldRow fields[] = {
            {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
            {.name = "CF_SEQNO", .desc = "Fund SeqNo", .type = LONGVAL},
            {.name = "DATE", .desc = "Date", .type = DATEVAL},
            {.name = "GL_RECEIPT_TYPE", .desc = "Receipt Type", .type = SHORTVAL},
            {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .decimals = 2},
            {.name = "HOLD", .desc = "Hold", .type = CHARVAL},
        };
        // "Entry Order" is not one of the fields in the table above, yet it can serve as an index
        // segment.
        static const IdxRow indexes[] = {{.name = "ORDER", .segs = {{"Entry Order"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

TEST_F(FundsTest, ALinkedPaymentMustMatchTheEntryInEveryPart) {
    TcodeDef tdef;
    tdef.staticFileInit();
    TcodeFile tcodes(tdef);
    tcodes.add(5, 1);
    PymtDef pdef;
    pdef.staticFileInit();
    // Same ownership as in TcodeFile: the record belongs to own, and rec_ is cleared before own
    // frees it.
    struct PymtFile : CtFileObj {
        explicit PymtFile(FileDefObj& def) {
            def_ = &def;
            openFile("w9pymt", 0);
            own = std::make_unique<CtRecObj>(def);
            rec_ = own.get();
        }
        ~PymtFile() override { rec_ = nullptr; }
        std::unique_ptr<CtRecObj> own;
    } pymts(pdef);
    FundFileObj f(client_.get(), 0);
    // The journal plays no part in this test, so it is kept out.
    f.setVerification(false);
    f.setCodeFiles(&tcodes, &pymts);
    ErrListObj errors;
    fill(f, "1002.01", 'P', "25.00");
    put(*f.rec(), "DATE", "03/04/2024");
    ASSERT_TRUE(addChecked(f, errors));
    // Taken right after the add, while the new entry is the current record. The payments below
    // point back to the entry through this number.
    const uint32_t fundSeq = f.getCurrSeqNo();

    // Each failing case departs from the matching payment in one field, so a failure shows that
    // this very field is compared.
    struct Case {
        const char* what;
        const char* field;  // of the payment; "" changes nothing
        std::string value;
        bool holds;
    } cases[] = {
        {"all parts match", "", "", true},
        {"another fund entry", "CF_SEQNO", std::to_string(fundSeq + 1), false},
        {"another client", "CLIENT_ID", "1001.01", false},
        {"another date", "DATE", "03/05/2024", false},
        {"not a fund receipt", "GL_RECEIPT_TYPE", "3", false},
        {"a cent apart", "AMOUNT", "25.01", false},
        {"another hold", "HOLD", "H", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CtRecObj& p = *pymts.rec();
        // A new payment is added for each case and the earlier ones stay in the file. The entry is
        // linked to the newest, so the older ones do not matter.
        p.initializeRecord();
        put(p, "CLIENT_ID", "1002.01");
        put(p, "CF_SEQNO", std::to_string(fundSeq));
        put(p, "DATE", "03/04/2024");
        put(p, "GL_RECEIPT_TYPE", "4");
        put(p, "AMOUNT", "25.00");
        put(p, "HOLD", "P");
        // The change comes after the matching values, or they would overwrite it.
        if (*c.field) put(p, c.field, c.value);
        ASSERT_TRUE(pymts.addRecordPF());
        // The link is put into the entry in memory and not saved; validateRec() works on that. It
        // could not have been there earlier, because the add checks demand a payment number of 0.
        put(*f.rec(), "PYMT_SEQNO", std::to_string(pymts.getCurrSeqNo()));
        ErrListObj check;
        EXPECT_EQ(f.rec()->validateRec(check), c.holds);
        if (!c.holds) {
            ASSERT_EQ(check.count(), 1);
            EXPECT_EQ(check.fldNames[0], "PYMT_SEQNO");
            EXPECT_EQ(check.messages[0], "Linked payment record does not match");
        }
    }
    // A payment number with no payment behind it does not hold either.
    put(*f.rec(), "PYMT_SEQNO", "999");
    ErrListObj check;
    EXPECT_FALSE(f.rec()->validateRec(check));
}

TEST_F(FundsTest, TheBalanceMayReachZeroButNotGoBelow) {
    FundFileObj f(client_.get(), 0);
    // Client 1002.01 holds 100.00. Taking 100.01 would leave -0.01 and is refused on AMOUNT, while
    // taking 100.00 leaves exactly 0.00 and passes, as a withdrawal or as a payment. Status H may
    // be added, U may not. An unknown client is refused on Client_ID.
    struct Case {
        const char* client;
        char type;
        const char* amount;
        const char* status;
        bool passes;
        const char* errorField;
    } cases[] = {
        {"1001.01", 'D', "100.00", "P", true, ""},         {"1002.01", 'W', "100.01", "P", false, "AMOUNT"},
        {"1002.01", 'P', "100.01", "P", false, "AMOUNT"},  {"1002.01", 'W', "100.00", "P", true, ""},
        {"1002.01", 'P', "100.00", "H", true, ""},         {"1002.01", 'D', "1.00", "U", false, "STATUS"},
        {"9999.01", 'D', "1.00", "P", false, "Client_ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.client) + " " + c.type + " " + c.amount);
        fill(f, c.client, c.type, c.amount);
        put(*f.rec(), "STATUS", c.status);
        ErrListObj errors;
        // Runs the checks without the add, so the balance stays the same and the cases do not
        // depend on their order.
        EXPECT_EQ(f.rec()->preAddRecord(errors), c.passes);
        if (!c.passes) {
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.fldNames[0], c.errorField);
        }
    }
    fill(f, "1002.01", 'W', "100.01");
    ErrListObj errors;
    ASSERT_FALSE(f.rec()->preAddRecord(errors));
    EXPECT_EQ(errors.messages[0], "Client Fund Balance cannot be less than 0.00.");
    fill(f, "9999.01", 'D', "1");
    // The list gathers errors across calls. Without clearing it, messages[0] would still be the
    // one from the previous check.
    errors.clear();
    ASSERT_FALSE(f.rec()->preAddRecord(errors));
    EXPECT_EQ(errors.messages[0], "Client \"9999.01\" not found.");
    // The failed search leaves the client file without a current record, so no earlier client can
    // be mistaken for the one asked for.
    EXPECT_FALSE(client_->hasCurrent());
    fill(f, "1002.01", 'P', "1");
    put(*f.rec(), "PYMT_SEQNO", "4");
    errors.clear();
    EXPECT_FALSE(f.rec()->preAddRecord(errors));
    EXPECT_EQ(errors.messages[0], "Must be 0 during adds");
    fill(f, "1002.01", 'P', "1");
    put(*f.rec(), "CC_TRANS_ID", "T-1");
    errors.clear();
    EXPECT_FALSE(f.rec()->preAddRecord(errors));
    EXPECT_EQ(errors.messages[0], "Must be empty during adds");
    fill(f, "1002.01", 'D', "1");
    put(*f.rec(), "STATUS", "U");
    errors.clear();
    EXPECT_FALSE(f.rec()->preAddRecord(errors));
    EXPECT_EQ(errors.messages[0], "Invalid format or invalid characters.");
    // Nothing was added by the checks.
    EXPECT_EQ(f.recordCount(), 0);
}

TEST_F(FundsTest, TheJournalKeepsTheAddedEntryUpToDateBesideEachChangeAndDelete) {
    FundFileObj f(client_.get(), 0);
    ErrListObj errors;
    fill(f, "1001.01", 'D', "40.00");
    ASSERT_TRUE(addChecked(f, errors));
    // Kept to show later that the second entry gets a sequence number of its own.
    const uint32_t first = f.getCurrSeqNo();
    // The lock reads the entry again, so the change comes after it.
    ASSERT_TRUE(f.lockRecord(0));
    put(*f.rec(), "AMOUNT", "45.00");
    put(*f.rec(), "DESCRIPTION", "Retainer, corrected");
    ASSERT_TRUE(f.updateRecord());
    f.unlockRecord();
    using V = std::vector<std::string>;
    // One change leaves three rows. The row of the add is brought up to 45.00, a C row holds the
    // new values, and a second C row holds the old amount of 40.00 with an empty description.
    EXPECT_EQ(journal(), (V{"A P 45.00 Retainer, corrected|Client Name",
                            "C P 45.00 Retainer, corrected|Client Name", "C P 40.00 |Client Name"}));
    EXPECT_GT(f.lastVerSeqNo(), 0);

    fill(f, "1001.01", 'D', "12.00");
    ASSERT_TRUE(addChecked(f, errors));
    ASSERT_NE(f.getCurrSeqNo(), first);
    ASSERT_TRUE(f.deleteRecord());
    // The second add makes a fourth row and its delete a fifth. The delete also rewrites the row
    // of the add to status D and amount 0.00, while the D row keeps the 12.00 that was removed.
    const V all = journal();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3], "A D 0.00 Retainer|Client Name");
    EXPECT_EQ(all[4], "D P 12.00 Retainer|Client Name");
    EXPECT_EQ(f.recordCount(), 1);

    // With the switch off nothing more is journalled.
    f.setVerification(false);
    fill(f, "1001.01", 'D', "1.00");
    ASSERT_TRUE(addChecked(f, errors));
    EXPECT_EQ(journal().size(), 5u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FundsTest, BilledEntriesStayBilledAndAreNotDeletedWithoutPermission) {
    FundFileObj f(client_.get(), 0);
    f.setVerification(false);
    ErrListObj errors;
    fill(f, "1001.01", 'D', "40.00");
    ASSERT_TRUE(addChecked(f, errors));
    // The add checks refuse status U, so the entry is added first and becomes billed through an
    // update.
    put(*f.rec(), "STATUS", "U");  // billed elsewhere
    ASSERT_TRUE(f.updateRecord());

    // Going back from U to P is refused, and so is the delete that follows. Both refusals reach
    // the handler, which accounts for the two reports.
    put(*f.rec(), "STATUS", "P");
    EXPECT_FALSE(f.updateRecord());
    EXPECT_FALSE(f.deleteRecord());
    ASSERT_EQ(handler_.reports.size(), 2u);
    EXPECT_EQ(handler_.reports[0].code, 2005);
    // Reads the entry again, because the record in memory was given the refused P. The stored
    // status must still be U.
    ASSERT_TRUE(f.readSeqNo(f.getCurrSeqNo()));
    EXPECT_EQ(text(*f.rec(), "STATUS"), "U");
    EXPECT_EQ(f.recordCount(), 1);

    // A changed amount on a billed entry marks the client's statement changed.
    put(*f.rec(), "AMOUNT", "41.00");
    ASSERT_TRUE(f.updateRecord());
    // The flag is written to the client file, so the client is searched again before it is read.
    ASSERT_TRUE(client_->searchMain("1001.01"));
    EXPECT_EQ(text(*client_->rec(), "_FIN_STMT_CHANGED"), "Y");

    // This is the permission the delete lacked above. With it the billed entry goes, and no third
    // report appears.
    f.setAlwaysValid(1);
    EXPECT_TRUE(f.deleteRecord());
    EXPECT_EQ(f.recordCount(), 0);
    EXPECT_EQ(handler_.reports.size(), 2u);
}

TEST_F(FundsTest, WithoutAClientFileNothingIsAdded) {
    // An entry depends on its client's record, so without a client file addRecordPF() must return
    // false and leave the file empty, even though no checks were run first.
    FundFileObj f(nullptr, 0);
    fill(f, "1001.01", 'D', "10.00");
    EXPECT_FALSE(f.addRecordPF());
    EXPECT_EQ(f.recordCount(), 0);
}

TEST_F(FundsTest, BadClientIdsAreMarkedAndReported) {
    FundFileObj f(client_.get(), 0);
    // The id format and key settings are process-wide and would carry over into other tests, so
    // they are saved here and put back below. The checks in between are EXPECTs, which do not
    // leave the test early.
    const char savedLetter = ClientIdFld::formatLetter();
    const int32_t savedDecimals = ClientIdFld::formatDecimals();
    const char savedKeyType = globalsWB().gvKeyType;
    const int32_t savedMatterLength = globalsWB().gvMatterLength;
    ClientIdFld::setStaticVars('N', 2);
    // The first argument selects the step: 2 tells whether the current record is bad, 3 writes the
    // report line to a stream, and an unknown number such as 9 gives 0.
    EXPECT_EQ(f.delBadData(1, 0), 1);
    EXPECT_EQ(f.delBadData(9, 0), 0);
    // With length 2 an id needs two digits after the point: 1001.01 is good, 1001.1 is bad, and
    // 1001 without a point is bad as well. Under key type M with length 3, even 1001.01 is one
    // digit short.
    struct Case {
        char keyType;
        int matterLength;
        const char* id;
        int bad;
    } cases[] = {
        {'N', 2, "1001.01", 0}, {'N', 2, "1001.1", 1}, {'N', 2, "1001", 1},
        {'M', 2, "1001.01", 0}, {'M', 2, "1001.1", 1}, {'M', 3, "1001.01", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.keyType) + std::to_string(c.matterLength) + " " + c.id);
        globalsWB().gvKeyType = c.keyType;
        globalsWB().gvMatterLength = c.matterLength;
        f.rec()->initializeRecord();
        // The id is set with the client field's own setStr() and not with put(), which goes
        // through cvtFromStr(). The cast relies on CLIENT_ID being a ClientIdFld.
        static_cast<ClientIdFld&>(f.rec()->fldRef("CLIENT_ID")).setStr(c.id);
        EXPECT_EQ(f.delBadData(2, 0), c.bad);
    }
    globalsWB().gvKeyType = savedKeyType;
    globalsWB().gvMatterLength = savedMatterLength;
    ClientIdFld::setStaticVars(savedLetter, savedDecimals);
    f.rec()->initializeRecord();
    static_cast<ClientIdFld&>(f.rec()->fldRef("CLIENT_ID")).setStr("  1001.1");
    std::ostringstream out;
    EXPECT_EQ(f.delBadData(3, out), 0);
    EXPECT_EQ(out.str(), "Client Funds File: Invalid Record has been deleted.  Client ID =        1001.1\n");
}

// A fund record locked by one program holds its client's record: another
// program can lock neither that client nor a fund record of it.
TEST_F(FundsTest, AFundLockInOneProgramKeepsItsClientLockedToAnother) {
    {
        // Stores the entry both programs will compete for. The scope closes the fund file before
        // the database is closed and the process forks.
        FundFileObj f(client_.get(), 0);
        f.setVerification(false);
        ErrListObj errors;
        fill(f, "1002.01", 'D', "5.00");
        ASSERT_TRUE(addChecked(f, errors));
    }
    // The database is closed before fork(), so the child does not inherit an open one. Parent and
    // child each call initializeDatabase() and so hold their locks as separate programs.
    client_.reset();
    closeDatabase(true, true);
    // One pipe per direction: the child sends L once it has tried for the lock, and the parent
    // sends X when the child may let go.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        initializeDatabase(true);
        // The child reports through its exit status, since a failed check in it would not reach
        // the parent's test result: 1 for the lock, 2 for the write, 3 for the read.
        int status = 0;
        {
            // This scope closes the child's files before _exit(), which runs no destructors.
            // _exit() is used so that the child does not go on into the test program's own
            // shutdown.
            StandInClient client;
            FundFileObj f(&client, 0);
            f.setIndex(1);
            if (!f.stepRecord(CT_FIRST) || !f.lockRecord(CT_LOCK_NOWAIT)) status = 1;
            char c = 'L';
            // Sent even when the lock failed, or the parent would wait in its read; the failure
            // shows in the exit status instead.
            if (::write(toParent[1], &c, 1) != 1) status = 2;
            // Blocks until the parent has finished its checks, which keeps the lock held all that
            // time.
            if (::read(toChild[0], &c, 1) != 1) status = 3;
        }
        ::_exit(status);
    }
    initializeDatabase(true);
    char c = 0;
    // Waits for the child's signal. Trying the locks sooner could find them free merely because
    // the child had not got that far.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    {
        StandInClient client;
        ASSERT_TRUE(client.searchMain("1002.01"));
        // The child asked for a lock on the fund entry alone, so a busy client record shows that
        // the fund lock took the client's lock with it.
        EXPECT_EQ(client.lockEx(CT_LOCK_NOWAIT), CT_LOCK_BUSY);
        client.clearRecord();
        FundFileObj f(&client, 0);
        f.setIndex(1);
        ASSERT_TRUE(f.stepRecord(CT_FIRST));
        int result = 0;
        // Must fail at once and not wait, since the child holds on until it hears from this
        // process. The result tells a busy lock from other failures.
        EXPECT_FALSE(f.lockRecord(CT_LOCK_NOWAIT, &result));
        EXPECT_EQ(result, CT_LOCK_BUSY);
        // The other client is free.
        ASSERT_TRUE(client.searchMain("1001.01"));
        // The lock covers one client: 1001.01 can be locked while 1002.01 is held. It is given
        // back at once so that it does not affect the rest.
        EXPECT_EQ(client.lockEx(CT_LOCK_NOWAIT), CT_LOCKED);
        client.unlockEx();

        c = 'X';
        ASSERT_EQ(::write(toChild[1], &c, 1), 1);
        int status = -1;
        // Waits for the child to end before trying again. The X merely starts the release; after
        // the exit the lock is certainly gone.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Zero confirms that the child really held the lock, without which the busy results above
        // would prove nothing.
        EXPECT_EQ(WEXITSTATUS(status), 0);
        client.clearRecord();
        // The same call that was busy before now succeeds, so the child's lock was the obstacle.
        EXPECT_TRUE(f.lockRecord(CT_LOCK_NOWAIT, &result));
        f.unlockRecord();
    }
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

}  // namespace
