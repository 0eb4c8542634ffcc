/*
 * Runs the database session functions against an engine that is only a script, so starting,
 * closing and failing can be checked without a real library. The fixture installs a loader that
 * hands out engines sharing one script: a test sets the results it wants, calls
 * initializeDatabase, then reads back the recorded calls, the globals, the messages shown and the
 * errors reported. Each start has to be matched by a close before the next one, and TearDown
 * forces whatever a test left open. The version word and node name tests need no engine and run
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "records/ctsession.h"
#include "records_fixtures.h"
#include "runtime/globals.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

using recordtest::RecordingHandler;

namespace {

// What the engine was asked and what it answers, shared with the test.
struct EngineScript {
    int startResult = 0;
    int closeResult = 0;
    bool hasVersion = true;
    int version[4] = {9, 3, 0, 7};
    int loaderFailures = 0;  // loads refused before one succeeds
    std::vector<std::string> loads;
    std::vector<CtEngine::StartParams> starts;
    std::vector<std::pair<int, int>> configures;
    std::vector<std::pair<std::string, bool>> tempPaths;
    std::vector<bool> closes;
    int flushes = 0;
    int clears = 0;
    // Counted by the engine's destructor, which is how a test tells an engine that was unloaded
    // from one that was only closed.
    int destroyed = 0;
};

// Holds its script, which may outlive the test: an engine that was closed
// without being unloaded stays with the session until the next start.
class ScriptedEngine : public CtEngine {
public:
    // The reference is bound through keep_, not through the parameter, which is empty after the
    // move. This relies on keep_ being declared before s_, since members are initialised in that
    // order.
    explicit ScriptedEngine(std::shared_ptr<EngineScript> s) : keep_(std::move(s)), s_(*keep_) {}
    ~ScriptedEngine() override { ++s_.destroyed; }
    bool compileVersion(int version[4]) override {
        // The numbers are filled in even when the answer is false, so a case can pair good numbers
        // with a missing version.
        for (int i = 0; i < 4; ++i) version[i] = s_.version[i];
        return s_.hasVersion;
    }
    int start(const StartParams& params) override {
        s_.starts.push_back(params);
        return s_.startResult;
    }
    int close(bool force) override {
        // Recorded before the result is given, so a refused close is in the list as well.
        s_.closes.push_back(force);
        return s_.closeResult;
    }
    void configure(int option, int value) override { s_.configures.push_back({option, value}); }
    void setTempPath(const std::string& path, bool multiUser) override {
        s_.tempPaths.push_back({path, multiUser});
    }
    // The comma counts the call and then answers 0 whatever the count is.
    int flushAll() override { return ++s_.flushes, 0; }
    void clearErrors() override { ++s_.clears; }

private:
    std::shared_ptr<EngineScript> keep_;
    EngineScript& s_;
};

// Gives each test its own data folder, script and recorders, and puts back the loader and the
// globals it changes. Tests of a server write the server file first; without one the session
// starts a local engine.
class SessionTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Settings in the environment of whoever runs the tests would otherwise change the
        // expected defaults, such as 180 buffers and 64 sectors.
        for (const char* name : {"CTBufs", "CTSects", "SvrUser", "SvrPassword"}) platform::unsetEnv(name);
        savedTemp_ = gv->gvTempPath;
        savedLogin_ = gv->gvLoginNumber;
        savedUser_ = gv->gvUserId;
        gv->gvTempPath = "/tmp/migrata-temp";
        // The lambda holds its own shared pointer to the script, as does each engine it makes, so
        // neither depends on the fixture still being there. The name is logged before a refusal,
        // so failed loads show up in the list too.
        previous_ = setCtEngineLoader([s = scriptPtr_](const std::string& name) -> std::unique_ptr<CtEngine> {
            s->loads.push_back(name);
            if (s->loaderFailures > 0) {
                --s->loaderFailures;
                return nullptr;
            }
            return std::make_unique<ScriptedEngine>(s);
        });
    }
    void TearDown() override {
        // Forced, so that files a test left registered do not stop the close. It comes before the
        // old loader and globals are put back, while the session is still the one the test set up.
        closeDatabase(true, true);
        dumpOpenFileMap(true);
        setCtEngineLoader(previous_);
        for (const char* name : {"CTBufs", "CTSects", "SvrUser", "SvrPassword"}) platform::unsetEnv(name);
        gv->gvTempPath = savedTemp_;
        gv->gvLoginNumber = savedLogin_;
        gv->gvUserId = savedUser_;
        gv->gvServerName.clear();
        gv->gvServerName2.clear();
        gv->gvServerMode = 0;
        gv->gvUseDirector = 0;
        DataFolderTest::TearDown();
    }
    void writeServerFile(const std::string& content) {
        testsupport::writeNative(native("hvsrvr.cfg"), content);
    }

    // Declared ahead of script_, which refers to what it points at; in the same way ui_ has to
    // exist before scopedUi_ takes it.
    std::shared_ptr<EngineScript> scriptPtr_ = std::make_shared<EngineScript>();
    EngineScript& script_ = *scriptPtr_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    RecordingHandler handler_;

private:
    CtEngineLoader previous_;
    std::string savedTemp_;
    int32_t savedLogin_ = 0;
    std::string savedUser_;
};

}  // namespace

TEST_F(SessionTest, SingleUserStartWithoutAServer) {
    initializeDatabase(false);
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(databaseOpen());
    EXPECT_EQ(script_.loads, std::vector<std::string>{"ct930s.dll"});
    EXPECT_EQ(singleUserLibraryName(), "ct930s.dll");
    EXPECT_EQ(multiUserLibraryName(), "ct930m.dll");
    ASSERT_EQ(script_.starts.size(), 1u);
    const CtEngine::StartParams& p = script_.starts[0];
    EXPECT_EQ(p.mode, CtEngine::Mode::SingleUser);
    EXPECT_EQ(p.indexBuffers, 180);
    EXPECT_EQ(p.dataBuffers, 180);
    EXPECT_EQ(p.maxFiles, 1019);
    EXPECT_EQ(p.sectors, 64);
    EXPECT_EQ(p.userProfile, 33);
    // Compared as a list, so the order of the two calls is fixed along with their values.
    EXPECT_EQ(script_.configures, (std::vector<std::pair<int, int>>{{1, 2}, {0x2000000, 2}}));
    EXPECT_EQ(script_.tempPaths, (std::vector<std::pair<std::string, bool>>{{"/tmp/migrata-temp", false}}));
    EXPECT_EQ(gv->gvEngineMode, 1);
    EXPECT_EQ(gv->gvServerMode, 0);
    EXPECT_EQ(gv->gvUseDirector, 0);
    EXPECT_NE(gv->gvEngineLibrary, nullptr);
    EXPECT_TRUE(ui_.messages().empty());

    flushAllCtreeFiles();
    clearCtErrs();
    EXPECT_EQ(script_.flushes, 1);
    EXPECT_EQ(script_.clears, 1);

    // Closed and unloaded: nothing of the engine is left.
    EXPECT_TRUE(closeDatabase(false, true));
    EXPECT_FALSE(databaseOpen());
    EXPECT_EQ(gv->gvEngineMode, 0);
    EXPECT_EQ(gv->gvEngineLibrary, nullptr);
    EXPECT_EQ(script_.destroyed, 1);
    EXPECT_EQ(script_.closes, std::vector<bool>{false});
    EXPECT_TRUE(closeDatabase(false, true));  // already closed
    EXPECT_EQ(script_.closes.size(), 1u);
}

// The sectors argument wins over CTSects, which wins over the default of 64; -1 means no argument
// was given. With CTSects at 16 and an argument of 32 the engine gets 32. A multi-user start gets
// 3 buffers even with CTBufs at 50.
TEST_F(SessionTest, BufferAndSectorSettings) {
    struct Case {
        const char* ctBufs;
        const char* ctSects;
        int sectorsArg;
        bool multiUser;
        int buffers;
        int sectors;
    };
    const Case cases[] = {
        {nullptr, nullptr, -1, false, 180, 64},
        {"50", "16", -1, false, 50, 16},
        {nullptr, "16", 32, false, 180, 32},
        {"50", "16", 32, true, 3, 32},  // the buffer setting is single-user only
        {nullptr, nullptr, -1, true, 3, 64},
    };
    for (const Case& c : cases) {
        if (c.ctBufs)
            platform::setEnv("CTBufs", c.ctBufs);
        else
            platform::unsetEnv("CTBufs");
        if (c.ctSects)
            platform::setEnv("CTSects", c.ctSects);
        else
            platform::unsetEnv("CTSects");
        // Only the starts are emptied, so index 0 below is the start of this case.
        script_.starts.clear();
        initializeDatabase(c.multiUser, c.sectorsArg);
        ASSERT_EQ(script_.starts.size(), 1u);
        EXPECT_EQ(script_.starts[0].indexBuffers, c.buffers);
        EXPECT_EQ(script_.starts[0].dataBuffers, c.buffers);
        EXPECT_EQ(script_.starts[0].sectors, c.sectors);
        EXPECT_EQ(script_.starts[0].mode,
                  c.multiUser ? CtEngine::Mode::MultiUser : CtEngine::Mode::SingleUser);
        EXPECT_EQ(gv->gvEngineMode, c.multiUser ? 2 : 1);
        EXPECT_EQ(script_.tempPaths.back().second, c.multiUser);
        // Closed but not unloaded, so the next case starts while the session may still hold an
        // engine, in one step a single-user one followed by a multi-user one.
        EXPECT_TRUE(closeDatabase(false, false));
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// One refusal is made good by the second load and goes unreported. Two refusals use up both tries
// and give a single report, 2020, with the library name in its message.
TEST_F(SessionTest, TheEngineIsTriedTwiceWithoutAServer) {
    script_.loaderFailures = 1;
    initializeDatabase(true);
    EXPECT_TRUE(databaseOpen());
    EXPECT_EQ(script_.loads, (std::vector<std::string>{"ct930m.dll", "ct930m.dll"}));
    EXPECT_TRUE(handler_.reports.empty());
    closeDatabase(false, true);

    script_.loads.clear();
    script_.loaderFailures = 2;
    initializeDatabase(true);
    EXPECT_FALSE(databaseOpen());
    EXPECT_EQ(script_.loads.size(), 2u);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2020);
    EXPECT_EQ(handler_.reports[0].message, "DLL File Name: ct930m.dll");

    // No engine at all (nothing installed to supply one).
    handler_.reports.clear();
    // The call returns the loader it replaces, so the scripted one can go back right after this
    // one start. With no loader the report still names the library that was wanted.
    CtEngineLoader saved = setCtEngineLoader(nullptr);
    initializeDatabase(false);
    setCtEngineLoader(saved);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2020);
    EXPECT_EQ(handler_.reports[0].message, "DLL File Name: ct930s.dll");
}

TEST_F(SessionTest, ServerFileLines) {
    struct Case {
        const char* content;
        const char* serverName;
        int useDirector;
    };
    const Case cases[] = {
        {"SRV1\r\n10.0.0.5:3000\r\n", "SRV1", 1},
        {"SRV1\n;10.0.0.5:3000\n", "SRV1", 0},
        {"SRV1\n   \n", "SRV1", 0},
        {"SRV1\n\nlater\n", "SRV1", 0},
        {"SRV1", "SRV1", 0},
        {"\nsecond\n", "", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        writeServerFile(c.content);
        initializeDatabase(false);
        EXPECT_EQ(gv->gvServerName, c.serverName) << c.content;
        EXPECT_EQ(gv->gvServerName2, c.serverName) << c.content;
        EXPECT_EQ(gv->gvServerMode, c.serverName[0] ? 1 : 0) << c.content;
        EXPECT_EQ(gv->gvUseDirector, c.useDirector) << c.content;
        closeDatabase(false, true);
    }
    // A first line longer than the line width is cut; its rest is line 2.
    writeServerFile(std::string(300, 'S') + "\n");
    initializeDatabase(false);
    EXPECT_EQ(gv->gvServerName, std::string(255, 'S'));
    EXPECT_EQ(gv->gvUseDirector, 1);
    closeDatabase(false, true);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SessionTest, AServerThatCannotBeFoundEndsTheStart) {
    writeServerFile("SRV1\n");
    // Both values are longer than their limits: the 40 characters of the user are cut to 32, and
    // the password to its first 10.
    platform::setEnv("SvrUser", std::string(40, 'u'));
    platform::setEnv("SvrPassword", "password-longer-than-ten");
    // With this result the user is shown a message naming the server before 2060 is reported; both
    // are checked below.
    script_.startResult = 133;
    initializeDatabase(true);
    // The client engine, loaded once only.
    EXPECT_EQ(script_.loads, std::vector<std::string>{"ct930c.dll"});
    ASSERT_EQ(script_.starts.size(), 1u);
    const CtEngine::StartParams& p = script_.starts[0];
    EXPECT_EQ(p.mode, CtEngine::Mode::Client);
    EXPECT_EQ(p.indexBuffers, 0);
    EXPECT_EQ(p.dataBuffers, 0);
    EXPECT_EQ(p.userProfile, 1);
    EXPECT_EQ(p.user, std::string(32, 'u'));
    EXPECT_EQ(p.password, "password-l");
    EXPECT_EQ(p.server, "SRV1");
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text, "The server: 'SRV1' can't be found.");
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2060);
    EXPECT_FALSE(databaseOpen());
    // The temporary path is handed over only after a start that worked, so none was set here.
    EXPECT_TRUE(script_.tempPaths.empty());
}

// The oldest accepted version is 9.3.0.7. Each reported case with a version has one of the four
// parts one lower, and the last case has good numbers but no version to give. The message is only
// a warning: the engine opens in every case.
TEST_F(SessionTest, AnOldEngineIsReportedAndStillStarts) {
    struct Case {
        bool hasVersion;
        int version[4];
        bool reported;
    };
    const Case cases[] = {
        {true, {9, 3, 0, 7}, false}, {true, {10, 5, 2, 100}, false}, {true, {8, 3, 0, 7}, true},
        {true, {9, 2, 0, 7}, true},  {true, {9, 3, -1, 7}, true},    {true, {9, 3, 0, 6}, true},
        {false, {9, 3, 0, 7}, true},
    };
    for (const Case& c : cases) {
        // Messages pile up over the cases, so they are emptied before each one is counted.
        ui_.clear();
        script_.hasVersion = c.hasVersion;
        for (int i = 0; i < 4; ++i) script_.version[i] = c.version[i];
        initializeDatabase(false);
        EXPECT_TRUE(databaseOpen());
        if (c.reported) {
            ASSERT_EQ(ui_.messages().size(), 1u);
            EXPECT_EQ(ui_.messages()[0].text,
                      "The software has not been installed correctly - 'ct930s.dll' is an old version.");
        } else {
            EXPECT_TRUE(ui_.messages().empty());
        }
        closeDatabase(false, true);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SessionTest, AFailedStartIsFatal) {
    script_.startResult = 47;
    initializeDatabase(false);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2060);
    EXPECT_FALSE(databaseOpen());
    // Options are set only on an engine that has started, so a failed start must leave this list
    // empty.
    EXPECT_TRUE(script_.configures.empty());
}

TEST_F(SessionTest, ClosingWithFilesOpenOrARefusingEngine) {
    initializeDatabase(false);
    // The values do not matter; the two addresses serve as the keys under which files are
    // registered.
    int fileA = 0, fileB = 0;
    {
        // The frame is gone by the time of the dump, yet its name is in the text, so the traceback
        // has to be taken when the file is registered.
        TraceFrame frame("KQClientFileObj::KQClientFileObj");
        registerOpenFile(&fileA, "KQCLIENT");
    }
    registerOpenFile(&fileB, "KQCASE");
    // Registered and removed again, so KQCASE must not appear in the dump.
    unregisterOpenFile(&fileB);
    const std::string dump = dumpOpenFileMap(false);
    char address[64];
    // The address differs from run to run, so the expected text is built with the same pointer
    // format.
    std::snprintf(address, sizeof address, "  [%p]", static_cast<const void*>(&fileA));
    EXPECT_EQ(dump, std::string(address) + "[KQCLIENT]  Traceback when file was opened:\n" +
                        "KQClientFileObj::KQClientFileObj\n\n");

    // Not forced: a consistency failure that lists the open files; the engine
    // stays open.
    EXPECT_FALSE(closeDatabase(false, true));
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2005);
    // The report repeats the earlier dump word for word, so that dump left the list in place. It
    // is the refused close that empties it.
    EXPECT_EQ(handler_.reports[0].message, dump);
    EXPECT_TRUE(script_.closes.empty());
    EXPECT_TRUE(databaseOpen());
    EXPECT_EQ(dumpOpenFileMap(false), "");  // the list was taken

    // Forced: closed even with files open.
    handler_.reports.clear();
    // Registered again because the refused close emptied the list; without this the forced close
    // would have no open file to override.
    registerOpenFile(&fileA, "KQCLIENT");
    EXPECT_TRUE(closeDatabase(true, false));
    EXPECT_EQ(script_.closes, std::vector<bool>{true});
    EXPECT_FALSE(databaseOpen());
    EXPECT_EQ(script_.destroyed, 0);  // not unloaded

    // An engine that refuses to close: false when forced, fatal 1300 otherwise.
    initializeDatabase(false);
    // Set by hand so that the last line can show that a close which succeeds clears it.
    gv->gvServerVersion = "9.3.37059";
    script_.closeResult = 809;
    EXPECT_FALSE(closeDatabase(true, true));
    EXPECT_TRUE(databaseOpen());
    EXPECT_TRUE(handler_.reports.empty());
    // The report is 1300 and not 2005, so the earlier forced close also left no file on the list.
    EXPECT_FALSE(closeDatabase(false, true));
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1300);
    EXPECT_TRUE(databaseOpen());
    script_.closeResult = 0;
    EXPECT_TRUE(closeDatabase(false, true));
    EXPECT_EQ(gv->gvServerVersion, "");
}

// The word is read as hexadecimal digits under a top digit of 10: one for the major number, one
// for the minor and five for the rest. 0xA9337059 gives 9, 3 and 37059, the lowest version
// accepted, while 0xA9337058 decodes but is too old. A digit above 9 in a group makes the word
// invalid.
TEST(ServerVersion, DigitsUnderTheTopGroup) {
    struct Case {
        uint32_t word;
        bool valid;
        bool current;
        const char* text;
    };
    const Case cases[] = {
        {0xA9337059, true, true, "9.3.37059"}, {0xA9400000, true, true, "9.4.0"},
        {0xA9999999, true, true, "9.9.99999"}, {0xA9337058, true, false, nullptr},
        {0xA8999999, true, false, nullptr},    {0xA9237059, true, false, nullptr},
        {0xB9337059, false, false, nullptr},                                         // top group not 10
        {0x09337059, false, false, nullptr},   {0xA93A7059, false, false, nullptr},  // a group above 9
        {0xAF337059, false, false, nullptr},   {0, false, false, nullptr},
    };
    ui::Headless headless;
    ui::ScopedInteraction scoped(headless);
    for (const Case& c : cases) {
        ServerVersion v;
        EXPECT_EQ(decodeServerVersion(c.word, &v), c.valid) << std::hex << c.word;
        headless.clear();
        gv->gvServerVersion.clear();
        // A word that is invalid and one that is merely too old end alike: false, no version
        // stored, and the same message with the stop icon.
        EXPECT_EQ(checkServerVersWord(c.word), c.valid && c.current) << std::hex << c.word;
        if (c.text) {
            EXPECT_EQ(gv->gvServerVersion, c.text);
            EXPECT_TRUE(headless.messages().empty());
        } else {
            EXPECT_EQ(gv->gvServerVersion, "");
            ASSERT_EQ(headless.messages().size(), 1u);
            EXPECT_EQ(headless.messages()[0].text, "The HVI Server must be at least version 9.3.37059");
            EXPECT_EQ(headless.messages()[0].icon, ui::IconStop);
        }
    }
    // This test has no fixture to tidy up after it, so the global is emptied here for whatever
    // runs next.
    gv->gvServerVersion.clear();
}

// An empty user drops its separator too. The name is cut to 31 characters: in the long case the
// login and separator take 9, leaving 22 for the computer name, so the user is lost altogether.
TEST(ServerServices, NodeNameIsLoginComputerAndUserCut) {
    EXPECT_EQ(buildNodeName(12, "OFFICE-PC", ""), "12 | OFFICE-PC");
    EXPECT_EQ(buildNodeName(12, "OFFICE-PC", "JDOE"), "12 | OFFICE-PC | JDOE");
    EXPECT_EQ(buildNodeName(123456, "A-VERY-LONG-COMPUTER-NAME", "JDOE"),
              std::string("123456 | A-VERY-LONG-COMPUTER-NAME | JDOE").substr(0, 31));
}

TEST_F(SessionTest, AClientStartNamesThisNodeForTheServer) {
    writeServerFile("SRV1\n");
    // Login and user are set before the start, and TearDown puts the old values back. The computer
    // name is asked of the platform below, so the test holds on any machine.
    gv->gvLoginNumber = 12;
    gv->gvUserId = "JDOE";
    initializeDatabase(true);
    ASSERT_TRUE(databaseOpen());
    EXPECT_TRUE(serverOperation());
    EXPECT_EQ(nodeName(), buildNodeName(12, platform::computerName(), "JDOE"));
}
