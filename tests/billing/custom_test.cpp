// The billing settings file "w9custom.dat": its 9,230-byte record laid out
// field by field with its defaults, reads of files of every size, the setters,
// and the e-mail statement method's letter through writes and copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "billing/custom.h"
#include "billing_fixtures.h"
#include "conversion/hvconvfile.h"
#include "records/deftable.h"
#include "records/numflds.h"

namespace {

using namespace billingtest;

// Kind says how put turns a row's text into stored bytes. Underlined is text with a 0x03 byte on
// each side. Letter is stored like Char, but is kept apart because its field is defined as BOOLVAL
// and yet holds a character, so reading and writing it as text follows its own rules.
enum Kind { Text, Underlined, Char, Short, Long, Bool, Double, Letter };

// One field of the expected record. The value is text whatever the kind, so one table serves both
// for building the default record and for changing single fields in a test. Offsets are written
// out rather than summed, which lets the first test compare them with the running total of the
// widths.
struct Row {
    const char* name;
    int32_t offset;
    int32_t width;
    Kind kind;
    const char* value;  // the default; "" for none (zero bytes)
};

// The record layout as documented: every field, its place, width and default.
const Row kLayout[] = {
    {"SYSTEM_ID", 0, 9, Text, "HVIV16A"},
    {"KEY_TYPE", 9, 1, Char, "N"},
    {"MATTER_LENGTH", 10, 2, Short, "2"},
    {"BEGIN_REPORT_MONTH", 12, 2, Short, "1"},
    {"CLIENT_PROMPT", 14, 11, Text, "CLIENT"},
    {"TIMEKEEPER_PROMPT", 25, 11, Text, "TIMEKEEPER"},
    {"PHONE1_PROMPT", 36, 13, Text, "OFFICE"},
    {"PHONE2_PROMPT", 49, 13, Text, "HOME"},
    {"PHONE3_PROMPT", 62, 13, Text, "FAX"},
    {"PHONE4_PROMPT", 75, 13, Text, "CELLULAR"},
    {"EMAIL_PROMPT", 88, 13, Text, "E-MAIL"},
    {"AUTO_SPELL_CHECK", 101, 1, Bool, ""},
    {"FEE_VERIFICATION", 102, 1, Bool, "Y"},
    {"COST_VERIFICATION", 103, 1, Bool, "Y"},
    {"PYMT_VERIFICATION", 104, 1, Bool, "Y"},
    {"FUND_VERIFICATION", 105, 1, Bool, "Y"},
    {"VERIF_DELETE", 106, 1, Bool, ""},
    {"EDIT_RECEIPT_ALLOC", 107, 1, Bool, ""},
    {"EDIT_LEDGER", 108, 1, Bool, ""},
    {"FDX_INTEGRATION", 109, 1, Bool, ""},
    {"FDX_BALANCE_STMT", 110, 1, Bool, ""},
    {"FDX_WIP_ONLY", 111, 1, Bool, ""},
    {"KQ3_INTEGRATION", 112, 1, Bool, ""},
    {"TIMER_MINIMUM", 113, 8, Double, "0.1"},
    {"TIMER_INCREMENT", 121, 8, Double, "0.1"},
    {"NUMBERING_LEVEL", 129, 1, Char, "F"},
    {"AGE_CATEGORY1", 130, 2, Short, "30"},
    {"AGE_CATEGORY2", 132, 2, Short, "60"},
    {"AGE_CATEGORY3", 134, 2, Short, "90"},
    {"AGE_CATEGORY4", 136, 2, Short, "120"},
    {"AGE_CATEGORY5", 138, 2, Short, "180"},
    {"FEE_TAX_SW", 140, 1, Bool, ""},
    {"EXP_TAX_SW", 141, 1, Bool, ""},
    {"ADV_TAX_SW", 142, 1, Bool, ""},
    {"TAX_RATE1", 143, 8, Double, ""},
    {"TAX_RATE2", 151, 8, Double, ""},
    {"TAX_RATE3", 159, 8, Double, ""},
    {"TAX_RATE4", 167, 8, Double, ""},
    {"TAX_RATE5", 175, 8, Double, ""},
    {"TAX_RATE6", 183, 8, Double, ""},
    {"TAX_RATE7", 191, 8, Double, ""},
    {"TAX_RATE8", 199, 8, Double, ""},
    {"TAX_RATE9", 207, 8, Double, ""},
    {"FINANCE_CHARGE", 215, 1, Bool, ""},
    {"FINCHG_ON_FINCHG", 216, 1, Bool, ""},
    {"FINCHG_RATE1", 217, 8, Double, ""},
    {"FINCHG_RATE2", 225, 8, Double, ""},
    {"FINCHG_RATE3", 233, 8, Double, ""},
    {"FINCHG_RATE4", 241, 8, Double, ""},
    {"FINCHG_RATE5", 249, 8, Double, ""},
    {"CLIENT_ON_COVER", 257, 1, Bool, ""},
    {"PREV_BAL_POSITION", 258, 1, Char, "T"},
    {"DBL_SPACE_FEES", 259, 1, Bool, ""},
    {"DBL_SPACE_FEE_SUB", 260, 1, Bool, "Y"},
    {"CREDITS_ON_INVOICE", 261, 1, Bool, ""},
    {"FINCHG_ON_INVOICE", 262, 1, Bool, ""},
    {"PRINT_NONBILL_HRS", 263, 1, Char, "N"},
    {"PRINT_BLANK_MISC", 264, 1, Bool, "Y"},
    {"BLANK_COMBINE_STMT", 265, 2, Short, "1"},
    {"SPELL_STMT_DATE", 267, 1, Bool, ""},
    {"COURT_DISC_POSITION", 268, 2, Short, "1"},
    {"MIN_FINCHG_AMT", 270, 8, Double, ""},
    {"BILL_MIN_FINCHG", 278, 1, Bool, ""},
    {"CURR_WORK_PAST_DUE", 279, 1, Bool, "Y"},
    {"COMBINE_ALL_TOTALS", 280, 1, Bool, ""},
    {"PRINT_ZERO_AMTS", 281, 1, Bool, ""},
    {"DRAFT_STMT_CODE", 282, 9, Text, "Draft"},
    {"FINAL_STMT_CODE", 291, 9, Text, "Final"},
    {"EMAIL_TEMPLATE_ID", 300, 21, Text, ""},
    {"RELEASE_TO_BILL", 321, 1, Bool, "Y"},
    {"BILL_ON_DEMAND", 322, 1, Bool, ""},
    {"RESET_COURTESY_DISC", 323, 1, Bool, ""},
    {"TASK_BASED_BILLING", 324, 1, Bool, ""},
    {"BILL_FREQ_CODE", 325, 9, Text, "Monthly"},
    {"PROGRESS_BILLING", 334, 1, Bool, ""},
    {"NONBILLABLE", 335, 1, Bool, ""},
    {"BILL_TO_CODE", 336, 1, Char, "N"},
    {"CLIENT_FINANCE_CHARG", 337, 1, Bool, ""},
    {"FINANCE_CHARGE_DAYS", 338, 2, Short, ""},
    {"FINANCE_CHARGE_RATE", 340, 2, Short, "1"},
    {"FEE_SALES_TAX_CODE", 342, 2, Short, ""},
    {"EXP_SALES_TAX_CODE", 344, 2, Short, ""},
    {"ADV_SALES_TAX_CODE", 346, 2, Short, ""},
    {"PYMT_ALLOC_METHOD", 348, 2, Short, "1"},
    {"FINCHG_ALLOC_METHOD", 350, 1, Char, "F"},
    {"RA_BY_INVOICE", 351, 1, Bool, "Y"},
    {"COVER_STATMENT", 352, 1, Char, "N"},
    {"COMBINE_MATTERS", 353, 1, Bool, ""},
    {"TRUST_INTEGRATION", 354, 1, Char, "N"},
    {"STMT_DELIVERY_METHOD", 355, 1, Char, "M"},
    {"AUTO_FEE_TCODE", 356, 2, Short, ""},
    {"AUTO_EXP_TCODE", 358, 2, Short, ""},
    {"AUTO_ADV_TCODE", 360, 2, Short, ""},
    {"AUTO_ALL_TCODE", 362, 2, Short, ""},
    {"FUND_BAL_ONLY_STMT", 364, 1, Bool, ""},
    {"FUND_BAL_ONLY_WIPS", 365, 1, Bool, ""},
    {"FUND_BILL_INCREMENT", 366, 2, Short, ""},
    {"HEADING_LINE1", 368, 120, Text, ""},
    {"HEADING_LINE2", 488, 120, Text, ""},
    {"HEADING_LINE3", 608, 120, Text, ""},
    {"HEADING_LINE4", 728, 120, Text, ""},
    {"HEADING_LINE5", 848, 120, Text, ""},
    {"HEADING_LINE6", 968, 120, Text, ""},
    {"HEADING_LINE7", 1088, 120, Text, ""},
    {"HEADING_LINE8", 1208, 120, Text, ""},
    {"HEADING_LINE9", 1328, 120, Text, ""},
    {"ENDING_MSG", 1448, 500, Text, ""},
    {"LINE1", 1948, 40, Text, "Account No:"},
    {"LINE2", 1988, 120, Text, "Attn:"},
    {"LINE3", 2108, 64, Text, "Interim Statement"},
    {"LINE4", 2172, 120, Text, "Previous Balance before Adjustments"},
    {"LINE5", 2292, 120, Text, "Previous Balance"},
    {"LINE6", 2412, 120, Text, "Hours"},
    {"LINE7", 2532, 20, Text, "Rate"},
    {"LINE8", 2552, 120, Text, "n/c"},
    {"LINE9", 2672, 120, Underlined, "Fees"},
    {"LINE10", 2792, 120, Text, "Courtesy Discount"},
    {"LINE11", 2912, 120, Text, "Net Fees after Courtesy Discount"},
    {"LINE12", 3032, 120, Text, "For Current Services Rendered"},
    {"LINE13", 3152, 120, Text, "Sales Tax on Services"},
    {"LINE14", 3272, 120, Text, "Sales Tax on Expenses"},
    {"LINE15", 3392, 120, Text, "Sales Tax on Advances"},
    {"LINE16", 3512, 120, Text, "Recapitulation"},
    {"LINE17", 3632, 26, Underlined, "Timekeeper"},
    {"LINE18", 3658, 26, Underlined, "Title"},
    {"LINE19", 3684, 26, Underlined, "Hours"},
    {"LINE20", 3710, 26, Underlined, " Rate"},
    {"LINE21", 3736, 26, Underlined, " Total"},
    {"LINE22", 3762, 120, Text, "Total Credits for Fees"},
    {"LINE23", 3882, 120, Text, "Total Non-billable Hours"},
    {"LINE24", 4002, 120, Text, "Adjustment for Prior Billings"},
    {"LINE25", 4122, 120, Underlined, "Expenses"},
    {"LINE26", 4242, 120, Text, "Total Expenses"},
    {"LINE27", 4362, 120, Underlined, "Advances"},
    {"LINE28", 4482, 120, Text, "Total Advances"},
    {"LINE29", 4602, 120, Text, "Thru"},
    {"LINE30", 4722, 120, Text, "Total Credits for Expenses"},
    {"LINE31", 4842, 120, Text, "Total Credits for Advances"},
    {"LINE32", 4962, 120, Underlined, "Payments"},
    {"LINE33", 5082, 120, Text, "Total Payments"},
    {"LINE34", 5202, 120, Text, "Finance Charge"},
    {"LINE35", 5322, 90, Text, ""},
    {"LINE36", 5412, 120, Text, "Balance Due"},
    {"LINE37", 5532, 120, Text, "Credit Balance"},
    {"LINE38", 5652, 120, Text, "Total Balance Due"},
    {"LINE39", 5772, 120, Text, "Total Credit Balance"},
    {"LINE40", 5892, 120, Text, "(Continued)"},
    {"LINE41", 6012, 120, Text, "Page:"},
    {"LINE42", 6132, 120, Text, "Your account is 30 days past due."},
    {"LINE43", 6252, 120, Text, "Your account is 60 days past due."},
    {"LINE44", 6372, 120, Text, "Your account is 90 days past due."},
    {"LINE45", 6492, 120, Text, "Your account is 120 days past due."},
    {"LINE46", 6612, 120, Text, "Your account is 180 days past due."},
    {"LINE47", 6732, 120, Text, "Aged Due Amounts"},
    {"LINE48", 6852, 120, Text, "Billing History"},
    {"LINE49", 6972, 24, Underlined, "Fees"},
    {"LINE50", 6996, 20, Underlined, "Hours"},
    {"LINE51", 7016, 22, Underlined, "Expenses"},
    {"LINE52", 7038, 22, Underlined, "Advances"},
    {"LINE53", 7060, 24, Underlined, "Payments"},
    {"LINE54", 7084, 32, Underlined, "Finance Charge"},
    {"LINE55", 7116, 22, Text, "Write Off"},
    {"LINE56", 7138, 64, Text, "Duplicate"},
    {"LINE57", 7202, 120, Text, "Total Current Work"},
    {"LINE58", 7322, 120, Text, "Statement No:"},
    {"LINE59", 7442, 120, Underlined, "Client Funds"},
    {"LINE60", 7562, 120, Text, "Client Funds Balance"},
    {"LINE61", 7682, 120, Text, "*Beginning Client Funds Balance"},
    {"LINE62", 7802, 120, Text, "Ending Client Funds Balance"},
    {"LINE63", 7922, 120, Text, "Please Remit to Replenish Client Funds Balance"},
    {"LINE64", 8042, 120, Text, "Please Remit Retainer Balance Due"},
    {"LINE65", 8162, 120, Text, "Please Remit"},
    {"LINE66", 8282, 120, Text, "Note: Copy of E-mail only statement."},
    {"COVER_LINE1", 8402, 120, Text, ""},
    {"COVER_LINE2", 8522, 120, Text, ""},
    {"COVER_LINE3", 8642, 32, Text, "Previous Balance"},
    {"COVER_LINE4", 8674, 22, Text, "Fees"},
    {"COVER_LINE5", 8696, 20, Text, "Expenses"},
    {"COVER_LINE6", 8716, 20, Text, "Advances"},
    {"COVER_LINE7", 8736, 22, Text, "Payments"},
    {"COVER_LINE8", 8758, 40, Text, "Finance Charge"},
    {"COVER_LINE9", 8798, 22, Text, "Balance"},
    {"MONTH1", 8820, 11, Text, "January"},
    {"MONTH2", 8831, 11, Text, "February"},
    {"MONTH3", 8842, 11, Text, "March"},
    {"MONTH4", 8853, 11, Text, "April"},
    {"MONTH5", 8864, 11, Text, "May"},
    {"MONTH6", 8875, 11, Text, "June"},
    {"MONTH7", 8886, 11, Text, "July"},
    {"MONTH8", 8897, 11, Text, "August"},
    {"MONTH9", 8908, 11, Text, "September"},
    {"MONTH10", 8919, 11, Text, "October"},
    {"MONTH11", 8930, 11, Text, "November"},
    {"MONTH12", 8941, 11, Text, "December"},
    {"QB_INTEGRATION", 8952, 4, Long, ""},
    {"QB_COMPANY", 8956, 260, Text, ""},
    {"QB_TIMER", 9216, 4, Long, ""},
    {"QB_CLIENTSW", 9220, 1, Bool, ""},
    {"KDR_INTEGRATION", 9221, 1, Bool, ""},
    {"KDR_CLIENT", 9222, 2, Short, "1"},
    {"ACCRUAL_SW", 9224, 1, Bool, ""},
    {"KDR_FUNDS", 9225, 1, Bool, ""},
    {"KDR_FEE_COMP", 9226, 1, Bool, ""},
    {"CC_ENABLE_PYMT_SW", 9227, 1, Bool, ""},
    {"CC_ENABLE_FUND_SW", 9228, 1, Bool, ""},
    {"EMAIL_STMT_METHOD", 9229, 1, Letter, "O"},
};

// Puts one field's value into record bytes in its stored form.
void put(std::string& bytes, const Row& row, const std::string& value) {
    // Clearing the whole width first removes an older, longer value: OFFICE put over a longer
    // prompt leaves no stray letters. It also makes the empty value mean zero bytes for each kind,
    // numbers included, so the parsing below never meets an empty string.
    std::memset(bytes.data() + row.offset, 0, size_t(row.width));
    if (value.empty()) return;
    switch (row.kind) {
        case Text:
            // No cut is made here, so the caller passes text that fits the width. The zeros from
            // the memset end the text, provided it is at most width - 1 characters long.
            std::memcpy(bytes.data() + row.offset, value.data(), value.size());
            break;
        case Underlined: {
            // The marks take two bytes of the width: LINE9 "Fees" is stored as 03 46 65 65 73 03,
            // six bytes, with zeros after them.
            const std::string marked = "\x03" + value + "\x03";
            std::memcpy(bytes.data() + row.offset, marked.data(), marked.size());
            break;
        }
        case Char:
        case Letter:
            bytes[size_t(row.offset)] = value[0];
            break;
        case Short:
            // The cast chooses the stored size as well as the type: two bytes here and four for
            // Long, matching the widths in kLayout. A plain int here would run over the following
            // field.
            putNumber(bytes, size_t(row.offset), int16_t(std::stoi(value)));
            break;
        case Long:
            putNumber(bytes, size_t(row.offset), int32_t(std::stol(value)));
            break;
        case Bool:
            // Exactly "Y" gives 1 and other text gives 0. Tests that expect a cleared flag pass ""
            // and are done at the early return above.
            bytes[size_t(row.offset)] = value == "Y" ? 1 : 0;
            break;
        case Double:
            putNumber(bytes, size_t(row.offset), std::stod(value));
            break;
    }
}

// Finds a row by its exact field name, so tests need not repeat offsets and widths. The returned
// reference points into the constant table and stays valid.
const Row& rowOf(const char* name) {
    for (const Row& r : kLayout)
        if (std::string(r.name) == name) return r;
    // A misspelt name ends the test with that name as the message, instead of letting it go on
    // with a wrong row.
    throw std::runtime_error(name);
}

// The record as initializeRecord leaves it, built from the table.
std::string defaultRecord() {
    // Starting from zeros gives the same result as put does for rows without a default. The rows
    // do not overlap, so the order in which they are put does not matter.
    std::string bytes(size_t(CUSTOM_RECORD_LENGTH), '\0');
    for (const Row& r : kLayout) put(bytes, r, r.value);
    return bytes;
}

// Copies the record's bytes with an explicit length, because the record is full of zero bytes and
// a string built from the pointer alone would end at the first of them, after "HVIV16A".
std::string recordBytes(const CtRecObj& rec) {
    return std::string(reinterpret_cast<const char*>(rec.buffer()), size_t(rec.fixedLen()));
}

// "" when the bytes are equal, else where they first differ (a whole record
// is too long to show).
std::string firstDifference(const std::string& got, const std::string& want) {
    if (got == want) return "";
    // If one string is the beginning of the other, the scan stops at the shorter length, and that
    // is the offset reported. An empty file against a default record gives "at offset 0 of 0/9230
    // (SYSTEM_ID)", with no bytes shown for the file.
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::string where = "at offset " + std::to_string(i) + " of " + std::to_string(got.size()) + "/" +
                        std::to_string(want.size());
    // Names the field that holds the offset. An offset past the record, as in the tail of a longer
    // file, matches no row and is reported without a name.
    for (const Row& r : kLayout)
        if (size_t(r.offset) <= i && i < size_t(r.offset + r.width))
            where += " (" + std::string(r.name) + ")";
    // Shows up to 12 bytes in hex from the first difference on, since marks and zeros would not be
    // readable as text. A string that ends earlier simply shows fewer.
    const auto show = [&](const std::string& s) {
        std::string out;
        for (size_t k = i; k < s.size() && k < i + 12; ++k) {
            // Two hex digits, a space and the terminating zero fill the four characters exactly.
            // The cast to uint8_t matters where char is signed: without it a byte of 0xFF would
            // come out as FFFFFFFF and be cut.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", unsigned(uint8_t(s[k])));
            out += hex;
        }
        return out;
    };
    return where + ": got " + show(got) + "want " + show(want);
}

// Adds nothing to its base; it gives these tests a suite name of their own.
class CustomFileTest : public BillingFolderTest {};

TEST_F(CustomFileTest, TheDocumentedTableIsWholeAndIsTheLayout) {
    // The table itself: consecutive fields that fill 9,230 bytes.
    int32_t at = 0;
    for (const Row& r : kLayout) {
        // Comparing each offset with the sum of the widths before it rules out both gaps and
        // overlaps: SYSTEM_ID takes 0 to 8, so KEY_TYPE must be at 9. The checks stop the test at
        // the first miss, because each later row would then fail too.
        ASSERT_EQ(r.offset, at) << r.name;
        at += r.width;
    }
    // The last row sits at 9229 and is one byte wide, which brings the sum to 9,230.
    ASSERT_EQ(at, CUSTOM_RECORD_LENGTH);

    CustomFileDefObj& def = CustomFileObj::fileDef();
    // Stops the test on a wrong count, since the loop below walks 206 fields and table rows side
    // by side. A new field therefore means a new row in kLayout and a new number both here and in
    // the loop.
    ASSERT_EQ(def.fieldCount(), 206);
    EXPECT_EQ(def.recLen, CUSTOM_RECORD_LENGTH);
    EXPECT_EQ(def.indexCount(), 0);
    EXPECT_EQ(def.varFldCount, 0);
    EXPECT_TRUE(def.fileDesc.empty());
    EXPECT_FALSE(def.extHdrSw);
    for (int i = 0; i < 206; ++i) {
        // Physical field numbers start at 1 while kLayout is indexed from 0, hence the i + 1.
        const FldDefObj* fd = def.getFldPhy(i + 1);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->name, kLayout[i].name);
        EXPECT_EQ(fd->offset, kLayout[i].offset) << fd->name;
        EXPECT_EQ(fd->length, kLayout[i].width) << fd->name;
        EXPECT_EQ(fd->attribs, 0u) << fd->name;
        // The definition carries no default texts; the defaults in kLayout are put in place by
        // initializeRecord, which the next test checks.
        EXPECT_TRUE(fd->defaultText.empty()) << fd->name;
    }
    // The bool type stays on the letter field: the conversion compares layouts.
    EXPECT_EQ(def.getFldDef("EMAIL_STMT_METHOD")->type, BOOLVAL);
    // The table has no descriptions, decimals or exact types, so a few are sampled here. The
    // description need not resemble the field name, and a row of kind Double may be a MONEYVAL in
    // the definition.
    EXPECT_EQ(def.getFldDef("COMBINE_MATTERS")->desc, "Combine Files");
    EXPECT_EQ(def.getFldDef("TAX_RATE9")->decimals, 4);
    EXPECT_EQ(def.getFldDef("MIN_FINCHG_AMT")->type, MONEYVAL);
}

TEST_F(CustomFileTest, ANewFileHoldsTheDefaultRecordByteForByte) {
    {
        // The inner block destroys the file object before the test reads the final contents.
        // Inside the block the file is also read while the object still exists, so writeRecord
        // must make its bytes visible at once.
        CustomFileObj file(0x1000);
        EXPECT_EQ(fileBytes("w9custom.dat"), "");  // created empty
        // A record never initialised is all zero.
        file.writeRecord();
        EXPECT_EQ(firstDifference(fileBytes("w9custom.dat"), std::string(size_t(CUSTOM_RECORD_LENGTH), '\0')),
                  "");
        file.rec()->initializeRecord();
        // This second write must replace the first record, not follow it: the file is expected to
        // stay at 9,230 bytes rather than grow to 18,460.
        file.writeRecord();
    }
    const std::string written = fileBytes("w9custom.dat");
    const std::string expected = defaultRecord();
    // Equal sizes are required before the loop, because substr throws when an offset lies beyond
    // the end of a short file.
    ASSERT_EQ(written.size(), expected.size());
    // Going field by field names each field that is wrong in one run, while the whole comparison
    // after it stops at the first difference but shows its bytes.
    for (const Row& r : kLayout) {
        EXPECT_EQ(written.substr(size_t(r.offset), size_t(r.width)),
                  expected.substr(size_t(r.offset), size_t(r.width)))
            << r.name;
    }
    EXPECT_EQ(firstDifference(written, expected), "");
    // Spot checks of what the table says in words.
    EXPECT_EQ(written.substr(0, 10), std::string("HVIV16A\0\0N", 10));
    // The literal is split because a hex escape takes in as many hex digits as follow: in
    // "\x03Fees" the F and both e's would become part of the number. The length 7 counts two
    // marks, four letters and one zero, which a string built without a length would drop.
    EXPECT_EQ(written.substr(2672, 7), std::string("\x03"
                                                   "Fees"
                                                   "\x03\0",
                                                   7));
    // 0x4F is the letter O, in the last byte of the record.
    EXPECT_EQ(uint8_t(written[9229]), 0x4F);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CustomFileTest, AFileIsReadAsFarAsItGoesAndTheCallerIsToldHowFar) {
    struct Case {
        size_t size;
        int64_t read;  // what readRecord answers
    };
    // The sizes sit on both sides of two limits. Files of up to 9 bytes count as nothing read,
    // while 10 bytes are read in full; at the other end a file of 10,000 bytes yields 9,230, the
    // length of the record.
    const Case cases[] = {{0, 0}, {5, 0}, {9, 0}, {10, 10}, {100, 100}, {9230, 9230}, {10000, 9230}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string file(c.size, '\0');
        // A repeating alphabet makes file bytes easy to tell from defaults: none is zero, and data
        // shifted by fewer than 26 places would not match.
        for (size_t i = 0; i < c.size; ++i) file[i] = char('a' + i % 26);
        putFile("w9custom.dat", file);

        CustomFileObj custom(0x1000);
        // Defaults go in before the read, so the bytes the file does not reach keep them. With 100
        // bytes, EMAIL_PROMPT at 88 gets twelve letters from the file and keeps its zero at byte
        // 100.
        custom.rec()->initializeRecord();
        EXPECT_EQ(custom.readRecord(), c.read);
        // What the file held, then the record's own defaults.
        std::string expected = defaultRecord();
        // For an answer of 0 this replaces nothing. The 5-byte and 9-byte files must therefore
        // leave the defaults whole, with no part of their contents in the record.
        expected.replace(0, size_t(c.read), file.substr(0, size_t(c.read)));
        EXPECT_EQ(firstDifference(recordBytes(*custom.rec()), expected), "");

        // Writing puts the record over the first 9,230 bytes and leaves a
        // longer file's tail.
        custom.rec()->initializeRecord();
        // Initialising again removes what was read, so the write is expected to give pure
        // defaults. A shorter file grows to 9,230 bytes.
        custom.writeRecord();
        std::string after = defaultRecord();
        // In the 10,000-byte case the last 770 bytes must survive the write.
        if (c.size > size_t(CUSTOM_RECORD_LENGTH)) after += file.substr(size_t(CUSTOM_RECORD_LENGTH));
        EXPECT_EQ(firstDifference(fileBytes("w9custom.dat"), after), "");
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CustomFileTest, TextsAreCutToTheirWidthAndTrimmedAndNumberedSettersReachTheirMember) {
    CustomFileObj file(0x1000);
    CustomRecObj& rec = *file.rec();
    rec.initializeRecord();
    std::string expected = defaultRecord();
    // Longer than the widest field tried below, which has 120 bytes, so each numbered setter has
    // to cut.
    const std::string longText(130, 'x');

    rec.fldPtr("CLIENT_PROMPT")->cvtFromStr("MATTER-AND-CLIENT");
    // CLIENT_PROMPT is 11 bytes wide and keeps one for the ending zero, so the 17 characters given
    // are cut to the first 10.
    put(expected, rowOf("CLIENT_PROMPT"), "MATTER-AND");
    rec.fldPtr("PHONE1_PROMPT")->cvtFromStr("OFFICE   ");
    put(expected, rowOf("PHONE1_PROMPT"), "OFFICE");

    // Pairs a setter and its number with the field it must reach. The pointer to member lets one
    // loop drive three setters, with the first and last number of each group among the cases.
    struct Numbered {
        void (CustomRecObj::*setter)(int, const char*);
        int n;
        const char* field;
    };
    const Numbered numbered[] = {
        {&CustomRecObj::setLine, 1, "LINE1"},
        {&CustomRecObj::setLine, 35, "LINE35"},
        {&CustomRecObj::setLine, 66, "LINE66"},
        {&CustomRecObj::setCoverLine, 1, "COVER_LINE1"},
        {&CustomRecObj::setCoverLine, 9, "COVER_LINE9"},
        {&CustomRecObj::setMonth, 1, "MONTH1"},
        {&CustomRecObj::setMonth, 12, "MONTH12"},
    };
    for (const Numbered& c : numbered) {
        (rec.*c.setter)(c.n, (longText + "   ").c_str());
        const Row& row = rowOf(c.field);
        // One byte of the width stays zero as the end of the text: LINE1 keeps 39 characters of
        // its 40 bytes, LINE35 89 of 90, and MONTH12 10 of 11.
        put(expected, row, longText.substr(0, size_t(row.width - 1)));
    }
    // LINE35 is narrower than the lines on either side of it, so it shows that the cut follows the
    // field's own width and not one width for the group.
    EXPECT_EQ(rowOf("LINE35").width, 90);
    // Comparing the whole record also proves that no long text ran into a neighbouring field.
    // Cutting and trimming are ordinary handling and must not be reported.
    EXPECT_EQ(firstDifference(recordBytes(rec), expected), "");
    EXPECT_TRUE(handler_.reports.empty());

    // Past either end of a group nothing is written.
    rec.setLine(0, "none");
    rec.setLine(67, "none");
    rec.setCoverLine(10, "none");
    rec.setMonth(13, "none");
    // One report for each of the four refused calls, on top of none before them.
    EXPECT_EQ(handler_.reports.size(), 4u);
    EXPECT_EQ(firstDifference(recordBytes(rec), expected), "");
}

// Each value set here differs from the field's default, so a setter that does nothing, or writes
// to another place, shows up in the comparison of the whole record.
TEST_F(CustomFileTest, EachSetterWritesItsOwnField) {
    CustomFileObj file(0x1000);
    CustomRecObj& rec = *file.rec();
    rec.initializeRecord();
    rec.setBillToCode('B');
    // A flag given as 7 is stored as 1; the expected value below is "Y", which put writes as 1.
    rec.setClientFinanceCharge(7);
    rec.setFinanceChargeRate(-4);
    rec.setPymtAllocMethod(3);
    rec.setFinchgAllocMethod('L');
    // RA_BY_INVOICE is on by default, so turning it off is the visible change.
    rec.setRaByInvoice(0);
    rec.setCoverStatement('Y');
    rec.setCombineMatters(1);
    rec.setTrustIntegration('T');
    rec.setStmtDeliveryMethod('E');
    rec.setFundBalOnlyStmt(1);
    rec.setFundBalOnlyWips(1);
    // The setter stores the letter it is given, here X, rather than turning it into a 0 or 1 as
    // its bool type might suggest.
    rec.setEmailStmtMethod('X');
    std::string expected = defaultRecord();
    // Names must be spelt as in kLayout, such as COVER_STATMENT and CLIENT_FINANCE_CHARG, or rowOf
    // throws. An empty value stands for a cleared flag.
    const std::vector<std::pair<const char*, const char*>> values = {
        {"BILL_TO_CODE", "B"},         {"CLIENT_FINANCE_CHARG", "Y"}, {"FINANCE_CHARGE_RATE", "-4"},
        {"PYMT_ALLOC_METHOD", "3"},    {"FINCHG_ALLOC_METHOD", "L"},  {"RA_BY_INVOICE", ""},
        {"COVER_STATMENT", "Y"},       {"COMBINE_MATTERS", "Y"},      {"TRUST_INTEGRATION", "T"},
        {"STMT_DELIVERY_METHOD", "E"}, {"FUND_BAL_ONLY_STMT", "Y"},   {"FUND_BAL_ONLY_WIPS", "Y"},
        {"EMAIL_STMT_METHOD", "X"},
    };
    for (const auto& [name, value] : values) put(expected, rowOf(name), value);
    EXPECT_EQ(firstDifference(recordBytes(rec), expected), "");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CustomFileTest, TheEmailStatementMethodKeepsItsLetterThroughItsText) {
    CustomRecObj rec(CustomFileObj::fileDef());
    rec.initializeRecord();
    BaseFld& method = rec.fldRef("EMAIL_STMT_METHOD");
    // A reference straight into the record's buffer lets the test set and read the stored byte
    // without passing through the field's own conversion.
    uint8_t& byte = rec.buffer()[9229];
    ASSERT_EQ(byte, 0x4F);
    EXPECT_STREQ(method.cvtToStr(), "Y");  // read as a bool

    struct Step {
        const char* text;
        uint8_t before;
        uint8_t after;
    };
    // A yes-text over a byte that is already set leaves it alone, so "Y" keeps O and "T" keeps M;
    // over zero, "Y" stores 1. The texts "O" and "M" store their letter. "N", "No" and the empty
    // text clear the byte.
    const Step steps[] = {
        {"Y", 0x4F, 0x4F}, {"yes", 0x4F, 0x4F}, {"T", 'M', 'M'}, {"O", 0, 0x4F}, {"M", 0x4F, 'M'},
        {"N", 0x4F, 0},    {"", 0x4F, 0},       {"Y", 0, 1},     {"Y", 1, 1},    {"No", 1, 0},
    };
    for (const Step& s : steps) {
        // Each step sets its own starting byte, so the steps do not depend on each other or on
        // their order.
        byte = s.before;
        method.cvtFromStr(s.text);
        EXPECT_EQ(byte, s.after) << "\"" << s.text << "\" over " << int(s.before);
    }

    // A copy by field name goes through the text.
    CustomRecObj other(CustomFileObj::fileDef());
    other.initializeRecord();
    other.fldPtr("CLIENT_PROMPT")->cvtFromStr("MATTER");
    // The copy runs from other into rec, which the changed prompt confirms. The method reads as
    // "Y" in text form, yet the letter O is required afterwards.
    rec.copyFieldsWithSameName(other);
    EXPECT_EQ(byte, 0x4F);
    EXPECT_STREQ(rec.fldPtr("CLIENT_PROMPT")->cvtToStr(), "MATTER");
}

// The conversion copies a settings record by field name into a new one. The
// record has no header: the version mark at byte 0 and the method's letter at
// byte 9,229 stay what the new record holds.
TEST_F(CustomFileTest, TheConversionsRecordCopyKeepsTheMarkAndTheLetter) {
    // A smaller, older layout whose first bytes are other fields.
    class OldDef : public FileDefObj {
    public:
        // The older layout has no SYSTEM_ID, so it offers no value for the version mark. It shares
        // four field names with the new record, at other offsets, which makes copying by name the
        // way to carry them over.
        void addFieldsIndexes() override {
            const FldRow rows[] = {
                {.name = "KEY_TYPE", .desc = "Key Type", .type = CHARVAL},
                {.name = "MATTER_LENGTH", .desc = "Matter Length", .type = SHORTVAL},
                {.name = "CLIENT_PROMPT", .desc = "Client Prompt", .type = ALPHATEXT, .length = 11},
                {.name = "EMAIL_STMT_METHOD", .desc = "Method", .type = BOOLVAL},
            };
            addFieldTable(*this, rows);
        }
    } oldDef;
    // This definition is set up by hand before a record is built on it, while the settings
    // definition is taken from fileDef().
    oldDef.staticFileInit();

    struct Case {
        const char* what;
        FileDefObj* def;
    };
    const Case cases[] = {{"a settings record", &CustomFileObj::fileDef()}, {"an older layout", &oldDef}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvRecObj from(*c.def);
        from.initializeRecord();
        // A settings record as read from its file.
        if (c.def == &CustomFileObj::fileDef()) std::memcpy(from.buffer(), defaultRecord().data(), 9230);
        from.fldPtr("KEY_TYPE")->cvtFromStr("A");
        from.fldPtr("MATTER_LENGTH")->cvtFromStr("3");
        from.fldPtr("CLIENT_PROMPT")->cvtFromStr("MATTER");
        // Whatever byte this leaves in the source, the new record must end up with its own letter
        // O and not with a 1 made from "Y".
        from.fldPtr("EMAIL_STMT_METHOD")->cvtFromStr("Y");

        // The test does not initialise this record, yet expects defaults in it, so convert has to
        // leave them there. With the older layout that covers fields the source lacks, such as
        // TIMEKEEPER_PROMPT.
        CustomRecObj to(CustomFileObj::fileDef());
        ASSERT_TRUE(from.convert(&to));
        // The same result is expected from both layouts: the defaults, with the three changed
        // fields on top.
        std::string expected = defaultRecord();
        put(expected, rowOf("KEY_TYPE"), "A");
        put(expected, rowOf("MATTER_LENGTH"), "3");
        put(expected, rowOf("CLIENT_PROMPT"), "MATTER");
        // The seven letters and both zeros of SYSTEM_ID are compared, hence the explicit length.
        // Copying bytes by position from the older layout would put other fields here.
        EXPECT_EQ(recordBytes(to).substr(0, 9), std::string("HVIV16A\0\0", 9));
        EXPECT_EQ(uint8_t(to.buffer()[9229]), 0x4F);
        EXPECT_EQ(firstDifference(recordBytes(to), expected), "");
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
