// The data folder the program starts on, by what the command line names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "runtime/errhandler.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"
#include "wizard/appstart.h"
#include "wizard/startup.h"

namespace {

namespace fs = std::filesystem;

// Pins down how the program settles on its data folder at three levels: entering a folder by name,
// wording what is wrong with one, and a whole start that stops at a missing one. The current
// folder and the data folder belong to the whole process, so the fixture saves both, moves into a
// fresh temporary folder and puts them back afterwards. Its error handler is registered for the
// length of a test and turns a fatal error into an exception the test can catch.
class StartFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An earlier test may have left the process in a folder since removed.
        std::error_code gone;
        savedCwd_ = fs::current_path(gone);
        if (gone) savedCwd_ = fs::temp_directory_path();
        savedData_ = platform::dataFolder();
        setFatalErrorHandler(&handler_);
        handler_.endOnEveryCode();
        fs::create_directories(tmp_ / "start/data");
        fs::current_path(tmp_ / "start");
        // Nothing is the data folder yet, as at the program's start.
        platform::setDataFolder("");
    }
    void TearDown() override {
        // The handler is a member of the fixture and dies with it, so it is unregistered first;
        // the process likewise leaves the temporary folder before tmp_ goes.
        setFatalErrorHandler(nullptr);
        fs::current_path(savedCwd_);
        platform::setDataFolder(savedData_);
    }
    testsupport::TempFolder tmp_;
    testsupport::RecordingHandler handler_;
    fs::path savedCwd_;
    std::string savedData_;
};

TEST_F(StartFolderTest, ARelativeNameIsTakenAgainstTheStartFolderAndNoNameIsTheStartFolder) {
    // The temporary folder may be reached through a symbolic link, so both sides of the later
    // comparisons are made canonical.
    const fs::path start = fs::canonical(tmp_ / "start");
    struct Case {
        const char* name;
        bool entered;
        fs::path current;
    } cases[] = {
        {"data", true, start / "data"},
        {"", true, start},
        {"./data", true, start / "data"},
        {"missing", false, start},
    };
    for (const Case& c : cases) {
        // An entered case leaves the process in another folder, and the next relative name would
        // be taken from there: "./data" would then mean data/data.
        fs::current_path(start);
        platform::setDataFolder("");
        bool entered = false;
        try {
            entered = enterDataFolder(c.name);
        } catch (const testsupport::HandlerEnded& e) {
            ADD_FAILURE() << "'" << c.name << "' ended the program with " << e.code;
            continue;
        }
        EXPECT_EQ(entered, c.entered) << c.name;
        EXPECT_EQ(fs::canonical(fs::current_path()), c.current) << c.name;
        if (c.entered) {
            // The probe file need not exist, hence the weak form; its parent shows that file names
            // now resolve in the folder just entered, not merely that the current folder changed.
            EXPECT_EQ(fs::weakly_canonical(platform::resolve("probe", true).path).parent_path(), c.current)
                << c.name;
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// What the check says of the folder as a user other than root sees it: root
// may write in any folder, so a child takes the id of "nobody" first.
std::string problemAsNobody(const std::string& folder) {
    if (::geteuid() != 0) return dataFolderProblem(folder);
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    // Giving up root cannot be undone within a process, so a child does it and sends its answer
    // back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The group goes first: once the user id is no longer root's, the process may not change
        // its group. If either call fails, the text sent back matches no expected answer.
        std::string text =
            ::setgid(65534) == 0 && ::setuid(65534) == 0 ? dataFolderProblem(folder) : "no nobody";
        const ssize_t n = ::write(pipe[1], text.data(), text.size());
        ::_exit(n == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    // Reading ends when no writer is left, which is why the parent closes its own write end before
    // this loop; otherwise it would wait forever.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST_F(StartFolderTest, AFolderTheProgramCannotWorkInIsNamedWithWhatIsWrongAndWhatToDo) {
    const fs::path start = fs::canonical(tmp_ / "start");
    testsupport::writeNative((start / "data/w9custom.dat").string(), "x");
    fs::create_directories(start / "read only");
    // The way down is open to everyone, the folder itself is not to be written.
    for (fs::path p = start;
         p != p.parent_path() && p.string().size() >= std::string(MIGRATA_TEST_TMP).size();
         p = p.parent_path())
        ::chmod(p.c_str(), 0755);
    ::chmod((start / "read only").c_str(), 0555);
    // The folders that pass are writable by every user.
    ::chmod(start.c_str(), 0777);
    ::chmod((start / "data").c_str(), 0777);
    struct Case {
        std::string name;
        std::string shown;  // the folder as the message names it
        std::string says;   // empty: no problem
    } cases[] = {
        {"data", (start / "data").string(), ""},
        {"", start.string(), ""},
        {"missing", (start / "missing").string(), "\" does not exist."},
        {(start / "missing/deeper").string(), (start / "missing/deeper").string(), "\" does not exist."},
        {"data/w9custom.dat", (start / "data/w9custom.dat").string(), "\" is not a folder: it is a file."},
        {"read only", (start / "read only").string(), "\" cannot be written:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(start);
        const std::string problem = problemAsNobody(c.name);
        if (c.says.empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        // The text in says begins with the closing quote, so the name must match to its end: for
        // "missing" the search is for the full path, the quote and " does not exist." in one
        // piece.
        EXPECT_NE(problem.find("\"" + c.shown + c.says), std::string::npos) << problem;
        EXPECT_NE(problem.find("start Migrata again"), std::string::npos) << problem;
    }
    ::chmod((start / "read only").c_str(), 0755);
}

TEST_F(StartFolderTest, AStartOnAMissingFolderShowsOneWindowAndStartsNothing) {
    ui::Headless ui;
    ui::ScopedInteraction scoped(ui);
    AppFrontEnd front;
    // Making the wizard at all is the failure here, so the factory reports it instead of building
    // one.
    front.makeWizard = [](ConvSheetServices, std::shared_ptr<UpdateCheck>,
                          ConvBackupRunner&) -> std::unique_ptr<AppWizard> {
        ADD_FAILURE() << "the wizard was made";
        return nullptr;
    };
    EXPECT_EQ(runConversionApp("no such folder", front), 1);
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].caption, "Migrata");
    EXPECT_NE(ui.messages()[0].text.find("/start/no such folder\" does not exist."), std::string::npos)
        << ui.messages()[0].text;
    // A refused start must not create the folder it was asked for, nor move the process away from
    // where it began.
    EXPECT_FALSE(fs::exists(tmp_ / "start/no such folder"));
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(tmp_ / "start"));
}

}  // namespace
