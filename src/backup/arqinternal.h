// What the archive engine's parts share: its state, events, reads, write buffer, headers, names, work files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <array>

#include "backup/archive.h"
#include "platform/file.h"

namespace arqdetail {

struct Slot {
    platform::File file;
    std::string path;  // as the caller gave it
    bool inUse = false;
    bool append = false;
};

struct Request {
    std::string spec;
    std::string folder;  // extraction only
    int kind = 0;        // 1 add, 3 extract
    bool exact = false;  // an add of one named file, not a pattern
    bool done = false;
    std::set<std::string> added;  // upper-cased entry names this add wrote
};

// One entry of the old archive, found by the walk that precedes every pass.
struct Planned {
    ArqEntryRecord header;
    int64_t dataOffset = 0;
    int request = -1;    // first matching request, -1 none
    std::string target;  // suite path of an extraction
};

struct State {
    ArqCallback callback;
    ArqCallback existsQuery;
    ArqTargetResolver resolver;
    ArqEntryNamer namer;
    std::array<Slot, kArqHandles> slots;

    bool open = false;
    bool processed = false;
    bool changed = false;
    bool readOnly = false;
    bool keepPaths = false;
    bool passOk = false;
    std::string archivePath;    // suite form, as opened
    std::string archiveNative;  // where it lies (or will lie)
    int archiveHandle = -1;
    std::string workNative;
    int workHandle = -1;
    std::vector<Request> queue;

    bool session = false;
    unsigned workCounter = 1;
};

State& st();
Slot* slotOf(int handle);
int takeSlot(platform::File&& f, const std::string& path, bool append);
void freeSlot(int handle);

// The dispatcher: the callback's answer, or message pumping for the progress
// events when none is set.
int send(ArqEntryRecord& r, int event, int64_t number);
// Events that go to the callback only.
int sendDirect(ArqEntryRecord& r, int event, int64_t number);

int writeErrorCode();
int errnoWriteCode(int err);

// Reads up to n bytes; the count, or -1 on failure.
long readSome(platform::File& f, void* buf, size_t n);

// A write buffer over a slot's file that remembers its first failure.
class Writer {
public:
    explicit Writer(platform::File& f) : f_(f) { buf_.reserve(kSize); }
    bool put(const void* data, size_t n) {
        if (error_) return false;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            size_t k = std::min(n, kSize - buf_.size());
            buf_.insert(buf_.end(), p, p + k);
            p += k;
            n -= k;
            if (buf_.size() == kSize && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        if (error_) return false;
        if (!buf_.empty() && !f_.write(buf_.data(), buf_.size())) error_ = writeErrorCode();
        buf_.clear();
        return error_ == 0;
    }
    void discard() { buf_.clear(); }
    int error() const { return error_; }

private:
    static constexpr size_t kSize = 65536;
    platform::File& f_;
    std::vector<uint8_t> buf_;
    int error_ = 0;
};

// The bytes of a header for the record; false when the name cannot be described.
bool headerBytes(const ArqEntryRecord& r, std::vector<uint8_t>& out);
// Reads a header from an open file at its position.
int readHeaderFrom(platform::File& f, ArqEntryRecord& r);
int writeHeaderTo(Writer& w, const ArqEntryRecord& r);

std::string upper(std::string_view s);
bool isSep(char c);
// Without a leading drive and leading '.' and '\' characters.
std::string bareName(std::string_view s);
// The text after the last ':' or separator.
std::string fileNamePart(std::string_view s);
bool hasWildcards(std::string_view s);
bool sameName(std::string_view a, std::string_view b);
// True when the entry name names a file inside the target folder: no root, no
// drive letter, no empty or ".." component.
bool safeEntryName(const std::string& name);
std::string parentOf(const std::string& native);
std::string lastOf(const std::string& native);

// Creates "CX" + five digits + ".$$$" exclusively in the folder.
int makeWorkFile(const std::string& folderNative, std::string* nativePath);
void dropWorkFile(int& handle, std::string& nativePath);
// The same made relative to a folder held open, so that it lands there even
// when the folder's path has since been swapped for a link; *name its name.
int makeWorkFileIn(const platform::native::HeldFolder& folder, std::string* name);
void dropWorkFileIn(int& handle, const platform::native::HeldFolder& folder, std::string& name);

struct Pass {
    ArqEntryRecord rec;
    std::vector<Planned> plan;
    std::set<std::string> written;  // native targets this pass wrote
    int result = 0;
};

// The files an add request names: the one file it names exactly, or the files
// of its folder whose names match its pattern.
std::vector<std::string> expand(Request& q);

// Extracts one planned entry; 0 (also when it was skipped) or the failure's code.
int extractOne(Pass& pass, const Planned& p);

}  // namespace arqdetail
