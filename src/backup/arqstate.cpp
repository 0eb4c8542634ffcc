// The archive engine's process-wide state: handle slots, events to the caller, reads, work files.
#include <cerrno>
#include <cstdio>

#include "backup/arqinternal.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/winerror.h"
#include "ui/interaction.h"

namespace arqdetail {

// The state is built on the first call and shared by every later one, so code that runs during
// static initialisation elsewhere can use it too.
State& st() {
    static State s;
    return s;
}

// Gives null for a number out of range and for a slot not in use. A freed number is handed out
// again by takeSlot, so a handle kept after freeSlot may later reach another file.
Slot* slotOf(int handle) {
    if (handle < 0 || handle >= kArqHandles) return nullptr;
    Slot& s = st().slots[static_cast<size_t>(handle)];
    return s.inUse ? &s : nullptr;
}

// Takes the lowest free slot. The file is moved only once a slot is found; when all are taken, f
// still belongs to the caller, which must then clean up.
int takeSlot(platform::File&& f, const std::string& path, bool append) {
    for (int i = 0; i < kArqHandles; i++) {
        Slot& s = st().slots[static_cast<size_t>(i)];
        if (s.inUse) continue;
        s.file = std::move(f);
        s.path = path;
        s.append = append;
        s.inUse = true;
        return i;
    }
    return ARQ_TOO_MANY_HANDLES;
}

// A handle of -1 or one already freed finds no slot, so freeing twice does nothing.
void freeSlot(int handle) {
    if (Slot* s = slotOf(handle)) {
        s->file.close();
        s->path.clear();
        s->inUse = false;
        s->append = false;
    }
}

// The callback's answer goes back unchanged. Without a callback, these three events let the
// interface handle its waiting messages, so a long run does not freeze it, and the answer is 0.
int send(ArqEntryRecord& r, int event, int64_t number) {
    if (st().callback) return st().callback(r, event, number);
    if (event == ARQ_EV_ADDING || event == ARQ_EV_UNPACKING || event == ARQ_EV_COPYING)
        ui::interaction().doEvents();
    return 0;
}

int sendDirect(ArqEntryRecord& r, int event, int64_t number) {
    return st().callback ? st().callback(r, event, number) : 0;
}

// Reads the last platform error, so it must be called straight after the failed write, before
// another call replaces that error.
int writeErrorCode() {
    uint32_t e = platform::getLastError();
    return (e == platform::ERROR_DISK_FULL || e == platform::ERROR_HANDLE_DISK_FULL) ? ARQ_DISK_FULL
                                                                                     : ARQ_WRITE_ERROR;
}

// A used-up quota counts as a full disk.
int errnoWriteCode(int err) { return (err == ENOSPC || err == EDQUOT) ? ARQ_DISK_FULL : ARQ_WRITE_ERROR; }

// Repeats short reads until n bytes are in or the file ends: with n of 100, reads of 60 and then 0
// give 60. An error gives -1 even when some bytes had already arrived.
long readSome(platform::File& f, void* buf, size_t n) {
    size_t total = 0;
    while (total < n) {
        size_t got = 0;
        if (!f.read(static_cast<uint8_t*>(buf) + total, n - total, &got)) return -1;
        if (got == 0) break;
        total += got;
    }
    return static_cast<long>(total);
}

int makeWorkFile(const std::string& folderNative, std::string* nativePath) {
    State& s = st();
    for (int tries = 0; tries < 65534; tries++) {
        // Wrapping here holds the number to five digits, so a name such as CX00007.$$$ takes 11
        // characters and fits the buffer with its terminator.
        if (s.workCounter > 99999) s.workCounter = 1;
        char name[16];
        std::snprintf(name, sizeof name, "CX%05u.$$$", s.workCounter++);
        std::string path = folderNative + "/" + name;
        platform::File f;
        // CreateNew tests for the name and creates the file in one step, so a file that already
        // exists is never opened or overwritten.
        if (f.open(path, platform::File::Read | platform::File::Write, 0,
                   platform::File::Disposition::CreateNew)) {
            int h = takeSlot(std::move(f), path, false);
            if (h < 0) {
                // No slot owns the new file, so it is removed here rather than left behind.
                platform::native::remove(path);
                return h;
            }
            *nativePath = path;
            return h;
        }
        // Only a name already in use is worth another number; a different error would most likely
        // meet every name.
        if (platform::getLastError() != platform::ERROR_FILE_EXISTS) return ARQ_NO_WORK_FILE;
    }
    return ARQ_NO_WORK_FILE;
}

// Works as makeWorkFile does, but creates and removes relative to a held folder and hands back the
// bare name, which dropWorkFileIn needs with that same folder.
int makeWorkFileIn(const platform::native::HeldFolder& folder, std::string* name) {
    State& s = st();
    for (int tries = 0; tries < 65534; tries++) {
        if (s.workCounter > 99999) s.workCounter = 1;
        char work[16];
        std::snprintf(work, sizeof work, "CX%05u.$$$", s.workCounter++);
        platform::File f;
        if (f.createNewIn(folder, work, platform::File::Read | platform::File::Write)) {
            const std::string path = f.path();
            int h = takeSlot(std::move(f), path, false);
            if (h < 0) {
                platform::inside::removeFileAt(folder, work);
                return h;
            }
            *name = work;
            return h;
        }
        if (platform::getLastError() != platform::ERROR_FILE_EXISTS) return ARQ_NO_WORK_FILE;
    }
    return ARQ_NO_WORK_FILE;
}

// Closes the file before removing it, then resets both handle and name, so a second call has
// nothing left to do.
void dropWorkFileIn(int& handle, const platform::native::HeldFolder& folder, std::string& name) {
    freeSlot(handle);
    handle = -1;
    if (!name.empty()) platform::inside::removeFileAt(folder, name);
    name.clear();
}

void dropWorkFile(int& handle, std::string& nativePath) {
    freeSlot(handle);
    handle = -1;
    if (!nativePath.empty()) platform::native::remove(nativePath);
    nativePath.clear();
}

// ---------------------------------------------------------------- the pass

}  // namespace arqdetail
