// The client record's rules: field checks, whole-record checks, a new client's required codes.
#include "billing/client.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "billing/codefiles.h"
#include "billing/stmtfiles.h"
#include "billing/wbglobals.h"
#include "records/address.h"
#include "records/basefld.h"
#include "records/errlist.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Checks a client record at three points. The field check runs the inherited check first and then
// at most one rule picked by field name, so a field with no rule here passes on the inherited
// result. The whole-record check covers what one field cannot show, such as limits that depend on
// another field, and gathers its findings in the caller's error list. The step before an add fills
// blank or zero codes with values that the field check accepts. Money and rate limits go through
// the tolerance helpers, while codes are compared as whole numbers or letters.
constexpr double kTolerance = 0.00001;

bool same(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }
bool startsWith(const char* name, const char* prefix) {
    return ::strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}
// The tolerance keeps binary rounding from failing a value that sits on its limit: against 100, a
// value of 100.000005 is not above, but 100.01 is.
bool above(double value, double limit) { return value > limit + kTolerance; }
bool below(double value, double limit) { return value < limit - kTolerance; }
bool inRange(double value, double low, double high) { return !below(value, low) && !above(value, high); }
// Only the first character is tested, and case matters: with the letters "PAN", "P" passes and "p"
// fails. The empty test is needed because strchr also finds the terminating zero, so an empty text
// would otherwise match any list.
bool oneOf(const char* text, const char* letters) { return text[0] != '\0' && std::strchr(letters, text[0]); }

// An exact search of a code file's first index for a code.
template <class File>
bool codeExists(const char* field, const std::string& code) {
    // A file that cannot be opened gives the same answer as a missing code, so the caller reports
    // the code as not found.
    File file(0);
    if (!file.isOpen() || !file.rec()) return false;
    BaseFld& key = file.rec()->fldRef(field);
    // The text goes through the key field's own conversion, so that the search compares bytes in
    // the form the index holds, over the field's defined length.
    key.cvtFromStr(code.c_str());
    file.setIndex(1);
    return file.searchRecord(key.getBufPtr(), key.getFldDef()->length, 0);
}

// A location code of the location file, open for the one search.
bool locationExists(const char* code) {
    LocationFileObj locations(0);
    return locations.isOpen() && locations.searchLocation(code) == 1;
}

}  // namespace

// Returns true when the value may be stored. On failure it returns false with code and message
// set, either by the inherited check or by the rule below that failed. A null text is treated as
// an empty one.
bool ClientRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* field) {
    const char* value = text ? text : "";
    std::string checked = name ? name : "";
    if (importMode) {
        // A computed value is tested against the stored twin it goes into.
        checked = altFieldName(checked);
        // The field passed in is kept only if its definition already bears the alternate name;
        // otherwise it is looked up again. Only the inherited check gets this field to work on:
        // the rules below still go by the name the caller gave.
        if (!field || !field->getFldDef() || !same(field->getFldDef()->name.c_str(), checked.c_str()))
            field = fldPtr(checked.c_str());
    }
    bool passed = CtRecObj::validateFld(name, value, message, code, field);
    if (!passed && importMode && code == FV_NOT_FOUND && (same(name, "Name") || same(name, "Contact"))) {
        // A name not yet in the contact file is accepted on import.
        code = FV_VALID;
        message.clear();
        passed = true;
    }
    if (!passed) return false;

    // Both conversions read as far as the text is numeric and give 0 when nothing can be read. An
    // empty value therefore fails a range that starts at 1, but passes one that starts at 0.
    const long n = std::strtol(value, nullptr, 10);
    const double amount = std::strtod(value, nullptr);
    int fail = 0;
    const char* f = name ? name : "";
    if (same(f, "Addr_No")) {
        if (n < 1 || n > 4) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Email_Addr_No")) {
        if (n < 1 || n > 3) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Phone1_Src") || same(f, "Phone2_Src") || same(f, "Phone3_Src") ||
               same(f, "Phone4_Src")) {
        if (!isValidPhoneField(value)) fail = FV_NOT_IN_LIST;
    } else if (same(f, "Date_Open")) {
        if (DateFld(value).isEmpty()) fail = FV_REQUIRED;
    } else if (same(f, "Billing_Rate_Code")) {
        // Zero is a valid code here; the whole-record check treats it as a flat rate with a higher
        // ceiling.
        if (n < 0 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Hourly_Rate")) {
        // Only the lower limit is tested, since the upper one depends on Billing_Rate_Code and is
        // applied in validateRec.
        if (below(amount, 0)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "CATEGORY") || same(f, "Prim_Tkpr") || same(f, "Sec_Tkpr") || same(f, "Orig_Tkpr")) {
        if (n == 0) fail = FV_REQUIRED;
    } else if (same(f, "Level_Type_Code")) {
        if (!oneOf(value, "RCN")) fail = FV_INVALID_FORMAT;
    } else if (startsWith(f, "LEVEL_HOURLY_RATE")) {
        if (!inRange(amount, 0, 9999.99)) fail = FV_OUT_OF_RANGE;
    } else if (startsWith(f, "LEVEL_CODE")) {
        if (n < 0 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "BUDGET_HOURS") || same(f, "BUDGET_AMOUNT")) {
        if (!inRange(amount, 0, 9999.99)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "Discount_Type")) {
        if (!oneOf(value, "PAN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Billing_Frequency")) {
        // The bytes are read as unsigned because plain char may be signed, which would turn values
        // above 127 negative and make them look like control characters. Blanks (32) are refused
        // too, and the code file is opened only for text that passes this test.
        const auto* p = reinterpret_cast<const unsigned char*>(value);
        if (!*p)
            fail = FV_REQUIRED;
        else if (std::any_of(p, p + std::strlen(value), [](unsigned char c) { return c < 33 || c > 127; }))
            fail = FV_INVALID_FORMAT;
        else if (!codeExists<BillFreqFileObj>("FREQUENCY_ID", value))
            fail = FV_NOT_FOUND;
    } else if (same(f, "LOCATION")) {
        // An empty location is allowed; only a code that was entered has to exist.
        if (*value && !locationExists(value)) fail = FV_NOT_FOUND;
    } else if (same(f, "BILL_TO_CODE")) {
        if (!oneOf(value, "DNY")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "FINANCE_CHARGE_RATE")) {
        if (n < 1 || n > 5) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FINANCE_CHARGE_DAYS")) {
        if (n < 0 || n > 999) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FEE_SALES_TAX_CODE") || same(f, "EXP_SALES_TAX_CODE") ||
               same(f, "ADV_SALES_TAX_CODE")) {
        if (n < 1 || n > 9) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "PYMT_ALLOC_METHOD")) {
        if (n < 1 || n > 5) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FINCHG_ALLOC_METHOD")) {
        if (!oneOf(value, "FL")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Cover_Statment")) {
        if (!oneOf(value, "DSIJN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Trust_Integration")) {
        if (!oneOf(value, "DSN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "Draft_Stmt_Codes") || same(f, "Final_Stmt_Codes")) {
        if (!*value)
            fail = FV_REQUIRED;
        else if (!codeExists<StmtCodeFileObj>("CODE_ID", value))
            fail = FV_NOT_FOUND;
    } else if (same(f, "FEE_REFERENCE_NUM") || same(f, "COST_REFERENCE_NUM") ||
               same(f, "PYMT_REFERENCE_NUM") || same(f, "LEDG_REFERENCE_NUM") ||
               same(f, "FUND_REFERENCE_NUM")) {
        if (n < 0) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "STATEMENT_NUM")) {
        // Unlike the reference numbers above, this one may also be -1; -2 is the first value
        // refused.
        if (n < -1) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "REPLENISH_BELOW") || same(f, "REPLENISH_TO") || same(f, "FEE_THRESHOLD") ||
               same(f, "EXP_THRESHOLD") || same(f, "ADV_THRESHOLD") || same(f, "TOTAL_THRESHOLD")) {
        if (!inRange(amount, 0, 99999999.99)) fail = FV_OUT_OF_RANGE;
    } else if (same(f, "FUND_APPLICATION")) {
        if (!oneOf(value, "ACEFLM")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "FUND_STMT_FORMAT")) {
        if (!oneOf(value, "DSN")) fail = FV_INVALID_FORMAT;
    } else if (same(f, "THRESHOLD_BILLING")) {
        if (!oneOf(value, "AIT")) fail = FV_INVALID_FORMAT;
    }
    if (!fail) return true;
    code = fail;
    message = fldValMsg(fail, field ? 14 : -1);
    return false;
}

// Goes through all the checks instead of stopping at the first failure, so the user sees the
// problems together. The inherited result is not looked at: the list decides, and an entry already
// in it on the way in also makes the result false.
bool ClientRecObj::validateRec(ErrListObj& errors) {
    HV_TRACE("ClientRecObj::validateRec");
    CtRecObj::validateRec(errors);
    const auto text = [&](const char* name) { return std::string(fldRef(name).cvtToStr()); };
    const auto number = [&](const char* name) { return std::strtod(fldRef(name).cvtToStr(), nullptr); };
    const auto yes = [&](const char* name) { return text(name) == "Y"; };

    if (globalsWB().gvQBIntegration == 2 && !globalsWB().gvQBCompany.empty() && gv->gvProgramId == 1) {
        const std::string name = text("Name");
        if (name.empty())
            errors.add("Name", "QuickBooks requires Name.");
        else if (name.find(':') != std::string::npos)
            errors.add("Name", "Invalid QuickBooks Name. Colon not allowed.");
    }
    if (importMode) {
        // Each source is compared with the distinct ones before it, and the error goes to the
        // later field: for the sources H, W, H, W the third and fourth are reported.
        std::vector<std::string> taken = {text("Phone1_Src")};
        for (const char* src : {"Phone2_Src", "Phone3_Src", "Phone4_Src"}) {
            const std::string t = text(src);
            if (std::find(taken.begin(), taken.end(), t) != taken.end())
                errors.add(src, "Duplicate Phone Source.");
            else
                taken.push_back(t);
        }
    }
    const long addrNo = std::lround(number("Addr_No"));
    const long emailNo = std::lround(number("Email_Addr_No"));
    // A secure client is held to the first address and the first e-mail address; any other client
    // may use 1 to 4 and 1 to 3.
    if (yes("Secure_Client")) {
        if (addrNo != 1) errors.add("Addr_No", "Integer Out of Range.");
        if (emailNo != 1) errors.add("Email_Addr_No", "Integer Out of Range.");
    } else {
        if (addrNo <= 0 || addrNo > 4) errors.add("Addr_No", "Integer Out of Range.");
        if (emailNo <= 0 || emailNo > 3) errors.add("Email_Addr_No", "Integer Out of Range.");
    }
    const std::string discountType = text("Discount_Type");
    // The percentage and the amount are each checked only when the discount type selects them, so
    // a leftover value in the other field does not block the record.
    if (discountType == "P" && !inRange(number("Discount_Percent"), 0, 100))
        errors.add("Discount_Percent", "Must be between 0.0% and 100.0%.");
    if (discountType == "A" && !inRange(number("Discount_Amount"), 0, 99999999.99))
        errors.add("Discount_Amount", "Must be positive.");
    // A minimum of 500.00 with a target of 200.00 is refused, while equal values pass. With a
    // one-time fund bill the two are not compared.
    if (!yes("One_Time_Fund_Bill") && above(number("Replenish_Below"), number("Replenish_To")))
        errors.add("Replenish_To", "Target Balance cannot be less than the Minimum Balance.");
    if (yes("PASSWORD_PROTECT_PDF") && text("PDF_PASSWORD").empty())
        errors.add("PDF_PASSWORD", "Password cannot be empty if it is enabled.");
    if (std::lround(number("Billing_Rate_Code")) != 0) {
        if (above(number("Hourly_Rate"), 9999.99)) errors.add("Hourly_Rate", "Hourly Rate too large.");
    } else if (above(number("Hourly_Rate"), 99999999.99)) {
        errors.add("Hourly_Rate", "Flat Rate too large.");
    }
    return errors.count() == 0;
}

// Fills in codes that have no value yet and leaves the others alone. The values written must stay
// within the rules of validateFld: 1 is the lowest number allowed for these codes, and F and N are
// in the lists of their letter fields. It adds no errors and does not stop the add.
bool ClientRecObj::preAddRecord(ErrListObj&) {
    for (const char* code : {"Finance_Charge_Rate", "Fee_Sales_Tax_Code", "Exp_Sales_Tax_Code",
                             "Adv_Sales_Tax_Code", "Pymt_Alloc_Method"})
        if (std::strtol(fldRef(code).cvtToStr(), nullptr, 10) == 0) fldRef(code).cvtFromStr("1");
    const struct {
        const char* name;
        const char* value;
    } letters[] = {{"Finchg_Alloc_Method", "F"}, {"Cover_Statment", "N"}, {"Trust_Integration", "N"}};
    for (const auto& l : letters)
        if (fldRef(l.name).cvtToStr()[0] == '\0') fldRef(l.name).cvtFromStr(l.value);
    return true;
}
