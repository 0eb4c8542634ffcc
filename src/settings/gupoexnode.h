// The settings tree: folders (gupoexfolder.h) hold named children, which are
// folders again or typed values (gupoexdata.h). GupoExNode is what they share:
// the name, the holding folder and the number of the node's record in
// "hvconfig", how a node finds that record among the records of folders of
// the same name elsewhere in the tree, and how it reads and writes it.
//
// A folder's scope decides where its settings live:
//   -1      nowhere: every read and write fails;
//   0 to 6  records of "hvconfig";
//   7, 8    keys of "HVI.INI", section = the folder's path (a root folder);
//   9       registry values, the folder's path naming root key and sub-key.
// A value node uses its folder's scope. Only values are kept outside
// "hvconfig"; read and write here handle scopes 0 to 6 alone.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/objlink.h"

class GupoExFolder;
class GupoExFileObj;
class GupoExRecObj;

enum GupoScope : int {
    GUPO_SCOPE_NONE = -1,
    GUPO_SCOPE_LAST_RECORD = 6,  // 0 to 6: records of "hvconfig"
    GUPO_SCOPE_INI = 7,          // 7 and 8 alike
    GUPO_SCOPE_INI2 = 8,
    GUPO_SCOPE_REGISTRY = 9,
};

inline bool gupoScopeInFile(int scope) { return scope >= 0 && scope <= GUPO_SCOPE_LAST_RECORD; }

// The registry roots a folder path of scope 9 can name.
enum class GupoRootKey { ClassesRoot, CurrentUser, LocalMachine, Users };

// "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS".
const char* gupoRootKeyName(GupoRootKey root);

// Where a folder of scope 9 keeps its values: the path's first part names the
// root key ("HKCU" or "HKEY_CURRENT_USER" and so on, in any case), the rest,
// with every "|" turned into "\", is the sub-key; the path "default" (any
// case) is HKEY_LOCAL_MACHINE "Software\HVI". False for any other first part
// or an empty sub-key.
bool gupoRegistryKey(const std::string& folderPath, GupoRootKey* root, std::string* subKey);

// The section of "HVI.INI" of a folder of scope 7 or 8: its path, which must
// be a single part (a root folder). False for a path with "|".
bool gupoIniSection(const std::string& folderPath, std::string* section);

// Where a value of a folder of scope 7 to 9 is kept outside "hvconfig".
struct GupoOutsidePlace {
    bool registry = false;
    std::string section;                           // scopes 7 and 8: the section of "HVI.INI"
    GupoRootKey root = GupoRootKey::LocalMachine;  // scope 9
    std::string subKey;
};

// The place of the values of a folder of scope 7, 8 or 9 with that path;
// false for another scope or a path that addresses none.
bool gupoOutsidePlace(int scope, const std::string& folderPath, GupoOutsidePlace* place);

class GupoExNode : public HvObjLink {
    HV_DECLARE_DYNAMIC(GupoExNode)
public:
    GupoExNode(const std::string& name, int typeCode);
    ~GupoExNode() override;

    // Breaking the link to the parent from this side forgets the parent, and
    // deletes it when this node built it (createParent).
    void onPostBreakLink(HvObjLink* other, int byOther) override;

    // 1 when the node's record is the file's current record, else 0.
    virtual int searchRec(GupoExFileObj* file);
    // Take the node's part from a record, or put it into one.
    virtual bool readRec(GupoExRecObj* rec);
    virtual bool writeRec(GupoExRecObj* rec);
    // Read or write the node's record; without a file "hvconfig" is opened
    // for the call.
    virtual bool read(GupoExFileObj* file = nullptr);
    virtual bool write(GupoExFileObj* file = nullptr);
    // The root folder of the node's tree, or null.
    virtual GupoExFolder* getRoot();

    // Splits a path of parts joined by "|": the node takes the last part as
    // its name and a chain of new folders of the scope, which it owns, as its
    // parents. False for fewer than two parts, for a node that has a parent,
    // or when the new parent folder does not take the node.
    bool createParent(int scope, const std::string& path);
    // Whether a record is this node's: always for a scope above 6; otherwise
    // SCOPE, PATH, FOLDER and NAME equal the given ones exactly.
    bool checkPath(GupoExRecObj* rec, int scope, const std::string& path, const std::string& folderName,
                   const std::string& name) const;

    const std::string& name() const { return name_; }
    GupoExFolder* parent() const { return parent_; }
    int32_t recordNo() const { return recNo_; }
    int typeCode() const { return typeCode_; }
    bool ownsParent() const { return ownsParent_; }

    // Whether a FOLDER or NAME text is stored as it is: at most 31 characters,
    // not ending in a blank. A longer one would be stored cut and never found.
    static bool storableName(const std::string& name);
    // The settings node behind a linked object, or null.
    static GupoExNode* fromLink(HvObjLink* other);

protected:
    // The folder whose scope decides where the node lives: a folder itself,
    // a value its parent; null when that is not a valid folder, which
    // touches no file.
    GupoExFolder* scopeHolder();
    // Finds the record (searchRec) and rewrites it under its record lock, or
    // adds it when there is none; the node then knows its record number.
    bool storeRecord(GupoExFileObj& file);

    GupoExFolder* parent_ = nullptr;
    std::string name_;
    int32_t recNo_ = -1;
    int typeCode_ = 0;
    bool ownsParent_ = false;

    friend class GupoExFolder;
};
