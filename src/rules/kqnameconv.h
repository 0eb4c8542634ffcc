// Merging a practice-management file's stored definition with the program's.
// Users add fields and indexes of their own to these files, lengthen fields,
// and older versions kept some built-in fields under other names. Before such
// a file is converted, NameConvField and NameConvIndex build one definition
// that keeps the user's fields, lengths and indexes and takes every built-in
// field and index from the program, and they remember which old names had to
// change so that the record copy and the later passes follow them. Every
// decision goes to the conversion log.
//
// A field or index is the program's when its locked bit (field attribute 0x2,
// index attribute 0x2) is set; otherwise it is the user's.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/filedef.h"

class ConvLog;

// A definition the rules build and edit: fields renamed in place, a default
// (display) order of their own. Copies of stored and program definitions are
// made into one of these.
class KQEditDef : public FileDefObj {
public:
    using FileDefObj::operator=;
    // Renames a field, with every index segment over it; false when the old
    // name is missing or the new one is taken.
    bool renameFld(const std::string& oldName, const std::string& newName);
    void setDefaultOrder(std::vector<std::string> names) {
        defFldOrder = std::move(names);
        rebuildNumberTables();
    }
};

// A conversion-log line of this merge, in the log's plain or error form.
void kqConvLine(ConvLog* log, const std::string& text, bool error = false);

// The name the log gives a field type code.
std::string kqFldTypeName(int32_t type);

// A lookup-virtual field: virtual, but not computed by an expression.
bool kqIsLookupVirtual(const FldDefObj& fld);

class NameConvBase {
public:
    NameConvBase() = default;
    NameConvBase(const NameConvBase&) = delete;
    NameConvBase& operator=(const NameConvBase&) = delete;
    virtual ~NameConvBase() = default;

    // The name followed by "_" and n + 1.
    virtual std::string getNextName(const std::string& name, int n) const;
    virtual void renameField(const std::string& oldName, const std::string& newName, void* def,
                             int attempt) = 0;
    virtual void buildTransMap(FileDefObj& oldDef, const FileDefObj& newDef) = 0;

    // False when nothing is renamed; otherwise whether name (any case) is, and to what.
    bool transName(const std::string& name, std::string& newName) const;
    const std::unordered_map<std::string, std::string>& transMap() const { return transMap_; }

    // Off (the default): the merge takes the program's definition unchanged.
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

protected:
    // Upper-case name -> the field or index that holds it.
    std::unordered_map<std::string, void*> nameReg_;
    std::unordered_map<std::string, std::string> transMap_;  // upper-case old name -> new name
    bool enabled_ = false;
};

class NameConvField : public NameConvBase {
public:
    void renameField(const std::string& oldName, const std::string& newName, void* def, int attempt) override;
    void buildTransMap(FileDefObj& oldDef, const FileDefObj& newDef) override;

    // A rename that an older layout calls for; the first entry of an old name counts.
    void addToOldNameConvMap(const std::string& oldName, const std::string& newName);

    // Builds merged (empty on entry) from the stored definition oldDef and the
    // program's newDef. The fields of oldDef that were renamed get their new
    // name as copy-to name, so the record copy follows them.
    void convertFields(FileDefObj* oldDef, const FileDefObj* newDef, KQEditDef* merged, ConvLog* log);

    // Whether a user's field may become the program's field of its name
    // without losing anything of its values.
    static bool canOldFieldBeLocked(const FldDefObj& oldFld, const FldDefObj& progFld);

private:
    std::vector<std::pair<std::string, std::string>> oldNameConv_;  // in the order added
};

class NameConvIndex : public NameConvBase {
public:
    void renameField(const std::string& oldName, const std::string& newName, void* def, int attempt) override;
    void buildTransMap(FileDefObj& oldDef, const FileDefObj& newDef) override;

    // Adds to merged (which holds the merged fields already) the program's
    // indexes and the user's, the user's segments following the field renames
    // of fields.
    void convertIndexes(const FileDefObj* oldDef, const FileDefObj* newDef, KQEditDef* merged, ConvLog* log,
                        const NameConvField* fields);
};
