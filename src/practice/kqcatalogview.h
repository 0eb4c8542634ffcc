// What the practice-management file layer asks of the file catalogue
// "wkq3lst.dat": names, titles, paths, flags and definitions of the catalogued
// files, by (area of practice, file number). The catalogue object installs
// itself here when it is made the process's catalogue; every practice-management
// file object reads through this view, so the file layer and the catalogue meet
// in these few queries only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "records/filedef.h"

class KQCatalogView {
public:
    virtual ~KQCatalogView() = default;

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
    // Appends a file to an area and answers its number; -1 when the catalogue
    // takes no new files.
    virtual int addAopFile(int /*area*/, const std::string& /*name*/, const std::string& /*title*/,
                           int32_t /*flags*/, std::unique_ptr<FileDefObj> /*def*/) {
        return -1;
    }
};

// The view over a catalogue object that answers these queries under the same
// names (the file item of aopFile carries the flags).
template <class List>
class KQCatalogAdapter : public KQCatalogView {
public:
    explicit KQCatalogAdapter(List& list) : list_(list) {}

    int aopFileCnt(int area) override { return list_.aopFileCnt(area); }
    std::string aopName(int area) override { return list_.aopName(area); }
    std::string aopFileName(int area, int fileNo) override { return list_.aopFileName(area, fileNo); }
    std::string aopFileTitle(int area, int fileNo) override { return list_.aopFileTitle(area, fileNo); }
    std::string aopFullName(int area, int fileNo) override { return list_.aopFullName(area, fileNo); }
    FileDefObj* aopFileDef(int area, int fileNo) override { return list_.aopFileDef(area, fileNo); }
    int32_t aopFileFlags(int area, int fileNo) override {
        if (area < 0 || fileNo < 0 || (fileNo >= list_.aopFileCnt(area) && fileNo != 1024)) return 0;
        auto&& item = list_.aopFile(area, fileNo);
        if constexpr (std::is_pointer_v<std::remove_reference_t<decltype(item)>>)
            return item ? item->flags : 0;
        else
            return item.flags;
    }
    int aopFileNo(int area, const std::string& name) override { return list_.aopFileNo(area, name); }
    std::string getDataRoot() override { return list_.getDataRoot(); }
    int addAopFile(int area, const std::string& name, const std::string& title, int32_t flags,
                   std::unique_ptr<FileDefObj> def) override {
        if constexpr (requires { typename List::Item; }) {
            using Item = typename List::Item;
            if (!list_.addAopFile(area,
                                  Item(name, title, flags, std::shared_ptr<FileDefObj>(std::move(def)))))
                return -1;
            return list_.aopFileCnt(area) - 1;
        } else {
            return -1;
        }
    }

private:
    List& list_;
};

// The process's catalogue, or null before one is read.
KQCatalogView* kqCatalog();
// Installs the catalogue (null: none) and returns the one installed before.
KQCatalogView* setKQCatalog(KQCatalogView* catalog);
