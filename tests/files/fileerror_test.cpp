/*
 * Checks two fatal-error hooks that the file layer installs: one names the owner of a lock file,
 * the other frees the calling thread's file locks. The tests take a system lock through a
 * BillingLog and then call the hooks through fatalErrorHooks().
 */
#include <gtest/gtest.h>

#include <cstring>

#include "files/datafile.h"
#include "files/fileerror.h"
#include "files/files_fixture.h"

namespace {

using files_test::DataFolderTest;

class BillingLog : public DataFileObj {
public:
    explicit BillingLog(const std::string& name) : DataFileObj(name, 0x1000) {
        setHeaderLength(16);
        setRecordObject(std::make_unique<MainRecObj>(20));
    }
    std::string lockFileName() const override { return "wblock.dat"; }
};

class FatalHooks : public DataFolderTest {
protected:
    // The hooks are shared by the whole process, so the old ones are saved before the install and
    // put back in TearDown().
    void SetUp() override {
        DataFolderTest::SetUp();
        saved_ = fatalErrorHooks();
        installFileLayerFatalHooks();
    }
    void TearDown() override {
        fatalErrorHooks() = saved_;
        DataFolderTest::TearDown();
    }
    FatalErrorHooks saved_;
};

TEST_F(FatalHooks, LockOwnerNamesTheHolderOrSaysWhyNot) {
    gv->gvUserId = "HOLDER";
    BillingLog log("wblog.dat");
    log.lockSystemFile();
    std::optional<LockOwnerInfo> owner = fatalErrorHooks().lockOwner("WBLOCK.DAT");
    ASSERT_TRUE(owner.has_value());
    EXPECT_TRUE(owner->ok);
    EXPECT_EQ(owner->userId, "HOLDER");
    EXPECT_GE(owner->lockTime.year, 2000);
    log.unlockSystemFile();

    // Only the lock-owner files keep an owner record.
    std::optional<LockOwnerInfo> none = fatalErrorHooks().lockOwner("wblog.dat");
    // The hook still answers for such a file: the optional holds a value, with ok false and no
    // user id.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->ok);
    EXPECT_TRUE(none->userId.empty());
}

TEST_F(FatalHooks, ReleaseFreesTheCallingThreadsFileLocks) {
    BillingLog log("wblog.dat");
    log.lockSystemFile();
    ASSERT_GT(heldFileLockCount(), 0);
    fatalErrorHooks().releaseGlobalLocks();
    EXPECT_EQ(heldFileLockCount(), 0);
    EXPECT_EQ(systemLockUses("wblock.dat"), 0);
}

}  // namespace
