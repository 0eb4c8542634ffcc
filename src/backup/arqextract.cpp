// Extracting one entry: its target, the checks first, the file written beside it and renamed over it.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>

#include "backup/arqinternal.h"
#include "coder/coder.h"
#include "platform/fsinfo.h"
#include "platform/inside.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace arqdetail {

namespace {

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

// The mode a restored file takes: the entry's read and write bits, as far as
// the umask lets a new file have them (the work file was made with 0666 less
// the umask), never an execute bit, whatever the archive says.
mode_t restoredMode(int workFd, uint32_t entryMode) {
    struct stat made;
    const mode_t allowed = ::fstat(workFd, &made) == 0 ? (made.st_mode & 0666) : 0600;
    return mode_t(entryMode & 0666) & allowed;
}

// A target the user may replace: not marked read-only (no owner write right),
// and open to our writes. The native path is taken as it is spelled.
bool writable(const std::string& native) { return platform::native::writableFile(native); }

}  // namespace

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
    // The work file is made in the held folder itself: a folder swapped for a
    // link after it was opened gets nothing elsewhere.
    std::string workName;
    int h = makeWorkFileIn(held, &workName);
    if (h < 0) return h == ARQ_NO_WORK_FILE ? ARQ_WRITE_ERROR : h;
    platform::File& out = slotOf(h)->file;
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
        if (::fchmod(out.fd(), restoredMode(out.fd(), r.mode)) != 0 || ::futimens(out.fd(), times) != 0)
            rc = ARQ_WRITE_ERROR;
        else if (!out.flush())
            rc = writeErrorCode();
    }
    if (rc != ARQ_OK) {
        dropWorkFileIn(h, held, workName);
        return rc;
    }
    freeSlot(h);
    if (int e = held.rename(workName, targetName)) {
        send(r, ARQ_EV_RENAME_FAILED, 0);
        platform::inside::removeFileAt(held, workName);
        return errnoWriteCode(e);
    }
    platform::native::syncFolderOf(native);
    pass.written.insert(native);
    send(r, ARQ_EV_EXTRACTED, 0);
    return ARQ_OK;
}

}  // namespace arqdetail
