// Setting wrappers over the settings store, through real "hvconfig" files:
// wrappers bound to a folder's child, wrappers addressed by scope and path.
#include "settings/gupoexwrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/faults.h"
#include "records/cttrans.h"
#include "runtime/errtable.h"
#include "runtime/globals.h"

#include "settings_fixtures.h"

namespace {

using settingstest::SettingsTest;
using settingstest::StoredRec;
namespace faults = platform::faults;

using IntWrap = HvGupoExWrap<int>;
using BoolWrap = HvGupoExWrap<bool>;
using TextWrap = HvGupoExWrap<std::string>;
using IutWrap = HvGupoExWrap<INDEX_UPDATE_TYPE, int, _WrapINDEX_UPDATE_TYPEisValidIUT>;

const int kAll = GUPO_READ | GUPO_READ_CHILDREN | GUPO_WRITE | GUPO_WRITE_CHILDREN;

class GupoWrapTest : public SettingsTest {};

TEST_F(GupoWrapTest, EachVersionAddressedWritesItsRecordAndReadsItBack) {
    EXPECT_TRUE(IntWrap(3, "Outlook|Exchange|ConnectorSyncInterval", 42).write());
    EXPECT_TRUE(BoolWrap(2, "Search|Options|Whole Words", false).write());
    EXPECT_TRUE(TextWrap(3, "SMTP|OutgoingSettings|Server", "mail.example.com").write());
    EXPECT_TRUE(IutWrap(2, "Search|Index Update Type|Linked documents", INDEX_UPDATE_TYPE(2)).write());
    // Each write stores its own record and no record of the folders above it.
    EXPECT_EQ(records(),
              (std::vector<StoredRec>{
                  {3, "Exchange", "ConnectorSyncInterval", "Outlook|Exchange", 3, "42"},
                  {2, "Options", "Whole Words", "Search|Options", 2, "0"},
                  {3, "OutgoingSettings", "Server", "SMTP|OutgoingSettings", 1, "mail.example.com"},
                  {2, "Index Update Type", "Linked documents", "Search|Index Update Type", 3, "2"},
              }));

    IntWrap interval(3, "Outlook|Exchange|ConnectorSyncInterval", 15);
    BoolWrap whole(2, "Search|Options|Whole Words", true);
    TextWrap server(3, "SMTP|OutgoingSettings|Server", "");
    IutWrap linked(2, "Search|Index Update Type|Linked documents", INDEX_UPDATE_TYPE(0));
    EXPECT_TRUE(interval.read());
    EXPECT_TRUE(whole.read());
    EXPECT_TRUE(server.read());
    EXPECT_TRUE(linked.read());
    EXPECT_EQ(int(interval), 42);
    EXPECT_FALSE(bool(whole));
    EXPECT_EQ(std::string(server), "mail.example.com");
    EXPECT_EQ(int(INDEX_UPDATE_TYPE(linked)), 2);

    // Written again, the record is rewritten, not added.
    interval = 60;
    EXPECT_TRUE(interval.write());
    EXPECT_EQ(
        named("ConnectorSyncInterval"),
        (std::vector<StoredRec>{{3, "Exchange", "ConnectorSyncInterval", "Outlook|Exchange", 3, "60"}}));
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// In transaction mode an addressed write changes its record inside a
// transaction of its own: a disk that fails as it commits is the write's
// failure, with the system's error number, and nothing is stored.
TEST_F(GupoWrapTest, AnAddressedWriteChangesItsRecordInATransaction) {
    gv->gvTransactionMode = 16;
    { GupoExFileObj created; }  // made in transaction mode
    {
        faults::Armed failingDisk({{faults::Op::Sync, "hvconfig.dat", 1, EIO, true}});
        const RVal written = IntWrap(3, "Outlook|Exchange|ConnectorSyncInterval", 42).write();
        EXPECT_FALSE(written);
        EXPECT_EQ(written.kind(), RVal::Windows);
        EXPECT_EQ(uint32_t(written.code()), platform::errorFromErrno(EIO));
        EXPECT_GT(failingDisk.fired(), 0);
    }
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_FALSE(isInTransaction());
    EXPECT_TRUE(records().empty());

    handler_.clear();
    EXPECT_TRUE(IntWrap(3, "Outlook|Exchange|ConnectorSyncInterval", 42).write());
    EXPECT_EQ(
        named("ConnectorSyncInterval"),
        (std::vector<StoredRec>{{3, "Exchange", "ConnectorSyncInterval", "Outlook|Exchange", 3, "42"}}));
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoWrapTest, AnAddressedSettingNeverStoredReadsAsItsDefault) {
    plant({3, "Exchange", "Other", "Outlook|Exchange", 3, "7"});
    IntWrap missing(3, "Outlook|Exchange|ConnectorSyncInterval", 15);
    RVal read = missing.read();
    EXPECT_TRUE(read);
    EXPECT_EQ(int(missing), 15);
    // A record of another type is not read into the value either.
    plant({3, "Exchange", "Text", "Outlook|Exchange", 1, "42"});
    IntWrap text(3, "Outlook|Exchange|Text", 15);
    EXPECT_TRUE(text.read());
    EXPECT_EQ(int(text), 15);
}

TEST_F(GupoWrapTest, AStoredUpdateTypeOutOfRangeFailsTheReadAndTheValueStays) {
    plant({{2, "Index Update Type", "E-mail attachments", "Search|Index Update Type", 3, "5"},
           {2, "Index Update Type", "Linked documents", "Search|Index Update Type", 3, "-1"}});
    for (const char* name : {"E-mail attachments", "Linked documents"}) {
        SCOPED_TRACE(name);
        IutWrap wrap(2, std::string("Search|Index Update Type|") + name, INDEX_UPDATE_TYPE(0));
        wrap = INDEX_UPDATE_TYPE(1);
        RVal read = wrap.read();
        EXPECT_FALSE(read);
        EXPECT_FALSE(read.hasMessage());
        EXPECT_EQ(int(INDEX_UPDATE_TYPE(wrap)), 1);
    }
    // Assigned out of range, a wrapper keeps its value, and the write stores it.
    IutWrap conflict(2, "Search|Index Update Type|Conflict of interest fields", INDEX_UPDATE_TYPE(1));
    conflict = INDEX_UPDATE_TYPE(3);
    EXPECT_TRUE(conflict.write());
    EXPECT_EQ(named("Conflict of interest fields").at(0).value, "1");
}

TEST_F(GupoWrapTest, AnAddressedSettingWithoutAPlaceFails) {
    struct Case {
        int scope;
        const char* path;
    };
    const Case cases[] = {
        {GUPO_SCOPE_NONE, "Search|First Time"},
        {2, "First Time"},          // no folder
        {10, "Search|First Time"},  // no such scope
        {2, "Search|A name longer than thirty-one characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BoolWrap wrap(c.scope, c.path, true);
        EXPECT_FALSE(wrap.write());
        EXPECT_TRUE(bool(wrap));
    }
    BoolWrap none(GUPO_SCOPE_NONE, "Search|First Time", true);
    RVal read = none.read();
    EXPECT_FALSE(read);
    EXPECT_EQ(read.getMsg(), "The operation failed");
    EXPECT_EQ(records(), std::vector<StoredRec>{});
}

TEST_F(GupoWrapTest, BindingAddsAChildWithTheDefaultThatTheFolderStores) {
    {
        GupoExFolder options(2, "Search|Options", kAll);
        BoolWrap whole(&options, "Whole Words", true);
        IntWrap limit(&options, "Hit Limit", 500);
        ASSERT_TRUE(whole.isBound());
        EXPECT_EQ(whole.scope(), 2);
        EXPECT_EQ(options.findChild("Whole Words", false), whole.node());
        EXPECT_TRUE(whole.node()->value);
        EXPECT_EQ(limit.node()->value, 500);
    }
    EXPECT_EQ(named("Whole Words"),
              (std::vector<StoredRec>{{2, "Options", "Whole Words", "Search|Options", 2, "1"}}));
    EXPECT_EQ(named("Hit Limit"),
              (std::vector<StoredRec>{{2, "Options", "Hit Limit", "Search|Options", 3, "500"}}));

    // Built again, the folder reads its children; the wrappers take their values.
    {
        GupoExFolder options(2, "Search|Options", kAll);
        BoolWrap whole(&options, "Whole Words", false);
        IntWrap limit(&options, "Hit Limit", 0);
        EXPECT_TRUE(bool(whole));
        EXPECT_EQ(int(limit), 500);
        // Assignment goes into the child at once; the folder writes it as it ends.
        whole = false;
        EXPECT_FALSE(whole.node()->value);
        limit = 100;
        EXPECT_TRUE(limit.read());
        EXPECT_EQ(int(limit), 100);
    }
    EXPECT_EQ(named("Whole Words").at(0).value, "0");
    EXPECT_EQ(named("Hit Limit").at(0).value, "100");
    EXPECT_EQ(records().size(), 3u);  // and the folder's own
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoWrapTest, AWrapperBoundToAStoredChildReadsWhenItsFolderReadsIt) {
    // A folder that reads its children only when asked: binding adds the
    // child unread, with the wrapper's default.
    plant({{2, "Options", "Hit Limit", "Search|Options", 3, "250"}});
    GupoExFolder options(2, "Search|Options", 0);
    IntWrap limit(&options, "Hit Limit", 500);
    EXPECT_EQ(int(limit), 500);
    ASSERT_TRUE(limit.node()->read());
    // The wrapper shows the child's latest value; read takes it too.
    EXPECT_EQ(int(limit), 250);
    limit.node()->value = 300;
    EXPECT_TRUE(limit.read());
    EXPECT_EQ(*limit.get(), 300);
}

TEST_F(GupoWrapTest, AWrapperWithoutAFolderWorksOnlyOnceBound) {
    GupoExFolder first(2, "Search|Options", 0);
    GupoExFolder second(2, "Search|Other", 0);
    BoolWrap whole(nullptr, "Whole Words", true);
    EXPECT_EQ(whole.scope(), GUPO_SCOPE_NONE);
    RVal read = whole.read();
    RVal written = whole.write();
    EXPECT_FALSE(read);
    EXPECT_FALSE(written);
    EXPECT_EQ(read.getMsg(), "The operation failed");
    EXPECT_EQ(written.getMsg(), "The operation failed");
    whole = false;
    EXPECT_FALSE(bool(whole));
    EXPECT_EQ(first.findChild("Whole Words", false), nullptr);

    whole.setFolder(&first);
    ASSERT_TRUE(whole.isBound());
    EXPECT_EQ(whole.scope(), 2);
    EXPECT_TRUE(whole.isLinked(&first));
    EXPECT_FALSE(whole.node()->value);
    whole = true;
    EXPECT_TRUE(whole.write());
    EXPECT_TRUE(whole.read());
    EXPECT_TRUE(whole.node()->value);

    whole.setFolder(&second);
    EXPECT_EQ(whole.node(), first.findChild("Whole Words", false));
    EXPECT_EQ(second.findChild("Whole Words", false), nullptr);
    EXPECT_FALSE(whole.isLinked(&second));

    // An addressed wrapper is never bound.
    BoolWrap addressed(2, "Search|Options|Whole Words", true);
    addressed.setFolder(&second);
    EXPECT_FALSE(addressed.isBound());
    EXPECT_EQ(second.findChild("Whole Words", false), nullptr);
    EXPECT_TRUE(records().empty());
}

TEST_F(GupoWrapTest, TwoWrappersOfOneChildShareIt) {
    GupoExFolder options(2, "Search|Options", 0);
    BoolWrap first(&options, "Whole Words", true);
    BoolWrap second(&options, "Whole Words", true);
    EXPECT_EQ(first.node(), second.node());
    EXPECT_EQ(options.children().size(), 1u);
    first = false;
    EXPECT_FALSE(bool(second));
    second = true;
    EXPECT_TRUE(*first.get());
    // Set goes into the node as assignment does.
    EXPECT_TRUE(first.set(false));
    EXPECT_FALSE(*first.get());
    EXPECT_FALSE(bool(second));
}

TEST_F(GupoWrapTest, AChildOfAnotherTypeIsNotWritten) {
    // A text record under the name, read into the folder's int child.
    plant({{2, "Options", "Hit Limit", "Search|Options", 1, "many"}});
    GupoExFolder options(2, "Search|Options", 0);
    IntWrap limit(&options, "Hit Limit", 500);
    ASSERT_TRUE(limit.isBound());
    EXPECT_FALSE(limit.node()->read());
    EXPECT_EQ(limit.node()->typeCode(), GUPO_STRING);
    limit = 100;
    EXPECT_FALSE(limit.write());
    EXPECT_EQ(limit.node()->value, 500);
}

// The folder lists "Hit Limit" as a text; an int wrapper is not bound to it.
TEST_F(GupoWrapTest, BindingToAChildOfAnotherTypeIsRefusedAndNamesTheSetting) {
    {
        GupoExFolder options(2, "Search|Options", GUPO_WRITE | GUPO_WRITE_CHILDREN);
        options.addChild(new GupoExData<std::string>("Hit Limit", "many"));
        options.addChild(new GupoExFolder(nullptr, "Columns", -1));
    }
    const std::vector<StoredRec> before = records();
    {
        GupoExFolder options(2, "Search|Options", kAll);
        GupoExNode* text = options.findChild("Hit Limit", false);
        ASSERT_NE(text, nullptr);
        struct Case {
            const char* name;
            const char* path;
        };
        for (const Case& c :
             {Case{"Hit Limit", "Search|Options|Hit Limit"}, Case{"Columns", "Search|Options|Columns"}}) {
            SCOPED_TRACE(c.name);
            IntWrap wrap(&options, c.name, 500);
            EXPECT_TRUE(wrap.isRefused());
            EXPECT_FALSE(wrap.isBound());
            EXPECT_EQ(wrap.node(), nullptr);
            EXPECT_FALSE(wrap.isLinked(&options));
            EXPECT_EQ(int(wrap), 500);
            RVal read = wrap.read();
            EXPECT_FALSE(read);
            EXPECT_EQ(read.getMsg(),
                      std::string("Unable to load ") + c.path +
                          ".\nReason: The settings store holds another type of value under this name.");
            wrap = 100;
            RVal written = wrap.write();
            EXPECT_FALSE(written);
            EXPECT_EQ(written.getMsg(),
                      std::string("Unable to save ") + c.path +
                          ".\nReason: The settings store holds another type of value under this name.");
            EXPECT_EQ(int(wrap), 100);
        }
        EXPECT_EQ(options.findChild("Hit Limit", false), text);
        EXPECT_EQ(dynamic_cast<GupoExData<std::string>*>(text)->value, "many");

        // Another folder still binds it.
        GupoExFolder other(2, "Search|Other", 0);
        IntWrap later(&options, "Hit Limit", 500);
        later.setFolder(&other);
        EXPECT_TRUE(later.isBound());
        EXPECT_FALSE(later.isRefused());
        EXPECT_TRUE(later.write());
    }
    EXPECT_EQ(records(), before);
}

// The child is not listed, but a record of another type is stored under its
// name: the folder reads it as it adds the child, and the child goes again.
TEST_F(GupoWrapTest, BindingRefusesAStoredRecordOfAnotherType) {
    plant({{2, "Options", "Hit Limit", "Search|Options", 1, "many"}});
    GupoExFolder options(2, "Search|Options", GUPO_READ | GUPO_READ_CHILDREN);
    IntWrap limit(&options, "Hit Limit", 500);
    EXPECT_TRUE(limit.isRefused());
    EXPECT_EQ(options.findChild("Hit Limit", false), nullptr);
    EXPECT_TRUE(options.children().empty());
    EXPECT_FALSE(limit.write());
    EXPECT_EQ(int(limit), 500);
}

TEST_F(GupoWrapTest, AWrapperWhoseChildWentFailsInsteadOfUsingIt) {
    GupoExFolder options(2, "Search|Options", 0);
    IntWrap limit(&options, "Hit Limit", 500);
    ASSERT_NE(limit.node(), nullptr);
    // Nothing stored: the folder's read of the child fails and drops it.
    EXPECT_EQ(options.readChild(nullptr, "Hit Limit", false), nullptr);
    EXPECT_EQ(limit.node(), nullptr);
    limit = 100;
    RVal written = limit.write();
    EXPECT_FALSE(written);
    EXPECT_EQ(written.getMsg(),
              "Unable to save Search|Options|Hit Limit.\nReason: The setting's folder no longer holds it.");
    EXPECT_FALSE(limit.read());
    EXPECT_EQ(int(limit), 100);
}

TEST_F(GupoWrapTest, AWrapperEndsUnlinkedFromItsFolderAndChild) {
    GupoExFolder options(2, "Search|Options", 0);
    GupoExNode* child = nullptr;
    {
        BoolWrap whole(&options, "Whole Words", true);
        child = whole.node();
        EXPECT_TRUE(options.isLinked(&whole));
        EXPECT_TRUE(child->isLinked(&whole));
    }
    EXPECT_EQ(options.children(), std::vector<GupoExNode*>{child});
    EXPECT_EQ(child->linkCount(), 1);   // its folder
    EXPECT_EQ(options.linkCount(), 2);  // its parent "Search" and its child
}

using AutoBool = HvAuto<HvGupoExWrap<bool, bool, DV<bool>>, bool>;

class GupoAutoTest : public GupoWrapTest {
protected:
    // Every write to any file fails from now on; the writes tried are counted.
    static faults::Fault anyWrite() { return {faults::Op::Write, "", 1, EIO, true}; }
};

TEST_F(GupoAutoTest, FirstTimeIsReadAsItIsMadeAndWrittenOnlyWhenChanged) {
    plant({2, "Search", "Other", "Search", 2, "1"});
    {
        AutoBool firstTime(2, "Search|First Time", true);
        EXPECT_TRUE(firstTime.loaded());
        EXPECT_TRUE(firstTime.inStep());
        bool value = firstTime;
        EXPECT_TRUE(value);
        firstTime = false;
        EXPECT_FALSE(firstTime.inStep());
        EXPECT_TRUE(named("First Time").empty());
    }
    EXPECT_EQ(named("First Time"), (std::vector<StoredRec>{{2, "Search", "First Time", "Search", 2, "0"}}));
    EXPECT_EQ(records().size(), 2u);

    // Made again it reads false; let go unchanged, or assigned what it read,
    // it writes nothing.
    {
        faults::Armed noWrite({anyWrite()});
        {
            AutoBool firstTime(2, "Search|First Time", true);
            EXPECT_FALSE(bool(firstTime));
        }
        {
            AutoBool again(2, "Search|First Time", true);
            again = false;
            EXPECT_TRUE(again.inStep());
        }
        EXPECT_EQ(noWrite.fired(), 0);
    }
    EXPECT_EQ(named("First Time"), (std::vector<StoredRec>{{2, "Search", "First Time", "Search", 2, "0"}}));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(GupoAutoTest, SetWritesAtOnceAndTheEndWritesNothingMore) {
    {
        AutoBool firstTime(2, "Search|First Time", true);
        EXPECT_TRUE(firstTime.set(false));
        EXPECT_TRUE(firstTime.inStep());
        EXPECT_EQ(named("First Time"),
                  (std::vector<StoredRec>{{2, "Search", "First Time", "Search", 2, "0"}}));
        faults::arm(anyWrite());
    }
    EXPECT_EQ(faults::fired(), 0);
    faults::disarm();
    // A write that fails is reported; the setting stays out of step.
    {
        AutoBool firstTime(GUPO_SCOPE_NONE, "Search|First Time", true);
        EXPECT_FALSE(firstTime.set(false));
        EXPECT_FALSE(firstTime.inStep());
    }
}

// Takes positive numbers only.
struct Positive {
    RVal operator()(int v) const { return v > 0 ? RVal(true) : RVal(false, "not positive"); }
};
using AutoPositive = HvAuto<HvGupoExWrap<int, int, Positive>, int>;

TEST_F(GupoAutoTest, AFailedReadLeavesTheDefaultTellsTheCallerAndWritesNothing) {
    plant({3, "Exchange", "ConnectorSyncInterval", "Outlook|Exchange", 3, "-3"});
    std::string message = "untouched";
    {
        faults::Armed noWrite({anyWrite()});
        {
            AutoPositive interval(3, "Outlook|Exchange|ConnectorSyncInterval", 15, &message);
            EXPECT_FALSE(interval.loaded());
            EXPECT_EQ(int(interval), 15);
        }
        EXPECT_EQ(noWrite.fired(), 0);
    }
    EXPECT_EQ(message, "not positive");
    EXPECT_EQ(named("ConnectorSyncInterval").at(0).value, "-3");

    // Assigned, it writes at its end all the same.
    {
        AutoPositive interval(3, "Outlook|Exchange|ConnectorSyncInterval", 15);
        interval = 30;
    }
    EXPECT_EQ(named("ConnectorSyncInterval").at(0).value, "30");
    // Read well, the text is left alone.
    std::string kept = "untouched";
    AutoBool firstTime(2, "Search|First Time", true, &kept);
    EXPECT_EQ(kept, "untouched");
}

}  // namespace
