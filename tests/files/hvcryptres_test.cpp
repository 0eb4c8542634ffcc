#include "files/hvcryptres.h"

#include <gtest/gtest.h>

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

}  // namespace
