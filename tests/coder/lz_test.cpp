// The LZ stage against a brute-force model of its rules: at each position the
// longest match in the window (4095 positions back), among equally long ones the
// newest, lengths cut to what remains; a match is sent only when the next
// position does not find a longer one.
#include <gtest/gtest.h>

#include <sstream>

#include "coder/coder.h"
#include "coder/coder_test_util.h"

namespace {

using namespace coder_test;

struct Match {
    int len = 0;
    long pos = 0;
};

class Model {
public:
    explicit Model(const std::vector<uint8_t>& data) : data_(data) {}

    // The text after the data reads as zeros, as the encoder's buffer holds while
    // the input fits in its first fill.
    int byteAt(size_t i) const { return i < data_.size() ? data_[i] : 0; }

    Match best(long i) const {
        Match m;
        const long n = static_cast<long>(data_.size());
        if (i >= n) return m;
        for (long j = i - 1; j >= 0 && j >= i - (coder::kWindowSize - 1); j--) {
            if (data_[static_cast<size_t>(j)] != data_[static_cast<size_t>(i)]) continue;
            int len = 0;
            while (len < coder::kMaxMatch &&
                   byteAt(static_cast<size_t>(i + len)) == byteAt(static_cast<size_t>(j + len)))
                len++;
            if (len > m.len) {  // scanning from the newest: a tie keeps the newer one
                m.len = len;
                m.pos = j;
            }
        }
        if (m.len > n - i) m.len = static_cast<int>(n - i);
        return m;
    }

    std::vector<coder::Item> items() const {
        std::vector<coder::Item> out;
        const long n = static_cast<long>(data_.size());
        long i = 0;
        Match cur = best(0);
        while (i < n) {
            Match last = cur;
            cur = best(++i);
            if (cur.len > last.len || last.len < coder::kMinMatch) {
                out.push_back({false, data_[static_cast<size_t>(i - 1)], 0});
            } else {
                out.push_back(
                    {true, static_cast<uint16_t>(last.len), static_cast<uint16_t>(i - 1 - last.pos)});
                i += last.len - 1;
                cur = best(i);
            }
        }
        return out;
    }

private:
    const std::vector<uint8_t>& data_;
};

std::string describe(const coder::Item& item) {
    std::ostringstream s;
    if (item.isMatch)
        s << "match " << item.value << " at distance " << item.distance;
    else
        s << "literal " << item.value;
    return s.str();
}

TEST(CoderLz, ItemsFollowTheMatchRules) {
    std::vector<uint8_t> runs;
    for (int i = 0; i < 12; i++)
        runs.insert(runs.end(), static_cast<size_t>(40 + 37 * i), static_cast<uint8_t>('a' + i % 3));
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool exactDistance;  // the data fits the first fill, so ties are decided as modelled
    } cases[] = {
        {"two letters", smallAlphabet(3000, 2, 1), true},
        {"four letters", smallAlphabet(4096, 4, 2), true},
        {"text", sampleText(4000, 3), true},
        {"records with zero bytes", sampleRecords(4000, 4), true},
        {"runs", runs, true},
        {"text beyond the window", sampleText(14000, 5), false},
        {"records beyond the window", sampleRecords(13000, 6), false},
        {"three letters beyond the window", smallAlphabet(9000, 3, 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoded e = encodeAll(c.data);
        ASSERT_EQ(e.result, coder::Ok);
        Model model(c.data);
        std::vector<coder::Item> expected = model.items();
        ASSERT_EQ(e.items.size(), expected.size());
        long at = 0;
        for (size_t k = 0; k < expected.size(); k++) {
            const coder::Item& got = e.items[k];
            const coder::Item& want = expected[k];
            bool same = got.isMatch == want.isMatch && got.value == want.value;
            if (same && want.isMatch) {
                if (c.exactDistance) {
                    same = got.distance == want.distance;
                } else {
                    // Past the first fill, ties may be decided by text after the data's end;
                    // the match must still be a real one inside the window.
                    same = got.distance >= 1 && got.distance < coder::kWindowSize && got.distance <= at &&
                           std::equal(c.data.begin() + at, c.data.begin() + at + got.value,
                                      c.data.begin() + at - got.distance);
                }
            }
            ASSERT_TRUE(same) << "item " << k << " at byte " << at << ": got " << describe(got)
                              << ", expected " << describe(want);
            at += want.isMatch ? want.value : 1;
        }
    }
}

}  // namespace
