/*
 * Describes the support log as two constant tables, one of fields and one of indexes, which
 * addFieldsIndexes hands to the shared table loaders. The constructor sets only the display name,
 * and supportFileDef gives out the single shared instance.
 */
#include "records/supportdef.h"

#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

// Type codes: 8 user id, 12 money, 13 time, 14 yes/no, 15 text, 16 memo,
// 17 date, 21 short integer, 22 long integer.
const FldRow kSupportFields[] = {
    {.name = "PRODUCT", .desc = "Product", .type = 21},
    {.name = "FEATURE", .desc = "Feature", .type = 21},
    {.name = "REC_DATE", .desc = "Date", .type = 17},
    {.name = "REC_TIME", .desc = "Time", .type = 13},
    {.name = "REC_USER", .desc = "User", .type = 8},
    {.name = "CLIENT_1", .desc = "Client One", .type = 15, .length = 13},
    {.name = "CLIENT_2", .desc = "Client Two", .type = 15, .length = 13},
    {.name = "DATE_1", .desc = "Date One", .type = 17},
    {.name = "DATE_2", .desc = "Date Two", .type = 17},
    {.name = "DATE_3", .desc = "Date Three", .type = 17},
    {.name = "SHORT_1", .desc = "Short One", .type = 21},
    {.name = "SHORT_2", .desc = "Short Two", .type = 21},
    {.name = "LONG_1", .desc = "Long One", .type = 22},
    {.name = "LONG_2", .desc = "Long Two", .type = 22},
    {.name = "MONEY_1", .desc = "Money One", .type = 12},
    {.name = "MONEY_2", .desc = "Money Two", .type = 12},
    {.name = "BOOL_1", .desc = "Boolean One", .type = 14},
    {.name = "BOOL_2", .desc = "Boolean Two", .type = 14},
    {.name = "COMMENTS", .desc = "Comments", .type = 16},
};

// The segments refer to fields by the names used in the table above, so a field renamed there must
// be renamed here too. Many entries may share a product and feature, hence duplicates are allowed.
const IdxRow kSupportIndexes[] = {
    {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"PRODUCT"}, {"FEATURE"}, {ENTRY_ORDER_SEG}}},
};

}  // namespace

void HVSupportFileDefObj::addFieldsIndexes() {
    HV_TRACE("HVSupportFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kSupportFields);
    addIndexTable(*this, kSupportIndexes);
}

HVSupportFileDefObj::HVSupportFileDefObj() { fileDesc = "Support Log"; }

HVSupportFileDefObj& supportFileDef() {
    // Built on the first call, so its use does not depend on the order in which static objects are
    // initialized.
    static HVSupportFileDefObj def;
    return def;
}
