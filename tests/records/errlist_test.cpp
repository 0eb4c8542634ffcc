// The per-user cache of visible clients: loaded on first check, searched by
// exact bytes, reloaded after half an hour.
#include "records/errlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

class ListCache : public SecureClientCache {
public:
    void loadCacheFromFile(const std::string& userId) override {
        ++loads;
        for (const std::string& id : ids) addValidClient(id, userId);
    }
    std::vector<std::string> ids;
    int loads = 0;
};

}  // namespace

TEST(SecureClientCache, AnswersFromTheLoadedListAndReloadsAfterHalfAnHour) {
    platform::FakeClock clock(1000);
    platform::setClock(&clock);
    {
        ListCache cache;
        cache.ids = {"ACME", "BETA", "Zeta"};
        struct Case {
            const char* client;
            const char* user;
            bool valid;
        };
        const Case cases[] = {{"ACME", "JD", true}, {"BETA", "JD", true},   {"beta", "JD", false},
                              {"Zeta", "JD", true}, {"OMEGA", "JD", false}, {"ACME", "", false}};
        for (const Case& c : cases)
            EXPECT_EQ(cache.isValid(c.client, c.user), c.valid) << c.client << "/" << c.user;
        EXPECT_EQ(cache.loads, 1);

        cache.ids.push_back("Zzz");
        clock.advance(SecureClientCache::kReloadAfterMs);
        EXPECT_FALSE(cache.isValid("Zzz", "JD"));  // exactly half an hour: still the old list
        clock.advance(1);
        EXPECT_TRUE(cache.isValid("Zzz", "JD"));
        EXPECT_EQ(cache.loads, 2);
    }
    {
        // 101 ids grow the list once; every one is found.
        ListCache cache;
        for (int i = 0; i < 101; ++i) {
            char id[13];
            std::snprintf(id, sizeof id, "C%05d", i);
            cache.ids.push_back(id);
        }
        EXPECT_TRUE(cache.isValid("C00000", "U1"));
        EXPECT_EQ(cache.userCache("U1")->count(), 101);
        EXPECT_EQ(cache.userCache("U1")->capacity(), 199);
        for (const std::string& id : cache.ids) EXPECT_TRUE(cache.isValid(id, "U1")) << id;
        cache.freeCache("U1");
        EXPECT_EQ(cache.userCache("U1"), nullptr);
    }
    platform::setClock(nullptr);
}

TEST(SecureClientCache, ALoaderOutOfOrderDeniesNoClientItListed) {
    ListCache cache;
    // In the order of a security file keyed on something else; bytes above
    // 0x7F sort after every letter.
    cache.ids = {"Zeta", "ACME", "\xC9toile", "MIDWAY", "BETA", "acme", "CRANE", "ALPHA"};
    for (const std::string& id : cache.ids) EXPECT_TRUE(cache.isValid(id, "JD")) << id;
    for (const char* id : {"ACM", "Beta", "OMEGA", "\xC9", "ZETA"})
        EXPECT_FALSE(cache.isValid(id, "JD")) << id;
    EXPECT_EQ(cache.loads, 1);
}
