// File and folder utilities: the data folder, path helpers and the "hv" wrappers
// through which every file and folder of the suite is reached.
//
// Paths are in the suite's form: backslashes, any letter case, relative to the
// data folder unless absolute. The wrappers make a path absolute against the
// data folder (prependCWD) and hand it to the platform layer, which maps it onto
// the disk. On Linux the data folder itself is written the same way, a rooted
// path with backslashes ("\home\office\data\"); it has no drive letter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

// ---------------------------------------------------------------------------
// The data folder and path helpers.

// Makes the process's current folder the data folder. A folder whose path holds
// "HVITemp" is refused with error 1180.
void setHviPath();
// Makes `path` (made absolute) the data folder and the current folder; error 1180
// for a path holding "HVITemp". Returns whether the folder could be entered.
bool hvchdir(const std::string& path);
// The data folder, ending in a backslash (asserts that it is set).
std::string hvGetCWD();

// Makes the data folder the current folder for the calls in its scope. On a
// thread other than the main thread an absolute path leaves the folder alone.
class SetCWDObj {
public:
    explicit SetCWDObj(const std::string& path);
    bool skip() const { return skip_; }

private:
    bool skip_ = false;
};

// Slashes become backslashes and a relative path is joined to the data folder
// (a rooted one gets the data folder's drive). With serverRelativeAllowed, a
// client of a database server passes the path on unchanged. Error 1210 when no
// data folder is set.
std::string prependCWD(const std::string& path, bool serverRelativeAllowed = false);
// The folder with exactly one final backslash (endWithBackslash) or without a
// final separator; an empty text stays empty.
std::string fixPath(const std::string& folder, bool endWithBackslash);
// A drive letter and colon, or a leading backslash (after slashes are read as
// backslashes, and one leading double quote is ignored) make a path absolute;
// on Linux a single leading backslash is the root of the one file system.
bool isAbsolutePath(const std::string& path);
// Absolute, ending in a backslash, long names, lower case; empty stays empty.
void fixLocalPath(std::string& folder);

enum NameComponent { NC_EXTENSION = 0, NC_FILENAME = 1, NC_DIRECTORY = 2, NC_DRIVE = 3 };
// Splits a path as the Windows path splitter does; other part numbers give "".
std::string getNameComponent(const std::string& path, int part);
std::string extension(const std::string& path);  // ".txt"
std::string filename(const std::string& path);   // "name.txt"
std::string rootname(const std::string& path);   // "name"
std::string dirname(const std::string& path);    // "C:\folder\"
std::string drivename(const std::string& path);  // "C:"
// True for an empty name and for up to 8 letters, digits and underscores;
// false for a null name.
bool validShortFname(const char* name);

// ---------------------------------------------------------------------------
// Wrappers. Each makes its path absolute first and reports its failure only
// through its result and the calling thread's last error.

// An open file; null stands for the invalid handle.
using HvFileHandle = std::unique_ptr<platform::File>;

// Opens or creates a file. A failure caused by a shortage of system resources
// is retried for up to 54 seconds; an OPEN_ALWAYS that finds the file neither
// there nor creatable retries as CREATE_NEW, then OPEN_EXISTING. Overcome
// failures are recorded as soft assertions (2013).
HvFileHandle hvCreateFile(const std::string& name, unsigned access, unsigned share,
                          platform::File::Disposition disposition);
bool hvDeleteFile(const std::string& path);
bool hvWinMoveFile(const std::string& oldName, const std::string& newName);
// 0 when the folder was created, -1 otherwise.
int hvmkdir(const std::string& path);
bool hvRemoveDirectory(const std::string& path);
uint32_t hvGetFileAttributes(const std::string& path);
bool hvSetFileAttributes(const std::string& path, uint32_t attributes);

// One entry of a folder search, as the Windows search reports it. Times are
// Windows file times (100-ns units since 1601-01-01 UTC).
struct FindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint32_t sizeHigh = 0;
    uint32_t sizeLow = 0;
    std::string name;
    std::string shortName;  // no short names on Linux: always empty

    uint64_t size() const { return (uint64_t(sizeHigh) << 32) | sizeLow; }
};

// The runtime library's search record: Unix times and a 32-bit size.
struct FindDataCrt {
    uint32_t attrib = 0;
    int64_t timeCreate = 0;
    int64_t timeAccess = 0;
    int64_t timeWrite = 0;
    uint32_t size = 0;
    std::string name;
};

// A running folder search; null stands for the invalid search handle.
class HvFind {
public:
    explicit HvFind(std::vector<FindData> entries) : entries_(std::move(entries)) {}
    bool next(FindData* out);

private:
    std::vector<FindData> entries_;
    size_t pos_ = 0;
};
using HvFindHandle = std::unique_ptr<HvFind>;

// Searches the folder part of `path` for names that match its last part (the
// wildcard rules of wildcard.h); a folder other than the root also lists "." and
// "..". Nothing found: ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND for a missing
// folder) and a null handle.
HvFindHandle hvFindFirstFile(const std::string& path, FindData* out);
// The names of the entries of a folder (as hvFindFirstFile(folder + "*") names
// the folder) without "." and "..", none of them looked at; empty when the
// folder cannot be listed.
std::vector<std::string> hvFolderNames(const std::string& folder);
// The names of the subfolders among them (a link to a folder is one), sorted,
// as hvFindFirstFile(folder + "*") marks them, without looking at the other entries.
std::vector<std::string> hvSubfolderNames(const std::string& folder);
// False with ERROR_NO_MORE_FILES at the end.
bool hvFindNextFile(HvFind* search, FindData* out);
HvFindHandle hvfindfirst(const std::string& pattern, FindDataCrt* out);
// 0, or -1 at the end.
int hvfindnext(HvFind* search, FindDataCrt* out);

// Windows file time of a Unix time in seconds.
uint64_t unixToFileTime(int64_t seconds);
int64_t fileTimeToUnix(uint64_t fileTime);

// Starts a program (never through a shell) with the data folder, or
// `workingFolder` when given, as its current folder. The program is
// `application`, or the first word of `commandLine` when that is empty; the
// other words of the command line are its arguments.
struct HvProcessInfo {
    int processId = 0;
};
bool hvCreateProcess(const std::string& application, const std::string& commandLine,
                     const std::string& workingFolder, HvProcessInfo* info);
// Opens a document or a link with the desktop's handler, or starts a program
// with the given parameters. Returns a value above 32 on success, else 2 (not
// found), 3 (path not found), 5 (access denied) or 31 (no handler, or a verb
// other than "open").
intptr_t hvShellExecute(const std::string& verb, const std::string& file, const std::string& parameters,
                        const std::string& folder, int show);
// The long form of a path; Linux has no short names, so an existing path comes
// back as it was given. False when the path does not exist.
bool getLongPathName(const std::string& shortPath, std::string& longPath);

// ---------------------------------------------------------------------------
// Utilities that decide something.

// Creates the first free name of the numbers 0 to 999 put into the pattern's
// "%d", new and unshared; error 1040 when all are taken (unless quiet).
HvFileHandle hvMakeUnique(const std::string& pattern, std::string& nameOut, bool quiet);
// The runtime library's access test: mode 0 existence, 2 writing (refused for a
// read-only file), 4 reading, 6 both, each as this process may really do it
// (the effective user's and groups' rights), for files and folders. 0 when it
// passes, -1 otherwise.
int hvAccess(const std::string& path, int mode);
bool hvFileExists(const std::string& path);
// The attributes of what hvFileExists finds at a name, from the same single
// look; INVALID_FILE_ATTRIBUTES where it finds nothing.
uint32_t hvExistingAttributes(const std::string& path);
// Deletes a file, read-only or not. True when it is gone or was never there;
// errors 1030 (access denied) and 1150 unless quiet.
bool hvRemove(const std::string& path, int quiet = 0);

enum : long {
    MOVEFILE_REPLACE = 0x1,
    MOVEFILE_RETURN_ERRORS = 0x10000,
    MOVEFILE_MISSING_IS_ERROR = 0x20000,
};
// 0 on success (also when there is nothing to move), else see the flags.
int hvMoveFile(const std::string& oldName, const std::string& newName, long flags);
// Creates every missing folder of the path; 0 when the folder exists at the end.
int hvMakeDir(const std::string& path);
// Deletes the files of a temporary folder (its path holds "HVITemp") or of the
// practice-management attachment and document index folders; any other folder
// is refused with error 1180 and left alone.
void emptyDirectory(const std::string& folder, bool removeFolder);
// Size from the folder entry; -1 when missing.
double fileSizeNoOpen(const std::string& path);
// Mode 1: true when a file can be created and deleted in the folder.
bool ValidPath(const std::string& folder, int mode, std::string& message);

struct HvDiskInfo {
    uint64_t freeBytesToCaller = 0;
    uint64_t totalBytes = 0;
    uint64_t totalFreeBytes = 0;
};
// The disk that holds the path (or the data folder); nonzero on success.
int hvGetDiskInfo(const std::string& path, HvDiskInfo* info);
double getDiskSpaceRemaining(const std::string& path);

// Files the program carries inside itself (the error log's style sheet, ...),
// registered at start-up by number and type.
void registerResource(int number, const std::string& type, std::string bytes);
bool writeResourceToFile(int number, const std::string& fileName, const std::string& type);

// ---------------------------------------------------------------------------
// The class library's file over the wrappers: its open makes the name absolute.
struct HvFileStatus {
    int64_t ctime = 0;  // Unix seconds
    int64_t mtime = 0;
    int64_t atime = 0;
    uint64_t size = 0;
    uint32_t attribute = 0;
    std::string fullName;
};

class HvCFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    HvCFile() = default;
    ~HvCFile() { Close(); }
    HvCFile(const HvCFile&) = delete;
    HvCFile& operator=(const HvCFile&) = delete;

    // False with *error set (the Windows code) when the file cannot be opened.
    bool Open(const std::string& path, unsigned flags, uint32_t* error = nullptr);
    void Close();
    bool isOpen() const { return file_ != nullptr; }
    // Bytes read (0 at the end or on failure).
    size_t Read(void* buffer, size_t count);
    bool Write(const void* buffer, size_t count);
    uint64_t Seek(int64_t offset, int from);
    uint64_t GetLength() const;
    bool SetLength(uint64_t length);
    bool Flush();
    const std::string& GetFilePath() const { return path_; }

    static bool GetStatus(const std::string& path, HvFileStatus& status);

private:
    HvFileHandle file_;
    std::string path_;
    uint64_t pos_ = 0;
};
