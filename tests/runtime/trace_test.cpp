/*
 * Checks the chain of open TraceFrame objects that each thread keeps, and the thread state beside
 * it. A frame joins the chain when it is built and leaves it when its scope ends, so the tests
 * nest frames in blocks, calls and threads and read the chain back as text or through
 * errThreadState().topFrame. The ThreadState tests compare the main thread's values with those of
 * a second thread. A task or program id that a test changes is put back at its end, as later tests
 * share the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/process.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Adds a frame of its own, so skip 0 starts at Inner::run and skip 1 at the caller's frame. The
// text is built before f closes.
std::string innerTraceback(int skip, bool xml) {
    TraceFrame f("Inner::run");
    return f.getTraceback(skip, xml);
}

TEST(TraceFrame, TracebackListsOpenFramesInnermostFirst) {
    TraceFrame outer("Outer::main");
    {
        TraceFrame middle("Middle::step");
        EXPECT_EQ(innerTraceback(0, false), "Inner::run\nMiddle::step\nOuter::main\n");
        EXPECT_EQ(innerTraceback(1, false), "Middle::step\nOuter::main\n");
        // Three frames are open during the call, so skipping 3 leaves none; skipping past the end
        // is allowed and also gives an empty text.
        EXPECT_EQ(innerTraceback(3, false), "");
        EXPECT_EQ(innerTraceback(7, false), "");
    }
    // The closed frame is gone from the chain.
    EXPECT_EQ(innerTraceback(0, false), "Inner::run\nOuter::main\n");
    EXPECT_EQ(errThreadState().topFrame, &outer);
}

TEST(TraceFrame, SkipOneOnFrameAboveOutermostGivesOutermostOnly) {
    TraceFrame outer("Outermost");
    TraceFrame f("Next");
    EXPECT_EQ(f.getTraceback(1, false), "Outermost\n");
}

TEST(TraceFrame, XmlFormEscapesNamesPlainFormKeepsThem) {
    TraceFrame a("A<B>::x&y");
    TraceFrame b("Q\"uote'");
    // The XML form ends each step with \r\n, the plain form with \n alone.
    EXPECT_EQ(b.getTraceback(0, true),
              "<step>Q&quot;uote&apos;</step>\r\n<step>A&lt;B&gt;::x&amp;y</step>\r\n");
    EXPECT_EQ(b.getTraceback(0, false), "Q\"uote'\nA<B>::x&y\n");
}

TEST(TraceFrame, TracebackPathReadsOutermostFirstWithinLimit) {
    TraceFrame f1("F1");
    TraceFrame f2("F2");
    TraceFrame f3("F3");
    TraceFrame f4("F4");
    EXPECT_EQ(f4.getTracebackPath(0, 10), "F1 -> F2 -> F3 -> F4");
    // The limit is a depth counted from the calling frame, skipped frames included: (0, 2) keeps
    // F4 and F3, while (2, 3) leaves F2 alone, without F1.
    EXPECT_EQ(f4.getTracebackPath(0, 2), "F3 -> F4");
    // The error record's use: exactly the frame two levels above.
    EXPECT_EQ(f4.getTracebackPath(2, 3), "F2");
    EXPECT_EQ(f2.getTracebackPath(2, 3), "");
    EXPECT_EQ(f4.getCallerName(), "F3");
    EXPECT_EQ(f1.getCallerName(), "");
}

TEST(TraceFrame, UnwindingByExceptionRestoresTheCatchersFrame) {
    TraceFrame catcher("Catcher::run");
    try {
        TraceFrame a("Thrower::a");
        TraceFrame b("Thrower::b");
        throw 42;
    } catch (int) {
        // Unwinding destroys b and then a before the handler runs, so the top is the catcher's
        // frame again.
        EXPECT_EQ(errThreadState().topFrame, &catcher);
    }
}

TEST(TraceFrame, EachThreadHasItsOwnStack) {
    TraceFrame mainFrame("Main::frame");
    std::string seen;
    std::thread t([&] {
        EXPECT_EQ(errThreadState().topFrame, nullptr);
        EXPECT_EQ(currentTraceback(0, false), "");
        TraceFrame w("Worker::run");
        seen = currentTraceback(0, false);
    });
    // The join must come before seen is read, since the worker writes it without a lock.
    t.join();
    EXPECT_EQ(seen, "Worker::run\n");
    EXPECT_EQ(currentTraceback(0, false), "Main::frame\n");
}

TEST(ThreadState, SourceFileAndGlobalsArePerThread) {
    EXPECT_STREQ(setErrorSourceFile(".\\hvfile"), ".\\hvfile");
    EXPECT_STREQ(errThreadState().errorSourceFile, ".\\hvfile");
    GlobalVarsThreadHV* mine = getThreadGlobals();
    EXPECT_EQ(mine, getThreadGlobals());
    mine->taskId = 17;
    std::thread t([&] {
        EXPECT_EQ(errThreadState().errorSourceFile, nullptr);
        GlobalVarsThreadHV* theirs = getThreadGlobals();
        EXPECT_NE(theirs, mine);
        EXPECT_EQ(theirs->taskId, 0);
        EXPECT_EQ(theirs->threadName[0], '\0');
    });
    t.join();
    EXPECT_EQ(getThreadGlobals()->taskId, 17);
    mine->taskId = 0;
}

TEST(ThreadState, ThreadNameIsCutAt255AndIgnoredOnMainThread) {
    // The name is ignored on the main thread alone, so the next check means nothing if the test
    // runs on another one.
    ASSERT_EQ(platform::currentThreadId(), gv->gvMainThreadId);
    setThreadName("MainShouldStayEmpty");
    EXPECT_STREQ(getThreadGlobals()->threadName, "");

    std::string stored;
    std::string shortName;
    std::thread t([&] {
        setThreadName(std::string(300, 'n'));
        // Copied inside the worker, because getThreadGlobals() answers for the calling thread.
        stored = getThreadGlobals()->threadName;
        // A shorter name after the long one shows that no tail of the 255 characters remains.
        setThreadName("TcpTx");
        shortName = getThreadGlobals()->threadName;
    });
    t.join();
    EXPECT_EQ(stored, std::string(255, 'n'));
    EXPECT_EQ(shortName, "TcpTx");
}

TEST(ThreadState, FmtTaskStrNamesTheTaskAndProgram) {
    const int32_t saved = gv->gvProgramId;
    gv->gvProgramId = 20;
    EXPECT_EQ(fmtTaskStr(12, "Conversion"), ", Task ID: 12 (\"Conversion\" in CV)");
    gv->gvProgramId = 99;
    EXPECT_EQ(fmtTaskStr(-1, ""), ", Task ID: -1 (\"\" in Unknown)");
    gv->gvProgramId = saved;
}

}  // namespace
