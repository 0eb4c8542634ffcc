/*
 * Ends the wizard by showing how the run went and reporting, from a timer, what needs the user's
 * attention. OnInitDialog reads the LastPage results, swaps in the failure texts if systems stayed
 * unconverted, and arms the timer. OnTimer then shows the messages and, on a Yes, goes on to
 * openConvLog. The page only reads LastPage, so the run must have filled it before the page is
 * initialised.
 */
#include "wizard/completepage.h"

#include <cerrno>

#include "dialogs/hvmsgbox.h"
#include "conversion/convlog.h"
#include "files/hvfileutil.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "runtime/fmt.h"
#include "runtime/syshelp.h"
#include "ui/interaction.h"
#include "wizard/lastpage.h"

// The log is a text to read, never a program to run, whoever may have
// marked it as one: the desktop is handed a regular file without execute
// permissions, as a document to show, and nothing is ever started from it.
void openConvLog(int /*show*/) {
    const platform::Resolved where = platform::resolve(CONV_LOG_NAME);
    // A failed lookup becomes ENOENT, so the file is neither touched nor opened and control falls
    // through to the last message, which then gives the bare file name.
    const int notText = where.error == platform::ERROR_SUCCESS ? platform::native::dropExecute(where.path) : ENOENT;
    if (notText == 0 && ui::interaction().openExternal(where.path)) return;
    if (notText == ELOOP || notText == ENXIO || notText == EISDIR) {
        MsgBox(fmt("The log file was not opened: \"%s\" in the data folder is not a file of its own but a link, "
                   "a pipe, a device or a folder.",
                   CONV_LOG_NAME),
               hv::MB_ICONEXCLAMATION);
        return;
    }
    // Also reached when the file passed the check but the desktop would not open it; notText is 0
    // then.
    MsgBox(fmt("The log file could not be opened: no program is set up to open it.  You can read it "
               "with any text editor at:\r\n\r\n%s",
               (where.error == 0 ? where.path : std::string(CONV_LOG_NAME)).c_str()),
           hv::MB_ICONINFORMATION);
}

bool CompletePage::OnInitDialog() {
    if (!last_.notConverted().empty()) {
        view_.showNotCompleted(
            "Conversion Not Complete", "Data conversion did not complete.",
            "The conversion ended with errors.  These systems are not marked as converted:\r\n" +
                last_.notConvertedList() + "\r\n\r\nWhat went wrong is written in the conversion log, " +
                CONV_LOG_NAME +
                ", in the data folder.  The next start of MIGRAT16.EXE offers to restore the backup made "
                "before the conversion: restore it, mend what the log names, and run the conversion again.");
    }
    // The run leaves the sheet disabled.
    view_.setSheetEnabled(true);
    // The report waits for a tick so that its message boxes don't come up before initialisation
    // has returned.
    view_.startTimer();
    return true;
}

void CompletePage::OnSetActive() { view_.showOnlyFinish("&Close"); }

void CompletePage::OnTimer() {
    if (!doAsyncProcess() || reported_) return;
    // The timer is stopped and the flag set before any message box: a box runs its own message
    // loop, and another tick during it would start the report again.
    view_.stopTimer();
    reported_ = true;
    if (last_.searchIndexesCleared)
        MsgBox(
            "Docketra search indexes have been cleared.  Use the Search | Search Settings menu in Docketra "
            "to "
            "rebuild the indexes.",
            hv::MB_ICONINFORMATION);
    // Unconverted systems are reported even with a message count of 0, whereas a complete run with
    // 0 messages ends without a question.
    if (!last_.notConverted().empty()) {
        // Never "completed": the systems named keep their version-15 data.
        const std::string text =
            "Data conversion did not complete: " + last_.notConvertedSummary() +
            fmt(".  The conversion log has %d message(s); the next start of MIGRAT16.EXE offers to restore the "
                "backup made before the conversion.  ",
                last_.messageCount) +
            "Do you want to open the log file to view these messages?";
        if (MsgBox(text, hv::MB_YESNO | hv::MB_ICONSTOP) == ui::IDYES) openConvLog(1);
    } else if (last_.messageCount > 0) {
        const std::string text = fmt("Data conversion completed with %d message(s).  ", last_.messageCount) +
                                 "Do you want to open the log file to view these messages?";
        if (MsgBox(text, hv::MB_YESNO) == ui::IDYES) openConvLog(1);
    }
}
