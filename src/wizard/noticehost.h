// The wizard's side of the server service's notices: whether the conversion
// runs, closing the wizard, and showing a notice. Both wait for a running
// conversion to end: the run is never broken off by a notice.
#pragma once

#include <string>

#include "network/servicenotices.h"
#include "wizard/sheet.h"

class SheetNoticeHost : public NoticeHost {
public:
    // The view is the sheet's own window; both outlive the work the sheet queues.
    SheetNoticeHost(ConvSheet& sheet, ConvSheetView& view) : sheet_(sheet), view_(view) {}

    bool conversionRunning() override { return sheet_.conversionRunning(); }
    void closeWhenAllowed() override;
    void showNotice(const std::string& text) override;

private:
    ConvSheet& sheet_;
    ConvSheetView& view_;
};

// Installs the host for a scope and takes it away after.
class ScopedNoticeHost {
public:
    explicit ScopedNoticeHost(NoticeHost& host) : previous_(setNoticeHost(&host)) {}
    ~ScopedNoticeHost() { setNoticeHost(previous_); }
    ScopedNoticeHost(const ScopedNoticeHost&) = delete;
    ScopedNoticeHost& operator=(const ScopedNoticeHost&) = delete;

private:
    NoticeHost* previous_;
};
