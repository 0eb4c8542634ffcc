/*
 * Tests how windows are disabled while a modal dialog is up, and the recursive lock that goes with
 * it. beginTrueModal disables the windows it has to and hands out a cookie; endTrueModal takes the
 * cookie and enables exactly what that call had disabled. A fake window system keeps the state as
 * plain flags that the tests can read and change. The lock tests check mutual exclusion between
 * two real threads and the report made when a thread unlocks what it does not own.
 */
#include "dialogs/modal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "runtime/errhandler.h"
#include "support/recording_handler.h"

namespace {

// The windows of one thread, as the toolkit would report them.
class FakeWindows : public ModalWindowSystem {
public:
    struct Win {
        bool enabled = true;
        bool child = false;
        bool parent = false;
        bool main = false;
        bool exists = true;
    };
    // Returns the index and not a handle, since growing the vector may move the windows and leave
    // earlier handles dangling. Take handles only after the last add.
    int add(Win w) {
        wins.push_back(w);
        return int(wins.size()) - 1;
    }
    Window handle(int i) const { return &wins[size_t(i)]; }
    // Handles are addresses inside the vector, so the distance from its start is the index; this
    // gives a writable window back from a const handle.
    Win& at(Window w) { return wins[size_t(static_cast<const Win*>(w) - wins.data())]; }

    std::vector<Window> threadWindows() override {
        std::vector<Window> out;
        for (const Win& w : wins) out.push_back(&w);
        return out;
    }
    bool exists(Window w) override { return at(w).exists; }
    bool isEnabled(Window w) override { return at(w).enabled; }
    bool isChild(Window w) override { return at(w).child; }
    bool hasParent(Window w) override { return at(w).parent; }
    bool isMainWindow(Window w) override { return at(w).main; }
    void enable(Window w, bool on) override { at(w).enabled = on; }

    std::vector<bool> enabledStates() const {
        std::vector<bool> out;
        for (const Win& w : wins) out.push_back(w.enabled);
        return out;
    }

    std::vector<Win> wins;
};

// Five windows cover the cases the selection tells apart: main, popup with a parent, top-level
// without one, already disabled, and child control.
class ModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = windows_.add({.main = true});
        popup_ = windows_.add({.parent = true});
        loose_ = windows_.add({});  // a second top-level window, no parent
        disabled_ = windows_.add({.enabled = false, .parent = true});
        child_ = windows_.add({.child = true, .parent = true});
        // The modalizer reads the system through this pointer, so TearDown clears it before
        // windows_ is destroyed.
        setModalWindowSystem(&windows_);
    }
    void TearDown() override { setModalWindowSystem(nullptr); }

    FakeWindows windows_;
    int main_, popup_, loose_, disabled_, child_;
};

// Records stack up by cookie. A window that is already disabled does not enter a later record, so
// ending the second cookie leaves the main window to the first.
TEST_F(ModalTest, BeginDisablesTheOthersAndEndRestoresExactlyThose) {
    Modalizer modalizer;
    const auto before = windows_.enabledStates();
    const uint32_t first = modalizer.beginTrueModal(windows_.handle(popup_), false);
    EXPECT_EQ(first, 1u);
    EXPECT_FALSE(windows_.wins[size_t(main_)].enabled);
    EXPECT_TRUE(windows_.wins[size_t(popup_)].enabled);  // the kept window stays usable
    EXPECT_TRUE(windows_.wins[size_t(loose_)].enabled);  // no parent, not main, not all windows
    EXPECT_TRUE(windows_.wins[size_t(child_)].enabled);  // controls are left alone
    EXPECT_FALSE(windows_.wins[size_t(disabled_)].enabled);

    // Without a kept window and with all windows asked for, even the popup spared by the first
    // call and the parentless window are disabled.
    const uint32_t second = modalizer.beginTrueModal(nullptr, true);
    EXPECT_EQ(second, 2u);
    EXPECT_FALSE(windows_.wins[size_t(loose_)].enabled);
    EXPECT_FALSE(windows_.wins[size_t(popup_)].enabled);
    modalizer.endTrueModal(second);
    EXPECT_TRUE(windows_.wins[size_t(loose_)].enabled);
    EXPECT_TRUE(windows_.wins[size_t(popup_)].enabled);
    EXPECT_FALSE(windows_.wins[size_t(main_)].enabled);  // still under the first cookie
    modalizer.endTrueModal(first);
    // Comparing with the state before also shows that the window disabled from the start was not
    // enabled along the way.
    EXPECT_EQ(windows_.enabledStates(), before);
    EXPECT_EQ(modalizer.openCookies(), 0u);
}

TEST_F(ModalTest, UnknownCookiesAndRepeatedEndsChangeNothing) {
    Modalizer modalizer;
    const uint32_t cookie = modalizer.beginTrueModal(nullptr, true);
    const auto during = windows_.enabledStates();
    modalizer.endTrueModal(0);
    modalizer.endTrueModal(cookie + 7);
    EXPECT_EQ(windows_.enabledStates(), during);
    modalizer.endTrueModal(cookie);
    // A window disabled by someone else meanwhile is not enabled by a second end.
    windows_.wins[size_t(main_)].enabled = false;
    modalizer.endTrueModal(cookie);
    EXPECT_FALSE(windows_.wins[size_t(main_)].enabled);
    EXPECT_EQ(modalizer.beginTrueModal(nullptr, false), cookie + 1);  // cookies never repeat
}

TEST_F(ModalTest, KeptWindowIsEnabledAgainEvenWhenItIsAPopup) {
    Modalizer modalizer;
    const uint32_t cookie = modalizer.beginTrueModal(windows_.handle(popup_), true);
    EXPECT_TRUE(windows_.wins[size_t(popup_)].enabled);
    EXPECT_FALSE(windows_.wins[size_t(loose_)].enabled);
    modalizer.endTrueModal(cookie);
    EXPECT_TRUE(windows_.wins[size_t(popup_)].enabled);
    EXPECT_TRUE(windows_.wins[size_t(loose_)].enabled);
    // A window that went away while disabled is skipped at the end.
    const uint32_t again = modalizer.beginTrueModal(nullptr, true);
    // The flag stands for a window destroyed in the meantime; the others in the same record still
    // have to be enabled.
    windows_.wins[size_t(loose_)].exists = false;
    modalizer.endTrueModal(again);
    EXPECT_FALSE(windows_.wins[size_t(loose_)].enabled);
    EXPECT_TRUE(windows_.wins[size_t(main_)].enabled);
}

// Destroying the modalizer with a cookie open drops its record. Whoever needs the windows back
// must end the cookie first.
TEST_F(ModalTest, DestructionForgetsRecordsWithoutEnabling) {
    auto modalizer = std::make_unique<Modalizer>();
    EXPECT_TRUE(modalizer->alive());
    modalizer->beginTrueModal(nullptr, true);
    modalizer.reset();
    EXPECT_FALSE(windows_.wins[size_t(main_)].enabled);
}

// Callers may pair begin and end without asking whether a window system is installed: the cookie
// is still not 0, and ending it does no harm.
TEST_F(ModalTest, WithoutWindowSystemCookiesStillPair) {
    setModalWindowSystem(nullptr);
    uint32_t cookie = getModalizer().beginTrueModal(nullptr, true);
    EXPECT_NE(cookie, 0u);
    getModalizer().endTrueModal(cookie);
}

TEST(RecursiveLock, OwnerReentersAndOthersGetInOnlyAfterItsLastUnlock) {
    // Two threads each take the lock twice and give back the inner hold first;
    // until the outer unlock nobody else may be inside.
    HvRecursiveLock lock;
    // Counts the threads between outer lock and outer unlock, so a value other than 1 while
    // holding the lock means that both got in.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            lock.lock();
            if (inside.fetch_add(1) != 0) ++overlaps;
            lock.lock();  // the owner takes it again without blocking
            lock.unlock();
            std::this_thread::yield();  // a thread let in too early would be inside now
            if (inside.load() != 1) ++overlaps;
            // Must come before the outer unlock; otherwise the next owner could enter, still find
            // a 1 and report a false overlap.
            inside.fetch_sub(1);
            lock.unlock();
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(overlaps.load(), 0);
}

// The wrong unlock goes to the fatal error handler with code 2005 and the failed expression. The
// recording handler lets the test continue, which shows that the lock's state was not damaged.
TEST(RecursiveLock, UnlockByAThreadThatDoesNotOwnItIsReported) {
    testsupport::RecordingHandler handler;
    setFatalErrorHandler(&handler);
    HvRecursiveLock lock;
    lock.unlock();
    // Withdrawn before the checks, as an ASSERT that fails returns at once and would leave a
    // pointer to a destroyed handler.
    setFatalErrorHandler(nullptr);
    ASSERT_EQ(handler.codes().size(), 1u);
    EXPECT_EQ(handler.codes()[0], 2005);
    EXPECT_NE(handler.messages()[0].find("Failed Expression: m_threadOwner == threadId"), std::string::npos);
    lock.lock();  // still usable
    lock.unlock();
}

}  // namespace
