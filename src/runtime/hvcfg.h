// The settings file: typed values under text keys in one binary file that every
// process working in the data folder shares ("hvcfg.dat").
//
// A caller locks a section, reads and writes values in it, and unlocks it. Only the
// outermost lock and unlock touch the file: the lock takes the file's byte-range
// lock and reads the file again when another process changed it (its change
// counter moved); the unlock writes the file back when something was set and
// releases the lock. An unopened store keeps everything in memory.
//
// File layout (integers 32-bit little-endian): format number 1, change counter,
// entries (key length with its NUL, the upper-case key and NUL, blob size = data
// length + 5, type byte, data), end marker 0. The file is rewritten in place and
// never shortened; bytes after the end marker are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class File;
}

class Cfg {
public:
    static constexpr uint8_t TypeText = 20;   // characters and their NUL
    static constexpr uint8_t TypeInt32 = 32;  // 4 bytes, little-endian
    static constexpr int32_t FormatNumber = 1;
    static constexpr int32_t CounterLimit = 1073741824;  // a counter above it restarts at 1
    static constexpr size_t MaxKeyLength = 511;

    Cfg();
    virtual ~Cfg();
    Cfg(const Cfg&) = delete;
    Cfg& operator=(const Cfg&) = delete;

    // Opens (createNew: creates empty) the file named by a suite path, shared with
    // other processes; a file shorter than 12 bytes gets the empty store. The
    // defaults of setInitialValues go into the defaults map. An open failure is the
    // fatal error 1020 (an Ignore leaves the store unopened).
    virtual void create(const std::string& fileName, bool createNew);
    // Supplies defaults with set(); nothing here.
    virtual void setInitialValues();

    // Locks the section ("prefix|section", or the section alone without a prefix).
    void lock(const std::string& prefix, const std::string& section);
    void unlock();
    // The innermost section, "|" and the name.
    std::string makeFullPath(const std::string& name) const;

    // Raw access by full key (upper-cased). get gives a pointer to the data, valid
    // until the key is set again or the file is read again; false when the key is
    // missing in both maps or stored under another type.
    void set(const std::string& key, uint8_t type, const void* data, size_t length);
    bool get(const std::string& key, uint8_t type, const uint8_t** data, size_t* length) const;
    // Copies at most destinationSize bytes of the data.
    bool getValue(const std::string& key, uint8_t type, void* destination, size_t destinationSize) const;

    // By name in the locked section.
    void set(const std::string& name, const std::string& text);
    void set(const std::string& name, int32_t value);
    bool get(const std::string& name, std::string& text) const;
    bool get(const std::string& name, int32_t& value) const;

    bool isOpen() const;
    const std::string& fileName() const { return fileName_; }
    int32_t changeCounter() const { return changeCounter_; }
    bool dirty() const { return dirty_; }
    size_t lockDepth() const { return pathStack_.size(); }

protected:
    struct Blob {
        uint8_t type = 0;
        std::string data;
    };
    using Map = std::map<std::string, Blob>;

    void freeMap(Map& map);
    void readFile();
    void writeFile();

private:
    // False when the user gave up waiting (the store goes on without the lock).
    bool lockFile();
    void unlockFile();
    int reportFileError(int code, int16_t location, const std::string& message);

    std::vector<std::string> pathStack_;
    Map current_;
    Map defaults_;
    std::unique_ptr<platform::File> file_;
    std::string fileName_;
    bool dirty_ = false;
    int32_t changeCounter_ = 0;
    int32_t formatNumber_ = FormatNumber;
    bool fileLocked_ = false;
};

// The program's settings file "hvcfg.dat": at creation it also reads the data
// folder's id into the process globals when they have none yet.
class HvCfg : public Cfg {
public:
    void create(const std::string& fileName, bool createNew) override;
    void setInitialValues() override;
};
