/*
 * Exercises the identifier fields: client ids held as 13 bytes of text, accounts and vendors held
 * as 10 bytes of text, and the older forms of both held as an 8-byte double. Text enters through
 * cvtFromStr, which brings it into the shape set for the class, and leaves through cvtToStr;
 * whether it is acceptable is a separate question for validate and the isValid calls. The shapes
 * are static, so each test takes a ShapeGuard and calls setStaticVars before it uses a field.
 * Later tests bind the same fields to records, lookup files and index keys, where the stored bytes
 * matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fld_fixtures.h"
#include "records/buildkey.h"
#include "records/idflds.h"

using fldtest::fldDef;
using fldtest::namedFld;
using fldtest::ShapeGuard;
using fldtest::TestLookupFile;
using fldtest::TestLookupOwner;
using fldtest::TestRecord;
using recordtest::RecordingHandler;

// ---------------------------------------------------------------- client ids

TEST(ClientIdFld, FormattingByShape) {
    ShapeGuard guard;
    struct Case {
        char letter;
        int decimals;
        const char* text;
        const char* stored;
    };
    // An 'N' id is right-aligned in twelve characters without leading zeros; decimals are filled
    // up but extra ones are kept, so 12.345 is not rounded. An 'A' id stays left-aligned and gets
    // a closing point if it has none and is at most ten characters long. An 'M' id is left-aligned
    // with its decimals filled up, as AB12.5 becomes AB12.50, and the zero letter acts the same
    // way. Longer input is cut at twelve characters.
    const std::vector<Case> cases = {
        {'N', 2, "12.5", "       12.50"},
        {'N', 2, "007", "        7.00"},
        {'N', 2, "0", "        0.00"},
        {'N', 2, "  12.5  ", "       12.50"},
        {'N', 2, "123456789.12", "123456789.12"},
        {'N', 2, "12.345", "      12.345"},
        {'N', 2, ".5", "         .50"},
        {'N', 2, "", ""},
        {'N', 2, "   ", ""},
        {'N', 0, "123", "         123"},
        {'N', 0, "12.3", "        12.3"},
        {'N', 0, "0012", "          12"},
        {'N', 0, "12.", "         12."},
        {'A', 0, "ABCDE", "ABCDE."},
        {'A', 0, "ABCDEFGHIJ", "ABCDEFGHIJ."},
        {'A', 0, "ABCDEFGHIJK", "ABCDEFGHIJK"},
        {'A', 2, "AB.CD", "AB.CD"},
        {'A', 0, "  ab  ", "ab."},
        {'A', 0, "1234567890123", "123456789012"},
        {'M', 2, "AB12", "AB12.00"},
        {'M', 2, "AB12.5", "AB12.50"},
        {'M', 2, "AB12.50", "AB12.50"},
        {'\0', 3, "7", "7.000"},
    };
    for (const Case& c : cases) {
        // The shape is set before the field is used, since both storing and formatting depend on
        // it.
        ClientIdFld::setStaticVars(c.letter, c.decimals);
        uint8_t buffer[20];
        // A nonzero filler makes both kinds of error visible: bytes the field should have cleared,
        // and bytes it should not have touched.
        std::memset(buffer, 0x5A, sizeof buffer);
        // The field starts at offset 2, so it covers bytes 2 to 14, and there is a neighbour to
        // watch on either side.
        FldDefObj def = fldDef(0, 0, 2);
        ClientIdFld fld(&def, FldBinding{buffer, sizeof buffer});
        fld.cvtFromStr(c.text);
        EXPECT_STREQ(fld.cvtToStr(), c.stored) << c.letter << c.decimals << " '" << c.text << "'";
        // The 13 bytes hold the id and zeros; nothing outside them changes.
        for (size_t i = std::strlen(c.stored); i < 13; ++i) EXPECT_EQ(buffer[2 + i], 0) << c.text;
        // Bytes 1 and 15 are the direct neighbours of the field.
        EXPECT_EQ(buffer[1], 0x5A);
        EXPECT_EQ(buffer[15], 0x5A);
        EXPECT_EQ(fld.isEmpty(), *c.stored == '\0');
    }
}

TEST(ClientIdFld, ValidIdsByShape) {
    ShapeGuard guard;
    struct Case {
        char letter;
        int decimals;
        const char* text;
        bool valid;
        bool validWithZero;
    };
    // Twelve characters with a point and two decimals leave nine whole digits, so 123456789.12
    // passes and 1234567890.1 does not. Validity is stricter than storing: "12.345" and ".5" are
    // refused here although cvtFromStr takes them. An empty text passes under each shape, even
    // under 'M' with 0 decimals, where "AB" fails.
    const std::vector<Case> cases = {
        {'N', 2, "12.50", true, true},
        {'N', 2, "       12.50", true, true},
        {'N', 2, "0.00", false, true},
        {'N', 2, "0", false, true},
        {'N', 2, "123456789.12", true, true},
        {'N', 2, "1234567890.1", false, false},
        {'N', 2, "12.345", false, false},
        {'N', 2, "12a", false, false},
        {'N', 2, "-12", false, false},
        {'N', 2, ".5", false, false},
        {'N', 2, "1.2.3", false, false},
        {'N', 2, "", true, true},
        {'N', 0, "123", true, true},
        {'N', 0, "12.3", false, false},
        {'N', 0, "123456789012", true, true},
        {'N', 0, "1234567890123", false, false},
        {'A', 0, "ABCDE.", true, true},
        {'A', 0, "ABCDEFGHIJK.", false, false},
        {'A', 0, "AB.CD", true, true},
        {'A', 0, "0.", false, true},
        {'A', 0, "00", false, true},
        {'A', 0, "a_b", false, false},
        {'A', 0, "AB CD", false, false},
        {'M', 2, "AB12.50", true, true},
        {'M', 2, "AB12", true, true},
        {'M', 2, "AB12.5X", false, false},
        {'M', 2, "AB12.505", false, false},
        {'M', 2, "ABCDEFGHIJ.5", false, false},
        // The point stands at position 11 minus the decimals at the latest.
        {'M', 2, "ABCDEFGHI.50", true, true},
        {'M', 3, "ABCDEFGH.505", true, true},
        {'M', 3, "ABCDEFGHI.50", false, false},
        {'M', 2, "ABCDEFGHI", true, true},
        {'M', 2, "ABCDEFGHIJ", false, false},
        {'M', 2, "0.00", false, true},
        {'M', 0, "AB", false, false},
        {'M', 0, "", true, true},
    };
    for (const Case& c : cases) {
        ClientIdFld::setStaticVars(c.letter, c.decimals);
        // The second argument admits an id that is zero. It relaxes nothing else, so a malformed
        // text fails both ways.
        EXPECT_EQ(ClientIdFld::isValidClientText(c.text, false), c.valid)
            << c.letter << c.decimals << " " << c.text;
        EXPECT_EQ(ClientIdFld::isValidClientText(c.text, true), c.validWithZero)
            << c.letter << c.decimals << " " << c.text;
    }
}

TEST(ClientIdFld, ValidationSettingAndZero) {
    ShapeGuard guard;
    RecordingHandler handler;
    ClientIdFld::setStaticVars('N', 2);
    FldDefObj def = fldDef(0);
    // There is no storage behind this field. validate judges the text it is given, so it works
    // without any.
    ClientIdFld fld(&def, {});
    // Null is a format error, while an empty text is a valid answer as long as the field is not
    // required.
    EXPECT_EQ(fld.validate(nullptr), FV_INVALID_FORMAT);
    EXPECT_EQ(fld.validate("12.5"), FV_VALID);
    EXPECT_EQ(fld.validate("abc"), FV_INVALID_FORMAT);
    EXPECT_EQ(fld.validate("0"), FV_INVALID_FORMAT);
    EXPECT_EQ(fld.validate(""), FV_VALID);
    // The field refers to this definition, so the changed attribute takes effect without making
    // the field again.
    def.setRequiredSw(true);
    EXPECT_EQ(fld.validate(""), FV_REQUIRED);

    ClientIdFld id;
    EXPECT_EQ(id.setIfValid("12.5"), 1);
    EXPECT_STREQ(id.cvtToStr(), "       12.50");
    // A refused text returns 0 and leaves the id as it was, which the check two lines below
    // confirms.
    EXPECT_EQ(id.setIfValid("abc"), 0);
    EXPECT_EQ(id.setIfValid("0"), 0);
    EXPECT_STREQ(id.cvtToStr(), "       12.50");
    EXPECT_EQ(id.getTrimmedStr(), "12.50");
    EXPECT_EQ(id.getWholeStr(), "       12");
    // The length counts the decimal point with the whole part: nine characters and the point give
    // 10. In the same way "abc." gives 4 and "ab12.50" gives 5.
    EXPECT_EQ(id.getWholeLen(), 10);
    EXPECT_TRUE(id.isValidClientStr());
    EXPECT_FALSE(id.isZero());
    id.setZero();
    EXPECT_STREQ(id.cvtToStr(), "        0.00");
    EXPECT_TRUE(id.isZero());
    // Zero is well formed but names no client, so it passes only when the second argument allows
    // it.
    EXPECT_FALSE(id.isValidClientStr());
    EXPECT_TRUE(id.isValidClientStr(nullptr, true));

    // One object is carried through three shapes here. A new shape governs what is stored next,
    // which is why the id is set again after each switch.
    ClientIdFld::setStaticVars('A', 0);
    id.setZero();
    EXPECT_STREQ(id.cvtToStr(), "0.");
    id = "abc";
    EXPECT_STREQ(id.cvtToStr(), "abc.");
    EXPECT_EQ(id.getUpperStr(), "ABC.");
    EXPECT_EQ(id.getWholeLen(), 4);
    id.setStr("ABCD");
    EXPECT_EQ(id.getWholeLen(), 4);
    ClientIdFld::setStaticVars('M', 2);
    id.setZero();
    EXPECT_STREQ(id.cvtToStr(), "0.00");
    id.setStr("ab12.50");
    EXPECT_EQ(id.getWholeLen(), 5);
    ClientIdFld copy(id);
    EXPECT_STREQ(copy.cvtToStr(), "ab12.50");
    ClientIdFld assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.cvtToStr(), "ab12.50");

    // No storage to write into.
    ClientIdFld unbound(&def, {});
    // Each of the two calls below gives one report instead of writing. The list at the end
    // therefore has two entries, and nothing earlier in the test may have added another.
    unbound.setStr("x");
    unbound.setZero();
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"clientStr", "clientStr"}));
}

TEST(ClientIdFld, IdsMustNameAClient) {
    ShapeGuard guard;
    ClientIdFld::setStaticVars('A', 0);
    FileDefObj clientDef;
    for (FldDefObj f : {namedFld("Client_ID", 0), namedFld("Name", 15, 31)}) clientDef.addNewField(f);
    clientDef.addNewIndex(false, "ById");
    clientDef.addNewIndexSegment("Client_ID");
    clientDef.setOffsetsIFIL();
    TestLookupFile clients(clientDef);
    // The key is the id as it is stored, with the closing point that the 'A' shape puts there.
    clients.add("SMITH.", {{"Name", "Smith"}});

    FileDefObj billDef;
    for (FldDefObj f : {namedFld("Bill_No", 22), namedFld("Client", 0)}) billDef.addNewField(f);
    billDef.addNewIndex(false, "ByNo");
    billDef.addNewIndexSegment("Bill_No");
    billDef.setOffsetsIFIL();
    billDef.lookupSw = true;
    TestRecord bill(billDef);
    TestLookupOwner owner;
    // The owner resolves the field's lookup to this file. Both the file and the owner are locals
    // that outlast the calls to validate.
    owner.files[{0, 0}] = &clients;
    LookupFileCell cell = nullptr;
    bill.fld("Client").setLookupCell(&cell, &owner);
    EXPECT_EQ(bill.fld("Client").validate("SMITH."), FV_VALID);
    // Well formed, but the file has no such id.
    EXPECT_EQ(bill.fld("Client").validate("JONES."), FV_NOT_FOUND);
    // An empty id is not looked up; otherwise an optional client could never be left blank.
    EXPECT_EQ(bill.fld("Client").validate(""), FV_VALID);
    // No client has this id either, yet the answer is the format error: the shape is judged before
    // the file is asked.
    EXPECT_EQ(bill.fld("Client").validate("SM ITH"), FV_INVALID_FORMAT);
}

// ---------------------------------------------------------------- accounts and vendors

TEST(AccountAndVendor, FormattingAndChecksByMask) {
    ShapeGuard guard;
    struct Case {
        double mask;
        const char* text;
        const char* stored;
        bool valid;
    };
    // The mask reads as width and decimals: 9.2 leaves 9 - 1 - 2 = 6 whole digits. So 123456.78
    // passes, while 1234567.5 fails although it also has nine characters. The stored text is
    // right-aligned in nine characters whatever the mask's width, as the 6.0 rows show. Text that
    // fails the check is still stored, "1a" as "1a.00".
    const std::vector<Case> cases = {
        {9.2, "1234.5", "  1234.50", true},
        {9.2, "0.5", "     0.50", true},
        {9.2, "12", "    12.00", true},
        {9.2, "123456.78", "123456.78", true},
        {9.2, "1234567.5", "1234567.5", false},
        {9.2, "1.234", "    1.234", false},
        {9.2, "", "", true},
        {9.2, "  77  ", "    77.00", true},
        {9.2, "-5", "    -5.00", false},
        {9.2, "1a", "    1a.00", false},
        {6.0, "123456", "   123456", true},
        {6.0, "1234567", "  1234567", false},
        {6.0, "12", "       12", true},
        {6.0, "0012", "       12", true},
        {9.1, "99", "     99.0", true},
        {10.3, "1.5", "    1.500", true},
    };
    for (const Case& c : cases) {
        for (bool vendor : {false, true}) {
            // The other class gets the mask 1.0, so a field that formatted with its neighbour's
            // mask would give the wrong text.
            GLAccountFld::setStaticVars(vendor ? 1.0 : c.mask);
            VendorFld::setStaticVars(vendor ? c.mask : 1.0);
            uint8_t buffer[12];
            std::memset(buffer, 0x5A, sizeof buffer);
            // With offset 1 and ten bytes the field covers bytes 1 to 10: nine characters and the
            // closing zero at byte 10. Byte 11 must keep its filler.
            FldDefObj def = fldDef(vendor ? 41 : 40, 0, 1);
            auto fld = BaseFld::newFldObj(&def, FldBinding{buffer, sizeof buffer});
            // Both types are reached through their common base, so one set of checks serves
            // accounts and vendors.
            auto* masked = dynamic_cast<MaskedIdFld*>(fld.get());
            ASSERT_NE(masked, nullptr);
            masked->cvtFromStr(c.text);
            EXPECT_STREQ(masked->cvtToStr(), c.stored) << c.mask << " " << c.text << " vendor " << vendor;
            EXPECT_EQ(buffer[10], 0);
            EXPECT_EQ(buffer[11], 0x5A);
            EXPECT_EQ(masked->isValidText(c.text), c.valid) << c.mask << " " << c.text;
            // Without an argument the stored text is judged, after formatting, where the line
            // above judged the text as typed.
            EXPECT_EQ(masked->isValidText(), c.valid || !*c.stored) << c.mask << " stored " << c.stored;
            EXPECT_EQ(masked->validate(c.text), c.valid ? FV_VALID : FV_INVALID_FORMAT) << c.text;
        }
    }
}

TEST(AccountAndVendor, HighestIdsNumbersAndEmpty) {
    ShapeGuard guard;
    RecordingHandler handler;
    GLAccountFld::setStaticVars(9.2);
    VendorFld::setStaticVars(6.0);
    GLAccountFld account;
    account.setAllNines();
    EXPECT_STREQ(account.cvtToStr(), "999999.99");
    EXPECT_TRUE(account.isValidAcctStr());
    VendorFld vendor;
    vendor.setAllNines();
    // The nines fill all nine characters although the mask is six wide. Real vendors under that
    // mask begin with spaces, which sort below a nine.
    EXPECT_STREQ(vendor.cvtToStr(), "999999999");
    EXPECT_EQ(vendor.getMaskWidth(), 6);
    EXPECT_EQ(account.getMaskWidth(), 9);

    account.setFromDouble(1234.5);
    EXPECT_STREQ(account.cvtToStr(), "  1234.50");
    EXPECT_EQ(account.getStr(), "  1234.50");
    EXPECT_EQ(account.getTrimmedStr(), "1234.50");
    // A number of zero empties the account; it does not store "0.00".
    account.setFromDouble(0.0);
    EXPECT_TRUE(account.isEmpty());
    EXPECT_STREQ(account.cvtToStr(), "");

    EXPECT_EQ(account.setIfValid("12"), 1);
    EXPECT_STREQ(account.cvtToStr(), "    12.00");
    // Zero and an id that is too wide are both refused, and 12.00 remains in the field.
    EXPECT_EQ(account.setIfValid("0"), 0);
    EXPECT_EQ(account.setIfValid("1234567"), 0);
    EXPECT_STREQ(account.cvtToStr(), "    12.00");
    EXPECT_EQ(account.formatAcctStr("5"), "     5.00");
    EXPECT_EQ(vendor.formatVendorStr("5"), "        5");

    FldDefObj def = fldDef(40);
    def.setRequiredSw(true);
    GLAccountFld required(&def, {});
    EXPECT_EQ(required.validate(""), FV_REQUIRED);
    EXPECT_EQ(required.validate(nullptr), FV_INVALID_FORMAT);
    // The earlier checks pass without storage because they look only at the given text. Storing
    // needs the bytes, so this one call is reported and nothing is written.
    required.cvtFromStr("5");  // no storage
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"pData"});
}

// ---------------------------------------------------------------- the version-15 forms

TEST(OldAccountAndVendor, TextFormsAndChecks) {
    ShapeGuard guard;
    struct Case {
        double mask;
        const char* text;
        bool valid;
    };
    // The text is checked before it becomes a number: ".5" and "1.2.3" fail on their form, 1000000
    // fails because 9.2 leaves six whole digits. Under a mask with no decimals, 12.5 is refused,
    // and blanks around a number do no harm.
    const std::vector<Case> cases = {
        {9.2, "1234.56", true},   {9.2, "1234.567", false}, {9.2, "-1", false},
        {9.2, "999999.99", true}, {9.2, "1000000", false},  {9.2, ".5", false},
        {9.2, "1.2.3", false},    {9.2, "", true},          {9.2, "  12.5 ", true},
        {9.0, "12.5", false},     {9.0, "123456789", true}, {9.0, "1234567890", false},
        {0.0, "12.5", false},     {0.0, "0", true},
    };
    for (const Case& c : cases) {
        KDRAccountObject_Old::setStaticVars(c.mask);
        VendorFld_Old::setStaticVars(c.mask);
        KDRAccount_Old account;
        VendorFld_Old vendor;
        EXPECT_EQ(account.isValidAcctStr(c.text), c.valid) << c.mask << " " << c.text;
        EXPECT_EQ(vendor.isValidVendorStr(c.text), c.valid) << c.mask << " " << c.text;
        // These fields hold a double and cannot keep a malformed text. A refused one is stored as
        // -1, a value that is itself not valid.
        account.cvtFromStr(c.text);
        if (c.valid) {
            // atof skips the leading blanks and gives 0 for the empty text, which is the number
            // stored for it.
            EXPECT_DOUBLE_EQ(account.getNumber(), std::atof(c.text)) << c.text;
        } else {
            EXPECT_EQ(account.getNumber(), -1.0) << c.text;
        }
        EXPECT_EQ(account.validate(c.text), c.valid ? FV_VALID : FV_INVALID_FORMAT) << c.text;
    }
    KDRAccountObject_Old::setStaticVars(9.2);
    KDRAccount_Old account;
    // From here on the number itself is judged: negative values fail, and so does a third decimal
    // under a two-decimal mask.
    account.setNumber(-1.0);
    EXPECT_FALSE(account.isValidAcctStr());
    account.setNumber(12.345);
    EXPECT_FALSE(account.isValidAcctStr());
    account.setNumber(12.34);
    EXPECT_TRUE(account.isValidAcctStr());
    // Null leaves the same mark as a refused text.
    account.cvtFromStr(nullptr);
    EXPECT_EQ(account.getNumber(), -1.0);
}

TEST(OldAccountAndVendor, TextsAndTheWithoutMaskFlags) {
    ShapeGuard guard;
    // These two flags are global, so they are cleared before the test relies on them.
    gvOldAcctWithoutMask = 0;
    gvOldVendorWithoutMask = 0;
    KDRAccountObject_Old::setStaticVars(9.2);
    VendorFld_Old::setStaticVars(9.2);
    KDRAccount_Old account;
    account.setNumber(1234.5);
    EXPECT_STREQ(account.cvtToStr(), "  1234.50");
    // Under a mask without decimals an exact half rounds away from zero.
    KDRAccountObject_Old::setStaticVars(9.0);
    account.setNumber(1234.5);
    EXPECT_STREQ(account.cvtToStr(), "     1235");
    account.setNumber(1234.25);
    EXPECT_STREQ(account.cvtToStr(), "     1234");
    KDRAccountObject_Old::setStaticVars(9.2);
    // Zero shows as an empty text, yet the field does not count as empty, so the text alone does
    // not answer isEmpty.
    account.setNumber(0.0);
    EXPECT_STREQ(account.cvtToStr(), "");
    EXPECT_FALSE(account.isEmpty());   // never empty
    VendorFld_Old vendor("1234.567");  // no checks
    EXPECT_STREQ(vendor.cvtToStr(), "  1234.57");
    vendor.cvtFromStr(nullptr);
    EXPECT_EQ(vendor.getValue(), -1.0);
    EXPECT_STREQ(vendor.cvtToStr(), "    -1.00");
    // Unlike null, which gave -1, this text ends up shown as nothing, as zero is.
    vendor.cvtFromStr("abc");
    EXPECT_STREQ(vendor.cvtToStr(), "");
    EXPECT_EQ(gvOldAcctWithoutMask + gvOldVendorWithoutMask, 0);

    // With a mask of zero the text has seven decimals, and showing a nonzero number this way
    // raises the flag of that class only.
    KDRAccountObject_Old::setStaticVars(0.0);
    account.setNumber(12.5);
    EXPECT_STREQ(account.cvtToStr(), "12.5000000");
    EXPECT_EQ(gvOldAcctWithoutMask, 1);
    EXPECT_EQ(gvOldVendorWithoutMask, 0);
    VendorFld_Old::setStaticVars(0.0);
    vendor.setValue(3.0);
    EXPECT_EQ(vendor.getVendorStr(), "3.0000000");
    EXPECT_EQ(gvOldVendorWithoutMask, 1);
    // Zero shows as nothing and raises no flag.
    gvOldAcctWithoutMask = 0;
    account.setNumber(0.0);
    EXPECT_STREQ(account.cvtToStr(), "");
    EXPECT_EQ(gvOldAcctWithoutMask, 0);
}

// The ids a number's text gives as a 9-character id: one that is another
// number (decimals rounded away, the end cut off) is told to the reporter.
TEST(OldAccountAndVendor, AnIdThatIsAnotherNumberIsTold) {
    ShapeGuard guard;
    // Keeps the address of the field, which is compared with the two fields of the current case
    // while they still exist.
    struct Told {
        const BaseFld* field;
        double number;
        std::string text;
    };
    struct Reporter : OldIdChangeReporter {
        void oldIdRewritten(const BaseFld& field, double number, const std::string& text) override {
            told.push_back({&field, number, text});
        }
        std::vector<Told> told;
    } reporter;
    struct Case {
        double mask;
        double number;
        const char* text;  // the text an id takes
        bool told;
    };
    // What counts is the number left in the first nine characters. 12345678.50 is cut to
    // "12345678." and loses its half, so it is told; 1234567890 loses its last digit. 12.5000000
    // also loses a character, but "12.500000" is still 12.5. Rounding matters in the same way:
    // 12.4 shown as 12 is another number.
    const Case cases[] = {
        {9.2, 1234.5, "  1234.50", false},
        {9.2, 1234.567, "  1234.57", true},
        {9.2, 12345678.5, "12345678.50", true},
        {9.2, 999999.99, "999999.99", false},
        {9.0, 123456789, "123456789", false},
        {9.0, 12.4, "       12", true},
        {9.0, 1234567890, "1234567890", true},
        {9.2, -1, "    -1.00", false},
        {0.0, 12.5, "12.5000000", false},
        {0.0, 12345678.25, "12345678.2500000", true},
        {9.2, 0, "", false},
    };
    // The setter returns the reporter that was in place before, and here there must be none.
    EXPECT_EQ(setOldIdChangeReporter(&reporter), nullptr);
    for (const Case& c : cases) {
        KDRAccountObject_Old::setStaticVars(c.mask);
        VendorFld_Old::setStaticVars(c.mask);
        KDRAccount_Old account;
        VendorFld_Old vendor;
        account.setNumber(c.number);
        vendor.setValue(c.number);
        // Cleared before the texts are asked for, because it is cvtToStr that tells the reporter.
        reporter.told.clear();
        EXPECT_STREQ(account.cvtToStr(), c.text) << c.mask << " " << c.number;
        EXPECT_STREQ(vendor.cvtToStr(), c.text) << c.mask << " " << c.number;
        if (!c.told) {
            EXPECT_TRUE(reporter.told.empty()) << c.mask << " " << c.number;
            continue;
        }
        // One entry from the account and one from the vendor, in the order of the two calls above.
        // The list is indexed next, so a wrong count has to end the test here.
        ASSERT_EQ(reporter.told.size(), 2u) << c.mask << " " << c.number;
        EXPECT_EQ(reporter.told[0].field, &account);
        EXPECT_EQ(reporter.told[1].field, &vendor);
        for (const Told& t : reporter.told) {
            EXPECT_EQ(t.number, c.number);
            EXPECT_EQ(t.text, c.text);
        }
    }
    // The reporter is a local object, so it is taken out again before it goes out of scope.
    EXPECT_EQ(setOldIdChangeReporter(nullptr), &reporter);
    KDRAccountObject_Old::setStaticVars(9.2);
    KDRAccount_Old alone;
    alone.setNumber(1234.567);
    reporter.told.clear();
    // The same number was told while a reporter was set; without one the conversion runs quietly.
    alone.cvtToStr();
    EXPECT_TRUE(reporter.told.empty());
}

TEST(OldAccountAndVendor, BoundNumbersRequiredLookupAndKeys) {
    ShapeGuard guard;
    RecordingHandler handler;
    KDRAccountObject_Old::setStaticVars(9.2);
    VendorFld_Old::setStaticVars(9.2);
    FileDefObj def;
    for (FldDefObj f : {namedFld("Acct", 29), namedFld("Vendor", 35)}) def.addNewField(f);
    def.addNewIndex(false, "Both");
    def.addNewIndexSegment("Acct");
    def.addNewIndexSegment("Vendor");
    def.setOffsetsIFIL();
    def.searchFldName("Acct")->setRequiredSw(true);
    TestRecord rec(def);
    rec.fld("Acct").cvtFromStr("1234.56");
    rec.fld("Vendor").cvtFromStr("77");
    double acct, vendor;
    // The fields lie at offsets 10 and 18 as plain doubles. Copying the bytes out avoids reading a
    // double from an address that may not be aligned for it.
    std::memcpy(&acct, rec.buffer().data() + 10, 8);
    std::memcpy(&vendor, rec.buffer().data() + 18, 8);
    EXPECT_EQ(acct, 1234.56);
    EXPECT_EQ(vendor, 77.0);
    EXPECT_EQ(rec.fld("Acct").validate(""), FV_REQUIRED);
    EXPECT_EQ(rec.fld("Vendor").validate(""), FV_VALID);
    EXPECT_EQ(rec.fld("Acct").validate(nullptr), FV_INVALID_FORMAT);
    // An emptied account holds the number 0.0, there being no separate mark for empty in the eight
    // bytes.
    rec.fld("Acct").setEmpty();
    std::memcpy(&acct, rec.buffer().data() + 10, 8);
    EXPECT_EQ(acct, 0.0);

    rec.fld("Acct").cvtFromStr("1234.56");
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    // The parts are appended in the order of the index segments, account first, since each one
    // takes the next place in the key.
    rec.fld("Acct").appendBko(&key);
    rec.fld("Vendor").appendBko(&key);
    double k1, k2;
    // The older ids enter the key as their eight raw bytes, not as text, so the vendor's part
    // starts at byte 8.
    std::memcpy(&k1, key.getKey(), 8);
    std::memcpy(&k2, key.getKey() + 8, 8);
    EXPECT_EQ(k1, 1234.56);
    EXPECT_EQ(k2, 77.0);
    EXPECT_TRUE(handler.reports.empty());

    // A lookup file that is not the field's own must find a non-empty text.
    FileDefObj luDef;
    FldDefObj no = namedFld("No", 35);
    luDef.addNewField(no);
    luDef.addNewIndex(false, "ByNo");
    luDef.addNewIndexSegment("No");
    luDef.setOffsetsIFIL();
    TestLookupFile vendors(luDef);
    // The lookup file is filled under the text the vendor shows, nine characters wide with its
    // leading spaces.
    vendors.add("    77.00", {});
    def.lookupSw = true;
    TestLookupOwner owner;
    owner.files[{35, 0}] = &vendors;
    LookupFileCell cell = nullptr;
    // Until this call the vendor field had no lookup, which is why the checks above passed without
    // a file.
    rec.fld("Vendor").setLookupCell(&cell, &owner);
    EXPECT_EQ(rec.fld("Vendor").validate("    77.00"), FV_VALID);
    // The form is right, but no such vendor was added. The empty text below passes without a
    // search.
    EXPECT_EQ(rec.fld("Vendor").validate("78"), FV_NOT_FOUND);
    EXPECT_EQ(rec.fld("Vendor").validate(""), FV_VALID);
}

TEST(IdentifierKeys, IdsKeyAsTheirStoredText) {
    ShapeGuard guard;
    RecordingHandler handler;
    ClientIdFld::setStaticVars('N', 2);
    GLAccountFld::setStaticVars(9.2);
    FileDefObj def;
    for (FldDefObj f : {namedFld("Client", 0), namedFld("Account", 40), namedFld("Name", 15, 8)})
        def.addNewField(f);
    def.addNewIndex(false, "All");
    for (const char* n : {"Client", "Account", "Name"}) def.addNewIndexSegment(n);
    def.setOffsetsIFIL();
    TestRecord rec(def);
    // Twelve characters use the field up to its closing zero, so an id cut short in the key would
    // show.
    rec.fld("Client").cvtFromStr("123456789.12");  // the widest id
    rec.fld("Account").cvtFromStr("12.5");
    rec.fld("Name").cvtFromStr("Ann");
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    for (const char* n : {"Client", "Account", "Name"}) rec.fld(n).appendBko(&key);
    // The parts have their full field lengths, 13 + 10 + 8 = 31 bytes, however short the texts in
    // them are. Checked first because the next line reads 31 bytes.
    ASSERT_EQ(key.keyLength(), 13 + 10 + 8);
    const std::string bytes(reinterpret_cast<const char*>(key.getKey()), 31);
    // The length is given because the text holds zero bytes, at the first of which a string built
    // from the literal alone would end. The account keeps its leading spaces and the name is
    // filled up with zeros to eight bytes.
    EXPECT_EQ(bytes, std::string("123456789.12\0"
                                 "    12.50\0"
                                 "Ann\0\0\0\0\0",
                                 31));
    EXPECT_TRUE(handler.reports.empty());
}
