// Shared fixtures of the conversion tests: a data folder with the engine
// started and a conversion log open, a handler that records consistency
// reports and stands for the real one (which ends the process) by throwing on
// every other error, a last page that keeps what it is shown, a builder that
// writes version-15 data files through a definition of the test's own, and a
// manager whose file table the test gives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "engine/datafile.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/deftable.h"
#include "records/genericfile.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "ui/headless.h"

namespace convtest {

// What the real handler's end of the process becomes in a test.
struct ProcessEnded {
    int code;
    int location;
    std::string message;
};

class Handler : public FatalErrorHandler {
public:
    struct Report {
        int code;
        int location;
        std::string message;
    };
    int handle(int code, int16_t location, const char* message, bool) override {
        reports.push_back({code, location, message ? message : ""});
        if (code == HV_CONSISTENCY_CHK || isSoftAssertCode(code)) return 5;
        if (!fatalExpected)
            ADD_FAILURE() << "fatal error " << code << "-" << location << " " << (message ? message : "") << "\n"
                          << currentTraceback(0, false);
        throw ProcessEnded{code, location, message ? message : ""};
    }
    std::vector<std::string> expressions() const {
        std::vector<std::string> out;
        for (const Report& r : reports) {
            const auto at = r.message.find("Failed Expression: ");
            out.push_back(at == std::string::npos ? r.message : r.message.substr(at + 19));
        }
        return out;
    }
    std::vector<Report> reports;
    bool fatalExpected = false;
};

class TestPage : public ConvProgressPage {
public:
    void setStepText(const std::string& text) override {
        ConvProgressPage::setStepText(text);
        stepTexts.push_back(text);
    }
    void stepConvProg(int32_t n) override {
        ConvProgressPage::stepConvProg(n);
        lastRecord = n;
    }
    double freeBytes = 1e15;
    std::vector<std::string> stepTexts;
    int32_t lastRecord = 0;

protected:
    double freeDiskBytes() override { return freeBytes; }
};

// A definition built from field and index tables, laid out at once.
class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> fields, std::vector<IdxRow> indexes, std::string desc, bool extHeader = false)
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

// A data file opened with a given definition and a plain record object.
class OpenFile : public GenericCtFileObj {
public:
    OpenFile(const std::string& name, const FileDefObj* def, uint32_t flags = 0) : GenericCtFileObj(name, def, flags) {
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

using Values = std::map<std::string, std::string>;

// Writes a version-15 data file: its records (the empty ones are added and
// deleted again, leaving gaps in the sequence numbers), resource records, the
// serial counter and the version text of its stored definition.
struct V15File {
    std::string name;
    const FileDefObj* def = nullptr;
    std::vector<Values> records;
    std::map<int32_t, std::string> resources;  // type -> data, number 1
    int64_t serialCounter = 0;                  // 0: as the adds leave it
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
class ConvTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(MIGRATA_TEST_TMP);
        std::string pattern = std::string(MIGRATA_TEST_TMP) + "/conv-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        savedHviPath_ = gv->gvHviPath;
        savedDataFolder_ = platform::dataFolder();
        savedUser_ = gv->gvUserId;
        gv->gvUserId = "MIGRAT16";
        setFatalErrorHandler(&handler_);
        ui::setInteraction(&ui_);
        ASSERT_TRUE(hvchdir(root_));
        initializeDatabase(false);
        gvLastPage = &page_;
        page_.startReorgProg();
    }
    void TearDown() override {
        page_.endReorgProg(true);
        gvLastPage = nullptr;
        delete gvConvLog;
        gvConvLog = nullptr;
        genericFileDefMap().clearAll();
        closeDatabase(true, true);
        ui::setInteraction(nullptr);
        setFatalErrorHandler(nullptr);
        gv->gvHviPath = savedHviPath_;
        gv->gvUserId = savedUser_;
        gv->gvInErrorHandler = 0;
        platform::setDataFolder(savedDataFolder_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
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
    std::string native(const std::string& rel) const { return root_ + "/" + rel; }
    bool exists(const std::string& rel) const { return std::filesystem::exists(native(rel)); }

    std::string root_;
    Handler handler_;
    ui::Headless ui_;
    TestPage page_;

private:
    std::string savedHviPath_;
    std::string savedDataFolder_;
    std::string savedUser_;
};

}  // namespace convtest
