/*
 * Hands each action to the sheet as a callback instead of acting at once.
 */
#include "wizard/noticehost.h"

#include "dialogs/hvmsgbox.h"

void SheetNoticeHost::closeWhenAllowed() {
    // The callback captures this pointer, so it does not depend on the host itself.
    ConvSheetView* view = &view_;
    sheet_.whenRunEnds([view] { view->endDialog(SHEET_CLOSED); });
}

void SheetNoticeHost::showNotice(const std::string& text) {
    sheet_.whenRunEnds([text] { MsgBox(text, hv::MB_OK | hv::MB_ICONINFORMATION); });
}
