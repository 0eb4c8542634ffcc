/*
 * Hands table rows one by one to the building methods of FileDefObj, in table order. A single
 * scratch object serves all rows of a table, as the builder stores its own copy of it.
 */
#include "records/deftable.h"

#include "records/filedef.h"
#include "runtime/trace.h"

void addFieldTable(FileDefObj& def, std::span<const FldRow> fields) {
    HV_TRACE("addFieldTable");
    FldDefObj scratch;
    for (const FldRow& row : fields) {
        scratch.name = row.name;
        scratch.desc = row.desc;
        scratch.type = row.type;
        scratch.length = row.length;
        scratch.attribs = row.attribs;
        scratch.decimals = row.decimals;
        scratch.lookupNo = row.lookupNo;
        scratch.defaultText = row.defaultText;
        scratch.minText = row.minText;
        scratch.maxText = row.maxText;
        scratch.linkFld = row.linkFld;
        scratch.srcFld = row.srcFld;
        scratch.expr = row.expr;
        scratch.auxText1 = row.auxText1;
        scratch.auxText2 = row.auxText2;
        scratch.auxInt = row.auxInt;
        scratch.options = row.options;
        def.addNewField(scratch);
    }
}

void addIndexTable(FileDefObj& def, std::span<const IdxRow> indexes) {
    HV_TRACE("addIndexTable");
    IndexDefObj scratch;
    for (const IdxRow& row : indexes) {
        scratch.attribs = row.attribs;
        scratch.name = row.name ? row.name : "";
        scratch.desc = row.desc;
        scratch.condExpr = row.condExpr;
        // addNewIndexSegment adds to the last index in the list. If a refused index went
        // unnoticed, its segments would end up in the index before it, so the count is compared.
        const int before = def.indexCount();
        def.addNewIndex(&scratch);
        // addNewIndex empties scratch only when it accepts the index; this covers the refused one.
        scratch.clear();
        if (def.indexCount() == before) continue;  // refused: no segments for it
        for (const SegRow& seg : row.segs) def.addNewIndexSegment(seg.fldName, seg.length, seg.descending);
    }
}
