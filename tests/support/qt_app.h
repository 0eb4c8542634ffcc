// The application object of the Qt tests: one per test program, on the
// offscreen platform, with the Qt user interface installed; and a fixture with
// a shown main window that the dialogs are owned by.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "qtui/qtinteraction.h"
#include "qtui/windows.h"

namespace qtui_test {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "migrata_qtui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
        qtui::installQtInteraction();
        return a;
    }();
    return *instance;
}

// The folder the tests leave their pictures in, for a person to look at.
inline std::string pictureFolder() {
    std::filesystem::path folder = std::filesystem::path(MIGRATA_TEST_TMP).parent_path() / "qtui-pictures";
    std::filesystem::create_directories(folder);
    return folder.string();
}

// Runs work once the next modal loop is running (as the user would act).
inline void whenModal(std::function<void()> work) {
    QTimer::singleShot(0, qApp, [work = std::move(work)] { work(); });
}

class QtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app(); }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() != QLatin1String("HelpWindow")) w->hide();
        QCoreApplication::processEvents();
    }
};

// A shown main window of the given kind, named "main", made the program's
// main window for each test.
template <class Window = QWidget>
class MainWindowTest : public QtTest {
protected:
    explicit MainWindowTest(QSize size = QSize(400, 300)) : size_(size) {}
    void SetUp() override {
        main_ = std::make_unique<Window>();
        main_->setObjectName(QStringLiteral("main"));
        main_->resize(size_);
        main_->show();
        qtui::setMainWindow(main_.get());
    }
    void TearDown() override {
        qtui::setMainWindow(nullptr);
        main_.reset();
        QtTest::TearDown();
    }

    std::unique_ptr<Window> main_;

private:
    QSize size_;
};

}  // namespace qtui_test
