/*
 * Lays out the fields and the one index of the account map and hands out a shared definition
 * through the wbDef helper; addFieldsIndexes fills the definition from the two tables.
 */
#include "billing/glamap.h"

#include "billing/wbregistry.h"
#include "records/basefld.h"
#include "records/deftable.h"
#include "runtime/trace.h"

namespace {

const FldRow kFields[] = {
    {.name = "MAP_NO", .desc = "Map No", .type = SHORTVAL},
    {.name = "PRIMARY_KEY_TYPE", .desc = "Primary Key Type", .type = SHORTVAL},
    {.name = "SECONDARY_KEY_TYPE", .desc = "Secondary Key Type", .type = SHORTVAL},
    {.name = "PRIMARY_KEY", .desc = "Primary Key", .type = ALPHATEXT, .length = 9},
    {.name = "SECONDARY_KEY", .desc = "Secondary Key", .type = ALPHATEXT, .length = 9},
    {.name = "JOURNAL", .desc = "Journal", .type = SHORTVAL},
    {.name = "DEBIT_ACCT", .desc = "Debit Acct", .type = GLACCOUNT},
    {.name = "CREDIT_ACCT", .desc = "Credit Acct", .type = GLACCOUNT},
    {.name = "DESC", .desc = "Description", .type = ALPHATEXT, .length = 41},
};

// All five key fields make up the index, and it lacks IDX_DUPLICATES: a map number can recur with
// other keys, but no two entries may agree in all five.
const IdxRow kIndexes[] = {
    {.name = nullptr,
     .segs = {{"MAP_NO"}, {"PRIMARY_KEY_TYPE"}, {"SECONDARY_KEY_TYPE"}, {"PRIMARY_KEY"}, {"SECONDARY_KEY"}}},
};

}  // namespace

void GLAcctMapFileDefObj::addFieldsIndexes() {
    HV_TRACE("GLAcctMapFileDefObj::addFieldsIndexes");
    // The fields go in before the index, whose segments refer to them by name.
    addFieldTable(*this, kFields);
    addIndexTable(*this, kIndexes);
}

GLAcctMapFileDefObj& glAcctMapFileDef() { return wbDef<GLAcctMapFileDefObj, WBG::GLAcctMap>(); }
