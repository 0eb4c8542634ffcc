// The billing settings file "w9custom.dat" brought to its version-16 layout:
// the expected bytes are built here from the two layouts, field by field, and
// never through the conversion; files of every size, the leftovers of an
// interrupted swap, the globals the settings give, and a failure at each step
// of the swap followed by a run that finishes the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "records/basefld.h"
#include "records/idflds.h"
#include "rules/wbcustomconv.h"
#include "rules_fixtures.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"

// The builder's version-15 settings bytes (tests/support/v15billing.cpp).
namespace v15 {
// The text returned here goes through golden() and the byte offsets of kOld, so it must be a whole
// version-15 record. The field-by-field test asserts its 9087 bytes before using it.
std::string customFile15();
}

namespace {

// The kind of a field picks its treatment in three places that must stay in step: the conversion
// rule in carried(), the sample value in rich15() and the expected field type in the layout test.
// A new kind needs an entry in the layout test's map as well, because at() throws for a kind it
// does not hold.
enum Kind { Text, Char, Short, Long, Bool, Double, Money };

// One field of a packed record. The offsets are written out by hand in kOld, while newLayout()
// works them out again from the widths, so for version 16 only the order and the widths count.
struct Field {
    const char* name;
    int32_t offset;
    int32_t width;
    Kind kind;
    // Read for Double fields alone: carried() fixes Money at 2, and the layout test compares
    // decimals just for Double.
    int32_t decimals;
};

// The version-15 record as the settings file of that version holds it.
const Field kOld[] = {
    {"SYSTEM_ID", 0, 9, Text, 0},
    {"KEY_TYPE", 9, 1, Char, 0},
    {"MATTER_LENGTH", 10, 2, Short, 0},
    {"BEGIN_REPORT_MONTH", 12, 2, Short, 0},
    {"CLIENT_PROMPT", 14, 11, Text, 0},
    {"TIMEKEEPER_PROMPT", 25, 11, Text, 0},
    {"PHONE1_PROMPT", 36, 13, Text, 0},
    {"PHONE2_PROMPT", 49, 13, Text, 0},
    {"PHONE3_PROMPT", 62, 13, Text, 0},
    {"PHONE4_PROMPT", 75, 13, Text, 0},
    {"EMAIL_PROMPT", 88, 13, Text, 0},
    {"AUTO_SPELL_CHECK", 101, 1, Bool, 0},
    {"FEE_VERIFICATION", 102, 1, Bool, 0},
    {"COST_VERIFICATION", 103, 1, Bool, 0},
    {"PYMT_VERIFICATION", 104, 1, Bool, 0},
    {"FUND_VERIFICATION", 105, 1, Bool, 0},
    {"VERIF_DELETE", 106, 1, Bool, 0},
    {"EDIT_RECEIPT_ALLOC", 107, 1, Bool, 0},
    {"EDIT_LEDGER", 108, 1, Bool, 0},
    {"FDX_INTEGRATION", 109, 1, Bool, 0},
    {"FDX_BALANCE_STMT", 110, 1, Bool, 0},
    {"FDX_WIP_ONLY", 111, 1, Bool, 0},
    {"KQ3_INTEGRATION", 112, 1, Bool, 0},
    {"TIMER_MINIMUM", 113, 8, Double, 2},
    {"TIMER_INCREMENT", 121, 8, Double, 2},
    {"NUMBERING_LEVEL", 129, 1, Char, 0},
    {"AGE_CATEGORY1", 130, 2, Short, 0},
    {"AGE_CATEGORY2", 132, 2, Short, 0},
    {"AGE_CATEGORY3", 134, 2, Short, 0},
    {"AGE_CATEGORY4", 136, 2, Short, 0},
    {"AGE_CATEGORY5", 138, 2, Short, 0},
    {"FEE_TAX_SW", 140, 1, Bool, 0},
    {"EXP_TAX_SW", 141, 1, Bool, 0},
    {"ADV_TAX_SW", 142, 1, Bool, 0},
    {"TAX_RATE1", 143, 8, Double, 4},
    {"TAX_RATE2", 151, 8, Double, 4},
    {"TAX_RATE3", 159, 8, Double, 4},
    {"TAX_RATE4", 167, 8, Double, 4},
    {"TAX_RATE5", 175, 8, Double, 4},
    {"TAX_RATE6", 183, 8, Double, 4},
    {"TAX_RATE7", 191, 8, Double, 4},
    {"TAX_RATE8", 199, 8, Double, 4},
    {"TAX_RATE9", 207, 8, Double, 4},
    {"FINANCE_CHARGE", 215, 1, Bool, 0},
    {"FINCHG_ON_FINCHG", 216, 1, Bool, 0},
    {"FINCHG_RATE1", 217, 8, Double, 2},
    {"FINCHG_RATE2", 225, 8, Double, 2},
    {"FINCHG_RATE3", 233, 8, Double, 2},
    {"FINCHG_RATE4", 241, 8, Double, 2},
    {"FINCHG_RATE5", 249, 8, Double, 2},
    {"CLIENT_ON_COVER", 257, 1, Bool, 0},
    {"PREV_BAL_POSITION", 258, 1, Char, 0},
    {"DBL_SPACE_FEES", 259, 1, Bool, 0},
    {"DBL_SPACE_FEE_SUB", 260, 1, Bool, 0},
    {"CREDITS_ON_INVOICE", 261, 1, Bool, 0},
    {"FINCHG_ON_INVOICE", 262, 1, Bool, 0},
    {"PRINT_NONBILL_HRS", 263, 1, Char, 0},
    {"PRINT_BLANK_MISC", 264, 1, Bool, 0},
    {"BLANK_COMBINE_STMT", 265, 2, Short, 0},
    {"SPELL_STMT_DATE", 267, 1, Bool, 0},
    {"COURT_DISC_POSITION", 268, 2, Short, 0},
    {"MIN_FINCHG_AMT", 270, 8, Money, 2},
    {"BILL_MIN_FINCHG", 278, 1, Bool, 0},
    {"CURR_WORK_PAST_DUE", 279, 1, Bool, 0},
    {"COMBINE_ALL_TOTALS", 280, 1, Bool, 0},
    {"PRINT_ZERO_AMTS", 281, 1, Bool, 0},
    {"DRAFT_STMT_CODE", 282, 9, Text, 0},
    {"FINAL_STMT_CODE", 291, 9, Text, 0},
    {"RELEASE_TO_BILL", 300, 1, Bool, 0},
    {"BILL_ON_DEMAND", 301, 1, Bool, 0},
    {"RESET_COURTESY_DISC", 302, 1, Bool, 0},
    {"TASK_BASED_BILLING", 303, 1, Bool, 0},
    {"BILL_FREQ_CODE", 304, 9, Text, 0},
    {"PROGRESS_BILLING", 313, 1, Bool, 0},
    {"NONBILLABLE", 314, 1, Bool, 0},
    {"BILL_TO_CODE", 315, 1, Char, 0},
    {"CLIENT_FINANCE_CHARG", 316, 1, Bool, 0},
    {"FINANCE_CHARGE_DAYS", 317, 2, Short, 0},
    {"FINANCE_CHARGE_RATE", 319, 2, Short, 0},
    {"FEE_SALES_TAX_CODE", 321, 2, Short, 0},
    {"EXP_SALES_TAX_CODE", 323, 2, Short, 0},
    {"ADV_SALES_TAX_CODE", 325, 2, Short, 0},
    {"PYMT_ALLOC_METHOD", 327, 2, Short, 0},
    {"FINCHG_ALLOC_METHOD", 329, 1, Char, 0},
    {"RA_BY_INVOICE", 330, 1, Bool, 0},
    {"COVER_STATMENT", 331, 1, Char, 0},
    {"COMBINE_MATTERS", 332, 1, Bool, 0},
    {"TRUST_INTEGRATION", 333, 1, Char, 0},
    {"AUTO_FEE_TCODE", 334, 2, Short, 0},
    {"AUTO_COST_TCODE", 336, 2, Short, 0},
    {"AUTO_EXP_TCODE", 338, 2, Short, 0},
    {"AUTO_ADV_TCODE", 340, 2, Short, 0},
    {"AUTO_ALL_TCODE", 342, 2, Short, 0},
    {"FUND_BAL_ONLY_STMT", 344, 1, Bool, 0},
    {"FUND_BAL_ONLY_WIPS", 345, 1, Bool, 0},
    {"FUND_BILL_INCREMENT", 346, 2, Short, 0},
    {"HEADING_LINE1", 348, 120, Text, 0},
    {"HEADING_LINE2", 468, 120, Text, 0},
    {"HEADING_LINE3", 588, 120, Text, 0},
    {"HEADING_LINE4", 708, 120, Text, 0},
    {"HEADING_LINE5", 828, 120, Text, 0},
    {"HEADING_LINE6", 948, 120, Text, 0},
    {"HEADING_LINE7", 1068, 120, Text, 0},
    {"HEADING_LINE8", 1188, 120, Text, 0},
    {"HEADING_LINE9", 1308, 120, Text, 0},
    {"ENDING_MSG", 1428, 500, Text, 0},
    {"LINE1", 1928, 40, Text, 0},
    {"LINE2", 1968, 120, Text, 0},
    {"LINE3", 2088, 64, Text, 0},
    {"LINE4", 2152, 120, Text, 0},
    {"LINE5", 2272, 120, Text, 0},
    {"LINE6", 2392, 120, Text, 0},
    {"LINE7", 2512, 20, Text, 0},
    {"LINE8", 2532, 120, Text, 0},
    {"LINE9", 2652, 120, Text, 0},
    {"LINE10", 2772, 120, Text, 0},
    {"LINE11", 2892, 120, Text, 0},
    {"LINE12", 3012, 120, Text, 0},
    {"LINE13", 3132, 120, Text, 0},
    {"LINE14", 3252, 120, Text, 0},
    {"LINE15", 3372, 120, Text, 0},
    {"LINE16", 3492, 120, Text, 0},
    {"LINE17", 3612, 26, Text, 0},
    {"LINE18", 3638, 26, Text, 0},
    {"LINE19", 3664, 26, Text, 0},
    {"LINE20", 3690, 26, Text, 0},
    {"LINE21", 3716, 26, Text, 0},
    {"LINE22", 3742, 120, Text, 0},
    {"LINE23", 3862, 120, Text, 0},
    {"LINE24", 3982, 120, Text, 0},
    {"LINE25", 4102, 120, Text, 0},
    {"LINE26", 4222, 120, Text, 0},
    {"LINE27", 4342, 120, Text, 0},
    {"LINE28", 4462, 120, Text, 0},
    {"LINE29", 4582, 120, Text, 0},
    {"LINE30", 4702, 120, Text, 0},
    {"LINE31", 4822, 120, Text, 0},
    {"LINE32", 4942, 120, Text, 0},
    {"LINE33", 5062, 120, Text, 0},
    {"LINE34", 5182, 120, Text, 0},
    {"LINE35", 5302, 90, Text, 0},
    {"LINE36", 5392, 120, Text, 0},
    {"LINE37", 5512, 120, Text, 0},
    {"LINE38", 5632, 120, Text, 0},
    {"LINE39", 5752, 120, Text, 0},
    {"LINE40", 5872, 120, Text, 0},
    {"LINE41", 5992, 120, Text, 0},
    {"LINE42", 6112, 120, Text, 0},
    {"LINE43", 6232, 120, Text, 0},
    {"LINE44", 6352, 120, Text, 0},
    {"LINE45", 6472, 120, Text, 0},
    {"LINE46", 6592, 120, Text, 0},
    {"LINE47", 6712, 120, Text, 0},
    {"LINE48", 6832, 120, Text, 0},
    {"LINE49", 6952, 24, Text, 0},
    {"LINE50", 6976, 20, Text, 0},
    {"LINE51", 6996, 22, Text, 0},
    {"LINE52", 7018, 22, Text, 0},
    {"LINE53", 7040, 24, Text, 0},
    {"LINE54", 7064, 32, Text, 0},
    {"LINE55", 7096, 22, Text, 0},
    {"LINE56", 7118, 64, Text, 0},
    {"LINE57", 7182, 120, Text, 0},
    {"LINE58", 7302, 120, Text, 0},
    {"LINE59", 7422, 120, Text, 0},
    {"LINE60", 7542, 120, Text, 0},
    {"LINE61", 7662, 120, Text, 0},
    {"LINE62", 7782, 120, Text, 0},
    {"LINE63", 7902, 120, Text, 0},
    {"LINE64", 8022, 120, Text, 0},
    {"LINE65", 8142, 120, Text, 0},
    {"COVER_LINE1", 8262, 120, Text, 0},
    {"COVER_LINE2", 8382, 120, Text, 0},
    {"COVER_LINE3", 8502, 32, Text, 0},
    {"COVER_LINE4", 8534, 22, Text, 0},
    {"COVER_LINE5", 8556, 20, Text, 0},
    {"COVER_LINE6", 8576, 20, Text, 0},
    {"COVER_LINE7", 8596, 22, Text, 0},
    {"COVER_LINE8", 8618, 40, Text, 0},
    {"COVER_LINE9", 8658, 22, Text, 0},
    {"MONTH1", 8680, 11, Text, 0},
    {"MONTH2", 8691, 11, Text, 0},
    {"MONTH3", 8702, 11, Text, 0},
    {"MONTH4", 8713, 11, Text, 0},
    {"MONTH5", 8724, 11, Text, 0},
    {"MONTH6", 8735, 11, Text, 0},
    {"MONTH7", 8746, 11, Text, 0},
    {"MONTH8", 8757, 11, Text, 0},
    {"MONTH9", 8768, 11, Text, 0},
    {"MONTH10", 8779, 11, Text, 0},
    {"MONTH11", 8790, 11, Text, 0},
    {"MONTH12", 8801, 11, Text, 0},
    {"QB_INTEGRATION", 8812, 4, Long, 0},
    {"QB_COMPANY", 8816, 260, Text, 0},
    {"QB_TIMER", 9076, 4, Long, 0},
    {"QB_CLIENTSW", 9080, 1, Bool, 0},
    {"KDR_INTEGRATION", 9081, 1, Bool, 0},
    {"KDR_CLIENT", 9082, 2, Short, 0},
    {"ACCRUAL_SW", 9084, 1, Bool, 0},
    {"KDR_FEE_COMP", 9085, 1, Bool, 0},
    {"CC_ENABLESW", 9086, 1, Bool, 0},
};

// What version 16 added, each after the field it follows (null: at the end),
// and what it dropped; every other field keeps its type and width.
struct Added {
    const char* name;
    // May name a field that an earlier row of kAdded put in, not just one from version 15.
    const char* after;
    Kind kind;
    int32_t width;
};
// The order of the rows matters. CC_ENABLE_FUND_SW is placed after CC_ENABLE_PYMT_SW, which exists
// only once the row before it has been inserted; with the two swapped, the search in newLayout()
// would not find its anchor.
const Added kAdded[] = {
    {"EMAIL_TEMPLATE_ID", "FINAL_STMT_CODE", Text, 21},
    {"STMT_DELIVERY_METHOD", "TRUST_INTEGRATION", Char, 1},
    {"LINE66", "LINE65", Text, 120},
    {"KDR_FUNDS", "ACCRUAL_SW", Bool, 1},
    {"CC_ENABLE_PYMT_SW", "KDR_FEE_COMP", Bool, 1},
    {"CC_ENABLE_FUND_SW", "CC_ENABLE_PYMT_SW", Bool, 1},
    {"EMAIL_STMT_METHOD", nullptr, Bool, 1},
};
// These two take 2 + 1 bytes out of the record. The value of CC_ENABLESW is not lost with its
// field: golden() reads it from the old bytes to fill CC_ENABLE_PYMT_SW.
const char* const kDropped[] = {"AUTO_COST_TCODE", "CC_ENABLESW"};

constexpr size_t kOldLength = 9087;
// Follows from the tables: 9087 less the 3 dropped bytes, plus the added 21 + 1 + 120 + 1 + 1 + 1
// + 1 = 146, gives 9230. The layout test checks this number against newLayout(), so a change to a
// width or to an added field must be made here too.
constexpr size_t kNewLength = 9230;

// Builds the version-16 layout in three steps: copy the old fields without the dropped ones,
// insert the added ones, then number the offsets. The offsets have to come last, since each
// insertion or removal shifts what follows. FINAL_STMT_CODE ends at 291 + 9 = 300, for example, so
// EMAIL_TEMPLATE_ID takes offset 300 and RELEASE_TO_BILL moves from 300 to 321.
std::vector<Field> newLayout() {
    std::vector<Field> out;
    for (const Field& f : kOld) {
        bool dropped = false;
        for (const char* d : kDropped) dropped = dropped || std::strcmp(d, f.name) == 0;
        if (!dropped) out.push_back(f);
    }
    for (const Added& a : kAdded) {
        // Searched afresh for each row, because inserting into a vector invalidates the iterators
        // from the round before.
        auto at = out.end();
        if (a.after) {
            at = std::find_if(out.begin(), out.end(),
                              [&](const Field& f) { return std::strcmp(f.name, a.after) == 0; });
            EXPECT_NE(at, out.end()) << a.after;
            // vector::insert puts the new element in front of the iterator, so one step past the
            // anchor places the field directly behind it.
            ++at;
        }
        // The zero offset is a placeholder that the loop below overwrites.
        out.insert(at, Field{a.name, 0, a.width, a.kind, 0});
    }
    // The record has no padding: each field begins where the one before it ends, even when that
    // leaves a number at an odd offset.
    int32_t offset = 0;
    for (Field& f : out) {
        f.offset = offset;
        offset += f.width;
    }
    return out;
}

// Returns null for a name version 15 did not have, and golden() uses that to tell carried-over
// fields from new ones. The other callers dereference the result directly, so they must pass names
// that are in kOld. The pointer refers to the static table and stays valid.
const Field* oldField(const std::string& name) {
    for (const Field& f : kOld)
        if (name == f.name) return &f;
    return nullptr;
}

// Cuts or zero-fills a value to exactly the given width. No byte is kept back for a terminating
// zero: a value as long as the field fills it completely. Callers that need the zero shorten the
// value first, as carried() and rich15() do. text("HVIV15", 9) gives six letters and three zeros.
std::string text(const std::string& value, int32_t width) {
    std::string out = value.substr(0, size_t(width));
    out.resize(size_t(width), '\0');
    return out;
}

// Copies the machine's own representation of the number, so the bytes can be compared directly
// with what is stored in the record, including the sign of a zero.
std::string doubleBytes(double value) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &value, 8);
    return out;
}

// The width of the result is that of the argument's type. Callers must therefore pass an int16_t
// for a Short and an int32_t for a Long; a plain int given for a Short would produce four bytes
// and spoil the field after it.
template <class T>
std::string intBytes(T value) {
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// A field carried over through its text form: texts end at their first zero
// and lose trailing blanks, switches become 1 or 0, numbers keep their
// decimals' worth.
std::string carried(const std::string& old, const Field& from) {
    const std::string bytes = old.substr(size_t(from.offset), size_t(from.width));
    switch (from.kind) {
        case Text: {
            // The last byte of the field is never taken as text, so a field without any zero loses
            // its final character: nine letters in a field of width 9 come out as eight and a
            // zero. find() returns npos when there is no zero, and min() then settles on width -
            // 1.
            std::string t = bytes.substr(0, std::min(bytes.find('\0'), size_t(from.width - 1)));
            if (from.width > 2)
                while (!t.empty() && t.back() == ' ') t.pop_back();
            // Refilling with zeros also clears whatever stood behind the first zero of the old
            // field, so leftover bytes there do not reach the new record.
            return text(t, from.width);
        }
        case Bool:
            // Any nonzero byte counts as on: both 1 and 'Y' become 1.
            return std::string(1, bytes[0] != 0 ? '\1' : '\0');
        case Double:
        case Money: {
            double value = 0;
            std::memcpy(&value, bytes.data(), 8);
            char shown[64];
            // The suite's texts round an exact half away from zero.
            const int decimals = from.kind == Money ? 2 : from.decimals;
            // Printing and reading back reduces the number to the decimals its field keeps.
            // TIMER_INCREMENT in rich15() is 0.125 with two decimals: rounding the half away from
            // zero first gives 0.13, where printf on its own would usually round this exact half
            // to the even digit and show 0.12.
            std::snprintf(shown, sizeof shown, "%.*f", decimals, halfAwayFromZero(value, decimals));
            value = std::strtod(shown, nullptr);
            // A small negative value may come back from the text "-0.00" as negative zero. That
            // equals 0.0 as a number but has its sign bit set, so it is replaced by a plain zero
            // before the bytes are compared.
            return doubleBytes(value == 0.0 ? 0.0 : value);
        }
        default:
            // Char, Short and Long are taken over byte for byte, with no rounding or range check.
            return bytes;
    }
}

// The version-16 settings record that a version-15 one becomes.
std::string golden(const std::string& old) {
    std::string out;
    // Looked up separately because the field was dropped and so never turns up in the loop over
    // the new layout.
    const Field* ccEnable = oldField("CC_ENABLESW");
    for (const Field& f : newLayout()) {
        const std::string name = f.name;
        // The order of the branches below counts. SYSTEM_ID also exists in version 15, so it must
        // be handled before the general lookup, which would otherwise carry the old mark over. The
        // named branches after the lookup are reached only by fields that version 15 lacks.
        std::string bytes;
        if (name == "SYSTEM_ID")
            bytes = text("HVIV16A", f.width);
        else if (const Field* from = oldField(name))
            bytes = carried(old, *from);
        else if (name == "LINE66")
            bytes = text("Note: Copy of E-mail only statement.", f.width);
        else if (name == "STMT_DELIVERY_METHOD")
            bytes = "M";
        else if (name == "CC_ENABLE_PYMT_SW")
            bytes = std::string(1, old[size_t(ccEnable->offset)] != 0 ? '\1' : '\0');
        else if (name == "EMAIL_STMT_METHOD")
            bytes = "O";  // the version-16 default: the letter of the method
        else
            bytes = std::string(size_t(f.width), '\0');  // EMAIL_TEMPLATE_ID, KDR_FUNDS, CC_ENABLE_FUND_SW
        // A value of the wrong length would shift all the fields after it; checking here names the
        // field that caused it.
        EXPECT_EQ(bytes.size(), size_t(f.width)) << name;
        out += bytes;
    }
    return out;
}

// A version-15 record with every field set and no two alike, so that a field
// read or written at another field's place shows.
struct Settings15 {
    char keyType = 'A';
    int16_t matterLength = 3;
    bool kdr = true;
    int16_t kdrClient = 7;
    int32_t qb = 2;
    // Nonzero but not 1, so that a conversion copying the byte instead of normalising it to 1
    // would be noticed.
    uint8_t ccEnable = 'Y';
};

// Fills the record in two passes: values derived from each field's position in kOld first, then
// the settings the caller chose. The second pass must come last, since it replaces generated
// values that would be invalid, such as a matter length of 3 * 7 - 500 = -479.
std::string rich15(const Settings15& s = {}) {
    std::string b(kOldLength, '\0');
    int i = 0;
    for (const Field& f : kOld) {
        ++i;
        std::string v;
        switch (f.kind) {
            case Text:
                // The position number goes in front of the name so that it survives the cut to a
                // short field. CLIENT_PROMPT, the fifth field with width 11, becomes "5CLIENT_PR"
                // and one zero.
                v = text(std::to_string(i) + f.name, f.width - 1);
                v.resize(size_t(f.width), '\0');
                break;
            case Char:
                v = std::string(1, char('A' + i % 26));
                break;
            case Short:
                // Gives values on both sides of zero, from negative ones for the early fields to
                // 907 at most, all within 16 bits.
                v = intBytes(int16_t(i * 7 - 500));
                break;
            case Long:
                // Large enough to need more than two bytes: QB_TIMER, field 195, gets 19500585, so
                // a copy that took only the lower half of the number would show.
                v = intBytes(int32_t(i * 100003));
                break;
            case Bool:
                // Cycles through off, 1 and 'Y', so the sample holds switches whose stored byte
                // has to change as well as ones that stay as they are.
                v = std::string(1, i % 3 == 0 ? '\0' : (i % 3 == 1 ? '\1' : 'Y'));
                break;
            case Double:
                // A quarter is exact in binary and fits in two decimals, so these numbers pass
                // through the rounding in carried() unchanged.
                v = doubleBytes(i + 0.25);
                break;
            case Money:
                v = doubleBytes(i + 0.75);
                break;
        }
        b.replace(size_t(f.offset), size_t(f.width), v);
    }
    // Overwrites as many bytes as the value has, not as many as the field has. A value must
    // therefore match the field's width, or be no longer than it if the remaining generated bytes
    // may stay.
    auto put = [&](const char* name, const std::string& v) {
        b.replace(size_t(oldField(name)->offset), v.size(), v);
    };
    put("SYSTEM_ID", text("HVIV15", 9));
    put("KEY_TYPE", std::string(1, s.keyType));
    put("MATTER_LENGTH", intBytes(s.matterLength));
    put("KDR_INTEGRATION", std::string(1, s.kdr ? '\1' : '\0'));
    put("KDR_CLIENT", intBytes(s.kdrClient));
    put("QB_INTEGRATION", intBytes(s.qb));
    put("CC_ENABLESW", std::string(1, char(s.ccEnable)));
    // The three trailing blanks must be gone after the conversion, which is what this value is
    // here to show.
    put("HEADING_LINE2", text("Heading with blanks   ", 120));
    put("TIMER_INCREMENT", doubleBytes(0.125));  // more decimals than the field keeps
    return b;
}

// Keeps a missing file (nullopt) apart from an empty one (an empty string); the acceptance test
// has a case for each. Binary mode matters because the contents are compared by exact length and
// byte.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The conversion writes to state shared by the whole process: the billing and ledger globals and
// the client id format held in static members of ClientIdFld. The fixture saves or resets these
// around each test so that no result depends on which tests ran before.
class SettingsConversionTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        savedLetter_ = ClientIdFld::formatLetter();
        savedDecimals_ = ClientIdFld::formatDecimals();
        resetGlobals();
    }
    void TearDown() override {
        // Comes first so that a fault left armed by a test that ended early cannot hit the
        // teardown that follows.
        platform::faults::disarm();
        ClientIdFld::setStaticVars(savedLetter_, savedDecimals_);
        resetGlobals();
        RulesTest::TearDown();
    }
    // Besides setup and teardown, the tests call this between cases, so that a value set by the
    // case before cannot pass for one set by the current run. The key type is 'N' and the KDR
    // switch 0 afterwards, which is what the refusal case expects to find still there.
    static void resetGlobals() {
        globalsWB() = GlobalVarsWB{};
        globalsGL() = GlobalVarsGL{};
    }

    std::optional<std::string> file(const std::string& name) const { return readFile(native(name)); }
    // The consistency records of the data folder's error log that name the expression.
    size_t consistencyRecords(const std::string& expression) const {
        // A log that does not exist yet counts as having no records.
        const std::string log = file("hverror.xml").value_or("");
        size_t n = 0;
        // One record ends at each "</Error>".
        for (size_t start = 0, end; (end = log.find("</Error>", start)) != std::string::npos;
             start = end + 1) {
            const std::string record = log.substr(start, end - start);
            if (record.find("Consistency Check Failure") != std::string::npos &&
                record.find(expression) != std::string::npos)
                ++n;
        }
        return n;
    }
    // Puts a file into an exact state: nullopt means it must not exist, an empty string means a
    // file of zero bytes. Removing first is harmless when there is nothing to remove, and it
    // clears what an earlier case left under that name.
    void put(const std::string& name, const std::optional<std::string>& bytes) {
        std::filesystem::remove(native(name));
        if (!bytes) return;
        std::ofstream out(native(name), std::ios::binary);
        out << *bytes;
    }
    // The log's text written since the given number of lines, line ends dropped.
    std::string logSince(size_t lines) {
        std::string all;
        const std::vector<std::string> now = logLines();
        for (size_t i = lines; i < now.size(); ++i) all += now[i];
        return all;
    }
    size_t logCount() { return exists("Migrat16.log") ? logLines().size() : 0; }

    char savedLetter_ = 'N';
    int32_t savedDecimals_ = 0;
};

// The sizes are spelled out in the text and not taken from kOldLength and kNewLength, since the
// whole message is compared literally with the log.
std::string refusedLine(const std::string& what) {
    return "*** Billing settings file \"w9custom.dat\" " + what +
           "; it must be the version-15 file of 9087 bytes or the version-16 file of 9230 bytes marked "
           "\"HVIV16A\". Billing was not converted. ***";
}

TEST(SettingsLayouts, TheTwoLayoutsHaveTheirFieldsAtTheirOffsets) {
    const std::vector<Field> layout = newLayout();
    // 201 old fields, less 2 dropped, plus 7 added.
    ASSERT_EQ(layout.size(), 206u);
    EXPECT_EQ(size_t(layout.back().offset + layout.back().width), kNewLength);
    EXPECT_EQ(layout.back().offset, 9229);  // EMAIL_STMT_METHOD
    ASSERT_EQ(std::size(kOld), 201u);
    EXPECT_EQ(size_t(kOld[200].offset + kOld[200].width), kOldLength);

    // The conversion's version-15 definition lays the record out the same way.
    const FileDefObj& def = CustomFileDefObjOld::fileDef();
    ASSERT_EQ(def.fieldCount(), 201);
    EXPECT_EQ(def.recLen, int32_t(kOldLength));
    static const std::map<Kind, int32_t> types = {{Text, ALPHATEXT}, {Char, CHARVAL}, {Short, SHORTVAL},
                                                  {Long, LONGVAL},   {Bool, BOOLVAL}, {Double, DOUBLEVAL},
                                                  {Money, MONEYVAL}};
    for (int i = 0; i < 201; ++i) {
        // getFldPhy() counts from 1, the table here from 0.
        const FldDefObj* f = def.getFldPhy(i + 1);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->name, kOld[i].name);
        EXPECT_EQ(f->offset, kOld[i].offset) << kOld[i].name;
        EXPECT_EQ(f->length, kOld[i].width) << kOld[i].name;
        EXPECT_EQ(f->type, types.at(kOld[i].kind)) << kOld[i].name;
        if (kOld[i].kind == Double) {
            EXPECT_EQ(f->decimals, kOld[i].decimals) << kOld[i].name;
        }
    }
}

TEST_F(SettingsConversionTest, AVersion15FileBecomesTheVersion16RecordFieldByField) {
    const std::string builder = v15::customFile15();
    ASSERT_EQ(builder.size(), kOldLength);
    // The first record resembles real settings; the second gives each field a value of its own,
    // which reveals fields swapped or shifted.
    struct Case {
        const char* what;
        std::string old;
    };
    const Case cases[] = {{"the builder's settings", builder}, {"every field set", rich15()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("w9custom.dat", c.old);
        const size_t lines = logCount();
        EXPECT_TRUE(cvtW9Custom(&log()));
        const std::string expected = golden(c.old);
        // These size checks stop the test before the field comparison, where substr() would throw
        // on a record that is too short.
        ASSERT_EQ(expected.size(), kNewLength);
        const std::optional<std::string> now = file("w9custom.dat");
        ASSERT_TRUE(now);
        ASSERT_EQ(now->size(), kNewLength);
        // Compared field by field so that a failure names the field and its offset, not just that
        // 9230 bytes differ somewhere.
        for (const Field& f : newLayout())
            EXPECT_EQ(now->substr(size_t(f.offset), size_t(f.width)),
                      expected.substr(size_t(f.offset), size_t(f.width)))
                << f.name << " at " << f.offset;
        EXPECT_FALSE(exists("w9customOld.dat"));
        EXPECT_FALSE(exists("w9customNew.dat"));
        EXPECT_EQ(logSince(lines), "");

        // A second run finds the version-16 file and leaves it as it is.
        EXPECT_TRUE(cvtW9Custom(&log()));
        EXPECT_EQ(file("w9custom.dat"), expected);
        EXPECT_EQ(logSince(lines), "");
    }
}

TEST_F(SettingsConversionTest, OnlyAWholeVersion15OrAMarkedVersion16FileIsAccepted) {
    const std::string old15 = rich15();
    const std::string new16 = golden(old15);
    std::string other16 = new16;
    // Changes the mark and leaves the size at 9230, so the refusal can come only from the check of
    // the mark.
    other16.replace(0, 9, text("HVIV15", 9));
    // Converted and Passed both return true and leave the same version-16 bytes. They differ in
    // the feature record: a conversion adds one for 1003, a file that was already version 16 adds
    // none.
    enum Outcome { Converted, Passed, Refused };
    struct Case {
        const char* what;
        std::optional<std::string> custom, old, fresh;  // w9custom.dat, w9customOld.dat, w9customNew.dat
        Outcome outcome;
        std::string refusal;  // what the error line says of the file
    };
    // In the case with only the moved-aside file, a complete version-16 file lies beside it under
    // the temporary name, yet the outcome is Converted and not Passed: the old file is taken back
    // and converted again, and the new one is not adopted. A moved-aside file of the wrong size is
    // left where it is and the settings are reported as missing.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, std::nullopt, Refused, "is missing"},
        {"0 bytes", std::string(), std::nullopt, std::nullopt, Refused, "has 0 bytes"},
        {"9086 bytes", old15.substr(0, 9086), std::nullopt, std::nullopt, Refused, "has 9086 bytes"},
        {"9087 bytes", old15, std::nullopt, std::nullopt, Converted, ""},
        {"9088 bytes", old15 + "x", std::nullopt, std::nullopt, Refused, "has 9088 bytes"},
        {"9229 bytes", new16.substr(0, 9229), std::nullopt, std::nullopt, Refused, "has 9229 bytes"},
        {"9230 bytes, HVIV16A", new16, std::nullopt, std::nullopt, Passed, ""},
        {"9230 bytes, HVIV15", other16, std::nullopt, std::nullopt, Refused,
         "has 9230 bytes but is not marked \"HVIV16A\""},
        // What an interrupted swap leaves behind.
        {"only the moved-aside version-15 file", std::nullopt, old15, new16, Converted, ""},
        {"only a moved-aside file of another size", std::nullopt, old15.substr(0, 9000), std::nullopt,
         Refused, "is missing"},
        {"version 16 in place, the old file not yet gone", new16, old15, std::nullopt, Passed, ""},
        {"version 15 in place beside a half-written new file", old15, std::nullopt, new16.substr(0, 100),
         Converted, ""},
    };
    // The error log is written once the data folder has its id.
    const std::string savedId = gv->gvDataDirId;
    gv->gvDataDirId = "TESTID";
    const std::string sizeCheck =
        "(filesize == CustomFileObj::hvFileDef.fixedRecordLength()) || "
        "(filesize == CustomFileObjOld::hvFileDef.fixedRecordLength())";
    // Written with "&gt;" because the search runs over the raw XML of the error log, where the
    // arrow's ">" is escaped.
    const std::string idCheck = "CString(customRec-&gt;systemId()) == WB_VERSION";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetGlobals();
        features_.records.clear();
        // The error log grows over all the cases, so each one compares against the counts taken
        // just before its own run.
        const size_t sizeReports = consistencyRecords(sizeCheck), idReports = consistencyRecords(idCheck);
        put("w9custom.dat", c.custom);
        put("w9customOld.dat", c.old);
        put("w9customNew.dat", c.fresh);
        const size_t lines = logCount();

        const bool accepted = cvtW9Custom(&log());

        EXPECT_EQ(accepted, c.outcome != Refused);
        // A refusal is also a consistency report in the error log, and the run goes on.
        const bool wrongId = c.refusal.find("marked") != std::string::npos;
        // A missing file is reported under the size check too, so both "is missing" cases expect
        // one more record there. The check of the mark is expected to report only for the file of
        // the right size with the wrong mark.
        EXPECT_EQ(consistencyRecords(sizeCheck), sizeReports + (c.outcome == Refused && !wrongId ? 1 : 0));
        EXPECT_EQ(consistencyRecords(idCheck), idReports + (wrongId ? 1 : 0));
        if (c.outcome == Refused) {
            EXPECT_EQ(logSince(lines), refusedLine(c.refusal));
            // Nothing changed: the files as they were, the globals unset.
            EXPECT_EQ(file("w9custom.dat"), c.custom);
            EXPECT_EQ(file("w9customOld.dat"), c.old);
            EXPECT_EQ(file("w9customNew.dat"), c.fresh);
            EXPECT_EQ(globalsWB().gvKeyType, 'N');
            EXPECT_EQ(globalsWB().gvKDRIntegration, 0);
            EXPECT_TRUE(features_.records.empty());
            continue;
        }
        EXPECT_EQ(logSince(lines), "");
        EXPECT_EQ(file("w9custom.dat"), new16);
        EXPECT_FALSE(exists("w9customOld.dat"));
        EXPECT_FALSE(exists("w9customNew.dat"));
        // Either way the billing globals come from the settings.
        EXPECT_EQ(globalsWB().gvKeyType, 'A');
        EXPECT_EQ(globalsWB().gvMatterLength, 3);
        EXPECT_EQ(ClientIdFld::formatLetter(), 'A');
        EXPECT_EQ(ClientIdFld::formatDecimals(), 3);
        EXPECT_EQ(features_.with(1003).size(), c.outcome == Converted ? 1u : 0u);
    }
    // The loop above uses EXPECT only. An ASSERT there would return from the test before this line
    // and leave "TESTID" in the global.
    gv->gvDataDirId = savedId;
}

TEST_F(SettingsConversionTest, AMatterLengthThatLeavesNoValidClientIdIsRefused) {
    const struct {
        int16_t matterLength;
        // Both ends of the allowed range are covered: 0 and 10 pass, -1 and 11 do not.
        bool accepted;
    } cases[] = {{-1, false}, {0, true}, {10, true}, {11, false}, {12345, false}};
    for (const auto& c : cases) {
        for (const bool version16 : {false, true}) {
            SCOPED_TRACE(std::to_string(c.matterLength) + (version16 ? " version 16" : " version 15"));
            resetGlobals();
            // Differs from the 'A' that the file would set, and 2 is none of the tested lengths,
            // so a refusal that had already changed the format would be seen.
            ClientIdFld::setStaticVars('N', 2);
            Settings15 settings;
            settings.matterLength = c.matterLength;
            std::string bytes = rich15(settings);
            if (version16) {
                bytes = golden(rich15());
                // MATTER_LENGTH sits at offset 10 in both versions, as the first added field comes
                // only at offset 300. The bytes are patched into a finished version-16 record, so
                // this path tests the length check without a conversion.
                bytes.replace(10, 2, intBytes(c.matterLength));
            }
            put("w9custom.dat", bytes);
            const size_t lines = logCount();

            EXPECT_EQ(cvtW9Custom(&log()), c.accepted);

            if (c.accepted) {
                EXPECT_EQ(ClientIdFld::formatDecimals(), c.matterLength);
                continue;
            }
            EXPECT_EQ(logSince(lines),
                      "*** Billing settings file \"w9custom.dat\" gives a matter length of " +
                          std::to_string(c.matterLength) +
                          "; a client id has room for 0 to 10 matter digits. Billing was not "
                          "converted. ***");
            EXPECT_EQ(file("w9custom.dat"), bytes);
            EXPECT_EQ(ClientIdFld::formatLetter(), 'N');
            EXPECT_EQ(ClientIdFld::formatDecimals(), 2);
            EXPECT_EQ(globalsWB().gvKDRIntegration, 0);
        }
    }
}

TEST_F(SettingsConversionTest, TheSettingsGiveTheGlobalsAndTheFeatureUse) {
    struct Case {
        Settings15 s;
        const char* feature;  // the text of feature 1003; null for none
    };
    // The cases separate each switch from the value that goes with it. The first and last give a
    // KDR client number with the link off, where the globals must show 0. For qb, 1 gives "IIF"
    // and 2 gives "QBXML", while 0 and 3 record no feature.
    const Case cases[] = {
        {{.keyType = 'N', .matterLength = 2, .kdr = false, .kdrClient = 5, .qb = 0, .ccEnable = 0}, nullptr},
        {{.keyType = 'A', .matterLength = 4, .kdr = true, .kdrClient = 5, .qb = 1, .ccEnable = 1}, "IIF"},
        {{.keyType = 'M', .matterLength = 0, .kdr = true, .kdrClient = 12, .qb = 2, .ccEnable = 'Y'},
         "QBXML"},
        {{.keyType = 'N', .matterLength = 3, .kdr = false, .kdrClient = 9, .qb = 3, .ccEnable = 0}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.s.keyType) + std::to_string(c.s.matterLength) + " qb " +
                     std::to_string(c.s.qb));
        resetGlobals();
        // Set to something other than the expected 1.0, so the check below proves that the
        // conversion assigned it.
        globalsGL().amountFactor = 100.0;
        features_.records.clear();
        const std::string old = rich15(c.s);
        put("w9custom.dat", old);

        ASSERT_TRUE(cvtW9Custom(&log()));

        const GlobalVarsWB& wb = globalsWB();
        const GlobalVarsGL& gl = globalsGL();
        EXPECT_EQ(wb.gvKeyType, c.s.keyType);
        EXPECT_EQ(wb.gvMatterLength, c.s.matterLength);
        EXPECT_EQ(ClientIdFld::formatLetter(), c.s.keyType);
        EXPECT_EQ(ClientIdFld::formatDecimals(), c.s.matterLength);
        // No ledger data here: the amount factor is 1.0 with the link or without.
        EXPECT_EQ(gl.amountFactor, 1.0);
        EXPECT_EQ(wb.gvKDRIntegration, c.s.kdr ? 1 : 0);
        EXPECT_EQ(wb.gvKDRClient, c.s.kdr ? c.s.kdrClient : 0);
        EXPECT_EQ(gl.clientNo, c.s.kdr ? c.s.kdrClient : 0);

        const std::vector<FeatureInfo> used = features_.with(1003);
        if (c.feature) {
            ASSERT_EQ(used.size(), 1u);
            EXPECT_EQ(used[0].description, "W9 QuickBooks");
            EXPECT_EQ(used[0].texts[0], c.feature);
        } else {
            EXPECT_TRUE(used.empty());
        }
        EXPECT_EQ(file("w9custom.dat"), golden(old));
    }
}

// The swap fails at each of its steps as a full or failing disk makes it: the
// folder keeps a whole settings file (or the moved-aside one the next run
// takes back), and the next run converts it.
TEST_F(SettingsConversionTest, AFailureAtAnyStepLeavesTheSettingsForTheNextRun) {
    using platform::faults::Op;
    const std::string old15 = rich15();
    const std::string new16 = golden(old15);
    struct Case {
        const char* what;
        platform::faults::Fault fault;
    };
    const Case cases[] = {
        {"writing the new file", {Op::Write, "w9customNew.dat", 1, ENOSPC, true}},
        {"flushing the new file", {Op::Sync, "w9customNew.dat", 1, EIO, true}},
        {"moving the old file aside", {Op::Rename, "w9customOld.dat", 1, EIO, true}},
        {"giving the new file its name", {Op::Rename, "w9customNew.dat", 1, EIO, true}},
        {"deleting the old file", {Op::Remove, "w9customOld.dat", 1, EIO, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same folder, with one whole version-15 file and no leftovers,
        // so the state found after the failure comes from that one step.
        put("w9custom.dat", old15);
        put("w9customOld.dat", std::nullopt);
        put("w9customNew.dat", std::nullopt);
        // Cleared before the failing run but not between the two runs, so the count at the end
        // covers both of them together.
        features_.records.clear();
        {
            // The block limits the fault to the first call; the run after it has to find a working
            // disk.
            platform::faults::Armed armed({c.fault});
            // The failure is expected to end in the fatal handler, which the test sees as a thrown
            // HandlerEnded and not as a false return. The flag is raised just around that call, so
            // the retry below runs without it.
            handler_.fatalExpected = true;
            EXPECT_THROW(cvtW9Custom(&log()), testsupport::HandlerEnded);
            handler_.fatalExpected = false;
            // Shows that the named step was really reached; without this, a fault that never
            // matched a file operation could go unnoticed.
            EXPECT_GE(armed.fired(), 1);
        }
        // Which files remain depends on the step that failed. The settings name holds the whole
        // old or the whole new record, or it is absent, and then the moved-aside file must be the
        // complete old one.
        const std::optional<std::string> custom = file("w9custom.dat");
        if (custom)
            EXPECT_TRUE(*custom == old15 || *custom == new16)
                << "a settings file of " << custom->size() << " bytes";
        else
            EXPECT_EQ(file("w9customOld.dat"), old15) << "no settings file and none to take back";

        EXPECT_TRUE(cvtW9Custom(&log()));
        EXPECT_EQ(file("w9custom.dat"), new16);
        EXPECT_FALSE(exists("w9customOld.dat"));
        EXPECT_FALSE(exists("w9customNew.dat"));
        // The QuickBooks use is told once, by the run whose settings took the name.
        EXPECT_EQ(features_.with(1003).size(), 1u);
    }
}

}  // namespace
