// The practice-management rename passes over a file table: the client and
// contact files of version 15 renamed into their version-16 layout, virtual
// fields of other files following the fields they copy from, lookups
// following the system files the catalogue gained, the address lengths of
// both files widened together, and the files the merge leaves alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "practice/catalogue.h"
#include "practice/kqsysfiles.h"
#include <filesystem>
#include "practice/kqfiletable.h"
#include "practice/kqstart.h"
#include "records/basefld.h"
#include "rules/kqnameconv.h"
#include "rules/kqrename.h"
#include "rules/rules_fixtures.h"
#include "runtime/fmt.h"
#include "support/v15folder.h"

namespace {

using convtest::TableDef;

// Builds one row of the file table in the state a rename pass expects. A null stored definition is
// allowed and leaves oldDef null, the case in which the pass has to read the definition from the
// data file. The program definition is used unconditionally and must not be null.
ConvTableRec makeRow(int aop, int file, const std::string& name, std::unique_ptr<FileDefObj> stored,
                     std::unique_ptr<FileDefObj> program) {
    ConvTableRec row;
    row.aopNo = aop;
    row.fileNo = file;
    row.name = name;
    if (stored) {
        stored->staticFileInit();
        // Each stored definition is marked as version 15 here, whatever its layout. A test that
        // needs another version text must overwrite defVersion after this call.
        stored->defVersion = v15::kV15Version;
        stored->getIfil().pfilnam = name;  // as a definition read from its file
        row.oldDef = std::move(stored);
    }
    program->staticFileInit();
    row.newDef = std::move(program);
    return row;
}

// File 6 of system area 0. The length is that of the stored State field alone. Against the 4
// characters of the new State it decides where the text goes: 3 fits, 30 does not.
ConvTableRec contactRow(int32_t stateLength) {
    return makeRow(0, 6, "kqsystem\\kqrelate", v15::kqContactDef15(stateLength), kqShippedFile(6).makeDef());
}

ConvTableRec clientRow(int32_t stateLength) {
    return makeRow(0, 0, "kqsystem\\kqclient", v15::kqClientDef15(stateLength), kqShippedFile(0).makeDef());
}

// A missing field gives -1, which no real field has as its length. One comparison can therefore
// check both that a field is absent and, when it is present, how long it is.
int32_t lengthOf(const FileDefObj& def, const char* name) {
    const FldDefObj* f = def.searchFldName(name);
    return f ? f->length : -1;
}

// The whole line must match, leading blanks included. Position and repetition are not checked, so
// a line logged once for each case of a loop still counts as found.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

class KQRenamePassTest : public rulestest::RulesTest {
protected:
    // The practice layer is process-wide state, so it is stopped after each test, including those
    // that never started it, and before the base fixture takes down its own part.
    void TearDown() override {
        stopPracticeLayer();
        RulesTest::TearDown();
    }
    // The version-15 catalogue as the process's, as the conversion runs with it.
    void startVersion15Catalogue() {
        // The catalogue file has to be on disk before the layer starts, because the start reads
        // it. An ASSERT in this helper returns from the helper only, and the calling test goes on
        // with the failure recorded.
        std::string why;
        ASSERT_TRUE(v15::writeFlat("wkq3lst.dat", v15::catalogueBytes15(v15::catalogue15()), &why)) << why;
        ASSERT_TRUE(startPracticeLayer(""));
        ASSERT_TRUE(kqFileList()->isUpgraded());
        // This count is the distance by which user lookups move: with 3 inserted files, a stored
        // lookup number of 18 becomes 21 in the tests that call this helper.
        ASSERT_EQ(kqFileList()->getInsertedFileCnt(), 3);
    }
};

// A version-15 contact file: its address goes to the first address block,
// its state to "V15_State" when version 16 cannot hold it, its older field
// names to the new ones.
TEST_F(KQRenamePassTest, Version15ContactFileIsRenamedIntoItsNewLayout) {
    struct Case {
        int32_t stateLength;
        const char* stateGoesTo;
        int32_t v15StateLength;  // -1: no such field in the merged definition
    };
    // The two lengths lie on either side of the limit of 4. A State of 30 must keep its full
    // length in a field of its own, while one of 3 fits the first address block and adds no field.
    for (const Case c : {Case{30, "V15_State", 30}, Case{3, "Addr1_State", -1}}) {
        SCOPED_TRACE(c.stateLength);
        ConvTableRec row = contactRow(c.stateLength);
        // A non-empty start value shows that the pass really writes the name and does not just
        // leave the argument as it was.
        std::string email = "unchanged";
        kqRenamePass1(row, &log(), email);

        const FileDefObj& old = *row.oldDef;
        // Address fields are renamed in place in the old definition, so their former names can no
        // longer be found. The phone and e-mail fields checked further down keep their names there
        // and carry the new one in workText instead.
        for (const char* gone : {"Addr1", "Addr2", "Addr3", "City", "State", "Zip", "Country"})
            EXPECT_EQ(old.searchFldName(gone), nullptr) << gone;
        // The state is left out of this list because its target depends on the case. It is looked
        // up separately through stateGoesTo.
        for (const char* to :
             {"Addr1_Line1", "Addr1_Line2", "Addr1_Line3", "Addr1_City", "Addr1_Zip", "Addr1_Country"}) {
            const FldDefObj* f = old.searchFldName(to);
            ASSERT_NE(f, nullptr) << to;
            EXPECT_TRUE(f->lockedSw()) << to;
        }
        const FldDefObj* state = old.searchFldName(c.stateGoesTo);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->length, c.stateLength);
        EXPECT_EQ(state->desc, c.stateLength > 4 ? "V15 State" : "State");
        EXPECT_EQ(old.getDefVersion(), v15::kV15Version);

        const FileDefObj& merged = *row.newDef;
        // The merged definition has its own State of 4 in both cases. A long stored state does not
        // widen it; the text goes to the additional V15_State field, which keeps the stored length
        // of 30.
        EXPECT_EQ(lengthOf(merged, "State"), 4);
        EXPECT_EQ(lengthOf(merged, "V15_State"), c.v15StateLength);
        if (c.v15StateLength > 0) {
            EXPECT_FALSE(merged.searchFldName("V15_State")->lockedSw());
        }
        EXPECT_EQ(lengthOf(merged, "Addr1_Line1"), 36);
        EXPECT_EQ(lengthOf(merged, "Addr1_State"), 4);
        EXPECT_TRUE(merged.customSw);
        EXPECT_EQ(merged.fileDesc, "Contact");

        // The keys are in upper case and the values are spelled as in the definition, so a reader
        // has to fold a name to upper case before looking it up. Address fields do not appear
        // here, since they were renamed in the old definition itself.
        EXPECT_EQ(row.fieldMap,
                  (std::unordered_map<std::string, std::string>{{"FAX_PHONE", "Work_Fax"},
                                                                {"CELL_PHONE", "Cellular_Phone"},
                                                                {"EMAIL_ADDRESS", "Email_Address1"}}));
        // The field is still found under its old name, and workText tells under which name its
        // data is to be written.
        EXPECT_EQ(old.searchFldName("Fax_Phone")->workText, "Work_Fax");
        EXPECT_EQ(old.searchFldName("Cell_Phone")->workText, "Cellular_Phone");
        EXPECT_EQ(old.searchFldName("Email_Address")->workText, "Email_Address1");
        // The e-mail address goes to the program's own field: the copy carries it.
        EXPECT_EQ(email, "Email_Address1");
        // The stored fields, and the program's computed ones of the old names.
        for (const char* stored : {"Work_Fax", "Cellular_Phone", "Email_Address1"})
            EXPECT_FALSE(merged.searchFldName(stored)->isVirtual()) << stored;
        for (const char* computed : {"Fax_Phone", "Cell_Phone", "Email_Address"})
            EXPECT_TRUE(merged.searchFldName(computed)->attribs & 0x800000) << computed;

        // The older default descriptions give way to the program's.
        const std::unique_ptr<FileDefObj> program = kqShippedFile(6).makeDef();
        // The comparison copy gets the same initialisation that makeRow gives the row's program
        // definition, so the descriptions are compared in the same state.
        program->staticFileInit();
        for (const char* name : {"RP_Key", "RP_Cat", "RP_Photo"})
            EXPECT_EQ(old.searchFldName(name)->desc, program->searchFldName(name)->desc) << name;
        // The streamed text is evaluated only when the expectation fails, that is when there is at
        // least one report. Indexing element 0 is therefore not reached with an empty list.
        EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
    }
    // The log is read once after the loop and holds the lines of both cases. The error count of 0
    // likewise covers both.
    const std::vector<std::string> lines = logLines();
    EXPECT_TRUE(hasLine(lines, "  Renaming field ID from \"Fax_Phone\" to \"Work_Fax\"."));
    EXPECT_TRUE(hasLine(lines, "  Add Field \"Fax_Phone\""));
    EXPECT_TRUE(hasLine(lines, "  Add Field \"Addr1_Line1\""));
    EXPECT_EQ(log().errorCount, 0);
}

// A firm's contact file whose "Email_Address" is a field of its own: it gives
// way to the program's, and the readers learn its new name.
TEST_F(KQRenamePassTest, DisplacedContactEmailFieldNameReachesTheReaders) {
    // The derived definition starts as the ordinary version-15 contact file. Its Email_Address is
    // dropped and added again as plain text of 81, so the name stays the same while the field no
    // longer is the one the program knows.
    ConvTableRec row =
        makeRow(0, 6, "kqsystem\\kqrelate",
                std::make_unique<v15::DerivedDef>(*v15::kqContactDef15(20),
                                                  [](v15::DerivedDef::Parts& p) {
                                                      v15::dropField(p, "Email_Address");
                                                      v15::addField(p, "Email_Address", ALPHATEXT, 81);
                                                  }),
                kqShippedFile(6).makeDef());
    row.oldDef->fileDesc = "Related Parties";
    std::string email;
    kqRenamePass1(row, &log(), email);
    // The underscore before the digit matters: Email_Address_1 is the displaced field, while
    // Email_Address1 is the program's own stored field, which the ordinary version-15 file maps
    // to.
    EXPECT_EQ(email, "Email_Address_1");
    EXPECT_EQ(row.fieldMap.at("EMAIL_ADDRESS"), "Email_Address_1");
    // The displaced field arrives in the merged definition with its own length of 81, not with the
    // length of a program field.
    EXPECT_EQ(lengthOf(*row.newDef, "Email_Address_1"), 81);
    EXPECT_TRUE(hasLine(logLines(), "  Renaming field ID from \"Email_Address\" to \"Email_Address_1\"."));
}

// A contact file already in the new layout: no address renames, no older names.
TEST_F(KQRenamePassTest, ContactFileInTheNewLayoutIsOnlyMerged) {
    // Both sides come from the same shipped definition, yet makeRow still marks the old one as
    // version 15. The test thus shows that the version text alone does not set off the address
    // renames; the layout of the fields counts.
    ConvTableRec row =
        makeRow(0, 6, "kqsystem\\kqrelate", kqShippedFile(6).makeDef(), kqShippedFile(6).makeDef());
    std::string email;
    kqRenamePass1(row, &log(), email);
    EXPECT_TRUE(row.fieldMap.empty());
    // Addr1 and State exist in the new layout too, next to Addr1_Line1. Finding one of the old
    // address names is therefore no proof of an old contact file.
    for (const char* kept : {"Addr1", "State", "Work_Fax", "Addr1_Line1"})
        EXPECT_NE(row.oldDef->searchFldName(kept), nullptr) << kept;
    EXPECT_EQ(row.oldDef->searchFldName("V15_State"), nullptr);
    EXPECT_EQ(row.newDef->searchFldName("V15_State"), nullptr);
    // With identical fields on both sides the merge has nothing to add, so the counts must agree.
    // A field merged in twice would show up here.
    EXPECT_EQ(row.newDef->fieldCount(), row.oldDef->fieldCount());
    EXPECT_EQ(log().errorCount, 0);
}

// The client's long state keeps its text in "V15_State"; the client's State
// is cut to 4 and the cut recorded. A state of 2 adds nothing.
TEST_F(KQRenamePassTest, ClientStateLongerThanFourGoesToV15State) {
    struct Case {
        int32_t stateLength;
        bool v15State;
        std::vector<std::string> features;
    };
    // A state of 20 is expected to give two identical records, not one. The comparison is exact,
    // so both a lost record and an extra one fail the test.
    const Case cases[] = {
        {20, true, {"4005 Client_ID State 20", "4005 Client_ID State 20"}},
        {2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateLength);
        // The fixture collects feature records over the whole test. Without this the second case,
        // which expects none, would still see the two records of the first.
        features_.records.clear();
        std::vector<ConvTableRec> table;
        // The contact's state is kept at 2 so that it fits and adds no V15_State of its own. The
        // contact is row 0, which makes the client table[1] below.
        table.push_back(contactRow(2));
        table.push_back(clientRow(c.stateLength));
        std::string email;
        kqRenameFieldsAndIndexes(table, &log(), email);

        const FileDefObj& old = *table[1].oldDef;
        const FldDefObj* state = old.searchFldName("State");
        ASSERT_NE(state, nullptr);
        // Unlike the contact's state, the client's State keeps its name in the old definition.
        // Only workText points to V15_State, and it stays empty when the text fits.
        EXPECT_EQ(state->workText, c.v15State ? "V15_State" : "");
        EXPECT_EQ(state->desc, c.v15State ? "V15 State" : "State");
        const FileDefObj& merged = *table[1].newDef;
        EXPECT_EQ(lengthOf(merged, "State"), 4);
        EXPECT_EQ(lengthOf(merged, "V15_State"), c.v15State ? 20 : -1);
        if (c.v15State) {
            EXPECT_FALSE(merged.searchFldName("V15_State")->lockedSw());
            EXPECT_EQ(merged.searchFldName("V15_State")->desc, "V15 State");
        }
        std::vector<std::string> features;
        // Each record is flattened to the feature number, two texts and the first number, for
        // example "4005 Client_ID State 20", so that a whole list can be compared at once.
        for (const FeatureInfo& f : features_.records)
            features.push_back(
                fmt("%d %s %s %g", f.featureId, f.texts[0].c_str(), f.texts[1].c_str(), f.numbers[0]));
        EXPECT_EQ(features, c.features);
        // The older default descriptions give way to the program's.
        EXPECT_EQ(old.searchFldName("Alpha_Search")->desc, "Name Search");
        EXPECT_EQ(old.searchFldName("Date_Open")->desc, merged.searchFldName("Date_Open")->desc);
        EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
    }
}

// Address lengths the user lengthened in either file widen the address fields of both.
TEST_F(KQRenamePassTest, LengthenedAddressFieldsWidenBothFiles) {
    std::vector<ConvTableRec> table;
    table.push_back(contactRow(2));
    table.push_back(clientRow(2));
    // The changes are made to the stored definitions, as a user's own edits would be. City differs
    // in the two files, 30 and 25, and the larger value must win in both.
    table[1].oldDef->searchFldName("Addr1")->length = 50;
    table[0].oldDef->searchFldName("City")->length = 30;
    table[1].oldDef->searchFldName("City")->length = 25;
    std::string email;
    kqRenameFieldsAndIndexes(table, &log(), email);

    const FileDefObj& contact = *table[0].newDef;
    const FileDefObj& client = *table[1].newDef;
    struct Expect {
        const FileDefObj* def;
        const char* field;
        int32_t length;
    };
    // One lengthened field reaches all its counterparts: Addr1 at 50 also widens the alternative
    // address of the client and the first line of the three contact address blocks. Addr2 at 36
    // and Zip at 11 were not touched and show that the widening stays with the field concerned.
    const Expect expected[] = {
        {&client, "Addr1", 50},        {&client, "Alt_Addr1", 50},    {&contact, "Addr1", 50},
        {&contact, "Addr1_Line1", 50}, {&contact, "Addr2_Line1", 50}, {&contact, "Addr3_Line1", 50},
        {&client, "City", 30},         {&client, "Alt_City", 30},     {&contact, "City", 30},
        {&contact, "Addr1_City", 30},  {&contact, "Addr2_City", 30},  {&contact, "Addr3_City", 30},
        {&client, "Addr2", 36},        {&client, "Alt_Addr2", 36},    {&contact, "Addr1_Line2", 36},
        {&client, "Zip", 11},          {&contact, "Addr3_Zip", 11},
    };
    for (const Expect& e : expected) EXPECT_EQ(lengthOf(*e.def, e.field), e.length) << e.field;
    // The definitions were laid out again with the new lengths.
    KQEditDef copy;
    // Initialising a copy computes the record length afresh from the field lengths. If fields had
    // been widened without a new layout, the original would still hold the shorter recLen and the
    // two would differ.
    copy = contact;
    copy.staticFileInit();
    EXPECT_EQ(contact.recLen, copy.recLen);
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
}

// An address field the synchronisation needs and a definition lacks is a
// consistency failure that names it.
TEST_F(KQRenamePassTest, MissingAddressFieldIsAConsistencyFailureNamingIt) {
    {
        std::vector<ConvTableRec> table;
        table.push_back(contactRow(2));
        table.push_back(makeRow(
            0, 0, "kqsystem\\kqclient", v15::kqClientDef15(2),
            std::make_unique<v15::DerivedDef>(*kqShippedFile(0).makeDef(), [](v15::DerivedDef::Parts& p) {
                v15::dropField(p, "Alt_Zip");
            })));
        // A Zip of 15 is longer than the program's 11, so there is a length to carry over to the
        // other zip fields, among them the one dropped from the new client definition.
        table[1].oldDef->searchFldName("Zip")->length = 15;
        std::string email;
        kqRenameFieldsAndIndexes(table, &log(), email);
        EXPECT_EQ(handler_.expressions(),
                  std::vector<std::string>{"missing: Alt_Zip of the new client definition"});
    }
    // The reports of the first block must go, because the second block compares the whole list and
    // expects just its own single entry.
    handler_.clear();
    {
        // Here the gap is in the stored definition, so the failure comes from the renaming of the
        // contact's old address fields. The contact row alone is enough for that.
        ConvTableRec row =
            makeRow(0, 6, "kqsystem\\kqrelate",
                    std::make_unique<v15::DerivedDef>(
                        *v15::kqContactDef15(2), [](v15::DerivedDef::Parts& p) { v15::dropField(p, "Zip"); }),
                    kqShippedFile(6).makeDef());
        std::string email;
        kqRenamePass1(row, &log(), email);
        EXPECT_EQ(handler_.expressions(),
                  std::vector<std::string>{"missing: Zip of the version-15 contact definition"});
    }
}

// Virtual fields of a firm's file that copy from the contact file follow its renames.
TEST_F(KQRenamePassTest, VirtualFieldsFollowTheFieldsTheyCopyFrom) {
    constexpr uint32_t V = FLD_LOOKUP_VIRTUAL;
    // A virtual field names in linkFld a lookup field of the same file, and that field's lookupNo
    // selects the file in which srcFld is found. Party leads to file 6, the contact file. The
    // short lengths given here differ from the contact's, so that an adjusted length can be told
    // from an untouched one.
    const std::vector<FldRow> firm = {
        {.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13},
        {.name = "Party", .desc = "Party", .type = RELPTY, .length = 55, .lookupNo = 6},
        {.name = "Court", .desc = "Court", .type = SYSLU, .length = 9, .lookupNo = 19},
        {.name = "Party_Email",
         .desc = "E-mail",
         .type = EMAILADDR,
         .length = 20,
         .attribs = V,
         .linkFld = "Party",
         .srcFld = "email_address"},
        {.name = "Party_Fax",
         .desc = "Fax",
         .type = PHONENO,
         .length = 10,
         .attribs = V,
         .linkFld = "Party",
         .srcFld = "Fax_Phone"},
        {.name = "Party_Cell",
         .desc = "Cell",
         .type = PHONENO,
         .length = 7,
         .attribs = 0x200,  // a stored field filled from the contact
         .linkFld = "Party",
         .srcFld = "Cell_Phone"},
        {.name = "Party_Pet",
         .desc = "Pet",
         .type = ALPHATEXT,
         .length = 7,
         .attribs = V,
         .linkFld = "Party",
         .srcFld = "Pet_Name"},
        {.name = "Party_Last",
         .desc = "Last",
         .type = ALPHATEXT,
         .length = 7,
         .attribs = V,
         .linkFld = "Party",
         .srcFld = "Last_Name"},
        {.name = "Court_Name",
         .desc = "Court name",
         .type = ALPHATEXT,
         .length = 7,
         .attribs = V,
         .linkFld = "Court",
         .srcFld = "Name"},
    };
    std::vector<ConvTableRec> table;
    table.push_back(contactRow(2));
    // The program side has no fields, so whatever is found in the merged definition comes from the
    // firm's stored one.
    table.push_back(
        makeRow(1, 0, "litig\\litcase", std::make_unique<TableDef>(firm, std::vector<IdxRow>{}, "Case"),
                std::make_unique<TableDef>(std::vector<FldRow>{}, std::vector<IdxRow>{}, "Case")));
    std::string email;
    kqRenameFieldsAndIndexes(table, &log(), email);

    const FileDefObj& def = *table[1].newDef;
    const FileDefObj& contact = *table[0].newDef;
    struct Expect {
        const char* field;
        const char* srcFld;
        int32_t length;
    };
    // The Fax row shows the full path: Fax_Phone is found in the contact's fieldMap as FAX_PHONE,
    // srcFld becomes Work_Fax, and the length of 10 becomes that field's 32. The e-mail row is
    // written in lower case and still finds Email_Address, so the match ignores case.
    const Expect expected[] = {
        {"Party_Email", "email_address", lengthOf(contact, "Email_Address")},  // copy-from name stays
        {"Party_Fax", "Work_Fax", lengthOf(contact, "Work_Fax")},
        {"Party_Cell", "Cellular_Phone", 7},  // stored: its length is its own
        {"Party_Pet", "Pet_Name", 7},
        {"Party_Last", "Last_Name", lengthOf(contact, "Last_Name")},
        {"Court_Name", "Name", 7},  // no row of file 19 in the table
    };
    for (const Expect& e : expected) {
        const FldDefObj* f = def.searchFldName(e.field);
        ASSERT_NE(f, nullptr) << e.field;
        EXPECT_EQ(f->srcFld, e.srcFld) << e.field;
        EXPECT_EQ(f->length, e.length) << e.field;
    }
    // The table above takes its expected lengths from the contact definition itself. These fixed
    // values make sure that those were real lengths and not the -1 of a missing field.
    EXPECT_EQ(lengthOf(contact, "Email_Address"), 101);
    EXPECT_EQ(lengthOf(contact, "Work_Fax"), 32);
    // Only Pet_Name counts as an error, because the contact file is in the table and lacks that
    // field. Court_Name points to a file without a row, cannot be checked, and is left as it is
    // without an error.
    EXPECT_EQ(log().errorCount, 1);
    EXPECT_TRUE(
        hasLine(logLines(),
                "*** Error - Missing \"Field to copy from\" in virtual field litig\\litcase:Party_Pet ***"));
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
}

// Lookup numbers from 18 to 1023 move up by the number of inserted files, both ends included: 18
// becomes 21 and 1023 becomes 1026. The neighbours 17 and 1024 stay, and so does a locked field,
// whose number comes from the program and already fits the new catalogue.
TEST_F(KQRenamePassTest, UserLookupsFollowTheInsertedSystemFiles) {
    TableDef def({{.name = "Mine_19", .desc = "a", .type = SYSLU, .length = 9, .lookupNo = 19},
                  {.name = "Mine_18", .desc = "b", .type = SYSLU, .length = 9, .lookupNo = 18},
                  {.name = "Mine_17", .desc = "c", .type = SYSLU, .length = 9, .lookupNo = 17},
                  {.name = "Program_19",
                   .desc = "d",
                   .type = SYSLU,
                   .length = 9,
                   .attribs = FLD_LOCKED,
                   .lookupNo = 19},
                  {.name = "User_File", .desc = "e", .type = SYSLU, .length = 9, .lookupNo = 1024},
                  {.name = "Mine_1023", .desc = "f", .type = SYSLU, .length = 9, .lookupNo = 1023}},
                 {}, "Case");
    kqUpdateLUFields(def, 3);
    const std::map<std::string, int32_t> expected = {{"Mine_19", 22},     {"Mine_18", 21},
                                                     {"Mine_17", 17},     {"Program_19", 19},
                                                     {"User_File", 1024}, {"Mine_1023", 1026}};
    for (const auto& [name, lookup] : expected) EXPECT_EQ(def.searchFldName(name)->lookupNo, lookup) << name;
    // With no inserted files nothing moves, so Mine_19 keeps the 22 it received from the call
    // before.
    kqUpdateLUFields(def, 0);
    EXPECT_EQ(def.searchFldName("Mine_19")->lookupNo, 22);
}

// Which files the merge leaves as the program has them: the KQArc stores and
// import files, system files 15 and 16, and files the catalogue keeps out.
// A user file keeps the user's fields, and its lookups follow the catalogue.
TEST_F(KQRenamePassTest, MergeSwitchFollowsTheFileAndTheCatalogue) {
    startVersion15Catalogue();
    const std::vector<FldRow> stored = {
        {.name = "Mine", .desc = "Mine", .type = ALPHATEXT, .length = 20},
        {.name = "Court", .desc = "Court", .type = SYSLU, .length = 9, .lookupNo = 18},
    };
    struct Case {
        int aop;
        int file;
        bool merged;
    };
    // The area number alone does not decide: file 21 of area 0 is merged although files 13, 15 and
    // 16 of the same area are not.
    for (const Case c : {Case{-1, -1, false}, Case{0, 15, false}, Case{0, 16, false}, Case{0, 13, false},
                         Case{0, 21, true}, Case{1, 0, true}}) {
        SCOPED_TRACE(fmt("%d %d", c.aop, c.file));
        ConvTableRec row =
            makeRow(c.aop, c.file, "x", std::make_unique<TableDef>(stored, std::vector<IdxRow>{}, "S"),
                    std::make_unique<KQCaseRelFileDefObj>());
        std::string email;
        kqRenamePass1(row, &log(), email);
        const FldDefObj* mine = row.newDef->searchFldName("Mine");
        // Mine exists in the stored definition only, so finding it in the new definition is the
        // sign that the merge took place.
        EXPECT_EQ(mine != nullptr, c.merged);
        if (c.merged) {
            // The stored lookup of 18 moves by the 3 inserted files. The check is made only for
            // merged files, since the others never receive the Court field.
            EXPECT_EQ(row.newDef->searchFldName("Court")->lookupNo, 21);
        }
        // The old definition must still describe the stored records, so it keeps its fields
        // whether or not the file was merged.
        EXPECT_EQ(row.oldDef->searchFldName("Mine")->length, 20);
    }
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
}

// A file already committed as version 16 carries the moved lookups; a resume
// that meets it before the catalogue is stamped must not move them again.
TEST_F(KQRenamePassTest, UserLookupsFollowTheInsertedSystemFilesOnce) {
    startVersion15Catalogue();
    struct Case {
        const char* storedVersion;
        int32_t storedLookup;
        int32_t lookup;
    };
    // An empty version text is treated like version 15, and 18 becomes 21. With the current
    // version the stored 21 is already the moved number; moving it again would give 24 and point
    // to another file.
    for (const Case c :
         {Case{v15::kV15Version, 18, 21}, Case{"", 18, 21}, Case{CURRENT_DEF_VERSION, 21, 21}}) {
        SCOPED_TRACE(c.storedVersion);
        const std::vector<FldRow> stored = {
            {.name = "Court_Code", .desc = "Court", .type = SYSLU, .length = 9, .lookupNo = c.storedLookup},
        };
        ConvTableRec row =
            makeRow(1, 0, "litig\\litcase", std::make_unique<TableDef>(stored, std::vector<IdxRow>{}, "Case"),
                    std::make_unique<KQCaseRelFileDefObj>());
        // Replaces the version-15 mark set by makeRow, since the version text is what tells moved
        // lookups from unmoved ones.
        row.oldDef->defVersion = c.storedVersion;
        std::string email;
        kqRenamePass1(row, &log(), email);
        EXPECT_EQ(row.newDef->searchFldName("Court_Code")->lookupNo, c.lookup);
        EXPECT_EQ(row.oldDef->getDefVersion(), c.storedVersion);
    }
    EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
}

// The stored definition is read from the data file when no rule replaced it;
// the old definition keeps its version text for the readers.
TEST_F(KQRenamePassTest, StoredDefinitionIsReadFromTheDataFile) {
    // The folder has to exist before the data file is written into it. Folder and file are created
    // in upper case while the row names them in lower case, so the test also covers finding the
    // file under the other spelling.
    std::filesystem::create_directory(native("KQSYSTEM"));
    std::unique_ptr<FileDefObj> def15 = v15::kqContactDef15(30);
    std::vector<v15::Values> records = {
        {{"RP_Key", "Smith/Ann"}, {"Addr1", "1 Main St"}, {"State", "Illinois"}}};
    std::string why;
    ASSERT_TRUE(v15::writeIsam("KQSYSTEM\\KQRELATE", *def15, records, v15::kV15Version, {}, &why)) << why;
    std::vector<ConvTableRec> table;
    // The null stored definition leaves oldDef empty, which makes the pass fetch it from the file
    // written above.
    table.push_back(makeRow(0, 6, "kqsystem\\kqrelate", nullptr, kqShippedFile(6).makeDef()));
    std::string email;
    kqRenameFieldsAndIndexes(table, &log(), email);
    // Stops the test here if nothing was read, as the following lines dereference oldDef.
    ASSERT_NE(table[0].oldDef, nullptr);
    EXPECT_EQ(table[0].oldDef->getDefVersion(), v15::kV15Version);
    // The state of 30 and the first address line under their new names show that a definition read
    // from disk goes through the same renames as one supplied in the row.
    EXPECT_NE(table[0].oldDef->searchFldName("V15_State"), nullptr);
    EXPECT_NE(table[0].oldDef->searchFldName("Addr1_Line1"), nullptr);
    EXPECT_EQ(logLines().at(0), "Scanning kqsystem\\kqrelate:");
}

}  // namespace
