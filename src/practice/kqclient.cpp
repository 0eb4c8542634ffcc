/*
 * Defines the client file of practice management: its field and index layout, the checks and
 * defaults of its records, and the rules by which adds, updates and deletes stay in step with
 * billing. The definition object assembles the layout from the tables below according to the
 * profession, and the record object fills and validates fields by name against it. The file object
 * wraps the KQFileObj operations: its own refusals and preparations come first, then the base
 * writes. The shared syncCount and syncSw decide whether a change is mirrored. After a flag change
 * and before a delete it calls the case-related pass, so that the client's records in other files
 * follow.
 */
#include "practice/kqclient.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "billing/clientfile.h"
#include "practice/kqbillmirror.h"
#include "practice/kqcaserel.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfilemgr.h"
#include "records/address.h"
#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "records/idflds.h"
#include "records/textflds.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t kComputed = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL;

// Expression text for one address part. A secured client, or Addr_No 4, reads the stored
// alternate; otherwise a field name is built and evaluated. With Addr_No 2 and part City the name
// is Name:Addr2_City, and a value other than 2, 3 or 4 falls back to Addr1. Both arguments must be
// string literals, because they are joined to their neighbours by the compiler.
#define ADDR_EXPR(alt, part)                                      \
    "iff$(SECURE_CLIENT OR Addr_No=4, " alt                       \
    ", eval$('Name:Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, " \
    "'2', '1')) + '_" part "'))"
// The source field's content is itself a field name: when Phone1_Src holds Work_Phone, the result
// is Contact:Work_Phone. A blank source gives an empty phone instead of evaluating the bare prefix
// 'Contact:'. A secured client skips the source and reads the alternate.
#define PHONE_EXPR(alt, src) \
    "iff$(SECURE_CLIENT, " alt ", iff$(isblank(" src "), '', eval$('Contact:' + " src ")))"

// Fields that both professions have. Rows with an expr get their value from the related party in
// Name or Contact, or from the Alt_ row for a secured client. The names are referred to as text in
// the expressions, in the index table, in kAltFields and throughout the record and file methods,
// so renaming a row here means changing those places too.
const FldRow kCommonFields[] = {
    {.name = "Client_ID",
     .desc = "Client ID",
     .type = CLIENTID,
     .attribs = 0x84003,
     .lookupNo = KQ_FILE_CLIENT},
    {.name = "Name", .desc = "Client Name", .type = RELPTY, .attribs = 0x104116, .lookupNo = KQ_FILE_RELATE},
    {.name = "Contact",
     .desc = "Contact Name",
     .type = RELPTY,
     .attribs = 0x104116,
     .lookupNo = KQ_FILE_RELATE},
    {.name = "Alpha_Search", .desc = "Name Search", .type = ALPHATEXT, .length = 17, .attribs = 0x4116},
    {.name = "Client_Full_Name",
     .desc = "Client Full Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, FWDCLNAM$(Name), Name:Name)"},
    {.name = "Contact_Full_Name",
     .desc = "Contact Full Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, FWDCLNAM$(Contact), Contact:Name)"},
    {.name = "Addr_No", .desc = "Address Number", .type = SHORTVAL, .attribs = 0x4106},
    {.name = "Email_Addr_No", .desc = "E-mail Address Number", .type = SHORTVAL, .attribs = 0x4106},
    {.name = "Addr1",
     .desc = "Address Line 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_Addr1", "Line1")},
    {.name = "Addr2",
     .desc = "Address Line 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_Addr2", "Line2")},
    {.name = "Addr3",
     .desc = "Address Line 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_Addr3", "Line3")},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_City", "City")},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_State", "State")},
    {.name = "Zip",
     .desc = "Zip Code",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_Zip", "Zip")},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1800002,
     .expr = ADDR_EXPR("Alt_Country", "Country")},
    {.name = "Phone1",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1900012,
     .expr = PHONE_EXPR("Alt_Work_Phone", "Phone1_Src")},
    {.name = "Phone2",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1900012,
     .expr = PHONE_EXPR("Alt_Work_Fax", "Phone2_Src")},
    {.name = "Phone3",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1900012,
     .expr = PHONE_EXPR("Alt_Home_Phone", "Phone3_Src")},
    {.name = "Phone4",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1900012,
     .expr = PHONE_EXPR("Alt_Cellular_Phone", "Phone4_Src")},
    {.name = "Email_Address",
     .desc = "E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x1900012,
     .expr = "iff$(SECURE_CLIENT, Alt_Email_Address, eval$('Contact:Email_Address' + iff$(Email_Addr_No=3, "
             "'3', iff$(Email_Addr_No=2, '2', '1'))))"},
    {.name = "Web_Page",
     .desc = "Web Page",
     .type = URLTEXT,
     .length = 1024,
     .attribs = 0x1900012,
     .expr = "iff$(SECURE_CLIENT, Alt_Web_Page, Name:Web_Page)"},
    {.name = "Phone1_Src", .desc = "Phone 1 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14102},
    {.name = "Phone2_Src", .desc = "Phone 2 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14102},
    {.name = "Phone3_Src", .desc = "Phone 3 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14102},
    {.name = "Phone4_Src", .desc = "Phone 4 Source", .type = ALPHATEXT, .length = 21, .attribs = 0x14102},
    {.name = "Phone",
     .desc = "Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, Alt_Work_Phone, Contact:Work_Phone)"},
    {.name = "Fax_Phone",
     .desc = "Fax Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, Alt_Work_Fax, Contact:Work_Fax)"},
    {.name = "Home_Phone",
     .desc = "Home Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, Alt_Home_Phone, Contact:Home_Phone)"},
    {.name = "Cellular_Phone",
     .desc = "Mobile Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x1800002,
     .expr = "iff$(SECURE_CLIENT, Alt_Cellular_Phone, Contact:Cellular_Phone)"},
    {.name = "Alt_Addr1", .desc = "Alt Address Line 1", .type = ALPHATEXT, .length = 36, .attribs = 0x14106},
    {.name = "Alt_Addr2", .desc = "Alt Address Line 2", .type = ALPHATEXT, .length = 36, .attribs = 0x14106},
    {.name = "Alt_Addr3", .desc = "Alt Address Line 3", .type = ALPHATEXT, .length = 36, .attribs = 0x14106},
    {.name = "Alt_City", .desc = "Alt City", .type = ALPHATEXT, .length = 21, .attribs = 0x14106},
    {.name = "Alt_State", .desc = "Alt State", .type = ALPHATEXT, .length = 4, .attribs = 0x14106},
    {.name = "Alt_Zip", .desc = "Alt Zip Code", .type = ALPHATEXT, .length = 11, .attribs = 0x14106},
    {.name = "Alt_Country", .desc = "Alt Country", .type = ALPHATEXT, .length = 21, .attribs = 0x14106},
    {.name = "Alt_Work_Phone",
     .desc = "Alt Business Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x14106},
    {.name = "Alt_Work_Fax", .desc = "Alt Business Fax", .type = PHONENO, .length = 32, .attribs = 0x14106},
    {.name = "Alt_Home_Phone", .desc = "Alt Home Phone", .type = PHONENO, .length = 32, .attribs = 0x14106},
    {.name = "Alt_Cellular_Phone",
     .desc = "Alt Mobile Phone",
     .type = PHONENO,
     .length = 32,
     .attribs = 0x14106},
    {.name = "Alt_Email_Address",
     .desc = "Alt E-mail Address",
     .type = EMAILADDR,
     .length = 101,
     .attribs = 0x14106},
    {.name = "Alt_Web_Page", .desc = "Alt Web Page", .type = URLTEXT, .length = 1024, .attribs = 0x14106},
    {.name = "Location",
     .desc = "Location",
     .type = LOCATIONID,
     .length = 9,
     .attribs = 0x4102,
     .lookupNo = KQ_FILE_LOC},
    {.name = "Desc", .desc = "Work Description", .type = ALPHATEXT, .length = 51, .attribs = 0x4016},
    {.name = "Task_Based_Billing", .desc = "Task Based Billing", .type = BOOLVAL, .attribs = 0x6102},
    {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .attribs = 0x6006},
    {.name = "Secure_Client", .desc = "Secure Client", .type = BOOLVAL, .attribs = 0x6102},
    {.name = "Misc_1", .desc = "Misc Description 1", .type = ALPHATEXT, .length = 51, .attribs = 0x4016},
    {.name = "Misc_2", .desc = "Misc Description 2", .type = ALPHATEXT, .length = 51, .attribs = 0x4016},
    {.name = "Misc_3", .desc = "Misc Description 3", .type = ALPHATEXT, .length = 51, .attribs = 0x4016},
    {.name = "Date_Open", .desc = "Date Opened", .type = DATEVAL, .attribs = 0x84007},
    {.name = "Close_Date", .desc = "Date Closed", .type = DATEVAL, .attribs = 0x4006},
    {.name = "Prim_Tkpr",
     .desc = "Primary Tkpr",
     .type = TKPR,
     .attribs = 0x84103,
     .lookupNo = KQ_FILE_EMPL,
     .defaultText = "1"},
    {.name = "Sec_Tkpr",
     .desc = "Secondary Tkpr",
     .type = TKPR,
     .attribs = 0x84103,
     .lookupNo = KQ_FILE_EMPL,
     .defaultText = "1"},
    {.name = "Orig_Tkpr",
     .desc = "Originating Tkpr",
     .type = TKPR,
     .attribs = 0x84103,
     .lookupNo = KQ_FILE_EMPL,
     .defaultText = "1"},
    {.name = "Category",
     .desc = "Category",
     .type = CATNO,
     .attribs = 0x84103,
     .lookupNo = KQ_FILE_CAT,
     .defaultText = "1"},
    {.name = "W9_Integration", .desc = "Vanto Integration", .type = BOOLVAL, .attribs = 0x12002},
    {.name = "QB_Integration", .desc = "QuickBooks Integration", .type = BOOLVAL, .attribs = 0x6002},
    {.name = "QBEditSeq", .desc = "QB Edit Sequence", .type = ALPHATEXT, .length = 40, .attribs = 0x14002},
    {.name = "QBListID", .desc = "QB List ID", .type = ALPHATEXT, .length = 40, .attribs = 0x14002},
    {.name = "AOP", .desc = "Area of Practice", .type = AOPID, .attribs = 0x2},
    {.name = "Tax_ID", .desc = "Tax ID", .type = ALPHATEXT, .length = 16, .attribs = 0x4},
    {.name = "Client_Photo", .desc = "Client Photo", .type = FILENAMETEXT, .length = 261, .attribs = 0x2},
    {.name = "Referred_By",
     .desc = "Referred By",
     .type = RELPTY,
     .attribs = 0x0,
     .lookupNo = KQ_FILE_RELATE},
};

// These rows join the layout for profession 'L' alone, so code that reads one of them must cope
// with fldPtr finding nothing under the other profession.
const FldRow kLegalFields[] = {
    {.name = "Style", .desc = "Style", .type = ALPHATEXT, .length = 61, .attribs = 0x10},
    {.name = "Ref_No", .desc = "File Reference Number", .type = ALPHATEXT, .length = 16},
    {.name = "Stat_Limit", .desc = "Statute of Limitations", .type = DATEVAL, .attribs = 0x4},
    {.name = "Opp_Atty", .desc = "Opposing Attorney", .type = RELPTY, .lookupNo = KQ_FILE_RELATE},
    {.name = "Fil_County", .desc = "County of Filing", .type = ALPHATEXT, .length = 21},
    {.name = "State_Jurs", .desc = "State of Jurisdiction", .type = ALPHATEXT, .length = 16},
    {.name = "Conty_Jurs", .desc = "County of Jurisdiction", .type = ALPHATEXT, .length = 21},
    {.name = "Court_Jurs", .desc = "Court of Jurisdiction", .type = RELPTY, .lookupNo = KQ_FILE_RELATE},
    {.name = "Judge", .desc = "Judge", .type = RELPTY, .lookupNo = KQ_FILE_RELATE},
    {.name = "Verdict", .desc = "Verdict or Outcome", .type = ALPHATEXT, .length = 11},
};

// Rows with a linkFld pair the link field Name with a source field there: Full_Name has the source
// Name, the others a source of their own name. First_Name, Last_Name and Full_Name are also the
// fields that newRecord may fill from a name coming from the mirror.
const FldRow kMiddleFields[] = {
    {.name = "Agree_Date", .desc = "Date of Fee Agreement", .type = DATEVAL},
    {.name = "Agree_Type", .desc = "Type of Fee Agreement", .type = ALPHATEXT, .length = 61},
    {.name = "DOB",
     .desc = "Date of Birth",
     .type = DATEVAL,
     .attribs = 0x8000,
     .linkFld = "Name",
     .srcFld = "DOB"},
    {.name = "Gender",
     .desc = "Gender",
     .type = ALPHATEXT,
     .length = 15,
     .attribs = 0x9400,
     .linkFld = "Name",
     .srcFld = "Gender",
     .options = {"Business", "Female", "Male"}},
    {.name = "Full_Name",
     .desc = "Full Name",
     .type = ALPHATEXT,
     .length = 51,
     .attribs = 0x108010,
     .linkFld = "Name",
     .srcFld = "Name"},
    {.name = "First_Name",
     .desc = "First Name",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x108010,
     .linkFld = "Name",
     .srcFld = "First_Name"},
    {.name = "Last_Name",
     .desc = "Last Name",
     .type = ALPHATEXT,
     .length = 31,
     .attribs = 0x108010,
     .linkFld = "Name",
     .srcFld = "Last_Name"},
    {.name = "Salutation",
     .desc = "Salutation",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x9400,
     .linkFld = "Name",
     .srcFld = "Salutation",
     .options = {"Dr.", "Miss", "Mr.", "Mrs.", "Ms.", "Prof."}},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = 0x1c},
};

// Joined to the layout for profession 'A' alone. The option lists stand in alphabetical order, the
// months of Beg_Month included, so a position in that list is not a month number: April comes
// first and January fifth.
const FldRow kAccountingFields[] = {
    {.name = "Audit_Comp_Date", .desc = "Audit_comp_date", .type = DATEVAL, .attribs = 0x4},
    {.name = "Audit_Date", .desc = "Date audit began", .type = DATEVAL},
    {.name = "Audit_Report", .desc = "Audit Report Submitted", .type = BOOLVAL, .attribs = 0x4},
    {.name = "Audit_Type", .desc = "Type of Audit", .type = ALPHATEXT, .length = 31},
    {.name = "Bank_Acct", .desc = "Payroll Bank Account #", .type = ALPHATEXT, .length = 21},
    {.name = "Bank_Name", .desc = "Bank Name", .type = ALPHATEXT, .length = 31},
    {.name = "Beg_Month",
     .desc = "Beg. Reporting Month",
     .type = ALPHATEXT,
     .length = 10,
     .attribs = 0x1c00,
     .options = {"April", "August", "December", "February", "January", "July", "June", "March", "May",
                 "November", "October", "September"}},
    {.name = "BK_Phone", .desc = "Phone", .type = PHONENO, .length = 32},
    {.name = "Bookkeeper", .desc = "Primary Bookkeeper", .type = ALPHATEXT, .length = 31},
    {.name = "Bookkeeper2", .desc = "Secondary Bookkeeper", .type = ALPHATEXT, .length = 31},
    {.name = "Business_Type", .desc = "Type of Business", .type = ALPHATEXT, .length = 31},
    {.name = "Child_No", .desc = "Number of Children", .type = DOUBLEVAL, .decimals = 0},
    {.name = "Consult_Type",
     .desc = "Type of Consulting",
     .type = ALPHATEXT,
     .length = 26,
     .attribs = 0x1400,
     .options = {"Estate Planning", "Financial Planning", "New Business Consulting", "Retirement Planning",
                 "Software/Computer", "Tax Planning"}},
    {.name = "CorA",
     .desc = "Cash or Accrual",
     .type = ALPHATEXT,
     .length = 9,
     .attribs = 0x1400,
     .options = {"Accrual", "Cash"}},
    {.name = "Date_Founded", .desc = "Date Founded", .type = DATEVAL},
    {.name = "Entity",
     .desc = "Entity Type",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = 0x1400,
     .options = {"Corporation", "Individual", "LLC", "LLP", "Partnership", "Sole Proprieter"}},
    {.name = "Married",
     .desc = "Marital Status",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = 0x1400,
     .options = {"Divorced", "Married", "Separated", "Single", "Widowed"}},
    {.name = "Occupation", .desc = "Occupation", .type = ALPHATEXT, .length = 31},
    {.name = "Outside_Pay", .desc = "Outside Payroll Company?", .type = BOOLVAL},
    {.name = "Pay_CO_Name", .desc = "Payroll Companys Name", .type = RELPTY, .lookupNo = KQ_FILE_RELATE},
    {.name = "Pay_Contact",
     .desc = "Payroll Contact",
     .type = RELPTY,
     .attribs = 0x4,
     .lookupNo = KQ_FILE_RELATE},
    {.name = "Pay_Deposit",
     .desc = "Payroll Deposits",
     .type = ALPHATEXT,
     .length = 16,
     .attribs = 0x1400,
     .options = {"Each Pay Period", "Monthly", "Quarterly", "Weekly"}},
    {.name = "Pay_Period",
     .desc = "Pay Period",
     .type = ALPHATEXT,
     .length = 16,
     .attribs = 0x1400,
     .options = {"Bi-weekly", "Monthly", "Semi-monthly", "Weekly"}},
    {.name = "Payroll_Phone", .desc = "Payroll Phone", .type = PHONENO, .length = 32},
    {.name = "Product", .desc = "Accounting Product Used", .type = ALPHATEXT, .length = 21, .attribs = 0x4},
    {.name = "Spouse_Name", .desc = "Spouse's Name", .type = ALPHATEXT, .length = 31, .attribs = 0x10},
    {.name = "Staff", .desc = "Staff needed for Audit", .type = MEMOTEXT, .length = 45001},
    {.name = "State_ID", .desc = "State ID", .type = ALPHATEXT, .length = 16, .attribs = 0x10},
};

#undef ADDR_EXPR
#undef PHONE_EXPR

// Row order matters: searchCase selects index 1 and supplies nothing but a client ID as the key,
// which fits the single segment of the first row. The other rows end in the client ID, so clients
// that share a search name, an area or a contact still have distinct keys.
const IdxRow kClientIndexes[] = {
    {.name = "Client ID", .desc = "Client ID", .attribs = IDX_PROGRAM, .segs = {{"Client_ID"}}},
    {.name = "Alternate Search",
     .desc = "Alternate (Alpha) Search",
     .attribs = IDX_PROGRAM,
     .segs = {{"Alpha_Search"}, {"Client_ID"}}},
    {.name = "AoP ClientID",
     .desc = "Lookup by AoP/ClientID",
     .attribs = IDX_PROGRAM,
     .segs = {{"AOP"}, {"Client_ID"}}},
    {.name = "Name",
     .desc = "Name",
     .attribs = IDX_PROGRAM,
     .segs = {{"NAME", 51}, {"SECURE_CLIENT"}, {"CLIENT_ID"}}},
    {.name = "Contact",
     .desc = "Contact",
     .attribs = IDX_PROGRAM,
     .segs = {{"CONTACT", 51}, {"SECURE_CLIENT"}, {"CLIENT_ID"}}},
};

// One computed field and the stored field that takes its place. Both pointers refer to string
// literals, so nothing here needs freeing.
struct AltField {
    const char* name;
    const char* alt;
};
// The pairs must agree with the alternates named in the kCommonFields expressions: Phone3 reads
// Alt_Home_Phone there and is sent to Alt_Home_Phone here. If they differed, an imported value
// would land in a field that the computed one never shows.
const AltField kAltFields[] = {
    {"Addr1", "Alt_Addr1"},       {"Addr2", "Alt_Addr2"},           {"Addr3", "Alt_Addr3"},
    {"City", "Alt_City"},         {"State", "Alt_State"},           {"Zip", "Alt_Zip"},
    {"Country", "Alt_Country"},   {"Phone1", "Alt_Work_Phone"},     {"Phone2", "Alt_Work_Fax"},
    {"Phone3", "Alt_Home_Phone"}, {"Phone4", "Alt_Cellular_Phone"}, {"Email_Address", "Alt_Email_Address"},
    {"Web_Page", "Alt_Web_Page"},
};

// Compares whole strings ignoring case, with null taken as empty, so a null and an empty string
// are equal.
bool same(const char* a, const char* b) { return ::strcasecmp(a ? a : "", b ? b : "") == 0; }

// Works on its own copy, so the caller's text stays as it was. The cast matters: toupper is
// undefined for a negative char, which a byte above 127 can be.
std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads the list again at each call, so a change to it counts from the next check on. With an
// empty list no client is hidden.
bool isHidden(const std::string& clientId) {
    for (const std::string& hidden : kqHiddenClientIds())
        if (same(hidden.c_str(), clientId.c_str())) return true;
    // An ID counts as hidden only on a full match apart from case; a shared beginning is not
    // enough.
    return false;
}

// The QuickBooks rules apply when the catalogue names a QuickBooks company
// of the desktop kind.
bool quickBooksRules() {
    const GlobalVarsKQ& kq = globalsKQ();
    // Both conditions must hold: a kind of 2 with an empty link leaves the QuickBooks checks off.
    return kq.quickBooksKind == 2 && !kq.quickBooksLink.empty();
}

// An area of the catalogue of that name (ignoring case); the areas are
// numbered from 0 without gaps.
bool aopExists(const char* name) {
    KQCatalogView* cat = kqCatalog();
    // Without a catalogue no area exists, so a non-blank AOP fails validation until one is
    // installed.
    if (!cat) return false;
    for (int area = 0;; ++area) {
        const std::string areaName = cat->aopName(area);
        // The empty name is what ends the loop. It has no upper bound of its own and relies on the
        // catalogue answering an empty name past the last area.
        if (areaName.empty()) return false;
        if (same(areaName.c_str(), name)) return true;
    }
}

// Compared with gvProgramId, while the two constants after it are compared with the file manager's
// syncSysId. These are separate numberings and must not be mixed.
constexpr int32_t kPracticeProgram = 2;
constexpr int32_t kBillingSystem = 1;
constexpr int32_t kTrustSystem = 5;

// Not owned: whoever installs a pass keeps it alive until it is replaced. Null selects the silent
// pass.
KQCaseRelatedPass* gCaseRelatedPass = nullptr;

// Resolved at each use and not remembered, so a newly installed pass takes effect with the next
// update or delete.
KQCaseRelatedPass& casePass() { return gCaseRelatedPass ? *gCaseRelatedPass : kqSilentCaseRelatedPass(); }

}  // namespace

// Hands back the earlier pass so that a caller can install its own for a while and restore the
// other afterwards. What comes back may be null, and passing that null in again returns to the
// silent pass.
KQCaseRelatedPass* setKQCaseRelatedPass(KQCaseRelatedPass* pass) {
    KQCaseRelatedPass* previous = gCaseRelatedPass;
    gCaseRelatedPass = pass;
    return previous;
}

// The list is created at the first call, so it can be used from other start-up code whatever the
// order of initialisation. Callers get the list itself, and their edits affect both isValidRecord
// and the refusal in addRecordPF.
std::vector<std::string>& kqHiddenClientIds() {
    static std::vector<std::string> ids;
    return ids;
}

// While this is on, isValidRecord accepts records before looking at anything else. It does not
// lift the refusal of hidden IDs in addRecordPF, which does not consult it.
bool& kqShowAllClients() {
    static bool on = false;
    return on;
}

// ---------------------------------------------------------------- definition

KQCaseFileDefObj::KQCaseFileDefObj() : KQFileDefObj(true) { fileDesc = "Client"; }

// Puts the layout together in a fixed order: common, legal, middle for 'L', and common, middle,
// accounting for 'A'. The indexes come last because their segments name fields that the tables
// before them bring in.
void KQCaseFileDefObj::addFieldsIndexes() {
    HV_TRACE("KQCaseFileDefObj::addFieldsIndexes");
    const int32_t profession = gv->gvProfession;
    const bool known = profession == 'L' || profession == 'A';
    // With another profession neither optional table would be added, and the layout would consist
    // of the common and middle fields alone.
    CT_CHECK(known, "gvProfession == Prof_Legal || gvProfession == Prof_Accounting");
    addFieldTable(*this, kCommonFields);
    if (profession == 'L') addFieldTable(*this, kLegalFields);
    addFieldTable(*this, kMiddleFields);
    if (profession == 'A') addFieldTable(*this, kAccountingFields);
    addIndexTable(*this, kClientIndexes);
}

// ---------------------------------------------------------------- record

KQCaseRecObj::KQCaseRecObj(CtLookupFileObj* file, FileDefObj* def)
    : KQRecObj(def ? *def : *kqCatalog()->aopFileDef(0, KQ_FILE_CLIENT), file) {}

// The base call comes first, so the defaults below are laid over whatever it sets up. The opening
// date is filled only when still empty.
void KQCaseRecObj::initializeRecord() {
    KQRecObj::initializeRecord();
    if (BaseFld* open = fldPtr("Date_Open"); open && open->isEmpty()) open->cvtFromStr(DateFld(0).cvtToStr());
    const struct {
        const char* name;
        const char* value;
    } defaults[] = {
        {"QB_Integration", "Y"},          {"Addr_No", "1"},           {"Email_Addr_No", "1"},
        {"Phone1_Src", "Work_Phone"},     {"Phone2_Src", "Work_Fax"}, {"Phone3_Src", "Home_Phone"},
        {"Phone4_Src", "Cellular_Phone"},
    };
    // Unlike the opening date, these values replace what is there; a field the layout lacks is
    // passed over. They make a new client show the first address and e-mail of its contact, and
    // Phone1 resolve to Contact:Work_Phone. The two numbers of 1 are also the value validateRec
    // demands of a secured client.
    for (const auto& d : defaults)
        if (BaseFld* fld = fldPtr(d.name)) fld->cvtFromStr(d.value);
}

// Tells saveImportField which values cannot go straight into their field. Phone, Fax_Phone,
// Home_Phone and Cellular_Phone are computed as well but have no pair in the table, so they answer
// false.
bool KQCaseRecObj::hasAltField(const std::string& fieldName) {
    return std::any_of(std::begin(kAltFields), std::end(kAltFields),
                       [&](const AltField& a) { return same(a.name, fieldName.c_str()); });
}

// City gives Alt_City. A name without a pair, such as Desc, comes back unchanged, and so does
// Alt_City itself, so the function can be applied to any field name, even twice.
std::string KQCaseRecObj::altFieldName(const std::string& fieldName) {
    for (const AltField& a : kAltFields)
        if (same(a.name, fieldName.c_str())) return a.alt;
    // Returned in the caller's spelling, not in that of the field definition.
    return fieldName;
}

// Values for fields with an alternate, and Addr_No, which selects among the addresses, are held in
// importFields instead of being written to the record. The key is in capitals, so City and CITY
// share one entry and the later text wins. Other values go directly into their field, and a name
// the layout lacks is ignored.
void KQCaseRecObj::saveImportField(const std::string& fieldName, const std::string& text) {
    if (hasAltField(fieldName) || same(fieldName.c_str(), "Addr_No"))
        importFields[upper(fieldName)] = text;
    else if (BaseFld* fld = fldPtr(fieldName))
        fld->cvtFromStr(text.c_str());
}

// Runs the general check first and the client's own rules only when that passes. On failure code
// and message describe the reason. The general check sees the alternate's name during an import,
// while the client's rules go by the name the caller gave.
bool KQCaseRecObj::validateFld(const char* name, const char* text, std::string& message, int& code,
                               BaseFld* fld) {
    HV_TRACE("KQCaseRecObj::validateFld");
    const char* value = text ? text : "";
    std::string checked = name ? name : "";
    // Taken before the import branch, which may set fld itself; the form of the message must
    // depend on whether the caller passed a field.
    const bool shortForm = fld != nullptr;
    if (importSw) {
        // An imported computed value goes into its stored alternate.
        checked = altFieldName(checked);
        // A field from the caller is kept only if it is the one being checked. For an imported
        // City the caller may hand over the City field while the value belongs in Alt_City; the
        // lookup then replaces it, so the value is tested against the field that will store it.
        if (!fld || !fld->getFldDef() || !same(fld->getFldDef()->name.c_str(), checked.c_str()))
            fld = fldPtr(checked);
    }
    bool ok = CtRecObj::validateFld(checked.c_str(), value, message, code, fld);
    // Forgives one failure only: a party that is not on file, in Name or Contact, during an
    // import. Other failures of these two fields still count. Code and message are reset together,
    // so the caller sees no trace of the forgiven error.
    if (!ok && importSw && code == FV_NOT_FOUND && (same(name, "Name") || same(name, "Contact"))) {
        // The import makes the contact afterwards.
        code = FV_VALID;
        message.clear();
        ok = true;
    }
    if (!ok) return false;

    const std::string n = name ? name : "";
    int fail = FV_VALID;
    if (n == "AOP") {
        // A blank area is accepted; other text must match the name of a catalogued area.
        if (*value && !aopExists(value)) fail = FV_NOT_IN_LIST;
    } else if (same(n.c_str(), "Addr_No")) {
        // Blank or non-numeric text reads as 0 and so falls outside the range, while trailing text
        // is ignored: "2x" reads as 2.
        const long v = std::strtol(value, nullptr, 10);
        // The fourth choice is the client's own alternate address, the case ADDR_EXPR tests for.
        // E-mail has three choices because its expression knows no fourth.
        if (v < 1 || v > 4) fail = FV_OUT_OF_RANGE;
    } else if (same(n.c_str(), "Email_Addr_No")) {
        const long v = std::strtol(value, nullptr, 10);
        if (v < 1 || v > 3) fail = FV_OUT_OF_RANGE;
    } else if (same(n.c_str(), "Phone1_Src") || same(n.c_str(), "Phone2_Src") ||
               same(n.c_str(), "Phone3_Src") || same(n.c_str(), "Phone4_Src")) {
        // The text becomes part of a field name in PHONE_EXPR, so a wrong one would make the
        // computed phone look for a field that the contact does not have.
        if (!isValidPhoneField(value)) fail = FV_NOT_IN_LIST;
    }
    if (fail == FV_VALID) return true;
    code = fail;
    message = fldValMsg(fail, shortForm ? 14 : -1);
    return false;
}

// Goes on after a failed general check, so one call gathers the field errors, the QuickBooks
// errors and the secured-client errors in the same list.
bool KQCaseRecObj::validateRec(ErrListObj& errors) {
    HV_TRACE("KQCaseRecObj::validateRec");
    const bool ok = CtRecObj::validateRec(errors);
    if (quickBooksRules() && gv->gvProgramId == kPracticeProgram) {
        // A colon separates a customer from its sub-customer or job in a QuickBooks full name, so
        // it cannot be part of the name itself.
        const std::string name = kqFldText(*this, "Name");
        if (name.empty())
            errors.add("Name", "QuickBooks requires Name.");
        else if (name.find(':') != std::string::npos)
            errors.add("Name", "Invalid QuickBooks Name. Colon not allowed.");
    }
    // The expressions ignore both selectors for a secured client and read the alternates, so the
    // selectors must stay at their default of 1. Addr_No 4 therefore passes validateFld but is
    // rejected here once Secure_Client is Y. A blank reads as 0 and is rejected too.
    if (kqFldText(*this, "Secure_Client") == "Y") {
        if (std::strtol(kqFldText(*this, "Addr_No").c_str(), nullptr, 10) != 1)
            errors.add("Addr_No", "Integer Out of Range.");
        if (std::strtol(kqFldText(*this, "Email_Addr_No").c_str(), nullptr, 10) != 1)
            errors.add("Email_Addr_No", "Integer Out of Range.");
    }
    // The list must be empty as well, so errors a caller had already put in it also make the
    // record invalid.
    return errors.count() == 0 && ok;
}

// The text begins and ends with a line break, so it can be set between other parts of a message.
// An empty field leaves its label with nothing after it.
std::string KQCaseRecObj::recInfoMsg() {
    return "\r\nClient ID: " + kqFldText(*this, "Client_ID") +
           "\r\nClient Name: " + kqFldText(*this, "Name") +
           "\r\nWork Description: " + kqFldText(*this, "Desc") + "\r\n";
}

// ---------------------------------------------------------------- file

KQCaseFileObj::KQCaseFileObj(uint32_t openFlags)
    : KQFileObj(0, KQ_FILE_CLIENT, openFlags | KQ_OPEN_OWN_RECORD) {
    HV_TRACE("KQCaseFileObj::KQCaseFileObj");
    fileMgr = &kqFileManager();
    syncCount = 1;
    // The single mirror slot is switched on only if billing or trust accounting is installed and
    // the opener did not ask for no mirroring. Opening with KQ_OPEN_NO_SYNC thus has a second
    // effect: deleteRecord refuses when the slot belongs to one of those two systems.
    syncSw[0] = (gv->gvWBInstalled != 0 || gv->gvTRInstalled != 0) && !(openFlags & KQ_OPEN_NO_SYNC) ? 1 : 0;
    // A quiet open that fails leaves an object without client records. This and the raw case below
    // are why the methods test rec() or storedCopy_ before using them.
    if ((openFlags & KQ_OPEN_QUIET) && !isOpen()) return;
    if ((openFlags & KQ_OPEN_RAW) || !fileDef()) return;
    auto record = std::make_unique<KQCaseRecObj>(this, fileDef());
    // The plain pointer is taken before ownership passes to setRecord; after the move the local
    // variable is null.
    current_ = record.get();
    setRecord(std::move(record));
    // A second buffer, owned here. updateRecord reads the stored version of a client into it
    // without disturbing the edited record.
    storedCopyOwned_ = std::make_unique<KQCaseRecObj>(this, fileDef());
    storedCopy_ = storedCopyOwned_.get();
}

// Closes the contact file while the rest of this object is still whole.
KQCaseFileObj::~KQCaseFileObj() { contactFile_.reset(); }

// Looks a client up by ID on the first index and then puts back the index that was selected
// before, whether or not the client was found. A file that is not open answers false.
bool KQCaseFileObj::searchCase(const ClientIdFld& clientId) {
    HV_TRACE("KQCaseFileObj::searchCase");
    if (!isOpen()) return false;
    const int previous = setIndex(1);
    // The key buffer is shared between searches; without the reset the ID would be appended to the
    // remains of an earlier key.
    bko.reset();
    ClientIdFld id(clientId);
    id.appendBko(&bko);
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

// Null is searched as a blank ID.
bool KQCaseFileObj::searchMain(const char* text) { return searchCase(ClientIdFld(text ? text : "")); }

// Passes the text through a client ID field first, so the comparison sees it in the form that
// field gives an ID and not as it was typed.
bool KQCaseFileObj::isMainKeyMatch(const char* text) {
    ClientIdFld id(text ? text : "");
    return CtFileObj::isMainKeyMatch(id.cvtToStr());
}

bool KQCaseFileObj::addRecordPF() {
    HV_TRACE("KQCaseFileObj::addRecordPF");
    // Comes before the import step, so a record refused for its hidden ID gets no import work done
    // on it.
    if (!rec() || isHidden(kqFldText(*rec(), "Client_ID"))) return false;
    // Has to precede the base call, so that what it puts into the record is part of what is
    // written.
    setImportInfo(rec());
    return KQFileObj::addRecordPF();
}

// Null means the current record. Steps follow a strict order: read the stored version, note the
// flags, apply the import data, write, and only then let the related records follow.
bool KQCaseFileObj::updateRecord(CtRecObj* record) {
    HV_TRACE("KQCaseFileObj::updateRecord");
    CtRecObj* r = record ? record : rec();
    if (!r) return false;
    if (quickBooksRules() && (gv->gvProgramId == kPracticeProgram || syncCount == 0) && storedCopy_ &&
        hasCurrent()) {
        // The stored version must be fetched before the write below replaces it. The lock-copy
        // mark is set for this one read and taken off again at once.
        storedCopy_->setLockCopy(true);
        readRecord(storedCopy_);
        storedCopy_->setLockCopy(false);
    }
    // Noted before the import step, so a flag changed by that step or by the write counts as a
    // change.
    const int32_t before = r->hdrFlags();
    setImportInfo(r);
    // After a failed write the related records are left alone, since they would otherwise carry
    // flags the client does not have.
    if (!KQFileObj::updateRecord(record)) return false;
    if (r->hdrFlags() != before && gv->gvWBInstalled != 0 && gv->gvProgramId != kPracticeProgram)
        casePass().headerFlagsChanged(*this, r->hdrFlags());
    return true;
}

// Everything that can refuse the delete comes first: starting the mirror tasks, the mirror check
// and billing's own delete. Only then are the related records and the client itself removed, so a
// refusal leaves this file as it was.
bool KQCaseFileObj::deleteRecord() {
    HV_TRACE("KQCaseFileObj::deleteRecord");
    bool allowed = true;
    // Remembers which slots were started. If slot 0 starts and slot 1 is refused, slot 0 alone is
    // ended below.
    bool started[2] = {false, false};
    for (int i = 0; i < syncCount && i < 2; ++i) {
        if (!syncSw[i]) continue;
        if (startSyncTask(i, true) == 0) {
            allowed = false;
            break;
        }
        started[i] = true;
    }
    // A client is deleted only while it is mirrored into billing: a delete
    // that arrives from the billing side (which opens this file with the
    // mirror off), or one where neither billing nor trust accounting is there
    // to be kept in step, leaves the client in place.
    const bool partnerInstalled = gv->gvWBInstalled != 0 || gv->gvTRInstalled != 0;
    for (int i = 0; allowed && i < syncCount && i < 2; ++i) {
        // Without a file manager the system number is 0, which matches neither billing nor trust,
        // so this loop refuses nothing.
        const int32_t sys = fileMgr ? fileMgr->syncSysId[i] : 0;
        if ((sys == kBillingSystem || sys == kTrustSystem) && !syncSw[i]) allowed = false;
    }
    // In practice management the billing client goes first, through billing's
    // own delete, while the mirror tasks are held: billing refuses a client
    // that fees, trust accounts or shared tables still need, and then neither
    // side loses it. Billing asks the user before its own unit of change
    // begins, so no transaction is held open here while a message is up.
    if (allowed && gv->gvProgramId == kPracticeProgram && partnerInstalled && syncFilter())
        allowed = deleteBillingClient();
    // Runs for a refusal as well as for a success; returning before it would leave a started task
    // open.
    for (int i = 0; i < 2; ++i)
        if (started[i]) endSyncTask(i);
    if (!allowed) return false;

    // With the count at 0 no mirror slot is worked through, so the pass and the base delete do not
    // go to billing a second time. Both results pass through the line that restores it, and no
    // return may be put in between.
    const int32_t savedCount = syncCount;
    syncCount = 0;
    // Called while the client record is still there, so the pass can read from it which client is
    // meant.
    casePass().clientDeleted(*this);
    const bool ok = KQFileObj::deleteRecord();
    syncCount = savedCount;
    return ok;
}

// Answers whether the delete may go on, not whether a billing client was removed: with no billing
// file, or no billing client of this ID, the answer is true.
bool KQCaseFileObj::deleteBillingClient() {
    HV_TRACE("KQCaseFileObj::deleteBillingClient");
    // The mirror slot's billing client file does not mirror back into this
    // file, so its delete cannot come round to this client again.
    openMirrorFile(0);
    auto* billing = dynamic_cast<ClientFileObj*>(mirFile[0].get());
    // The empty key makes the search use the current record's Client_ID. A hit also positions the
    // billing file on the client that the next line deletes.
    if (!billing || searchMirrorFile(0, std::string()) != 1) return true;
    // An answer other than 1 counts as a refusal and stops deleteRecord.
    return billing->deleteRecordPF() == 1;
}

bool KQCaseFileObj::isValidRecord() {
    // The always-valid switch is the record layer's to apply before it asks.
    if (kqShowAllClients()) return true;
    if (!KQFileObj::isValidRecord()) return false;
    // Hidden IDs are tested after the base has accepted the record. With no record buffer there is
    // no ID to test, and the base's answer stands.
    return !rec() || !isHidden(kqFldText(*rec(), "Client_ID"));
}

// Takes back the contacts an import made for a client that could not be added. One that cannot be
// read or locked stays where it is, and the other is still tried.
void KQCaseFileObj::onImportAddFail() {
    HV_TRACE("KQCaseFileObj::onImportAddFail");
    for (uint32_t& seqNo : importedContactSeqNo) {
        // Sequence numbers below 4 are not contacts an import made.
        if (seqNo >= 4) {
            // Opened at the first need and kept for later failures of the same import run, until
            // the destructor closes it.
            if (!contactFile_) contactFile_ = newKQFileObj(0, KQ_FILE_RELATE, 0);
            if (contactFile_ && contactFile_->readSeqNo(seqNo) && contactFile_->lockRecord(0)) {
                contactFile_->deleteRecord();
                contactFile_->unlockRecord();
            }
        }
    }
    // Prevents a second call from deleting by the same numbers: 0 is below 4 and is skipped.
    importedContactSeqNo[0] = importedContactSeqNo[1] = 0;
}

// ---------------------------------------------------------------- mirror

void KQCaseFileObj::openMirrorFile(int index) {
    HV_TRACE("KQCaseFileObj::openMirrorFile");
    // Slot 0 is the only mirror here. One already open is kept, so a repeated call costs nothing
    // and does not lose its position.
    if (index != 0 || mirFile[0]) return;
    kqSetBillingMirror(*this, 0, std::make_unique<ClientFileObj>(0));
}

// The number is ignored; the search goes by the current record. The explicit empty string selects
// the overload below.
int KQCaseFileObj::searchMirrorFile(int index, int) { return searchMirrorFile(index, std::string()); }

// Answers 1 for a hit and 0 for everything else: another slot, no billing file, no client of that
// ID, or an empty key with no current record to take the ID from.
int KQCaseFileObj::searchMirrorFile(int index, const std::string& keyText) {
    auto* billing = index == 0 ? dynamic_cast<ClientFileObj*>(mirFile[0].get()) : nullptr;
    if (!billing || (keyText.empty() && !rec())) return 0;
    ClientIdFld id(keyText.empty() ? kqFldText(*rec(), "Client_ID").c_str() : keyText.c_str());
    return billing->searchClient(id) ? 1 : 0;
}

void KQCaseFileObj::moveMirrorFlds(CtRecObj& dest, CtRecObj& src) {
    // The type of the destination tells the direction: a billing client record means the copy goes
    // from practice management to billing.
    const bool toBilling = dynamic_cast<ClientRecObj*>(&dest) != nullptr;
    // Fees split with another client keep being billed: the billing client
    // stays active while the split lasts.
    if (toBilling && src.fldPtr("Inactive") && dest.fldPtr("INACTIVE") && kqFldText(src, "Inactive") == "Y" &&
        kqFldText(dest, "INACTIVE") == "N" && kqInBillingSplitFee(kqFldText(src, "Client_ID"))) {
        // Set in the source before the base copies the fields, so the practice client stays active
        // together with the billing one. The header flags are worked out again afterwards to agree
        // with the changed field.
        src.fldRef("Inactive").cvtFromStr("N");
        setHdrFlags(&src);
    }
    SyncFileObj::moveMirrorFlds(dest, src);
    FileDefObj* def = dest.getFileDef();
    // These corrections must follow the copy, which would overwrite them. Where a billing client
    // ends up with both progress and task-based billing, the task-based flag gives way.
    if (toBilling) {
        // Billing keeps a mirrored state in capitals.
        const FldDefObj* state = src.getFileDef() ? src.getFileDef()->searchFldName("STATE") : nullptr;
        BaseFld* to = dest.fldPtr("STATE");
        // The source keeps its spelling: "tx" there becomes "TX" in billing. A state that is not
        // marked as mirrored is left alone.
        if (state && state->mirrorSw() && to) to->cvtFromStr(upper(kqFldText(src, "STATE")).c_str());
        if (dest.fldPtr("Progress_Billing") && dest.fldPtr("Task_Based_Billing") &&
            kqFldText(dest, "Task_Based_Billing") == "Y" && kqFldText(dest, "Progress_Billing") == "Y")
            dest.fldRef("Task_Based_Billing").cvtFromStr("N");
    }
    if (!def || !def->searchFldName("Secure_Client") || !def->searchFldName("Name") ||
        !def->searchFldName("Contact"))
        return;
    // Read from the destination after the copy, so it is the new setting. Securing a client turns
    // off the party lookup for Name and Contact, and lifting the security turns it on again.
    const bool secured = kqFldText(dest, "Secure_Client") == "Y";
    for (const char* name : {"Name", "Contact"})
        if (auto* contact = dynamic_cast<RelPtyFld*>(dest.fldPtr(name))) contact->isLookup(!secured);
}

// Picks one rule by the field named in the audit record and applies it to the loaded pair of
// practice and billing records; a field without a rule is ignored. Both records must be in their
// buffers beforehand.
void KQCaseFileObj::doCUSyncHelper(CtRecObj& audit, int index) {
    HV_TRACE("KQCaseFileObj::doCUSyncHelper");
    if (index < 0 || index > 1 || !mirFile[index] || !mirFile[index]->rec() || !rec() ||
        !audit.fldPtr("Field_Name"))
        return;
    CtRecObj& billing = *mirFile[index]->rec();
    CtRecObj& client = *rec();
    const std::string field = kqFldText(audit, "Field_Name");
    if (same(field.c_str(), "STATE")) {
        if (BaseFld* state = client.fldPtr("STATE"))
            state->cvtFromStr(upper(kqFldText(client, "STATE")).c_str());
    } else if (same(field.c_str(), "ALPHA_SEARCH")) {
        TrustClientUpdater* trust = gv->gvTRInstalled != 0 ? trustClientUpdater() : nullptr;
        const std::string alpha = kqFldText(client, "ALPHA_SEARCH");
        // Trust accounting is told only when the search name differs from billing's, and the
        // client is addressed by billing's ID.
        if (trust && alpha != kqFldText(billing, "Alpha_Search"))
            trust->updateAlphaSearch(kqFldText(billing, "Client_ID"), alpha);
    } else if (same(field.c_str(), "Task_Based_Billing")) {
        if (kqFldText(client, "Task_Based_Billing") == "Y" && kqFldText(billing, "Progress_Billing") == "Y") {
            client.fldRef("Task_Based_Billing").cvtFromStr("N");
            // The qualified call goes straight to CtFileObj, past the updateRecord of this class,
            // so neither the import step nor the related-records pass of that method runs for this
            // correction.
            CtFileObj::updateRecord(&client);
        }
    } else if (same(field.c_str(), "Inactive")) {
        // Same rule as in moveMirrorFlds: a client whose fees are still split cannot become
        // inactive. Here the record is written at once.
        if (kqFldText(client, "Inactive") == "Y" && kqInBillingSplitFee(kqFldText(client, "Client_ID"))) {
            client.fldRef("Inactive").cvtFromStr("N");
            setHdrFlags(&client);
            CtFileObj::updateRecord(&client);
            // The direct write above does not go through this class's updateRecord, so the related
            // records must be told here.
            casePass().headerFlagsChanged(*this, client.hdrFlags());
        }
    }
}

int KQCaseFileObj::newRecord(CtRecObj& src) {
    HV_TRACE("KQCaseFileObj::newRecord");
    // Unless the base succeeds, no name fields are filled.
    if (SyncFileObj::newRecord(src) != 1) return 0;
    const std::string name = kqFldText(src, "Name");
    // The first slash divides last name from first: "Doe/Jane" gives first "Jane", last "Doe" and
    // full "Jane Doe". A further slash stays in the first name. Without a slash the whole text
    // becomes the full name, and first and last are empty.
    const size_t slash = name.find('/');
    std::string first, last, full = name;
    if (slash != std::string::npos) {
        last = name.substr(0, slash);
        first = name.substr(slash + 1);
        full = first + " " + last;
    }
    // Holds pointers to the three strings above, so these must stay in scope for the whole loop.
    // Empty parts are written too and clear their field.
    const std::pair<const char*, const std::string*> parts[] = {
        {"First_Name", &first}, {"Last_Name", &last}, {"Full_Name", &full}};
    for (const auto& [field, value] : parts) {
        const FldDefObj* fd = fileDef()->searchFldName(field);
        // Fields that are missing, of another type or virtual are passed over; a virtual one has
        // no stored value of its own to fill.
        if (!fd || fd->type != ALPHATEXT || (fd->attribs & FLD_VIRTUAL_MASK)) continue;
        // The defined length includes one place beyond the text: First_Name with length 21 takes
        // at most 20 characters. The lower bound of 0 keeps a length of 0 from turning into a huge
        // unsigned count.
        rec()->fldRef(field).cvtFromStr(value->substr(0, size_t(std::max(fd->length - 1, 0))).c_str());
    }
    return 1;
}
