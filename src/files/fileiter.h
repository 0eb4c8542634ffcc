// Listing the files of folders: HVFileIter keeps the entries in the order the
// folder search gives them (each folder's own files, then its subfolders', depth
// first); HVFileIterEx keeps files of several folders and patterns in one list
// sorted by name, each folder once and each file once per folder. A filter
// decides which entries are taken.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "files/hvfileutil.h"

struct tagFileIterNode {
    int folderIndex = 0;
    FindData findData;
};

struct HVFileIterPathNode {
    int index = -1;
    std::string path;  // ending in a backslash
};

class HVFileIterFilter {
public:
    virtual ~HVFileIterFilter() = default;
    // The base takes every entry, folders and "." entries included.
    virtual bool isMatch(const std::string& folder, const std::string& name, const FindData& data);
};

// Takes entries that are not folders.
class FileIterFilter_AllFiles : public HVFileIterFilter {
public:
    bool isMatch(const std::string& folder, const std::string& name, const FindData& data) override;
};

class HVFileIter {
public:
    HVFileIter() = default;
    virtual ~HVFileIter() = default;
    HVFileIter(const HVFileIter&) = delete;
    HVFileIter& operator=(const HVFileIter&) = delete;

    // Clears, then lists the folder's files that match (an empty pattern is
    // "*.*"), with its subfolders' when recursive.
    void findFiles(const std::string& folder, const std::string& pattern, bool recursive);
    void findFiles(const std::string& folder, const std::string& pattern, bool recursive,
                   HVFileIterFilter& filter);
    // The same without clearing first, so that searches add up.
    void addFiles(const std::string& folder, const std::string& pattern, bool recursive,
                  HVFileIterFilter& filter);

    virtual void findFilesLoop(const std::string& folder, const std::string& pattern, bool recursive,
                               HVFileIterFilter& filter);
    virtual void add(int folderIndex, const FindData& data);
    // The entry at an index (-1: the current one); an index outside the list is
    // a consistency error.
    virtual const tagFileIterNode* getIterNode(int index = -1) const;
    virtual void clear();
    virtual void rewind();
    // Moves to the next entry; false at the end, where the last entry stays current.
    virtual bool getNext();
    virtual int getFileCount() const;
    // The entry's folder, with its final backslash.
    virtual std::string getFilePath(int index = -1) const;
    virtual void dump();

    bool getFileInfo(int index, FindData& out) const;
    double getFileSize(int index = -1) const;
    // Rewinds and walks every entry; the iteration is left at the end.
    double getMaxFileSize();
    std::string getFileName(int index = -1) const;
    std::string getPathName(int index = -1) const;

    int foldersSearched() const { return foldersSearched_; }
    int filesAdded() const { return filesAdded_; }
    int entriesExamined() const { return entriesExamined_; }
    double totalSize() const { return totalSize_; }

protected:
    // Backslash added to a folder that ends neither in one nor in a colon.
    static std::string withSeparator(const std::string& folder);
    // Calls `visit` for each entry of folder + pattern (nothing when none).
    template <class Visit>
    static void search(const std::string& folder, const std::string& pattern, Visit visit);

    int foldersSearched_ = 0;
    int filesAdded_ = 0;
    int entriesExamined_ = 0;
    double totalSize_ = 0;

private:
    std::vector<std::unique_ptr<tagFileIterNode>> entries_;
    std::vector<std::string> folders_;
    int current_ = -1;
};

class HVFileIterEx : public HVFileIter {
public:
    // Adds the files of a path pattern ("folder\pattern"; no folder = the data
    // folder); nothing is cleared before.
    void addFiles(const std::string& pathSpec, bool recursive);
    void addFiles(const std::string& pathSpec, bool recursive, HVFileIterFilter& filter);
    // Pattern = the path pattern's file-name part; folder = its folder part (or
    // the data folder), absolute, with a final backslash, in lower case.
    static void fixSpec(const std::string& pathSpec, std::string& folder, std::string& pattern);

    void findFilesLoop(const std::string& folder, const std::string& pattern, bool recursive,
                       HVFileIterFilter& filter) override;
    void add(int, const FindData&) override {}
    const tagFileIterNode* getIterNode(int index = -1) const override;
    void clear() override;
    void rewind() override;
    bool getNext() override;
    int getFileCount() const override;
    std::string getFilePath(int index = -1) const override;
    void dump() override;

    const std::list<HVFileIterPathNode>& folderNodes() const { return folders_; }

private:
    using FileList = std::list<std::unique_ptr<tagFileIterNode>>;
    int addPath(const std::string& path);
    // False for a duplicate; otherwise *before is where the entry goes.
    bool checkDuplicate(int folderIndex, const FindData& data, FileList::iterator* before);
    void addFile(int folderIndex, const FindData& data, FileList::iterator before);

    FileList files_;
    std::list<HVFileIterPathNode> folders_;
    FileList::iterator current_ = files_.end();
    bool hasCurrent_ = false;
};

// A path split by the rules of Windows paths; a part the path lacks is empty.
class SplitPath {
public:
    explicit SplitPath(const std::string& path);
    std::string drive;
    std::string folder;
    std::string fileName;
    std::string extension;
};

// Which names folders hold, in any case, for a pass that asks about many names
// of which most are absent: each folder is listed once, on its first question,
// instead of once for every absent name. A sieve for that one pass, never kept
// longer: a name it lets through is then looked up as usual.
class FolderNames {
public:
    // False when the folder of `path` (relative to the data folder or absolute,
    // as hvFileExists takes it) held no entry of its last name in any case.
    bool mayHold(const std::string& path);

private:
    std::map<std::string, std::set<std::string>> folders_;  // folder -> names in lower case
};
