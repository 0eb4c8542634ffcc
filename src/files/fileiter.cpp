/*
 * Lists files by sending every search through one find loop. The public find and add calls lead to
 * findFilesLoop, which passes each entry of a folder to the filter, stores what it takes, then
 * calls itself for the subfolders. A stored entry holds a folder index, not a path, so a full path
 * is joined from two containers when asked for. HVFileIter keeps vectors in the order found;
 * HVFileIterEx overrides the loop, the storage and the cursor to keep sorted lists without
 * duplicates. The size, name and path getters stay in the base and reach either store through the
 * virtual getIterNode, getNext and rewind. FolderNames is separate: it caches folder listings to
 * answer many name questions.
 */
#include "files/fileiter.h"

#include <algorithm>

#include "platform/paths.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

// Folds only A to Z, whatever the locale; other bytes, those above 127 included, pass unchanged.
char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares as unsigned bytes, so a name with bytes above 127 sorts after ASCII ones on any
// platform. When one name begins the other, the shorter comes first: "ab" before "ABC".
int compareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(foldAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(foldAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string lowerAscii(std::string s) {
    for (char& c : s) c = foldAscii(c);
    return s;
}

}  // namespace

bool HVFileIterFilter::isMatch(const std::string&, const std::string&, const FindData&) { return true; }

bool FileIterFilter_AllFiles::isMatch(const std::string&, const std::string&, const FindData& data) {
    return (data.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ---------------------------------------------------------------------------

std::string HVFileIter::withSeparator(const std::string& folder) {
    // An empty folder stays empty, because adding a backslash would turn a bare pattern into one
    // for the root.
    if (folder.empty()) return folder;
    const char last = folder.back();
    if (last == ':' || last == '\\') return folder;
    return folder + "\\";
}

template <class Visit>
void HVFileIter::search(const std::string& folder, const std::string& pattern, Visit visit) {
    FindData data;
    HvFindHandle handle = hvFindFirstFile(folder + pattern, &data);
    if (!handle) return;
    // The first call has already filled `data`, so the entry is visited before the next one is
    // asked for.
    do {
        visit(data);
    } while (hvFindNextFile(handle.get(), &data));
}

void HVFileIter::findFiles(const std::string& folder, const std::string& pattern, bool recursive) {
    FileIterFilter_AllFiles filter;
    findFiles(folder, pattern, recursive, filter);
}

void HVFileIter::findFiles(const std::string& folder, const std::string& pattern, bool recursive,
                           HVFileIterFilter& filter) {
    HV_TRACE("HVFileIter::findFiles");
    // Virtual, as is the loop below: on an HVFileIterEx this empties the sorted lists too.
    clear();
    findFilesLoop(folder, pattern, recursive, filter);
}

void HVFileIter::addFiles(const std::string& folder, const std::string& pattern, bool recursive,
                          HVFileIterFilter& filter) {
    HV_TRACE("HVFileIter::addFiles");
    findFilesLoop(folder, pattern, recursive, filter);
}

void HVFileIter::findFilesLoop(const std::string& folderIn, const std::string& patternIn, bool recursive,
                               HVFileIterFilter& filter) {
    HV_TRACE("HVFileIter::findFilesLoop");
    ++foldersSearched_;
    const std::string folder = withSeparator(folderIn);
    const std::string pattern = patternIn.empty() ? std::string("*.*") : patternIn;
    // Added with no test for an earlier entry, so a folder searched twice is listed twice, as are
    // its files. The index is taken now, before the recursion appends further folders.
    folders_.push_back(folder);
    const int folderIndex = static_cast<int>(folders_.size()) - 1;

    search(folder, pattern, [&](const FindData& data) {
        ++entriesExamined_;
        if (!filter.isMatch(folder, data.name, data)) return;
        add(folderIndex, data);
        ++filesAdded_;
        totalSize_ += static_cast<double>(data.size());
    });
    // Subfolders are asked for without the pattern, so with "*.txt" a folder named "old" is still
    // entered. This runs after the search has returned, so its find handle is not held during the
    // recursion.
    if (recursive)
        for (const std::string& name : hvSubfolderNames(folder))
            findFilesLoop(folder + name, pattern, recursive, filter);
}

void HVFileIter::add(int folderIndex, const FindData& data) {
    auto node = std::make_unique<tagFileIterNode>();
    node->folderIndex = folderIndex;
    node->findData = data;
    entries_.push_back(std::move(node));
}

const tagFileIterNode* HVFileIter::getIterNode(int index) const {
    // Before the first getNext the current index is itself -1, so asking for the current entry
    // then fails the check below.
    if (index == -1) index = current_;
    const bool inside = index >= 0 && index < static_cast<int>(entries_.size());
    HV_ASSERT(inside);
    return inside ? entries_[static_cast<size_t>(index)].get() : nullptr;
}

void HVFileIter::clear() {
    entries_.clear();
    folders_.clear();
    foldersSearched_ = 0;
    filesAdded_ = 0;
    entriesExamined_ = 0;
    totalSize_ = 0;
    current_ = -1;
}

void HVFileIter::rewind() { current_ = -1; }

bool HVFileIter::getNext() {
    // The cursor starts at -1, so the first call lands on entry 0. At the end it is not moved,
    // which keeps the last entry readable.
    if (current_ + 1 >= static_cast<int>(entries_.size())) return false;
    ++current_;
    return true;
}

int HVFileIter::getFileCount() const { return static_cast<int>(entries_.size()); }

std::string HVFileIter::getFilePath(int index) const {
    const tagFileIterNode* node = getIterNode(index);
    if (!node || node->folderIndex < 0 || node->folderIndex >= static_cast<int>(folders_.size())) return {};
    return folders_[static_cast<size_t>(node->folderIndex)];
}

void HVFileIter::dump() { HV_TRACE("HVFileIter::dump"); }

bool HVFileIter::getFileInfo(int index, FindData& out) const {
    const tagFileIterNode* node = getIterNode(index);
    if (!node) return false;
    out = node->findData;
    return true;
}

double HVFileIter::getFileSize(int index) const {
    const tagFileIterNode* node = getIterNode(index);
    if (!node) return 0;
    // The high half counts units of 2^32 bytes: high 1 and low 5 give 4294967301. A double holds
    // such whole numbers exactly up to 2^53.
    return static_cast<double>(node->findData.sizeHigh) * 4294967296.0 + node->findData.sizeLow;
}

// The caller's place in the iteration is lost. rewind and getNext are virtual and -1 reads the
// current entry, so the walk serves both classes; an empty list gives 0.
double HVFileIter::getMaxFileSize() {
    double largest = 0;
    rewind();
    while (getNext()) largest = std::max(largest, getFileSize(-1));
    return largest;
}

std::string HVFileIter::getFileName(int index) const {
    const tagFileIterNode* node = getIterNode(index);
    return node ? node->findData.name : std::string();
}

std::string HVFileIter::getPathName(int index) const { return getFilePath(index) + getFileName(index); }

// ---------------------------------------------------------------------------

void HVFileIterEx::fixSpec(const std::string& pathSpec, std::string& folder, std::string& pattern) {
    HV_TRACE("HVFileIterEx::fixSpec");
    pattern = filename(pathSpec);
    folder = dirname(pathSpec);
    if (folder.empty()) folder = hvGetCWD();
    fixLocalPath(folder);
}

void HVFileIterEx::addFiles(const std::string& pathSpec, bool recursive) {
    FileIterFilter_AllFiles filter;
    addFiles(pathSpec, recursive, filter);
}

void HVFileIterEx::addFiles(const std::string& pathSpec, bool recursive, HVFileIterFilter& filter) {
    HV_TRACE("HVFileIterEx::addFiles");
    // The folder goes on in the case it is written in: the search lower-cases
    // the folder it shows, but searches the one it was given.
    std::string folder = dirname(pathSpec);
    if (folder.empty()) folder = hvGetCWD();
    findFilesLoop(folder, filename(pathSpec), recursive, filter);
}

void HVFileIterEx::findFilesLoop(const std::string& folderIn, const std::string& patternIn, bool recursive,
                                 HVFileIterFilter& filter) {
    HV_TRACE("HVFileIterEx::findFilesLoop");
    std::string folder = folderIn;
    std::string pattern = patternIn;
    // The recursion below passes a folder that is not empty, so this case comes from an outside
    // call, such as findFiles with an empty folder and the path in the pattern.
    if (folder.empty()) {
        // The folder is then the pattern's own; the pattern keeps its name part.
        folder = dirname(pattern);
        pattern = filename(pattern);
        if (folder.empty()) folder = hvGetCWD();
    }
    folder = withSeparator(folder);
    // Entries are shown under the lower-cased folder, but looked for in the
    // folder as written: a lower-cased path is only found by listing each
    // folder above it whose name has capitals, the data folder's among them.
    std::string onDisk = folder;
    // Searching back from position 0 tests only the start of the string. A network path keeps its
    // written form in `onDisk` and is merely lower-cased for showing.
    if (folder.rfind("\\\\", 0) != 0) {
        onDisk = fixPath(prependCWD(folder), true);
        fixLocalPath(folder);
    } else {
        folder = lowerAscii(folder);
    }
    if (pattern.empty()) pattern = "*.*";

    // Stays -1 until the filter takes an entry, so a folder that yields nothing gets no node in
    // the folder list.
    int folderIndex = -1;
    search(onDisk, pattern, [&](const FindData& data) {
        ++entriesExamined_;
        if (!filter.isMatch(folder, data.name, data)) return;
        if (folderIndex < 0) folderIndex = addPath(folder);
        FileList::iterator before;
        // A duplicate has been counted as examined, but adds neither to the files added nor to the
        // total size.
        if (!checkDuplicate(folderIndex, data, &before)) return;
        addFile(folderIndex, data, before);
        ++filesAdded_;
        totalSize_ += static_cast<double>(data.size());
    });
    // Goes down from the path as written, not the lower-cased one, so each level can be found on
    // disk and derives its own shown folder.
    if (recursive)
        for (const std::string& name : hvSubfolderNames(onDisk))
            findFilesLoop(onDisk + name, pattern, recursive, filter);
    // Replaces the count with the number of folder nodes: unlike in the base class, folders
    // without a taken entry are left out and one searched twice counts once.
    foldersSearched_ = static_cast<int>(folders_.size());
}

// The list is sorted by path, but an index is given in order of arrival and never changes: if
// "c:\m\" comes first it gets 0, and "c:\a\" then gets 1 and stands before it. Entries keep these
// numbers, so an insertion must not renumber the nodes.
int HVFileIterEx::addPath(const std::string& path) {
    const int newIndex = static_cast<int>(folders_.size());
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
        if (compareNoCase(it->path, path) == 0) return it->index;
        if (it->path > path) {
            folders_.insert(it, HVFileIterPathNode{newIndex, path});
            return newIndex;
        }
    }
    folders_.push_back(HVFileIterPathNode{newIndex, path});
    return newIndex;
}

// Walks back from the end until a smaller name, so names arriving in order need few steps. Equal
// names stand together and are all passed, which is how a duplicate in the same folder is found.
// With a, b (folder 0), c in the list, a b of folder 1 goes between a and the older b.
bool HVFileIterEx::checkDuplicate(int folderIndex, const FindData& data, FileList::iterator* before) {
    for (auto it = files_.end(); it != files_.begin();) {
        --it;
        const int order = compareNoCase((*it)->findData.name, data.name);
        if (order < 0) {
            *before = std::next(it);
            return true;
        }
        if (order == 0 && (*it)->folderIndex == folderIndex) return false;
    }
    *before = files_.begin();
    return true;
}

void HVFileIterEx::addFile(int folderIndex, const FindData& data, FileList::iterator before) {
    auto node = std::make_unique<tagFileIterNode>();
    node->folderIndex = folderIndex;
    node->findData = data;
    // Inserting into a std::list leaves other iterators valid, so files can be added during an
    // iteration without losing the current entry.
    files_.insert(before, std::move(node));
}

const tagFileIterNode* HVFileIterEx::getIterNode(int index) const {
    // With no current entry this gives null and no consistency error, unlike the base class.
    if (index == -1) return hasCurrent_ ? current_->get() : nullptr;
    if (index < 0 || index >= static_cast<int>(files_.size())) return nullptr;
    auto it = files_.begin();
    // Steps through the list one by one, so walking all files by index costs far more than
    // getNext.
    std::advance(it, index);
    return it->get();
}

void HVFileIterEx::clear() {
    HVFileIter::clear();
    files_.clear();
    folders_.clear();
    // Emptying the list invalidates the cursor, so it must be reset along with its flag. The base
    // clear resets only its own containers and the shared counters.
    current_ = files_.end();
    hasCurrent_ = false;
}

void HVFileIterEx::rewind() {
    current_ = files_.end();
    hasCurrent_ = false;
}

bool HVFileIterEx::getNext() {
    if (!hasCurrent_) {
        if (files_.empty()) return false;
        current_ = files_.begin();
        hasCurrent_ = true;
        return true;
    }
    auto next = std::next(current_);
    if (next == files_.end()) return false;
    current_ = next;
    return true;
}

int HVFileIterEx::getFileCount() const { return static_cast<int>(files_.size()); }

std::string HVFileIterEx::getFilePath(int index) const {
    const tagFileIterNode* node = getIterNode(index);
    if (!node) return {};
    // The index is not a position in this sorted list, so the node has to be looked up by its
    // stored number.
    for (const HVFileIterPathNode& folder : folders_)
        if (folder.index == node->folderIndex) return folder.path;
    return {};
}

void HVFileIterEx::dump() { HV_TRACE("HVFileIterEx::dump"); }

SplitPath::SplitPath(const std::string& path)
    : drive(getNameComponent(path, NC_DRIVE)),
      folder(getNameComponent(path, NC_DIRECTORY)),
      fileName(getNameComponent(path, NC_FILENAME)),
      extension(getNameComponent(path, NC_EXTENSION)) {}

// ---------------------------------------------------------------------------

bool FolderNames::mayHold(const std::string& path) {
    // The key keeps its final slash, and a path without one uses the empty key: "Data\A.txt" asks
    // for "a.txt" in "Data\". Keys are compared as written, so another spelling of the folder is
    // listed again.
    const size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    auto it = folders_.find(folder);
    // An empty listing is cached too. Entries created after the first question are not seen, so
    // the object must not outlive its pass.
    if (it == folders_.end()) {
        std::set<std::string> names;
        for (const std::string& name : hvFolderNames(folder)) names.insert(lowerAscii(name));
        it = folders_.emplace(folder, std::move(names)).first;
    }
    return it->second.count(lowerAscii(path.substr(folder.size()))) != 0;
}
