/*
 * Puts the list core into a Qt scroll area. ListControl passes its events to Impl, which turns
 * them into list calls; the list answers through the host interface, asking for repaints, timers,
 * tool tips and cursors. Geometry, scroll positions and row contents stay with the list, and the
 * scroll bars merely mirror them. A paint brings the list's geometry up to date, draws border and
 * header, then has the list paint row by row through the cell methods, which draw with painter_.
 * The list is not owned and may be absent, so event handlers test the pointer first.
 */
#include "qtui/listparts.h"  // first: the list core before Qt

#include "qtui/listcontrol.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QTimer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QWheelEvent>

#include "qtui/text.h"
#include "qtui/tooltipwindow.h"
#include "runtime/hvstring.h"
#include "runtime/syshelp.h"
#include "tasks/listdraw.h"
#include "tasks/listrichtext.h"

namespace qtui {

namespace {

QRect toQ(const ListRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
// The right and bottom of a ListRect lie one past the last pixel, while QRect's right() and
// bottom() are the last pixel. QRect(0, 0, 10, 5) has right() 9 and bottom() 4 and becomes {0, 0,
// 10, 5}.
ListRect fromQ(const QRect& r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }
hv::Rect toHv(const ListRect& r) { return {r.left, r.top, r.right, r.bottom}; }
QRect toQ(const hv::Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

// While sizerBarX() has this value, drawSizerBar() draws nothing.
constexpr int kNoSizerBar = 32767;

}  // namespace

// ---------------------------------------------------------------------------
// Images

bool ListImages::imageSize(int index, int* width, int* height) const {
    // A bad index gives false and leaves width and height untouched, so the caller must check the
    // result before using them.
    if (index < 0 || index >= imageCount()) return false;
    *width = images_[size_t(index)].width();
    *height = images_[size_t(index)].height();
    return true;
}

// Encodes into memory through a buffer over the byte array. The index must lie within the list, as
// it is used without a check.
std::string ListImages::png(int index) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    images_[size_t(index)].save(&buffer, "PNG");
    return bytes.toStdString();
}

// Draws the glyph kinds 0 to 3 in that order, one image per kind. The strokes and pen widths are
// the same as in cellGraphic(), so a change to one belongs in the other; editCopy() hands these
// images to the copy code.
std::unique_ptr<ListImages> ListImages::glyphs() {
    auto list = std::make_unique<ListImages>(16, 16);
    for (int kind = 0; kind < 4; ++kind) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, kind == listcopy::kCircle ? 2 : 1));
        const hv::Rect cell{0, 0, 16, 16};
        if (kind == listcopy::kCircle) p.drawEllipse(toQ(listdraw::glyphSquare(cell)));
        for (const listdraw::Stroke& s : listdraw::glyphStrokes(kind, cell))
            p.drawLine(s.from.x, s.from.y, s.to.x, s.to.y);
        // The painter is ended before the image is handed over, because an image should not be
        // shared while a painter is active on it.
        p.end();
        list->add(image);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Fonts

ListFonts::ListFonts(const QFont& base) {
    // The index is the attribute mask itself. The bits set and also clear the properties, so a
    // base font that is already bold becomes regular for masks without the bold bit.
    for (int a = 0; a < 16; ++a) {
        QFont f = base;
        f.setBold(a & listtext::kBold);
        f.setItalic(a & listtext::kItalic);
        f.setUnderline(a & listtext::kUnderline);
        fonts_[size_t(a)] = f;
        // At least 1, even for a font that reports an average width of 0.
        average_[size_t(a)] = std::max(1, QFontMetrics(f).averageCharWidth());
    }
    // Height and ascent come from the font with mask 0 alone, so text has one line height whatever
    // its attributes.
    const QFontMetrics m(fonts_[0]);
    height_ = m.height();
    ascent_ = m.ascent();
    maxWidth_ = m.maxWidth();
}

// Converts the bytes the same way as PainterText::drawText(), so that measured and drawn widths
// agree.
int ListFonts::textWidth(std::string_view text, int attributes) {
    return QFontMetrics(font(attributes)).horizontalAdvance(toQt(std::string(text)));
}

// ---------------------------------------------------------------------------
// Rich text onto a painter

namespace {

// Lets the rich text code measure and draw with a QPainter. It holds references, so it must not
// outlive the painter; the cell methods create one for a single call.
class PainterText : public listtext::TextPainter {
public:
    PainterText(QPainter& p, ListFonts& fonts) : p_(p), fonts_(fonts) {}
    int textWidth(int attrs, std::string_view text) override { return fonts_.textWidth(text, attrs); }
    int averageCharWidth(int attrs) override { return fonts_.averageCharWidth(attrs); }
    int textHeight() override { return fonts_.textHeight(); }
    void drawText(int x, int y, int attrs, hv::COLORREF colour, std::string_view text) override {
        p_.setFont(fonts_.font(attrs));
        p_.setPen(toQColor(colour));
        // y is the top of the line, but QPainter wants the baseline: a top of 10 with an ascent of
        // 12 draws at 22.
        p_.drawText(x, y + fonts_.ascent(), toQt(std::string(text)));
    }

private:
    QPainter& p_;
    ListFonts& fonts_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The control's side of the list: the window the list paints in.

class ListControl::Impl : public ListHost, public ListCellSink {
public:
    explicit Impl(ListControl& w);
    ~Impl() override;

    QColor colour(ListColour c) const;

    ListRect clientRect() override;
    void invalidate(const ListRect& rect, bool erase) override;
    bool hasFocus() override { return w_.hasFocus(); }
    bool isEnabled() override { return w_.isEnabled(); }
    void setFocus() override { w_.setFocus(Qt::MouseFocusReason); }
    void startTimer(int id, int ms) override;
    // Nothing to do: the shared polling timer stops itself once the list has no timer running.
    void killTimer(int) override {}
    void scrollBarsChanged() override;
    void showToolTip(const std::string& text, int x, int y) override;
    void hideToolTip() override;
    bool pointerOverControl() override { return pointerInside_; }
    bool pointerOverToolTip() override;
    void setPointerShape(int shape) override;
    void waitCursor(bool on) override;
    void editCopy() override;
    // Forgets a list that is going away, so that later events and paints find no list instead of a
    // stale pointer.
    void listGone() override { list_ = nullptr; }

    void cellText(int alignment, int column, const std::string& text) override;
    void cellGraphic(int column, int kind) override;
    void cellImage(int column, const ListImageList* images, int index, bool noCentre) override;
    void cellBackground(int column) override;

    void paint(QPaintEvent* event);
    void drawHeader(QPainter& p);
    void drawTitle(QPainter& p, int column, int headerRow, bool lastRow);
    void drawSortIndicator(QPainter& p, const QRect& r, int state);
    void drawFocusRect(QPainter& p);
    void drawSizerBar(QPainter& p);
    QRect beginCell(int column);
    void drawRich(const std::string& text, int x, int y, int maxWidth, QColor textColour, QColor marked);
    void syncScrollBar(Qt::Orientation o);
    void scrollAction(Qt::Orientation o, int action);
    void buttonEvent(QMouseEvent* event, bool dbl);
    void key(QKeyEvent* event);
    void mouseMove(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void pointerLeft();
    QScrollBar* bar(Qt::Orientation o) const { return o == Qt::Vertical ? vbar_ : hbar_; }
    // The scroll bars where the list's geometry has them.
    void placeBars();
    void drawBorder(QPainter& p);
    void drawPageButtons(QPainter& p);
    void layOut();

    ListControl& w_;
    // Also given out by ListControl::metrics(), so whoever measures through it uses the fonts that
    // are painted with.
    ListFonts fonts_;
    // Not owned. Set by setList() and cleared by listGone().
    HVIList_Base* list_ = nullptr;
    // Created by the first paint that has a list; until then requests for a tool tip do nothing.
    std::unique_ptr<ToolTipWindow> tip_;
    std::unique_ptr<ListImages> glyphs_;
    QTimer poll_;
    // Set by a mouse move and cleared when the pointer leaves the viewport.
    bool pointerInside_ = false;
    // Counts the override cursors set here and not yet restored.
    int waitDepth_ = 0;
    QPainter* painter_ = nullptr;  // while a paint runs
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    int pressedPage_ = -1;  // the page button held down
};

ListControl::Impl::Impl(ListControl& w) : w_(w), fonts_(dialogFont()) {
    // The scroll area's built-in bar is used for the query because vbar_ does not exist yet: it is
    // created after this constructor returns.
    fonts_.scrollExtent = w.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w.verticalScrollBar());
    glyphs_ = ListImages::glyphs();
    poll_.setInterval(20);
    // The list keeps its own timers and checks at each tick whether one is due. Polling ends when
    // neither timer 1 nor timer 2 is running, and startTimer() begins it again.
    QObject::connect(&poll_, &QTimer::timeout, &w, [this] {
        if (!list_) return;
        list_->pollTimers();
        if (!list_->timerRunning(1) && !list_->timerRunning(2)) poll_.stop();
    });
}

// Override cursors are stacked for the whole application, so those still set here are taken back;
// otherwise the wait cursor would outlive the control.
ListControl::Impl::~Impl() {
    while (waitDepth_-- > 0) QApplication::restoreOverrideCursor();
}

ListControl::ListControl(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The viewport is the whole control: the list lays out its border, its
    // scroll bars and its page buttons itself, and the bars are put there.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is down, and hovering and the column
    // divider pointer depend on plain moves.
    viewport()->setMouseTracking(true);
    // Promises Qt that a paint covers its whole area. paint() keeps the promise by filling the
    // event's rectangle before it does anything else.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    impl_ = std::make_unique<Impl>(*this);
    impl_->vbar_ = new QScrollBar(Qt::Vertical, this);
    impl_->hbar_ = new QScrollBar(Qt::Horizontal, this);
    impl_->vbar_->hide();
    impl_->hbar_->hide();
    for (Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar* bar = impl_->bar(o);
        // A click on a bar must not take the keyboard focus away from the list.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->installEventFilter(this);  // its wheel scrolls the list
        connect(bar, &QScrollBar::actionTriggered, this,
                [this, o](int action) { impl_->scrollAction(o, action); });
        // Dragging the thumb does not scroll; the release sends the final position. The sync
        // afterwards moves the thumb to where the list really ended up.
        connect(bar, &QScrollBar::sliderReleased, this, [this, o, bar] {
            if (HVIList_Base* list = impl_->list_) {
                if (o == Qt::Vertical)
                    list->OnVScroll(kSbThumbPosition, bar->sliderPosition());
                else
                    list->OnHScroll(kSbThumbPosition, bar->sliderPosition());
            }
            impl_->syncScrollBar(o);
        });
    }
}

// The list is told while the host is still attached, then loses it, so it cannot call into an Impl
// that is about to be destroyed.
ListControl::~ListControl() {
    if (HVIList_Base* list = impl_->list_) {
        list->windowClosing();
        list->setHost(nullptr);
    }
}

ListMetrics& ListControl::metrics() { return impl_->fonts_; }
HVIList_Base* ListControl::list() const { return impl_->list_; }
ToolTipWindow* ListControl::toolTip() const { return impl_->tip_.get(); }
QColor ListControl::colour(uint32_t c) const { return impl_->colour(c); }

// Moves the control to another list, or to none when null. The old list loses its host first,
// unless it is the same list, and the new one is marked dirty because its geometry was not worked
// out for this control.
void ListControl::setList(HVIList_Base* list) {
    if (impl_->list_ && impl_->list_ != list) impl_->list_->setHost(nullptr);
    impl_->list_ = list;
    if (list) {
        list->setHost(impl_.get());
        list->markGeometryDirty();
    }
    impl_->layOut();
    viewport()->update();
}

QScrollBar* ListControl::vertBar() const { return impl_->vbar_; }
QScrollBar* ListControl::horzBar() const { return impl_->hbar_; }

QSize ListControl::sizeHint() const { return QSize(400, 200); }

void ListControl::paintEvent(QPaintEvent* event) { impl_->paint(event); }

void ListControl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Marked before layOut(), which recalculates through recalcIfDirty() and would otherwise place
    // the bars by the old size.
    if (impl_->list_) impl_->list_->markGeometryDirty();
    impl_->layOut();
    viewport()->update();
}

void ListControl::keyPressEvent(QKeyEvent* event) { impl_->key(event); }
void ListControl::mousePressEvent(QMouseEvent* event) { impl_->buttonEvent(event, false); }
void ListControl::mouseDoubleClickEvent(QMouseEvent* event) { impl_->buttonEvent(event, true); }
void ListControl::mouseMoveEvent(QMouseEvent* event) { impl_->mouseMove(event); }
void ListControl::mouseReleaseEvent(QMouseEvent* event) { impl_->mouseRelease(event); }

void ListControl::wheelEvent(QWheelEvent* event) {
    if (!impl_->list_) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // The raw vertical delta is passed on, 120 for one notch of an ordinary wheel; turning it into
    // rows is left to the list.
    impl_->list_->onMouseWheel(event->angleDelta().y(), mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    impl_->syncScrollBar(Qt::Vertical);
    // Accepted even when the list did not move, so that a scrolling parent does not take over at
    // the end of the list.
    event->accept();
}

// Sends a wheel turn over a bar to the list. Returning true keeps the bar from handling it as
// well, which would move the thumb on its own.
bool ListControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && (watched == impl_->vbar_ || watched == impl_->hbar_)) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ListControl::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (impl_->list_) impl_->list_->onSetFocus();
    // Row colours and the dotted rectangle depend on the focus, so the whole viewport is
    // repainted.
    viewport()->update();
}

void ListControl::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (impl_->list_) impl_->list_->onKillFocus();
    viewport()->update();
}

void ListControl::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) viewport()->update();
}

bool ListControl::viewportEvent(QEvent* event) {
    // The viewport fills the control, so the leave event arrives there and is caught here.
    if (event->type() == QEvent::Leave) impl_->pointerLeft();
    return QAbstractScrollArea::viewportEvent(event);
}

void ListControl::Impl::pointerLeft() {
    // Cleared before the hover check, because the list can ask pointerOverControl() during that
    // call.
    pointerInside_ = false;
    if (list_) list_->checkHoverState();
}

QColor ListControl::Impl::Impl::colour(ListColour c) const {
    // Without the kSysColour bit the value is a plain colour. With it, the low byte chooses a
    // palette entry: 16 gives Dark, 20 gives Light, and a number not listed gives the button
    // colour.
    if (!(c & kSysColour)) return toQColor(c);
    const QPalette& pal = w_.palette();
    switch (c & 0xFF) {
        case 13:
            // The active group is named explicitly, so this colour stays the same when the window
            // is inactive.
            return pal.color(QPalette::Active, QPalette::Highlight);
        case 14:
            return pal.color(QPalette::Active, QPalette::HighlightedText);
        case 16:
            return pal.color(QPalette::Dark);
        case 17:
            return pal.color(QPalette::Disabled, QPalette::WindowText);
        case 18:
            return pal.color(QPalette::ButtonText);
        case 20:
            return pal.color(QPalette::Light);
        case 21:
            return pal.color(QPalette::Shadow);
        case 22:
            return pal.color(QPalette::Midlight);
        default:
            return pal.color(QPalette::Button);
    }
}

// ---- ListHost

ListRect ListControl::Impl::clientRect() { return {0, 0, w_.width(), w_.height()}; }

// Only queues the area, and Qt merges several requests into one paint. The erase flag is not
// needed because paint() fills the background itself.
void ListControl::Impl::invalidate(const ListRect& rect, bool) { w_.viewport()->update(toQ(rect)); }

// The number and the interval are ignored: the list knows when its timers are due, and this just
// makes sure polling is on. A timer is therefore noticed at the next 20 ms tick after it falls
// due.
void ListControl::Impl::startTimer(int, int) {
    if (!poll_.isActive()) poll_.start();
}

void ListControl::Impl::scrollBarsChanged() {
    if (!list_) return;
    placeBars();
    syncScrollBar(Qt::Vertical);
    syncScrollBar(Qt::Horizontal);
}

void ListControl::Impl::layOut() {
    // With no list placeBars() hides both bars. With an empty control the recalculation is
    // skipped, as there is no area to lay out.
    if (!list_ || w_.width() <= 0 || w_.height() <= 0) return placeBars();
    list_->paintStarting();
    list_->recalcIfDirty();
    placeBars();
}

void ListControl::Impl::placeBars() {
    // A bar the list has can still be switched off by hideVertScrollBar(), so both conditions
    // count.
    const bool vertical = list_ && list_->vertScrollBar().exists && !list_->hideVertScrollBar();
    if (vertical) vbar_->setGeometry(toQ(list_->vertScrollBar().rect));
    vbar_->setVisible(vertical);
    const bool horizontal = list_ && list_->horzScrollActive();
    if (horizontal) {
        ListRect r;
        list_->HScrollBarRect(&r);
        hbar_->setGeometry(toQ(r));
    }
    hbar_->setVisible(horizontal);
}

// Copies range and position from the list to the bar, so the list stays the one source of the
// scroll position.
void ListControl::Impl::syncScrollBar(Qt::Orientation o) {
    if (!list_) return;
    QScrollBar* bar = this->bar(o);
    const ListScrollBar& state = o == Qt::Vertical ? list_->vertScrollBar() : list_->horzScrollBar();
    // Keeps the bar quiet while it is being set, so that these changes do not come back as scroll
    // requests.
    const QSignalBlocker block(bar);
    bar->setRange(state.min, std::max(state.min, state.max));
    // A page is the number of visible rows, or half the width for sideways scrolling: 200 for a
    // control 400 pixels wide. It is at least 1, even before rows fit.
    bar->setPageStep(o == Qt::Vertical ? std::max(1, list_->visibleRows()) : std::max(1, w_.width() / 2));
    bar->setSingleStep(1);
    bar->setSliderPosition(state.pos);
    bar->setValue(state.pos);
}

// Turns a bar action into the list's scroll code. Qt emits actionTriggered before the bar takes on
// its new value, so the sync at the end can still replace the bar's step with the list's position.
void ListControl::Impl::scrollAction(Qt::Orientation o, int action) {
    if (!list_) return;
    int code = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = kSbLineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = kSbLineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kSbPageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kSbPageUp;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = kSbTop;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = kSbBottom;
            break;
        default:
            return;  // dragging the thumb: the release decides
    }
    if (o == Qt::Vertical)
        list_->OnVScroll(code, 0);
    else
        list_->OnHScroll(code, 0);
    // The list's thumb, not the bar's own step, is where the bar ends up.
    syncScrollBar(o);
}

void ListControl::Impl::showToolTip(const std::string& text, int x, int y) {
    if (!tip_) return;
    // The list gives viewport coordinates, while the tool tip is placed on the screen.
    const QPoint global = w_.viewport()->mapToGlobal(QPoint(x, y));
    tip_->show(global.x(), global.y(), toQt(text), true, false);
}

void ListControl::Impl::hideToolTip() {
    if (tip_) tip_->hide();
}

bool ListControl::Impl::pointerOverToolTip() {
    return tip_ && tip_->isVisible() && tip_->geometry().contains(QCursor::pos());
}

void ListControl::Impl::setPointerShape(int shape) {
    const Qt::CursorShape wanted = shape == 0 ? Qt::ArrowCursor : Qt::SplitHCursor;
    // Compared first, since the shape can be requested again and again while the mouse moves.
    if (w_.viewport()->cursor().shape() != wanted) w_.viewport()->setCursor(wanted);
}

void ListControl::Impl::waitCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++waitDepth_;
    } else if (waitDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --waitDepth_;
    }
}

// Puts the copy on the clipboard as RTF and as plain text in one object, so the receiving program
// picks the form it can use. The colours are resolved through the palette, as on the screen.
void ListControl::Impl::editCopy() {
    if (!list_) return;
    waitCursor(true);
    const std::optional<listcopy::Copy> copy = listcopy::copyList(
        *list_, [this](uint32_t c) { return fromQColor(colour(c)); }, glyphs_.get(), hvGetTwipsPerPixelX());
    waitCursor(false);
    // The wait cursor is already off at this point. Without a copy the clipboard keeps its old
    // contents.
    if (!copy) return;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/rtf"), QByteArray::fromStdString(copy->rtf));
    mime->setText(toQt(copy->text));
    // The clipboard takes ownership of the mime object.
    QGuiApplication::clipboard()->setMimeData(mime);
}

// ---- painting

void ListControl::Impl::paint(QPaintEvent* event) {
    QPainter p(w_.viewport());
    // The cell methods draw through this pointer when the list calls back. It must be null again
    // on each way out, because the painter is a local variable.
    painter_ = &p;
    p.fillRect(event->rect(), colour(kColourBtnFace));
    if (!list_) {
        painter_ = nullptr;
        return;
    }
    if (!tip_) {
        tip_ = std::make_unique<ToolTipWindow>();
        tip_->Create(&w_, 3, 1);
    }
    list_->paintStarting();
    list_->recalcIfDirty();
    drawBorder(p);
    drawPageButtons(p);
    // The list works in unscrolled coordinates. Scrolled by 30 pixels, an update at x 100 on the
    // screen is tested as 130, and the translation brings drawing at 130 back to 100.
    const int hoff = list_->horzScrollActive() ? list_->horzOffset() : 0;
    const ListRect update = fromQ(event->rect()).offset(hoff, 0);
    p.translate(-hoff, 0);
    p.setFont(fonts_.font(0));

    drawHeader(p);

    ListRect data;
    list_->listDataRect(&data);
    list_->clip(&data);
    p.setClipRect(toQ(data));
    const int divider = list_->horizDividerHeight();
    // Runs one row past the visible ones. For that extra row just the divider line is drawn.
    for (int row = 1; row <= list_->visibleRows() + 1; ++row) {
        ListRect r;
        list_->rowRectx(row, &r);
        // Takes the divider off the row, so that r.bottom is the y of the divider line itself.
        r.bottom -= divider;
        // The second test catches an update that touches nothing but the divider line, which the
        // shortened rectangle misses.
        if (!r.intersects(update) &&
            !(divider > 0 && ListRect{r.left, r.bottom, r.right, r.bottom + 1}.intersects(update)))
            continue;
        if (divider > 0) {
            p.setPen(toQColor(kGridColour));
            p.drawLine(std::max(r.left, update.left), r.bottom, std::min(r.right, update.right) - 1,
                       r.bottom);
        }
        if (row > list_->visibleRows()) continue;
        // Rows beyond the loaded ones get the null handle, which is never selected, so they are
        // still painted as empty rows.
        const int32_t h = row <= list_->rowsLoaded() ? list_->bufferEntry(row) : list_->nullHandle();
        const bool selected = !list_->isNullHandle(h) && list_->isSelected(h);
        // Column dividers, in the grid colour, or hidden in the row's colour without a grid.
        ListRect rr;
        list_->rowRect(row, &rr);
        const bool enabled = list_->enabledLook() && isEnabled();
        const bool grid = list_->vertDividerWidth() >= 1;
        p.setPen(grid ? toQColor(kGridColour)
                      : colour(list_->rowBackColour(row, 0, selected, enabled, hasFocus())));
        int first, last;
        list_->getVisibleColumns(&first, &last);
        // With a grid the first column has no line on its left, so counting starts at 1. Without
        // one, column 0 is included so that its edge is painted in the row's colour too.
        for (int c = grid ? 1 : 0; c < list_->columnCount(); ++c) {
            ListRect cell;
            list_->fullRect(c, row, &cell);
            const int x = c == 0 ? cell.left : list_->leftDividerX(c);
            p.drawLine(x, rr.top, x, rr.bottom - 1);
        }
        list_->paintRow(h, row, selected, this);
        // The cell methods set their own clip and leave clipping switched off, so the data area is
        // put back for the next row.
        p.setClipRect(toQ(data));
    }
    // The focus rectangle and the sizer bar are drawn in control coordinates, so the scroll
    // translation must be gone first.
    p.resetTransform();
    p.setClipping(false);
    drawFocusRect(p);
    drawSizerBar(p);
    painter_ = nullptr;
}

void ListControl::Impl::drawBorder(QPainter& p) {
    ListRect in;
    list_->getInsideBorderRect(&in);
    auto line = [&](ListColour c, int x1, int y1, int x2, int y2) {
        p.setPen(colour(c));
        p.drawLine(x1, y1, x2, y2);
    };
    switch (list_->borderStyle()) {
        case 1:
            // A single line in the grid colour in the one-pixel band.
            p.setPen(toQColor(kGridColour));
            p.setBrush(Qt::NoBrush);
            // With a one-pixel pen drawRect() covers one pixel more than the width. An inside from
            // 1 up to but not including 99 gives lines at x 0 and 99, just outside it on both
            // sides.
            p.drawRect(QRect(in.left - 1, in.top - 1, in.width() + 1, in.height() + 1));
            break;
        case 2:
            // Sunken: dark above and to the left, light below and to the right;
            // the rest of the band stays in the button face.
            line(kColourBtnShadow, in.left - 2, in.top - 2, in.right + 1, in.top - 2);
            line(kColour3dDkShadow, in.left - 1, in.top - 1, in.right, in.top - 1);
            line(kColourBtnShadow, in.left - 2, in.top - 2, in.left - 2, in.bottom + 1);
            line(kColour3dDkShadow, in.left - 1, in.top - 1, in.left - 1, in.bottom);
            line(kColourBtnFace, in.right, in.top - 1, in.right, in.bottom);
            line(kColourBtnHighlight, in.right + 1, in.top - 2, in.right + 1, in.bottom + 1);
            line(kColourBtnFace, in.left - 1, in.bottom, in.right, in.bottom);
            line(kColourBtnHighlight, in.left - 2, in.bottom + 1, in.right + 1, in.bottom + 1);
            break;
        default:
            break;  // the band outside the rows is in the button face already
    }
}

// Button 0 points up and button 1 points down. The pressed one is drawn sunken, with its arrow
// moved by one pixel.
void ListControl::Impl::drawPageButtons(QPainter& p) {
    if (!list_->hasPageButtons()) return;
    for (int which = 0; which < 2; ++which) {
        ListRect r;
        list_->VScrollBarButtonRect(&r, which);
        QStyleOptionButton button;
        button.initFrom(&w_);
        button.rect = toQ(r);
        button.state |= which == pressedPage_ ? QStyle::State_Sunken : QStyle::State_Raised;
        w_.style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &p, &w_);
        // Copying into a plain style option keeps the state and palette and drops the button's own
        // fields, which the arrow does not use.
        QStyleOption arrow = button;
        arrow.rect = toQ(r).adjusted(3, 3, -3, -3);
        if (which == pressedPage_) arrow.rect.translate(1, 1);
        w_.style()->drawPrimitive(which == 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                                  &arrow, &p, &w_);
    }
}

void ListControl::Impl::drawHeader(QPainter& p) {
    const int height = list_->hdrHeight();
    if (height <= 0) return;
    const int hoff = list_->horzScrollActive() ? list_->horzOffset() : 0;
    ListRect band;
    list_->getFullHdrRectEx(&band);
    p.save();
    // The painter is already shifted by the scroll offset, so the band is moved the other way to
    // keep the clip fixed on the screen.
    p.setClipRect(toQ(band.offset(hoff, 0)));
    for (int c = 0; c < list_->columnCount(); ++c) {
        ListRect r;
        list_->fullRect(c, 1, &r);
        QStyleOptionHeader opt;
        opt.initFrom(&w_);
        // The divider is included, so that neighbouring sections meet without a gap.
        opt.rect = QRect(r.left, band.top, r.width() + list_->vertDividerWidth(), height);
        opt.state |= QStyle::State_Raised;
        w_.style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, &w_);
    }
    p.restore();
    // Titles come after the sections, because a section has the height of the whole header and
    // would cover them. The last header row is marked since a sort indicator may appear there
    // alone.
    for (int hr = 0; hr < list_->headerRowCount(); ++hr)
        for (int c = 0; c < list_->columnCount(); ++c) drawTitle(p, c, hr, hr == list_->headerRowCount() - 1);
}

void ListControl::Impl::drawTitle(QPainter& p, int column, int headerRow, bool lastRow) {
    const std::optional<HVString> token = pickn(list_->staticHdr(headerRow).c_str(), column, 64);
    if (!token) return;
    ListRect cellL;
    list_->getStaticHdrCell(column, headerRow, &cellL);
    // The full cell decides where the title goes and the clipped copy just cuts it off, so a
    // half-scrolled title does not move within its column.
    ListRect clipL = cellL;
    list_->clip(&clipL);
    const listdraw::HeaderTitle title = listdraw::parseHeaderTitle(*token);
    const QColor text = colour(list_->hdrTextColourOf(column));
    p.save();
    p.setPen(text);
    p.setFont(fonts_.font(0));
    QRect cell = toQ(cellL);
    QRect clipRect = toQ(clipL);
    const int state = list_->colSortState(column);
    if (lastRow && listdraw::showsSortIndicator(state)) {
        const int titleWidth = title.glyph ? list_->headerImageWidth() : fonts_.textWidth(title.text);
        // The indicator and the title are placed together from the title's width. A picture title
        // has no alignment of its own here and is treated as centred.
        const listdraw::SortPlacement place = listdraw::placeSortIndicator(
            toHv(cellL), titleWidth, title.glyph ? listdraw::Align::Centre : title.align,
            list_->sortIndicatorWidth());
        drawSortIndicator(p, toQ(place.indicator), state);
        cell = toQ(place.title);
        // Keeps a picture from running under the indicator: with the indicator at x 80 and the
        // clip reaching 95, the clip now ends at 79, its last pixel.
        if (title.glyph && clipRect.right() >= place.indicator.left)
            clipRect.setRight(place.indicator.left - 1);
    }
    p.setClipRect(clipRect);
    if (!title.glyph) {
        const int align = title.align == listdraw::Align::Centre  ? Qt::AlignHCenter
                          : title.align == listdraw::Align::Right ? Qt::AlignRight
                                                                  : Qt::AlignLeft;
        p.drawText(cell, Qt::AlignVCenter | align | Qt::TextSingleLine, toQt(title.text));
    } else if (title.text == "~0") {
        p.setPen(QPen(text, 1));
        const std::vector<hv::Point> tick = listdraw::headerTick(toHv(fromQ(cell)));
        // Written as i + 1 < size so that an empty list of points draws nothing instead of
        // wrapping below zero.
        for (size_t i = 0; i + 1 < tick.size(); ++i)
            p.drawLine(tick[i].x, tick[i].y, tick[i + 1].x, tick[i + 1].y);
    } else if (title.text == "~1") {
        hv::Rect r = toHv(fromQ(cell));
        r.inflate(-2, -2);
        p.setBrush(text);
        p.drawEllipse(toQ(listdraw::squareIn(r)));
    } else if (const auto* images = dynamic_cast<const ListImages*>(list_->headerImages())) {
        const int index = listdraw::headerImageNumber(title.text);
        // A number outside the image list leaves the header section blank.
        if (index >= 0 && index < images->imageCount()) {
            const QImage& image = images->image(index);
            // Centres the image: 16 pixels in a cell of 20 start 2 pixels in. A larger image
            // starts at the left edge and is cut off by the clip.
            const int x = cell.left() + std::max(0, (cell.width() - image.width()) / 2);
            const int y = cell.top() + std::max(0, (cell.height() - image.height()) / 2);
            p.drawImage(x, y, image);
        }
    }
    p.restore();
}

void ListControl::Impl::drawSortIndicator(QPainter& p, const QRect& r, int state) {
    // These two states have no arrow to draw.
    if (state == kSortableA || state == kSortable) return;
    const listdraw::SortShape shape = listdraw::sortIndicatorShape(state);
    p.save();
    // Drawn without a clip; restore() brings back the clip and the origin for the title.
    p.setClipping(false);
    // The points of the shape are relative to the middle of the indicator's rectangle.
    p.translate(r.center());
    p.setBrush(colour(kColour3dLight));
    p.setPen(colour(kColourBtnHighlight));
    QPolygon polygon;
    for (const hv::Point& pt : shape.polygon) polygon << QPoint(pt.x, pt.y);
    p.drawPolygon(polygon);
    p.setPen(colour(kColourBtnShadow));
    QPolygon line;
    for (const hv::Point& pt : shape.line) line << QPoint(pt.x, pt.y);
    p.drawPolyline(line);
    p.restore();
}

void ListControl::Impl::drawFocusRect(QPainter& p) {
    if (!hasFocus()) return;
    int row = list_->handleRowNo(list_->getCursor());
    // With the cursor on no visible row the first row shows the focus, unless the list works
    // without a cursor.
    if (row == 0 && !list_->isCursorless()) row = 1;
    if (row <= 0 || row > list_->visibleRows()) return;
    ListRect r;
    list_->rowRectx(row, &r);
    const int hoff = list_->horzScrollActive() ? list_->horzOffset() : 0;
    const QRect q = toQ(r.offset(-hoff, 0));
    // Inverting what lies below, as the suite's dotted focus rectangle does.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // One pixel smaller because the outline covers one pixel more than the rectangle's size;
    // otherwise it would run outside the row.
    p.drawRect(q.adjusted(0, 0, -1, -1));
    p.restore();
}

void ListControl::Impl::drawSizerBar(QPainter& p) {
    // The bar is drawn in mouse mode 1, the mode in which mouseMove() repaints the viewport at
    // each move.
    if (list_->mouseMode() != 1 || list_->sizerBarX() == kNoSizerBar) return;
    ListRect data;
    list_->listDataRect(&data);
    const int w = list_->sizerBarWidth();
    p.save();
    // White in difference mode inverts what is below: a channel of 200 becomes 55. The bar
    // therefore needs no colour of its own.
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    // Centred on its position: a bar 3 pixels wide at x 100 covers 99 to 101.
    p.fillRect(QRect(list_->sizerBarX() - w / 2, data.top, w, data.height()), Qt::white);
    p.restore();
}

// ---- cell output

QRect ListControl::Impl::beginCell(int column) {
    const HVIList_Base::CurrentRow& row = list_->currentRow();
    // The background comes first because it switches clipping off; the cell's clip has to be set
    // after it.
    cellBackground(column);
    ListRect print;
    list_->printRect(column, row.row, &print);
    ListRect clipped = print;
    list_->clip(&clipped);
    painter_->setClipRect(toQ(clipped));
    // Returns the unclipped rectangle, so that alignment and centring do not shift when part of
    // the cell is scrolled away.
    return toQ(print);
}

void ListControl::Impl::cellBackground(int column) {
    // Outside a paint there is no painter, and the call does nothing. The other cell methods test
    // the same.
    if (!painter_) return;
    const HVIList_Base::CurrentRow& row = list_->currentRow();
    ListRect r;
    list_->fullRect(column, row.row, &r);
    // The last column is filled to the end of the row, so no strip beside it is left unpainted.
    if (column == list_->columnCount() - 1) {
        ListRect whole;
        list_->rowRectx(row.row, &whole);
        r.right = whole.right;
    }
    list_->clip(&r);
    const ListColour back = list_->rowBackColour(row.row, column, row.selected, row.enabled, row.focus);
    // A clip left from earlier drawing could cut the fill short. The rectangle has already been
    // limited by the list, so none is needed.
    painter_->setClipping(false);
    painter_->fillRect(toQ(r), colour(back));
}

void ListControl::Impl::drawRich(const std::string& text, int x, int y, int maxWidth, QColor textColour,
                                 QColor marked) {
    PainterText out(*painter_, fonts_);
    listtext::Style style{fromQColor(textColour), fromQColor(marked), list_->listPreferences().linesPerRow()};
    listtext::textOut(out, text, x, y, 0, maxWidth, style);
}

void ListControl::Impl::cellText(int alignment, int column, const std::string& text) {
    if (!painter_) return;
    const HVIList_Base::CurrentRow& row = list_->currentRow();
    const QRect r = beginCell(column);
    QColor marked = colour(list_->markTextColour());
    // On a selected row the list can ask for marked text in the selection's text colour, where the
    // mark colour might be hard to read.
    if (row.selected && list_->selOverridesMarkColour())
        marked = colour(list_->rowTextColour(0, 0, true, row.enabled, false));
    // Such a cell carries its own colours inside its text. It is filled again over the row
    // background and its text starts at the left edge.
    if (alignment == listcopy::kColouredCell) {
        const listdraw::ColouredCell cell = listdraw::parseColouredCell(text);
        painter_->fillRect(r, toQColor(cell.back));
        drawRich(cell.shown, r.left(), r.top(), 0, toQColor(cell.text), marked);
    } else {
        const QColor fore =
            colour(list_->rowTextColour(row.row, column, row.selected, row.enabled, row.focus));
        PainterText measurer(*painter_, fonts_);
        // The width is measured by the rich text code and not from the raw string, so the offset
        // fits the text as it will be drawn.
        const int offset = listdraw::alignedOffset(alignment, r.width(), listtext::measure(measurer, text));
        drawRich(text, r.left() + offset, r.top(), r.width() + offset, fore, marked);
    }
    painter_->setClipping(false);
}

void ListControl::Impl::cellGraphic(int column, int kind) {
    if (!painter_) return;
    const HVIList_Base::CurrentRow& row = list_->currentRow();
    const QRect r = beginCell(column);
    painter_->setBrush(colour(list_->rowBackColour(row.row, column, row.selected, row.enabled, row.focus)));
    painter_->setPen(QPen(colour(list_->rowTextColour(row.row, column, row.selected, row.enabled, false)),
                          kind == listcopy::kCircle ? 2 : 1));
    const hv::Rect rect = toHv(fromQ(r));
    if (kind == listcopy::kCircle) painter_->drawEllipse(toQ(listdraw::glyphSquare(rect)));
    for (const listdraw::Stroke& s : listdraw::glyphStrokes(kind, rect))
        painter_->drawLine(s.from.x, s.from.y, s.to.x, s.to.y);
    // The glyph's brush is removed, so that outlines drawn later are not filled with it.
    painter_->setBrush(Qt::NoBrush);
    painter_->setClipping(false);
}

void ListControl::Impl::cellImage(int column, const ListImageList* images, int index, bool noCentre) {
    if (!painter_) return;
    const QRect r = beginCell(column);
    const auto* qimages = dynamic_cast<const ListImages*>(images);
    // An image list of another type, a null one or a bad index leaves the cell with its background
    // alone.
    if (qimages && index >= 0 && index < qimages->imageCount()) {
        const QImage& image = qimages->image(index);
        int x = r.left(), y = r.top();
        if (!noCentre) {
            x += std::max(0, (r.width() - image.width()) / 2);
            y += std::max(0, (r.height() - image.height()) / 2);
        }
        painter_->drawImage(x, y, image);
    }
    painter_->setClipping(false);
}

// ---- input

void ListControl::Impl::key(QKeyEvent* event) {
    // An ignored key event goes on to the parent widget.
    if (!list_) return event->ignore();
    static const std::pair<int, ListKey> keys[] = {
        {Qt::Key_Space, ListKey::Space},       {Qt::Key_PageUp, ListKey::PageUp},
        {Qt::Key_PageDown, ListKey::PageDown}, {Qt::Key_End, ListKey::End},
        {Qt::Key_Home, ListKey::Home},         {Qt::Key_Up, ListKey::Up},
        {Qt::Key_Down, ListKey::Down},         {Qt::Key_Left, ListKey::Left},
        {Qt::Key_Right, ListKey::Right},       {Qt::Key_C, ListKey::C}};
    // Keys missing from the table still reach the list, as Other, and the list decides whether it
    // handles them.
    ListKey key = ListKey::Other;
    for (const auto& [qtKey, listKey] : keys)
        if (event->key() == qtKey) key = listKey;
    const Qt::KeyboardModifiers mods = event->modifiers();
    // A key the list does not take is ignored here, so that the parent can still use it.
    if (!list_->onKeyDown(key, mods & Qt::ShiftModifier, mods & Qt::ControlModifier)) event->ignore();
    syncScrollBar(Qt::Vertical);
}

namespace {
// The list counts 2 for the right button and 3 for the middle one; the left and the rest are 1.
int buttonOf(Qt::MouseButton b) { return b == Qt::MiddleButton ? 3 : b == Qt::RightButton ? 2 : 1; }
}  // namespace

void ListControl::Impl::buttonEvent(QMouseEvent* event, bool dbl) {
    if (!list_) return;
    const QPoint pt = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (list_->hasPageButtons())
        for (int which = 0; which < 2; ++which) {
            ListRect r;
            list_->VScrollBarButtonRect(&r, which);
            if (r.contains(pt.x(), pt.y())) pressedPage_ = which;  // shown pressed until released
        }
    // The list gets the press even on a page button; pressedPage_ affects nothing but how the
    // button is drawn.
    list_->onButtonDown(buttonOf(event->button()), pt.x(), pt.y(), dbl, mods & Qt::ShiftModifier,
                        mods & Qt::ControlModifier);
    syncScrollBar(Qt::Vertical);
}

void ListControl::Impl::mouseMove(QMouseEvent* event) {
    if (!list_) return;
    // Set before the list sees the move, since it may ask pointerOverControl() while handling it.
    pointerInside_ = true;
    const QPoint pt = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    list_->onMouseMove(pt.x(), pt.y(), mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    if (list_->mouseMode() == 1) w_.viewport()->update();
}

void ListControl::Impl::mouseRelease(QMouseEvent* event) {
    // Runs before the checks below, so a page button comes up again whichever button was released
    // and even if the list has gone.
    if (pressedPage_ >= 0) {
        pressedPage_ = -1;
        w_.viewport()->update();
    }
    if (!list_ || event->button() != Qt::LeftButton) return;
    const QPoint pt = event->position().toPoint();
    const Qt::KeyboardModifiers mods = event->modifiers();
    list_->onLButtonUp(pt.x(), pt.y(), mods & Qt::ShiftModifier, mods & Qt::ControlModifier);
    w_.viewport()->update();
}

}  // namespace qtui
