// The in-memory settings tree: named string, bool, int and byte-block values in
// folders, read from the hexadecimal text in which a record of the suite keeps
// the whole tree (a user's private preferences, for example).
//
// Two layers: nodes hold the data (a folder node owns its children and deletes
// them with itself), and folders are light handles that point at a folder node
// and carry a name, so that a path can be given as a chain of folders.
//
// The serialised form (the blob), all integers 32-bit little-endian, a string
// being its length with the zero byte, then the text and the zero byte:
//   folder      name, count, then per child its type code and its record
//   string (1)  name, value          bool (2)  name, 0 or 1
//   int (3)     name, value          bytes (4) name, size, size bytes
// A whole blob is the root folder's record, with no type code in front.
// The text form has two capital hexadecimal digits per byte, high half first.
//
// Reading trusts nothing in the blob: it never reads past the blob's end and
// takes no memory for a count or a size that the bytes left cannot hold.
// Reading, writing and deleting a tree walk it without recursion, so a deeply
// nested tree costs heap, not stack.
//
// Not thread-safe: a tree and its folders are used by one thread at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/hvobject.h"
#include "settings/gupotypes.h"

class MemIoObj;
class GuString;

// A blob that cannot be read on: a negative count or size, or a child of an
// unknown type (its record's length cannot be told).
class GupoBlobError : public HvException {
public:
    using HvException::HvException;
};

// The type codes of the blob: those of gupotypes.h and a binary value.
enum GupoNodeType : int32_t {
    GUPO_BINARY = 4,
};

class GupoDataNode : public HvObject {
    HV_DECLARE_DYNAMIC(GupoDataNode)
public:
    ~GupoDataNode() override = default;
    GupoDataNode(const GupoDataNode&) = delete;
    GupoDataNode& operator=(const GupoDataNode&) = delete;

    // "GupoDataNode: name=<name>\n".
    void Dump(std::ostream& out) const override;
    // The node's record, without its type code.
    virtual void writeMem(MemIoObj& mem);
    virtual int32_t nodeType() const = 0;

    const std::string& getName() const { return name_; }
    GupoDataNode* getNext() const { return next_; }
    GupoDataNode* getPrev() const { return prev_; }

protected:
    explicit GupoDataNode(std::string name);
    // Reads the name. Reading constructors throw HvFileException when the blob
    // ends early and GupoBlobError when it cannot be read on.
    explicit GupoDataNode(MemIoObj& mem);

private:
    friend class GupoFolderNode;

    std::string name_;
    GupoDataNode* next_ = nullptr;
    GupoDataNode* prev_ = nullptr;
};

class GupoFolderNode : public GupoDataNode {
    HV_DECLARE_DYNAMIC(GupoFolderNode)
public:
    explicit GupoFolderNode(std::string name);
    // Reads a folder record with everything below it. The parent is not
    // kept: only addFolder gives a folder node its parent.
    GupoFolderNode(GupoFolderNode* parent, MemIoObj& mem);
    // Deletes every child.
    ~GupoFolderNode() override;

    void writeMem(MemIoObj& mem) override;
    int32_t nodeType() const override { return GUPO_FOLDER; }

    // Puts the node at the end of the children; returns it.
    GupoDataNode* append(GupoDataNode* node);
    // Puts the node in front of the first child whose name is not smaller
    // (byte-wise, case counts), else at the end; returns it.
    GupoDataNode* add(GupoDataNode* node);
    // Makes this node the folder's parent, then add.
    GupoFolderNode* addFolder(GupoFolderNode* folder);
    // Takes a child out of the list without deleting it and returns it; a node
    // that is not a child of this folder is left alone and null returned.
    GupoDataNode* remove(GupoDataNode* node);
    int nodeCount() const;
    // Deletes the whole subtree below this node.
    void deleteContents();
    // The first string child of exactly this name. Without one: with a
    // default, a new string child of that value (inserted by add), else null.
    GuString* getGuString(std::string_view name, const char* defaultText);

    int32_t opened() const { return opened_; }
    void setOpened(int32_t opened) { opened_ = opened; }
    GupoFolderNode* getParent() const { return parent_; }
    GupoDataNode* getFirst() const { return first_; }
    GupoDataNode* getLast() const { return last_; }

protected:
    void common();

private:
    struct NameOnly {};
    GupoFolderNode(NameOnly, MemIoObj& mem);
    void readChildren(MemIoObj& mem);

    int32_t opened_ = 0;
    GupoFolderNode* parent_ = nullptr;
    GupoDataNode* first_ = nullptr;
    GupoDataNode* last_ = nullptr;
};

class GuString : public GupoDataNode {
    HV_DECLARE_DYNAMIC(GuString)
public:
    explicit GuString(std::string name, std::string value = {});
    explicit GuString(MemIoObj& mem);

    void writeMem(MemIoObj& mem) override;
    int32_t nodeType() const override { return GUPO_STRING; }

    const std::string& value() const { return value_; }
    void setValue(std::string value) { value_ = std::move(value); }

private:
    std::string value_;
};

class GuBool : public GupoDataNode {
    HV_DECLARE_DYNAMIC(GuBool)
public:
    explicit GuBool(std::string name);
    // Any stored value other than 0 reads as 1.
    explicit GuBool(MemIoObj& mem);

    // Writes 0 or 1, and keeps what it wrote.
    void writeMem(MemIoObj& mem) override;
    int32_t nodeType() const override { return GUPO_BOOL; }

    int32_t value() const { return value_; }
    void setValue(int32_t value) { value_ = value; }

private:
    int32_t value_ = 0;
};

class GuInt : public GupoDataNode {
    HV_DECLARE_DYNAMIC(GuInt)
public:
    explicit GuInt(std::string name);
    explicit GuInt(MemIoObj& mem);

    void writeMem(MemIoObj& mem) override;
    int32_t nodeType() const override { return GUPO_INT; }

    int32_t value() const { return value_; }
    void setValue(int32_t value) { value_ = value; }

private:
    int32_t value_ = 0;
};

class GuBinary : public GupoDataNode {
    HV_DECLARE_DYNAMIC(GuBinary)
public:
    explicit GuBinary(std::string name);
    explicit GuBinary(MemIoObj& mem);

    void writeMem(MemIoObj& mem) override;
    int32_t nodeType() const override { return GUPO_BINARY; }

    const uint8_t* data() const { return block_.data(); }
    int32_t size() const { return int32_t(block_.size()); }
    void setBlock(const void* data, int32_t size);

private:
    std::vector<uint8_t> block_;
};

// A handle on a folder node (its run-time class is named "GupoFolder"). A
// folder never owns its node. Folders joined by operator+ form a path chain,
// whose objects belong to whoever made them.
class Folder : public HvObject {
public:
    static const HvRuntimeClass* GetThisClass();
    const HvRuntimeClass* GetRuntimeClass() const override;

    Folder();
    explicit Folder(std::string name);
    ~Folder() override = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // "Folder: <name>\n".
    void Dump(std::ostream& out) const override;
    // A new folder of this one's name, bound to no node; null (after a
    // consistency report) for a folder without a node. The caller owns it.
    virtual Folder* clone();
    // Marks the node opened, whatever the flag.
    virtual void create(int flag);
    virtual int validate() { return 1; }

    // The node's name when there is a node, else the folder's own.
    std::string getName() const;
    // Appends the other folder at the end of this folder's chain and returns
    // this folder, so that a + b + c is the chain a, b, c. The appended
    // folder's previous is this folder. A folder already in the chain is not
    // appended again.
    Folder& operator+(Folder& other);

    // Follows the chain down from this folder's node, binding each chain
    // object to the folder node it matched (names compare exactly). The
    // result is a new folder bound to the last one, or null when one is
    // missing; createSubFolder with the create flag adds missing ones
    // instead. The caller owns the result.
    Folder* openSubFolder(Folder& chain);
    Folder* createSubFolder(int createFlag, Folder& chain);

    // Binds f to the first child folder node: 1, or 0 with f unchanged.
    int firstChild(Folder& f);
    // Binds f to the next child folder node after f's: 1, or 0. With the
    // delete flag f's node is first taken out of this folder and deleted.
    int nextChild(Folder& f, int deleteFlag);
    // The value of the string child of this name. With a default a missing
    // value is added to the tree with it; without one a missing value gives
    // empty text and 0.
    int get(std::string_view name, std::string& text, const char* defaultText);

    GupoFolderNode* getNode() const { return node_; }
    void setNode(GupoFolderNode* node) { node_ = node; }
    Folder* getNext() const { return next_; }
    Folder* getPrev() const { return prev_; }

private:
    Folder* next_ = nullptr;
    Folder* prev_ = nullptr;
    std::string name_;
    GupoFolderNode* node_ = nullptr;
};

// The folder of a tree's root node. Deleting it leaves the node alone.
class RootFolder : public Folder {
    HV_DECLARE_DYNAMIC(RootFolder)
public:
    explicit RootFolder(GupoFolderNode* root);

    // A tree from its text form; never null. The caller owns both the root
    // node (deleting it deletes the tree) and the returned folder, and
    // deletes the node first. Trailing white space is ignored, and an odd
    // last character. An empty or blank text gives the empty tree "ROOT";
    // so does a text that is not a blob: a character other than 0-9 and
    // A-F, a blob that ends early or holds a count or size beyond its end,
    // or a child of an unknown type (reported as a failed consistency check
    // first). For those *malformed is set, when given; it is cleared
    // otherwise.
    static RootFolder* createFromRegistryStr(std::string_view text, bool* malformed = nullptr);
};

// Converts the text form to bytes: the length is half the characters (an odd
// last character is passed over), and the caller owns the array. Nothing is
// filled for an empty text or when the array or the length is not given.
// False, with nothing filled, when a character converted is not one of 0-9
// and A-F, or the text is too long for a blob.
bool strToMem(std::string_view text, std::unique_ptr<uint8_t[]>* bytes, int32_t* length);
