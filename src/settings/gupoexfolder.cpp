/*
 * Implements the folder node of the settings tree, which owns its child nodes and keeps a text
 * list with one "type|record|name" line per stored child. Reading fetches the folder's record
 * first, then uses the list to build and read the children; writing goes the other way, so that
 * the list holds the children's record numbers before it is stored. Flags let the constructor read
 * the folder and the destructor write it back inside a transaction. Methods that take a file
 * accept null and open one for the length of the call when the scope is kept in "hvconfig".
 */
#include "settings/gupoexfolder.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "engine/errors.h"
#include "engine/session.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"
#include "settings/gupoexdata.h"
#include "settings/hvconfig.h"

namespace {

// Empty parts are kept: "a||b" gives three parts, and empty text gives one empty part, never none.
std::vector<std::string> splitAt(const std::string& text, char delim) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(delim, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// A child token's parts, when the line has exactly three.
bool tokenParts(const std::string& line, std::vector<std::string>* parts) {
    // "3|12|Width" has two bars and gives "3", "12" and "Width". A line with more or fewer is
    // refused and parts is left untouched.
    if (std::count(line.begin(), line.end(), '|') != 2) return false;
    *parts = splitAt(line, '|');
    return true;
}

const char kSourceFile[] = ".\\gupoexfolder";

// Recorded in the error log, never shown: the settings work goes on without the part named.
void reportSettingsProblem(int16_t location, const std::string& text) {
    // Set before the report is raised, because it names the source of this thread's next error.
    setErrorSourceFile(kSourceFile);
    errorHandlerBase(hverr::ASSERT, location, text.c_str(), false);
}

// The result owns the file and the caller's pointer only borrows it, so the caller must hold the
// result for as long as it uses the file. When a file was passed in, or the scope lies outside
// "hvconfig", nothing is opened and the pointer stays as it was.
std::unique_ptr<GupoExFileObj> openForCall(GupoExFileObj*& file, int scope) {
    std::unique_ptr<GupoExFileObj> own;
    if (!file && gupoScopeInFile(scope)) {
        own = std::make_unique<GupoExFileObj>(0);
        file = own.get();
    }
    return own;
}

}  // namespace

GupoExFolder::GupoExFolder(GupoExFolder* parent, const std::string& name, int32_t recNo)
    : GupoExNode(name, 0) {
    // The number is known before the parent may read the new child.
    recNo_ = recNo;
    // Called from the constructor body, where the node already counts as a GupoExFolder, so the
    // dynamic_cast in addChild recognises it and hands down the scope.
    if (parent) parent->addChild(this);
    commonCtor();
}

GupoExFolder::GupoExFolder(int scope, const std::string& path, int flags) : GupoExNode(std::string(), 0) {
    scope_ = scope;
    flags_ = flags;
    // Without a parent chain the whole path text serves as this folder's own name.
    if (!createParent(scope, path)) name_ = path;
    commonCtor();
}

void GupoExFolder::commonCtor() {
    HV_TRACE("GupoExFolder::commonCtor");
    // Must come before the read: the record search and the depth limit depend on the scope, path
    // and depth taken here.
    takeParentScope();
    if (flags_ & GUPO_READ)
        readFolder(nullptr, (flags_ & (GUPO_READ | GUPO_READ_CHILDREN)) == (GUPO_READ | GUPO_READ_CHILDREN),
                   (flags_ & (GUPO_READ | GUPO_READ_DEEP)) == (GUPO_READ | GUPO_READ_DEEP));
}

GupoExFolder::~GupoExFolder() {
    HV_TRACE("GupoExFolder::~GupoExFolder");
    // Writes while the children are still linked, since writeBack walks them. A folder already
    // written back, even without success, is not written again.
    if ((flags_ & GUPO_WRITE) && !writtenBack_) writeBack();
    // Breaking the links from this side deletes the children (onPostBreakLink);
    // the parent goes with the node.
    std::vector<HvObjLink*> linked;
    // The links are gathered first because breaking one changes the list being walked.
    HvPosition pos = 0;
    for (HvObjLink* p = getFirstPtr(pos); p; p = getNextPtr(pos))
        if (p != static_cast<HvObjLink*>(parent_)) linked.push_back(p);
    for (HvObjLink* p : linked) breakLink(p);
}

// Copies the values as they are now. Under a root "Search", a folder "View" gets the parent path
// "Search" and so the child path "Search|View".
void GupoExFolder::takeParentScope() {
    if (!parent_ || !parent_->isValid()) return;
    scope_ = parent_->scope_;
    parentPath_ = parent_->childPath();
    depth_ = parent_->depth_ + 1;
}

void GupoExFolder::onPostBreakLink(HvObjLink* other, int byOther) {
    order_.erase(std::remove(order_.begin(), order_.end(), other), order_.end());
    // When the other side broke the link, the node is only dropped from order_. It may be in the
    // middle of its own destruction, and deleting it here would delete it twice.
    if (byOther) return;
    GupoExNode* node = fromLink(other);
    if (!node) return;
    if (node != parent_) {
        delete node;
        return;
    }
    GupoExNode::onPostBreakLink(other, byOther);
}

// Children come in the order they were added, followed by linked nodes that order_ does not hold.
// The parent is left out because it is linked too. The result is a separate vector, so a caller
// may add or delete children while going through it.
std::vector<GupoExNode*> GupoExFolder::children() const {
    std::vector<GupoExNode*> out;
    for (GupoExNode* node : order_)
        if (node != parent_ && isLinked(node)) out.push_back(node);
    HvPosition pos = 0;
    for (HvObjLink* p = getFirstPtr(pos); p; p = getNextPtr(pos)) {
        GupoExNode* node = fromLink(p);
        if (node && node != parent_ && std::find(out.begin(), out.end(), node) == out.end())
            out.push_back(node);
    }
    return out;
}

bool GupoExFolder::isValid() const { return !name_.empty() && typeCode_ == 0 && scope_ >= 0 && scope_ <= 9; }

// An empty parent path is required as well, so a folder that once took its place from a parent
// does not pass for a root after losing it.
bool GupoExFolder::isRoot() const { return isValid() && !parent_ && parentPath_.empty(); }

GupoExFolder* GupoExFolder::getRoot() { return isRoot() ? this : GupoExNode::getRoot(); }

std::string GupoExFolder::childPath() const {
    return parentPath_.empty() ? name_ : parentPath_ + "|" + name_;
}

std::string GupoExFolder::getChildToken(int typeCode, int32_t recNo, const std::string& name) {
    // A child without a record number gets this placeholder; its type -1 matches no case in
    // findChild, so no node is ever built from it.
    if (typeCode < -1 || typeCode > GUPO_SHORT || recNo <= 0 || name.empty()) return "-1|-1|";
    return fmt("%d|%ld|%s", typeCode, long(recNo), name.c_str());
}

// The whole line is compared, so a child whose record number changed gets a second line beside its
// old one: "3|12|Width" and "3|40|Width" can both be listed.
bool GupoExFolder::addToken(const std::string& token) {
    // Exact comparison: names differing in case are different settings.
    for (const std::string& line : splitAt(childList_, '\n'))
        if (line == token) return false;
    if (!childList_.empty()) childList_ += '\n';
    childList_ += token;
    return true;
}

// A base flag alone takes its dependent flags with it, as they mean nothing without it: GUPO_READ
// clears reading altogether. A base flag combined with a dependent one clears only the dependent:
// GUPO_READ with GUPO_READ_DEEP ends deep reading but keeps GUPO_READ.
void GupoExFolder::clearFlags(int mask) {
    int bits = mask;
    switch (mask) {
        case GUPO_READ:
            bits = GUPO_READ | GUPO_READ_CHILDREN | GUPO_READ_DEEP;
            break;
        case GUPO_WRITE:
            bits = GUPO_WRITE | GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP;
            break;
        case GUPO_READ | GUPO_READ_CHILDREN:
            bits = GUPO_READ_CHILDREN;
            break;
        case GUPO_READ | GUPO_READ_DEEP:
            bits = GUPO_READ_DEEP;
            break;
        case GUPO_WRITE | GUPO_WRITE_CHILDREN:
            bits = GUPO_WRITE_CHILDREN;
            break;
        case GUPO_WRITE | GUPO_WRITE_DEEP:
            bits = GUPO_WRITE_DEEP;
            break;
        default:
            break;
    }
    flags_ &= ~bits;
}

int GupoExFolder::searchRec(GupoExFileObj* file) {
    HV_TRACE("GupoExFolder::searchRec");
    if (!isValid() || !file) return 0;
    file->clearRecord();
    if (!isRoot()) return GupoExNode::searchRec(file);
    GupoExRecObj* rec = file->gupoRec();
    if (!rec) return 0;
    // A root folder's record has FOLDER and PATH empty.
    auto isMine = [&] {
        return rec->getScope() == scope_ && rec->getPath().empty() && rec->getFolder().empty() &&
               rec->getName() == name_;
    };
    // The remembered number is the quick way, but the record there may now be another one. In that
    // case the number is dropped and the search runs again through the index; with recNo_ at -1
    // this cannot repeat.
    if (recNo_ > 0) {
        if (file->readSeqNo(uint32_t(recNo_)) && isMine()) return 1;
        recNo_ = -1;
        return searchRec(file);
    }
    file->setIndex(1);
    file->changeSet(0);
    file->bko.reset();
    file->bko + int16_t(scope_) + "" + name_;
    bool found = false;
    // The key holds the scope, an empty folder and the name, but not the path, so the set is
    // stepped through until a record with an empty path turns up.
    while (file->stepSet(CT_NEXT)) {
        if (rec->getPath().empty()) {
            found = true;
            break;
        }
    }
    if (!found) return 0;
    recNo_ = int32_t(file->getCurrSeqNo());
    return isMine() ? 1 : 0;
}

bool GupoExFolder::readRec(GupoExRecObj* rec) {
    if (!isValid() || !rec) return false;
    if (!GupoExNode::readRec(rec)) return false;
    return rec->getVal<std::string>(childList_);
}

bool GupoExFolder::writeRec(GupoExRecObj* rec) {
    if (!isValid() || !rec) return false;
    if (!GupoExNode::writeRec(rec)) return false;
    // A root has no parent to describe, so it stores its own scope and leaves folder and path
    // empty, which is the form searchRec looks for.
    if (isRoot()) {
        rec->setScope(int16_t(scope_));
        rec->setFolder("");
        rec->setPath("");
    }
    rec->setTextVal(childList_, GUPO_FOLDER);
    return true;
}

GupoExNode* GupoExFolder::findChild(const std::string& name, bool create) {
    HV_TRACE("GupoExFolder::findChild");
    if (name.empty()) return nullptr;
    // A child already in memory wins over the list, so one name does not get a second node.
    for (GupoExNode* child : children())
        if (child->name() == name) return child;
    if (!create) return nullptr;
    std::vector<std::string> parts;
    bool listed = false;
    for (const std::string& line : splitAt(childList_, '\n')) {
        std::vector<std::string> p = splitAt(line, '|');
        // The first line with this name decides the type and record number; later lines with the
        // same name are not looked at.
        if (p.size() >= 3 && p[2] == name) {
            parts = std::move(p);
            listed = true;
            break;
        }
    }
    if (!listed) return nullptr;
    const int type = std::atoi(parts[0].c_str());
    const int32_t recNo = int32_t(std::atol(parts[1].c_str()));
    GupoExNode* made = nullptr;
    switch (type) {
        case GUPO_FOLDER:
            made = new GupoExFolder(this, name, recNo);
            break;
        case GUPO_STRING:
            made = new GupoExData<std::string>(this, name, recNo);
            break;
        case GUPO_BOOL:
            made = new GupoExData<bool>(this, name, recNo);
            break;
        case GUPO_INT:
            made = new GupoExData<int32_t>(this, name, recNo);
            break;
        case GUPO_DWORD:
            made = new GupoExData<uint32_t>(this, name, recNo);
            break;
        case GUPO_CHAR:
            made = new GupoExData<char>(this, name, recNo);
            break;
        case GUPO_SHORT:
            made = new GupoExData<int16_t>(this, name, recNo);
            break;
        default:
            return nullptr;
    }
    // The constructors add the new node to this folder themselves. If addChild refused it, nobody
    // owns the node and it is deleted here.
    if (made->parent() != this) {
        delete made;
        return nullptr;
    }
    return made;
}

bool GupoExFolder::addChild(GupoExNode* node) {
    HV_TRACE("GupoExFolder::addChild");
    // A node that has a parent is refused, as is the folder itself, so each node has one owner. An
    // invalid folder takes no children.
    if (!node || node == this || !isValid() || node->parent_) return false;
    addLink(node);
    // Set before the scope is handed down and before the read, since both go through the parent
    // pointer.
    node->parent_ = this;
    order_.push_back(node);
    if (auto* sub = dynamic_cast<GupoExFolder*>(node)) sub->takeParentScope();
    if ((flags_ & (GUPO_READ | GUPO_READ_CHILDREN)) == (GUPO_READ | GUPO_READ_CHILDREN)) node->read(nullptr);
    return true;
}

GupoExNode* GupoExFolder::readChild(GupoExFileObj* file, const std::string& name, bool recursive) {
    HV_TRACE("GupoExFolder::readChild");
    if (scope_ == GUPO_SCOPE_NONE || name.empty() || !isValid()) return nullptr;
    std::unique_ptr<GupoExFileObj> own = openForCall(file, scope_);
    GupoExNode* child = findChild(name, true);
    if (!child) return nullptr;
    auto* sub = dynamic_cast<GupoExFolder*>(child);
    // For a subfolder, recursive decides whether its children are read at all; once they are, the
    // reading goes all the way down. Without it only the subfolder's own record is read.
    const bool read = sub ? sub->readFolder(file, recursive, true) : child->read(file);
    // Deletes the child even if it was in the tree before this call, so a pointer kept to it
    // elsewhere must not be used after a null result.
    if (!read) {
        delete child;
        return nullptr;
    }
    return child;
}

bool GupoExFolder::writeChild(GupoExFileObj* file, GupoExNode* child, bool recursive) {
    HV_TRACE("GupoExFolder::writeChild");
    if (scope_ == GUPO_SCOPE_NONE || !child || !isValid()) return false;
    std::unique_ptr<GupoExFileObj> own = openForCall(file, scope_);
    auto* sub = dynamic_cast<GupoExFolder*>(child);
    const bool written = sub ? sub->writeFolder(file, recursive, recursive) : child->write(file);
    // Added only after the write, because a new child has no record number before it.
    if (written && gupoScopeInFile(scope_))
        addToken(getChildToken(child->typeCode(), child->recordNo(), child->name()));
    return written;
}

// The two kinds of place treat a bad child differently: outside "hvconfig" the first child that
// cannot be read makes the result false, while inside it the child is left out and the folder
// still reads.
bool GupoExFolder::readFolder(GupoExFileObj* file, bool readChildren, bool recursive) {
    HV_TRACE("GupoExFolder::readFolder");
    if (!isValid()) return false;
    if (!gupoScopeInFile(scope_)) {
        // Outside "hvconfig" a folder has no record; only its values are kept.
        if (readChildren)
            for (GupoExNode* child : children())
                if (!readChild(file, child->name(), recursive)) return false;
        return true;
    }
    std::unique_ptr<GupoExFileObj> own = openForCall(file, scope_);
    if (!searchRec(file) || !readRec(file->gupoRec())) return false;
    // Depth grows by one with each folder, so this also ends the reading of records that lead back
    // to each other in a circle.
    if (readChildren && depth_ >= kMaxReadDepth && !childList_.empty()) {
        // The record is read and its child list kept, so a write back loses nothing.
        reportSettingsProblem(1, "The settings folder \"" + childPath() + "\" lies more than " +
                                     std::to_string(kMaxReadDepth) +
                                     " folders deep; the folders below it are not read.");
        return true;
    }
    if (readChildren) {
        // A child that cannot be read is left out; the folder still reads. Each
        // child is read once, however often its name is listed (a record
        // another program replaced is listed again under its new number):
        // reading it again at every level would cost the list's length to
        // the power of the depth. A line listed twice is a damaged tree.
        std::vector<std::string> tokens;
        std::set<std::string> names, lines;
        bool repeated = false;
        const std::string list = childList_;
        for (const std::string& line : splitAt(list, '\n')) {
            std::vector<std::string> parts;
            if (!tokenParts(line, &parts)) continue;
            // Only an identical line counts as damage, and it is reported once per read of the
            // folder, however many repeats there are.
            if (!lines.insert(line).second && !repeated) {
                reportSettingsProblem(1, "The settings folder \"" + childPath() + "\" lists \"" + parts[2] +
                                             "\" more than once; the settings tree is damaged, and the child "
                                             "is read once.");
                repeated = true;
            }
            // "3|12|Width" followed by "3|40|Width" passes the test above without a report but
            // stops here, so Width is read once.
            if (!names.insert(parts[2]).second) continue;
            if (GupoExNode* child = readChild(file, parts[2], recursive))
                tokens.push_back(getChildToken(child->typeCode(), child->recordNo(), child->name()));
        }
        // A child may have been found under another number than the one listed. Its new token is
        // added here, while unchanged ones are already in the list and are ignored.
        for (const std::string& token : tokens) addToken(token);
    }
    return true;
}

bool GupoExFolder::writeFolder(GupoExFileObj* file, bool writeChildren, bool recursive) {
    HV_TRACE("GupoExFolder::writeFolder");
    if (!isValid()) return false;
    std::unique_ptr<GupoExFileObj> own = openForCall(file, scope_);
    // Children first, so that the folder's record carries their tokens.
    if (writeChildren)
        for (GupoExNode* child : children()) {
            if (gupoScopeInFile(scope_) && !storableName(child->name())) {
                // The store would cut the name and never find the record again:
                // this child is left out and said so; its siblings are still written.
                reportSettingsProblem(2, "The setting \"" + child->name() + "\" of folder \"" +
                                             childPath() +
                                             "\" was not saved: a name is at most " + std::to_string(GUPO_MAX_NAME) +
                                             " characters and does not end in a blank.");
                continue;
            }
            // The first failed child ends the write with the folder's own record not yet stored;
            // writeBack then undoes what was written before it.
            if (!writeChild(file, child, recursive)) return false;
        }
    if (!gupoScopeInFile(scope_)) return true;
    return storeRecord(*file);
}

bool GupoExFolder::writeBack() {
    HV_TRACE("GupoExFolder::writeBack");
    // Set before anything can fail, so that the destructor does not try a failed write a second
    // time.
    writtenBack_ = true;
    if (!isValid()) return false;
    GupoExFileObj* file = nullptr;
    std::unique_ptr<GupoExFileObj> own = openForCall(file, scope_);
    // Inside a caller's transaction only this write can be undone: back to a
    // save point, leaving the caller's level to its owner.
    const bool nested = CtTransProc::nestDepth() > 0;
    // The nesting depth is taken before this call, so that the level opened here is not counted as
    // a caller's.
    const int32_t id = CtTransProc::begin(false);
    engine::Session* session = ctSession();
    int savePoint = 0;
    const bool saved =
        nested && session && session->inTransaction() && session->setSavePoint(&savePoint) == engine::kOk;
    // Whether what was written is kept.
    auto finish = [&](bool ok) {
        if (ok) return CtTransProc::commit(id, false);
        if (!nested) {
            CtTransProc::abort(id, false);
        } else {
            // The writes are undone back to the save point first; the level opened here is then
            // closed by a commit, which keeps the caller's transaction usable. The result is still
            // false.
            if (saved) session->restoreSavePoint(savePoint);
            if (!CtTransProc::commit(id, false)) CtTransProc::reportFailedCommit();
        }
        return false;
    };
    bool ok = false;
    try {
        ok = writeFolder(
            file, flags_ & GUPO_WRITE_CHILDREN,
            (flags_ & (GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP)) == (GUPO_WRITE_CHILDREN | GUPO_WRITE_DEEP));
    } catch (...) {
        // Closes the transaction level before the exception travels on; otherwise it would stay
        // open on this thread.
        finish(false);
        throw;
    }
    return finish(ok);
}
