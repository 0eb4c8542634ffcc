#include "coder/huffman.h"

#include "coder/coder.h"

namespace coder::detail {

namespace {

struct TreeBuilder {
    int n;
    uint16_t* freq;
    int heap[kItemCodes + 1];
    uint16_t heapFreq[kItemCodes + 1];  // the frequency of heap[i], beside it so a sift reads no further
    int heapSize = 0;
    uint16_t left[2 * kItemCodes - 1];
    uint16_t right[2 * kItemCodes - 1];
    int sorted[kItemCodes];  // leaves in the order they left the heap
    int sortedCount = 0;
    int lenCount[kMaxCodeLength + 1];

    // Moves heap entry i down below its smaller child (the left one on a tie)
    // until its frequency is not above the child's.
    void siftDown(int i) {
        const int k = heap[i];
        const uint16_t fk = heapFreq[i];
        int j;
        while ((j = 2 * i) <= heapSize) {
            if (j < heapSize && heapFreq[j] > heapFreq[j + 1]) j++;
            if (fk <= heapFreq[j]) break;
            heap[i] = heap[j];
            heapFreq[i] = heapFreq[j];
            i = j;
        }
        heap[i] = k;
        heapFreq[i] = fk;
    }

    void put(int at, int node) {
        heap[at] = node;
        heapFreq[at] = freq[node];
    }

    void countLengths(int root) {
        for (int& c : lenCount) c = 0;
        struct Step {
            int node;
            int depth;
        };
        Step stack[2 * kItemCodes];
        int top = 0;
        stack[top++] = {root, 0};
        while (top > 0) {
            Step s = stack[--top];
            if (s.node < n) {
                lenCount[s.depth < kMaxCodeLength ? s.depth : kMaxCodeLength]++;
            } else {
                // Right first, so the left subtree is counted first; the counts do not
                // depend on the order, only on the depths.
                stack[top++] = {right[s.node], s.depth + 1};
                stack[top++] = {left[s.node], s.depth + 1};
            }
        }
        // Depths of 16 and more all count as 16; take the excess back one code at a
        // time from the deepest level that has codes to spare.
        uint32_t kraft = 0;
        for (int d = kMaxCodeLength; d > 0; d--)
            kraft += static_cast<uint32_t>(lenCount[d]) << (kMaxCodeLength - d);
        while (kraft != (1u << kMaxCodeLength)) {
            lenCount[kMaxCodeLength]--;
            for (int d = kMaxCodeLength - 1; d > 0; d--) {
                if (lenCount[d] != 0) {
                    lenCount[d]--;
                    lenCount[d + 1] += 2;
                    break;
                }
            }
            kraft--;
        }
    }
};

}  // namespace

int makeTree(int n, uint16_t* freq, uint8_t* len, uint16_t* code) {
    TreeBuilder b;
    b.n = n;
    b.freq = freq;
    b.heap[1] = 0;
    for (int i = 0; i < n; i++) {
        len[i] = 0;
        if (freq[i] != 0) b.put(++b.heapSize, i);
    }
    if (b.heapSize < 2) {
        code[b.heap[1]] = 0;
        return b.heap[1];
    }
    for (int i = b.heapSize / 2; i >= 1; i--) b.siftDown(i);

    int avail = n;
    int k = 0;
    do {
        int i = b.heap[1];
        if (i < n) b.sorted[b.sortedCount++] = i;
        b.heap[1] = b.heap[b.heapSize];
        b.heapFreq[1] = b.heapFreq[b.heapSize--];
        b.siftDown(1);
        int j = b.heap[1];
        if (j < n) b.sorted[b.sortedCount++] = j;
        k = avail++;
        freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
        b.put(1, k);
        b.siftDown(1);
        b.left[k] = static_cast<uint16_t>(i);
        b.right[k] = static_cast<uint16_t>(j);
    } while (b.heapSize > 1);

    b.countLengths(k);
    // The least frequent leaves (first out of the heap) get the longest codes.
    int next = 0;
    for (int d = kMaxCodeLength; d > 0; d--)
        for (int c = b.lenCount[d]; c > 0; c--) len[b.sorted[next++]] = static_cast<uint8_t>(d);

    uint16_t start[kMaxCodeLength + 2];
    start[0] = 0;  // symbols of length 0 get a code that is never sent
    start[1] = 0;
    for (int d = 1; d <= kMaxCodeLength; d++)
        start[d + 1] = static_cast<uint16_t>((start[d] + b.lenCount[d]) << 1);
    for (int i = 0; i < n; i++) code[i] = start[len[i]]++;
    return k;
}

}  // namespace coder::detail
