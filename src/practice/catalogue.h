// The practice-management file catalogue "wkq3lst.dat": the areas of practice
// with their files, and the firm-wide practice-management settings behind them.
//
// The file is one run of items with no header and no padding: texts end in one
// NUL byte, integers are 32-bit little-endian. The version mark; the number of
// areas; per area its name, title, path and file count followed by that many
// files (name, title, flags); the client-id format letter (one byte) and
// decimals; the client and timekeeper labels; the archive-delete switch, the
// record-history switch and its size limit in megabytes; the spare text; the
// QuickBooks kind; and a tail block of exactly 392 bytes holding the QuickBooks
// link text, the skip-status switch and two spare numbers, then zero bytes.
// Catalogues of older generations end before the QuickBooks kind.
//
// Every program of the suite reads and writes the catalogue under the lock of
// "hvilock.dat"; an object that writes first re-reads a file that another
// program changed since this object last saw it, so no change is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/hvfile.h"

class FileDefObj;

// The tail block closes every catalogue of this generation.
inline constexpr size_t KQ_CATALOGUE_TAIL_SIZE = 392;
// The longest QuickBooks link text the tail block holds (with its NUL and the
// three numbers after it).
inline constexpr size_t KQ_MAX_LINK_TEXT = 379;

// One area of practice; its name is also its folder under the data root.
class KQAOPItemObj {
public:
    std::string name;
    std::string title;
    std::string path;
    int32_t fileCount = 0;
};

// One catalogued data file. Copies share the definition object.
class KQFileItemObj {
public:
    KQFileItemObj() = default;
    KQFileItemObj(std::string name, std::string title, int32_t flags,
                  std::shared_ptr<FileDefObj> def = nullptr)
        : name(std::move(name)), title(std::move(title)), flags(flags), fileDef(std::move(def)) {}

    std::string name;
    std::string title;
    int32_t flags = 0;
    std::shared_ptr<FileDefObj> fileDef;
};

// How the catalogue makes the definition object of one of its files: the file
// layers register a maker per shipped file number (0 to 20), one for the
// firm's system lookup files and one for client-related files. A maker gets
// the self-lookup switch of the file's class and the file's number (for a
// system lookup file, its position in the flat list); the catalogue then sets
// the title and the huge-file switch. A row without a maker makes nothing.
using KQFileDefMaker = std::function<std::unique_ptr<FileDefObj>(bool selfLookup, int32_t fileNo)>;
enum : int32_t { KQ_DEF_SYS_LOOKUP = 21, KQ_DEF_CASE_RELATED = 22, KQ_DEF_ROWS = 23 };
// Installs a row's maker (an empty one removes it) and answers the one it replaces.
KQFileDefMaker setKQFileDefMaker(int32_t row, KQFileDefMaker maker);
const KQFileDefMaker& kqFileDefMaker(int32_t row);

class KQFileListObj : public MainFileObj {
public:
    using Item = KQFileItemObj;

    // Opens dataRoot + "wkq3lst.dat" (dataRoot is a folder prefix ending in a
    // backslash, or empty for the data folder), creating it when missing, and
    // loads it under the lock of "hvilock.dat": an empty file becomes the
    // default catalogue, written at once, and its "KQSYSTEM" folder is made.
    explicit KQFileListObj(const std::string& dataRoot = "");
    ~KQFileListObj() override;

    // Reads the file into the lists and settings. Area 0 gains the files this
    // generation added ("KQWKFLOW", "KQBILLTO", "KQOLLOG") where they are
    // missing; the file itself is not rewritten.
    void readLists();
    // Writes the lists and settings as the whole file. Refuses (false, file
    // untouched) a QuickBooks link text longer than the tail block holds.
    bool writeLists();
    // Re-reads the file when another program changed it, and copies the
    // settings into the practice-management module globals.
    void refreshList();
    // Stamps the version-16 mark and writes the file; false when the
    // catalogue is not readable (nothing is written then).
    bool updateVersion();
    // Makes the definition object of every file that has none, and the user file's.
    void allocFileDefs();
    // A new definition of shipped file fileNo (0 to 20), built at once when
    // asked; null for any other number or a row without a maker.
    static std::unique_ptr<FileDefObj> getShippedFileDef(int32_t fileNo, bool build);
    // Inserts a copy of item into the area at position (-1: after its last
    // file) and writes the file; a definition in the item passes into the
    // catalogue's keeping. False when the area or position is out of range or
    // the catalogue cannot be written.
    bool addAopFile(int32_t area, const KQFileItemObj& item, int32_t position = -1);
    // True when the data is checked out to a travelling copy ("kqbr.dat" of
    // at least 5 bytes in the data folder).
    static bool isRemoteOut();

    // Queries; none reads the file.
    int32_t aopCount() const { return int32_t(aopList.size()); }
    int32_t fileCount() const { return int32_t(fileList.size()); }
    int32_t aopFileCnt(int32_t area) const;  // 0 for an area out of range
    std::string aopName(int32_t area) const;
    KQAOPItemObj* aop(int32_t area);
    int32_t startFilePos(int32_t area) const;
    // The file item, (0, 1024) being the user file's; null when out of range.
    KQFileItemObj* aopFile(int32_t area, int32_t fileNo);
    FileDefObj* aopFileDef(int32_t area, int32_t fileNo);
    int32_t aopNo(const std::string& name) const;
    int32_t aopNo2(const std::string& name) const { return aopNo(name); }
    int32_t aopFileNo(int32_t area, const std::string& name) const;
    int32_t aopFileNo2(int32_t area, const std::string& name) const { return aopFileNo(area, name); }
    std::string aopFileName(int32_t area, int32_t fileNo) const;
    std::string aopFileTitle(int32_t area, int32_t fileNo) const;
    std::string aopFullName(int32_t area, int32_t fileNo) const;
    bool validAopName(const std::string& name) const { return aopNo(name) >= 0; }
    const KQFileItemObj& userFile() const { return userFileItem; }

    std::string getDataRoot() const { return dataRoot; }
    std::string getVersionMark() const { return versionMark; }
    // Whether the catalogue bears the version-16 mark (its system converted).
    bool markedConverted() const;
    std::string getQuickBooksLinkText() const { return quickBooksLinkText; }
    std::string getSpareText() const { return spareText; }
    char getClientIdFormat() const { return clientIdFormat; }
    int32_t getClientIdDecimals() const { return clientIdDecimals; }
    std::string getClientLabel() const { return clientLabel; }
    std::string getTimekeeperLabel() const { return timekeeperLabel; }
    int32_t getArchiveDeleteSw() const { return archiveDeleteSw; }
    // In this object only; the next write of the lists keeps it.
    void setArchiveDeleteSw(int32_t on) { archiveDeleteSw = on; }
    int32_t getRecordHistorySw() const { return recordHistorySw; }
    int32_t getAuditLimitMb() const { return auditLimitMb; }
    int32_t getQuickBooksKind() const { return quickBooksKind; }
    int32_t getSkipStatusSw() const { return skipStatusSw; }
    int32_t getSpareInt1() const { return spareInt1; }
    int32_t getSpareInt2() const { return spareInt2; }
    int32_t isValid() const { return validSw; }
    int32_t isUpgraded() const { return upgradedSw; }
    int32_t getInsertedFileCnt() const { return insertedFileCnt; }
    uint64_t getLastReadTime() const { return lastReadTime; }

private:
    // The whole file; false (reported) when it cannot be read.
    bool readWhole(std::string& bytes);
    void parse(const std::string& bytes);
    // Re-reads the file when its bytes or last-write time differ from what this
    // object last read or wrote. Runs under the lock of "hvilock.dat".
    bool reloadIfChanged();
    // Empties the lists; definitions in use by open files are kept alive.
    void clearLists();
    void retireDefs();
    void insertFile(int32_t area, int32_t position, const KQFileItemObj& item);
    std::string assemble() const;
    void setDefaults();

    std::vector<KQAOPItemObj> aopList;
    std::vector<KQFileItemObj> fileList;
    std::string dataRoot;
    std::string spareText;
    uint64_t lastReadTime = 0;
    int32_t skipStatusSw = 0;
    int32_t validSw = 0;
    int32_t upgradedSw = 0;
    KQFileItemObj userFileItem;
    std::string versionMark;
    char clientIdFormat = 'N';
    int32_t clientIdDecimals = 2;
    std::string clientLabel = "Client";
    std::string timekeeperLabel = "Timekeeper";
    int32_t archiveDeleteSw = 0;
    int32_t recordHistorySw = 1;
    int32_t auditLimitMb = 50;
    int32_t quickBooksKind = 0;
    int32_t spareInt1 = 0;
    int32_t spareInt2 = 0;
    std::string quickBooksLinkText;
    int32_t insertedFileCnt = 0;

    // The bytes of the file as this object last read or wrote them.
    std::string lastBytes_;
    // Definitions replaced by a re-read: open files may still work on them.
    std::vector<std::shared_ptr<FileDefObj>> retired_;
};
