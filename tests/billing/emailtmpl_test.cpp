// The e-mail template file "w9etmplt", the billing lookup-file opener and the
// billing per-thread record.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "billing/emailtmpl.h"
#include "billing/wbfiledef.h"
#include "billing/wbglobals.h"
#include "billing_fixtures.h"
#include "records/deftable.h"
#include "records/genericfile.h"

namespace {

using namespace billingtest;

// Works in the folder that BillingFolderTest sets up. The tests write templates through add() and
// read them back through text(), so values go in and come out as text.
class EmailTemplTest : public BillingFolderTest {
protected:
    // A field whose cvtToStr() gives a null pointer reads as an empty string, because building a
    // std::string from null is undefined.
    static std::string text(CtRecObj& rec, const char* field) {
        const char* t = rec.fldPtr(field)->cvtToStr();
        return t ? t : "";
    }
    // Resets the record first, then converts the given values in list order and adds it. The
    // result is that of addRecordPF(), so false means the file refused the record, as it does for
    // a repeated id.
    static bool add(EmailTemplFileObj& f, const std::vector<std::pair<const char*, std::string>>& values) {
        f.rec()->initializeRecord();
        for (const auto& [field, value] : values) f.rec()->fldPtr(field)->cvtFromStr(value.c_str());
        return f.addRecordPF();
    }
};

TEST_F(EmailTemplTest, TheLayoutIsTheDocumentedOne) {
    const EmailTemplFileDefObj& def = emailTemplFileDef();
    struct Row {
        const char* name;
        int32_t type;
        int32_t length;
        int32_t offset;  // for a variable-part field its rank there
    };
    // The fixed fields lie end to end: TEMPLATE_ID starts at 10 and takes 21, so DESCRIPTION
    // starts at 31, FROM_NAME at 82 and SUBJECT at 133. SUBJECT's 200 bytes end at 333, the record
    // length checked below. The five variable-part fields carry ranks 1 to 5 instead, so a new one
    // shifts ranks and not offsets.
    const Row rows[] = {
        {"TEMPLATE_ID", EMAILTEMPLATE, 21, 10},
        {"DESCRIPTION", ALPHATEXT, 51, 31},
        {"FROM_NAME", ALPHATEXT, 51, 82},
        {"FROM_ADDRESS", EMAILADDR, 101, 1},
        {"REPLY_TO_ADDRESS", EMAILADDR, 101, 2},
        {"CC_ADDRESS", EMAILADDR, 1001, 3},
        {"BCC_ADDRESS", EMAILADDR, 1001, 4},
        {"SUBJECT", ALPHATEXT, 200, 133},
        {"BODY", MEMOTEXT, 45001, 5},
    };
    ASSERT_EQ(def.fieldCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const FldDefObj* fd = def.getFldDef(rows[i].name);
        ASSERT_NE(fd, nullptr) << rows[i].name;
        EXPECT_EQ(fd->type, rows[i].type) << rows[i].name;
        EXPECT_EQ(fd->length, rows[i].length) << rows[i].name;
        EXPECT_EQ(fd->offset, rows[i].offset) << rows[i].name;
        EXPECT_EQ(fd->phyNo, def.getFldPhyNo(rows[i].name));
    }
    EXPECT_EQ(def.recLen, 333);
    EXPECT_EQ(def.varFldCount, 5);
    EXPECT_FALSE(def.extHdrSw);
    EXPECT_EQ(def.fileDesc, "E-mail Template");
    ASSERT_EQ(def.indexCount(), 1);
    const IndexDefObj& index = def.indexes()[0];
    EXPECT_FALSE(index.duplicateSw());
    ASSERT_EQ(index.segs.size(), 1u);
    EXPECT_EQ(index.segs[0].fldName, "TEMPLATE_ID");
}

TEST_F(EmailTemplTest, TemplatesAreAddedFoundByTheirIdAndTheStoredDefinitionIsTheProgramsOwn) {
    // Both texts fit their fields (45001 and 1001) but are longer than the 333-byte fixed part, so
    // they must survive the trip through the variable part.
    const std::string body(30000, 'b');
    const std::string copies(900, 'c');
    {
        // The scope closes the file before the next block opens it. That is why fileExisted() is
        // false here and true there.
        EmailTemplFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        EXPECT_FALSE(file.fileExisted());
        EXPECT_TRUE(add(file, {{"TEMPLATE_ID", "STATEMENT"},
                               {"DESCRIPTION", "Monthly statement"},
                               {"FROM_ADDRESS", "billing@example.com"},
                               {"CC_ADDRESS", copies},
                               {"SUBJECT", "Your statement"},
                               {"BODY", body}}));
        // The ids go in as STATEMENT, REMINDER, INVOICE, the reverse of their sorted order, so the
        // walk over index 1 cannot pass by returning them as they were added.
        EXPECT_TRUE(add(file, {{"TEMPLATE_ID", "REMINDER"}, {"SUBJECT", "A reminder"}}));
        EXPECT_TRUE(add(file, {{"TEMPLATE_ID", "INVOICE"}, {"SUBJECT", "Your invoice"}}));
        // The id is the file's one unique key.
        EXPECT_FALSE(add(file, {{"TEMPLATE_ID", "REMINDER"}, {"SUBJECT", "again"}}));
    }
    {
        EmailTemplFileObj file(0);
        EXPECT_TRUE(file.fileExisted());
        // Index 1 gives the id order.
        ASSERT_EQ(file.setIndex(1), 1);
        std::vector<std::string> ids;
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            ids.push_back(text(*file.rec(), "TEMPLATE_ID"));
        EXPECT_EQ(ids, (std::vector<std::string>{"INVOICE", "REMINDER", "STATEMENT"}));

        // Trailing blanks do not count in a search, but the rest of the id must match in full: the
        // beginning "STATE" finds nothing, and neither does an empty id.
        ASSERT_TRUE(file.searchMain("STATEMENT  "));
        EXPECT_EQ(text(*file.rec(), "DESCRIPTION"), "Monthly statement");
        EXPECT_EQ(text(*file.rec(), "FROM_ADDRESS"), "billing@example.com");
        EXPECT_EQ(text(*file.rec(), "CC_ADDRESS"), copies);
        EXPECT_EQ(text(*file.rec(), "SUBJECT"), "Your statement");
        EXPECT_EQ(text(*file.rec(), "BODY"), body);
        EXPECT_FALSE(file.searchMain("STATE"));
        EXPECT_FALSE(file.searchMain(""));
    }
    // The definition stored in the file, read back without the program's.
    genericFileDefMap().clearAll();
    {
        GenericCtFileObj stored("w9etmplt", nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        ASSERT_NE(stored.fileDef(), nullptr);
        EXPECT_EQ(stored.fileDef()->compareToNew(emailTemplFileDef()), DEF_UNCHANGED);
        // A definition built anew must compare as unchanged too, so the match does not depend on
        // the shared object that the file was created with.
        EmailTemplFileDefObj fresh;
        fresh.staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(fresh), DEF_UNCHANGED);
    }
    // The refused duplicate REMINDER has to come back as a plain false, without a report to the
    // handler.
    EXPECT_TRUE(handler_.reports.empty());
}

// A billing definition whose records hold codes of several lookup types.
class CodeUserDef : public WBFileDefObj {
public:
    // The lookup fields differ in what should lie behind them: a template file for EMAILTEMPLATE,
    // no file for the other three. SYSLU also carries list number 3, which becomes part of its
    // registry key.
    void addFieldsIndexes() override {
        const FldRow rows[] = {
            {.name = "CODE", .desc = "Code", .type = ALPHATEXT, .length = 10},
            {.name = "TEMPLATE", .desc = "Template", .type = EMAILTEMPLATE},
            {.name = "CAL", .desc = "Calendar", .type = CALREF},
            {.name = "SYS", .desc = "System lookup", .type = SYSLU, .lookupNo = 3},
            {.name = "AOP", .desc = "Area", .type = AOPID},
        };
        const IdxRow idx[] = {{.name = "Code", .segs = {{"CODE"}}}};
        addFieldTable(*this, rows);
        addIndexTable(*this, idx);
    }
};

class CodeUserFile : public CtLookupFileObj {
public:
    // def_ must be set before openFile(), which is given just a name and a mode. The record is
    // built only once the file is open.
    explicit CodeUserFile(FileDefObj& def) {
        def_ = &def;
        openFile("W9CODEUSR", 0);
        if (isOpen()) {
            own_ = std::make_unique<CtLookupRecObj>(def, this);
            rec_ = own_.get();
        }
    }
    // rec_ points at what own_ holds, so it is cleared first and the base class destructor is not
    // left with a pointer to a freed record.
    ~CodeUserFile() override {
        rec_ = nullptr;
        own_.reset();
    }

private:
    std::unique_ptr<CtLookupRecObj> own_;
};

TEST_F(EmailTemplTest, TheBillingLookupOpenerOpensTheTemplateFileAndNothingForTypesWithoutAFile) {
    {
        EmailTemplFileObj file(0);
        // This one stored template is what the validate() checks at the end of the test look up.
        ASSERT_TRUE(add(file, {{"TEMPLATE_ID", "STATEMENT"}}));
    }
    CodeUserDef def;
    def.staticFileInit();
    // Asked directly: a template file for type 39, nothing for the others.
    for (const int32_t type : {int32_t(CALREF), int32_t(SYSLU), int32_t(AOPID), int32_t(-1), int32_t(42)}) {
        int32_t flags = 0;
        EXPECT_EQ(def.openLUFile(type, 0, &flags), nullptr) << type;
    }
    {
        int32_t flags = 0;
        // The caller owns what openLUFile() returns, hence the unique_ptr.
        std::unique_ptr<CtLookupFileObj> opened(def.openLUFile(EMAILTEMPLATE, 21, &flags));
        ASSERT_NE(dynamic_cast<EmailTemplFileObj*>(opened.get()), nullptr);
        EXPECT_TRUE(opened->isOpen());
        EXPECT_EQ(opened->fileDef(), &emailTemplFileDef());
    }
    {
        CodeUserFile user(def);
        ASSERT_TRUE(user.isOpen());
        CtRecObj& rec = *user.rec();
        // Through the fields, as the record layer asks: the registry keeps the
        // template file, and no file for the other types.
        FldLookupFile* templ = rec.fldPtr("TEMPLATE")->getFilePtr();
        ASSERT_NE(dynamic_cast<EmailTemplFileObj*>(templ), nullptr);
        EXPECT_EQ(rec.fldPtr("TEMPLATE")->getFilePtr(), templ);  // kept, not opened again
        EXPECT_EQ(rec.fldPtr("CAL")->getFilePtr(), nullptr);
        EXPECT_EQ(rec.fldPtr("SYS")->getFilePtr(), nullptr);
        EXPECT_EQ(rec.fldPtr("AOP")->getFilePtr(), nullptr);
        int32_t listNo = 0;
        ASSERT_NE(def.cellOf(CtLookupFileDefObj::makeKey(EMAILTEMPLATE, &listNo)), nullptr);
        for (const auto& [type, list] : std::vector<std::pair<int32_t, int32_t>>{{CALREF, 0}, {SYSLU, 3}}) {
            int32_t n = list;
            // makeKey() takes the list number by pointer, so it gets a local copy. A missing cell
            // and an empty one both count as no file open here, while AOPID below must have no
            // cell.
            CtLookupFileDefObj::Cell* cell = def.cellOf(CtLookupFileDefObj::makeKey(type, &n));
            EXPECT_TRUE(cell == nullptr || *cell == nullptr) << type;
        }
        listNo = 0;
        EXPECT_EQ(def.cellOf(CtLookupFileDefObj::makeKey(AOPID, &listNo)), nullptr);

        // A template id is checked against the templates on file.
        EXPECT_EQ(rec.fldPtr("TEMPLATE")->validate("STATEMENT"), FV_VALID);
        EXPECT_EQ(rec.fldPtr("TEMPLATE")->validate("NO SUCH"), FV_NOT_FOUND);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST(GlobalVarsThreadWB, EachThreadStartsWithNoRestrictionAndAnEmptyList) {
    GlobalVarsThreadWB* mine = getGlobalVarsThreadWB();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(getGlobalVarsThreadWB(), mine);
    // Changes the first and the last of the 20 slots in this thread's record. The record is reset
    // at the end because later tests run in the same thread.
    mine->gvTkprRestricted = 1;
    mine->gvAllowedTkpr[0] = 7;
    mine->gvAllowedTkpr[19] = 12;

    GlobalVarsThreadWB seen;
    // Starts at -1 so that the zero expected below must come from the other thread's record and
    // not from this variable's own start value.
    seen.gvTkprRestricted = -1;
    const GlobalVarsThreadWB* theirs = nullptr;
    // The record is copied inside the thread, so the checks after join() do not need it to outlive
    // its thread.
    std::thread other([&] {
        theirs = getGlobalVarsThreadWB();
        seen = *theirs;
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(seen.gvTkprRestricted, 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(seen.gvAllowedTkpr[i], 0) << i;
    // The other thread left this one's alone.
    EXPECT_EQ(mine->gvTkprRestricted, 1);
    EXPECT_EQ(mine->gvAllowedTkpr[19], 12);
    *mine = GlobalVarsThreadWB{};
}

}  // namespace
