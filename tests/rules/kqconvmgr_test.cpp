// The practice-management manager: its file table from the catalogue, the
// attachment stores and the import files; the cross-reference records of one
// converted record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kqconv_fixtures.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "records/textflds.h"
#include "support/v15_file.h"

namespace {

using kqtest::KQConvTest;

// Seventeen touched files yield ten rows. Those without a row are both KQArc0 files, KQArc3 with
// its index alone, the two conflict indexes and the two cross-reference files, so the input covers
// each reason for leaving a file out.
TEST_F(KQConvTest, ListingTakesTheRowsFromTheCatalogueAndTouchesNoFile) {
    startCatalogue();
    for (const char* f :
         {"KQSYSTEM/KQRELATE.dat", "KQSYSTEM/KQCLIENT.dat", "KQSYSTEM/KQJRNL.dat", "KQSYSTEM/KQAUDIT.dat",
          "KQSYSTEM/KQCOURT.dat", "LITIG/LITCASE.dat", "KQArc0.dat", "KQArc0.idx", "KQArc1.dat", "KQArc3.idx",
          "KQArc200.dat", "KQSYSTEM/COIMAIN.IDX", "KQSYSTEM/COIPHONW.IDX", "hvemxref.dat",
          "KQSYSTEM/KQXREF.dat", "KQSYSTEM/KQIMPDFN.dat", "KQSYSTEM/KQIMPTFM.dat"})
        touch(f);
    // Taken after the touches and before the manager exists, so the comparison at the end catches
    // a file that buildFileTable creates or removes.
    const auto before = files();
    // The manager gets a pointer to this list and takes names out of it while it builds the table.
    // The entries mix files it drops, one it converts and one, w9client, that it has no concern
    // with.
    std::vector<std::string> left = {
        "kqsystem\\kqrelate", "hvemxref",          "kqarc0",           "kqsystem\\coimain",
        "kqsystem\\coiphonw", "kqsystem\\coiphon", "kqsystem\\kqxref", "w9client"};
    KQConvManager manager(&left, nullptr);
    manager.buildFileTable();

    // (name, area, file, definition title); a catalogued file without data has no row.
    std::vector<std::tuple<std::string, int, int, std::string>> rows;
    // A row may carry no definition, and an empty title stands in for it here, so that such a row
    // shows up as a mismatch instead of a null dereference.
    for (const ConvTableRec& row : manager.fileTable)
        rows.emplace_back(row.name, row.aopNo, row.fileNo, row.newDef ? row.newDef->fileDesc : "");
    // The number asked for is the file number expected in the matching row: 6 for contacts, 0 for
    // clients, 16 for audit. Reading the title from the shipped definition keeps the test
    // independent of its wording.
    const std::string contactTitle = KQFileListObj::getShippedFileDef(6, true)->fileDesc;
    const std::string clientTitle = KQFileListObj::getShippedFileDef(0, true)->fileDesc;
    const std::string auditTitle = KQFileListObj::getShippedFileDef(16, true)->fileDesc;
    // The order counts, because whole vectors are compared: the contact file leads although its
    // number is 6, the rest of area 0 follows by rising file number, then area 1, the stores and
    // the import files. Rows from outside the catalogue carry -1 for both area and file.
    const std::vector<std::tuple<std::string, int, int, std::string>> expected = {
        {"kqsystem\\kqrelate", 0, 6, contactTitle},
        {"kqsystem\\kqclient", 0, 0, clientTitle},
        {"kqsystem\\kqjrnl", 0, 1, KQFileListObj::getShippedFileDef(1, true)->fileDesc},
        {"kqsystem\\kqaudit", 0, 16, auditTitle},
        // The courts moved from 18 to 21 when the catalogue gained three files.
        {"kqsystem\\kqcourt", 0, 21, "System Lookup"},
        // A file of the firm's own area.
        {"litig\\litcase", 1, 0, "Client Related"},
        {"kqarc1", -1, -1, "Email Attachments"},
        {"kqarc200", -1, -1, "Email Attachments"},
        {"kqsystem\\kqimpdfn", -1, -1, "Import Definition"},
        {"kqsystem\\kqimptfm", -1, -1, "Import Field Map"},
    };
    EXPECT_EQ(rows, expected);
    // Index 4 is the kqcourt row. The definition has to be of the system lookup class and carry
    // the new number 21 itself, not just sit in a row that says 21.
    auto* court = dynamic_cast<KQSysLUFileDefObj*>(manager.fileTable[4].newDef.get());
    ASSERT_NE(court, nullptr);
    // Names are matched whole: coiphonw leaves the list while coiphon stays, which a prefix match
    // would get wrong.
    EXPECT_EQ(court->fileNo, 21);
    // The conflict indexes, KQArc0, the cross-references are not converted;
    // the contact file is, in its turn.
    EXPECT_EQ(left, (std::vector<std::string>{"kqsystem\\kqrelate", "kqsystem\\coiphon", "w9client"}));
    EXPECT_EQ(files(), before);
    // The listing reports nothing.
    EXPECT_TRUE(features_.with(4001).empty());
}

// The count and the rows follow different rules. Stores 1, 9 and 255 have data and store 3 has
// only an index, so four are counted but three get rows. Number 256 lies past the last store and
// enters neither, and the gaps between numbers do not end the search.
TEST_F(KQConvTest, TheStoresAreCountedByDataOrIndexFileAcrossGaps) {
    startCatalogue();
    StoreDataFileDefObj storeDef;
    storeDef.staticFileInit();
    for (const char* name : {"KQArc1", "KQArc9", "KQArc255"}) {
        testsupport::V15File store{name, &storeDef, {{{"SystemID", "2"}, {"AOP_Name", "KQSYSTEM"}}}};
        store.write();
    }
    touch("KQArc3.idx");  // counted, but no row without its data
    touch("KQArc256.dat");
    // With a log passed in, the build reports its store count under feature 4001; the listing test
    // passes null and expects no such entry.
    KQConvManager manager(nullptr, &log());
    manager.buildFileTable();
    std::vector<std::string> names;
    for (const ConvTableRec& row : manager.fileTable) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"kqarc1", "kqarc9", "kqarc255"}));
    const auto counts = features_.with(4001);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].description, "MIGRAT KQArc File Count");
    EXPECT_EQ(counts[0].numbers[0], 4.0);
    EXPECT_EQ(counts[0].texts[0], "");
}

// The error comes out of buildFileTable itself, since nothing else is called on the manager. It is
// raised exactly once and does not cut the build short.
TEST_F(KQConvTest, FieldMapsWithoutDefinitionsAreAConsistencyErrorBeforeAnyFileConverts) {
    startCatalogue();
    touch("KQSYSTEM/KQIMPTFM.dat");
    KQConvManager manager(nullptr, nullptr);
    manager.buildFileTable();
    ASSERT_EQ(handler_.codes(), std::vector<int>{HV_CONSISTENCY_CHK});
    // The table is finished all the same.
    ASSERT_EQ(manager.fileTable.size(), 1u);
    EXPECT_EQ(manager.fileTable[0].name, "kqsystem\\kqimptfm");
}

// updateXref over one client record against a contact file holding two contacts.
class KQXrefTest : public KQConvTest {
protected:
    // The contacts file object is local, so it is gone before a test opens the same file through
    // its manager. The base set-up and the catalogue have to come first.
    void SetUp() override {
        KQConvTest::SetUp();
        startCatalogue();
        KQRelPtyFileObj contacts(KQ_OPEN_NO_SIDE_FILES);
        ASSERT_TRUE(contacts.isOpen());
        for (const char* key : {"Acme Corp", "Smith/John"}) {
            contacts.rec()->initializeRecord();
            contacts.rec()->fldRef("RP_Key").cvtFromStr(key);
            // The sequence number is read right after each add, while the new record is still the
            // current one.
            ASSERT_TRUE(contacts.addRecordPF());
            seqNos[key] = contacts.getCurrSeqNo();
        }
        clientDef = KQFileListObj::getShippedFileDef(0, true);
        clientDef->staticFileInit();
    }
    // The manager with the new cross-reference file open and, when asked, the contacts.
    std::unique_ptr<KQConvManager> manager(bool contactsOpen) {
        // The cross-reference file is opened in both modes, so a test without contacts shows that
        // the closed contact file alone holds back the writing.
        auto m = std::make_unique<KQConvManager>(nullptr, &log());
        m->context().xrefFile = std::make_unique<KQRPXrefFileObj>(0);
        if (contactsOpen) m->context().relPtyFile = std::make_unique<KQRelPtyFileObj>(KQ_OPEN_NO_SIDE_FILES);
        return m;
    }
    // Contact key to the sequence number it was stored under; the expected cross-reference lines
    // are filled in from it.
    std::map<std::string, uint32_t> seqNos;
    // Records are built on this definition by reference, so it lives in the fixture and outlasts
    // them.
    std::unique_ptr<FileDefObj> clientDef;
};

TEST_F(KQXrefTest, EachClientFieldGetsItsRecordAndContactFieldsBecomeLookupsOrFreeText) {
    // One client record and what updateXref should make of it. Changed is the expected return
    // value, and the two After flags are the lookup states of Name and Contact once the call is
    // done.
    struct Case {
        const char* what;
        bool secured;
        const char* name;
        const char* contact;
        bool nameLookup;  // as stored before
        bool changed;
        bool nameLookupAfter, contactLookupAfter;
        std::vector<std::string> xref;  // with @ for the contact's sequence number
    };
    const std::string n = std::to_string(clientDef->getFldPhyNo("Name"));
    const std::string c = std::to_string(clientDef->getFldPhyNo("Contact"));
    const std::string id = std::to_string(clientDef->getFldPhyNo("Client_ID"));
    // An expected line reads contact sequence number, client id, area, file, field number, record
    // sequence number. The client id field has no contact and so starts with 0. An unknown contact
    // such as Nobody stays a lookup but gets no line. In the line break case both lookup flags
    // stay as they were, yet the record still counts as changed.
    const std::vector<Case> cases = {
        {"a known name, an unknown contact",
         false,
         "Acme Corp",
         "Nobody",
         true,
         false,
         true,
         true,
         {"0|1001|KQSYSTEM|KQCLIENT|" + id + "|77", "@Acme Corp|1001|KQSYSTEM|KQCLIENT|" + n + "|77"}},
        {"free text that names a contact",
         false,
         "Smith/John",
         "",
         false,
         true,
         true,
         true,
         {"0|1001|KQSYSTEM|KQCLIENT|" + id + "|77", "@Smith/John|1001|KQSYSTEM|KQCLIENT|" + n + "|77"}},
        {"a secured client's name is withheld",
         true,
         "Acme Corp",
         "Smith/John",
         true,
         true,
         false,
         false,
         {"0|1001|KQSYSTEM|KQCLIENT|" + id + "|77"}},
        {"a line break in a key",
         false,
         "Acme\r\nCorp",
         "",
         true,
         true,
         true,
         true,
         {"0|1001|KQSYSTEM|KQCLIENT|" + id + "|77"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case starts with no cross-reference file and an emptied definition map; otherwise
        // records of the case before would be counted again.
        std::filesystem::remove(native("KQSYSTEM/KQXREF.dat"));
        std::filesystem::remove(native("KQSYSTEM/KQXREF.idx"));
        genericFileDefMap().clearAll();
        CtRecObj rec(*clientDef);
        rec.initializeRecord();
        rec.setSequenceNo(77);
        rec.fldRef("Client_ID").cvtFromStr("1001");
        rec.fldRef("Secure_Client").cvtFromStr(k.secured ? "Y" : "N");
        rec.fldRef("Name").cvtFromStr(k.name);
        rec.fldRef("Contact").cvtFromStr(k.contact);
        auto* name = dynamic_cast<RelPtyFld*>(rec.fldPtr("Name"));
        auto* contact = dynamic_cast<RelPtyFld*>(rec.fldPtr("Contact"));
        ASSERT_TRUE(name && contact);
        // Called with an argument isLookup sets the flag, without one it reads it. Contact starts
        // as a lookup in every case, so only the secured client shows it being cleared.
        name->isLookup(k.nameLookup);
        contact->isLookup(true);
        {
            // The manager is destroyed at the end of this block, before the cross-reference file
            // is read back below.
            auto m = manager(true);
            EXPECT_EQ(m->updateXref(&rec, 0, 0), k.changed);
        }
        EXPECT_EQ(name->isLookup(), k.nameLookupAfter);
        EXPECT_EQ(contact->isLookup(), k.contactLookupAfter);
        // A multiset ignores the order of writing but still catches a record written twice.
        std::multiset<std::string> expected;
        for (std::string line : k.xref) {
            // For "@Acme Corp|1001|..." the bar is at 10, so the nine characters after the @ are
            // the key. If that contact has number 1, the line becomes "1|1001|...". The key must
            // be one stored in SetUp, as the map would give 0 for another.
            if (line[0] == '@') {
                const size_t bar = line.find('|');
                line = std::to_string(seqNos[line.substr(1, bar - 1)]) + line.substr(bar);
            }
            expected.insert(line);
        }
        EXPECT_EQ(kqtest::xrefRecords(), expected);
    }
}

// Not even the client id record, which needs no contact, is written. The key with the line break,
// which counts as a change when the contacts are open, is left as it was and the call returns
// false.
TEST_F(KQXrefTest, NothingIsWrittenWhileTheContactFileIsClosed) {
    CtRecObj rec(*clientDef);
    rec.initializeRecord();
    rec.setSequenceNo(5);
    rec.fldRef("Client_ID").cvtFromStr("1001");
    rec.fldRef("Name").cvtFromStr("Acme\r\nCorp");
    {
        auto m = manager(false);
        EXPECT_FALSE(m->updateXref(&rec, 0, 0));
    }
    EXPECT_TRUE(kqtest::xrefRecords().empty());
    EXPECT_EQ(std::string(rec.fldRef("Name").cvtToStr()), "Acme\r\nCorp");
}

}  // namespace
