// Data files opened without a definition built in code: the definition comes
// from the file itself, from its definition resource or, for a file without
// one, from the record layout and indexes the engine keeps in it. One cached
// definition per file name is shared by every object opened on that name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "records/ctfile.h"
#include "records/filedef.h"

namespace engine {
class DataFile;
}

class GenericFileDefObj : public FileDefObj {
public:
    GenericFileDefObj() = default;
    void addFieldsIndexes() override;
    void resFileInit(DefResourceFile& file) override;
    void clear(bool full) override;
    void clear() { clear(false); }

    bool keepSw = false;

private:
    engine::DataFile* layoutSource_ = nullptr;
};

class GenericFileDefMap {
public:
    virtual ~GenericFileDefMap() = default;
    GenericFileDefObj* find(const std::string& name);
    GenericFileDefObj* put(const std::string& name, std::unique_ptr<GenericFileDefObj> def);
    void clearAll() {
        defs_.clear();
        retired_.clear();
    }

private:
    std::map<std::string, std::unique_ptr<GenericFileDefObj>> defs_;
    std::vector<std::unique_ptr<GenericFileDefObj>> retired_;
};

GenericFileDefMap& genericFileDefMap();

class GenericCtFileObj : public CtFileObj {
public:
    GenericCtFileObj(const std::string& name, const FileDefObj* newDef, uint32_t flags);
    ~GenericCtFileObj() override;

    // Writes "HVIV16" and its validity marker into the user file's signature resource.
    void setSignatureCheck();
    // The user file's version signature, or "" for any other file or an unmarked one.
    std::string getUserFileVers();

protected:
    std::unique_ptr<CtRecObj> ownRec_;
};

inline constexpr int32_t USER_SIG_RES_TYPE = 65554;
// The version signature in the user file's signature resource, or "" when it
// holds none.
std::string userFileSignature(const uint8_t* data, size_t length);
