// The archive engine's calls on handles, headers and listings, its set-up, error texts and sessions.
#include "backup/archive.h"

#include <algorithm>
#include <vector>

#include "backup/arqinternal.h"
#include "coder/coder.h"

using namespace arqdetail;

// ---------------------------------------------------------------- texts

const char* arqErrorText(int code) {
    // Codes without a case, such as 0 and -2, fall through to "Unknown Error". The texts for -18
    // to -28 have no matching name in ArqErrorCode.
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

// Only the name length is tested: a name of 255 bytes gets the first reason, and one of 254 or
// fewer gets the size reason without the size being looked at. The text is therefore right only
// for a file already refused on one of these two grounds.
std::string arqEntryRefusal(const std::string& name) {
    const std::string why = name.size() > kArqMaxName
                                ? "its name is longer than a backup entry can hold"
                                : "it is larger than a backup entry can hold (4 GiB a file)";
    return "File '" + name + "' cannot be backed up: " + why + ".";
}

// ---------------------------------------------------------------- set-up

int arqInit() { return ARQ_OK; }

int arqCleanup() { return ARQ_OK; }

// An unknown id is refused before anything is stored, so both callbacks stay as they were.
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

// ---------------------------------------------------------------- handles

int arqOpenHandle(const std::string& path, int mode) {
    using D = platform::File::Disposition;
    // At least one of the four mode bits must be set; other bits are ignored.
    if (path.empty() || (mode & (ARQ_READ | ARQ_WRITE | ARQ_APPEND | ARQ_CREATE)) == 0)
        return ARQ_BAD_ARGUMENT;
    // Read access is asked for in every mode, so a handle opened with ARQ_WRITE alone can be read
    // as well.
    unsigned access = platform::File::Read;
    D d = D::OpenExisting;
    bool append = false;
    // The first matching bit wins: create, then append, then write. Mode 12 (create and append)
    // thus creates the file and leaves the append flag off. Mode 2 alone takes CreateAlways, while
    // mode 3 takes OpenExisting and so needs the file to be there.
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
    // A free slot is looked for before the file is opened, so a full table returns without
    // CreateAlways having touched a file on the disk.
    for (const Slot& s : st().slots)
        if (!s.inUse) goto room;
    return ARQ_TOO_MANY_HANDLES;
room:
    platform::File f;
    if (!f.open(path, access, platform::File::ShareRead, d)) return ARQ_GENERAL;
    // The append flag stays with the slot, where arqWrite and arqWriteHeader look it up before
    // they write.
    return takeSlot(std::move(f), path, append);
}

int arqCloseHandle(int handle) {
    if (!slotOf(handle)) return ARQ_BAD_HANDLE;
    freeSlot(handle);
    return ARQ_OK;
}

// A bad handle, a null buffer and a failed read all give 0, so the result is never negative and
// does not tell these cases apart.
long arqRead(int handle, void* buf, size_t n) {
    Slot* s = slotOf(handle);
    if (!s || !buf) return 0;
    long got = readSome(s->file, buf, n);
    return got < 0 ? 0 : got;
}

long arqWrite(int handle, const void* buf, size_t n) {
    Slot* s = slotOf(handle);
    if (!s || !buf) return 0;
    // Reads and seeks share the handle's one position and may have moved it, so an append handle
    // goes back to the end before each write.
    if (s->append && !s->file.seek(0, SEEK_END)) return 0;
    // All or nothing for the caller: n when the write succeeded, otherwise 0, with no count of a
    // part written.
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
    // Writing goes through outputHandle and reading through archiveHandle, so one record can carry
    // an entry from one archive to another.
    Slot* s = slotOf(record.outputHandle);
    if (!s) return ARQ_BAD_HANDLE;
    std::vector<uint8_t> bytes;
    if (!headerBytes(record, bytes)) return ARQ_BAD_ARGUMENT;
    // The name length is what remains of the header after its fixed parts: 52 bytes give 52 - 8 -
    // 33 = 11. It is set before the write, so it has changed even when the write fails.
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

// Expects the position just after the header last read into this record, with packedSize still as
// that header gave it. If the header ended at 60 and packedSize is 1000, the next header is read
// at 1060.
int arqNextEntry(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    if (!s->file.seek(int64_t(record.packedSize), SEEK_CUR)) return ARQ_GENERAL;
    return readHeaderFrom(s->file, record);
}

// Checks the packed bytes as they lie in the archive against the header's CRC-32; nothing is
// unpacked. The handle must stand at the start of the entry's data.
int arqTestEntry(ArqEntryRecord& record) {
    Slot* s = slotOf(record.archiveHandle);
    if (!s) return ARQ_BAD_HANDLE;
    // A record with no name length stands for the end of the archive, not for an entry with data
    // to check.
    if (record.nameLength == 0) return ARQ_END;
    platform::File& f = s->file;
    int64_t start = f.tell();
    sendDirect(record, ARQ_EV_TESTING, 0);
    coder::Crc32 crc;
    // Read in large runs: the check of a backup reads every packed byte back.
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(record.packedSize, 64 * 1024)));
    uint64_t left = record.packedSize, done = 0;
    int rc = ARQ_OK;
    // A packedSize of 150000 is read in runs of 65536, 65536 and 18928 bytes. With a packedSize of
    // 0 the buffer is empty and the loop is skipped, so the CRC of no data is compared.
    while (left > 0) {
        size_t k = size_t(std::min<uint64_t>(left, buf.size()));
        // A run shorter than asked for counts as a read error, which is how an archive cut off
        // inside an entry's data shows up.
        if (readSome(f, buf.data(), k) != long(k)) {
            rc = ARQ_READ_ERROR;
            break;
        }
        crc.update(buf.data(), k);
        left -= k;
        done += k;
        sendDirect(record, ARQ_EV_TESTING, int64_t(done));
    }
    // The position goes back to the start of the data after a read error too, because arqNextEntry
    // skips packedSize bytes from there.
    f.seek(start, SEEK_SET);
    if (rc != ARQ_OK) return rc;
    // Sent before the comparison, so the handler gets the computed CRC on a mismatch as well;
    // after a read error it is not sent.
    send(record, ARQ_EV_TESTED, crc.value());
    return crc.value() == record.crc ? ARQ_OK : ARQ_CRC;
}

// ---------------------------------------------------------------- sessions

int arqBeginBufferSession() {
    State& s = st();
    // Sessions do not nest, and none starts while the shared state is marked open or processed.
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

// No size is passed for dst, so the caller must provide room for whatever the coder writes.
int arqCompressBuffer(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (!st().session) return ARQ_GENERAL;
    if (!src || !dst || length <= 0) return ARQ_BAD_ARGUMENT;
    return coder::compressBuffer(src, dst, length);
}

int arqDecompressBuffer(const uint8_t* src, uint8_t* dst, int32_t unpackedLength, int32_t packedLength) {
    // The lengths are checked before the session here, the reverse of arqCompressBuffer: a
    // negative length without a session gives ARQ_BAD_ARGUMENT, not ARQ_GENERAL. Lengths of 0 go
    // on to the coder.
    if (unpackedLength < 0 || packedLength < 0) return ARQ_BAD_ARGUMENT;
    if (!st().session) return ARQ_GENERAL;
    int rc = coder::decompressBuffer(src, dst, unpackedLength, packedLength);
    if (rc != coder::Ok) return rc;
    // The event needs a record but a buffer has no entry, so the handler gets a default one with
    // an empty name. A coder failure has returned its own code by now, without an event.
    ArqEntryRecord r;
    send(r, ARQ_EV_EXTRACTED, 0);
    return ARQ_OK;
}
