/*
 * Builds the wording of the two error dialogs from one request and decides what the details
 * dialog's answer does to the simplified one. No window is opened here: the texts come back as
 * filled structures for the caller to show. Besides the request, the code reads the running
 * program's name and the global release date and version as fallbacks.
 */
#include "dialogs/errdlg.h"

#include "runtime/globals.h"

namespace hv {

const char* const kErrorDetailsCaption = "Error Dialog";
const char* const kErrorAdvice =
    "To resolve the problem, please contact your System Administrator or Technical Support. If you "
    "were in the middle of something, the information you were working on may be lost. We are sorry "
    "for the inconvenience.";

namespace {

std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    // Text made of blanks alone comes back empty, which is what lets a blank application name in
    // the request fall through to the program's name.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string errorDialogAppName(const ui::ErrorDialogRequest& request) {
    std::string name = trim(request.appName);
    return name.empty() ? trim(getProgramName()) : name;
}

ErrorMaskTexts errorMaskTexts(const ui::ErrorDialogRequest& request) {
    const std::string app = errorDialogAppName(request);
    ErrorMaskTexts t;
    t.caption = request.title;
    t.headline = app + " has encountered a problem and needs to close.";
    t.advice = kErrorAdvice;
    t.link = "Click here for Error Details";
    t.shareLine = "Please share this information with us.";
    t.report = "A report has been created with information regarding the error you encountered. Help make " +
               app +
               " more reliable by sharing this report with us. The report does not include any "
               "information about your firm or clients and will be treated as anonymous and "
               "confidential. We will not contact you about the error report.";
    return t;
}

ErrorDetailsTexts errorDetailsTexts(const ui::ErrorDialogRequest& request) {
    ErrorDetailsTexts t;
    t.caption = request.title;
    t.number = request.number;
    t.fileName = request.fileName;
    // The request's own release and version win; gv is read only when one of them is empty, so it
    // must be set up before such a request arrives.
    t.releaseDate = request.releaseDate.empty() ? gv->gvReleaseDate : request.releaseDate;
    t.version = request.versionNumber.empty() ? gv->gvVersionNumber : request.versionNumber;
    t.message = request.message;
    t.traceback = request.traceback;
    // The two flags are tested independently: a row with 0x4400 shows Retry and Ignore together
    // with "&Terminate".
    t.retryIgnore = (request.flags & ERRF_RETRY_IGNORE) != 0;
    t.closeCaption = (request.flags & ERRF_WARNING) ? "&Terminate" : "&Close";
    return t;
}

int errorMaskAfterDetails(int detailsAnswer) {
    return detailsAnswer == ui::IDRETRY || detailsAnswer == ui::IDIGNORE ? detailsAnswer : 0;
}

}  // namespace hv
