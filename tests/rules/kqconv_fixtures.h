// The practice-management conversion's tests: a data folder with a
// practice-management catalogue of its own (version 15 unless the test says
// otherwise), the practice file layer started on it, and helpers that read
// back the cross-reference file and files by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "practice/catalogue.h"
#include "practice/kqstart.h"
#include "practice/kqsysfiles.h"
#include "rules/kqconvfile.h"
#include "rules_fixtures.h"

namespace kqtest {

inline std::string text(CtRecObj& rec, const char* name) {
    if (!rec.getFileDef()->searchFldName(name)) return "(none)";
    const char* t = rec.fldRef(name).cvtToStr();
    return t ? t : "";
}

// One cross-reference record as text: "rpSeq|client|aop|file|field|fileSeq".
inline std::multiset<std::string> xrefRecords() {
    std::multiset<std::string> out;
    genericFileDefMap().clearAll();
    KQRPXrefFileObj xref(0);
    if (!xref.isOpen()) return out;
    xref.setIndex(-1);
    xref.clearRecord();
    while (xref.stepRecord(CT_NEXT)) {
        CtRecObj& r = *xref.rec();
        std::string line;
        for (const char* f : {"RP_Seq_No", "Client_ID", "AOP_ID", "File_ID", "Field_No", "File_Seq_No"}) {
            const char* t = r.fldRef(f).cvtToStr();
            std::string s = t ? t : "";
            while (!s.empty() && s.front() == ' ') s.erase(s.begin());
            while (!s.empty() && s.back() == ' ') s.pop_back();
            line += (line.empty() ? "" : "|") + s;
        }
        out.insert(line);
    }
    return out;
}

class KQConvTest : public rulestest::RulesTest {
protected:
    void SetUp() override {
        RulesTest::SetUp();
        savedProfession_ = gv->gvProfession;
        gv->gvProfession = 'L';
    }
    void TearDown() override {
        stopPracticeLayer();
        genericFileDefMap().clearAll();
        gv->gvProfession = savedProfession_;
        RulesTest::TearDown();
    }
    // Writes the catalogue and starts the practice file layer on it.
    void startCatalogue(const std::vector<v15::CatalogueArea>& areas = v15::catalogue15()) {
        std::filesystem::create_directories(native("KQSYSTEM"));
        std::filesystem::create_directories(native("LITIG"));
        std::string why;
        ASSERT_TRUE(v15::writeFlat("wkq3lst.dat", v15::catalogueBytes15(areas), &why)) << why;
        ASSERT_TRUE(startPracticeLayer(""));
    }
    void touch(const std::string& rel) { testsupport::writeNative(native(rel), "x"); }
    // Every file below the data folder, as relative paths.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(native("")))
            if (e.is_regular_file()) out.insert(std::filesystem::relative(e.path(), native("")).string());
        return out;
    }

private:
    int32_t savedProfession_ = 'L';
};

}  // namespace kqtest
