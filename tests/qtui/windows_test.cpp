/*
 * Exercises the helpers that decide how windows relate to each other: who is whose ancestor, which
 * window should own the next box, which windows a modal wait disables, which controls a frame
 * governs, and whether a position or handle is still usable. The fixture supplies a main window,
 * and popup() hangs named dialogs below it or below one another. Expected answers therefore follow
 * from the parent chain, from visibility and enabled state, or from plain geometry.
 */
#include "qtui/windows.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>

#include "dialogs/modal.h"
#include "qtui/tooltipwindow.h"
#include "support/qt_app.h"

namespace {

using qtui_test::MainWindowTest;

class WindowsTest : public MainWindowTest<> {
protected:
    WindowsTest() : MainWindowTest(QSize(500, 400)) {}
    // Uses show() and not exec(), so the dialog is not modal and the call returns at once. The
    // owner deletes the dialog with itself unless a test deletes it first.
    QDialog* popup(QWidget* owner, const char* name) {
        auto* d = new QDialog(owner);
        d->setObjectName(QString::fromLatin1(name));
        d->resize(200, 100);
        d->show();
        return d;
    }
};

TEST_F(WindowsTest, AncestorsClimbParentsOnly) {
    QDialog* dialog = popup(main_.get(), "dialog");
    auto* button = new QPushButton(dialog);
    EXPECT_TRUE(qtui::isAncestor(button, dialog));
    // The climb crosses window borders: from the button to its dialog, and on to the main window
    // that owns the dialog.
    EXPECT_TRUE(qtui::isAncestor(button, main_.get()));
    EXPECT_FALSE(qtui::isAncestor(dialog, button));
    EXPECT_FALSE(qtui::isAncestor(dialog, dialog));  // itself: no
    EXPECT_FALSE(qtui::isAncestor(nullptr, dialog));
    EXPECT_FALSE(qtui::isAncestor(dialog, nullptr));
}

TEST_F(WindowsTest, ModalParentIsTheOpenPopupButNeverAToolTip) {
    QDialog* dialog = popup(main_.get(), "dialog");
    // The dialog's own visible, enabled pop-up owns the next box.
    QDialog* inner = popup(dialog, "inner");
    EXPECT_EQ(qtui::findModalParent(main_.get()), inner);
    EXPECT_EQ(qtui::findModalParent(dialog), inner);
    // A disabled pop-up cannot own a box, so the choice falls back one level to the dialog. Hiding
    // it further down has the same effect.
    inner->setEnabled(false);
    EXPECT_EQ(qtui::findModalParent(main_.get()), dialog);
    inner->setEnabled(true);
    inner->hide();
    EXPECT_EQ(qtui::findModalParent(dialog), dialog);
    delete inner;

    // A tool tip as the only pop-up: the dialog itself.
    auto* tip = new qtui::ToolTipWindow(dialog);
    tip->Create(dialog, 2, 1);
    tip->show(10, 10, QStringLiteral("tip"), false, false);
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(qtui::findModalParent(dialog), dialog);
    delete dialog;
}

TEST_F(WindowsTest, TrueModalDisablesTheOtherWindowsAndRestoresThem) {
    QDialog* owned = popup(main_.get(), "owned");
    auto loose = std::make_unique<QWidget>();
    loose->show();
    auto wait = std::make_unique<QWidget>();
    wait->show();
    owned->setEnabled(false);  // already disabled: stays so
    Modalizer& modalizer = getModalizer();
    // The window passed in is the one left usable. With true, even a window without an owner, such
    // as loose, is disabled.
    const uint32_t cookie = modalizer.beginTrueModal(wait.get(), true);
    EXPECT_FALSE(main_->isEnabled());
    EXPECT_FALSE(loose->isEnabled());
    EXPECT_TRUE(wait->isEnabled());
    const uint32_t narrow = modalizer.beginTrueModal(nullptr, false);
    // Without all windows, top-level windows that have no owner and are not the main window stay usable.
    EXPECT_TRUE(wait->isEnabled());
    EXPECT_FALSE(loose->isEnabled());  // still disabled under the first cookie
    // The inner cookie is ended before the outer one. Once both are gone, windows return to the
    // state they had before the first, which is why owned stays disabled.
    modalizer.endTrueModal(narrow);
    modalizer.endTrueModal(cookie);
    EXPECT_TRUE(main_->isEnabled());
    EXPECT_TRUE(loose->isEnabled());
    EXPECT_TRUE(wait->isEnabled());
    EXPECT_FALSE(owned->isEnabled());
    delete owned;
}

TEST_F(WindowsTest, EnableFrameSwitchesTheControlsInsideIt) {
    auto* frame = new QGroupBox(QStringLiteral("Backup"), main_.get());
    frame->setGeometry(10, 10, 200, 100);
    // The controls are children of the main window and not of the frame, so Qt would not pass the
    // frame's state on to them. enableFrame has to go by their position.
    auto* inside = new QCheckBox(QStringLiteral("Skip the backup"), main_.get());
    inside->setGeometry(20, 30, 150, 20);
    auto* outside = new QPushButton(QStringLiteral("Convert"), main_.get());
    outside->setGeometry(300, 30, 80, 24);
    auto* straddling = new QPushButton(QStringLiteral("Half"), main_.get());
    // Covers x 180 to 259 while the frame ends at 209. A control only partly inside is left alone.
    straddling->setGeometry(180, 30, 80, 24);
    qtui::enableFrame(frame, false, true);
    EXPECT_FALSE(frame->isEnabled());
    EXPECT_FALSE(inside->isEnabled());
    // isVisibleTo tells whether the control would show if the main window did, so the answer does
    // not depend on that window being on screen.
    EXPECT_FALSE(inside->isVisibleTo(main_.get()));
    EXPECT_TRUE(outside->isEnabled());
    EXPECT_TRUE(straddling->isEnabled());
    qtui::enableFrame(frame, true, false);
    EXPECT_TRUE(inside->isEnabled());
    EXPECT_FALSE(inside->isVisibleTo(main_.get()));  // not shown unless asked
    qtui::enableFrame(frame, true, true);
    EXPECT_TRUE(inside->isVisibleTo(main_.get()));
}

TEST_F(WindowsTest, WindowPositionOnTheScreens) {
    // Same corner as the next rectangle, which is accepted, so the width of 49 is what makes this
    // one bad. The third fails because it lies off the screens.
    EXPECT_TRUE(qtui::isBadWindowPos(QRect(10, 40, 49, 200)));
    EXPECT_FALSE(qtui::isBadWindowPos(QRect(10, 40, 300, 200)));
    EXPECT_TRUE(qtui::isBadWindowPos(QRect(-5000, -5000, 300, 200)));
}

TEST_F(WindowsTest, HandlesOfGoneWidgetsNameNothing) {
    auto* w = new QWidget(main_.get());
    const void* handle = w;
    EXPECT_EQ(qtui::widgetFromHandle(handle), w);
    delete w;
    // After the delete the handle is a dangling address, so the lookup must answer null without
    // following it.
    EXPECT_EQ(qtui::widgetFromHandle(handle), nullptr);
    EXPECT_EQ(qtui::widgetFromHandle(nullptr), nullptr);
}

}  // namespace
