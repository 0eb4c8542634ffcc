// What the practice-management file layer asks of the file catalogue
// "wkq3lst.dat": names, titles, paths, flags and definitions of the catalogued
// files, by (area of practice, file number). The catalogue object installs
// itself here when it is made the process's catalogue; every practice-management
// file object reads through this view, so the file layer and the catalogue meet
// in these few queries only.
#pragma once

#include <cstdint>
#include <string>

class FileDefObj;

class KQCatalogView {
public:
    virtual ~KQCatalogView() = default;

    virtual int aopCount() = 0;
    virtual int aopFileCnt(int area) = 0;
    virtual std::string aopName(int area) = 0;
    virtual std::string aopFileName(int area, int fileNo) = 0;
    virtual std::string aopFileTitle(int area, int fileNo) = 0;
    // The base path the engine adds ".DAT" and ".IDX" to.
    virtual std::string aopFullName(int area, int fileNo) = 0;
    virtual FileDefObj* aopFileDef(int area, int fileNo) = 0;
    // The flag bits of the file's catalogue item; 0 for a file not catalogued.
    virtual int32_t aopFileFlags(int area, int fileNo) = 0;
    // -1 when the area has no file of that name (ignoring case).
    virtual int aopFileNo(int area, const std::string& name) = 0;
    virtual std::string getDataRoot() = 0;
};

// The process's catalogue, or null before one is read.
KQCatalogView* kqCatalog();
// Installs the catalogue (null: none) and returns the one installed before.
KQCatalogView* setKQCatalog(KQCatalogView* catalog);
