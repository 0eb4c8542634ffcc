// The record object and the file object over real engine files: adding,
// searching, stepping, rewriting and deleting records, record locks, nested
// transactions and resource records.
#include "records/ctfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "records/ctengine.h"
#include "records/cttrans.h"
#include "records/deftable.h"
#include "records/errlist.h"
#include "ctfile_fixtures.h"
#include "records_fixtures.h"
#include "runtime/fatal.h"
#include "runtime/globals.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

using recordtest::clientDef;
using recordtest::CtFileTest;
using recordtest::RecordingHandler;
using recordtest::TableDef;
using recordtest::TestFile;

// The whole life of a file runs in the inner scope, so that its end closes the file and the checks
// after it see only what was really written.
TEST_F(CtFileTest, RecordsAreAddedFoundSteppedRewrittenAndDeleted) {
    auto def = clientDef();
    {
        TestFile f(*def);
        ASSERT_TRUE(f.isOpen());
        EXPECT_FALSE(f.fileExisted());
        EXPECT_TRUE(testsupport::existsNative(native("TESTFILE.dat")));
        // Index 1 is already current after opening, which is why the finds and steps below work by
        // code without a setIndex call.
        EXPECT_EQ(f.currentIndex(), 1);
        // The codes go in out of key order, so the walk further down can tell index order from
        // entry order.
        ASSERT_TRUE(f.add("BRAVO", "Second", "memo of bravo"));
        ASSERT_TRUE(f.add("ALPHA", "First"));
        ASSERT_TRUE(f.add("CHARLIE", "Third", "a longer memo"));
        EXPECT_FALSE(f.add("ALPHA", "Duplicate"));  // a refused add is an answer, not an error
        // Still three: the refused duplicate left no record behind.
        EXPECT_EQ(f.recordCount(), 3);

        std::vector<std::string> order;
        for (bool ok = f.stepRecord(CT_FIRST); ok; ok = f.stepRecord(CT_NEXT)) order.push_back(f.code());
        EXPECT_EQ(order, (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));

        ASSERT_TRUE(f.find("BRAVO"));
        EXPECT_EQ(f.notes(), "memo of bravo");
        // The sequence number is kept from before the rewrite, to show that it still leads to the
        // record once that has grown to 5000 characters of notes.
        const uint32_t seq = f.getCurrSeqNo();
        EXPECT_NE(seq, 0u);
        f.rec()->fldPtr("Notes")->cvtFromStr(std::string(5000, 'x').c_str());  // past the spare room
        ASSERT_TRUE(f.updateRecord());
        // Without a current record, readSeqNo has to find the record by its number alone.
        f.clearRecord();
        ASSERT_TRUE(f.readSeqNo(seq));
        EXPECT_EQ(f.code(), "BRAVO");
        EXPECT_EQ(f.notes(), std::string(5000, 'x'));

        ASSERT_TRUE(f.find("ALPHA"));
        // After the delete the equal search for the same key must fail, and a failed search also
        // gives up the current record.
        EXPECT_TRUE(f.deleteRecord());
        EXPECT_FALSE(f.find("ALPHA"));
        EXPECT_FALSE(f.hasCurrent());
        // Mode 1 past the last key finds nothing and leaves no current record.
        EXPECT_FALSE(f.searchRecord("ZZZ", 3, 1));
        EXPECT_FALSE(f.hasCurrent());
        // One character of key is enough in mode 1: the first code at or after "B" is BRAVO, since
        // ALPHA is gone.
        ASSERT_TRUE(f.searchRecord("B", 1, 1));
        EXPECT_EQ(f.code(), "BRAVO");
        // Next without a current record reads the first.
        f.clearRecord();
        ASSERT_TRUE(f.stepRecord(CT_NEXT));
        EXPECT_EQ(f.code(), "BRAVO");
    }
    // Destroying the file object has to give back its open on the definition, or the count would
    // stay above zero.
    EXPECT_EQ(def->openCount, 0);
    // Opened a second time, the file counts as existing and holds three added records less one
    // deleted.
    TestFile again(*def);
    EXPECT_TRUE(again.fileExisted());
    EXPECT_EQ(again.recordCount(), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

// The user changes between the add and the update, so the creation stamp and the update stamp can
// be told apart: the first must stay JANE while the second becomes BOB.
TEST_F(CtFileTest, TheRecordHeaderIsStampedOnAddAndUpdate) {
    auto def = clientDef();
    gv->gvUserId = "JANE";
    TestFile f(*def);
    ASSERT_TRUE(f.add("ALPHA", "First"));
    const uint8_t* b = f.rec()->buffer();
    EXPECT_STREQ(reinterpret_cast<const char*>(b + CT_HDR_CREATION_USER), "JANE");
    gv->gvUserId = "BOB";
    // Set before the update and checked after the find, so the flags must have gone through the
    // file.
    f.rec()->hdrFlags(0x55);
    ASSERT_TRUE(f.updateRecord());
    ASSERT_TRUE(f.find("ALPHA"));
    // The buffer pointer is fetched again after the reread, so the check does not rest on the
    // buffer staying where it was.
    b = f.rec()->buffer();
    EXPECT_STREQ(reinterpret_cast<const char*>(b + CT_HDR_CREATION_USER), "JANE");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + CT_HDR_UPDATE_USER), "BOB");
    EXPECT_EQ(f.rec()->hdrFlags(), 0x55);
    // initializeRecord keeps the header and clears the fields.
    const uint32_t seq = f.rec()->sequenceNo();
    f.rec()->initializeRecord();
    EXPECT_EQ(f.rec()->sequenceNo(), seq);
    EXPECT_EQ(f.rec()->hdrFlags(), 0x55);
    EXPECT_EQ(f.code(), "");
    // One byte beyond the fixed part is left, room for the ending zero of the empty memo text.
    EXPECT_EQ(f.rec()->usedLen(), f.rec()->fixedLen() + 1);
    // The user id is global and would otherwise carry over into later tests.
    gv->gvUserId.clear();
}

TEST_F(CtFileTest, FieldsAreCopiedByNameAndExcludedInListOrder) {
    auto oldDef = std::make_unique<TableDef>(
        std::vector<FldRow>{{.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = 30},
                            {.name = "Gone", .desc = "Gone", .type = ALPHATEXT, .length = 5},
                            {.name = "Notes", .desc = "Notes", .type = MEMOTEXT}},
        std::vector<IdxRow>{{.name = "Name", .segs = {{"Name"}}}});
    // The new layout differs in field order, in the case of the names and in the length of the
    // name field, and Extra has no counterpart in the old one. Fields must therefore be matched by
    // name without regard to case, not by position.
    auto newDef = std::make_unique<TableDef>(
        std::vector<FldRow>{{.name = "NOTES", .desc = "Notes", .type = MEMOTEXT},
                            {.name = "NAME", .desc = "Name", .type = ALPHATEXT, .length = 50},
                            {.name = "Extra", .desc = "Extra", .type = ALPHATEXT, .length = 5}},
        std::vector<IdxRow>{{.name = "Name", .segs = {{"NAME"}}}});
    // No file is opened with these definitions, so they are initialised by hand before record
    // objects are built on them.
    oldDef->staticFileInit();
    newDef->staticFileInit();
    CtRecObj src(*oldDef), dst(*newDef);
    src.fldPtr("Name")->cvtFromStr("Smith & Jones");
    src.fldPtr("Gone")->cvtFromStr("abc");
    src.fldPtr("Notes")->cvtFromStr("kept notes");
    // Given a value first, so that finding it empty after the copy shows a reset and not just an
    // untouched field.
    dst.fldPtr("Extra")->cvtFromStr("old");
    dst.copyFieldsWithSameName(src);
    EXPECT_STREQ(dst.fldPtr("NAME")->cvtToStr(), "Smith & Jones");
    EXPECT_STREQ(dst.fldPtr("Notes")->cvtToStr(), "kept notes");
    EXPECT_STREQ(dst.fldPtr("Extra")->cvtToStr(), "");  // initialised, not carried over
    EXPECT_TRUE(handler_.reports.empty());
    // The reverse direction would cut a 50-byte field into 30.
    src.copyFieldsWithSameName(dst);
    // The destination holds 30 and the source 50, so the length check fails. The handler records
    // the expression and lets the test go on.
    ASSERT_EQ(handler_.expressions().size(), 1u);
    EXPECT_EQ(handler_.expressions()[0], "pDstFldDef->len >= pSrcFldDef->len");

    // Names are consumed in field order: "Gone" then "Name" leaves only Gone out.
    CtRecObj a(*oldDef), b(*oldDef);
    b.fldPtr("Name")->cvtFromStr("copied");
    b.fldPtr("Gone")->cvtFromStr("xyz");
    b.fldPtr("Notes")->cvtFromStr("memo");
    // The excluded field has its own value in the target, which must survive although the source
    // holds "xyz".
    a.fldPtr("Gone")->cvtFromStr("kept");
    // The fields run Name, Gone, Notes. At Name the list's head is "Gone", so Name is copied; at
    // Gone the head matches and is used up; the head is then "Name", which Notes does not match,
    // so Notes is copied too. A list out of field order thus excludes less than it names.
    a.excludeCopy("Gone|Name|", b);
    EXPECT_STREQ(a.fldPtr("Name")->cvtToStr(), "copied");
    EXPECT_STREQ(a.fldPtr("Gone")->cvtToStr(), "kept");
    EXPECT_STREQ(a.fldPtr("Notes")->cvtToStr(), "memo");
}

TEST_F(CtFileTest, AStoredMemoWithoutItsEndingZeroIsReadWithinTheRecord) {
    auto def = clientDef();
    def->staticFileInit();
    CtRecObj r(*def);
    // Damaged: the last variable text of the record lacks its own ending zero.
    std::string bytes(size_t(r.fixedLen()), '\0');
    bytes += std::string(5000, 'x');
    r.loadBytes(bytes);
    // The text is looked at only after postRead, the step that follows loading raw bytes.
    r.postRead(1);
    const char* notes = r.fldPtr("Notes")->cvtToStr();
    ASSERT_NE(notes, nullptr);
    // strlen runs on to the first zero, so exactly 5000 means the text was ended at the end of the
    // record and nothing behind it was read as text.
    EXPECT_EQ(std::strlen(notes), 5000u);
}

TEST_F(CtFileTest, ACreationThatFailsInThrowModeReleasesTheGlobalLockFile) {
    auto def = clientDef();
    // Starting from zero makes the count after the exception speak for this creation alone.
    ASSERT_EQ(GlobalLockFile::nestCount(), 0);
    // The folder NODIR does not exist, so the creation fails, and in this mode the failure leaves
    // as an exception.
    EXPECT_THROW(TestFile(*def, CT_OPEN_THROW, "NODIR\\NEWFILE"), HvFatalErrException);
    // The exception passes through code that holds the lock file; a count above zero here would
    // mean the lock was never given back.
    EXPECT_EQ(GlobalLockFile::nestCount(), 0);
    // Creation goes on working afterwards.
    TestFile made(*def, 0, "NEWFILE");
    EXPECT_TRUE(made.isOpen());
}

TEST_F(CtFileTest, ValidateRecListsEveryEmptyRequiredField) {
    auto def = std::make_unique<TableDef>(
        std::vector<FldRow>{
            {.name = "A", .desc = "A", .type = ALPHATEXT, .length = 5, .attribs = FLD_REQUIRED},
            {.name = "B", .desc = "B", .type = ALPHATEXT, .length = 5},
            {.name = "C", .desc = "C", .type = ALPHATEXT, .length = 5, .attribs = FLD_REQUIRED}},
        std::vector<IdxRow>{{.name = "A", .segs = {{"A"}}}});
    def->staticFileInit();
    CtRecObj r(*def);
    ErrListObj errors;
    EXPECT_FALSE(r.validateRec(errors));
    // B is empty as well but not required, so it is not listed, and the check does not stop at the
    // first error.
    EXPECT_EQ(errors.fldNames, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(errors.messages, (std::vector<std::string>{"Field is required.", "Field is required."}));
    // Names, messages and extra texts run in parallel, with one entry per error in each list, even
    // where the extra text is empty.
    EXPECT_EQ(errors.extra, (std::vector<std::string>{"", ""}));
    r.fldPtr("A")->cvtFromStr("x");
    r.fldPtr("C")->cvtFromStr("y");
    // The list still holds the two errors of the first call; ending with none shows that a
    // validation does not add to old entries.
    EXPECT_TRUE(r.validateRec(errors));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(CtFileTest, RecordLocksWaitRefuseAndCount) {
    auto def = clientDef();
    TestFile f(*def);
    ASSERT_TRUE(f.add("ALPHA", "First"));
    // The sequence number serves the file object's lock count, the offset the question whether the
    // engine lock is really held.
    const uint32_t seq = f.getCurrSeqNo();
    const int64_t offset = f.getCurrOffset();

    // Locking twice through one object takes one engine lock and needs two unlocks.
    EXPECT_EQ(f.lockEx(0), CT_LOCKED);
    EXPECT_EQ(f.lockEx(0), CT_LOCKED);
    EXPECT_EQ(f.lockCount(seq), 2);
    EXPECT_TRUE(f.isRecordLocked(1));
    // A second object of this process is refused.
    TestFile g(*def);
    ASSERT_TRUE(g.find("ALPHA"));
    // The same process already holds the lock through f, so waiting could not help: g gets its
    // answer together with report 2014.
    EXPECT_EQ(g.lockEx(0), CT_LOCK_DUPLICATE);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2014);
    // The count goes from 2 to 1 and the engine lock stays; only the second unlock brings it to 0
    // and frees the record.
    f.unlockEx();
    EXPECT_TRUE(f.engineFile()->holdsLock(offset));
    f.unlockEx();
    EXPECT_FALSE(f.engineFile()->holdsLock(offset));
    EXPECT_EQ(f.lockCount(seq), 0);

    // Another user holds the record: with no-wait the answer is busy after ten seconds.
    std::unique_ptr<engine::DataFile> other;
    // A second engine handle plays the other user. It goes round the file objects, so f meets a
    // foreign lock and not the duplicate case above.
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("TESTFILE")), {}, &other), engine::kOk);
    ASSERT_EQ(other->lock(offset), engine::kOk);
    // Time is read from the test clock, which the waiting moves on, so the ten seconds are not
    // spent for real.
    const uint64_t before = clock_.tickCount64();
    EXPECT_EQ(f.lockEx(CT_LOCK_NOWAIT), CT_LOCK_BUSY);
    EXPECT_GE(clock_.tickCount64() - before, 9999u);
    // A no-wait call must not bother the user with a message, even after the full wait.
    EXPECT_TRUE(ui_.messages().empty());

    // Released during the silent wait: the lock is taken.
    int sleeps = 0;
    // The hook runs inside each sleep. Freed during the 20th, the lock is taken by the next
    // attempt, so the count stops at exactly 20.
    clock_.setSleepHook([&](uint32_t) {
        if (++sleeps == 20) other->unlock(offset);
    });
    EXPECT_EQ(f.lockEx(CT_LOCK_NOWAIT), CT_LOCKED);
    EXPECT_EQ(sleeps, 20);
    // The hook holds references to locals of this test, so it is taken out as soon as it has done
    // its work.
    clock_.setSleepHook(nullptr);
    f.unlockEx();

    // Deleted by the other user while waiting: gone.
    ASSERT_EQ(other->lock(offset), engine::kOk);
    sleeps = 0;
    clock_.setSleepHook([&](uint32_t) {
        if (++sleeps == 3) {
            std::string bytes;
            // remove takes no offset and works on the record the handle last read, so readAt has
            // to come first.
            ASSERT_EQ(other->readAt(offset, &bytes), engine::kOk);
            ASSERT_EQ(other->remove(), engine::kOk);
        }
    });
    EXPECT_EQ(f.lockEx(CT_LOCK_NOWAIT), CT_LOCK_GONE);
    clock_.setSleepHook(nullptr);
    // Still only the report about the duplicate lock: busy and gone are answers to the caller, not
    // errors.
    EXPECT_EQ(handler_.reports.size(), 1u);
}

// Pumping the wait dialog's events takes time, as it does on a screen.
class TimePassingUi : public ui::Headless {
public:
    explicit TimePassingUi(platform::FakeClock& clock) : clock_(clock) {}
    // The test clock moves only when told to. Without the 100 ms added here, a wait that just
    // pumps the dialog would never see its time run out.
    void breathe(const ui::WaitView* allowed) override {
        Headless::breathe(allowed);
        clock_.advance(100);
    }

private:
    // Only referred to, not owned: the clock must outlive this object.
    platform::FakeClock& clock_;
};

TEST_F(CtFileTest, KeysAreCountedBetweenBoundsAndBuiltFromTheCurrentRecord) {
    auto def = clientDef();
    TestFile f(*def);
    for (const char* code : {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO"}) ASSERT_TRUE(f.add(code, "Name"));
    f.setIndex(1);  // the "Code" index; 0 is the entry order
    // Bounds come as key buffers of the index's length.
    auto key = [](const char* code) {
        // Zero-filled to the full ten bytes of the key. The copy has no length check, so codes
        // must not be longer than that; the longest here is FOXTROT with seven.
        std::string k(10, '\0');
        std::memcpy(k.data(), code, std::strlen(code));
        return k;
    };
    EXPECT_EQ(f.recordCount(), 5);
    EXPECT_EQ(f.recordCount(nullptr, nullptr), 5);
    // Both bounds count: BRAVO, CHARLIE and DELTA make three. The temporary key strings live until
    // the call has returned, so their data pointers stay valid for it.
    EXPECT_EQ(f.recordCount(key("BRAVO").data(), key("DELTA").data()), 3);
    // A null bound leaves its side open: ALPHA and BRAVO lie at or below BRAVO, and DELTA and ECHO
    // at or above DELTA in the next check.
    EXPECT_EQ(f.recordCount(nullptr, key("BRAVO").data()), 2);
    EXPECT_EQ(f.recordCount(key("DELTA").data(), nullptr), 2);
    // A lower bound behind the last key gives zero, not an error.
    EXPECT_EQ(f.recordCount(key("FOXTROT").data(), nullptr), 0);

    ASSERT_TRUE(f.find("CHARLIE"));
    std::string built;
    f.getKeyValue(1, &built);
    // Only the seven characters of the code are compared; the rest of the key is padding.
    EXPECT_EQ(built.substr(0, 7), "CHARLIE");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, ALongLockWaitShowsTheWaitDialogUntilTheUserGivesUp) {
    TimePassingUi ui(clock_);
    // Puts the time-passing interaction in use for this test. It is declared after the object it
    // refers to and so ends before it.
    ui::ScopedInteraction useUi(ui);
    auto def = clientDef();
    TestFile f(*def);
    ASSERT_TRUE(f.add("ALPHA", "First"));
    const int64_t offset = f.getCurrOffset();
    std::unique_ptr<engine::DataFile> other;
    ASSERT_EQ(ctSession()->open(engine::Paths::forBase(native("TESTFILE")), {}, &other), engine::kOk);
    ASSERT_EQ(other->lock(offset), engine::kOk);
    ui.setWaitCancelAfter(0);

    // Abortable: after the silent wait the dialog shows, and Cancel ends the wait.
    uint64_t before = clock_.tickCount64();
    EXPECT_EQ(f.lockEx(CT_LOCK_ABORTABLE), CT_LOCK_CANCELLED);
    // The dialog may not come up before the silent ten seconds are over; 9999 leaves a millisecond
    // of play.
    EXPECT_GE(clock_.tickCount64() - before, 9999u);
    // An assertion rather than an expectation, because the next line reads the first event.
    ASSERT_EQ(ui.count(ui::Headless::Event::WaitOpened), 1);
    EXPECT_NE(ui.events()[0].text.find("Another user is currently updating this record."), std::string::npos);
    // Giving up an abortable wait is the user's choice and is not reported.
    EXPECT_TRUE(handler_.reports.empty());

    // Not abortable: "Terminate" can be pressed only later, and ends in a lock time-out report.
    before = clock_.tickCount64();
    // The answer is the same as for the abortable wait; the difference lies in the longer time and
    // in the report.
    EXPECT_EQ(f.lockEx(0), CT_LOCK_CANCELLED);
    // Ten silent seconds plus fifty more before the button can be pressed: about a minute in all.
    EXPECT_GE(clock_.tickCount64() - before, 9999u + 50000u);
    // The count runs on from the first wait, so two means one more dialog.
    EXPECT_EQ(ui.count(ui::Headless::Event::WaitOpened), 2);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1385);
    // The record is still locked by the other handle; the question is whether f was left with a
    // lock of its own after giving up.
    EXPECT_FALSE(f.engineFile()->holdsLock(offset));
}

// Uses two real processes, because a lock's end together with its process cannot be shown inside
// one. Two pipes set the order: the child says when it has tried to lock, and the parent says when
// the child may end.
TEST_F(CtFileTest, ARecordLockedByAnotherProgramIsRefusedUntilThatProgramEnds) {
    auto def = clientDef();
    {
        // The record is written and the file closed in a scope of its own, so that no file object
        // is alive when the database is closed.
        TestFile f(*def);
        ASSERT_TRUE(f.add("ALPHA", "First"));
    }
    // Nothing of the engine may be open across the fork.
    closeDatabase(true, true);
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        initializeDatabase(true);
        int status = 0;
        TestFile f(*def);
        // On failure the child still sends its byte below, so the parent is not left waiting and
        // learns of the failure from the exit status.
        if (!f.find("ALPHA") || f.lockEx(CT_LOCK_NOWAIT) != CT_LOCKED) status = 1;
        char c = 'L';
        if (::write(toParent[1], &c, 1) != 1) status = 2;
        // Blocks until the parent has seen the record refused. The child then leaves through
        // _exit, which runs no destructors, so no code of its own releases the lock.
        if (::read(toChild[0], &c, 1) != 1) status = 3;
        ::_exit(status);  // still holding the lock: it must end with the process
    }
    initializeDatabase(true);
    char c = 0;
    // Returns only once the child has made its attempt, so the parent cannot get to the record
    // first.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    {
        TestFile g(*def);
        ASSERT_TRUE(g.find("ALPHA"));
        EXPECT_EQ(g.lockEx(CT_LOCK_NOWAIT), CT_LOCK_BUSY);
        c = 'X';
        ASSERT_EQ(::write(toChild[1], &c, 1), 1);
        int status = -1;
        // The lock is tried again only after the child has been waited for; before that its end
        // would be a matter of timing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(g.lockEx(CT_LOCK_NOWAIT), CT_LOCKED);
        g.unlockEx();
    }
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST_F(CtFileTest, NestedTransactionsCommitOnceAndAbortEverything) {
    auto def = clientDef();
    // Both rounds run the same steps. Mode 16 opens an engine transaction and mode 0 does not, yet
    // the nesting is counted alike in both.
    for (int mode : {0, 16}) {
        SCOPED_TRACE(mode);
        gv->gvTransactionMode = int16_t(mode);
        // Each mode gets its own file, TRANS0 and TRANS16; in a shared one the second round's
        // ALPHA would be refused as a duplicate.
        const std::string name = "TRANS" + std::to_string(mode);
        TestFile f(*def, 0, name);
        ASSERT_TRUE(f.isOpen());
        {
            CtTransProc outer;
            EXPECT_EQ(ctSession()->inTransaction(), mode != 0);
            {
                CtTransProc middle;
                CtTransProc inner;
                ASSERT_TRUE(f.add("ALPHA", "First"));
                // Three levels are open; committing the inner one leaves two, and the engine
                // transaction stays open because the outer level still needs it.
                EXPECT_TRUE(inner.commit());
                EXPECT_EQ(CtTransProc::nestDepth(), 2);
            }
            // The middle level ended with its scope, without a commit call. ALPHA is still found
            // further down, so a level that ends this way keeps its work.
            EXPECT_EQ(CtTransProc::nestDepth(), 1);
            EXPECT_EQ(ctSession()->inTransaction(), mode != 0);
            EXPECT_EQ(CtTransProc::historyCount(), 1u);
        }
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_FALSE(ctSession()->inTransaction());
        EXPECT_FALSE(isInTransaction());

        // An abort from the fatal path undoes everything the open levels wrote.
        CtTransProc::begin(false);
        CtTransProc::begin(false);
        ASSERT_TRUE(f.add("BRAVO", "Second"));
        // Marks the fatal path, the only condition under which this test may abort with two levels
        // open; it is reset at once so that later steps run as normal.
        gv->gvInErrorHandler = 1;
        CtTransProc::abort(-1, false);
        gv->gvInErrorHandler = 0;
        // One abort takes the depth from 2 straight to 0 and empties the history too.
        EXPECT_EQ(CtTransProc::nestDepth(), 0);
        EXPECT_EQ(CtTransProc::historyCount(), 0u);
        // ALPHA was committed with the earlier transaction, so the abort does not reach it.
        EXPECT_TRUE(f.find("ALPHA"));
        EXPECT_EQ(f.find("BRAVO"), mode == 0);  // without engine transactions nothing rolls back
        f.clearRecord();
    }
    EXPECT_TRUE(handler_.reports.empty());
    // Outside the fatal path, an abort with two open levels is a consistency failure.
    CtTransProc::begin(true);
    CtTransProc::begin(true);
    CtTransProc::abort(-1, false);
    // The depth is 2, so the check for exactly one open level fails and its expression is
    // recorded.
    EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"m_nestDepth == 1"}));
}

TEST_F(CtFileTest, ResourceRecordsAreAddedReadAndUpdated) {
    auto def = clientDef();
    TestFile f(*def);
    // Reading a resource record that does not exist yet answers false without a report.
    EXPECT_FALSE(f.readResRec(70000, 3));
    EXPECT_TRUE(handler_.reports.empty());
    // The size is set before the buffer is filled, since the copy writes straight into the memory
    // handed out.
    f.setResBufferSize(5);
    size_t len = 0;
    std::memcpy(f.getResBuffer(&len), "hello", 5);
    EXPECT_EQ(len, 5u);
    // No such record exists yet, so this update adds it; the second update below replaces it.
    ASSERT_TRUE(f.updateResRec(70000, 3));
    f.setResBufferSize(2);
    std::memcpy(f.getResBuffer(nullptr), "hi", 2);
    ASSERT_TRUE(f.updateResRec(70000, 3));
    ASSERT_TRUE(f.readResRec(70000, 3));
    const uint8_t* data = f.getResBuffer(&len);
    // The length read back is 2, not 5: the shorter record replaced the longer one whole, leaving
    // nothing of "hello" behind.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), len), "hi");
    EXPECT_EQ(f.getResNo(), 3u);
}

TEST_F(CtFileTest, FilterHeaderCarriesTheUserAndTheLogSwitch) {
    gv->gvProgramId = 7;
    gv->gvUserId = "JD";
    gv->gvUserName = "Jane Doe";
    gv->gvVerifierId = "V1";
    // No file is opened: the header is put together from the global user data and the environment
    // alone.
    CtFileObj f;
    platform::setEnv("logfilters", "1");
    EXPECT_EQ(f.getFilterHeader(),
              "#hvfilter.dll#ctfiltercbEval#[Version=1|System=7|UserID=JD|UserName=Jane "
              "Doe|VerifID=V1|LogFilters=1]");
    platform::setEnv("logfilters", "");
    // With the switch off the LogFilters part is missing altogether instead of being written with
    // another value. The environment is looked at in each call, as the same object gives both
    // answers.
    EXPECT_EQ(f.getFilterHeader(),
              "#hvfilter.dll#ctfiltercbEval#[Version=1|System=7|UserID=JD|UserName=Jane Doe|VerifID=V1]");
    gv->gvUserId.clear();
    gv->gvUserName.clear();
    gv->gvVerifierId.clear();
    gv->gvProgramId = 0;
}

TEST_F(CtFileTest, SearchesTakeTheWholeKeyAndTheKeyBuilderSearchesAndStepsSets) {
    TableDef def({{.name = "Client", .desc = "Client", .type = ALPHATEXT, .length = 10},
                  {.name = "Matter", .desc = "Matter", .type = LONGVAL},
                  {.name = "Title", .desc = "Title", .type = ALPHATEXT, .length = 20}},
                 {{.name = "ByMatter", .segs = {{"Client"}, {"Matter"}}}});
    class MatterFile : public CtFileObj {
    public:
        explicit MatterFile(FileDefObj& d) {
            // openFile is given only a name and flags, so the definition has to be in place before
            // it is called.
            def_ = &d;
            openFile("MATTERS", 0);
            own_ = std::make_unique<CtRecObj>(d);
            rec_ = own_.get();
        }
        // own_ is destroyed before the base class destructor runs, so rec_ is cleared here to keep
        // the base from seeing a dangling pointer.
        ~MatterFile() override { rec_ = nullptr; }
        bool add(const char* client, int32_t matter, const char* title) {
            // Clears what the previous add left in the shared record object.
            rec_->initializeRecord();
            rec_->fldPtr("Client")->cvtFromStr(client);
            rec_->fldPtr("Matter")->cvtFromStr(std::to_string(matter).c_str());
            rec_->fldPtr("Title")->cvtFromStr(title);
            return addRecordPF();
        }
        std::string title() { return rec_->fldPtr("Title")->cvtToStr(); }

    private:
        std::unique_ptr<CtRecObj> own_;
    } f(def);
    ASSERT_TRUE(f.add("SMITH", 1, "Estate"));
    ASSERT_TRUE(f.add("SMITH", 2, "Lease"));
    ASSERT_TRUE(f.add("SMITHSON", 1, "Divorce"));

    // Equal means the whole key: a shorter client or a missing matter finds nothing.
    f.bko.reset();
    // The parts go in segment order, client and then matter. "SMIT" with 1 differs from the stored
    // "SMITH" with 1, so the equal search fails although the letters match as far as they go.
    f.bko + "SMIT" + int32_t(1);
    EXPECT_FALSE(f.searchRecord(0));
    f.bko.reset();
    f.bko + "SMITHSON" + int32_t(1);
    ASSERT_TRUE(f.searchRecord(0));
    EXPECT_EQ(f.title(), "Divorce");
    f.bko.reset();
    f.bko + "SMITH";
    EXPECT_FALSE(f.searchRecord(0));
    ASSERT_TRUE(f.searchRecord(1));  // the first key at or after it
    EXPECT_EQ(f.title(), "Estate");
    // The same rule holds for a key passed directly: four letters are not taken as a prefix in
    // mode 0.
    EXPECT_FALSE(f.searchRecord("SMIT", 4, 0));

    // The set of one client's matters: "SMITHSON" is not among "SMITH"'s.
    std::vector<std::string> titles;
    // stepSet works on the key builder, which still holds "SMITH" from above; a reset in between
    // would change the set.
    for (bool ok = f.stepSet(CT_FIRST); ok; ok = f.stepSet(CT_NEXT)) titles.push_back(f.title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Estate", "Lease"}));
    // The last of the set, not of the file: "Divorce" sorts behind "Lease" but belongs to another
    // client.
    ASSERT_TRUE(f.stepSet(CT_LAST));
    EXPECT_EQ(f.title(), "Lease");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, RecordsTheFileRejectsAreSkippedAndKeySetsKeepTheirPlace) {
    // Codes beginning with "X" are records this file does not show.
    class PrivateFile : public TestFile {
    public:
        using TestFile::TestFile;
        // Looks at the first character only; an empty code has its ending zero there and so counts
        // as valid.
        bool isValidRecord() override { return rec()->fldPtr("Code")->cvtToStr()[0] != 'X'; }
    };
    auto def = clientDef();
    PrivateFile f(*def);
    // Adding does not ask isValidRecord: the two X records are stored and only later hidden from
    // searches and steps.
    for (const char* code : {"ALPHA", "BRAVO", "XRAY", "XYLO"}) ASSERT_TRUE(f.add(code, "Name"));

    EXPECT_FALSE(f.find("XRAY"));  // equal: a rejected record is not found
    EXPECT_FALSE(f.hasCurrent());
    EXPECT_TRUE(f.invalidSkipped());
    // XRAY and XYLO are both rejected, and after them the file ends.
    EXPECT_FALSE(f.searchRecord("X", 1, 1));  // at or after: nothing valid follows
    EXPECT_FALSE(f.hasCurrent());
    ASSERT_TRUE(f.searchRecord("XRAY", 4, 2));  // before: steps back to a valid one
    EXPECT_EQ(f.code(), "BRAVO");

    // Next past the last valid record: the file stays on the record it started from.
    EXPECT_FALSE(f.stepRecord(CT_NEXT));
    // Unlike a failed search, a failed step keeps the current record.
    EXPECT_TRUE(f.hasCurrent());
    EXPECT_EQ(f.code(), "BRAVO");
    // The last key is XYLO; the step goes back over it and over XRAY to BRAVO.
    ASSERT_TRUE(f.stepRecord(CT_LAST));
    EXPECT_EQ(f.code(), "BRAVO");
    // With the check switched off the real last record shows, which proves that the X records are
    // in the file.
    f.setAlwaysValid(1);
    ASSERT_TRUE(f.stepRecord(CT_LAST));
    EXPECT_EQ(f.code(), "XYLO");
    f.setAlwaysValid(0);

    // Two key sets of one file object step independently.
    f.changeSet(0);
    ASSERT_TRUE(f.stepSet("A", 1, CT_FIRST));
    EXPECT_EQ(f.code(), "ALPHA");
    f.changeSet(9);
    ASSERT_TRUE(f.stepSet("B", 1, CT_FIRST));
    EXPECT_EQ(f.code(), "BRAVO");
    f.changeSet(0);
    // Set 0 goes on from ALPHA, although set 9 has moved the file to BRAVO since. The next code
    // does not begin with "A", so the set ends.
    EXPECT_FALSE(f.stepSet("A", 1, CT_NEXT));
    f.changeSet(9);
    EXPECT_FALSE(f.stepSet("B", 1, CT_NEXT));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, ASearchIntoAnotherRecordObjectJudgesAndStepsThatRecord) {
    // Codes beginning with "X" are records this file does not show.
    class PrivateFile : public TestFile {
    public:
        using TestFile::TestFile;
        // The check reads rec(), so a search into another record object is judged rightly only if
        // rec() gives that object while the check runs.
        bool isValidRecord() override { return rec()->fldPtr("Code")->cvtToStr()[0] != 'X'; }
    };
    auto def = clientDef();
    PrivateFile f(*def);
    for (const char* code : {"ALPHA", "XRAY", "ZULU"}) ASSERT_TRUE(f.add(code, "Name"));
    CtRecObj other(*def);
    auto code = [](CtRecObj& r) { return std::string(r.fldPtr("Code")->cvtToStr()); };
    f.setIndex(1);

    struct Case {
        const char* own;  // the file's own record, shown whatever it holds
        const char* key;
        int mode;
        const char* found;  // in the other record object; null: nothing found
    };
    const Case cases[] = {
        {"ALPHA", "XRAY", 1, "ZULU"},  // the rejected record found is stepped over
        {"ALPHA", "XRAY", 0, nullptr},
        {"XRAY", "ALPHA", 0, "ALPHA"},  // the own record's rejection is not the found one's
        {"XRAY", "ZULU", 2, "ALPHA"},   // below the key, past the rejected one
        {"ZULU", "XRAY", 4, "ALPHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " " + c.key + " " + std::to_string(c.mode));
        // The check is off while the file is placed on its own record, as XRAY could not be found
        // otherwise, and on again for the search under test.
        f.setAlwaysValid(1);
        ASSERT_TRUE(f.find(c.own));
        f.setAlwaysValid(0);
        // Emptied for each case, so a code left from the case before cannot pass for a result.
        other.initializeRecord();
        const bool found = f.searchRecord(c.key, int(std::strlen(c.key)), c.mode, &other);
        EXPECT_EQ(found, c.found != nullptr);
        if (c.found) {
            EXPECT_EQ(code(other), c.found);
            EXPECT_EQ(f.code(), c.own) << "the file's own record is left as it was";
        }
    }
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, TheVariableReadSwitchDecidesWhetherMemoTextsAreRead) {
    auto def = clientDef();
    TestFile f(*def);
    ASSERT_TRUE(f.add("ALPHA", "First", "pays late"));
    f.setIndex(1);
    // The call returns the setting it replaces: 1 at the start, and 0 when it is switched back
    // below.
    EXPECT_EQ(f.setVarReadSw(0), 1);
    ASSERT_TRUE(f.find("ALPHA"));
    EXPECT_EQ(f.notes(), "");
    // A record read without its memo texts keeps them when it is rewritten.
    f.rec()->fldPtr("Name")->cvtFromStr("Renamed");
    // The memo is empty in the buffer at this point. Writing that out would lose "pays late", so
    // the update must leave the stored text alone.
    ASSERT_TRUE(f.updateRecord());
    ASSERT_TRUE(f.readRecord());
    EXPECT_EQ(f.notes(), "");
    EXPECT_EQ(f.setVarReadSw(1), 0);
    ASSERT_TRUE(f.find("ALPHA"));
    // Read with the switch on again, the old memo and the new name stand side by side in the one
    // record.
    EXPECT_EQ(f.notes(), "pays late");
    EXPECT_STREQ(f.rec()->fldPtr("Name")->cvtToStr(), "Renamed");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CtFileTest, ABusyFileIsTriedEvery50msAndNoAttemptWaitsOnItsOwn) {
    // Another user of the shared file commits for as long as the test says.
    closeDatabase(true, true);
    initializeDatabase(true);
    auto def = clientDef();
    TestFile f(*def);
    for (const char* code : {"ALPHA", "BRAVO"}) ASSERT_TRUE(f.add(code, "Name"));
    f.setIndex(1);
    f.clearRecord();

    struct Case {
        const char* what;
        int releaseAfter;  // waits of 50 ms before the other user is done; 0: never
        bool found;
        int errorCode;  // reported when the file stays busy
    };
    const Case cases[] = {
        {"search", 3, true, 0},
        {"search", 0, false, 1390},
        {"step", 30, true, 0},
        {"step", 0, false, 1400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.releaseAfter));
        // Each case counts its own reports, so those of the case before must go.
        handler_.reports.clear();
        f.clearRecord();
        recordtest::ForeignCommit writer(native("TESTFILE.dat"), true);
        // If the other user did not really hold the file, the case would pass or fail for the
        // wrong reason.
        ASSERT_TRUE(writer.held());
        int quickWaits = 0;
        clock_.setSleepHook([&](uint32_t ms) {
            // Only sleeps of 50 ms are counted. The count is 1 at the first comparison, so a
            // releaseAfter of 0 never matches and the file stays busy.
            if (ms == 50 && ++quickWaits == c.releaseAfter) writer.release();
        });
        const uint64_t sleepsBefore = clock_.sleepCount(), sleptBefore = clock_.totalSlept();
        const bool found = std::string(c.what) == "search" ? f.find("BRAVO") : f.stepRecord(CT_FIRST);
        clock_.setSleepHook(nullptr);
        EXPECT_EQ(found, c.found);
        // Thirty waits is the limit. The case that frees the file in the 30th wait still succeeds,
        // so one more attempt follows the last wait.
        const uint64_t waits = c.releaseAfter ? uint64_t(c.releaseAfter) : 30;
        EXPECT_EQ(clock_.sleepCount() - sleepsBefore, waits) << "only the waits between attempts";
        // Freed after 3 waits makes 150 ms, and giving up takes 30 times 50, or 1500 ms. An
        // attempt that waited by itself would show up as extra time.
        EXPECT_EQ(clock_.totalSlept() - sleptBefore, waits * 50);
        if (c.found) {
            EXPECT_EQ(f.code(), std::string(c.what) == "search" ? "BRAVO" : "ALPHA");
            EXPECT_TRUE(handler_.reports.empty());
        } else {
            ASSERT_EQ(handler_.reports.size(), 1u);
            EXPECT_EQ(handler_.reports[0].code, c.errorCode);
            EXPECT_EQ(f.lastError(), engine::kBusy);
        }
    }
    // Other calls still wait out the engine's own time-out.
    EXPECT_EQ(ctSession()->options().busyTimeoutMs, 10000u);
}
