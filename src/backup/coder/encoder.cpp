// The encoder: an LZ stage that finds the longest (and among equals the newest)
// match through a suffix trie over the window, with one step of lazy matching,
// and a Huffman stage that collects the items of a block and sends them with the
// block's own tables.
#include <cstring>
#include <new>
#include <vector>

#include "backup/coder/coder.h"
#include "backup/coder/huffman.h"

namespace coder {

namespace {

constexpr int kNil = 0;
// Two windows of text plus lookahead: a search at position 8191 may compare 256 bytes, up to index
// 8446, and still stay inside the buffer.
constexpr int kTextSize = 2 * kWindowSize + kMaxMatch;  // 8448
constexpr int kRoots = 256;                             // one per first byte
constexpr int kHashBits = 14;
constexpr int kHashSize = 2 * kWindowSize + (1 << kHashBits);  // 24576
constexpr int kItemCountBits = 16;
constexpr int kItemTableCountBits = 9;
constexpr int kLengthTableCountBits = 5;
constexpr int kPositionTableCountBits = 4;
constexpr int kOutChunk = 4096;

// Child slot of (parent node, next byte) in the hash part of `next`: the
// parent's scattered base plus the byte, so that the children of one parent
// never share a slot and the chains stay short (a plain sum of the two put
// runs of neighbouring nodes into the same few slots).
inline int hashSlot(int parent, int c) {
    const uint32_t base = (uint32_t(parent) * 2654435761u) >> (32 - kHashBits);
    // The result lies between 8192 and 24575, above every node number, so one index can name
    // either a node or the head of a chain.
    return 2 * kWindowSize + int((base + uint32_t(c)) & ((1u << kHashBits) - 1));
}

// Gives 0 for 0, otherwise the place of the top set bit counted from 1: 5 is 101 in binary and
// gives 3. output() counts distances by this number and encodePosition() codes them by it, so the
// two must agree.
int bitLength(unsigned v) {
    int c = 0;
    while (v != 0) {
        v >>= 1;
        c++;
    }
    return c;
}

}  // namespace

// Holds one encoding from input to sink. run() moves pos through text, insertNode() leaves the
// longest match in matchPos and matchLen, output() collects items in buf, sendBlock() turns a
// block into bits, and putBits() and putByte() fill out, which flushOut() hands to the sink. Root
// and leaf numbers overlap, but a root occurs only as a parent and a leaf only as a child.
struct Encoder::State {
    // Trie nodes: 1-4095 inner nodes, 4096-4351 the roots of the first bytes;
    // leaves are text positions 4096-8191, each its own node number.
    std::vector<uint8_t> text;
    std::vector<uint8_t> level;       // depth at which an inner node splits (roots: 1)
    std::vector<uint8_t> childCount;  // children of an inner node
    std::vector<uint16_t> position;   // newest position that passed through an inner node
    // For a leaf, 0 means that it is not in the trie.
    std::vector<uint16_t> parent;
    // Holds a hash slot instead of a node for the first entry of a chain, so unlinking needs no
    // special case at the head.
    std::vector<uint16_t> prev;
    std::vector<uint16_t> next;  // sibling chains, then the hash heads from 8192

    int pos = 0;
    int matchPos = 0;
    int matchLen = 0;
    // Head of the list of unused inner nodes, which are linked through next.
    int avail = 0;
    // Bytes read that pos has not passed yet.
    long remaining = 0;

    // Huffman stage.
    std::vector<uint8_t> buf;
    // The slots beyond the codes are for the tree: makeTree() returns the index of the root, where
    // sendBlock() finds the number of items in the block.
    uint16_t cFreq[2 * kItemCodes - 1];
    uint16_t pFreq[2 * kPositionCodes - 1];
    uint16_t tFreq[2 * kLengthCodes - 1];
    uint8_t cLen[kItemCodes];
    uint16_t cCode[kItemCodes];
    // Shared by the code-length table and the position table, which sendBlock() builds and writes
    // one after the other.
    uint8_t ptLen[kLengthCodes];
    uint16_t ptCode[kLengthCodes];
    size_t outputPos = 0;
    unsigned outputMask = 0;
    size_t flagPos = 0;

    // Bit output.
    uint32_t bitAcc = 0;
    int bitCount = 0;
    std::vector<uint8_t> out;
    size_t outFill = 0;
    uint64_t packed = 0;  // bytes of stream produced
    uint64_t inputRead = 0;
    Crc32 crc;
    bool unpackable = false;
    Result failure = Ok;

    const ReadFn* in = nullptr;
    const WriteFn* sink = nullptr;

    uint32_t progressInterval = 0;
    std::function<bool(uint64_t)> progress;
    std::function<void(const Item&)> observer;
    uint64_t items = 0;
    bool cancelled = false;

    bool ok = false;

    State() {
        try {
            text.resize(kTextSize);
            level.resize(kWindowSize + kRoots);
            childCount.resize(kWindowSize + kRoots);
            position.resize(kWindowSize + kRoots);
            parent.resize(2 * kWindowSize);
            prev.resize(2 * kWindowSize);
            next.resize(kHashSize);
            out.resize(kOutChunk);
            // The block buffer shrinks by a tenth each time memory for it is refused.
            size_t size = kBlockBufferSize;
            for (;;) {
                try {
                    buf.resize(size);
                    break;
                } catch (const std::bad_alloc&) {
                    size = size / 10 * 9;
                    // Below 4096 bytes the exception goes on to the outer handler, and ready()
                    // then reports false.
                    if (size < 4096) throw;
                }
            }
            ok = true;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }

    bool stopped() const { return unpackable || failure != Ok || cancelled; }

    // ---- input ----

    long readFully(uint8_t* dst, size_t n) {
        // The callback may deliver fewer bytes than asked, so it is called until n bytes are there
        // or it returns 0 for the end. A negative count, or one above the space left, becomes
        // ReadError.
        size_t got = 0;
        while (got < n) {
            long r = (*in)(dst + got, n - got);
            if (r < 0 || static_cast<size_t>(r) > n - got) {
                failure = ReadError;
                return -1;
            }
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        inputRead += got;
        return static_cast<long>(got);
    }

    // ---- bit output ----

    void flushOut() {
        if (outFill == 0 || failure != Ok) return;
        crc.update(out.data(), outFill);
        if (!(*sink)(out.data(), outFill)) failure = WriteError;
        outFill = 0;
    }

    void putByte(uint8_t b) {
        if (unpackable) return;
        // A stream that would be as long as what it packs is not worth keeping.
        if (packed >= inputRead) {
            unpackable = true;
            return;
        }
        out[outFill++] = b;
        packed++;
        if (outFill == out.size()) flushOut();
    }

    // Writes the low n bits of x (n <= 16), most significant first.
    void putBits(int n, unsigned x) {
        if (n == 0) return;
        // At most 7 bits wait from the last call, so 16 more make 23 and fit in bitAcc.
        bitAcc = (bitAcc << n) | (x & ((1u << n) - 1));
        bitCount += n;
        while (bitCount >= 8) {
            bitCount -= 8;
            putByte(static_cast<uint8_t>(bitAcc >> bitCount));
        }
        bitAcc &= (1u << bitCount) - 1;
    }

    // ---- match finder ----

    void initSlide() {
        for (int i = kWindowSize; i < kWindowSize + kRoots; i++) level[i] = 1;
        for (int i = kWindowSize; i < 2 * kWindowSize; i++) parent[i] = kNil;
        avail = 1;
        // All 4095 inner nodes go on the free list, with 0 as its end.
        for (int i = 1; i < kWindowSize - 1; i++) next[i] = static_cast<uint16_t>(i + 1);
        next[kWindowSize - 1] = kNil;
        for (int i = 2 * kWindowSize; i < kHashSize; i++) next[i] = kNil;
        std::fill(childCount.begin(), childCount.end(), 0);
        std::fill(position.begin(), position.end(), 0);
    }

    // Finds the child of q for byte c, or kNil. A chain can mix children of several parents, but
    // comparing the parent is enough, since one parent has at most one child in a slot.
    int child(int q, int c) {
        int r = next[hashSlot(q, c)];
        parent[kNil] = static_cast<uint16_t>(q);  // sentinel ends the chain search
        while (parent[r] != q) r = next[r];
        return r;
    }

    void makeChild(int q, int c, int r) {
        int h = hashSlot(q, c);
        int t = next[h];
        next[h] = static_cast<uint16_t>(r);
        next[r] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(r);
        prev[r] = static_cast<uint16_t>(h);
        parent[r] = static_cast<uint16_t>(q);
        // Roots are not counted because they are never merged away. 256 children wrap the byte to
        // 0, but the next removal takes it to 255, so the test in deleteNode() still holds.
        if (q < kWindowSize) childCount[q]++;
    }

    // Puts a new inner node above `old` at the current match length.
    void split(int old) {
        // The free list cannot run dry here: an inner node in use has at least two children, so
        // 4096 leaves need at most 4095 of them.
        int n = avail;
        avail = next[n];
        childCount[n] = 0;
        // The new node takes over the chain links and the parent of old, so the parent's child
        // count stays as it is. Only then is old linked again, below the new node.
        int t = prev[old];
        prev[n] = static_cast<uint16_t>(t);
        next[t] = static_cast<uint16_t>(n);
        t = next[old];
        next[n] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(n);
        parent[n] = parent[old];
        level[n] = static_cast<uint8_t>(matchLen);
        position[n] = static_cast<uint16_t>(pos);
        makeChild(n, text[matchPos + matchLen], old);
        makeChild(n, text[pos + matchLen], pos);
    }

    // Inserts the current position and finds its longest match (the newest of
    // equally long ones) into matchPos and matchLen.
    void insertNode() {
        int q, r;
        if (matchLen >= 4) {
            // The previous position matched at matchPos for matchLen bytes, so this one
            // matches at matchPos + 1 for at least one byte fewer: start from there.
            matchLen--;
            // matchPos may have been moved to the lower half of text; the OR turns it back into a
            // leaf number, so 100 gives 4197.
            r = (matchPos + 1) | kWindowSize;
            while ((q = parent[r]) == kNil) r = next[r];  // a leaf replaced at full length
            // Climbs until q is the nearest ancestor that splits before matchLen. Roots have level
            // 1 and matchLen is at least 3 here, so the climb ends at a root at the latest.
            while (level[q] >= matchLen) {
                r = q;
                q = parent[q];
            }
            // The new position passes through these inner nodes without being compared there, so
            // their newest position is set separately.
            for (int t = q; t < kWindowSize; t = parent[t]) position[t] = static_cast<uint16_t>(pos);
        } else {
            q = text[pos] + kWindowSize;
            int c = text[pos + 1];
            if ((r = child(q, c)) == kNil) {
                makeChild(q, c, pos);
                // This length is below kMinMatch, so run() does not use matchPos, which still has
                // its old value.
                matchLen = 1;
                return;
            }
            matchLen = 2;
        }
        for (;;) {
            int j;
            if (r >= kWindowSize) {
                j = kMaxMatch;
                matchPos = r;
            } else {
                j = level[r];
                matchPos = position[r];
            }
            // A number at or above pos belongs to the previous round of the window, whose text now
            // lies 4096 lower. At pos 5000, leaf 6000 is read from index 1904, a distance of 3096.
            if (matchPos >= pos) matchPos -= kWindowSize;
            const uint8_t* t1 = &text[pos + matchLen];
            const uint8_t* t2 = &text[matchPos + matchLen];
            while (matchLen < j) {
                if (*t1 != *t2) {
                    split(r);
                    return;
                }
                matchLen++;
                t1++;
                t2++;
            }
            // Only a leaf can get here with the full length, since the level of an inner node is
            // at most 255.
            if (matchLen >= kMaxMatch) break;
            // matchPos was taken from position[r] before this, so it still names the earlier text.
            position[r] = static_cast<uint16_t>(pos);
            q = r;
            if ((r = child(q, *t1)) == kNil) {
                makeChild(q, *t1, pos);
                return;
            }
            matchLen++;
        }
        // A match of full length: the current position takes the older leaf's place,
        // and the older leaf points to it for the start-from-previous-match search.
        int t = prev[r];
        prev[pos] = static_cast<uint16_t>(t);
        next[t] = static_cast<uint16_t>(pos);
        t = next[r];
        next[pos] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(pos);
        parent[pos] = static_cast<uint16_t>(q);
        parent[r] = kNil;
        next[r] = static_cast<uint16_t>(pos);
    }

    // Removes the leaf of the position that leaves the window; an inner node left
    // with one child is merged away.
    void deleteNode() {
        // Either no leaf was inserted under this number yet, or a full-length match has replaced
        // it.
        if (parent[pos] == kNil) return;
        int r = prev[pos];
        int s = next[pos];
        next[r] = static_cast<uint16_t>(s);
        prev[s] = static_cast<uint16_t>(r);
        r = parent[pos];
        parent[pos] = kNil;
        if (r >= kWindowSize || --childCount[r] > 1) return;
        // The removed leaf was the oldest, so the newest position through r lies under the child
        // that is left, and its byte at r's level finds that child.
        int t = position[r];
        if (t >= pos) t -= kWindowSize;
        s = child(r, text[t + level[r]]);
        t = prev[s];
        int u = next[s];
        next[t] = static_cast<uint16_t>(u);
        prev[u] = static_cast<uint16_t>(t);
        // The links of r are read only after s has left its chain: the two can be neighbours in
        // one chain, and then the unlinking has just changed them.
        t = prev[r];
        next[t] = static_cast<uint16_t>(s);
        prev[s] = static_cast<uint16_t>(t);
        t = next[r];
        prev[t] = static_cast<uint16_t>(s);
        next[s] = static_cast<uint16_t>(t);
        parent[s] = parent[r];
        parent[r] = kNil;
        next[r] = static_cast<uint16_t>(avail);
        avail = r;
    }

    void getNextMatch() {
        remaining--;
        if (++pos == 2 * kWindowSize) {
            // The two ranges overlap by 256 bytes, hence memmove. Leaves keep their numbers: leaf
            // 5000 now means the text at 904 until pos reaches 5000 again.
            std::memmove(&text[0], &text[kWindowSize], kWindowSize + kMaxMatch);
            long n = readFully(&text[kWindowSize + kMaxMatch], kWindowSize);
            if (n > 0) remaining += n;
            pos = kWindowSize;
        }
        // Until now this number belonged to the leaf of 4096 bytes ago, which has to go before the
        // new one can take it.
        deleteNode();
        insertNode();
    }

    // ---- Huffman stage ----

    void countLengthFreq() {
        // Must divide runs of zero lengths just as writeItemLengths() does, or that would send
        // codes not counted here. Code 0 is a single zero, 1 a run of 3 to 18, 2 a run of 20 or
        // more, and k + 2 stands for length k.
        for (int i = 0; i < kLengthCodes; i++) tFreq[i] = 0;
        int n = kItemCodes;
        while (n > 0 && cLen[n - 1] == 0) n--;
        int i = 0;
        while (i < n) {
            int k = cLen[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen[i] == 0) {
                    i++;
                    count++;
                }
                if (count <= 2) {
                    tFreq[0] = static_cast<uint16_t>(tFreq[0] + count);
                } else if (count <= 18) {
                    tFreq[1]++;
                } else if (count == 19) {
                    // 19 is too long for the 4-bit form and too short for the 9-bit one, which
                    // starts at 20, so it goes out as one zero and a run of 18.
                    tFreq[0]++;
                    tFreq[1]++;
                } else {
                    tFreq[2]++;
                }
            } else {
                tFreq[k + 2]++;
            }
        }
    }

    void writeCodeLengthTable(int n, int countBits, int special) {
        while (n > 0 && ptLen[n - 1] == 0) n--;
        putBits(countBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            int k = ptLen[i++];
            // Lengths up to 6 take three bits. Longer ones are a row of ones closed by a zero: 7
            // is sent as 1110 and 8 as 11110.
            if (k <= 6)
                putBits(3, static_cast<unsigned>(k));
            else
                putBits(k - 3, (1u << (k - 3)) - 2);
            // After the third length, up to three zero lengths are skipped and only their number
            // is sent. A special of -1 never matches, as i is at least 1 here.
            if (i == special) {
                while (i < 6 && ptLen[i] == 0) i++;
                putBits(2, static_cast<unsigned>((i - 3) & 3));
            }
        }
    }

    void writeItemLengths() {
        int n = kItemCodes;
        while (n > 0 && cLen[n - 1] == 0) n--;
        putBits(kItemTableCountBits, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            int k = cLen[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && cLen[i] == 0) {
                    i++;
                    count++;
                }
                if (count <= 2) {
                    for (int z = 0; z < count; z++) putBits(ptLen[0], ptCode[0]);
                } else if (count <= 18) {
                    putBits(ptLen[1], ptCode[1]);
                    putBits(4, static_cast<unsigned>(count - 3));
                } else if (count == 19) {
                    putBits(ptLen[0], ptCode[0]);
                    putBits(ptLen[1], ptCode[1]);
                    putBits(4, 15);
                } else {
                    putBits(ptLen[2], ptCode[2]);
                    putBits(kItemTableCountBits, static_cast<unsigned>(count - 20));
                }
            } else {
                putBits(ptLen[k + 2], ptCode[k + 2]);
            }
        }
    }

    void encodePosition(unsigned p) {
        // Codes the bit length, then the bits below the top one, which is implied. For p = 5 the
        // length is 3 and the bits 01 follow; 0 and 1 need no extra bits.
        int c = bitLength(p);
        putBits(ptLen[c], ptCode[c]);
        if (c > 1) putBits(c - 1, p & (0xFFFFu >> (17 - c)));
    }

    void sendBlock() {
        int root = detail::makeTree(kItemCodes, cFreq, cLen, cCode);
        unsigned size = cFreq[root];
        putBits(kItemCountBits, size);
        // A root below kItemCodes is itself the one code in use; a table size of 0 followed by
        // that code then replaces the table.
        if (root >= kItemCodes) {
            countLengthFreq();
            int troot = detail::makeTree(kLengthCodes, tFreq, ptLen, ptCode);
            if (troot >= kLengthCodes) {
                writeCodeLengthTable(kLengthCodes, kLengthTableCountBits, 3);
            } else {
                putBits(kLengthTableCountBits, 0);
                putBits(kLengthTableCountBits, static_cast<unsigned>(troot));
            }
            writeItemLengths();
        } else {
            putBits(kLengthTableCountBits, 0);
            putBits(kLengthTableCountBits, 0);
            putBits(kItemTableCountBits, 0);
            putBits(kItemTableCountBits, static_cast<unsigned>(root));
        }
        // This overwrites ptLen and ptCode, so the item lengths must be written before it.
        int proot = detail::makeTree(kPositionCodes, pFreq, ptLen, ptCode);
        if (proot >= kPositionCodes) {
            writeCodeLengthTable(kPositionCodes, kPositionTableCountBits, -1);
        } else {
            putBits(kPositionTableCountBits, 0);
            putBits(kPositionTableCountBits, static_cast<unsigned>(proot));
        }
        size_t at = 0;
        unsigned flags = 0;
        for (unsigned i = 0; i < size; i++) {
            if (i % 8 == 0)
                flags = buf[at++];
            else
                flags <<= 1;
            if (flags & 0x80) {
                int c = buf[at++] + 256;
                putBits(cLen[c], cCode[c]);
                unsigned p = static_cast<unsigned>(buf[at] << 8 | buf[at + 1]);
                at += 2;
                encodePosition(p);
            } else {
                int c = buf[at++];
                putBits(cLen[c], cCode[c]);
            }
            if (stopped()) return;
        }
        // The counts belong to one block. output() counts the item that caused this call only
        // afterwards, so that item falls into the next block.
        for (int i = 0; i < kItemCodes; i++) cFreq[i] = 0;
        for (int i = 0; i < kPositionCodes; i++) pFreq[i] = 0;
    }

    // Puts one item into the block buffer: c is a literal byte, or a match length
    // code (length + 253) with p = distance - 1.
    void output(unsigned c, unsigned p) {
        if (observer) {
            Item item;
            item.isMatch = c >= 256;
            item.value = static_cast<uint16_t>(item.isMatch ? c - 253 : c);
            item.distance = static_cast<uint16_t>(item.isMatch ? p + 1 : 0);
            observer(item);
        }
        // The mask is 0 at the start and again after eight items; both times a new flag byte is
        // opened.
        if ((outputMask >>= 1) == 0) {
            outputMask = 0x80;
            // A group takes at most 25 bytes, one of flags and three for each of eight matches, so
            // it is begun only where 25 are left.
            if (outputPos >= buf.size() - 24) {
                sendBlock();
                if (stopped()) return;
                outputPos = 0;
            }
            flagPos = outputPos++;
            buf[flagPos] = 0;
        }
        // A match code loses its 256 here; sendBlock() adds it back when it finds the flag set.
        buf[outputPos++] = static_cast<uint8_t>(c);
        cFreq[c]++;
        if (c >= 256) {
            buf[flagPos] = static_cast<uint8_t>(buf[flagPos] | outputMask);
            buf[outputPos++] = static_cast<uint8_t>(p >> 8);
            buf[outputPos++] = static_cast<uint8_t>(p);
            pFreq[bitLength(p)]++;
        }
        items++;
        if (progressInterval != 0 && progress && items % progressInterval == 0) {
            if (!progress(inputRead)) cancelled = true;
        }
    }

    void start() {
        std::fill(text.begin(), text.end(), 0);
        initSlide();
        for (int i = 0; i < kItemCodes; i++) cFreq[i] = 0;
        for (int i = 0; i < kPositionCodes; i++) pFreq[i] = 0;
        outputPos = 0;
        outputMask = 0;
        flagPos = 0;
        bitAcc = 0;
        bitCount = 0;
        outFill = 0;
        packed = 0;
        inputRead = 0;
        crc.reset();
        unpackable = false;
        failure = Ok;
        items = 0;
        cancelled = false;
        matchLen = 0;
        matchPos = 0;
    }

    Result run() {
        start();
        long n = readFully(&text[kWindowSize], kWindowSize + kMaxMatch);
        if (n < 0) return failure;
        remaining = n;
        pos = kWindowSize;
        insertNode();
        if (matchLen > remaining) matchLen = static_cast<int>(remaining);
        while (remaining > 0 && !stopped()) {
            // The match found here is held back until the next position has been tried. A strictly
            // longer match there turns this byte into a literal; at equal length the earlier match
            // wins.
            int lastLen = matchLen;
            int lastPos = matchPos;
            getNextMatch();
            if (matchLen > remaining) matchLen = static_cast<int>(remaining);
            if (matchLen > lastLen || lastLen < kMinMatch) {
                output(text[pos - 1], 0);
            } else {
                // pos is already one past the start of the match, so distance - 1 is pos - lastPos
                // - 2: 5001 and 4900 give 99 for a distance of 100. The mask keeps this right when
                // the window slid in between.
                output(static_cast<unsigned>(lastLen + 256 - kMinMatch),
                       static_cast<unsigned>((pos - lastPos - 2) & (kWindowSize - 1)));
                while (--lastLen > 0) getNextMatch();
                // The positions inside the match went through the trie too, so later text can
                // match them, and the last search serves as the held match of the next round.
                if (matchLen > remaining) matchLen = static_cast<int>(remaining);
            }
        }
        if (failure != Ok) return failure;
        if (cancelled) return Cancelled;
        if (!unpackable) {
            sendBlock();
            // Seven bits push out a partly filled byte and add nothing when no bits are waiting.
            putBits(7, 0);  // pads the last byte with zeros
        }
        if (failure != Ok) return failure;
        if (unpackable) return Unpackable;
        flushOut();
        return failure;
    }
};

Encoder::Encoder() : s_(new (std::nothrow) State) {}
Encoder::~Encoder() = default;

// Covers both ways memory can run short: the State itself was refused, or one of its buffers was.
bool Encoder::ready() const { return s_ && s_->ok; }

void Encoder::setProgress(uint32_t interval, std::function<bool(uint64_t)> progress) {
    if (!s_) return;
    s_->progressInterval = interval;
    s_->progress = std::move(progress);
}

void Encoder::setItemObserver(std::function<void(const Item&)> observer) {
    if (s_) s_->observer = std::move(observer);
}

Result Encoder::encode(const ReadFn& in, const WriteFn& out) {
    if (!ready()) return NoMemory;
    // The callbacks are kept as pointers to the caller's objects, so they are set for the length
    // of this call only.
    s_->in = &in;
    s_->sink = &out;
    Result r = s_->run();
    s_->in = nullptr;
    s_->sink = nullptr;
    return r;
}

// These three figures stay readable after encode() until the next call resets them.
uint64_t Encoder::bytesRead() const { return s_ ? s_->inputRead : 0; }
uint64_t Encoder::bytesWritten() const { return s_ ? s_->packed : 0; }
uint32_t Encoder::packedCrc() const { return s_ ? s_->crc.value() : 0; }

}  // namespace coder
