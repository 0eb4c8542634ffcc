/*
 * Reads, holds and rewrites the catalogue file that lists the data areas, their files and the
 * suite's settings, and gives each listed file a definition object. The files of all areas sit in
 * one flat list in area order, and an area knows only its count, so positions come from adding up
 * the counts before it. Opening parses the file or creates it with defaults, then allocFileDefs
 * attaches definitions. A change takes the lock, reloads if the file differs from the last bytes
 * seen, edits memory and rewrites the whole file, so that another program's change is not
 * overwritten. Definitions of replaced entries are kept aside, since open files may still use
 * them.
 */
#include "practice/catalogue.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/hvfileutil.h"
#include "practice/kqfiletable.h"
#include "practice/kqsysfiles.h"
#include "records/auditfile.h"
#include "records/cttrans.h"
#include "records/filedef.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

constexpr const char* kCatalogueName = "wkq3lst.dat";
// File number of the suite's user file in area 0; it lies outside the lists.
constexpr int32_t KQ_USER_FILE_NO = 1024;
// Flags of a firm's system lookup file: exactly the system and lookup bits.
constexpr int32_t KQF_SYS_LOOKUP = 0x9;
// Written into new and converted catalogues. The parser accepts this mark only in exactly this
// spelling.
constexpr const char* kVersionMark = "HVIV16A";

// The class of each definition row: its self-lookup switch, whether it keeps
// 8-byte record offsets, and its title (the bill-to definition's differs from
// its catalogue title).
struct DefRow {
    // Handed to the maker as its first argument. The makers installed by default ignore it; one
    // put in through setKQFileDefMaker can use it.
    bool selfLookup;
    // Acts in one direction: true switches the definition to large offsets, false leaves whatever
    // the maker chose.
    bool huge;
    const char* title;
};
// Rows 0 to 20 follow the shipped file numbers, so their order is fixed. A forgotten row would
// still compile, because std::array fills the rest with false and null titles.
constexpr std::array<DefRow, KQ_DEF_ROWS> kDefRows = {{
    {true, false, "Client"},
    {false, true, "Journal"},
    {false, false, "Calendar"},
    {false, false, "Document Management"},
    {false, false, "Fee"},
    {false, false, "Cost"},
    {true, false, "Contact"},
    {true, false, "Calendar Code"},
    {true, false, "Timekeeper"},
    {true, false, "Category"},
    {true, false, "Transaction Code"},
    {true, false, "Task Code"},
    {true, false, "Location"},
    {true, false, "Text Macro"},
    {false, false, "Secure Client"},
    {false, false, "Contact Category"},
    {false, true, "Record History"},
    {false, true, "eNote"},
    {false, false, "ZezeRozo"},
    {false, false, "BillTo"},
    {false, true, "Outlook Sync Log"},
    {true, false, "System Lookup"},
    {false, false, "Client Related"},
}};

// The shipped files of area 0 in a new catalogue.
struct ShippedFile {
    const char* name;
    const char* title;
    // Stored in the catalogue unchanged. When definitions are made, the flags are consulted only
    // for files past the shipped ones.
    int32_t flags;
};
// A row's position is its file number. On reading, the names of rows 18 to 20 are compared with
// the catalogue's, so reordering them would make existing catalogues gain duplicate entries.
constexpr std::array<ShippedFile, KQ_SHIPPED_FILE_COUNT> kShippedFiles = {{
    {"KQCLIENT", "Client", 67},
    {"KQJRNL", "Journal", 81},
    {"KQCAL", "Calendar", 69},
    {"KQDOCMGT", "Document Management", 81},
    {"KQFEE", "Fee", 81},
    {"KQCOST", "Cost", 81},
    {"KQRELATE", "Contact", 73},
    {"KQCALCOD", "Calendar Code", 73},
    {"KQEMPL", "Timekeeper", 3273},
    {"KQCAT", "Category", 3273},
    {"KQTCODE", "Transaction Code", 3273},
    {"KQTBCODE", "Task Code", 3273},
    {"KQLOC", "Location", 3273},
    {"KQMACRO", "Text Macro", 449},
    {"KQSECCAS", "Secure Client", 449},
    {"KQRELLNK", "Contact Category", 449},
    {"KQAUDIT", "Record History", 449},
    {"KQENOTE", "eNote", 4289},
    {"KQWKFLOW", "ZezeRozo", 449},
    {"KQBILLTO", "Bill To", 1233},
    {"KQOLLOG", "Outlook Sync Log", 449},
}};
// Files 18 to 20 came with this generation; older catalogues gain them on reading.
constexpr int32_t kFirstNewFile = 18;

// The table is a function-local static, built on first use, so a maker can be installed even
// during another module's static initialisation.
std::array<KQFileDefMaker, KQ_DEF_ROWS>& defMakers() {
    static std::array<KQFileDefMaker, KQ_DEF_ROWS> makers = [] {
        std::array<KQFileDefMaker, KQ_DEF_ROWS> table;
        // The shipped files' definitions come from the one table the factory and
        // the lookup opener also use, asked when a definition is made, so a row a
        // file's module puts in later counts too.
        for (int32_t no = 0; no < KQ_SHIPPED_FILE_COUNT; ++no) {
            // The number is captured by value because the loop variable is gone when the maker
            // runs. A shipped row without a maker gives null, and the file then stays without a
            // definition.
            table[size_t(no)] = [no](bool, int32_t) -> std::unique_ptr<FileDefObj> {
                const KQShippedFile& row = kqShippedFile(no);
                return row.makeDef ? row.makeDef() : nullptr;
            };
        }
        // One row serves many lookup files, so the definition needs the file's own number; the
        // related-records row below ignores it.
        table[KQ_DEF_SYS_LOOKUP] = [](bool, int32_t fileNo) {
            return std::unique_ptr<FileDefObj>(new KQSysLUFileDefObj(fileNo));
        };
        table[KQ_DEF_CASE_RELATED] = [](bool, int32_t) {
            return std::unique_ptr<FileDefObj>(new KQCaseRelFileDefObj());
        };
        return table;
    }();
    return makers;
}

// The row picks maker and properties, while fileNo is passed on to the maker. They are equal for
// shipped files but differ for added ones, which share two rows. The row must be in range, as it
// is not checked here; null means no maker is set or the maker gave nothing.
std::unique_ptr<FileDefObj> makeDef(int32_t row, int32_t fileNo) {
    const KQFileDefMaker& maker = defMakers()[size_t(row)];
    if (!maker) return nullptr;
    const DefRow& info = kDefRows[size_t(row)];
    std::unique_ptr<FileDefObj> def = maker(info.selfLookup, fileNo);
    if (!def) return nullptr;
    if (info.huge) def->setHugeFileSw(true);
    // Set after the maker has run, so a replaced maker still yields the table's title.
    def->fileDesc = info.title;
    return def;
}

// Folds only the ASCII letters a to z, independent of the locale; bytes from 0x80 up must match
// exactly.
bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Reads the catalogue's items without ever using a byte past the end of the
// bytes it is given. A text with no NUL before the end, or a number cut short,
// leaves the reader past the end.
class ItemReader {
public:
    // Keeps a reference, so the string must outlive the reader. The start must not exceed the end,
    // because the remaining length is an unsigned difference.
    ItemReader(const std::string& bytes, size_t start, size_t end) : bytes_(bytes), end_(end), pos_(start) {}

    std::string text() {
        if (pos_ >= end_) {
            passed_ = true;
            return {};
        }
        const void* nul = std::memchr(bytes_.data() + pos_, 0, end_ - pos_);
        const size_t stop = nul ? size_t(static_cast<const char*>(nul) - bytes_.data()) : end_;
        std::string out = bytes_.substr(pos_, stop - pos_);
        if (nul) {
            // Steps over the NUL. Landing exactly on the end is not an overrun, so passed_ stays
            // false for a text that closes the file.
            pos_ = stop + 1;
        } else {
            pos_ = end_;
            passed_ = true;
        }
        return out;
    }
    // The next number when its four bytes are there.
    bool number(int32_t& out) {
        // pos_ never exceeds end_, so the subtraction cannot wrap. On a short number the leftover
        // bytes are skipped and out is left untouched, which is how settings missing from the file
        // keep their values.
        if (end_ - pos_ < 4) {
            pos_ = end_;
            passed_ = true;
            return false;
        }
        uint32_t v = 0;
        // The low byte is stored first, so the loop runs from the last byte down: 32 00 00 00 in
        // hex gives 50.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_ + size_t(i)]);
        out = static_cast<int32_t>(v);
        pos_ += 4;
        return true;
    }
    bool byte(char& out) {
        if (pos_ >= end_) {
            passed_ = true;
            return false;
        }
        out = bytes_[pos_++];
        return true;
    }
    size_t pos() const { return pos_; }
    size_t remaining() const { return end_ - pos_; }
    // Once set, the flag stays set, so a caller can read several items in a row and test once
    // afterwards.
    bool passed() const { return passed_; }

private:
    const std::string& bytes_;
    size_t end_;
    size_t pos_;
    bool passed_ = false;
};

// The NUL is the sole separator, so a text with a NUL inside would be read back as two items.
void putText(std::string& out, const std::string& text) {
    out += text;
    out += '\0';
}

// The counterpart of ItemReader::number. Going through unsigned keeps negative values intact: -1
// becomes four FF bytes and reads back as -1.
void putNumber(std::string& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Holds the lock of "hvilock.dat" for a scope.
class CatalogueLock {
public:
    CatalogueLock() { lock_.lockRecord(); }
    // Unlocking in the destructor covers the early returns in updateVersion and addAopFile. The
    // helpers reloadIfChanged and writeLists take no lock themselves and rely on the caller's.
    ~CatalogueLock() { lock_.unlockRecord(); }
    CatalogueLock(const CatalogueLock&) = delete;
    CatalogueLock& operator=(const CatalogueLock&) = delete;

private:
    GlobalLockFile lock_;
};

}  // namespace

// Returns the maker it replaces so that the caller can restore it. Definitions already made are
// unaffected; the new maker counts from the next makeDef on. An empty maker turns the row off.
KQFileDefMaker setKQFileDefMaker(int32_t row, KQFileDefMaker maker) {
    if (row < 0 || row >= KQ_DEF_ROWS) {
        HV_ASSERT(row >= 0 && row < KQ_DEF_ROWS);
        return {};
    }
    KQFileDefMaker previous = std::move(defMakers()[size_t(row)]);
    defMakers()[size_t(row)] = std::move(maker);
    return previous;
}

const KQFileDefMaker& kqFileDefMaker(int32_t row) {
    // Static, so that the reference returned for a bad row stays valid after the call.
    static const KQFileDefMaker none;
    if (row < 0 || row >= KQ_DEF_ROWS) return none;
    return defMakers()[size_t(row)];
}

// The root is joined to names without a separator, so it must already end in one.
KQFileListObj::KQFileListObj(const std::string& root)
    : MainFileObj(root + kCatalogueName, 0), dataRoot(root) {
    HV_TRACE("KQFileListObj::KQFileListObj");
    // The user file is not part of the stored lists, so its entry is set up here and not by
    // parsing.
    userFileItem = KQFileItemObj("HVUSER", "User", 0);
    {
        // Held from the size test to the end of the write, so that of two programs starting
        // together under the lock the second finds the first one's catalogue and reads it.
        CatalogueLock lock;
        if (fileSize() != 0) {
            readLists();
        } else {
            setDefaults();
            const std::string systemFolder = dataRoot + "KQSYSTEM";
            if (hvAccess(systemFolder, 0) != 0) hvMakeDir(systemFolder);
            writeLists();
            // Parsing normally sets this; nothing is parsed for a new catalogue, and updateVersion
            // and addAopFile refuse to work while it is 0.
            validSw = 1;
        }
    }
    allocFileDefs();
}

KQFileListObj::~KQFileListObj() = default;

void KQFileListObj::setDefaults() {
    clearLists();
    // The count must equal the number of entries pushed next, since file positions are computed
    // from it.
    aopList.push_back({"KQSYSTEM", "System Files", "KQSYSTEM\\DOCS\\", KQ_SHIPPED_FILE_COUNT});
    for (const ShippedFile& f : kShippedFiles) fileList.emplace_back(f.name, f.title, f.flags);
    versionMark = kVersionMark;
    clientIdFormat = 'N';
    clientIdDecimals = 2;
    clientLabel = "Client";
    timekeeperLabel = "Timekeeper";
    archiveDeleteSw = 0;
    recordHistorySw = 1;
    auditLimitMb = 50;
    spareText.clear();
    quickBooksKind = 0;
    quickBooksLinkText.clear();
    skipStatusSw = 1;
    spareInt1 = 0;
    spareInt2 = 0;
}

void KQFileListObj::clearLists() {
    // Must precede the clearing, which would otherwise drop the list's hold on definitions that
    // open files may still use.
    retireDefs();
    aopList.clear();
    fileList.clear();
}

// Moving a shared pointer out leaves the entry's own empty, which is the sign for allocFileDefs to
// make a fresh one. Nothing here empties retired_, so old definitions last as long as this object.
void KQFileListObj::retireDefs() {
    for (KQFileItemObj& item : fileList)
        if (item.fileDef) retired_.push_back(std::move(item.fileDef));
    if (userFileItem.fileDef) retired_.push_back(std::move(userFileItem.fileDef));
}

// On a short read it returns false and the callers leave the lists in memory as they were. An
// empty file counts as read and gives empty bytes.
bool KQFileListObj::readWhole(std::string& bytes) {
    const int64_t size = fileSize();
    bytes.assign(size_t(size), '\0');
    hvSeekEx(0, FILE_BEGIN);
    if (size > 0 && hvRead(bytes.data(), bytes.size()) != bytes.size()) {
        assertFailed(HV_CONSISTENCY_CHK, "0", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void KQFileListObj::readLists() {
    HV_TRACE("KQFileListObj::readLists");
    std::string bytes;
    if (!readWhole(bytes)) return;
    parse(bytes);
}

// Works in file order: mark, areas with their files, settings, tail block, then repairs to the
// shipped entries. The new entries carry no definitions, so allocFileDefs has to follow. Repairs
// change memory only; the file gets them with the next write.
void KQFileListObj::parse(const std::string& bytes) {
    // The definitions are not dropped here: files opened on them go on using them.
    for (KQFileItemObj& item : fileList)
        if (item.fileDef) retired_.push_back(std::move(item.fileDef));
    aopList.clear();
    fileList.clear();

    auto recordReadTime = [&] {
        lastReadTime = getLastUpdTime();
        lastBytes_ = bytes;
    };

    insertedFileCnt = 0;
    ItemReader in(bytes, 0, bytes.size());
    versionMark = in.text();
    // A mark starting with HVIV15 in either case is an older catalogue that can be read and
    // upgraded; HVIV16B, for instance, matches neither test and is refused.
    upgradedSw = versionMark.size() >= 6 && equalNoCase(versionMark.substr(0, 6), "HVIV15") ? 1 : 0;
    validSw = (upgradedSw == 1 || versionMark == kVersionMark) ? 1 : 0;
    if (!validSw) {
        // A mark of another generation: nothing of it is read, but the time is
        // kept, so that a refresh does not read the same file over and over.
        recordReadTime();
        return;
    }

    int32_t areaCount = 0;
    in.number(areaCount);
    for (int32_t a = 0; a < areaCount && !in.passed(); ++a) {
        KQAOPItemObj area;
        area.name = in.text();
        area.title = in.text();
        area.path = in.text();
        int32_t files = 0;
        in.number(files);
        for (int32_t f = 0; f < files && !in.passed(); ++f) {
            KQFileItemObj item;
            item.name = in.text();
            item.title = in.text();
            in.number(item.flags);
            if (in.passed()) break;
            fileList.push_back(std::move(item));
            // Counts the entries really read instead of trusting the stored number, so the counts
            // always add up to the length of fileList.
            ++area.fileCount;
        }
        if (in.passed()) break;
        aopList.push_back(std::move(area));
    }
    if (in.passed()) {
        // The lists run past the end of the file: nothing of it can be trusted,
        // and writing it back would lose the files cut off.
        assertFailed(HV_CONSISTENCY_CHK, "(p - inbuf) <= fileSize()", __FILE__, __LINE__);
        aopList.clear();
        fileList.clear();
        // With this at 0, updateVersion and addAopFile return early, so the emptied lists are not
        // written over the file.
        validSw = 0;
        upgradedSw = 0;
        recordReadTime();
        return;
    }

    // The settings; any cut off keep the values they had.
    in.byte(clientIdFormat);
    in.number(clientIdDecimals);
    // Texts need this test and numbers do not: text() returns an empty string at the end, which
    // would wipe the label, while number() leaves its target alone.
    if (in.remaining() > 0) clientLabel = in.text();
    if (in.remaining() > 0) timekeeperLabel = in.text();
    in.number(archiveDeleteSw);
    in.number(recordHistorySw);
    if (in.number(auditLimitMb) && auditLimitMb > 100000) {
        // Older programs stored the limit in bytes.
        auditLimitMb >>= 20;
        upgradedSw = 1;
    }
    // Set here as well as in reloadIfChanged, because the constructor reaches parse without going
    // through that method.
    globalsKQ().recordHistoryLimitMb = auditLimitMb;
    if (in.remaining() > 0) spareText = in.text();

    // Unlike the settings above, these are reset first, so a file that ends before them leaves no
    // old link behind. skipStatusSw is not reset and keeps its value.
    quickBooksKind = 0;
    quickBooksLinkText.clear();
    spareInt1 = 0;
    spareInt2 = 0;
    if (in.remaining() >= 4) {
        in.number(quickBooksKind);
        // The tail block; a block cut short gives what it holds.
        const size_t blockEnd = std::min(bytes.size(), in.pos() + KQ_CATALOGUE_TAIL_SIZE);
        ItemReader tail(bytes, in.pos(), blockEnd);
        quickBooksLinkText = tail.text();
        tail.number(skipStatusSw);
        tail.number(spareInt1);
        tail.number(spareInt2);
    }

    KQFileItemObj* contactCategory = aopFile(0, 15);
    if (consistencyCheck(contactCategory != nullptr, "pFileItem", __FILE__, __LINE__))
        contactCategory->title = "Contact Category";

    recordReadTime();

    if (!aopList.empty()) {
        // Definitions are chosen by position, so the new shipped files must sit at 18 to 20. If a
        // firm's own file occupies 18 in a list of 19, the three insertions push it to 21. A list
        // of 18 simply grows to 21.
        for (int32_t n = kFirstNewFile; n < KQ_SHIPPED_FILE_COUNT; ++n) {
            const ShippedFile& expected = kShippedFiles[size_t(n)];
            const int32_t count = aopList[0].fileCount;
            // The count test guards the index. Area 0 starts the flat list, so n serves directly
            // as the position.
            if (count > n && fileList[size_t(n)].name == expected.name) continue;
            // An area 0 too short for the number gets the file at its end.
            insertFile(0, std::min(n, count), KQFileItemObj(expected.name, expected.title, expected.flags));
            upgradedSw = 1;
            ++insertedFileCnt;
        }
    }

    KQFileItemObj* contact = aopFile(0, 6);
    if (consistencyCheck(contact != nullptr, "pFileItem", __FILE__, __LINE__)) contact->title = "Contact";
    // Looked up again because the insertions may have moved the vector's storage and left the
    // earlier pointer dangling.
    contactCategory = aopFile(0, 15);
    if (consistencyCheck(contactCategory != nullptr, "pFileItem", __FILE__, __LINE__))
        contactCategory->title = "Contact Category";
}

// With counts 21 and 3, position 2 of area 1 is index 23. Later areas shift by themselves once the
// count is raised. Area and position must have been checked by the caller.
void KQFileListObj::insertFile(int32_t area, int32_t position, const KQFileItemObj& item) {
    const auto at = fileList.begin() + startFilePos(area) + position;
    fileList.insert(at, item);
    ++aopList[size_t(area)].fileCount;
}

// Must write items in exactly the order parse reads them. The mark goes out as held, so an older
// catalogue keeps its old mark until updateVersion changes it.
std::string KQFileListObj::assemble() const {
    std::string out;
    putText(out, versionMark);
    putNumber(out, int32_t(aopList.size()));
    size_t next = 0;
    for (const KQAOPItemObj& area : aopList) {
        putText(out, area.name);
        putText(out, area.title);
        putText(out, area.path);
        putNumber(out, area.fileCount);
        for (int32_t f = 0; f < area.fileCount && next < fileList.size(); ++f, ++next) {
            const KQFileItemObj& item = fileList[next];
            putText(out, item.name);
            putText(out, item.title);
            putNumber(out, item.flags);
        }
    }
    out += clientIdFormat;
    putNumber(out, clientIdDecimals);
    putText(out, clientLabel);
    putText(out, timekeeperLabel);
    putNumber(out, archiveDeleteSw);
    putNumber(out, recordHistorySw);
    putNumber(out, auditLimitMb);
    putText(out, spareText);
    putNumber(out, quickBooksKind);
    const size_t tailStart = out.size();
    putText(out, quickBooksLinkText);
    putNumber(out, skipStatusSw);
    putNumber(out, spareInt1);
    putNumber(out, spareInt2);
    // Pads the block to its fixed size with zeros. It would equally cut a longer one, which is why
    // writeLists checks the link text first.
    out.resize(tailStart + KQ_CATALOGUE_TAIL_SIZE, '\0');
    return out;
}

bool KQFileListObj::writeLists() {
    HV_TRACE("KQFileListObj::writeLists");
    if (!consistencyCheck(quickBooksLinkText.size() <= KQ_MAX_LINK_TEXT,
                          "quickBooksLinkText.size() <= KQ_MAX_LINK_TEXT", __FILE__, __LINE__))
        return false;
    const std::string bytes = assemble();
    hvSeekEx(0, FILE_BEGIN);
    hvWrite(bytes.data(), bytes.size());
    // Cuts off what remains of a longer previous version after the new bytes.
    hvSetEOF();
    // Remembering its own write keeps the next reloadIfChanged from taking it for a foreign change
    // and replacing every entry.
    lastReadTime = getLastUpdTime();
    lastBytes_ = bytes;
    return true;
}

// Needs the lock held by the caller. True means the lists were replaced, so entry pointers from
// aopFile are no longer valid; false means unchanged or unreadable.
bool KQFileListObj::reloadIfChanged() {
    std::string bytes;
    if (!readWhole(bytes)) return false;
    // The bytes are compared too, since two writes close together can carry the same time.
    if (getLastUpdTime() == lastReadTime && bytes == lastBytes_) return false;
    // This also retires the user file's definition, which parse leaves alone.
    retireDefs();
    parse(bytes);

    GlobalVarsKQ& kq = globalsKQ();
    kq.clientIdFormat = clientIdFormat;
    kq.clientIdDecimals = clientIdDecimals;
    // The module keeps its own labels; the stored ones are not used.
    kq.clientLabel = "Client";
    kq.timekeeperLabel = "Timekeeper";
    kq.recordHistory = recordHistorySw;
    kq.recordHistoryLimitMb = auditLimitMb;
    // Only the global is forced to 0 while changeLog is set; the member keeps the stored kind, so
    // a later write preserves it.
    kq.quickBooksKind = kq.changeLog ? 0 : quickBooksKind;
    kq.quickBooksLink = quickBooksLinkText;
    allocFileDefs();
    return true;
}

void KQFileListObj::refreshList() {
    HV_TRACE("KQFileListObj::refreshList");
    CatalogueLock lock;
    reloadIfChanged();
}

bool KQFileListObj::markedConverted() const { return versionMark == kVersionMark; }

// Reloading first brings in other programs' changes, and the write then stores them with the new
// mark and the repairs parse made. If the write is refused, the old mark is put back so memory
// still matches the file's generation.
bool KQFileListObj::updateVersion() {
    HV_TRACE("KQFileListObj::updateVersion");
    CatalogueLock lock;
    reloadIfChanged();
    if (!validSw) return false;
    const std::string previous = versionMark;
    versionMark = kVersionMark;
    if (!writeLists()) {
        versionMark = previous;
        return false;
    }
    upgradedSw = 0;
    return true;
}

bool KQFileListObj::addAopFile(int32_t area, const KQFileItemObj& item, int32_t position) {
    HV_TRACE("KQFileListObj::addAopFile");
    CatalogueLock lock;
    // Comes before the checks because another program may have changed the counts that area and
    // position are tested against.
    reloadIfChanged();
    if (!validSw) return false;
    if (!consistencyCheck(area >= 0 && area < aopCount(), "area >= 0 && area < aopCount()", __FILE__,
                          __LINE__))
        return false;
    const int32_t count = aopList[size_t(area)].fileCount;
    if (position == -1) position = count;
    if (!consistencyCheck(position >= 0 && position <= count, "position >= 0 && position <= count", __FILE__,
                          __LINE__))
        return false;
    insertFile(area, position, item);
    if (!writeLists()) {
        // Finds the same index as the insertion did: startFilePos adds up only the areas before
        // this one, so the raised count does not affect it.
        fileList.erase(fileList.begin() + startFilePos(area) + position);
        --aopList[size_t(area)].fileCount;
        return false;
    }
    if (!item.fileDef) allocFileDefs();
    return true;
}

// Fills in missing definitions only, so it can be called repeatedly. The position runs across all
// areas: 0 to 20 select their own row, and later files are sorted by whether their flags equal the
// lookup value exactly.
void KQFileListObj::allocFileDefs() {
    HV_TRACE("KQFileListObj::allocFileDefs");
    for (size_t pos = 0; pos < fileList.size(); ++pos) {
        KQFileItemObj& item = fileList[pos];
        if (item.fileDef) continue;
        int32_t row = int32_t(pos);
        if (pos >= size_t(KQ_SHIPPED_FILE_COUNT))
            row = item.flags == KQF_SYS_LOOKUP ? KQ_DEF_SYS_LOOKUP : KQ_DEF_CASE_RELATED;
        item.fileDef = makeDef(row, int32_t(pos));
    }
    if (!userFileItem.fileDef) userFileItem.fileDef = std::make_shared<UserFileDefObj>();
}

// Makes a new definition owned by the caller, separate from the one attached to the catalogue
// entry.
std::unique_ptr<FileDefObj> KQFileListObj::getShippedFileDef(int32_t fileNo, bool build) {
    HV_TRACE("KQFileListObj::getShippedFileDef");
    if (fileNo < 0 || fileNo >= KQ_SHIPPED_FILE_COUNT) return nullptr;
    std::unique_ptr<FileDefObj> def = makeDef(fileNo, fileNo);
    if (def && build) def->staticFileInit();
    return def;
}

bool KQFileListObj::isRemoteOut() { return fileSizeNoOpen(prependCWD("kqbr.dat")) >= 5; }

int32_t KQFileListObj::aopFileCnt(int32_t area) const {
    if (!consistencyCheck(area >= 0 && area < aopCount(), "area >= 0 && area < aopCount()", __FILE__,
                          __LINE__))
        return 0;
    return aopList[size_t(area)].fileCount;
}

std::string KQFileListObj::aopName(int32_t area) const {
    if (!consistencyCheck(area >= 0 && area < aopCount(), "area >= 0 && area < aopCount()", __FILE__,
                          __LINE__))
        return {};
    return aopList[size_t(area)].name;
}

KQAOPItemObj* KQFileListObj::aop(int32_t area) {
    if (area < 0 || area >= aopCount()) return nullptr;
    return &aopList[size_t(area)];
}

// With counts 21 and 4, area 1 starts at 21 and area 2 at 25. An area past the end gives the
// total.
int32_t KQFileListObj::startFilePos(int32_t area) const {
    int32_t pos = 0;
    for (int32_t a = 0; a < area && a < aopCount(); ++a) pos += aopList[size_t(a)].fileCount;
    return pos;
}

// The user file is tested first because its number lies beyond the list's range. The pointer leads
// into a vector and is valid only until the lists change.
KQFileItemObj* KQFileListObj::aopFile(int32_t area, int32_t fileNo) {
    if (area == 0 && fileNo == KQ_USER_FILE_NO) return &userFileItem;
    if (area < 0 || area >= aopCount() || fileNo < 0 || fileNo >= aopList[size_t(area)].fileCount)
        return nullptr;
    return &fileList[size_t(startFilePos(area) + fileNo)];
}

FileDefObj* KQFileListObj::aopFileDef(int32_t area, int32_t fileNo) {
    KQFileItemObj* item = aopFile(area, fileNo);
    return item ? item->fileDef.get() : nullptr;
}

int32_t KQFileListObj::aopNo(const std::string& name) const {
    for (size_t a = 0; a < aopList.size(); ++a)
        if (equalNoCase(aopList[a].name, name)) return int32_t(a);
    return -1;
}

// The number is relative to the area, not to the flat list. The user file is found under every
// valid area, though aopFile accepts its number for area 0 alone.
int32_t KQFileListObj::aopFileNo(int32_t area, const std::string& name) const {
    if (area < 0 || area >= aopCount()) return -1;
    if (equalNoCase(name, "HVUSER")) return KQ_USER_FILE_NO;
    const int32_t first = startFilePos(area);
    for (int32_t f = 0; f < aopList[size_t(area)].fileCount; ++f)
        if (equalNoCase(fileList[size_t(first + f)].name, name)) return f;
    return -1;
}

std::string KQFileListObj::aopFileName(int32_t area, int32_t fileNo) const {
    if (fileNo == KQ_USER_FILE_NO) return userFileItem.name;
    // The cast only lets a const method share aopFile's range checks; the entry is not modified.
    KQFileItemObj* item = const_cast<KQFileListObj*>(this)->aopFile(area, fileNo);
    if (!consistencyCheck(item != nullptr, "pFileItem", __FILE__, __LINE__)) return {};
    return item->name;
}

std::string KQFileListObj::aopFileTitle(int32_t area, int32_t fileNo) const {
    if (fileNo == KQ_USER_FILE_NO) return userFileItem.title;
    KQFileItemObj* item = const_cast<KQFileListObj*>(this)->aopFile(area, fileNo);
    if (!consistencyCheck(item != nullptr, "pFileItem", __FILE__, __LINE__)) return {};
    return item->title;
}

// File 4 of area 0 in a new catalogue gives the root followed by KQSYSTEM\KQFEE. The user file
// lies directly in the root, and the area's name is used here, not its path.
std::string KQFileListObj::aopFullName(int32_t area, int32_t fileNo) const {
    if (fileNo == KQ_USER_FILE_NO) return dataRoot + userFileItem.name;
    return dataRoot + aopName(area) + "\\" + aopFileName(area, fileNo);
}
