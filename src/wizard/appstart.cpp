#include "wizard/appstart.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "dialogs/hvmsgbox.h"
#include "dialogs/pump.h"
#include "expressions/recevaluator.h"
#include "files/fileerror.h"
#include "files/hvfileutil.h"
#include "ledgers/apcost.h"
#include "ledgers/trfilesh_links.h"
#include "network/hlsclient.h"
#include "network/hvinet.h"
#include "network/hvtracking.h"
#include "network/instmonclient.h"
#include "network/instmonnotify.h"
#include "network/netregister.h"
#include "network/phonehome.h"
#include "network/workerbee.h"
#include "platform/native.h"
#include "practice/kqstart.h"
#include "records/ctfile.h"
#include "records/ctsession.h"
#include "records/cttrans.h"
#include "rules/featureuse.h"
#include "rules/managers.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "runtime/hvcfg.h"
#include "runtime/tempfolder.h"
#include "tasks/hvtask.h"
#include "ui/interaction.h"
#include "wizard/completepage.h"
#include "wizard/convtask.h"
#include "wizard/glclients.h"
#include "wizard/installpage.h"
#include "wizard/lastpage.h"
#include "wizard/netservices.h"
#include "wizard/noticehost.h"
#include "wizard/phonepage.h"
#include "wizard/shutdown.h"
#include "wizard/startup.h"

namespace {

// The program file's last change, in the locale's date form: the release
// date that error reports show.
std::string programFileDate() {
    platform::native::Status program;
    if (platform::native::status("/proc/self/exe", &program) != 0) return {};
    std::tm tm{};
    const time_t t = time_t(program.mtimeNs / 1000000000);
    ::localtime_r(&t, &tm);
    char text[64] = {};
    std::strftime(text, sizeof text, "%x", &tm);
    return text;
}

std::string gOwnVersion;

// The program's own version, "major.minor.patch.build", as its version resource
// would give it: the update check reports it to the support service.
std::optional<FileVersionInfo> ownVersion(const std::string& path) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || path != std::string(self, size_t(n))) return std::nullopt;
    unsigned major = 0, minor = 0, patch = 0, build = 0;
    if (std::sscanf(gOwnVersion.c_str(), "%u.%u.%u.%u", &major, &minor, &patch, &build) < 1) return std::nullopt;
    return FileVersionInfo{true, (major << 16) | (minor & 0xFFFF), (patch << 16) | (build & 0xFFFF)};
}

}  // namespace

int runConversionApp(const std::string& dataFolder, const AppFrontEnd& front) {
    // A folder the program cannot work in is said in a window, before anything starts:
    // a start from the desktop has no terminal to read.
    if (const std::string problem = dataFolderProblem(dataFolder); !problem.empty()) {
        std::string line;
        for (char c : problem)
            if (c != '\r') line.push_back(c == '\n' ? ' ' : c);
        std::fprintf(stderr, "migrata: %s\n", line.c_str());
        MsgBox(problem, 0x10, "Migrata");
        return 1;
    }
    installFatalErrorHandling("Migrata");
    installFileLayerFatalHooks();
    installRecordLayerFatalHooks();
    installRecEvaluators();
    registerNetworkClasses();
    gOwnVersion = front.version;
    setVersionInfoReader(ownVersion);
    // The rules' feature-use records go to the run's feature tracking, stored
    // in the data folder's settings at the end.
    NetFeatureUse featureRecords;
    setFeatureUse(&featureRecords);
    setTaskDialogs(front.taskDialogs);
    // Each system whose rules are built converts; the others are named and left as they are.
    registerAllConvRules();
    // The billing files ask the trust masters about a client's trust accounts
    // and delete the payables cost links of the records they delete.
    installLedgerLinks();
    // Where trust accounting is installed, a client's new alpha search reaches its trust masters.
    installTrustClientUpdater();
    if (!enterDataFolder(dataFolder)) {
        std::fprintf(stderr, "migrata: cannot open the data folder %s\n", dataFolder.c_str());
        setTaskDialogs(nullptr);
        setFeatureUse(nullptr);
        return 1;
    }
    // An empty folder is left as it was found: the start's files go at the end.
    const bool folderEmptyAtStart = dataFolderEmpty();
    gv->gvReleaseDate = front.releaseDate.empty() ? programFileDate() : front.releaseDate;
    gv->gvVersionNumber = front.version;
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
    // The conversion's backup and restore show their progress in the front end's windows.
    ConvBackupRun backup(front.progressView);
    ConvRestoreRun restore(front.progressView);
    // Without a server in the settings the first page gets no reply at once.
    const UpdateCheckSettings updateSettings = readUpdateCheckSettings(migrataSettingsFile());
    ConvSheetServices services;
    // Connected at start, the task table is the server service's, shared with
    // every program of the suite; else the task file.
    TaskCommandChannel* taskChannel = serverLink->isConnected() ? instMon.get() : nullptr;
    setServerServiceConnected([link = serverLink.get()] { return link->isConnected(); });
    // The tracker is made as the sheet starts, with the wizard's window as the
    // owner of its messages and dialogs.
    AppWizard* owner = nullptr;
    services.makeTracker = [taskChannel, &owner] {
        return std::make_unique<ConvTaskTracking>(owner ? owner->ownerWindow() : nullptr, taskChannel);
    };
    services.restore = &restore;
    services.interruptedRestore = &restore;
    std::unique_ptr<AppWizard> wizard =
        front.makeWizard(std::move(services), std::make_shared<NetUpdateCheck>(updateSettings), backup);
    owner = wizard.get();
    int result = SHEET_ENDED_AT_START;
    {
        // The server service's exit order and notices reach the user through the
        // wizard, after the conversion when one runs.
        SheetNoticeHost notices(wizard->sheet(), wizard->sheetView());
        ScopedNoticeHost installedNotices(notices);
        if (wizard->start()) result = wizard->exec();
    }
    gv->gvExitStarted = 1;
    // A check still asking ends now rather than at its time limit.
    closeInternetRequests();
    waitForUpdateChecks();
    std::unique_ptr<ConvTaskTracker> tracker = wizard->sheet().takeTracker();
    owner = nullptr;
    wizard.reset();
    stopPracticeLayer();
    // The day records go into the settings store while the data folder is open.
    hvtracking::endFeatureTracking();
    setFeatureUse(nullptr);
    ShutdownServices down;
    down.closeDatabase = [] { closeDatabase(false, true); };
    // The task table was the server service's only when the start connected to
    // it; a database server named alone leaves the local task file to move aside.
    down.serverConfigured = taskChannel != nullptr;
    down.folderEmptyAtStart = folderEmptyAtStart;
    down.disconnect = [&serverLink] { serverLink->disconnect(true); };
    convShutDown(result, std::move(tracker), down);
    // A wizard that ended while starting leaves without telling the service.
    serverLink->disconnect(false);
    noticeLink.reset();
    setTPServerService(nullptr);
    setServerServiceConnected(nullptr);
    serverLink.reset();
    instMon.reset();
    stopBeeManager();
    setGLClientProvider(nullptr);
    setTaskDialogs(nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// The headless wizard's pages: views that show nothing and note what the
// pages ask of the wizard.

namespace {

struct QuietFirstView : FirstPageView {
    void setVerdict(const std::string&) override {}
    void setIcon(int) override {}
    void setDownloadLink(const std::string&, const std::string&) override {}
    void showDownloadLink(bool) override {}
    void setSecondLine(const std::string&) override {}
    void showSecondLine(bool) override {}
    void enableNext(bool enabled) override { nextEnabled = enabled; }
    void onlyClose() override { closeOnly = true; }
    void setWizardButtons(int) override {}
    void startSpinner() override {}
    void pollSpinner() override {}
    void stopSpinner() override {}
    void startTimer(int, int) override {}
    void stopTimer(int) override {}
    bool nextEnabled = true, closeOnly = false;
};

struct QuietInstallView : InstallPageView {
    explicit QuietInstallView(ConvSheet& sheet) : sheet_(sheet) {}
    void setLine(int, const std::string&, bool) override {}
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
    void setStatStr(int system, const std::string& text) override { sheet_.setStatStr(system, text); }
    void postCancel() override { cancelled = true; }
    int pageCount() override { return phonePage ? InstallPage::kAllPages : InstallPage::kAllPages - 1; }
    void removePage(int index) override {
        if (index == InstallPage::kPhonePageIndex) phonePage = false;
    }
    void restartFeatureTracking() override { restartFeatureUse(); }
    ConvSheet& sheet_;
    bool cancelled = false, phonePage = true;
};

struct QuietPhoneView : PhonePageView {
    void setExplanation(const std::string&) override {}
    void setLabel(int, const std::string&) override {}
    void fillCombo(int, const std::vector<std::string>&) override {}
    void setSelection(int, int) override {}
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
};

struct QuietLastView : LastPageView {
    void setTitle(const std::string&) override {}
    void setBackupText(const std::string&) override {}
    bool skipBackupChecked() override { return skip; }
    void setSkipBackupChecked(bool checked) override { skip = checked; }
    void hideBackupControls() override {}
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
    void enableCancel(bool) override {}
    bool sheetEnabled() override { return enabled; }
    void setSheetEnabled(bool on) override { enabled = on; }
    void endWizard() override { ended = true; }
    bool skip = false, enabled = true, ended = false;
};

struct QuietCompleteView : CompletePageView {
    void showOnlyFinish(const std::string&) override {}
    void setSheetEnabled(bool) override {}
    void startTimer() override { armed = true; }
    void stopTimer() override { armed = false; }
    bool armed = false;
};

// The sheet's part that the last page sees.
struct SheetInfo : ConvSheetInfo {
    SheetInfo(ConvSheet& sheet, const PhonePage& phone) : sheet_(sheet), phone_(phone) {}
    std::string getStatStr(int system) override { return sheet_.getStatStr(system); }
    bool restoredAtStart() override { return sheet_.restoredAtStart(); }
    bool resumedAtStart() override { return sheet_.resumedAtStart(); }
    void setConversionRunning(bool running) override { sheet_.setConversionRunning(running); }
    // The phone page keeps its defaults when it was removed.
    std::array<std::string, 4> phoneFields() override {
        return {phone_.getPhoneField1(), phone_.getPhoneField2(), phone_.getPhoneField3(), phone_.getPhoneField4()};
    }
    ConvSheet& sheet_;
    const PhonePage& phone_;
};

// The modal results of a wizard finished and of one cancelled.
constexpr int kFinished = 1;
constexpr int kCancelled = SHEET_CLOSED;

}  // namespace

struct HeadlessWizard::Pages {
    explicit Pages(ConvSheet& sheet) : install(sheet), phoneLogic(phone), info(sheet, phoneLogic) {}
    QuietFirstView first;
    QuietInstallView install;
    QuietPhoneView phone;
    PhonePage phoneLogic;
    QuietLastView last;
    QuietCompleteView complete;
    SheetInfo info;
    std::unique_ptr<LastPage> lastPage;
};

HeadlessWizard::HeadlessWizard(ConvSheetServices services, std::shared_ptr<UpdateCheck> check,
                               ConvBackupRunner& backup)
    : sheet_(*this, std::move(services)), check_(std::move(check)), backup_(backup),
      pages_(std::make_unique<Pages>(sheet_)) {}

HeadlessWizard::~HeadlessWizard() = default;

bool HeadlessWizard::start() {
    sheet_.OnInitDialog();
    return sheet_.endedWith() == 0;
}

void HeadlessWizard::endDialog(int result) {
    if (result_ < 0) result_ = result;
}

int HeadlessWizard::exec() {
    Pages& p = *pages_;
    // Work the pages queued for the user-interface thread runs between pages.
    auto pump = [] { ui::interaction().doEvents(); };
    if (cancelAt_ == First) return kCancelled;
    {
        FirstPage first(p.first, check_);
        first.OnInitDialog();
        first.OnSetActive();
        pump();
        if (result_ >= 0) return result_;
        // A release that must be replaced first leaves only Close.
        if (p.first.closeOnly || !p.first.nextEnabled || first.OnWizardNext() != 0) return kCancelled;
    }
    if (cancelAt_ == Install) return kCancelled;
    InstallPage install(p.install);
    install.OnInitDialog();
    install.OnSetActive();
    const int installNext = install.OnWizardNext();
    pump();
    if (result_ >= 0) return result_;
    if (installNext != 0 || p.install.cancelled) return kCancelled;
    if (p.install.phonePage) {
        if (cancelAt_ == Phone) return kCancelled;
        PhonePage& phone = p.phoneLogic;
        phone.OnInitDialog();
        phone.OnSetActive();
        if (phone.OnWizardNext() != 0) return kCancelled;
    }
    if (cancelAt_ == Last) return kCancelled;
    p.lastPage = std::make_unique<LastPage>(p.last, p.info, backup_);
    p.lastPage->OnInitDialog();
    p.lastPage->OnSetActive();
    const int lastNext = p.lastPage->OnWizardNext();
    pump();
    if (result_ >= 0) return result_;
    if (p.last.ended) return kFinished;
    // Nobody presses Convert again: the wizard is closed where it stands.
    if (lastNext != 0) return kCancelled;
    if (cancelAt_ == Complete) return kFinished;  // it has only Finish
    CompletePage complete(p.complete, *p.lastPage);
    complete.OnInitDialog();
    complete.OnSetActive();
    if (p.complete.armed) complete.OnTimer();
    pump();
    return result_ >= 0 ? result_ : kFinished;
}
