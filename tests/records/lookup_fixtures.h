// Lookup-capable test files over real engine files: definitions built from
// tables, a "system" that knows which file serves which kind of code (and
// opens nothing for a file that is not there), and a file class that finds
// its records by its first field.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/session.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/lookupfile.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "ui/headless.h"

namespace lookuptest {

// The bytes of one stored field, as a key in program form.
inline std::string fieldKey(CtRecObj& r, int phyNo) {
    BaseFld* f = r.fldPtr(phyNo);
    return std::string(reinterpret_cast<const char*>(f->getBufPtr()), size_t(f->getFldDef()->length));
}

// A lookup-capable file that finds its records by its first field (index 1).
class LUFile : public CtLookupFileObj {
public:
    LUFile(FileDefObj& def, const std::string& name, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        if (isOpen()) {
            own_ = std::make_unique<CtLookupRecObj>(def, this);
            rec_ = own_.get();
        }
    }
    ~LUFile() override {
        if (onDestroy) onDestroy(this);
        rec_ = nullptr;
        own_.reset();
    }
    bool searchMain(const char* key) override {
        CtRecObj scratch(*fileDef());
        scratch.fldPtr(1)->cvtFromStr(key);
        const std::string k = fieldKey(scratch, 1);
        const int old = setIndex(1);
        const bool found = searchRecord(k.data(), int(k.size()), 0);
        setIndex(old);
        return found ? 1 : 0;
    }
    CtLookupRecObj* luRec() { return own_.get(); }
    // Adds a record from (field, text) pairs.
    bool add(const std::vector<std::pair<const char*, const char*>>& values) {
        rec_->initializeRecord();
        for (const auto& [name, text] : values) rec_->fldPtr(name)->cvtFromStr(text);
        return addRecordPF();
    }

    static inline std::function<void(LUFile*)> onDestroy;

private:
    std::unique_ptr<CtLookupRecObj> own_;
};

// An evaluator that only records how the record made itself known to it.
class FakeEval : public CtRecEvaluator {
public:
    explicit FakeEval(std::vector<std::pair<std::string, CtRecObj*>>* log) : log_(log) {}
    void addFile(const std::string& prefix, CtRecObj* record) override { log_->push_back({prefix, record}); }
    bool parseExpression(const char*, bool) override { return false; }
    std::unique_ptr<FldParsedExpr> grabEvalRecSet() override { return nullptr; }
    bool evaluate(FldParsedExpr*) override { return false; }
    std::string getStringValue() override { return {}; }
    void freeStack() override {}

private:
    std::vector<std::pair<std::string, CtRecObj*>>* log_;
};

// Which file serves each lookup key, and what was asked of it.
struct LookupSystem {
    std::map<std::string, std::pair<FileDefObj*, std::string>> files;  // key -> (definition, base name)
    std::vector<std::string> asked;                                    // keys, in order
    std::vector<std::pair<std::string, CtRecObj*>> evalLog;
    int evaluatorsMade = 0;

    CtLookupFileObj* open(int32_t type, int32_t lookupNo) {
        const std::string key = CtLookupFileDefObj::makeKey(type, &lookupNo);
        asked.push_back(key);
        auto it = files.find(key);
        if (it == files.end()) return nullptr;
        // A system whose file is not there opens nothing.
        if (!platform::fileExists(engine::Paths::forBase(platform::toNative(it->second.second)).data))
            return nullptr;
        return new LUFile(*it->second.first, it->second.second);
    }
    int timesAsked(const std::string& key) const { return int(std::count(asked.begin(), asked.end(), key)); }
};

class TableLUDef : public CtLookupFileDefObj {
public:
    TableLUDef(LookupSystem& sys, std::vector<FldRow> f, std::vector<IdxRow> i, bool self)
        : CtLookupFileDefObj(self), sys_(sys), fields_(std::move(f)), idx_(std::move(i)) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, idx_);
    }
    std::unique_ptr<CtRecEvaluator> createEzEval() override {
        ++sys_.evaluatorsMade;
        return std::make_unique<FakeEval>(&sys_.evalLog);
    }
    CtLookupFileObj* openLUFile(int32_t type, int32_t lookupNo, void*) override {
        return sys_.open(type, lookupNo);
    }

private:
    LookupSystem& sys_;
    std::vector<FldRow> fields_;
    std::vector<IdxRow> idx_;
};

// A plain definition for lookup files that look nothing up themselves.
class PlainDef : public FileDefObj {
public:
    PlainDef(std::vector<FldRow> f, std::vector<IdxRow> i) : fields_(std::move(f)), idx_(std::move(i)) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, idx_);
    }

private:
    std::vector<FldRow> fields_;
    std::vector<IdxRow> idx_;
};

// A data folder with the engine started, a fake clock and a recording handler.
class EngineTest : public testsupport::EngineFolderTest {};

}  // namespace lookuptest
