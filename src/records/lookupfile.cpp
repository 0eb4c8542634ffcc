/*
 * Opens, shares and closes the lookup files that code fields read through. Opening a file puts
 * empty entries in its definition's map; building a record binds its fields to the addresses of
 * those entries; the first getNewLUFile call for an entry opens the file behind it. So openFile
 * has to come before records are built, or their fields find no entries. Because lookup files may
 * have lookup files themselves, closing compares open counts with the graph of reachable files,
 * and gvClosingLUDefs marks the definitions already being closed.
 */
#include "records/lookupfile.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

HvHashList<CtLookupFileDefObj*, CtLookupFileDefObj*> gvClosingLUDefs(10);

namespace {
std::atomic<RecEvaluatorFactory> gRecEvaluatorFactory{nullptr};
}  // namespace

RecEvaluatorFactory setRecEvaluatorFactory(RecEvaluatorFactory factory) {
    return gRecEvaluatorFactory.exchange(factory);
}

namespace {

bool luCheck(bool ok, const char* expression, int line) {
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, "hvlufile", line);
    return ok;
}

// A macro, so that __LINE__ is the line of the check and not one inside luCheck.
#define LU_CHECK(cond, text) luCheck(static_cast<bool>(cond), text, __LINE__)

// The lookup files of this code base are all lookup-capable file objects.
CtLookupFileObj* asLookupFile(FldLookupFile* f) { return dynamic_cast<CtLookupFileObj*>(f); }

// openLUFiles and setLookupPtrs share this test, so the fields that get bound are those an entry
// was made for. AOPID fields get neither.
bool takesLookupFile(int32_t type) { return isLookupField(type) && type != AOPID; }

}  // namespace

// ---------------------------------------------------------------- definition

CtLookupFileDefObj::CtLookupFileDefObj(bool selfLookup) : selfLookupSw(selfLookup ? 1 : 0) {
    lookupSw = true;
}

// The call to closeLUFiles runs this class's version, since a derived definition's part is already
// destroyed here.
CtLookupFileDefObj::~CtLookupFileDefObj() {
    // Inside the fatal-error handler nothing more is closed: the process ends.
    if (!gv->gvInErrorHandler.load() && !luFileMap.empty()) closeLUFiles();
    // Entries a loop kept open belong to definitions that may be gone already
    // at this point; their slots go, the files are left alone.
    luFileMap.clear();
}

std::unique_ptr<CtRecEvaluator> CtLookupFileDefObj::createEzEval() {
    const RecEvaluatorFactory factory = gRecEvaluatorFactory.load();
    return factory ? factory() : nullptr;
}

// The zero written back reaches the caller: getNewLUFile then passes list number 0 to openLUFile
// for types other than SYSLU.
std::string CtLookupFileDefObj::makeKey(int32_t type, int32_t* lookupNo) {
    if (!lookupNo) return {};
    char key[32];
    if (type == SYSLU) {
        std::snprintf(key, sizeof key, "%d|%d", int(type), int(*lookupNo));
    } else {
        *lookupNo = 0;
        std::snprintf(key, sizeof key, "%d", int(type));
    }
    return key;
}

CtLookupFileDefObj::Cell* CtLookupFileDefObj::cellOf(const std::string& key) {
    auto it = luFileMap.find(key);
    return it == luFileMap.end() ? nullptr : it->second.get();
}

int CtLookupFileDefObj::openLUFiles(bool, std::string* errText) {
    HV_TRACE("CtLookupFileDefObj::openLUFiles");
    if (!LU_CHECK(errText != nullptr, "_errFile")) return 0;
    for (int32_t no = 1; no <= fieldCount(); ++no) {
        if (no == 1 && selfLookupSw) continue;
        const FldDefObj* fd = getFldPhy(no);
        if (!fd || !takesLookupFile(fd->type)) continue;
        int32_t listNo = fd->lookupNo;
        // Fields with the same key share one entry. An entry that exists is kept, so a file
        // already open in it survives another openFile.
        std::unique_ptr<Cell>& cell = luFileMap[makeKey(fd->type, &listNo)];
        if (!cell) cell = std::make_unique<Cell>(nullptr);
    }
    return 0;
}

CtLookupFileObj* CtLookupFileDefObj::getNewLUFile(int32_t type, int32_t lookupNo, void* extra) {
    HV_TRACE("CtLookupFileDefObj::getNewLUFile");
    const std::string key = makeKey(type, &lookupNo);
    Cell* cell = cellOf(key);
    // The entry must have been made by openLUFiles; an unknown key fails the check and gives null.
    if (!LU_CHECK(cell != nullptr, "luFileMap.Lookup(key, ppFile)")) return nullptr;
    if (!*cell) {
        // A system that cannot open the file leaves the entry empty, so that a
        // later request tries again.
        if (CtLookupFileObj* file = openLUFile(type, lookupNo, extra)) *cell = file;
    }
    return asLookupFile(*cell);
}

FldLookupFile* CtLookupFileDefObj::getNewLUFile(int32_t type, int32_t lookupNo) {
    return getNewLUFile(type, lookupNo, nullptr);
}

void CtLookupFileDefObj::setLookupPtrs(CtLookupRecObj& record, bool noLookup) {
    HV_TRACE("CtLookupFileDefObj::setLookupPtrs");
    for (int32_t no = 1; no <= fieldCount(); ++no) {
        const FldDefObj* fd = getFldPhy(no);
        BaseFld* fld = record.fldPtr(no);
        if (!fd || !fld) continue;
        if (fd->attribs & FLD_EXPR_VIRTUAL) {
            // One evaluator serves the whole record, made at the first computed field. It is
            // released from made only once the record has taken it; otherwise made destroys it.
            if (!record.luEval()) {
                std::unique_ptr<CtRecEvaluator> made = createEzEval();
                if (record.setLUEval(made.get())) (void)made.release();
            }
            fld->setEzEval(record.luEval());
        }
        if (noLookup || !takesLookupFile(fd->type)) continue;
        if (selfLookupSw && fd->phyNo == 1) {
            // The field names records of its own file: the record's file serves.
            fld->setLookupCell(record.ownFileCell(), nullptr);
            continue;
        }
        int32_t listNo = fd->lookupNo;
        // The field gets the address of the entry, not the file, so a file opened later shows up
        // through the same entry.
        if (Cell* cell = cellOf(makeKey(fd->type, &listNo))) fld->setLookupCell(cell, this);
    }
}

void CtLookupFileDefObj::buildLookupGraphMap(GraphMap* map) {
    HV_TRACE("CtLookupFileDefObj::buildLookupGraphMap");
    if (!LU_CHECK(map != nullptr, "_pMap")) return;
    for (auto& [key, cell] : luFileMap) {
        if (!LU_CHECK(cell != nullptr, "lufmValue")) continue;
        CtLookupFileObj* file = asLookupFile(*cell);
        if (!file) continue;
        FileDefObj* def = file->fileDef();
        // A file already in the map is not entered again, and a new one is added before the
        // recursion below; together these end the walk when lookups loop back. Files of
        // definitions without lookupSw are left out.
        if (!def || !def->lookupSw || map->count(file)) continue;
        (*map)[file] = def;
        if (auto* luDef = dynamic_cast<CtLookupFileDefObj*>(def)) luDef->buildLookupGraphMap(map);
    }
}

// Counts file objects, not paths: two open files of one definition give 2, one file reached by two
// routes gives 1.
int CtLookupFileDefObj::searchLookupTree(const FileDefObj* def) {
    if (luFileMap.empty()) return 0;
    GraphMap graph;
    buildLookupGraphMap(&graph);
    int n = 0;
    for (const auto& [file, d] : graph)
        if (d == def) ++n;
    return n;
}

bool CtLookupFileDefObj::loopExternalRefs() {
    HV_TRACE("CtLookupFileDefObj::loopExternalRefs");
    GraphMap own;
    bool ownBuilt = false;
    for (auto& [key, cell] : luFileMap) {
        CtLookupFileObj* file = cell ? asLookupFile(*cell) : nullptr;
        if (!file) continue;
        auto* d = dynamic_cast<CtLookupFileDefObj*>(file->fileDef());
        // Skips files whose graph does not lead back here, as they form no loop with this
        // definition.
        if (!d || !d->lookupSw || d == this || d->searchLookupTree(this) < 1) continue;
        if (!ownBuilt) {
            buildLookupGraphMap(&own);
            ownBuilt = true;
        }
        GraphMap theirs;
        d->buildLookupGraphMap(&theirs);
        for (const auto& [f, e] : theirs) {
            auto* luE = dynamic_cast<CtLookupFileDefObj*>(e);
            // Definitions marked as closing do not count as outside users, so nested closes do not
            // block one another.
            if (e == this || (luE && gvClosingLUDefs.Lookup(luE))) continue;
            int inOwn = 0;
            for (const auto& [g, x] : own)
                if (x == e) ++inOwn;
            // With openCount 3 and 2 files in this definition's graph, one is open elsewhere and
            // the loop must stay.
            if (inOwn != e->openCount) return true;
        }
    }
    return false;
}

void CtLookupFileDefObj::closeLUFiles() {
    HV_TRACE("CtLookupFileDefObj::closeLUFiles");
    // The mark is set before the loop test, which reads it, and is taken off on both ways out.
    gvClosingLUDefs.SetAt(this);
    if (loopExternalRefs()) {
        gvClosingLUDefs.RemoveKey(this);
        return;
    }
    // Each entry leaves the map before its file goes: destroying a file may
    // close further definitions' lookup files, and their walks must not meet
    // a file that is half destroyed.
    while (!luFileMap.empty()) {
        auto node = luFileMap.extract(luFileMap.begin());
        std::unique_ptr<Cell> cell = std::move(node.mapped());
        if (cell && *cell) {
            FldLookupFile* file = *cell;
            *cell = nullptr;
            delete file;
        }
    }
    // The map is now empty, so getNewLUFile fails its check until openLUFiles has made entries
    // again.
    gvClosingLUDefs.RemoveKey(this);
}

// ---------------------------------------------------------------- file

CtLookupFileObj::~CtLookupFileObj() {
    FileDefObj* def = fileDef();
    if (!LU_CHECK(def != nullptr, "pFileDef != NULL")) return;
    // This file still counts in openCount. With 3 open and 2 of them reached through the
    // definition's own lookups, the difference of 1 is this file.
    if (auto* luDef = dynamic_cast<CtLookupFileDefObj*>(def); luDef && def->lookupSw && isOpen()) {
        // The last file open other than the definition's own lookup files
        // takes the lookup files with it.
        if (def->openCount - luDef->searchLookupTree(def) == 1) luDef->closeLUFiles();
    }
}

void CtLookupFileObj::openFile(const std::string& name, uint32_t flags) {
    HV_TRACE("CtLookupFileObj::openFile");
    openedName_ = name;
    CtFileObj::openFile(name, flags);
    FileDefObj* def = fileDef();
    if (!LU_CHECK(def != nullptr, "pLUDef")) return;
    if (!def->lookupSw) return;
    if ((flags & CT_OPEN_TOLERANT_FLAG) && !isOpen()) return;
    if (flags & CT_OPEN_NO_LOOKUP) return;
    if (auto* luDef = dynamic_cast<CtLookupFileDefObj*>(def)) {
        std::string errText;
        luDef->openLUFiles((flags & CT_OPEN_TOLERANT_FLAG) != 0, &errText);
    }
}

BaseFld* CtLookupFileObj::getRecFld(std::string_view name) { return rec() ? rec()->fldPtr(name) : nullptr; }

// ---------------------------------------------------------------- record

CtLookupRecObj::CtLookupRecObj(FileDefObj& def, CtLookupFileObj* file) : CtRecObj(def), ownFile(file) {
    const bool noLookup = file && (file->openFlags() & CT_OPEN_NO_LOOKUP);
    if (!def.lookupSw) return;
    if (auto* luDef = dynamic_cast<CtLookupFileDefObj*>(&def)) luDef->setLookupPtrs(*this, noLookup);
}

CtLookupRecObj::~CtLookupRecObj() {
    // The evaluator was given this record by addFile, so it goes first, while the record's base
    // part is still whole.
    luEval_.reset();
    ownFile = nullptr;
}

CtRecEvaluator* CtLookupRecObj::setLUEval(CtRecEvaluator* evaluator) {
    if (!evaluator || luEval_) return nullptr;
    luEval_.reset(evaluator);
    luEval_->addFile("", this);
    return evaluator;
}
