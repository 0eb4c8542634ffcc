// Packing one file into an entry: opening and checking it, packing or storing it, writing its entry.
#pragma once

#include <sys/types.h>

#include <functional>

#include "backup/arqinternal.h"
#include "platform/native.h"

namespace arqdetail {

// What packing one file hands on, in order: the entry's data bytes, the points
// where the pass reports progress (event 1) and may be cancelled, and a restart
// when the packed form is dropped for the stored one.
class DataSink {
public:
    virtual ~DataSink() = default;
    // False stops the packing: the write failed or the pass is cancelled.
    virtual bool bytes(const uint8_t* data, size_t n) = 0;
    // Reports the bytes read so far when `report`; false when cancelled.
    virtual bool progress(uint64_t bytesRead, bool report) = 0;
    // The data written so far is dropped; the stored bytes follow from the
    // entry's data start. 0, or the failure's code.
    virtual int restart() = 0;
    // The code of a failed write (0 when bytes() stopped for a cancel).
    virtual int failure() const = 0;
};

struct PackResult {
    int rc = ARQ_OK;
    int method = 2;
    uint64_t packed = 0, unpacked = 0;
    uint32_t crc = 0;
};

// Packs a file's bytes, or stores them when the extension says so or packing
// would not make them smaller. `threadSource`, when given, answers before each
// segment of the search how many threads may search it.
PackResult packData(platform::File& in, bool store, DataSink& sink, int matchThreads, size_t pieceBytes = 0,
                    std::function<int(uint64_t)> threadSource = {});

// One file to add, opened and checked, with the record its entry gets.
struct Prepared {
    enum Kind { Skip, Fail, Add } kind = Skip;
    int skipEvent = 0;  // an event a skip is reported with, its record the failure's
    int failure = 0;
    bool failureEvent = false;
    ArqEntryRecord failureRecord;  // what the failure's event carries
    ArqEntryRecord rec;
    bool replacing = false;
    bool store = false;
    platform::File in;
    platform::native::Descriptor hold;
    dev_t dev = 0;
    ino_t ino = 0;
};

// Opens a file for adding: skipped (vanished, locked by another program, the
// archive itself), failed (reported when its turn comes), or ready. `busy`
// answers whether a file (device, inode) is still being added; such a file
// gives false and is prepared again later.
bool prepareAdd(const Pass& pass, const std::string& path, Prepared& p,
                const std::function<bool(dev_t, ino_t)>& busy = {});

// Writes one prepared file into the work file, its data from `data`; 0, or the
// failure's code (the pass then fails).
int commitAdd(Pass& pass, Request& q, Prepared& p, const std::function<PackResult(DataSink&)>& data,
              bool* added);

// Adds one file, packed on this thread; 0, or the failure's code.
int addOne(Pass& pass, Request& q, const std::string& path, bool* added);

}  // namespace arqdetail
