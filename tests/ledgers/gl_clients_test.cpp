// The general-ledger client list over real files: its byte layout and the
// count kept in the key file, the choice of the current client with its
// fall-backs, the plain list reader; and the ledger's record locks through
// "gllock.dat".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/datafile.h"
#include "engine/session.h"
#include "files/globallock.h"
#include "gl_fixtures.h"
#include "ledgers/glfile.h"
#include "records/ctengine.h"
#include "records/deftable.h"

namespace {

using namespace ledgertest;

struct Client {
    std::string name, path;
    bool sw1 = false, sw2 = false;
    int16_t number = 0;
};

class GLClientTest : public LedgerFolderTest {
protected:
    void addClients(const std::vector<Client>& clients) {
        GLClientFileObj file(0x1000);
        for (const Client& c : clients) {
            GLClientRecObj& r = *file.rec();
            r.initializeRecord();
            r.name = c.name;
            r.path = c.path;
            r.sw1 = c.sw1;
            r.sw2 = c.sw2;
            r.number = c.number;
            file.addRecord();
        }
    }
    // The bytes of one entry, built from the layout.
    static std::string entry(const Client& c) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02d", int(c.number));
        return padded(c.name, 60) + padded(c.path, 60) + (c.sw1 ? "Y" : "N") + (c.sw2 ? "Y" : "N") + digits;
    }
};

const std::vector<Client> kThree = {
    {"Main Office", "\\ledgers\\main", false, false, 7},
    {"Branch", "ledgers\\branch\\", true, true, 12},
    {"Closed Books", "ledgers\\closed", false, true, 0},
};

TEST_F(GLClientTest, EntriesAreWrittenInTheirLayoutWithTheCountInTheKeyFile) {
    addClients(kThree);
    EXPECT_EQ(fileBytes("k9client.dat"), entry(kThree[0]) + entry(kThree[1]) + entry(kThree[2]));
    EXPECT_EQ(fileBytes("k9client.idx").substr(0, 4), "   3");
    {
        GLClientFileObj file(0x1000);
        EXPECT_EQ(file.recordCount(), 3);
        // Rewriting an entry keeps the count and the other entries.
        file.readRecord(2);
        file.rec()->name = "Branch Two";
        EXPECT_TRUE(file.updateRecord());
        file.readRecord(3);
        EXPECT_EQ(file.rec()->path, "ledgers\\closed");
        EXPECT_TRUE(file.rec()->sw2);
        EXPECT_FALSE(file.rec()->sw1);
    }
    Client renamed = kThree[1];
    renamed.name = "Branch Two";
    EXPECT_EQ(fileBytes("k9client.dat"), entry(kThree[0]) + entry(renamed) + entry(kThree[2]));
    EXPECT_EQ(fileBytes("k9client.idx").substr(0, 4), "   3");
    // No write left the ledger's lock file taken.
    EXPECT_EQ(systemLockUses("gllock.dat"), 0);
}

TEST_F(GLClientTest, TheCurrentClientFallsBackToClientOne) {
    addClients(kThree);
    // Entry 3 deleted by its mark.
    std::string bytes = fileBytes("k9client.dat");
    bytes[2 * 124] = '*';
    putFile("k9client.dat", bytes);

    struct Case {
        int32_t asked;
        int32_t made;
    };
    const Case cases[] = {{0, 1}, {2, 2}, {4, 1}, {3, 1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        globalsGL().clientNo = c.asked;
        ASSERT_EQ(readGLClientFile(), 1);
        const GlobalVarsGL& gl = globalsGL();
        EXPECT_EQ(gl.clientNo, c.made);
        const Client& want = kThree[size_t(c.made - 1)];
        EXPECT_EQ(gl.clientName, want.name);
        EXPECT_EQ(gv->gvCN, want.name);
        EXPECT_EQ(gl.clientValue, want.number);
        EXPECT_EQ(gl.clientSw1, want.sw1);
        EXPECT_EQ(gl.clientSw2, want.sw2);
        EXPECT_EQ(gl.clientMode, want.sw2 ? 2 : 0);
    }
    // A path is made to end in one backslash.
    globalsGL().clientNo = 1;
    readGLClientFile();
    EXPECT_EQ(globalsGL().clientPath, "\\ledgers\\main\\");
    globalsGL().clientNo = 2;
    readGLClientFile();
    EXPECT_EQ(globalsGL().clientPath, "ledgers\\branch\\");
    EXPECT_TRUE(shown().empty());
}

TEST_F(GLClientTest, AKeyFileShorterThanFourBytesMakesTheListEmpty) {
    addClients(kThree);
    putFile("k9client.idx", "  3");
    GlobalVarsGL& gl = globalsGL();
    gl.clientNo = 2;
    gl.clientName = "before";
    gl.clientPath = "before\\";
    EXPECT_EQ(readGLClientFile(), 0);
    EXPECT_EQ(shown(), std::vector<std::string>{"KDR Client file is missing."});
    EXPECT_EQ(gl.clientNo, 2);
    EXPECT_EQ(gl.clientName, "before");
    EXPECT_EQ(gl.clientPath, "before\\");
    EXPECT_TRUE(listGLClients().empty());
}

// The count comes from the key file; a data file that is gone or shorter than
// the count holds only the entries that are there, and reading never runs past
// its end.
TEST_F(GLClientTest, ADataFileGoneOrShorterThanTheCountIsReadAsFarAsItGoes) {
    struct Case {
        const char* what;
        size_t entriesKept;  // of three; the key file still says 3
        int32_t asked;
        int answer;
        int32_t made;
    };
    const Case cases[] = {
        {"data file gone", 0, 2, 0, 2},
        {"two entries of three", 2, 3, 1, 1},
        {"two entries of three, the second asked", 2, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(native("k9client.dat"));
        std::filesystem::remove(native("k9client.idx"));
        addClients(kThree);
        if (c.entriesKept == 0) {
            std::filesystem::remove(native("k9client.dat"));
        } else {
            putFile("k9client.dat", fileBytes("k9client.dat").substr(0, c.entriesKept * 124));
        }
        const size_t before = shown().size();
        globalsGL().clientNo = c.asked;
        EXPECT_EQ(readGLClientFile(), c.answer);
        EXPECT_EQ(globalsGL().clientNo, c.made);
        const std::vector<std::string> now = shown();
        const std::vector<std::string> added(now.begin() + long(before), now.end());
        if (c.answer == 0) {
            EXPECT_EQ(added, std::vector<std::string>{"KDR Client file is missing."});
        } else {
            EXPECT_EQ(globalsGL().clientName, kThree[size_t(c.made - 1)].name);
            EXPECT_TRUE(added.empty());
        }
    }
}

TEST_F(GLClientTest, ThePlainListReadsEveryEntryAndCreatesNothing) {
    // No list: no clients, and no file made.
    EXPECT_TRUE(listGLClients().empty());
    EXPECT_FALSE(std::filesystem::exists(native("k9client.dat")));
    EXPECT_FALSE(std::filesystem::exists(native("k9client.idx")));

    addClients(kThree);
    std::string bytes = fileBytes("k9client.dat");
    bytes[124] = '*';
    // A count beyond the data reads only the entries that are there.
    putFile("k9client.dat", bytes);
    putFile("k9client.idx", "   5" + fileBytes("k9client.idx").substr(4));
    const std::vector<GLClientInfo> list = listGLClients();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[0].name, "Main Office");
    EXPECT_EQ(list[0].folder, "\\ledgers\\main");
    EXPECT_EQ(list[0].value, 7);
    EXPECT_FALSE(list[0].deleted);
    EXPECT_TRUE(list[1].deleted);
    EXPECT_EQ(list[1].name, "*ranch");
    EXPECT_TRUE(list[1].sw1);
    EXPECT_EQ(list[2].number, 3);
    EXPECT_EQ(list[2].folder, "ledgers\\closed");
}

// ---------------------------------------------------------- record locks

class LockDef : public FileDefObj {
public:
    void addFieldsIndexes() override {
        const FldRow fields[] = {{.name = "CODE", .desc = "Code", .type = ALPHATEXT, .length = 10}};
        const IdxRow indexes[] = {{.name = "CODE", .desc = "Code", .segs = {{"CODE"}}}};
        addFieldTable(*this, fields);
        addIndexTable(*this, indexes);
    }
};

class LockFile : public GLFileObj {
public:
    explicit LockFile(FileDefObj& def) {
        def_ = &def;
        openFile("GLLOCKT", 0);
        own_ = std::make_unique<CtRecObj>(def);
        rec_ = own_.get();
    }
    ~LockFile() override { rec_ = nullptr; }
    bool add(const char* code) {
        rec_->initializeRecord();
        rec_->fldPtr("CODE")->cvtFromStr(code);
        return addRecordPF();
    }

private:
    std::unique_ptr<CtRecObj> own_;
};

class GLLockTest : public LedgerFolderTest {
protected:
    LockDef def_;
};

TEST_F(GLLockTest, RecordLocksPassThroughTheLedgerLock) {
    GlobalLockObj& gl = glLockObj();
    const int32_t before = gl.holders();
    {
        LockFile file(def_);
        EXPECT_EQ(gl.holders(), before + 1);
        ASSERT_TRUE(file.add("A"));
        ASSERT_TRUE(file.add("B"));
        ASSERT_TRUE(file.searchRecord("A", 1, 0));

        // Held: the record and the ledger lock, for this thread only.
        EXPECT_TRUE(file.lockRecord(0));
        EXPECT_TRUE(gl.isLocked());
        EXPECT_TRUE(file.isRecordLocked(1));
        bool otherThread = true, otherThreadMode2 = false;
        std::thread([&] {
            otherThread = file.isRecordLocked(1);
            otherThreadMode2 = file.isRecordLocked(2);
        }).join();
        EXPECT_FALSE(otherThread);
        EXPECT_TRUE(otherThreadMode2);

        // A second record lock while the first is held takes the lock again.
        LockFile second(def_);
        ASSERT_TRUE(second.searchRecord("B", 1, 0));
        EXPECT_TRUE(second.lockRecord(0));
        second.unlockRecord();
        EXPECT_TRUE(gl.isLocked());
        file.unlockRecord();
        EXPECT_FALSE(gl.isLocked());
        EXPECT_FALSE(file.isRecordLocked(1));

        // Another user holds record A: the failed lock gives the ledger lock back.
        std::unique_ptr<engine::DataFile> other;
        ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("GLLOCKT")), {}, &other), engine::kOk);
        ASSERT_TRUE(file.searchRecord("A", 1, 0));
        ASSERT_EQ(other->lock(file.getCurrOffset()), engine::kOk);
        const int32_t holders = gl.holders();
        int result = 0;
        EXPECT_FALSE(file.lockRecord(CT_LOCK_NOWAIT, &result));
        EXPECT_EQ(result, CT_LOCK_BUSY);
        EXPECT_FALSE(gl.isLocked());
        EXPECT_EQ(gl.holders(), holders);
    }
    EXPECT_EQ(gl.holders(), before);
}

}  // namespace
