/*
 * Turns the flag strings of stored access groups into per-module arrays of booleans that say what
 * the current user may do. The first question put to Manager or AccessSys runs InitAccessArray,
 * which looks up the user, fills the arrays from manager status and then merges in the flags of
 * the user's groups. The kModules table drives this, tying each module to its flag field and to
 * the special positions in its array. The results stay in static members until reset, so code
 * reading the arrays directly must have run InitAccessArray first.
 */
#include "settings/hvaccess.h"

#include <algorithm>
#include <span>

#include "dialogs/hvmsgbox.h"
#include "engine/errors.h"
#include "files/hvfileutil.h"
#include "records/basefld.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/hvargs.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

// Each flag field is one longer than the module's width in kModules, such as 21 for 20 flags;
// change the two together.
const FldRow kAccessFields[] = {
    {.name = "ACCESS_ID", .desc = "", .type = ALPHATEXT, .length = 9},
    {.name = "ACCESS_NAME", .desc = "", .type = ALPHATEXT, .length = 31},
    {.name = "SM_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 21},
    {.name = "W9_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 251},
    {.name = "KQ_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 201},
    {.name = "GL_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 71},
    {.name = "TR_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 71},
    {.name = "AP_ACCESS_FLAGS", .desc = "", .type = ALPHATEXT, .length = 71},
};

const IdxRow kAccessIndexes[] = {
    {.name = nullptr, .segs = {{"ACCESS_ID"}}},
};

// Per module: its flag field, the flags a record holds, how many of them the
// rights read, where its backup right is (restore is the next one) and the
// entry a manager does not get from being a manager.
struct ModuleRow {
    const char* field;
    int width;
    // Characters from this position up to the width are stored in the record but never reach the
    // rights.
    int readCount;
    int backup;
    int managerOff;
};

// Indexed by AccessModule, so the rows must keep the enum's order: AP comes before TR here, unlike
// in the field table. Every position must also lie inside the module's array, because buildRights
// indexes the spans unchecked.
const ModuleRow kModules[ACCESS_MODULES] = {
    {"SM_ACCESS_FLAGS", 20, 19, 12, 18},    {"W9_ACCESS_FLAGS", 250, 171, 39, 170},
    {"KQ_ACCESS_FLAGS", 200, 110, 48, 108}, {"GL_ACCESS_FLAGS", 70, 50, 14, 49},
    {"AP_ACCESS_FLAGS", 70, 51, 12, 50},    {"TR_ACCESS_FLAGS", 70, 50, 14, 49},
};

std::span<bool> rightsOf(int module) {
    switch (module) {
        case ACCESS_SM:
            return AccessRights::sysRights;
        case ACCESS_W9:
            return AccessRights::w9Rights;
        case ACCESS_KQ:
            return AccessRights::kqRights;
        case ACCESS_GL:
            return AccessRights::glRights;
        case ACCESS_AP:
            return AccessRights::apRights;
        default:
            return AccessRights::trRights;
    }
}

// A text too short to reach the position counts as not granted, and only a capital Y grants.
bool granted(const std::string& flags, int position) {
    return position >= 0 && size_t(position) < flags.size() && flags[size_t(position)] == 'Y';
}

const char* const kManagerGroup = "MANAGER";

}  // namespace

// ---- definition

AccessFileDefObj::AccessFileDefObj() { fileDesc = "Access"; }

void AccessFileDefObj::addFieldsIndexes() {
    HV_TRACE("AccessFileDefObj::addFieldsIndexes");
    addFieldTable(*this, kAccessFields);
    addIndexTable(*this, kAccessIndexes);
}

AccessFileDefObj& accessFileDef() {
    static AccessFileDefObj def;
    return def;
}

// ---- record

void AccessRecObj::initializeRecord() {
    // The zero fill has to come first, since it would wipe the 'N' strings written below.
    std::fill(buffer(), buffer() + allocLen(), uint8_t(0));
    CtRecObj::initializeRecord();
    for (const ModuleRow& row : kModules)
        fldPtr(row.field)->cvtFromStr(std::string(size_t(row.width), 'N').c_str());
}

std::string AccessRecObj::accessId() {
    static FldNoCache cache;
    const char* text = fldPtr(cachedFldPhyNo("ACCESS_ID", cache))->cvtToStr();
    return text ? text : "";
}

std::string AccessRecObj::getFlags(AccessModule module) {
    // One cache per module, because each module's flags sit in a different field.
    static FldNoCache caches[ACCESS_MODULES];
    if (module < 0 || module >= ACCESS_MODULES) return "";
    const char* text = fldPtr(cachedFldPhyNo(kModules[module].field, caches[module]))->cvtToStr();
    return text ? text : "";
}

void AccessRecObj::setFlags(AccessModule module, const std::string& flags) {
    static FldNoCache caches[ACCESS_MODULES];
    if (module < 0 || module >= ACCESS_MODULES) return;
    fldPtr(cachedFldPhyNo(kModules[module].field, caches[module]))->cvtFromStr(flags.c_str());
}

// ---- open file

AccessFileObj::AccessFileObj(uint32_t flags) {
    HV_TRACE("AccessFileObj::AccessFileObj");
    def_ = &accessFileDef();
    // A quiet open asks whether the groups can be read; it makes no empty file.
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !hvFileExists("hvaccess.dat")) {
        setLastError(engine::kFileNotFound);
        return;
    }
    openFile("hvaccess", flags | CT_OPEN_SYSCFG);
    if (!isOpen()) return;
    record_ = std::make_unique<AccessRecObj>(*def_);
    rec_ = record_.get();
}

AccessFileObj::~AccessFileObj() {
    // The base class's pointer is cleared before the record it refers to is freed, so it never
    // dangles while the base destructor runs.
    rec_ = nullptr;
    record_.reset();
}

bool AccessFileObj::searchAccess(const std::string& accessId) {
    // The caller's index is put back afterwards, whether or not the group was found.
    const int previous = setIndex(1);
    bko.reset();
    bko + accessId;
    const bool found = searchRecord(0);
    setIndex(previous);
    return found;
}

// ---- rights

void AccessRights::reset() {
    for (int m = 0; m < ACCESS_MODULES; ++m) {
        std::span<bool> rights = rightsOf(m);
        std::fill(rights.begin(), rights.end(), false);
    }
    managerSw = false;
    // Clearing this makes the next question build the rights afresh.
    initSw = false;
}

bool AccessRights::Manager() {
    if (!initSw) InitAccessArray();
    return managerSw;
}

bool AccessRights::AccessSys(int index) {
    if (!initSw) InitAccessArray();
    // The bound is the 19 rights that are read, not the 20 elements of the array, so index 19
    // gives false.
    if (index < 0 || index >= kModules[ACCESS_SM].readCount) return false;
    return sysRights[size_t(index)];
}

bool AccessRights::AnySystemRights(int16_t systemId) {
    switch (systemId) {
        case 0:
            // A manager passes here at 6 already; right 18 is the one that manager status leaves
            // out.
            for (int i = 6; i <= 18; ++i)
                if (AccessSys(i)) return true;
            return false;
        case 1:
        case 10:
        case 13:
            return AccessSys(0);
        case 2:
            return AccessSys(1);
        case 4:
            return AccessSys(3);
        case 5:
            return AccessSys(4);
        case 6:
            return AccessSys(5);
        default:
            return false;
    }
}

bool AccessRights::ChkIsManager(UserRecObj* userRec) {
    if (!HV_CHECK_ARG(userRec)) return false;
    for (int n = 1; n <= 5; ++n)
        if (userRec->getAccess(n) == kManagerGroup) return true;
    return false;
}

bool AccessRights::BackupRestore(AccessRecObj* accessRec, bool backup) {
    if (!accessRec) return false;
    for (int m = 0; m < ACCESS_MODULES; ++m) {
        // Restore sits right after backup: for SM that is position 12 for backup and 13 for
        // restore.
        const int position = kModules[m].backup + (backup ? 0 : 1);
        if (granted(accessRec->getFlags(AccessModule(m)), position)) return true;
    }
    return false;
}

namespace {

// Builds the arrays from the user's record and groups; the open-error code of
// the access file when it could not be read (the manager rights then stand).
int buildRights(const std::string& userId) {
    UserFileObj users(0, nullptr);
    UserRecObj* user = users.userRec();
    // An unknown user gets a freshly initialized record, so the group slots read below are not
    // left from another one.
    if (user && !users.searchUser(userId)) user->initializeRecord();

    AccessRights::managerSw = user && AccessRights::ChkIsManager(user);
    for (int m = 0; m < ACCESS_MODULES; ++m) {
        std::span<bool> rights = rightsOf(m);
        // Every element is overwritten, so nothing from an earlier build survives; this also
        // leaves a manager's rights in place if the access file fails to open below.
        std::fill(rights.begin(), rights.end(), AccessRights::managerSw);
        if (AccessRights::managerSw) rights[size_t(kModules[m].managerOff)] = false;
    }

    AccessFileObj groups(CT_OPEN_TOLERANT_FLAG);
    AccessRecObj* group = groups.accessRec();
    if (groups.lastError() != 0 || !group) return groups.lastError();
    if (!user) return 0;

    // A manager starts with both rights, so the groups are not asked about them.
    bool backup = AccessRights::managerSw;
    bool restore = AccessRights::managerSw;
    for (int n = 1; n <= 5; ++n) {
        // A slot whose group is not found is skipped; otherwise the search has made that group's
        // record the one that `group` reads.
        if (!groups.searchAccess(user->getAccess(n))) continue;
        if (!backup && AccessRights::BackupRestore(group, true)) backup = true;
        if (!restore && AccessRights::BackupRestore(group, false)) restore = true;
        // The union of the groups: a right once granted stays.
        for (int m = 0; m < ACCESS_MODULES; ++m) {
            const std::string flags = group->getFlags(AccessModule(m));
            std::span<bool> rights = rightsOf(m);
            // Managers go through this merge too, so a group flag can still grant the entry
            // withheld above, such as SM right 18.
            for (int p = 0; p < kModules[m].readCount; ++p)
                if (!rights[size_t(p)]) rights[size_t(p)] = granted(flags, p);
        }
    }
    // A backup or restore right held in one module holds in all six.
    for (int m = 0; m < ACCESS_MODULES; ++m) {
        std::span<bool> rights = rightsOf(m);
        // For example, a 'Y' at position 14 of one group's GL flags also sets SM 12, W9 39, KQ 48,
        // AP 12 and TR 14.
        if (backup) rights[size_t(kModules[m].backup)] = true;
        if (restore) rights[size_t(kModules[m].backup + 1)] = true;
    }
    return 0;
}

}  // namespace

void AccessRights::InitAccessArray() {
    HV_TRACE("AccessRights::InitAccessArray");
    // Without a real user (nobody logged in, or the suite's computer identity)
    // nothing is built, and the next question tries again.
    const std::string userId = gv->gvUserId;
    if (userId.empty() || userId == "COMPUTER") return;

    int openError = 0;
    {
        // Serialised with the creation of data files by the other programs.
        GlobalLockFile lock;
        lock.lockRecord();
        // Unlocks on every way out of the block, even by an exception. Being declared after the
        // lock, it is destroyed first, while the lock object still exists.
        struct Release {
            GlobalLockFile& lock;
            ~Release() { lock.unlockRecord(); }
        } release{lock};
        openError = buildRights(userId);
    }
    // Built once even when the groups could not be read: the message is not repeated.
    initSw = true;
    // Shown after the block has ended, so the lock is not held while the user reads the message.
    if (openError != 0)
        MsgBox(fmt("Error (%d) occurred while attempting to open the Access File.  Manager access only.",
                   openError),
               48);
}
