// Helpers of the billing file tests that run one check over many files: field
// values by name, the records of an index in key order, a definition less its
// last field, a plain file over any definition (to write data in an older
// layout) and a conversion of such a file into the program's layout.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/convpage.h"
#include "conversion/hvconv.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/filedef.h"
#include "records/flddef.h"

namespace billingtest {

using Values = std::vector<std::pair<const char*, std::string>>;

inline std::string textOf(CtRecObj& rec, const char* field) {
    const char* t = rec.fldRef(field).cvtToStr();
    return t ? t : "";
}

inline void setValues(CtRecObj& rec, const Values& values) {
    for (const auto& [field, value] : values) rec.fldRef(field).cvtFromStr(value.c_str());
}

// The values of a field over the records of an index, in key order.
inline std::vector<std::string> inKeyOrder(CtFileObj& file, int index, const char* field) {
    std::vector<std::string> out;
    const int previous = file.setIndex(index);
    file.clearRecord();
    for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
        out.push_back(textOf(*file.rec(), field));
    file.setIndex(previous);
    return out;
}

// The layout of a definition without its last field, indexes and all.
class LessLastDef : public FileDefObj {
public:
    explicit LessLastDef(const FileDefObj& source) : source_(source) {
        fileDesc = source.fileDesc;
        extHdrSw = source.extHdrSw;
    }
    void addFieldsIndexes() override {
        const std::vector<std::string>& order = source_.defaultOrder();
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            FldDefObj copy;
            copy = *source_.getFldDef(order[i]);
            addNewField(copy);
        }
        // An index keeps its segments over the fields that are left.
        const std::string last = order.empty() ? std::string() : upperName(order.back());
        for (const IndexDefObj& index : source_.indexes()) {
            IndexDefObj copy = index;
            std::erase_if(copy.segs, [&](const auto& seg) { return upperName(seg.fldName) == last; });
            if (!copy.segs.empty()) addNewIndex(&copy);
        }
    }

private:
    const FileDefObj& source_;
};

// A data file opened with any definition through the plain record layer.
class PlainFile : public CtFileObj {
public:
    PlainFile(FileDefObj& def, const std::string& name, uint32_t flags = 0) {
        def_ = &def;
        openFile(name, flags);
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    ~PlainFile() override { rec_ = nullptr; }
    bool add(const Values& values) {
        rec_->initializeRecord();
        setValues(*rec_, values);
        return addRecordPF();
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

// Converts one data file into a new layout the way the conversion does.
class OneFileConversion : public ConvManager {
public:
    OneFileConversion(std::string name, std::function<std::unique_ptr<FileDefObj>()> make)
        : ConvManager(nullptr, nullptr), name_(std::move(name)), make_(std::move(make)) {}
    void buildFileTable() override { addTableRec(name_, make_()); }

private:
    std::string name_;
    std::function<std::unique_ptr<FileDefObj>()> make_;
};

inline DefCompareResult convertFile(const std::string& name,
                                    std::function<std::unique_ptr<FileDefObj>()> make) {
    ConvProgressPage page;
    ConvProgressPage* before = gvLastPage;
    gvLastPage = &page;
    page.startReorgProg();
    OneFileConversion conversion(name, std::move(make));
    conversion.convert();
    page.endReorgProg(true);
    gvLastPage = before;
    return conversion.fileTable.empty() ? DEF_UNCHANGED : conversion.fileTable[0].result;
}

}  // namespace billingtest
