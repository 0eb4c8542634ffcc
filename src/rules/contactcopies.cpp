#include "rules/contactcopies.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "dialogs/hvmsgbox.h"
#include "engine/datafile.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "files/hvfileutil.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "practice/kqcatalogview.h"
#include "practice/kqconflict.h"
#include "practice/kqfile.h"
#include "records/ctengine.h"
#include "runtime/trace.h"

namespace {

bool dataFile(const std::string& path) { return path.ends_with(".dat"); }

// Copying a large office's contact and side files takes a while: the page's
// file bar follows the bytes copied, as it does a check reading a file whole,
// and shows what it showed before once the copies are done.
class CopiesBar {
public:
    explicit CopiesBar(const std::vector<std::string>& sources) : page_(gvLastPage) {
        if (!page_) return;
        for (const std::string& path : sources) total_ += std::max(fileSizeNoOpen(path), 0.0);
        page_->beginCheck();
    }
    ~CopiesBar() {
        if (page_) page_->endCheck();
    }
    CopiesBar(const CopiesBar&) = delete;
    CopiesBar& operator=(const CopiesBar&) = delete;

    // The progress callback of the next file's copy.
    platform::CopyProgress next() {
        if (!page_) return {};
        base_ = done_;
        return [this](uint64_t done, uint64_t) {
            done_ = base_ + int64_t(done);
            page_->showCheck(done_, std::max<int64_t>(int64_t(total_), 1));
        };
    }

private:
    ConvProgressPage* page_;
    double total_ = 0;
    int64_t base_ = 0;
    int64_t done_ = 0;
};

}  // namespace

const char* ContactPassCopies::folder() const {
    return pass_ == ContactPass::Practice ? PRACTICE_CONTACT_PASS_COPIES : CONTACT_PASS_COPIES;
}

// Where the copy of a file is kept: its suite path in one name. A file that
// was not there before the pass gets a mark beside that place instead.
std::string ContactPassCopies::copyOf(const std::string& path) const {
    std::string name = path;
    for (char& c : name)
        if (c == '\\') c = '!';
    return std::string(folder()) + "\\" + name;
}

std::vector<std::string> ContactPassCopies::passFiles() const {
    const bool practice = pass_ == ContactPass::Practice;
    std::vector<std::string> bases;
    if (!practice) bases.push_back("w9cntact");
    KQCatalogView* catalog = kqCatalog();
    if (catalog) {
        for (int file : {KQ_FILE_RELATE, KQ_FILE_RELLNK, KQ_FILE_AUDIT, KQ_FILE_CLIENT}) {
            const std::string name =
                practice && file == KQ_FILE_CLIENT ? std::string() : catalog->aopFullName(0, file);
            if (!name.empty()) bases.push_back(name);
        }
        if (!practice) {
            const std::string root = catalog->getDataRoot();
            bases.push_back(root + "KQSYSTEM\\KQXREF");
            bases.push_back(root + "hvemxref");
        }
    }
    std::vector<std::string> files;
    for (const std::string& base : bases) {
        files.push_back(base + ".dat");
        files.push_back(base + ".idx");
    }
    if (catalog && !practice)
        for (const char* index : {KQ_COI_WORD_INDEX, KQ_COI_PHONETIC_INDEX}) files.push_back(index);
    return files;
}

bool ContactPassCopies::whole() const { return hvFileExists(wholeMark()); }

bool ContactPassCopies::fail(const std::string& what) {
    if (log_) log_->writeConvLog(what, true);
    return false;
}

// The failure with the system's words for its cause: a failing or full disk is
// named as such.
bool ContactPassCopies::failWith(const std::string& what, uint32_t error) {
    const std::string cause = error == platform::ERROR_SUCCESS ? std::string() : platform::systemErrorText(error);
    if (cause.empty()) return fail(what);
    // A failing or full disk is said on the screen too, as the run goes on
    // without the files that need this pass.
    MsgBox(what + ": " + cause + "\r\n\r\nThe files that need this copy are not converted.", hv::MB_ICONSTOP);
    return fail(what + ": " + cause);
}

// Opens the file alone and closes it again: a commit a stopped run left half
// done is finished or undone by the engine before the file's bytes are
// copied or replaced, and a file this process still holds is found. One to
// be replaced that does not open loses its journals with it.
bool ContactPassCopies::settle(const std::string& path, bool replacing) {
    engine::Session* session = ctSession();
    if (!session || !hvFileExists(path)) return true;
    engine::OpenOptions options;
    options.exclusive = true;
    int answer = engine::kOk;
    const std::string native = platform::toNative(path);
    if (dataFile(path)) {
        std::unique_ptr<engine::DataFile> file;
        answer = session->open(engine::Paths::forBase(native.substr(0, native.size() - 4)), options, &file);
        if (file) file->close();
    } else if (path.ends_with(".IDX")) {
        std::unique_ptr<engine::IndexFile> file;
        answer = session->openIndexOnly(native, options, &file);
        if (file) file->close();
    }
    if (answer == engine::kFileInUse) return fail("File in use: " + path + " cannot be copied or replaced");
    // A file that does not open as it is now is replaced whole, without the
    // journals of a commit it never finished.
    if (replacing && answer != engine::kOk && answer != engine::kFileNotFound) {
        const std::string base = dataFile(path) ? path.substr(0, path.size() - 4) : std::string();
        for (const std::string& journal :
             base.empty() ? std::vector<std::string>{path + "-journal"}
                          : std::vector<std::string>{base + ".dat-journal", base + ".idx-journal"})
            if (hvFileExists(journal) && !hvRemove(journal, 1)) return fail("Unable to delete file: " + journal);
    }
    return true;
}

bool ContactPassCopies::keep() {
    HV_TRACE("ContactPassCopies::keep");
    if (whole() && !putBack()) return false;
    if (!drop()) return false;
    // The folder's own entry reaches the disk before anything in it counts.
    if ((!platform::createDirectory(folder()) && !platform::directoryExists(folder())) ||
        platform::native::syncFolderOf(platform::toNative(folder())) != 0)
        return fail(std::string("Unable to create folder: ") + folder());
    const std::vector<std::string> files = passFiles();
    CopiesBar bar(files);
    for (const std::string& path : files) {
        if (!settle(path, false)) return false;
        if (!hvFileExists(path)) {
            if (int err = platform::native::createWhole(platform::toNative(noneMarkOf(path)), std::string(), 0644, true))
                return failWith("Unable to write file: " + noneMarkOf(path), platform::errorFromErrno(err));
        } else if (!platform::replaceWithCopy(path, copyOf(path), bar.next())) {
            return failWith("Unable to copy file: " + path + " to " + copyOf(path), platform::getLastError());
        }
    }
    // Every copy is flushed; the marks of files that were not there and the
    // mark of the whole set go to the disk with the folder.
    if (platform::native::syncFolderOf(platform::toNative(wholeMark())) != 0 ||
        platform::native::createWhole(platform::toNative(wholeMark()), std::string(), 0644, true) != 0 ||
        platform::native::syncFolderOf(platform::toNative(wholeMark())) != 0)
        return fail("Unable to write file: " + wholeMark());
    return true;
}

bool ContactPassCopies::putBack() {
    HV_TRACE("ContactPassCopies::putBack");
    if (!whole()) return drop();
    {
        const std::vector<std::string> files = passFiles();
        std::vector<std::string> copies;
        for (const std::string& path : files) copies.push_back(copyOf(path));
        CopiesBar bar(copies);
        for (const std::string& path : files) {
            if (!settle(path, true)) return false;
            if (hvFileExists(noneMarkOf(path))) {
                if (hvFileExists(path) && !hvRemove(path, 1)) return fail("Unable to delete file: " + path);
            } else if (hvFileExists(copyOf(path)) &&
                       !platform::replaceWithCopy(copyOf(path), path, bar.next())) {
                return failWith("Unable to put back file: " + path + " from " + copyOf(path),
                                platform::getLastError());
            }
        }
    }
    return drop();
}

bool ContactPassCopies::drop() {
    HV_TRACE("ContactPassCopies::drop");
    if (!platform::directoryExists(folder())) return true;
    // The mark first: a set stopped half removed is no whole set any more.
    if (hvFileExists(wholeMark()) &&
        (!hvRemove(wholeMark(), 1) || platform::native::syncFolderOf(platform::toNative(wholeMark())) != 0))
        return fail("Unable to delete file: " + wholeMark());
    for (const std::string& path : passFiles())
        for (const std::string& copy : {copyOf(path), noneMarkOf(path), copyOf(path) + ".copying"})
            if (hvFileExists(copy) && !hvRemove(copy, 1)) return fail("Unable to delete file: " + copy);
    if (!platform::removeDirectory(folder()))
        return fail(std::string("Unable to delete folder: ") + folder());
    return true;
}
