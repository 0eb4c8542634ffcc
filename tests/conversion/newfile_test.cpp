// A system's reader gives the file the records are copied into: the copy
// adds every record through that file's own add and uses nothing else of it
// that every file does not have.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "conv_fixtures.h"

namespace convtest {
namespace {

// The new file as a system's class would be: its own add, which sees each record.
class CountingFile : public GenericCtFileObj {
public:
    CountingFile(const std::string& name, const FileDefObj* def)
        : GenericCtFileObj(name, def, CONV_OPEN_NEW) {
        if (isOpen()) {
            ownRec_ = std::make_unique<CtRecObj>(*fileDef());
            rec_ = ownRec_.get();
        }
    }
    bool addRecordPF() override {
        const char* code = rec()->fldPtr("Code")->cvtToStr();
        added->push_back(code ? code : "");
        return GenericCtFileObj::addRecordPF();
    }
    std::vector<std::string>* added = nullptr;
};

class OwnNewFile : public ConvFileObj {
public:
    OwnNewFile(ConvTableRec* row, std::vector<std::string>* added)
        : ConvFileObj(row, false, CONV_OPEN_OLD), added_(added) {}
    std::unique_ptr<CtFileObj> createNewFile(ConvTableRec* row) override {
        auto file = std::make_unique<CountingFile>(row->name, row->pNewDef);
        file->added = added_;
        return file;
    }

private:
    std::vector<std::string>* added_;
};

class OwnNewFileManager : public TestManager {
public:
    using TestManager::TestManager;
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override {
        if (row.result != DATA_CHANGED) return ConvManager::createOldFile(row);
        row.pTempName = moveToTempFile(row.name);
        auto file = std::make_unique<OwnNewFile>(&row, &added);
        file->setIndex(-1);
        file->setAlwaysValid(1);
        return file;
    }
    std::vector<std::string> added;
};

class NewFileTest : public ConvTest {};

TEST_F(NewFileTest, EveryRecordGoesInThroughTheReadersOwnFile) {
    auto v15 = ledgerDef();
    V15File{"ledger",
            v15.get(),
            {{{"Code", "ALPHA"}, {"Amount", "1"}}, {}, {{"Code", "\xC9T\xC9"}, {"Amount", "2"}}}}
        .write();
    OwnNewFileManager m(nullptr, &log());
    m.files = {{"ledger", [] { return ledgerWidened(); }}};
    m.convert();
    EXPECT_EQ(m.added, (std::vector<std::string>{"ALPHA", "\xC9T\xC9"}));
    OpenFile f("ledger", nullptr);
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.recordCount(), 2);
}

}  // namespace
}  // namespace convtest
