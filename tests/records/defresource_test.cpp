/*
 * Tests the definition image, the byte form in which a FileDefObj keeps its fields, indexes and
 * header flags in a data file's resource, and the comparison of a stored definition with a fresh
 * one. Tables of FldRow and IdxRow become a definition in staticFileInit, fileInit writes its
 * image into a MemResourceFile, and resFileInit or readDefImage turns an image back into a
 * definition. compareToNew then tells how far two definitions differ. Each test makes a
 * RecordingHandler first, so that error reports land in a list the test can check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/defimage.h"
#include "records/deftable.h"
#include "records/filedef.h"
#include "records_fixtures.h"

using recordtest::Bytes;
using recordtest::MemResourceFile;
using recordtest::RecordingHandler;

namespace {

// A definition built from tables the way each data file's class builds its own.
class TableDef : public FileDefObj {
public:
    // The rows stay public and editable until staticFileInit turns them into fields and indexes. A
    // change to them has to come before that call, as compareDef does with its tweaks.
    TableDef(std::vector<FldRow> f, std::vector<IdxRow> i) : fields(std::move(f)), idx(std::move(i)) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
    std::vector<FldRow> fields;
    std::vector<IdxRow> idx;
};

// Covers the members that a simple field leaves at their defaults: an attribute bit without a name
// here (0x2000), a negative auxInt, an empty last option, and a length of 64000, which does not
// fit a signed 16-bit number. Total has only an expression and Client_Name only a link and source
// field, so a reader that mixes up those texts is caught. Types 1, 20 and 38 and the audited field
// are there for the switches checked after the round trip.
std::vector<FldRow> everyKindOfField() {
    return {
        {.name = "Client_Id", .desc = "Client", .type = 0, .attribs = FLD_REQUIRED | FLD_MIRROR},
        {.name = "Name",
         .desc = "Name",
         .type = 15,
         .length = 40,
         .attribs = FLD_ENCRYPTED | 0x2000,
         .defaultText = "none",
         .auxText1 = "a1",
         .auxText2 = "a2",
         .auxInt = -7},
        {.name = "Status",
         .desc = "Status",
         .type = 15,
         .length = 10,
         .attribs = FLD_OPTIONS_CLOSED_A | FLD_OPTIONS_CLOSED_B | FLD_HAS_OPTIONS,
         .options = {"Open", "Closed", ""}},
        {.name = "Rate", .desc = "Rate", .type = 18, .decimals = 4, .minText = "-9999", .maxText = "9999.99"},
        {.name = "Total", .desc = "Total", .type = 12, .attribs = FLD_EXPR_VIRTUAL, .expr = "Rate * 2"},
        {.name = "Client_Name",
         .desc = "Client name",
         .type = 15,
         .length = 30,
         .attribs = FLD_LOOKUP_VIRTUAL,
         .lookupNo = 3,
         .linkFld = "Client_Id",
         .srcFld = "Name"},
        {.name = "Cached",
         .desc = "Cached",
         .type = 22,
         .attribs = FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL,
         .expr = "1 + 1"},
        {.name = "Notes", .desc = "Notes", .type = 16, .length = 64000},
        {.name = "Party", .desc = "Party", .type = 1, .attribs = FLD_AUDITED},
        {.name = "Picture", .desc = "Picture", .type = 38},
        {.name = "Mail", .desc = "Mail", .type = 20},
    };
}

// The three indexes differ in what the image has to carry: a segment for the entry order, a
// descending segment of 10 bytes with a condition, and a null name, which comes back as an empty
// string.
std::vector<IdxRow> everyKindOfIndex() {
    return {
        {.name = "Client",
         .desc = "Client/Entry Order",
         .attribs = IDX_PROGRAM | IDX_COMPRESS,
         .segs = {{"Client_Id"}, {ENTRY_ORDER_SEG}}},
        {.name = "Busy",
         .desc = "Being edited",
         .attribs = IDX_CONDITIONAL | IDX_DUPLICATES,
         .segs = {{"Name", 10, true}},
         .condExpr = "strlen(Name) > 0"},
        {.name = nullptr, .attribs = IDX_DUPLICATES, .segs = {{"Rate"}, {"Notes", 20}}},
    };
}

// The switches are set before staticFileInit. The version is still empty on return, because only
// fileInit stamps it, so an image built straight from this definition has no version text.
std::unique_ptr<TableDef> fullDefinition() {
    auto def = std::make_unique<TableDef>(everyKindOfField(), everyKindOfIndex());
    def->fileDesc = "Client";
    def->extHdrSw = true;
    def->customSw = true;
    def->setHugeFileSw(true);
    def->staticFileInit();
    return def;
}

// Reads a definition back from the file's resource into an empty definition.
std::unique_ptr<FileDefObj> readBack(MemResourceFile& file) {
    auto def = std::make_unique<FileDefObj>();
    def->resFileInit(file);
    return def;
}

// The resource area is padded to whole blocks, so only the first length bytes belong to the image.
// The limit by data.size() keeps the copy inside a shorter resource, and the comparison then fails
// on the text.
std::string imageOf(const MemResourceFile& file, size_t length) {
    const std::vector<uint8_t> data = file.data(DEF_RES_TYPE, DEF_RES_NUMBER);
    return std::string(data.begin(), data.begin() + ptrdiff_t(std::min(length, data.size())));
}

}  // namespace

// Pins the image byte by byte, because files already written hold it: a change of order or width
// in buildDefImage must show up here even if the reader was changed to match, which a round trip
// would not notice.
TEST(DefinitionImage, BytesFollowTheDocumentedLayout) {
    RecordingHandler handler;
    TableDef def(
        {{.name = "CLIENT", .desc = "Client Id", .type = 0}, {.name = "NOTES", .desc = "Notes", .type = 16}},
        {{.name = "Client",
          .desc = "By client",
          .attribs = IDX_DUPLICATES,
          .segs = {{"CLIENT"}, {ENTRY_ORDER_SEG}}}});
    def.fileDesc = "Client";
    def.extHdrSw = true;
    def.customSw = true;
    def.staticFileInit();
    MemResourceFile file;
    def.fileInit(file);

    // The header's size counts from the version number on, without the leading -1: 8 bytes for the
    // version and the size itself, 5 for each of three texts and 4 for the flags make 27. The 14
    // characters of the version and the 6 of "Client" bring it to 47. The first field is then
    // written with length 13 although its row gives none, so the default length is stored, not the
    // gap.
    const std::string expected = Bytes()
                                     .i32(-1)
                                     .i32(1)
                                     .i32(27 + 14 + 6)
                                     .text("16, 1, 2, 1084")
                                     .text("Client")
                                     .text("")
                                     .i32(0x83)
                                     .i32(2)
                                     .i32(0)
                                     .i32(13)
                                     .i32(0)
                                     .i32(0)
                                     .i32(0)
                                     .i32(0)
                                     .text("CLIENT")
                                     .text("Client Id")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .i32(0)
                                     .i32(16)
                                     .i32(0)
                                     .i32(0)
                                     .i32(0)
                                     .i32(0)
                                     .i32(0)
                                     .text("NOTES")
                                     .text("Notes")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .text("")
                                     .i32(0)
                                     .i32(1)
                                     .i32(1)
                                     .text("Client")
                                     .text("By client")
                                     .i32(2)
                                     .i32(0)
                                     .i32(0)
                                     .text("CLIENT")
                                     .i32(0)
                                     .i32(0)
                                     .text("Entry Order")
                                     .i32(2)
                                     .text("CLIENT")
                                     .text("NOTES")
                                     .str();
    // Built after fileInit on purpose: the expected bytes hold the version text, which is empty
    // until fileInit stamps it.
    EXPECT_EQ(def.buildDefImage(), expected);
    EXPECT_EQ(imageOf(file, expected.size()), expected);
    EXPECT_EQ(file.data(DEF_RES_TYPE, DEF_RES_NUMBER).size(), 2048u);
    EXPECT_EQ(def.getDefVersion(), "16, 1, 2, 1084");
    EXPECT_TRUE(def.resInitSw);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(DefinitionImage, RoundTripKeepsEveryStoredMember) {
    RecordingHandler handler;
    auto def = fullDefinition();
    MemResourceFile file;
    def->fileInit(file);
    // Without exactly one write there is nothing sound to read back, so the test stops here rather
    // than fail on each later line.
    ASSERT_EQ(file.updates, 1);

    auto back = readBack(file);
    ASSERT_TRUE(handler.reports.empty());
    // The byte comparison is the stricter of the two checks. compareToNew passes over some
    // differences, such as a changed index compression, and would not show that such a member was
    // lost.
    EXPECT_EQ(back->buildDefImage(), def->buildDefImage());
    EXPECT_EQ(back->compareToNew(*def), DEF_UNCHANGED);
    EXPECT_EQ(back->getDefVersion(), "16, 1, 2, 1084");
    EXPECT_EQ(back->fileDesc, "Client");
    EXPECT_TRUE(back->resInitSw);
    EXPECT_TRUE(back->extHdrSw);
    EXPECT_TRUE(back->hugeFileSw);
    EXPECT_TRUE(back->customSw);
    EXPECT_TRUE(back->tpFileSw);
    // These switches follow from the fields: Party is of type 1 and audited, Mail is of type 20
    // and Picture of type 38.
    EXPECT_TRUE(back->hasType1Sw);
    EXPECT_TRUE(back->hasAuditFldSw);
    EXPECT_TRUE(back->hasType20Sw);
    EXPECT_TRUE(back->hasType38Sw);
    EXPECT_EQ(back->physicalOrder(), def->physicalOrder());
    EXPECT_EQ(back->defaultOrder(), def->defaultOrder());

    // Offsets and numbers are laid out again, not read.
    for (int32_t i = 1; i <= def->fieldCount(); ++i) {
        const FldDefObj* a = def->getFldPhy(i);
        const FldDefObj* b = back->getFldPhy(i);
        EXPECT_EQ(b->phyNo, i);
        EXPECT_EQ(b->offset, a->offset) << a->name;
        // The fields must belong to the definition that was read. A pointer to another owner would
        // dangle once that definition is gone.
        EXPECT_EQ(b->owner, back.get());
        EXPECT_EQ(b->compare(*a), 0) << a->name;
    }
    EXPECT_EQ(back->recLen, def->recLen);
    EXPECT_EQ(back->getIfil().numIndexes, 4);
    EXPECT_EQ(back->indexDesc(2).keyLen, def->indexDesc(2).keyLen);
    ASSERT_NE(back->headerFld(0), nullptr);

    // Lookup by name ignores case: the field is stored as "Total". The empty members checked below
    // matter as much as the filled ones, since they show that expression and link texts each
    // return to their own place.
    const FldDefObj* total = back->getFldDef("total");
    EXPECT_EQ(total->expr, "Rate * 2");
    EXPECT_EQ(total->linkFld, "");
    const FldDefObj* lookup = back->getFldDef("client_name");
    EXPECT_EQ(lookup->linkFld, "Client_Id");
    EXPECT_EQ(lookup->srcFld, "Name");
    EXPECT_EQ(lookup->expr, "");
    EXPECT_EQ(lookup->lookupNo, 3);
    EXPECT_EQ(back->getFldDef("Status")->options, (std::vector<std::string>{"Open", "Closed", ""}));
    EXPECT_EQ(back->getFldDef("Name")->auxInt, -7);
    EXPECT_EQ(back->getFldDef("Notes")->length, 64000);
    const IndexDefObj* busy = back->getIndDef(2);
    EXPECT_EQ(busy->condExpr, "strlen(Name) > 0");
    // The descending flag of the row comes back as the number 1, between the length and the name.
    EXPECT_EQ(busy->segs, (std::vector<IndexDefObj::SegInfo>{{10, 1, "Name"}}));
    EXPECT_EQ(back->getIndDef(3)->name, "");
}

// The area is the image length divided by 2048, rounded down, plus one block. An image of 2047
// bytes fits one block, while one of 2048 already takes two, 4096 bytes, so at least one byte is
// left over after the image.
TEST(DefinitionImage, ResourceAreaIsSizedInWhole2048ByteBlocks) {
    RecordingHandler handler;
    TableDef probe({{.name = "A", .desc = "", .type = 21}}, {{.name = "I", .segs = {{"A"}}}});
    probe.staticFileInit();
    // The version text is part of the image. fileInit stamps it on the definitions below, so the
    // probe needs the same text or its length would be too small for the sums that follow.
    probe.defVersion = CURRENT_DEF_VERSION;
    const size_t base = probe.buildDefImage().size();
    struct Case {
        size_t imageLength;
        size_t area;
    };
    const Case cases[] = {{base, 2048}, {2047, 2048}, {2048, 4096}, {4095, 4096}, {4096, 6144}};
    for (const Case& c : cases) {
        TableDef def({{.name = "A", .desc = "", .type = 21}}, {{.name = "I", .segs = {{"A"}}}});
        // A character of the description adds one byte to the image, so filling it with
        // imageLength minus base characters hits the wanted length exactly. For the first case
        // that is no character at all.
        def.fileDesc.assign(c.imageLength - base, 'd');
        def.staticFileInit();
        MemResourceFile file;
        def.fileInit(file);
        const std::string image = def.buildDefImage();
        // Guards the arithmetic: if the padding missed the wanted length, the area sizes checked
        // below would say nothing about the block limits.
        ASSERT_EQ(image.size(), c.imageLength);
        EXPECT_EQ(file.data(DEF_RES_TYPE, DEF_RES_NUMBER).size(), c.area) << c.imageLength;
        EXPECT_EQ(imageOf(file, image.size()), image);
        EXPECT_EQ(readBack(file)->fileDesc, def.fileDesc);
    }
    EXPECT_TRUE(handler.reports.empty());
}

// The first number tells the forms apart: -1 opens a header, anything else here is already the
// field count. Versions from 1 on are read for the items known and the rest is passed over by the
// size, while versions 0 and below are skipped whole.
TEST(DefinitionImage, HeaderlessAndOtherHeaderVersions) {
    RecordingHandler handler;
    // The body shared by the images: one field, one index, an empty default order.
    const std::string body = Bytes()
                                 .i32(1)
                                 .i32(21)
                                 .i32(0)
                                 .i32(0)
                                 .i32(0)
                                 .i32(0)
                                 .i32(0)
                                 .text("SHORT")
                                 .text("Short")
                                 .text("")
                                 .text("")
                                 .text("")
                                 .text("")
                                 .text("")
                                 .text("")
                                 .text("")
                                 .i32(0)
                                 .i32(1)
                                 .i32(0)
                                 .text("I")
                                 .text("")
                                 .i32(1)
                                 .i32(0)
                                 .i32(0)
                                 .text("SHORT")
                                 .i32(0)
                                 .str();
    struct Case {
        const char* what;
        std::string image;
        std::string version;  // after reading, from "before" as the starting value
        bool extHdr;          // the definition starts with the extended header on
        bool customAfter;
    };
    // These 12 bytes are counted in the size, 27 + 4 + 1 + 12 = 44. A reader that ignored the size
    // would take them for the field count and go wrong from there.
    const std::string v2extra = "future items";
    const Case cases[] = {
        {"no header", body, "", true, false},
        {"version 1",
         Bytes().i32(-1).i32(1).i32(27 + 4 + 1).text("v1.0").text("D").text("").i32(0x80).raw(body).str(),
         "v1.0", false, true},
        {"version 2 with more items",
         Bytes()
             .i32(-1)
             .i32(2)
             .i32(27 + 4 + 1 + int(v2extra.size()))
             .text("v2.0")
             .text("D")
             .text("")
             .i32(0x80)
             .raw(v2extra)
             .raw(body)
             .str(),
         "v2.0", false, true},
        {"version 0 skipped whole", Bytes().i32(-1).i32(0).i32(8 + 6).raw("zzzzzz").raw(body).str(), "before",
         true, false},
        {"version -3 skipped whole", Bytes().i32(-1).i32(-3).i32(8).raw(body).str(), "before", true, false},
    };
    for (const Case& c : cases) {
        FileDefObj def;
        // The starting values show what a read leaves alone. A skipped header keeps both "before"
        // and the extended header switch, an image without a header empties the version but keeps
        // the switch, and a header that is read replaces both.
        def.defVersion = "before";
        def.extHdrSw = true;
        MemResourceFile file;
        file.putData(DEF_RES_TYPE, DEF_RES_NUMBER, c.image);
        def.resFileInit(file);
        EXPECT_EQ(def.fieldCount(), 1) << c.what;
        EXPECT_EQ(def.getDefVersion(), c.version) << c.what;
        EXPECT_EQ(def.extHdrSw, c.extHdr) << c.what;
        EXPECT_EQ(def.customSw, c.customAfter) << c.what;
        // The body stores a default order of no names, so this one is made from the physical
        // order.
        EXPECT_EQ(def.defaultOrder(), (std::vector<std::string>{"SHORT"})) << c.what;
        // The offset depends on the extended header: with it the first field starts at 48, without
        // it at 10. It shows that the layout is made after the header's flags are known.
        EXPECT_EQ(def.getFldDef("short")->offset, c.extHdr ? 48 : 10) << c.what;
        EXPECT_EQ(def.indexCount(), 1) << c.what;
        EXPECT_EQ(file.resets, 1);
    }
    EXPECT_TRUE(handler.reports.empty());
}

TEST(DefinitionImage, AMissingResourceIsFatalUnlessTheOpenIsTolerant) {
    RecordingHandler handler;
    // The same missing resource has two outcomes. A tolerant open leaves error 53 on the file for
    // the caller to look at, while the strict one below goes through the error handler with code
    // 2005. In both cases the definition stays empty.
    MemResourceFile tolerant("KQCLIENT.DAT", CT_OPEN_TOLERANT);
    FileDefObj def;
    def.resFileInit(tolerant);
    EXPECT_EQ(tolerant.lastError, 53);
    EXPECT_EQ(def.fieldCount(), 0);
    EXPECT_TRUE(handler.reports.empty());

    MemResourceFile strict("KQCLIENT.DAT", 0);
    def.resFileInit(strict);
    // ASSERT, not EXPECT, because the lines below index into the list and would read past its end
    // if no report had come.
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].code, 2005);
    EXPECT_EQ(handler.reports[0].location, 0);
    EXPECT_EQ(handler.reports[0].message, "FileName: KQCLIENT.DAT");
    EXPECT_EQ(handler.reports[0].source, "hvctfile");
    EXPECT_EQ(def.fieldCount(), 0);

    // A file whose version check fails gives an empty definition.
    auto full = fullDefinition();
    MemResourceFile file;
    full->fileInit(file);
    file.versionOk = false;
    // The report of the strict open above is still in the list and would spoil the check for an
    // empty one.
    handler.reports.clear();
    FileDefObj refused;
    refused.resFileInit(file);
    EXPECT_EQ(refused.fieldCount(), 0);
    EXPECT_EQ(refused.indexCount(), 0);
    EXPECT_FALSE(refused.resInitSw);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(DefinitionImage, DamagedImagesNeverCrashAndLeaveTheDefinitionEmpty) {
    RecordingHandler handler;
    auto full = fullDefinition();
    MemResourceFile source;
    full->fileInit(source);
    // Taken after fileInit, so the version text is in it, as it would be in a real file.
    const std::string image = full->buildDefImage();

    // Every image cut short.
    for (size_t cut = 0; cut < image.size(); ++cut) {
        // A new definition for each cut, so nothing left by one failed read can hide in the next.
        // Every cut has to fail because the image ends with the names of the default order and has
        // no optional tail.
        FileDefObj def;
        EXPECT_THROW(def.readDefImage(reinterpret_cast<const uint8_t*>(image.data()), cut), DefImageError)
            << cut;
        EXPECT_EQ(def.fieldCount(), 0) << cut;
        EXPECT_EQ(def.indexCount(), 0) << cut;
        EXPECT_EQ(def.defaultOrder().size(), 0u) << cut;
        EXPECT_EQ(def.getDefVersion(), CURRENT_DEF_VERSION) << cut;
        // The full image has this switch on. Cuts that fall after the header have already read it,
        // so finding it off shows that a failed read takes back what it had set.
        EXPECT_FALSE(def.extHdrSw) << cut;
        EXPECT_FALSE(def.resInitSw) << cut;
    }
    EXPECT_TRUE(handler.reports.empty());

    // Writes one well-formed field: six numbers, nine texts and the count of options. The cases
    // below can then go wrong in one chosen place, with the bytes around it still in step.
    const auto field = [](const char* name, int32_t type, int32_t length) {
        return Bytes()
            .i32(type)
            .i32(length)
            .i32(0)
            .i32(0)
            .i32(0)
            .i32(0)
            .text(name)
            .text("")
            .text("")
            .text("")
            .text("")
            .text("")
            .text("")
            .text("")
            .text("")
            .i32(0)
            .str();
    };
    struct Case {
        const char* what;
        std::string image;
    };
    // None of these images has a header, so each starts with its field count. The length
    // 0x7FFFFFFF would overflow a 32-bit sum of position and length, so a bounds check has to
    // avoid adding them that way. "A" and "a" count as the same name. The two long fields need
    // 30000 + 3000 = 33000 bytes together. For the huge field count only DefImageError passes, so
    // a failed allocation for that many fields would break the test.
    const Case cases[] = {
        {"text length past the data",
         Bytes().i32(1).i32(15).i32(5).i32(0).i32(0).i32(0).i32(0).i32(0x7FFFFFFF).raw("abc").str()},
        {"negative text length", Bytes().i32(1).i32(15).i32(5).i32(0).i32(0).i32(0).i32(0).i32(-5).str()},
        {"a name twice", Bytes().i32(2).raw(field("A", 15, 5)).raw(field("a", 15, 5)).i32(0).i32(0).str()},
        {"negative length", Bytes().i32(1).raw(field("A", 15, -40)).i32(0).i32(0).str()},
        {"records too long",
         Bytes().i32(2).raw(field("A", 15, 30000)).raw(field("B", 15, 3000)).i32(0).i32(0).str()},
        {"too many indexes", Bytes().i32(1).raw(field("A", 15, 5)).i32(33).str()},
        {"too many segments",
         Bytes().i32(1).raw(field("A", 15, 5)).i32(1).i32(0).text("I").text("").i32(8).str()},
        {"huge field count", Bytes().i32(0x7FFFFFFF).raw(field("A", 15, 5)).str()},
    };
    for (const Case& c : cases) {
        FileDefObj def;
        EXPECT_THROW(def.readDefImage(reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size()),
                     DefImageError)
            << c.what;
        EXPECT_EQ(def.fieldCount(), 0) << c.what;

        // Through a data file the damage is reported like a missing definition.
        MemResourceFile file("BROKEN.DAT", 0);
        file.putData(DEF_RES_TYPE, DEF_RES_NUMBER, c.image);
        // Cleared for each case, so that the count of one below stands for this read alone.
        handler.reports.clear();
        FileDefObj viaFile;
        viaFile.resFileInit(file);
        ASSERT_EQ(handler.reports.size(), 1u) << c.what;
        EXPECT_EQ(handler.reports[0].code, 2005);
        // Location 1 tells a damaged definition from a missing one, which is reported with the
        // same code but location 0.
        EXPECT_EQ(handler.reports[0].location, 1);
        // rfind with position 0 tests only the start of the message. What follows the line break
        // depends on the kind of damage, so it is left open here.
        EXPECT_EQ(handler.reports[0].message.rfind("FileName: BROKEN.DAT\n", 0), 0u)
            << handler.reports[0].message;
        EXPECT_EQ(viaFile.fieldCount(), 0);

        MemResourceFile tolerant("BROKEN.DAT", CT_OPEN_TOLERANT);
        tolerant.putData(DEF_RES_TYPE, DEF_RES_NUMBER, c.image);
        handler.reports.clear();
        FileDefObj viaTolerant;
        // With a tolerant open, damage ends as a missing resource does: error 53 on the file and
        // no report.
        viaTolerant.resFileInit(tolerant);
        EXPECT_EQ(tolerant.lastError, 53) << c.what;
        EXPECT_TRUE(handler.reports.empty());
    }
}

TEST(DefinitionImage, FileInitWritesOnlyWhatTheProgramBuilt) {
    RecordingHandler handler;
    // A program definition is written once; the stamp replaces the empty version.
    auto def = fullDefinition();
    EXPECT_EQ(def->getDefVersion(), "");
    MemResourceFile file;
    def->fileInit(file);
    // The second open of the same definition must leave the file alone, so the count of updates
    // stays at 1.
    def->fileInit(file);
    EXPECT_EQ(file.updates, 1);
    EXPECT_EQ(def->getDefVersion(), CURRENT_DEF_VERSION);

    // A definition without any index is never written: the open only completes
    // its layout, which then has no record header.
    TableDef noIndex({{.name = "A", .desc = "", .type = 22}, {.name = "B", .desc = "", .type = 21}}, {});
    noIndex.staticFileInit();
    MemResourceFile other;
    noIndex.fileInit(other);
    EXPECT_EQ(other.updates, 0);
    EXPECT_EQ(other.resets, 0);
    // B directly follows the 4 bytes of A, so A starts at 0. The offset shows that the layout was
    // done although nothing was written.
    EXPECT_EQ(noIndex.getFldDef("B")->offset, 4);

    // A definition without fields takes the file's own.
    FileDefObj generic;
    // Here the file is the source: the definition is filled from it, and the unchanged count of
    // updates shows that it is not written back.
    generic.fileInit(file);
    EXPECT_EQ(generic.fieldCount(), def->fieldCount());
    EXPECT_EQ(file.updates, 1);

    // A definition image with no default order reads back in physical order.
    FileDefObj noOrder;
    FldDefObj f;
    f.name = "X";
    f.type = 21;
    noOrder.addNewField(f);
    f.name = "Y";
    f.type = 21;
    noOrder.addNewField(f);
    noOrder.addNewIndex(false, "I");
    // Names no index: the segment goes to the one added last, so it has to follow its addNewIndex
    // directly.
    noOrder.addNewIndexSegment("X");
    // This definition is put together by hand and does not pass through staticFileInit, so the
    // layout has to be asked for.
    noOrder.setOffsetsIFIL();
    std::string image = noOrder.buildDefImage();
    // Replace the trailing default order (count and two names) by a count of 0.
    const std::string tail = Bytes().i32(2).text("X").text("Y").str();
    // Makes sure the default order really is the last part of the image before it is cut off. The
    // 16 bytes of a count and two one-letter names then give way to a count of 4 bytes.
    ASSERT_EQ(image.substr(image.size() - tail.size()), tail);
    image = image.substr(0, image.size() - tail.size()) + Bytes().i32(0).str();
    FileDefObj back;
    back.readDefImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    EXPECT_EQ(back.defaultOrder(), (std::vector<std::string>{"X", "Y"}));
    EXPECT_TRUE(handler.reports.empty());
}

// imageIsHuge answers from the first bytes, without building a definition. Data that is too short
// or has no header must give false rather than an exception, because the answer is a plain yes or
// no.
TEST(DefinitionImage, TheEightByteOffsetsFlagIsReadFromTheHeaderAlone) {
    RecordingHandler handler;
    const auto imageOfDef = [](bool huge) {
        auto def = fullDefinition();
        def->setHugeFileSw(huge);
        return def->buildDefImage();
    };
    // Builds a header with no fields behind it, which is enough here and shows that the flag is
    // found without a body.
    const auto header = [](int32_t version, uint32_t flags) {
        return Bytes().i32(-1).i32(version).i32(27).text("16").text("Client").text("").i32(int32_t(flags)).str();
    };
    const std::string huge = imageOfDef(true);
    // The cuts are placed by the layout of a text: 4 bytes of length, the characters and a closing
    // zero byte. Twenty bytes end inside the description's length. For the flags, 7 passes
    // "Client" and its zero, 5 the empty text after it, and 2 more stop halfway through the 4
    // bytes.
    struct Case {
        const char* what;
        std::string image;
        bool expected;
    } cases[] = {
        {"with the flag", huge, true},
        {"without it", imageOfDef(false), false},
        {"the flag alone among others", header(1, DEFHDR_HUGE | DEFHDR_EXT_HEADER), true},
        {"a later header version", header(3, DEFHDR_HUGE), true},
        {"an image of an older program, without a header", Bytes().i32(2).str(), false},
        {"a header of version 0, without flags", header(0, DEFHDR_HUGE), false},
        {"cut inside the header's texts", huge.substr(0, 20), false},
        {"cut inside the flags", huge.substr(0, huge.find("Client") + 7 + 5 + 2), false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDefObj::imageIsHuge(reinterpret_cast<const uint8_t*>(c.image.data()), c.image.size()),
                  c.expected)
            << c.what;
    EXPECT_TRUE(handler.reports.empty());
}

// ------------------------------------------------------------ comparison

namespace {

using Tweak = std::function<void(std::vector<FldRow>&, std::vector<IdxRow>&, FileDefObj&)>;

// First and Second have the same type and length, and so have Memo_A and Memo_B. Swapping such a
// pair leaves the shape of the record as it was, so only a comparison that follows the names can
// see it. Looked is virtual and stands between stored fields, which lets a test move it without
// moving stored data.
std::vector<FldRow> compareFields() {
    return {
        {.name = "Client_Id", .desc = "Client", .type = 0},
        {.name = "First", .desc = "First", .type = 15, .length = 20},
        {.name = "Second", .desc = "Second", .type = 15, .length = 20},
        {.name = "Amount", .desc = "Amount", .type = 12},
        {.name = "Looked",
         .desc = "Looked up",
         .type = 15,
         .length = 30,
         .attribs = FLD_LOOKUP_VIRTUAL,
         .linkFld = "Client_Id",
         .srcFld = "Name"},
        {.name = "Memo_A", .desc = "Memo A", .type = 16},
        {.name = "Memo_B", .desc = "Memo B", .type = 16},
    };
}

std::vector<IdxRow> compareIndexes() {
    return {
        {.name = "Client",
         .desc = "Client",
         .attribs = IDX_PROGRAM,
         .segs = {{"Client_Id"}, {ENTRY_ORDER_SEG}}},
        {.name = "Amount", .desc = "Amount", .attribs = IDX_DUPLICATES, .segs = {{"Amount"}}},
    };
}

std::unique_ptr<FileDefObj> compareDef(const Tweak& tweak) {
    std::vector<FldRow> fields = compareFields();
    std::vector<IdxRow> indexes = compareIndexes();
    auto def = std::make_unique<TableDef>(std::move(fields), std::move(indexes));
    def->fileDesc = "Client";
    // Runs after the description is set, so that a tweak can override it, and before
    // staticFileInit, which uses up the rows. A null tweak gives the plain definition.
    if (tweak) tweak(def->fields, def->idx, *def);
    def->staticFileInit();
    // Set by hand because this side does not go through fileInit, which would otherwise stamp it.
    // storedDef relies on it too, as it writes the image directly.
    def->defVersion = CURRENT_DEF_VERSION;
    return def;
}

// The stored side is what a file gives back, read from its definition image.
std::unique_ptr<FileDefObj> storedDef(const Tweak& tweak) {
    auto built = compareDef(tweak);
    MemResourceFile file;
    built->writeDefToFile(file);
    return readBack(file);
}

// Swaps whole rows, so the physical and the display order change together. Both names must be
// present: a failed search gives the end iterator, which must not be dereferenced.
void swapFields(std::vector<FldRow>& f, const char* a, const char* b) {
    auto ia = std::find_if(f.begin(), f.end(), [&](const FldRow& s) { return std::string(s.name) == a; });
    auto ib = std::find_if(f.begin(), f.end(), [&](const FldRow& s) { return std::string(s.name) == b; });
    std::iter_swap(ia, ib);
}

// The name must exist here as well. The reference points into the vector, so it is good only until
// a row is added or removed.
FldRow& fieldNamed(std::vector<FldRow>& f, const char* name) {
    return *std::find_if(f.begin(), f.end(), [&](const FldRow& s) { return std::string(s.name) == name; });
}

}  // namespace

// Each row changes the stored side, the fresh side or both, and names the result expected. Where
// two changes meet, the weightier one decides: a changed key together with a new description gives
// INDEX_CHANGED, not DEF_CHANGED.
TEST(DefinitionCompare, EachRuleInOrder) {
    RecordingHandler handler;
    struct Case {
        const char* what;
        Tweak stored;
        Tweak fresh;
        DefCompareResult expected;
    };
    // The first tweak is for the stored side and the second for the fresh one, so direction can be
    // tested. An extended header counts as a data change whether it comes or goes, while the huge
    // switch does so only when it is turned on.
    const Case cases[] = {
        {"same definition", nullptr, nullptr, DEF_UNCHANGED},
        // 1-3: the record layout itself.
        {"extended header added", nullptr, [](auto&, auto&, FileDefObj& d) { d.extHdrSw = true; },
         DATA_CHANGED},
        {"extended header dropped", [](auto&, auto&, FileDefObj& d) { d.extHdrSw = true; }, nullptr,
         DATA_CHANGED},
        {"becomes huge", nullptr, [](auto&, auto&, FileDefObj& d) { d.setHugeFileSw(true); }, DATA_CHANGED},
        {"huge stays readable", [](auto&, auto&, FileDefObj& d) { d.setHugeFileSw(true); }, nullptr,
         DEF_UNCHANGED},
        // Memo-like fields of no length (a mail body, a list of attachments)
        // compare as any other field: equal ones change nothing, a length
        // given to one changes the record.
        {"equal memo fields of no length",
         [](auto& f, auto&, FileDefObj&) { f.push_back({.name = "Body", .desc = "Body", .type = 36}); },
         [](auto& f, auto&, FileDefObj&) { f.push_back({.name = "Body", .desc = "Body", .type = 36}); },
         DEF_UNCHANGED},
        {"memo field of no length given one",
         [](auto& f, auto&, FileDefObj&) { f.push_back({.name = "Body", .desc = "Body", .type = 36}); },
         [](auto& f, auto&, FileDefObj&) {
             // Type and name are those of the stored field. Only the length goes from 0 to 1024,
             // which changes the record.
             f.push_back({.name = "Body", .desc = "Body", .type = 36, .length = 1024});
         },
         DATA_CHANGED},
        {"field added", nullptr,
         [](auto& f, auto&, FileDefObj&) { f.push_back({.name = "New", .desc = "", .type = 21}); },
         DATA_CHANGED},
        // 4: field by field in default order.
        {"field length", nullptr, [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "First").length = 21; },
         DATA_CHANGED},
        {"field type", nullptr, [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "First").type = 19; },
         DATA_CHANGED},
        {"lookup field now buffered", nullptr,
         [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "Looked").attribs |= FLD_STORED_VIRTUAL; },
         DATA_CHANGED},
        {"field description case", nullptr,
         [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "First").desc = "FIRST"; }, DEF_CHANGED},
        {"field audited", nullptr,
         [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "First").attribs |= FLD_AUDITED; }, DEF_CHANGED},
        {"field renamed in place", nullptr,
         [](auto& f, auto&, FileDefObj&) { fieldNamed(f, "Second").name = "Renamed"; }, DEF_CHANGED},
        // The mend: equal fields that changed place must be copied.
        {"two equal fields swap places", nullptr,
         [](auto& f, auto&, FileDefObj&) { swapFields(f, "First", "Second"); }, DATA_CHANGED},
        {"two memo fields swap places", nullptr,
         [](auto& f, auto&, FileDefObj&) { swapFields(f, "Memo_A", "Memo_B"); }, DATA_CHANGED},
        {"a field moves into the place of a renamed one", nullptr,
         [](auto& f, auto&, FileDefObj&) {
             // The swap comes first because it finds the rows by their old names. Second then
             // stands where First was, and the former First follows as Third. Compared place by
             // place, the types and lengths still agree, yet the data of Second has to move.
             swapFields(f, "First", "Second");
             fieldNamed(f, "First").name = "Third";
         },
         DATA_CHANGED},
        // 5-6: indexes.
        {"plain index added", nullptr,
         [](auto&, auto& i, FileDefObj&) { i.push_back({.name = "First", .segs = {{"First"}}}); },
         INDEX_CHANGED},
        {"conditional index added", nullptr,
         [](auto&, auto& i, FileDefObj&) {
             // The same single segment as the plain index above gives INDEX_CHANGED there. With a
             // condition the result is DATA_CHANGED, so adding such an index counts as more than
             // building a new key.
             i.push_back({.name = "Busy",
                          .attribs = IDX_CONDITIONAL,
                          .segs = {{"First"}},
                          .condExpr = "strlen(First) > 0"});
         },
         DATA_CHANGED},
        {"index removed", nullptr, [](auto&, auto& i, FileDefObj&) { i.pop_back(); }, INDEX_CHANGED},
        {"segment made descending", nullptr,
         [](auto&, auto& i, FileDefObj&) { i[1].segs[0].descending = true; }, INDEX_CHANGED},
        {"index renamed", nullptr, [](auto&, auto& i, FileDefObj&) { i[1].name = "Total"; }, DEF_CHANGED},
        {"index made conditional", nullptr,
         [](auto&, auto& i, FileDefObj&) {
             // The attribute and the expression are set together, as in the conditional row of
             // everyKindOfIndex.
             i[1].attribs |= IDX_CONDITIONAL;
             i[1].condExpr = "Amount > 0";
         },
         DATA_CHANGED},
        {"index compression only", nullptr, [](auto&, auto& i, FileDefObj&) { i[1].attribs |= IDX_COMPRESS; },
         DEF_UNCHANGED},
        // 7-8: the header.
        {"transaction file", [](auto&, auto&, FileDefObj& d) { d.tpFileSw = false; }, nullptr, INDEX_CHANGED},
        {"file description", nullptr, [](auto&, auto&, FileDefObj& d) { d.fileDesc = "Clients"; },
         DEF_CHANGED},
        {"user-customisable", nullptr, [](auto&, auto&, FileDefObj& d) { d.customSw = true; }, DEF_CHANGED},
        {"key change outranks description", nullptr,
         [](auto&, auto& i, FileDefObj& d) {
             // Dropping the duplicates attribute changes the key itself, unlike IDX_COMPRESS,
             // which the comparison ignores.
             i[1].attribs &= ~uint32_t(IDX_DUPLICATES);
             d.fileDesc = "Clients";
             // The definition passed in is the TableDef made by compareDef, so the cast is valid
             // and reaches the same rows as the first parameter, which this tweak leaves unnamed.
             static_cast<TableDef&>(d).fields[1].desc = "x";
         },
         INDEX_CHANGED},
        {"renamed index and changed field", nullptr,
         [](auto& f, auto& i, FileDefObj&) {
             i[0].name = "Customer";
             fieldNamed(f, "Amount").defaultText = "0";
         },
         DEF_CHANGED},
    };
    for (const Case& c : cases) {
        // The stored side goes through an image and the fresh one does not, as happens when a
        // program opens an existing file.
        auto stored = storedDef(c.stored);
        auto fresh = compareDef(c.fresh);
        // The stored definition must be the one asked. The other way round, the two huge cases
        // would change places.
        EXPECT_EQ(stored->compareToNew(*fresh), c.expected) << c.what;
    }
    EXPECT_TRUE(handler.reports.empty());
}

// Physical order and display order are separate. Moving a field in one of them only must give
// DATA_CHANGED just when stored bytes change place.
TEST(DefinitionCompare, OrderChangesThatKeepEveryStoredPlace) {
    RecordingHandler handler;
    auto stored = storedDef(nullptr);
    auto fresh = compareDef(nullptr);
    // Rebuilds the fresh definition, adding its fields in the given physical
    // order at the given display positions.
    const auto rebuild = [&](const std::vector<std::pair<const char*, int>>& order) {
        auto def = std::make_unique<FileDefObj>();
        for (const auto& [name, position] : order) {
            // A copy, so that the layout of the rebuilt definition leaves fresh as it was. The
            // number and offset copied with it belong to the old order, which is why
            // setOffsetsIFIL runs after the last index.
            FldDefObj f = *fresh->getFldDef(name);
            // The order of the calls makes the physical order, while position only says where the
            // field is shown: -1 puts it at the end, 0 at the front.
            def->addNewField(f, position);
        }
        for (int32_t k = 1; k <= fresh->indexCount(); ++k) {
            IndexDefObj index = *fresh->getIndDef(k);
            def->addNewIndex(&index);
        }
        def->fileDesc = fresh->fileDesc;
        def->setOffsetsIFIL();
        return def;
    };

    // Amount shown first; every physical place unchanged.
    auto shownFirst = rebuild({{"Client_Id", -1},
                               {"First", -1},
                               {"Second", -1},
                               {"Amount", 0},
                               {"Looked", -1},
                               {"Memo_A", -1},
                               {"Memo_B", -1}});
    // Checks the set-up first: without Amount in front, the result below would not be about the
    // display order.
    ASSERT_EQ(shownFirst->defaultOrder().front(), "Amount");
    EXPECT_EQ(shownFirst->physicalOrder(), fresh->physicalOrder());
    EXPECT_EQ(stored->compareToNew(*shownFirst), DEF_CHANGED);

    // The virtual field moved among the stored ones, the display order kept:
    // no stored byte moves.
    auto virtualMoved = rebuild({{"Client_Id", -1},
                                 {"First", -1},
                                 {"Looked", -1},
                                 {"Second", 2},
                                 {"Amount", 3},
                                 {"Memo_A", -1},
                                 {"Memo_B", -1}});
    // The display order grows as Client_Id, First, Looked. Second then goes in at 2 and Amount at
    // 3, which pushes Looked behind them to its usual place. Physically Looked stays third, but it
    // stores nothing, so the offsets of the others do not change.
    ASSERT_EQ(virtualMoved->defaultOrder(), fresh->defaultOrder());
    ASSERT_NE(virtualMoved->physicalOrder(), fresh->physicalOrder());
    EXPECT_EQ(stored->compareToNew(*virtualMoved), DEF_UNCHANGED);

    // Two equal fields swapped physically, the display order kept.
    auto swapped = rebuild({{"Client_Id", -1},
                            {"Second", -1},
                            {"First", 1},
                            {"Amount", -1},
                            {"Looked", -1},
                            {"Memo_A", -1},
                            {"Memo_B", -1}});
    // Second is added before First, and position 1 then shows First ahead of it again. The display
    // order hides the swap, and both fields are 20 long, so the changed places are the one sign
    // that the data must be copied.
    ASSERT_EQ(swapped->defaultOrder(), fresh->defaultOrder());
    EXPECT_EQ(stored->compareToNew(*swapped), DATA_CHANGED);
    EXPECT_TRUE(handler.reports.empty());
}
