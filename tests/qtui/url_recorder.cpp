/*
 * Registers itself as the desktop's handler for each given scheme, appends every link it receives
 * to a list, and unregisters on destruction.
 */
#include "url_recorder.h"

#include <QDesktopServices>

namespace qtui_test {

UrlRecorder::UrlRecorder(const QStringList& schemes) : schemes_(schemes) {
    // Qt calls the slot by this name at run time, so renaming open() means changing the string
    // too.
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlRecorder::~UrlRecorder() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::open(const QUrl& url) { opened.append(url); }

}  // namespace qtui_test
