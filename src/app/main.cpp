// Migrata: converts a law-office suite's data folder from version 15 to 16.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "qtui/appwizard.h"
#include "qtui/backupdialogs.h"
#include "qtui/convwizard.h"
#include "qtui/qtinteraction.h"
#include "qtui/taskdialogs.h"
#include "records/filedef.h"
#include "wizard/appstart.h"

// Qt last: its keyword macros must not reach the core's headers.
#include <QApplication>

namespace {

void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: migrata [--data <folder>]\n"
                 "\n"
                 "Converts the data folder of the suite from the version-15 format to the\n"
                 "version-16 format, after backing it up.\n"
                 "\n"
                 "  --data <folder>  the suite's data folder (default: the current folder)\n"
                 "  --help           shows this text\n");
}

// The program's version and the version its log and definitions carry
// ("16, 1, 2, 1084") are one: the same numbers, whatever separates them.
constexpr bool sameVersionNumbers(const char* a, const char* b) {
    for (;;) {
        while (*a && (*a < '0' || *a > '9')) ++a;
        while (*b && (*b < '0' || *b > '9')) ++b;
        if (!*a || !*b) return !*a && !*b;
        while (*a >= '0' && *a <= '9' && *a == *b) ++a, ++b;
        if ((*a >= '0' && *a <= '9') || (*b >= '0' && *b <= '9')) return false;
    }
}
static_assert(sameVersionNumbers(MIGRATA_VERSION, CURRENT_DEF_VERSION),
              "the program's version must be the version its log writes");

}  // namespace

int main(int argc, char** argv) {
    std::string data;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            data = argv[++i];
            continue;
        }
        printUsage(stderr);
        return 2;
    }

    QApplication app(argc, argv);
    // Qt takes the locale from the environment; the core's number texts must not follow it.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Migrata"));
    QApplication::setApplicationVersion(QStringLiteral(MIGRATA_VERSION));
    qtui::installQtInteraction();

    qtui::QtTaskDialogs taskDialogs;  // a blocked task waits in a window the user sees
    // The conversion's backup and restore show their progress window over the wizard.
    QWidget* progressOwner = nullptr;
    AppFrontEnd front;
    front.version = MIGRATA_VERSION;
    front.taskDialogs = &taskDialogs;
    front.progressView = [&progressOwner](bool restoring) -> std::unique_ptr<BackupProgressView> {
        auto window = std::make_unique<qtui::BackupProgressDialog>(restoring, progressOwner);
        window->show();
        QCoreApplication::processEvents();
        return window;
    };
    front.makeWizard = [&progressOwner, &taskDialogs](ConvSheetServices services,
                                                      std::shared_ptr<UpdateCheck> check,
                                                      ConvBackupRunner& backup) -> std::unique_ptr<AppWizard> {
        auto wizard = std::make_unique<qtui::ConvWizard>(std::move(services), std::move(check), backup);
        progressOwner = wizard.get();
        return std::make_unique<qtui::QtAppWizard>(std::move(wizard), &taskDialogs);
    };
    return runConversionApp(data, front);
}
