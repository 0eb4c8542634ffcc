// The settings file "hvconfig": its definition as stored in a new file, and
// values of every type written into records and read back from the file.
#include "settings/hvconfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/defimage.h"
#include "records/fldtypes.h"
#include "records/genericfile.h"
#include "settings_fixtures.h"

namespace {

using settingstest::SettingsTest;
using settingstest::StoredRec;

// Opens the file where none exists so that the open itself writes the definition, then checks that
// definition twice: decoded piece by piece from the stored image, and as GenericCtFileObj lays it
// out with offsets and widths.
TEST_F(SettingsTest, TheDefinitionStoredInANewFileHasTheDeclaredFieldsAndIndex) {
    struct Field {
        const char* name;
        int32_t type;
        // The two lengths differ where the type sets its own width: SCOPE is stored with 0 and
        // takes 2 bytes, OFFLINE is stored with 32 and takes 1.
        int32_t storedLength;  // the length attribute in the file
        int32_t width;         // the bytes a record gives it (memo: its rank)
        const char* desc;
    };
    const Field fields[] = {
        {"SCOPE", 21, 0, 2, "Scope"},          {"FOLDER", 15, 32, 32, "Folder"},
        {"NAME", 15, 32, 32, "Name"},          {"OFFLINE", 14, 32, 1, "Offline"},
        {"VAL_TYPE", 21, 32, 2, "Value Type"}, {"VALUE", 16, 32, 32, "Value"},
        {"PATH", 16, 32, 32, "Path"},
    };
    // A file left from before would make the checks below read its definition instead of a newly
    // written one.
    ASSERT_FALSE(fileExists());
    {
        GupoExFileObj created;
        ASSERT_TRUE(created.isOpen());
        ASSERT_NE(created.gupoRec(), nullptr);
    }
    ASSERT_TRUE(fileExists());
    EXPECT_EQ(gupoExFileDef().fileDesc, "Configuration");

    // The definition image as the file holds it.
    {
        GupoExFileObj f;
        ASSERT_TRUE(f.readResRec(DEF_RES_TYPE, DEF_RES_NUMBER));
        size_t length = 0;
        const uint8_t* data = f.getResBuffer(&length);
        ASSERT_NE(data, nullptr);
        // The reader is a cursor shared by the calls that follow. Header, fields, index count and
        // index must be read in exactly this order, because each read starts where the last one
        // stopped.
        DefImageReader in(data, length);
        FileDefObj header;
        ASSERT_EQ(header.readResHeader(in), int32_t(std::size(fields)));
        EXPECT_EQ(header.fileDesc, "Configuration");
        for (const Field& want : fields) {
            FldDefObj got;
            got.readMem(in);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.type, want.type) << want.name;
            EXPECT_EQ(got.length, want.storedLength) << want.name;
            EXPECT_EQ(got.desc, want.desc) << want.name;
            EXPECT_EQ(got.attribs, 0u) << want.name;
        }
        // The index count comes directly after the last field, so a field read too short or too
        // long also shows up here.
        ASSERT_EQ(in.readInt(), 1);
        IndexDefObj index;
        index.readMem(in);
        EXPECT_EQ(index.name, "");
        EXPECT_TRUE(index.duplicateSw());
        // A segment length of 0 takes the whole field: the laid-out key further down has 2, 32 and
        // 32 bytes.
        EXPECT_EQ(index.segs,
                  (std::vector<IndexDefObj::SegInfo>{{0, 0, "SCOPE"}, {0, 0, "FOLDER"}, {0, 0, "NAME"}}));
    }

    // Read back as the conversion reads a stored definition, it is the
    // program's own, laid out with the widths of the types.
    GenericCtFileObj stored("hvconfig", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    const FileDefObj& back = *stored.fileDef();
    EXPECT_EQ(back.compareToNew(gupoExFileDef()), DEF_UNCHANGED);
    ASSERT_EQ(back.fieldCount(), int32_t(std::size(fields)));
    // Fixed fields start behind the 10-byte record header and follow without gaps: SCOPE 10,
    // FOLDER 12, NAME 44, OFFLINE 76, VAL_TYPE 77.
    int32_t offset = 10;
    for (size_t i = 0; i < std::size(fields); ++i) {
        const FldDefObj* f = back.getFldPhy(int32_t(i + 1));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, fields[i].name);
        // For memo fields the offset is their rank among the memos, not a byte position. They take
        // no room in the fixed part, so the running offset must not move for them.
        if (f->type == 16) {
            EXPECT_EQ(f->offset, f->name == "VALUE" ? 1 : 2);
            continue;
        }
        EXPECT_EQ(f->length, fields[i].width) << f->name;
        EXPECT_EQ(f->offset, offset) << f->name;
        offset += fields[i].width;
    }
    // The fixed part ends after VAL_TYPE, at 77 + 2 = 79.
    EXPECT_EQ(back.recLen, offset);
    // The key: scope (signed), folder and name (texts), then the record's place.
    const int16_t segs[3][3] = {{10, 2, SEG_SIGNED}, {12, 32, SEG_STRING}, {44, 32, SEG_STRING}};
    for (int s = 0; s < 3; ++s) {
        // Index and segment numbers count from 1, hence s + 1.
        EXPECT_EQ(back.segmentDesc(1, s + 1)->offset, segs[s][0]);
        EXPECT_EQ(back.segmentDesc(1, s + 1)->length, segs[s][1]);
        EXPECT_EQ(back.segmentDesc(1, s + 1)->mode, segs[s][2]);
    }
    // The program's definition keeps its layout after storing.
    EXPECT_EQ(gupoExFileDef().getFldDef("SCOPE")->length, 2);
    EXPECT_EQ(gupoExFileDef().getFldDef("OFFLINE")->length, 1);
    EXPECT_TRUE(handler_.reports.empty());
}

// Writes a file under another definition, empties the program's definition in memory and opens the
// file through GupoExFileObj. The open has to fill the definition again and bring the file into
// line with it.
TEST_F(SettingsTest, AFileStoredWithAnotherDefinitionIsOpenedWithTheProgramsOwn) {
    {
        // The definition is declared before the file object built on it, so it is destroyed after
        // it.
        settingstest::UniqueKeyDef other;
        settingstest::UniqueKeyFile made(other);
        ASSERT_TRUE(made.isOpen());
    }
    // As in a program that has not opened the settings file yet.
    gupoExFileDef().clear(true);
    // With the definition known to be empty, the counts and lengths checked below can only come
    // from the open that follows.
    ASSERT_EQ(gupoExFileDef().fieldCount(), 0);
    {
        GupoExFileObj f;
        ASSERT_TRUE(f.isOpen());
    }
    ASSERT_EQ(gupoExFileDef().indexCount(), 1);
    EXPECT_TRUE(gupoExFileDef().getIndDef(1)->duplicateSw());
    EXPECT_EQ(gupoExFileDef().getFldDef("VALUE")->length, 32);
    // And the file now holds the program's definition.
    GenericCtFileObj stored("hvconfig", nullptr, 0);
    ASSERT_TRUE(stored.isOpen());
    EXPECT_EQ(stored.fileDef()->compareToNew(gupoExFileDef()), DEF_UNCHANGED);
    EXPECT_TRUE(handler_.reports.empty());
}

// What each typed getter makes of a record: the value as text, or "refused"
// when the getter turns the record down (the caller's value then untouched).
std::vector<std::string> readAll(GupoExRecObj& rec) {
    std::vector<std::string> out;
    {
        // The starting text tells a plain refusal from one that overwrote the caller's value,
        // which is listed as CHANGED.
        std::string v = "untouched";
        out.push_back(rec.getVal<std::string>(v) ? v : (v == "untouched" ? "refused" : "CHANGED"));
    }
    {
        // Both values are tried, so that a refusal that changes either shows.
        bool v = true;
        // A bool has no spare value to act as a marker. A getter that stored false before refusing
        // is caught by v, one that stored true by w.
        bool w = false;
        if (rec.getVal<bool>(v))
            out.push_back(v ? "true" : "false");
        else
            out.push_back(!rec.getVal<bool>(w) && v && !w ? "refused" : "CHANGED");
    }
    // The type of the sentinel picks the getter. Unary plus promotes a short to int before
    // printing, and both returns are std::string because a lambda has one deduced return type.
    auto number = [&](auto sentinel) {
        auto v = sentinel;
        if (rec.getVal(v)) return std::to_string(+v);
        return std::string(v == sentinel ? "refused" : "CHANGED");
    };
    out.push_back(number(int32_t(-555)));
    out.push_back(number(uint32_t(555)));
    {
        char v = '?';
        // An accepted zero character is spelled out as NUL; otherwise it would be a one-character
        // string that prints as nothing.
        out.push_back(rec.getVal<char>(v) ? (v ? std::string(1, v) : std::string("NUL"))
                                          : (v == '?' ? "refused" : "CHANGED"));
    }
    out.push_back(number(int16_t(-555)));
    return out;
}

// Writes one record per setter, then checks each one twice: as raw stored fields and through the
// whole row of getters, so that a value answered under a wrong type shows too.
TEST_F(SettingsTest, ValuesOfEveryTypeGoThroughTheFileAsTheirTexts) {
    using Row = std::vector<std::string>;
    const std::string r = "refused";
    struct Case {
        const char* name;
        std::function<void(GupoExRecObj&)> set;
        int16_t valType;
        const char* value;
        Row read;  // by the getters of text, bool, int, DWORD, char, short
    };
    // Text is answered for types 0 and 1; each other type is answered by one getter and refused by
    // the remaining five. The lowest int is written as -2147483647 - 1 because the literal
    // 2147483648 does not fit an int.
    const Case cases[] = {
        {"Text",
         [](GupoExRecObj& x) { x.setStringVal("Smith & Jones, LLP  "); },
         1,
         "Smith & Jones, LLP  ",
         {"Smith & Jones, LLP  ", r, r, r, r, r}},
        {"Yes", [](GupoExRecObj& x) { x.setBoolVal(true); }, 2, "1", {r, "true", r, r, r, r}},
        {"No", [](GupoExRecObj& x) { x.setBoolVal(false); }, 2, "0", {r, "false", r, r, r, r}},
        {"Int",
         [](GupoExRecObj& x) { x.setIntVal(-2147483647 - 1); },
         3,
         "-2147483648",
         {r, r, "-2147483648", r, r, r}},
        {"DWord",
         [](GupoExRecObj& x) { x.setDWordVal(4294967295u); },
         4,
         "4294967295",
         {r, r, r, "4294967295", r, r}},
        {"Char", [](GupoExRecObj& x) { x.setCharVal('x'); }, 5, "x", {r, r, r, r, "x", r}},
        {"Blank", [](GupoExRecObj& x) { x.setCharVal(' '); }, 5, " ", {r, r, r, r, " ", r}},
        {"NoChar", [](GupoExRecObj& x) { x.setCharVal('\0'); }, 5, "", {r, r, r, r, "NUL", r}},
        {"Short", [](GupoExRecObj& x) { x.setShortVal(-7); }, 6, "-7", {r, r, r, r, r, "-7"}},
        {"Folder",
         [](GupoExRecObj& x) { x.setTextVal("1|12|Server\n2|13|UseSSL", 0); },
         0,
         "1|12|Server\n2|13|UseSSL",
         {"1|12|Server\n2|13|UseSSL", r, r, r, r, r}},
    };
    {
        GupoExFileObj f;
        for (const Case& c : cases) {
            GupoExRecObj& rec = *f.gupoRec();
            // One record buffer serves all the cases, so it is reset before each to keep the
            // previous value and type out of the next record.
            rec.initializeRecord();
            rec.setScope(3);
            rec.setFolder("Types");
            rec.setName(c.name);
            rec.setPath("Types");
            rec.setOffline(false);
            c.set(rec);
            ASSERT_TRUE(f.addRecordPF()) << c.name;
        }
    }
    const std::vector<StoredRec> stored = records();
    // Records and cases are paired by position from here on, so a differing count has to stop the
    // test before stored[i] is used.
    ASSERT_EQ(stored.size(), std::size(cases));
    GupoExFileObj f;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stored[i], (StoredRec{3, "Types", c.name, "Types", c.valType, c.value}));
        // Reading by sequence number loads the record into the buffer that gupoRec() gives out.
        ASSERT_TRUE(f.readSeqNo(stored[i].seqNo));
        EXPECT_EQ(readAll(*f.gupoRec()), c.read);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Texts another program (or a hand) may have left in VALUE.
TEST_F(SettingsTest, StoredTextsAreReadByTheRulesOfTheirType) {
    using Row = std::vector<std::string>;
    const std::string r = "refused";
    struct Case {
        int16_t valType;
        const char* value;
        Row read;
    };
    // Bool refuses all four texts here, even "1 " with its blank. Int skips leading blanks, stops
    // at the first non-digit, gives 0 without digits and stops at its limits. DWORD turns "-1"
    // into 4294967295 and holds "4294967296" at the same maximum. Char takes the first character.
    // Short keeps the low 16 bits instead of stopping at a limit: 70000 - 65536 = 4464. Type 7 is
    // refused by all six getters.
    const Case cases[] = {
        {2, "Y", {r, r, r, r, r, r}},
        {2, "true", {r, r, r, r, r, r}},
        {2, "", {r, r, r, r, r, r}},
        {2, "1 ", {r, r, r, r, r, r}},
        {3, "  42 apples", {r, r, "42", r, r, r}},
        {3, "+17", {r, r, "17", r, r, r}},
        {3, "apples", {r, r, "0", r, r, r}},
        {3, "99999999999", {r, r, "2147483647", r, r, r}},
        {3, "-99999999999", {r, r, "-2147483648", r, r, r}},
        {4, "-1", {r, r, r, "4294967295", r, r}},
        {4, "4294967296", {r, r, r, "4294967295", r, r}},
        {5, "xyz", {r, r, r, r, "x", r}},
        {6, "70000", {r, r, r, r, r, "4464"}},
        {6, "-32768", {r, r, r, r, r, "-32768"}},
        {7, "7", {r, r, r, r, r, r}},
    };
    std::vector<StoredRec> texts;
    // The value doubles as the record's name, but the pairing below goes by position, so the texts
    // must be planted in the order of the cases.
    for (const Case& c : cases) texts.push_back({3, "Texts", c.value, "Texts", c.valType, c.value});
    plant(texts);
    const std::vector<StoredRec> stored = records();
    ASSERT_EQ(stored.size(), std::size(cases));
    GupoExFileObj f;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].value) + " as type " + std::to_string(cases[i].valType));
        ASSERT_TRUE(f.readSeqNo(stored[i].seqNo));
        EXPECT_EQ(readAll(*f.gupoRec()), cases[i].read);
    }
}

// Works on the record buffer alone; nothing is added to the file. The cut and the trimming
// therefore happen in the setters or getters, not on writing.
TEST_F(SettingsTest, FolderAndNameKeepThirtyOneCharactersWithoutTrailingBlanks) {
    const std::string forty = "Conflict of interest index rebuild dates";
    ASSERT_EQ(forty.size(), 40u);
    GupoExFileObj f;
    GupoExRecObj& rec = *f.gupoRec();
    rec.initializeRecord();
    rec.setName(forty);
    rec.setFolder("General   ");
    rec.setPath("Search|General   ");
    // The field is 32 bytes wide and keeps 31 characters, so the 40-character name ends as
    // "Conflict of interest index rebu".
    EXPECT_EQ(rec.getName(), forty.substr(0, 31));
    EXPECT_EQ(rec.getFolder(), "General");
    // PATH and VALUE keep any length and their blanks.
    EXPECT_EQ(rec.getPath(), "Search|General   ");
}

}  // namespace
