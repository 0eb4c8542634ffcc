// Takes the links the program opens through the desktop, so that tests start
// no browser or mail program.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace qtui_test {

class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Handles the given schemes until destroyed.
    explicit UrlRecorder(const QStringList& schemes);
    ~UrlRecorder() override;
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url);

private:
    QStringList schemes_;
};

}  // namespace qtui_test
