// The owner-drawn list on screen beside a QTableView over a model of the same
// rows, offscreen: a full paint of an 800 x 600 window, a line scroll, a page
// scroll and a jump of the thumb to the middle, each followed by a paint, at
// 1,000 and 1,000,000 rows of five text columns (neither keeps the texts: both
// make a cell's text when it is drawn), and the peak memory of each. The sort:
// the array list ordered by a column (as a header click does) against a
// QTableView sorting through a QSortFilterProxyModel, then a paint.
// The list core before any Qt header: Qt's keyword macros would rewrite its names.
#include "tasks/ezlist.h"
#include "tasks/hvlist.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <memory>
#include <string>

#include "bench_support.h"
#include "qtui/listcontrol.h"

namespace {

// The column specs here, the titles below, the kinds in cellText and the five cells drawRow prints
// describe the same columns in the same order, so adding or moving a column means changing all of
// them, as well as the model's column count and titles.
constexpr const char* kWidths = "A12|A12|A12|A12|X12";
constexpr const char* kTitles = "Client|Matter|Billing|Ledger|Note";

// Builds the text from the row and column alone, so the lists and the table draw the same cells.
// Row 15, column 2 gives "Billing 15/16", since 2 * 7 + 15 % 13 is 16. The column must be 0 to 4,
// as it indexes kinds unchecked.
std::string cellText(int32_t row, int column) {
    static const char* const kinds[] = {"Client ", "Matter ", "Billing ", "Ledger ", "Note "};
    return kinds[column] + std::to_string(row) + "/" + std::to_string(column * 7 + row % 13);
}

// A list whose row handles are the row numbers 0 to n_ - 1 themselves. Moves, comparisons and
// thumb positions are therefore plain arithmetic, and the list class itself holds no data per row.
class BenchList : public HVIList_Base {
public:
    BenchList(ListMetrics& m, int32_t rows) : HVIList_Base(m), n_(rows) {
        setWidthSpec(kWidths);
        hdrCount(1);
        addStaticHdr(0, kTitles);
    }
    // Resolves a move to a target row, with t = -1 meaning there is none; on failure *to is left
    // untouched.
    bool itemMove(int d, int32_t from, int32_t* to) override {
        int32_t t = -1;
        if (d == kMoveFirst) t = 0;
        if (d == kMoveLast) t = n_ - 1;
        if (d == kMoveNext && from + 1 < n_) t = from + 1;
        if (d == kMovePrevious && from > 0) t = from - 1;
        // Paging down fails when a whole window further would pass the end, while paging up stops
        // at row 0. With 1,000 rows and 30 visible, page down from 980 fails (1010), and page up
        // from 10 gives 0.
        if (d == kMoveRealPageDown && from + visibleRows() < n_) t = from + visibleRows();
        if (d == kMoveRealPageUp && from > 0) t = std::max(0, from - visibleRows());
        // d can also be a row number, which is then the target itself. This test comes last and
        // overrides the ones above, so the move codes must lie outside 0 to n_ - 1.
        if (d >= 0 && d < n_) t = d;
        // The n_ check matters for a move to the first row, which sets t to 0 even when the list
        // is empty.
        if (t < 0 || n_ == 0) return false;
        *to = t;
        return true;
    }
    // The largest thumb value is the top row of the last full window: 1,000 rows with 30 visible
    // give 970. When all rows fit, it is 0 rather than negative.
    int thumbLimits(int32_t* min, int32_t* max) override {
        *min = 0;
        *max = std::max(n_ - visibleRows(), 0);
        return 1;
    }
    int32_t thumbVal(int32_t h) override { return h; }
    int cmpH(int32_t a, int32_t b) override { return a < b ? -1 : a > b ? 1 : 0; }
    void drawRow(int32_t h, int, bool) override {
        for (int c = 0; c < 5; ++c) printLeft(c, cellText(h, c));
    }

private:
    int32_t n_;
};

// The same rows in an array, sortable by any column.
class BenchArrayList : public EZList_Array {
public:
    BenchArrayList(ListMetrics& m, int32_t rows) : EZList_Array(m, kWidths, kTitles, {}, true), n_(rows) {}
    int32_t arrayCount() override { return n_; }
    void drawRow(int32_t h, int, bool) override {
        for (int c = 0; c < 5; ++c) printLeft(c, cellText(h, c));
    }

private:
    int32_t n_;
};

// A flat table model: a valid parent has no rows or columns, because cells have no children. Roles
// other than display return an empty QVariant, which leaves fonts, colours and alignment to the
// view's defaults.
class BenchModel : public QAbstractTableModel {
public:
    explicit BenchModel(int rows) : rows_(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return QString::fromStdString(cellText(index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        static const char* const titles[] = {"Client", "Matter", "Billing", "Ledger", "Note"};
        if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
        return QString::fromLatin1(titles[section]);
    }

private:
    int rows_;
};

// Shared by the widgets and the images they are rendered into, so that a paint covers the whole
// window on both sides.
const QSize kWindow(800, 600);

// render() draws the widget and its children at once, so no event loop has to run between a step
// and its paint. constBits() reads the pixels without detaching the image, and DoNotOptimize keeps
// the result in use.
void paint(QWidget& w, QImage& image) {
    w.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

enum class Step { None, Line, Page, Middle };

// Must be called while the rig is still alive, since added_MiB is the resident memory now less
// that measured before the rig was built.
void report(benchmark::State& state, int rows, double residentBefore) {
    state.counters["rows"] = double(rows);
    state.counters["peak_MiB"] = benchsupport::peakMiB();
    state.counters["added_MiB"] = benchsupport::residentMiB() - residentBefore;
}

// The control comes first because the list is built on its metrics. Members are destroyed in
// reverse order, so the list also goes before the control that owns those metrics.
template <class List = BenchList>
struct ListRig {
    explicit ListRig(int32_t rows) {
        control = std::make_unique<qtui::ListControl>();
        list = std::make_unique<List>(control->metrics(), rows);
        control->setList(list.get());
        control->resize(kWindow);
        control->show();
        QImage image(kWindow, QImage::Format_ARGB32);
        // A first paint here keeps the cost of the initial layout and drawing out of the timed
        // loop; TableRig does the same.
        paint(*control, image);
    }
    std::unique_ptr<qtui::ListControl> control;
    std::unique_ptr<List> list;
};

struct TableRig {
    // sorting: the view shows the rows through a proxy that sorts them.
    explicit TableRig(int rows, bool sorting = false) : model(rows) {
        proxy.setSourceModel(&model);
        // The cast gives both branches a common type, as the proxy and the model are unrelated
        // classes below QAbstractItemModel. Without sorting the proxy is bypassed, so it adds
        // nothing to the scroll and paint timings.
        view.setModel(sorting ? static_cast<QAbstractItemModel*>(&proxy) : &model);
        // Uniform rows, as the list has: the view need not ask every row its height.
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(18);
        view.resize(kWindow);
        view.show();
        QImage image(kWindow, QImage::Format_ARGB32);
        paint(view, image);
    }
    // Declared in order of dependence: the view is destroyed first, then the proxy, then the model
    // they read from.
    BenchModel model;
    QSortFilterProxyModel proxy;
    QTableView view;
};

// Only the loop is timed; the rig is built before it, again for every call the library makes to
// settle the iteration count. The memory baseline is taken before the rig, so its cost shows in
// added_MiB.
void BM_List(benchmark::State& state, Step step) {
    const int32_t rows = int32_t(state.range(0));
    benchsupport::resetPeak();
    const double before = benchsupport::residentMiB();
    ListRig<> rig(rows);
    // Reused by every pass. At 800 x 600 with 4 bytes a pixel it takes about 1.8 MiB, which counts
    // in added_MiB equally for the list and the table.
    QImage image(kWindow, QImage::Format_ARGB32);
    for (auto _ : state) {
        switch (step) {
            case Step::Line:
                rig.list->OnVScroll(kSbLineDown, 0);
                // An entry of -1 sends the list back to the top before the paint, so a long run
                // keeps scrolling instead of standing still at the end.
                if (rig.list->bufferEntry(rig.list->visibleRows() + 1) == -1) rig.list->vertTop(false);
                break;
            case Step::Page:
                rig.list->OnVScroll(kSbPageDown, 0);
                if (rig.list->bufferEntry(rig.list->visibleRows() + 1) == -1) rig.list->vertTop(false);
                break;
            case Step::Middle:
                rig.list->OnVScroll(kSbThumbPosition, state.iterations() % 2 ? rows / 2 : 0);
                break;
            case Step::None:
                break;
        }
        paint(*rig.control, image);
    }
    report(state, rows, before);
}

void BM_Table(benchmark::State& state, Step step) {
    const int rows = int(state.range(0));
    benchsupport::resetPeak();
    const double before = benchsupport::residentMiB();
    TableRig rig(rows);
    QImage image(kWindow, QImage::Format_ARGB32);
    QScrollBar* bar = rig.view.verticalScrollBar();
    for (auto _ : state) {
        switch (step) {
            case Step::Line:
                // triggerAction moves the bar as a user's click would, and the view follows
                // through the bar's signals before the call returns.
                bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
                // Wraps to the top on reaching the end, as the list does, so later passes still
                // have somewhere to scroll.
                if (bar->value() == bar->maximum()) bar->setValue(0);
                break;
            case Step::Page:
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                if (bar->value() == bar->maximum()) bar->setValue(0);
                break;
            case Step::Middle:
                bar->setValue(state.iterations() % 2 ? bar->maximum() / 2 : 0);
                break;
            case Step::None:
                break;
        }
        paint(rig.view, image);
    }
    report(state, rows, before);
}

// Each pass sorts by the other of two columns, so that no pass finds its order made.
void BM_ListSort(benchmark::State& state) {
    const int32_t rows = int32_t(state.range(0));
    benchsupport::resetPeak();
    const double before = benchsupport::residentMiB();
    ListRig<BenchArrayList> rig(rows);
    QImage image(kWindow, QImage::Format_ARGB32);
    for (auto _ : state) {
        rig.list->sortData(state.iterations() % 2 ? 1 : 2);
        paint(*rig.control, image);
    }
    report(state, rows, before);
}

// The view reads through the proxy here. When the proxy sorts, it compares display texts fetched
// through data(), so cellText also runs for the comparisons and not just for the cells drawn.
void BM_TableSort(benchmark::State& state) {
    const int rows = int(state.range(0));
    benchsupport::resetPeak();
    const double before = benchsupport::residentMiB();
    TableRig rig(rows, true);
    QImage image(kWindow, QImage::Format_ARGB32);
    for (auto _ : state) {
        rig.view.sortByColumn(state.iterations() % 2 ? 1 : 2, Qt::AscendingOrder);
        paint(rig.view, image);
    }
    report(state, rows, before);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform is chosen while the application object is constructed, so the variable has to
    // be set before this. No widget may be created earlier either; the rigs are made only when the
    // benchmarks run.
    QApplication app(argc, argv);
    // A fixed style keeps the drawing cost from depending on the desktop's theme.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Removes the library's own flags from argv, so whatever is left over is unknown and ends the
    // program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const struct {
        const char* name;
        Step step;
    } steps[] = {{"Paint", Step::None},
                 {"LineScroll", Step::Line},
                 {"PageScroll", Step::Page},
                 {"ThumbMiddle", Step::Middle}};
    for (const auto& s : steps) {
        // Captured by value below, because the lambda is kept by the library and runs after this
        // loop has ended.
        const Step step = s.step;
        // The name is a temporary, which is enough because the library keeps its own copy. The
        // argument is appended to it, giving for example List/LineScroll/1000.
        benchmark::RegisterBenchmark((std::string("List/") + s.name).c_str(),
                                     [step](benchmark::State& st) { BM_List(st, step); })
            ->Arg(1000)
            ->Arg(1000000)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("QTableView/") + s.name).c_str(),
                                     [step](benchmark::State& st) { BM_Table(st, step); })
            ->Arg(1000)
            ->Arg(1000000)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("List/Sort", BM_ListSort)
        ->Arg(1000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QTableView/Sort", BM_TableSort)
        ->Arg(1000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
