// Definitions built from tables: a field table and an index table per data file
// feed the definition builder, so each file's layout is data, not code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class FileDefObj;

struct FldRow {
    const char* name;
    const char* desc;
    int32_t type;
    int32_t length = 0;  // 0: the length the type dictates
    uint32_t attribs = 0;
    int32_t decimals = 0;
    int32_t lookupNo = 0;
    const char* defaultText = "";
    const char* minText = "";
    const char* maxText = "";
    const char* linkFld = "";  // lookup-virtual fields
    const char* srcFld = "";
    const char* expr = "";  // expression-computed fields
    const char* auxText1 = "";
    const char* auxText2 = "";
    int32_t auxInt = 0;
    std::vector<std::string> options = {};
};

struct SegRow {
    const char* fldName;  // a field, or "Entry Order"
    int32_t length = 0;
    bool descending = false;
};

struct IdxRow {
    const char* name;  // may be null: an unnamed index
    const char* desc = "";
    uint32_t attribs = 0;  // IndexAttrib bits
    std::vector<SegRow> segs = {};
    const char* condExpr = "";  // with IDX_CONDITIONAL
};

// Adds every field at the end of the default order, in table order.
void addFieldTable(FileDefObj& def, std::span<const FldRow> fields);
// Adds every index with its segments, in table order.
void addIndexTable(FileDefObj& def, std::span<const IdxRow> indexes);
