// Shared fixtures of the file-object tests: a definition built from a table, a
// client-like definition with a memo, a file object that owns its record, and
// another program's commit.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/ctengine.h"
#include "records/ctfile.h"
#include "records/deftable.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "ui/headless.h"

namespace recordtest {

class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> f, std::vector<IdxRow> i) : fields(std::move(f)), idx(std::move(i)) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
    std::vector<FldRow> fields;
    std::vector<IdxRow> idx;
};

inline std::unique_ptr<TableDef> clientDef() {
    auto def = std::make_unique<TableDef>(
        std::vector<FldRow>{
            {.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
            {.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30, .attribs = FLD_REQUIRED},
            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT}},
        std::vector<IdxRow>{{.name = "Code", .desc = "Code", .segs = {{"Code"}}}});
    def->extHdrSw = true;
    return def;
}

class TestFile : public CtFileObj {
public:
    TestFile(FileDefObj& def, uint32_t flags = 0, const std::string& name = "TESTFILE") {
        def_ = &def;
        openFile(name, flags);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    ~TestFile() override {
        rec_ = nullptr;
        own_.reset();
    }
    bool add(const char* code, const char* name, const char* notes = "") {
        rec_->initializeRecord();
        rec_->fldPtr("Code")->cvtFromStr(code);
        rec_->fldPtr("Name")->cvtFromStr(name);
        rec_->fldPtr("Notes")->cvtFromStr(notes);
        return addRecordPF();
    }
    bool find(const char* code) { return searchRecord(code, int(std::strlen(code)), 0); }
    // The main key is the code, on index 1.
    bool searchMain(const char* text) override {
        const int old = setIndex(1);
        const bool found = find(text);
        setIndex(old);
        return found;
    }
    std::string code() { return rec_->fldPtr("Code")->cvtToStr(); }
    // Another definition of the same file, for the operations that write one into it.
    void setDefForTest(FileDefObj* def) { def_ = def; }
    std::string notes() {
        const char* t = rec_->fldPtr("Notes")->cvtToStr();
        return t ? t : "";
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// A file object over a record of its own, with no file open: for the checks
// that only look at the current record.
class DetachedFile : public CtFileObj {
public:
    DetachedFile(FileDefObj& def, CtRecObj& rec) {
        def_ = &def;
        rec_ = &rec;
    }
    ~DetachedFile() override { rec_ = nullptr; }
};

// Another program in the middle of a commit to a data file, straight through
// SQLite: with exclusive, it holds the file against readers and writers; without,
// only against writers. Held until released or destroyed.
class ForeignCommit {
public:
    ForeignCommit(const std::string& path, bool exclusive) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
        held_ = sqlite3_exec(db_, exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr,
                             nullptr) == SQLITE_OK;
    }
    ~ForeignCommit() {
        release();
        sqlite3_close(db_);
    }
    ForeignCommit(const ForeignCommit&) = delete;
    ForeignCommit& operator=(const ForeignCommit&) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        held_ = false;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

// A data folder with the engine started.
class CtFileTest : public testsupport::EngineFolderTest {
protected:
    // A second user of a data file: an engine opener of its own.
    std::unique_ptr<engine::DataFile> otherUser(const std::string& base) {
        std::unique_ptr<engine::DataFile> other;
        EXPECT_EQ(ctSession()->open(engine::Paths::forBase(native(base)), {}, &other), engine::kOk);
        return other;
    }
};

}  // namespace recordtest
