/*
 * Checks message pumping, window positions, version and date lookup and directory listing. The
 * pumping tests install a headless interaction for their scope, whose event counts and
 * pending-quit flag show which calls reached it from either thread. The version tests run in a
 * data folder and either plug in a reader that makes up file information or write real files and
 * look them up by backslash paths.
 */
#include "dialogs/pump.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <thread>

#include "support/temp_folder.h"
#include "runtime/globals.h"
#include "ui/headless.h"

namespace {

TEST(Pump, OnlyTheMainThreadPumps) {
    ui::Headless headless;
    ui::ScopedInteraction use(headless);
    ASSERT_TRUE(isMainThread());
    EXPECT_FALSE(DoEvents());
    EXPECT_FALSE(Breathe());
    EXPECT_EQ(headless.count(ui::Headless::Event::DoEvents), 1);
    EXPECT_EQ(headless.count(ui::Headless::Event::Breathe), 1);

    bool doEvents = true, breathe = true, ifMain = true, inAny = false;
    std::thread worker([&] {
        doEvents = DoEvents();
        breathe = Breathe();
        ifMain = Breathe_IfMainThread();
        inAny = DoEvents_InAnyThread();  // pumps the worker's own queue
    });
    worker.join();
    EXPECT_FALSE(doEvents);
    EXPECT_FALSE(breathe);
    EXPECT_FALSE(ifMain);
    EXPECT_FALSE(inAny);
    // Of the four worker calls just DoEvents_InAnyThread reached the interaction, taking this
    // count from 1 to 2 while Breathe stays at 1.
    EXPECT_EQ(headless.count(ui::Headless::Event::DoEvents), 2);
    EXPECT_EQ(headless.count(ui::Headless::Event::Breathe), 1);

    // A pending quit is reported and left for the application's loop.
    headless.setQuitPending(true);
    EXPECT_TRUE(DoEvents());
    EXPECT_TRUE(Breathe());
    EXPECT_TRUE(headless.quitPending());
}

TEST(Pump, PostedWorkRunsWhenPumped) {
    ui::Headless headless;
    ui::ScopedInteraction use(headless);
    int ran = 0;
    headless.post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    Breathe();
    EXPECT_EQ(ran, 1);
}

TEST(WindowPosition, SmallOrOffScreenRectanglesAreBad) {
    const hv::Rect screen{0, 0, 1920, 1080};
    struct Case {
        hv::Rect r;
        bool bad;
    } cases[] = {
        {{100, 100, 149, 300}, true},  // 49 wide
        {{100, 100, 300, 149}, true},  // 49 high
        {{100, 100, 150, 150}, false},
        {{-300, 100, 700, 600}, false},   // edges stick out, the middle is on screen
        {{1500, 900, 2300, 1400}, true},  // middle part off the right and bottom
        {{100, -21, 900, 600}, true},     // caption above the screen
        {{100, -20, 900, 600}, false},
    };
    // The least accepted side is 50 (150 - 100), so 49 fails. The 20 bounds how far the top may
    // lie above the screen: -20 passes, -21 fails.
    for (const Case& c : cases)
        EXPECT_EQ(isBadWindowPos(c.r, screen, 20), c.bad)
            << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
}

class VersionTest : public testsupport::DataFolderTest {
protected:
    void TearDown() override {
        // The reader stays set beyond a single test, so it is taken out here and the next test
        // starts without one.
        setVersionInfoReader(nullptr);
        DataFolderTest::TearDown();
    }
};

TEST_F(VersionTest, VersionTextFromTheFilesInformation) {
    std::string version = "unchanged";
    EXPECT_FALSE(getVersion("anything.exe", version));  // no reader: no information
    EXPECT_FALSE(getThisVersion(version));
    EXPECT_EQ(version, "unchanged");

    setVersionInfoReader([](const std::string& path) -> std::optional<FileVersionInfo> {
        // Each number packs two parts, high half first: 16 and 1, then 2 and 1084, giving
        // 16.1.2.1084.
        if (path == "migrat16.exe") return FileVersionInfo{true, (16u << 16) | 1u, (2u << 16) | 1084u};
        if (path == "broken.exe") return FileVersionInfo{false, 0, 0};
        return std::nullopt;
    });
    EXPECT_TRUE(getVersion("migrat16.exe", version));
    EXPECT_EQ(version, "16.1.2.1084");
    // Information marked false still counts as found, with empty text; a path answered with
    // nullopt fails.
    EXPECT_TRUE(getVersion("broken.exe", version));
    EXPECT_EQ(version, "");
    EXPECT_FALSE(getVersion("readme.txt", version));
}

TEST_F(VersionTest, ReleaseDateIsTheLastWriteDate) {
    testsupport::writeNative(native("PROG/hvconv.exe"), "x");
    // Sets access and write time alike; noon keeps the date at the 15th in zones less than twelve
    // hours from UTC.
    struct timeval times[2] = {{1710504000, 0}, {1710504000, 0}};  // 2024-03-15 12:00 UTC
    ASSERT_EQ(::utimes(native("PROG/hvconv.exe").c_str(), times), 0);
    std::string date;
    ASSERT_TRUE(getReleaseDate("prog\\HVCONV.EXE", date));
    EXPECT_EQ(date, "03/15/24");
    EXPECT_FALSE(getReleaseDate("prog\\missing.exe", date));
}

TEST_F(VersionTest, FillListDirListsMatchesOnceWithoutDotNames) {
    for (const char* name : {"a.dat", "B.DAT", "c.idx", ".hidden.dat"})
        testsupport::writeNative(native(std::string("data/") + name), "x");
    std::filesystem::create_directories(native("data/sub.dat"));
    std::vector<std::string> list;
    fillListDir("data\\*.dat", list);
    // Matching ignores case and takes in the folder sub.dat; B.DAT precedes a.dat because capitals
    // sort first in byte order.
    EXPECT_EQ(list, (std::vector<std::string>{"data\\B.DAT", "data\\a.dat", "data\\sub.dat"}));
    fillListDir("data\\*.dat", list);  // the same again adds nothing
    EXPECT_EQ(list.size(), 3u);
    fillListDir("data\\?.idx", list);
    // c.idx would sort before sub.dat, yet it is last: new matches go after the entries already
    // there.
    EXPECT_EQ(list.back(), "data\\c.idx");
    std::vector<std::string> all;
    fillListDir("data\\*.*", all);
    EXPECT_EQ(all.size(), 4u);  // every name but the dotted one
    for (const std::string& s : all) EXPECT_NE(s.rfind("data\\.", 0), 0u) << s;
}

}  // namespace
