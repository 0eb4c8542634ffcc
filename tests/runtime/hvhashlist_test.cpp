/*
 * Exercises HvHashList, a set of keys in hash buckets, through adding, lookup, removal, walking
 * and archiving. The order of a walk is itself tested, because Serialize writes the keys in that
 * order: changing a hash function, or the place where a new key enters its bucket, changes the
 * stored bytes. walk collects the keys of a set, while storedBytes and loadBytes pass a set
 * through an archive held in memory. Bucket numbers assume 17 buckets unless InitHashTable has set
 * another count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/archive.h"
#include "support/recording_handler.h"
#include "runtime/hvhashlist.h"
#include "runtime/memfile.h"

namespace {

// Starts before the first key and lets GetNextAssoc move pos on until it becomes 0 at the last
// key. The loop body runs once even for an empty set and then pushes a key that was never filled
// in, which is why the result is cleared at the end.
template <class K, class A>
std::vector<K> walk(const HvHashList<K, A>& set) {
    std::vector<K> keys;
    HvPosition pos = kHvBeforeStart;
    while (pos != 0) {
        K key{};
        set.GetNextAssoc(pos, key);
        keys.push_back(key);
        if (keys.size() > 100000) break;  // a broken walk must not hang the test
    }
    if (set.IsEmpty()) keys.clear();
    return keys;
}

std::string keyOf(int i) { return "key" + std::to_string(i); }

// The bytes are taken while the archive still exists, so whatever Serialize stores must have
// reached m by the time it returns.
template <class Set>
std::string storedBytes(Set& set) {
    MemIoObj m;
    HvArchive ar(m, HvArchive::store);
    set.Serialize(ar);
    return std::string(reinterpret_cast<const char*>(m.data()), size_t(m.GetLength()));
}

// Adds the stored keys to whatever the set already holds. An HvArchiveException is not caught here
// but passes to the caller.
template <class Set>
void loadBytes(Set& set, const std::string& bytes) {
    MemIoObj m(static_cast<const void*>(bytes.data()), bytes.size());
    HvArchive ar(m, HvArchive::load);
    set.Serialize(ar);
}

TEST(HvHashList, KeysAreKeptOnceAndRemoved) {
    HvHashList<int32_t, int32_t> set;
    EXPECT_FALSE(set.hasBucketArray());  // no memory until the first key
    set.SetAt(42);
    set.SetAt(42);
    EXPECT_EQ(set.GetCount(), 1);
    EXPECT_TRUE(set.Lookup(42));
    EXPECT_FALSE(set.Lookup(43));
    EXPECT_FALSE(set.RemoveKey(43));
    EXPECT_TRUE(set.RemoveKey(42));
    EXPECT_FALSE(set.RemoveKey(42));
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_FALSE(set.hasBucketArray());  // the last key took everything with it
    EXPECT_FALSE(set.Lookup(42));
}

TEST(HvHashList, WalkGoesBucketByBucketNewestFirst) {
    // 32-bit keys hash to key / 16: 0..15 share bucket 0, 16 is bucket 1, 32 bucket 2.
    HvHashList<int32_t, int32_t> numbers;
    for (int32_t k : {32, 1, 16, 2, 3}) numbers.SetAt(k);
    // 1, 2 and 3 share bucket 0 and a new key goes to the front, hence 3, 2, 1; then come bucket 1
    // with 16 and bucket 2 with 32, although 32 was added first.
    EXPECT_EQ(walk(numbers), (std::vector<int32_t>{3, 2, 1, 16, 32}));

    // 16-bit keys are sign-extended first: -16 is 0x0FFFFFFF, bucket 15 of 17.
    HvHashList<int16_t, int16_t> shorts;
    for (int16_t k : {int16_t(-16), int16_t(16), int16_t(5)}) shorts.SetAt(k);
    EXPECT_EQ(walk(shorts), (std::vector<int16_t>{5, 16, -16}));

    // Texts: h = h * 33 + c over signed characters: "ab" bucket 1, "a" 12, "b" 13,
    // and "a\xE9" bucket 16 (it would be 0 if the character counted as unsigned).
    HvHashList<HVString, const HVString&> texts;
    for (const char* k : {"a\xE9", "b", "a", "ab"}) texts.SetAt(HVString(k));
    // "ab" gives 97 * 33 + 98 = 3299, which leaves 1 when divided by 17. For "a\xE9" the second
    // character counts as -23, so 3201 - 23 = 3178 leaves 16.
    EXPECT_EQ(walk(texts),
              (std::vector<HVString>{HVString("ab"), HVString("a"), HVString("b"), HVString("a\xE9")}));
    EXPECT_TRUE(texts.Lookup(HVString("a\xE9")));
    EXPECT_FALSE(texts.Lookup(HVString("AB")));  // texts compare with case
}

TEST(HvHashList, EmptyWalksEndAtOnce) {
    HvHashList<int32_t, int32_t> set;
    EXPECT_TRUE(walk(set).empty());
    HvPosition pos = kHvBeforeStart;
    int32_t key = 7;
    set.GetNextAssoc(pos, key);
    EXPECT_EQ(pos, 0u);
    // A walk that finds nothing leaves the caller's key alone, so the key means something only if
    // the set was not empty.
    EXPECT_EQ(key, 7);
    set.InitHashTable(5, true);  // buckets but no keys
    pos = kHvBeforeStart;
    set.GetNextAssoc(pos, key);
    EXPECT_EQ(pos, 0u);
}

// A block size of zero or less is replaced by 10. With false as second argument InitHashTable just
// records the bucket count; the array comes with the first key, and the count outlives RemoveAll.
TEST(HvHashList, BucketCountAndBlockSizeSurviveEmptying) {
    HvHashList<int32_t, int32_t> set(0);
    EXPECT_EQ(set.GetBlockSize(), 10);
    using IntSet = HvHashList<int32_t, int32_t>;
    EXPECT_EQ(IntSet(-3).GetBlockSize(), 10);
    EXPECT_EQ(IntSet(4).GetBlockSize(), 4);
    EXPECT_EQ(set.GetHashTableSize(), 17u);
    set.InitHashTable(0, false);  // 0 is ignored
    EXPECT_EQ(set.GetHashTableSize(), 17u);
    set.InitHashTable(3, false);
    EXPECT_FALSE(set.hasBucketArray());
    // Keys 0, 16 and 32 now fall into buckets 0, 1 and 2 of 3.
    for (int32_t k : {32, 0, 16}) set.SetAt(k);
    EXPECT_EQ(walk(set), (std::vector<int32_t>{0, 16, 32}));
    set.RemoveAll();
    EXPECT_EQ(set.GetCount(), 0);
    // 48 / 16 is 3, which leaves 0 when divided by 3.
    set.SetAt(48);  // bucket 0 of 3 again, allocated anew
    EXPECT_EQ(set.GetHashTableSize(), 3u);
    EXPECT_TRUE(set.Lookup(48));
}

// The three rounds use the same set, and each ends by removing the last key, so the next one has
// to build up from an empty set. The key texts are temporaries that die with each statement, so
// the set must keep its own copies.
TEST(HvHashList, ManyKeysThroughReusedNodes) {
    HvHashList<HVString, const char*> set(4);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 500; ++i) set.SetAt(keyOf(i).c_str());
        EXPECT_EQ(set.GetCount(), 500);
        for (int i = 0; i < 500; i += 2) EXPECT_TRUE(set.RemoveKey(keyOf(i).c_str()));
        EXPECT_EQ(set.GetCount(), 250);
        for (int i = 0; i < 500; ++i) EXPECT_EQ(set.Lookup(keyOf(i).c_str()), i % 2 == 1) << i;
        EXPECT_EQ(walk(set).size(), 250u);
        for (int i = 1; i < 500; i += 2) set.RemoveKey(keyOf(i).c_str());
        EXPECT_FALSE(set.hasBucketArray());
    }
}

TEST(HvHashList, ArchiveFormIsTheCountThenTheKeysInWalkingOrder) {
    HvHashList<int32_t, int32_t> ints;
    for (int32_t k : {1, 2, 3}) ints.SetAt(k);
    const std::string intBytes = storedBytes(ints);
    // The count takes two bytes and each key four, lowest byte first, which makes 2 + 3 * 4 = 14.
    // The length is given explicitly because the text contains zero bytes.
    EXPECT_EQ(intBytes, std::string("\x03\x00"
                                    "\x03\x00\x00\x00"
                                    "\x02\x00\x00\x00"
                                    "\x01\x00\x00\x00",
                                    14));
    HvHashList<int32_t, int32_t> intsBack;
    loadBytes(intsBack, intBytes);
    // Same keys; re-added in stored order, so a shared bucket now walks the other way.
    EXPECT_EQ(walk(intsBack), (std::vector<int32_t>{1, 2, 3}));

    HvHashList<int16_t, int16_t> shorts;
    shorts.SetAt(-2);
    EXPECT_EQ(storedBytes(shorts), std::string("\x01\x00\xFE\xFF", 4));

    HvHashList<HVString, const HVString&> texts;
    texts.SetAt(HVString("ab"));
    texts.SetAt(HVString(""));
    const std::string textBytes = storedBytes(texts);
    // "" hashes to bucket 0, "ab" to bucket 1.
    EXPECT_EQ(textBytes, std::string("\x02\x00"
                                     "\x00"
                                     "\x02"
                                     "ab",
                                     6));
    HvHashList<HVString, const HVString&> textsBack;
    textsBack.SetAt(HVString("kept"));  // loading adds to what is there
    loadBytes(textsBack, textBytes);
    EXPECT_EQ(textsBack.GetCount(), 3);
    EXPECT_TRUE(textsBack.Lookup(HVString("")));
    EXPECT_TRUE(textsBack.Lookup(HVString("ab")));

    HvHashList<int32_t, int32_t> none;
    EXPECT_EQ(storedBytes(none), std::string("\x00\x00", 2));
}

TEST(HvHashList, LoadingRefusesCountsPastTheData) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first case promises 5 keys and holds one; the last promises one key and has two of its
    // four bytes.
    const Case cases[] = {
        {"count past data", std::string("\x05\x00"
                                        "\x01\x00\x00\x00",
                                        6)},
        {"huge count", std::string("\xFF\xFF\xFF\xFF\xFF\x7F"
                                   "\x01\x00\x00\x00",
                                   10)},
        {"cut key", std::string("\x01\x00"
                                "\x01\x00",
                                4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HvHashList<int32_t, int32_t> set;
        try {
            loadBytes(set, c.bytes);
            // Reached only if loading did not throw, so a short archive that is accepted quietly
            // fails the test.
            ADD_FAILURE() << "loaded";
        } catch (const HvArchiveException& e) {
            EXPECT_EQ(e.cause(), HvArchiveException::endOfFile);
        }
    }
}

TEST(HvHashList, PointerSetsAreNotArchived) {
    testsupport::InstalledRecordingHandler capture;
    int a = 0;
    HvHashList<int*, int*> set;
    set.SetAt(&a);
    EXPECT_TRUE(set.Lookup(&a));
    // Storing is refused as a consistency failure before anything is written, so not even the
    // count appears.
    EXPECT_EQ(storedBytes(set), "");
    ASSERT_EQ(capture.codes().size(), 1u);
    EXPECT_EQ(capture.codes()[0], 2005);
}

}  // namespace
