/*
 * Exercises the numbered data blobs that an engine file stores beside its records, addressed by
 * type and number or by the offset that adding returns. The tests check the answer codes and the
 * bytes read back, then reopen or share the file to see what persists and which opener holds a
 * lock. They also compare a raw open, which refuses record calls, with a full one. Each test
 * builds its own file through the fixture and passes the same paths to further openers.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

using EngineResources = EngineTest;

TEST_F(EngineResources, AddReadUpdateAndDelete) {
    auto f = createSample();
    Resource r;
    EXPECT_EQ(f->readResource(65540, 1, &r), kResourceNotFound);
    // The explicit length of 13 matters: built from the literal alone, the string would end at the
    // first zero, after five bytes.
    const std::string image("\xFF\xFF\xFF\xFF\x01\0\0\0def\0\xE9", 13);
    int64_t offset = 0;
    ASSERT_EQ(f->addResource(65540, 1, "", image, &offset), kOk);
    EXPECT_GT(offset, 0);
    EXPECT_EQ(f->addResource(65540, 1, "", "x"), kResourceExists);
    ASSERT_EQ(f->addResource(65554, 1, "sig\xE9", "HVIV16"), kOk);
    ASSERT_EQ(f->readResource(65540, 1, &r), kOk);
    EXPECT_EQ(r.offset, offset);
    EXPECT_EQ(r.type, 65540u);
    EXPECT_EQ(r.number, 1u);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.data, image) << "the data is kept byte for byte, zeros included";
    EXPECT_EQ(f->updateResource(65552, 1, "", "new"), kResourceMissing);
    std::string bigger(5000, 'z');
    // Growing the data to 5000 bytes must not move the resource: after the reopen, the offset
    // returned by the first add still finds it.
    ASSERT_EQ(f->updateResource(65540, 1, "", bigger), kOk);
    ASSERT_EQ(f->close(), kOk);

    f = openFile(paths());
    ASSERT_EQ(f->readResourceAt(offset, &r), kOk);
    EXPECT_EQ(r.data, bigger);
    EXPECT_EQ(r.type, 65540u);
    ASSERT_EQ(f->readResource(65554, 1, &r), kOk);
    EXPECT_EQ(r.name, "sig\xE9");
    EXPECT_EQ(r.data, "HVIV16");
    ASSERT_EQ(f->deleteResource(65554, 1), kOk);
    EXPECT_EQ(f->deleteResource(65554, 1), kResourceNotFound);
    EXPECT_EQ(f->readResource(65554, 1, &r), kResourceNotFound);
    // An offset where no resource starts is answered as not found, even though a resource exists
    // 100 bytes before it.
    EXPECT_EQ(f->readResourceAt(offset + 100, &r), kResourceNotFound);
}

TEST_F(EngineResources, ALockedReadHoldsTheResourceUntilItIsWrittenBack) {
    auto a = createSample();
    auto b = openFile(paths());
    int64_t offset = 0;
    ASSERT_EQ(a->addResource(65560, 1, "", "v1", &offset), kOk);
    Resource r;
    ASSERT_EQ(a->readResource(65560, 1, &r, true), kOk);
    EXPECT_EQ(b->readResourceAt(offset, &r, true), kLocked);
    ASSERT_EQ(b->readResource(65560, 1, &r), kOk) << "reading without the lock is not held up";
    EXPECT_EQ(r.data, "v1");
    ASSERT_EQ(a->updateResource(65560, 1, "", "v2"), kOk);
    // This locked read also takes the lock for b, which is why a is refused next and cannot
    // release it by offset: only the holder can unlock.
    ASSERT_EQ(b->readResourceAt(offset, &r, true), kOk) << "writing it back freed the lock";
    EXPECT_EQ(r.data, "v2");
    EXPECT_EQ(a->readResource(65560, 1, &r, true), kLocked);
    EXPECT_EQ(a->unlockResource(offset), kNotLocked);
    ASSERT_EQ(b->unlockResource(offset), kOk);
    ASSERT_EQ(a->readResource(65560, 1, &r, true), kOk);
    ASSERT_EQ(a->close(), kOk);
    ASSERT_EQ(b->readResource(65560, 1, &r, true), kOk) << "closing an opener frees its locks";
}

TEST_F(EngineResources, ARawOpenReachesResourcesButNoRecords) {
    auto f = createSample();
    std::string rec = record(Sample{});
    ASSERT_EQ(f->add(&rec), kOk);
    ASSERT_EQ(f->close(), kOk);
    ::unlink(paths().index.c_str());  // a raw open does not need the index file
    auto raw = openFile(paths(), OpenOptions{.raw = true});
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->addResource(65540, 1, "", "definition"), kOk);
    Resource r;
    ASSERT_EQ(raw->readResource(65540, 1, &r), kOk);
    EXPECT_EQ(r.data, "definition");
    int64_t v = 0;
    ASSERT_EQ(raw->putHeaderValue(17, 1), kOk);
    ASSERT_EQ(raw->getHeaderValue(17, &v), kOk);
    EXPECT_EQ(v, 1);
    // The index definitions are still known here although the index file was deleted before the
    // open.
    EXPECT_EQ(raw->desc().indexes.size(), sampleDesc().indexes.size());
    EXPECT_EQ(raw->add(&rec), kNotAllowed);
    EXPECT_EQ(raw->step(kPhysicalOrder, Step::First, &rec), kNotAllowed);
    EXPECT_EQ(raw->readAt(1, &rec), kNotAllowed);
    int64_t n = 0;
    EXPECT_EQ(raw->count(&n), kNotAllowed);
}

TEST_F(EngineResources, AFullOpenJoinsAFileARawOpenerHolds) {
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
    auto raw = openFile(paths(), OpenOptions{.raw = true});
    ASSERT_EQ(raw->addResource(65540, 1, "", "definition"), kOk);  // a batch is under way
    auto full = openFile(paths());
    ASSERT_TRUE(full);
    std::string rec = record(Sample{});
    ASSERT_EQ(full->add(&rec), kOk);
    Resource r;
    ASSERT_EQ(full->readResource(65540, 1, &r), kOk);
    EXPECT_EQ(r.data, "definition");
    ASSERT_EQ(raw->updateResource(65540, 1, "", "second"), kOk);
    ASSERT_EQ(full->readResource(65540, 1, &r), kOk);
    EXPECT_EQ(r.data, "second");
    // Two openers of the same paths count as one open file, which is how each sees the other's
    // changes at once.
    EXPECT_EQ(session.openFileCount(), 1);
}

}  // namespace
