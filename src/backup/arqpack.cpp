// Packing one file into an entry: opening and checking it, packing or storing it, writing its entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "backup/arqpack.h"
#include "coder/coder.h"
#include "engine/locks.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace arqdetail {

namespace {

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

// Reads a file in runs of kRun bytes and hands them on in the sizes asked for.
// A failed read fails the whole call that meets it, and every later one, so
// the coder never takes a short answer for the file's end.
class ReadAhead {
public:
    explicit ReadAhead(platform::File& in) : in_(in), buf_(kRun) {}
    long read(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (at_ == end_) {
                if (failed_) return -1;
                if (ended_) break;
                const long got = readSome(in_, buf_.data(), buf_.size());
                if (got < 0) {
                    failed_ = true;
                    return -1;
                }
                at_ = 0;
                end_ = size_t(got);
                ended_ = end_ < buf_.size();
                if (end_ == 0) break;
            }
            const size_t k = std::min(n - done, end_ - at_);
            std::memcpy(out + done, buf_.data() + at_, k);
            at_ += k;
            done += k;
        }
        return long(done);
    }

private:
    static constexpr size_t kRun = 64 * 1024;
    platform::File& in_;
    std::vector<uint8_t> buf_;
    size_t at_ = 0, end_ = 0;
    bool failed_ = false, ended_ = false;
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

}  // namespace

PackResult packData(platform::File& in, bool store, DataSink& sink, int matchThreads, size_t pieceBytes,
                    std::function<int(uint64_t)> threadSource) {
    PackResult res;
    auto fail = [&res](int rc) {
        res.rc = rc;
        return res;
    };
    if (!store) {
        coder::Encoder enc;
        if (!enc.ready()) return {ARQ_NO_MEMORY};
        if (matchThreads > 0) enc.setMatchThreads(matchThreads, pieceBytes);
        if (threadSource) enc.setMatchThreadSource(std::move(threadSource));
        enc.setProgress(2048, [&](uint64_t bytes) { return sink.progress(bytes, true); });
        // The coder asks for a few KiB at a time; the file is read in larger runs.
        ReadAhead ahead(in);
        coder::ReadFn readFn = [&](uint8_t* buf, size_t n) -> long { return ahead.read(buf, n); };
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

bool prepareAdd(const Pass& pass, const std::string& path, Prepared& p,
                const std::function<bool(dev_t, ino_t)>& busy) {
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
                   platform::File::Disposition::OpenExisting)) {
        // A pipe, device or socket is refused unopened (reading one could wait
        // for ever or never end): left out, and said.
        if (platform::getLastError() == platform::ERROR_NOT_READY) {
            p.kind = Prepared::Skip;
            p.skipEvent = ARQ_EV_NOT_A_FILE_SKIPPED;
            p.failureRecord.name = path;
        }
        return true;  // missing or locked: the callers find it missing from the listing
    }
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

int addOne(Pass& pass, Request& q, const std::string& path, bool* added) {
    Prepared p;
    prepareAdd(pass, path, p);
    return commitAdd(
        pass, q, p, [&](DataSink& sink) { return packData(p.in, p.store, sink, 0); }, added);
}

}  // namespace arqdetail
