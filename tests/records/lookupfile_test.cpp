// Lookup files over real engine files: fields bound to the lookup file of
// their kind of code, opened on first use, chains of lookups across files,
// closing with the last user (also around loops), and what a lookup file that
// cannot be opened leaves.
#include "records/lookupfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lookup_fixtures.h"

using lookuptest::LookupSystem;
using lookuptest::LUFile;
using lookuptest::PlainDef;
using lookuptest::TableLUDef;

namespace {

// Departments; timekeepers with their department; fees naming a timekeeper and
// reading the timekeeper's name and, through the timekeeper, the department's
// name; two system-lookup lists.
class LookupTest : public lookuptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The final true sets the definition's self flag: the first field's code names this very
        // file, so that field resolves to the open file itself and gets no lookup entry.
        dept_ = std::make_unique<TableLUDef>(
            sys_,
            std::vector<FldRow>{{.name = "Dept_No", .desc = "Dept", .type = CATNO},
                                {.name = "Dept_Name", .desc = "Name", .type = ALPHATEXT, .length = 30}},
            std::vector<IdxRow>{{.name = "Dept", .segs = {{"Dept_No"}}}}, true);
        // Dept_Name is not entered but looked up: linkFld gives the code field that picks the
        // department record, and srcFld gives the field read from that record.
        tkpr_ = std::make_unique<TableLUDef>(
            sys_,
            std::vector<FldRow>{{.name = "Tkpr_No", .desc = "Tkpr", .type = TKPR},
                                {.name = "Tkpr_Name", .desc = "Name", .type = ALPHATEXT, .length = 30},
                                {.name = "Dept", .desc = "Dept", .type = CATNO},
                                {.name = "Dept_Name",
                                 .desc = "Dept Name",
                                 .type = ALPHATEXT,
                                 .length = 30,
                                 .attribs = FLD_LOOKUP_VIRTUAL,
                                 .linkFld = "Dept",
                                 .srcFld = "Dept_Name"}},
            std::vector<IdxRow>{{.name = "Tkpr", .segs = {{"Tkpr_No"}}}}, true);
        // Tkpr_Dept reads Dept_Name of the timekeeper, which is itself a looked-up field there, so
        // resolving it takes two files. Calc1 and Calc2 are a pair so that a test can tell one
        // evaluator per record from one per field. The self flag is false because Fee_Code is
        // plain text and names no lookup file.
        fee_ = std::make_unique<TableLUDef>(
            sys_,
            std::vector<FldRow>{
                {.name = "Fee_Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                {.name = "Tkpr", .desc = "Tkpr", .type = TKPR},
                {.name = "Tkpr2", .desc = "Second Tkpr", .type = TKPR},
                {.name = "Tkpr_Name",
                 .desc = "Tkpr Name",
                 .type = ALPHATEXT,
                 .length = 30,
                 .attribs = FLD_LOOKUP_VIRTUAL,
                 .linkFld = "Tkpr",
                 .srcFld = "Tkpr_Name"},
                {.name = "Tkpr_Dept",
                 .desc = "Tkpr Dept",
                 .type = ALPHATEXT,
                 .length = 30,
                 .attribs = FLD_LOOKUP_VIRTUAL,
                 .linkFld = "Tkpr",
                 .srcFld = "Dept_Name"},
                {.name = "Status", .desc = "Status", .type = SYSLU, .length = 10, .lookupNo = 3},
                {.name = "Kind", .desc = "Kind", .type = SYSLU, .length = 10, .lookupNo = 5},
                {.name = "Aop", .desc = "Area", .type = AOPID},
                {.name = "Calc1",
                 .desc = "Calc",
                 .type = ALPHATEXT,
                 .length = 10,
                 .attribs = FLD_EXPR_VIRTUAL,
                 .expr = "1"},
                {.name = "Calc2",
                 .desc = "Calc",
                 .type = ALPHATEXT,
                 .length = 10,
                 .attribs = FLD_EXPR_VIRTUAL,
                 .expr = "2"}},
            std::vector<IdxRow>{{.name = "Code", .segs = {{"Fee_Code"}}}}, false);
        // Each call builds a separate definition, so the two lists have the same layout but can
        // still be told apart by their definition pointer.
        auto list = [] {
            return std::make_unique<PlainDef>(
                std::vector<FldRow>{{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 10},
                                    {.name = "Text", .desc = "Text", .type = ALPHATEXT, .length = 30}},
                std::vector<IdxRow>{{.name = "Code", .segs = {{"Code"}}}});
        };
        list3_ = list();
        list5_ = list();
        // The map holds raw pointers, so it is filled only after the definitions exist. A key is
        // the type number, and for system lookups also the list number after a bar. Fees have no
        // entry because no field here looks up a fee.
        sys_.files = {{"3", {tkpr_.get(), "LUTKPR"}},
                      {"4", {dept_.get(), "LUDEPT"}},
                      {"7|3", {list3_.get(), "LULIST3"}},
                      {"7|5", {list5_.get(), "LULIST5"}}};
    }
    void TearDown() override {
        LUFile::onDestroy = nullptr;
        EngineTest::TearDown();
    }

    void makeDeptAndTkpr() {
        {
            // The inner scope closes this file again, and the timekeeper file closes on return, so
            // neither adds to the open counts the tests check afterwards.
            LUFile d(*dept_, "LUDEPT");
            ASSERT_TRUE(d.add({{"Dept_No", "4"}, {"Dept_Name", "Litigation"}}));
        }
        LUFile t(*tkpr_, "LUTKPR");
        ASSERT_TRUE(t.add({{"Tkpr_No", "7"}, {"Tkpr_Name", "Jane Roe"}, {"Dept", "4"}}));
    }
    void makeLists() {
        LUFile l3(*list3_, "LULIST3");
        ASSERT_TRUE(l3.add({{"Code", "OPEN"}, {"Text", "Open"}}));
        LUFile l5(*list5_, "LULIST5");
        ASSERT_TRUE(l5.add({{"Code", "FLAT"}, {"Text", "Flat fee"}}));
    }
    std::string text(LUFile& f, const char* name) {
        // A null text becomes an empty string, so callers can compare the result directly.
        const char* t = f.rec()->fldPtr(name)->cvtToStr();
        return t ? t : "";
    }

    // Declared before the definitions so that it is destroyed after them: each TableLUDef keeps a
    // reference to it.
    LookupSystem sys_;
    std::unique_ptr<TableLUDef> dept_, tkpr_, fee_;
    std::unique_ptr<PlainDef> list3_, list5_;
};

}  // namespace

TEST_F(LookupTest, KeysNameOneLookupFilePerKindOfCode) {
    struct Case {
        int32_t type;
        int32_t lookupNo;
        const char* key;
        int32_t lookupNoAfter;
    };
    // Only the system lookup type keeps its list number, which becomes part of the key: 3 gives
    // "7|3". For the other types the number is dropped and set to 0 in the caller's variable, so a
    // timekeeper passed with 9 gives "3" and leaves 0.
    for (const Case& c : {Case{SYSLU, 3, "7|3", 3}, Case{SYSLU, 5, "7|5", 5}, Case{TKPR, 9, "3", 0},
                          Case{CLIENTID, 0, "0", 0}, Case{EMAILTEMPLATE, 2, "39", 0}}) {
        int32_t no = c.lookupNo;
        EXPECT_EQ(CtLookupFileDefObj::makeKey(c.type, &no), c.key);
        EXPECT_EQ(no, c.lookupNoAfter) << c.key;
    }
    // A system lookup cannot be keyed without its list number, so a null pointer gives an empty
    // key.
    EXPECT_EQ(CtLookupFileDefObj::makeKey(SYSLU, nullptr), "");

    // Opening prepares one empty entry per key, none for the area of practice,
    // and opens no lookup file yet.
    makeLists();
    LUFile fee(*fee_, "LUFEE");
    ASSERT_TRUE(fee.isOpen());
    // Five fields carry codes, but the two timekeeper fields share key "3" and the area of
    // practice gets no entry, which leaves three.
    EXPECT_EQ(fee_->entryCount(), 3);
    for (const char* key : {"3", "7|3", "7|5"}) {
        // cellOf has two levels: a null result means the definition has no entry for the key,
        // while a pointer to null means the entry exists but its file has not been opened.
        ASSERT_NE(fee_->cellOf(key), nullptr) << key;
        EXPECT_EQ(*fee_->cellOf(key), nullptr) << key;
    }
    EXPECT_EQ(fee_->cellOf("9"), nullptr);
    EXPECT_TRUE(sys_.asked.empty());

    // Two timekeeper fields share one file; the two lists have one each.
    CtRecObj& r = *fee.rec();
    FldLookupFile* tk1 = r.fldPtr("Tkpr")->getFilePtr();
    EXPECT_EQ(tk1, nullptr);  // no timekeeper file in this folder
    // Creating the files while the fee file is open shows that the earlier refusal was not
    // remembered: the next request asks the system again.
    makeDeptAndTkpr();
    tk1 = r.fldPtr("Tkpr")->getFilePtr();
    ASSERT_NE(tk1, nullptr);
    EXPECT_EQ(r.fldPtr("Tkpr2")->getFilePtr(), tk1);
    FldLookupFile* l3 = r.fldPtr("Status")->getFilePtr();
    FldLookupFile* l5 = r.fldPtr("Kind")->getFilePtr();
    ASSERT_NE(l3, nullptr);
    ASSERT_NE(l5, nullptr);
    EXPECT_NE(l3, l5);
    EXPECT_EQ(l3->getLookupDef(), list3_.get());
    EXPECT_EQ(l5->getLookupDef(), list5_.get());
    EXPECT_EQ(r.fldPtr("Aop")->getFilePtr(), nullptr);
    EXPECT_EQ(sys_.timesAsked("3"), 2);  // once refused, once opened
    EXPECT_EQ(sys_.timesAsked("7|3"), 1);

    EXPECT_EQ(r.fldPtr("Status")->validate("OPEN"), FV_VALID);
    // FLAT is stored only in list 5 and OPEN only in list 3, so the opposite results here and on
    // the next line show that each field searches its own list.
    EXPECT_EQ(r.fldPtr("Status")->validate("FLAT"), FV_NOT_FOUND);
    EXPECT_EQ(r.fldPtr("Kind")->validate("FLAT"), FV_VALID);
    EXPECT_EQ(r.fldPtr("Tkpr")->validate("7"), FV_VALID);
    EXPECT_EQ(r.fldPtr("Tkpr2")->validate("8"), FV_NOT_FOUND);
    // Validation reuses the file already held in the entry, so the count of requests does not
    // move.
    EXPECT_EQ(sys_.timesAsked("3"), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(LookupTest, ChainsResolveAcrossFilesAndCloseWithTheLastUser) {
    makeDeptAndTkpr();
    {
        LUFile fee(*fee_, "LUFEE");
        // A second file on the same definition. The entries belong to the definition, not to the
        // open file, so both share one timekeeper file and its open count stays 1.
        LUFile other(*fee_, "LUFEE");
        ASSERT_TRUE(fee.add({{"Fee_Code", "F1"}, {"Tkpr", "7"}}));
        // Fee -> timekeeper -> department.
        EXPECT_EQ(text(fee, "Tkpr_Name"), "Jane Roe");
        EXPECT_EQ(text(fee, "Tkpr_Dept"), "Litigation");
        EXPECT_EQ(tkpr_->openCount, 1);
        EXPECT_EQ(dept_->openCount, 1);
        EXPECT_EQ(fee_->searchLookupTree(tkpr_.get()), 1);
        // The fee definition has no department entry of its own. The search finds this one by
        // going on through the timekeeper definition.
        EXPECT_EQ(fee_->searchLookupTree(dept_.get()), 1);
        EXPECT_EQ(fee_->searchLookupTree(fee_.get()), 0);

        // Another timekeeper: the chain follows the code.
        {
            // This separate timekeeper file closes at the end of the scope, and the copy held by
            // the fee definition must stay open and find the record added here.
            LUFile t(*tkpr_, "LUTKPR");
            ASSERT_TRUE(t.add({{"Tkpr_No", "8"}, {"Tkpr_Name", "John Doe"}, {"Dept", "5"}}));
        }
        fee.rec()->fldPtr("Tkpr")->cvtFromStr("8");
        EXPECT_EQ(text(fee, "Tkpr_Name"), "John Doe");
        EXPECT_EQ(text(fee, "Tkpr_Dept"), "");  // department 5 does not exist
        fee.rec()->fldPtr("Tkpr")->cvtFromStr("9");
        EXPECT_EQ(text(fee, "Tkpr_Name"), "");

        // Closing a file that is not the last one closes no lookup file.
        std::make_unique<LUFile>(*fee_, "LUFEE").reset();
        EXPECT_EQ(tkpr_->openCount, 1);
        EXPECT_EQ(fee_->entryCount(), 3);
        // The codes 8 and 9 were set only in the first file's record buffer. The stored record
        // still has timekeeper 7, so this file reads Jane Roe.
        ASSERT_TRUE(other.searchMain("F1"));
        EXPECT_EQ(text(other, "Tkpr_Name"), "Jane Roe");
    }
    // The last one closes the whole chain.
    EXPECT_EQ(tkpr_->openCount, 0);
    EXPECT_EQ(dept_->openCount, 0);
    // The entries themselves are removed with the last user, not just emptied; the next opening
    // has to prepare them again.
    EXPECT_EQ(fee_->entryCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(LookupTest, AFirstFieldThatNamesItsOwnFileLooksUpThatFile) {
    makeDeptAndTkpr();
    LUFile t(*tkpr_, "LUTKPR");
    // The cast brings both sides to the same base class, so the comparison is between pointers to
    // the same object.
    EXPECT_EQ(t.rec()->fldPtr("Tkpr_No")->getFilePtr(), static_cast<FldLookupFile*>(&t));
    EXPECT_EQ(t.rec()->fldPtr("Tkpr_No")->validate("99"), FV_VALID);  // its own file: no check
    // The file's own kind of code has no entry, so opening it does not make the definition open a
    // second copy of itself. The open count of 1 and the absence of any request for "3" follow
    // from that.
    EXPECT_EQ(tkpr_->cellOf("3"), nullptr);
    EXPECT_EQ(tkpr_->openCount, 1);
    EXPECT_EQ(sys_.timesAsked("3"), 0);
    // Its department still goes through the department file.
    ASSERT_TRUE(t.searchMain("7"));
    EXPECT_TRUE(t.isMainKeyMatch("7"));
    EXPECT_FALSE(t.isMainKeyMatch("8"));
    EXPECT_EQ(text(t, "Dept_Name"), "Litigation");
    EXPECT_EQ(t.rec()->fldPtr("Dept")->validate("5"), FV_NOT_FOUND);
}

TEST_F(LookupTest, AMissingLookupFileLeavesTheLookupEmptyUntilItExists) {
    LUFile fee(*fee_, "LUFEE");
    CtRecObj& r = *fee.rec();
    r.fldPtr("Tkpr")->cvtFromStr("7");
    // No timekeeper file: codes validate as if there were no lookup file.
    EXPECT_EQ(r.fldPtr("Tkpr")->validate("7"), FV_VALID);
    EXPECT_EQ(text(fee, "Tkpr_Name"), "");
    EXPECT_EQ(text(fee, "Tkpr_Dept"), "");
    EXPECT_EQ(*fee_->cellOf("3"), nullptr);
    // Each request may ask the system again while the entry is empty, so only a lower bound is
    // checked.
    EXPECT_GE(sys_.timesAsked("3"), 1);
    EXPECT_TRUE(handler_.reports.empty());
    // Once the file is there, the next request opens it.
    makeDeptAndTkpr();
    // The record still holds code 7 from before the file existed. The name is resolved when it is
    // read, so the code need not be set again.
    EXPECT_EQ(text(fee, "Tkpr_Name"), "Jane Roe");
    EXPECT_EQ(r.fldPtr("Tkpr")->validate("8"), FV_NOT_FOUND);

    // A kind of code the definition has no entry for is a consistency failure.
    EXPECT_EQ(fee_->getNewLUFile(LOCATIONID, 0, nullptr), nullptr);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2005);
    EXPECT_EQ(handler_.reports[0].source, "hvlufile");
    EXPECT_EQ(handler_.expressions()[0], "luFileMap.Lookup(key, ppFile)");
}

TEST_F(LookupTest, AFileOpenedWithoutLookupsNeverOpensALookupFile) {
    // The lookup files are created first, so the empty results below come from the open flag and
    // not from absent files.
    makeDeptAndTkpr();
    LUFile fee(*fee_, "LUFEE", CT_OPEN_NO_LOOKUP);
    ASSERT_TRUE(fee.isOpen());
    EXPECT_EQ(fee_->entryCount(), 0);
    // Timekeeper 99 does not exist, yet the code is stored and validates, because without lookups
    // there is nothing to check it against.
    ASSERT_TRUE(fee.add({{"Fee_Code", "F1"}, {"Tkpr", "99"}}));
    ASSERT_TRUE(fee.searchMain("F1"));
    EXPECT_EQ(text(fee, "Tkpr"), "99");
    EXPECT_EQ(fee.rec()->fldPtr("Tkpr")->validate("99"), FV_VALID);
    EXPECT_EQ(text(fee, "Tkpr_Name"), "");
    EXPECT_TRUE(sys_.asked.empty());
    // Computed fields still get the evaluator.
    EXPECT_EQ(sys_.evaluatorsMade, 1);
}

TEST_F(LookupTest, TheRecordOwnsOneEvaluatorForItsComputedFields) {
    LUFile fee(*fee_, "LUFEE");
    CtLookupRecObj* r = fee.luRec();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sys_.evaluatorsMade, 1);  // two computed fields, one evaluator
    ASSERT_EQ(sys_.evalLog.size(), 1u);
    EXPECT_EQ(sys_.evalLog[0].first, "");
    EXPECT_EQ(sys_.evalLog[0].second, r);
    EXPECT_NE(r->luEval(), nullptr);

    EXPECT_EQ(r->setLUEval(nullptr), nullptr);
    auto offered = std::make_unique<lookuptest::FakeEval>(&sys_.evalLog);
    // The return value tells who owns the evaluator: null means it was not taken and the caller
    // must still free it, and the offered pointer means the record now owns it.
    EXPECT_EQ(r->setLUEval(offered.get()), nullptr);  // keeps its own; the caller keeps this one
    // A refused evaluator is not told about the record, so the log does not grow.
    EXPECT_EQ(sys_.evalLog.size(), 1u);

    // A record of its own over a definition without computed fields.
    CtLookupRecObj plain(*tkpr_, nullptr);
    EXPECT_EQ(plain.luEval(), nullptr);
    // The record has no evaluator yet, so it takes this one and adds itself to it. The unique_ptr
    // must then release its pointer, or the evaluator would be deleted twice.
    EXPECT_EQ(plain.setLUEval(offered.get()), offered.get());
    (void)offered.release();
    EXPECT_EQ(sys_.evalLog.back().second, &plain);
}

// Two definitions that look each other up.
class LoopTest : public lookuptest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        a_ = std::make_unique<TableLUDef>(
            sys_,
            std::vector<FldRow>{{.name = "A_Code", .desc = "A", .type = LOCATIONID, .length = 10},
                                {.name = "B_Ref", .desc = "B", .type = MACROID, .length = 10}},
            std::vector<IdxRow>{{.name = "A", .segs = {{"A_Code"}}}}, true);
        b_ = std::make_unique<TableLUDef>(
            sys_,
            std::vector<FldRow>{{.name = "B_Code", .desc = "B", .type = MACROID, .length = 10},
                                {.name = "A_Ref", .desc = "A", .type = LOCATIONID, .length = 10}},
            std::vector<IdxRow>{{.name = "B", .segs = {{"B_Code"}}}}, true);
        // Key "10" serves the first field of A and the reference in B, and "11" the reverse, so
        // each definition's only entry leads to the other.
        sys_.files = {{"10", {a_.get(), "LOOPA"}}, {"11", {b_.get(), "LOOPB"}}};
        {
            LUFile a(*a_, "LOOPA");
            ASSERT_TRUE(a.add({{"A_Code", "A1"}, {"B_Ref", "B1"}}));
        }
        {
            LUFile b(*b_, "LOOPB");
            ASSERT_TRUE(b.add({{"B_Code", "B1"}, {"A_Ref", "A1"}}));
        }
    }
    void TearDown() override {
        // The hook is static and may hold references to a test's local variables, so it is cleared
        // before a later file's destructor could call it.
        LUFile::onDestroy = nullptr;
        EngineTest::TearDown();
    }
    // Opens a's lookup of B, and that file's lookup of A: a loop A -> B -> A.
    void walkLoop(LUFile& a) {
        // The field returns the general lookup interface; the cast gives access to the file's
        // record, which is needed to take the next step round the loop.
        auto* b = dynamic_cast<LUFile*>(a.rec()->fldPtr("B_Ref")->getFilePtr());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->rec()->fldPtr("A_Ref")->validate("A1"), FV_VALID);
        // A code that is not found shows that a real file of A was searched; with no file behind
        // the field, A2 would have passed as valid.
        EXPECT_EQ(b->rec()->fldPtr("A_Ref")->validate("A2"), FV_NOT_FOUND);
    }

    LookupSystem sys_;
    std::unique_ptr<TableLUDef> a_, b_;
};

TEST_F(LoopTest, ALoopClosesWithItsLastOutsideUser) {
    std::vector<bool> closingSeen;
    // The hook runs at the start of each file's destructor. It notes, for files of B, whether A's
    // definition is marked as closing at that moment. The files made in SetUp are already gone, so
    // they are not recorded.
    LUFile::onDestroy = [&](LUFile* f) {
        if (f->fileDef() == b_.get()) closingSeen.push_back(gvClosingLUDefs.Lookup(a_.get()));
    };
    {
        LUFile a(*a_, "LOOPA");
        walkLoop(a);
        EXPECT_EQ(a_->openCount, 2);  // the user's file and the copy B looks up
        // The copy of A that B looks up uses the same definition, and so the same entry for B.
        // This is why the loop ends here instead of opening further files.
        EXPECT_EQ(b_->openCount, 1);
        EXPECT_EQ(a_->searchLookupTree(a_.get()), 1);
        EXPECT_EQ(b_->searchLookupTree(a_.get()), 1);
        // Besides the user's own file, only the loop itself holds A and B open, so closing that
        // file can take the whole loop down.
        EXPECT_FALSE(a_->loopExternalRefs());
    }
    EXPECT_EQ(a_->openCount, 0);
    EXPECT_EQ(b_->openCount, 0);
    // Exactly one element: B was open once, and it was closed while A was marked as closing.
    EXPECT_EQ(closingSeen, std::vector<bool>{true});
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(LoopTest, ALoopInUseOutsideStaysOpenUntilThatUserCloses) {
    auto outside = std::make_unique<LUFile>(*b_, "LOOPB");
    {
        LUFile a(*a_, "LOOPA");
        walkLoop(a);
        // One is the outside file and the other the copy opened through A's entry. The outside
        // file is the external reference that the next check finds.
        EXPECT_EQ(b_->openCount, 2);
        EXPECT_TRUE(a_->loopExternalRefs());
    }
    // The loop's files stay: the outside file of B still reaches them.
    EXPECT_EQ(a_->openCount, 1);
    EXPECT_EQ(b_->openCount, 2);
    EXPECT_EQ(outside->rec()->fldPtr("A_Ref")->validate("A1"), FV_VALID);
    // With the outside file gone, nothing but the loop refers to the loop, so both remaining files
    // close and both definitions drop their entries.
    outside.reset();
    EXPECT_EQ(a_->openCount, 0);
    EXPECT_EQ(b_->openCount, 0);
    EXPECT_EQ(a_->entryCount(), 0);
    EXPECT_EQ(b_->entryCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}
