// The owner-drawn list made easy: EZList sets the list up from its column
// widths and header texts and keeps the widths the user dragged in "HVI.INI";
// EZList_Array shows rows that live in an array (row i has the handle
// base + i) and sorts them by any column when its header is clicked, by the
// very text each row's drawRow puts out there.
#pragma once

#include <cstdint>
#include <string>

#include "tasks/arraylist.h"
#include "tasks/hvlist.h"

class EZList : public HVIList_Base {
public:
    // header1 / header2: the header rows' titles ("A|B|C"); none when empty.
    EZList(ListMetrics& metrics, const std::string& widths, const std::string& header1,
           const std::string& header2 = {}, ListHost* host = nullptr);

    // Where the widths are kept: "HVI.INI", this section, this key. Without a
    // key (or without column sizing) nothing is read or written.
    virtual std::string profileSection() { return "HVI List ColWidths"; }
    virtual std::string profileKey() { return {}; }
    virtual void writeProfile();
    virtual void readProfile();

    // The first paint takes the stored widths; the window going stores them.
    void paintStarting() override;
    void windowClosing() override;

private:
    bool profilePending_ = true;
};

class EZList_Array : public EZList {
public:
    EZList_Array(ListMetrics& metrics, const std::string& widths, const std::string& header1,
                 const std::string& header2, bool sortEnabled, ListHost* host = nullptr);

    // The rows: their count and the handle of the first (the subclass's).
    virtual int32_t arrayCount() { return 0; }
    virtual int32_t arrayBase() { return 0; }

    bool isCollecting() const { return collecting_; }
    virtual bool isColumnSortable(int column) { return order_.isColumnSortable(column); }
    // Orders the rows by the column (ascending); unsorted when sorting is off,
    // there is at most one row or the column cannot be sorted.
    virtual void sortData(int column);
    const ArrayListOrder& order() const { return order_; }

    // The list's questions, answered in the sorted order.
    bool itemMove(int direction, int32_t from, int32_t* to) override;
    int thumbLimits(int32_t* min, int32_t* max) override;
    int32_t thumbVal(int32_t handle) override;
    int cmpH(int32_t a, int32_t b) override;
    int colSortState(int column) override { return order_.colSortState(column); }
    void columnHeaderClick(int column) override;
    // Reloading draws the rows afresh in array order and sorts them again by
    // the column they were sorted by.
    void reload(int32_t first, int32_t cursor, bool normalize) override;
    void postDelete_array(const DeleteState& state, bool normalize) override;
    // A glyph or an image in a column makes it unsortable.
    void printGraphic(int column, int kind, int ignored = 0) override;
    void printImage(int column, const ListImageList* images, int index, bool noCentre) override;

private:
    void syncRows() { order_.setRows(arrayCount(), arrayBase()); }

    ArrayListOrder order_;
    bool collecting_ = false;
};
