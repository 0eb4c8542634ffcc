/*
 * Keeps named settings as a tree in memory and converts it from hex text through a binary blob
 * into linked nodes, and from nodes back into a blob. createFromRegistryStr decodes the text and
 * hands the blob to the reading constructor of GupoFolderNode; writeMem writes the same layout
 * again. A folder node owns its children in a doubly linked list and deletes them with itself.
 * Folder objects are handles that point at nodes: chained with operator+, they spell a path that
 * createSubFolder walks one node per step. Reading, writing and deleting use work lists instead of
 * recursion, so deep nesting does not use up the call stack.
 */
#include "settings/settingstree.h"

#include <climits>
#include <new>
#include <ostream>
#include <utility>

#include "runtime/errhandler.h"
#include "runtime/memfile.h"
#include "runtime/trace.h"

HV_IMPLEMENT_DYNAMIC(GupoDataNode, HvObject)
HV_IMPLEMENT_DYNAMIC(GupoFolderNode, GupoDataNode)
HV_IMPLEMENT_DYNAMIC(GuString, GupoDataNode)
HV_IMPLEMENT_DYNAMIC(GuBool, GupoDataNode)
HV_IMPLEMENT_DYNAMIC(GuInt, GupoDataNode)
HV_IMPLEMENT_DYNAMIC(GuBinary, GupoDataNode)
HV_IMPLEMENT_DYNAMIC(RootFolder, Folder)

namespace {

// The settings tree reports its failed checks under its own source name.
bool gupoCheck(bool ok, const char* expression, int line) {
    // The condition is handed back so that a caller can report and branch in one expression.
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, "hvgupo", line);
    return ok;
}

// A macro, because __LINE__ has to be the line of the check and not that of the helper.
#define GUPO_CHECK(cond, text) gupoCheck(static_cast<bool>(cond), text, __LINE__)

// The smallest record a child can have after its type code: a name of one
// zero byte (4 + 1) and at least a 4-byte integer. A count of children that
// the bytes left cannot hold is refused before anything is built for it.
constexpr uint64_t kMinChildBytes = 4 + 4 + 1 + 4;

int32_t readCount(MemIoObj& mem) {
    int32_t count = 0;
    mem.read(count);
    // The sign is tested before the cast below, which would turn -1 into a huge count.
    if (count < 0) throw GupoBlobError("negative count of children");
    // A child takes at least 13 bytes, so a count of 10 needs 130 bytes left. The product is
    // formed in 64 bits, where the largest count cannot overflow it.
    if (uint64_t(count) * kMinChildBytes > mem.remaining())
        throw HvFileException(HvFileException::endOfFile, 0, {});
    return count;
}

// Null, a value node and a node whose type code is not that of a folder all give null, so callers
// can use the result as the test.
GupoFolderNode* asFolderNode(GupoDataNode* node) {
    return node && node->nodeType() == GUPO_FOLDER ? dynamic_cast<GupoFolderNode*>(node) : nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - 48;
    // 'A' is 65, so subtracting 55 gives 10, and 'F' gives 15. Lower-case digits are refused.
    if (c >= 'A' && c <= 'F') return c - 55;
    return -1;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// ---------------------------------------------------------------- GupoDataNode

GupoDataNode::GupoDataNode(std::string name) : name_(std::move(name)) {}

// The name comes first in every record, so a derived constructor finds its value right behind it.
// The type code has been read before by readChildren.
GupoDataNode::GupoDataNode(MemIoObj& mem) { mem.read(name_); }

void GupoDataNode::Dump(std::ostream& out) const { out << "GupoDataNode: name=" << name_ << "\n"; }

// Writes no type code: the parent folder puts that in front, so the root's record starts directly
// with its name.
void GupoDataNode::writeMem(MemIoObj& mem) { mem.write(std::string_view(name_)); }

// ---------------------------------------------------------------- GupoFolderNode

GupoFolderNode::GupoFolderNode(std::string name) : GupoDataNode(std::move(name)) { common(); }

// Stops after the name. The count and the children stay in the blob for the loop in readChildren,
// which is what avoids recursion.
GupoFolderNode::GupoFolderNode(NameOnly, MemIoObj& mem) : GupoDataNode(mem) { common(); }

GupoFolderNode::GupoFolderNode(GupoFolderNode* /*parent*/, MemIoObj& mem) : GupoDataNode(mem) {
    HV_TRACE("GupoFolderNode::GupoFolderNode");
    // The list pointers must be null before readChildren, since append and deleteContents both
    // rely on them.
    common();
    try {
        readChildren(mem);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        deleteContents();
        throw;
    }
}

GupoFolderNode::~GupoFolderNode() { deleteContents(); }

void GupoFolderNode::common() {
    opened_ = 0;
    parent_ = nullptr;
    first_ = nullptr;
    last_ = nullptr;
}

// Reads the children of this folder and of every folder below it, keeping the
// blob's order. A folder child goes into the tree before its own children are
// read, so whatever was built is deleted with this node when reading fails.
void GupoFolderNode::readChildren(MemIoObj& mem) {
    // A folder being filled and the number of its children still to be read; the innermost folder
    // is at the back.
    struct Level {
        GupoFolderNode* folder;
        int32_t left;
    };
    std::vector<Level> levels;
    levels.push_back({this, readCount(mem)});
    while (!levels.empty()) {
        if (levels.back().left == 0) {
            levels.pop_back();
            continue;
        }
        // Counted off before the child is read, because a folder child pushes its own level and is
        // then at the back. The folder pointer is copied out for the same reason.
        --levels.back().left;
        GupoFolderNode* folder = levels.back().folder;
        int32_t type = 0;
        mem.read(type);
        switch (type) {
            case GUPO_FOLDER: {
                auto* child = new GupoFolderNode(NameOnly{}, mem);
                // append keeps the blob's order, where add would place the child by name.
                folder->append(child);
                levels.push_back({child, readCount(mem)});
                break;
            }
            case GUPO_STRING:
                folder->append(new GuString(mem));
                break;
            case GUPO_BOOL:
                folder->append(new GuBool(mem));
                break;
            case GUPO_INT:
                folder->append(new GuInt(mem));
                break;
            case GUPO_BINARY:
                folder->append(new GuBinary(mem));
                break;
            default:
                GUPO_CHECK(false, "0");
                // The length of an unknown record cannot be told, so it cannot be skipped and the
                // whole read is given up.
                throw GupoBlobError("unknown type code " + std::to_string(type));
        }
    }
}

// Writes without recursion: each level remembers the next child to write.
void GupoFolderNode::writeMem(MemIoObj& mem) {
    GupoDataNode::writeMem(mem);
    // The count goes before the children because readCount expects it there when the blob is read
    // back.
    mem.write(int32_t(nodeCount()));
    std::vector<GupoDataNode*> pending{first_};
    while (!pending.empty()) {
        GupoDataNode* child = pending.back();
        if (!child) {
            pending.pop_back();
            continue;
        }
        // Advanced before the child is written: pushing the child's own list below changes what is
        // at the back. A null entry marks a finished level.
        pending.back() = child->next_;
        mem.write(child->nodeType());
        if (GupoFolderNode* folder = asFolderNode(child)) {
            // The qualified call writes the name alone; a virtual call would write the whole
            // subtree here and recurse.
            folder->GupoDataNode::writeMem(mem);
            mem.write(int32_t(folder->nodeCount()));
            pending.push_back(folder->first_);
        } else {
            child->writeMem(mem);
        }
    }
}

// Links the node at the end, and from then on this folder deletes it. Null is passed through
// unchanged.
GupoDataNode* GupoFolderNode::append(GupoDataNode* node) {
    if (!node) return node;
    node->prev_ = last_;
    node->next_ = nullptr;
    if (last_)
        last_->next_ = node;
    else
        first_ = node;
    last_ = node;
    return node;
}

// Inserts before the first sibling whose name is not smaller, comparing case-sensitively. A node
// with a name already present goes in front of the old one. The list is not sorted first: adding B
// to C, A gives B, C, A.
GupoDataNode* GupoFolderNode::add(GupoDataNode* node) {
    if (!node) return node;
    GupoDataNode* at = first_;
    while (at && at->name_ < node->name_) at = at->next_;
    if (!at) return append(node);
    node->next_ = at;
    node->prev_ = at->prev_;
    if (at->prev_)
        at->prev_->next_ = node;
    else
        first_ = node;
    at->prev_ = node;
    return node;
}

GupoFolderNode* GupoFolderNode::addFolder(GupoFolderNode* folder) {
    if (!folder) return folder;
    folder->parent_ = this;
    add(folder);
    return folder;
}

// Unlinks without deleting, so the caller owns the node afterwards. The list is searched first, so
// a node of another folder gives null and keeps its links.
GupoDataNode* GupoFolderNode::remove(GupoDataNode* node) {
    GupoDataNode* at = first_;
    while (at && at != node) at = at->next_;
    if (!at) return nullptr;
    if (node->prev_)
        node->prev_->next_ = node->next_;
    else
        first_ = node->next_;
    if (node->next_)
        node->next_->prev_ = node->prev_;
    else
        last_ = node->prev_;
    // The cleared links mean getNext leads nowhere after a removal; a caller walking the list must
    // take the next node beforehand.
    node->next_ = nullptr;
    node->prev_ = nullptr;
    return node;
}

// Walks the list at each call, as no count is stored.
int GupoFolderNode::nodeCount() const {
    int count = 0;
    for (const GupoDataNode* at = first_; at; at = at->next_) ++count;
    return count;
}

// Deletes without recursion: the children of a folder about to be deleted
// join the work list first, so its own destructor finds it empty.
void GupoFolderNode::deleteContents() {
    GupoDataNode* pending = first_;
    first_ = nullptr;
    last_ = nullptr;
    while (pending) {
        GupoDataNode* node = pending;
        pending = node->next_;
        if (auto* folder = dynamic_cast<GupoFolderNode*>(node); folder && folder->first_) {
            // Splices the children in front of the remaining work: with folder F holding a and b,
            // followed by c, the list becomes a, b, c and F is deleted empty.
            folder->last_->next_ = pending;
            pending = folder->first_;
            folder->first_ = nullptr;
            folder->last_ = nullptr;
        }
        delete node;
    }
}

// With a default text, a missing string is created and added to the tree, so it is also written by
// a later writeMem. Without one, null is returned and nothing changes. The folder owns the
// returned node.
GuString* GupoFolderNode::getGuString(std::string_view name, const char* defaultText) {
    // Searches to the end instead of stopping at a greater name, since a folder read from a blob
    // need not be sorted.
    for (GupoDataNode* at = first_; at; at = at->next_) {
        if (at->nodeType() == GUPO_STRING && at->name_ == name) {
            if (auto* string = dynamic_cast<GuString*>(at)) return string;
        }
    }
    if (!defaultText) return nullptr;
    auto* string = new GuString(std::string(name), defaultText);
    add(string);
    return string;
}

// ---------------------------------------------------------------- values

GuString::GuString(std::string name, std::string value)
    : GupoDataNode(std::move(name)), value_(std::move(value)) {}

GuString::GuString(MemIoObj& mem) : GupoDataNode(mem) { mem.read(value_); }

void GuString::writeMem(MemIoObj& mem) {
    GupoDataNode::writeMem(mem);
    mem.write(std::string_view(value_));
}

GuBool::GuBool(std::string name) : GupoDataNode(std::move(name)) {}

GuBool::GuBool(MemIoObj& mem) : GupoDataNode(mem) {
    int32_t value = 0;
    mem.read(value);
    // Any value other than 0 in the blob counts as true and is held as 1.
    value_ = value != 0 ? 1 : 0;
}

void GuBool::writeMem(MemIoObj& mem) {
    GupoDataNode::writeMem(mem);
    // Normalises the node itself as well as the output, so the blob holds only 0 or 1.
    if (value_ != 0) value_ = 1;
    mem.write(value_);
}

GuInt::GuInt(std::string name) : GupoDataNode(std::move(name)) {}

GuInt::GuInt(MemIoObj& mem) : GupoDataNode(mem) { mem.read(value_); }

void GuInt::writeMem(MemIoObj& mem) {
    GupoDataNode::writeMem(mem);
    mem.write(value_);
}

GuBinary::GuBinary(std::string name) : GupoDataNode(std::move(name)) {}

GuBinary::GuBinary(MemIoObj& mem) : GupoDataNode(mem) {
    int32_t size = 0;
    mem.read(size);
    if (size < 0) throw GupoBlobError("negative block size");
    // Checked before the resize, so a damaged size cannot make it allocate more than the blob has
    // left.
    if (uint64_t(size) > mem.remaining()) throw HvFileException(HvFileException::endOfFile, 0, {});
    block_.resize(size_t(size));
    if (size > 0 && mem.Read(block_.data(), block_.size()) != block_.size())
        throw HvFileException(HvFileException::endOfFile, 0, {});
}

void GuBinary::writeMem(MemIoObj& mem) {
    GupoDataNode::writeMem(mem);
    mem.write(size());
    if (!block_.empty()) mem.Write(block_.data(), block_.size());
}

// Copies the bytes; null data or a size of 0 or less empties the block.
void GuBinary::setBlock(const void* data, int32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size <= 0)
        block_.clear();
    else
        block_.assign(bytes, bytes + size);
}

// ---------------------------------------------------------------- Folder

const HvRuntimeClass* Folder::GetThisClass() {
    // Written out by hand because the class is registered under a name that differs from its C++
    // name.
    static const HvRuntimeClass record{"GupoFolder", HV_NOT_SERIAL, nullptr, HvObject::GetThisClass()};
    return &record;
}

const HvRuntimeClass* Folder::GetRuntimeClass() const { return Folder::GetThisClass(); }

Folder::Folder() = default;

Folder::Folder(std::string name) : name_(std::move(name)) {}

void Folder::Dump(std::ostream& out) const { out << "Folder: " << name_ << "\n"; }

// Copies only the name. The new handle has no node until the caller sets one, as createSubFolder
// does.
Folder* Folder::clone() {
    HV_TRACE("Folder::clone");
    if (!GUPO_CHECK(node_, "pFolderNode")) return nullptr;
    return new Folder(getName());
}

void Folder::create(int /*flag*/) {
    if (node_) node_->setOpened(1);
}

// Once a handle has a node, the node's name takes the place of its own.
std::string Folder::getName() const { return node_ ? node_->getName() : name_; }

// Adds the other handle at the end of the chain and returns the head, so a + b + c links a, b, c
// in that order. The objects themselves are linked, not copies, so they must live as long as the
// chain is used.
Folder& Folder::operator+(Folder& other) {
    Folder* last = this;
    for (;;) {
        // A handle already in the chain is not linked twice, which would close it into a loop.
        if (last == &other) return *this;
        if (!last->next_) break;
        last = last->next_;
    }
    last->next_ = &other;
    other.prev_ = this;
    return *this;
}

Folder* Folder::openSubFolder(Folder& chain) { return createSubFolder(0, chain); }

// Walks the chain as a path below this folder. Each step's handle is set to its node, and the
// result is a new handle to the last one, which the caller owns. With a createFlag of 0 a missing
// step gives null, and the steps matched before it keep their nodes.
Folder* Folder::createSubFolder(int createFlag, Folder& chain) {
    HV_TRACE("Folder::createSubFolder");
    if (!GUPO_CHECK(node_, "pFolderNode")) return nullptr;
    // One step per chain object, each from the node the one before matched.
    GupoFolderNode* parent = node_;
    for (Folder* step = &chain;; step = step->next_) {
        const std::string name = step->getName();
        GupoFolderNode* match = nullptr;
        for (GupoDataNode* at = parent->getFirst(); at && !match; at = at->getNext()) {
            // A value with the same name is passed over, since asFolderNode gives null for it and
            // the search goes on.
            if (at->getName() == name) match = asFolderNode(at);
        }
        if (!match) {
            if (!createFlag) return nullptr;
            match = new GupoFolderNode(name);
            step->node_ = match;
            // Inserts the new folder by name; the parent node owns it from here.
            parent->addFolder(match);
        } else {
            step->node_ = match;
        }
        step->create(createFlag);
        if (!step->next_) {
            Folder* result = step->clone();
            if (result) result->node_ = step->node_;
            return result;
        }
        parent = match;
    }
}

// Starts a walk over the subfolders, continued with nextChild; values are skipped. When it returns
// 0, the handle is left as it was.
int Folder::firstChild(Folder& f) {
    if (!node_) return 0;
    for (GupoDataNode* at = node_->getFirst(); at; at = at->getNext()) {
        if (GupoFolderNode* folder = asFolderNode(at)) {
            f.node_ = folder;
            return 1;
        }
    }
    return 0;
}

int Folder::nextChild(Folder& f, int deleteFlag) {
    if (!f.node_) return 0;
    // Taken before the removal, which clears the node's links and then frees it.
    GupoDataNode* at = f.node_->getNext();
    if (deleteFlag && node_) {
        // Only a node that is really a child here is deleted, together with everything below it.
        if (GupoDataNode* gone = node_->remove(f.node_)) delete gone;
        // Cleared so that the handle does not point at freed memory when no further folder
        // follows.
        f.node_ = nullptr;
    }
    for (; at; at = at->getNext()) {
        if (GupoFolderNode* folder = asFolderNode(at)) {
            f.node_ = folder;
            return 1;
        }
    }
    return 0;
}

// Returns 1 when the text was found or came from the default, otherwise 0 with the text emptied.
// Through getGuString, a default for a missing name also adds that string to the tree.
int Folder::get(std::string_view name, std::string& text, const char* defaultText) {
    GuString* value = node_ ? node_->getGuString(name, defaultText) : nullptr;
    if (value) {
        text = value->value();
        return 1;
    }
    // Reached with a default only when the handle has no node; the default is given but stored
    // nowhere.
    if (defaultText) {
        text = defaultText;
        return 1;
    }
    text.clear();
    return 0;
}

// ---------------------------------------------------------------- RootFolder

RootFolder::RootFolder(GupoFolderNode* root) { setNode(root); }

RootFolder* RootFolder::createFromRegistryStr(std::string_view text, bool* malformed) {
    HV_TRACE("RootFolder::createFromRegistryStr");
    while (!text.empty() && isWhite(text.back())) text.remove_suffix(1);
    bool bad = false;
    GupoFolderNode* root = nullptr;
    if (!text.empty()) {
        try {
            std::unique_ptr<uint8_t[]> blob;
            int32_t length = 0;
            if (strToMem(text, &blob, &length)) {
                MemIoObj mem(static_cast<const void*>(blob.get()), size_t(length));
                root = new GupoFolderNode(nullptr, mem);
            } else {
                bad = true;
            }
        } catch (const HvException&) {
            // An exception thrown while the blob is read ends here; the constructor has already
            // deleted the part of the tree it had built.
            bad = true;
        } catch (const std::bad_alloc&) {
            // Out of memory reads as an empty text: the empty tree, not malformed.
        }
    }
    // After an empty text or a failed read the caller still gets a usable, empty tree, and only
    // the malformed flag tells the two apart.
    if (!root) root = new GupoFolderNode("ROOT");
    if (malformed) *malformed = bad;
    return new RootFolder(root);
}

// ---------------------------------------------------------------- text form

bool strToMem(std::string_view text, std::unique_ptr<uint8_t[]>* bytes, int32_t* length) {
    // Returns true without touching the outputs, so a caller must initialise them beforehand.
    if (text.empty() || !bytes || !length) return true;
    const size_t count = text.size() / 2;
    if (count > size_t(INT32_MAX)) return false;
    // Decoded into a separate buffer and handed over at the end, so a bad digit leaves the outputs
    // unchanged.
    auto out = std::make_unique<uint8_t[]>(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The high digit comes first: "4F" gives 4 * 16 + 15 = 79.
        out[i] = uint8_t(high * 16 + low);
    }
    *bytes = std::move(out);
    *length = int32_t(count);
    return true;
}
