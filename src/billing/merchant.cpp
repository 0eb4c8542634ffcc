/*
 * Lays out the merchant and card authorisation files, checks values bound for their records, and
 * opens each file with a record object of its own. The field and index tables fill two shared
 * definitions; the records are built on these, and the file classes point def_ at them before
 * opening. A value goes through the base record check first and then through the rule for its
 * field, and a refusal comes back as false with a code and a generic message. Merchant ids are
 * checked by one class for both files, so the two agree on what an id is.
 */
#include "billing/merchant.h"

#include <strings.h>

#include <cstdlib>

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Both tables declare MERCHANT_ID 10 long, so an id padded to this width fits the field.
constexpr size_t kMerchantIdWidth = 9;
// CARD_NUM_MASK is declared 17 long, which leaves room for this many digits, so the field length
// alone cannot keep a whole number out.
constexpr size_t kWholeCardDigits = 13;

const FldRow kMerchantFields[] = {
    {.name = "MERCHANT_ID", .desc = "Merchant Id", .type = ALPHATEXT, .length = 10},
    {.name = "PAYFUSE_USER_ID", .desc = "PayFuse User Id", .type = ALPHATEXT, .length = 33},
    {.name = "PAYFUSE_PWD",
     .desc = "PayFuse Password",
     .type = ALPHATEXT,
     .length = 17,
     .attribs = FLD_ENCRYPTED},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 51},
    {.name = "CARD_TYPES", .desc = "Card Types", .type = LONGVAL, .length = 4},
    {.name = "LOCATION", .desc = "Location", .type = LOCATIONID, .length = 9},
    {.name = "PRIM_TKPR", .desc = "Primary Timekeeper", .type = TKPR, .length = 2},
    {.name = "BANK", .desc = "Bank Account", .type = SHORTVAL, .length = 2},
    {.name = "LAST_ACTIVITY_DATE", .desc = "Last Activity Date", .type = DATEVAL, .length = 4},
};
// Segments name fields by their text, so renaming a field in the table above means renaming it
// here too.
const IdxRow kMerchantIndexes[] = {
    {.name = nullptr, .segs = {{"PRIM_TKPR"}, {"LOCATION"}, {"BANK"}}},
    {.name = nullptr, .segs = {{"MERCHANT_ID"}, {"Entry Order"}}},
};

const FldRow kAuthFields[] = {
    {.name = "CLIENT_ID", .desc = "Client ID", .type = CLIENTID, .length = 13},
    {.name = "TR_BANK", .desc = "FDX Bank", .type = SHORTVAL, .length = 2},
    {.name = "CC_TRANS_TYPE", .desc = "CC Transaction Type", .type = CHARVAL, .length = 1},
    {.name = "CC_TRANS_ID", .desc = "CC Transaction Id", .type = ALPHATEXT, .length = 37},
    {.name = "CC_ORDER_ID", .desc = "CC Order Id", .type = ALPHATEXT, .length = 37},
    {.name = "AUTH_CODE", .desc = "Authorization Code", .type = ALPHATEXT, .length = 7},
    {.name = "DATE", .desc = "Date", .type = DATEVAL, .length = 4},
    {.name = "TIME", .desc = "Time", .type = TIMEVAL, .length = 4},
    {.name = "AMOUNT", .desc = "Amount", .type = MONEYVAL, .length = 8},
    {.name = "CARD_TYPE", .desc = "Card Type", .type = ALPHATEXT, .length = 3},
    {.name = "CARD_NUM_MASK", .desc = "Card Number Mask", .type = ALPHATEXT, .length = 17},
    {.name = "NAME", .desc = "Cardholder Name", .type = ALPHATEXT, .length = 66},
    {.name = "BUSINESS", .desc = "Business Name", .type = ALPHATEXT, .length = 41},
    {.name = "BILL_ADDR_1", .desc = "Bill Address Line 1", .type = ALPHATEXT, .length = 61},
    {.name = "BILL_ADDR_2", .desc = "Bill Address Line 2", .type = ALPHATEXT, .length = 61},
    {.name = "BILL_ADDR_3", .desc = "Bill Address Line 3", .type = ALPHATEXT, .length = 61},
    {.name = "BILL_CITY", .desc = "Bill City", .type = ALPHATEXT, .length = 26},
    {.name = "BILL_STATE", .desc = "Bill State", .type = ALPHATEXT, .length = 26},
    {.name = "BILL_ZIP", .desc = "Bill Zip Code", .type = ALPHATEXT, .length = 10},
    {.name = "BILL_COUNTRY_CODE", .desc = "Bill Country Code", .type = ALPHATEXT, .length = 4},
    {.name = "SWIPE_SW", .desc = "Swipe Switch", .type = BOOLVAL, .length = 1},
    {.name = "WIPPYMT_SEQNO", .desc = "WIP Payment Seq No", .type = LONGVAL, .length = 4},
    {.name = "WIPFUND_SEQNO", .desc = "WIP Fund Seq No", .type = LONGVAL, .length = 4},
    {.name = "TR_SEQNO", .desc = "FDX Seq No", .type = LONGVAL, .length = 4},
    {.name = "STATUS", .desc = "Status", .type = CHARVAL, .length = 1},
    {.name = "MERCHANT_ID", .desc = "Merchant Id", .type = ALPHATEXT, .length = 10},
    {.name = "MERCHANT_TYPE", .desc = "Merchant Type", .type = SHORTVAL, .length = 2},
    {.name = "MERCHANT_DESC", .desc = "Merchant Desc", .type = ALPHATEXT, .length = 51},
    {.name = "USER_ID", .desc = "User ID", .type = USERID, .length = 9},
};
// A row either allows duplicates or ends in "Entry Order", except the transaction id row, whose
// key is the id, the status and the transaction type together.
const IdxRow kAuthIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CLIENT_ID"}, {"STATUS"}}},
    {.name = nullptr, .segs = {{"CC_TRANS_ID", 37}, {"STATUS"}, {"CC_TRANS_TYPE"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"CC_ORDER_ID", 37}, {"STATUS"}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"DATE"}, {"TIME"}}},
    {.name = nullptr, .segs = {{"WIPPYMT_SEQNO"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"MERCHANT_ID"}, {"DATE"}, {"TIME"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"TR_SEQNO"}, {"Entry Order"}}},
    {.name = nullptr, .segs = {{"WIPFUND_SEQNO"}, {"Entry Order"}}},
};

// An explicit name wins over the field's own. With neither, the empty text matches none of the
// names the validators compare, so only the base check applies. The pointer is borrowed from the
// caller or from the field definition.
const char* fieldName(const char* name, BaseFld* fld) {
    if (name) return name;
    if (fld && fld->getFldDef()) return fld->getFldDef()->name.c_str();
    return "";
}

// A refusal of our own: the code and the generic message for it, never the
// value itself (it may be card data). Short form with a field, else long.
bool refuse(int fv, BaseFld* fld, std::string& message, int& code) {
    code = fv;
    message = fldValMsg(fv, fld ? 14 : -1);
    // The constant false lets a validator refuse in a single return statement.
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Only blanks are trimmed, so a tab stays and makes the id invalid. For example "  123 " becomes
// "123" and then six blanks and "123", which is kept; a text of ten digits is not cut but ends up
// empty.
void MerchantIdObject::setMerchantId(const char* text) {
    if (!text) {
        setToEmpty();
        return;
    }
    // The copy keeps the text readable until assign, even when the pointer leads into this very
    // object.
    std::string id(text);
    const size_t first = id.find_first_not_of(' ');
    if (first == std::string::npos) {
        // A text of blanks goes on as empty, is padded to nine blanks and is then emptied again by
        // the validity test, as it has no digit.
        id.clear();
    } else {
        id.erase(0, first);
        id.erase(id.find_last_not_of(' ') + 1);
    }
    // The size test also keeps the unsigned subtraction from wrapping round when the text is
    // longer than the width.
    if (id.size() < kMerchantIdWidth) id.insert(0, kMerchantIdWidth - id.size(), ' ');
    assign(id);
    if (!isValid()) setToEmpty();
}

bool MerchantIdObject::isValid() const {
    if (size() != kMerchantIdWidth) return false;
    size_t i = 0;
    while (i < size() && (*this)[i] == ' ') ++i;
    // Nine blanks have the right length but no digit. Past this point a blank counts as a wrong
    // character, so "12 345" fails.
    if (i == size()) return false;
    for (; i < size(); ++i)
        if (!isDigit((*this)[i])) return false;
    return true;
}

// The count runs across single separators: "1234-5678 9012 3" reaches 13 and answers true. In
// "1234********5678" the first asterisk sets the count back, so it never passes 4.
bool holdsWholeCardNumber(std::string_view text) {
    size_t digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            if (++digits >= kWholeCardDigits) return true;
        } else if ((c == ' ' || c == '-') && digits > 0 && i + 1 < text.size() && isDigit(text[i + 1])) {
            // a separator inside a number keeps the run going
        } else {
            // Two separators in a row also end up here, because the first of them is not followed
            // by a digit.
            digits = 0;
        }
    }
    return false;
}

MerchantFileDefObj::MerchantFileDefObj() { fileDesc = "Merchant"; }

void MerchantFileDefObj::addFieldsIndexes() {
    HV_TRACE("MerchantFileDefObj::addFieldsIndexes");
    // The index rows refer to fields by name, so the fields are added first.
    addFieldTable(*this, kMerchantFields);
    addIndexTable(*this, kMerchantIndexes);
}

CCAuthFileDefObj::CCAuthFileDefObj() { fileDesc = "Credit Card Authorization"; }

void CCAuthFileDefObj::addFieldsIndexes() {
    HV_TRACE("CCAuthFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kAuthFields);
    addIndexTable(*this, kAuthIndexes);
}

// Records and files both come here, so they work on the same layout.
MerchantFileDefObj& merchantFileDef() { return wbDef<MerchantFileDefObj, WBG::Merchant>(); }

CCAuthFileDefObj& ccAuthFileDef() { return wbDef<CCAuthFileDefObj, WBG::CCAuth>(); }

MerchantRecObj::MerchantRecObj() : CtRecObj(merchantFileDef()) {}

bool MerchantRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                                 BaseFld* fld) {
    // A refusal by the base class stands with its own code and message; the rules below only
    // narrow what it let through.
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const char* n = fieldName(name, fld);
    // A null text is judged like an empty one. That reads as 0, which CARD_TYPES refuses and
    // PRIM_TKPR accepts; an empty MERCHANT_ID is refused.
    const char* value = text ? text : "";
    if (::strcasecmp(n, "CARD_TYPES") == 0) {
        const long types = std::strtol(value, nullptr, 10);
        if (types < 1 || types > 31) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "PRIM_TKPR") == 0) {
        const long tkpr = std::strtol(value, nullptr, 10);
        // The upper limit is read from the globals at each check, so gv must be set up before a
        // timekeeper is validated.
        if (tkpr < 0 || tkpr > gv->gvHighestTkpr) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "MERCHANT_ID") == 0) {
        if (!MerchantIdObject(value).isValid()) return refuse(FV_INVALID_FORMAT, fld, message, code);
    }
    return true;
}

CCAuthRecObj::CCAuthRecObj() : CtRecObj(ccAuthFileDef()) {}

void CCAuthRecObj::initializeRecord() {
    // The base call comes first because it clears the record and would wipe out a status set
    // before it.
    CtRecObj::initializeRecord();
    setStatus('A');
}

// Writes the field without going through validateFld, so the caller answers for the letter. The
// cached field number serves all records of this class, since they share one definition.
void CCAuthRecObj::setStatus(char status) {
    static FldNoCache cache;
    const char text[2] = {status, '\0'};
    fldPtr(cachedFldPhyNo("STATUS", cache))->cvtFromStr(text);
}

bool CCAuthRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* fld) {
    if (!CtRecObj::validateFld(name, text, message, code, fld)) return false;
    const char* n = fieldName(name, fld);
    const char* value = text ? text : "";
    if (::strcasecmp(n, "STATUS") == 0) {
        // Only the first character is looked at, and capitals are required. An empty text is
        // refused, its first character being the ending zero.
        if (value[0] != 'A' && value[0] != 'D' && value[0] != 'X')
            return refuse(FV_NOT_IN_LIST, fld, message, code);
    } else if (::strcasecmp(n, "AMOUNT") == 0) {
        const double amount = std::strtod(value, nullptr);
        // Written out, both limits take 11 characters: the minus sign costs the negative side one
        // digit.
        if (amount < -9999999.99 || amount > 99999999.99) return refuse(FV_OUT_OF_RANGE, fld, message, code);
    } else if (::strcasecmp(n, "MERCHANT_ID") == 0) {
        // The id is normalised in a temporary just for the test, so "12" passes without its blanks
        // and the caller's text is left as it was.
        if (!MerchantIdObject(value).isValid()) return refuse(FV_INVALID_FORMAT, fld, message, code);
    } else if (::strcasecmp(n, "CARD_NUM_MASK") == 0) {
        // Masks only: a whole card number is never taken into the file.
        if (holdsWholeCardNumber(value)) return refuse(FV_INVALID_FORMAT, fld, message, code);
    }
    return true;
}

MerchantFileObj::MerchantFileObj(uint32_t flags) {
    HV_TRACE("MerchantFileObj::MerchantFileObj");
    // openFile is given only a name and flags, so the layout has to be in place before the call.
    def_ = &merchantFileDef();
    openFile(MERCHANT_FILE, flags);
    // After a failed tolerant open no record is made and merchantRec() answers null; callers using
    // that flag must test for it.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<MerchantRecObj>();
    rec_ = record_.get();
}

MerchantFileObj::~MerchantFileObj() {
    // The base class destructor runs after this body, so its borrowed pointer is cleared before
    // the record it points to is freed.
    rec_ = nullptr;
    record_.reset();
}

CCAuthFileObj::CCAuthFileObj(uint32_t flags) {
    HV_TRACE("CCAuthFileObj::CCAuthFileObj");
    def_ = &ccAuthFileDef();
    openFile(CC_AUTH_FILE, flags);
    // As with the merchant file, authRec() stays null after a failed tolerant open.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    record_ = std::make_unique<CCAuthRecObj>();
    rec_ = record_.get();
}

CCAuthFileObj::~CCAuthFileObj() {
    // The borrowed pointer goes first here too, ahead of the record it refers to.
    rec_ = nullptr;
    record_.reset();
}
