// The practice-management bill-to file: its 339-byte layout, the contact's
// lookup marker that follows the lookup switch, and the keys by which an
// entry meets its billing partner.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "practice/kqbillto.h"
#include "practice_fixtures.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "records/textflds.h"

namespace practicetest {
namespace {

// Fills the bill-to file with small sets of entries and checks three things: the record layout and
// stored definition, the contact's lookup marker, and the keys that pair an entry with its
// partner. Entries go in through the fixture's add and are mostly found again by a key of client
// and record number on index 1. The partner file is played by a second object over the same
// entries, so the pairing is tested without billing's own classes. Ids in expected strings pass
// through ClientIdFld first, so they take the field's own text form.
std::string idText(const char* id) {
    ClientIdFld f(id);
    return f.cvtToStr();
}

class KQBillToTest : public PracticeFolderTest {
protected:
    // The contact is written while its marker says the opposite of the switch, so a right marker
    // after the add can only come from the write itself.
    void add(KQBillToFileObj& file, const char* client, int entry, const char* contact, bool lookup,
             const char* desc = "") {
        CtRecObj& r = *file.rec();
        r.initializeRecord();
        r.fldRef("Client_ID").cvtFromStr(client);
        r.fldRef("Record_No").cvtFromStr(std::to_string(entry).c_str());
        auto& c = dynamic_cast<RelPtyFld&>(r.fldRef("Contact"));
        c.isLookup(!lookup);  // the opposite: the switch decides
        c.cvtFromStr(contact);
        r.fldRef("Contact_Lookup_Sw").cvtFromStr(lookup ? "Y" : "N");
        r.fldRef("Description").cvtFromStr(desc);
        ASSERT_TRUE(file.addRecordPF());
    }
};

TEST_F(KQBillToTest, TheFileIsCreatedFilledReadThroughEveryIndexAndKeepsItsDefinition) {
    std::set<uint32_t> added;
    {
        KQBillToFileObj file(0);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.fileDef()->recLen, 339);
        // An offset of 318 in a record of 339 bytes leaves 21 bytes from this field to the end.
        // Stored files depend on these numbers, so a field that is moved or resized should fail
        // here first.
        EXPECT_EQ(file.fileDef()->searchFldName("Alt_Country")->offset, 318);
        EXPECT_EQ(file.fileDef()->fieldCount(), 24);
        add(file, "100", 0, "", false);
        added.insert(file.getCurrSeqNo());
        add(file, "100", 1, "SMITH/JOHN", true);
        added.insert(file.getCurrSeqNo());
        add(file, "200", 1, "Acme Holdings", false);
        added.insert(file.getCurrSeqNo());
    }
    KQBillToFileObj file(0);
    // Each index must lead to the same three records. Sequence numbers are collected in a set, so
    // the order in which an index returns them does not matter, but a record it leaves out does.
    for (int k = 1; k <= 2; ++k) {
        file.setIndex(k);
        std::set<uint32_t> read;
        for (bool more = file.stepRecord(CT_FIRST); more; more = file.stepRecord(CT_NEXT))
            read.insert(file.getCurrSeqNo());
        EXPECT_EQ(read, added) << k;
    }
    // The remembered generic definitions are dropped first, so the definition compared below comes
    // from the stored file and is not one kept from before.
    genericFileDefMap().clearAll();
    GenericCtFileObj stored("KQSYSTEM\\KQBILLTO", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    KQBillToFileDefObj fresh;
    fresh.staticFileInit();
    EXPECT_EQ(stored.fileDef()->compareToNew(fresh), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQBillToTest, TheContactsLookupMarkerFollowsTheSwitchOnEveryWrite) {
    KQBillToFileObj file(0);
    add(file, "100", 1, "SMITH/JOHN", true);
    add(file, "100", 2, "Someone unlisted", false);
    struct Case {
        int entry;
        bool lookup;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        KQBillToFileObj again(0);
        again.setIndex(1);
        again.bko.reset();
        ClientIdFld id("100");
        id.appendBko(&again.bko);
        // This appends the entry number to the key, although it looks like a sum whose result is
        // dropped. The client goes in first and the number second, and the cast fixes the width of
        // the part as 16 bits.
        again.bko + int16_t(c.entry);
        ASSERT_TRUE(again.searchRecord(0));
        EXPECT_EQ(dynamic_cast<RelPtyFld&>(again.rec()->fldRef("Contact")).isLookup(), c.lookup) << c.entry;
    }
    // An update with the switch turned over turns the marker over.
    KQBillToFileObj again(0);
    // The first record is entry 1, which was stored with the switch at Y, so turning it to N is a
    // real change. Only the switch is touched, and the marker has to follow it.
    ASSERT_TRUE(again.stepRecord(CT_FIRST));
    ASSERT_TRUE(again.lockRecord(0));
    again.rec()->fldRef("Contact_Lookup_Sw").cvtFromStr("N");
    ASSERT_TRUE(again.updateRecord());
    again.unlockRecord();
    KQBillToFileObj reread(0);
    ASSERT_TRUE(reread.stepRecord(CT_FIRST));
    EXPECT_FALSE(dynamic_cast<RelPtyFld&>(reread.rec()->fldRef("Contact")).isLookup());
    // A mirror copy marks the destination as well.
    KQBillToFileObj copy(0);
    copy.rec()->initializeRecord();
    // The destination starts with the marker off, so finding it on afterwards shows that the copy
    // set it from the source's switch. The source record belongs to no file and only borrows the
    // definition.
    dynamic_cast<RelPtyFld&>(copy.rec()->fldRef("Contact")).isLookup(false);
    KQBillToRecObj source(nullptr, copy.fileDef());
    source.initializeRecord();
    source.fldRef("Contact_Lookup_Sw").cvtFromStr("Y");
    source.fldRef("Contact").cvtFromStr("SMITH/JOHN");
    copy.moveMirrorFlds(*copy.rec(), source);
    EXPECT_TRUE(dynamic_cast<RelPtyFld&>(copy.rec()->fldRef("Contact")).isLookup());
    EXPECT_EQ(text(*copy.rec(), "Contact"), "SMITH/JOHN");
}

TEST_F(KQBillToTest, AnEntryMeetsItsPartnerByClientAndItsOwnNumber) {
    const int32_t saved = gv->gvWBInstalled;
    // Billing is marked installed before the file is opened, so the false answer below holds even
    // when there is a billing to write to.
    gv->gvWBInstalled = 1;
    KQBillToFileObj file(0);
    // Nothing written here goes to billing.
    EXPECT_FALSE(file.needToSync());
    gv->gvWBInstalled = saved;
    add(file, "100", 0, "", false, "own address");
    add(file, "100", 1, "SMITH/JOHN", true, "first");
    add(file, "100", 2, "BROWN/ANN", true, "second");
    // The partner file: here a second object over the same entries.
    file.mirFile[0] = std::make_unique<KQBillToFileObj>(KQ_OPEN_NO_SYNC);
    SyncFileObj& mirror = *file.mirFile[0];
    for (int entry : {1, 2}) {
        SCOPED_TRACE(entry);
        file.setIndex(1);
        file.bko.reset();
        ClientIdFld id("100");
        id.appendBko(&file.bko);
        file.bko + int16_t(entry);
        ASSERT_TRUE(file.searchRecord(0));
        ASSERT_EQ(file.searchMirrorFile(0, 0), 1);
        EXPECT_EQ(text(*mirror.rec(), "Description"), entry == 1 ? "first" : "second");
        EXPECT_EQ(file.mainKeyDesc(),
                  "Bill to for Client ID: " + idText("100") + ", Record No: " + std::to_string(entry));
        EXPECT_EQ(file.mirSrchKey(), idText("100"));
        std::string key;
        file.getSyncKey(&key);
        // The sync key joins client and entry number with a bar, so entries 1 and 2 of one client
        // have different keys, whereas mirSrchKey names the client alone.
        EXPECT_EQ(key, idText("100") + "|" + std::to_string(entry));
        EXPECT_TRUE(file.syncFilter());
    }
    // The file still stands on entry 2 of client 100, which has a partner. The key text takes the
    // place of the client, and as client 200 has no entries the search gives 0. It is cleared so
    // that later searches use the record again.
    file.mirrorKeyText = "200";
    EXPECT_EQ(file.searchMirrorFile(0, 0), 0);
    file.mirrorKeyText.clear();
    EXPECT_EQ(file.searchMirrorFile(1, 0), 0);  // no second mirror
    ASSERT_TRUE(file.stepRecord(CT_FIRST));
    EXPECT_EQ(text(*file.rec(), "Record_No"), "0");
    // Entry 0 is held back by the filter, while entries 1 and 2 passed it above.
    EXPECT_FALSE(file.syncFilter());
    // Keys compare as text and not as numbers: after the common "1.00|" the character 2 is greater
    // than 1, so entry 2 sorts after entry 10.
    const char a[] = "1.00|2", b[] = "1.00|10";
    EXPECT_GT(file.syncKeyCompare(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b)),
              0);
    EXPECT_EQ(file.syncKeyCompare(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(a)),
              0);
}

}  // namespace
}  // namespace practicetest
