// A settings folder: the node of the settings tree that holds subfolders and
// typed values. It owns its children and keeps, in its own record of
// "hvconfig", a list of them (one "type|record|name" token a line) from which
// they are built again by name. Settings code builds a folder for a path such
// as "SMTP|OutgoingSettings" with a scope and flags, attaches its setting
// wrappers to the children, and lets the folder read everything as it is
// built and write everything back, in one transaction, as it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/gupoexnode.h"

// What a folder does by itself (its flags).
enum GupoFolderFlags : int {
    GUPO_READ = 1,             // read the folder when it is built
    GUPO_READ_CHILDREN = 2,    // with 1: its listed children too, and each child added later at once
    GUPO_READ_DEEP = 4,        // with 1 and 2: subfolders read their children, down the tree
    GUPO_WRITE = 8,            // write the folder back when it ends
    GUPO_WRITE_CHILDREN = 16,  // with 8: every child too
    GUPO_WRITE_DEEP = 32,      // with 8 and 16: subfolders write their children, down the tree
};

class GupoExFolder : public GupoExNode {
public:
    // How many folders deep below its root a folder's children are still read.
    // The suite's settings lie a few levels deep; a deeper chain can only come
    // from a damaged "hvconfig", and it is cut here, reported through the error
    // log, rather than read on until the stack runs out.
    static constexpr int kMaxReadDepth = 64;

    // A child folder built from a parent's child list: scope 3 until it has a
    // valid parent, no flags; added to the parent when one is given.
    GupoExFolder(GupoExFolder* parent, const std::string& name, int32_t recNo);
    // The folder settings code builds: a path of several parts builds its
    // parent folders (same scope, no flags), which the folder owns; a path of
    // one part, or one whose parents cannot be built, makes a root folder named
    // by the whole path. With GUPO_READ it reads itself (and by the flags its
    // children) before it returns.
    GupoExFolder(int scope, const std::string& path, int flags);
    // With GUPO_WRITE, and unless writeBack was called, writes back; then
    // deletes its children, and the parents it built.
    ~GupoExFolder() override;

    void onPostBreakLink(HvObjLink* other, int byOther) override;
    int searchRec(GupoExFileObj* file) override;
    bool readRec(GupoExRecObj* rec) override;
    bool writeRec(GupoExRecObj* rec) override;
    GupoExFolder* getRoot() override;

    // The full path: the parent path, "|" and the name ("Search|Index Date").
    std::string childPath() const;
    // "type|record|name" ("%d|%ld|%s"); "-1|-1|" for a type outside -1 to 6,
    // a record number not above 0 or an empty name.
    static std::string getChildToken(int typeCode, int32_t recNo, const std::string& name);

    // The child of that name; with create, one built from the child list when
    // none is attached (a folder, or a value of the listed type).
    GupoExNode* findChild(const std::string& name, bool create);
    GupoExNode* getChild(const std::string& name) { return findChild(name, true); }
    // Attaches a node that has no parent yet; with GUPO_READ and
    // GUPO_READ_CHILDREN set it is read at once (its result aside).
    bool addChild(GupoExNode* node);
    // Finds or builds the child and reads it (a subfolder with its own
    // children when recursive); a child that cannot be read is deleted: null.
    GupoExNode* readChild(GupoExFileObj* file, const std::string& name, bool recursive);
    // Writes the child (a subfolder with its own children when recursive) and
    // lists its token.
    bool writeChild(GupoExFileObj* file, GupoExNode* child, bool recursive);
    // The folder's own record (scopes 0 to 6) and, when asked, its children:
    // those listed in the child list when reading, those attached when writing.
    bool readFolder(GupoExFileObj* file, bool readChildren, bool recursive);
    bool writeFolder(GupoExFileObj* file, bool writeChildren, bool recursive);
    // Writes the folder, and its children by GUPO_WRITE_CHILDREN and
    // GUPO_WRITE_DEEP, in one transaction: committed when the whole write
    // succeeded, undone when any part failed. The folder then no longer writes
    // back when it ends.
    bool writeBack();

    // Clears flags together with the ones that depend on them: 1 clears 1, 2
    // and 4; 8 clears 8, 16 and 32; 3, 5, 24 and 40 clear only the dependent
    // bit (2, 4, 16, 32); any other mask exactly its bits.
    void clearFlags(int mask);

    // A name, type code 0 and a scope from 0 to 9.
    bool isValid() const;
    bool isRoot() const;

    int scope() const { return scope_; }
    int flags() const { return flags_; }
    const std::string& parentPath() const { return parentPath_; }
    const std::string& childList() const { return childList_; }
    // The attached children, in the order they were added.
    std::vector<GupoExNode*> children() const;

private:
    void commonCtor();
    // A folder with a valid parent takes its scope and path.
    void takeParentScope();
    // Appends the token unless the list holds it already; true when added.
    bool addToken(const std::string& token);

    int scope_ = 3;
    std::string parentPath_;
    std::string childList_;
    int flags_ = 0;
    bool writtenBack_ = false;
    int depth_ = 0;  // folders above this one
    std::vector<GupoExNode*> order_;
};
