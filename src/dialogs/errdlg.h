// The texts and answers of the two error dialogs of the fatal-error handler:
// the simplified dialog that apologises and offers the details, and the
// details dialog with the number, file, release, version, message and
// traceback, which offers Retry and Ignore for rows that allow them.
#pragma once

#include <string>

#include "ui/interaction.h"

namespace hv {

// Error-table row flags the dialogs read.
constexpr unsigned ERRF_RETRY_IGNORE = 0x400;
constexpr unsigned ERRF_WARNING = 0x4000;

struct ErrorMaskTexts {
    std::string caption;
    std::string headline;  // "<application> has encountered a problem and needs to close."
    std::string advice;
    std::string link;
    std::string shareLine;
    std::string report;
};

struct ErrorDetailsTexts {
    std::string caption;
    std::string number;
    std::string version;
    std::string releaseDate;
    std::string fileName;
    std::string message;
    std::string traceback;
    bool retryIgnore = false;  // Retry and Ignore shown and enabled
    std::string closeCaption;  // "&Close", or "&Terminate" for a warning row
};

// The application's name as the dialogs name it: the request's, trimmed, else
// the running program's.
std::string errorDialogAppName(const ui::ErrorDialogRequest& request);
ErrorMaskTexts errorMaskTexts(const ui::ErrorDialogRequest& request);
ErrorDetailsTexts errorDetailsTexts(const ui::ErrorDialogRequest& request);

// The simplified dialog after its details dialog answered: Retry and Ignore
// end it with that answer; anything else leaves it open (0).
int errorMaskAfterDetails(int detailsAnswer);

// Captions and texts of the two dialogs.
extern const char* const kErrorDetailsCaption;  // "Error Dialog"
extern const char* const kErrorAdvice;

}  // namespace hv
