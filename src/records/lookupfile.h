// Lookup-capable files. Many fields hold a code naming a record of another
// file (a timekeeper, a category, a transaction code, a system-lookup entry);
// such fields validate against, and lookup-virtual fields read through, the
// file the code belongs to. The definition owns one lookup file per kind of
// code and opens it on first use; the file prepares the entries when it opens
// and closes them with its last user; the record binds its fields to the
// entries and owns the evaluator of its computed fields. Lookup files are
// lookup-capable themselves, so lookups form a graph that may loop back; the
// closing walk guards against loops.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/fldlinks.h"
#include "runtime/hvhashlist.h"

class CtLookupFileObj;
class CtLookupRecObj;

// Open flag: the file is opened without lookup preparation and its records
// bind no lookup files (computed fields still get their evaluator).
inline constexpr uint32_t CT_OPEN_NO_LOOKUP = 0x20000;

// The evaluator a lookup-capable record owns for its computed fields. The
// expression language implements it; addFile makes the record's fields known
// to it under the given prefix (empty: the fields are named without one).
class CtRecEvaluator : public FldEvaluator {
public:
    virtual void addFile(const std::string& prefix, CtRecObj* record) = 0;
};

// Makes the evaluator a definition gives its records when its system has no
// facade of its own. The expression language installs it at start-up; until
// then records get none, and their computed fields stay empty.
using RecEvaluatorFactory = std::unique_ptr<CtRecEvaluator> (*)();
// Installs the factory (null: none) and returns the one installed before.
RecEvaluatorFactory setRecEvaluatorFactory(RecEvaluatorFactory factory);

class CtLookupFileDefObj : public FileDefObj, public FldLookupOwner {
public:
    // A map entry's slot: the open lookup file, or null while not opened.
    using Cell = LookupFileCell;
    // From a file object to its definition.
    using GraphMap = std::map<CtFileObj*, FileDefObj*>;

    explicit CtLookupFileDefObj(bool selfLookup = false);
    ~CtLookupFileDefObj() override;

    // The system's expression evaluator, or null when it has none. Here: the
    // installed factory's.
    virtual std::unique_ptr<CtRecEvaluator> createEzEval();
    // A newly opened lookup file for that kind of code (the map takes it), or
    // null when the system cannot open one.
    virtual CtLookupFileObj* openLUFile(int32_t type, int32_t lookupNo, void* extra) = 0;
    // Destroys every lookup file of the map unless a loop of lookups is still
    // in use outside this definition's own lookups.
    virtual void closeLUFiles();
    // Puts an empty entry under the key of every lookup field; opens nothing.
    // The error text must be given; the result is 0.
    virtual int openLUFiles(bool tolerant, std::string* errText);
    // Binds the fields of one record: evaluator of computed fields, lookup
    // entries of code fields (none with noLookup).
    virtual void setLookupPtrs(CtLookupRecObj& record, bool noLookup);

    // The lookup file of a kind of code, opened on first use; null when the
    // system cannot open it (a later request tries again).
    CtLookupFileObj* getNewLUFile(int32_t type, int32_t lookupNo, void* extra);
    FldLookupFile* getNewLUFile(int32_t type, int32_t lookupNo) override;

    // "%d" of the type; for system lookups (7) followed by "|%d" of the list
    // number, for every other type the list number is set to 0. No list
    // number given: the empty key.
    static std::string makeKey(int32_t type, int32_t* lookupNo);

    // Every lookup file reachable from this definition, depth first, each once.
    void buildLookupGraphMap(GraphMap* map);
    // How many files of the graph of this definition have the given definition.
    int searchLookupTree(const FileDefObj* def);
    // True when a loop of lookups through this definition has files open
    // outside this definition's own lookups.
    bool loopExternalRefs();

    // The entry of a key, or null when the map has none.
    Cell* cellOf(const std::string& key);
    int entryCount() const { return int(luFileMap.size()); }

    uint8_t selfLookupSw = 0;

private:
    std::map<std::string, std::unique_ptr<Cell>> luFileMap;
};

// The definitions whose lookup files are being closed at this moment.
extern HvHashList<CtLookupFileDefObj*, CtLookupFileDefObj*> gvClosingLUDefs;

// A file whose fields may look up other files, and which other files may look
// up: it answers the field layer's questions of an open lookup file.
class CtLookupFileObj : public CtFileObj, public FldLookupFile {
public:
    CtLookupFileObj() = default;
    ~CtLookupFileObj() override;

    void openFile(const std::string& name, uint32_t flags) override;

    // ---- what a field asks of its lookup file
    const FileDefObj* getLookupDef() const override { return fileDef(); }
    // The main-key search, the match of the record last read and its read
    // time are the file object's own.
    bool searchMain(const char* key) override { return CtFileObj::searchMain(key); }
    bool isMainKeyMatch(const char* key) override { return hasCurrent() && CtFileObj::isMainKeyMatch(key); }
    int64_t getLastReadTime() override { return CtFileObj::getLastReadTime(); }
    BaseFld* getRecFld(std::string_view name) override;

    // The base name the file was opened with.
    const std::string& openedName() const { return openedName_; }

private:
    std::string openedName_;
};

// A record whose fields are bound to the lookup files of its definition.
class CtLookupRecObj : public CtRecObj {
public:
    CtLookupRecObj(FileDefObj& def, CtLookupFileObj* file);
    ~CtLookupRecObj() override;

    // Takes over the evaluator, makes this record its file without prefix and
    // returns it. Null given: null. A record that has one already keeps it:
    // null, and the caller still owns the one it gave.
    CtRecEvaluator* setLUEval(CtRecEvaluator* evaluator);
    CtRecEvaluator* luEval() const { return luEval_.get(); }
    // The slot a first field that looks up its own file uses as its entry.
    LookupFileCell* ownFileCell() { return &ownFile; }

private:
    std::unique_ptr<CtRecEvaluator> luEval_;
    LookupFileCell ownFile = nullptr;
};
