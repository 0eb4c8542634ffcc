#include "billing/contact.h"

#include <string>
#include <vector>

#include "records/address.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "records/flddef.h"
#include "runtime/trace.h"

namespace {

// The fields before the phones.
const FldRow kLeadingFields[] = {
    {.name = "RP_Key", .desc = "Contact ID", .type = RELPTY, .attribs = FLD_MIRROR},
    {.name = "Name", .desc = "Full Name", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "Organization", .desc = "Organization", .type = ALPHATEXT, .length = 51, .attribs = FLD_MIRROR},
    {.name = "Org_Sw", .desc = "Organization Sw", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "Inactive", .desc = "Inactive", .type = BOOLVAL, .attribs = FLD_MIRROR},
    {.name = "Addr_No", .desc = "Default Address No", .type = SHORTVAL, .attribs = FLD_MIRROR},
    {.name = "Phone1_Src", .desc = "Phone1 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone2_Src", .desc = "Phone2 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone3_Src", .desc = "Phone3 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Phone4_Src", .desc = "Phone4 Source", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line1", .desc = "Addr1 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line2", .desc = "Addr1 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_Line3", .desc = "Addr1 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr1_City", .desc = "Addr1 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr1_State", .desc = "Addr1 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr1_Zip", .desc = "Addr1 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr1_Country",
     .desc = "Addr1 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
    {.name = "Addr2_Line1", .desc = "Addr2 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_Line2", .desc = "Addr2 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_Line3", .desc = "Addr2 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr2_City", .desc = "Addr2 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr2_State", .desc = "Addr2 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr2_Zip", .desc = "Addr2 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr2_Country",
     .desc = "Addr2 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
    {.name = "Addr3_Line1", .desc = "Addr3 Line 1", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_Line2", .desc = "Addr3 Line 2", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_Line3", .desc = "Addr3 Line 3", .type = ALPHATEXT, .length = 36, .attribs = FLD_MIRROR},
    {.name = "Addr3_City", .desc = "Addr3 City", .type = ALPHATEXT, .length = 21, .attribs = FLD_MIRROR},
    {.name = "Addr3_State", .desc = "Addr3 State", .type = ALPHATEXT, .length = 4, .attribs = FLD_MIRROR},
    {.name = "Addr3_Zip", .desc = "Addr3 Zip", .type = ALPHATEXT, .length = 11, .attribs = FLD_MIRROR},
    {.name = "Addr3_Country",
     .desc = "Addr3 Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_MIRROR},
};

// The fields after the phones.
const FldRow kTrailingFields[] = {
    {.name = "Email_Address1",
     .desc = "E-mail Address 1",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Email_Address2",
     .desc = "E-mail Address 2",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Email_Address3",
     .desc = "E-mail Address 3",
     .type = EMAILADDR,
     .length = 101,
     .attribs = FLD_MIRROR},
    {.name = "Addr1",
     .desc = "Address 1",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line1')"},
    {.name = "Addr2",
     .desc = "Address 2",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line2')"},
    {.name = "Addr3",
     .desc = "Address 3",
     .type = ALPHATEXT,
     .length = 36,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Line3')"},
    {.name = "City",
     .desc = "City",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_City')"},
    {.name = "State",
     .desc = "State",
     .type = ALPHATEXT,
     .length = 4,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_State')"},
    {.name = "Zip",
     .desc = "Zip",
     .type = ALPHATEXT,
     .length = 11,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Zip')"},
    {.name = "Country",
     .desc = "Country",
     .type = ALPHATEXT,
     .length = 21,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "eval$('Addr' + iff$(Addr_No=3, '3', iff$(Addr_No=2, '2', '1')) + '_Country')"},
    {.name = "Phone1",
     .desc = "Phone 1",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone1_Src), '', eval$(Phone1_Src))"},
    {.name = "Phone2",
     .desc = "Phone 2",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone2_Src), '', eval$(Phone2_Src))"},
    {.name = "Phone3",
     .desc = "Phone 3",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone3_Src), '', eval$(Phone3_Src))"},
    {.name = "Phone4",
     .desc = "Phone 4",
     .type = PHONENO,
     .length = 32,
     .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
     .expr = "iff$(isblank(Phone4_Src), '', eval$(Phone4_Src))"},
    {.name = "Web_Page", .desc = "Web Page", .type = URLTEXT, .length = 1024, .attribs = FLD_MIRROR},
    {.name = "Comments", .desc = "Comments", .type = MEMOTEXT, .length = 45001, .attribs = FLD_MIRROR},
    {.name = "DK_Integration", .desc = "Docketra Integration", .type = BOOLVAL},
};

const IdxRow kContactIndexes[] = {
    {.name = nullptr, .attribs = IDX_COMPRESS, .segs = {{"RP_Key", 51}}},
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"Organization", 51}}},
};

}  // namespace

ContactFileDefObj::ContactFileDefObj() : WBFileDefObj(true) {}

void ContactFileDefObj::addFieldsIndexes() {
    HV_TRACE("ContactFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kLeadingFields);
    // One phone field per kind of the program's table, the client's alternate
    // phones left out; the rows keep the texts they point at alive.
    const int kinds = getPhoneInfoCnt(true);
    std::vector<FldRow> phones;
    phones.reserve(size_t(kinds));
    for (int i = 0; i < kinds; ++i) {
        const PhoneInfo& kind = getPhoneInfo(i);
        phones.push_back({.name = kind.fieldName.c_str(),
                          .desc = kind.label.c_str(),
                          .type = PHONENO,
                          .length = 32,
                          .attribs = FLD_MIRROR});
    }
    addFieldTable(*this, phones);
    addFieldTable(*this, kTrailingFields);
    addIndexTable(*this, kContactIndexes);
}

void ContactFileDefObj::setApiInfo() { getFldPhy(getFldPhyNo("DK_INTEGRATION"))->apiInfoSw = 1; }

ContactFileDefObj& contactFileDef() {
    static ContactFileDefObj def;
    static const bool built = (def.staticFileInit(), true);
    (void)built;
    return def;
}
