#include "conversion/hvconv.h"

#include <algorithm>

#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/hvconvfile.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/fileiter.h"
#include "files/hvfileutil.h"
#include "records/ctengine.h"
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

ConvManager::ConvManager(std::vector<std::string>* filesLeft, ConvLog* log)
    : pFilesLeft(filesLeft), pLog(log) {
    gvConvManager = this;
    gvConvFileLog = log;
}

void ConvManager::listFileTable() {
    listing_ = std::make_unique<FolderNames>();
    buildFileTable();
    listing_.reset();
}

bool ConvManager::fileThere(const std::string& path) {
    return (!listing_ || listing_->mayHold(path)) && hvFileExists(path);
}

ConvManager::~ConvManager() {
    pFilesLeft = nullptr;
    pLog = nullptr;
    if (gvConvManager == this) {
        gvConvManager = nullptr;
        gvConvFileLog = nullptr;
    }
}

void ConvManager::writeLogHeader(const std::string& systemName) {
    HV_TRACE("ConvManager::writeLogHeader");
    if (!pLog) return;
    if (gvLastPage) gvLastPage->setStepText("Converting " + systemName + " files...");
    pLog->systemStarts(systemName);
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
    convStepDone("index moved aside");
    if (hvMoveFile(name + ".dat", temp + ".dat", MOVEFILE_MISSING_IS_ERROR) != 0) {
        hvMoveFile(temp + ".idx", name + ".idx", MOVEFILE_RETURN_ERRORS);
        return {};
    }
    convStepDone("data moved aside");
    return temp;
}

void ConvManager::removeFileFromList(const std::string& name) {
    if (!pFilesLeft) return;
    const std::string lower = lowerCase(name);
    std::erase(*pFilesLeft, lower);
}

void ConvManager::addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo,
                              int fileNo) {
    HV_TRACE("ConvManager::addTableRec");
    if (!CONV_CHECK(newDef != nullptr, "_pNewDef")) return;
    if (countingRows) {
        ++rowsOffered;
        return;
    }
    if (listingOnly) {
        if (!fileThere(name + ".dat") && !fileThere(getTempFileName(name) + ".dat")) return;
    } else {
        if (!resumeInterrupted(name)) {
            // Left alone: the system is not wholly converted.
            failedFiles.push_back(lowerCase(name));
            return;
        }
        // Systems list every file they may have; the ones that are not there are skipped.
        if (!fileThere(name + ".dat")) return;
    }
    ConvTableRec row;
    row.aopNo = aopNo;
    row.fileNo = fileNo;
    row.name = lowerCase(name);
    newDef->staticFileInit();
    row.newDef = std::move(newDef);
    fileTable.push_back(std::move(row));
}

bool ConvManager::resumeInterrupted(const std::string& name) {
    HV_TRACE("ConvManager::resumeInterrupted");
    const std::string temp = getTempFileName(name);
    const bool oldData = fileThere(temp + ".dat");
    if (!oldData && !fileThere(temp + ".idx")) return true;
    // What follows changes the folder: it is listed again when next asked.
    if (listing_) listing_ = std::make_unique<FolderNames>();
    const std::string file = lowerCase(name);
    const auto done = [&](const std::string& what) {
        if (pLog && !pLog->cutBack()) pLog->writeConvLog(file + ": " + what, false);
        return true;
    };
    const auto refuse = [&](const std::string& why) {
        if (pLog) pLog->writeConvLog("Unable to convert file: " + file + " (" + why + ")", true);
        return false;
    };

    if (!oldData) {
        // Only the index had been moved aside: the data file under its own name
        // is the file as it was. An index file holds no record; the data file's
        // own is built again from it when missing.
        if (hvFileExists(name + ".idx")) {
            if (!hvRemove(temp + ".idx", 1)) return refuse("unable to delete " + temp + ".idx");
            return done(temp + ".idx, left by an interrupted conversion, was deleted");
        }
        if (hvMoveFile(temp + ".idx", name + ".idx", MOVEFILE_RETURN_ERRORS) != 0)
            return refuse("unable to move " + temp + ".idx back");
        return done(temp + ".idx, left by an interrupted conversion, was moved back");
    }

    // The old data is whole under the temporary name: a move is never half done.
    const bool newFile = hvFileExists(name + ".dat");
    bool damaged = false;
    if (newFile && ConvFileObj::copyFinished(name, &damaged)) {
        // The new file got every record: the old data is not needed any more.
        for (const char* ext : {".dat", ".idx"})
            if (!hvRemove(temp + ext, 1)) return refuse("unable to delete " + temp + ext);
        return done("the interrupted copy was complete; " + temp + " was deleted");
    }
    // The new file, when there is one, holds only copies of some of the old
    // records, or does not read whole: it goes, and the old data comes back
    // to be converted again.
    // Journals a commit of the new file left behind go with it: beside the old
    // data they would be rolled back into it.
    for (const char* ext : {".dat", ".idx", ".dat-journal", ".idx-journal"})
        if (!hvRemove(name + ext, 1)) return refuse("unable to delete the unfinished new file " + name + ext);
    if (hvMoveFile(temp + ".dat", name + ".dat", MOVEFILE_RETURN_ERRORS) != 0 ||
        hvMoveFile(temp + ".idx", name + ".idx", MOVEFILE_REPLACE | MOVEFILE_RETURN_ERRORS) != 0)
        return refuse("unable to move " + temp + " back; the old data is kept there");
    return done(std::string(damaged ? "the copy made before does not read whole; "
                                    : "the interrupted copy was unfinished; ") +
                (newFile ? "its new file was deleted and " : "") + temp + " was moved back");
}

void ConvManager::getFileDefs(ConvTableRec& row, FileDefObj* oldDef, FileDefObj* updDef, FileDefObj* newDef) {
    HV_TRACE("ConvManager::getFileDefs");
    if (!CONV_CHECK(oldDef != nullptr, "_pOldDef")) return;
    if (!CONV_CHECK(updDef != nullptr, "_pUpdDef")) return;
    if (!CONV_CHECK(row.newDef != nullptr, "_convRec.pNewDef")) return;
    if (row.oldDef) {
        *oldDef = *row.oldDef;
    } else {
        convForgetGenericDef(row.name);
        GenericCtFileObj stored(row.name, nullptr, 0);
        if (stored.fileDef()) *oldDef = *stored.fileDef();
    }
    *updDef = *row.newDef;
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
    // A run that ended before an index file was rebuilt leaves it missing or
    // out of date, and the file could not be opened: it is built again first.
    // When that fails, the open below reports why.
    int rebuilt = engine::kOk;
    convForgetGenericDef(row.name);
    // The look at the file stays open while the stored definition is read, so
    // that the reading shares its connection instead of opening the file anew.
    std::unique_ptr<engine::DataFile> looked;
    const bool repaired = CtFileObj::rebuildStaleIndex(row.name, &rebuilt, &looked) &&
                          (rebuilt == engine::kOk || rebuilt == engine::kRebuildDuplicates ||
                           rebuilt == engine::kRebuildBadRecords);
    FileDefObj oldDef, updDef;
    getFileDefs(row, &oldDef, &updDef, nullptr);
    // The new definition is the system's own object, not a copy of its base
    // part: a kind of file that stores its definition in a form of its own
    // writes it so, as its programs do when they open the file.
    std::unique_ptr<FileDefObj> ownNewDef = row.newDef ? std::move(row.newDef) : std::make_unique<FileDefObj>();
    FileDefObj& newDef = *ownNewDef;
    if (looked) looked->close();
    looked.reset();
    newDef.staticFileInit();
    newDef.defVersion = CURRENT_DEF_VERSION;
    row.result = oldDef.compareToNew(newDef);

    // An index the interrupted run left half made in the file it stopped in
    // is that run's work, done again: it is not noted.
    const bool stoppedHere = pLog && pLog->fileStarts(row.name, row.result);
    if (pLog) pLog->writeConvLog(newDef.fileDesc + " (" + row.name + "):", false);
    if (repaired && pLog && !stoppedHere)
        pLog->writeConvLog("   Index file rebuilt: it was missing or out of date", false);
    if (gvLastPage) {
        gvLastPage->setFileName("Converting " + newDef.fileDesc + " File");
        gvLastPage->stepFile();
    }
    ui::interaction().doEvents();
    if (repaired && rebuilt == engine::kRebuildDuplicates && row.result < INDEX_CHANGED) {
        // No other rebuild follows for this file: the records the one just
        // made left out of a unique index are named now.
        GenericCtFileObj stored(row.name, nullptr, CONV_OPEN_OLD);
        if (stored.isOpen()) logRecordsLeftOut(stored, row.name);
    }

    WorkingDefs working(row);
    row.oldDef.reset();
    row.newDef.reset();
    row.pOldDef = &oldDef;
    row.pNewDef = &newDef;

    std::unique_ptr<ConvFileObj> file = createOldFile(row);
    row.opened = file && file->isOpen();
    if (file) file->convert();
    file.reset();
    convForgetGenericDef(row.name);
    if (row.pTempName) convForgetGenericDef(*row.pTempName);
    return row.result;
}

namespace {

// The look at a file, its conversion and its check open it one after the
// other: they share its connection (its schema read and its statements
// compiled once), the old data's and the new file's each, until the file is
// done.
class FileConnectionsKept {
public:
    FileConnectionsKept() : session_(ctSession()) {
        if (session_) session_->keepClosedFiles(2);
    }
    ~FileConnectionsKept() { end(); }
    FileConnectionsKept(const FileConnectionsKept&) = delete;
    FileConnectionsKept& operator=(const FileConnectionsKept&) = delete;
    void end() {
        if (session_) session_->keepClosedFiles(0);
        session_ = nullptr;
    }

private:
    engine::Session* session_;
};

}  // namespace

void ConvManager::convert() {
    HV_TRACE("ConvManager::convert");
    listFileTable();
    for (size_t i = 0; i < fileTable.size(); ++i) {
        ConvTableRec& row = fileTable[i];
        FileConnectionsKept kept;
        row.result = convertFile(row);
        removeFileFromList(row.name);
        // A file the run this one resumes converted closes as that run's
        // conversion of it would have.
        const int committed = pLog ? pLog->fileEnds() : -1;
        const DefCompareResult shown = committed >= 0 ? DefCompareResult(committed) : row.result;
        const bool copied = row.copyDone || committed == DATA_CHANGED;
        // A file that converted is read whole before its old data goes and
        // before its system can be marked converted.
        const bool converted = rowConverted(row);
        const bool whole = !converted || convertedFileWhole(row.name);
        kept.end();
        if (!converted || !whole) failedFiles.push_back(row.name);
        if (row.pTempName && (!row.copyDone || !whole)) {
            if (pLog)
                pLog->writeConvLog((whole ? "Copy incomplete: the original data is kept in "
                                          : "Copy damaged: the original data is kept in ") +
                                       *row.pTempName + ".dat",
                                   true);
        } else if (row.pTempName) {
            // The old data is only thrown away once its copy is complete; a copy
            // that could not be deleted is left for the user to remove.
            const struct {
                const char* ext;
                const char* step;
            } parts[] = {{".dat", "old data deleted"}, {".idx", "old index deleted"}};
            for (const auto& part : parts) {
                const std::string path = *row.pTempName + part.ext;
                if (!hvRemove(path, 1) && pLog) pLog->writeConvLog("Unable to delete file: " + path, true);
                convStepDone(part.step);
            }
        }
        const char* line = nullptr;
        switch (shown) {
            case DEF_CHANGED:
                line = "   --- File definition changed ---";
                break;
            case INDEX_CHANGED:
                line = "   --- Index changed ---";
                break;
            // A file whose records were not all copied, or whose copy does not
            // read whole, kept its old data, under its own name or the temporary
            // one; the errors above say which.
            case DATA_CHANGED:
                line = copied && whole ? "   --- Data changed ---" : "   --- Data not converted ---";
                break;
            default:
                break;
        }
        if (line && pLog) pLog->writeConvLog(line, false);
    }
    if (gvLastPage) gvLastPage->setFileName("");
    cleanup();
}

bool ConvManager::convertedFileWhole(const std::string& name) {
    HV_TRACE("ConvManager::convertedFileWhole");
    std::vector<ConvDamage> found;
    const int answer = convVerifyFile(name, &found);
    for (const ConvDamage& d : found)
        if (pLog) pLog->writeConvLog(
                "Converted file is damaged: " + d.file + ": " + d.cause + (d.detail.empty() ? "" : "; " + d.detail),
                true);
    if (answer != engine::kOk && answer != engine::kFileNotFound && pLog)
        pLog->writeConvLog("Converted file cannot be read: " + name + ".dat (" + engine::answerText(answer) + ")",
                           true);
    return found.empty() && (answer == engine::kOk || answer == engine::kFileNotFound);
}

bool ConvManager::rowConverted(const ConvTableRec& row) {
    return row.opened && (row.result != DATA_CHANGED || row.copyDone);
}

void ConvManager::cleanup() {
    if (pLog) pLog->writeConvLog("Complete", false);
}
