// The array-backed list: the column widths the user dragged kept in
// "HVI.INI", and rows sorted by what their drawRow shows when a header is
// clicked (ties keeping the order before, numbers and dates, unsortable
// columns, descending order and its thumb), sorted again on every reload.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hvlist_support.h"
#include "platform/process.h"
#include "runtime/syshelp.h"
#include "support/temp_folder.h"
#include "tasks/ezlist.h"

namespace {

using listtest::FakeMetrics;
using listtest::RecordingHost;

// The user's profile folder goes to a folder of the test's own.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::getEnv("XDG_CONFIG_HOME");
        platform::setEnv("XDG_CONFIG_HOME", config_.path());
    }
    void TearDown() override {
        if (saved_)
            platform::setEnv("XDG_CONFIG_HOME", *saved_);
        else
            platform::unsetEnv("XDG_CONFIG_HOME");
    }
    testsupport::TempFolder config_;
    std::optional<std::string> saved_;
};

class ProfiledList : public EZList {
public:
    ProfiledList(ListMetrics& m, std::string key, bool sizing)
        : EZList(m, "T8|A18|N6", "User|Name|Hours"), key_(std::move(key)), sizing_(sizing) {}
    std::string profileKey() override { return key_; }
    bool allowColumnSizing() override { return sizing_; }

private:
    std::string key_;
    bool sizing_;
};

std::string stored(const std::string& key) {
    char buffer[161] = {};
    hvGetProfile("HVI List ColWidths", key.c_str(), "", buffer, sizeof buffer - 1, "HVI.INI");
    return buffer;
}

TEST_F(ProfileTest, StoredWidthsAreTakenAtTheFirstPaintOnlyWhenTheyFitTheColumns) {
    struct Case {
        const char* what;
        const char* key;
        bool sizing;
        const char* value;
        const char* spec;  // after the first paint
    };
    const Case cases[] = {
        {"wider columns", "Users", true, "T12|A20|N9 anything after", "T12|A20|N9"},
        {"fewer columns", "Users", true, "T12|A20", "T8|A18|N6"},
        {"another unit", "Users", true, "T12|X20|N9", "T8|A18|N6"},
        {"no sizing", "Users", false, "T12|A20|N9", "T8|A18|N6"},
        {"a blank key", " ", true, "T12|A20|N9", "T8|A18|N6"},
    };
    FakeMetrics metrics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hvWriteProfile("HVI List ColWidths", c.key, c.value, "HVI.INI");
        const std::string before = stored(c.key);
        ProfiledList list(metrics, c.key, c.sizing);
        EXPECT_EQ(list.borderStyle(), 2);
        EXPECT_EQ(list.headerRowCount(), 1);
        list.paintStarting();
        EXPECT_EQ(list.widthSpec(), c.spec);
        // Read once: a later paint keeps what the user has since done.
        list.setWidthSpec("T9|A18|N6");
        list.paintStarting();
        EXPECT_EQ(list.widthSpec(), "T9|A18|N6");
        // The window going stores the widths (where they are kept at all).
        list.windowClosing();
        EXPECT_EQ(stored(c.key), c.sizing && c.key[0] != ' ' ? "T9|A18|N6" : before);
    }
}

// Rows of a name and an hours text; column 2 shows a glyph, column 3's title
// is a glyph title.
class HoursList : public EZList_Array {
public:
    HoursList(ListMetrics& m, ListHost* h, bool sortEnabled)
        : EZList_Array(m, "A8|N8|A4|A4", "Name|Hours|Done|~0", "", sortEnabled, h) {}
    struct Row {
        std::string name, hours;
    };
    std::vector<Row> rows;

    int32_t arrayCount() override { return int32_t(rows.size()); }
    void drawRow(int32_t h, int, bool) override {
        printLeft(0, "\x01" + rows[size_t(h)].name + "\x01");
        print0(2, 1, rows[size_t(h)].hours);
        printGraphic(2, 0);
        printLeft(3, "x");
    }
    // The handles in the order shown, by the list's own navigation.
    std::vector<int32_t> shown() {
        std::vector<int32_t> out;
        int32_t h = -1;
        for (bool more = itemMove(kMoveFirst, -1, &h); more; more = itemMove(kMoveNext, h, &h))
            out.push_back(h);
        return out;
    }
    std::vector<int32_t> onScreen() const {
        std::vector<int32_t> out;
        for (int r = 1; r <= rowsLoaded(); ++r) out.push_back(bufferEntry(r));
        return out;
    }
};

using Handles = std::vector<int32_t>;

TEST(EZListArray, HeaderClicksSortByTheShownTextAndReloadsSortTheFreshRowsAgain) {
    FakeMetrics metrics;
    RecordingHost host;
    host.client = {0, 0, 400, 200};
    HoursList list(metrics, &host, true);
    list.rows = {{"b", "12.5 hours"}, {"a", "3/4/2011"}, {"b", "2"}, {"a", ""}};
    list.recalcIfDirty();
    EXPECT_EQ(list.onScreen(), (Handles{0, 1, 2, 3}));
    EXPECT_EQ(list.colSortState(1), kSortable);

    struct Step {
        int column;
        Handles shown;
        int state;
    };
    const Step steps[] = {
        // numbers: an empty cell 0, 2, 12.5 hours, a date (its day number)
        {1, {3, 2, 0, 1}, SORT_ASCENDING_AUTO},
        // names without their markup; equal names keep the order before
        {0, {3, 1, 2, 0}, SORT_ASCENDING_AUTO},
        // the same column again: descending
        {0, {0, 2, 1, 3}, SORT_DESCENDING_AUTO},
        // a glyph column and a glyph title cannot be sorted: nothing changes
        {2, {0, 2, 1, 3}, SORT_DESCENDING_AUTO},
        {3, {0, 2, 1, 3}, SORT_DESCENDING_AUTO},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.column);
        list.columnHeaderClick(s.column);
        EXPECT_EQ(list.shown(), s.shown);
        EXPECT_EQ(list.onScreen(), s.shown);
        EXPECT_EQ(list.colSortState(0), s.column == 1 ? kSortable : s.state);
    }
    EXPECT_EQ(list.colSortState(2), kSortNone);
    EXPECT_EQ(list.colSortState(3), kSortNone);
    // Descending: the first position shows the last handle of the order, at thumb 0.
    EXPECT_EQ(list.thumbVal(0), 0);
    EXPECT_EQ(list.thumbVal(3), 3);
    EXPECT_LT(list.cmpH(0, 3), 0);

    // New data: a reload draws the rows afresh and sorts them the same way.
    list.rows[3].name = "c";
    list.reload(-1, -1, false);
    EXPECT_EQ(list.onScreen(), (Handles{3, 0, 2, 1}));
    EXPECT_EQ(list.colSortState(0), SORT_DESCENDING_AUTO);

    // One row is never sorted.
    list.rows.resize(1);
    list.reload(-1, -1, false);
    EXPECT_EQ(list.onScreen(), (Handles{0}));
    EXPECT_EQ(list.colSortState(0), kSortable);
    EXPECT_EQ(list.order().sortColumn(), -1);
}

TEST(EZListArray, WithoutSortingHeaderClicksDoNothingAndTheArrayOrderStays) {
    FakeMetrics metrics;
    RecordingHost host;
    host.client = {0, 0, 400, 200};
    HoursList list(metrics, &host, false);
    list.rows = {{"b", "1"}, {"a", "2"}};
    list.recalcIfDirty();
    list.columnHeaderClick(0);
    EXPECT_EQ(list.onScreen(), (Handles{0, 1}));
    EXPECT_EQ(list.colSortState(0), kSortNone);
    int32_t min = 0, max = 0;
    list.thumbLimits(&min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);  // both rows fit
}

}  // namespace
