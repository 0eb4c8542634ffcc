// The billing module's globals: one definition object per billing data file,
// shared by every file and record object of that file, and the few other
// billing globals made at the same time (the pair of sync audit definitions,
// the general-ledger account map's layout and the file manager). The registry
// makes them in one fixed order before the billing work starts, each without
// fields (a definition builds its fields and indexes on first use and keeps
// them), and destroys them in the reverse order. A definition that its file
// class still keeps itself has its row here and is reached through its
// accessor. Each row also says how the file is opened through its class,
// where it has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CtFileObj;
class FileDefObj;

// One made global: the object, its definition view (null for a global that
// is not a definition) and how it is destroyed.
struct WBGlobal {
    void* object = nullptr;
    FileDefObj* def = nullptr;
    void (*destroy)(void*) = nullptr;  // null: not destroyed here
};

struct WBGlobalRow {
    const char* name;       // the data file's base name, or what the global is
    const char* className;  // the class of the global
    // Makes the global; null for a definition its file class still keeps
    // itself, which is reached through `keptDef` when first asked for.
    WBGlobal (*make)();
    // Opens the file through its class with the open flags and no client
    // file; null for a definition without a file class.
    CtFileObj* (*open)(uint32_t flags) = nullptr;
    FileDefObj* (*keptDef)() = nullptr;
};

// The rows in the order the globals are made.
enum class WBG : size_t {
    Log,
    Fund,
    FundVer,
    Ledger,
    LedgerAlloc,
    StmtDetail,
    StmtDetailAlloc,
    TkprRule,
    ClientRate,
    CostRate,
    ClientTrust,
    QBPymt,
    LedgerTrust,
    EmplProd,
    CatProd,
    CatOptProd,
    TcodeOptProd,
    TaskBudget,
    ClientCustom,
    StmtCode,
    StmtTrack,
    StmtTrackVer,
    BillFreq,
    StmtNote,
    Merchant,
    CCAuth,
    UpdStmtVer,
    UndoUpdStmtVer,
    WrtOffVer,
    RevWrtOffVer,
    WrtUpDnVer,
    FlatFeeVer,
    SplitFeeVer,
    TransfVer,
    EmailTempl,
    Custom,
    Client,
    Contact,
    Fee,
    Cost,
    Pymt,
    Split,
    FeeVer,
    CostVer,
    PymtVer,
    Note,
    Empl,
    Tcode,
    Category,
    Arch,
    TaskCode,
    Location,
    TextMacro,
    SecClnt,
    Billto,
    AuditDefs,
    SecureCache,
    GLAcctMap,
    FileManager,
    Count
};

// The billing rows, in the order of WBG.
std::span<const WBGlobalRow> wbGlobalRows();

// A set of globals made from rows, in row order, and destroyed in reverse.
class WBGlobals {
public:
    explicit WBGlobals(std::span<const WBGlobalRow> rows = wbGlobalRows());
    ~WBGlobals();
    WBGlobals(const WBGlobals&) = delete;
    WBGlobals& operator=(const WBGlobals&) = delete;

    size_t size() const { return made_.size(); }
    const WBGlobalRow& row(size_t i) const { return rows_[i]; }
    // The definition of a row (null for a global that is not one).
    FileDefObj* def(size_t i) const;
    // Whether the set made the row's global and ends it (not one its file keeps).
    bool owns(size_t i) const { return made_[i].destroy != nullptr; }
    template <class T>
    T& get(WBG id) const {
        return *static_cast<T*>(made_[size_t(id)].object);
    }
    // The row of a data file's base name (compared without case), or null.
    const WBGlobalRow* find(const std::string& name) const;

private:
    std::span<const WBGlobalRow> rows_;
    std::vector<WBGlobal> made_;
};

// The program's billing globals, made on the first call.
WBGlobals& wbGlobals();

// Opens a billing data file by its base name through its class (no client
// file); the caller owns it. Null for a name without a file class here.
std::unique_ptr<CtFileObj> openBillingFile(const std::string& name, uint32_t flags);

// The description of a client's default bill-to entry; the contact
// conversion writes it too.
inline constexpr const char* WB_DEFAULT_BILLTO_DESC = "Default Billing Address for this Matter";

// A row's global definition with its fields built once: the accessors of the
// billing definitions call it, so the first use builds the fields.
template <class T, WBG id>
T& wbDef() {
    static T& def = (wbGlobals().get<T>(id).staticFileInit(), wbGlobals().get<T>(id));
    return def;
}
