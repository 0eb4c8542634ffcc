// The pass over an open archive: the checking walk, the request queue, adds, copies and extractions.
#include <algorithm>
#include <memory>

#include "backup/arqahead.h"
#include "coder/coder.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace arqdetail {

namespace {

// Checks that the data of an entry lies whole in the file and that its CRC holds.
int checkCrc(platform::File& f, const Planned& p) {
    if (!f.seek(p.dataOffset, SEEK_SET)) return ARQ_READ_ERROR;
    coder::Crc32 crc;
    std::vector<uint8_t> buf(8192);
    uint64_t left = p.header.packedSize;
    while (left > 0) {
        size_t k = size_t(std::min<uint64_t>(left, buf.size()));
        // A short read is an error, since planPass has already found the data to lie within the
        // file's size.
        if (readSome(f, buf.data(), k) != long(k)) return ARQ_READ_ERROR;
        crc.update(buf.data(), k);
        left -= k;
    }
    // The checksum covers the packed bytes as they lie in the archive, just as packData computes
    // it, so nothing has to be unpacked to check it.
    return crc.value() == p.header.crc ? ARQ_OK : ARQ_CRC;
}

bool requestMatches(const Request& q, const std::string& entryName, bool keepPaths) {
    // An exact request names one real file, so characters such as '[' or '*' in it stand for
    // themselves and the names are compared without patterns.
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
    // A resolver's answer is used as it comes, without the checks below; an empty one makes
    // planPass fail with ARQ_OUTSIDE_TARGET.
    if (st().resolver) return st().resolver(entryName);
    std::string name = keepPaths ? entryName : fileNamePart(entryName);
    if (!safeEntryName(name)) return {};
    std::string target = q.folder + name;
    if (target.size() > kArqMaxTarget) return {};
    std::string folderNative = platform::toNative(q.folder.empty() ? std::string(".") : q.folder);
    std::string targetNative = platform::toNative(target);
    // The closing slash makes the comparison stop at a whole folder name: without it
    // "/data/outer/x" would count as lying in "/data/out". The root already ends in one.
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
    // A new archive has no file yet, so the plan stays empty and the pass only adds.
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
        // The sum is made in 64 bits so that a large packed size cannot wrap. Data at 100 with 50
        // packed bytes needs a file of at least 150.
        if (p.dataOffset < 0 || uint64_t(p.dataOffset) + p.header.packedSize > uint64_t(size))
            return ARQ_BAD_HEADER;
        // Method 1 holds the bytes as they were, so the two sizes must agree.
        if (p.header.method == 1 && p.header.packedSize != p.header.unpackedSize) return ARQ_BAD_HEADER;
        // The first request in queue order that matches claims the entry; later ones do not see
        // it.
        for (size_t i = 0; i < s.queue.size(); i++) {
            if (requestMatches(s.queue[i], p.header.name, s.keepPaths)) {
                p.request = int(i);
                break;
            }
        }
        // Targets and checksums are checked for the whole archive here, before the add phase or
        // any extraction begins, so a bad entry fails the pass before it has written any file.
        if (p.request >= 0 && s.queue[size_t(p.request)].kind == 3) {
            const Request& q = s.queue[size_t(p.request)];
            p.target = targetOf(q, p.header.name, s.keepPaths);
            if (p.target.empty()) return ARQ_OUTSIDE_TARGET;
            // Entries that will be skipped (enciphered, unknown method) write nothing.
            if (!(p.header.flags & kArqEnciphered) && (p.header.method == 1 || p.header.method == 2))
                if (int c = checkCrc(f, p)) return c;
        }
        pass.plan.push_back(std::move(p));
        // The position is set anew because checkCrc may have moved it. The offsets come from the
        // plan, as p has been moved from.
        if (!f.seek(pass.plan.back().dataOffset + int64_t(pass.plan.back().header.packedSize), SEEK_SET))
            return ARQ_GENERAL;
    }
    return ARQ_OK;
}

// Carries an old entry over without unpacking it: a new header with this program's versionMade,
// then the packed bytes unchanged. Both files are used at their current positions, so entries have
// to be copied one after the other.
int copyEntry(Pass& pass, const Planned& p) {
    State& s = st();
    platform::File& arc = slotOf(s.archiveHandle)->file;
    platform::File& work = slotOf(s.workHandle)->file;
    ArqEntryRecord h = p.header;
    h.versionMade = kArqVersionMade;
    // The progress events go out with the pass's record, which must therefore name this entry.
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
    // The next entry gets a Writer of its own, so whatever this one still holds must reach the
    // file first.
    return w.flush() ? ARQ_OK : w.error();
}

// Every pass that has started ends here: at most one of the cancelled and failed events, then the
// pass end. It clears open but leaves processed set, so a new archive can be opened only after
// arqCloseArchive. The code is handed back so that callers can return it directly.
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

// Turns an add request into the files it stands for. An existing file is taken literally, even
// with wildcard characters in its name, and marks the request exact; otherwise one folder is
// searched, without its subfolders. "docs\*.txt" lists "docs\" and gives paths such as
// "docs\a.txt".
std::vector<std::string> expand(Request& q) {
    platform::DirEntry e;
    if (platform::getEntry(q.spec, &e) && !e.isDirectory) {
        q.exact = true;
        return {q.spec};
    }
    std::string spec = q.spec;
    if (spec.rfind(".\\", 0) == 0 || spec.rfind("./", 0) == 0) spec.erase(0, 2);
    // The colon is a cut too, so "C:*.txt" searches "C:" for "*.txt".
    size_t cut = spec.find_last_of(":\\/");
    std::string folder = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
    std::vector<std::string> files;
    for (const platform::DirEntry& d : platform::listDirectory(folder.empty() ? std::string(".") : folder))
        if (!d.isDirectory && arqMatch(pattern, d.name)) files.push_back(folder + d.name);
    return files;
}

}  // namespace arqdetail

using namespace arqdetail;

// Prepares the state for one pass: the old archive in one slot, if it exists, and a work file in
// another unless it is opened read-only. Requests are queued next, arqProcessQueue runs them once,
// and arqCloseArchive puts the result in place.
int arqOpenArchive(const std::string& nameIn, int options) {
    State& s = st();
    if (nameIn.empty()) return ARQ_BAD_ARGUMENT;
    if (s.open || s.processed || s.session) return ARQ_ALREADY_OPEN;
    std::string name = nameIn;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t dot = name.find_last_of('.');
    // A dot starts an extension only when something other than a dot or separator stands before
    // it. So "backup" and "..\old" gain ".arq", while "a.zip" stays as it is.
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
        // The work file lies in the archive's own folder, so that the rename in arqCloseArchive
        // stays within one folder and can replace the archive in one step.
        int h = makeWorkFile(parentOf(where.path), &s.workNative);
        if (h < 0) {
            // The state does not know this handle yet, so arqCloseArchive could not free it later.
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

// Still answers after the pass has cleared open, until arqCloseArchive forgets the path.
std::string arqArchivePath() { return st().open || st().processed ? st().archiveNative : std::string(); }

int arqQueueAdd(const std::string& spec) {
    State& s = st();
    if (!s.open || s.session) return ARQ_NOT_ARCHIVE;
    if (spec.empty()) return ARQ_BAD_ARGUMENT;
    platform::DirEntry e;
    // A malformed pattern such as "[draft.txt" is still accepted when a file of that name exists,
    // because expand takes an existing file literally.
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
    // targetOf joins folder and name as they stand, so the separator has to be there. After "C:"
    // none is added, and an empty folder stays empty, which means the current one.
    if (!folder.empty() && folder.back() != ':' && !isSep(folder.back())) folder += '\\';
    Request q;
    q.spec = spec;
    q.folder = folder;
    q.kind = 3;
    s.queue.push_back(std::move(q));
    return ARQ_OK;
}

// Runs the queue in four steps: check the old archive, write the new entries, walk the old entries
// to copy, drop or extract them, then close the work file with an end marker. A failure at any
// step leaves passOk false, so the old archive keeps its name and content.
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
        // Lives only in this block, so the files packed ahead are gone before the old entries are
        // walked.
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
            // With files packed ahead the paths come from pathsOf, and the folder is not searched
            // a second time here.
            const std::vector<std::string> expanded = ahead ? std::vector<std::string>() : expand(q);
            for (const std::string& path : ahead ? ahead->pathsOf(i) : expanded) {
                bool added = false;
                rc = ahead ? addPackedAhead(pass, q, *ahead, &added) : addOne(pass, q, path, &added);
                if (rc != ARQ_OK) break;
                if (added) count++;
                // An event's receiver may have set the status without the add itself failing: 30
                // ends the pass as cancelled, any other value as a general failure.
                if (pass.rec.status != 0) {
                    rc = pass.rec.status == 30 ? ARQ_CANCELLED : ARQ_GENERAL;
                    break;
                }
            }
            if (rc != ARQ_OK) ahead.reset();  // the files packed ahead are dropped
            pass.rec.name = q.spec;
            send(pass.rec, ARQ_EV_REQUEST_DONE, count);
            // Set even when the request found no file, in step with anyAdd, so the work file that
            // replaces the archive also receives the old entries.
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
            // An exact add that put in no entry of this name, for instance because the file was
            // skipped, gives up its claim and the old entry is kept. An old entry still claimed by
            // an add falls through both branches below and so is left out of the new archive.
            if (q.kind == 1 && q.exact && !q.added.count(upper(p.header.name))) which = -1;
            // A request without wildcards extracts only the first entry it claims; later ones
            // count as unclaimed.
            if (q.kind == 3 && q.done) which = -1;
        }
        int rc = ARQ_OK;
        if (which < 0) {
            if (rebuild) rc = copyEntry(pass, p);
        } else if (s.queue[size_t(which)].kind == 3) {
            Request& q = s.queue[size_t(which)];
            rc = extractOne(pass, p);
            // Extracting does not remove: when the archive is rebuilt, the entry is copied as
            // well.
            if (rc == ARQ_OK && rebuild) rc = copyEntry(pass, p);
            if (!hasWildcards(q.spec)) q.done = true;
        }
        if (rc != ARQ_OK) return endPass(pass, rc);
        if (pass.rec.status == 30) return endPass(pass, ARQ_CANCELLED);
        if (pass.rec.status != 0) return endPass(pass, ARQ_GENERAL);
        // Stops early only when nothing has to be copied. Two requests, "a.txt" and "b.txt", end
        // the walk once both are out, while a wildcard request is never done and needs the whole
        // plan. An empty queue has allExtract false, since all_of would be true for it.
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
        // Asked only after the Writer is flushed, so it is the real end. Cutting there removes
        // anything longer that was written before WorkFileSink went back to an entry's data start.
        int64_t end = work.tell();
        if (rc == ARQ_OK && (end < 0 || !work.truncate(uint64_t(end)))) rc = writeErrorCode();
        if (rc == ARQ_OK && !work.flush()) rc = writeErrorCode();
        if (rc != ARQ_OK) return endPass(pass, rc);
    }
    s.passOk = true;
    return endPass(pass, ARQ_OK);
}

// Both slots are freed first, then the work file takes the archive's name if the pass changed
// something and succeeded; otherwise it is deleted. A failed rename is returned, with the old
// archive still in place. The state is cleared in any case, which lets arqOpenArchive run again.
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
                // An empty name tells the removal below that the work file has become the archive.
                s.workNative.clear();
            }
        }
        if (!s.workNative.empty()) platform::native::remove(s.workNative);
    }
    platform::native::Status fs;
    // An archive file without a single byte is not left behind, unless it was opened read-only.
    // This must come before the flags and paths are cleared.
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
