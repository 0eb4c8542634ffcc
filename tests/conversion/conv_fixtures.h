// Shared fixtures of the conversion tests: a data folder with the engine
// started and a conversion log open, whose recording handler stands for the real
// one (which ends the process) by throwing on every error it would not return
// from, a last page that keeps what it is shown, and a manager whose file table
// the test gives. Version-15 files are written by the shared builder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "files/hvfileutil.h"
#include "records/deftable.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "support/v15_file.h"

namespace convtest {

using testsupport::OpenFile;
using testsupport::V15File;
using testsupport::Values;

class TestPage : public ConvProgressPage {
public:
    void setStepText(const std::string& text) override {
        ConvProgressPage::setStepText(text);
        stepTexts.push_back(text);
    }
    void stepConvProg(int32_t n) override {
        ConvProgressPage::stepConvProg(n);
        lastRecord = n;
        shown.emplace_back(n, phaseTotal());
    }
    double freeBytes = 1e15;
    std::vector<std::string> stepTexts;
    int32_t lastRecord = 0;
    std::vector<std::pair<int32_t, int32_t>> shown;  // (record, total) of every count shown

protected:
    double freeDiskBytes() override { return freeBytes; }
};

// A definition built from field and index tables, laid out at once.
class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> fields, std::vector<IdxRow> indexes, std::string desc,
             bool extHeader = false)
        : fields_(std::move(fields)), indexes_(std::move(indexes)) {
        fileDesc = std::move(desc);
        extHdrSw = extHeader;
        staticFileInit();
    }
    void addFieldsIndexes() override {
        addFieldTable(*this, fields_);
        addIndexTable(*this, indexes_);
    }

private:
    std::vector<FldRow> fields_;
    std::vector<IdxRow> indexes_;
};

// The small "Ledger" file most conversion tests convert (a code and an amount,
// keyed by the code) and its version-16 forms by comparison result. Each takes
// the fields it starts from, so a test may add fields of its own.
inline const std::vector<FldRow> kLedgerFields = {
    {.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
    {.name = "Amount", .desc = "Amount", .type = LONGVAL},
};
inline const std::vector<IdxRow> kLedgerIndexes = {{.name = "Code", .segs = {{"Code"}}}};

inline std::unique_ptr<FileDefObj> ledgerDef(std::vector<FldRow> fields = kLedgerFields,
                                             std::vector<IdxRow> indexes = kLedgerIndexes) {
    return std::make_unique<TableDef>(std::move(fields), std::move(indexes), "Ledger");
}
// Result 1: the amount renamed.
inline std::unique_ptr<FileDefObj> ledgerRenamed(std::vector<FldRow> fields, const char* amountName) {
    fields[1].name = amountName;
    return ledgerDef(std::move(fields));
}
// Result 2: an index more, on the amount.
inline std::unique_ptr<FileDefObj> ledgerReindexed(std::vector<FldRow> fields = kLedgerFields) {
    std::vector<IdxRow> indexes = kLedgerIndexes;
    indexes.push_back({.name = "Amount", .attribs = IDX_DUPLICATES, .segs = {{"Amount"}}});
    return ledgerDef(std::move(fields), std::move(indexes));
}
// Result 3: a wider code, so every record is copied.
inline std::unique_ptr<FileDefObj> ledgerWidened(std::vector<FldRow> fields = kLedgerFields) {
    fields[0].length = 16;
    return ledgerDef(std::move(fields));
}

// A manager over a table the test gives: (name, definition maker) pairs, and
// an optional hook on each opened old file.
class TestManager : public ConvManager {
public:
    using Maker = std::function<std::unique_ptr<FileDefObj>()>;
    TestManager(std::vector<std::string>* left, ConvLog* log) : ConvManager(left, log) {}
    void buildFileTable() override {
        for (auto& [name, make] : files) addTableRec(name, make());
    }
    std::unique_ptr<ConvFileObj> createOldFile(ConvTableRec& row) override {
        auto file = ConvManager::createOldFile(row);
        if (onOpen && file) onOpen(*file);
        return file;
    }
    std::vector<std::pair<std::string, Maker>> files;
    std::function<void(ConvFileObj&)> onOpen;
};

// The data folder with the engine started, the last page and the log.
class ConvTest : public testsupport::EngineFolderTest {
protected:
    void SetUp() override {
        handler_.endOnFatalCodes();
        EngineFolderTest::SetUp();
        gvLastPage = &page_;
        page_.startReorgProg();
    }
    void TearDown() override {
        page_.endReorgProg(true);
        gvLastPage = nullptr;
        delete gvConvLog;
        gvConvLog = nullptr;
        EngineFolderTest::TearDown();
    }
    // The conversion runs as its own user, from the data folder as the current one.
    void enterDataFolder() override {
        gv->gvUserId = "MIGRAT16";
        ASSERT_TRUE(hvchdir(tmp_.path()));
    }

    ConvLog& log() {
        if (!gvConvLog) gvConvLog = new ConvLog();
        return *gvConvLog;
    }
    // The lines of the conversion log as they are on disk.
    std::vector<std::string> logLines() const {
        std::ifstream in(native("Migrat16.log"), std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t at; (at = all.find("\r\n", start)) != std::string::npos; start = at + 2)
            lines.push_back(all.substr(start, at - start));
        EXPECT_EQ(start, all.size()) << "the log ends in a line end";
        return lines;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(native(rel)); }

    TestPage page_;
};

}  // namespace convtest
