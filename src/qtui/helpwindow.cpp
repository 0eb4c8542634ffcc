#include "qtui/helpwindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "dialogs/htmlhelp.h"
#include "qtui/text.h"

static void initHelpResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(help);
        return true;
    }();
    (void)done;
}

namespace qtui {

namespace {

constexpr int kNoSuchTopic = -2147221504;  // the viewer's "no such topic"
constexpr int kNoSuchFile = 2;

// The help a request names is the program's own when its file name (without
// folder and extension) is the program's.
bool isProgramHelp(const std::string& file) {
    const QString base = QFileInfo(toQt(file)).completeBaseName();
    return base.compare(toQt(programBaseName()), Qt::CaseInsensitive) == 0;
}

}  // namespace

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window) {
    initHelpResources();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Migrata Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("browser"));
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({QStringLiteral(":/help")});
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close_ = buttons->button(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(browser_);
    layout->addWidget(buttons);
    resize(640, 520);
}

// Escape closes the help and nothing else: the window it was opened over
// never sees the key.
void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

HelpWindow* HelpWindow::instance() {
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow();
    return window;
}

QString HelpWindow::topicPath(int id) {
    initHelpResources();
    const QString path = QStringLiteral(":/help/%1.html").arg(id);
    return QFile::exists(path) ? path : QString();
}

QString HelpWindow::currentTopic() const { return browser_->source().toString(); }

void HelpWindow::showTopic(const QString& path) {
    // A window opened while a modal one (the wizard, a message) is up takes
    // no keys or clicks unless it belongs to that window: the help goes with
    // the modal window it was asked for over, as a window of its own.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal->window() != window() && parentWidget() != modal) {
        const QRect where = geometry();
        setParent(modal, Qt::Window);
        setGeometry(where);
    }
    browser_->setSource(QUrl(QStringLiteral("qrc") + path));
    show();
    raise();
    activateWindow();
}

ui::HelpResult HelpWindow::run(const ui::HelpRequest& request) {
    ui::HelpResult result;
    if (!isProgramHelp(request.file)) {
        result.error = kNoSuchFile;
        result.errorText = "The help file \"" + request.file + "\" could not be found.";
        return result;
    }
    QString path;
    switch (request.command) {
        case ui::HelpRequest::Context:
            path = topicPath(request.id);
            if (path.isEmpty()) {
                result.error = kNoSuchTopic;
                result.errorText = "The help has no topic " + std::to_string(request.id) + ".";
                return result;
            }
            break;
        case ui::HelpRequest::DisplayIndex:
            path = QStringLiteral(":/help/index.html");
            break;
        case ui::HelpRequest::DisplayTopic:
            path = QStringLiteral(":/help/contents.html");
            break;
    }
    HelpWindow* window = instance();
    window->showTopic(path);
    result.window = reinterpret_cast<intptr_t>(window);
    return result;
}

}  // namespace qtui
