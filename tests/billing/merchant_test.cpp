// The merchant and card authorisation files: layouts, merchant ids in their
// normal form, the field checks and their edges, the masked card number that
// refuses a whole one, the scrambled account password, and the records read
// back through every index. No card data is ever put into a failure message
// here: values are named by their case number only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing/merchant.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/genericfile.h"
#include "runtime/globals.h"

namespace {

using namespace billingtest;

// Returns its own copy of the converted text, so a value pushed into a list stays good after the
// record steps on. A null conversion becomes an empty string, because building a std::string from
// null is undefined.
std::string text(CtRecObj& rec, const char* field) {
    const char* t = rec.fldRef(field).cvtToStr();
    return t ? t : "";
}

// Adds to the billing folder fixture the saving and restoring of one global, the highest
// timekeeper number, which the field check test changes.
class MerchantTest : public BillingFolderTest {
protected:
    // The global outlives the test, so without this a limit set here would carry over into later
    // tests in the same run. The base TearDown must still be called, since this override replaces
    // it.
    void TearDown() override {
        gv->gvHighestTkpr = savedHighest_;
        BillingFolderTest::TearDown();
    }
    // Filled when the fixture object is built, which gtest does anew for each test and before its
    // body runs, so it holds the value from before any change.
    int16_t savedHighest_ = gv->gvHighestTkpr;
};

// One expected field. Length and offset are in bytes, and rows stand in the physical order of the
// record.
struct FieldRow {
    const char* name;
    int32_t type;
    int32_t length;
    int32_t offset;
};

// Compares a definition with its rows, position by position. The function returns void because the
// ASSERT macros need it, and a failed ASSERT leaves only this helper: the calling test goes on.
void expectLayout(const FileDefObj& def, const std::vector<FieldRow>& rows, int32_t fixedPart) {
    EXPECT_EQ(def.recLen, fixedPart);
    EXPECT_EQ(def.varFldCount, 0);
    EXPECT_FALSE(def.extHdrSw);
    // Must stop here on a mismatch, because the loop takes its count from the rows and would ask
    // for fields the definition does not have.
    ASSERT_EQ(def.fieldCount(), int32_t(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // Physical field numbers start at 1, so row 0 is field 1.
        const FldDefObj* fd = def.getFldPhy(int32_t(i + 1));
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->name, rows[i].name);
        EXPECT_EQ(fd->type, rows[i].type) << rows[i].name;
        EXPECT_EQ(fd->length, rows[i].length) << rows[i].name;
        EXPECT_EQ(fd->offset, rows[i].offset) << rows[i].name;
        // Checks both ways: the password field must be encrypted and no other field may be. The
        // name is wrapped in std::string because comparing two char pointers would compare
        // addresses.
        EXPECT_EQ(fd->encryptedSw(), std::string(rows[i].name) == "PAYFUSE_PWD") << rows[i].name;
    }
}

TEST_F(MerchantTest, TheLayoutsAreTheDocumentedOnes) {
    // Fields are packed without gaps from offset 10, so each offset is the one before plus its
    // length: 10 + 10 = 20, 20 + 33 = 53, 53 + 17 = 70. The last field gives the record length,
    // 138 + 4 = 142. A changed length therefore moves every later row and the total.
    expectLayout(merchantFileDef(),
                 {{"MERCHANT_ID", ALPHATEXT, 10, 10},
                  {"PAYFUSE_USER_ID", ALPHATEXT, 33, 20},
                  {"PAYFUSE_PWD", ALPHATEXT, 17, 53},
                  {"DESC", ALPHATEXT, 51, 70},
                  {"CARD_TYPES", LONGVAL, 4, 121},
                  {"LOCATION", LOCATIONID, 9, 125},
                  {"PRIM_TKPR", TKPR, 2, 134},
                  {"BANK", SHORTVAL, 2, 136},
                  {"LAST_ACTIVITY_DATE", DATEVAL, 4, 138}},
                 142);
    EXPECT_EQ(merchantFileDef().fileDesc, "Merchant");
    // The same sum holds here: USER_ID starts at 576 and takes 9 bytes, which gives 585.
    expectLayout(ccAuthFileDef(),
                 {{"CLIENT_ID", CLIENTID, 13, 10},
                  {"TR_BANK", SHORTVAL, 2, 23},
                  {"CC_TRANS_TYPE", CHARVAL, 1, 25},
                  {"CC_TRANS_ID", ALPHATEXT, 37, 26},
                  {"CC_ORDER_ID", ALPHATEXT, 37, 63},
                  {"AUTH_CODE", ALPHATEXT, 7, 100},
                  {"DATE", DATEVAL, 4, 107},
                  {"TIME", TIMEVAL, 4, 111},
                  {"AMOUNT", MONEYVAL, 8, 115},
                  {"CARD_TYPE", ALPHATEXT, 3, 123},
                  {"CARD_NUM_MASK", ALPHATEXT, 17, 126},
                  {"NAME", ALPHATEXT, 66, 143},
                  {"BUSINESS", ALPHATEXT, 41, 209},
                  {"BILL_ADDR_1", ALPHATEXT, 61, 250},
                  {"BILL_ADDR_2", ALPHATEXT, 61, 311},
                  {"BILL_ADDR_3", ALPHATEXT, 61, 372},
                  {"BILL_CITY", ALPHATEXT, 26, 433},
                  {"BILL_STATE", ALPHATEXT, 26, 459},
                  {"BILL_ZIP", ALPHATEXT, 10, 485},
                  {"BILL_COUNTRY_CODE", ALPHATEXT, 4, 495},
                  {"SWIPE_SW", BOOLVAL, 1, 499},
                  {"WIPPYMT_SEQNO", LONGVAL, 4, 500},
                  {"WIPFUND_SEQNO", LONGVAL, 4, 504},
                  {"TR_SEQNO", LONGVAL, 4, 508},
                  {"STATUS", CHARVAL, 1, 512},
                  {"MERCHANT_ID", ALPHATEXT, 10, 513},
                  {"MERCHANT_TYPE", SHORTVAL, 2, 523},
                  {"MERCHANT_DESC", ALPHATEXT, 51, 525},
                  {"USER_ID", USERID, 9, 576}},
                 585);
    EXPECT_EQ(ccAuthFileDef().fileDesc, "Credit Card Authorization");

    // One expected index. The number n counts from 1, and segs lists the key parts in order, which
    // matters because the first part sorts before the next.
    struct Idx {
        const FileDefObj* def;
        int n;
        bool duplicates;
        std::vector<std::string> segs;
    };
    // In this table an index that ends in "Entry Order" is never marked as allowing duplicates. Of
    // those without it, merchant index 1 and authorisation index 2 refuse a second equal key, and
    // the later tests rely on both refusals.
    const Idx indexes[] = {
        {&merchantFileDef(), 1, false, {"PRIM_TKPR", "LOCATION", "BANK"}},
        {&merchantFileDef(), 2, false, {"MERCHANT_ID", "Entry Order"}},
        {&ccAuthFileDef(), 1, true, {"CLIENT_ID", "STATUS"}},
        {&ccAuthFileDef(), 2, false, {"CC_TRANS_ID", "STATUS", "CC_TRANS_TYPE"}},
        {&ccAuthFileDef(), 3, true, {"CC_ORDER_ID", "STATUS"}},
        {&ccAuthFileDef(), 4, true, {"DATE", "TIME"}},
        {&ccAuthFileDef(), 5, false, {"WIPPYMT_SEQNO", "Entry Order"}},
        {&ccAuthFileDef(), 6, false, {"MERCHANT_ID", "DATE", "TIME", "Entry Order"}},
        {&ccAuthFileDef(), 7, false, {"TR_SEQNO", "Entry Order"}},
        {&ccAuthFileDef(), 8, false, {"WIPFUND_SEQNO", "Entry Order"}},
    };
    EXPECT_EQ(merchantFileDef().indexCount(), 2);
    EXPECT_EQ(ccAuthFileDef().indexCount(), 8);
    for (const Idx& x : indexes) {
        SCOPED_TRACE(x.def->fileDesc + " index " + std::to_string(x.n));
        // Guards the subscript on the next line, which would otherwise read past the end if an
        // index were missing.
        ASSERT_GE(x.def->indexCount(), x.n);
        const IndexDefObj& index = x.def->indexes()[size_t(x.n - 1)];
        EXPECT_EQ(index.duplicateSw(), x.duplicates);
        std::vector<std::string> names;
        for (const auto& s : index.segs) names.push_back(s.fldName);
        EXPECT_EQ(names, x.segs);
    }
    // Subscripts 1 and 2 are indexes 2 and 3. Their first part must span the full 37 bytes of the
    // id field, so that ids differing only near their end still give different keys.
    EXPECT_EQ(ccAuthFileDef().indexes()[1].segs[0].length, 37);
    EXPECT_EQ(ccAuthFileDef().indexes()[2].segs[0].length, 37);
}

TEST(MerchantIdObject, IdsAreRightAlignedInNineCharactersOrEmptyWhenNotValid) {
    struct Case {
        const char* given;
        const char* normal;  // "": not valid
    };
    // Outer spaces are dropped, then one to nine digits are padded on the left: "  42  " becomes
    // seven spaces and 42. A space between digits, a sign, a point, a letter or a tenth digit
    // makes the id invalid, while a lone 0 is valid.
    const Case cases[] = {
        {"123", "      123"},
        {"123456789", "123456789"},
        {"  42  ", "       42"},
        {"0", "        0"},
        {"1234567890", ""},
        {"12A4", ""},
        {"12 34", ""},
        {"         ", ""},
        {"", ""},
        {"-12", ""},
        {"1.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.given + "]");
        const MerchantIdObject id(c.given);
        EXPECT_EQ(std::string(id), c.normal);
        // Validity and text must agree: an id is valid exactly when its normal form is not empty.
        EXPECT_EQ(id.isValid(), *c.normal != '\0');
    }
    // A null pointer is accepted and gives the same empty id as an empty string.
    EXPECT_EQ(std::string(MerchantIdObject(nullptr)), "");
    MerchantIdObject id("7");
    id.setToEmpty();
    EXPECT_FALSE(id.isValid());
}

// Each case is validated twice, once by field name and once by field pointer. Both ways must give
// the same code but differ in the message form.
TEST_F(MerchantTest, TheFieldChecksRefuseValuesOutsideTheirEdges) {
    // Sets the upper edge for PRIM_TKPR, so 250 passes and 251 is out of range whatever the global
    // held before.
    gv->gvHighestTkpr = 250;
    MerchantRecObj merchant;
    CCAuthRecObj auth;
    struct Case {
        CtRecObj* rec;
        const char* field;
        const char* value;
        int code;  // FV_VALID: accepted
    };
    // Cases come in pairs around an edge where there is one: CARD_TYPES takes 1 to 31, so 0 and 32
    // fail. AMOUNT is not symmetric: it takes eight whole digits when positive but seven when
    // negative, so the longest accepted text is eleven characters either way.
    const Case cases[] = {
        {&merchant, "CARD_TYPES", "0", FV_OUT_OF_RANGE},
        {&merchant, "CARD_TYPES", "1", FV_VALID},
        {&merchant, "CARD_TYPES", "31", FV_VALID},
        {&merchant, "CARD_TYPES", "32", FV_OUT_OF_RANGE},
        {&merchant, "PRIM_TKPR", "0", FV_VALID},
        {&merchant, "PRIM_TKPR", "250", FV_VALID},
        {&merchant, "PRIM_TKPR", "251", FV_OUT_OF_RANGE},
        {&merchant, "MERCHANT_ID", "123", FV_VALID},
        {&merchant, "MERCHANT_ID", "12A4", FV_INVALID_FORMAT},
        {&merchant, "MERCHANT_ID", "1 2 3", FV_INVALID_FORMAT},
        // Ten digits do not fit the field: the record layer refuses them first.
        {&merchant, "MERCHANT_ID", "1234567890", FV_TOO_LONG},
        {&merchant, "DESC", "anything", FV_VALID},
        {&auth, "AMOUNT", "99999999.99", FV_VALID},
        {&auth, "AMOUNT", "-9999999.99", FV_VALID},
        {&auth, "AMOUNT", "100000000", FV_OUT_OF_RANGE},
        {&auth, "AMOUNT", "-10000000", FV_OUT_OF_RANGE},
        {&auth, "STATUS", "D", FV_VALID},
        {&auth, "STATUS", "X", FV_VALID},
        {&auth, "STATUS", "Z", FV_NOT_IN_LIST},
        {&auth, "MERCHANT_ID", "9", FV_VALID},
        {&auth, "MERCHANT_ID", "9 9", FV_INVALID_FORMAT},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        std::string message;
        int code = FV_VALID;
        // Validates the text by field name without storing it through cvtFromStr. The code and
        // message are compared only for refused values.
        const bool passed = c.rec->validateFld(c.field, c.value, message, code, nullptr);
        EXPECT_EQ(passed, c.code == FV_VALID);
        if (c.code != FV_VALID) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(message, fldValMsg(c.code, -1));
            // With a field, the short form.
            std::string shortMessage;
            int shortCode = FV_VALID;
            // The name is null here, so the field comes from the pointer alone.
            EXPECT_FALSE(
                c.rec->validateFld(nullptr, c.value, shortMessage, shortCode, c.rec->fldPtr(c.field)));
            EXPECT_EQ(shortCode, c.code);
            EXPECT_EQ(shortMessage, fldValMsg(c.code, 14));
        }
    }
    // The loop compares messages with fldValMsg itself and would pass with any wording, so the
    // actual words are pinned here.
    EXPECT_EQ(fldValMsg(FV_OUT_OF_RANGE, -1), "Out of range.");
    EXPECT_EQ(fldValMsg(FV_INVALID_FORMAT, -1), "Invalid format or invalid characters.");
}

TEST_F(MerchantTest, TheMaskFieldTakesMasksAndRefusesAWholeCardNumber) {
    CCAuthRecObj auth;
    struct Case {
        const char* value;
        bool whole;
    };
    // Test numbers of the card schemes, never real cards.
    const Case cases[] = {
        {"XXXXXXXXXXXX1111", false},
        {"411111******1111", false},
        {"************0004", false},
        {"123456789012", false},
        {"", false},
        {"4111111111111111", true},
        {"4000056655665556", true},
        {"5555555555554444", true},
        {"378282246310005", true},
        {"4222222222222", true},
        {"4111 1111 1111 1", true},
        {"3782-822463-1000", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("mask case " + std::to_string(i));  // the value itself is not shown
        std::string message;
        int code = FV_VALID;
        const bool passed = auth.validateFld("CARD_NUM_MASK", cases[i].value, message, code, nullptr);
        EXPECT_EQ(passed, !cases[i].whole);
        // The field check and the free function must give the same verdict, so neither can drift
        // from the other.
        EXPECT_EQ(holdsWholeCardNumber(cases[i].value), cases[i].whole);
        if (cases[i].whole) {
            EXPECT_EQ(code, FV_INVALID_FORMAT);
            EXPECT_EQ(message, "Invalid format or invalid characters.");
        }
        // No refusal repeats what it was given.
        if (*cases[i].value) {
            // EXPECT_TRUE on the comparison prints just true or false on failure, while EXPECT_EQ
            // on the strings would print their contents.
            EXPECT_TRUE(message.find(cases[i].value) == std::string::npos);
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Adds records, looks at the raw bytes, then reopens the file and reads it through both indexes.
// Each stage has its own scope, so the file object is gone before the next stage starts.
TEST_F(MerchantTest, MerchantsAreOnePerTimekeeperLocationAndBankAndThePasswordIsNotStoredInClear) {
    const std::string password = "Pa55-word-xyz";
    {
        MerchantFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        MerchantRecObj& r = *file.merchantRec();
        struct Add {
            const char* id;
            const char* tkpr;
            const char* bank;
            bool added;
        };
        // Ids, timekeepers and banks are added out of order, so neither index can match by mere
        // entry order. LOCATION is left as initialised in all four, so timekeeper and bank decide
        // index 1.
        const Add adds[] = {{"      300", "2", "1", true},
                            {"      100", "1", "2", true},
                            {"      200", "1", "1", true},
                            {"      400", "1", "1", false}};  // same timekeeper, location and bank
        for (const Add& a : adds) {
            SCOPED_TRACE(a.id);
            // Clears what the previous add left in the shared record buffer.
            r.initializeRecord();
            r.fldRef("MERCHANT_ID").cvtFromStr(a.id);
            r.fldRef("PRIM_TKPR").cvtFromStr(a.tkpr);
            r.fldRef("BANK").cvtFromStr(a.bank);
            r.fldRef("CARD_TYPES").cvtFromStr("5");
            r.fldRef("PAYFUSE_PWD").cvtFromStr(password.c_str());
            // The fourth add has a new id and still fails, because timekeeper 1 with bank 1 is
            // already taken by 200 in index 1.
            EXPECT_EQ(file.addRecordPF(), a.added);
        }
    }
    const std::string bytes = fileBytes("w9mrchnt.dat");
    // An empty read would let the search below pass without proving anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes.find(password) == std::string::npos) << "the password is in the file in clear";
    {
        MerchantFileObj file(0);
        // Collects the merchant ids in the order of one index, from the first record until a step
        // fails, and checks on the way that each password is readable again.
        auto walk = [&](int index) {
            file.setIndex(index);
            std::vector<std::string> ids;
            for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT)) {
                ids.push_back(text(*file.rec(), "MERCHANT_ID"));
                EXPECT_TRUE(text(*file.rec(), "PAYFUSE_PWD") == password) << "the password did not read back";
            }
            return ids;
        };
        // By timekeeper, then bank: 200 is 1/1, 100 is 1/2 and 300 is 2/1. The refused 400 must
        // appear in neither walk.
        EXPECT_EQ(walk(1), (std::vector<std::string>{"      200", "      100", "      300"}));
        EXPECT_EQ(walk(2), (std::vector<std::string>{"      100", "      200", "      300"}));
    }
    // Emptied first so that the generic open cannot reuse a definition already held in the map.
    // The file is then opened by name and its definition compared with the one in code.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("w9mrchnt", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    EXPECT_EQ(stored.fileDef()->compareToNew(merchantFileDef()), DEF_UNCHANGED);
    // Also shows that the refused duplicate add is an ordinary false result and sends nothing to
    // the error handler.
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(MerchantTest, AuthorisationsStartActiveAndReadBackThroughEveryIndex) {
    struct Auth {
        const char* tag;
        const char* client;
        const char* status;
        const char* trans;
        const char* order;
        const char* date;
        const char* pymt;
        const char* merchant;
        const char* tr;
        const char* fund;
    };
    // Each key column ranks the three records in its own way, so the order read back shows which
    // index was used. Tags R1 to R3 follow the order of adding.
    const Auth auths[] = {
        {"R1", "300", "A", "T2", "O3", "01/05/2025", "30", "        1", "20", "10"},
        {"R2", "100", "D", "T3", "O1", "01/03/2025", "10", "        3", "30", "20"},
        {"R3", "200", "A", "T1", "O2", "01/04/2025", "20", "        2", "10", "30"},
    };
    {
        CCAuthFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        CCAuthRecObj& r = *file.authRec();
        r.initializeRecord();
        // The active status comes from initializeRecord itself, before anything is set.
        EXPECT_EQ(text(r, "STATUS"), "A");
        for (const Auth& a : auths) {
            r.initializeRecord();
            r.fldRef("AUTH_CODE").cvtFromStr(a.tag);
            r.fldRef("CLIENT_ID").cvtFromStr(a.client);
            // Called only for a status other than A, so the records with A test the initial value
            // and not a written one.
            if (*a.status != 'A') r.setStatus(*a.status);
            r.fldRef("CC_TRANS_ID").cvtFromStr(a.trans);
            r.fldRef("CC_ORDER_ID").cvtFromStr(a.order);
            r.fldRef("DATE").cvtFromStr(a.date);
            r.fldRef("TIME").cvtFromStr("10:00");
            r.fldRef("AMOUNT").cvtFromStr("125.00");
            r.fldRef("CARD_NUM_MASK").cvtFromStr("XXXXXXXXXXXX1111");
            r.fldRef("WIPPYMT_SEQNO").cvtFromStr(a.pymt);
            r.fldRef("MERCHANT_ID").cvtFromStr(a.merchant);
            r.fldRef("TR_SEQNO").cvtFromStr(a.tr);
            r.fldRef("WIPFUND_SEQNO").cvtFromStr(a.fund);
            ASSERT_TRUE(file.addRecordPF()) << a.tag;
        }
        // The transaction id, status and type are unique together.
        r.fldRef("AUTH_CODE").cvtFromStr("R4");
        // The buffer still holds R3 after the loop. Only the tag and the three sequence numbers
        // change, so transaction T1, status A and the untouched type remain, and the add must fail
        // on index 2.
        r.fldRef("WIPPYMT_SEQNO").cvtFromStr("40");
        r.fldRef("TR_SEQNO").cvtFromStr("40");
        r.fldRef("WIPFUND_SEQNO").cvtFromStr("40");
        EXPECT_FALSE(file.addRecordPF());
    }
    CCAuthFileObj file(0);
    // One row per index, in index order. Index 1 sorts clients 100, 200, 300, which gives R2, R3,
    // R1; index 7 sorts TR_SEQNO 10, 20, 30, which gives R3, R1, R2. An R4 in any row would mean
    // the refused record was stored.
    const std::vector<std::vector<std::string>> expected = {
        {"R2", "R3", "R1"}, {"R3", "R1", "R2"}, {"R2", "R3", "R1"}, {"R2", "R3", "R1"},
        {"R2", "R3", "R1"}, {"R1", "R3", "R2"}, {"R3", "R1", "R2"}, {"R1", "R2", "R3"},
    };
    // Index numbers start at 1 and the expected rows at 0, hence the minus one below.
    for (int index = 1; index <= 8; ++index) {
        SCOPED_TRACE(index);
        file.setIndex(index);
        std::vector<std::string> order;
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            order.push_back(text(*file.rec(), "AUTH_CODE"));
        EXPECT_EQ(order, expected[size_t(index - 1)]);
    }
    // As for merchants, the map is emptied so the definition compared is not one left there by the
    // earlier opens.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("w9ccauth", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    EXPECT_EQ(stored.fileDef()->compareToNew(ccAuthFileDef()), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
