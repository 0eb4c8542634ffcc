// The merge of a practice-management file's stored definition with the
// program's: which fields and indexes the merged definition holds, under which
// names, types and lengths, which old fields the record copy sends elsewhere,
// and what the conversion log and the feature records say of it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/convlog.h"
#include "records/basefld.h"
#include "rules/kqnameconv.h"
#include "rules/rules_fixtures.h"
#include "runtime/fmt.h"

namespace {

using convtest::TableDef;

// In the stored tables a field row without this bit is the user's own. It is combined with further
// attribute bits by |, so the summaries test for it through lockedSw() and do not compare whole
// values.
constexpr uint32_t L = FLD_LOCKED;
constexpr uint32_t P = IDX_PROGRAM;

// One merge run, its inputs first and then what must come out. The table below fills it with
// designated initialisers, which have to follow the order of declaration, so a new member belongs
// where the rows can name it in sequence. Members with a default may be left out of a row.
struct MergeCase {
    const char* what;
    std::vector<FldRow> oldFields;
    std::vector<IdxRow> oldIndexes;
    std::vector<FldRow> newFields;
    std::vector<IdxRow> newIndexes;
    // The merged fields in physical order: "name type/length", " L" when locked.
    std::vector<std::string> fields;
    // The merged indexes: "name(segment field/length ...)", " P" for the program's, " C" when compressed.
    std::vector<std::string> indexes;
    // The complete log in the order written, compared line for line. An extra line fails the case
    // as much as a missing one, and an empty list demands a silent merge.
    std::vector<std::string> log;
    // Old fields the record copy sends to another name: "old>new".
    std::vector<std::string> copyTo = {};
    // Feature records: "id text1 text2 number1".
    std::vector<std::string> features = {};
    // Switches the field and the index conversion together, and also decides whether the merged
    // definition is expected to be marked custom.
    bool enabled = true;
    // Description of the program's definition, which the merged one must carry. The stored
    // definition is built with the description "Old", so the two can be told apart.
    const char* desc = "Case Details";
    // Pairs of stored name and later name, registered before the fields are converted.
    std::vector<std::pair<const char*, const char*>> oldNames = {};
    // Given to the stored definition as its file name. The contact case overrides it along with
    // the description and the old names.
    const char* oldFileName = "LITIG\\LITCASE";
    // The merged display order, when the case checks it.
    std::vector<std::string> defaultOrder = {};
};

// Walks the physical order, so a field in the wrong place fails a case even if its attributes are
// right. The type is printed as its number: a locked ALPHATEXT field of length 13 reads "Case_Key
// 15/13 L". Bits other than the lock, such as the 0x4000 in the first case, do not show here. Each
// name in the order must resolve to a field, since the result is used without a check.
std::vector<std::string> fieldSummary(const FileDefObj& def) {
    std::vector<std::string> out;
    for (const std::string& name : def.physicalOrder()) {
        const FldDefObj* f = def.searchFldName(name);
        out.push_back(fmt("%s %d/%d%s", f->name.c_str(), f->type, f->length, f->lockedSw() ? " L" : ""));
    }
    return out;
}

// Keeps the order of the definition's own index list, in which the cases expect the program's
// indexes ahead of the user's. A segment length of 0 is what the rows get by naming no length. A
// user index over an alpha field of 41 or 60 characters is expected to come out with 32 instead,
// as in "Court(Court/32) C", while the 12-character Fax_1 stays at 0.
std::vector<std::string> indexSummary(const FileDefObj& def) {
    std::vector<std::string> out;
    for (const IndexDefObj& index : def.indexes()) {
        std::string text = index.name + "(";
        for (size_t i = 0; i < index.segs.size(); ++i)
            text += (i ? " " : "") + index.segs[i].fldName + "/" + std::to_string(index.segs[i].length);
        text += ")";
        if (index.programSw()) text += " P";
        // In these cases the user indexes ending in an alpha segment, Court and By Fax, are
        // expected compressed, and those ending in a date or in the entry order, Judge_1 and
        // Order, are not.
        if (index.compressSw()) text += " C";
        out.push_back(text);
    }
    return out;
}

// The Fax_2 case shows how the expectations hang together. The stored Fax is a date and the
// program's is alpha, so the stored one must give up its name. Fax_1 is taken, which leaves Fax_2.
// The field keeps its second place with type and length 17/4, the program's Fax is appended as
// 15/32 L, the By Fax index follows to Fax_2, and the copy list says "Fax>Fax_2".
const std::vector<MergeCase>& mergeCases() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid while the test loops over it.
    static const std::vector<MergeCase> cases = {
        {.what = "a shorter user Fax that fits becomes the program's Fax at its length",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Fax", .desc = "My fax", .type = ALPHATEXT, .length = 20}},
         .oldIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}}},
         .newFields =
             {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
              {.name = "Fax", .desc = "Fax", .type = ALPHATEXT, .length = 32, .attribs = L | 0x4000}},
         .newIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}}},
         .fields = {"Case_Key 15/13 L", "Fax 15/32 L"},
         .indexes = {"Key(Case_Key/0) P"},
         .log = {"  Locking \"Fax\" field.", "  Changing \"Fax\" field length from \"20\" to \"32\"."}},

        {.what =
             "a user Fax of another type gives way to Fax_2 when Fax_1 is taken; the program's Fax is added",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Fax", .desc = "My fax", .type = DATEVAL, .length = 4},
                       {.name = "Fax_1", .desc = "Other fax", .type = ALPHATEXT, .length = 12}},
         .oldIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}},
                        {.name = "By Fax", .attribs = IDX_DUPLICATES, .segs = {{"Fax"}, {"Fax_1"}}}},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Fax", .desc = "Fax", .type = ALPHATEXT, .length = 32, .attribs = L}},
         .newIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}}},
         .fields = {"Case_Key 15/13 L", "Fax_2 17/4", "Fax_1 15/12", "Fax 15/32 L"},
         .indexes = {"Key(Case_Key/0) P", "By Fax(Fax_2/0 Fax_1/0) C"},
         .log = {"***   Renaming field ID from \"Fax\" to \"Fax_2\". ***", "  Add Field \"Fax\"",
                 "  Renaming segment 1 in \"By Fax\" index from \"Fax\" to \"Fax_2\"."},
         .copyTo = {"Fax>Fax_2"}},

        {.what =
             "a program field shortened below the stored length keeps it, with a note and a feature record",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Court", .desc = "Court", .type = ALPHATEXT, .length = 60, .attribs = L}},
         .oldIndexes = {{.name = "Court", .attribs = IDX_DUPLICATES, .segs = {{"Court"}}}},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Court", .desc = "Court", .type = ALPHATEXT, .length = 41, .attribs = L}},
         .newIndexes = {},
         .fields = {"Case_Key 15/13 L", "Court 15/60 L"},
         .indexes = {"Court(Court/32) C"},
         .log = {"  Changing \"Court\" field length from \"60\" to \"41\".",
                 "  >>>Note: Did not reduce length of existing field."},
         .features = {"4005 Case_Key Court 60"}},

        {.what = "built-in fields version 16 dropped stay as the user's: integers become numbers, a "
                 "character alpha",
         .oldFields =
             {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
              {.name = "Old_Count", .desc = "Count", .type = LONGVAL, .length = 4, .attribs = L | 0x4000},
              {.name = "Old_Small", .desc = "Small", .type = SHORTVAL, .length = 2, .attribs = L},
              {.name = "Old_Mark", .desc = "Mark", .type = CHARVAL, .length = 1, .attribs = L},
              {.name = "Old_Text", .desc = "Text", .type = ALPHATEXT, .length = 9, .attribs = L}},
         .oldIndexes = {},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L}},
         .newIndexes = {},
         .fields = {"Case_Key 15/13 L", "Old_Count 18/8", "Old_Small 18/8", "Old_Mark 15/2", "Old_Text 15/9"},
         .indexes = {},
         .log = {"  Unlocking \"Old_Count\" field.",
                 "  Changing \"Old_Count\" field type from \"Long Integer\" to \"Number\".",
                 "  Unlocking \"Old_Small\" field.",
                 "  Changing \"Old_Small\" field type from \"Short Integer\" to \"Number\".",
                 "  Unlocking \"Old_Mark\" field.",
                 "  Changing \"Old_Mark\" field type from \"Character\" to \"Alpha\".",
                 "  Unlocking \"Old_Text\" field."}},

        {.what =
             "a user index named like a program index moves to _1 and follows the fields; a missing program "
             "index is added",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Judge", .desc = "Judge", .type = ALPHATEXT, .length = 41},
                       {.name = "Filed", .desc = "Filed", .type = DATEVAL, .length = 4}},
         .oldIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}},
                        {.name = "Judge", .attribs = IDX_DUPLICATES, .segs = {{"Judge"}, {"Filed"}}},
                        {.name = "Order", .attribs = IDX_DUPLICATES, .segs = {{"Filed"}, {"Entry Order"}}}},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Judge", .desc = "Judge", .type = ALPHATEXT, .length = 41, .attribs = L}},
         .newIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}},
                        {.name = "Judge", .attribs = P | IDX_DUPLICATES, .segs = {{"Judge"}}},
                        {.name = "Court Key", .attribs = P, .segs = {{"Judge"}, {"Case_Key"}}}},
         .fields = {"Case_Key 15/13 L", "Judge 15/41 L", "Filed 17/4"},
         .indexes = {"Key(Case_Key/0) P", "Judge(Judge/0) P", "Court Key(Judge/0 Case_Key/0) P",
                     "Judge_1(Judge/32 Filed/0)", "Order(Filed/0 Entry Order/0)"},
         .log = {"  Locking \"Judge\" field.", "  Add Index \"Court Key\"",
                 "  Renaming index ID from \"Judge\" to \"Judge_1\"."}},

        {.what = "with the switch off the merged definition is the program's",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 20, .attribs = L},
                       {.name = "Mine", .desc = "Mine", .type = ALPHATEXT, .length = 20}},
         .oldIndexes = {{.name = "Mine", .attribs = IDX_DUPLICATES, .segs = {{"Mine"}}}},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Theirs", .desc = "Theirs", .type = LONGVAL, .length = 4, .attribs = L}},
         .newIndexes = {{.name = "Key", .attribs = P, .segs = {{"Case_Key"}}}},
         .fields = {"Case_Key 15/13 L", "Theirs 22/4 L"},
         .indexes = {"Key(Case_Key/0) P"},
         .log = {},
         .enabled = false},

        {.what = "lookups of the client's name or contact through its id become contact fields; a renamed "
                 "link is "
                 "followed",
         .oldFields = {{.name = "Client_ID", .desc = "Client", .type = CLIENTID, .length = 13},
                       {.name = "Client_Name",
                        .desc = "Client name",
                        .type = ALPHATEXT,
                        .length = 51,
                        .attribs = FLD_LOOKUP_VIRTUAL,
                        .linkFld = "Client_ID",
                        .srcFld = "Name"},
                       {.name = "Their_Contact",
                        .desc = "Contact",
                        .type = ALPHATEXT,
                        .length = 51,
                        .attribs = FLD_LOOKUP_VIRTUAL,
                        .linkFld = "client_id",
                        .srcFld = "CONTACT"},
                       {.name = "Ref", .desc = "Ref", .type = DATEVAL, .length = 4},
                       {.name = "Ref_Title",
                        .desc = "Ref title",
                        .type = ALPHATEXT,
                        .length = 30,
                        .attribs = FLD_LOOKUP_VIRTUAL,
                        .linkFld = "Ref",
                        .srcFld = "Title"}},
         .oldIndexes = {},
         .newFields = {{.name = "Ref", .desc = "Ref", .type = ALPHATEXT, .length = 16, .attribs = L}},
         .newIndexes = {},
         .fields = {"Client_ID 0/13", "Client_Name 1/55", "Their_Contact 1/55", "Ref_1 17/4",
                    "Ref_Title 15/30", "Ref 15/16 L"},
         .indexes = {},
         .log = {"  Changing \"Client_Name\" virtual field type from \"Alpha\" to \"Contact\".",
                 "  Changing \"Their_Contact\" virtual field type from \"Alpha\" to \"Contact\".",
                 "***   Renaming field ID from \"Ref\" to \"Ref_1\". ***",
                 "  Renaming \"Ref_Title\" virtFldName from \"Ref\" to \"Ref_1\".", "  Add Field \"Ref\""},
         .copyTo = {"Ref>Ref_1"}},

        {.what =
             "the contact file's older names: a displaced user field moves on quietly, the user-modifiable "
             "built-in fields are added",
         .oldFields =
             {{.name = "RP_Key", .desc = "Contact", .type = RELPTY, .length = 55, .attribs = L},
              {.name = "Email_Address1", .desc = "E-mail", .type = ALPHATEXT, .length = 61, .attribs = L},
              {.name = "Email_Address", .desc = "Mine", .type = ALPHATEXT, .length = 40},
              {.name = "Work_Fax", .desc = "Fax", .type = ALPHATEXT, .length = 21, .attribs = L}},
         .oldIndexes = {},
         .newFields =
             {{.name = "RP_Key", .desc = "Contact", .type = RELPTY, .length = 55, .attribs = L},
              {.name = "Email_Address", .desc = "E-mail", .type = EMAILADDR, .length = 101, .attribs = L},
              {.name = "Work_Fax", .desc = "Business Fax", .type = PHONENO, .length = 32, .attribs = L},
              {.name = "Gender", .desc = "Gender", .type = ALPHATEXT, .length = 2},
              {.name = "Fax_Phone", .desc = "Fax", .type = ALPHATEXT, .length = 32},
              {.name = "Hobby", .desc = "Hobby", .type = ALPHATEXT, .length = 10}},
         .newIndexes = {},
         .fields = {"RP_Key 1/55 L", "Email_Address_1 15/40", "Fax_Phone 15/21", "Work_Fax 19/32 L",
                    "Gender 15/2", "Email_Address 20/101 L"},
         .indexes = {},
         .log = {"  Renaming field ID from \"Email_Address1\" to \"Email_Address\".",
                 "  Changing \"Email_Address\" field type from \"Alpha\" to \"E-mail\".",
                 "  Changing \"Email_Address\" field length from \"61\" to \"101\".",
                 "  Renaming field ID from \"Email_Address\" to \"Email_Address_1\".",
                 "  Renaming field ID from \"Work_Fax\" to \"Fax_Phone\".",
                 "  Unlocking \"Fax_Phone\" field.", "  Add Field \"Work_Fax\"", "  Add Field \"Gender\""},
         .copyTo = {"Email_Address1>Email_Address", "Email_Address>Email_Address_1", "Work_Fax>Fax_Phone"},
         .desc = "Contact",
         .oldNames = {{"Work_Fax", "Fax_Phone"},
                      {"Cellular_Phone", "Cell_Phone"},
                      {"Email_Address1", "Email_Address"}},
         .oldFileName = "KQSYSTEM\\KQRELATE"},

        {.what = "the user's display order is kept under the new names",
         .oldFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Note", .desc = "Note", .type = MEMOTEXT, .length = 1001},
                       {.name = "Fax", .desc = "Fax", .type = DATEVAL, .length = 4}},
         .oldIndexes = {},
         .newFields = {{.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                       {.name = "Fax", .desc = "Fax", .type = ALPHATEXT, .length = 32, .attribs = L}},
         .newIndexes = {},
         .fields = {"Case_Key 15/13 L", "Fax_1 17/4", "Fax 15/32 L", "Note 16/1001"},
         .indexes = {},
         .log = {"***   Renaming field ID from \"Fax\" to \"Fax_1\". ***", "  Add Field \"Fax\""},
         .copyTo = {"Fax>Fax_1"},
         .defaultOrder = {"Case_Key", "Note", "Fax_1", "Fax"}},
    };
    return cases;
}

// Adds nothing to RulesTest. It gives these tests a suite name of their own, while log(),
// logLines(), handler_ and features_ are inherited.
class KQMergeTest : public rulestest::RulesTest {};

// Runs the two conversions on each case as a whole merge: names are registered, fields converted,
// indexes converted, and then the result, the log, the stored definition and the feature records
// are compared. The checks inside the loop are EXPECTs, so one failing case does not hide the
// later ones.
TEST_F(KQMergeTest, MergesStoredAndProgramDefinitions) {
    for (const MergeCase& c : mergeCases()) {
        // All cases share the same assertions, so this text is what tells a reader of a failure
        // which case it came from.
        SCOPED_TRACE(c.what);
        // The log is global and outlives a loop pass. Without dropping it, lines of the previous
        // case would count against this one, as the whole log is compared.
        delete gvConvLog;
        // Cleared after the delete so that nothing reading the global reaches the freed object.
        gvConvLog = nullptr;
        // Feature records pile up in the fixture in the same way. The case that expects "4005
        // Case_Key Court 60" would otherwise fail the cases after it, which expect none.
        features_.records.clear();
        // Makes the check for reports at the end of the pass speak for this case alone.
        handler_.clear();

        TableDef oldDef(c.oldFields, c.oldIndexes, "Old");
        // Has to be set before the conversion runs, since the stored definition is handed over
        // with it.
        oldDef.getIfil().pfilnam = c.oldFileName;
        TableDef newDef(c.newFields, c.newIndexes, c.desc);
        // New converters for each case, because the renames gathered while converting fields live
        // in the object and would carry over to the next table.
        NameConvField fields;
        NameConvIndex indexes;
        // Needed even for the ordinary cases: a converter that was not switched on renames
        // nothing, as OldNameConversions checks.
        fields.setEnabled(c.enabled);
        indexes.setEnabled(c.enabled);
        // Must come before convertFields, which is where the registered names take effect. In the
        // contact case this turns the stored Work_Fax into Fax_Phone and frees the name for the
        // program's own Work_Fax.
        for (const auto& [from, to] : c.oldNames) fields.addToOldNameConvMap(from, to);

        KQEditDef merged;
        // Fills the merged definition and also leaves marks on the stored one: the new name of a
        // renamed field is put in its workText, which is read back below. The converter keeps the
        // renames for the index step.
        fields.convertFields(&oldDef, &newDef, &merged, &log());
        // Cannot be moved before the field conversion. It takes the field converter to translate
        // segment names, Fax to Fax_2 for instance, and looks the segments up among the merged
        // fields, where a missing one is reported as a consistency failure.
        indexes.convertIndexes(&oldDef, &newDef, &merged, &log(), &fields);
        // Comes after both steps, when the fields and indexes are in place, and before the
        // summaries read the definition.
        merged.staticFileInit();

        EXPECT_EQ(fieldSummary(merged), c.fields);
        EXPECT_EQ(indexSummary(merged), c.indexes);
        EXPECT_EQ(logLines(), c.log);
        std::vector<std::string> copyTo;
        // Goes through the stored definition, not the merged one, so the expected pairs stand in
        // stored order under stored names. That keeps the contact case unambiguous: Email_Address1
        // goes to Email_Address while the user's Email_Address goes to Email_Address_1.
        for (const std::string& name : oldDef.physicalOrder()) {
            const FldDefObj* f = oldDef.searchFldName(name);
            // An empty workText means the field was not given another name, so it adds no pair.
            if (!f->workText.empty()) copyTo.push_back(f->name + ">" + f->workText);
        }
        EXPECT_EQ(copyTo, c.copyTo);
        std::vector<std::string> features;
        // Compares the first two texts and the first number of a record. %g prints the stored
        // length as "60", without trailing zeros.
        for (const FeatureInfo& f : features_.records)
            features.push_back(
                fmt("%d %s %s %g", f.featureId, f.texts[0].c_str(), f.texts[1].c_str(), f.numbers[0]));
        EXPECT_EQ(features, c.features);
        // An empty list means the case makes no claim about the display order. The case that does
        // shows the two orders parting: the memo field Note stays second for display though it is
        // last physically.
        if (!c.defaultOrder.empty()) {
            EXPECT_EQ(merged.defaultOrder(), c.defaultOrder);
        }
        // The description comes from the program's definition whether or not the merge is switched
        // on.
        EXPECT_EQ(merged.fileDesc, c.desc);
        // A merge that is switched on marks the result as custom. With the switch off the
        // program's own setting must pass through.
        EXPECT_EQ(merged.customSw, c.enabled || newDef.customSw);
        // The message is built only when the check fails, and then there is a report, so taking
        // the first expression does not index an empty list.
        EXPECT_TRUE(handler_.reports.empty()) << handler_.expressions()[0];
    }
}

// What the program takes over from its own field, and what it leaves the user's.
TEST_F(KQMergeTest, ProgramFieldTakesTheProgramsAttributes) {
    // Status differs from the program's field in nearly everything that can be taken over, so each
    // value checked below shows which side it came from. Mine has no counterpart in the program's
    // table.
    const std::vector<FldRow> oldFields = {
        {.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
        {.name = "Status",
         .desc = "My status",
         .type = ALPHATEXT,
         .length = 10,
         .attribs = L | FLD_REQUIRED | FLD_REQUIRED_FOLLOWS | 0x100,
         .defaultText = "OPEN",
         .auxText2 = "mine",
         .options = {"A"}},
        {.name = "Secure_Client", .desc = "Secured", .type = BOOLVAL, .length = 1, .attribs = L},
        {.name = "Mine", .desc = "Mine", .type = ALPHATEXT, .length = 10, .attribs = FLD_REQUIRED_FOLLOWS},
    };
    // Traced for Status: 0x100 survives from the stored field, 0x1000 and FLD_MIRROR come from
    // this one, and FLD_REQUIRED goes because it is not set here.
    const std::vector<FldRow> newFields = {
        {.name = "Case_Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
        {.name = "Status",
         .desc = "Status",
         .type = ALPHATEXT,
         .length = 12,
         .attribs = L | FLD_REQUIRED_FOLLOWS | 0x1000 | FLD_MIRROR,
         .lookupNo = 9,
         .minText = "A",
         .maxText = "Z",
         .auxText2 = "program",
         .options = {"OPEN", "CLOSED"}},
        {.name = "Secure_Client",
         .desc = "Secure Client",
         .type = BOOLVAL,
         .length = 1,
         .attribs = L | 0x100},
    };
    // The tables are the same in both passes, and the file description alone differs. It decides
    // whether Secure_Client receives the program's 0x100.
    for (const char* desc : {"Client", "Case Details"}) {
        SCOPED_TRACE(desc);
        TableDef oldDef(oldFields, {}, "Old");
        TableDef newDef(newFields, {}, desc);
        NameConvField fields;
        fields.setEnabled(true);
        KQEditDef merged;
        // The log is optional, so none is passed. The index step is left out because attributes of
        // fields are all that is looked at.
        fields.convertFields(&oldDef, &newDef, &merged, nullptr);
        const FldDefObj* status = merged.searchFldName("Status");
        // Stops the test here, since the lines below dereference the pointer.
        ASSERT_NE(status, nullptr);
        // The description and the default text remain the user's, whereas the lookup number,
        // range, auxiliary text and options below are the program's.
        EXPECT_EQ(status->desc, "My status");
        EXPECT_EQ(status->defaultText, "OPEN");
        EXPECT_EQ(status->lookupNo, 9);
        EXPECT_EQ(status->minText, "A");
        EXPECT_EQ(status->maxText, "Z");
        EXPECT_EQ(status->auxText2, "program");
        // The options are replaced, not joined: the user's "A" is gone.
        EXPECT_EQ(status->options, (std::vector<std::string>{"OPEN", "CLOSED"}));
        // The required switch follows the program's, and the program field needing no value drops the follow
        // bit.
        EXPECT_EQ(status->attribs, uint32_t(L | 0x100 | 0x1000 | FLD_MIRROR));
        const FldDefObj* secure = merged.searchFldName("Secure_Client");
        // The stored field lacks the bit, so finding it set means that it was taken from the
        // program's field.
        EXPECT_EQ((secure->attribs & 0x100) != 0, std::string(desc) == "Client");
        // A user's field with the follow bit but not the required bit ends with neither, even
        // though no program field matches it.
        EXPECT_EQ(merged.searchFldName("Mine")->attribs, 0u);
    }
}

// Checks the rule that decides whether a stored field may become the program's field or must make
// way for it. The function is static and needs no converter.
TEST_F(KQMergeTest, CanOldFieldBeLocked) {
    // Baseline for the rows. It has a lower limit but no upper one, so that both a change of case
    // and a new limit can be tried.
    FldDefObj program;
    program.type = ALPHATEXT;
    program.length = 30;
    program.minText = "a";
    // Holds a change to apply to a copy of the baseline. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers.
    struct Row {
        const char* what;
        void (*change)(FldDefObj&);
        bool expected;
    };
    // Length counts in one direction. Against the program's 30, a stored 20 can grow, but a stored
    // 31 would have to be cut and is refused.
    const Row rows[] = {
        {"the same field", [](FldDefObj&) {}, true},
        {"shorter", [](FldDefObj& f) { f.length = 20; }, true},
        {"longer", [](FldDefObj& f) { f.length = 31; }, false},
        {"another type", [](FldDefObj& f) { f.type = MEMOTEXT; }, false},
        {"other decimals", [](FldDefObj& f) { f.decimals = 2; }, false},
        {"another numeric attribute", [](FldDefObj& f) { f.auxInt = 1; }, false},
        {"a range in other case", [](FldDefObj& f) { f.minText = "A"; }, true},
        {"another range", [](FldDefObj& f) { f.maxText = "z"; }, false},
        {"virtual", [](FldDefObj& f) { f.attribs = FLD_LOOKUP_VIRTUAL; }, false},
    };
    for (const Row& r : rows) {
        // A new copy for each row, so that the changes do not add up and each row tests a single
        // difference.
        FldDefObj old = program;
        r.change(old);
        EXPECT_EQ(NameConvField::canOldFieldBeLocked(old, program), r.expected) << r.what;
    }
    // Virtual fields agree on what they compute, case counting.
    FldDefObj expr = program;
    expr.attribs = FLD_EXPR_VIRTUAL;
    expr.expr = "Name:Addr1";
    FldDefObj exprOld = expr;
    EXPECT_TRUE(NameConvField::canOldFieldBeLocked(exprOld, expr));
    // Differs from the program's expression in the case of one letter. That is enough for a
    // refusal here, unlike the range limits above, where "A" matches "a".
    exprOld.expr = "name:Addr1";
    EXPECT_FALSE(NameConvField::canOldFieldBeLocked(exprOld, expr));
    FldDefObj lookup = program;
    lookup.attribs = FLD_LOOKUP_VIRTUAL;
    lookup.linkFld = "Client_ID";
    lookup.srcFld = "Name";
    FldDefObj lookupOld = lookup;
    EXPECT_TRUE(NameConvField::canOldFieldBeLocked(lookupOld, lookup));
    lookupOld.srcFld = "NAME";
    EXPECT_FALSE(NameConvField::canOldFieldBeLocked(lookupOld, lookup));
    // Restores the matching source field first, so that the kind of virtual field is the one
    // difference left to cause the refusal.
    lookupOld = lookup;
    lookupOld.attribs = FLD_EXPR_VIRTUAL;
    EXPECT_FALSE(NameConvField::canOldFieldBeLocked(lookupOld, lookup));
}

// The old names of an older layout: the first entry of a name counts, and a
// user field is renamed only when it may become the program's field.
TEST_F(KQMergeTest, OldNameConversions) {
    // Cellular_Phone is alpha and shorter than the program's Cell_Phone, 21 against 32, so it may
    // take that name. Pager is a date and the program's Beeper is alpha.
    TableDef oldDef({{.name = "Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                     {.name = "Cellular_Phone", .desc = "Cell", .type = ALPHATEXT, .length = 21},
                     {.name = "Pager", .desc = "Pager", .type = DATEVAL, .length = 4}},
                    {}, "Old");
    TableDef newDef({{.name = "Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L},
                     {.name = "Cell_Phone", .desc = "Cell", .type = ALPHATEXT, .length = 32, .attribs = L},
                     {.name = "Beeper", .desc = "Beeper", .type = ALPHATEXT, .length = 32, .attribs = L}},
                    {}, "New");
    NameConvField fields;
    fields.setEnabled(true);
    fields.addToOldNameConvMap("Cellular_Phone", "Cell_Phone");
    // Same stored name in other case with another target. Had this entry replaced the first, the
    // translation below would give "Mobile".
    fields.addToOldNameConvMap("cellular_phone", "Mobile");
    fields.addToOldNameConvMap("Pager", "Beeper");  // a date cannot become the program's alpha
    // Names a field that the stored definition does not have, so it must leave no translation
    // behind.
    fields.addToOldNameConvMap("Missing", "Gone");
    // Called directly, without a full conversion, so that the resulting map itself can be
    // examined. The old names have to be registered by now.
    fields.buildTransMap(oldDef, newDef);
    std::string to;
    // Asks in capitals for a name registered in mixed case, so the lookup must ignore case.
    EXPECT_TRUE(fields.transName("CELLULAR_PHONE", to));
    EXPECT_EQ(to, "Cell_Phone");
    EXPECT_FALSE(fields.transName("Pager", to));
    EXPECT_FALSE(fields.transName("Missing", to));
    // Four entries were added and one is left: the second spelling of Cellular_Phone, the date and
    // the missing field have all dropped out.
    EXPECT_EQ(fields.transMap().size(), 1u);

    // Switched off, nothing is renamed.
    NameConvField off;
    // This converter is left at its initial state, with the same entry that succeeded above, so
    // the missing switch alone explains the result.
    off.addToOldNameConvMap("Cellular_Phone", "Cell_Phone");
    off.buildTransMap(oldDef, newDef);
    EXPECT_FALSE(off.transName("Cellular_Phone", to));
}

// A segment over a field the merged definition lacks is a consistency failure.
TEST_F(KQMergeTest, UserIndexOverAMissingFieldIsAConsistencyFailure) {
    // The user's index runs over Key, while the program's definition below knows only Key2.
    TableDef oldDef({{.name = "Key", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L}},
                    {{.name = "Mine", .attribs = IDX_DUPLICATES, .segs = {{"Key"}}}}, "Old");
    TableDef newDef({{.name = "Key2", .desc = "Key", .type = ALPHATEXT, .length = 13, .attribs = L}}, {},
                    "New");
    NameConvField fields;
    NameConvIndex indexes;
    fields.setEnabled(true);
    indexes.setEnabled(true);
    // The merged fields are the program's alone: the index's field is not among them.
    KQEditDef lacking;
    // Stands in for the field conversion, which would have brought Key into the merged definition.
    // As that step is skipped, the converter passed below holds no rename for Key either.
    lacking = newDef;
    indexes.convertIndexes(&oldDef, &newDef, &lacking, nullptr, &fields);
    // The text of the failed check is compared literally, so rewording that condition in the index
    // conversion means changing it here. Exactly one report is expected, and the run goes on after
    // it.
    EXPECT_EQ(handler_.expressions(), std::vector<std::string>{"tmpFld != NULL"});
}

// A renamed field keeps its places and number, and a new display order is what
// the definition's places by number follow.
TEST_F(KQMergeTest, RenamesAndANewDisplayOrderKeepTheFieldsNumbers) {
    // State sits in the middle, so a rename that removed and re-added the field at the end would
    // show in its places and number. It is also the segment of the index.
    TableDef source({{.name = "Key", .desc = "Key", .type = ALPHATEXT, .length = 13},
                     {.name = "State", .desc = "State", .type = ALPHATEXT, .length = 2},
                     {.name = "Notes", .desc = "Notes", .type = MEMOTEXT}},
                    {{.name = "ByState", .attribs = IDX_DUPLICATES, .segs = {{"State"}}}}, "Old");
    KQEditDef def;
    def = source;
    // The checks below rely on the new name, so the test stops if the rename is refused.
    ASSERT_TRUE(def.renameFld("State", "Addr1_State"));
    // The wanted name differs from the existing Notes only in case, which still counts as taken.
    EXPECT_FALSE(def.renameFld("Key", "notes"));  // taken
    EXPECT_FALSE(def.renameFld("Gone", "Other"));
    EXPECT_EQ(def.getFldPhy(2)->name, "Addr1_State");
    EXPECT_EQ(def.getFldDefByDefault(2)->name, "Addr1_State");
    // Compares pointers: the lookup by number and the lookup by name, here in lower case, must
    // reach the same field object.
    EXPECT_EQ(def.searchFldNo(2), def.searchFldName("addr1_state"));
    EXPECT_EQ(def.getFldPhyNo("Addr1_State"), 2);
    EXPECT_EQ(def.searchFldName("State"), nullptr);
    // Index segments refer to fields by name, so the rename has to reach them too, or the index
    // would point at a field that no longer exists.
    EXPECT_EQ(def.getIndDef(1)->segs[0].fldName, "Addr1_State");

    // Lists all three fields under their current names, with State's new one in the middle.
    def.setDefaultOrder({"Notes", "Addr1_State", "Key"});
    const char* const shown[] = {"Notes", "Addr1_State", "Key"};
    // Places count from 1 and the array from 0, hence the offset.
    for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(def.getFldDefByDefault(i)->name, shown[i - 1]);
    EXPECT_EQ(def.getFldPhy(1)->name, "Key");  // the physical places stay
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
