#include "conversion/hvconv.h"

#include <algorithm>
#include <set>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/hvconvfile.h"
#include "files/hvfileutil.h"
#include "records/genericfile.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

ConvManager* gvConvManager = nullptr;

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Generic opens share one definition per file name for the whole process. A
// file about to be converted must be read with the definition stored in it now,
// and a converted one with its new definition, so the shared copies of its
// names are dropped (never one that an open file still uses).
void forgetGenericDef(const std::string& name) {
    GenericFileDefMap& map = genericFileDefMap();
    GenericFileDefObj* def = map.find(name);
    if (def && def->openCount == 0) map.put(name, nullptr);
}

// Clears the row's working definitions however convertFile is left, so that no
// row points at them once they are gone.
class WorkingDefs {
public:
    explicit WorkingDefs(ConvTableRec& row) : row_(row) {}
    ~WorkingDefs() {
        row_.pOldDef = nullptr;
        row_.pNewDef = nullptr;
    }

private:
    ConvTableRec& row_;
};

}  // namespace

ConvManager::ConvManager(std::vector<std::string>* filesLeft, ConvLog* log) : pFilesLeft(filesLeft), pLog(log) {
    gvConvManager = this;
}

ConvManager::~ConvManager() {
    pFilesLeft = nullptr;
    pLog = nullptr;
    if (gvConvManager == this) gvConvManager = nullptr;
    // Definitions of rows that were never converted are still the manager's.
    std::set<FileDefObj*> owned;
    for (ConvTableRec& row : fileTable) {
        if (row.pOldDef) owned.insert(row.pOldDef);
        if (row.pNewDef) owned.insert(row.pNewDef);
        row.pOldDef = row.pNewDef = nullptr;
    }
    for (FileDefObj* def : owned) delete def;
}

void ConvManager::writeLogHeader(const std::string& systemName) {
    HV_TRACE("ConvManager::writeLogHeader");
    if (!pLog) return;
    if (gvLastPage) gvLastPage->setStepText("Converting " + systemName + " files...");
    pLog->writeConvLog("", false);
    pLog->writeConvLog(systemName + " Conversion", false);
    pLog->writeConvLog("-------------------", false);
}

void ConvManager::writeLogMessage(const std::string& text, bool error) {
    if (!CONV_CHECK(pLog != nullptr, "pLog")) return;
    pLog->writeConvLog(text, error);
}

std::string ConvManager::getTempFileName(const std::string& name) { return name + "_15"; }

std::string ConvManager::moveToTempFile(const std::string& name) {
    HV_TRACE("ConvManager::moveToTempFile");
    const std::string temp = getTempFileName(name);
    // The index first: a data file under its own name always keeps its data.
    // A stale index may be replaced, an earlier data copy never: it may be the
    // only one left.
    if (hvMoveFile(name + ".idx", temp + ".idx", MOVEFILE_REPLACE) != 0) return {};
    if (hvMoveFile(name + ".dat", temp + ".dat", MOVEFILE_MISSING_IS_ERROR) != 0) {
        hvMoveFile(temp + ".idx", name + ".idx", MOVEFILE_RETURN_ERRORS);
        return {};
    }
    return temp;
}

void ConvManager::removeFileFromList(const std::string& name) {
    if (!pFilesLeft) return;
    const std::string lower = lowerCase(name);
    std::erase(*pFilesLeft, lower);
}

void ConvManager::addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo, int fileNo) {
    HV_TRACE("ConvManager::addTableRec");
    if (!CONV_CHECK(newDef != nullptr, "_pNewDef")) return;
    // Copies left by a conversion that did not finish may hold the only
    // original data: such a file is not converted again.
    const std::string temp = getTempFileName(name);
    if (hvFileExists(temp + ".dat") || hvFileExists(temp + ".idx")) {
        if (pLog)
            pLog->writeConvLog("Unable to convert file: " + lowerCase(name) + " (" + temp +
                                   " is left from an interrupted conversion; restore the data from the backup)",
                               true);
        return;
    }
    // Systems list every file they may have; the ones that are not there are skipped.
    if (!hvFileExists(name + ".dat")) return;
    ConvTableRec row;
    row.aopNo = aopNo;
    row.fileNo = fileNo;
    row.name = lowerCase(name);
    newDef->staticFileInit();
    row.pNewDef = newDef.release();
    fileTable.push_back(std::move(row));
}

void ConvManager::getFileDefs(ConvTableRec& row, FileDefObj* oldDef, FileDefObj* updDef, FileDefObj* newDef) {
    HV_TRACE("ConvManager::getFileDefs");
    if (!CONV_CHECK(oldDef != nullptr, "_pOldDef")) return;
    if (!CONV_CHECK(updDef != nullptr, "_pUpdDef")) return;
    if (!CONV_CHECK(row.pNewDef != nullptr, "_convRec.pNewDef")) return;
    if (row.pOldDef) {
        *oldDef = *row.pOldDef;
    } else {
        forgetGenericDef(row.name);
        GenericCtFileObj stored(row.name, nullptr, 0);
        if (stored.fileDef()) *oldDef = *stored.fileDef();
    }
    *updDef = *row.pNewDef;
    if (newDef) *newDef = *updDef;
}

std::unique_ptr<ConvFileObj> ConvManager::createOldFile(ConvTableRec& row) {
    HV_TRACE("ConvManager::createOldFile");
    if (row.result == DATA_CHANGED) {
        std::string temp = moveToTempFile(row.name);
        if (temp.empty()) {
            if (pLog) pLog->writeConvLog("Unable to move file aside: " + row.name + ".dat", true);
            return nullptr;
        }
        row.pTempName = std::move(temp);
    }
    auto file = std::make_unique<ConvFileObj>(&row, false, CONV_OPEN_OLD);
    // Physical order, every record as it is.
    file->setIndex(-1);
    file->setAlwaysValid(1);
    return file;
}

DefCompareResult ConvManager::convertFile(ConvTableRec& row) {
    HV_TRACE("ConvManager::convertFile");
    FileDefObj oldDef, updDef, newDef;
    getFileDefs(row, &oldDef, &updDef, &newDef);
    if (pLog) pLog->writeConvLog(newDef.fileDesc + " (" + row.name + "):", false);
    if (gvLastPage) {
        gvLastPage->setFileName("Converting " + newDef.fileDesc + " File");
        gvLastPage->stepFile();
    }
    ui::interaction().doEvents();

    newDef.staticFileInit();
    newDef.defVersion = CURRENT_DEF_VERSION;
    row.result = oldDef.compareToNew(newDef);

    WorkingDefs working(row);
    if (row.pNewDef != row.pOldDef) delete row.pNewDef;
    delete row.pOldDef;
    row.pOldDef = &oldDef;
    row.pNewDef = &newDef;

    std::unique_ptr<ConvFileObj> file = createOldFile(row);
    if (file) file->convert();
    file.reset();
    forgetGenericDef(row.name);
    if (row.pTempName) forgetGenericDef(*row.pTempName);
    return row.result;
}

void ConvManager::convert() {
    HV_TRACE("ConvManager::convert");
    buildFileTable();
    for (size_t i = 0; i < fileTable.size(); ++i) {
        ConvTableRec& row = fileTable[i];
        row.result = convertFile(row);
        removeFileFromList(row.name);
        if (row.pTempName && !row.copyDone) {
            if (pLog)
                pLog->writeConvLog("Copy incomplete: the original data is kept in " + *row.pTempName + ".dat", true);
        } else if (row.pTempName) {
            // The old data is only thrown away once its copy is complete; a copy
            // that could not be deleted is left for the user to remove.
            for (const char* ext : {".dat", ".idx"}) {
                const std::string path = *row.pTempName + ext;
                if (!hvRemove(path, 1) && pLog) pLog->writeConvLog("Unable to delete file: " + path, true);
            }
        }
        const char* line = nullptr;
        switch (row.result) {
        case DEF_CHANGED: line = "   --- File definition changed ---"; break;
        case INDEX_CHANGED: line = "   --- Index changed ---"; break;
        case DATA_CHANGED: line = "   --- Data changed ---"; break;
        default: break;
        }
        if (line && pLog) pLog->writeConvLog(line, false);
    }
    if (gvLastPage) gvLastPage->setFileName("");
    cleanup();
}

void ConvManager::cleanup() {
    if (pLog) pLog->writeConvLog("Complete", false);
}
