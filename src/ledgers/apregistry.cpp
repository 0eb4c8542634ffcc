// The payables files in one table: the conversion and the tests reach each
// file's definition and class through it.
#include <strings.h>

#include "ledgers/apbank.h"
#include "ledgers/apcost.h"
#include "ledgers/apinvoice.h"
#include "ledgers/aprecur.h"
#include "ledgers/apverif.h"
#include "ledgers/apvendor.h"

namespace {

template <class F>
std::unique_ptr<APFileObj> openPlain(uint32_t flags) {
    return std::make_unique<F>(flags);
}

// The null goes in the constructor's first place, where VendorFileObj::deleteRecord passes itself
// to open its invoices.
template <class F>
std::unique_ptr<APFileObj> openWithoutPrimary(uint32_t flags) {
    return std::make_unique<F>(nullptr, flags);
}

// The accessor is a template argument, so each instance is a plain function that fits the table's
// pointer, and no definition is built until that function is called.
template <class D, D& (*get)()>
APFileDefObj& defOf() {
    return get();
}

// Rows have to stand in the order of APF's values, because apFileRow uses the id as the index.
// VoidChk has a null opener, so code that opens files through the table must test for it first.
const APFileRow kRows[] = {
    {APF::Vendor, kVendorLayout, defOf<VendorFileDefObj, vendorFileDef>, openPlain<VendorFileObj>},
    {APF::MiscVendor, kMiscVendorLayout, defOf<MiscVendorFileDefObj, miscVendorFileDef>,
     openPlain<MiscVendorFileObj>},
    {APF::Invoice, kInvoiceLayout, defOf<InvoiceFileDefObj, invoiceFileDef>,
     openWithoutPrimary<InvoiceFileObj>},
    {APF::InvGL, kInvGLLayout, defOf<APInvGLFileDefObj, apInvGLFileDef>, openWithoutPrimary<APInvGLFileObj>},
    {APF::Bank, kBankLayout, defOf<APBankFileDefObj, apBankFileDef>, openPlain<APBankFileObj>},
    {APF::VoidChk, kVoidChkLayout, defOf<APVoidChkFileDefObj, apVoidChkFileDef>, nullptr},
    {APF::Recur, kRecurLayout, defOf<APRecurFileDefObj, apRecurFileDef>, openPlain<APRecurFileObj>},
    {APF::RecurGL, kRecurGLLayout, defOf<APRecurGLFileDefObj, apRecurGLFileDef>,
     openWithoutPrimary<APRecurGLFileObj>},
    {APF::Verif, kVerifLayout, defOf<APVerifFileDefObj, apVerifFileDef>, openPlain<APVerifFileObj>},
    {APF::Cost, kCostLayout, defOf<APCostFileDefObj, apCostFileDef>, openWithoutPrimary<APCostFileObj>},
};

// Catches a missing or extra row, but not two rows in swapped places.
static_assert(std::size(kRows) == size_t(APF::Count));

}  // namespace

std::span<const APFileRow> apFileRows() { return kRows; }

const APFileRow& apFileRow(APF id) { return kRows[size_t(id)]; }

// Case does not matter: "Q9VENDOR" finds the row of "q9vendor". An unknown name gives null.
const APFileRow* findAPFile(const std::string& baseName) {
    for (const APFileRow& row : kRows)
        if (::strcasecmp(row.layout.baseName, baseName.c_str()) == 0) return &row;
    return nullptr;
}
