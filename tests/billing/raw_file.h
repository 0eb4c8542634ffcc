// A data file through the record layer alone, to set up what the billing
// files find and to read back what they wrote, without the code under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"

namespace billingtest {

class RawFile : public CtFileObj {
public:
    RawFile(FileDefObj& def, const char* name, uint32_t flags = 0) {
        def_ = &def;
        def.staticFileInit();
        openFile(name, flags);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~RawFile() override { rec_ = nullptr; }
    void add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, value] : values) rec_->fldRef(name).cvtFromStr(value);
        ASSERT_TRUE(addRecordPF());
    }
    // Empties the file (the records other code wrote before the test's own).
    void removeAll() {
        clearRecord();
        while (stepRecord(CT_FIRST)) ASSERT_TRUE(deleteRecord());
    }
    std::string get(const char* field) { return rec_->fldRef(field).cvtToStr(); }
    // Every record in the order of index 1, as the texts of the fields asked for.
    std::vector<std::string> all(const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        setIndex(1);
        clearRecord();
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT) {
            std::string row;
            for (const char* f : fields) row += std::string(row.empty() ? "" : "|") + get(f);
            out.push_back(row);
        }
        return out;
    }
    // Every record's bytes in the order of index 1.
    std::vector<std::string> bytes() {
        std::vector<std::string> out;
        setIndex(1);
        clearRecord();
        for (int d = CT_FIRST; stepRecord(d); d = CT_NEXT) out.emplace_back(rec_->bytes());
        return out;
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

}  // namespace billingtest
