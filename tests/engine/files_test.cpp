// The session, creating and opening files, damaged and foreign files, copies,
// removal, and index-only files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "engine/locks.h"
#include "platform/clock.h"
#include "platform/native.h"
#include "support.h"
#include "support/planted_folder.h"

namespace {

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so the content is in the file before the test's next line opens it. Content already there is
// replaced, not appended to.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A plain TEST with sessions of its own, because starting and closing are what is tested here; the
// fixture tests below work with a session that is already started.
TEST(EngineSession, StartsOncePerProcessAndClosesOnlyWhenFilesAreClosed) {
    TempDir dir;
    Paths p = Paths::forBase(dir / "f");
    Session s;
    std::unique_ptr<DataFile> f;
    // Nothing exists at p yet, so an open that answers kNotStarted and not kFileNotFound shows
    // that the session's state is judged before the disk is looked at.
    EXPECT_EQ(s.create(p, sampleDesc()), kNotStarted);
    EXPECT_EQ(s.open(p, {}, &f), kNotStarted);
    EXPECT_EQ(s.begin(), kNotStarted);
    EXPECT_EQ(s.rebuild(p), kNotStarted);
    // A refused start must leave the object unstarted, since the same session is started in
    // another mode two lines further on.
    EXPECT_EQ(s.start(SessionOptions{.mode = Mode::Client}), kServerNotAvailable);
    EXPECT_FALSE(s.started());
    ASSERT_EQ(s.start(SessionOptions{.mode = Mode::MultiUser}), kOk);
    EXPECT_EQ(s.mode(), Mode::MultiUser);
    // The limit is one started session per process, not per object: this second object is refused
    // while s runs and starts normally below, once s is closed.
    Session other;
    EXPECT_EQ(other.start(SessionOptions{}), kAlreadyStarted);

    ASSERT_EQ(s.create(p, sampleDesc()), kOk);
    ASSERT_EQ(s.open(p, {}, &f), kOk);
    std::string r = record(Sample{});
    ASSERT_EQ(f->add(&r), kOk);
    // An unforced close is all or nothing: with one file open it answers kFilesOpen and leaves
    // that file usable. The forced close shuts the file under its holder, whose DataFile object
    // stays valid to call: writes then answer kNotOpen, and closing it again is no error.
    EXPECT_EQ(s.close(false), kFilesOpen);
    EXPECT_TRUE(f->isOpen());
    ASSERT_EQ(s.close(true), kOk);
    EXPECT_FALSE(f->isOpen());
    EXPECT_EQ(f->add(&r), kNotOpen);
    EXPECT_EQ(f->close(), kOk);

    ASSERT_EQ(other.start(SessionOptions{}), kOk) << "a closed engine can be started again";
    ASSERT_EQ(other.open(p, {}, &f), kOk);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 1) << "the forced close kept what was written";
    // Destroying the DataFile closes it. Without this, the unforced close on the next line would
    // answer kFilesOpen.
    f.reset();
    EXPECT_EQ(other.close(false), kOk);
}

using EngineFiles = EngineTest;

TEST_F(EngineFiles, CreateRefusesWhatItCannotKeep) {
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
    // An existing pair is refused, not overwritten, even though the description is the same.
    EXPECT_EQ(session.create(paths(), sampleDesc()), kFileExists);
    struct Case {
        const char* what;
        std::function<void(FileDesc&)> change;
    };
    // Each case spoils a description that is otherwise good, so the refusal can be put down to
    // that change. For the segment past the record, offset kRecLen - 2 still lies inside the
    // record, but a segment of more than two bytes runs over the end: offset and length have to be
    // judged together.
    const Case cases[] = {
        {"no record length", [](FileDesc& s) { s.recordLength = 0; }},
        {"an index without segments", [](FileDesc& s) { s.indexes[1].segments.clear(); }},
        {"a segment past the record", [](FileDesc& s) { s.indexes[1].segments[0].offset = kRecLen - 2; }},
        {"a 3-byte integer", [](FileDesc& s) { s.indexes[1].segments[0].length = 3; }},
        {"a 6-byte double", [](FileDesc& s) { s.indexes[3].segments[0].length = 6; }},
        {"an unknown mode", [](FileDesc& s) { s.indexes[1].segments[0].mode = 4; }},
        {"a text segment in fixed records", [](FileDesc& s) { s.indexes[1].segments[0].mode = kSegMemo; }},
        {"a layout longer than the record",
         [](FileDesc& s) {
             s.fields.push_back({"Extra", kFieldString, 40});
         }},
        {"a key too long",
         [](FileDesc& s) {
             // The record grows to 4000 bytes so that a segment of 1100 bytes at offset 0 fits
             // inside it. That leaves the length of the key as the reason for the refusal.
             s.recordLength = 4000;
             s.indexes[1].segments = {{0, 1100, kSegBytes}};
         }},
    };
    for (const Case& c : cases) {
        // A fresh description for each case keeps the changes from adding up.
        FileDesc desc = sampleDesc();
        c.change(desc);
        EXPECT_EQ(session.create(paths("bad"), desc), kBadDesc) << c.what;
        // The answer alone is not enough: a refused creation must not leave a data file that would
        // block the next case with kFileExists.
        EXPECT_FALSE(fs::exists(paths("bad").data)) << c.what;
    }
    // The data and index files must be two different files, so one path given for both counts as a
    // bad description.
    EXPECT_EQ(session.create(Paths{dir / "same", dir / "same"}, sampleDesc()), kBadDesc);
    EXPECT_FALSE(fs::exists(dir / "same"));
    FileDesc desc = sampleDesc();
    desc.indexes[2].condition = "Nothing > 0";
    EXPECT_EQ(session.create(paths("bad"), desc), kBadCondition);
    EXPECT_FALSE(fs::exists(paths("bad").data));
    EXPECT_FALSE(fs::exists(paths("bad").index));
    std::unique_ptr<DataFile> f;
    // The open agrees that the refused creations left nothing under this name.
    EXPECT_EQ(session.open(paths("bad"), {}, &f), kFileNotFound);
}

// What a file is made with is there at its first open, and a creation that
// cannot write all of it leaves no file behind.
TEST_F(EngineFiles, ANewFileHoldsTheContentItIsCreatedWith) {
    NewFileContent content;
    content.headerValues = {{kHeaderSerial, 3}, {17, 1}, {20, 512}};
    // The length has to be given because the bytes contain zeros: built from the bare literal, the
    // string would stop after its first two bytes. Eight bytes are spelled out and the ninth is
    // the literal's own terminating zero, so a zero at the very end is tested too.
    const std::string image("\xFF\x01\0def\0\xE9", 9);
    content.resources = {{65540, 1, "", image}, {65554, 2, "sig", "HVIV16"}};
    ASSERT_EQ(session.create(paths(), sampleDesc(), content), kOk) << session.lastError().detail;
    auto f = openFile(paths());
    ASSERT_TRUE(f);
    // got starts at -1, a value not in the list, so a call that answered kOk without storing
    // anything would be noticed.
    for (auto [number, value] : content.headerValues) {
        int64_t got = -1;
        ASSERT_EQ(f->getHeaderValue(number, &got), kOk);
        EXPECT_EQ(got, value) << "header value " << number;
    }
    Resource r;
    ASSERT_EQ(f->readResource(65540, 1, &r), kOk);
    EXPECT_EQ(r.data, image) << "kept byte for byte, zeros included";
    EXPECT_GT(r.offset, 0);
    ASSERT_EQ(f->readResource(65554, 2, &r), kOk);
    EXPECT_EQ(r.name, "sig");
    EXPECT_EQ(r.data, "HVIV16");
    // The serial counter given is where adds go on from.
    std::string rec = record(Sample{});
    ASSERT_EQ(f->add(&rec), kOk);
    // The add writes the serial into the caller's record, at offset 2. The file was created with
    // the counter at 3, so the first record gets 4.
    EXPECT_EQ(get<uint32_t>(rec, 2), 4u);
    int64_t id = 0;
    // r still holds the second of the two resources read above, so a greater id places the new one
    // after it.
    ASSERT_EQ(f->addResource(65560, 1, "", "more", &id), kOk);
    EXPECT_GT(id, r.offset) << "later resources follow those the file was made with";
    ASSERT_EQ(f->close(), kOk);

    // Both entries carry the numbers 65540 and 1, the pair readResource looks a resource up by, so
    // the second is a duplicate although its data differs. One bad entry fails the creation as a
    // whole.
    NewFileContent twice;
    twice.resources = {{65540, 1, "", "a"}, {65540, 1, "", "b"}};
    EXPECT_EQ(session.create(paths("twice"), sampleDesc(), twice), kResourceExists);
    EXPECT_FALSE(fs::exists(paths("twice").data));
    EXPECT_FALSE(fs::exists(paths("twice").index));
    // The two checks above look only for the final names. The listing also catches anything left
    // under a temporary name.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << "only the first pair; no work file of the failed creation";
}

TEST_F(EngineFiles, ALeftOverIndexFileIsReplacedOnCreate) {
    // Only the index file is there. With no data file beside it, it protects nothing, so create
    // replaces it, whereas an existing pair answers kFileExists. The add below shows that the new
    // index file works.
    writeFile(paths().index, "left over from a file that is gone");
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
    auto f = openFile(paths());
    ASSERT_TRUE(f);
    std::string r = record(Sample{});
    EXPECT_EQ(f->add(&r), kOk);
}

TEST_F(EngineFiles, OpenersShareOneHandleWithCursorsOfTheirOwn) {
    auto a = createSample();
    // The data path is spelled differently on purpose: the two opens must be recognised as one
    // file by what the path leads to, not by comparing strings. The count of 1 shows that they
    // share a handle.
    auto b = openFile(Paths{dir / "./sample.dat", dir / "sample.idx"});
    EXPECT_EQ(session.openFileCount(), 1);
    for (int i = 1; i <= 3; ++i) {
        std::string r = record(Sample{0, i, 0, 0, "", 0, uint32_t(i), ""});
        ASSERT_EQ(a->add(&r), kOk);
    }
    // With amounts 1, 2 and 3, a starts at 1 and b at 3, and one step each brings both to 2. A
    // cursor shared between them would give other amounts.
    std::string rec;
    ASSERT_EQ(a->step(kByAmount, Step::First, &rec), kOk);
    ASSERT_EQ(b->step(kByAmount, Step::Last, &rec), kOk);
    ASSERT_EQ(a->step(kByAmount, Step::Next, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 2);
    ASSERT_EQ(b->step(kByAmount, Step::Previous, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 2);
    // This removes the record b read last, amount 2, which is also the one a stands on. The next
    // step of a must go on from the place of the deleted record and reach 3.
    ASSERT_EQ(b->remove(), kOk);
    ASSERT_EQ(a->step(kByAmount, Step::Next, &rec), kOk) << "a's place survives b's delete";
    EXPECT_EQ(sample(rec).amount, 3);
    ASSERT_EQ(a->close(), kOk);
    // Closing one opener must not close the file under the other; the shared handle goes with the
    // last of them, as the count of 0 below shows.
    EXPECT_EQ(session.openFileCount(), 1);
    int64_t n = 0;
    ASSERT_EQ(b->count(&n), kOk);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(b->close(), kOk);
    EXPECT_EQ(session.openFileCount(), 0);
}

TEST_F(EngineFiles, ExclusiveAndDataOnlyOpensStandAlone) {
    auto shared = createSample();
    std::unique_ptr<DataFile> f;
    // The open that is in the way belongs to this same session, so an exclusive or data-only open
    // is weighed against the session's own files as well.
    EXPECT_EQ(session.open(paths(), OpenOptions{.exclusive = true}, &f), kFileInUse);
    EXPECT_EQ(session.open(paths(), OpenOptions{.dataOnly = true}, &f), kFileInUse);
    ASSERT_EQ(shared->close(), kOk);
    auto exclusive = openFile(paths(), OpenOptions{.exclusive = true});
    ASSERT_TRUE(exclusive);
    EXPECT_EQ(session.open(paths(), {}, &f), kFileInUse);
    EXPECT_EQ(session.open(paths(), OpenOptions{.raw = true}, &f), kFileInUse);
    // The file is still held exclusively here, so kNotAllowed in place of kFileInUse shows that
    // the combination of options is judged before the use of the file.
    EXPECT_EQ(session.open(paths(), OpenOptions{.dataOnly = true, .raw = true}, &f), kNotAllowed);
}

TEST_F(EngineFiles, TransactionBitsTheFileLacksRefuseTheOpen) {
    ASSERT_EQ(session.create(paths("plain"), sampleDesc()), kOk);
    // The two files differ only in the mode bit 0x10, so the different answers below come from
    // that bit.
    FileDesc logged = sampleDesc();
    logged.fileMode = 0x10;
    ASSERT_EQ(session.create(paths("logged"), logged), kOk);
    std::unique_ptr<DataFile> f;
    EXPECT_EQ(session.open(paths("plain"), OpenOptions{.transactionBits = 0x10}, &f), kModeMismatch);
    ASSERT_EQ(session.open(paths("logged"), OpenOptions{.transactionBits = 0x10}, &f), kOk);
    EXPECT_EQ(f->fileMode(), 0x10u);
    // The file carries 0x10, which shares no bit with 0x20, so the request is refused although the
    // file has a transaction bit. The earlier open through f is still in place and does not change
    // that.
    EXPECT_EQ(session.open(paths("logged"), OpenOptions{.transactionBits = 0x20}, &f), kModeMismatch);
}

// A pipe or a device planted where a data or index file belongs is never
// opened: the open is refused at once instead of waiting for the pipe or
// reading a device that never ends.
TEST_F(EngineFiles, APipeOrADeviceInAFilesPlaceIsRefusedAtOnce) {
    testsupport::Outside outside;
    for (testsupport::Plant kind : {testsupport::Plant::Pipe, testsupport::Plant::Device}) {
        for (bool dataFile : {true, false}) {
            SCOPED_TRACE(std::string(testsupport::plantName(kind)) + (dataFile ? " as .dat" : " as .idx"));
            // This also clears the pipe or device of the round before, which would otherwise stand
            // where the new pair has to be created.
            fs::remove_all(dir / "planted.dat");
            fs::remove_all(dir / "planted.idx");
            // A complete, valid pair is made first and one half of it replaced, so the planted
            // object is the only thing wrong when the open is tried.
            ASSERT_EQ(session.create(paths("planted"), sampleDesc()), kOk);
            const std::string at = dataFile ? paths("planted").data : paths("planted").index;
            if (!testsupport::plant(kind, at, outside)) continue;  // a device needs root
            // Opening a pipe can block until its other end is opened, so the guard has to be in
            // place before the open is tried.
            testsupport::HangGuard guard;
            std::unique_ptr<DataFile> f;
            // Which refusal comes back is left open. What counts is that the open fails, and that
            // the refusal does not clear the planted object out of the way either.
            EXPECT_NE(session.open(paths("planted"), {}, &f), kOk);
            EXPECT_TRUE(testsupport::stillPlanted(kind, at));
        }
    }
}

TEST_F(EngineFiles, AFileIsReachedThroughALinkedFolderButNeverThroughALinkInItsPlace) {
    // A second temporary folder, so the real files lie outside the test's own folder and are
    // reached from it only through links.
    TempDir outside;
    const Paths there = Paths::forBase(outside / "there");
    ASSERT_EQ(session.create(there, sampleDesc()), kOk);
    {
        auto f = openFile(there);
        ASSERT_TRUE(f);
        std::string r = record(Sample{0, 7, 0, 0, "outside", 0, 1, ""});
        ASSERT_EQ(f->add(&r), kOk);
    }

    // A folder on the way that is a link: its files open, take writes and
    // keep them as a file in a plain folder does.
    fs::create_directory_symlink(outside.path(), dir / "linked");
    {
        // Opened through the link and written to, the file must end up the same as if opened
        // directly. The direct open below counts 2: the record added before the link existed and
        // this one.
        auto f = openFile(Paths::forBase(dir / "linked/there"), OpenOptions{.exclusive = true});
        ASSERT_TRUE(f);
        std::string r = record(Sample{0, 8, 0, 0, "through", 0, 2, ""});
        ASSERT_EQ(f->add(&r), kOk) << session.lastError().detail;
        ASSERT_EQ(f->close(), kOk);
    }
    {
        auto f = openFile(there);
        ASSERT_TRUE(f);
        int64_t n = 0;
        ASSERT_EQ(f->count(&n), kOk);
        EXPECT_EQ(n, 2);
    }
    // The journals are looked for in the real folder, since that is where files created beside the
    // data through the link end up.
    EXPECT_FALSE(fs::exists(there.data + "-journal"));
    EXPECT_FALSE(fs::exists(there.index + "-journal"));

    // A link in a data or index file's place is not followed to its target.
    const auto planted = fs::last_write_time(there.data);
    for (bool dataFile : {true, false}) {
        SCOPED_TRACE(dataFile ? "link as .dat" : "link as .idx");
        fs::remove_all(dir / "planted.dat");
        fs::remove_all(dir / "planted.idx");
        ASSERT_EQ(session.create(paths("planted"), sampleDesc()), kOk);
        const std::string at = dataFile ? paths("planted").data : paths("planted").index;
        // The real file has to go first, because create_symlink fails when the name is taken.
        fs::remove(at);
        fs::create_symlink(dataFile ? there.data : there.index, at);
        // Without the index, nothing but the link stands between the open and
        // the file it names.
        std::unique_ptr<DataFile> f;
        // Either answer to the open is accepted. If it succeeds, the test tries to add a record,
        // so that a link that was followed shows up in the target's count or time below.
        if (session.open(paths("planted"), OpenOptions{.dataOnly = dataFile}, &f) == kOk) {
            std::string r = record(Sample{0, 9, 0, 0, "planted", 0, 3, ""});
            f->add(&r);
            f->close();
        }
    }
    auto f = openFile(there);
    ASSERT_TRUE(f);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 2) << "nothing was written through a link in a file's place";
    EXPECT_EQ(fs::last_write_time(there.data), planted);
}

TEST_F(EngineFiles, DamagedAndForeignFilesGiveClearAnswers) {
    ASSERT_EQ(session.create(paths("good"), sampleDesc()), kOk);
    {
        auto f = openFile(paths("good"));
        // Each record holds a name of 19 characters, so 400 of them take at least 7600 bytes. That
        // is more than the 4096 the short copy is cut to below, which makes sure records are lost.
        for (int i = 0; i < 400; ++i) {
            std::string r = record(Sample{0, i, 0, 0, std::string(19, 'x'), 0, uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
    }
    ASSERT_EQ(session.create(paths("other"), sampleDesc()), kOk);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "foreign.dat").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    writeFile(dir / "text.dat", std::string(5000, 'A'));
    writeFile(dir / "empty.dat", "");
    fs::copy_file(paths("good").data, dir / "short.dat");
    fs::resize_file(dir / "short.dat", 4096);
    fs::copy_file(paths("good").index, dir / "short.idx");
    fs::create_directory(dir / "folder.dat");
    // Copies of the good pair, each with one part of what the engine relies on taken away.
    auto damagedCopy = [&](const std::string& base, const char* dataSql, const char* indexSql) {
        fs::copy_file(paths("good").data, dir / (base + ".dat"));
        fs::copy_file(paths("good").index, dir / (base + ".idx"));
        for (auto [file, sql] : {std::pair{".dat", dataSql}, std::pair{".idx", indexSql}}) {
            if (sql == nullptr) continue;
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((dir / (base + file)).c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
    };
    damagedCopy("norecords", "DROP TABLE records", nullptr);
    damagedCopy("noheader", "DROP TABLE header", nullptr);
    damagedCopy("noname", "ALTER TABLE resources DROP COLUMN name", nullptr);
    damagedCopy("nokeycolumn", nullptr, "ALTER TABLE k1 RENAME COLUMN rid TO other");
    damagedCopy("nokeys", nullptr, "DROP TABLE k3");
    damagedCopy("cutindex", nullptr, nullptr);
    // The copy starts out undamaged, and cutting it to half its length takes away the later pages
    // while its beginning stays readable.
    fs::resize_file(dir / "cutindex.idx", fs::file_size(dir / "cutindex.idx") / 2);

    struct Case {
        const char* what;
        Paths paths;
        int answer;
    };
    // The first four cases have no index file at all, so kUnknownFormat shows that the data file
    // is judged before the index file is missed. Damage to the data file is kCorrupt, as there is
    // nothing to restore it from; damage to the index file is kIndexMismatch, which a rebuild can
    // cure.
    const Case cases[] = {
        {"text", Paths::forBase(dir / "text"), kUnknownFormat},
        {"empty", Paths::forBase(dir / "empty"), kUnknownFormat},
        {"another program's database", Paths::forBase(dir / "foreign"), kUnknownFormat},
        {"a folder", Paths::forBase(dir / "folder"), kUnknownFormat},
        {"an index file as data file", Paths{paths("good").index, paths("other").index}, kUnknownFormat},
        {"one file as data and index file", Paths{paths("good").data, dir / "./good.dat"}, kBadDesc},
        {"truncated", Paths::forBase(dir / "short"), kCorrupt},
        {"another data file's index file", Paths{paths("good").data, paths("other").index}, kIndexMismatch},
        {"a text as index file", Paths{paths("good").data, dir / "text.dat"}, kIndexMismatch},
        {"a data file without its records", Paths::forBase(dir / "norecords"), kCorrupt},
        {"a data file without its header values", Paths::forBase(dir / "noheader"), kCorrupt},
        {"a data file whose resources lack a column", Paths::forBase(dir / "noname"), kCorrupt},
        // The index file is made again from the data file: the record layer
        // rebuilds on these answers.
        {"an index file without a key table", Paths::forBase(dir / "nokeys"), kIndexMismatch},
        {"an index file whose key table lacks a column", Paths::forBase(dir / "nokeycolumn"), kIndexMismatch},
        {"an index file cut short", Paths::forBase(dir / "cutindex"), kIndexMismatch},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataFile> f;
        EXPECT_EQ(session.open(c.paths, {}, &f), c.answer) << c.what << ": " << session.lastError().detail;
        // A failed open must hand out no object and must explain itself in the detail text. The
        // count after the loop shows that none of the failures left a file counted as open.
        EXPECT_FALSE(f) << c.what;
        EXPECT_FALSE(session.lastError().detail.empty()) << c.what;
    }
    EXPECT_EQ(session.openFileCount(), 0);
    EXPECT_TRUE(openFile(paths("good"))) << "the good file still opens";
    // These two copies have a whole data file and a broken index file, so the rebuild can make the
    // index again from the records: 400 records give 400 keys.
    for (const char* base : {"nokeys", "cutindex"}) {
        ASSERT_EQ(session.rebuild(Paths::forBase(dir / base)), kOk)
            << base << ": " << session.lastError().detail;
        auto f = openFile(Paths::forBase(dir / base));
        ASSERT_TRUE(f) << base;
        int64_t keys = 0;
        ASSERT_EQ(f->keyCount(kByRate, &keys), kOk);
        EXPECT_EQ(keys, 400) << base << ": the rebuilt index holds every record";
    }
}

// An index entry whose record is gone is an index out of step with its data
// file: the read that meets it says so, rather than going on past it.
TEST_F(EngineFiles, AnIndexEntryWithoutItsRecordIsReported) {
    std::vector<int64_t> offsets;
    {
        auto f = createSample();
        for (int i = 1; i <= 5; ++i) {
            std::string r = record(Sample{0, i, 0, 0, "gone", 0, uint32_t(i), ""});
            int64_t offset = 0;
            ASSERT_EQ(f->add(&r, &offset), kOk);
            // The offset handed back by add is also the id of the row in the records table, which
            // lets the test delete one record by name of its offset below.
            offsets.push_back(offset);
        }
    }
    {
        // The engine's own handle was closed at the end of the block above. Deleting through
        // SQLite bypasses the engine, so the index keeps its entry for the lost record,
        // offsets[2], which had amount 3.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(paths().data.c_str(), &db), SQLITE_OK);
        std::string sql = "DELETE FROM records WHERE id = " + std::to_string(offsets[2]);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto f = openFile(paths());
    ASSERT_TRUE(f);
    std::string rec;
    ASSERT_EQ(f->step(kByAmount, Step::First, &rec), kOk);
    ASSERT_EQ(f->step(kByAmount, Step::Next, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 2);
    EXPECT_EQ(f->step(kByAmount, Step::Next, &rec), kIndexMismatch) << "not amount 4, past the lost record";
    // The detail has to name the offset of the missing record, so that a reader of the message can
    // tell which entry is out of step.
    EXPECT_NE(session.lastError().detail.find(std::to_string(offsets[2])), std::string::npos)
        << session.lastError().detail;
    // An exact search for 3 finds the entry but no record. Answering kNoKey would hide the damage,
    // so this too is kIndexMismatch.
    EXPECT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(3), KeyForm::Program, &rec),
              kIndexMismatch);
    // A search that starts at 4 never touches the broken entry and succeeds; stepping back from
    // there runs into it from the other side.
    EXPECT_EQ(f->search(kByAmount, Search::GreaterOrEqual, bytesOf<int32_t>(4), KeyForm::Program, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 4);
    EXPECT_EQ(f->step(kByAmount, Step::Previous, &rec), kIndexMismatch);
    int64_t records = 0;
    ASSERT_EQ(f->count(&records), kOk);
    // The count follows the records table, which lost one of its five rows, and not the index,
    // which still has five entries.
    EXPECT_EQ(records, 4);
}

TEST_F(EngineFiles, DamageInsideAFileIsReportedWhereItIsMet) {
    {
        auto f = createSample();
        for (int i = 0; i < 3000; ++i) {
            std::string r = record(Sample{0, i, 0, 0, "damage", 0, uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
    }
    // Everything after the first pages of the data file overwritten.
    auto size = fs::file_size(paths().data);
    {
        // Opening for both input and output keeps the existing content, where output alone would
        // empty the file. The first 16384 bytes stay intact and the rest is overwritten, with the
        // length unchanged.
        std::fstream io(paths().data, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(4 * 4096);
        io << std::string(size_t(size) - 4 * 4096, '\x55');
    }
    std::unique_ptr<DataFile> f;
    int answer = session.open(paths(), {}, &f);
    // The beginning of the file is intact, so the open itself may succeed. In that case the damage
    // has to surface in the count or in the walk over the records.
    if (answer == kOk) {
        std::string rec;
        int64_t n = 0;
        answer = f->count(&n);
        // The loop stops at the first answer that is not kOk, or at kNoKey, the normal end. A walk
        // that reached its end without meeting the damage would leave answer at kOk and fail the
        // check below.
        for (int a = f->step(kPhysicalOrder, Step::First, &rec); answer == kOk && a != kNoKey;
             a = f->step(kPhysicalOrder, Step::Next, &rec)) {
            answer = a;
        }
    }
    EXPECT_EQ(answer, kCorrupt) << session.lastError().detail;
    // If the open succeeded, f still holds the file, and the rebuild is meant to meet it closed.
    // It fails as well, since the records it would read are the damaged part.
    f.reset();
    EXPECT_EQ(session.rebuild(paths()), kCorrupt);
}

TEST_F(EngineFiles, AFileCopiedWhileClosedOpensElsewhere) {
    auto f = createSample();
    for (int i = 0; i < 50; ++i) {
        std::string r = record(Sample{0, i, 0, 0, "copy", 0, uint32_t(i), ""});
        ASSERT_EQ(f->add(&r), kOk);
    }
    ASSERT_EQ(f->addResource(65552, 1, "", "settings"), kOk);
    ASSERT_EQ(f->close(), kOk);
    fs::create_directory(dir / "elsewhere");
    // The copies get names in a different case from the originals and from each other, so the pair
    // must not depend on the names it was created under.
    fs::copy_file(paths().data, dir / "elsewhere/SAMPLE.DAT");
    fs::copy_file(paths().index, dir / "elsewhere/sample.IDX");
    auto copy = openFile(Paths{dir / "elsewhere/SAMPLE.DAT", dir / "elsewhere/sample.IDX"});
    ASSERT_TRUE(copy);
    int64_t n = 0;
    ASSERT_EQ(copy->count(&n), kOk);
    EXPECT_EQ(n, 50);
    std::string rec;
    ASSERT_EQ(copy->search(kByAmount, Search::Equal, bytesOf<int32_t>(42), KeyForm::Program, &rec), kOk);
    EXPECT_EQ(sample(rec).name, "copy");
    Resource res;
    ASSERT_EQ(copy->readResource(65552, 1, &res), kOk);
    EXPECT_EQ(res.data, "settings");
    // This deletes the record with amount 42 that the search just found, and only in the copy.
    // Both pairs are open at once with nearly the same content, so they have to be told apart by
    // where they are and not by what they hold.
    ASSERT_EQ(copy->remove(), kOk);
    auto original = openFile(paths());
    ASSERT_EQ(original->count(&n), kOk);
    EXPECT_EQ(n, 50) << "the copy is a file of its own";
    EXPECT_EQ(session.openFileCount(), 2);
}

TEST_F(EngineFiles, RemoveDeletesAClosedPair) {
    auto f = createSample();
    // A pair this session has open cannot be removed; the same call succeeds once it is closed.
    EXPECT_EQ(session.remove(paths()), kFileInUse);
    ASSERT_EQ(f->close(), kOk);
    ASSERT_EQ(session.remove(paths()), kOk);
    EXPECT_FALSE(fs::exists(paths().data));
    EXPECT_FALSE(fs::exists(paths().index));
    EXPECT_EQ(session.remove(paths()), kFileNotFound);
    writeFile(paths().index, "orphan");
    EXPECT_EQ(session.remove(paths()), kOk) << "an index file without its data file goes too";
    EXPECT_FALSE(fs::exists(paths().index));
    EXPECT_TRUE(createSample()) << "the name can be used again";
    // The checks above name the two files only, so the listing is what would show a leftover work
    // file or journal.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "sample.dat" || name == "sample.idx") << "stray file " << name;
    }
}

// An open looks for work files in a folder's listing taken once a session: what
// killed processes left before it goes at the open of its file, even when
// another file's open made the listing; one planted later waits for the next
// session (or a rebuild).
TEST_F(EngineFiles, OpensListAFolderForWorkFilesOnceASession) {
    ASSERT_TRUE(createSample("a"));
    ASSERT_TRUE(createSample("b"));
    // Closing the session matters here: the listing belongs to a session, and creating the two
    // files may already have caused one.
    session.close(true);
    const std::string before = "b.idx.rebuild-1111";
    const std::string later = "b.dat-mj0A1B2C3D";
    writeFile(dir / before, "w");
    startSession(Mode::SingleUser);
    // Opening a makes the listing while the first work file is there and the second is not. The
    // order of the next lines is the test: plant the second file, then open b, which clears what
    // the listing holds and misses what came after it.
    ASSERT_TRUE(openFile(paths("a")));
    writeFile(dir / later, "w");
    ASSERT_TRUE(openFile(paths("b")));
    EXPECT_FALSE(fs::exists(dir / before)) << "left before the listing";
    EXPECT_TRUE(fs::exists(dir / later)) << "the folder was not listed again";
    session.close(true);
    // A new session makes a new listing, so the file passed over before is found now.
    startSession(Mode::SingleUser);
    ASSERT_TRUE(openFile(paths("b")));
    EXPECT_FALSE(fs::exists(dir / later));
}

// Work files that processes killed at work leave beside a data file go at the
// next open or rebuild that has the file to itself (stale journals too, with the
// records and indexes untouched), and with the file when it is removed; the work
// files of a creation still at work, and those of other files, stay.
TEST_F(EngineFiles, WorkFilesOfKilledProcessesGoAtTheNextOpenOrRebuild) {
    {
        auto f = createSample();
        for (int i = 1; i <= 20; ++i) {
            std::string r = record(Sample{0, i, 0, 0, "work", 0, uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
    }
    const std::set<std::string> pair = {"sample.dat", "sample.idx"};
    const std::set<std::string> stale = {
        "sample.dat-mj0A1B2C3D",                                       // SQLite's super-journal of the pair
        "sample.idx.rebuild-77aa", "sample.idx.rebuild-77aa-journal",  // a rebuild's new index file
        "sample.dat.new-1234",     "sample.dat.new-1234-journal",     "sample.idx.new-1234",  // a creation
        "sample.idx.new-5678",  // the index file of a creation whose data file went in place
    };
    const std::set<std::string> live = {"sample.dat.new-abcd", "sample.idx.new-abcd"};
    const std::set<std::string> others = {"other.dat.new-1234", "other.dat-mj0A1B2C3D", "sample.txt"};
    // Files that exist are skipped, so the new data file whose lock is held below is not rewritten
    // when the rounds call this again.
    auto leaveWorkFiles = [&] {
        for (const auto& set : {stale, live, others}) {
            for (const std::string& name : set) {
                if (!fs::exists(dir / name)) writeFile(dir / name, std::string(3000, 'w'));
            }
        }
    };
    // The creation still at work holds its new data file's open lock.
    platform::native::Descriptor creation;
    // The lock on this byte is what marks a creation as alive. It is held on the data file alone,
    // yet both files with the suffix abcd have to stay.
    ASSERT_EQ(creation.open(dir / "sample.dat.new-abcd", O_RDWR | O_CREAT), 0);
    ASSERT_EQ(platform::native::rangeLock(creation.get(), creation.path(), engine::detail::kOpenLockByte, 1,
                                          platform::native::RangeLock::Exclusive),
              0);
    // Each round starts with 16 names: the pair, 7 stale files, 2 live ones, 3 of other files and
    // the 2 journals written in the loop. The 7 in this set must be left: the pair, the live and
    // the others.
    std::set<std::string> remaining = pair;
    remaining.insert(live.begin(), live.end());
    remaining.insert(others.begin(), others.end());

    struct Case {
        const char* what;
        Mode mode;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a single-user open", Mode::SingleUser, [&] { EXPECT_TRUE(openFile(paths())); }},
        {"a multi-user open", Mode::MultiUser, [&] { EXPECT_TRUE(openFile(paths())); }},
        {"an exclusive open", Mode::MultiUser, [&] { EXPECT_TRUE(openFile(paths(), {.exclusive = true})); }},
        {"a raw open", Mode::MultiUser, [&] { EXPECT_TRUE(openFile(paths(), {.raw = true})); }},
        {"a rebuild", Mode::MultiUser, [&] { EXPECT_EQ(session.rebuild(paths()), kOk); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new session for each case, since the folder is listed once a session and a later case
        // would otherwise miss its files. Planting them after the start works because the listing
        // is made at the first use, not when the session starts.
        startSession(c.mode);
        leaveWorkFiles();
        // Journals SQLite would never roll back (a header zeroed, or empty), as a
        // connection in exclusive locking mode keeps between its commits.
        writeFile(dir / "sample.dat-journal", "");
        writeFile(dir / "sample.idx-journal", std::string(4096, '\0'));
        c.act();
        // Comparing the whole folder catches both mistakes: a stale file left behind, and a file
        // deleted that should have stayed.
        EXPECT_EQ(testsupport::namesIn(dir.path()), remaining);
    }
    {
        startSession(Mode::SingleUser);
        auto f = openFile(paths());
        ASSERT_TRUE(f);
        int64_t n = 0;
        ASSERT_EQ(f->count(&n), kOk);
        EXPECT_EQ(n, 20);
        // Each index is counted, because clearing journals and the rebuild in the last case could
        // harm one of them while the records stay whole.
        for (int index = 0; index < f->indexCount(); ++index) {
            ASSERT_EQ(f->keyCount(index, &n), kOk);
            EXPECT_EQ(n, 20) << "index " << index;
        }
    }

    // Another process with the file open may be at work on it: nothing goes then.
    startSession(Mode::MultiUser);
    leaveWorkFiles();
    {
        // A shared lock on the open byte, taken through a descriptor of the test's own, plays the
        // other process that has the file open. The block ends by closing the session while this
        // lock is still held, so the cleanup cannot happen early.
        platform::native::Descriptor otherOpener;
        ASSERT_EQ(otherOpener.open(paths().data, O_RDWR), 0);
        ASSERT_EQ(platform::native::rangeLock(otherOpener.get(), paths().data, engine::detail::kOpenLockByte,
                                              1, platform::native::RangeLock::Shared),
                  0);
        EXPECT_TRUE(openFile(paths()));
        EXPECT_EQ(testsupport::namesIn(dir.path()).count("sample.idx.rebuild-77aa"), 1u);
        session.close(true);
    }
    // With the other opener gone, a new session has the file to itself, and the same leftovers are
    // cleared at its first open.
    startSession(Mode::MultiUser);
    EXPECT_TRUE(openFile(paths()));
    EXPECT_EQ(testsupport::namesIn(dir.path()), remaining);

    // Removing the file removes every companion of it.
    session.close(true);
    startSession(Mode::SingleUser);
    leaveWorkFiles();
    writeFile(dir / "sample.dat-journal", "");
    writeFile(dir / "sample.idx-journal", "");
    ASSERT_EQ(session.remove(paths()), kOk);
    // The pair goes with its stale files and journals. The live creation is still locked at this
    // point, so its two files stay, as do those of other names.
    std::set<std::string> afterRemove = live;
    afterRemove.insert(others.begin(), others.end());
    EXPECT_EQ(testsupport::namesIn(dir.path()), afterRemove);
    // Closing the descriptor releases the lock, which turns the files of that creation from live
    // into stale. The create that follows therefore clears them, leaving 5 names: the new pair and
    // the 3 others.
    creation.close();
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk) << "a creation finds its name's work files stale";
    std::set<std::string> afterCreate = pair;
    afterCreate.insert(others.begin(), others.end());
    EXPECT_EQ(testsupport::namesIn(dir.path()), afterCreate);
}

// A write that changes nothing the index file holds commits in the data file
// alone: the index file's bytes stay as they were, and it still matches its
// data file at the next open. One that changes an index writes both.
TEST_F(EngineFiles, ACommitOfTheDataFileAloneLeavesTheIndexFileValid) {
    struct Case {
        const char* what;
        std::function<int(DataFile&)> act;
        bool indexWritten;
    };
    std::vector<FieldDesc> renamed = sampleDesc().fields;
    // Only a name in the layout changes. Offsets and lengths stay the same, so no key does either,
    // and the index file has no reason to be written.
    renamed.back().name = "Owner";
    const Case cases[] = {
        {"a new layout", [&](DataFile& f) { return f.putLayout(renamed); }, false},
        {"the serial counter", [](DataFile& f) { return f.putHeaderValue(kHeaderSerial, 500); }, false},
        {"an index's condition", [](DataFile& f) { return f.setCondition(kByAmount, "Level > 1"); }, true},
    };
    // The whole content is compared, as a time stamp could change without a change in the bytes.
    // The file is closed before each reading, so nothing is still waiting to be written.
    auto indexBytes = [&] {
        std::string bytes;
        EXPECT_EQ(platform::native::readWhole(paths().index, &bytes), 0);
        return bytes;
    };
    for (Mode mode : {Mode::SingleUser, Mode::MultiUser}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == Mode::SingleUser ? ", single-user" : ", multi-user"));
            startSession(mode);
            // The answer is ignored on purpose: in the first round there is no file yet to remove.
            session.remove(paths());
            auto f = createSample();
            ASSERT_TRUE(f);
            for (int i = 1; i <= 20; ++i) {
                std::string r = record(Sample{0, i, 0, 0, "kept", int16_t(i % 3), uint32_t(i), ""});
                ASSERT_EQ(f->add(&r), kOk);
            }
            ASSERT_EQ(f->close(), kOk);
            const std::string before = indexBytes();
            f = openFile(paths());
            ASSERT_TRUE(f);
            ASSERT_EQ(c.act(*f), kOk) << session.lastError().detail;
            ASSERT_EQ(f->close(), kOk);
            // The comparison works in both directions: a case that should write the index file
            // fails if the bytes are unchanged.
            EXPECT_EQ(indexBytes() != before, c.indexWritten);
            f = openFile(paths());
            ASSERT_TRUE(f) << "the index file still matches its data file";
            int64_t n = 0;
            ASSERT_EQ(f->count(&n), kOk);
            EXPECT_EQ(n, 20);
            // The count is taken from kEntryOrder because no case touches its condition, while the
            // last case changes which records kByAmount holds.
            ASSERT_EQ(f->keyCount(kEntryOrder, &n), kOk);
            EXPECT_EQ(n, 20);
            ASSERT_EQ(f->close(), kOk);
        }
    }
}

// A file held alone keeps its journal between commits; its close leaves only
// the pair, with every committed record.
TEST_F(EngineFiles, AFileHeldAloneLeavesNoJournalWhenClosed) {
    struct Case {
        const char* what;
        Mode mode;
        OpenOptions options;
        // A value of -1 skips the check of the index: adds through a data-only open do not go into
        // the index file.
        int64_t keys;  // in the first index after the close
    };
    const Case cases[] = {
        {"single-user", Mode::SingleUser, {}, 30},
        {"exclusive", Mode::MultiUser, {.exclusive = true}, 30},
        {"data only", Mode::MultiUser, {.dataOnly = true}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With 7 operations to a batch, 30 adds fill four batches and leave 2 over, so the full
        // count after the close also covers a batch that was not full.
        startSession(c.mode, SessionOptions{.batchOperations = 7});
        session.remove(paths());
        ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
        auto f = openFile(paths(), c.options);
        ASSERT_TRUE(f);
        for (int i = 1; i <= 30; ++i) {
            std::string r = record(Sample{uint32_t(i), i, 0, 0, "alone", 0, uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
        ASSERT_EQ(f->close(), kOk);
        EXPECT_EQ(testsupport::namesIn(dir.path()), (std::set<std::string>{"sample.dat", "sample.idx"}));
        // Reopened for data only, so that the same count works in all three cases, including the
        // one whose index file was left behind.
        f = openFile(paths(), {.dataOnly = true});
        ASSERT_TRUE(f);
        int64_t n = 0;
        ASSERT_EQ(f->count(&n), kOk);
        EXPECT_EQ(n, 30);
        ASSERT_EQ(f->close(), kOk);
        if (c.keys < 0) continue;
        f = openFile(paths());
        ASSERT_TRUE(f);
        ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
        EXPECT_EQ(n, c.keys);
        ASSERT_EQ(f->close(), kOk);
    }
}

TEST_F(EngineFiles, ThePairIsFoundOnDiskWhateverTheCaseOfItsNames) {
    // The pair as the suite's folders hold it, and the base as a caller writes it.
    struct Case {
        const char* data;
        const char* index;
        const char* base;
    };
    const Case cases[] = {
        {"W9LEDGER.DAT", "W9LEDGER.IDX", "w9ledger"},
        {"W9Ledger.Dat", "w9ledger.IDX", "W9LEDGER"},
        {"w9ledger.dat", "w9ledger.idx", "W9Ledger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        TempDir folder;
        {
            // The pair is made under plain names and renamed afterwards, so the case of the names
            // on disk is set by the test and not by the creation.
            const Paths made{folder / "made.dat", folder / "made.idx"};
            ASSERT_EQ(session.create(made, sampleDesc()), kOk);
            auto f = openFile(made);
            for (int i = 1; i <= 3; ++i) {
                std::string r = record(Sample{0, i, 0, 0, "", 0, uint32_t(i), ""});
                ASSERT_EQ(f->add(&r), kOk);
            }
        }
        fs::rename(folder / "made.dat", folder / c.data);
        fs::rename(folder / "made.idx", folder / c.index);

        // The base differs in case from the files in each of the three rounds, so a path put
        // together from the base alone would not match. forBase has to look in the folder and
        // return the names it finds, separately for the two files.
        const Paths p = Paths::forBase(folder / c.base);
        EXPECT_EQ(p.data, folder / c.data);
        EXPECT_EQ(p.index, folder / c.index);
        {
            auto f = openFile(p);
            ASSERT_TRUE(f);
            std::string r = record(Sample{0, 4, 0, 0, "", 0, 4, ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
        // The rebuild makes a new index file, which has to take the place of the old one under its
        // exact name; the listing at the end would show a second one.
        ASSERT_EQ(session.rebuild(Paths::forBase(folder / c.base)), kOk);
        auto f = openFile(Paths::forBase(folder / c.base));
        ASSERT_TRUE(f);
        int64_t n = 0;
        ASSERT_EQ(f->count(&n), kOk);
        EXPECT_EQ(n, 4);
        std::string rec;
        EXPECT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(4), KeyForm::Program, &rec), kOk);
        f.reset();
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder.path()))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{c.data, c.index})) << "no second pair under other names";
    }
    // A file that is not there keeps the case it is given.
    const Paths fresh = Paths::forBase(dir / "NewFile");
    EXPECT_EQ(fresh.data, dir / "NewFile.dat");
    EXPECT_EQ(fresh.index, dir / "NewFile.idx");
}

TEST_F(EngineFiles, ACallerThatRetriesOnItsOwnCanHaveBusyFilesAnswerAtOnce) {
    platform::FakeClock clock;
    // The clock is replaced before the session starts and stays so to the end of the test. The
    // engine's waits must move this clock, or the 2000 ms asked for below would never be measured.
    platform::ScopedClock useClock(clock);
    startSession(Mode::MultiUser);
    auto f = createSample();
    std::string r = record(Sample{0, 1, 0, 0, "", 0, 1, ""});
    ASSERT_EQ(f->add(&r), kOk);
    // Another program in the middle of its commit holds the file against readers.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(paths().data.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // An exclusive transaction keeps other connections from reading as well as writing, so even a
    // plain step has to wait.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    uint32_t previous = session.options().busyTimeoutMs;
    for (const uint32_t ms : {0u, 2000u}) {
        SCOPED_TRACE(ms);
        // The call returns the timeout it replaces: the session's own setting in the first round,
        // and 0 in the second.
        EXPECT_EQ(session.setBusyTimeout(ms), previous);
        previous = ms;
        const uint64_t before = clock.tickCount64();
        std::string rec;
        EXPECT_EQ(f->step(kByAmount, Step::First, &rec), kBusy);
        const uint64_t waited = clock.tickCount64() - before;
        // With a timeout of 0 the answer may take up to 10 ms, and with 2000 between 2000 and
        // 2010. The lower bound shows that the timeout is used up before giving in, the upper one
        // that it is not stretched.
        EXPECT_GE(waited, ms);
        EXPECT_LE(waited, ms + 10) << "no longer than one of the engine's own short waits beyond it";
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    std::string rec;
    // The same handle works again once the lock is gone, so a busy answer leaves nothing broken
    // behind.
    EXPECT_EQ(f->step(kByAmount, Step::First, &rec), kOk);
}

TEST_F(EngineFiles, IndexOnlyFilesKeepCallerKeysAndPositions) {
    const std::string path = dir / "COIMAINW.IDX";
    ASSERT_EQ(session.createIndexOnly(path, 36, false, 0, 12), kOk);
    EXPECT_EQ(session.createIndexOnly(path, 36, false), kFileExists);
    std::unique_ptr<IndexFile> ix;
    // A file created without the transaction bits: the open asking for them is
    // refused, and the shared open alone succeeds.
    EXPECT_EQ(session.openIndexOnly(path, OpenOptions{.transactionBits = 0x30}, &ix), kModeMismatch);
    ASSERT_EQ(session.openIndexOnly(path, {}, &ix), kOk);
    EXPECT_EQ(ix->keyLength(), 36);
    EXPECT_FALSE(ix->duplicates());
    ASSERT_EQ(ix->putHeaderValue(20, 512), kOk);
    // Builds a key of 36 bytes: the word, a zero, two fixed bytes, the number with its high byte
    // first, then spaces. SMITH with 7 gives 5 + 1 + 2 + 4 = 12 bytes and 24 spaces. The high byte
    // first makes the order of the bytes follow the order of the numbers, so 3 sorts before 7.
    auto key = [](const std::string& word, uint32_t seq) {
        std::string k = word + std::string(1, '\0') + "\x01\x02";
        for (int i = 3; i >= 0; --i) k += char(uint8_t(seq >> (8 * i)));
        k.resize(36, ' ');
        return k;
    };
    ASSERT_EQ(ix->addKey(key("SMITH", 7), 7), kOk);
    ASSERT_EQ(ix->addKey(key("JONES", 9), 9), kOk);
    ASSERT_EQ(ix->addKey(key("SMITH", 3), 3), kOk);
    EXPECT_EQ(ix->addKey(key("SMITH", 7), 7), kDuplicateKey);
    // 37 bytes is one more than the key length, so the key is refused and not cut short. The count
    // below stays at 3.
    EXPECT_EQ(ix->addKey(std::string(37, 'x'), 1), kBadKey);
    int64_t n = 0;
    ASSERT_EQ(ix->keyCount(&n), kOk);
    EXPECT_EQ(n, 3);
    std::string found;
    int64_t position = 0;
    // The search word is shorter than a key and must sort before the keys that begin with it.
    // Filled up with spaces it would sort after both SMITH keys, because they have a zero after
    // the word, and the search would miss them.
    ASSERT_EQ(ix->search(Search::GreaterOrEqual, "SMITH", &found, &position), kOk);
    EXPECT_EQ(found, key("SMITH", 3));
    EXPECT_EQ(position, 3);
    ASSERT_EQ(ix->step(Step::Next, &found, &position), kOk);
    EXPECT_EQ(position, 7);
    // In key order the file holds JONES 9, SMITH 3 and SMITH 7. The search landed on 3 and one
    // step led to 7, so there is nothing further; First then returns 9.
    EXPECT_EQ(ix->step(Step::Next, &found, &position), kNoKey);
    ASSERT_EQ(ix->step(Step::First, &found, &position), kOk);
    EXPECT_EQ(position, 9);
    EXPECT_EQ(ix->search(Search::Equal, "SMYTHE", &found, &position), kNoKey);
    ASSERT_EQ(ix->deleteKey(key("JONES", 9), 9), kOk);
    EXPECT_EQ(ix->deleteKey(key("JONES", 9), 9), kNoKey);
    ASSERT_EQ(ix->close(), kOk);

    // Opened again to show that the header value and the keys outlast the close: three keys added
    // and one deleted leave 2.
    ASSERT_EQ(session.openIndexOnly(path, OpenOptions{.exclusive = true}, &ix), kOk);
    int64_t v = 0;
    ASSERT_EQ(ix->getHeaderValue(20, &v), kOk);
    EXPECT_EQ(v, 512);
    ASSERT_EQ(ix->keyCount(&n), kOk);
    EXPECT_EQ(n, 2);
    std::unique_ptr<DataFile> notData;
    // An index-only file is no data file, and that answer is the same with the file open here and
    // closed below. Removing it does depend on its being closed.
    EXPECT_EQ(session.open(Paths{path, path + ".idx"}, {}, &notData), kUnknownFormat);
    EXPECT_EQ(session.remove(Paths{path, ""}), kFileInUse);
    ASSERT_EQ(ix->close(), kOk);
    EXPECT_EQ(session.open(Paths{path, path + ".idx"}, {}, &notData), kUnknownFormat);
    ASSERT_EQ(session.remove(Paths{path, ""}), kOk);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(EngineFiles, IndexOnlyKeysJoinTransactionsAndSavePoints) {
    const std::string path = dir / "words.idx";
    ASSERT_EQ(session.createIndexOnly(path, 8, true), kOk);
    std::unique_ptr<IndexFile> ix;
    ASSERT_EQ(session.openIndexOnly(path, {}, &ix), kOk);
    EXPECT_TRUE(ix->duplicates());
    ASSERT_EQ(ix->addKey("same", 30), kOk);
    // With duplicates allowed, the key and its position together have to be unique: the same key
    // at 10 is accepted beside the one at 30, but a second time at 10 it is refused.
    ASSERT_EQ(ix->addKey("same", 10), kOk) << "duplicates told apart by position";
    EXPECT_EQ(ix->addKey("same", 10), kDuplicateKey);
    ASSERT_EQ(session.begin(), kOk);
    int sp = 0;
    // The save point lies inside the transaction, so restoring it undoes only the key added after
    // it. The transaction goes on, and the key added after the restore is committed.
    ASSERT_EQ(session.setSavePoint(&sp), kOk);
    ASSERT_EQ(ix->addKey("other", 1), kOk);
    ASSERT_EQ(session.restoreSavePoint(sp), kOk);
    ASSERT_EQ(ix->addKey("third", 2), kOk);
    ASSERT_EQ(session.commit(), kOk);
    std::vector<int64_t> positions;
    std::string found;
    int64_t position = 0;
    // The loop ends at the first answer that is not kOk. An error in the middle would cut the list
    // short, and the comparison below would fail.
    for (int a = ix->step(Step::First, &found, &position); a == kOk;
         a = ix->step(Step::Next, &found, &position)) {
        positions.push_back(position);
    }
    // The two equal keys come in order of position and not of adding, 10 before 30, followed by
    // third at 2. Had the restore failed, other at 1 would stand first.
    EXPECT_EQ(positions, (std::vector<int64_t>{10, 30, 2}));
}

}  // namespace
