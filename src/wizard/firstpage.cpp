/*
 * Drives the page's update check as a sequence of two timers. Timer 1 starts a worker thread and
 * hands over to timer 2, which polls until a reply text is there and then shows the verdict for
 * it. The worker never touches the page: it posts its reply to the user-interface thread, which
 * stores it, so the text needs no lock. Worker threads outlive their page and are joined by
 * waitForUpdateChecks.
 */
#include "wizard/firstpage.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "dialogs/pump.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "settings/regwrap.h"
#include "ui/interaction.h"

// The page keeps the lasting reference and a worker holds a weak one, so this object's lifetime
// tells a late answer whether the page still exists. An empty result means that no answer has come
// yet.
struct FirstPage::Shared {
    std::string result;
};

namespace {

// Guards gWorkers. The threads are kept for joining because destroying a std::thread that is still
// joinable terminates the program.
std::mutex gWorkersLock;
std::vector<std::thread> gWorkers;

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only web addresses are shown and opened: the reply comes from the network.
bool webAddress(const std::string& a) {
    const std::string u = upper(a.substr(0, 8));
    return u.rfind("HTTP://", 0) == 0 || u.rfind("HTTPS://", 0) == 0;
}

// Finds the running program's own file through its /proc link. The date comes back empty when the
// link cannot be read or the file yields none.
std::string releaseDate() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::string date;
    if (ec || !getReleaseDate(self.string(), date)) return {};
    return date;
}

}  // namespace

void waitForUpdateChecks() {
    std::vector<std::thread> workers;
    {
        // The list is emptied under the lock but joined outside it, so a slow check does not hold
        // the lock. A worker added after the swap is not waited for.
        std::lock_guard<std::mutex> hold(gWorkersLock);
        workers.swap(gWorkers);
    }
    for (std::thread& t : workers)
        if (t.joinable()) t.join();
}

FirstPage::FirstPage(FirstPageView& view, std::shared_ptr<UpdateCheck> check)
    : view_(view), check_(std::move(check)), shared_(std::make_shared<Shared>()) {}

FirstPage::~FirstPage() { shared_.reset(); }

const std::string& FirstPage::result() const { return shared_->result; }

bool FirstPage::OnInitDialog() {
    // This built-in address stays in force for any verdict that brings no usable address of its
    // own.
    view_.setDownloadLink(kConversionDownloadUrl, kConversionDownloadUrl);
    view_.showDownloadLink(false);
    view_.showSecondLine(false);
    view_.startTimer(1, 1);
    return true;
}

void FirstPage::OnSetActive() { view_.setWizardButtons(1); }

void FirstPage::OnTimer(int id) {
    // Returning before the timer is stopped leaves it running, so a later tick tries again.
    if (!doAsyncProcess()) return;
    if (id == 1) {
        // Stopped first, so that a further tick cannot start a second worker.
        view_.stopTimer(1);
        view_.enableNext(false);
        view_.startSpinner();
        view_.setVerdict("\nChecking if a newer version of the Migrata is available (30)");
        start_ = platform::clock().tickCount();
        // The worker holds only the check and a weak hold on the page's answer:
        // the answer goes to the user-interface thread and is dropped when the
        // page is gone by then.
        std::weak_ptr<Shared> answerTo = shared_;
        // A shared copy keeps the check alive for the worker even if the page is destroyed
        // meanwhile.
        std::shared_ptr<UpdateCheck> check = check_;
        std::lock_guard<std::mutex> hold(gWorkersLock);
        gWorkers.emplace_back([answerTo, check] {
            std::string reply;
            // A missing check, a failed one and an empty reply all become "UNKNOWN". The text must
            // not be empty, or timer 2 would keep polling.
            if (!check || !check->checkForUpdate(&reply) || reply.empty()) reply = "UNKNOWN";
            ui::interaction().post([answerTo, reply] {
                if (auto s = answerTo.lock()) s->result = reply;
            });
        });
        view_.startTimer(2, 200);
        return;
    }
    if (id != 2 || answered_) return;
    view_.pollSpinner();
    if (shared_->result.empty()) {
        const uint32_t now = platform::clock().tickCount();
        // The tick count can wrap round to below the start value; the text then leaves out the
        // seconds.
        if (now < start_) {
            view_.setVerdict("\nChecking if a newer version of the Migrata is available.");
        } else {
            // After 12,400 ms this gives 30 - 12 = 18. The countdown is for display only: at 0 the
            // polling goes on until the reply arrives.
            int left = 30 - int((now - start_) / 1000);
            if (left < 0) left = 0;
            view_.setVerdict(fmt("\nChecking if a newer version of the Migrata is available. (%d)", left));
        }
        return;
    }
    view_.stopTimer(2);
    view_.stopSpinner();
    answered_ = true;
    showVerdict(shared_->result);
}

void FirstPage::showVerdict(const std::string& reply) {
    std::string verdict = reply, address;
    const size_t bar = reply.find('|');
    if (bar != std::string::npos && reply.find('|', bar + 1) == std::string::npos) {
        verdict = reply.substr(0, bar);
        address = reply.substr(bar + 1);
    }
    const bool useAddress = !address.empty() && webAddress(address);
    verdict = upper(verdict);
    // The one verdict that leaves Next disabled, as OnTimer set it when the check began.
    if (verdict == "CRITICAL") {
        view_.setIcon(111);
        view_.setVerdict(
            fmt("\nThere is a newer version of the Migrata available.  Please download the latest "
                "version from the Version %s Update page at:",
                "16"));
        if (useAddress) view_.setDownloadLink(address, address);
        view_.showDownloadLink(true);
        view_.setSecondLine(
            "After downloading the updated program, click Close, install the update, and then restart the "
            "conversion.");
        view_.showSecondLine(true);
        view_.onlyClose();
    } else if (verdict == "CURRENT") {
        view_.setIcon(113);
        view_.setVerdict("\nYou are running the latest version of the Migrata.  Click Next to continue.");
        view_.enableNext(true);
    } else if (verdict == "OLD") {
        view_.setIcon(112);
        view_.setVerdict(
            fmt("\nThere is a newer version of the Migrata available.  We recommend downloading the "
                "latest version from the Version %s Update page at:",
                "16"));
        view_.setSecondLine(
            fmt("Download the updated program, click Cancel, install the updated conversion, and "
                "then restart the conversion (MIGRAT%s.EXE).  Otherwise, click Next to continue "
                "with the current version.",
                "16"));
        if (useAddress) view_.setDownloadLink(address, address);
        view_.showDownloadLink(true);
        view_.showSecondLine(true);
        view_.enableNext(true);
    } else {
        // Takes "UNKNOWN" and every unexpected word. An address sent with it is ignored, and the
        // user may still go on.
        view_.setIcon(112);
        view_.setVerdict(
            fmt("We were unable to verify that you are running the latest release of the Migrata.  "
                "The version currently running was released on %s.  Please verify that this is the "
                "latest version listed on the Version %s Update page at:",
                releaseDate().c_str(), "16"));
        view_.setSecondLine(
            fmt("If you are running the latest version, click Next to continue.  Otherwise, "
                "download the updated program, click Cancel, install the updated conversion, and "
                "then restart the conversion (MIGRAT%s.EXE).",
                "16"));
        view_.showDownloadLink(true);
        view_.showSecondLine(true);
        view_.enableNext(true);
    }
}

bool FirstPage::beforeNavigate() {
    HvRegWrap<std::string> location(platform::HKEY_CURRENT_USER, "Software\\HVI", "ConversionLocation", "");
    // The result of the write is discarded, so the link opens even when the folder could not be
    // stored.
    location.set(platform::dataFolder());
    (void)location.write();
    return true;
}
