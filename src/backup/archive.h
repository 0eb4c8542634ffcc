// The archive engine of the backup and restore runs: ".arq" archives, a flat run
// of entries (a header, then the entry's data, packed by the coder or stored),
// closed by an end marker.
//
// The engine keeps one process-wide state and is used from the user-interface
// thread only; every event reaches the callback on that thread. An add packs
// the files ahead on a few threads of its own and writes them in their turn.
// Results are 0 or a negative ArqErrorCode. Every file it touches is a platform
// file reached through the suite's case-insensitive path mapping.
//
// Nothing half-made ever takes a name: an archive is rebuilt in a work file beside
// it and renamed over it only when the whole pass succeeded; an extracted file is
// written whole beside its target and renamed over it. Before an extraction
// touches anything, the pass walks the archive and checks every header, and the
// name and CRC-32 of every entry it will extract.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

enum ArqErrorCode : int {
    ARQ_OK = 0,
    ARQ_GENERAL = -1,
    ARQ_UNKNOWN = -2,
    ARQ_NO_MEMORY = -3,
    ARQ_NO_FILE = -4,
    ARQ_NOT_ARCHIVE = -5,
    ARQ_BAD_HEADER = -6,
    ARQ_CRC = -7,
    ARQ_BAD_HANDLE = -8,
    ARQ_NEWER_VERSION = -9,
    ARQ_END = -10,
    ARQ_ALREADY_OPEN = -11,
    ARQ_READ_ERROR = -12,
    ARQ_WRITE_ERROR = -13,
    ARQ_BAD_ARGUMENT = -14,
    ARQ_NO_WORK_FILE = -15,
    ARQ_UNCOMPRESSIBLE = -16,
    ARQ_TOO_MANY_HANDLES = -17,
    ARQ_ENCRYPTED = -29,
    ARQ_CANCELLED = -30,
    ARQ_DISK_FULL = -31,
    ARQ_NOT_SUPPORTED = -32,
    ARQ_NO_SPACE = -33,
    ARQ_NO_BACKUP_FOLDER = -34,
    ARQ_FILE_LOCKED = -35,
    ARQ_COPY_FAILED = -36,
    ARQ_OUTSIDE_TARGET = -37,
};

// The text callers show for a code ("Unknown Error" for codes without one).
const char* arqErrorText(int code);

// The record of one entry that caller and engine share.
struct ArqEntryRecord {
    int archiveHandle = -1;
    int outputHandle = -1;
    int versionMade = 0;
    int versionNeeded = 0;
    int nameLength = 0;
    uint32_t modTime = 0;
    uint16_t mode = 0;
    int userId = 0;
    int groupId = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    uint32_t crc = 0;
    int method = 0;
    int writerMark = 0;
    int flags = 0;
    int reserved1 = 0;
    int extraLength = 0;
    uint8_t checkBytes[4] = {0, 0, 0, 0};
    uint8_t reserved2 = 0;
    // 0 running, 1 one file failed, 30 cancelled, 31 failed; an event handler
    // sets 30 to cancel.
    int16_t status = 0;
    // The entry name (backslash separators), or the target path of an extraction.
    std::string name;
};

constexpr int kArqHandles = 20;
constexpr size_t kArqMaxName = 254;
// Why a file the archive was asked to take could not be an entry of it (its
// add failed with ARQ_BAD_ARGUMENT), in words, naming the file: an entry holds
// at most 4 GiB and a name of kArqMaxName bytes.
std::string arqEntryRefusal(const std::string& name);
constexpr size_t kArqMaxTarget = 507;
constexpr uint8_t kArqVersionMade = 0x31;
constexpr uint8_t kArqVersionNeeded = 0x12;
constexpr uint8_t kArqWriterMark = 16;
constexpr uint8_t kArqEnciphered = 0x04;
constexpr size_t kArqHeaderFixed = 8;
constexpr size_t kArqTrailer = 33;

// Events sent to the event callback (fn(record, event, number)).
enum ArqEvent : int {
    ARQ_EV_ADDING = 1,
    ARQ_EV_DELETED = 2,
    ARQ_EV_UNPACKING = 3,
    ARQ_EV_REPLACING = 4,
    ARQ_EV_EXTRACT_STORED = 5,
    ARQ_EV_ADDED = 6,
    ARQ_EV_EXTRACTED = 7,
    ARQ_EV_UNKNOWN_METHOD = 8,
    ARQ_EV_TESTING = 9,
    ARQ_EV_TESTED = 10,
    ARQ_EV_CANCELLED = 30,
    ARQ_EV_FAILED = 31,
    ARQ_EV_NEEDS_PASSWORD = 42,
    ARQ_EV_COPYING = 43,
    ARQ_EV_EXTRACTING = 44,
    ARQ_EV_PASS_START = 46,
    ARQ_EV_PASS_END = 47,
    ARQ_EV_NOT_WRITABLE = 48,
    ARQ_EV_RENAME_FAILED = 49,
    ARQ_EV_OPENED = 51,
    ARQ_EV_CLOSED = 52,
    ARQ_EV_REQUEST_DONE = 53,
    // A file named in the data folder that a link places outside it: not added
    // (the record names it).
    ARQ_EV_LINK_SKIPPED = 54,
    // A pipe, device or socket where a file of the data folder is named: never
    // opened for reading, left out, said in the error log.
    ARQ_EV_NOT_A_FILE_SKIPPED = 55,
};

using ArqCallback = std::function<int(ArqEntryRecord& record, int event, int64_t number)>;
constexpr int kArqEventCallback = 100;
constexpr int kArqExistsQuery = 101;

// Maps an entry name (backslash separators) to the suite path its extraction
// writes; an empty answer refuses the entry (-37).
using ArqTargetResolver = std::function<std::string(const std::string& entryName)>;

// Maps the path an add request found to the entry name it is stored under; an
// empty namer keeps the path (or its file name without kept paths).
using ArqEntryNamer = std::function<std::string(const std::string& path)>;

// Set-up.
int arqInit();
int arqCleanup();
// Id 100: the event callback; 101: the file-exists query (non-zero to overwrite).
// An empty function removes it; any other id gives -14.
int arqSetCallback(int id, ArqCallback fn);
// Extraction targets from the resolver instead of the request's folder and the
// entry name; an empty resolver restores the folder rule.
void arqSetTargetResolver(ArqTargetResolver resolver);
void arqSetEntryNamer(ArqEntryNamer namer);
// How many files an add packs at once: 0 (the default) one a usable core, at
// most eight; 1 packs them one after another on the calling thread. The
// archive's bytes and the events are the same whatever the count.
void arqSetPackWorkers(int workers);
// The input that the files an add packs ahead of the one it writes have read,
// not yet written: a progress display counts it beside the file being written
// (whose own bytes the pass reports), so it moves with all the work.
uint64_t arqBytesPackedAhead();

// Handles. Mode bits: 1 read, 2 write, 4 append, 8 create.
constexpr int ARQ_READ = 1, ARQ_WRITE = 2, ARQ_APPEND = 4, ARQ_CREATE = 8;
int arqOpenHandle(const std::string& path, int mode);
int arqCloseHandle(int handle);
// Bytes read or written (0 for a bad handle), position and seek (-1 for a bad handle).
long arqRead(int handle, void* buf, size_t n);
long arqWrite(int handle, const void* buf, size_t n);
int64_t arqTell(int handle);
int arqSeek(int handle, int64_t offset, int whence);
int64_t arqFileSize(int handle);

// Header reading and writing on a handle (the record's archive or output handle).
int arqReadHeader(ArqEntryRecord& record);
int arqWriteHeader(ArqEntryRecord& record);

// Listing and testing through the record's archive handle.
int arqFirstEntry(ArqEntryRecord& record);
int arqNextEntry(ArqEntryRecord& record);
int arqTestEntry(ArqEntryRecord& record);

// Archives and their request queue. Options: 1 keep paths, 16 read-only.
constexpr int ARQ_KEEP_PATHS = 1, ARQ_READ_ONLY = 16;
int arqOpenArchive(const std::string& name, int options);
int arqQueueAdd(const std::string& spec);
int arqQueueExtract(const std::string& spec, const std::string& folder);
int arqProcessQueue();
int arqCloseArchive();
// The archive path of the open archive ("" when none).
std::string arqArchivePath();

// In-memory sessions.
int arqBeginBufferSession();
int arqEndBufferSession();
int arqCompressBuffer(const uint8_t* src, uint8_t* dst, int32_t length);
int arqDecompressBuffer(const uint8_t* src, uint8_t* dst, int32_t unpackedLength, int32_t packedLength);

// The single-pass wildcard matcher ('*', '+', '?', [sets]); case-insensitive
// except inside sets.
bool arqMatch(std::string_view pattern, std::string_view name);
// False for an unterminated set, a range without its end or a trailing '\'.
bool arqSpecWellFormed(std::string_view spec);
