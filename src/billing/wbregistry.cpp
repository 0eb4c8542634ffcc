/*
 * Holds the table of billing globals and the code that makes, finds and ends them. The helper
 * templates turn constructors and accessors into plain function pointers, which the rows carry.
 * wbGlobals() builds one set on its first call: the constructor runs the make functions in table
 * order and stores each result at its row's index, and the destructor goes through the same
 * entries backwards. def() answers from the stored entry or asks the row's accessor.
 * openBillingFile() finds a row by name and calls its open function, so it too can be the call
 * that makes the set.
 */
#include "billing/wbregistry.h"

#include <type_traits>

#include "billing/client.h"
#include "billing/clientfile.h"
#include "billing/archfile.h"
#include "billing/billto.h"
#include "billing/category.h"
#include "billing/codefiles.h"
#include "billing/contact.h"
#include "billing/custom.h"
#include "billing/cost.h"
#include "billing/emailtmpl.h"
#include "billing/fee.h"
#include "billing/funds.h"
#include "billing/glamap.h"
#include "billing/ledger.h"
#include "billing/merchant.h"
#include "billing/note.h"
#include "billing/payment.h"
#include "billing/productivity.h"
#include "billing/rates.h"
#include "billing/secclnt.h"
#include "billing/split.h"
#include "billing/stmtdetail.h"
#include "billing/stmtfiles.h"
#include "billing/tcode.h"
#include "billing/tkpr.h"
#include "billing/trustlink.h"
#include "billing/verif.h"
#include "billing/verifdefs.h"
#include "billing/wbfiledef.h"
#include "billing/wbfilemgr.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

namespace {

// A global made and owned here.
template <class T, class... A>
WBGlobal owned(A... args) {
    T* object = new T(args...);
    FileDefObj* def = nullptr;
    // The base view is taken while the type is still known. Once the object is a void*, a cast
    // straight to FileDefObj* would skip the address adjustment a base class may need. For a T
    // that is no definition, def stays null and the assignment is not even compiled.
    if constexpr (std::is_base_of_v<FileDefObj, T>) def = object;
    // The lambda captures nothing, so it converts to the plain function pointer in WBGlobal. It
    // casts back to the exact T that was stored, which is also the type get<T>() has to be asked
    // for.
    return {object, def, [](void* p) { delete static_cast<T*>(p); }};
}

// A definition whose file class still keeps it itself: reached through its
// accessor when first asked for, and left to the file to end. (Reaching it
// here any earlier would build the fields of some before the settings that
// name them have been read.)
template <auto Accessor>
FileDefObj* kept() {
    // The accessor is a template argument, not a captured value, so each instantiation is an
    // ordinary function that fits keptDef. Taking the address needs an accessor that returns a
    // reference to an object that lives on.
    return &Accessor();
}

// An owned global whose fileDesc is set right after construction. With the title as a template
// argument, titled<T, Title> takes no parameters and can stand in a row as its make function
// directly.
template <class T, const char* Title>
WBGlobal titled() {
    WBGlobal g = owned<T>();
    // The cast goes to T, the type that owned<T>() stored, and not to FileDefObj, which a void*
    // must not be turned into directly.
    static_cast<T*>(g.object)->fileDesc = Title;
    return g;
}

// Named arrays because a string literal cannot be a template argument, while the address of a
// namespace-scope array can.
constexpr char kWrtUpDnTitle[] = "Write-Up/Down Verification";
constexpr char kFlatFeeTitle[] = "Flat Fee Verification";
constexpr char kSplitFeeTitle[] = "Split Fee Verification";
constexpr char kTransfTitle[] = "Transfer Transactions Verification";

// Passes the flags last, after the arguments a row adds. The rows give their null pointer a type
// by a cast, so that A is deduced as that pointer type. The result is a raw pointer that the
// caller must take over.
template <class F, class... A>
CtFileObj* opened(uint32_t flags, A... args) {
    return new F(args..., flags);
}

// A row's position is its WBG value: "w9fund" is row 1, as WBG::Fund is 1. A row has either a make
// function or, in its place, a nullptr and a kept accessor at the end; members left out are null.
// A class may serve two rows told apart by a constructor argument, as ProdFileDefObj does with
// false for "w9emplpr" and true for "w9catpr". Moving a row changes when its global is made and
// destroyed, and needs the same move in WBG.
const WBGlobalRow kRows[] = {
    {"billing log", "LogFileDefObj", [] { return owned<LogFileDefObj>(); }},
    {"w9fund", "FundFileDefObj", nullptr,
     [](uint32_t f) { return opened<FundFileObj>(f, static_cast<CtFileObj*>(nullptr)); }, kept<fundFileDef>},
    {"w9fndver", "FundVerFileDefObj", nullptr,
     [](uint32_t f) { return opened<FundVerFileObj>(f, static_cast<CtFileObj*>(nullptr)); },
     kept<fundVerFileDef>},
    {"w9ledger", "LedgerFileDefObj", nullptr,
     [](uint32_t f) { return opened<LedgerFileObj>(f, static_cast<CtFileObj*>(nullptr)); },
     kept<ledgerFileDef>},
    {"w9ldgal", "LedgerAllocFileDefObj", nullptr,
     [](uint32_t f) { return opened<LedgerAllocFileObj>(f, static_cast<LedgerFileObj*>(nullptr)); },
     kept<ledgerAllocFileDef>},
    // Opened by name, the statement-detail and ledger trust-link files have no ledger file.
    {"w9stmtdt", "StmtDetailFileDefObj", nullptr,
     [](uint32_t f) { return opened<StmtDetailFileObj>(f, static_cast<LedgerFileObj*>(nullptr)); },
     kept<stmtDetailFileDef>},
    {"w9stdtal", "StmtDetailAllocFileDefObj", nullptr,
     [](uint32_t f) { return opened<StmtDetailAllocFileObj>(f, static_cast<LedgerFileObj*>(nullptr)); },
     kept<stmtDetailAllocFileDef>},
    {"w9emplra", "RATkRuleFileDefObj", [] { return owned<RATkRuleFileDefObj>(); },
     [](uint32_t f) { return opened<RATkRuleFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9clrate", "ClntRateFileDefObj", [] { return owned<ClntRateFileDefObj>(); },
     [](uint32_t f) { return opened<ClntRateFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9costrt", "CostRateFileDefObj", [] { return owned<CostRateFileDefObj>(); },
     [](uint32_t f) { return opened<CostRateFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9f9clnt", "ClientTrustFileDefObj", nullptr,
     [](uint32_t f) { return opened<ClientTrustFileObj>(f, static_cast<CtFileObj*>(nullptr)); },
     kept<clientTrustFileDef>},
    {"w9qbpymt", "QBPymtFileDefObj", nullptr, nullptr, kept<qbPymtFileDef>},
    {"w9f9ledg", "LedgerTrustFileDefObj", nullptr,
     [](uint32_t f) { return opened<LedgerTrustFileObj>(f, static_cast<LedgerFileObj*>(nullptr)); },
     kept<ledgerTrustFileDef>},
    {"w9emplpr", "ProdFileDefObj", [] { return owned<ProdFileDefObj>(false); }},
    {"w9catpr", "ProdFileDefObj", [] { return owned<ProdFileDefObj>(true); }},
    {"w9cprod", "OptProdFileDefObj", [] { return owned<OptProdFileDefObj>(true); }},
    {"w9tprod", "OptProdFileDefObj", [] { return owned<OptProdFileDefObj>(false); }},
    {"w9tbbudg", "TaskBudgetFileDefObj", [] { return owned<TaskBudgetFileDefObj>(); },
     [](uint32_t f) { return opened<TaskBudgetFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9clntct", "ClntCustFileDefObj", [] { return owned<ClntCustFileDefObj>(); },
     [](uint32_t f) { return opened<ClntCustFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9stcode", "StmtCodeFileDefObj", [] { return owned<StmtCodeFileDefObj>(); },
     [](uint32_t f) { return opened<StmtCodeFileObj>(f); }},
    {"w9strack", "StmtTrackFileDefObj", [] { return owned<StmtTrackFileDefObj>(); },
     [](uint32_t f) { return opened<StmtTrackFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9stracv", "StmtTrackVerFileDefObj", [] { return owned<StmtTrackVerFileDefObj>(); }},
    {"w9bfreq", "BillFreqFileDefObj", [] { return owned<BillFreqFileDefObj>(); },
     [](uint32_t f) { return opened<BillFreqFileObj>(f); }},
    {"w9stnote", "GlobalNoteFileDefObj", [] { return owned<GlobalNoteFileDefObj>(); }},
    {"w9mrchnt", "MerchantFileDefObj", [] { return owned<MerchantFileDefObj>(); },
     [](uint32_t f) { return opened<MerchantFileObj>(f); }},
    {"w9ccauth", "CCAuthFileDefObj", [] { return owned<CCAuthFileDefObj>(); },
     [](uint32_t f) { return opened<CCAuthFileObj>(f); }},
    {"w9uverif", "UpdStmtVerFileDefObj", [] { return owned<UpdStmtVerFileDefObj>(false); }},
    {"w9vverif", "UpdStmtVerFileDefObj", [] { return owned<UpdStmtVerFileDefObj>(true); }},
    {"w9overif", "WrtOffVerFileDefObj", [] { return owned<WrtOffVerFileDefObj>(false); }},
    {"w9rverif", "WrtOffVerFileDefObj", [] { return owned<WrtOffVerFileDefObj>(true); }},
    {"w9wverif", "WrtUpDnVerFileDefObj", titled<WrtUpDnVerFileDefObj, kWrtUpDnTitle>},
    {"w9averif", "FlatFeeVerFileDefObj", titled<FlatFeeVerFileDefObj, kFlatFeeTitle>},
    {"w9sverif", "SplitFeeVerFileDefObj", titled<SplitFeeVerFileDefObj, kSplitFeeTitle>},
    {"w9tverif", "TransfVerFileDefObj", titled<TransfVerFileDefObj, kTransfTitle>},
    {"w9etmplt", "EmailTemplFileDefObj", [] { return owned<EmailTemplFileDefObj>(); },
     [](uint32_t f) { return opened<EmailTemplFileObj>(f); }},
    {"w9custom.dat", "CustomFileDefObj", [] { return owned<CustomFileDefObj>(); }},
    {"w9client", "ClientFileDefObj", nullptr, [](uint32_t f) { return opened<ClientFileObj>(f); },
     kept<clientFileDef>},
    {"w9cntact", "ContactFileDefObj", nullptr, [](uint32_t f) { return opened<ContactFileObj>(f); },
     kept<contactFileDef>},
    {"w9fee", "FeeFileDefObj", [] { return owned<FeeFileDefObj>(); },
     [](uint32_t f) { return opened<FeeFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9cost", "CostFileDefObj", [] { return owned<CostFileDefObj>(); },
     [](uint32_t f) { return opened<CostFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9pymt", "PymtFileDefObj", [] { return owned<PymtFileDefObj>(); },
     [](uint32_t f) { return opened<PymtFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9split", "SplitFileDefObj", [] { return owned<SplitFileDefObj>(); },
     [](uint32_t f) { return opened<SplitFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9feever", "FeeVerFileDefObj", [] { return owned<FeeVerFileDefObj>(); },
     [](uint32_t f) { return opened<FeeVerFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9cstver", "CostVerFileDefObj", [] { return owned<CostVerFileDefObj>(); },
     [](uint32_t f) { return opened<CostVerFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9pytver", "PymtVerFileDefObj", [] { return owned<PymtVerFileDefObj>(); },
     [](uint32_t f) { return opened<PymtVerFileObj>(f, static_cast<CtFileObj*>(nullptr)); }},
    {"w9note", "NoteFileDefObj", [] { return owned<NoteFileDefObj>(); },
     [](uint32_t f) -> CtFileObj* { return new NoteFileObj(nullptr, f); }},
    {"w9empl", "EmplFileDefObj", [] { return owned<EmplFileDefObj>(); },
     [](uint32_t f) { return opened<EmplFileObj>(f); }},
    {"w9tcode", "TcodeFileDefObj", [] { return owned<TcodeFileDefObj>(); },
     [](uint32_t f) { return opened<TcodeFileObj>(f); }},
    {"w9cat", "CatFileDefObj", [] { return owned<CatFileDefObj>(); },
     [](uint32_t f) { return opened<CatFileObj>(f); }},
    {"w9arch", "ArchFileDefObj", [] { return owned<ArchFileDefObj>(); },
     [](uint32_t f) -> CtFileObj* { return new ArchFileObj(nullptr, f); }},
    {"w9tbcode", "TaskCodeFileDefObj", [] { return owned<TaskCodeFileDefObj>(); },
     [](uint32_t f) { return opened<TaskCodeFileObj>(f); }},
    {"w9loc", "LocationFileDefObj", [] { return owned<LocationFileDefObj>(); },
     [](uint32_t f) { return opened<LocationFileObj>(f); }},
    {"w9macro", "TextMacroFileDefObj", [] { return owned<TextMacroFileDefObj>(); },
     [](uint32_t f) { return opened<TextMacroFileObj>(f); }},
    {"w9seccas", "SecClntFileDefObj", [] { return owned<SecClntFileDefObj>(); },
     [](uint32_t f) -> CtFileObj* { return new SecClntFileObj(nullptr, f); }},
    {"w9billto", "BilltoFileDefObj", [] { return owned<BilltoFileDefObj>(); },
     [](uint32_t f) -> CtFileObj* { return new BilltoFileObj(nullptr, f); }},
    {"sync audit definitions", "AuditFileDefObj", [] { return owned<AuditDefPair>(); }},
    {"secure-client cache", "WBSecureClientCache", [] { return owned<WBSecureClientCache>(); }},
    {"w9glamap", "GLAcctMapFileDefObj", [] { return owned<GLAcctMapFileDefObj>(); }},
    {"billing file manager", "W9FileManager", [] { return owned<W9FileManager>(); }},
};
// Compares the counts only. Two swapped rows would still compile, and get<T>() would then cast an
// object to the wrong class, so the order itself has to be kept by hand.
static_assert(std::size(kRows) == size_t(WBG::Count), "one row per global, in the order of WBG");

}  // namespace

std::span<const WBGlobalRow> wbGlobalRows() { return kRows; }

// The span is stored, not the rows behind it, so a caller's own table must outlive the set.
WBGlobals::WBGlobals(std::span<const WBGlobalRow> rows) : rows_(rows) {
    HV_TRACE("WBGlobals::WBGlobals");
    made_.reserve(rows.size());
    // A row without a make function still gets an empty entry, which keeps made_ and rows_ in
    // step: rows 1 to 6 are kept definitions, yet "w9emplra" lands at index 7, its WBG value. For
    // such an empty entry get<T>() has no object to refer to; def() is the way to it. A make
    // function must not call wbGlobals(), whose static is still being initialised while this loop
    // runs for it.
    for (const WBGlobalRow& row : rows) made_.push_back(row.make ? row.make() : WBGlobal{});
}

// The index is not checked and must be below size().
FileDefObj* WBGlobals::def(size_t i) const {
    if (made_[i].def) return made_[i].def;
    // Reached for kept definitions and for made globals that are no definition. The first kind has
    // an accessor, which is called again on each request since its answer is not stored; the
    // second has none and gives null.
    return rows_[i].keptDef ? rows_[i].keptDef() : nullptr;
}

WBGlobals::~WBGlobals() {
    // Backwards, so a global may rely on those of earlier rows until it ends: the file manager,
    // made last, goes first, and the billing log goes last. Entries without a destroy function are
    // the kept definitions, which are passed over.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (it->destroy) it->destroy(it->object);
}

const WBGlobalRow* WBGlobals::find(const std::string& name) const {
    // Both sides are put in upper case, so "W9Fee" finds "w9fee", but the whole name has to match,
    // as with the ".dat" of "w9custom.dat". Rows that are no data file, such as "billing log", can
    // be found too. The pointer returned leads into the row table, not into the set.
    for (const WBGlobalRow& row : rows_)
        if (upperName(name) == upperName(row.name)) return &row;
    return nullptr;
}

WBGlobals& wbGlobals() {
    // A function-level static is made once even when several threads make the first call together,
    // and is destroyed at normal program exit, which runs the reverse teardown.
    static WBGlobals globals;
    return globals;
}

std::unique_ptr<CtFileObj> openBillingFile(const std::string& name, uint32_t flags) {
    HV_TRACE("openBillingFile");
    const WBGlobalRow* row = wbGlobals().find(name);
    // Two cases give null: an unknown name, and a row without an open function. "w9qbpymt" is of
    // the second kind, with a definition but nothing to open it through.
    if (!row || !row->open) return nullptr;
    // Takes ownership of the raw pointer at once. For "w9fee" the row builds a FeeFileObj from a
    // null client file and the flags, which pass through unchanged; the state of the new object is
    // not looked at here.
    return std::unique_ptr<CtFileObj>(row->open(flags));
}
