// The record layer over the program's own engine: starting it, keeping a
// definition image in a data file, and keys built here in the engine's order.
#include "records/ctengine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "records/buildkey.h"
#include "records/deftable.h"
#include "records/keyform.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

using recordtest::RecordingHandler;

namespace {

// A definition filled from rows handed to the constructor. The rows are kept as members because
// the base class asks for them only later, when staticFileInit calls addFieldsIndexes.
class TableDef : public FileDefObj {
public:
    TableDef(std::vector<FldRow> f, std::vector<IdxRow> i) : fields(std::move(f)), idx(std::move(i)) {}
    void addFieldsIndexes() override {
        addFieldTable(*this, fields);
        addIndexTable(*this, idx);
    }
    std::vector<FldRow> fields;
    std::vector<IdxRow> idx;
};

class EngineTest : public testsupport::DataFolderTest {
protected:
    void TearDown() override {
        // The engine is closed before the base fixture's own teardown, also when an ASSERT left
        // the test early. The server name and mode are process-wide, so a name read from a server
        // file would otherwise carry over into the next test.
        closeDatabase(true, true);
        gv->gvServerName.clear();
        gv->gvServerName2.clear();
        gv->gvServerMode = 0;
        DataFolderTest::TearDown();
    }
    engine::Paths paths(const std::string& base) { return engine::Paths::forBase(native(base)); }

    RecordingHandler handler_;
    ui::Headless ui_;
    // Declared after ui_, so it is destroyed first and ui_ outlives its time as the installed
    // interaction.
    ui::ScopedInteraction scopedUi_{ui_};
};

}  // namespace

TEST_F(EngineTest, TheProgramsEngineStartsAndCloses) {
    // Both modes run one after the other in one process, so the second round also shows that the
    // engine can start again after a close.
    for (bool multiUser : {false, true}) {
        initializeDatabase(multiUser);
        ASSERT_TRUE(databaseOpen());
        ASSERT_NE(ctSession(), nullptr);
        EXPECT_TRUE(ctSession()->started());
        EXPECT_EQ(ctSession()->mode(), multiUser ? engine::Mode::MultiUser : engine::Mode::SingleUser);
        EXPECT_TRUE(ui_.messages().empty());  // the engine is current
        EXPECT_TRUE(closeDatabase(false, true));
        EXPECT_EQ(ctSession(), nullptr);
    }
    EXPECT_TRUE(handler_.reports.empty());

    // A database server named in the server file cannot be reached: this
    // engine has none.
    testsupport::writeNative(native("hvsrvr.cfg"), "DBSERVER\r\n");
    // The carriage return and line feed that end the file's line are not part of the name, as the
    // message text shows. The failure gives one message to the user and one report to the handler.
    initializeDatabase(true);
    EXPECT_FALSE(databaseOpen());
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text, "The server: 'DBSERVER' can't be found.");
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2060);
}

TEST_F(EngineTest, TheDefinitionImageLivesInTheDataFile) {
    initializeDatabase(false);
    engine::Session& session = *ctSession();
    // The rows cover what the image has to carry: option texts, a virtual field with its
    // expression, a conditional index, an index on the entry order, and a segment cut to 10 bytes
    // on a field that has no fixed length.
    TableDef def(
        {{.name = "Client_Id", .desc = "Client", .type = 0},
         {.name = "Name", .desc = "Name", .type = 15, .length = 40, .options = {"One", "Two"}},
         {.name = "Total", .desc = "Total", .type = 12, .attribs = FLD_EXPR_VIRTUAL, .expr = "1 + 1"},
         {.name = "Notes", .desc = "Notes", .type = 16},
         {.name = "Busy", .desc = "Busy", .type = 8}},
        {{.name = "Client", .desc = "Client", .segs = {{"Client_Id"}, {ENTRY_ORDER_SEG}}},
         {.name = "Editing",
          .attribs = IDX_CONDITIONAL | IDX_DUPLICATES,
          .segs = {{"Busy"}},
          .condExpr = "strlen(Busy) > 0"},
         {.name = "Notes", .attribs = IDX_DUPLICATES, .segs = {{"Notes", 10}}}});
    def.fileDesc = "Client";
    // The layout has to exist before engineFileSpec can describe the file to the engine, so this
    // call comes before create.
    def.staticFileInit();
    ASSERT_TRUE(handler_.reports.empty());
    ASSERT_EQ(session.create(paths("KQCLIENT"), engineFileSpec(def)), engine::kOk);

    std::unique_ptr<engine::DataFile> file;
    ASSERT_EQ(session.open(paths("KQCLIENT"), {}, &file), engine::kOk);
    // Each open gets its own EngineResourceFile, because the wrapper is tied to the DataFile of
    // that open.
    EngineResourceFile resources(*file, "KQCLIENT.DAT", 0);
    // The new file holds no definition yet, so fileInit stores this one. The resource read below
    // finds it there.
    def.fileInit(resources);
    EXPECT_TRUE(def.resInitSw);
    const std::string image = def.buildDefImage();
    engine::Resource stored;
    ASSERT_EQ(file->readResource(DEF_RES_TYPE, DEF_RES_NUMBER, &stored), engine::kOk);
    EXPECT_EQ(stored.name, "");
    // The resource takes up 2,048 bytes whatever the size of the image, so only its first
    // image.size() bytes are compared.
    EXPECT_EQ(stored.data.size(), 2048u);
    EXPECT_EQ(stored.data.substr(0, image.size()), image);
    ASSERT_EQ(file->close(), engine::kOk);

    // A raw open reads it back into an empty definition.
    engine::OpenOptions raw;
    raw.raw = true;
    ASSERT_EQ(session.open(paths("KQCLIENT"), raw, &file), engine::kOk);
    EngineResourceFile rawResources(*file, "KQCLIENT.DAT", 0);
    // A plain FileDefObj adds no fields or indexes of its own, so whatever it holds after fileInit
    // came from the file.
    FileDefObj back;
    back.fileInit(rawResources);
    EXPECT_EQ(back.buildDefImage(), image);
    EXPECT_EQ(back.compareToNew(def), DEF_UNCHANGED);
    // The engine description is derived from the layout, so equal specs show that offsets and key
    // segments came out the same from the image alone.
    EXPECT_EQ(engineFileSpec(back), engineFileSpec(def));
    EXPECT_NE(rawResources.resOffset(), 0);

    // Written again, the resource is updated in place.
    back.fileDesc = "Clients";
    back.writeDefToFile(rawResources);
    // A third definition reads the resource on the same open, so the new text must come from the
    // file and not from the object that wrote it.
    FileDefObj again;
    again.resFileInit(rawResources);
    EXPECT_EQ(again.fileDesc, "Clients");
    ASSERT_EQ(file->close(), engine::kOk);
    EXPECT_TRUE(handler_.reports.empty());

    // A data file without a definition: error 53 on a tolerant open.
    ASSERT_EQ(session.create(paths("BARE"), engineFileSpec(def)), engine::kOk);
    ASSERT_EQ(session.open(paths("BARE"), raw, &file), engine::kOk);
    EngineResourceFile bare(*file, "BARE.DAT", CT_OPEN_TOLERANT);
    FileDefObj none;
    none.fileInit(bare);
    EXPECT_EQ(bare.lastError(), 53);
    EXPECT_EQ(none.fieldCount(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// ------------------------------------------------------------ keys

namespace {

// One kind of key segment: how a random value is put into a record and how
// the same value is appended to a key.
struct SegmentKind {
    // Serves as the name of the field and of both its indexes.
    const char* field;
    int32_t type;
    // Zero where the type itself sets the length; only the text field gives one.
    int32_t length;
    std::function<void(std::string&, int32_t, std::mt19937&)> put;
    // Appends through the builder's + operator, which changes the builder in place, so the result
    // is dropped. The C++ type of the value selects the overload, hence the exact type in each
    // lambda.
    std::function<void(BuildKeyObject&, const std::string&, int32_t)> append;
};

template <class T>
T at(const std::string& record, int32_t offset) {
    // Copied with memcpy because record fields are packed and an offset need not suit the
    // alignment of T.
    T v;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

template <class T>
void putAt(std::string& record, int32_t offset, T v) {
    // The string must already have its full record length; memcpy does not make it grow.
    std::memcpy(record.data() + offset, &v, sizeof v);
}

// The order of this list matters: the kind at place n, counted from 0, owns indexes 2n + 1 and 2n
// + 2 in the key test.
std::vector<SegmentKind> segmentKinds() {
    return {
        {"Short", 21, 0,
         [](std::string& r, int32_t o, std::mt19937& g) { putAt(r, o, int16_t(g() % 2001) - 1000); },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + at<int16_t>(r, o); }},
        {"Long", 22, 0, [](std::string& r, int32_t o, std::mt19937& g) { putAt(r, o, int32_t(g())); },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + at<int32_t>(r, o); }},
        {"Date", 17, 0,
         [](std::string& r, int32_t o, std::mt19937& g) { putAt(r, o, int32_t(g() % 800000)); },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + at<int32_t>(r, o); }},
        {"Time", 13, 0,
         [](std::string& r, int32_t o, std::mt19937& g) {
             // About one value in seven is the largest unsigned number, which must sort after the
             // others, all below 86,400,000. Read as signed it would be -1 and sort first.
             putAt(r, o, g() % 7 == 0 ? 0xFFFFFFFFu : uint32_t(g() % 86400000));
         },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + at<uint32_t>(r, o); }},
        {"Money", 12, 0,
         [](std::string& r, int32_t o, std::mt19937& g) {
             const int pick = int(g() % 10);
             // Amounts run from -1000.00 to 1000.00 in hundredths. About one in ten is negative
             // zero, which equals zero as a number but differs from it in its sign bit.
             putAt(r, o, pick == 0 ? -0.0 : (int32_t(g() % 200001) - 100000) / 100.0);
         },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + at<double>(r, o); }},
        {"Text", 15, 9,
         [](std::string& r, int32_t o, std::mt19937& g) {
             // The words include an empty text, prefixes of each other, two that differ only in
             // case, and bytes above 0x7F. The longest has 8 characters and fills the 9 bytes with
             // its zero byte.
             const char* words[] = {"", "a", "ab", "Ab", "abc", "b", "zz", "\xE9t\xE9", "abcdefgh"};
             // Leftover bytes after the text's zero byte are no part of the key.
             std::memset(r.data() + o, 'x', 9);
             const char* w = words[g() % 9];
             std::memcpy(r.data() + o, w, std::strlen(w) + 1);
         },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + (r.c_str() + o); }},
        {"YesNo", 14, 0, [](std::string& r, int32_t o, std::mt19937& g) { r[size_t(o)] = char(g() % 2); },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + (r[size_t(o)] != 0); }},
        {"Char", 28, 0, [](std::string& r, int32_t o, std::mt19937& g) { r[size_t(o)] = char(g() % 256); },
         [](BuildKeyObject& k, const std::string& r, int32_t o) { k + uint8_t(r[size_t(o)]); }},
    };
}

}  // namespace

// Stores 300 random records under two indexes for each kind of segment, then steps through every
// index. For each record the key built here is compared with the engine's, in the program's form
// and in the engine's form.
TEST_F(EngineTest, KeysBuiltHereFollowTheEnginesOrder) {
    initializeDatabase(false);
    engine::Session& session = *ctSession();
    const std::vector<SegmentKind> kinds = segmentKinds();
    std::vector<FldRow> fields;
    std::vector<IdxRow> indexes;
    for (const SegmentKind& kind : kinds) {
        fields.push_back({.name = kind.field, .desc = "", .type = kind.type, .length = kind.length});
        indexes.push_back({.name = kind.field, .attribs = IDX_DUPLICATES, .segs = {{kind.field}}});
        // The same segment again with its flag set, so both directions are covered. Duplicates are
        // allowed because 300 records share nine words, two yes/no values or 256 characters.
        indexes.push_back({.name = kind.field, .attribs = IDX_DUPLICATES, .segs = {{kind.field, 0, true}}});
    }
    TableDef def(fields, indexes);
    def.staticFileInit();
    ASSERT_TRUE(handler_.reports.empty());
    const engine::FileDesc spec = engineFileSpec(def);
    ASSERT_EQ(session.create(paths("KEYS"), spec), engine::kOk);
    std::unique_ptr<engine::DataFile> file;
    ASSERT_EQ(session.open(paths("KEYS"), {}, &file), engine::kOk);

    // The fixed seed gives the same records on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    for (int i = 0; i < 300; ++i) {
        std::string record(size_t(def.recLen), '\0');
        for (const SegmentKind& kind : kinds) kind.put(record, def.getFldDef(kind.field)->offset, rng);
        ASSERT_EQ(file->add(&record), engine::kOk);
    }

    int32_t current = 1;
    BuildKeyObject key;
    // The builder is given the address of current, so the assignment in the loop below moves it to
    // another index without a new call. The variable has to outlive its use by the key.
    key.setIndexStruct(&def, &current);
    for (size_t n = 0; n < kinds.size(); ++n) {
        const SegmentKind& kind = kinds[n];
        const int32_t offset = def.getFldDef(kind.field)->offset;
        // Text is at place 5, for example, so its indexes are 11 and 12.
        for (int32_t index : {int32_t(2 * n + 1), int32_t(2 * n + 2)}) {
            current = index;
            // An empty vector sorts before every key, so the first comparison holds. Vectors of
            // uint8_t compare byte by byte without sign, and equal keys from duplicates pass as
            // well.
            std::vector<uint8_t> previous;
            std::string record;
            int count = 0;
            // The loop ends on any answer but kOk, whether that is the end of the index or an
            // error; the count of 300 below tells the two apart.
            for (int answer = file->step(index, engine::Step::First, &record); answer == engine::kOk;
                 answer = file->step(index, engine::Step::Next, &record)) {
                // Without the reset the segment would be added behind the key of the record
                // before.
                key.reset();
                kind.append(key, record, offset);
                // The builder's key is the engine's own program form, and its
                // engine form is the engine's.
                std::string fromRecord;
                ASSERT_EQ(file->buildKey(index, record, engine::KeyForm::Program, &fromRecord), engine::kOk);
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(key.getKey()), size_t(key.keyLength())),
                          fromRecord)
                    << kind.field;
                const std::vector<uint8_t> mine = engineKeyForm(def, index, key.getKey());
                // Indexes are numbered from 1 here and used unchanged as a place in spec.indexes,
                // because entry 0 there is the index the layout adds itself.
                const std::string theirs = engine::toEngineForm(spec.indexes[size_t(index)], fromRecord);
                ASSERT_EQ(std::string(mine.begin(), mine.end()), theirs) << kind.field;
                // Stepped in index order, the keys never go down.
                EXPECT_LE(previous, mine) << kind.field << " index " << index << " at " << count;
                previous = mine;
                ++count;
            }
            EXPECT_EQ(count, 300) << kind.field;

            // A key built here finds its record.
            std::string target;
            ASSERT_EQ(file->step(index, engine::Step::Last, &target), engine::kOk);
            key.reset();
            kind.append(key, target, offset);
            std::string found;
            ASSERT_EQ(file->search(index, engine::Search::Equal,
                                   std::string_view(reinterpret_cast<const char*>(key.getKey()),
                                                    size_t(key.keyLength())),
                                   engine::KeyForm::Program, &found),
                      engine::kOk)
                << kind.field;
            // Several records may share the key, so the one found need not be the target and only
            // the field's bytes are compared. For the 9-byte text just the characters before the
            // zero byte count.
            EXPECT_EQ(std::memcmp(found.data() + offset, target.data() + offset,
                                  size_t(def.getFldDef(kind.field)->length == 9
                                             ? std::strlen(target.c_str() + offset)
                                             : size_t(def.getFldDef(kind.field)->length))),
                      0)
                << kind.field;
        }
    }
    ASSERT_EQ(file->close(), engine::kOk);
    EXPECT_TRUE(handler_.reports.empty());
}
