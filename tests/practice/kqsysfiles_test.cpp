// The small practice-management system files and the import files: each is
// created from its definition, filled through its file class, read back
// through every index, and keeps its definition as built; the sync file
// manager names and opens the mirrored files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "practice/kqfilemgr.h"
#include "practice/kqsysfiles.h"
#include "practice_fixtures.h"
#include "records/genericfile.h"

namespace practicetest {
namespace {

// One row of the table-driven tests: how to open a file with given flags and how to build its
// definition anew. The stored name lets the file be opened without its own class.
struct Family {
    const char* label;
    const char* storedName;  // the data file as the record layer names it
    std::function<std::unique_ptr<CtFileObj>(uint32_t)> open;
    // Gives a definition that has not been initialised; the caller runs staticFileInit before
    // comparing it.
    std::function<std::unique_ptr<FileDefObj>()> fresh;
};

// A value for each field of record i that differs from record to record.
void fill(CtRecObj& r, int i) {
    FileDefObj* def = r.getFileDef();
    // Field numbers start at 1 and run up to and including fieldCount.
    for (int32_t no = 1; no <= def->fieldCount(); ++no) {
        const FldDefObj* fd = def->getFldPhy(no);
        std::string value;
        // For i = 2 this gives client 102, number 3, "N" and "K2". Numbers use i + 1 so that
        // record 0 does not store a zero. A yes/no field has two values only, so records 0 and 2
        // share "N" there.
        switch (fd->type) {
            case CLIENTID:
                value = std::to_string(100 + i);
                break;
            case SHORTVAL:
            case LONGVAL:
                value = std::to_string(i + 1);
                break;
            case BOOLVAL:
                value = i % 2 ? "Y" : "N";
                break;
            // Dates and times are skipped and keep what initializeRecord left in them.
            case DATEVAL:
            case TIMEVAL:
                continue;
            default:
                value = "K" + std::to_string(i);
                break;
        }
        r.fldRef(fd->name).cvtFromStr(value.c_str());
    }
}

class KQSysFilesTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        // 21 is the file number COURTS gets as the first entry appended to area 0; the lookup file
        // object and its definition are built with the same number.
        catalog_->areas[0].files.push_back({"COURTS", "Courts", 9, std::make_unique<KQSysLUFileDefObj>(21)});
        CatArea trusts{"TRUSTS", {}};
        trusts.files.push_back({"DEEDS", "Deeds", 0, std::make_unique<KQCaseRelFileDefObj>()});
        // The client-related family opens area 2, file 0, so TRUSTS has to be third in the list
        // with DEEDS as its first file. The area owns its definitions through unique_ptr and can
        // only be moved in.
        catalog_->areas.push_back(std::move(trusts));
        // Writing an empty file makes the folder exist before a data file is created in it.
        testsupport::writeNative(native("TRUSTS/.keep"), "");
        testsupport::writeNative(native("kqsystem/.keep"), "");
    }

    std::vector<Family> families() {
        return {
            {"client-related", "TRUSTS\\DEEDS",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQCaseRelFileObj(2, 0, f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQCaseRelFileDefObj()); }},
            {"system lookup", "KQSYSTEM\\COURTS",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQSysLUFileObj(21, f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQSysLUFileDefObj(21)); }},
            {"KQXREF", "KQSYSTEM\\KQXREF",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRPXrefFileObj(f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQRPXrefFileDefObj()); }},
            {"KQRELLNK", "KQSYSTEM\\KQRELLNK",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRPLinkFileObj(f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQRPLinkFileDefObj()); }},
            {"KQAUDIT", "KQSYSTEM\\KQAUDIT",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQAuditFileObj(f)); },
             [] { return std::unique_ptr<FileDefObj>(new AuditFileDefObj()); }},
            {"KQIMPDFN", "kqsystem\\KQIMPDFN",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQImportDefinitionFileObj(f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQImportDefinitionFileDefObj()); }},
            {"KQIMPTFM", "kqsystem\\KQIMPTFM",
             [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQImportFmFileObj(f)); },
             [] { return std::unique_ptr<FileDefObj>(new KQImportFmFileDefObj()); }},
        };
    }
};

// Each family passes through three separate opens: filling, reading back by index, and a generic
// open by stored name. The object of one step is closed before the next begins, so what is checked
// comes from the file and not from the object that wrote it.
TEST_F(KQSysFilesTest, EachFamilyIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    for (const Family& family : families()) {
        SCOPED_TRACE(family.label);
        // The client-related files cross-reference their clients, so the
        // cross-reference file may hold entries already.
        std::set<uint32_t> added;
        {
            auto file = family.open(0);
            ASSERT_TRUE(file->isOpen());
            ASSERT_NE(file->rec(), nullptr);
            // Sequence numbers already present are collected first; otherwise the comparison with
            // a full read below would fail for a file that did not start empty.
            for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT))
                added.insert(file->getCurrSeqNo());
            for (int i = 0; i < 3; ++i) {
                file->rec()->initializeRecord();
                fill(*file->rec(), i);
                ASSERT_TRUE(file->addRecordPF());
                added.insert(file->getCurrSeqNo());
            }
        }
        {
            auto file = family.open(0);
            // Without this check a definition with no indexes would skip the loop and pass
            // untested.
            ASSERT_GT(file->fileDef()->indexCount(), 0);
            for (int k = 1; k <= file->fileDef()->indexCount(); ++k) {
                SCOPED_TRACE(k);
                file->setIndex(k);
                // Indexes give the records in different orders, so sets of sequence numbers are
                // compared and not lists.
                std::set<uint32_t> read;
                for (bool more = file->stepRecord(CT_FIRST); more; more = file->stepRecord(CT_NEXT))
                    read.insert(file->getCurrSeqNo());
                EXPECT_EQ(read, added);
            }
        }
        // Definitions held in the shared map are dropped before the open by name, so the one
        // compared below is not left over from earlier work.
        genericFileDefMap().clearAll();
        GenericCtFileObj stored(family.storedName, nullptr, 0);
        ASSERT_TRUE(stored.isOpen());
        auto fresh = family.fresh();
        // Must run before the comparison, as fresh() hands out a definition that is not yet laid
        // out.
        fresh->staticFileInit();
        EXPECT_EQ(stored.fileDef()->compareToNew(*fresh), DEF_UNCHANGED);
        // The description is checked on its own, beside the comparison of the definitions.
        EXPECT_EQ(stored.fileDef()->fileDesc, fresh->fileDesc);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSysFilesTest, ARawOpenGivesNoRecordObject) {
    for (const Family& family : families()) {
        SCOPED_TRACE(family.label);
        // The temporary object is destroyed at the end of this statement, so the file exists and
        // is closed again when the raw open follows.
        family.open(0);  // created
        // A raw open reads the file's definition and leaves it closed.
        auto file = family.open(KQ_OPEN_RAW);
        EXPECT_EQ(file->lastError(), 0);
        EXPECT_EQ(file->rec(), nullptr);
        // Only families derived from KQFileObj have cross-reference and audit files to check; for
        // the others the cast gives null and the block is skipped.
        if (auto* kq = dynamic_cast<KQFileObj*>(file.get())) {
            EXPECT_EQ(kq->xrefFile(), nullptr);
            EXPECT_EQ(kq->auditFile(), nullptr);
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSysFilesTest, SystemLookupSearchFindsTheIdAndKeepsTheIndex) {
    KQSysLUFileObj courts(21, 0);
    for (const char* id : {"SUPERIOR", "DISTRICT"}) {
        courts.rec()->initializeRecord();
        courts.rec()->fldRef("Lookup_ID").cvtFromStr(id);
        ASSERT_TRUE(courts.addRecordPF());
    }
    // Index 0 lies outside the numbered indexes, which start at 1. The search must work from there
    // and leave the caller's index at 0 afterwards.
    courts.setIndex(0);
    EXPECT_TRUE(courts.searchSysLU("DISTRICT"));
    EXPECT_EQ(text(*courts.rec(), "Lookup_ID"), "DISTRICT");
    EXPECT_EQ(courts.currentIndex(), 0);
    EXPECT_FALSE(courts.searchMain("APPEALS"));
    // The failed search for APPEALS leaves the record buffer alone, so the message still names
    // DISTRICT, the last record found.
    EXPECT_EQ(dynamic_cast<KQSysLURecObj&>(*courts.rec()).recInfoMsg(), "\r\nLookup ID: DISTRICT\r\n");
    EXPECT_TRUE(handler_.reports.empty());
}

// The definitions are compared by address: without a data root the files use definition 0, with
// one they use definition 1. The first pair is closed before the root changes.
TEST_F(KQSysFilesTest, ADataRootPrefixesThePathsAndPicksTheSecondDefinitions) {
    {
        KQRPXrefFileObj xref(0);
        KQRPLinkFileObj links(0);
        EXPECT_EQ(xref.fileDef(), &kqRPXrefFileDef(0));
        EXPECT_EQ(links.fileDef(), &kqRPLinkFileDef(0));
    }
    // The root is put in front of the path as it stands, so it carries its own backslash: "ROOT\\"
    // and "KQSYSTEM\\" give the folder created on the next line.
    catalog_->dataRoot = "ROOT\\";
    testsupport::writeNative(native("ROOT/KQSYSTEM/.keep"), "");
    KQRPXrefFileObj xref(0);
    KQRPLinkFileObj links(0);
    KQAuditFileObj history(0);
    ASSERT_TRUE(xref.isOpen() && links.isOpen() && history.isOpen());
    EXPECT_EQ(xref.fileDef(), &kqRPXrefFileDef(1));
    EXPECT_EQ(links.fileDef(), &kqRPLinkFileDef(1));
    const std::set<std::string> names = testsupport::namesIn(native("ROOT/KQSYSTEM"));
    for (const char* file : {"KQXREF.dat", "KQRELLNK.dat", "KQAUDIT.dat"}) {
        SCOPED_TRACE(file);
        // Names are compared without regard to case, so the test does not depend on the case in
        // which the files were created on disk.
        EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return ::strcasecmp(n.c_str(), file) == 0; }));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQSysFilesTest, TheFileManagerListsTheMirroredFilesAndOpensWithoutMirroring) {
    KQFileManager& manager = kqFileManager();
    std::vector<std::string> names;
    EXPECT_EQ(manager.getFileList(&names), 13);
    EXPECT_EQ(names, (std::vector<std::string>{"KQEMPL", "KQTCODE", "KQCAT", "KQTBCODE", "KQLOC", "KQMACRO",
                                               "KQRELATE", "KQCLIENT", "KQSECCAS", "KQFEE", "KQCOST",
                                               "KQJRNL", "KQBILLTO"}));
    EXPECT_EQ(manager.sysName, "DK");
    EXPECT_EQ(manager.sysId, 2);
    EXPECT_EQ(manager.syncSysId[0], 1);
    EXPECT_EQ(manager.syncSysId[1], 0);
    EXPECT_EQ(manager.syncAudName[0], "KQSYSTEM\\KQSYNCW9");
    EXPECT_EQ(manager.otherAudName[0], "W9SYNCKQ");
    ASSERT_NE(manager.getAuditFileDef(0), manager.getAuditFileDef(1));
    EXPECT_EQ(manager.getAuditFileDef(1)->fileDesc, "Record History");

    std::unique_ptr<SyncFileObj> clients = manager.openFile("kqclient", 0);
    ASSERT_NE(clients, nullptr);
    auto* kq = dynamic_cast<KQFileObj*>(clients.get());
    ASSERT_NE(kq, nullptr);
    EXPECT_TRUE(kq->isOpen());
    EXPECT_EQ(kq->fileNo(), KQ_FILE_CLIENT);
    // The file was opened with flags 0, so the manager itself adds the request not to mirror.
    EXPECT_TRUE(kq->noSyncSw());
    EXPECT_EQ(manager.openFile("NOSUCH", 0), nullptr);

    ScopedStandIn journal(
        KQ_FILE_JRNL, "Journal", {{.name = "Client_ID", .desc = "Client ID", .type = CLIENTID}},
        {{.name = "Client", .desc = "Client", .attribs = IDX_DUPLICATES, .segs = {{"Client_ID"}}}});
    catalog_->renewDef(KQ_FILE_JRNL);
    std::unique_ptr<SyncFileObj> notes = manager.openFile("KQTIMER", 0);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(dynamic_cast<KQFileObj&>(*notes).kqFileName(), "KQJRNL");
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
}  // namespace practicetest
