// The two dialogs of the fatal-error handler: the simplified dialog that
// apologises and asks to share the report, with a link to the details, and the
// details dialog. Both are modal, owned by the main window's modal parent, and
// come to the front when they open.
#pragma once

#include <QDialog>

#include "dialogs/errdlg.h"
#include "ui/interaction.h"

class QLabel;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;

namespace qtui {

class HvLabel;

// The dialogs' own help topics.
constexpr int kErrorMaskHelpId = 0x20000 + 311;
constexpr int kErrorDetailsHelpId = 0x20000 + 482;

class ErrorDetailsDialog : public QDialog {
    Q_OBJECT

public:
    ErrorDetailsDialog(const ui::ErrorDialogRequest& request, QWidget* parent = nullptr);
    int answer() const { return answer_; }

    QLineEdit* numberField() const { return number_; }
    QLineEdit* versionField() const { return version_; }
    QLineEdit* releaseField() const { return release_; }
    QLineEdit* fileField() const { return file_; }
    QPlainTextEdit* messageField() const { return message_; }
    QPlainTextEdit* tracebackField() const { return traceback_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* ignoreButton() const { return ignore_; }
    QPushButton* dumpButton() const { return dump_; }

    void end(int answer);

protected:
    void reject() override { end(ui::IDOK); }
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int answer_ = ui::IDOK;
    QLineEdit* number_ = nullptr;
    QLineEdit* version_ = nullptr;
    QLineEdit* release_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QPlainTextEdit* traceback_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* dump_ = nullptr;
};

class ErrorMaskDialog : public QDialog {
    Q_OBJECT

public:
    ErrorMaskDialog(const ui::ErrorDialogRequest& request, QWidget* parent = nullptr);
    int answer() const { return answer_; }

    QLabel* headline() const { return headline_; }
    QLabel* shareLine() const { return shareLine_; }
    QLabel* report() const { return report_; }
    HvLabel* detailsLink() const { return link_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* shareButton() const { return share_; }
    // The details dialog while it is open.
    ErrorDetailsDialog* details() const { return details_; }

    // Opens the details, as the link does; returns their answer.
    int openDetails();
    void end(int answer);

protected:
    void reject() override { end(ui::IDOK); }
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ui::ErrorDialogRequest request_;
    int answer_ = ui::IDOK;
    int bandHeight_ = 0;
    QLabel* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* advice_ = nullptr;
    HvLabel* link_ = nullptr;
    QLabel* shareLine_ = nullptr;
    QLabel* report_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* share_ = nullptr;
    ErrorDetailsDialog* details_ = nullptr;
};

}  // namespace qtui
