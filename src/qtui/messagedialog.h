// The suite's message dialog: every button set, icon, do-not-show-again check
// box, Help button or title-bar help, and the timed box's count-down. It sizes
// itself to its text by the message-box layout, in dialog units of its font.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>
#include <vector>

#include "dialogs/hvmsgbox.h"
#include "dialogs/msgboxlayout.h"
#include "ui/interaction.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qtui {

class MessageDialog : public QDialog {
    Q_OBJECT

public:
    MessageDialog(const ui::MessageRequest& request, QWidget* parent = nullptr);
    ~MessageDialog() override;

    // The answer: the pressed button's result, or the Escape result.
    int answer() const { return answer_; }
    bool checkBoxChecked() const;

    int buttonCount() const { return int(buttons_.size()); }
    QPushButton* button(int index) const { return buttons_.at(size_t(index)); }
    QLabel* textLabel() const { return text_; }
    QLabel* iconLabel() const { return icon_; }
    QCheckBox* checkBox() const { return check_; }
    const hv::MsgBoxLayout& boxLayout() const { return layout_; }
    bool countingDown() const { return countDown_ && countDown_->running(); }

    // Presses button n (0-based) as the user would.
    void press(int index);
    // One tick of the count-down timer.
    void tick();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    void showHelp();
    void stopCountDown();

    ui::MessageRequest request_;
    std::vector<QPushButton*> buttons_;
    QLabel* text_ = nullptr;
    QLabel* icon_ = nullptr;
    QCheckBox* check_ = nullptr;
    hv::MsgBoxLayout layout_;
    std::unique_ptr<TimeoutCountDown> countDown_;
    QTimer timer_;
    int answer_ = ui::IDCANCEL;
    bool beeped_ = false;
};

}  // namespace qtui
