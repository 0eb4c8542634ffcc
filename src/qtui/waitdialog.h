// The modeless "Please Wait" dialog of every busy wait: the message, the
// turning spinner, Cancel (or "Terminate") and Help. While it is up the other
// windows are disabled and the main window cannot be closed; the waiting loop
// asks it whether the user pressed Cancel.
#pragma once

#include <QDialog>
#include <memory>

#include "dialogs/twirler.h"
#include "ui/interaction.h"
#include "ui/twirlerview.h"

class QLabel;
class QPushButton;

namespace qtui {

// Draws the spinner's eight frames: a ring of eight dots, one step turned per
// frame, in the dialog's colours.
class SpinnerWidget : public QWidget, public TwirlerView {
    Q_OBJECT

public:
    explicit SpinnerWidget(QWidget* parent);
    bool exists() const override { return true; }
    void drawFrame(int frame, int x, int y) override;
    void invalidate(int x, int y, int width, int height) override;
    int shownFrame() const { return frame_; }
    static void paintFrame(QPainter& painter, int frame, const QRect& area, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int frame_ = -1;
};

class WaitDialog : public QDialog {
    Q_OBJECT

public:
    explicit WaitDialog(const ui::WaitRequest& request);
    ~WaitDialog() override;

    void setMessage(const std::string& text);
    void setCancelEnabled(bool enabled);
    void setCancelCaption(const std::string& caption);
    bool cancelled() const { return cancelled_; }
    void turnSpinner();

    QLabel* messageLabel() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* helpButton() const { return help_; }
    SpinnerWidget* spinner() const { return spinner_; }
    int spinnerFrame() const { return twirler_ ? twirler_->frame() : Twirler::kNotShown; }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showHelp();

    ui::WaitRequest request_;
    QLabel* message_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* help_ = nullptr;
    SpinnerWidget* spinner_ = nullptr;
    std::unique_ptr<Twirler> twirler_;
    uint32_t modalCookie_ = 0;
    bool cancelled_ = false;
    bool mainWasClosable_ = false;
    bool closeBlocked_ = false;
};

// The ui::WaitView over a WaitDialog.
class QtWaitView : public ui::WaitView {
public:
    explicit QtWaitView(const ui::WaitRequest& request);
    ~QtWaitView() override;
    void setMessage(const std::string& text) override;
    void setCancelEnabled(bool enabled) override;
    void setCancelCaption(const std::string& caption) override;
    bool cancelPressed() override;
    void turnSpinner() override;
    WaitDialog* dialog() const { return dialog_; }

private:
    WaitDialog* dialog_;
};

}  // namespace qtui
