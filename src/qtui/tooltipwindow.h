// The suite's own tool tip: a borderless pop-up showing a text beside a point
// or over a rectangle, kept on the virtual screen, in the system's tool-tip
// colours; it can hide itself once the cursor rests.
#pragma once

#include <QBasicTimer>
#include <QWidget>

#include "dialogs/tooltip.h"

namespace qtui {

class ToolTipWindow : public QWidget {
    Q_OBJECT

public:
    explicit ToolTipWindow(QWidget* parent = nullptr);
    // Sets the margins between the border and the text; false when the window
    // cannot be made.
    bool Create(QWidget* parent, int hMargin, int vMargin);
    void show(int x, int y, const QString& text, bool below, bool toLeft);
    void show(const QRect& r, const QString& text);
    void hide();
    const QFont& getFont() const { return font_; }

    void setAutoHideDelay(int ms) { autoHideDelay_ = ms; }
    const QString& text() const { return text_; }
    // How often the window was moved or resized by a show.
    int placements() const { return placements_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void place(const QRect& r);
    static hv::Rect virtualScreen();

    int autoHideDelay_ = -1;
    QFont font_;
    QBasicTimer timer_;
    hv::ToolTipAutoHide autoHide_;
    int hMargin_ = 0;
    int vMargin_ = 0;
    QString text_;
    int placements_ = 0;
};

}  // namespace qtui
