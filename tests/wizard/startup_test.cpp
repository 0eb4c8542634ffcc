// The data folder the program starts on, by what the command line names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/paths.h"
#include "runtime/errhandler.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "wizard/startup.h"

namespace {

namespace fs = std::filesystem;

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
            EXPECT_EQ(fs::weakly_canonical(platform::resolve("probe", true).path).parent_path(), c.current)
                << c.name;
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
