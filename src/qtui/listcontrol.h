// The suite's owner-drawn list as a Qt widget: a scroll area whose viewport
// paints the list's header, rows and cells from the list's own geometry, and
// passes keys, mouse, wheel, focus and timers to it. Its scroll bars show the
// list's thumb units; the list asks for repaints instead of moving pixels.
// The focus rectangle and the column sizer bar are drawn over each paint
// from the list's state. Ctrl+C puts the selection on the clipboard as RTF
// ("text/rtf") and as plain text.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <cstdint>
#include <memory>

class HVIList_Base;
class QScrollBar;
class ListMetrics;

namespace qtui {

class ToolTipWindow;

class ListControl : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ListControl(QWidget* parent = nullptr);
    ~ListControl() override;

    // The metrics to build the list over; the list is then shown by setList.
    // The list is built over the control's fonts: it goes before the control.
    ListMetrics& metrics();
    void setList(HVIList_Base* list);
    HVIList_Base* list() const;
    // The colour a list colour stands for (system colours from the palette).
    QColor colour(uint32_t listColour) const;
    // The list's scroll bars, placed where its geometry puts them.
    QScrollBar* vertBar() const;
    QScrollBar* horzBar() const;
    // The tool-tip window (made by the first paint).
    ToolTipWindow* toolTip() const;
    QSize sizeHint() const override;

    class Impl;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qtui
