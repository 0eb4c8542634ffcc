/*
 * Checks two-way links between objects and the hooks that announce their making and breaking.
 * Recorder objects append each hook call to a log shared by the test, so the order across both
 * partners can be compared as text. The side on which the call is made gets switch 0 and its
 * partner gets 1. Later tests cover links that end through destruction and hooks that change links
 * while a break is still running.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/objlink.h"

namespace {

// Writes every hook call to a shared log as "who:hook(other,switch)".
class Recorder : public HvObjLink {
public:
    // The log is held by reference and must outlive the recorder, whose destructor may still write
    // to it.
    Recorder(std::string name, std::vector<std::string>& log, bool ownHooksOnDestroy = true)
        : name_(std::move(name)), log_(log), ownHooksOnDestroy_(ownHooksOnDestroy) {}
    // Links are broken here while the overrides are still in force. Once the base destructor runs,
    // the object is no longer a Recorder and its own hooks would not be logged.
    ~Recorder() override {
        if (ownHooksOnDestroy_) breakAllLinks();
    }

    void onPreAddLink(HvObjLink* other, int sw) override { note("preAdd", other, sw); }
    void onPostAddLink(HvObjLink* other, int sw) override { note("postAdd", other, sw); }
    void onPreBreakLink(HvObjLink* other, int sw) override {
        note("preBreak", other, sw);
        // Runs after the note, so the log keeps the outer call ahead of whatever the callback
        // triggers.
        if (onBreak) onBreak(other);
    }
    void onPostBreakLink(HvObjLink* other, int sw) override { note("postBreak", other, sw); }

    // The walk keeps its place in pos and ends on a null pointer. A set hides duplicates, so tests
    // that care about them check linkCount too.
    std::set<HvObjLink*> links() const {
        std::set<HvObjLink*> out;
        HvPosition pos = 0;
        for (HvObjLink* p = getFirstPtr(pos); p; p = getNextPtr(pos)) out.insert(p);
        return out;
    }

    std::function<void(HvObjLink*)> onBreak;

private:
    void note(const char* hook, HvObjLink* other, int sw) {
        // The cast gives null for a partner whose Recorder part is already destroyed, which is
        // logged as "?".
        const auto* r = dynamic_cast<Recorder*>(other);
        log_.push_back(name_ + ":" + hook + "(" + (r ? r->name_ : "?") + "," + std::to_string(sw) + ")");
    }

    std::string name_;
    std::vector<std::string>& log_;
    bool ownHooksOnDestroy_;
};

using Log = std::vector<std::string>;

TEST(HvObjLink, LinkingRunsBothSidesHooksOnce) {
    Log log;
    Recorder a("A", log), b("B", log);
    a.addLink(&b);
    a.addLink(&b);
    b.addLink(&a);  // already linked from the other side too
    a.addLink(nullptr);
    // The calls nest: the partner's pair runs inside the caller's pair. The repeated, reversed and
    // null calls add no entries.
    EXPECT_EQ(log, (Log{"A:preAdd(B,0)", "B:preAdd(A,1)", "B:postAdd(A,1)", "A:postAdd(B,0)"}));
    EXPECT_EQ(a.links(), (std::set<HvObjLink*>{&b}));
    EXPECT_EQ(b.links(), (std::set<HvObjLink*>{&a}));
    EXPECT_EQ(a.linkCount(), 1);
}

TEST(HvObjLink, BreakingRunsBothSidesHooksOnlyForARealLink) {
    Log log;
    Recorder a("A", log), b("B", log), c("C", log);
    a.addLink(&b);
    log.clear();
    b.breakLink(&c);
    b.breakLink(nullptr);
    EXPECT_TRUE(log.empty());
    // A made this link, yet B can break it; switch 0 follows whoever breaks, not whoever linked.
    b.breakLink(&a);
    EXPECT_EQ(log, (Log{"B:preBreak(A,0)", "A:preBreak(B,1)", "A:postBreak(B,1)", "B:postBreak(A,0)"}));
    EXPECT_TRUE(a.links().empty());
    EXPECT_TRUE(b.links().empty());
    log.clear();
    a.breakLink(&b);
    EXPECT_TRUE(log.empty());
}

TEST(HvObjLink, DestroyingAnObjectUnlinksItEverywhere) {
    Log log;
    Recorder b("B", log), e("E", log);
    {
        Recorder a("A", log);
        a.addLink(&b);
        e.addLink(&a);
        log.clear();
    }
    EXPECT_TRUE(b.links().empty());
    EXPECT_TRUE(e.links().empty());
    // A multiset compares which calls ran and how often, leaving open the order in which the two
    // links are broken.
    std::multiset<std::string> calls(log.begin(), log.end());
    EXPECT_EQ(calls, (std::multiset<std::string>{"A:preBreak(B,0)", "B:preBreak(A,1)", "B:postBreak(A,1)",
                                                 "A:postBreak(B,0)", "A:preBreak(E,0)", "E:preBreak(A,1)",
                                                 "E:postBreak(A,1)", "A:postBreak(E,0)"}));

    // A class that leaves it to the base destructor: the others still forget it.
    log.clear();
    {
        Recorder quiet("Q", log, false);
        quiet.addLink(&b);
        log.clear();
    }
    EXPECT_TRUE(b.links().empty());
    // Q logs nothing itself, and B sees "?" because only the base part of Q is left by then.
    EXPECT_EQ(log, (Log{"B:preBreak(?,1)", "B:postBreak(?,1)"}));
}

TEST(HvObjLink, WalkingWithoutLinks) {
    Log log;
    Recorder a("A", log);
    // A junk start value shows that the walk sets the position itself and leaves 0 when there is
    // nothing to visit.
    HvPosition pos = 12345;
    EXPECT_EQ(a.getFirstPtr(pos), nullptr);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(a.getNextPtr(pos), nullptr);
    EXPECT_EQ(pos, 0u);
}

TEST(HvObjLink, HooksMayUnlinkOthersWhileAllLinksBreak) {
    Log log;
    auto hub = std::make_unique<Recorder>("H", log);
    std::vector<std::unique_ptr<Recorder>> spokes;
    for (int i = 0; i < 12; ++i) {
        spokes.push_back(std::make_unique<Recorder>("S" + std::to_string(i), log));
        hub->addLink(spokes.back().get());
    }
    // The first spoke told of the break unlinks every other spoke from the hub.
    bool done = false;
    for (auto& s : spokes) {
        // The captures refer to locals of the test, and self is a raw pointer, so the callback
        // does not own its spoke.
        s->onBreak = [&, self = s.get()](HvObjLink* other) {
            // Set before the loop because each breakLink below calls the other spokes' hooks,
            // which would otherwise start the same sweep again.
            if (done) return;
            done = true;
            for (auto& t : spokes) {
                // Its own link is skipped, being the one already under way.
                if (t.get() != self) other->breakLink(t.get());
            }
        };
    }
    hub->breakAllLinks();
    EXPECT_TRUE(hub->links().empty());
    for (auto& s : spokes) EXPECT_TRUE(s->links().empty());
    // done is declared after the spokes and so ends its life before they are destroyed; dropping
    // the callbacks keeps a destructor from reaching it.
    for (auto& s : spokes) s->onBreak = nullptr;
}

}  // namespace
