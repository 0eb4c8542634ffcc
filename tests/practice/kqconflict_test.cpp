// The conflict-of-interest indexes: words and phonetic codes, the keys, the
// upkeep on real files, the exclude list and the search-index settings.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "platform/paths.h"
#include "practice/kqconflict.h"
#include "practice/kqcontact.h"
#include "practice_fixtures.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "settings/gupoexwrap.h"

namespace practicetest {
namespace {

// Collects what nextConChkWord yields until it returns null. The scanner moves cursor forward
// itself and reports the word through a pointer and a length, so the copy has to use the length:
// the pointer runs on into the rest of text.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    const char* cursor = text.c_str();
    size_t length = 0;
    while (const char* w = nextConChkWord(&cursor, &length)) out.emplace_back(w, length);
    return out;
}

// Periods at the ends go first and a possessive 's after them, so "Jones's." becomes Jones, while
// the inner periods of A.B.C stay. A run of periods gives no word at all rather than an empty one.
// Case is left as it was.
TEST(ConChkWords, SplittingAndTrimming) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"JOHN'S", {"JOHN"}},
        {"CO.", {"CO"}},
        {"A.B.C.", {"A.B.C"}},
        {"...", {}},
        {"SMITH-JONES and O'BRIEN", {"SMITH-JONES", "and", "O'BRIEN"}},
        {"Smith & Sons, Inc.", {"Smith", "Sons", "Inc"}},
        {"Jones's.", {"Jones"}},
        {"it's", {"it"}},
        {"'s", {"'s"}},  // too short for a possessive
        {"file_2024 (draft)", {"file_2024", "draft"}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(words(text), expected) << text;
}

// The codes are cut short, so long names share a prefix: ALEXANDER ends as ALKSN. BRNTKS has six
// characters because an X adds K and S together once four are there. Coding stops at an
// apostrophe, which leaves O for O'BRIEN, and lower case codes like upper case.
TEST(ConChkWords, PhoneticCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"SMITH", "SM0"},      {"THOMPSON", "0MPSN"},    {"KNIGHT", "NT"},
        {"CHARLES", "KRLS"},   {"CHRISTOPHER", "XRSTF"}, {"SCIENCE", "SNS"},
        {"HIGH", "HK"},        {"XEROX", "SRKS"},        {"ALEXANDER", "ALKSN"},
        {"BRANDIX", "BRNTKS"}, {"O'BRIEN", "O"},         {"H", ""},
        {"CIAO", "X"},         {"SCHOOL", "SKL"},        {"ACHE", "AX"},
        {"CHAOS", "KS"},       {"GEORGE", "JRJ"},        {"SIGN", "SN"},
        {"SIGNED", "SNT"},     {"EDGE", "EJ"},           {"HAROLD", "HRLT"},
        {"ASHLEY", "AXL"},     {"NATION", "NXN"},        {"MATTHEW", "MT"},
        {"MATCH", "MX"},       {"WHITE", "WT"},          {"PHILIP", "FLP"},
        {"LAMB", "LM"},        {"WRIGHT", "RT"},         {"AEON", "EN"},
        {"Quincy", "KNS"},     {"VOX", "FKS"},
    };
    for (const auto& [text, expected] : cases) {
        // The preset text makes the H case meaningful: its result is 0 with an empty code, so the
        // call must have overwritten "unset".
        std::string code = "unset";
        EXPECT_EQ(buildConChkPhoneticKey(text, &code), 0) << text;
        EXPECT_EQ(code, expected) << text;
    }
    // Text without letters returns 1 and leaves the output alone. A caller that ignores the result
    // would go on with the code of the word before.
    std::string code = "kept";
    EXPECT_EQ(buildConChkPhoneticKey("1234", &code), 1);
    EXPECT_EQ(code, "kept");
}

TEST(ConChkWords, KeyLayout) {
    uint8_t location[6];
    // The location keeps just the low byte of aop, so 0x102 is stored as 2. The file number takes
    // one byte and seq four, highest byte first, which lets keys of one word sort by record
    // number.
    const int32_t aop = 0x102, file = 6;
    const uint32_t seq = 0x01020304;
    // The result points just behind the six bytes written.
    EXPECT_EQ(buildConChkLocationKey(location, aop, file, seq), location + 6);
    EXPECT_EQ(std::vector<uint8_t>(location, location + 6), (std::vector<uint8_t>{2, 6, 1, 2, 3, 4}));
    uint8_t key[KQ_CONCHK_KEY_LEN];
    buildConChkKey(key, "SMITH", location);
    // A key is the word, a zero byte, the six location bytes and then spaces up to the fixed
    // length. The location therefore has no fixed offset: for SMITH it starts at byte 6.
    std::vector<uint8_t> expected = {'S', 'M', 'I', 'T', 'H', 0, 2, 6, 1, 2, 3, 4};
    expected.resize(KQ_CONCHK_KEY_LEN, ' ');
    EXPECT_EQ(std::vector<uint8_t>(key, key + KQ_CONCHK_KEY_LEN), expected);
    // Words are cut to 29 characters, so the zero byte is at offset 29 at the latest. Two longer
    // words that agree in their first 29 characters get the same word part.
    buildConChkKey(key, std::string(35, 'W'), location);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 29), std::string(29, 'W'));
    EXPECT_EQ(key[29], 0);
}

// The list drops empty lines and duplicates and keeps byte order, which puts capitals before small
// letters.
TEST(ConChkWords, ExcludeList) {
    KQConChkExcludeList list;
    for (const char* line : {"THE", "smith", "ACME", "", "THE", "ACME"}) list.addWord(line);
    EXPECT_EQ(list.words(), (std::vector<std::string>{"ACME", "THE", "smith"}));
    // AND, TO, XLASTWORD and ANDANY were not added above, yet they count as excluded. The
    // comparison is by whole word and exact case: ANDY passes although AND is excluded, and the
    // stored "smith" does not stop SMITH.
    for (const char* w : {"THE", "ACME", "AND", "TO", "XLASTWORD", "ANDANY"})
        EXPECT_TRUE(list.isExcluded(w)) << w;
    for (const char* w : {"SMITH", "the", "ANDY"}) EXPECT_FALSE(list.isExcluded(w)) << w;
}

// Runs the real contact file with the conflict updater installed, so adding or updating a contact
// through the file object is what fills the indexes. Tests read the result back with keys().
class KQConflictTest : public PracticeFolderTest {
protected:
    void SetUp() override {
        PracticeFolderTest::SetUp();
        gv->gvPrivilegedUser = 1;
        setKQShippedFile(KQ_FILE_RELATE,
                         {[] { return std::unique_ptr<FileDefObj>(new KQRelPtyFileDefObj()); },
                          [](uint32_t f) { return std::unique_ptr<CtFileObj>(new KQRelPtyFileObj(f)); }});
        catalog_->renewDef(KQ_FILE_RELATE);
        // The setter returns the maker it replaces, and that is the value TearDown puts back. This
        // has to happen before the indexes are installed, or the maker from outside the test would
        // be lost.
        savedMaker_ = setKQConflictUpdaterMaker(nullptr);
        installKQConflictIndexes();
        // Type 0 in the first entry turns upkeep on for contacts. The tests set it by hand because
        // the globals outlive a single test.
        globalsKQ().indexUpdateTypes[0] = 0;
    }
    // The exclude list is held by pointer and one test passes the address of a local, so the
    // pointer is cleared here before another test can index anything.
    void TearDown() override {
        setKQConflictUpdaterMaker(savedMaker_);
        setConChkExcludeList(nullptr);
        PracticeFolderTest::TearDown();
    }
    // The words (or codes) of an index file, with their location bytes.
    std::set<std::string> keys(const char* name) {
        std::set<std::string> out;
        std::unique_ptr<engine::IndexFile> file;
        // An index that cannot be opened gives an empty set, the same as one without keys. Tests
        // that care about the file itself check for it on disk.
        if (ctSession()->openIndexOnly(platform::resolve(name).path, {}, &file) != engine::kOk) return out;
        std::string key;
        int64_t position = 0;
        // The word ends at the zero byte inside the key, so c_str() cuts off the location bytes
        // and the padding. What follows the @ is the position stored with the key, which is the
        // record number: KNIGHT for record 3 reads KNIGHT@3.
        for (int rc = file->step(engine::Step::First, &key, &position); rc == engine::kOk;
             rc = file->step(engine::Step::Next, &key, &position))
            out.insert(std::string(key.c_str()) + "@" + std::to_string(position));
        return out;
    }
    // Returns the new record's number, the part behind the @ in keys(). The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value.
    uint32_t addContact(KQRelPtyFileObj& contacts, const char* key, const char* name) {
        contacts.rec()->initializeRecord();
        contacts.rec()->fldRef("RP_Key").cvtFromStr(key);
        contacts.rec()->fldRef("Name").cvtFromStr(name);
        EXPECT_TRUE(contacts.addRecordPF());
        return contacts.getCurrSeqNo();
    }

private:
    KQConflictUpdaterMaker savedMaker_ = nullptr;
};

TEST_F(KQConflictTest, AddsAndUpdatesIndexOnlyTheNewWords) {
    KQRelPtyFileObj contacts(0);
    const std::string s = std::to_string(addContact(contacts, "SMITH/JOHN", "John's Smith-Jones Co."));
    // The words come from Name and are stored in capitals. The contact key SMITH/JOHN adds
    // nothing, otherwise SMITH would be listed too.
    const std::set<std::string> first = {"JOHN@" + s, "SMITH-JONES@" + s, "CO@" + s};
    EXPECT_EQ(keys(KQ_COI_WORD_INDEX), first);
    // SMITH-JONES is coded up to the hyphen, so it is found under SM0, the code of SMITH.
    EXPECT_EQ(keys(KQ_COI_PHONETIC_INDEX), (std::set<std::string>{"JN@" + s, "SM0@" + s, "K@" + s}));
    // The same text again adds nothing; a new word adds only itself.
    ASSERT_TRUE(contacts.lockRecord(0));
    ASSERT_TRUE(contacts.updateRecord());
    contacts.unlockRecord();
    EXPECT_EQ(keys(KQ_COI_WORD_INDEX), first);
    ASSERT_TRUE(contacts.lockRecord(0));
    // The new name no longer has "Co.", but the expected set still holds CO: an update adds words
    // and leaves the old ones in the index.
    contacts.rec()->fldRef("Name").cvtFromStr("John Smith-Jones Knight");
    ASSERT_TRUE(contacts.updateRecord());
    contacts.unlockRecord();
    std::set<std::string> second = first;
    second.insert("KNIGHT@" + s);
    EXPECT_EQ(keys(KQ_COI_WORD_INDEX), second);
    EXPECT_EQ(keys(KQ_COI_PHONETIC_INDEX).count("NT@" + s), 1u);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(KQConflictTest, NothingIsIndexedWhileUpkeepIsOffOrForExcludedWords) {
    globalsKQ().indexUpdateTypes[0] = 1;
    {
        KQRelPtyFileObj contacts(0);
        addContact(contacts, "ADAMS", "Adams");
    }
    EXPECT_TRUE(keys(KQ_COI_WORD_INDEX).empty());
    globalsKQ().indexUpdateTypes[0] = 0;
    // The small "smith" has no effect, because the words of a name are put in capitals before they
    // are looked up. "The" is dropped through the list, "and", "to" and XLASTWORD without being on
    // it.
    KQConChkExcludeList list;
    list.addWord("THE");
    list.addWord("smith");
    setConChkExcludeList(&list);
    KQRelPtyFileObj contacts(0);
    const std::string s =
        std::to_string(addContact(contacts, "FIRM", "The Smith and Brown firm to XLASTWORD 1234"));
    EXPECT_EQ(keys(KQ_COI_WORD_INDEX),
              (std::set<std::string>{"SMITH@" + s, "BROWN@" + s, "FIRM@" + s, "1234@" + s}));
    // 1234 has no phonetic code.
    EXPECT_EQ(keys(KQ_COI_PHONETIC_INDEX), (std::set<std::string>{"SM0@" + s, "BRN@" + s, "FRM@" + s}));
}

// With the first-time setting on, updateCOIGlobals picks the types from the files it finds: no
// client file gives 0 throughout, a client file gives 2, and an existing COIMAIN.IDX turns the
// first entry back to 0.
TEST_F(KQConflictTest, TheFirstRunDecidesTheUpdateTypes) {
    struct Case {
        const char* label;
        bool clientFile;
        bool fullIndex;
        std::vector<int32_t> types;
    };
    const Case cases[] = {
        {"no client file", false, false, {0, 0, 0}},
        {"clients without a full index", true, false, {2, 2, 2}},
        {"clients with a full index", true, true, {0, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder, so both files are removed before each case creates its own.
        std::filesystem::remove(native("KQSYSTEM/kqclient.dat"));
        std::filesystem::remove(native("KQSYSTEM/COIMAIN.IDX"));
        if (c.clientFile) testsupport::writeNative(native("KQSYSTEM/kqclient.dat"), "x");
        if (c.fullIndex) testsupport::writeNative(native("KQSYSTEM/COIMAIN.IDX"), "x");
        // Writing true makes this case a first run again. The call must store false in its place,
        // which the read further down checks.
        HvGupoExWrap<bool> first(2, "Search|First Time", true);
        first = true;
        first.write();
        updateCOIGlobals();
        EXPECT_EQ(std::vector<int32_t>(globalsKQ().indexUpdateTypes, globalsKQ().indexUpdateTypes + 3),
                  c.types);
        first.read();
        EXPECT_FALSE(bool(first));
        // A later run takes the stored types whatever the folder holds.
        std::filesystem::remove(native("KQSYSTEM/kqclient.dat"));
        // The 9 proves that the stored types are loaded over the ones in memory. With the client
        // file gone, a fresh decision would give 0, 0, 0 and fail the second and third case.
        globalsKQ().indexUpdateTypes[0] = 9;
        updateCOIGlobals();
        EXPECT_EQ(std::vector<int32_t>(globalsKQ().indexUpdateTypes, globalsKQ().indexUpdateTypes + 3),
                  c.types);
    }
}

TEST_F(KQConflictTest, TurningUpkeepOffDeletesTheIndexesAndStoresTheType) {
    {
        KQRelPtyFileObj contacts(0);
        addContact(contacts, "ADAMS", "Adams");
    }
    ASSERT_TRUE(testsupport::existsNative(native("KQSYSTEM/COIMAINW.IDX")));
    // Writing a file creates the DOCIDX folder, so its absence at the end means that it was
    // deleted.
    testsupport::writeNative(native("KQSYSTEM/DOCIDX/a.idx"), "x");
    globalsKQ().indexUpdateTypes[1] = 0;
    // The returned types are those from before the call. With every switch off nothing changes, so
    // the next call returns 0, 0, 2 again although it leaves 2, 0, 2 in the globals.
    EXPECT_EQ(turnOffConflictCheck(false, false, false, false, false, ""), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_TRUE(testsupport::existsNative(native("KQSYSTEM/COIMAINW.IDX")));
    EXPECT_EQ(turnOffConflictCheck(false, true, true, false, true, ""), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(std::vector<int32_t>(globalsKQ().indexUpdateTypes, globalsKQ().indexUpdateTypes + 3),
              (std::vector<int32_t>{2, 0, 2}));
    EXPECT_FALSE(testsupport::existsNative(native("KQSYSTEM/COIMAINW.IDX")));
    EXPECT_FALSE(testsupport::existsNative(native("KQSYSTEM/COIPHONW.IDX")));
    EXPECT_FALSE(testsupport::existsNative(native("KQSYSTEM/DOCIDX")));
    ASSERT_EQ(ui_.messages().size(), 1u);
    // rfind with start position 0 can match at the beginning only, so this tests the first words
    // of the message.
    EXPECT_EQ(ui_.messages()[0].text.rfind("Search features have been disabled.", 0), 0u);
    // The default of 0 differs from the expected 2, so a setting that was not written cannot pass.
    HvGupoExWrap<int> stored(2, "Search|Index Update Type|Conflict of interest fields", 0);
    stored.read();
    EXPECT_EQ(int(stored), 2);
}

TEST_F(KQConflictTest, TwoProgramsCreateTheIndexOnceAndBothAddTheirKeys) {
    ASSERT_FALSE(testsupport::existsNative(native("KQSYSTEM/COIMAINW.IDX")));
    closeDatabase(true, true);  // nothing of the engine may be open across the fork
    // The pipe is the starting gate. A child's read returns 0 once no process holds the write end,
    // so each child closes its own copy and the parent closes the last one after both forks.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    constexpr int kKeys = 150;
    std::vector<pid_t> children;
    for (int n = 0; n < 2; ++n) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::setClock(nullptr);  // real waits between real processes
            ::close(go[1]);
            char c = 0;
            // Children leave through _exit, so they do not return into gtest or run the fixture's
            // TearDown in a second process.
            if (::read(go[0], &c, 1) != 0) ::_exit(10);  // both start when the pipe closes
            initializeDatabase(true);
            // The exit status carries the result: 1 means this child added the shared key, 2 is
            // added or set for a failure, and each error report counts 4. The parent therefore
            // accepts 0 and 1.
            int status = 0;
            {
                // The block closes the index before closeDatabase shuts down the engine.
                ConChkFileObj index(KQ_COI_WORD_INDEX);
                if (!index.openFile(false)) status = 2;
                uint8_t location[6];
                uint8_t key[KQ_CONCHK_KEY_LEN];
                for (int i = 0; i < kKeys && status == 0; ++i) {
                    const int32_t aop = 0, file = 6;
                    // Both children use the same words but different record numbers, 1000 to 1149
                    // and 2000 to 2149. The location bytes keep the 300 keys distinct.
                    const uint32_t seq = uint32_t(1000 * (n + 1) + i);
                    buildConChkLocationKey(location, aop, file, seq);
                    buildConChkKey(key, "WORD" + std::to_string(i), location);
                    if (!index.addKey(key, int32_t(seq))) status = 2;
                }
                // Both add this one: only one of them adds it.
                const int32_t aop = 0, file = 6;
                const uint32_t seq = 7;
                buildConChkLocationKey(location, aop, file, seq);
                buildConChkKey(key, "SHARED", location);
                // Word and location are equal in both processes here, so addKey must refuse the
                // second one. A refusal is the expected outcome for one child and does not count
                // as a failure.
                if (index.addKey(key, 7)) status += 1;
            }
            closeDatabase(true, true);
            ::_exit(status + int(handler_.reports.size()) * 4);
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    int sharedAdded = 0;
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_LE(WEXITSTATUS(status), 1);
        sharedAdded += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(sharedAdded, 1);
    // The parent closed its engine before the fork and needs it again to read the index.
    initializeDatabase(false);
    const std::set<std::string> all = keys(KQ_COI_WORD_INDEX);
    // 150 keys from each child and the shared one make 301. A lost update or a second creation of
    // the file would leave fewer.
    EXPECT_EQ(all.size(), size_t(2 * kKeys + 1));
    EXPECT_EQ(all.count("SHARED@7"), 1u);
    EXPECT_EQ(all.count("WORD0@1000"), 1u);
    EXPECT_EQ(all.count("WORD149@2149"), 1u);
}

}  // namespace
}  // namespace practicetest
