/*
 * Keeps typed values in two maps, the current ones and the defaults, and moves the current ones to
 * and from a shared binary file. The outermost lock takes the file's byte-range lock and parses
 * the file if its change counter differs from the one remembered; reads and writes in between
 * touch only memory; the outermost unlock writes a changed map back and releases the lock. Named
 * access needs a locked section, since the full key is built from the top of the section stack.
 * File errors go through one reporting method whose answer decides on a retry.
 */
#include "runtime/hvcfg.h"

#include <atomic>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/interaction.h"

namespace {

// The lock covers the file's first four bytes, as every program of the suite takes it.
constexpr uint64_t kLockOffset = 0;
constexpr uint64_t kLockLength = 4;
constexpr uint32_t kRetryMs = 100;
// After this wait the main thread opens the waiting window; after kTerminateMs its cancel button
// is enabled, and other threads give up.
constexpr uint64_t kShowWaitMs = 10000;
constexpr uint64_t kTerminateMs = 60000;
// Three 4-byte integers: format number, change counter and end marker.
constexpr size_t kEmptyStore = 12;
// MaxKeyLength (511) plus the NUL.
constexpr int32_t kMaxKeyBytes = 512;

const char* const kWaitText =
    "Another user is currently updating this record. Depending on the task being performed, it may be "
    "some time before the record is available.  Processing will resume once the record is available.  "
    "Please wait.";

// Changes only a to z, so keys come out the same under every locale.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

bool equalNoCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

void putInt(std::string& out, int32_t v) {
    const uint32_t u = uint32_t(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
    out.append(b, 4);
}

// The caller must make sure that four bytes exist from `at` on.
int32_t getInt(const std::string& in, size_t at) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | uint8_t(in[at + size_t(i)]);
    return int32_t(u);
}

void addInterlocked(int32_t& value, int32_t delta) { std::atomic_ref<int32_t>(value).fetch_add(delta); }

}  // namespace

Cfg::Cfg() = default;

Cfg::~Cfg() {
    // Only releases the lock: values set in a section that was never unlocked do not reach the
    // file.
    if (fileLocked_) unlockFile();
    freeMap(current_);
    freeMap(defaults_);
}

void Cfg::freeMap(Map& map) { map.clear(); }

bool Cfg::isOpen() const { return file_ && file_->isOpen(); }

void Cfg::setInitialValues() {}

int Cfg::reportFileError(int code, int16_t location, const std::string& message) {
    // The handler takes no file name, so the name is left in the global record before the call.
    gv->gvErrFileName = fileName_;
    setErrorSourceFile(".\\hvfile");
    return errorHandlerBase(code, location, message.c_str(), true);
}

void Cfg::create(const std::string& fileName, bool createNew) {
    HV_TRACE("Cfg::create");
    if (fileLocked_) unlockFile();
    // With no file open, a lock taken inside setInitialValues stays in memory.
    file_.reset();
    fileName_ = fileName;
    pathStack_.clear();
    changeCounter_ = 0;
    dirty_ = false;
    freeMap(current_);
    freeMap(defaults_);
    setInitialValues();
    // set() fills current_, so the defaults are gathered there and then swapped over, which leaves
    // current_ empty.
    std::swap(current_, defaults_);

    auto file = std::make_unique<platform::File>();
    const unsigned access = platform::File::Read | platform::File::Write;
    const unsigned share = platform::File::ShareRead | platform::File::ShareWrite;
    while (!file->open(
        fileName, access, share,
        createNew ? platform::File::Disposition::CreateAlways : platform::File::Disposition::OpenAlways)) {
        // The handler returns only for Retry or Ignore; Ignore leaves the store unopened.
        std::string text = "path:" + fileName + ", flags:" + std::to_string(createNew ? 0x22 : 0x02);
        // A permission problem is said in words: the code alone does not tell
        // the user which permission to give.
        if (platform::getLastError() == platform::ERROR_ACCESS_DENIED) {
            const uint32_t attributes = platform::getFileAttributes(fileName);
            if (attributes == platform::INVALID_FILE_ATTRIBUTES)
                text += ", permission denied on the folder";
            else if ((attributes & platform::FILE_ATTRIBUTE_READONLY) &&
                     !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
                text += ", the file is read-only";
        }
        // The data folder is shared: what someone put in the store's place is named.
        if (platform::getLastError() == platform::ERROR_CANT_RESOLVE_FILENAME)
            text += ", a link stands in the file's place";
        else if (platform::getLastError() == platform::ERROR_NOT_READY)
            text += ", a pipe, a device or a socket stands in the file's place";
        if (reportFileError(hverr::FILE_OPEN, 1, text) != ui::IDRETRY) return;
    }
    // Handed over only once open, so isOpen() stays false after an Ignore.
    file_ = std::move(file);

    // Tested first without the lock, so that opening a finished store never waits for another
    // process.
    if (file_->size() < int64_t(kEmptyStore)) {
        lockFile();
        // Another process may have made the store meanwhile.
        if (file_->size() < int64_t(kEmptyStore)) {
            std::string empty;
            putInt(empty, FormatNumber);
            putInt(empty, 1);
            putInt(empty, 0);
            if (!file_->writeAt(0, empty.data(), empty.size()))
                reportFileError(hverr::FILE_WRITE, 1, "numBytes:12");
            file_->flush();
            // Matches the counter just written, so the next lock does not parse the empty store
            // again.
            changeCounter_ = 1;
        }
        unlockFile();
    }
}

// Tries every 100 ms until the lock is taken, the user cancels or, off the main thread, 60 seconds
// pass. gvLockWaitCount is raised for the whole attempt, and each way out must lower it exactly
// once.
bool Cfg::lockFile() {
    HV_TRACE("Cfg::lockFile");
    gv->gvLockWaitCount.fetch_add(1);
    const bool mainThread = platform::currentThreadId() == gv->gvMainThreadId;
    uint64_t start = platform::clock().tickCount64();
    std::unique_ptr<ui::WaitView> view;
    for (;;) {
        if (file_->lockRange(kLockOffset, kLockLength, true)) break;
        // Only a lock violation means that someone else holds the range; another error is reported
        // at once, and Retry tries again without sleeping.
        if (platform::getLastError() != platform::ERROR_LOCK_VIOLATION) {
            if (reportFileError(hverr::FILE_LOCK_ERR, 4, "") == ui::IDRETRY) continue;
            gv->gvLockWaitCount.fetch_sub(1);
            return false;
        }
        const uint64_t waited = platform::clock().tickCount64() - start;
        bool ended = false;
        if (mainThread) {
            if (!view && waited >= kShowWaitMs) {
                ui::WaitRequest request;
                request.message = kWaitText;
                request.cancelCaption = "Terminate";
                view = ui::interaction().openWaitView(request);
            }
            if (view) {
                if (waited >= kTerminateMs) view->setCancelEnabled(true);
                view->turnSpinner();
                ui::interaction().breathe(view.get());
                ended = view->cancelPressed();
            }
        } else {
            ended = waited >= kTerminateMs;
        }
        if (ended) {
            // The waiting window is closed before the error report comes up.
            view.reset();
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
            if (reportFileError(hverr::FILE_LOCK_TIMEOUT, 1, "File Lock Timeout Dialog was cancelled") !=
                ui::IDRETRY) {
                gv->gvLockWaitCount.fetch_sub(1);
                return false;
            }
            // Retry starts a full new wait: 10 seconds to the window, 60 to the cancel button.
            start = platform::clock().tickCount64();
            continue;
        }
        platform::clock().sleep(kRetryMs);
    }
    gv->gvLockWaitCount.fetch_sub(1);
    gv->gvGlobalLockCount.fetch_add(1);
    addInterlocked(getThreadGlobals()->fileLocksHeld, 1);
    // Set only on success, so unlockFile after a failed lock does nothing and the counts stay
    // balanced.
    fileLocked_ = true;
    return true;
}

void Cfg::unlockFile() {
    if (!fileLocked_) return;
    // Cleared before anything can be reported, so a second call during the report returns at once
    // and the counts drop only once.
    fileLocked_ = false;
    gv->gvGlobalLockCount.fetch_sub(1);
    addInterlocked(getThreadGlobals()->fileLocksHeld, -1);
    // A failed unlock is not reported while this thread is already in the error handler, which
    // would otherwise be entered again.
    if (!file_->unlockRange(kLockOffset, kLockLength) && getThreadGlobals()->inErrorHandler == 0)
        reportFileError(hverr::FILE_UNLOCK_ERR, 0, "");
}

void Cfg::lock(const std::string& prefix, const std::string& section) {
    HV_TRACE("Cfg::lock");
    // An empty stack marks the outermost lock, so this test must come before the push.
    if (isOpen() && pathStack_.empty()) {
        lockFile();
        readFile();
    }
    // Each entry is a complete path and does not extend the section around it: inside "HV|A",
    // locking "X" and "B" puts names under "X|B".
    pathStack_.push_back(prefix.empty() ? section : prefix + "|" + section);
}

void Cfg::unlock() {
    HV_TRACE("Cfg::unlock");
    if (pathStack_.empty()) {
        assertFailed(HV_CONSISTENCY_CHK, "pathStack.GetSize() > 0", __FILE__, __LINE__);
        return;
    }
    pathStack_.pop_back();
    if (isOpen() && pathStack_.empty()) {
        // The write must come before the release, or another process could take the lock and read
        // a half-written file.
        if (dirty_) writeFile();
        unlockFile();
    }
}

std::string Cfg::makeFullPath(const std::string& name) const {
    if (pathStack_.empty()) {
        assertFailed(HV_CONSISTENCY_CHK, "pathStack.GetSize() > 0", __FILE__, __LINE__);
        // Without a section the bare name is used as the key after the failure is reported.
        return name;
    }
    const std::string& top = pathStack_.back();
    return top.empty() ? name : top + "|" + name;
}

void Cfg::readFile() {
    HV_TRACE("Cfg::readFile");
    const int64_t size = file_->size();
    if (size < 0) {
        reportFileError(hverr::FILE_READ, 0, "");
        return;
    }
    std::string image(size_t(size), '\0');
    size_t done = 0;
    // A read may give fewer bytes than asked for, so it goes on until the image is full or the
    // file ends.
    while (done < image.size()) {
        size_t got = 0;
        if (!file_->readAt(done, image.data() + done, image.size() - done, &got)) {
            reportFileError(hverr::FILE_READ, 0, "");
            return;
        }
        if (got == 0) break;
        done += got;
    }
    image.resize(done);
    dirty_ = false;
    if (image.size() < 8) return;  // cut short: nothing to read
    formatNumber_ = getInt(image, 0);
    const int32_t counter = getInt(image, 4);
    // The same counter means that the map in memory is still current. create() sets it to 0 and
    // new stores start at 1, so the first lock on an existing store parses it.
    if (counter == changeCounter_) return;

    freeMap(current_);
    // A damaged store is read up to the damage and no further.
    size_t at = 8;
    while (at + 4 <= image.size()) {
        // An int32 under "HV|X" has key length 5 and blob size 9: the size field itself (4), the
        // type (1) and the data (4). The data is then 9 - 5 = 4 bytes, and the position moves on
        // by 9 - 4 = 5 after the size field.
        const int32_t keyLength = getInt(image, at);
        // The end marker 0 stops the loop here too.
        if (keyLength <= 0 || keyLength > kMaxKeyBytes) break;
        at += 4;
        // The key and the blob size after it must both fit; this also keeps the subtraction in the
        // blob check from going below zero.
        if (at + size_t(keyLength) + 4 > image.size()) break;
        std::string key = image.substr(at, size_t(keyLength));
        const size_t nul = key.find('\0');
        if (nul != std::string::npos) key.resize(nul);
        at += size_t(keyLength);
        const int32_t blobSize = getInt(image, at);
        if (blobSize < 5 || size_t(blobSize) - 4 > image.size() - at - 4) break;
        at += 4;
        Blob blob;
        blob.type = uint8_t(image[at]);
        blob.data = image.substr(at + 1, size_t(blobSize) - 5);
        at += size_t(blobSize) - 4;
        // Upper-cased again because lookups are; of two equal keys the later one wins.
        current_[upper(key)] = std::move(blob);
    }
    // Taken over only after parsing, so a failed read leaves the old counter and the next lock
    // tries again.
    changeCounter_ = counter;
}

void Cfg::writeFile() {
    HV_TRACE("Cfg::writeFile");
    std::string image;
    putInt(image, formatNumber_);
    // Added in 64 bits, so a counter near the int32 maximum cannot overflow; 1073741824 is
    // followed by 1.
    int64_t next = int64_t(changeCounter_) + 1;
    if (next > CounterLimit) next = 1;
    putInt(image, int32_t(next));
    // Defaults are not written; one reaches the file only after a caller sets that key.
    for (const auto& [key, blob] : current_) {
        putInt(image, int32_t(key.size() + 1));
        image += key;
        image += '\0';
        putInt(image, int32_t(blob.data.size() + 5));
        image += char(blob.type);
        image += blob.data;
    }
    putInt(image, 0);
    if (!file_->writeAt(0, image.data(), image.size())) {
        reportFileError(hverr::FILE_WRITE, 1, "numBytes:" + std::to_string(image.size()));
        return;
    }
    file_->flush();
    // Remembering its own counter spares this process from parsing what it has just written.
    changeCounter_ = int32_t(next);
    dirty_ = false;
}

void Cfg::set(const std::string& key, uint8_t type, const void* data, size_t length) {
    std::string full = upper(key);
    // Keeps key and NUL within the 512 bytes that readFile accepts; a longer key would end the
    // reading there and lose the entries after it.
    if (full.size() > MaxKeyLength) {
        assertFailed(HV_CONSISTENCY_CHK, "strlen(key) < 512", __FILE__, __LINE__);
        return;
    }
    Blob blob;
    blob.type = type;
    if (length) blob.data.assign(static_cast<const char*>(data), length);
    current_[full] = std::move(blob);
    dirty_ = true;
}

bool Cfg::get(const std::string& key, uint8_t type, const uint8_t** data, size_t* length) const {
    const std::string full = upper(key);
    auto it = current_.find(full);
    if (it == current_.end()) {
        it = defaults_.find(full);
        if (it == defaults_.end()) return false;
    }
    // A current value of another type hides the default: the result is false, with no second look
    // in defaults_.
    if (it->second.type != type) return false;
    if (data) *data = reinterpret_cast<const uint8_t*>(it->second.data.data());
    if (length) *length = it->second.data.size();
    return true;
}

bool Cfg::getValue(const std::string& key, uint8_t type, void* destination, size_t destinationSize) const {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!get(key, type, &data, &length)) return false;
    // Shorter data leaves the rest of the destination as it was, and the caller is not told the
    // length.
    if (destination && length) std::memcpy(destination, data, std::min(length, destinationSize));
    return true;
}

void Cfg::set(const std::string& name, const std::string& text) {
    // "ab" is stored as three bytes.
    const std::string value(text.c_str());  // up to the first NUL, then the NUL
    set(makeFullPath(name), TypeText, value.c_str(), value.size() + 1);
}

void Cfg::set(const std::string& name, int32_t value) {
    unsigned char b[4];
    const uint32_t u = uint32_t(value);
    // Lowest byte first, whatever the machine's order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) b[i] = uint8_t((u >> (8 * i)) & 0xFF);
    set(makeFullPath(name), TypeInt32, b, 4);
}

bool Cfg::get(const std::string& name, std::string& text) const {
    const uint8_t* data = nullptr;
    size_t length = 0;
    // When false is returned `text` is untouched, so a caller can fill in a fallback beforehand.
    if (!get(makeFullPath(name), TypeText, &data, &length)) return false;
    const char* chars = reinterpret_cast<const char*>(data);
    // strnlen stops at the stored length, as data from the file may lack its NUL.
    text.assign(chars, strnlen(chars, length));
    return true;
}

bool Cfg::get(const std::string& name, int32_t& value) const {
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!get(makeFullPath(name), TypeInt32, &data, &length)) return false;
    uint32_t u = 0;
    // Bytes missing from a short value count as zero, and those past the fourth are ignored.
    for (size_t i = 0; i < 4; ++i) u |= uint32_t(i < length ? data[i] : 0) << (8 * i);
    value = int32_t(u);
    return true;
}

void HvCfg::setInitialValues() {}

void HvCfg::create(const std::string& fileName, bool createNew) {
    HV_TRACE("HvCfg::create");
    Cfg::create(fileName, createNew);
    // Compares the whole name, so "hvcfg.dat" with a folder in front does not match. An id already
    // set is kept.
    if (gv->gvDataDirId.empty() && equalNoCase(fileName, "hvcfg.dat")) {
        // The lock reads the file, and the name below then becomes the key
        // "HV|OATEMPDIR|DATADIRID".
        lock("HV", "OATEMPDIR");
        std::string id;
        if (get("DataDirId", id)) gv->gvDataDirId = id;
        unlock();
    }
}
