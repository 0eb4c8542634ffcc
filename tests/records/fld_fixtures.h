// Test doubles of what field objects reach around them: a record over a real
// file definition and buffer, lookup files keyed by text, the lookup-capable
// definition that opens them, and an expression evaluator whose expressions
// are small functions of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/basefld.h"
#include "records/filedef.h"
#include "records/fldfactory.h"
#include "records/fldlinks.h"
#include "records/idflds.h"
#include "records_fixtures.h"

namespace fldtest {

// A field definition laid out by hand: type, length (the type's own when 0)
// and offset in a buffer.
inline FldDefObj fldDef(int32_t type, int32_t length = 0, int32_t offset = 0) {
    FldDefObj def;
    def.type = type;
    def.length = length;
    def.setConstFldAttribs();
    if (length) def.length = length;
    def.offset = offset;
    def.name = "F";
    return def;
}

// A definition field for FileDefObj::addNewField.
inline FldDefObj namedFld(const char* name, int32_t type, int32_t length = 0, uint32_t attribs = 0) {
    FldDefObj def;
    def.name = name;
    def.type = type;
    def.length = length;
    def.attribs = attribs;
    return def;
}

// A record: a buffer laid out by a file definition and one field object per
// field, found by name as the record object finds them.
class TestRecord : public FldRecord {
public:
    explicit TestRecord(FileDefObj& def) : def_(def), buffer_(size_t(def.recLen) + 16, 0) {
        fields_ = newFldObjArray(def, binding());
    }

    FldBinding binding() { return FldBinding{buffer_.data(), size_t(def_.recLen), nullptr, this}; }
    void rebind() {
        for (auto& f : fields_)
            if (f) f->syncToCurbuf(binding());
    }

    BaseFld* fldByName(std::string_view name) override {
        ++nameLookups;
        const FldDefObj* def = def_.searchFldName(name);
        if (!def) return nullptr;
        return fields_[size_t(def->phyNo - 1)].get();
    }
    BaseFld& fld(const char* name) {
        BaseFld* f = fldByName(name);
        EXPECT_NE(f, nullptr) << name;
        return *f;
    }
    template <class T>
    T& as(const char* name) {
        T* f = dynamic_cast<T*>(&fld(name));
        EXPECT_NE(f, nullptr) << name;
        return *f;
    }
    // The text of a named field ("" for none).
    std::string text(const char* name) {
        const char* t = fld(name).cvtToStr();
        return t ? t : "";
    }

    FileDefObj& def() { return def_; }
    const FileDefObj& def() const { return def_; }
    std::vector<uint8_t>& buffer() { return buffer_; }
    FldObjArray& fields() { return fields_; }
    int nameLookups = 0;

private:
    FileDefObj& def_;
    std::vector<uint8_t> buffer_;
    FldObjArray fields_;
};

// A lookup file over its own definition: records are field texts keyed by
// the main key (the text of the first field). A found record is read into the
// file's record object and stamped with the clock's counter.
class TestLookupFile : public FldLookupFile {
public:
    explicit TestLookupFile(FileDefObj& def) : rec(def) {}

    void add(const std::string& key, std::map<std::string, std::string> fields) {
        fields[keyField()] = key;
        rows[key] = std::move(fields);
    }

    const FileDefObj* getLookupDef() const override { return defOverride ? defOverride : &rec.def(); }
    bool searchMain(const char* key) override {
        ++searches;
        auto it = rows.find(key ? key : "");
        if (it == rows.end()) return 0;
        // A read replaces the whole record.
        std::fill(rec.buffer().begin(), rec.buffer().end(), uint8_t(0));
        for (const auto& [name, value] : it->second) rec.fld(name.c_str()).cvtFromStr(value.c_str());
        current = it->first;
        lastRead = platform::clock().perfCounter();
        return 1;
    }
    bool isMainKeyMatch(const char* key) override {
        ++keyMatches;
        return key && current == key;
    }
    int64_t getLastReadTime() override { return lastRead; }
    BaseFld* getRecFld(std::string_view name) override { return rec.fldByName(name); }

    std::string keyField() { return rec.def().physicalOrder().front(); }

    TestRecord rec;
    std::map<std::string, std::map<std::string, std::string>> rows;
    std::string current;
    int64_t lastRead = 0;
    int searches = 0;
    int keyMatches = 0;
    const FileDefObj* defOverride = nullptr;
};

// The lookup-capable definition: opens a lookup file per (type, list number)
// on request, counting requests; a missing file answers null.
class TestLookupOwner : public FldLookupOwner {
public:
    FldLookupFile* getNewLUFile(int32_t type, int32_t lookupNo) override {
        requests.push_back({type, lookupNo});
        auto it = files.find({type, lookupNo});
        return it == files.end() ? nullptr : it->second;
    }
    std::map<std::pair<int32_t, int32_t>, FldLookupFile*> files;
    std::vector<std::pair<int32_t, int32_t>> requests;
};

class TestParsed : public FldParsedExpr {
public:
    explicit TestParsed(std::string text, int* freed) : text(std::move(text)), freed_(freed) {}
    ~TestParsed() override {
        if (freed_) ++*freed_;
    }
    std::string text;

private:
    int* freed_;
};

// An evaluator whose expressions are answered by a function of the test;
// texts starting with "bad" do not parse, and an answer of nullopt fails.
class TestEvaluator : public FldEvaluator {
public:
    std::function<std::optional<std::string>(const std::string&)> answer;

    bool parseExpression(const char* text, bool) override {
        ++parses;
        if (std::string(text).rfind("bad", 0) == 0) return false;
        pending = std::make_unique<TestParsed>(text, &freed);
        return true;
    }
    std::unique_ptr<FldParsedExpr> grabEvalRecSet() override { return std::move(pending); }
    bool evaluate(FldParsedExpr* parsed) override {
        ++evaluations;
        auto* p = dynamic_cast<TestParsed*>(parsed);
        if (!p || !answer) return false;
        result = answer(p->text);
        return result.has_value();
    }
    std::string getStringValue() override { return result.value_or(""); }
    void freeStack() override { ++stackFrees; }

    std::unique_ptr<TestParsed> pending;
    std::optional<std::string> result;
    int parses = 0;
    int evaluations = 0;
    int stackFrees = 0;
    int freed = 0;
};

// The program-wide identifier shapes, put back after each test.
class ShapeGuard {
public:
    ShapeGuard()
        : letter_(ClientIdFld::formatLetter()),
          decimals_(ClientIdFld::formatDecimals()),
          account_(GLAccountFld::staticMask().mask),
          vendor_(VendorFld::staticMask().mask),
          oldAccount_(KDRAccountObject_Old::staticMask().mask),
          oldVendor_(VendorFld_Old::staticMask().mask),
          acctFlag_(gvOldAcctWithoutMask),
          vendorFlag_(gvOldVendorWithoutMask) {}
    ~ShapeGuard() {
        ClientIdFld::setStaticVars(letter_, decimals_);
        GLAccountFld::setStaticVars(account_);
        VendorFld::setStaticVars(vendor_);
        KDRAccountObject_Old::setStaticVars(oldAccount_);
        VendorFld_Old::setStaticVars(oldVendor_);
        gvOldAcctWithoutMask = acctFlag_;
        gvOldVendorWithoutMask = vendorFlag_;
    }

private:
    char letter_;
    int32_t decimals_;
    double account_, vendor_, oldAccount_, oldVendor_;
    uint8_t acctFlag_, vendorFlag_;
};

// "\xNN" escapes of a byte string, for messages.
inline std::string hexOf(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
        out += ' ';
    }
    return out;
}

}  // namespace fldtest
