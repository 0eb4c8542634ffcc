/*
 * Maps folder paths to places outside "hvconfig" and gives a settings node its link to a parent
 * folder and its record handling. A read runs from scopeHolder through searchRec, which makes the
 * node's record current in the file object, to readRec, which takes the fields from that same
 * record buffer. A write goes through storeRecord, which makes the same search, then updates the
 * record found or adds a new one. searchRec, readRec and writeRec are virtual, so a folder passes
 * through the same read and write with its own versions. recNo_ carries the record number from one
 * call to the next.
 */
#include "settings/gupoexnode.h"

#include <strings.h>

#include <memory>

#include "engine/errors.h"
#include "engine/session.h"
#include "records/ctengine.h"
#include "records/ctfile.h"
#include "runtime/errtable.h"
#include "runtime/trace.h"
#include "settings/gupoexfolder.h"
#include "settings/hvconfig.h"

HV_IMPLEMENT_DYNAMIC(GupoExNode, HvObjLink)

// ---------------------------------------------------------------- addressing

const char* gupoRootKeyName(GupoRootKey root) {
    switch (root) {
        case GupoRootKey::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case GupoRootKey::CurrentUser:
            return "HKEY_CURRENT_USER";
        case GupoRootKey::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case GupoRootKey::Users:
            return "HKEY_USERS";
    }
    return "";
}

// The results are assigned only on success. "hkcu|Software|Mail" gives CurrentUser and
// "Software\Mail"; "HKCU" fails for want of a bar, "HKCU|" for its empty rest.
bool gupoRegistryKey(const std::string& folderPath, GupoRootKey* root, std::string* subKey) {
    if (::strcasecmp(folderPath.c_str(), "default") == 0) {
        *root = GupoRootKey::LocalMachine;
        *subKey = "Software\\HVI";
        return true;
    }
    const size_t bar = folderPath.find('|');
    // Without a bar, find gives npos and substr takes the whole path, so the test for a missing
    // bar can wait until after the lookup.
    const std::string first = folderPath.substr(0, bar);
    struct Name {
        const char* shortName;
        const char* longName;
        GupoRootKey root;
    };
    static const Name kRoots[] = {
        {"HKCR", "HKEY_CLASSES_ROOT", GupoRootKey::ClassesRoot},
        {"HKCU", "HKEY_CURRENT_USER", GupoRootKey::CurrentUser},
        {"HKLM", "HKEY_LOCAL_MACHINE", GupoRootKey::LocalMachine},
        {"HKU", "HKEY_USERS", GupoRootKey::Users},
    };
    const Name* named = nullptr;
    for (const Name& n : kRoots) {
        if (::strcasecmp(first.c_str(), n.shortName) == 0 || ::strcasecmp(first.c_str(), n.longName) == 0)
            named = &n;
    }
    if (!named || bar == std::string::npos) return false;
    std::string rest = folderPath.substr(bar + 1);
    if (rest.empty()) return false;
    for (char& c : rest)
        if (c == '|') c = '\\';
    *root = named->root;
    *subKey = std::move(rest);
    return true;
}

bool gupoIniSection(const std::string& folderPath, std::string* section) {
    if (folderPath.find('|') != std::string::npos) return false;
    *section = folderPath;
    return true;
}

// The place is built in a local and moved out last, so a refused path leaves the caller's
// structure as it was.
bool gupoOutsidePlace(int scope, const std::string& folderPath, GupoOutsidePlace* place) {
    GupoOutsidePlace p;
    if (scope == GUPO_SCOPE_INI || scope == GUPO_SCOPE_INI2) {
        if (!gupoIniSection(folderPath, &p.section)) return false;
    } else if (scope == GUPO_SCOPE_REGISTRY) {
        p.registry = true;
        if (!gupoRegistryKey(folderPath, &p.root, &p.subKey)) return false;
    } else {
        return false;
    }
    *place = std::move(p);
    return true;
}

// ---------------------------------------------------------------- node

GupoExNode::GupoExNode(const std::string& name, int typeCode) : name_(name), typeCode_(typeCode) {}

GupoExNode::~GupoExNode() {
    // Here, and not in the base, so that breaking the link to the parent
    // still reaches this class's hook.
    breakAllLinks();
    parent_ = nullptr;
}

// The IsKindOf test is what makes the static cast valid: a node is also linked to objects that are
// not nodes, such as the setting wrappers.
GupoExNode* GupoExNode::fromLink(HvObjLink* other) {
    if (!other || !other->IsKindOf(GupoExNode::GetThisClass())) return nullptr;
    return static_cast<GupoExNode*>(other);
}

// An empty name passes here; writeRec refuses an empty node name by a test of its own.
bool GupoExNode::storableName(const std::string& name) {
    return name.size() <= GUPO_MAX_NAME && (name.empty() || name.back() != ' ');
}

void GupoExNode::onPostBreakLink(HvObjLink* other, int byOther) {
    if (byOther) return;
    GupoExNode* node = fromLink(other);
    if (!node || node != parent_) return;
    // Both members are cleared before the delete: should the folder's teardown come back into this
    // hook, parent_ is already null and the call returns without deleting again.
    GupoExFolder* owned = ownsParent_ ? parent_ : nullptr;
    ownsParent_ = false;
    parent_ = nullptr;
    delete owned;
}

// For "Search|Index|First Time" the node is named "First Time" and the new folder gets
// "Search|Index", whose constructor builds "Search" in turn. Ownership passes to the node only
// once the folder has taken it; until then the folder is deleted here.
bool GupoExNode::createParent(int scope, const std::string& path) {
    HV_TRACE("GupoExNode::createParent");
    if (path.empty()) return false;
    const size_t bar = path.rfind('|');
    if (bar == std::string::npos) return false;
    if (parent_) return false;
    name_ = path.substr(bar + 1);
    auto* folder = new GupoExFolder(scope, path.substr(0, bar), 0);
    if (!folder->addChild(this)) {
        delete folder;
        return false;
    }
    ownsParent_ = true;
    return true;
}

bool GupoExNode::checkPath(GupoExRecObj* rec, int scope, const std::string& path,
                           const std::string& folderName, const std::string& name) const {
    // Tested before the null check, so above scope 6 the record may be null.
    if (scope > GUPO_SCOPE_LAST_RECORD) return true;
    if (!rec) return false;
    return rec->getScope() == scope && rec->getPath() == path && rec->getFolder() == folderName &&
           rec->getName() == name;
}

// Tries the remembered number first, then the index. A number that no longer fits is set to -1
// before the recursion, so the second call goes straight to the index and the recursion ends
// there. On success the record stays in the file's buffer for readRec or writeRec.
int GupoExNode::searchRec(GupoExFileObj* file) {
    HV_TRACE("GupoExNode::searchRec");
    if (!file || !parent_ || !parent_->isValid()) return 0;
    file->clearRecord();
    GupoExRecObj* rec = file->gupoRec();
    if (!rec) return 0;
    const int scope = parent_->scope();
    const std::string path = parent_->childPath();
    const std::string& folderName = parent_->name();
    if (recNo_ > 0) {
        // The number is a cache: trusted only while its record is still this
        // node's; another program may have deleted or reused it.
        if (file->readSeqNo(uint32_t(recNo_)) && checkPath(rec, scope, path, folderName, name_)) return 1;
        recNo_ = -1;
        return searchRec(file);
    }
    // The key holds scope, folder name and node name, but not the path: "Date" in "Mail|Index" and
    // "Date" in "News|Index" give the same key within one scope, and the loop steps on until PATH
    // fits.
    file->setIndex(1);
    file->changeSet(0);
    file->bko.reset();
    file->bko + int16_t(scope) + folderName + name_;
    // Records of the same key in folders of the same name elsewhere in the
    // tree differ in PATH.
    bool found = false;
    while (file->stepSet(CT_NEXT)) {
        if (rec->getPath() == path) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    recNo_ = int32_t(file->getCurrSeqNo());
    // The loop compared PATH alone; here all four fields must be equal before the record counts as
    // the node's.
    return checkPath(rec, scope, path, folderName, name_) ? 1 : 0;
}

// A node without a number or name takes it from the record; one that has it demands the same. The
// type code is replaced by the record's, which is why HvGupoExWrap::setFolder tests it again after
// addChild.
bool GupoExNode::readRec(GupoExRecObj* rec) {
    if (!rec) return false;
    const int32_t seqNo = int32_t(rec->sequenceNo());
    if (recNo_ <= 0)
        recNo_ = seqNo;
    else if (recNo_ != seqNo)
        return false;
    const int16_t valType = rec->getValType();
    if (valType < -1 || valType > GUPO_SHORT) return false;
    typeCode_ = valType;
    const std::string stored = rec->getName();
    if (name_.empty())
        name_ = stored;
    else if (stored != name_)
        return false;
    return true;
}

// For a value in folder "Search|Index", FOLDER becomes "Index" and PATH "Search|Index", the same
// texts searchRec looks for, so the two must change together. Without a parent, SCOPE, FOLDER and
// PATH are left as they are in the record.
bool GupoExNode::writeRec(GupoExRecObj* rec) {
    if (!rec || name_.empty()) return false;
    // A name the field would cut or trim could never be found again, and each
    // write would add another record: refused.
    if (!storableName(name_)) return false;
    if (parent_ && !storableName(parent_->name())) return false;
    rec->setName(name_);
    rec->setOffline(false);
    if (parent_) {
        rec->setScope(int16_t(parent_->scope()));
        rec->setFolder(parent_->name());
        rec->setPath(parent_->childPath());
    }
    return true;
}

// A folder answers for itself even when it has a parent; if it is invalid the result is null, with
// no fallback to the parent.
GupoExFolder* GupoExNode::scopeHolder() {
    GupoExFolder* holder = dynamic_cast<GupoExFolder*>(this);
    if (!holder) holder = parent_;
    return holder && holder->isValid() ? holder : nullptr;
}

bool GupoExNode::read(GupoExFileObj* file) {
    HV_TRACE("GupoExNode::read");
    GupoExFolder* holder = scopeHolder();
    if (!holder || !gupoScopeInFile(holder->scope())) return false;
    // Declared outside the branch so that a file opened here lives until readRec has used its
    // record buffer.
    std::unique_ptr<GupoExFileObj> own;
    if (!file) {
        own = std::make_unique<GupoExFileObj>(0);
        file = own.get();
    }
    if (!searchRec(file)) return false;
    return readRec(file->gupoRec());
}

// Begins no transaction of its own; a caller that wants one passes an open file, as
// HvGupoExWrap::writeInternal does.
bool GupoExNode::write(GupoExFileObj* file) {
    HV_TRACE("GupoExNode::write");
    GupoExFolder* holder = scopeHolder();
    if (!holder || !gupoScopeInFile(holder->scope())) return false;
    std::unique_ptr<GupoExFileObj> own;
    if (!file) {
        own = std::make_unique<GupoExFileObj>(0);
        file = own.get();
    }
    return storeRecord(*file);
}

bool GupoExNode::storeRecord(GupoExFileObj& file) {
    HV_TRACE("GupoExNode::storeRecord");
    GupoExRecObj* rec = file.gupoRec();
    if (!rec) return false;
    if (searchRec(&file)) {
        // The lock is held from before the fields are changed until after the update, and is
        // released on failure too.
        if (!file.lockRecord(0)) return false;
        if (!writeRec(rec)) {
            file.unlockRecord();
            return false;
        }
        const bool rewritten = file.updateRecord();
        file.unlockRecord();
        if (!rewritten) return false;
    } else {
        // While stepping, searchRec may have left another folder's record in the buffer, so it is
        // initialized before the node's fields go in.
        rec->initializeRecord();
        if (!writeRec(rec)) return false;
        engine::Session* session = ctSession();
        // Cleared so that lastError below speaks of this add and not of an earlier call. Without a
        // session the answer counts as kOk and nothing is reported here.
        if (session) session->clearErrors();
        if (!file.addRecordPF()) {
            // A write that failed on the disk was reported by the file; an add
            // the engine refused is reported here.
            const int answer = session ? session->lastError().answer : engine::kOk;
            if (answer == engine::kDuplicateKey || answer == engine::kTransactionRefused)
                file.reportError(hverr::FILE_ADD, 0, "Duplicate Key");
            return false;
        }
    }
    // After an update searchRec has already set the number; after an add it comes from the file's
    // current record.
    if (recNo_ <= 0) recNo_ = int32_t(file.getCurrSeqNo());
    return true;
}

GupoExFolder* GupoExNode::getRoot() {
    // The call is virtual and reaches the folder's override, which carries on from there.
    if (parent_ && parent_->isValid()) return parent_->getRoot();
    return nullptr;
}
