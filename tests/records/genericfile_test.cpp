// Generic files: the definition read from the file's resource or from the
// engine's stored layout, shared per file name, and the user file's signature.
#include "records/genericfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "records/ctengine.h"
#include "records/dateflds.h"
#include "records/deftable.h"
#include "records/timespan.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/engine_folder.h"
#include "ui/headless.h"

namespace {

// The definition written in code that the tests create their files from: one text field with an
// index on it, and a memo. A definition read back from such a file is measured against it.
class TableDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        // The memo row gives no length, unlike the text row.
        const FldRow fields[] = {{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 12},
                                 {.name = "Notes", .desc = "Notes", .type = MEMOTEXT}};
        const IdxRow idx[] = {{.name = "Code", .segs = {{"Code"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
};

// A file opened on a definition from code, with a record of its own. The definition is held by
// pointer and must outlive the file object.
class CodedFile : public CtFileObj {
public:
    CodedFile(FileDefObj& def, const std::string& name) {
        // The definition is set before openFile, and the record is built from it once the open has
        // returned.
        def_ = &def;
        openFile(name, 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    // own_ is destroyed before the base class destructor runs, so the base's pointer to that
    // record is cleared first and cannot be left dangling.
    ~CodedFile() override { rec_ = nullptr; }

private:
    std::unique_ptr<CtRecObj> own_;
};

// A file opened by name alone. Without a definition the base class has to find one; with one, it
// decides between that and the definition it already holds for the name.
class GenericRecFile : public GenericCtFileObj {
public:
    GenericRecFile(const std::string& name, const FileDefObj* def = nullptr)
        : GenericCtFileObj(name, def, 0) {
        // The record is laid out by the file's definition, so it is made only after a successful
        // open. A test has to check isOpen before it uses rec().
        if (isOpen()) {
            ownRec_ = std::make_unique<CtRecObj>(*fileDef());
            rec_ = ownRec_.get();
        }
    }
};

using GenericTest = testsupport::EngineFolderTest;

}  // namespace

TEST_F(GenericTest, TheDefinitionComesFromTheFilesResourceAndIsShared) {
    TableDef def;
    {
        // The inner block closes this file again, so the generic objects below open it anew by
        // name.
        CodedFile f(def, "KQCLIENT");
        f.rec()->fldPtr("Code")->cvtFromStr("ACME");
        f.rec()->fldPtr("Notes")->cvtFromStr("long-standing client");
        ASSERT_TRUE(f.addRecordPF());
    }
    GenericRecFile a("KQCLIENT");
    ASSERT_TRUE(a.isOpen());
    GenericRecFile b("KQCLIENT");
    // The pointers are compared, not the contents: two open objects on one file must use the very
    // same definition.
    EXPECT_EQ(a.fileDef(), b.fileDef());
    EXPECT_EQ(a.fileDef()->physicalOrder(), (std::vector<std::string>{"Code", "Notes"}));
    // An equal record length shows that the definition read from the file lays the record out as
    // the one in code does.
    EXPECT_EQ(a.fileDef()->recLen, def.recLen);
    ASSERT_TRUE(a.stepRecord(CT_FIRST));
    EXPECT_STREQ(a.rec()->fldPtr("Code")->cvtToStr(), "ACME");
    EXPECT_STREQ(a.rec()->fldPtr("Notes")->cvtToStr(), "long-standing client");
    // The first four key bytes are searched in the first index, which is numbered 0.
    ASSERT_TRUE(a.searchRecord("ACME", 4, 0));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GenericTest, AFileWithoutResourceIsReadFromTheEnginesLayout) {
    engine::FileDesc spec;
    // The ten leading fields take 2+4+4+9+4+4+9+4+4+4 = 48 bytes. Name follows with 10 bytes at
    // offset 48 and Amount with 4 at offset 58.
    spec.recordLength = 48 + 10 + 4;
    spec.fields = {{"_DELETE_FLAG", engine::kFieldUInt16, 2},  {"_SEQUENCE_NO", engine::kFieldUInt32, 4},
                   {"_HVI_INTERNAL", engine::kFieldUInt32, 4}, {"_CREATION_USER", engine::kFieldString, 9},
                   {"_CREATION_DATE", engine::kFieldDate, 4},  {"_CREATION_TIME", engine::kFieldTime, 4},
                   {"_UPDATE_USER", engine::kFieldString, 9},  {"_UPDATE_DATE", engine::kFieldDate, 4},
                   {"_UPDATE_TIME", engine::kFieldTime, 4},    {"_HVI_FLAGS", engine::kFieldInt32, 4},
                   {"Name", engine::kFieldString, 10},         {"Amount", engine::kFieldInt32, 4}};
    engine::IndexDesc entry, amount;
    // Four bytes from offset 2 are the _SEQUENCE_NO field. The second index puts the same bytes
    // behind Amount.
    entry.segments = {{2, 4, engine::kSegBytes}};
    amount.duplicates = true;
    amount.segments = {{58, 4, engine::kSegBytes}, {2, 4, engine::kSegBytes}};
    spec.indexes = {entry, amount};
    ASSERT_EQ(ctSession()->create(engine::Paths::forBase(native("OLDFILE")), spec), engine::kOk);

    GenericRecFile f("OLDFILE");
    ASSERT_TRUE(f.isOpen());
    const FileDefObj& def = *f.fileDef();
    EXPECT_TRUE(def.extHdrSw);
    // The header fields are recognised by the layout and kept out of the ordinary fields, so field
    // number 1 is Name.
    EXPECT_EQ(def.physicalOrder(), (std::vector<std::string>{"Name", "Amount"}));
    EXPECT_EQ(def.getFldPhy(1)->type, ALPHATEXT);
    EXPECT_EQ(def.getFldPhy(2)->type, LONGVAL);
    EXPECT_EQ(def.getFldPhy(1)->offset, 48);
    ASSERT_NE(def.headerFld(0), nullptr);
    // Offset 40 is where _UPDATE_TIME starts: 2+4+4+9+4+4+9+4.
    EXPECT_EQ(def.headerFld(3)->offset, 40);
    // Two indexes were created but one is listed: the index on the sequence number alone is not
    // counted among the file's own.
    ASSERT_EQ(def.indexCount(), 1);
    EXPECT_TRUE(def.indexes()[0].duplicateSw());
    EXPECT_EQ(def.getFldPhy(2)->offset, 58);
    ASSERT_EQ(def.indexes()[0].segs.size(), 2u);
    EXPECT_EQ(def.indexes()[0].segs[0].fldName, "Amount");
    // The bytes of the sequence number are named as the entry order segment, though the engine's
    // layout gives just an offset and a length.
    EXPECT_EQ(def.indexes()[0].segs[1].fldName, ENTRY_ORDER_SEG);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GenericTest, TheUserFileCarriesItsVersionSignature) {
    TableDef def;
    { CodedFile f(def, "HVUSER"); }
    { CodedFile f(def, "KQCLIENT"); }
    GenericRecFile other("KQCLIENT");
    EXPECT_EQ(other.getUserFileVers(), "");
    GenericRecFile user("HVUSER");
    EXPECT_EQ(user.getUserFileVers(), "");  // no signature yet
    // Writes the signature that the next call then reads back.
    user.setSignatureCheck();
    EXPECT_EQ(user.getUserFileVers(), "HVIV16");
    // Without the validity marker the signature does not count.
    size_t len = 0;
    // Reading the resource record fills the buffer that getResBuffer hands out. The four bytes are
    // cleared in place there, and updateResRec writes the same buffer back.
    ASSERT_TRUE(user.readResRec(USER_SIG_RES_TYPE, 1));
    uint8_t* data = user.getResBuffer(&len);
    std::memset(data + 12, 0, 4);
    ASSERT_TRUE(user.updateResRec(USER_SIG_RES_TYPE, 1));
    EXPECT_EQ(user.getUserFileVers(), "");
    // Asking for a signature on a file other than the user file gives one report, the only one in
    // this test.
    other.setSignatureCheck();
    EXPECT_EQ(handler_.reports.size(), 1u);
}

TEST_F(GenericTest, ANewDefinitionReplacesTheCachedOneOnlyWhenItDiffers) {
    TableDef def;
    {
        CodedFile f(def, "KQCASE");
        f.rec()->fldPtr("Code")->cvtFromStr("C1");
        ASSERT_TRUE(f.addRecordPF());
    }
    TableDef same;
    same.setHugeFileSw(true);  // as the definition that made the file
    same.staticFileInit();
    // Held by pointer so that the test can close it at a chosen moment, before the reports are
    // checked.
    auto a = std::make_unique<GenericRecFile>("KQCASE");
    const FileDefObj* cached = a->fileDef();
    // The definition handed in is only compared here; the object still works with the cached one.
    GenericRecFile b("KQCASE", &same);
    EXPECT_EQ(b.fileDef(), cached);  // compares as unchanged: kept

    // A definition with another field: replaces the cached one, while the
    // objects opened on the old one keep working on it.
    class WiderDef : public FileDefObj {
    public:
        void addFieldsIndexes() override {
            const FldRow fields[] = {{.name = "Code", .desc = "Code", .type = ALPHATEXT, .length = 12},
                                     {.name = "Notes", .desc = "Notes", .type = MEMOTEXT},
                                     {.name = "Extra", .desc = "Extra", .type = ALPHATEXT, .length = 4}};
            const IdxRow idx[] = {{.name = "Code", .segs = {{"Code"}}}};
            addFieldTable(*this, fields);
            addIndexTable(*this, idx);
        }
    } wider;
    wider.setHugeFileSw(true);
    wider.staticFileInit();
    {
        GenericRecFile c("KQCASE", &wider);
        EXPECT_NE(c.fileDef(), cached);
        EXPECT_EQ(c.fileDef()->fieldCount(), 3);
        // The map now gives out the new definition for this name, while a and b still hold the old
        // one.
        EXPECT_EQ(genericFileDefMap().find("KQCASE"), c.fileDef());
    }
    // Reading through the first object must still use two fields, although a three-field
    // definition has taken the cached place and its file object is closed again.
    ASSERT_TRUE(a->stepRecord(CT_FIRST));
    EXPECT_STREQ(a->rec()->fldPtr("Code")->cvtToStr(), "C1");
    EXPECT_EQ(a->fileDef()->fieldCount(), 2);
    a.reset();
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GenericTest, TheLastCloseLetsTheNextOpenReadTheFileUnlessKept) {
    TableDef def;
    { CodedFile f(def, "KQFEE"); }
    GenericFileDefObj* cached = nullptr;
    {
        GenericRecFile f("KQFEE");
        cached = genericFileDefMap().find("KQFEE");
        ASSERT_NE(cached, nullptr);
        // One more than the single index that TableDef declares.
        EXPECT_EQ(cached->getIfil().numIndexes, 2);
    }
    // The definition object stays in the map after the last close, so this pointer is still good;
    // a count of zero marks it as due to be read again.
    EXPECT_EQ(cached->getIfil().numIndexes, 0);  // the next open reads the file again
    {
        GenericRecFile f("KQFEE");
        EXPECT_EQ(f.fileDef(), cached);
        EXPECT_EQ(cached->physicalOrder(), (std::vector<std::string>{"Code", "Notes"}));
        // Set while the file is open, so that the close at the end of this block already finds it.
        cached->keepSw = true;
    }
    EXPECT_EQ(cached->getIfil().numIndexes, 2);
    cached->keepSw = false;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST(TimeSpanListTest, APeriodWithoutAFirstDateCountsFromTheStartOfTheCalendar) {
    DateFld lastDate("01/02/2012");
    TimeFld lastTime("9:30:15");
    const int64_t end = dateTimeToCTimeTM(lastDate, lastTime, -1);
    // The expected text is worked out from this number of seconds, which makes sense only if the
    // conversion succeeded.
    ASSERT_GT(end, 0);
    char expected[64];
    // Hours run on past 24 and are not padded, minutes and seconds take two digits: 90061 seconds
    // would read 25:01:01. The start time 8:00 plays no part, as it has no date to belong to.
    std::snprintf(expected, sizeof expected, "%lld:%02d:%02d", (long long)(end / 3600), int(end / 60 % 60),
                  int(end % 60));
    EXPECT_STREQ(getDateTimeSpanTM("||8:00|01/02/2012|9:30:15"), expected);
}
