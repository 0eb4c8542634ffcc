// The record layer over this program's own ISAM engine: the engine behind
// CtEngine, the description of a data file that the engine creates from a file
// definition, and a definition resource kept in an open engine file.
//
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/description.h"
#include "engine/session.h"
#include "records/ctsession.h"
#include "records/filedef.h"

// The engine for every operation mode; client operation answers that the
// server cannot be found.
std::unique_ptr<CtEngine> makeEngineSession(const std::string& libraryName);

// The session of the started engine, or null when the database is not open.
engine::Session* ctSession();

// What the engine needs to create a data file of the definition: the record
// length, the entry-order index and every index of the laid-out definition with
// its segments and condition, and the record layout.
engine::FileDesc engineFileSpec(const FileDefObj& def);

class CtFileObj;

// The resource records of an open engine file, with the resource buffer the
// definition image is written into and read from: a 9-byte head (type, number
// and the empty name) followed by the data.
class EngineResourceFile : public DefResourceFile {
public:
    // An engine file alone: errors go to the fatal-error handler.
    EngineResourceFile(engine::DataFile& file, std::string fileName, uint32_t openFlags)
        : file_(file), fileName_(std::move(fileName)), openFlags_(openFlags) {}
    // The engine file of an open file object, which answers for it: errors are
    // the object's reports (its name, its throw mode), the version check is its
    // own, and the last error is set on it too.
    explicit EngineResourceFile(CtFileObj& owner);

    void resetResOffset() override { resOffset_ = 0; }
    bool readResRec(int32_t type, int32_t number) override;
    uint8_t* getResBuffer(size_t* length) override;
    void setResBufferSize(size_t bytes) override;
    bool updateResRec(int32_t type, int32_t number) override;
    std::string getFileName() const override { return fileName_; }
    uint32_t getOpenFlags() const override { return openFlags_; }
    void setLastError(int32_t error) override;
    bool checkFileVers() override;

    int32_t lastError() const { return lastError_; }
    int64_t resOffset() const { return resOffset_; }
    engine::DataFile& dataFile() const { return file_; }

private:
    void report(int code, int16_t location, const std::string& message);

    CtFileObj* owner_ = nullptr;
    engine::DataFile& file_;
    std::string fileName_;
    uint32_t openFlags_;
    std::vector<uint8_t> buffer_;
    size_t dataLength_ = 0;
    int64_t resOffset_ = 0;
    int32_t lastError_ = 0;
};
