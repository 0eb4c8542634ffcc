// The list control's core over an array of rows of five text columns, at
// 10,000, 100,000 and 1,000,000 rows, so that a cost growing with the row
// count shows side by side:
//
//   BM_LineScroll     one row down (wrapping to the top at the end)
//   BM_PageScroll     one window down (wrapping likewise)
//   BM_ThumbMiddle    the thumb dragged to the middle and back to the top
//   BM_SortedLine     one row down in an order sorted by a column
//   BM_Sort           sorting every row by a text column (per row: items/s)
//
// The window shows 40 rows; the fonts are fixed metrics, since the core only
// measures. Painting is measured with the Qt control.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "tasks/arraylist.h"
#include "tasks/hvlist.h"

namespace {

class BenchMetrics : public ListMetrics {
public:
    int textHeight() override { return 13; }
    int aveCharWidth() override { return 6; }
    int maxCharWidth() override { return 10; }
    int textWidth(std::string_view text, int) override { return int(text.size()) * 6; }
};

class BenchHost : public ListHost {
public:
    ListRect clientRect() override { return {0, 0, 800, 40 * 16}; }
    void invalidate(const ListRect&, bool) override { ++invalidations; }
    long invalidations = 0;
};

const char* kWidths = "A10|A20|T8|A20|X30";

// A row's cell: numbered texts that do not sort in row order.
std::string cellText(int32_t h, int column) {
    const uint32_t mixed = uint32_t(h) * 2654435761u;
    switch (column) {
        case 0:
            return std::string("U").append(std::to_string(mixed % 9973));
        case 1:
            return "Name " + std::to_string(mixed % 100003);
        case 2:
            return std::to_string(h % 12);
        case 3:
            return "PC-" + std::to_string(mixed % 517);
        default:
            return "Activity " + std::to_string(h);
    }
}

class ArrayRows : public HVIList_Base {
public:
    ArrayRows(ListMetrics& m, ListHost* host, int32_t rows)
        : HVIList_Base(m, host), order(kWidths, {"User|Name|System|Computer|Activity"}, true) {
        order.setRows(rows);
        setWidthSpec(kWidths);
        hdrCount(1);
        addStaticHdr(0, "User|Name|System|Computer|Activity");
    }
    ArrayListOrder order;

    bool itemMove(int d, int32_t from, int32_t* to) override { return order.itemMove(d, from, to); }
    int cmpH(int32_t a, int32_t b) override { return order.cmpH(a, b); }
    int thumbLimits(int32_t* min, int32_t* max) override {
        order.thumbLimits(visibleRows(), min, max);
        return 1;
    }
    int32_t thumbVal(int32_t h) override { return order.thumbVal(h); }
    void drawRow(int32_t h, int, bool) override {
        for (int c = 0; c < 5; ++c) printLeft(c, cellText(h, c));
    }
};

struct Setup {
    BenchMetrics metrics;
    BenchHost host;
    ArrayRows list;
    explicit Setup(int32_t rows) : list(metrics, &host, rows) { list.recalcIfDirty(); }
};

void BM_LineScroll(benchmark::State& state) {
    Setup s(int32_t(state.range(0)));
    for (auto _ : state) {
        if (!s.list.bottomBufferLoaded()) s.list.vertTop(false);
        s.list.vertLineDown(false);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PageScroll(benchmark::State& state) {
    Setup s(int32_t(state.range(0)));
    for (auto _ : state) {
        if (!s.list.bottomBufferLoaded()) s.list.vertTop(false);
        s.list.vertPageDown(false);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ThumbMiddle(benchmark::State& state) {
    Setup s(int32_t(state.range(0)));
    const int middle = s.list.vertScrollBar().max / 2;
    for (auto _ : state) {
        s.list.OnVScroll(kSbThumbPosition, middle);
        s.list.OnVScroll(kSbThumbPosition, 0);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_SortedLine(benchmark::State& state) {
    Setup s(int32_t(state.range(0)));
    s.list.order.sortData(1, cellText);
    s.list.reload(-1, -1, false);
    for (auto _ : state) {
        if (!s.list.bottomBufferLoaded()) s.list.vertTop(false);
        s.list.vertLineDown(false);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Sort(benchmark::State& state) {
    benchsupport::resetPeak();
    Setup s(int32_t(state.range(0)));
    for (auto _ : state) {
        s.list.order.sortData(1, cellText);
        s.list.reload(-1, -1, false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_MiB"] = benchsupport::peakMiB();
}

BENCHMARK(BM_LineScroll)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_PageScroll)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ThumbMiddle)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SortedLine)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Sort)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
