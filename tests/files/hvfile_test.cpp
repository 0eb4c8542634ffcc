/*
 * Exercises file objects on real files in a data folder: records and their count, raw reads and
 * writes, and the lock that threads and programs share. A test usually writes native bytes, works
 * through a file object, and reads the bytes back or looks at the error reports. A second open of
 * the same file plays another program and holds or probes byte ranges. Replaced clocks make waits
 * pass without real delay and let a test act in the middle of one. Lock counts belong to the file
 * name and thread, not to the object, so a test must release what it takes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/fileerror.h"
#include "files/files_fixture.h"
#include "files/fixedfld.h"
#include "files/hvfile.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/winerror.h"

namespace {

using files_test::DataFolderTest;
using files_test::existsNative;
using files_test::HandlerEnded;
using files_test::readNative;
using files_test::SteppingClock;
using files_test::writeNative;
namespace faults = platform::faults;

// Record n starts at 16 + (n - 1) * 20, so record 3 starts at 56; offsets in the expected messages
// follow from this.
constexpr int kHeader = 16;
constexpr int kRecord = 20;

// A flat file with a 16-byte header holding its count and 20-byte records.
class CountedFile : public MainFileObj {
public:
    CountedFile(const std::string& name, int32_t flags) : MainFileObj(name, flags) {
        setHeaderLength(kHeader);
        setRecordObject(std::make_unique<MainRecObj>(kRecord));
    }
    // Fills the whole buffer with spaces first, so nothing of the previous record remains, and
    // cuts a text longer than 20 characters. No terminator is written.
    void put(const std::string& text) {
        char* b = recordObject()->buffer();
        std::memset(b, ' ', kRecord);
        std::memcpy(b, text.data(), std::min<size_t>(text.size(), kRecord));
    }
    // The length is given because the buffer holds a fixed 20 bytes and no terminator.
    std::string bytes() const { return std::string(recordObject()->buffer(), kRecord); }
};

// Gives the form that put leaves in the buffer: filled with spaces, or cut, to 20 bytes.
std::string record(const std::string& text) {
    std::string r = text;
    r.resize(kRecord, ' ');
    return r;
}

// The native bytes of a counted file with the given records.
std::string countedFile(const std::vector<std::string>& records) {
    // The count is set to the right in 8 characters and the rest of the header is dashes, so 5
    // gives "       5--------". The dashes show whether a count update writes past its width.
    std::string header = std::to_string(records.size());
    header.insert(0, 8 - header.size(), ' ');
    header.resize(kHeader, '-');
    std::string out = header;
    for (const std::string& r : records) out += record(r);
    return out;
}

// Another open of a file, as another program of the suite would hold it.
struct ForeignOpen {
    // Shares reading and writing, so that only range locks can keep the two opens apart, and
    // creates the file if it is not there yet.
    explicit ForeignOpen(const std::string& nativePath) {
        EXPECT_TRUE(file.open(nativePath, platform::File::Read | platform::File::Write,
                              platform::File::ShareRead | platform::File::ShareWrite,
                              platform::File::Disposition::OpenAlways));
    }
    // Takes the lock only to give it back at once, so a probe leaves no lock behind. False means
    // that someone else holds part of the range.
    bool canLock(uint64_t at, uint64_t len) {
        if (!file.lockRange(at, len, true)) return false;
        file.unlockRange(at, len);
        return true;
    }
    platform::File file;
};

class FlatFile : public DataFolderTest {};

TEST_F(FlatFile, AddRecordWritesTheRecordAndTheCountText) {
    writeNative(native("w9log.dat"), countedFile({"ONE", "TWO", "THREE", "FOUR", "FIVE"}));
    {
        // The name differs in case from the native file, and the object still finds it.
        CountedFile f("W9LOG.DAT", 0);
        EXPECT_EQ(f.openFlags(), 0x46);
        EXPECT_EQ(f.recordCount(), 5);
        f.put("SIXTH RECORD");
        EXPECT_EQ(f.addRecord(), 6);
        EXPECT_EQ(f.currentRecord(), 6);
    }
    // Read after the object is gone, so the bytes are those left in the file after closing.
    const std::string bytes = readNative(native("w9log.dat"));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kHeader + 6 * kRecord));
    // Only the eight count characters changed, from 5 to 6.
    EXPECT_EQ(bytes.substr(0, kHeader), "       6--------");
    EXPECT_EQ(bytes.substr(kHeader + 5 * kRecord), record("SIXTH RECORD"));
    EXPECT_EQ(bytes.substr(kHeader, kRecord), record("ONE"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FlatFile, ANewFileIsEmptyAndHasNoRecordToStepTo) {
    CountedFile f("new.dat", 0x1000);
    EXPECT_EQ(f.openFlags(), 0x42);
    EXPECT_TRUE(existsNative(native("new.dat")));
    // Opening creates the file but writes no header, so the missing count reads as 0 and stepping
    // finds nothing, without a report.
    EXPECT_EQ(f.fileSize(), 0);
    EXPECT_EQ(f.recordCount(), 0);
    for (int type : {STEP_FIRST, STEP_LAST, STEP_NEXT, STEP_PREV}) EXPECT_EQ(f.stepRecord(type), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FlatFile, SteppingPassesOverDeletedRecords) {
    // A record whose first character is an asterisk counts as deleted.
    writeNative(native("a.dat"), countedFile({"R1", "R2", "*R3", "*R4", "R5", "*R6"}));
    CountedFile f("a.dat", MFO_SHARED | MFO_SKIP_DELETED);
    f.readRecord(2);
    // From record 2 the step reads 3 and 4, passes over both and stops at 5.
    EXPECT_EQ(f.stepRecord(STEP_NEXT), 5);
    EXPECT_EQ(f.bytes(), record("R5"));
    // Nothing after 5 that is not deleted: no record, the current one stays and
    // the buffer holds the last record looked at.
    EXPECT_EQ(f.stepRecord(STEP_NEXT), 0);
    // Position and buffer part ways here: record 6 was read to see that it is deleted, but did not
    // become the current one. Code that uses the buffer after a step must check for 0 first.
    EXPECT_EQ(f.currentRecord(), 5);
    EXPECT_EQ(f.bytes(), record("*R6"));

    CountedFile g("a.dat", MFO_SHARED | MFO_SKIP_DELETED);
    EXPECT_EQ(g.stepRecord(STEP_PREV), 5) << "previous without a current record is the last";
    EXPECT_EQ(g.stepRecord(STEP_PREV), 2);
    EXPECT_EQ(g.stepRecord(STEP_FIRST), 1);

    CountedFile all("a.dat", MFO_SHARED);
    all.readRecord(2);
    EXPECT_EQ(all.stepRecord(STEP_NEXT), 3) << "without the flag deleted records are records";
    EXPECT_TRUE(all.recordObject()->isDeleted());
    EXPECT_EQ(all.stepRecord(STEP_LAST), 6);
}

TEST_F(FlatFile, OtherOrdersFindNoRecord) {
    writeNative(native("a.dat"), countedFile({"R1", "R2"}));
    CountedFile f("a.dat", 0x1000);
    // setIndex returns the order that was set before, here 2. Under order 1 the records are there,
    // but no step finds them, and that is no error.
    EXPECT_EQ(f.setIndex(1), 2);
    for (int type : {STEP_FIRST, STEP_LAST, STEP_NEXT, STEP_PREV}) EXPECT_EQ(f.stepRecord(type), 0);
}

TEST_F(FlatFile, ReadingPastTheEndIsError1110) {
    writeNative(native("a.dat"), countedFile({"R1", "R2"}));
    CountedFile f("a.dat", 0x1000);
    // Record 3 would start at 56, which is exactly the end of the file: 16 + 2 * 20.
    f.readRecord(3);
    ASSERT_EQ(handler_.reports.size(), 1u);
    const auto reports = handler_.reports;
    const auto& r = reports[0];
    EXPECT_EQ(r.code, 1110);
    EXPECT_EQ(r.location, 0);
    EXPECT_EQ(r.message, "offset=56, recordLen=20");
    EXPECT_EQ(r.source, ".\\hvfile");
    EXPECT_EQ(r.fileName, "a.dat");
    EXPECT_TRUE(r.interactive);
}

TEST_F(FlatFile, ThrowModeThrowsInsteadOfReporting) {
    // One record makes 36 bytes, so record 2 would start at the end.
    writeNative(native("a.dat"), countedFile({"R1"}));
    CountedFile f("a.dat", MFO_SHARED | MFO_THROW);
    try {
        f.readRecord(2);
        FAIL() << "no exception";
    } catch (const HvFatalErrException& e) {
        EXPECT_EQ(e.code(), 1110);
        EXPECT_EQ(e.location(), 0);
        EXPECT_EQ(e.message(), "offset=36, recordLen=20");
        // The exception carries the call path, which names the method that failed below
        // readRecord.
        EXPECT_NE(e.traceback().find("MainFileObj::readBuffer"), std::string::npos);
    }
    EXPECT_TRUE(handler_.reports.empty());
    // The file name is recorded in the global even when no report is made.
    EXPECT_EQ(gv->gvErrFileName, "a.dat");
}

TEST_F(FlatFile, BadIndexIsError1000AndStoredAllTheSame) {
    CountedFile f("a.dat", 0x1000);
    EXPECT_EQ(f.setIndex(4), 2);
    // The report does not undo the call: the bad order is in place, and the next setIndex returns
    // it as the previous one.
    EXPECT_EQ(f.stepOrder(), 4);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1000);
    EXPECT_EQ(handler_.reports[0].message, "idx=4");
    EXPECT_EQ(f.setIndex(0), 4);
}

TEST_F(FlatFile, OpenFailuresAreReportedOrKeptQuiet) {
    {
        CountedFile f("nofolder\\a.dat", 0);
        EXPECT_FALSE(f.isOpen());
    }
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1020);
    EXPECT_EQ(handler_.reports[0].location, 1);
    // 70 is the 0x46 that openFlags gives for flags 0: the message shows the flags in decimal,
    // after the constructor has replaced the 0.
    EXPECT_EQ(handler_.reports[0].message, "path:nofolder\\a.dat, flags:70");
    // Cleared so that the quiet open below is judged by its own reports alone.
    handler_.clear();

    CountedFile quiet("nofolder\\a.dat", MFO_QUIET_OPEN | MFO_SHARED);
    EXPECT_FALSE(quiet.isOpen());
    // A quiet open reports nothing, so the caller has to look at isOpen and openError.
    EXPECT_EQ(quiet.openError(), static_cast<int32_t>(platform::ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FlatFile, NumberedNamesAreTemporaryFiles) {
    // Takes number 0 in lower case; the search for a free name must see it as taken and go on to
    // 1.
    writeNative(native("tmp0.srt"), "");
    {
        CountedFile f("TMP%d.srt", 0x1000);
        EXPECT_EQ(f.fileName(), "TMP1.srt");
        EXPECT_NE(f.openFlags() & MFO_TEMPORARY, 0);
        EXPECT_TRUE(existsNative(native("TMP1.srt")));
    }
    // A numbered file is removed when its object goes, while the existing file with number 0
    // stays.
    EXPECT_FALSE(existsNative(native("TMP1.srt")));
    EXPECT_TRUE(existsNative(native("tmp0.srt")));
}

TEST_F(FlatFile, DeleteWhenEmptyKeepsFilesThatGotARecord) {
    { CountedFile f("empty.dat", MFO_SHARED | MFO_DELETE_IF_EMPTY); }
    // The file was created by the open and got no record, so closing removed it.
    EXPECT_FALSE(existsNative(native("empty.dat")));
    {
        CountedFile f("kept.dat", MFO_SHARED | MFO_DELETE_IF_EMPTY);
        f.put("X");
        f.addRecord();
    }
    EXPECT_TRUE(existsNative(native("kept.dat")));
}

TEST_F(FlatFile, ACountLongerThanItsWidthKeepsItsFirstDigits) {
    CountedFile f("a.dat", 0x1000);
    // Nine digits do not fit in the width of 8. The last one is dropped, so the count reads back
    // as 12345678 and not as an error.
    f.recordCount(123456789);
    EXPECT_EQ(readNative(native("a.dat")).substr(0, 8), "12345678");
    EXPECT_EQ(f.recordCount(), 12345678);
    // The arguments are offset, width and value. The file was 8 bytes long, so this also writes
    // past its end.
    f.setCount(20, 4, 7);
    EXPECT_EQ(readNative(native("a.dat")).substr(20, 4), "   7");
    EXPECT_EQ(f.getCount(20, 4), 7);
    EXPECT_EQ(f.getCount(1000, 4), 0) << "a file shorter than the count holds none";
}

TEST_F(FlatFile, ClientNumbersAreMbfNumbers) {
    writeNative(native("a.dat"), countedFile({"12345678", "R2"}));
    CountedFile f("a.dat", 0x1000);
    unsigned char mbf[8];
    doubleToMbf(1042.0, mbf);
    // The number is put straight into the first eight bytes of the buffer; no record is read.
    // Without an argument getClientNum takes those bytes, with a pointer it takes the number from
    // there.
    std::memcpy(f.recordObject()->buffer(), mbf, 8);
    EXPECT_EQ(f.recordObject()->getClientNum(), 1042.0);
    EXPECT_EQ(f.recordObject()->clientNum(), 1042.0);
    doubleToMbf(-7.5, mbf);
    EXPECT_EQ(f.recordObject()->getClientNum(mbf), -7.5);
}

// A write or flush that fails on the disk is reported as the file error it is,
// and the file keeps what was last written to it.
TEST_F(FlatFile, AFailedWriteIsReportedAndTheFileKeepsItsLastWrittenState) {
    const std::vector<std::string> records = {"ONE", "TWO", "THREE", "FOUR", "FIVE"};
    struct Case {
        const char* what;
        int32_t flags;
        faults::Op op;
        // Which of the matching operations fails, counted from 1: for an added record the first
        // write is the record and the second is the count.
        int nth;
        int error;
        std::function<void(CountedFile&)> change;
        int location;  // of the 1130 report
        const char* message;
        std::vector<std::string> after;  // the records a new open reads
    };
    const Case cases[] = {
        {"a record rewritten on a full disk", MFO_SHARED, faults::Op::Write, 1, ENOSPC,
         [](CountedFile& f) {
             f.put("CHANGED");
             f.writeRecord(3);
         },
         1, "numBytes:20", records},
        {"a record added on a failing device", MFO_SHARED, faults::Op::Write, 1, EIO,
         [](CountedFile& f) {
             f.put("SIX");
             f.addRecord();
         },
         1, "numBytes:20", records},
        // The count is written after the record: a record whose count could
        // not be written is not part of the file.
        {"the count of an added record", MFO_SHARED, faults::Op::Write, 2, ENOSPC,
         [](CountedFile& f) {
             f.put("SIX");
             f.addRecord();
         },
         1, "numBytes:8", records},
        // A write-through file flushes each write: the flush that fails is
        // reported; the bytes written before it are the file's.
        {"the flush of a write-through file",
         MFO_SHARED | MFO_WRITE_THROUGH,
         faults::Op::Sync,
         1,
         EIO,
         [](CountedFile& f) {
             f.put("CHANGED");
             f.writeRecord(3);
         },
         2,
         "numBytes:20",
         {"ONE", "TWO", "CHANGED", "FOUR", "FIVE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeNative(native("w9log.dat"), countedFile(records));
        handler_.clear();
        // For code 1130 the handler throws HandlerEnded, so the failing call does not go on after
        // its report.
        handler_.endOn({1130});
        {
            CountedFile f("w9log.dat", c.flags);
            // Armed after the open, so that nothing done while opening is counted, and bound to
            // this file name.
            faults::Armed armed({{c.op, "w9log.dat", c.nth, c.error}});
            std::optional<HandlerEnded> ended;
            try {
                c.change(f);
            } catch (const HandlerEnded& e) {
                ended = e;
            }
            ASSERT_TRUE(ended.has_value());
            EXPECT_EQ(ended->code, 1130);
            EXPECT_EQ(ended->location, c.location);
            // Shows that the report came from the planned fault and not from something else.
            EXPECT_EQ(armed.fired(), 1);
        }
        ASSERT_EQ(handler_.reports.size(), 1u);
        EXPECT_EQ(handler_.reports[0].message, c.message);
        EXPECT_EQ(handler_.reports[0].fileName, "w9log.dat");

        // A new open sees what is in the file, not what the failed object still held in memory.
        CountedFile again("w9log.dat", MFO_SHARED);
        ASSERT_EQ(again.recordCount(), int32_t(c.after.size()));
        for (size_t i = 0; i < c.after.size(); ++i) {
            again.readRecord(int32_t(i + 1));
            EXPECT_EQ(again.bytes(), record(c.after[i]));
        }
        if (c.after == records) {
            // Compared only up to the length of the old file: when writing the count fails, the
            // bytes of the added record are already behind it, where the count does not include
            // them.
            EXPECT_EQ(readNative(native("w9log.dat")).substr(0, kHeader + records.size() * kRecord),
                      countedFile(records));
        }
    }
}

TEST_F(FlatFile, RawSeekWriteAndCut) {
    CountedFile f("raw.dat", 0x1000);
    f.hvWrite("abcdef", 6);
    f.hvSeek(2, FILE_BEGIN);
    char buf[8] = {};
    // Asks for 8 bytes from position 2 of 6 and gets the 4 that exist. The buffer starts as zeros,
    // so the result is terminated for the comparison.
    EXPECT_EQ(f.hvRead(buf, 8), 4u);
    EXPECT_STREQ(buf, "cdef");
    // Two before the end is position 4, which makes the file "abcdXY"; cutting at 3 then leaves
    // "abc".
    f.hvSeek(-2, FILE_END);
    f.hvWrite("XY", 2);
    f.hvSeek(3, FILE_BEGIN);
    f.hvSetEOF();
    EXPECT_EQ(readNative(native("raw.dat")), "abc");
    // The position is 3, so ten back would lie before the start of the file. The seek is refused
    // with a report.
    f.hvSeek(-10, FILE_CURRENT);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1140);
    EXPECT_EQ(handler_.reports[0].message, "offset:-10, origin:1");
    EXPECT_GT(f.getLastUpdTime(), 116444736000000000ULL);
    // Three bytes are less than the 16-byte header, so no record fits.
    EXPECT_EQ(f.lofRecordCount(), 0);
}

// A write-through file flushes its new end as it flushes its writes, so a
// power cut cannot leave the old tail behind the bytes written through; a file
// opened without it flushes neither.
TEST_F(FlatFile, AWriteThroughFileFlushesItsCutEndToo) {
    for (const auto& [flags, flushes] : {std::pair{MFO_SHARED | MFO_WRITE_THROUGH, 2}, std::pair{0x1000, 0}}) {
        SCOPED_TRACE(flags);
        // The fault is set for the thousandth flush, which is not reached, so it merely counts the
        // flushes of this file.
        faults::Armed counting({{faults::Op::Sync, "raw.dat", 1000}});
        CountedFile f("raw.dat", flags);
        f.hvWrite("abcdef", 6);
        f.hvSeek(3, FILE_BEGIN);
        f.hvSetEOF();
        EXPECT_EQ(readNative(native("raw.dat")), "abc");
        // With write-through there is one flush for the write and one for the cut.
        EXPECT_EQ(faults::seen(), std::vector<int>{flushes});
        // Closed and removed so that the second round starts with a new file as well.
        f.hvClose();
        std::filesystem::remove(native("raw.dat"));
    }
}

TEST_F(FlatFile, WritingNothingTakesNoLock) {
    CountedFile f("a.dat", 0x1000);
    ForeignOpen other(native("a.dat"));
    // Covers the place where the write would go, so a write that locked its range would have to
    // wait and end in a report.
    ASSERT_TRUE(other.file.lockRange(0, 100));
    SystemLockHolder* gl = SystemLockHolder::forName("gllock.dat");
    const uint64_t round = gl->take();
    f.hvWrite("", 0);
    // Hands back the round that take returned, so the pair must stay together.
    gl->giveBack(round, 1);
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(f.fileSize(), 0);
}

TEST_F(FlatFile, AReadWaitsForTheWriterAndNeverSeesAHalfWrittenRecord) {
    writeNative(native("a.dat"), countedFile({"OLD-OLD-OLD-OLD-OLD", "R2"}));
    ForeignOpen writer(native("a.dat"));
    ASSERT_TRUE(writer.file.lockRange(kHeader, kRecord));
    ASSERT_TRUE(writer.file.writeAt(kHeader, "NEW-NEW-NE", 10));  // half of it so far
    // The writer finishes while the reader sleeps in its wait.
    SteppingClock clock(20);
    platform::ScopedClock useClock(clock);
    clock.setSleepHook([&](uint32_t) {
        // Acts in the first sleep only, because a second unlock of the same range would have
        // nothing to release. By then the reader has met the lock and is waiting.
        if (clock.sleepCount() != 1) return;
        writer.file.writeAt(kHeader + 10, "W-NEW-NEW-", 10);
        writer.file.unlockRange(kHeader, kRecord);
    });
    CountedFile f("a.dat", 0x1000);
    f.readRecord(1);
    EXPECT_GE(clock.sleepCount(), 1u) << "the read did not wait";
    // Ten bytes from before the wait and ten from during it. A read that had ignored the lock
    // would show the end of the old record.
    EXPECT_EQ(f.bytes(), "NEW-NEW-NEW-NEW-NEW-");
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FlatFile, AReadThatStaysLockedEndsInTheWaitDialogWithError1070) {
    writeNative(native("a.dat"), countedFile({"R1"}));
    ForeignOpen writer(native("a.dat"));
    ASSERT_TRUE(writer.file.lockRange(kHeader, kRecord));
    SteppingClock clock(250);
    platform::ScopedClock useClock(clock);
    // The dialog is cancelled as soon as cancelling is offered, so the wait ends without a user.
    ui_.setWaitCancelAfter(0);
    // Makes the handler throw at error 1070; the catch below then checks where it was raised.
    handler_.endOn({1070});
    CountedFile f("a.dat", 0x1000);
    try {
        f.readRecord(1);
        FAIL() << "the wait did not end";
    } catch (const HandlerEnded& e) {
        EXPECT_EQ(e.code, 1070);
        EXPECT_EQ(e.location, 3);
    }
    EXPECT_GE(clock.tickCount64(), 60000u) << "Terminate is offered after 60 seconds";
    const auto events = ui_.events();
    ASSERT_FALSE(events.empty());
    const auto opened = std::find_if(events.begin(), events.end(),
                                     [](const auto& e) { return e.kind == ui::Headless::Event::WaitOpened; });
    ASSERT_NE(opened, events.end());
    EXPECT_EQ(opened->text.substr(0, 45), "Another user is currently accessing this file");
    // The system's reason for the failure is still the last error after the dialog and the report.
    EXPECT_EQ(platform::getLastError(), platform::ERROR_LOCK_VIOLATION);
}

TEST_F(FlatFile, WhileAnErrorIsHandledALockedReadGivesUpQuietly) {
    writeNative(native("a.dat"), countedFile({"R1", "R2"}));
    ForeignOpen writer(native("a.dat"));
    ASSERT_TRUE(writer.file.lockRange(kHeader, kRecord));
    SteppingClock clock(250);
    platform::ScopedClock useClock(clock);
    gv->gvInErrorHandler = 1;
    CountedFile f("a.dat", 0x1000);
    // Only the range of record 1 is locked, so record 2 is read without waiting and becomes the
    // current one.
    f.readRecord(2);
    EXPECT_EQ(f.currentRecord(), 2);
    const uint64_t before = clock.tickCount64();
    // With the error flag set, the locked read opens no dialog and makes no report: it gives up
    // after its time, the step returns 0, and there is no current record any more.
    EXPECT_EQ(f.stepRecord(STEP_FIRST), 0);
    EXPECT_EQ(f.currentRecord(), 0);
    EXPECT_GE(clock.tickCount64() - before, 20000u) << "ten seconds for each of two reads";
    // Reset before the checks because the flag is global.
    gv->gvInErrorHandler = 0;
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 0);
}

// ---------------------------------------------------------------------------
// The file lock.

class FileLock : public DataFolderTest {};

TEST_F(FileLock, NestedLocksOfAThreadCountAndAnotherThreadWaits) {
    MainFileObj f("shared.lck", 0x1000);
    ForeignOpen probe(native("shared.lck"));
    // Later checks compare with this value, so they do not depend on the count being 0 at the
    // start.
    const int32_t before = gv->gvGlobalLockCount.load();
    f.hvLockFile();
    f.hvLockFile();
    EXPECT_EQ(fileLockState("shared.lck").count, 2);
    // The global count and the count of the thread go up once per locked file, not once per call,
    // while the state of the file counts both calls.
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before + 1);
    EXPECT_EQ(getThreadGlobals()->fileLocksHeld, 1);
    EXPECT_FALSE(probe.canLock(0, 4));

    // The other thread's wait takes turns with this test at each of its sleeps.
    files_test::TurnClock clock;
    platform::ScopedClock useClock(clock);
    std::atomic<bool> otherHolds{false};
    std::thread other([&] {
        MainFileObj g("shared.lck", 0x1000);
        g.hvLockFile();
        otherHolds = true;
        g.hvUnlockFile();
        clock.done();
    });
    // Once the other thread sleeps it has tried the lock and failed, so the check that follows
    // does not depend on timing.
    EXPECT_TRUE(clock.awaitSleeps(1));
    EXPECT_FALSE(otherHolds);
    f.hvUnlockFile();
    // Lets the waiting thread try once more after the first unlock; it must come back to sleep
    // because one hold remains.
    clock.letOnePass();
    EXPECT_TRUE(clock.awaitSleeps(2));
    EXPECT_FALSE(otherHolds) << "one hold is still there";
    EXPECT_FALSE(probe.canLock(0, 4));
    f.hvUnlockFile();
    // From here on sleeps pass freely, so the other thread can get the lock and finish. The join
    // has to come after this or it would wait for ever.
    clock.open();
    other.join();
    EXPECT_TRUE(otherHolds);
    EXPECT_TRUE(probe.canLock(0, 4));
    EXPECT_EQ(fileLockState("shared.lck").count, 0);
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before);
    EXPECT_EQ(getThreadGlobals()->fileLocksHeld, 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileLock, UnlockingWhatWasNeverLockedDoesNothing) {
    MainFileObj f("x.lck", 0x1000);
    const int32_t before = gv->gvGlobalLockCount.load();
    // An unlock without a lock must not bring the global count below where it was.
    f.hvUnlockFile();
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before);
    EXPECT_TRUE(handler_.reports.empty());
}

// Locks from inside three nested frames. The owner record names the outer two, and the innermost,
// here Caller::lock, is left out.
void lockThrough(MainFileObj& f) {
    TraceFrame outer("Outer::run");
    TraceFrame middle("Middle::step");
    TraceFrame caller("Caller::lock");
    f.hvLockFile();
}

TEST_F(FileLock, TheOwnerRecordFollowsTheLockRange) {
    gv->gvUserId = "ABCDEFGHIJKLM";
    gv->gvLoginNumber = 0x01020304;
    MainFileObj f("hvilock.dat", 0x1000);
    EXPECT_TRUE(f.isLockOwnerFile());
    lockThrough(f);
    const std::string bytes = readNative(native("hvilock.dat"));
    const std::string path = "Outer::run -> Middle::step";
    // 4 bytes of lock range, 8 of user id, 4 of login number, then the path of 26 characters and
    // its terminator: 43 in all.
    ASSERT_EQ(bytes.size(), 4 + 12 + path.size() + 1);
    EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0')) << "the lock range is never written";
    EXPECT_EQ(bytes.substr(4, 8), "ABCDEFGH");
    // The login number is stored with its low byte first, and the user id before it is cut to 8
    // characters.
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(bytes.substr(16), path + std::string(1, '\0'));
    f.hvUnlockFile();

    // A shorter text leaves the older one's tail behind its terminator.
    gv->gvUserId = "SHORT";
    // Called outside any of the frames above, so the new text is shorter. The file is not cut,
    // which is why its size stays the same and a reader must stop at the terminator.
    f.hvLockFile();
    const std::string again = readNative(native("hvilock.dat"));
    EXPECT_EQ(again.substr(4, 8), std::string("SHORT\0\0\0", 8));
    EXPECT_EQ(again.size(), bytes.size());
    f.hvUnlockFile();

    std::string user;
    std::string traceback;
    int32_t login = 0;
    int64_t when = 0;
    // The lock has been released by now: the record tells who held it last, not that somebody
    // holds it.
    EXPECT_TRUE(f.getLockInfo(user, &traceback, &login, &when));
    EXPECT_EQ(user, "SHORT");
    EXPECT_EQ(login, 0x01020304);
    EXPECT_NE(when, 0);
}

TEST_F(FileLock, OwnerUserIdsAndTracebacksAreCut) {
    // Without a user id the record names the computer instead, with two backslashes in front and
    // cut to the same 8 characters.
    gv->gvUserId = "";
    MainFileObj f("gllock.dat", 0x1000);
    {
        // Static, so that the characters handed to the frame outlive every use of the pointer.
        static const std::string longName(300, 'x');
        TraceFrame outer("Outer");
        TraceFrame middle(longName.c_str());
        TraceFrame caller("Caller::lock");
        f.hvLockFile();
    }
    f.hvUnlockFile();
    std::string user;
    std::string traceback;
    ASSERT_TRUE(f.getLockInfo(user, &traceback));
    const std::string computer = platform::computerName();
    EXPECT_EQ(user, computer.empty() ? std::string("COMPUTER") : ("\\\\" + computer).substr(0, 8));
    // The path would be over 300 characters long. It is cut to 244, of which "Outer -> " takes the
    // first 9.
    ASSERT_EQ(traceback.size(), 244u);
    EXPECT_EQ(traceback.substr(0, 9), "Outer -> ");
}

TEST_F(FileLock, LockInfoOnlyReadsLockOwnerFiles) {
    // Built by hand in the layout of an owner record: lock range, user id, login number 7,
    // terminated path. The lengths are explicit because the strings contain zero bytes.
    writeNative(native("HVILOCK.DAT"), std::string(4, '\0') + "USERID12" + std::string("\x07\0\0\0", 4) +
                                           "A -> B" + std::string(1, '\0'));
    MainFileObj upper("HVILOCK.DAT", 0x1000);
    std::string user;
    std::string traceback;
    int32_t login = 0;
    RVal r = upper.getLockInfo(user, &traceback, &login);
    EXPECT_TRUE(r);
    EXPECT_EQ(user, "USERID12");
    EXPECT_EQ(traceback, "A -> B");
    EXPECT_EQ(login, 7);

    MainFileObj cfg("hvcfg.dat", 0x1000);
    // A file that keeps no owner record gives a false result whose message is present but empty,
    // unlike the unnamed file below, which gets a full text.
    r = cfg.getLockInfo(user);
    EXPECT_FALSE(r);
    EXPECT_TRUE(r.hasMessage());
    EXPECT_EQ(r.getMsg(), "");

    MainFileObj unnamed("", MFO_QUIET_OPEN | MFO_SHARED);
    r = unnamed.getLockInfo(user);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.getMsg(), "Unable to retrieve information from \"\".\nReason: Program error");
}

// The user interface whose message pump runs a handler once, as a window
// message handled during a wait would.
class PumpingUi : public ui::Headless {
public:
    // Runs at the next breathe and is then dropped; a test sets it before it starts to wait.
    std::function<void()> onBreathe;
    void breathe(const ui::WaitView* allowed) override {
        ui::Headless::breathe(allowed);
        if (onBreathe) {
            // Taken out and cleared before it runs, because the handler may itself wait and
            // breathe, and would otherwise be entered again.
            auto run = std::move(onBreathe);
            onBreathe = nullptr;
            run();
        }
    }
};

TEST_F(FileLock, TheWaitShowsWhoHoldsTheLockAndEndsInError1070WhenCancelled) {
    writeNative(native("wblock.dat"),
                std::string(4, '\0') + std::string("OTHER\0\0\0", 8) + std::string("\x05\0\0\0", 4) +
                    "TaskTracking::startTask, Task ID: 5 (\"Conversion\" in CV) -> Next" +
                    std::string(1, '\0'));
    ForeignOpen holder(native("wblock.dat"));
    // Only the first four bytes are locked. The owner record behind them stays readable, which is
    // how the waiting side can show it.
    ASSERT_TRUE(holder.file.lockRange(0, 4));
    SteppingClock clock(200);
    platform::ScopedClock useClock(clock);
    ui_.setWaitCancelAfter(0);
    handler_.endOn({1070});
    MainFileObj f("wblock.dat", 0x1000);
    try {
        f.hvLockFile();
        FAIL() << "the wait did not end";
    } catch (const HandlerEnded& e) {
        EXPECT_EQ(e.location, 1);
    }
    ASSERT_EQ(handler_.reports.size(), 1u) << "the empty log text records nothing";
    EXPECT_EQ(handler_.reports[0].message, "File Lock Timeout Dialog was cancelled");
    // Collects the text the dialog opened with and the later messages whose value is 0, in the
    // order they came.
    std::vector<std::string> texts;
    for (const auto& e : ui_.events())
        if (e.kind == ui::Headless::Event::WaitOpened ||
            (e.kind == ui::Headless::Event::WaitMessage && e.value == 0))
            texts.push_back(e.text);
    ASSERT_GE(texts.size(), 2u);
    // The dialog opens with a general text. The second one is built from the owner record: the
    // user id OTHER, and the quoted task name with what follows it in the parentheses.
    EXPECT_EQ(texts[0].substr(0, 47), "Another user is currently updating this record.");
    EXPECT_EQ(texts[1],
              "\"OTHER\" is currently updating this record using \"Conversion\" in CV.  It may be some "
              "time before the record is available.  Processing will resume once the record is "
              "available.  Please wait.");
    // The wait left nothing behind.
    EXPECT_EQ(fileLockState("wblock.dat").count, 0);
    // Neither the count, the mark of a lock being taken nor the number of waiters may stay behind,
    // or later calls would see a lock that nobody holds.
    EXPECT_FALSE(fileLockState("wblock.dat").locking);
    EXPECT_EQ(gv->gvLockWaitCount.load(), 0);
}

TEST_F(FileLock, AWorkerThreadWaitsWithoutADialogAndTimesOut) {
    ForeignOpen holder(native("w.lck"));
    ASSERT_TRUE(holder.file.lockRange(0, 4));
    SteppingClock clock(500);
    platform::ScopedClock useClock(clock);
    handler_.endOn({1070});
    int ended = 0;
    std::thread worker([&] {
        MainFileObj f("w.lck", 0x1000);
        // Caught inside the thread, since an exception that leaves a thread function ends the
        // whole program. The code is passed out and checked after the join.
        try {
            f.hvLockFile();
        } catch (const HandlerEnded& e) {
            ended = e.code;
        }
    });
    worker.join();
    EXPECT_EQ(ended, 1070);
    EXPECT_GE(clock.tickCount64(), 60000u);
    // A thread other than the one running the test waits the same minute but shows no dialog.
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 0);
}

TEST_F(FileLock, ACallMadeWhileTheThreadWaitsWaitsForTheLockToo) {
    // Installed in place of the usual interface until the end of the test, so the wait below runs
    // the handler.
    PumpingUi pumping;
    ui::ScopedInteraction usePumping(pumping);
    ForeignOpen holder(native("re.lck"));
    ForeignOpen probe(native("re.lck"));
    ASSERT_TRUE(holder.file.lockRange(0, 4));
    SteppingClock clock(200);
    platform::ScopedClock useClock(clock);

    bool nestedHeld = false;
    // Frees the foreign lock first, so the nested call can succeed. It has to take the real lock
    // and not rely on the outer call, which is still waiting and holds nothing.
    pumping.onBreathe = [&] {
        // A handler run by the wait dialog takes the same lock.
        holder.file.unlockRange(0, 4);
        MainFileObj nested("re.lck", 0x1000);
        nested.hvLockFile();
        nestedHeld = !probe.canLock(0, 4);
        // One and not two: the waiting outer call is not counted as a hold.
        EXPECT_EQ(fileLockState("re.lck").count, 1);
        // Without this the outer wait would return with the count at 2, and one unlock at the end
        // would not free the file.
        nested.hvUnlockFile();
    };
    MainFileObj f("re.lck", 0x1000);
    f.hvLockFile();
    EXPECT_TRUE(nestedHeld) << "the nested call went on without the lock";
    // The outer call got the lock in its own right after the nested one had given it back.
    EXPECT_EQ(fileLockState("re.lck").count, 1);
    EXPECT_FALSE(probe.canLock(0, 4));
    f.hvUnlockFile();
    EXPECT_TRUE(probe.canLock(0, 4));
    EXPECT_EQ(gv->gvLockWaitCount.load(), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileLock, ALockOutlivesItsObjectAndIsStillReleasedOnce) {
    ForeignOpen probe(native("held.lck"));
    const int32_t before = gv->gvGlobalLockCount.load();
    {
        MainFileObj a("held.lck", 0x1000);
        a.hvLockFile();
    }
    EXPECT_FALSE(probe.canLock(0, 4)) << "destroying the object does not release the lock";
    EXPECT_EQ(fileLockState("held.lck").count, 1);
    MainFileObj b("held.lck", 0x1000);
    // Another object for the same file, on the same thread, releases the lock that the destroyed
    // one took.
    b.hvUnlockFile();
    EXPECT_TRUE(probe.canLock(0, 4));
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileLock, ReleaseGlobalLocksFreesEveryLockOfTheThread) {
    ForeignOpen probeA(native("a.lck"));
    ForeignOpen probeB(native("b.lck"));
    const int32_t before = gv->gvGlobalLockCount.load();
    MainFileObj a("a.lck", 0x1000);
    a.hvLockFile();
    // The second hold on one file, and below it a lock whose object is gone: the release must
    // cover both.
    a.hvLockFile();
    {
        MainFileObj b("b.lck", 0x1000);
        b.hvLockFile();
    }
    // Two files are locked, although there were three calls.
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before + 2);
    // Drops all holds at once, so the file locked twice is free after this single call and its
    // count is 0.
    releaseThreadFileLocks();
    EXPECT_TRUE(probeA.canLock(0, 4));
    EXPECT_TRUE(probeB.canLock(0, 4));
    EXPECT_EQ(fileLockState("a.lck").count, 0);
    EXPECT_EQ(fileLockState("b.lck").count, 0);
    EXPECT_EQ(gv->gvGlobalLockCount.load(), before);
    EXPECT_EQ(getThreadGlobals()->fileLocksHeld, 0);
}

}  // namespace
