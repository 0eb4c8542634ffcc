// The archive engine: handles, headers, the request queue and its pass, and the
// in-memory sessions. See archive.h for the rules every pass keeps.
#include "backup/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "coder/coder.h"
#include "engine/locks.h"
#include "platform/file.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "ui/interaction.h"

namespace {

// ---------------------------------------------------------------- state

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

State& st() {
    static State s;
    return s;
}

Slot* slotOf(int handle) {
    if (handle < 0 || handle >= kArqHandles) return nullptr;
    Slot& s = st().slots[static_cast<size_t>(handle)];
    return s.inUse ? &s : nullptr;
}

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

void freeSlot(int handle) {
    if (Slot* s = slotOf(handle)) {
        s->file.close();
        s->path.clear();
        s->inUse = false;
        s->append = false;
    }
}

// The dispatcher: the callback's answer, or message pumping for the progress
// events when none is set.
int send(ArqEntryRecord& r, int event, int64_t number) {
    if (st().callback) return st().callback(r, event, number);
    if (event == ARQ_EV_ADDING || event == ARQ_EV_UNPACKING || event == ARQ_EV_COPYING)
        ui::interaction().doEvents();
    return 0;
}

// Events that go to the callback only.
int sendDirect(ArqEntryRecord& r, int event, int64_t number) {
    return st().callback ? st().callback(r, event, number) : 0;
}

int writeErrorCode() {
    uint32_t e = platform::getLastError();
    return (e == platform::ERROR_DISK_FULL || e == platform::ERROR_HANDLE_DISK_FULL) ? ARQ_DISK_FULL
                                                                                     : ARQ_WRITE_ERROR;
}

int errnoWriteCode(int err) { return (err == ENOSPC || err == EDQUOT) ? ARQ_DISK_FULL : ARQ_WRITE_ERROR; }

// Reads up to n bytes; the count, or -1 on failure.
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

// ---------------------------------------------------------------- headers

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint8_t kMagic[4] = {0x67, 0x57, 0x04, 0x01};

// The bytes of a header for the record; false when the name cannot be described.
bool headerBytes(const ArqEntryRecord& r, std::vector<uint8_t>& out) {
    std::string name = r.name;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.size() > kArqMaxName) return false;
    out.assign(kArqHeaderFixed + name.size() + kArqTrailer, 0);
    uint8_t* p = out.data();
    std::memcpy(p, kMagic, 4);
    p[4] = kArqVersionMade;
    p[5] = r.versionNeeded == 0 ? kArqVersionMade : uint8_t(r.versionNeeded);
    put16(p + 6, uint32_t(name.size()));
    std::memcpy(p + 8, name.data(), name.size());
    uint8_t* t = p + 8 + name.size();
    put32(t + 0, r.modTime);
    put16(t + 4, r.mode);
    put16(t + 6, uint32_t(r.userId));
    put16(t + 8, uint32_t(r.groupId));
    put32(t + 10, r.packedSize);
    put32(t + 14, r.unpackedSize);
    put32(t + 18, r.crc);
    t[22] = uint8_t(r.method);
    t[23] = uint8_t(r.writerMark);
    t[24] = uint8_t(r.flags);
    t[25] = uint8_t(r.reserved1);
    std::memcpy(t + 26, r.checkBytes, 4);
    t[30] = r.reserved2;
    put16(t + 31, 0);
    return true;
}

// Reads a header from an open file at its position.
int readHeaderFrom(platform::File& f, ArqEntryRecord& r) {
    uint8_t fixed[kArqHeaderFixed];
    long got = readSome(f, fixed, sizeof fixed);
    if (got != long(sizeof fixed) || std::memcmp(fixed, kMagic, 4) != 0)
        return f.tell() == 0 ? ARQ_NOT_ARCHIVE : ARQ_BAD_HEADER;
    r.versionMade = fixed[4];
    r.versionNeeded = fixed[5];
    int major = fixed[5] >> 4, minor = fixed[5] & 0x0F;
    if (major > 3 || (major == 3 && minor > 1)) return ARQ_NEWER_VERSION;
    uint32_t n = get16(fixed + 6);
    if (n > kArqMaxName) {
        r.nameLength = 0;
        return ARQ_BAD_HEADER;
    }
    std::string name(n, '\0');
    if (n > 0 && readSome(f, name.data(), n) != long(n)) return ARQ_BAD_HEADER;
    uint8_t t[kArqTrailer];
    if (readSome(f, t, sizeof t) != long(sizeof t)) return ARQ_BAD_HEADER;
    r.nameLength = int(n);
    r.modTime = get32(t + 0);
    r.mode = uint16_t(get16(t + 4));
    r.userId = int(get16(t + 6));
    r.groupId = int(get16(t + 8));
    r.packedSize = get32(t + 10);
    r.unpackedSize = get32(t + 14);
    r.crc = get32(t + 18);
    r.method = t[22];
    r.writerMark = t[23];
    r.flags = t[24];
    r.reserved1 = t[25];
    std::memcpy(r.checkBytes, t + 26, 4);
    r.reserved2 = t[30];
    r.extraLength = int(get16(t + 31));
    if (r.extraLength > 0) {
        std::vector<uint8_t> extra(size_t(r.extraLength));
        if (readSome(f, extra.data(), extra.size()) != long(extra.size())) return ARQ_BAD_HEADER;
    }
    std::replace(name.begin(), name.end(), '/', '\\');
    r.name = std::move(name);
    return n == 0 ? ARQ_END : ARQ_OK;
}

int writeHeaderTo(Writer& w, const ArqEntryRecord& r) {
    std::vector<uint8_t> bytes;
    if (!headerBytes(r, bytes)) return ARQ_BAD_ARGUMENT;
    if (!w.put(bytes.data(), bytes.size())) return w.error();
    return ARQ_OK;
}

// ---------------------------------------------------------------- names

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool isSep(char c) { return c == '\\' || c == '/'; }

// Without a leading drive and leading '.' and '\' characters.
std::string bareName(std::string_view s) {
    if (s.size() >= 2 && s[1] == ':') s.remove_prefix(2);
    while (!s.empty() && (s.front() == '.' || isSep(s.front()))) s.remove_prefix(1);
    return std::string(s);
}

// The text after the last ':' or separator.
std::string fileNamePart(std::string_view s) {
    size_t p = s.find_last_of(":\\/");
    return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}

bool hasWildcards(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

bool sameName(std::string_view a, std::string_view b) {
    std::string x = bareName(a), y = bareName(b);
    std::replace(x.begin(), x.end(), '/', '\\');
    std::replace(y.begin(), y.end(), '/', '\\');
    return upper(x) == upper(y);
}

// True when the entry name names a file inside the target folder: no root, no
// drive letter, no empty or ".." component.
bool safeEntryName(const std::string& name) {
    if (name.empty() || isSep(name.front())) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string parentOf(const std::string& native) {
    size_t p = native.find_last_of('/');
    return p == std::string::npos || p == 0 ? std::string("/") : native.substr(0, p);
}

std::string lastOf(const std::string& native) {
    size_t p = native.find_last_of('/');
    return p == std::string::npos ? native : native.substr(p + 1);
}

// ---------------------------------------------------------------- work files

// Creates "CX" + five digits + ".$$$" exclusively in the folder.
int makeWorkFile(const std::string& folderNative, std::string* nativePath) {
    State& s = st();
    for (int tries = 0; tries < 65534; tries++) {
        if (s.workCounter > 99999) s.workCounter = 1;
        char name[16];
        std::snprintf(name, sizeof name, "CX%05u.$$$", s.workCounter++);
        std::string path = folderNative + "/" + name;
        platform::File f;
        if (f.open(path, platform::File::Read | platform::File::Write, 0,
                   platform::File::Disposition::CreateNew)) {
            int h = takeSlot(std::move(f), path, false);
            if (h < 0) {
                platform::native::remove(path);
                return h;
            }
            *nativePath = path;
            return h;
        }
        if (platform::getLastError() != platform::ERROR_FILE_EXISTS) return ARQ_NO_WORK_FILE;
    }
    return ARQ_NO_WORK_FILE;
}

void dropWorkFile(int& handle, std::string& nativePath) {
    freeSlot(handle);
    handle = -1;
    if (!nativePath.empty()) platform::native::remove(nativePath);
    nativePath.clear();
}

// ---------------------------------------------------------------- the pass

struct Pass {
    ArqEntryRecord rec;
    std::vector<Planned> plan;
    std::set<std::string> written;  // native targets this pass wrote
    int result = 0;
};

// Checks that the data of an entry lies whole in the file and that its CRC holds.
int checkCrc(platform::File& f, const Planned& p) {
    if (!f.seek(p.dataOffset, SEEK_SET)) return ARQ_READ_ERROR;
    coder::Crc32 crc;
    std::vector<uint8_t> buf(8192);
    uint64_t left = p.header.packedSize;
    while (left > 0) {
        size_t k = size_t(std::min<uint64_t>(left, buf.size()));
        if (readSome(f, buf.data(), k) != long(k)) return ARQ_READ_ERROR;
        crc.update(buf.data(), k);
        left -= k;
    }
    return crc.value() == p.header.crc ? ARQ_OK : ARQ_CRC;
}

bool requestMatches(const Request& q, const std::string& entryName, bool keepPaths) {
    if (q.kind == 1 && q.exact) {
        std::string spec = bareName(q.spec);
        if (!keepPaths) spec = fileNamePart(spec);
        return sameName(spec, entryName);
    }
    std::string spec = bareName(q.spec);
    if (keepPaths) return arqMatch(fileNamePart(spec), fileNamePart(entryName));
    return arqMatch(spec, entryName);
}

// The suite path an entry extracts to, or "" when it would leave the folder.
std::string targetOf(const Request& q, const std::string& entryName, bool keepPaths) {
    if (st().resolver) return st().resolver(entryName);
    std::string name = keepPaths ? entryName : fileNamePart(entryName);
    if (!safeEntryName(name)) return {};
    std::string target = q.folder + name;
    if (target.size() > kArqMaxTarget) return {};
    std::string folderNative = platform::toNative(q.folder.empty() ? std::string(".") : q.folder);
    std::string targetNative = platform::toNative(target);
    if (folderNative != "/") folderNative += "/";
    if (targetNative.size() <= folderNative.size() ||
        targetNative.compare(0, folderNative.size(), folderNative) != 0)
        return {};
    return target;
}

// Walks the old archive: every header must read, every entry's data must lie in
// the file, and every entry to extract must have a usable name and a good CRC.
int planPass(Pass& pass) {
    State& s = st();
    if (s.archiveHandle < 0) return ARQ_OK;
    platform::File& f = slotOf(s.archiveHandle)->file;
    int64_t size = f.size();
    if (size < 0) return ARQ_READ_ERROR;
    if (size == 0) return ARQ_OK;  // an empty file holds no entries yet
    if (!f.seek(0, SEEK_SET)) return ARQ_GENERAL;
    for (;;) {
        Planned p;
        p.header.archiveHandle = s.archiveHandle;
        int r = readHeaderFrom(f, p.header);
        if (r == ARQ_END) break;
        if (r != ARQ_OK) return r;
        p.dataOffset = f.tell();
        if (p.dataOffset < 0 || uint64_t(p.dataOffset) + p.header.packedSize > uint64_t(size))
            return ARQ_BAD_HEADER;
        if (p.header.method == 1 && p.header.packedSize != p.header.unpackedSize) return ARQ_BAD_HEADER;
        for (size_t i = 0; i < s.queue.size(); i++) {
            if (requestMatches(s.queue[i], p.header.name, s.keepPaths)) {
                p.request = int(i);
                break;
            }
        }
        if (p.request >= 0 && s.queue[size_t(p.request)].kind == 3) {
            const Request& q = s.queue[size_t(p.request)];
            p.target = targetOf(q, p.header.name, s.keepPaths);
            if (p.target.empty()) return ARQ_OUTSIDE_TARGET;
            // Entries that will be skipped (enciphered, unknown method) write nothing.
            if (!(p.header.flags & kArqEnciphered) && (p.header.method == 1 || p.header.method == 2))
                if (int c = checkCrc(f, p)) return c;
        }
        pass.plan.push_back(std::move(p));
        if (!f.seek(pass.plan.back().dataOffset + int64_t(pass.plan.back().header.packedSize), SEEK_SET))
            return ARQ_GENERAL;
    }
    return ARQ_OK;
}

// The files an add request names: the one file it names exactly, or the files
// of its folder whose names match its pattern.
std::vector<std::string> expand(Request& q) {
    platform::DirEntry e;
    if (platform::getEntry(q.spec, &e) && !e.isDirectory) {
        q.exact = true;
        return {q.spec};
    }
    std::string spec = q.spec;
    if (spec.rfind(".\\", 0) == 0 || spec.rfind("./", 0) == 0) spec.erase(0, 2);
    size_t cut = spec.find_last_of(":\\/");
    std::string folder = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
    std::vector<std::string> files;
    for (const platform::DirEntry& d : platform::listDirectory(folder.empty() ? std::string(".") : folder))
        if (!d.isDirectory && arqMatch(pattern, d.name)) files.push_back(folder + d.name);
    return files;
}

bool storedByExtension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    return std::string_view(".ARQ.ZIP.ZOO.ARC.ARJ.LBR.PAK.LZH.CAB").find(name.substr(dot)) !=
           std::string_view::npos;
}

// When the open file is one of the engine's (an SQLite database), takes the
// engine's open lock exclusively on a descriptor of its own, kept in hold: 0, or
// -35 while an engine opener, here or in another program, has the file open or
// a transaction of one that stopped is still to be rolled back.
int holdEngineFile(platform::File& in, const std::string& nativePath, platform::native::Descriptor& hold) {
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', 0};
    char head[16];
    if (::pread(in.fd(), head, sizeof head, 0) != long(sizeof head) || std::memcmp(head, kMagic, 16) != 0)
        return ARQ_OK;
    if (platform::native::probeRangeLock(in.fd(), engine::detail::kOpenLockByte, 1, true) != 0)
        return ARQ_FILE_LOCKED;
    if (hold.open(nativePath, O_RDWR) != 0) return ARQ_OK;  // a read-only file: no writer can open it
    if (platform::native::rangeLock(hold.get(), nativePath, engine::detail::kOpenLockByte, 1,
                                    platform::native::RangeLock::Exclusive) != 0)
        return ARQ_FILE_LOCKED;
    // A journal left by a program that stopped mid-transaction: the file holds
    // half a transaction until the engine next opens it and rolls it back.
    platform::native::Descriptor journal;
    char first = 0;
    if (journal.open(nativePath + "-journal", O_RDONLY) == 0 && ::pread(journal.get(), &first, 1, 0) == 1 &&
        first != 0)
        return ARQ_FILE_LOCKED;
    return ARQ_OK;
}

// What packing one file hands on, in order: the entry's data bytes, the points
// where the pass reports progress (event 1) and may be cancelled, and a restart
// when the packed form is dropped for the stored one.
class DataSink {
public:
    virtual ~DataSink() = default;
    // False stops the packing: the write failed or the pass is cancelled.
    virtual bool bytes(const uint8_t* data, size_t n) = 0;
    // Reports the bytes read so far when `report`; false when cancelled.
    virtual bool progress(uint64_t bytesRead, bool report) = 0;
    // The data written so far is dropped; the stored bytes follow from the
    // entry's data start. 0, or the failure's code.
    virtual int restart() = 0;
    // The code of a failed write (0 when bytes() stopped for a cancel).
    virtual int failure() const = 0;
};

struct PackResult {
    int rc = ARQ_OK;
    int method = 2;
    uint64_t packed = 0, unpacked = 0;
    uint32_t crc = 0;
};

// Packs a file's bytes, or stores them when the extension says so or packing
// would not make them smaller.
PackResult packData(platform::File& in, bool store, DataSink& sink, int matchThreads, size_t pieceBytes = 0) {
    PackResult res;
    auto fail = [&res](int rc) {
        res.rc = rc;
        return res;
    };
    if (!store) {
        coder::Encoder enc;
        if (!enc.ready()) return {ARQ_NO_MEMORY};
        if (matchThreads > 0) enc.setMatchThreads(matchThreads, pieceBytes);
        enc.setProgress(2048, [&](uint64_t bytes) { return sink.progress(bytes, true); });
        coder::ReadFn readFn = [&](uint8_t* buf, size_t n) -> long { return readSome(in, buf, n); };
        coder::WriteFn writeFn = [&](const uint8_t* buf, size_t n) { return sink.bytes(buf, n); };
        coder::Result r = enc.encode(readFn, writeFn);
        if (r == coder::Ok) {
            if (enc.bytesRead() > 0xFFFFFFFFull) res.rc = ARQ_BAD_ARGUMENT;
            res.packed = enc.bytesWritten();
            res.unpacked = enc.bytesRead();
            res.crc = enc.packedCrc();
            return res;
        }
        if (r != coder::Unpackable) return {sink.failure() ? sink.failure() : int(r)};
    }
    res.method = 1;
    if (int rc = sink.restart()) return fail(rc);
    if (!in.seek(0, SEEK_SET)) return fail(ARQ_READ_ERROR);
    coder::Crc32 crc;
    uint8_t buf[4096];
    uint64_t total = 0;
    for (int chunk = 1;; chunk++) {
        long got = readSome(in, buf, sizeof buf);
        if (got < 0) return fail(ARQ_READ_ERROR);
        if (got == 0) break;
        crc.update(buf, size_t(got));
        if (!sink.bytes(buf, size_t(got))) return fail(sink.failure());
        total += uint64_t(got);
        if (!sink.progress(total, chunk % 2 == 0)) return fail(ARQ_CANCELLED);
    }
    if (total > 0xFFFFFFFFull) res.rc = ARQ_BAD_ARGUMENT;
    res.crc = crc.value();
    res.packed = res.unpacked = total;
    return res;
}

// The sink of the pass itself: the bytes go to the work file behind the entry's
// provisional header, the progress to the event callback.
class WorkFileSink : public DataSink {
public:
    WorkFileSink(platform::File& work, ArqEntryRecord& r, int64_t dataAt)
        : work_(work), w_(work), r_(r), dataAt_(dataAt) {}
    bool bytes(const uint8_t* data, size_t n) override { return w_.put(data, n); }
    bool progress(uint64_t bytesRead, bool report) override {
        if (report) sendDirect(r_, ARQ_EV_ADDING, int64_t(bytesRead));
        return r_.status != 30;
    }
    int restart() override {
        w_.discard();
        return work_.seek(dataAt_, SEEK_SET) ? ARQ_OK : ARQ_WRITE_ERROR;
    }
    int failure() const override { return w_.error(); }
    bool flush() { return w_.flush(); }

private:
    platform::File& work_;
    Writer w_;
    ArqEntryRecord& r_;
    int64_t dataAt_;
};

// One file to add, opened and checked, with the record its entry gets.
struct Prepared {
    enum Kind { Skip, Fail, Add } kind = Skip;
    int skipEvent = 0;  // an event a skip is reported with, its record the failure's
    int failure = 0;
    bool failureEvent = false;
    ArqEntryRecord failureRecord;  // what the failure's event carries
    ArqEntryRecord rec;
    bool replacing = false;
    bool store = false;
    platform::File in;
    platform::native::Descriptor hold;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool below(const std::string& path, const std::string& folder) {
    return folder == "/" || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                             path[folder.size()] == '/');
}

// Whether a file named inside the data folder is, by a link on its way or by
// being one, a file outside it. Files named outside (a ledger client's folder)
// are where their names say.
bool leadsOutOfDataFolder(const std::string& named, int fd) {
    const std::string data = platform::toNative(".");
    if (!below(named, data)) return false;
    std::string real, realData;
    if (platform::native::realPathOf(fd, &real) != 0 || platform::native::realPath(data, &realData) != 0)
        return false;
    return !below(real, realData);
}

// Opens a file for adding: skipped (vanished, locked by another program, the
// archive itself), failed (reported when its turn comes), or ready. `busy`
// answers whether a file (device, inode) is still being added; such a file
// gives false and is prepared again later.
bool prepareAdd(const Pass& pass, const std::string& path, Prepared& p,
                const std::function<bool(dev_t, ino_t)>& busy = {}) {
    State& s = st();
    platform::Resolved where = platform::resolve(path);
    if (where.error != platform::ERROR_SUCCESS) return true;
    if (where.path == s.archiveNative || where.path == s.workNative ||
        platform::native::sameFile(where.path, s.archiveNative))
        return true;

    std::string name;
    if (s.namer) {
        name = s.namer(path);
    } else {
        name = s.keepPaths ? path : fileNamePart(path);
        std::replace(name.begin(), name.end(), '/', '\\');
        while (!name.empty() && (name.front() == '.' || name.front() == '\\')) name.erase(0, 1);
    }
    for (const Planned& old : pass.plan)
        if (sameName(old.header.name, name)) p.replacing = true;

    if (!p.in.open(path, platform::File::Read, platform::File::ShareRead,
                   platform::File::Disposition::OpenExisting))
        return true;  // missing or locked: the callers find it missing from the listing
    p.kind = Prepared::Fail;
    struct stat sb;
    if (::fstat(p.in.fd(), &sb) != 0) {
        p.failure = ARQ_READ_ERROR;
        return true;
    }
    if (busy && busy(sb.st_dev, sb.st_ino)) return false;
    if (leadsOutOfDataFolder(where.path, p.in.fd())) {
        // Not followed: the backup holds the data folder, not what a link shows of elsewhere.
        p.in.close();
        p.kind = Prepared::Skip;
        p.skipEvent = ARQ_EV_LINK_SKIPPED;
        p.failureRecord.name = path;
        return true;
    }
    p.dev = sb.st_dev;
    p.ino = sb.st_ino;
    // An engine file goes in only as committed: its open lock is held
    // exclusively while it is read, so no program of the suite has it open.
    if (int rc = holdEngineFile(p.in, where.path, p.hold)) {
        p.failure = rc;
        p.failureEvent = true;
        p.failureRecord.name = path;
        return true;
    }

    ArqEntryRecord& r = p.rec;
    r.archiveHandle = s.archiveHandle;
    r.outputHandle = s.workHandle;
    r.name = name;
    r.nameLength = int(name.size());
    r.versionMade = kArqVersionMade;
    r.versionNeeded = kArqVersionNeeded;
    r.writerMark = kArqWriterMark;
    // An entry the format cannot describe fails the add, naming the file.
    if (name.empty() || name.size() > kArqMaxName || uint64_t(sb.st_size) > 0xFFFFFFFFull) {
        p.failure = ARQ_BAD_ARGUMENT;
        p.failureEvent = true;
        p.failureRecord = r;
        return true;
    }
    r.modTime = uint32_t(sb.st_mtime);
    r.mode = uint16_t(sb.st_mode & 0xFFFF);
    r.userId = int(sb.st_uid & 0xFFFF);
    r.groupId = int(sb.st_gid & 0xFFFF);
    r.unpackedSize = uint32_t(sb.st_size);
    r.method = 2;
    p.store = storedByExtension(r.name);
    p.kind = Prepared::Add;
    return true;
}

// Writes one prepared file into the work file, its data from `data`; 0, or the
// failure's code (the pass then fails).
int commitAdd(Pass& pass, Request& q, Prepared& p, const std::function<PackResult(DataSink&)>& data,
              bool* added) {
    State& s = st();
    ArqEntryRecord& r = pass.rec;
    *added = false;
    if (p.kind == Prepared::Skip) {
        if (p.skipEvent) send(p.failureRecord, p.skipEvent, 0);
        return ARQ_OK;
    }
    if (p.kind == Prepared::Fail) {
        if (p.failureEvent) {
            if (p.failure == ARQ_BAD_ARGUMENT) {
                r = p.failureRecord;
                send(r, p.failure, 0);
            } else {
                send(p.failureRecord, p.failure, 0);
            }
        }
        return p.failure;
    }
    r = p.rec;
    platform::File& work = slotOf(s.workHandle)->file;
    int64_t headerAt = work.tell();
    std::vector<uint8_t> provisional;
    headerBytes(r, provisional);
    if (!work.write(provisional.data(), provisional.size())) {
        int code = writeErrorCode();
        send(r, code, 0);
        return code;
    }
    const int64_t dataAt = headerAt + int64_t(provisional.size());
    sendDirect(r, p.replacing ? ARQ_EV_REPLACING : ARQ_EV_ADDING, 0);

    WorkFileSink sink(work, r, dataAt);
    PackResult res = data(sink);
    int rc = res.rc;
    if (rc == ARQ_OK && !sink.flush()) rc = sink.failure();
    r.method = res.method;
    if (rc == ARQ_OK || rc == ARQ_BAD_ARGUMENT) {
        r.packedSize = uint32_t(res.packed);
        r.unpackedSize = uint32_t(res.unpacked);
        r.crc = res.crc;
    }
    if (rc != ARQ_OK) {
        send(r, rc, 0);
        return rc;
    }
    if (work.tell() != dataAt + int64_t(r.packedSize)) {
        send(r, ARQ_WRITE_ERROR, 0);
        return ARQ_WRITE_ERROR;
    }
    send(r, ARQ_EV_ADDED, 0);
    std::vector<uint8_t> final;
    headerBytes(r, final);
    if (!work.writeAt(uint64_t(headerAt), final.data(), final.size())) {
        int code = writeErrorCode();
        send(r, code, 0);
        return code;
    }
    q.added.insert(upper(r.name));
    *added = true;
    return ARQ_OK;
}

// ---------------------------------------------------------------- packing ahead

int gPackWorkers = 0;  // 0: from the usable cores

int packWorkers() {
    if (gPackWorkers > 0) return gPackWorkers;
    cpu_set_t set;
    unsigned cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = unsigned(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 8u));
}

// A few threads that run tasks in the order they were handed in.
class PackPool {
public:
    explicit PackPool(int threads) {
        for (int i = 0; i < threads; i++) threads_.emplace_back([this] { run(); });
    }
    // Tasks not yet started are dropped; running ones end first.
    ~PackPool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void submit(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (stop_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Files packed ahead of the one the pass is writing, each on a pool thread into
// memory, and written to the archive by the pass in their turn with their
// progress and cancel points replayed, so the archive and the events are those
// of packing one file after another. A file whose unwritten packed bytes reach
// kFileBytes, or any but the one being written while all files' unwritten bytes
// reach kAheadBytes, waits for its turn, which bounds the memory however large
// the folder; at most kAheadFiles files are open ahead.
class PackAhead {
public:
    static constexpr size_t kFileBytes = size_t(1) << 20;
    static constexpr size_t kAheadBytes = size_t(4) << 20;
    static constexpr size_t kAheadFiles = 64;
    static constexpr size_t kPieceBytes = 64 * 1024;

    // A run of data, then a progress point or a restart.
    struct Piece {
        std::vector<uint8_t> bytes;
        bool point = false;  // a progress and cancel point after the bytes
        bool report = false;
        uint64_t bytesRead = 0;
        bool restart = false;
    };

    struct Job {
        Prepared file;
        std::deque<Piece> pieces;  // guarded by the PackAhead's mutex
        size_t buffered = 0;
        bool done = false;
        PackResult result;
    };

    PackAhead(const Pass& pass, std::vector<Request>& queue, int workers)
        : pass_(pass),
          queue_(queue),
          paths_(queue.size()),
          expanded_(queue.size(), false),
          limit_(std::max(kAheadFiles, size_t(workers) * 2)),
          cores_(workers),
          pool_(std::make_unique<PackPool>(workers)) {
        next_ = firstFrom(0);
    }

    ~PackAhead() {
        {
            std::lock_guard<std::mutex> lock(m_);
            cancel_ = true;
        }
        space_.notify_all();
        pool_.reset();
    }

    // The files of an add request, expanded once for the pass and this look-ahead.
    const std::vector<std::string>& pathsOf(size_t request) {
        if (!expanded_[request]) {
            paths_[request] = expand(queue_[request]);
            expanded_[request] = true;
        }
        return paths_[request];
    }

    // The job of the next file of the pass (files come in request and path order).
    std::shared_ptr<Job> take() {
        {
            std::lock_guard<std::mutex> lock(m_);
            head_ = nullptr;
        }
        fill();
        std::shared_ptr<Job> job = std::move(ahead_.front());
        ahead_.pop_front();
        {
            std::lock_guard<std::mutex> lock(m_);
            head_ = job.get();
        }
        space_.notify_all();
        return job;
    }

    // Hands the job's data to the sink as it comes; the job's result, or the
    // sink's failure (the later files are then cancelled by the destructor).
    PackResult replay(Job& job, DataSink& sink) {
        int method = 2;
        for (;;) {
            std::deque<Piece> pieces;
            bool done = false;
            {
                std::unique_lock<std::mutex> lock(m_);
                ready_.wait(lock, [&] { return job.done || !job.pieces.empty(); });
                pieces.swap(job.pieces);
                total_ -= job.buffered;
                job.buffered = 0;
                done = job.done;
            }
            space_.notify_all();
            for (Piece& piece : pieces) {
                if (piece.restart) {
                    method = 1;
                    if (int rc = sink.restart()) return {rc, method};
                }
                if (!piece.bytes.empty() && !sink.bytes(piece.bytes.data(), piece.bytes.size()))
                    return {sink.failure(), method};
                if (piece.point && !sink.progress(piece.bytesRead, piece.report))
                    return {ARQ_CANCELLED, method};
            }
            if (done) return job.result;
        }
    }

private:
    // Where a pool thread puts a job's data.
    class JobSink : public DataSink {
    public:
        JobSink(PackAhead& owner, Job& job) : owner_(owner), job_(job) {}
        bool bytes(const uint8_t* data, size_t n) override {
            pending_.insert(pending_.end(), data, data + n);
            if (pending_.size() >= 65536) return publish(Piece{});
            return !owner_.cancel_;
        }
        bool progress(uint64_t bytesRead, bool report) override {
            Piece p;
            p.point = true;
            p.report = report;
            p.bytesRead = bytesRead;
            return publish(std::move(p));
        }
        int restart() override {
            // Packed bytes the pass has not taken yet are never written; their
            // progress points still come.
            pending_.clear();
            std::lock_guard<std::mutex> lock(owner_.m_);
            for (Piece& p : job_.pieces) std::vector<uint8_t>().swap(p.bytes);
            owner_.total_ -= job_.buffered;
            job_.buffered = 0;
            Piece p;
            p.restart = true;
            job_.pieces.push_back(std::move(p));
            return ARQ_OK;
        }
        int failure() const override { return 0; }
        void finish(PackResult result) {
            {
                std::lock_guard<std::mutex> lock(owner_.m_);
                if (!pending_.empty()) {
                    Piece p;
                    p.bytes.swap(pending_);
                    job_.buffered += p.bytes.size();
                    owner_.total_ += p.bytes.size();
                    job_.pieces.push_back(std::move(p));
                }
                job_.result = result;
                job_.done = true;
            }
            owner_.ready_.notify_all();
        }

    private:
        bool publish(Piece p) {
            p.bytes.swap(pending_);
            std::unique_lock<std::mutex> lock(owner_.m_);
            job_.buffered += p.bytes.size();
            owner_.total_ += p.bytes.size();
            job_.pieces.push_back(std::move(p));
            owner_.ready_.notify_all();
            owner_.space_.wait(lock, [&] {
                return owner_.cancel_ ||
                       (job_.buffered < kFileBytes && (owner_.head_ == &job_ || owner_.total_ < kAheadBytes));
            });
            return !owner_.cancel_;
        }
        PackAhead& owner_;
        Job& job_;
        std::vector<uint8_t> pending_;
    };

    // The first (request, path) at or after `request` (a request without paths is skipped).
    std::pair<size_t, size_t> firstFrom(size_t request) {
        for (size_t i = request; i < queue_.size(); i++)
            if (queue_[i].kind == 1 && !pathsOf(i).empty()) return {i, 0};
        return {queue_.size(), 0};
    }

    // One search thread a file while the pool's files keep the cores busy; a
    // large file packed while cores are idle (the last files of a pass) takes
    // up to four, in pieces of kPieceBytes (the packed bytes stay the same).
    int searchThreads(uint64_t size) {
        const int spare = cores_ - busy_.load();
        int threads = 1;
        if (size >= 2 * kPieceBytes && spare > 1)
            threads = int(std::min<uint64_t>({4, uint64_t(spare), size / kPieceBytes}));
        busy_ += threads;
        return threads;
    }

    bool busy(dev_t dev, ino_t ino) const {
        for (const auto& job : ahead_)
            if (job->file.kind == Prepared::Add && job->file.dev == dev && job->file.ino == ino) return true;
        return false;
    }

    // Opens files ahead and hands them to the pool, up to the limit. A file
    // still being added by an earlier job waits until that one is written.
    void fill() {
        while (ahead_.size() < limit_ && next_.first < queue_.size()) {
            auto job = std::make_shared<Job>();
            const std::string& path = paths_[next_.first][next_.second];
            if (!prepareAdd(pass_, path, job->file, [this](dev_t d, ino_t i) { return busy(d, i); })) break;
            // A stored file has nothing to pack: the pass copies it in its turn.
            if (job->file.kind == Prepared::Add && !job->file.store) {
                pool_->submit([this, job] {
                    JobSink sink(*this, *job);
                    if (cancel_) return sink.finish(PackResult{ARQ_CANCELLED});
                    const int threads = searchThreads(job->file.rec.unpackedSize);
                    PackResult result;
                    try {
                        result = packData(job->file.in, false, sink, threads, kPieceBytes);
                    } catch (const std::bad_alloc&) {
                        result = PackResult{ARQ_NO_MEMORY};
                    }
                    busy_ -= threads;
                    sink.finish(result);
                });
            }
            ahead_.push_back(std::move(job));
            if (++next_.second >= paths_[next_.first].size()) next_ = firstFrom(next_.first + 1);
        }
    }

    const Pass& pass_;
    std::vector<Request>& queue_;
    std::vector<std::vector<std::string>> paths_;
    std::vector<bool> expanded_;
    size_t limit_;
    std::pair<size_t, size_t> next_;
    std::deque<std::shared_ptr<Job>> ahead_;
    std::mutex m_;
    std::condition_variable ready_, space_;
    std::atomic<bool> cancel_{false};
    const int cores_;
    std::atomic<int> busy_{0};  // search threads of the files being packed
    Job* head_ = nullptr;       // the job the pass writes now
    size_t total_ = 0;          // unwritten bytes of all jobs
    std::unique_ptr<PackPool> pool_;
};

// Adds one file, packed on this thread; 0, or the failure's code.
int addOne(Pass& pass, Request& q, const std::string& path, bool* added) {
    Prepared p;
    prepareAdd(pass, path, p);
    return commitAdd(
        pass, q, p, [&](DataSink& sink) { return packData(p.in, p.store, sink, 0); }, added);
}

// Adds the next file of the pass, packed ahead by the pool.
int addPackedAhead(Pass& pass, Request& q, PackAhead& ahead, bool* added) {
    std::shared_ptr<PackAhead::Job> job = ahead.take();
    Prepared& p = job->file;
    int rc = commitAdd(
        pass, q, p,
        [&](DataSink& sink) { return p.store ? packData(p.in, true, sink, 0) : ahead.replay(*job, sink); },
        added);
    if (rc == ARQ_OK) {
        // Written whole and its packing ended: a later job may open the same file.
        p.hold.close();
        p.in.close();
    }
    return rc;
}

int copyEntry(Pass& pass, const Planned& p) {
    State& s = st();
    platform::File& arc = slotOf(s.archiveHandle)->file;
    platform::File& work = slotOf(s.workHandle)->file;
    ArqEntryRecord h = p.header;
    h.versionMade = kArqVersionMade;
    pass.rec.name = h.name;
    Writer w(work);
    if (int rc = writeHeaderTo(w, h)) return rc;
    if (!arc.seek(p.dataOffset, SEEK_SET)) return ARQ_READ_ERROR;
    std::vector<uint8_t> buf(4096);
    uint64_t left = h.packedSize, done = 0;
    while (left > 0) {
        size_t k = size_t(std::min<uint64_t>(left, buf.size()));
        if (readSome(arc, buf.data(), k) != long(k)) return ARQ_READ_ERROR;
        if (!w.put(buf.data(), k)) return w.error();
        left -= k;
        done += k;
        send(pass.rec, ARQ_EV_COPYING, int64_t(done));
    }
    return w.flush() ? ARQ_OK : w.error();
}

int driveOf(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return std::toupper(static_cast<unsigned char>(path[0])) - 'A';
    return 2;  // the data folder counts as drive C
}

// The native path of an extraction target: existing components in their stored
// case, except that a file this pass already wrote is never written again, so
// names that differ only in case become two files. 0, kSkip when both spellings
// were written already, or the failure's code.
constexpr int kSkip = 1;
int nativeTarget(Pass& pass, const std::string& target, std::string* out) {
    platform::Resolved r = platform::resolve(target, true);
    // A missing folder holds no target yet: the path keeps the case given for
    // it, and the folder is made on the way down (openTargetFolder).
    if (r.error != platform::ERROR_SUCCESS && r.error != platform::ERROR_PATH_NOT_FOUND)
        return ARQ_WRITE_ERROR;
    if (!pass.written.count(r.path)) {
        *out = r.path;
        return ARQ_OK;
    }
    std::string exact = parentOf(r.path) + "/" + lastOf(platform::toNative(target));
    if (pass.written.count(exact)) return kSkip;
    *out = exact;
    return ARQ_OK;
}

// The folder an extraction may write in and below: the data folder for a
// target the resolver names relative to it, the folder of a target it names
// outside it (a folder the caller chose), else the request's folder.
std::string extractionRoot(const Planned& p, const std::string& targetNative) {
    State& s = st();
    if (s.resolver) {
        const std::string& t = p.target;
        const bool outside = (!t.empty() && isSep(t.front())) || (t.size() >= 2 && t[1] == ':');
        return outside ? parentOf(targetNative) : platform::toNative(".");
    }
    const Request& q = s.queue[size_t(p.request)];
    const std::string folder = q.folder.empty() ? std::string(".") : q.folder;
    // Matched as the targets are, so that its path is the start of theirs.
    platform::Resolved r = platform::resolve(folder, true);
    return r.error == platform::ERROR_SUCCESS || r.error == platform::ERROR_PATH_NOT_FOUND
               ? r.path
               : platform::toNative(folder);
}

// Opens the target's folder from the extraction's root down without following
// a link, making missing folders; a link on the way is refused, with the
// entry's name, as a target outside the folder.
int openTargetFolder(const Planned& p, ArqEntryRecord& r, const std::string& targetNative,
                     platform::native::HeldFolder* folder) {
    const std::string root = extractionRoot(p, targetNative);
    // The root itself is the caller's choice: made when missing, links and all.
    if (!platform::directoryExists(root) && !platform::createDirectories(root)) return ARQ_WRITE_ERROR;
    std::string link;
    const int e = folder->open(root, parentOf(targetNative), true, &link);
    if (e == 0) return ARQ_OK;
    if (e == ELOOP || e == EXDEV) {
        send(r, ARQ_OUTSIDE_TARGET, 0);
        return ARQ_OUTSIDE_TARGET;
    }
    return errnoWriteCode(e);
}

int unpackInto(Pass& pass, const Planned& p, platform::File& out, uint32_t* crcOut) {
    State& s = st();
    ArqEntryRecord& r = pass.rec;
    platform::File& arc = slotOf(s.archiveHandle)->file;
    if (!arc.seek(p.dataOffset, SEEK_SET)) return ARQ_READ_ERROR;
    Writer w(out);
    std::vector<uint8_t> buf(4096);
    if (r.method == 1) {
        send(r, ARQ_EV_EXTRACT_STORED, 0);
        coder::Crc32 crc;
        uint64_t left = r.packedSize, done = 0;
        for (int chunk = 1; left > 0; chunk++) {
            size_t k = size_t(std::min<uint64_t>(left, buf.size()));
            if (readSome(arc, buf.data(), k) != long(k)) return ARQ_READ_ERROR;
            crc.update(buf.data(), k);
            if (!w.put(buf.data(), k)) return w.error();
            left -= k;
            done += k;
            if (chunk % 8 == 0) sendDirect(r, ARQ_EV_UNPACKING, int64_t(done));
            if (r.status == 30) return ARQ_CANCELLED;
        }
        *crcOut = crc.value();
    } else {
        coder::Decoder dec;
        if (!dec.ready()) return ARQ_NO_MEMORY;
        // The CRC runs over every packed byte, also those the decoder did not need.
        coder::Crc32 crc;
        uint64_t taken = 0;
        bool readFailed = false;
        auto take = [&](uint8_t* b, size_t n) -> long {
            n = size_t(std::min<uint64_t>(n, r.packedSize - taken));
            long got = readSome(arc, b, n);
            if (got < 0) {
                readFailed = true;
                return got;
            }
            crc.update(b, size_t(got));
            taken += uint64_t(got);
            return got;
        };
        dec.start(take, r.packedSize);
        uint64_t left = r.unpackedSize, done = 0;
        while (left > 0) {
            send(r, ARQ_EV_UNPACKING, int64_t(done));
            if (r.status == 30) return ARQ_CANCELLED;
            size_t k = size_t(std::min<uint64_t>(left, buf.size()));
            coder::Result res = dec.read(buf.data(), k);
            if (readFailed) return ARQ_READ_ERROR;
            if (res == coder::Damaged) return ARQ_CRC;
            if (res != coder::Ok) return int(res);
            if (!w.put(buf.data(), k)) return w.error();
            left -= k;
            done += k;
        }
        while (taken < r.packedSize) {
            long got = take(buf.data(), buf.size());
            if (got <= 0) return ARQ_READ_ERROR;
        }
        *crcOut = crc.value();
    }
    if (!w.flush()) return w.error();
    return ARQ_OK;
}

// A target the user may replace: not marked read-only (no owner write right),
// and open to our writes. The native path is taken as it is spelled.
bool writable(const std::string& native) { return platform::native::writableFile(native); }

// Extracts one planned entry; 0 (also when it was skipped) or the failure's code.
int extractOne(Pass& pass, const Planned& p) {
    State& s = st();
    ArqEntryRecord& r = pass.rec;
    int16_t status = r.status;
    r = p.header;
    r.status = status;
    r.name = p.target;
    if (sendDirect(r, ARQ_EV_EXTRACTING, 0) != 0) return ARQ_OK;

    std::string native;
    if (int t = nativeTarget(pass, p.target, &native)) return t == kSkip ? ARQ_OK : t;
    platform::native::HeldFolder held;
    if (int t = openTargetFolder(p, r, native, &held)) return t;
    const std::string targetName = lastOf(native);
    struct stat existing;
    if (held.isLink(targetName)) {
        // The link itself is replaced by the file; what it points to is not touched.
        if (s.existsQuery && s.existsQuery(r, 0, 0) == 0) return ARQ_OK;
    } else if (::lstat(native.c_str(), &existing) == 0) {
        if (writable(native)) {
            if (s.existsQuery && s.existsQuery(r, 0, 0) == 0) return ARQ_OK;
        } else {
            send(r, ARQ_EV_NOT_WRITABLE, 0);
            if (!writable(native)) {
                send(r, ARQ_EV_NOT_WRITABLE, 1);
                return ARQ_OK;
            }
        }
    }
    if (r.flags & kArqEnciphered) {
        send(r, ARQ_EV_NEEDS_PASSWORD, 0);
        send(r, ARQ_ENCRYPTED, 0);
        return ARQ_OK;
    }
    if (r.method != 1 && r.method != 2) {
        send(r, ARQ_EV_UNKNOWN_METHOD, 0);
        return ARQ_OK;
    }
    const std::string folder = held.path();
    platform::DiskSpace space;
    if (!platform::diskSpace(folder, &space) || space.freeToCaller < r.unpackedSize) {
        send(r, ARQ_NO_SPACE, driveOf(p.target));
        return ARQ_NO_SPACE;
    }
    std::string workNative;
    int h = makeWorkFile(folder, &workNative);
    if (h < 0) return h == ARQ_NO_WORK_FILE ? ARQ_WRITE_ERROR : h;
    platform::File& out = slotOf(h)->file;
    if (!held.holds(lastOf(workNative), out.fd())) {
        // The folder was swapped for a link after it was opened: nothing is written.
        dropWorkFile(h, workNative);
        send(r, ARQ_OUTSIDE_TARGET, 0);
        return ARQ_OUTSIDE_TARGET;
    }
    uint32_t crc = 0;
    int rc = unpackInto(pass, p, out, &crc);
    if (rc == ARQ_OK && crc != r.crc) {
        send(r, ARQ_CRC, crc);
        rc = ARQ_CRC;
    }
    if (rc == ARQ_OK) {
        // Mode and times first, so the file that takes the target's name is whole.
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(r.modTime);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        if (::fchmod(out.fd(), mode_t(r.mode & 0777)) != 0 || ::futimens(out.fd(), times) != 0)
            rc = ARQ_WRITE_ERROR;
        else if (!out.flush())
            rc = writeErrorCode();
    }
    if (rc != ARQ_OK) {
        dropWorkFile(h, workNative);
        return rc;
    }
    freeSlot(h);
    if (int e = held.rename(lastOf(workNative), targetName)) {
        send(r, ARQ_EV_RENAME_FAILED, 0);
        platform::native::remove(workNative);
        return errnoWriteCode(e);
    }
    platform::native::syncFolderOf(native);
    pass.written.insert(native);
    send(r, ARQ_EV_EXTRACTED, 0);
    return ARQ_OK;
}

int endPass(Pass& pass, int code) {
    if (code == ARQ_CANCELLED || pass.rec.status == 30)
        send(pass.rec, ARQ_EV_CANCELLED, 0);
    else if (code != ARQ_OK || pass.rec.status == 31)
        send(pass.rec, ARQ_EV_FAILED, 0);
    send(pass.rec, ARQ_EV_PASS_END, 0);
    st().open = false;
    return code;
}

}  // namespace

// ---------------------------------------------------------------- texts

const char* arqErrorText(int code) {
    switch (code) {
        case -1:
            return "general-purpose error return code";
        case -3:
            return "memory allocation error";
        case -4:
            return "file does not exist";
        case -5:
            return "file is not an archive or is corrupt";
        case -6:
            return "archive/file header area is corrupt";
        case -7:
            return "CRC-32 error";
        case -8:
            return "bad file handle";
        case -9:
            return "archive is of newer version";
        case -10:
            return "end of archive";
        case -11:
            return "another archive is currently open";
        case -12:
            return "file read error";
        case -13:
            return "file write error";
        case -14:
            return "bad argument";
        case -15:
            return "unable to create temporary file";
        case -16:
            return "buffer is uncompressible";
        case -17:
            return "max number of file handles exceeded";
        case -18:
            return "floppy is write protected";
        case -19:
            return "bad or invalid floppy drive";
        case -20:
            return "bad or invalid floppy media";
        case -21:
            return "unable to reset disk controller";
        case -22:
            return "unable to format track";
        case -23:
            return "unable to verify track";
        case -24:
            return "floppy drive not responding";
        case -25:
            return "error writing boot sector";
        case -26:
            return "error writing FAT tables";
        case -27:
            return "error writing root directory";
        case -28:
            return "error writing system files";
        case -29:
            return "file is encrypted";
        case -30:
            return "operation canceled by user";
        case -31:
            return "disk full";
        case -32:
            return "feature not supported or enabled";
        case -33:
            return "not enough space on disk to complete operation";
        case -34:
            return "path 'backup' could not be created";
        case -35:
            return "File Locked";
        case -36:
            return "KqArc* Copy failed";
        case -37:
            return "entry name points outside the target folder";
        default:
            return "Unknown Error";
    }
}

// ---------------------------------------------------------------- set-up

int arqInit() { return ARQ_OK; }

int arqCleanup() { return ARQ_OK; }

int arqSetCallback(int id, ArqCallback fn) {
    if (id == kArqEventCallback)
        st().callback = std::move(fn);
    else if (id == kArqExistsQuery)
        st().existsQuery = std::move(fn);
    else
        return ARQ_BAD_ARGUMENT;
    return ARQ_OK;
}

void arqSetTargetResolver(ArqTargetResolver resolver) { st().resolver = std::move(resolver); }

void arqSetEntryNamer(ArqEntryNamer namer) { st().namer = std::move(namer); }

void arqSetPackWorkers(int workers) { gPackWorkers = std::max(workers, 0); }

// ---------------------------------------------------------------- handles

int arqOpenHandle(const std::string& path, int mode) {
    using D = platform::File::Disposition;
    if (path.empty() || (mode & (ARQ_READ | ARQ_WRITE | ARQ_APPEND | ARQ_CREATE)) == 0)
        return ARQ_BAD_ARGUMENT;
    unsigned access = platform::File::Read;
    D d = D::OpenExisting;
    bool append = false;
    if (mode & ARQ_CREATE) {
        access |= platform::File::Write;
        d = D::CreateAlways;
    } else if (mode & ARQ_APPEND) {
        access |= platform::File::Write;
        d = D::OpenAlways;
        append = true;
    } else if (mode & ARQ_WRITE) {
        access |= platform::File::Write;
        d = (mode & ARQ_READ) ? D::OpenExisting : D::CreateAlways;
    }
    for (const Slot& s : st().slots)
        if (!s.inUse) goto room;
    return ARQ_TOO_MANY_HANDLES;
room:
    platform::File f;
    if (!f.open(path, access, platform::File::ShareRead, d)) return ARQ_GENERAL;
    return takeSlot(std::move(f), path, append);
}

int arqCloseHandle(int handle) {
    if (!slotOf(handle)) return ARQ_BAD_HANDLE;
    freeSlot(handle);
    return ARQ_OK;
}

long arqRead(int handle, void* buf, size_t n) {
    Slot* s = slotOf(handle);
    if (!s || !buf) return 0;
    long got = readSome(s->file, buf, n);
    return got < 0 ? 0 : got;
}

long arqWrite(int handle, const void* buf, size_t n) {
    Slot* s = slotOf(handle);
    if (!s || !buf) return 0;
    if (s->append && !s->file.seek(0, SEEK_END)) return 0;
    return s->file.write(buf, n) ? long(n) : 0;
}

int64_t arqTell(int handle) {
    Slot* s = slotOf(handle);
    return s ? s->file.tell() : -1;
}

int arqSeek(int handle, int64_t offset, int whence) {
    Slot* s = slotOf(handle);
    if (!s) return ARQ_GENERAL;
    return s->file.seek(offset, whence) ? ARQ_OK : ARQ_GENERAL;
}

int64_t arqFileSize(int handle) {
    Slot* s = slotOf(handle);
    return s ? s->file.size() : -1;
}

// ---------------------------------------------------------------- headers

int arqReadHeader(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    return readHeaderFrom(s->file, record);
}

int arqWriteHeader(ArqEntryRecord& record) {
    Slot* s = slotOf(record.outputHandle);
    if (!s) return ARQ_BAD_HANDLE;
    std::vector<uint8_t> bytes;
    if (!headerBytes(record, bytes)) return ARQ_BAD_ARGUMENT;
    record.nameLength = int(bytes.size() - kArqHeaderFixed - kArqTrailer);
    if (s->append && !s->file.seek(0, SEEK_END)) return ARQ_WRITE_ERROR;
    return s->file.write(bytes.data(), bytes.size()) ? ARQ_OK : writeErrorCode();
}

// ---------------------------------------------------------------- listing

int arqFirstEntry(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    if (!s->file.seek(0, SEEK_SET)) return ARQ_GENERAL;
    return readHeaderFrom(s->file, record);
}

int arqNextEntry(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    if (!s->file.seek(int64_t(record.packedSize), SEEK_CUR)) return ARQ_GENERAL;
    return readHeaderFrom(s->file, record);
}

int arqTestEntry(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    if (record.nameLength == 0) return ARQ_END;
    platform::File& f = s->file;
    int64_t start = f.tell();
    sendDirect(record, ARQ_EV_TESTING, 0);
    coder::Crc32 crc;
    std::vector<uint8_t> buf(8192);
    uint64_t left = record.packedSize, done = 0;
    int rc = ARQ_OK;
    while (left > 0) {
        size_t k = size_t(std::min<uint64_t>(left, buf.size()));
        if (readSome(f, buf.data(), k) != long(k)) {
            rc = ARQ_READ_ERROR;
            break;
        }
        crc.update(buf.data(), k);
        left -= k;
        done += k;
        sendDirect(record, ARQ_EV_TESTING, int64_t(done));
    }
    f.seek(start, SEEK_SET);
    if (rc != ARQ_OK) return rc;
    send(record, ARQ_EV_TESTED, crc.value());
    return crc.value() == record.crc ? ARQ_OK : ARQ_CRC;
}

// ---------------------------------------------------------------- archives

int arqOpenArchive(const std::string& nameIn, int options) {
    State& s = st();
    if (nameIn.empty()) return ARQ_BAD_ARGUMENT;
    if (s.open || s.processed || s.session) return ARQ_ALREADY_OPEN;
    std::string name = nameIn;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t dot = name.find_last_of('.');
    bool hasExt = dot != std::string::npos && dot != 0 && name[dot - 1] != '.' && name[dot - 1] != '\\' &&
                  name[dot - 1] != '/';
    if (!hasExt) name += ".arq";

    s.readOnly = (options & ARQ_READ_ONLY) != 0;
    s.keepPaths = (options & ARQ_KEEP_PATHS) != 0;
    platform::Resolved where = platform::resolve(name, true);
    if (where.error != platform::ERROR_SUCCESS) return ARQ_BAD_HANDLE;
    int archiveHandle = -1;
    if (platform::fileExists(name)) {
        platform::File f;
        if (!f.open(name, platform::File::Read, platform::File::ShareRead,
                    platform::File::Disposition::OpenExisting))
            return ARQ_BAD_HANDLE;
        archiveHandle = takeSlot(std::move(f), name, false);
        if (archiveHandle < 0) return archiveHandle;
    } else if (s.readOnly) {
        return ARQ_BAD_HANDLE;
    }
    // A missing archive is not made here: only a pass that succeeds gives it a file.
    if (!s.readOnly) {
        int h = makeWorkFile(parentOf(where.path), &s.workNative);
        if (h < 0) {
            freeSlot(archiveHandle);
            return ARQ_NO_WORK_FILE;
        }
        s.workHandle = h;
    }
    s.archiveHandle = archiveHandle;
    s.archiveNative = where.path;
    s.archivePath = name;
    s.open = true;
    s.processed = false;
    s.changed = false;
    s.passOk = false;
    ArqEntryRecord r;
    send(r, ARQ_EV_OPENED, 0);
    return ARQ_OK;
}

std::string arqArchivePath() { return st().open || st().processed ? st().archiveNative : std::string(); }

int arqQueueAdd(const std::string& spec) {
    State& s = st();
    if (!s.open || s.session) return ARQ_NOT_ARCHIVE;
    if (spec.empty()) return ARQ_BAD_ARGUMENT;
    platform::DirEntry e;
    if (!arqSpecWellFormed(spec) && !(platform::getEntry(spec, &e) && !e.isDirectory))
        return ARQ_BAD_ARGUMENT;
    Request q;
    q.spec = spec;
    q.kind = 1;
    s.queue.push_back(std::move(q));
    return ARQ_OK;
}

int arqQueueExtract(const std::string& spec, const std::string& folderIn) {
    State& s = st();
    if (spec.empty()) return ARQ_BAD_ARGUMENT;
    if (!s.open || s.session) return ARQ_NOT_ARCHIVE;
    if (!arqSpecWellFormed(spec)) return ARQ_BAD_ARGUMENT;
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != ':' && !isSep(folder.back())) folder += '\\';
    Request q;
    q.spec = spec;
    q.folder = folder;
    q.kind = 3;
    s.queue.push_back(std::move(q));
    return ARQ_OK;
}

int arqProcessQueue() {
    State& s = st();
    if (!s.open || s.session) return ARQ_NOT_ARCHIVE;
    if (s.archiveHandle >= 0 && !slotOf(s.archiveHandle)) return ARQ_BAD_HANDLE;
    if (!s.readOnly && !slotOf(s.workHandle)) return ARQ_NO_WORK_FILE;
    s.processed = true;
    Pass pass;
    send(pass.rec, ARQ_EV_PASS_START, 0);

    if (int rc = planPass(pass)) return endPass(pass, rc);

    // Add phase: new entries first, in the order they are added. With more
    // than one core the files are packed ahead on a pool while the pass writes
    // them in turn.
    bool anyAdd = false;
    if (!s.readOnly) {
        std::unique_ptr<PackAhead> ahead;
        const int workers = packWorkers();
        if (workers > 1 &&
            std::any_of(s.queue.begin(), s.queue.end(), [](const Request& q) { return q.kind == 1; }))
            ahead = std::make_unique<PackAhead>(pass, s.queue, workers);
        for (size_t i = 0; i < s.queue.size(); i++) {
            Request& q = s.queue[i];
            if (q.kind != 1) continue;
            anyAdd = true;
            int count = 0;
            int rc = ARQ_OK;
            const std::vector<std::string> expanded = ahead ? std::vector<std::string>() : expand(q);
            for (const std::string& path : ahead ? ahead->pathsOf(i) : expanded) {
                bool added = false;
                rc = ahead ? addPackedAhead(pass, q, *ahead, &added) : addOne(pass, q, path, &added);
                if (rc != ARQ_OK) break;
                if (added) count++;
                if (pass.rec.status != 0) {
                    rc = pass.rec.status == 30 ? ARQ_CANCELLED : ARQ_GENERAL;
                    break;
                }
            }
            if (rc != ARQ_OK) ahead.reset();  // the files packed ahead are dropped
            pass.rec.name = q.spec;
            send(pass.rec, ARQ_EV_REQUEST_DONE, count);
            s.changed = true;
            if (rc != ARQ_OK) return endPass(pass, rc);
        }
    }
    const bool rebuild = anyAdd && !s.readOnly;

    // Entry phase over the old archive.
    bool allExtract = !s.queue.empty();
    for (const Request& q : s.queue) allExtract = allExtract && q.kind == 3;
    for (const Planned& p : pass.plan) {
        int which = p.request;
        if (which >= 0) {
            Request& q = s.queue[size_t(which)];
            if (q.kind == 1 && q.exact && !q.added.count(upper(p.header.name))) which = -1;
            if (q.kind == 3 && q.done) which = -1;
        }
        int rc = ARQ_OK;
        if (which < 0) {
            if (rebuild) rc = copyEntry(pass, p);
        } else if (s.queue[size_t(which)].kind == 3) {
            Request& q = s.queue[size_t(which)];
            rc = extractOne(pass, p);
            if (rc == ARQ_OK && rebuild) rc = copyEntry(pass, p);
            if (!hasWildcards(q.spec)) q.done = true;
        }
        if (rc != ARQ_OK) return endPass(pass, rc);
        if (pass.rec.status == 30) return endPass(pass, ARQ_CANCELLED);
        if (pass.rec.status != 0) return endPass(pass, ARQ_GENERAL);
        if (allExtract && !rebuild &&
            std::all_of(s.queue.begin(), s.queue.end(), [](const Request& q) { return q.done; }))
            break;
    }

    if (s.changed) {
        platform::File& work = slotOf(s.workHandle)->file;
        ArqEntryRecord marker;
        Writer w(work);
        int rc = writeHeaderTo(w, marker);
        if (rc == ARQ_OK && !w.flush()) rc = w.error();
        int64_t end = work.tell();
        if (rc == ARQ_OK && (end < 0 || !work.truncate(uint64_t(end)))) rc = writeErrorCode();
        if (rc == ARQ_OK && !work.flush()) rc = writeErrorCode();
        if (rc != ARQ_OK) return endPass(pass, rc);
    }
    s.passOk = true;
    return endPass(pass, ARQ_OK);
}

int arqCloseArchive() {
    State& s = st();
    int result = ARQ_OK;
    freeSlot(s.archiveHandle);
    s.archiveHandle = -1;
    if (s.workHandle >= 0) {
        freeSlot(s.workHandle);
        s.workHandle = -1;
        if (s.changed && s.passOk) {
            // The whole new archive takes the name at once; the old one stays
            // until then.
            if (int e = platform::native::rename(s.workNative, s.archiveNative)) {
                result = errnoWriteCode(e);
            } else {
                platform::native::syncFolderOf(s.archiveNative);
                s.workNative.clear();
            }
        }
        if (!s.workNative.empty()) platform::native::remove(s.workNative);
    }
    platform::native::Status fs;
    if (!s.archiveNative.empty() && platform::native::status(s.archiveNative, &fs) == 0 && fs.regular &&
        fs.size == 0 && !s.readOnly)
        platform::native::remove(s.archiveNative);
    s.workNative.clear();
    s.archiveNative.clear();
    s.archivePath.clear();
    s.queue.clear();
    s.open = s.processed = s.changed = s.readOnly = s.keepPaths = s.passOk = false;
    ArqEntryRecord r;
    send(r, ARQ_EV_CLOSED, 0);
    return result;
}

// ---------------------------------------------------------------- sessions

int arqBeginBufferSession() {
    State& s = st();
    if (s.open || s.processed || s.session) return ARQ_ALREADY_OPEN;
    s.session = true;
    return ARQ_OK;
}

int arqEndBufferSession() {
    State& s = st();
    if (!s.session) return ARQ_GENERAL;
    s.session = false;
    return ARQ_OK;
}

int arqCompressBuffer(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (!st().session) return ARQ_GENERAL;
    if (!src || !dst || length <= 0) return ARQ_BAD_ARGUMENT;
    return coder::compressBuffer(src, dst, length);
}

int arqDecompressBuffer(const uint8_t* src, uint8_t* dst, int32_t unpackedLength, int32_t packedLength) {
    if (unpackedLength < 0 || packedLength < 0) return ARQ_BAD_ARGUMENT;
    if (!st().session) return ARQ_GENERAL;
    int rc = coder::decompressBuffer(src, dst, unpackedLength, packedLength);
    if (rc != coder::Ok) return rc;
    ArqEntryRecord r;
    send(r, ARQ_EV_EXTRACTED, 0);
    return ARQ_OK;
}

// ---------------------------------------------------------------- wildcards

namespace {

// The index after the ']' of the set that starts at pattern[at] ('[').
size_t setEnd(std::string_view pattern, size_t at) {
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) i++;
    while (i < pattern.size() && pattern[i] != ']') i++;
    return i < pattern.size() ? i + 1 : pattern.size();
}

bool inSet(std::string_view pattern, size_t at, size_t end, char c) {
    size_t i = at + 1;
    bool negate = false;
    if (i < end && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        i++;
    }
    size_t last = end - 1;  // the ']'
    bool member = false;
    for (size_t k = i; k < last; k++) {
        if (k + 2 < last && pattern[k + 1] == '-') {
            if (c >= pattern[k] && c <= pattern[k + 2]) member = true;
            k += 2;
        } else if (pattern[k] == c) {
            member = true;
        }
    }
    return member != negate;
}

}  // namespace

bool arqMatch(std::string_view patternIn, std::string_view nameIn) {
    std::string pattern = upper(patternIn);
    if (pattern == "*.*") pattern = "*";
    std::string name(nameIn);
    std::replace(name.begin(), name.end(), '/', '\\');
    size_t p = 0, n = 0;
    int stars = 0;
    bool mismatch = false;
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    while (!mismatch && p < pattern.size() && n < name.size()) {
        char c = pattern[p];
        if (c == '*') {
            stars++;
            p++;
        } else if (c == '+') {
            n++;
            stars++;
            p++;
        } else if (c == '?') {
            n++;
            if (stars > 0) stars--;
            p++;
        } else if (c == '[') {
            size_t end = setEnd(pattern, p);
            if (stars == 0) {
                if (inSet(pattern, p, end, name[n]))
                    n++;
                else
                    mismatch = true;
            } else {
                size_t k = n;
                while (k < name.size() && !inSet(pattern, p, end, name[k])) k++;
                if (k < name.size())
                    n = k;
                else
                    mismatch = true;
            }
            stars = 0;
            p = end;
        } else {
            if (stars == 0) {
                if (!same(name[n], c)) mismatch = true;
                n++;
            } else {
                size_t k = n;
                while (k < name.size() && !same(name[k], c)) k++;
                if (k < name.size())
                    n = k + 1;
                else
                    mismatch = true;
            }
            stars = 0;
            p++;
        }
    }
    if (stars > 0) n = name.size();
    while (p < pattern.size() && pattern[p] == '*') p++;
    return !mismatch && p == pattern.size() && n == name.size();
}

bool arqSpecWellFormed(std::string_view spec) {
    if (!spec.empty() && spec.back() == '\\') return false;
    for (size_t i = 0; i < spec.size(); i++) {
        if (spec[i] == '\\') {
            i++;
            continue;
        }
        if (spec[i] != '[') continue;
        size_t k = i + 1;
        if (k < spec.size() && (spec[k] == '!' || spec[k] == '^')) k++;
        bool closed = false;
        for (; k < spec.size(); k++) {
            if (spec[k] == '\\') {
                k++;
                continue;
            }
            if (spec[k] == ']') {
                closed = true;
                break;
            }
            if (spec[k] == '-' && (k + 1 >= spec.size() || spec[k + 1] == ']')) return false;
        }
        if (!closed) return false;
        i = k;
    }
    return true;
}
