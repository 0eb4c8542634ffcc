// The program's help: HTML topics shipped inside the program, one per topic
// number, shown in one help window. A help command names a topic by number,
// the index or the contents; the answer is the window, or the reason it
// could not open.
#pragma once

#include <QWidget>

#include "ui/interaction.h"

class QAbstractButton;
class QKeyEvent;
class QTextBrowser;

namespace qtui {

class HelpWindow : public QWidget {
    Q_OBJECT

public:
    // The one help window of the process, made on first use.
    static HelpWindow* instance();
    // Runs one help command; opens nothing for a file that is not the
    // program's help or a topic the help does not have.
    static ui::HelpResult run(const ui::HelpRequest& request);
    // The resource of a topic number ("" when the help has no such topic).
    static QString topicPath(int id);

    QTextBrowser* browser() const { return browser_; }
    QAbstractButton* closeButton() const { return close_; }
    QString currentTopic() const;
    void showTopic(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    HelpWindow();
    QTextBrowser* browser_;
    QAbstractButton* close_;
};

}  // namespace qtui
