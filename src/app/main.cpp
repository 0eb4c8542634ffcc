// Migrata: converts a law-office suite's data folder from version 15 to 16.
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/pump.h"
#include "expressions/recevaluator.h"
#include "files/fileerror.h"
#include "files/hvfileutil.h"
#include "ledgers/apcost.h"
#include "ledgers/trfilesh_links.h"
#include "network/hlsclient.h"
#include "network/instmonnotify.h"
#include "network/hvinet.h"
#include "network/hvtracking.h"
#include "network/instmonclient.h"
#include "network/netregister.h"
#include "network/phonehome.h"
#include "network/workerbee.h"
#include "practice/kqstart.h"
#include "qtui/backupdialogs.h"
#include "qtui/convwizard.h"
#include "qtui/qtinteraction.h"
#include "qtui/taskdialogs.h"
#include "records/ctfile.h"
#include "records/ctsession.h"
#include "records/cttrans.h"
#include "records/filedef.h"
#include "rules/featureuse.h"
#include "rules/managers.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/hvcfg.h"
#include "runtime/tempfolder.h"
#include "tasks/hvtask.h"
#include "wizard/convbackup.h"
#include "wizard/convtask.h"
#include "wizard/glclients.h"
#include "wizard/netservices.h"
#include "wizard/noticehost.h"
#include "wizard/shutdown.h"
#include "wizard/startup.h"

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

// The program file's last change, in the locale's date form: the release
// date that error reports show.
std::string releaseDate() {
    struct stat sb;
    if (::stat("/proc/self/exe", &sb) != 0) return {};
    std::tm tm{};
    const time_t t = sb.st_mtime;
    ::localtime_r(&t, &tm);
    char text[64] = {};
    std::strftime(text, sizeof text, "%x", &tm);
    return text;
}

// The program's own version, "major.minor.patch.0", as its version resource
// would give it: the update check reports it to the support service.
std::optional<FileVersionInfo> ownVersion(const std::string& path) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || path != std::string(self, size_t(n))) return std::nullopt;
    unsigned major = 0, minor = 0, patch = 0, build = 0;
    if (std::sscanf(MIGRATA_VERSION, "%u.%u.%u.%u", &major, &minor, &patch, &build) < 1) return std::nullopt;
    return FileVersionInfo{true, (major << 16) | (minor & 0xFFFF), (patch << 16) | (build & 0xFFFF)};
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

    installFatalErrorHandling("Migrata");
    installFileLayerFatalHooks();
    installRecordLayerFatalHooks();
    installRecEvaluators();
    registerNetworkClasses();
    setVersionInfoReader(ownVersion);
    // The rules' feature-use records go to the run's feature tracking, stored
    // in the data folder's settings at the end.
    NetFeatureUse featureRecords;
    setFeatureUse(&featureRecords);
    qtui::QtTaskDialogs taskDialogs;  // a blocked task waits in a window the user sees
    setTaskDialogs(&taskDialogs);
    // Each system whose rules are built converts; the others are named and left as they are.
    registerAllConvRules();
    // The billing files ask the trust masters about a client's trust accounts
    // and delete the payables cost links of the records they delete.
    installLedgerLinks();
    // Where trust accounting is installed, a client's new alpha search reaches its trust masters.
    installTrustClientUpdater();
    if (!enterDataFolder(data)) {
        std::fprintf(stderr, "migrata: cannot open the data folder %s\n", data.c_str());
        return 1;
    }
    // An empty folder is left as it was found: the start's files go at the end.
    const bool folderEmptyAtStart = dataFolderEmpty();
    gv->gvReleaseDate = releaseDate();
    gv->gvVersionNumber = MIGRATA_VERSION;
    // The task table's conflict rules follow the systems the folder holds.
    readInstalledSystems();
    gv->gvProgramId = 20;
    gv->gvUserId = "MIGRAT16";
    gv->gvUserName = "Migrata";
    gv->gvPrivilegedUser = 1;
    // The suite's server service: the install-monitor client answers the
    // record layer's transaction protection, connected or not.
    auto instMon = std::make_unique<InstallationMonitorClient>();
    auto serverLink = std::make_unique<HLSClientUtil>(*instMon);
    setTPServerService(instMon.get());
    // Connected, the service's orders reach the notices and the task windows
    // can ask other users to make way.
    std::unique_ptr<InstMonNoticeLink> noticeLink;
    {
        // The settings file serves start-up only: it gives the data folder's id
        // (made when the file is new) that the temporary folder's name needs.
        auto settings = std::make_unique<HvCfg>();
        gv->gvCfg = settings.get();
        settings->create("hvcfg.dat", false);
        setTempPath();
        initializeDatabase(false);
        // The engine's start read the server file: connect when it names a server service.
        serverLink->connect();
        serverLink->sendUserId();
        if (serverLink->isConnected()) noticeLink = std::make_unique<InstMonNoticeLink>(*instMon);
        gv->gvCfg = nullptr;
    }
    // Practice management's catalogue, evaluator and billing links, once the data folder is known.
    startPracticeLayer("");

    ListedGLClients glClients;
    setGLClientProvider(&glClients);
    // The conversion's backup and restore show their progress window over the wizard.
    QWidget* progressOwner = nullptr;
    const BackupViewMaker progressWindow =
        [&progressOwner](bool restoring) -> std::unique_ptr<BackupProgressView> {
        auto window = std::make_unique<qtui::BackupProgressDialog>(restoring, progressOwner);
        window->show();
        QCoreApplication::processEvents();
        return window;
    };
    ConvBackupRun backup(progressWindow);
    ConvRestoreRun restore(progressWindow);
    // Without a server in the settings the first page gets no reply at once.
    const UpdateCheckSettings updateSettings = readUpdateCheckSettings(migrataSettingsFile());
    ConvSheetServices services;
    // Connected, the task table is the server service's; else the task file.
    TaskCommandChannel* taskChannel = serverLink->isConnected() ? instMon.get() : nullptr;
    services.makeTracker = [taskChannel] { return std::make_unique<ConvTaskTracking>(nullptr, taskChannel); };
    services.restore = &restore;
    services.interruptedRestore = &restore;
    auto wizard = std::make_unique<qtui::ConvWizard>(
        std::move(services), std::make_shared<NetUpdateCheck>(updateSettings), backup);
    progressOwner = wizard.get();
    int result = SHEET_ENDED_AT_START;
    {
        // The server service's exit order and notices reach the user through the
        // wizard, after the conversion when one runs.
        SheetNoticeHost notices(wizard->sheet(), *wizard);
        ScopedNoticeHost installedNotices(notices);
        if (wizard->start()) {
            wizard->show();
            result = wizard->exec();
        }
    }
    gv->gvExitStarted = 1;
    // A check still asking ends now rather than at its time limit.
    closeInternetRequests();
    waitForUpdateChecks();
    std::unique_ptr<ConvTaskTracker> tracker = wizard->sheet().takeTracker();
    wizard.reset();
    stopPracticeLayer();
    // The day records go into the settings store while the data folder is open.
    hvtracking::endFeatureTracking();
    setFeatureUse(nullptr);
    ShutdownServices down;
    down.closeDatabase = [] { closeDatabase(false, true); };
    down.serverConfigured = gv->gvServerMode != 0;
    down.folderEmptyAtStart = folderEmptyAtStart;
    down.disconnect = [&serverLink] { serverLink->disconnect(true); };
    convShutDown(result, std::move(tracker), down);
    // A wizard that ended while starting leaves without telling the service.
    serverLink->disconnect(false);
    noticeLink.reset();
    setTPServerService(nullptr);
    serverLink.reset();
    instMon.reset();
    stopBeeManager();
    return 0;
}
