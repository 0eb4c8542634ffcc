// The generic converter of one system's ISAM files from the version-15 to the
// version-16 layout. A system's manager fills the file table with the
// version-16 definitions of its files; the manager then converts the table row
// by row: it compares the definition stored in each data file with the new one
// and, by the kind of difference, restamps the definition, rebuilds the index
// or copies every record into a new file (ConvFileObj). Every step goes to the
// conversion log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conversion/hvconvfile.h"
#include "records/filedef.h"

class ConvLog;
class FolderNames;

class ConvManager {
public:
    // Either may be null. The new manager becomes gvConvManager.
    ConvManager(std::vector<std::string>* filesLeft, ConvLog* log);
    virtual ~ConvManager();
    ConvManager(const ConvManager&) = delete;
    ConvManager& operator=(const ConvManager&) = delete;

    virtual DefCompareResult convertFile(ConvTableRec& row);
    // Adds a row when name + ".dat" exists; the manager takes the definition.
    virtual void addTableRec(const std::string& name, std::unique_ptr<FileDefObj> newDef, int aopNo = -1,
                             int fileNo = -1);
    virtual void buildFileTable() = 0;
    // buildFileTable with each folder of the table listed once: whether a
    // file or its work names are there is answered from the listing, not by
    // a probe of each name (a probe of a name that is not there costs a
    // listing of its own).
    void listFileTable();
    // Fills the working definitions: the old one (the row's replacement, or the
    // one stored in the data file), and copies of the new one.
    virtual void getFileDefs(ConvTableRec& row, FileDefObj* oldDef, FileDefObj* updDef, FileDefObj* newDef);
    // Moves the data aside for a copy and opens the old file to convert.
    virtual std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row);
    virtual void cleanup();
    virtual void convert();

    void writeLogHeader(const std::string& systemName);
    void writeLogMessage(const std::string& text, bool error);
    static std::string getTempFileName(const std::string& name);
    std::string moveToTempFile(const std::string& name);
    void removeFileFromList(const std::string& name);
    // Finishes what an interrupted conversion left of a file: old data still
    // under the temporary name goes back, or goes, by whether the new file got
    // every record; what was done is logged. False when the file must be left
    // alone (the reason is logged as an error).
    bool resumeInterrupted(const std::string& name);

    // Whether the row's file is in its version-16 form now.
    static bool rowConverted(const ConvTableRec& row);
    // Reads a converted file and its index file whole (convVerifyFile); a
    // damaged one is named with its cause in the log as an error, and false.
    bool convertedFileWhole(const std::string& name);

    std::vector<ConvTableRec> fileTable;
    // The files of this manager's system that did not convert, in table
    // order; a system is marked version 16 only while this stays empty.
    std::vector<std::string> failedFiles;
    // Set to have buildFileTable only list the files: what an interrupted
    // run left of a file is then looked at, not finished, and a file whose
    // data is still under its temporary name is listed.
    bool listingOnly = false;
    // Set, with listingOnly, to have buildFileTable only count every file its
    // table may name, there or not: rowsOffered. Nothing is added or looked at.
    bool countingRows = false;
    size_t rowsOffered = 0;
    // Set by a table that cannot be counted (its list of files is not at hand).
    bool rowsUncounted = false;
    std::vector<std::string>* pFilesLeft = nullptr;
    ConvLog* pLog = nullptr;

private:
    // Whether the file is there: sieved through its folder's listing while
    // listFileTable runs.
    bool fileThere(const std::string& path);
    std::unique_ptr<FolderNames> listing_;
};

// The manager of the system being converted; null between systems.
extern ConvManager* gvConvManager;
