#include "coder/matchfinder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace coder::detail {

namespace {

inline int leaf(int64_t p) { return static_cast<int>(p & (kWindowSize - 1)) | kWindowSize; }

// Distance from p back to the position named by a leaf number: 1-4096 (a leaf
// number equal to p's own names the position a whole window back).
inline int distanceTo(int64_t p, int leafNumber) {
    int d = static_cast<int>((p - leafNumber) & (kWindowSize - 1));
    return d == 0 ? kWindowSize : d;
}

}  // namespace

// Child slot of (parent node, next byte) in the hash part of nextNode_: the
// parent's scattered base plus the byte, so that the children of one parent
// never share a slot and the chains stay short.
inline int MatchFinder::hashSlot(int parent, int c) {
    const uint32_t base = (uint32_t(parent) * 2654435761u) >> (32 - kHashBits);
    return 2 * kWindowSize + int((base + uint32_t(c)) & ((1u << kHashBits) - 1));
}

void MatchFinder::reset() {
    for (int i = kWindowSize; i < kWindowSize + kRoots; i++) level_[i] = 1;
    for (int i = kWindowSize; i < 2 * kWindowSize; i++) parent_[i] = kNil;
    avail_ = 1;
    for (int i = 1; i < kWindowSize - 1; i++) nextNode_[i] = static_cast<uint16_t>(i + 1);
    nextNode_[kWindowSize - 1] = kNil;
    std::fill(nextNode_ + 2 * kWindowSize, nextNode_ + kHashSize, uint16_t{kNil});
    std::fill(std::begin(childCount_), std::end(childCount_), uint8_t{0});
    std::fill(std::begin(position_), std::end(position_), uint16_t{0});
    matchLen_ = 0;
    matchPos_ = 0;
    std::fill(std::begin(walkNode_), std::end(walkNode_), uint16_t{kNil});
}

void MatchFinder::search(const uint8_t* text, int64_t from, int64_t to, uint32_t* out) {
    text_ = text;
    if (from != next_) {
        reset();
        for (int64_t p = std::max<int64_t>(0, from - (kWindowSize - 1)); p < from; p++) step(p);
    }
    for (int64_t p = from; p < to; p++) {
        step(p);
        out[p - from] = matchLen_ < kMinMatch
                            ? static_cast<uint32_t>(matchLen_)
                            : static_cast<uint32_t>(matchLen_) | static_cast<uint32_t>(p - matchPos_) << 16;
    }
    next_ = to;
}

void MatchFinder::step(int64_t p) {
    pos_ = p;
    deleteNode();
    insertNode();
}

int MatchFinder::child(int q, int c) {
    int r = nextNode_[hashSlot(q, c)];
    parent_[kNil] = static_cast<uint16_t>(q);  // sentinel ends the chain search
    while (parent_[r] != q) r = nextNode_[r];
    return r;
}

void MatchFinder::makeChild(int q, int c, int r) {
    int h = hashSlot(q, c);
    int t = nextNode_[h];
    nextNode_[h] = static_cast<uint16_t>(r);
    nextNode_[r] = static_cast<uint16_t>(t);
    prev_[t] = static_cast<uint16_t>(r);
    prev_[r] = static_cast<uint16_t>(h);
    parent_[r] = static_cast<uint16_t>(q);
    if (q < kWindowSize) {
        childCount_[q]++;
        childXor_[q] ^= static_cast<uint16_t>(r);
    }
}

// Takes node n out of its list of siblings.
void MatchFinder::unlink(int n) {
    const int before = prev_[n];
    const int after = nextNode_[n];
    nextNode_[before] = static_cast<uint16_t>(after);
    prev_[after] = static_cast<uint16_t>(before);
}

// Node n takes the place of `old` among its siblings, under its parent.
void MatchFinder::takePlace(int n, int old) {
    const int p = parent_[old];
    if (p < kWindowSize) childXor_[p] ^= static_cast<uint16_t>(n ^ old);
    const int before = prev_[old];
    const int after = nextNode_[old];
    prev_[n] = static_cast<uint16_t>(before);
    nextNode_[before] = static_cast<uint16_t>(n);
    nextNode_[n] = static_cast<uint16_t>(after);
    prev_[after] = static_cast<uint16_t>(n);
    parent_[n] = static_cast<uint16_t>(p);
}

// Puts a new inner node above `old` at the current match length.
void MatchFinder::split(int old) {
    int n = avail_;
    avail_ = nextNode_[n];
    childCount_[n] = 0;
    childXor_[n] = 0;
    takePlace(n, old);
    level_[n] = static_cast<uint8_t>(matchLen_);
    position_[n] = static_cast<uint16_t>(leaf(pos_));
    makeChild(n, text_[matchPos_ + matchLen_], old);
    makeChild(n, text_[pos_ + matchLen_], leaf(pos_));
}

// The count of equal bytes of a and b from `from` on, at most `limit`. Reads whole
// words, up to 7 bytes past the limit.
inline int MatchFinder::matchLength(const uint8_t* a, const uint8_t* b, int from, int limit) const {
    int k = from;
    while (k < limit) {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (uint64_t diff = x ^ y) {
            if constexpr (std::endian::native == std::endian::little)
                k += __builtin_ctzll(diff) >> 3;
            else
                k += __builtin_clzll(diff) >> 3;
            return std::min(k, limit);
        }
        k += 8;
    }
    return limit;
}

// Puts off setting q and its ancestors to the current position, first setting
// the nodes of the walk put off under the same first byte down from where its
// path meets q's: those are read by searches to come, while the nodes from there
// up get the current position. The paths meet at the node that is the longest
// common prefix of the two positions' texts, when that is shorter than q's level.
// The older position is still in the window: it is the newest under its first
// byte, so by the time it leaves every inner node under that byte has been
// merged away, and each merge has moved the walk up past the merged node, to
// nothing at the last.
inline void MatchFinder::deferWalk(int c, int q) {
    int a = walkNode_[c];
    if (a != kNil && a != q) {
        const uint16_t older = walkValue_[c];
        const int meet = matchLength(text_ + pos_, text_ + (pos_ - distanceTo(pos_, older)), 1, level_[q]);
        for (; a < kWindowSize && level_[a] > meet; a = parent_[a]) position_[a] = older;
    }
    walkNode_[c] = static_cast<uint16_t>(q < kWindowSize ? q : kNil);
    walkValue_[c] = static_cast<uint16_t>(leaf(pos_));
}

// Sets the nodes of the walk put off under first byte c up to node r (a root:
// all of them), so that r and the nodes below it hold their newest positions.
inline void MatchFinder::settle(int c, int r) {
    int a = walkNode_[c];
    if (a == kNil) return;
    const uint16_t value = walkValue_[c];
    for (; a < kWindowSize && level_[a] > level_[r]; a = parent_[a]) position_[a] = value;
    if (a == r && r < kWindowSize) {
        position_[r] = value;
        a = parent_[r];
    }
    walkNode_[c] = static_cast<uint16_t>(a < kWindowSize ? a : kNil);
}

// Inserts the current position and finds its longest match (the newest of
// equally long ones) into matchPos_ and matchLen_.
void MatchFinder::insertNode() {
    const int64_t pos = pos_;
    const int self = leaf(pos);
    int q, r;
    if (matchLen_ >= 4) {
        // The previous position matched at matchPos_ for matchLen_ bytes, so this one
        // matches at matchPos_ + 1 for at least one byte fewer: start from there.
        matchLen_--;
        r = leaf(matchPos_ + 1);
        while ((q = parent_[r]) == kNil) r = nextNode_[r];  // a leaf replaced at full length
        while (level_[q] >= matchLen_) {
            r = q;
            q = parent_[q];
        }
        // The previous match goes on at this position's first byte.
        deferWalk(text_[pos], q);
    } else {
        q = text_[pos] + kWindowSize;
        settle(text_[pos], q);
        int c = text_[pos + 1];
        if ((r = child(q, c)) == kNil) {
            makeChild(q, c, self);
            matchLen_ = 1;
            return;
        }
        matchLen_ = 2;
    }
    const uint8_t* here = text_ + pos;
    for (;;) {
        int j;
        if (r >= kWindowSize) {
            j = kMaxMatch;
            matchPos_ = pos - distanceTo(pos, r);
        } else {
            j = level_[r];
            matchPos_ = pos - distanceTo(pos, position_[r]);
        }
        if (matchLen_ < j) {
            int k = matchLength(here, text_ + matchPos_, matchLen_, j);
            if (k < j) {
                matchLen_ = k;
                split(r);
                return;
            }
            matchLen_ = j;
        }
        if (matchLen_ >= kMaxMatch) break;
        position_[r] = static_cast<uint16_t>(self);
        q = r;
        const int c = here[matchLen_];
        if ((r = child(q, c)) == kNil) {
            makeChild(q, c, self);
            return;
        }
        matchLen_++;
    }
    // A match of full length: the current position takes the older leaf's place,
    // and the older leaf points to it for the start-from-previous-match search.
    takePlace(self, r);
    parent_[r] = kNil;
    nextNode_[r] = static_cast<uint16_t>(self);
}

// Removes the leaf of the position that leaves the window; an inner node left
// with one child is merged away.
void MatchFinder::deleteNode() {
    const int self = leaf(pos_);
    if (parent_[self] == kNil) return;
    unlink(self);
    const int r = parent_[self];
    parent_[self] = kNil;
    if (r >= kWindowSize) return;
    childXor_[r] ^= static_cast<uint16_t>(self);
    if (--childCount_[r] > 1) return;
    // The one child left, found without a look-up or a position, takes the
    // node's place. A walk put off from this node now starts at its parent, whose
    // nodes still wait for its position; a walk through it goes on through the
    // child.
    const int s = childXor_[r];
    const int c = text_[pos_ - kWindowSize];
    if (walkNode_[c] == r) walkNode_[c] = static_cast<uint16_t>(parent_[r] < kWindowSize ? parent_[r] : kNil);
    unlink(s);
    takePlace(s, r);
    parent_[r] = kNil;
    nextNode_[r] = static_cast<uint16_t>(avail_);
    avail_ = r;
}

}  // namespace coder::detail
