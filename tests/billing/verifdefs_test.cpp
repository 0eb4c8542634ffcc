// The verification-list definitions: their layouts and display names, one
// user's list read back in written order, and the stored definitions equal to
// the program's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "billing/verifdefs.h"
#include "billing_fixtures.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/genericfile.h"

namespace {

using namespace billingtest;

// One expected field. Length comes before offset here, the reverse of the order in the trust-link
// table.
struct FieldRow {
    const char* name;
    int32_t type;
    int32_t length;
    int32_t offset;
};

// One list file: its name, the program's shared definition, and what that definition must contain.
// These lists have no variable fields, so fixedPart is the whole record length.
struct DefCase {
    const char* file;
    FileDefObj* def;
    const char* display;
    int32_t fixedPart;
    std::vector<FieldRow> fields;
};

// Shared by the undo and the update list. Each offset is the previous offset plus the previous
// length, for example 32 + 51 = 83, and the last field ends at 191 + 1 = 192, the fixed part.
const std::vector<FieldRow> kUpdStmt = {
    {"USER_ID", USERID, 9, 10},
    {"CLIENT_ID", CLIENTID, 13, 19},
    {"CLIENT_NAME", ALPHATEXT, 51, 32},
    {"WORK_DESCRIPTION", ALPHATEXT, 51, 83},
    {"STATEMENT_DATE", DATEVAL, 4, 134},
    {"STATEMENT_NUMBER", LONGVAL, 4, 138},
    {"PREVIOUS_BALANCE", MONEYVAL, 8, 142},
    {"FEES", MONEYVAL, 8, 150},
    {"EXPENSES", MONEYVAL, 8, 158},
    {"ADVANCES", MONEYVAL, 8, 166},
    {"FINANCE_CHARGE", MONEYVAL, 8, 174},
    {"PAYMENTS", MONEYVAL, 8, 182},
    {"CRT_DIS_RESET", BOOLVAL, 1, 190},
    {"REL_BILL_CLEAR", BOOLVAL, 1, 191},
};

// Shared by the write-off list and its reversal. It matches the layout above up to offset 138,
// then goes its own way and ends at 199 + 2 = 201.
const std::vector<FieldRow> kWrtOff = {
    {"USER_ID", USERID, 9, 10},
    {"CLIENT_ID", CLIENTID, 13, 19},
    {"CLIENT_NAME", ALPHATEXT, 51, 32},
    {"WORK_DESCRIPTION", ALPHATEXT, 51, 83},
    {"DATE", DATEVAL, 4, 134},
    {"FEES_WRITEOFF", MONEYVAL, 8, 138},
    {"EXPS_WRITEOFF", MONEYVAL, 8, 146},
    {"ADVS_WRITEOFF", MONEYVAL, 8, 154},
    {"FINCHG_WRITEOFF", MONEYVAL, 8, 162},
    {"FEE_TAX_WRITEOFF", MONEYVAL, 8, 170},
    {"EXP_TAX_WRITEOFF", MONEYVAL, 8, 178},
    {"ADV_TAX_WRITEOFF", MONEYVAL, 8, 186},
    {"ENTIRE_BALANCE", BOOLVAL, 1, 194},
    {"APPLYTO_STMT_NUM", LONGVAL, 4, 195},
    {"APPLYTO_TKPR_NUM", TKPR, 2, 199},
};

// The text fields are one byte longer than the 132 or 160 characters they hold. The records end at
// 19 + 133 = 152 and 19 + 161 = 180.
const std::vector<FieldRow> kLine132 = {{"USER_ID", USERID, 9, 10}, {"TEXT", ALPHATEXT, 133, 19}};
const std::vector<FieldRow> kLine160 = {{"USER_ID", USERID, 9, 10}, {"TEXT", ALPHATEXT, 161, 19}};

// The table is built on each call, so the definitions are first asked for inside a running test
// and not while the globals are being initialised.
std::vector<DefCase> allCases() {
    return {
        {"w9vverif", &undoUpdStmtVerFileDef(), "Undo Updated Statements Verification", 192, kUpdStmt},
        {"w9uverif", &updStmtVerFileDef(), "Update Statements Verification", 192, kUpdStmt},
        {"w9rverif", &revWrtOffVerFileDef(), "Reverse Write Off Verification", 201, kWrtOff},
        {"w9overif", &wrtOffVerFileDef(), "Write Off Verification", 201, kWrtOff},
        {"w9wverif", &wrtUpDnVerFileDef(), "Write-Up/Down Verification", 152, kLine132},
        {"w9averif", &flatFeeVerFileDef(), "Flat Fee Verification", 152, kLine132},
        {"w9sverif", &splitFeeVerFileDef(), "Split Fee Verification", 180, kLine160},
        {"w9tverif", &transfVerFileDef(), "Transfer Transactions Verification", 152, kLine132},
    };
}

// A list file through the plain record layer over a program definition.
class ListFile : public CtFileObj {
public:
    // These layouts have no variable fields, so the file opens with no flags.
    ListFile(const char* name, FileDefObj& def) {
        def_ = &def;
        openFile(name, 0);
        // A failed open leaves the object without a record, so callers must check isOpen before
        // they use rec().
        if (isOpen()) {
            own_ = std::make_unique<CtRecObj>(def);
            rec_ = own_.get();
        }
    }
    // The base's borrowed pointer is cleared before the record it points to is freed.
    ~ListFile() override {
        rec_ = nullptr;
        own_.reset();
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

class VerifDefsTest : public BillingFolderTest {};

TEST_F(VerifDefsTest, EachListHasItsDocumentedLayoutDisplayNameAndUserOrderIndex) {
    for (const DefCase& c : allCases()) {
        SCOPED_TRACE(c.file);
        const FileDefObj& def = *c.def;
        EXPECT_EQ(def.fileDesc, c.display);
        EXPECT_EQ(def.recLen, c.fixedPart);
        EXPECT_EQ(def.varFldCount, 0);
        EXPECT_FALSE(def.extHdrSw);
        // Together with the lookup by name below, the equal count rules out an extra field that no
        // row mentions.
        ASSERT_EQ(def.fieldCount(), int32_t(c.fields.size()));
        for (const FieldRow& row : c.fields) {
            const FldDefObj* fd = def.getFldDef(row.name);
            // Stops the test here, since the checks below would go through a null pointer.
            ASSERT_NE(fd, nullptr) << row.name;
            EXPECT_EQ(fd->type, row.type) << row.name;
            EXPECT_EQ(fd->length, row.length) << row.name;
            EXPECT_EQ(fd->offset, row.offset) << row.name;
        }
        ASSERT_EQ(def.indexCount(), 1);
        const IndexDefObj& index = def.indexes()[0];
        // The index is unique, yet one user can have many entries, because the second segment
        // tells them apart.
        EXPECT_FALSE(index.duplicateSw());
        ASSERT_EQ(index.segs.size(), 2u);
        EXPECT_EQ(index.segs[0].fldName, "USER_ID");
        // "Entry Order" is not among the listed fields. It is the segment that keeps one user's
        // entries in the order they were written.
        EXPECT_EQ(index.segs[1].fldName, "Entry Order");
    }
}

TEST_F(VerifDefsTest, TheFlaggedDefinitionsDifferOnlyInTheirDisplayNames) {
    // The member one is the definition built with the flag true, zero the one built with it false.
    struct Pair {
        const FileDefObj* one;
        const FileDefObj* zero;
    };
    const Pair pairs[] = {{&undoUpdStmtVerFileDef(), &updStmtVerFileDef()},
                          {&revWrtOffVerFileDef(), &wrtOffVerFileDef()}};
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.zero->fileDesc);
        EXPECT_NE(p.one->fileDesc, p.zero->fileDesc);
        // The names differ, so the stored definition would be rewritten in
        // place, but neither index nor records: the layouts are the same.
        EXPECT_EQ(p.one->compareToNew(*p.zero), DEF_CHANGED);
        EXPECT_EQ(p.zero->compareToNew(*p.one), DEF_CHANGED);
        ASSERT_EQ(p.one->fieldCount(), p.zero->fieldCount());
        // Fields are compared by physical number, counted from 1, so their order has to agree as
        // well.
        for (int32_t n = 1; n <= p.one->fieldCount(); ++n) {
            const FldDefObj* a = p.one->getFldPhy(n);
            const FldDefObj* b = p.zero->getFldPhy(n);
            ASSERT_TRUE(a && b) << n;
            EXPECT_EQ(a->name, b->name);
            EXPECT_EQ(a->desc, b->desc);
            EXPECT_EQ(a->type, b->type);
            EXPECT_EQ(a->length, b->length);
            EXPECT_EQ(a->offset, b->offset);
        }
        ASSERT_EQ(p.one->indexCount(), p.zero->indexCount());
        EXPECT_EQ(p.one->indexes()[0].segs.size(), p.zero->indexes()[0].segs.size());
        EXPECT_EQ(p.one->recLen, p.zero->recLen);
    }
    // Given the other flag's name, a definition built with either flag is the
    // other one.
    struct Renamed {
        FileDefObj* made;
        const FileDefObj* other;
    };
    // These are fresh local objects because the loop overwrites their names; the shared
    // definitions must stay as they are for the other tests.
    UpdStmtVerFileDefObj undo(true), update(false);
    WrtOffVerFileDefObj reverse(true), writeOff(false);
    const Renamed renamed[] = {{&undo, &updStmtVerFileDef()},
                               {&update, &undoUpdStmtVerFileDef()},
                               {&reverse, &wrtOffVerFileDef()},
                               {&writeOff, &revWrtOffVerFileDef()}};
    for (const Renamed& r : renamed) {
        SCOPED_TRACE(r.made->fileDesc);
        // The definition has to be initialised before it can be compared.
        r.made->staticFileInit();
        EXPECT_EQ(r.made->compareToNew(*r.other), DEF_CHANGED);
        // The name is the single thing changed between the two comparisons, so going from
        // DEF_CHANGED to DEF_UNCHANGED shows that it was the only difference that counted.
        r.made->fileDesc = r.other->fileDesc;
        EXPECT_EQ(r.made->compareToNew(*r.other), DEF_UNCHANGED);
        EXPECT_EQ(r.other->compareToNew(*r.made), DEF_UNCHANGED);
    }
}

TEST_F(VerifDefsTest, AUsersListReadsBackInWrittenOrderAndTheStoredDefinitionIsUnchanged) {
    for (const DefCase& c : allCases()) {
        SCOPED_TRACE(c.file);
        // The two-field layouts carry their text in TEXT; the others have no such field, so
        // CLIENT_NAME stands in for it.
        const bool lines = c.fields.size() == 2;
        // Meaningful for the two-field layouts alone, where TEXT comes last: 133 - 1 = 132. In the
        // others the last field is a switch or a number, and the value goes unused.
        const int32_t textWidth = c.fields.back().length - 1;
        // Written out of user order, and one user's entries out of text order.
        const std::vector<std::pair<std::string, std::string>> written = {{"MARY", "zulu"},
                                                                          {"ANN", "second line"},
                                                                          {"MARY", "alpha"},
                                                                          {"ANN", "first line"},
                                                                          {"MARY", "mike"}};
        {
            // The inner block closes the file before it is opened again for reading.
            ListFile file(c.file, *c.def);
            ASSERT_TRUE(file.isOpen());
            for (const auto& [user, text] : written) {
                // Clears the buffer so that nothing from the previous entry is carried into this
                // one.
                file.rec()->initializeRecord();
                file.rec()->fldPtr("USER_ID")->cvtFromStr(user.c_str());
                if (lines) {
                    file.rec()->fldPtr("TEXT")->cvtFromStr(text.c_str());
                } else {
                    file.rec()->fldPtr("CLIENT_NAME")->cvtFromStr(text.c_str());
                }
                ASSERT_TRUE(file.addRecordPF()) << user << " " << text;
            }
            if (lines) {
                // A whole line fits, one character more does not.
                file.rec()->initializeRecord();
                // This record is filled but not added, so the list read back below still has five
                // entries.
                file.rec()->fldPtr("USER_ID")->cvtFromStr("LONG");
                const std::string whole(size_t(textWidth), 'x');
                file.rec()->fldPtr("TEXT")->cvtFromStr(whole.c_str());
                EXPECT_EQ(std::string(file.rec()->fldPtr("TEXT")->cvtToStr()), whole);
                // validate only judges the text: 133 characters are too many for the 132-character
                // list, 161 for the 160-character one.
                EXPECT_EQ(file.rec()->fldPtr("TEXT")->validate((whole + "x").c_str()), FV_TOO_LONG);
            }
        }
        {
            ListFile file(c.file, *c.def);
            ASSERT_TRUE(file.isOpen());
            // Proves that the entries come from the file written above and not from a newly
            // created one.
            EXPECT_TRUE(file.fileExisted());
            // setIndex answers with the number of the index it selected. Without the index the
            // walk would not be tied to user order.
            ASSERT_EQ(file.setIndex(1), 1);
            std::vector<std::string> order;
            for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
                order.push_back(std::string(file.rec()->fldPtr("USER_ID")->cvtToStr()) + "/" +
                                file.rec()->fldPtr(lines ? "TEXT" : "CLIENT_NAME")->cvtToStr());
            // Users come out in alphabetical order, but their entries do not: "second line" stays
            // ahead of "first line", and "zulu" ahead of "alpha", because that is how they were
            // added.
            EXPECT_EQ(order, (std::vector<std::string>{"ANN/second line", "ANN/first line", "MARY/zulu",
                                                       "MARY/alpha", "MARY/mike"}));
        }
        // Done for each list, so that the generic open takes the definition from the file and not
        // from the map.
        genericFileDefMap().clearAll();
        {
            GenericCtFileObj stored(c.file, nullptr, 0);
            ASSERT_TRUE(stored.isOpen());
            ASSERT_NE(stored.fileDef(), nullptr);
            EXPECT_EQ(stored.fileDef()->compareToNew(*c.def), DEF_UNCHANGED);
            EXPECT_EQ(stored.fileDef()->recLen, c.fixedPart);
        }
    }
    // Checked once after all the lists; the text that was too long must not have caused a report
    // either.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
