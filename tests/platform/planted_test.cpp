// Links, pipes and devices planted in the data folder where the program reads
// or writes a file: each open is refused at once and nothing outside the
// folder is read, written or made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "support/planted_folder.h"
#include "support/temp_folder.h"

namespace {

using platform::File;
using testsupport::Plant;

class PlantedTest : public testsupport::DataFolderTest {
protected:
    testsupport::Outside outside_;
};

// Each way the program opens a file, on a planted entry in the file's place.
TEST_F(PlantedTest, EveryOpenRefusesWhatIsPlantedInTheFilesPlace) {
    struct Way {
        const char* name;
        bool readsOnly;  // a read may follow a link, as the backup's own check decides for it
        std::function<bool()> open;
    };
    const std::string at = native("Planted.log");
    auto fileOpen = [&](unsigned access, File::Disposition d) {
        return [=] {
            File f;
            if (!f.open("Planted.log", access, File::ShareRead, d)) return false;
            f.writeAt(0, "x", access & File::Write ? 1 : 0);
            return true;
        };
    };
    auto stream = [&](const char* mode) {
        return [=] {
            std::FILE* f = platform::native::openStream(at, mode);
            if (f == nullptr) return false;
            if (mode[0] != 'r') std::fputs("x", f);
            std::fclose(f);
            return true;
        };
    };
    const Way ways[] = {
        {"File OpenAlways", false, fileOpen(File::Read | File::Write, File::Disposition::OpenAlways)},
        {"File CreateAlways", false, fileOpen(File::Read | File::Write, File::Disposition::CreateAlways)},
        {"File TruncateExisting", false, fileOpen(File::Write, File::Disposition::TruncateExisting)},
        {"File read", true, fileOpen(File::Read, File::Disposition::OpenExisting)},
        {"stream w+", false, stream("w+")},
        {"stream a", false, stream("a")},
        {"stream r", true, stream("r")},
        {"appendExclusive", false, [&] { return platform::native::appendExclusive(at, "x") == 0; }},
        {"readWholeNoLinks", false,
         [&] {
             std::string s;
             return platform::native::readWholeNoLinks(at, &s, 1 << 20) == 0;
         }},
        {"readWhole", true,
         [&] {
             std::string s;
             return platform::native::readWhole(at, &s, 1 << 20) == 0;
         }},
        {"Descriptor read", false,
         [&] {
             platform::native::Descriptor d;
             return d.open(at, O_RDONLY) == 0;
         }},
        {"Descriptor write", false,
         [&] {
             platform::native::Descriptor d;
             return d.open(at, O_WRONLY | O_CREAT | O_TRUNC) == 0 && ::write(d.get(), "x", 1) == 1;
         }},
    };
    for (const Way& way : ways) {
        for (Plant kind : testsupport::kAllPlants) {
            SCOPED_TRACE(std::string(way.name) + " on " + testsupport::plantName(kind));
            if (!testsupport::plant(kind, at, outside_)) continue;  // a device needs root
            testsupport::HangGuard guard;
            const bool opened = way.open();
            // A read through a link to a file stays allowed; nothing else opens.
            if (!(way.readsOnly && kind == Plant::LinkToFile)) {
                EXPECT_FALSE(opened);
            }
            EXPECT_TRUE(outside_.unchanged()) << outside_.describe();
            EXPECT_TRUE(testsupport::stillPlanted(kind, at));
        }
    }
}

TEST_F(PlantedTest, TheRefusalsSayWhy) {
    const std::string at = native("Planted.log");
    ASSERT_TRUE(testsupport::plant(Plant::Pipe, at, outside_));
    testsupport::HangGuard guard;
    File f;
    EXPECT_FALSE(f.open("Planted.log", File::Read, File::ShareRead, File::Disposition::OpenExisting));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NOT_READY);
    std::string s;
    EXPECT_EQ(platform::native::readWhole(at, &s), ENXIO);

    ASSERT_TRUE(testsupport::plant(Plant::LinkToFile, at, outside_));
    EXPECT_FALSE(f.open("Planted.log", File::Read | File::Write, File::ShareRead, File::Disposition::OpenAlways));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(platform::native::readWholeNoLinks(at, &s, 100), ELOOP);
}

// Moving or removing a file by its path never acts through a folder on the
// way that is a link: the file beside the data folder stays, as does ours.
TEST_F(PlantedTest, AMoveOrRemoveNeverActsThroughALinkedFolderOnItsWay) {
    ASSERT_TRUE(testsupport::plant(Plant::LinkToFolder, native("HVV15OLD"), outside_));
    testsupport::writeNative(native("inside.txt"), "ours");
    EXPECT_FALSE(platform::moveFile("inside.txt", "HVV15OLD\\inside.txt", true));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_FALSE(platform::moveFile("HVV15OLD\\inside.txt", "taken.txt", false));
    EXPECT_FALSE(platform::deleteFile("HVV15OLD\\inside.txt"));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_TRUE(outside_.unchanged()) << outside_.describe();
    EXPECT_EQ(testsupport::readNative(native("inside.txt")), "ours");
    EXPECT_FALSE(testsupport::existsNative(native("taken.txt")));
}

// A link on the way below the data folder is refused as one in the file's
// place; the data folder itself may be reached through a link.
TEST_F(PlantedTest, AFileWrittenIsNeverMadeThroughALinkedFolderOnItsWay) {
    ASSERT_TRUE(testsupport::plant(Plant::LinkToFolder, native("BACKUP"), outside_));
    File f;
    EXPECT_FALSE(f.open("BACKUP\\new.log", File::Read | File::Write, File::ShareRead,
                        File::Disposition::CreateAlways));
    EXPECT_EQ(platform::native::openStream(native("BACKUP/new.log"), "w"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(outside_.unchanged()) << outside_.describe();

    testsupport::TempFolder links;
    const std::string linkedData = links / "data";
    ASSERT_EQ(::symlink(tmp_.path().c_str(), linkedData.c_str()), 0);
    platform::setDataFolder(linkedData);
    testsupport::writeNative(native("SUB/inside.log"), "");
    ASSERT_TRUE(f.open("SUB\\inside.log", File::Read | File::Write, File::ShareRead, File::Disposition::OpenAlways));
    ASSERT_TRUE(f.writeAt(0, "kept", 4));
    f.close();
    EXPECT_EQ(testsupport::readNative(native("SUB/inside.log")), "kept");
}

TEST_F(PlantedTest, AFileMadeTakesItsModeFromTheUmaskAndAnExecutableOneLosesItsExecuteBits) {
    const mode_t saved = ::umask(022);
    File f;
    ASSERT_TRUE(f.open("made.log", File::Read | File::Write, File::ShareRead, File::Disposition::CreateNew));
    f.close();
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::stat(native("made.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ASSERT_EQ(::chmod(native("made.log").c_str(), 0755), 0);
    EXPECT_EQ(platform::native::dropExecute(native("made.log")), 0);
    ASSERT_EQ(::stat(native("made.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_TRUE(testsupport::plant(Plant::LinkToFile, native("made.log"), outside_));
    ASSERT_EQ(::chmod(outside_.file().c_str(), 0755), 0);
    EXPECT_EQ(platform::native::dropExecute(native("made.log")), ELOOP);
    ASSERT_EQ(::stat(outside_.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
}


// A private work folder: entered by its user alone, gone when its process ends
// normally, and, left by a process killed at its work, removed by the next one
// made; a folder a live process holds stays.
TEST(PrivateWorkFolder, IsPrivateAndGoesWithItsProcessOrTheNextOne) {
    testsupport::TempFolder temp;
    // Runs a child that makes a folder with a file in it, then ends as told.
    auto child = [&](bool killed, const std::string& parent) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string folder = platform::native::privateWorkFolder(parent, "work");
            testsupport::writeNative(folder + "/client.tmp", "client data");
            (void)!::write(pipeFds[1], "x", 1);
            if (killed) ::raise(SIGKILL);
            std::exit(folder.empty() ? 1 : 0);
        }
        char c;
        EXPECT_EQ(::read(pipeFds[0], &c, 1), 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    };
    testsupport::HangGuard guard;
    child(false, temp.path());
    EXPECT_TRUE(testsupport::namesIn(temp.path()).empty());
    child(true, temp.path());
    const std::set<std::string> left = testsupport::namesIn(temp.path());
    ASSERT_EQ(left.size(), 1u);

    const std::string mine = platform::native::privateWorkFolder(temp.path(), "work");
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(testsupport::namesIn(temp.path()).size(), 1u);  // the killed child's folder went
    EXPECT_EQ(left.count(mine.substr(mine.rfind('/') + 1)), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(platform::native::privateWorkFolder(temp.path() + "/", "work"), mine);

    // This process holds its folder: another process's sweep leaves it. (A
    // child knows this process's folder by its path; named another way the
    // folder is made afresh, as in a process of its own.)
    child(true, temp.path() + "/.");
    ASSERT_EQ(testsupport::namesIn(temp.path()).size(), 2u);
    const pid_t pid = ::fork();
    if (pid == 0) std::exit(platform::native::privateWorkFolder(temp.path() + "/.", "work").empty() ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(testsupport::existsNative(mine));
    EXPECT_EQ(testsupport::namesIn(temp.path()).size(), 1u);
}

// A copy kept in a folder of the data folder and put back in a file's place on
// a resume: what is planted where the copy should be is never read into the
// data folder, and no copy is made through a linked folder.
TEST_F(PlantedTest, ACopyPutInAFilesPlaceNeverComesFromOrGoesThroughWhatIsPlanted) {
    for (Plant kind : testsupport::kAllPlants) {
        SCOPED_TRACE(testsupport::plantName(kind));
        testsupport::writeNative(native("ledger.dat"), "old");
        if (!testsupport::plant(kind, native("kept.dat"), outside_)) continue;  // a device needs root
        testsupport::HangGuard guard;
        EXPECT_FALSE(platform::replaceWithCopy("kept.dat", "ledger.dat"));
        EXPECT_EQ(testsupport::readNative(native("ledger.dat")), "old");
        EXPECT_TRUE(outside_.unchanged()) << outside_.describe();
    }
    ::unlink(native("kept.dat").c_str());
    testsupport::writeNative(native("kept.dat"), "the copy");
    ASSERT_TRUE(testsupport::plant(Plant::LinkToFolder, native("BEFORE"), outside_));
    EXPECT_FALSE(platform::replaceWithCopy("kept.dat", "BEFORE\\inside.txt"));
    EXPECT_TRUE(outside_.unchanged()) << outside_.describe();
}

}  // namespace
