// Version-15 data files for the conversion tests, written through our own engine:
// a file object opened with a given definition, and a writer of a whole file with
// its records, resource records, serial counter and stored definition's version.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "records/ctengine.h"
#include "records/genericfile.h"

namespace testsupport {

// A data file opened with a given definition and a plain record object.
class OpenFile : public GenericCtFileObj {
public:
    OpenFile(const std::string& name, const FileDefObj* def, uint32_t flags = 0)
        : GenericCtFileObj(name, def, flags) {
        if (isOpen()) {
            ownRec_ = std::make_unique<CtRecObj>(*fileDef());
            rec_ = ownRec_.get();
        }
    }
    std::string text(const char* field) {
        const char* t = rec()->fldPtr(field)->cvtToStr();
        return t ? t : "";
    }
    void set(const char* field, const std::string& value) { rec()->fldPtr(field)->cvtFromStr(value.c_str()); }
};

// Field name -> text of one record.
using Values = std::map<std::string, std::string>;

// Writes a version-15 data file: its records (the empty ones are added and
// deleted again, leaving gaps in the sequence numbers), resource records, the
// serial counter and the version text of its stored definition.
struct V15File {
    std::string name;
    const FileDefObj* def = nullptr;
    std::vector<Values> records;
    std::map<int32_t, std::string> resources = {};  // type -> data, number 1
    int64_t serialCounter = 0;                      // 0: as the adds leave it
    std::string version = "15, 2, 0, 412";

    void write() const {
        {
            OpenFile f(name, def, 0);
            for (const Values& values : records) {
                f.rec()->initializeRecord();
                for (const auto& [field, value] : values) f.set(field.c_str(), value);
                ASSERT_TRUE(f.addRecordPF());
                if (values.empty()) {
                    ASSERT_TRUE(f.deleteRecord());
                }
            }
            for (const auto& [type, data] : resources) {
                f.setResBufferSize(data.size());
                std::memcpy(f.getResBuffer(nullptr), data.data(), data.size());
                ASSERT_TRUE(f.updateResRec(type, 1));
            }
            if (serialCounter) {
                ASSERT_EQ(f.engineFile()->putHeaderValue(engine::kHeaderSerial, serialCounter), 0);
            }
            FileDefObj stamped;
            stamped = *f.fileDef();
            stamped.staticFileInit();
            stamped.defVersion = version;
            EngineResourceFile res(*f.engineFile(), name, f.openFlags());
            stamped.writeDefToFile(res);
        }
        genericFileDefMap().clearAll();
    }
};

}  // namespace testsupport
