/*
 * Creates the field object that fits a type code, singly or for a whole record. The two newFldObj
 * overloads lead to one switch: the overload without a type takes it from the definition, and the
 * other also works with no definition at all. newFldObjArray calls the factory for each physical
 * field and then for the header fields, keeping an empty slot wherever no object results, so a
 * position in the array always identifies the same field.
 */
#include "records/fldfactory.h"

#include "records/ctassert.h"
#include "records/dateflds.h"
#include "records/filedef.h"
#include "records/flddef.h"
#include "records/idflds.h"
#include "records/numflds.h"
#include "records/textflds.h"
#include "runtime/trace.h"

namespace {

// Passes def on unchecked, so it may be null here. Several text-like codes share MemoFld, which
// means the class alone does not tell the type code. A new type code needs a case here, or its
// fields get no object.
std::unique_ptr<BaseFld> makeOfType(int32_t type, const FldDefObj* def, const FldBinding& bind) {
    switch (type) {
        case CLIENTID:
            return std::make_unique<ClientIdFld>(def, bind);
        case RELPTY:
            return std::make_unique<RelPtyFld>(def, bind);
        case CALREF:
            return std::make_unique<CalRefFld>(def, bind);
        case TKPR:
            return std::make_unique<TkprFld>(def, bind);
        case CATNO:
            return std::make_unique<CatFld>(def, bind);
        case TCODE:
            return std::make_unique<TcodeFld>(def, bind);
        case TASKCODE:
            return std::make_unique<TaskCodeFld>(def, bind);
        case SYSLU:
            return std::make_unique<SysLuFld>(def, bind);
        case USERID:
            return std::make_unique<UserFld>(def, bind);
        case AOPID:
            return std::make_unique<AopIdFld>(def, bind);
        case LOCATIONID:
            return std::make_unique<LocationFld>(def, bind);
        case MACROID:
            return std::make_unique<MacroIdFld>(def, bind);
        case MONEYVAL:
            return std::make_unique<MoneyFld>(def, bind);
        case TIMEVAL:
            return std::make_unique<TimeFld>(def, bind);
        case BOOLVAL:
            return std::make_unique<BoolFld>(def, bind);
        case ALPHATEXT:
            return std::make_unique<AlphaFld>(def, bind);
        case DATEVAL:
            return std::make_unique<DateFld>(def, bind);
        case DOUBLEVAL:
            return std::make_unique<DoubleFld>(def, bind);
        case PHONENO:
            return std::make_unique<PhoneFld>(def, bind);
        case EMAILADDR:
            return std::make_unique<EmailFld>(def, bind);
        case SHORTVAL:
            return std::make_unique<ShortFld>(def, bind);
        case LONGVAL:
            return std::make_unique<LongFld>(def, bind);
        case MEMOTEXT:
        case FILENAMETEXT:
        case PICTUREFILE:
        case URLTEXT:
        case CATLIST:
        case MEMOTEXT36:
        case MEMOTEXT37:
        case MEMOTEXT38:
            return std::make_unique<MemoFld>(def, bind);
        case TIMESPAN:
            return std::make_unique<TimeSpanFld>(def, bind);
        case CHARVAL:
            return std::make_unique<CharFld>(def, bind);
        case KDRACCT_OLD:
            return std::make_unique<KDRAccount_Old>(def, bind);
        case MEMODEFDESC:
            return std::make_unique<MemoDefDescFld>(def, bind);
        case VENDOR_OLD:
            return std::make_unique<VendorFld_Old>(def, bind);
        case EMAILTEMPLATE:
            return std::make_unique<EmailTemplateFld>(def, bind);
        case GLACCOUNT:
            return std::make_unique<GLAccountFld>(def, bind);
        case VENDORID:
            return std::make_unique<VendorFld>(def, bind);
        default:
            return nullptr;  // 30-33, negative and above 41
    }
}

}  // namespace

// The type argument decides the class; def->type is not consulted, so a caller giving both must
// keep them in step.
std::unique_ptr<BaseFld> BaseFld::newFldObj(int32_t type, const FldDefObj* def, const FldBinding& bind) {
    HV_TRACE("BaseFld::newFldObj");
    std::unique_ptr<BaseFld> fld = makeOfType(type, def, bind);
    // Without a definition the new object is explicitly set to its empty value. With one, it stays
    // as its constructor left it.
    if (fld && !def) fld->setEmpty();
    return fld;
}

std::unique_ptr<BaseFld> BaseFld::newFldObj(const FldDefObj* def, const FldBinding& bind) {
    // Must precede the call below, which reads def->type.
    if (!CT_CHECK(def, "_pFldDef")) return nullptr;
    return newFldObj(def->type, def, bind);
}

// Physical field n lands at index n - 1 and header field i at count + i. With 10 fields and the
// extended header, the array has 14 slots, the header's at 10 to 13.
FldObjArray newFldObjArray(const FileDefObj& def, const FldBinding& bind) {
    HV_TRACE("newFldObjArray");
    FldObjArray fields;
    const int32_t count = def.fieldCount();
    fields.reserve(size_t(count) + (def.extHdrSw ? 4 : 0));
    for (int32_t n = 1; n <= count; ++n) {
        // getFldPhy counts from 1, unlike the array. A null definition takes the same path as a
        // type without a class.
        const FldDefObj* fldDef = def.getFldPhy(n);
        std::unique_ptr<BaseFld> fld = fldDef ? BaseFld::newFldObj(fldDef, bind) : nullptr;
        CT_CHECK(fld, "fldObjArray[fld-1] != NULL");
        // Pushed even when null; skipping it would move each later field one place down and break
        // access by number.
        fields.push_back(std::move(fld));
    }
    if (def.extHdrSw) {
        for (int i = 0; i < 4; ++i) {
            const FldDefObj* hdr = def.headerFld(i);
            std::unique_ptr<BaseFld> fld;
            // A missing header definition leaves an empty slot without a consistency check, unlike
            // the physical fields above.
            if (hdr) fld = BaseFld::newFldObj(hdr, bind);
            fields.push_back(std::move(fld));
        }
    }
    return fields;
}
