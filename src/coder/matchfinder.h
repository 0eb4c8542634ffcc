// The encoder's match finder: a suffix trie over the 4096-byte window that gives,
// for each position, the longest match in the window and, among equally long
// ones, the newest. The answer at a position depends only on the bytes of the
// window before it and the 256 bytes from it on, never on how the trie was
// built, so a finder started 4095 positions before a piece of the text answers
// for that piece exactly as one that ran from the beginning; the encoder runs
// pieces of large inputs on several threads this way.
#pragma once

#include <cstdint>

#include "coder/coder.h"

namespace coder::detail {

class MatchFinder {
public:
    // `text` is read at absolute positions: text[p] is the byte at input offset p
    // for every p the search touches (the window before `from` and 256 bytes and
    // a word past `to`). Writes, for each position p in [from, to), its match as
    // length | distance << 16 (distance 1-4096; 0 when the length is below 3).
    // A search that does not go on from where the last one ended first builds the
    // trie over the window before `from`.
    void search(const uint8_t* text, int64_t from, int64_t to, uint32_t* out);

    // Forgets everything: the next search starts a new trie.
    void clear() { next_ = -1; }

private:
    static constexpr int kNil = 0;
    static constexpr int kRoots = 256;
    // A quarter of the hash heads in use at the most: the chains stay short.
    static constexpr int kHashBits = 15;
    static constexpr int kHashSize = 2 * kWindowSize + (1 << kHashBits);
    static_assert(kHashSize <= 65536, "a chain's first node names its hash head in 16 bits");

    static int hashSlot(int parent, int c);
    void reset();
    void step(int64_t p);
    int child(int q, int c);
    void makeChild(int q, int c, int r);
    void unlink(int n);
    void takePlace(int n, int old);
    void split(int old);
    void insertNode();
    void deleteNode();
    void deferWalk(int c, int q);
    void settle(int c, int r);
    int matchLength(const uint8_t* a, const uint8_t* b, int from, int limit) const;

    const uint8_t* text_ = nullptr;
    int64_t pos_ = 0;
    int64_t matchPos_ = 0;
    int matchLen_ = 0;
    int avail_ = 0;
    int64_t next_ = -1;  // the position the next search may go on from

    // Setting the newest position of every node from a node up to its root is put
    // off, one walk for each first byte: the nodes a walk would set are read only
    // by the next search under the same first byte, which first sets the nodes of
    // the put-off walk up to where the two paths meet (the rest gets the newer
    // position). A merge never reads a position: it only takes the merged node out
    // of the walk. Walks of successive records under one first byte meet deep in
    // the trie, so the paths are seldom walked to their roots. walkNode_[c] is kNil
    // when nothing is put off under first byte c.
    uint16_t walkNode_[kRoots];
    uint16_t walkValue_[kRoots];

    // Trie nodes: 1-4095 inner nodes, 4096-4351 the roots of the first bytes;
    // leaves are the positions, numbered 4096 + position modulo 4096.
    uint8_t level_[kWindowSize + kRoots];       // depth at which an inner node splits (roots: 1)
    uint8_t childCount_[kWindowSize + kRoots];  // children of an inner node
    uint16_t childXor_[kWindowSize];            // an inner node's children's numbers XORed: its last one
    uint16_t position_[kWindowSize + kRoots];   // newest position that passed through, as a leaf number
    uint16_t parent_[2 * kWindowSize];
    uint16_t prev_[2 * kWindowSize];
    uint16_t nextNode_[kHashSize];  // sibling chains, then the hash heads from 8192
};

}  // namespace coder::detail
