// A data folder with the engine started, and what the settings tests need to
// look at "hvconfig" from outside the settings nodes: every record as it is
// stored, and records added as another program of the suite would add them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "records/deftable.h"
#include "settings/hvconfig.h"
#include "support/engine_folder.h"

namespace settingstest {

struct StoredRec {
    int16_t scope = 0;
    std::string folder;
    std::string name;
    std::string path;
    int16_t valType = 0;
    std::string value;
    uint32_t seqNo = 0;

    bool operator==(const StoredRec& o) const {
        return scope == o.scope && folder == o.folder && name == o.name && path == o.path &&
               valType == o.valType && value == o.value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const StoredRec& r) {
    return out << "{" << r.scope << ", \"" << r.folder << "\", \"" << r.name << "\", \"" << r.path << "\", "
               << r.valType << ", \"" << r.value << "\" #" << r.seqNo << "}";
}

// A settings file another program made with a key that admits no duplicates.
class UniqueKeyDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        const FldRow fields[] = {
            {.name = "SCOPE", .desc = "Scope", .type = SHORTVAL},
            {.name = "FOLDER", .desc = "Folder", .type = ALPHATEXT, .length = 32},
            {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 32},
            {.name = "OFFLINE", .desc = "Offline", .type = BOOLVAL},
            {.name = "VAL_TYPE", .desc = "Value Type", .type = SHORTVAL},
            {.name = "VALUE", .desc = "Value", .type = MEMOTEXT},
            {.name = "PATH", .desc = "Path", .type = MEMOTEXT},
        };
        const IdxRow idx[] = {{.name = nullptr, .segs = {{"SCOPE"}, {"FOLDER"}, {"NAME"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
};

class UniqueKeyFile : public CtFileObj {
public:
    explicit UniqueKeyFile(FileDefObj& def) {
        def_ = &def;
        openFile("hvconfig", 0);
    }
};

class SettingsTest : public testsupport::EngineFolderTest {
protected:
    void TearDown() override {
        platform::faults::disarm();
        EngineFolderTest::TearDown();
    }

    bool fileExists() const { return testsupport::existsNative(native("hvconfig.dat")); }

    // Every record of "hvconfig" in the order of their sequence numbers, read
    // through an open of its own.
    std::vector<StoredRec> records() {
        std::vector<StoredRec> out;
        if (!fileExists()) return out;
        GupoExFileObj f;
        EXPECT_TRUE(f.isOpen());
        if (!f.gupoRec()) return out;
        f.setIndex(0);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) out.push_back(current(f));
        return out;
    }

    std::vector<StoredRec> named(const std::string& name) {
        std::vector<StoredRec> out;
        for (const StoredRec& r : records())
            if (r.name == name) out.push_back(r);
        return out;
    }

    static StoredRec current(GupoExFileObj& f) {
        GupoExRecObj& r = *f.gupoRec();
        return {r.getScope(),   r.getFolder(), r.getName(),   r.getPath(),
                r.getValType(), r.getValue(),  r.sequenceNo()};
    }

    // Adds records as the suite's other programs do; their sequence numbers.
    std::vector<uint32_t> plant(const std::vector<StoredRec>& recs) {
        std::vector<uint32_t> out;
        GupoExFileObj f;
        for (const StoredRec& r : recs) {
            GupoExRecObj& rec = *f.gupoRec();
            rec.initializeRecord();
            rec.setScope(r.scope);
            rec.setFolder(r.folder);
            rec.setName(r.name);
            rec.setPath(r.path);
            rec.setOffline(false);
            rec.setTextVal(r.value, r.valType);
            EXPECT_TRUE(f.addRecordPF());
            out.push_back(f.getCurrSeqNo());
        }
        return out;
    }
    uint32_t plant(const StoredRec& r) { return plant(std::vector<StoredRec>{r})[0]; }

    // Deletes the record of that sequence number, as another program might.
    void remove(uint32_t seqNo) {
        GupoExFileObj f;
        ASSERT_TRUE(f.readSeqNo(seqNo));
        ASSERT_TRUE(f.deleteRecord());
    }
};

}  // namespace settingstest
