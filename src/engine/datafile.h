// One opener of a data file: its own cursor (current record, position in each
// index, key sets) over the file's shared engine handle.
//
// Index numbers are positions in the file's description (0, by the record
// layer's convention, the entry-order index); kPhysicalOrder steps records in
// the order they were added. Keys are given in program form (segment values as
// records hold them) or engine form (as buildKey gives them with
// KeyForm::Engine). A key may be shorter than the index's key: searches then
// compare that many bytes, so a prefix finds the first or last key that starts
// with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/description.h"
#include "engine/keys.h"
#include "engine/session.h"

namespace engine {

constexpr int kPhysicalOrder = -1;
constexpr int kHeaderSerial = 1;  // header value: the last sequence number handed out

enum class Search { Equal, GreaterOrEqual, Greater, LessOrEqual, Less };
enum class Step { First, Last, Next, Previous };

struct Resource {
    int64_t offset = 0;
    uint32_t type = 0;
    uint32_t number = 0;
    std::string name;
    std::string data;  // what follows the name
};

class DataFile {
public:
    ~DataFile();  // closes
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    int close();
    bool isOpen() const;
    const Paths& paths() const;
    const FileDesc& desc() const;
    uint32_t fileMode() const;
    int indexCount() const;

    // Records. add assigns the next sequence number (writing it into the record)
    // unless the open or the call keeps the caller's, and makes the record current.
    int add(std::string* record, int64_t* offset = nullptr, bool keepSequence = false);
    int rewrite(std::string_view record);             // the current record
    int remove();                                     // the current record; the position stays
                                                      // so next and previous still step on
    int readAt(int64_t offset, std::string* record);  // makes it current
    int reread(std::string* record);                  // the current record
    int64_t currentOffset() const;                    // 0 when there is none
    void clearCurrent();
    int count(int64_t* records);
    // The highest offset a record holds (0 when there is none): the number of
    // records when none was ever deleted, and more otherwise. Found without
    // reading the records, so it serves as a first progress total.
    int highestOffset(int64_t* offset);

    // Keys.
    int search(int index, Search mode, std::string_view key, KeyForm form, std::string* record);
    int step(int index, Step direction, std::string* record);
    // Key sets: the keys of an index that start with a prefix. setFirst and setLast
    // define the current set and position in it; setNext and setPrevious go on in
    // it. Each set number (any int) keeps its own set and position.
    int useSet(int number);
    int setFirst(int index, std::string_view prefix, KeyForm form, std::string* record);
    int setLast(int index, std::string_view prefix, KeyForm form, std::string* record);
    int setNext(std::string* record);
    int setPrevious(std::string* record);
    int keyCount(int index, int64_t* keys);
    // Keys k with low <= k and k <= high, each compared over the given key's length;
    // an empty bound is open.
    int keyCountBetween(int index, std::string_view low, std::string_view high, KeyForm form, int64_t* keys);
    // The offset of the record whose key equals key; kNoKey when none.
    int offsetOfKey(int index, std::string_view key, KeyForm form, int64_t* offset);
    int buildKey(int index, std::string_view record, KeyForm form, std::string* key) const;
    int buildCurrentKey(int index, KeyForm form, std::string* key);
    int toEngineKey(int index, std::string_view programKey, std::string* engineKey) const;

    // Record locks by offset, never waiting: kLocked when another user (another
    // process, or another opener here) holds it. Inside a transaction a lock freed
    // stays until the transaction ends.
    int lock(int64_t offset);
    int unlock(int64_t offset);
    bool holdsLock(int64_t offset) const;

    // Resources. A locked read holds the resource against other users until it is
    // updated, unlocked or the opener closes.
    int readResource(uint32_t type, uint32_t number, Resource* out, bool lockIt = false);
    int readResourceAt(int64_t offset, Resource* out, bool lockIt = false);
    int addResource(uint32_t type, uint32_t number, std::string_view name, std::string_view data,
                    int64_t* offset = nullptr);
    // kResourceMissing when there is none to update.
    int updateResource(uint32_t type, uint32_t number, std::string_view name, std::string_view data);
    int deleteResource(uint32_t type, uint32_t number);
    int unlockResource(int64_t offset);

    // Header values by number; unset ones read as 0.
    int getHeaderValue(int number, int64_t* value);
    int putHeaderValue(int number, int64_t value);

    // The stored description: the record layout (conditions are compiled against
    // it) and index conditions ("" removes one). Changing either rebuilds the
    // conditional indexes' entries.
    int putLayout(const std::vector<FieldDesc>& fields);
    int setCondition(int index, std::string_view condition);
    std::string condition(int index) const;

    int fileSizes(int64_t* dataBytes, int64_t* indexBytes);
    // Lets the page cache of the file go (pages in use stay); what is read
    // later is read again from the disk.
    void releaseMemory();
    int flush();

    struct Impl;
    explicit DataFile(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// An index-only file: one index whose keys and positions the caller gives.
class IndexFile {
public:
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    int close();
    bool isOpen() const;
    int keyLength() const;
    bool duplicates() const;
    uint32_t fileMode() const;

    // Keys shorter than the key length are zero-filled; longer ones answer kBadKey.
    int addKey(std::string_view key, int64_t position);  // kDuplicateKey when present
    int deleteKey(std::string_view key, int64_t position);
    // Finds a key (compared over the given key's length) and its position.
    int search(Search mode, std::string_view key, std::string* found, int64_t* position);
    int step(Step direction, std::string* found, int64_t* position);
    int keyCount(int64_t* keys);
    int getHeaderValue(int number, int64_t* value);
    int putHeaderValue(int number, int64_t value);
    int flush();

    struct Impl;
    explicit IndexFile(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
