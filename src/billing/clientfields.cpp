// The client record's fields by name: the getters and setters the client files read and write.
#include "billing/client.h"

#include <string>

#include "records/basefld.h"
#include "records/textflds.h"

namespace {

// A field without text gives a null pointer, which std::string may not be built from. It becomes
// an empty string here, so the getters below can compare or index the result without a null test.
std::string textOf(BaseFld& f) {
    const char* t = f.cvtToStr();
    return t ? t : "";
}

// A BoolFld is asked for its own truth value. Any other field class is judged by its text, and
// only an exact "Y" or "1" counts: "y", "Yes" and a blank field all read as false.
bool isYes(BaseFld& f) {
    if (auto* b = dynamic_cast<BoolFld*>(&f)) return b->isTrue();
    return textOf(f) == "Y" || textOf(f) == "1";
}

}  // namespace

// The cache is static in the function that expands this macro, so each accessor has its own for
// its one field name, shared by every ClientRecObj. The macro declares both cache and f, so it can
// stand only once in a scope and needs a braced body around it.
#define CLIENT_FLD(name)   \
    static FldNoCache cache; \
    BaseFld& f = fld(name, cache)

BaseFld& ClientRecObj::clientId() {
    CLIENT_FLD("Client_ID");
    return f;
}
std::string ClientRecObj::name() {
    CLIENT_FLD("Name");
    return textOf(f);
}
std::string ClientRecObj::getContact() {
    CLIENT_FLD("Contact");
    return textOf(f);
}
std::string ClientRecObj::getDesc() {
    CLIENT_FLD("Desc");
    return textOf(f);
}
std::string ClientRecObj::getLocation() {
    CLIENT_FLD("Location");
    return textOf(f);
}
std::string ClientRecObj::getAlphaSearch() {
    CLIENT_FLD("Alpha_Search");
    return textOf(f);
}
void ClientRecObj::setAlphaSearch(const std::string& text) {
    CLIENT_FLD("Alpha_Search");
    f.cvtFromStr(text.c_str());
}
// The caller gets the live field as its base class, so writing through the reference changes this
// record. ClientFileObj::addRecordPF casts it to DateFld to set today's date, which requires the
// field to be of that class.
BaseFld& ClientRecObj::fldDateOpen() {
    CLIENT_FLD("Date_Open");
    return f;
}
BaseFld& ClientRecObj::fldCloseDate() {
    CLIENT_FLD("Close_Date");
    return f;
}
BaseFld& ClientRecObj::fldAddrNo() {
    CLIENT_FLD("Addr_No");
    return f;
}
BaseFld& ClientRecObj::fldAltWorkPhone() {
    CLIENT_FLD("Alt_Work_Phone");
    return f;
}
BaseFld& ClientRecObj::fldAltWorkFax() {
    CLIENT_FLD("Alt_Work_Fax");
    return f;
}

// Reading goes through a double and drops any fraction, so 12.7 gives 12. A double holds every
// int32_t exactly, so reference numbers lose nothing, but the stored value must fit the chosen
// type. Writing goes through plain decimal text.
#define CLIENT_NUMBER(getter, setter, type, name)    \
    type ClientRecObj::getter() {                    \
        CLIENT_FLD(name);                            \
        return type(f.cvtToDouble());                \
    }                                                \
    void ClientRecObj::setter(type value) {          \
        CLIENT_FLD(name);                            \
        f.cvtFromStr(std::to_string(value).c_str()); \
    }

// Timekeepers and the category take 16 bits, reference numbers 32.
// ClientFileObj::carryTranCounters passes the fee, cost and payment setters as pointers to members
// taking int32_t, so those three must keep that parameter type.
CLIENT_NUMBER(getPrimTkpr, setPrimTkpr, int16_t, "Prim_Tkpr")
CLIENT_NUMBER(getSecTkpr, setSecTkpr, int16_t, "Sec_Tkpr")
CLIENT_NUMBER(getOrigTkpr, setOrigTkpr, int16_t, "Orig_Tkpr")
CLIENT_NUMBER(getCategory, setCategory, int16_t, "Category")
CLIENT_NUMBER(getFeeReferenceNum, setFeeReferenceNum, int32_t, "Fee_Reference_Num")
CLIENT_NUMBER(getCostReferenceNum, setCostReferenceNum, int32_t, "Cost_Reference_Num")
CLIENT_NUMBER(getPymtReferenceNum, setPymtReferenceNum, int32_t, "Pymt_Reference_Num")

void ClientRecObj::setFundReferenceNum(int32_t value) {
    CLIENT_FLD("Fund_Reference_Num");
    f.cvtFromStr(std::to_string(value).c_str());
}

// The setter writes only "Y" or "N", while the getter goes through isYes and therefore also
// accepts a stored "1".
#define CLIENT_YESNO(getter, setter, name) \
    bool ClientRecObj::getter() {          \
        CLIENT_FLD(name);                  \
        return isYes(f);                   \
    }                                      \
    void ClientRecObj::setter(bool on) {   \
        CLIENT_FLD(name);                  \
        f.cvtFromStr(on ? "Y" : "N");      \
    }

CLIENT_YESNO(getTaskBasedBilling, setTaskBasedBilling, "Task_Based_Billing")
CLIENT_YESNO(isInactive, setInactive, "Inactive")
CLIENT_YESNO(isSecureClient, setSecureClient, "Secure_Client")

bool ClientRecObj::isNonbillable() {
    CLIENT_FLD("Nonbillable");
    return isYes(f);
}
bool ClientRecObj::getQBIntegration() {
    CLIENT_FLD("QB_INTEGRATION");
    return isYes(f);
}
bool ClientRecObj::progressBilling() {
    CLIENT_FLD("Progress_Billing");
    return isYes(f);
}
// A code of '\0' makes a string whose C form is empty, so the field is handed an empty text. That
// mirrors getBillToCode, which answers '\0' for a field without text.
void ClientRecObj::setBillToCode(char code) {
    CLIENT_FLD("Bill_To_Code");
    f.cvtFromStr(std::string(1, code).c_str());
}
char ClientRecObj::getBillToCode() {
    CLIENT_FLD("Bill_To_Code");
    const std::string t = textOf(f);
    return t.empty() ? '\0' : t[0];
}

#define CLIENT_TEXT(getter, name)        \
    std::string ClientRecObj::getter() { \
        CLIENT_FLD(name);                \
        return textOf(f);                \
    }
// Only the first character of the text counts, and '\0' stands for an empty field, so callers must
// treat '\0' as no code.
#define CLIENT_CHAR(getter, name)        \
    char ClientRecObj::getter() {        \
        CLIENT_FLD(name);                \
        const std::string t = textOf(f); \
        return t.empty() ? '\0' : t[0];  \
    }
#define CLIENT_FIELD(getter, name)    \
    BaseFld& ClientRecObj::getter() { \
        CLIENT_FLD(name);             \
        return f;                     \
    }

void ClientRecObj::setDesc(const std::string& text) {
    CLIENT_FLD("Desc");
    f.cvtFromStr(text.c_str());
}
// The day number is copied directly, so no date format comes between the two fields. The cast is
// unchecked and relies on Date_Open being defined as a DateFld.
void ClientRecObj::setDateOpen(const DateFld& date) {
    CLIENT_FLD("Date_Open");
    static_cast<DateFld&>(f).setDayNumber(date.getDayNumber());
}
CLIENT_FIELD(fldEmailAddrNo, "Email_Addr_No")
CLIENT_FIELD(fldFundBalance, "Fund_Balance")
CLIENT_FIELD(fldHourlyRate, "Hourly_Rate")
CLIENT_FIELD(fldAltHomePhone, "Alt_Home_Phone")
CLIENT_FIELD(fldAltCellularPhone, "Alt_Cellular_Phone")
BaseFld& ClientRecObj::fldPhoneSrc(int n) {
    // Four names pass through one function, so each needs its own cache: n = 3 uses names[2] with
    // cache[2].
    static FldNoCache cache[4];
    const char* names[] = {"Phone1_Src", "Phone2_Src", "Phone3_Src", "Phone4_Src"};
    return fld(names[n - 1], cache[n - 1]);
}
void ClientRecObj::setMainCoverClient(bool on) {
    CLIENT_FLD("Main_Cover_Client");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setThresholdBilling(char code) {
    CLIENT_FLD("Threshold_Billing");
    f.cvtFromStr(std::string(1, code).c_str());
}
void ClientRecObj::setResetBegNotes(bool on) {
    CLIENT_FLD("Reset_Beg_Notes");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setResetEndNotes(bool on) {
    CLIENT_FLD("Reset_End_Notes");
    f.cvtFromStr(on ? "Y" : "N");
}
void ClientRecObj::setQBIntegration(bool on) {
    CLIENT_FLD("QB_INTEGRATION");
    f.cvtFromStr(on ? "Y" : "N");
}
CLIENT_YESNO(getFinanceCharge, setFinanceCharge, "Finance_Charge")
CLIENT_NUMBER(getFinanceChargeDays, setFinanceChargeDays, int16_t, "Finance_Charge_Days")
CLIENT_NUMBER(getFinanceChargeRate, setFinanceChargeRate, int16_t, "Finance_Charge_Rate")
CLIENT_NUMBER(getPymtAllocMethod, setPymtAllocMethod, int16_t, "Pymt_Alloc_Method")
CLIENT_YESNO(getRAByInvoice, setRAByInvoice, "RA_By_Invoice")
CLIENT_YESNO(getCombineMatters, setCombineMatters, "Combine_Matters")
CLIENT_CHAR(getCoverStatment, "Cover_Statment")
CLIENT_CHAR(getTrustIntegration, "Trust_Integration")
CLIENT_CHAR(getFinchgAllocMethod, "Finchg_Alloc_Method")
CLIENT_TEXT(getDraftStmtCodes, "Draft_Stmt_Codes")
CLIENT_TEXT(getFinalStmtCodes, "Final_Stmt_Codes")
CLIENT_TEXT(getBillingFrequency, "Billing_Frequency")
CLIENT_NUMBER(getBillingRateCode, setBillingRateCode, int16_t, "Billing_Rate_Code")
CLIENT_CHAR(getDiscountType, "Discount_Type")
CLIENT_CHAR(getLevelTypeCode, "Level_Type_Code")
void ClientRecObj::setLevelTypeCode(char code) {
    CLIENT_FLD("Level_Type_Code");
    f.cvtFromStr(std::string(1, code).c_str());
}
// Only the first rate is looked up by name; the others must follow it in the file definition
// without gaps. i counts from 0, so if Level_Hourly_Rate1 were field 40, i = 2 would give field
// 42. The pointer is dereferenced at once, so that field must exist.
BaseFld& ClientRecObj::fldLevelHourlyRate(int i) {
    static FldNoCache cache;
    return *fldPtr(cachedFldPhyNo("Level_Hourly_Rate1", cache) + i);
}
// Level codes are found the same way, by i steps from Level_Code1, and must form their own
// unbroken run of fields.
int16_t ClientRecObj::getLevelCode(int i) {
    static FldNoCache cache;
    return int16_t(fldPtr(cachedFldPhyNo("Level_Code1", cache) + i)->cvtToDouble());
}
void ClientRecObj::setLevelCode(int i, int16_t value) {
    static FldNoCache cache;
    fldPtr(cachedFldPhyNo("Level_Code1", cache) + i)->cvtFromStr(std::to_string(value).c_str());
}
CLIENT_YESNO(getPasswordProtectPdf, setPasswordProtectPdf, "PASSWORD_PROTECT_PDF")
CLIENT_TEXT(getPdfPassword, "PDF_PASSWORD")
void ClientRecObj::setPdfPassword(const std::string& text) {
    CLIENT_FLD("PDF_PASSWORD");
    f.cvtFromStr(text.c_str());
}
bool ClientRecObj::getOneTimeFundBill() {
    CLIENT_FLD("One_Time_Fund_Bill");
    return isYes(f);
}
void ClientRecObj::setStatementNum(int32_t value) {
    CLIENT_FLD("Statement_Num");
    f.cvtFromStr(std::to_string(value).c_str());
}
void ClientRecObj::setFinStmtChanged(bool on) {
    CLIENT_FLD("_FIN_STMT_CHANGED");
    f.cvtFromStr(on ? "Y" : "N");
}
CLIENT_TEXT(getMisc1, "MISC_1")
CLIENT_TEXT(getMisc2, "MISC_2")
CLIENT_TEXT(getMisc3, "MISC_3")

void ClientRecObj::setNameLookups(bool secured) {
    // Two names are looked up in one call, so each keeps a separate cache.
    static FldNoCache cName, cContact;
    // The flag is turned round: a secured client has lookup switched off on both fields, any other
    // has it on. A field that is not a RelPtyFld is passed over. The add and update paths call
    // this before they write the record.
    for (BaseFld* f : {&fld("Name", cName), &fld("Contact", cContact)})
        if (auto* party = dynamic_cast<RelPtyFld*>(f)) party->isLookup(!secured);
}
