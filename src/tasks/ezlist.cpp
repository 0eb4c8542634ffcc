#include "tasks/ezlist.h"

#include <cstring>

#include "runtime/syshelp.h"

namespace {

constexpr const char* kProfileFile = "HVI.INI";

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

std::vector<std::string> headerRows(const std::string& header1, const std::string& header2) {
    std::vector<std::string> rows;
    if (!header1.empty()) rows.push_back(header1);
    if (!header2.empty()) rows.push_back(header2);
    return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// EZList

EZList::EZList(ListMetrics& metrics, const std::string& widths, const std::string& header1,
               const std::string& header2, ListHost* host)
    : HVIList_Base(metrics, host) {
    setBorderStyle(2);
    setWidthSpec(widths);
    if (!header1.empty()) {
        hdrCount(1);
        addStaticHdr(0, header1);
    }
    if (!header2.empty()) {
        hdrCount(2);
        addStaticHdr(1, header2);
    }
}

void EZList::writeProfile() {
    if (!allowColumnSizing() || blank(profileKey())) return;
    hvWriteProfile(profileSection().c_str(), profileKey().c_str(), widthSpec().c_str(), kProfileFile);
}

void EZList::readProfile() {
    if (!allowColumnSizing() || blank(profileKey())) return;
    char buffer[161] = {};
    hvGetProfile(profileSection().c_str(), profileKey().c_str(), "", buffer, sizeof buffer - 1, kProfileFile);
    // The first blank-delimited word, kept only when it still fits the columns.
    const std::string value(buffer);
    const size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos) return;
    const std::string word = value.substr(start, value.find(' ', start) - start);
    const std::string accepted = testCW(widthSpec(), word);
    if (!accepted.empty()) setWidthSpec(accepted);
}

void EZList::paintStarting() {
    if (!profilePending_) return;
    profilePending_ = false;
    readProfile();
}

void EZList::windowClosing() { writeProfile(); }

// ---------------------------------------------------------------------------
// EZList_Array

EZList_Array::EZList_Array(ListMetrics& metrics, const std::string& widths, const std::string& header1,
                           const std::string& header2, bool sortEnabled, ListHost* host)
    : EZList(metrics, widths, header1, header2, host),
      order_(widths, headerRows(header1, header2), sortEnabled) {}

void EZList_Array::sortData(int column) {
    syncRows();
    collecting_ = true;
    order_.sortData(column, [this](int32_t handle, int col) {
        bool graphic = false;
        std::string text = captureCell(handle, col, int(handle - arrayBase()) + 1, &graphic);
        if (graphic) order_.markGraphic(col);
        return text;
    });
    collecting_ = false;
}

bool EZList_Array::itemMove(int direction, int32_t from, int32_t* to) {
    syncRows();
    return order_.itemMove(direction, from, to);
}

int EZList_Array::thumbLimits(int32_t* min, int32_t* max) {
    syncRows();
    order_.thumbLimits(visibleRows(), min, max);
    return 1;
}

int32_t EZList_Array::thumbVal(int32_t handle) {
    syncRows();
    return order_.thumbVal(handle);
}

int EZList_Array::cmpH(int32_t a, int32_t b) {
    syncRows();
    return order_.cmpH(a, b);
}

void EZList_Array::columnHeaderClick(int column) {
    syncRows();
    if (!order_.isColumnSortable(column)) return;
    if (column == order_.sortColumn())
        order_.columnHeaderClick(column, {});  // only turns the order round
    else
        sortData(column);
    invalidateHeader();
    keepHorzPosition(true);
    clearSel(true);
    HVIList_Base::reload(nullHandle(), getCursor(), true);
    keepHorzPosition(false);
}

void EZList_Array::reload(int32_t first, int32_t cursor, bool normalize) {
    const int column = order_.sortColumn();
    const bool descending = order_.descending();
    // The rows in array order first, so that drawRow shows fresh data.
    syncRows();
    order_.suspendSort();
    HVIList_Base::reload(first, cursor, normalize);
    sortData(column);
    if (descending && order_.sortColumn() == column && column >= 0) order_.columnHeaderClick(column, {});
    invalidateHeader();
    keepHorzPosition(true);
    clearSel(true);
    HVIList_Base::reload(first, cursor, normalize);
    keepHorzPosition(false);
}

void EZList_Array::postDelete_array(const DeleteState& state, bool normalize) {
    if (order_.sorted())
        reload(state.first, state.cursor, normalize);
    else
        HVIList_Base::postDelete_array(state, normalize);
}

void EZList_Array::printGraphic(int column, int kind, int ignored) {
    order_.markGraphic(column);
    HVIList_Base::printGraphic(column, kind, ignored);
}

void EZList_Array::printImage(int column, const ListImageList* images, int index, bool noCentre) {
    order_.markGraphic(column);
    HVIList_Base::printImage(column, images, index, noCentre);
}
