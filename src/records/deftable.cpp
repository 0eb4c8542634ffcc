#include "records/deftable.h"

#include "records/filedef.h"
#include "runtime/trace.h"

void addFieldTable(FileDefObj& def, std::span<const FldSpec> fields) {
    HV_TRACE("addFieldTable");
    FldDefObj scratch;
    for (const FldSpec& spec : fields) {
        scratch.name = spec.name;
        scratch.desc = spec.desc;
        scratch.type = spec.type;
        scratch.length = spec.length;
        scratch.attribs = spec.attribs;
        scratch.decimals = spec.decimals;
        scratch.lookupNo = spec.lookupNo;
        scratch.defaultText = spec.defaultText;
        scratch.minText = spec.minText;
        scratch.maxText = spec.maxText;
        scratch.linkFld = spec.linkFld;
        scratch.srcFld = spec.srcFld;
        scratch.expr = spec.expr;
        scratch.auxText1 = spec.auxText1;
        scratch.auxText2 = spec.auxText2;
        scratch.auxInt = spec.auxInt;
        scratch.options = spec.options;
        def.addNewField(scratch);
    }
}

void addIndexTable(FileDefObj& def, std::span<const IdxSpec> indexes) {
    HV_TRACE("addIndexTable");
    IndexDefObj scratch;
    for (const IdxSpec& spec : indexes) {
        scratch.attribs = spec.attribs;
        scratch.name = spec.name ? spec.name : "";
        scratch.desc = spec.desc;
        scratch.condExpr = spec.condExpr;
        const int before = def.indexCount();
        def.addNewIndex(&scratch);
        scratch.clear();
        if (def.indexCount() == before) continue;   // refused: no segments for it
        for (const SegSpec& seg : spec.segs)
            def.addNewIndexSegment(seg.fldName, seg.length, seg.descending);
    }
}
