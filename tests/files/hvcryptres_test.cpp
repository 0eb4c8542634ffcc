#include "files/hvcryptres.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "support/temp_folder.h"

namespace {

int gReleases = 0;

class CountingHolder : public ResMan<int*> {
public:
    CountingHolder(int* value, const char* file, int line) : ResMan<int*>(value, file, line) {}
    ~CountingHolder() override { release(); }

protected:
    void doRelease() override { gReleases++; }
};

TEST(ResMan, ReleasesOnceAndOnlyWhatItHolds) {
    int value = 0;
    gReleases = 0;
    {
        CountingHolder h(&value, "here.cpp", 12);
        EXPECT_EQ(h.get(), &value);
        EXPECT_EQ(h.file(), "here.cpp");
        EXPECT_EQ(h.line(), 12);
        h.release();
        EXPECT_TRUE(h.released());
        h.release();
    }
    EXPECT_EQ(gReleases, 1);  // not again in the destructor
    { CountingHolder h(&value, nullptr, 0); }
    EXPECT_EQ(gReleases, 2);
    {
        CountingHolder empty(nullptr, __FILE__, __LINE__);
        empty.release();
        EXPECT_FALSE(empty.released());
    }
    EXPECT_EQ(gReleases, 2);
}

TEST(ResMan, MemberHoldersFreeTheirBlocks) {
    // The sanitizer reports a leak or a mismatched free if a holder gets it wrong.
    ResMalloc m(std::malloc(64), __FILE__, __LINE__);
    ResArray a(new unsigned char[64], __FILE__, __LINE__);
    LocalBuffer<void> local(std::malloc(16));
    EXPECT_EQ(local.file(), "");
    ResCryptKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(512)), __FILE__, __LINE__);
    ASSERT_NE(key.get(), nullptr);
    ResCryptProv ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), __FILE__, __LINE__);
    EXPECT_NE(ctx.get(), nullptr);
}

TEST(ResMan, RegistryKeyHolderReportsWhatWillNotClose) {
    // A key that is no open key (the pseudo-handle -1, or a pointer that was never
    // handed out) is not closed: the report names where it was taken and why, and
    // reaches nobody else.
    int notAKey = 0;
    struct Case {
        platform::HKEY key;
        const char* file;
        int line;
        const char* report;
    };
    const Case cases[] = {
        {reinterpret_cast<platform::HKEY>(intptr_t(-1)), "regwrap.h", 41,
         "regwrap.h(41): Unable to release resource allocated at this location\nThe handle is invalid."},
        {reinterpret_cast<platform::HKEY>(&notAKey), nullptr, 7,
         "Unknown file(7): Unable to release resource allocated at this location\nThe handle is invalid."},
        {platform::HKEY_CURRENT_USER, "x.cpp", 1, ""},  // a root closes without a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ResRegistryKey key(c.key, c.file, c.line);
        key.release();
        EXPECT_TRUE(key.released());
        EXPECT_EQ(key.releaseReport(), c.report);
    }
    ResRegistryKey none(nullptr, __FILE__, __LINE__);
    none.release();
    EXPECT_FALSE(none.released());
    EXPECT_EQ(none.releaseReport(), "");
}

TEST(ResMan, RegistryKeyHolderClosesItsKeyOnce) {
    testsupport::TempFolder tmp;
    platform::setRegistryStores(tmp / "HKCU.registry", tmp / "HKLM.registry");
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::regCreateKeyEx(platform::HKEY_CURRENT_USER, "Software\\HVI", 0,
                                       platform::KEY_ALL_ACCESS, &key, nullptr),
              platform::ERROR_SUCCESS);
    {
        ResRegistryKey held(key, __FILE__, __LINE__);
        EXPECT_EQ(held.get(), key);
    }
    // Closed by the holder: a second close finds no such key.
    EXPECT_EQ(platform::regCloseKey(key), platform::ERROR_INVALID_HANDLE);
    platform::setRegistryStores("", "");
}

TEST(ResMan, ReadBuffersHaveNoSourceAndAlwaysAByte) {
    LocalBuffer<unsigned char> taken(static_cast<unsigned char*>(std::malloc(8)));
    EXPECT_EQ(taken.file(), "");
    EXPECT_EQ(taken.line(), -1);
    LocalBuffer<unsigned char> nothing(nullptr);
    nothing.release();
    EXPECT_FALSE(nothing.released());
    // An empty registry value still gets a buffer to read into.
    LocalBufferM<unsigned char> empty(0);
    ASSERT_NE(empty.data(), nullptr);
    LocalBufferM<unsigned char> bytes(5);
    ASSERT_NE(bytes.data(), nullptr);
    std::memcpy(bytes.data(), "true", 5);  // the sanitizer checks the size
    EXPECT_EQ(bytes.line(), -1);
}

}  // namespace
