// The definition of one ISAM data file: its fields in physical and in default
// (display) order with a name index that ignores case, its indexes, the switches
// of its definition header, and the engine descriptors that create, open and
// search the file. Every data file has a class derived from it that adds its
// fields and indexes in addFieldsIndexes; the conversion also builds definitions
// from a file's own definition image and copies them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/flddef.h"

class DefImageWriter;
class DefImageReader;

inline constexpr int DB_MAX_KEY = 30;           // indexes that are not temporary
inline constexpr int hvMAX_DAT_KEY = 32;        // index descriptors beside the entry-order one
inline constexpr int DB_MAX_KEY_LEN = 200;      // key bytes, duplicate-offset bytes included
inline constexpr int CT_MAX_SEGS = 7;           // segment descriptors per index descriptor
inline constexpr int CT_BUILD_MAX_SEGS = 6;     // segments a definition may give an index
inline constexpr int CT_MAX_FIXED_LEN = 32767;  // offsets in the descriptors are 16-bit

// The definition version stamped by this program.
inline constexpr const char* CURRENT_DEF_VERSION = "16, 1, 2, 1084";

// Header flags of the definition image.
enum DefHeaderFlag : uint32_t {
    DEFHDR_EXT_HEADER = 0x1,
    DEFHDR_TRANSACTION = 0x2,
    DEFHDR_HUGE = 0x4,
    DEFHDR_HAS_TYPE1 = 0x8,
    DEFHDR_HAS_AUDIT = 0x10,
    DEFHDR_HAS_TYPE20 = 0x20,
    DEFHDR_HAS_TYPE38 = 0x40,
    DEFHDR_CUSTOM = 0x80,
};

// Results of compareToNew, and what the conversion does for each.
enum DefCompareResult : int32_t {
    DEF_UNCHANGED = 0,  // renew the stored definition's version only
    DEF_CHANGED = 1,    // rewrite the definition in place
    INDEX_CHANGED = 2,  // rewrite the definition and rebuild the index file
    DATA_CHANGED = 3,   // copy every record into a newly created file
};

// Engine descriptors: one segment of a key.
struct CtSegDesc {
    int16_t offset = 0;
    int16_t length = 0;
    int16_t mode = 0;
};

// Engine descriptors: one index.
struct CtIndexDesc {
    int16_t keyLen = 0;
    int16_t keyType = 0;  // 8 = trailing padding compressed
    int16_t dupSw = 0;
    int16_t nullKeySw = 0;
    int16_t emptyChar = 0;
    int16_t segCount = 0;
    CtSegDesc* segs = nullptr;
    const char* rtreeName = nullptr;
    std::string sepIdxName;  // a separate index file of this index, deleted by clear
    int16_t altSeq = 0;
    int16_t padByte = 0;
};

// Engine descriptors: the data file.
struct CtIfil {
    std::string pfilnam;      // file name without extension
    int16_t dataFileNo = -1;  // -1: the engine chooses
    uint16_t dataRecLen = 0;
    uint16_t dataExtSize = 0;
    int16_t dataFileMode = 1;
    int16_t numIndexes = 0;  // the entry-order index included
    uint16_t idxExtSize = 0;
    int16_t idxFileMode = 1;
    CtIndexDesc* indexes = nullptr;
    const char* rtreeFirst = nullptr;
    const char* rtreeLast = nullptr;
    int16_t tfilno = 0;  // the file number assigned at open
};

// The extended create block of a huge file.
struct CtXCreBlk {
    std::array<uint32_t, 16> words{};
    uint32_t mode() const { return words[0]; }
    uint32_t extSize() const { return words[5]; }
};

// One entry of the record layout handed to the engine.
struct CtDodaEntry {
    const char* name;  // points into the definition; valid while it lives
    void* address;
    int16_t type;
    uint16_t length;  // memo texts may be longer than 32,767
};

// What writing and reading the definition image needs of an open data file.
class DefResourceFile {
public:
    virtual ~DefResourceFile() = default;
    virtual void resetResOffset() = 0;
    // True when the resource record was found; its data is then in the buffer.
    virtual bool readResRec(int32_t type, int32_t number) = 0;
    // The resource data (after the type, number and name prefix) and its length.
    virtual uint8_t* getResBuffer(size_t* length) = 0;
    virtual void setResBufferSize(size_t bytes) = 0;
    // Writes the buffer as resource (type, number), adding it when missing.
    virtual bool updateResRec(int32_t type, int32_t number) = 0;
    virtual std::string getFileName() const = 0;
    virtual uint32_t getOpenFlags() const = 0;
    virtual void setLastError(int32_t error) = 0;
    virtual bool checkFileVers() = 0;
    // The resource update runs in a transaction of the file's own kind.
    virtual void beginDefTransaction() {}
    virtual void commitDefTransaction() {}
};

inline constexpr int32_t DEF_RES_TYPE = 65540;
inline constexpr int32_t DEF_RES_NUMBER = 1;
inline constexpr uint32_t CT_OPEN_TOLERANT = 0x4000;
inline constexpr size_t DEF_RES_BLOCK = 2048;

// A field number that a caller looking its field up by name keeps: it holds
// for the definition, and the layout of it, it was found in (layoutStamp).
struct FldNoCache {
    uint64_t stamp = 0;  // no layout has stamp 0
    int32_t no = 0;
};

class FileDefObj {
public:
    FileDefObj();
    FileDefObj(const FileDefObj&) = delete;
    virtual ~FileDefObj();
    // Copies a whole definition into this one, which must still be empty.
    FileDefObj& operator=(const FileDefObj& source);

    virtual void addFieldsIndexes() {}
    virtual void setApiInfo() {}
    virtual void staticFileInit();
    virtual void resFileInit(DefResourceFile& file);
    virtual void writeDefToFile(DefResourceFile& file);
    virtual void clear(bool full);
    virtual void setOffsetsIFIL();
    virtual void setHugeFileSw(bool on) { hugeFileSw = on; }

    // Building.
    void addNewField(FldDefObj& field, int position = -1, bool keepNumbers = false);
    void addNewIndex(bool duplicates, const char* name = nullptr);
    void addNewIndex(IndexDefObj* index);
    void addNewIndexSegment(const std::string& fldName, int32_t length = 0, bool descending = false);

    // Initialising. A definition with a layout of its own stores it in the
    // file; one without takes the layout the file holds.
    void fileInit(DefResourceFile& file);
    bool hasLayout() const { return !phyFldOrder.empty() && ifil.numIndexes >= 1; }
    void makeExtHdrObjs();
    void initializeIFIL();
    std::vector<CtDodaEntry> createDODA() const;
    // The engine field type of a field type code; an unknown code is a
    // consistency failure and gives 0.
    static int16_t translateType(int32_t type);

    // Lookups (1-based).
    int32_t getFldPhyNo(std::string_view name) const;
    FldDefObj* getFldPhy(int32_t fldNo) const;
    FldDefObj* getFldDefByDefault(int32_t fldNo) const;
    FldDefObj* searchFldName(std::string_view name) const;
    FldDefObj* getFldDef(std::string_view name) const;
    FldDefObj* searchFldNo(int32_t phyNo) const;
    int32_t getFldLen(std::string_view name) const;
    IndexDefObj* getIndDef(int32_t indNo);
    const IndexDefObj* getIndDef(int32_t indNo) const;
    int32_t searchIndName(std::string_view name) const;
    int32_t getCtKeyNo(int32_t index) const;
    int32_t segmentLen(int32_t index, int32_t segNo) const;
    int32_t segmentCount(int32_t index) const;
    const CtSegDesc* segmentDesc(int32_t index, int32_t segNo) const;

    // Keys in program form over the engine descriptors of index k.
    void padKey(int32_t index, uint8_t* dest, const uint8_t* source) const;
    static void padStr(uint8_t* buffer, int32_t length);
    int compareKeys(int32_t index, const uint8_t* a, const uint8_t* b) const;
    // The key length of index k in its descriptor (duplicate bytes included).
    int32_t keyLength(int32_t index) const;

    void invalidateLookupCache();
    void utilUpdPfilnam(const char* path);
    std::string getDefVersion() const { return defVersion; }

    // The definition image.
    void writeResHeader(DefImageWriter& out) const;
    int32_t readResHeader(DefImageReader& in);
    // Whether a definition image gives its file 8-byte record offsets (false
    // for an image without a header or one cut short).
    static bool imageIsHuge(const uint8_t* data, size_t length);
    std::string buildDefImage() const;
    // Fills an empty definition from an image; throws DefImageError on an image
    // that is cut short or cannot be laid out. A version check that fails
    // leaves the definition empty.
    void readDefImage(const uint8_t* data, size_t length, DefResourceFile* file = nullptr);
    uint32_t headerFlags() const;

    DefCompareResult compareToNew(const FileDefObj& newDef) const;

    int32_t fieldCount() const { return int32_t(phyFldOrder.size()); }
    int32_t indexCount() const { return int32_t(indexList.size()); }
    const std::vector<std::string>& physicalOrder() const { return phyFldOrder; }
    const std::vector<std::string>& defaultOrder() const { return defFldOrder; }
    const std::vector<IndexDefObj>& indexes() const { return indexList; }
    const CtIfil& getIfil() const { return ifil; }
    CtIfil& getIfil() { return ifil; }
    const CtIndexDesc& indexDesc(int k) const { return idxDesc[size_t(k)]; }
    const CtXCreBlk& xcreblk(int which) const { return xcreblks[size_t(which)]; }
    const FldDefObj* headerFld(int which) const { return hdrFlds[size_t(which)].get(); }
    const std::vector<int32_t>& getClientFldNos() const { return clientFldNos; }
    int64_t lookupCacheStamp() const { return lookupStamp; }
    // Names this definition's fields and their numbers as they are now: no
    // other definition, and no other layout of this one, ever has the same
    // stamp. Anything that changes a field's name or number renews it.
    uint64_t layoutStamp() const { return fldNoMap.stamp(); }

    int32_t recLen = 0;
    int32_t varFldCount = 0;
    int32_t writeThroughCount = 0;
    bool resInitSw = false;
    std::string defVersion = CURRENT_DEF_VERSION;
    std::string fileDesc;
    bool extHdrSw = false;
    bool tpFileSw = true;
    bool lookupSw = false;
    bool hugeFileSw = false;
    bool hasType1Sw = false;
    bool hasAuditFldSw = false;
    bool hasType20Sw = false;
    bool hasType38Sw = false;
    bool customSw = false;
    bool bufferedVirtualSw = false;
    int16_t lastContext = -1;
    int32_t openCount = 0;

protected:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct NameEq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using FldMap = std::unordered_map<std::string, std::unique_ptr<FldDefObj>, NameHash, NameEq>;
    using NoMap = std::unordered_map<std::string, int32_t, NameHash, NameEq>;
    // The name to number map, stamped anew by every change of it.
    class StampedNoMap {
    public:
        StampedNoMap() : stamp_(nextStamp()) {}
        StampedNoMap(const StampedNoMap& o) : map_(o.map_), stamp_(nextStamp()) {}
        StampedNoMap& operator=(const StampedNoMap& o) {
            map_ = o.map_;
            stamp_ = nextStamp();
            return *this;
        }
        int32_t& operator[](const std::string& key) {
            stamp_ = nextStamp();
            return map_[key];
        }
        void erase(const std::string& key) {
            stamp_ = nextStamp();
            map_.erase(key);
        }
        void clear() {
            stamp_ = nextStamp();
            map_.clear();
        }
        NoMap::const_iterator find(std::string_view name) const { return map_.find(name); }
        NoMap::const_iterator end() const { return map_.end(); }
        uint64_t stamp() const { return stamp_; }

    private:
        static uint64_t nextStamp();
        NoMap map_;
        uint64_t stamp_;
    };

    void removeAllFields();
    // Refills the by-number tables from the field list and the two orders;
    // whatever changes a field's name, number or place calls it.
    void rebuildNumberTables();
    // Where each stored field lies: byte position among the fixed fields, or
    // rank among the variable-length ones; -1 for a field that is not stored.
    std::unordered_map<const FldDefObj*, int64_t> storedPlaces() const;

    FldMap fldList;  // keyed by the upper-cased name
    StampedNoMap fldNoMap;  // upper-cased name -> physical number
    std::vector<std::string> phyFldOrder;
    std::vector<std::string> defFldOrder;
    std::vector<IndexDefObj> indexList;
    std::vector<int32_t> clientFldNos;
    // Fields by physical place, by default place and by their own number
    // (phyNo, which a copied definition may keep apart from its place), so
    // that a record's per-field work needs no name lookup.
    std::vector<FldDefObj*> byPhyPlace;
    std::vector<FldDefObj*> byDefPlace;
    std::vector<FldDefObj*> byPhyNo;
    int64_t lookupStamp = 0;
    std::unique_ptr<FldDefObj> hdrFlds[4];
    CtIfil ifil;
    CtIndexDesc idxDesc[hvMAX_DAT_KEY + 1];
    CtSegDesc segDesc[hvMAX_DAT_KEY + 1][CT_MAX_SEGS];
    CtXCreBlk xcreblks[2];
};

std::string upperName(std::string_view name);
