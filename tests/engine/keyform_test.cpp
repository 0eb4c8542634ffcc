// Keys whose stored form differs most from their engine form: bytes ending in
// zero bytes, all zero, the largest key, descending segments, duplicates with
// equal keys. Every search mode, prefix searches of every length (into the
// duplicate suffix too), stepping, counts and offsets must answer as a model
// over the engine form does, after adds and after a rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

constexpr int kLen = 16;
constexpr int kBytes = 6;  // 4 raw bytes, unique
constexpr int kText = 10;  // text[4]

FileDesc edgeDesc() {
    FileDesc d;
    d.recordLength = kLen;
    d.indexes = {
        {false, 0, {{2, 4, kSegSerial}}, std::nullopt},
        {false, 0, {{kBytes, 4, kSegBytes}}, std::nullopt},
        {true, 0, {{kText, 4, kSegString}}, std::nullopt},
        {true, 0, {{kText, 4, kSegString | kSegDescending}, {kBytes, 2, kSegBytes}}, std::nullopt},
        {false, 0, {{kBytes, 4, kSegBytes | kSegDescending}}, std::nullopt},
    };
    return d;
}

struct Entry {
    std::string key;  // engine form, with the offset for duplicate indexes
    int64_t offset;
};

// -1, 0 or 1: the entry's key against a bound over the bound's length.
int compareOver(const std::string& key, const std::string& bound) {
    int c = key.compare(0, bound.size(), bound);
    return c < 0 ? -1 : c > 0;
}

class EngineKeyForm : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(session.create(paths(), edgeDesc()), kOk) << session.lastError().detail;
        file = openFile(paths());
        ASSERT_TRUE(file);
        const std::string bytes("\x00\x01\x7F\xFF", 4);
        const char* texts[] = {"", "A", "A", "AB", "B", "\xFF\xFF\xFF"};
        int n = 0;
        for (char a : bytes) {
            for (char b : bytes) {
                for (char c : bytes) {
                    for (char d : bytes) {
                        std::string r(kLen, '\0');
                        const char raw[] = {a, b, c, d};
                        std::memcpy(&r[kBytes], raw, 4);
                        putText(&r, kText, 4, texts[n++ % 6]);
                        int64_t offset = 0;
                        ASSERT_EQ(file->add(&r, &offset), kOk) << session.lastError().detail;
                    }
                }
            }
        }
    }

    // Every entry of an index with its engine-form key, in engine-form order.
    std::vector<Entry> model(int index) {
        std::vector<Entry> out;
        std::string rec, key;
        for (int a = file->step(kPhysicalOrder, Step::First, &rec); a == kOk;
             a = file->step(kPhysicalOrder, Step::Next, &rec)) {
            EXPECT_EQ(file->buildCurrentKey(index, KeyForm::Engine, &key), kOk);
            out.push_back({key, file->currentOffset()});
        }
        std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
        return out;
    }

    // Bounds: every prefix of a sample of keys, each also with its last byte
    // moved by one, and runs of zero and 0xFF bytes.
    static std::vector<std::string> boundsOf(const std::vector<Entry>& m) {
        std::vector<std::string> out;
        for (size_t i = 0; i < m.size(); i += 7) {
            for (size_t n = 0; n <= m[i].key.size(); ++n) {
                std::string p = m[i].key.substr(0, n);
                out.push_back(p);
                if (n == 0) continue;
                std::string up = p, down = p;
                up.back() = char(uint8_t(up.back()) + 1);
                down.back() = char(uint8_t(down.back()) - 1);
                out.push_back(up);
                out.push_back(down);
            }
        }
        for (size_t n = 1; n <= m.front().key.size(); ++n) {
            out.push_back(std::string(n, '\0'));
            out.push_back(std::string(n, '\xFF'));
        }
        return out;
    }

    void expectModelAnswers(const std::string& when) {
        for (int index = 0; index < 5; ++index) {
            const std::vector<Entry> m = model(index);
            ASSERT_EQ(m.size(), 256u);
            std::vector<int64_t> want, forward, backward;
            for (const Entry& e : m) want.push_back(e.offset);
            std::string rec;
            for (int a = file->step(index, Step::First, &rec); a == kOk;
                 a = file->step(index, Step::Next, &rec))
                forward.push_back(file->currentOffset());
            for (int a = file->step(index, Step::Last, &rec); a == kOk;
                 a = file->step(index, Step::Previous, &rec))
                backward.push_back(file->currentOffset());
            std::reverse(backward.begin(), backward.end());
            EXPECT_EQ(forward, want) << when << ": index " << index;
            EXPECT_EQ(backward, want) << when << ": index " << index;

            for (const std::string& b : boundsOf(m)) {
                const Entry* first[3] = {};  // the first entry comparing = 0, >= 0, > 0
                const Entry *lastLess = nullptr, *lastAtMost = nullptr;
                int64_t inPrefix = 0;
                for (const Entry& e : m) {
                    const int c = compareOver(e.key, b);
                    if (c == 0 && !first[0]) first[0] = &e;
                    if (c >= 0 && !first[1]) first[1] = &e;
                    if (c > 0 && !first[2]) first[2] = &e;
                    if (c < 0) lastLess = &e;
                    if (c <= 0) lastAtMost = &e;
                    inPrefix += c == 0;
                }
                const std::pair<Search, const Entry*> cases[] = {
                    {Search::Equal, first[0]},         {Search::GreaterOrEqual, first[1]},
                    {Search::Greater, first[2]},       {Search::Less, b.empty() ? nullptr : lastLess},
                    {Search::LessOrEqual, lastAtMost},
                };
                for (const auto& [mode, expected] : cases) {
                    const int answer = file->search(index, mode, b, KeyForm::Engine, &rec);
                    if (expected == nullptr) {
                        EXPECT_EQ(answer, kNoKey) << when << ": index " << index << " mode " << int(mode);
                    } else {
                        ASSERT_EQ(answer, kOk) << when << ": index " << index << " mode " << int(mode);
                        EXPECT_EQ(file->currentOffset(), expected->offset)
                            << when << ": index " << index << " mode " << int(mode) << " bound of "
                            << b.size() << " bytes";
                    }
                }
                int64_t count = -1;
                ASSERT_EQ(file->keyCountBetween(index, b, b, KeyForm::Engine, &count), kOk);
                EXPECT_EQ(count, b.empty() ? 256 : inPrefix) << when << ": index " << index;
                int64_t offset = 0;
                EXPECT_EQ(file->offsetOfKey(index, b, KeyForm::Engine, &offset), first[0] ? kOk : kNoKey);
                EXPECT_EQ(offset, first[0] ? first[0]->offset : 0) << when << ": index " << index;
                // A key set over the prefix holds the entries that start with it.
                int64_t inSet = 0;
                for (int a = file->setFirst(index, b, KeyForm::Engine, &rec); a == kOk;
                     a = file->setNext(&rec))
                    ++inSet;
                EXPECT_EQ(inSet, inPrefix) << when << ": index " << index;
            }
        }
    }

    std::unique_ptr<DataFile> file;
};

TEST_F(EngineKeyForm, SearchesStepsAndCountsAnswerAsTheEngineFormOrders) {
    expectModelAnswers("after adds");
    // A rebuild writes the same stored form.
    ASSERT_EQ(file->close(), kOk);
    ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
    file = openFile(paths());
    ASSERT_TRUE(file);
    expectModelAnswers("after a rebuild");
}

TEST_F(EngineKeyForm, RewritesAndRemovesMoveTheRightDuplicate) {
    // Three records of one text, equal in index 2: rewriting and removing the
    // middle one must touch its own entry only.
    std::vector<int64_t> sameText;
    for (const Entry& e : model(2)) {
        if (e.key.compare(0, 4, std::string("A\0\0\0", 4)) == 0) sameText.push_back(e.offset);
    }
    ASSERT_GE(sameText.size(), 3u);
    std::string rec;
    ASSERT_EQ(file->readAt(sameText[1], &rec), kOk);
    putText(&rec, kText, 4, "");
    ASSERT_EQ(file->rewrite(rec), kOk) << session.lastError().detail;
    ASSERT_EQ(file->readAt(sameText[2], &rec), kOk);
    ASSERT_EQ(file->remove(), kOk) << session.lastError().detail;
    std::vector<int64_t> left;
    for (int a = file->setFirst(2, std::string("A\0\0\0", 4), KeyForm::Engine, &rec); a == kOk;
         a = file->setNext(&rec))
        left.push_back(file->currentOffset());
    std::vector<int64_t> want(sameText.begin(), sameText.end());
    want.erase(want.begin() + 1, want.begin() + 3);
    EXPECT_EQ(left, want);
    int64_t empties = 0;
    ASSERT_EQ(file->keyCountBetween(2, std::string(4, '\0'), std::string(4, '\0'), KeyForm::Engine, &empties),
              kOk);
    EXPECT_EQ(empties, 43 + 1);  // every sixth of the 256 records, and the rewritten one
    int64_t keys = 0;
    ASSERT_EQ(file->keyCount(3, &keys), kOk);
    EXPECT_EQ(keys, 255);
}

}  // namespace
